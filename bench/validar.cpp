// Valida las firmas de un PDF y escribe un registro JSON por línea:
//   validar ENTRADA [--raiz CERT.der]... [--en-linea] [--bucle-local]
// Sin --en-linea no hay peticiones; --bucle-local deja pedir a 127.0.0.1 (respondedores locales).
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "bench/archivo.hpp"
#include "motor/firma/validacion.hpp"
#include "src/firma/ordenes.hpp"
#include "src/protocolo/descripciones.hpp"
#include "src/protocolo/json.hpp"

using namespace brevian::firma;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "uso: validar ENTRADA [--raiz CERT.der]... [--en-linea] [--bucle-local]\n";
        return 2;
    }
    OpcionesValidacion op;
    ClienteHttp cliente;
    bool en_linea = false;
    for (int i = 2; i < argc; ++i) {
        std::string o = argv[i];
        if (o == "--raiz" && i + 1 < argc) {
            std::ifstream f(argv[++i], std::ios::binary);
            std::ostringstream s;
            s << f.rdbuf();
            auto c = decodificar_certificado(s.str());
            if (!c) {
                std::cerr << argv[i] << ": " << c.error().texto() << "\n";
                return 1;
            }
            op.raices.push_back(std::move(*c));
        } else if (o == "--en-linea") {
            en_linea = true;
        } else if (o == "--bucle-local") {
            cliente.permitir_bucle_local = true;
        } else {
            std::cerr << "opción desconocida: " << o << "\n";
            return 2;
        }
    }
    if (en_linea) op.cliente = &cliente;
    std::string_view entrada = bench::proyectar(argv[1]);
    if (entrada.empty()) {
        std::cerr << "no se pudo leer " << argv[1] << "\n";
        return 1;
    }
    auto r = validar_firmas_pdf(entrada, op);
    if (!r) {
        std::cerr << r.error().texto() << "\n";
        return 1;
    }
    // El mismo escritor que las respuestas del despachador (texto no UTF-8 sale como U+FFFD).
    for (const auto& v : *r)
        std::cout << brevian::app::json::a_json(brevian::app::firma_ordenes::informe_de_validacion(v)) << "\n";
    return 0;
}
