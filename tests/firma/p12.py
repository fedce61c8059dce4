#!/usr/bin/python3
"""PKCS #12 de prueba que openssl pkcs12 no sabe hacer.

armar SALIDA [--clave DER]... [--cifrada DER]... [--cert PEM]...   sin MAC, bolsas en claro
iter-mac ENTRADA SALIDA N                                          iteraciones del MAC
iter-pbes2 ENTRADA SALIDA N                                        iteraciones de cada PBKDF2
scrypt ENTRADA SALIDA R                                            r del scrypt (N 16384, r 8)
"""
import sys

from asn1crypto import cms, core, keys, pem, pkcs12, x509


def certificado(ruta):
    datos = open(ruta, 'rb').read()
    if pem.detect(datos):
        _, _, datos = pem.unarmor(datos)
    return x509.Certificate.load(datos)


def armar(args):
    salida, bolsas = args[0], []
    i = 1
    while i < len(args):
        tipo, ruta = args[i], args[i + 1]
        i += 2
        datos = open(ruta, 'rb').read()
        if tipo == '--clave':
            bolsas.append(pkcs12.SafeBag({'bag_id': 'key_bag', 'bag_value': keys.PrivateKeyInfo.load(datos)}))
        elif tipo == '--cifrada':
            bolsas.append(pkcs12.SafeBag({'bag_id': 'pkcs8_shrouded_key_bag',
                                          'bag_value': keys.EncryptedPrivateKeyInfo.load(datos)}))
        else:
            bolsas.append(pkcs12.SafeBag({'bag_id': 'cert_bag', 'bag_value': pkcs12.CertBag(
                {'cert_id': 'x509', 'cert_value': core.ParsableOctetString(certificado(ruta).dump())})}))
    contenido = pkcs12.SafeContents(bolsas)
    seguro = pkcs12.AuthenticatedSafe([cms.ContentInfo({'content_type': 'data',
                                                        'content': core.OctetString(contenido.dump())})])
    pfx = pkcs12.Pfx({'version': 'v3', 'auth_safe': cms.ContentInfo(
        {'content_type': 'data', 'content': core.OctetString(seguro.dump())})})
    open(salida, 'wb').write(pfx.dump(force=True))


def recorrer_algoritmos(pfx, funcion):
    seguro = pkcs12.AuthenticatedSafe.load(pfx['auth_safe']['content'].native)
    nuevos = []
    for ci in seguro:
        if ci['content_type'].native == 'encrypted_data':
            alg = ci['content']['encrypted_content_info']['content_encryption_algorithm']
            funcion(alg)
        elif ci['content_type'].native == 'data':
            contenido = pkcs12.SafeContents.load(ci['content'].native)
            for bolsa in contenido:
                if bolsa['bag_id'].native == 'pkcs8_shrouded_key_bag':
                    funcion(bolsa['bag_value']['encryption_algorithm'])
            ci = cms.ContentInfo({'content_type': 'data', 'content': core.OctetString(contenido.dump(force=True))})
        nuevos.append(ci)
    pfx['auth_safe'] = cms.ContentInfo({'content_type': 'data', 'content': core.OctetString(
        pkcs12.AuthenticatedSafe(nuevos).dump(force=True))})


def main():
    orden, args = sys.argv[1], sys.argv[2:]
    if orden == 'armar':
        return armar(args)
    pfx = pkcs12.Pfx.load(open(args[0], 'rb').read())
    n = int(args[2])
    if orden == 'iter-mac':
        pfx['mac_data']['iterations'] = n
    elif orden == 'iter-pbes2':
        def cambiar(alg):
            alg['parameters']['key_derivation_func']['parameters']['iteration_count'] = n
        recorrer_algoritmos(pfx, cambiar)
    elif orden == 'scrypt':
        # r del scrypt (N 16384, r 8, p 1) cambiado en los bytes, sin volver a cifrar.
        datos = open(args[0], 'rb').read()
        viejo = bytes.fromhex('020240000201080201 01'.replace(' ', ''))
        assert viejo in datos
        open(args[1], 'wb').write(datos.replace(viejo, viejo[:6] + bytes([n]) + viejo[7:]))
        return
    open(args[1], 'wb').write(pfx.dump(force=True))


main()
