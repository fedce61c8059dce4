/*
 * Checks the pieces that signing is built from against fixed bytes and published vectors: DER,
 * digests, X.509 names, dates, list helpers and ECDSA. Inputs are written as hex or assembled with
 * the DER encoder, so the name and ECDSA tests also depend on the encoder that the first tests
 * check. Most tests walk a table of cases, comparing either the result or the exact error text,
 * which makes those messages part of what is fixed here.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "motor/firma/certificado.hpp"
#include "motor/firma/claves.hpp"
#include "motor/firma/der.hpp"
#include "motor/firma/resumen.hpp"
#include "tests/firma/comun.hpp"

using namespace brevian::firma;
using prueba::texto_de;

namespace {

// Spaces are dropped first, so literals can be grouped at will: "0101 01" gives the three bytes 01
// 01 01. A leftover odd digit is ignored without notice.
std::string hex(std::string_view h) {
    std::string s;
    std::string limpio;
    for (char c : h)
        if (c != ' ') limpio.push_back(c);
    for (std::size_t i = 0; i + 1 < limpio.size(); i += 2)
        s.push_back(static_cast<char>(std::stoi(limpio.substr(i, 2), nullptr, 16)));
    return s;
}

// Name DER desde (tipo, etiqueta, valor) por RDN.
std::string nombre(std::vector<std::vector<std::tuple<std::string, uint8_t, std::string>>> rdns) {
    // Each inner list becomes one SET, with its attributes in the order given. Nothing is sorted
    // here, so a multi-valued RDN has to be passed already in DER order.
    std::string c;
    for (const auto& r : rdns) {
        std::string set;
        for (const auto& [t, e, v] : r) set += der::secuencia({der::oid_de(t), der::tlv(e, v)});
        c += der::tlv(der::kConjunto, set);
    }
    return der::tlv(der::kSecuencia, c);
}

// Lowercase hex, as the expected "#..." attribute values are written.
std::string prueba_hex(std::string_view b) {
    std::string h = hex_mayusculas(b);
    for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return h;
}

// EXPECT is used because ASSERT can't be used in a function that returns a value. On failure the
// caller gets an empty name and carries on to its own comparisons.
NombreX509 decodificado(const std::string& d) {
    auto n = decodificar_nombre(d);
    EXPECT_TRUE(n) << n.error().texto();
    return n ? *n : NombreX509{};
}

}  // namespace

TEST(Der, RechazaLoQueNoEsDerYReescribeIgual) {
    struct Caso {
        std::string bytes;
        const char* que;
    };
    // In row order: length byte 80 is the indefinite form; 81 03 uses the long form for a length
    // under 128; 00 01 has a needless leading zero; a true BOOLEAN must be FF, not 01; one byte
    // follows the complete SEQUENCE; five content bytes are declared but three are there.
    for (const Caso& c : std::vector<Caso>{
             {hex("3080020101 0000"), "indefinida"},
             {hex("3081030201 01"), "no mínima"},
             {hex("02020001"), "INTEGER no mínimo"},
             {hex("0101 01"), "BOOLEAN no canónico"},
             {hex("300302010100"), "sobrantes"},
             {hex("3005020101"), "truncado"},
         }) {
        auto e = der::unico(c.bytes, "prueba");
        // The INTEGER and BOOLEAN faults lie in the content, not in the tag or length, so the
        // typed reader gets its chance to refuse when the generic one accepts.
        bool fallo = !e;
        if (e && e->es(der::kEntero)) fallo = !der::entero_crudo(*e);
        if (e && e->es(der::kBooleano)) fallo = !der::booleano(*e);
        EXPECT_TRUE(fallo) << c.que;
    }
    std::string n = nombre({{{"2.5.4.6", der::kPrintable, "ES"}}, {{"2.5.4.3", der::kUtf8, "Ana"}}});
    auto e = der::unico(n, "Name");
    ASSERT_TRUE(e);
    EXPECT_EQ(std::string(e->completo), n);
    // One byte reaches down to -128 only, so -129 takes two: FF 7F.
    EXPECT_EQ(der::entero_de(-129), hex("0202FF7F"));
    // The value is 128. Its 00 has to stay, since 80 alone would read as a negative INTEGER.
    EXPECT_EQ(der::entero_sin_signo(hex("0080")), hex("020200 80"));
    EXPECT_EQ(der::oid_de("1.2.840.113549.1.7.2"), hex("06092A864886F70D010702"));
    // The first two arcs share one number, 2*40 + 999 = 1079, which takes two base-128 bytes;
    // reading it back must not split it as if the second arc were below 40.
    const std::string oid = der::oid_de("2.999.3");
    auto o = der::unico(oid, "oid");
    EXPECT_EQ(der::oid(*o).value(), "2.999.3");
}

TEST(Der, ConjuntoOrdenadoSinRepetidos) {
    der::Conjunto c;
    EXPECT_TRUE(c.insertar(hex("0402FFFF")));
    EXPECT_TRUE(c.insertar(hex("040100")));
    EXPECT_FALSE(c.insertar(hex("040100")));
    // The element inserted second comes out first because DER orders a SET OF by encoded bytes,
    // and 04 01 sorts before 04 02. The length is 3 + 4 = 7.
    EXPECT_EQ(c.codificar(), hex("3107040100 0402FFFF"));
}

TEST(Resumenes, TrozosYAlgoritmos) {
    std::string datos = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (auto a : {AlgoritmoResumen::Sha256, AlgoritmoResumen::Sha384, AlgoritmoResumen::Sha512}) {
        std::string entero = resumen_de(a, datos);
        EXPECT_EQ(entero.size(), largo_resumen(a));
        // Where the data is cut, or an empty piece in the middle, must not alter the digest; no
        // pieces at all equals the empty message.
        EXPECT_EQ(resumen_de_trozos(a, {std::string_view(datos).substr(0, 7), "", std::string_view(datos).substr(7)}), entero);
        EXPECT_EQ(resumen_de_rangos(a, {datos}), entero);
        EXPECT_EQ(resumen_de_trozos(a, {}), resumen_de(a, ""));
    }
    EXPECT_EQ(resumen_de_rangos(AlgoritmoResumen::Sha1, {"ab", "c"}), huella_sha1("abc"));
    EXPECT_EQ(hex_mayusculas(huella_sha1("abc")), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(hex_mayusculas(hex("00ABFF")), "00ABFF");
    EXPECT_EQ(hex_mayusculas(hex("0F")), "0F");

    struct Caso {
        std::string oid;
        std::string esperado;
    };
    // The last two rows are the SHA-256 identifier with one arc less and one arc more, so a match
    // by prefix would be caught.
    for (const Caso& c : std::vector<Caso>{
             {"1.3.14.3.2.26", "SHA-1"},
             {"2.16.840.1.101.3.4.2.3", "SHA-512"},
             {"1.2.840.113549.2.5", "algoritmo de resumen no admitido: 1.2.840.113549.2.5"},
             {"2.16.840.1.101.3.4.2.4", "algoritmo de resumen no admitido: 2.16.840.1.101.3.4.2.4"},
             {"2.16.840.1.101.3.4.2", "algoritmo de resumen no admitido: 2.16.840.1.101.3.4.2"},
             {"2.16.840.1.101.3.4.2.1.1", "algoritmo de resumen no admitido: 2.16.840.1.101.3.4.2.1.1"},
         }) {
        auto a = algoritmo_de_oid(c.oid);
        EXPECT_EQ(a ? std::string(nombre_algoritmo(*a)) : a.error().texto(), c.esperado);
    }
    for (std::size_t n : {0, 1, 8, 16, 17}) EXPECT_EQ(bytes_aleatorios(n)->size(), n);
    // Two equal draws of 16 bytes have a chance of 1 in 2^128, so this doesn't fail by luck.
    EXPECT_NE(*bytes_aleatorios(16), *bytes_aleatorios(16));
}

TEST(Nombres, ComunRfc4514YUnaLinea) {
    using T = std::tuple<std::string, uint8_t, std::string>;
    const T c{"2.5.4.6", der::kPrintable, "ES"}, o{"2.5.4.10", der::kUtf8, "Example"};
    // The length is explicit because the text holds NUL bytes, which would otherwise end it at
    // once.
    const std::string bmp_ana = std::string("\0A\0n\0a", 6);
    struct Caso {
        std::vector<std::vector<T>> rdns;
        std::string cn, dn;
    };
    // `cn` is the common name or, failing a usable one, the whole name in RFC 4514 form; `dn`
    // lists the RDNs last to first. A BMP name is passed over for Eva, and when alone becomes "#"
    // plus the hex of its DER: 1e, length 06, three two-byte units. Escapes for "#", the comma and
    // the final space appear in the RFC form only.
    for (const Caso& k : std::vector<Caso>{
             {{{c}, {o}, {{"2.5.4.3", der::kUtf8, "Ana"}}}, "Ana", "cn=Ana, o=Example, c=ES"},
             {{{c}, {o}}, "O=Example,C=ES", "o=Example, c=ES"},
             {{{{"2.5.4.3", der::kBmp, bmp_ana}}, {{"2.5.4.3", der::kPrintable, "Eva"}}}, "Eva", "cn=Eva, cn=Ana"},
             {{{{"2.5.4.3", der::kBmp, bmp_ana}}}, "2.5.4.3=#1e060041006e0061", "cn=Ana"},
             {{{{"2.5.4.10", der::kUtf8, "#Uno, dos "}}}, "O=\\#Uno\\, dos\\ ", "o=#Uno, dos "},
             {{{{"2.5.4.97", der::kUtf8, "VATES-A00000000"}}, {{"1.2.840.113549.1.9.1", der::kIa5, "a@b.es"}}},
              "EMAIL=a@b.es,2.5.4.97=#0c0f" + prueba_hex("VATES-A00000000"), "email=a@b.es, 2.5.4.97=VATES-A00000000"},
             {{{{"2.5.4.3", der::kUniversal, std::string("\0\0\0A", 4)}}, {{"2.5.4.3", der::kTeletex, "\x80"}}},
              "CN=\x80,2.5.4.3=#1c0400000041", "cn=?, cn=?"},
             {{{{"2.5.4.3", der::kUtf8, "Ana"}, {"0.9.2342.19200300.100.1.1", der::kUtf8, "u1"}}}, "Ana", "cn=Ana, uid=u1"},
         }) {
        NombreX509 n = decodificado(nombre(k.rdns));
        EXPECT_EQ(cn_del_nombre(n), k.cn);
        EXPECT_EQ(texto_dn(n), k.dn);
    }
}

TEST(Nombres, AutoemitidoComparaLosBytes) {
    auto f = prueba::firmante("rsa");
    EXPECT_FALSE(es_autoemitido(f->certificado()));
    ASSERT_EQ(f->cadena().size(), 2u);
    // The second certificate of the chain is the one whose subject and issuer match.
    EXPECT_TRUE(es_autoemitido(f->cadena()[1]));
    // Mismo texto con otro tipo de cadena: no es el mismo nombre.
    using T = std::tuple<std::string, uint8_t, std::string>;
    auto a = decodificado(nombre({{T{"2.5.4.3", der::kPrintable, "Ana"}}}));
    auto b = decodificado(nombre({{T{"2.5.4.3", der::kUtf8, "Ana"}}}));
    // The tags differ, 13 against 0C, and that is enough to make the names unequal.
    EXPECT_FALSE(a == b);
}

TEST(Fechas, TextoUtcYPdf) {
    struct Caso {
        int64_t s;
        const char* texto;
    };
    // Negative seconds must round down to the previous day, not towards zero. 3661 is 1 h 1 min 1
    // s, added to a leap day. Years past 9999 take a fifth digit, and the last row falls 365 days
    // before year 0.
    for (const Caso& c : std::vector<Caso>{
             {0, "1970-01-01 00:00:00 UTC"},
             {-1, "1969-12-31 23:59:59 UTC"},
             {951782400 + 3661, "2000-02-29 01:01:01 UTC"},
             {253402300800, "10000-01-01 00:00:00 UTC"},
             {-62198755200, "-001-01-01 00:00:00 UTC"},
         })
        EXPECT_EQ(fecha_utc_texto(c.s), c.texto);
    // The extra 900 ms must be cut, not rounded up: the seconds stay at 05.
    auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1704423845)) + std::chrono::milliseconds(900);
    EXPECT_EQ(fecha_pdf_utc(t), "D:20240105030405Z");
}

TEST(Listas, EtiquetaYPosiciones) {
    EXPECT_EQ(etiqueta_subconjunto(0, 0, 6), "AAAAAA");
    EXPECT_EQ(etiqueta_subconjunto(123, 0, 0), "");
    EXPECT_EQ(etiqueta_subconjunto(27, 0, 2), "BA");  // 27 % 26 = 1; 27 >> 5 = 0
    EXPECT_EQ(lineas_de_texto("   ", U' '), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_TRUE(lineas_de_texto("abc", U' ').empty());
    // Positions count bytes, not characters: "ñ" takes bytes 1 and 2 in UTF-8, so the space is at
    // 3.
    EXPECT_EQ(lineas_de_texto("añ b", U' '), (std::vector<std::size_t>{3}));
    // Un punto de distribución con un nombre de directorio y una URI: solo la URI.
    std::vector<der::Elemento> nombres;
    // In a GeneralName, context tag 4 is a directory name and 6 a URI. Tag 4 is constructed
    // because it wraps a whole Name.
    std::string n1 = der::tlv(der::contexto(4, true), der::tlv(der::kSecuencia, "")),
                n2 = der::tlv(der::contexto(6, false), "http://crl/x.crl");
    nombres.push_back(*der::unico(n1, "a"));
    nombres.push_back(*der::unico(n2, "b"));
    EXPECT_EQ(direcciones_uri(nombres), std::vector<std::string>{"http://crl/x.crl"});
}

// Vectores de RFC 6979, A.2.5 (P-256 con SHA-256) y A.2.6 (P-384 con SHA-384).
TEST(Ecdsa, RYSDeUnDispositivo) {
    // The order of the P-256 group: r and s must lie between 1 and n - 1, so n itself is the first
    // value too large.
    const std::string n = hex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
    const std::string uno = std::string(31, '\0') + "\x01";
    struct Caso {
        TipoClave curva;
        std::string rs, error;
    };
    // Each half has the fixed width of the curve, 32 bytes for P-256 and 48 for P-384, so the
    // total length is checked against the curve. The zero r and the s equal to n have the right
    // length and fail on range alone.
    for (const Caso& c : std::vector<Caso>{
             {TipoClave::P256, uno + uno, "ok"},
             {TipoClave::P256, uno + uno.substr(1), "firma ECDSA de 63 bytes, se esperaban 64"},
             {TipoClave::P384, uno + uno, "firma ECDSA de 64 bytes, se esperaban 96"},
             {TipoClave::P256, std::string(32, '\0') + uno, "firma ECDSA fuera del orden de la curva"},
             {TipoClave::P256, uno + n, "firma ECDSA fuera del orden de la curva"},
             {TipoClave::Rsa, uno + uno, "una clave RSA no da firmas ECDSA"},
         })
        EXPECT_EQ(texto_de(ecdsa_der_de_rs(c.curva, c.rs)), c.error) << hex_mayusculas(c.rs);
    // The padding zeros go away in DER: each 32-byte half shrinks to 02 01 01.
    EXPECT_EQ(hex_mayusculas(*ecdsa_der_de_rs(TipoClave::P256, uno + uno)), "3006020101020101");
}

TEST(Ecdsa, NoncesDeterministasDeRfc6979) {
    struct Caso {
        TipoClave curva;
        const char* x;
        AlgoritmoResumen alg;
        const char* mensaje;
        const char* r;
        const char* s;
    };
    // With RFC 6979 the nonce comes from the key and the digest, not from chance, which is why r
    // and s can be compared with fixed values.
    for (const Caso& c : std::vector<Caso>{
             {TipoClave::P256, "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721", AlgoritmoResumen::Sha256,
              "sample", "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716",
              "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8"},
             {TipoClave::P256, "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721", AlgoritmoResumen::Sha256,
              "test", "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367",
              "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083"},
             {TipoClave::P384,
              "6B9D3DAD2E1B8C1C05B19875B6659F4DE23C3B667BF297BA9AA47740787137D896D5724E4C70A825F872C9EA60D2EDF5",
              AlgoritmoResumen::Sha384, "sample",
              "94EDBB92A5ECB8AAD4736E56C691916B3F88140666CE9FA73D64C4EA95AD133C81A648152E44ACF96E36DD1E80FABE46",
              "99EF4AEB15F178CEA1FE40DB2603138F130E740A19624526203B6351D0A3A94FA329C145786E679E7B82C71A38628AC8"},
         }) {
        ClaveEc k(c.curva, hex(c.x));
        auto firma = k.firmar_resumen(resumen_de(c.alg, c.mensaje));
        ASSERT_TRUE(firma) << firma.error().texto();
        auto sec = der::unico(*firma, "firma");
        auto hs = der::hijos(*sec);
        ASSERT_EQ(hs->size(), 2u);
        // DER puts 00 before a value whose top bit is set, such as r = EFD4..., and the vectors
        // lack it. A new vector with r or s starting in 00 would not match, since DER drops that
        // byte.
        auto sin_cero = [](std::string_view v) { return v.size() > 1 && v[0] == 0 ? v.substr(1) : v; };
        EXPECT_EQ(hex_mayusculas(sin_cero((*hs)[0].contenido)), c.r);
        EXPECT_EQ(hex_mayusculas(sin_cero((*hs)[1].contenido)), c.s);
        // r||s de un dispositivo da el mismo DER.
        EXPECT_EQ(texto_de(ecdsa_der_de_rs(c.curva, hex(c.r) + hex(c.s))), "ok");
        EXPECT_EQ(*ecdsa_der_de_rs(c.curva, hex(c.r) + hex(c.s)), *firma);
        // La misma firma otra vez, y verifica con la clave pública.
        EXPECT_EQ(*k.firmar_resumen(resumen_de(c.alg, c.mensaje)), *firma);
        auto alg = der::secuencia({der::oid_de(c.alg == AlgoritmoResumen::Sha384 ? "1.2.840.10045.4.3.3" : "1.2.840.10045.4.3.2")});
        // Signing took the digest, but verification takes the message itself and picks the hash
        // from the algorithm identifier, so the OID has to agree with c.alg.
        EXPECT_EQ(texto_de(verificar_firma_clave(*k.spki(), alg, std::nullopt, c.mensaje, *firma)), "ok");
        // Same key and signature with another message: the failure must be reported as a mismatch,
        // not as a malformed signature.
        EXPECT_EQ(texto_de(verificar_firma_clave(*k.spki(), alg, std::nullopt, "otro", *firma)), "la firma ECDSA no corresponde");
    }
}
