#!/usr/bin/python3
"""Respondedor OCSP y servidor de CRL de prueba en 127.0.0.1; escribe su puerto en la primera línea.

revocacion.py CARPETA PUERTO. GET /crl/NOMBRE sirve CARPETA/crl/NOMBRE; POST /ocsp/CA contesta
con `openssl ocsp` sobre la base de datos de esa CA. Casos del cliente HTTP: /silencio,
/grande (32 MiB y uno), /redir-file, /redir/N (N redirecciones hasta la CRL de inter) y
/ocsp/html. Cuenta las peticiones de cada ruta en CARPETA/visitas.
"""
import http.server
import os
import subprocess
import sys
import tempfile
import time

D = sys.argv[1]


def ocsp(ca, peticion):
    with tempfile.TemporaryDirectory() as t:
        q = os.path.join(t, 'q.der')
        r = os.path.join(t, 'r.der')
        open(q, 'wb').write(peticion)
        subprocess.run(['openssl', 'ocsp', '-index', f'db-{ca}/index.txt', '-CA', f'{ca}.pem', '-rsigner',
                        f'{ca}.pem', '-rkey', f'{ca}.key', '-reqin', q, '-respout', r, '-ndays', '1'],
                       cwd=D, check=True, capture_output=True)
        return open(r, 'rb').read()


class Manejador(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def enviar(self, codigo, cuerpo=b'', cabeceras=()):
        self.send_response(codigo)
        for k, v in cabeceras:
            self.send_header(k, v)
        self.send_header('Content-Length', str(len(cuerpo)))
        self.end_headers()
        self.wfile.write(cuerpo)

    def contar(self):
        with open(os.path.join(D, 'visitas'), 'a') as f:
            f.write(self.path + '\n')

    def do_GET(self):
        self.contar()
        p = self.path
        if p == '/silencio':
            time.sleep(60)
        elif p == '/grande':
            self.enviar(200, b'\0' * ((32 << 20) + 1))
        elif p == '/redir-file':
            self.enviar(302, cabeceras=[('Location', 'file:///etc/passwd')])
        elif p.startswith('/redir/'):
            n = int(p[7:])
            destino = f'/redir/{n - 1}' if n > 1 else '/crl/inter.crl'
            self.enviar(302, cabeceras=[('Location', destino)])
        elif p.startswith('/crl/') and '/' not in p[5:] and os.path.exists(os.path.join(D, 'crl', p[5:])):
            self.enviar(200, open(os.path.join(D, 'crl', p[5:]), 'rb').read())
        else:
            self.enviar(404)

    def do_POST(self):
        self.contar()
        cuerpo = self.rfile.read(int(self.headers.get('Content-Length', 0)))
        ca = self.path[6:] if self.path.startswith('/ocsp/') else ''
        if ca == 'html':
            self.enviar(200, b'<html>error</html>', [('Content-Type', 'text/html')])
        elif ca in ('inter', 'raiz'):
            self.enviar(200, ocsp(ca, cuerpo), [('Content-Type', 'application/ocsp-response')])
        else:
            self.enviar(404)


class Servidor(http.server.ThreadingHTTPServer):
    def handle_error(self, *args):
        pass  # clientes que cortan a propósito (cuerpo de más, límite de tiempo)


servidor = Servidor(('127.0.0.1', int(sys.argv[2])), Manejador)
print(servidor.server_address[1], flush=True)
servidor.serve_forever()
