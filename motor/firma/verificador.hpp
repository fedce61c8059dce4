// Caminos de certificación comprobados con el verificador de OpenSSL (RFC 5280): fechas,
// autoridades, longitud del camino, extensiones críticas y restricciones de nombres, con los
// textos en español.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "motor/firma/certificado.hpp"

namespace brevian::firma {

// Lo que se da por bueno al verificar: las anclas (los únicos certificados de confianza) y
// los intermedios con los que se puede construir el camino.
struct Anclas {
    std::vector<Certificado> raices;
    std::vector<Certificado> intermedios;
};

struct FalloCamino {
    std::size_t indice = 0;  // el certificado de la cadena en el que falla (su tamaño si no es de ella)
    std::string texto;
};
// Los fallos del camino de `cadena` (el de partida primero, cada uno emitido por el
// siguiente) en el instante `t`, con `anclas` como únicos certificados de confianza; un
// ancla puede ser un intermedio. Un texto por fallo, sin repetir, en el orden de la cadena y,
// en cada certificado, en el que los da OpenSSL. El uso de clave del primero no se mira aquí.
std::vector<FalloCamino> verificar_camino(const std::vector<Certificado>& cadena, const Anclas& anclas, int64_t t);

namespace ossl {

struct LiberarX509 {
    void operator()(X509* x) const { X509_free(x); }
};
struct LiberarAlmacen {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct LiberarPila {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
using X509Ptr = std::unique_ptr<X509, LiberarX509>;
using AlmacenPtr = std::unique_ptr<X509_STORE, LiberarAlmacen>;
using PilaPtr = std::unique_ptr<STACK_OF(X509), LiberarPila>;

// El certificado para OpenSSL (nullptr si no lo lee).
X509Ptr x509_de(const Certificado& c);
// Almacén con solo esas raíces, anclas aunque no sean autofirmadas, para verificar en `t`.
AlmacenPtr almacen_de(const std::vector<Certificado>& raices, int64_t t);
PilaPtr pila_de(const std::vector<Certificado>& certificados);
// El primer error de OpenSSL en texto (y la cola vaciada).
std::string error_openssl();

}  // namespace ossl

}  // namespace brevian::firma
