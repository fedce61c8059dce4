#!/usr/bin/env python3
# Genera motor/fuentes/metricas_estandar.inc con los anchos de las fuentes estándar (las
# métricas de las caras URW de fonts-urw-base35, de anchos iguales) para los glifos de
# StandardEncoding y WinAnsiEncoding, y los códigos de Symbol y ZapfDingbats.
#   python3 scripts/metricas_estandar.py > motor/fuentes/metricas_estandar.inc
import sys

DIR = '/usr/share/fonts/type1/urw-base35/'
CARAS = ['NimbusSans-Regular', 'NimbusSans-Bold', 'NimbusRoman-Regular', 'NimbusRoman-Bold',
         'NimbusRoman-Italic', 'NimbusRoman-BoldItalic']

WINANSI_ALTO = {
    0x80: 'Euro', 0x82: 'quotesinglbase', 0x83: 'florin', 0x84: 'quotedblbase', 0x85: 'ellipsis',
    0x86: 'dagger', 0x87: 'daggerdbl', 0x88: 'circumflex', 0x89: 'perthousand', 0x8A: 'Scaron',
    0x8B: 'guilsinglleft', 0x8C: 'OE', 0x8E: 'Zcaron', 0x91: 'quoteleft', 0x92: 'quoteright',
    0x93: 'quotedblleft', 0x94: 'quotedblright', 0x95: 'bullet', 0x96: 'endash', 0x97: 'emdash',
    0x98: 'tilde', 0x99: 'trademark', 0x9A: 'scaron', 0x9B: 'guilsinglright', 0x9C: 'oe',
    0x9E: 'zcaron', 0x9F: 'Ydieresis', 0xA0: 'space',
}
LATIN1 = ('exclamdown cent sterling currency yen brokenbar section dieresis copyright ordfeminine '
          'guillemotleft logicalnot hyphen registered macron degree plusminus twosuperior threesuperior '
          'acute mu paragraph periodcentered cedilla onesuperior ordmasculine guillemotright onequarter '
          'onehalf threequarters questiondown Agrave Aacute Acircumflex Atilde Adieresis Aring AE Ccedilla '
          'Egrave Eacute Ecircumflex Edieresis Igrave Iacute Icircumflex Idieresis Eth Ntilde Ograve Oacute '
          'Ocircumflex Otilde Odieresis multiply Oslash Ugrave Uacute Ucircumflex Udieresis Yacute Thorn '
          'germandbls agrave aacute acircumflex atilde adieresis aring ae ccedilla egrave eacute ecircumflex '
          'edieresis igrave iacute icircumflex idieresis eth ntilde ograve oacute ocircumflex otilde odieresis '
          'divide oslash ugrave uacute ucircumflex udieresis yacute thorn ydieresis').split()
ASCII = ('space exclam quotedbl numbersign dollar percent ampersand quotesingle parenleft parenright '
         'asterisk plus comma hyphen period slash zero one two three four five six seven eight nine colon '
         'semicolon less equal greater question at A B C D E F G H I J K L M N O P Q R S T U V W X Y Z '
         'bracketleft backslash bracketright asciicircum underscore grave a b c d e f g h i j k l m n o p q '
         'r s t u v w x y z braceleft bar braceright asciitilde').split()


def leer(nombre):
    por_nombre, por_codigo = {}, {}
    for linea in open(DIR + nombre + '.afm', encoding='latin-1'):
        if not linea.startswith('C '):
            continue
        campos = {}
        for trozo in linea.split(';'):
            p = trozo.split()
            if len(p) >= 2:
                campos[p[0]] = p[1]
        ancho = int(round(float(campos['WX'])))
        por_nombre[campos['N']] = ancho
        codigo = int(campos['C'])
        if codigo >= 0:
            por_codigo[codigo] = (campos['N'], ancho)
    return por_nombre, por_codigo


winansi = [''] * 256
for i, n in enumerate(ASCII):
    winansi[0x20 + i] = n
for c, n in WINANSI_ALTO.items():
    winansi[c] = n
for i, n in enumerate(LATIN1):
    winansi[0xA1 + i] = n
for c in range(0x21, 0x100):  # los códigos sin asignar muestran una viñeta
    if not winansi[c]:
        winansi[c] = 'bullet'

_, estandar_codigos = leer(CARAS[0])
estandar = [''] * 256
for c, (n, _) in estandar_codigos.items():
    estandar[c] = n

caras = [leer(c)[0] for c in CARAS]
glifos = sorted({n for n in winansi + estandar if n})
for n in glifos:
    for c, t in zip(CARAS, caras):
        if n not in t:
            sys.exit(f'{c}: falta {n}')


def nombres(tabla):
    return ',\n'.join('    ' + ', '.join(f'"{n}"' for n in tabla[i:i + 8]) for i in range(0, 256, 8))


def numeros(v, sangria='    '):
    return ',\n'.join(sangria + ', '.join(str(x) for x in v[i:i + 16]) for i in range(0, len(v), 16))


def por_codigo(nombre):
    _, cod = leer(nombre)
    return [cod[c][1] if c in cod else 0 for c in range(256)]


print('// Generado por scripts/metricas_estandar.py: no se edita a mano.')
print('constexpr const char* kCodificacionEstandar[256] = {\n' + nombres(estandar) + '};')
print('constexpr const char* kCodificacionWinAnsi[256] = {\n' + nombres(winansi) + '};')
print(f'constexpr std::size_t kNumGlifos = {len(glifos)};')
print('constexpr const char* kGlifos[kNumGlifos] = {\n' +
      ',\n'.join('    ' + ', '.join(f'"{n}"' for n in glifos[i:i + 8]) for i in range(0, len(glifos), 8)) + '};')
print('// Helvetica, Helvetica-Bold, Times-Roman, Times-Bold, Times-Italic, Times-BoldItalic.')
print('constexpr uint16_t kAnchosGlifos[6][kNumGlifos] = {')
for t in caras:
    print('    {\n' + numeros([t[n] for n in glifos], '        ') + '},')
print('};')
print('constexpr uint16_t kAnchosSymbol[256] = {\n' + numeros(por_codigo('StandardSymbolsPS')) + '};')
print('constexpr uint16_t kAnchosZapfDingbats[256] = {\n' + numeros(por_codigo('D050000L')) + '};')
