#!/usr/bin/python3
"""Servidor HTTPS de prueba en 127.0.0.1; escribe su pid y su puerto en la primera línea.

servidor.py CARPETA CERTIFICADO CLAVE. Sirve los archivos de CARPETA y anota cada ruta
pedida en CARPETA/registro.txt. Prefijos de ruta:
  /estado/N          responde el estado N sin cuerpo
  /sin-longitud/X    X sin Content-Length (el cuerpo acaba al cerrar)
  /trozos/X          X con Content-Length, en trozos de 1000 bytes con pausas
  /a-http/X          redirige a http://127.0.0.1/X
  /infinito          bytes sin fin y sin Content-Length
"""
import http.server
import os
import ssl
import sys
import time
import urllib.parse

CARPETA, CERT, CLAVE = sys.argv[1:4]


class Manejador(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.0'

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(CARPETA, 'registro.txt'), 'a') as r:
            r.write(self.path + '\n')
        camino = urllib.parse.urlsplit(self.path).path
        partes = camino.lstrip('/').split('/', 1)
        modo, resto = (partes + [''])[:2]
        if modo == 'estado':
            self.send_response(int(resto))
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        if modo == 'a-http':
            self.send_response(302)
            self.send_header('Location', 'http://127.0.0.1:%d/%s' % (self.server.server_port, resto))
            self.end_headers()
            return
        if modo == 'infinito':
            self.send_response(200)
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b'\0' * 65536)
            except OSError:
                return
        nombre = resto if modo in ('sin-longitud', 'trozos') else camino.lstrip('/')
        ruta = os.path.join(CARPETA, os.path.basename(nombre))
        if not os.path.isfile(ruta):
            self.send_response(404)
            self.end_headers()
            return
        datos = open(ruta, 'rb').read()
        self.send_response(200)
        if modo != 'sin-longitud':
            self.send_header('Content-Length', str(len(datos)))
        self.end_headers()
        if modo == 'trozos':
            for i in range(0, len(datos), 1000):
                self.wfile.write(datos[i:i + 1000])
                self.wfile.flush()
                time.sleep(0.15)
        else:
            self.wfile.write(datos)


servidor = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Manejador)
contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
contexto.load_cert_chain(CERT, CLAVE)
servidor.socket = contexto.wrap_socket(servidor.socket, server_side=True)
print(os.getpid(), servidor.server_port, flush=True)
servidor.serve_forever()
