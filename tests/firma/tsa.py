#!/usr/bin/python3
"""TSA de prueba en 127.0.0.1 sobre `openssl ts -reply`; escribe su puerto en la primera línea.

tsa.py CARPETA_PKI. La ruta de la petición elige la respuesta: /ok, /estado1, /estado2,
/sin-nonce, /otra-huella, /otro-algoritmo, /html, /grande, /desfasado, /firma-mala, /silencio,
/auth (pide Basic usuario: sin contraseña).
"""
import http.server
import os
import subprocess
import sys
import tempfile
import time

from asn1crypto import algos, tsp

PKI = sys.argv[1]


def responder(peticion, modo):
    consulta = tsp.TimeStampReq.load(peticion)
    if modo == 'sin-nonce':
        consulta['nonce'] = None
    elif modo == 'otra-huella':
        h = consulta['message_imprint']['hashed_message'].native
        consulta['message_imprint']['hashed_message'] = bytes(b ^ 0xFF for b in h)
    elif modo == 'otro-algoritmo':
        consulta['message_imprint']['hash_algorithm'] = algos.DigestAlgorithm({'algorithm': 'sha3_256'})
    with tempfile.TemporaryDirectory() as d:
        ruta = os.path.join(d, 'q.tsq')
        open(ruta, 'wb').write(consulta.dump(force=True))
        orden = ['openssl', 'ts', '-reply', '-config', 'tsa.cnf', '-queryfile', ruta, '-out', os.path.join(d, 'r.tsr')]
        if modo == 'desfasado':
            orden = ['faketime', '-f', '-2d'] + orden
        subprocess.run(orden, cwd=PKI, check=True, capture_output=True)
        r = bytearray(open(os.path.join(d, 'r.tsr'), 'rb').read())
    if modo == 'estado1':
        i = r.index(bytes.fromhex('3003020100'))
        r[i + 4] = 1
    elif modo == 'firma-mala':
        r[-1] ^= 0x01
    return bytes(r)


class Manejador(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_POST(self):
        cuerpo = self.rfile.read(int(self.headers.get('Content-Length', 0)))
        modo = self.path.strip('/')
        if modo == 'silencio':
            time.sleep(30)
            return
        if self.headers.get('Content-Type') != 'application/timestamp-query':
            self.send_error(415)
            return
        if modo == 'auth':
            # Basic con usuario "usuario" y contraseña vacía.
            if self.headers.get('Authorization') != 'Basic dXN1YXJpbzo=':
                self.send_error(401)
                return
            modo = 'ok'
        if modo == 'html':
            datos, tipo = b'<html><body>Servicio no disponible</body></html>', 'text/html'
        elif modo == 'grande':
            datos, tipo = b'0' * (2 << 20), 'application/timestamp-reply'
        elif modo == 'estado2':
            datos, tipo = bytes.fromhex('30053003020102'), 'application/timestamp-reply'
        elif modo in ('ok', 'estado1', 'sin-nonce', 'otra-huella', 'otro-algoritmo', 'desfasado', 'firma-mala'):
            datos, tipo = responder(cuerpo, modo), 'application/timestamp-reply'
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header('Content-Type', tipo)
        self.send_header('Content-Length', str(len(datos)))
        self.end_headers()
        try:
            self.wfile.write(datos)
        except (BrokenPipeError, ConnectionResetError):
            pass  # el cliente dejó de leer (la respuesta de 2 MiB)


servidor = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Manejador)
print(servidor.server_address[1], flush=True)
servidor.serve_forever()
