// Ayudas de las pruebas de anotaciones: documentos con anotaciones escritas a mano,
// lectura del modelo y el medidor de texto.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "motor/anotaciones/anotacion.hpp"
#include "motor/anotaciones/lista.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/paginas/capas.hpp"
#include "motor/comun/documento.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "tests/paginas/util.hpp"

namespace prueba {

namespace bm = brevian::motor;
namespace bp = brevian::pdf;

// Una página (612 × 792) con esas anotaciones: la i-ésima es el objeto 6 + i y está en
// /Annots en ese orden. `otros` van detrás de ellas.
inline std::string pdf_anotado(const std::vector<std::string>& anotaciones, const std::vector<std::string>& otros = {},
                               const std::string& contenido = "BT /F1 12 Tf 72 720 Td (Hola) Tj ET") {
    std::string annots = "/Annots [";
    for (std::size_t i = 0; i < anotaciones.size(); ++i) annots += std::to_string(6 + i) + " 0 R ";
    annots += "]";
    PaginaPrueba p;
    p.contenido = contenido;
    if (!anotaciones.empty()) p.extra = annots;
    std::vector<std::string> objetos = anotaciones;
    objetos.insert(objetos.end(), otros.begin(), otros.end());
    return pdf_prueba({p}, "", objetos);
}

// Con BREVIAN_SEMILLAS, guarda los datos en esa carpeta como semilla de scripts/fuzz.sh.
inline void guardar_semilla(const std::string& datos, const std::string& ext) {
    const char* d = std::getenv("BREVIAN_SEMILLAS");
    if (!d || !*d) return;
    static int n = 0;
    std::ofstream(std::string(d) + "/prueba-" + std::to_string(::getpid()) + "-" + std::to_string(n++) + ext,
                  std::ios::binary)
        << datos;
}

inline bp::Documento cargar(const std::string& bytes) {
    auto d = bp::cargar(bytes);
    EXPECT_TRUE(d) << d.error().texto();
    return std::move(*d);
}

inline std::string guardar(bp::Documento& doc) {
    doc.podar();
    auto b = bm::guardar_documento(std::move(doc));
    EXPECT_TRUE(b) << b.error().texto();
    return b ? *b : std::string();
}

inline bm::MedidorTexto medidor() {
    auto m = bm::nuevo_medidor_texto(motor_pdfium());
    EXPECT_TRUE(m) << m.error().texto();
    return std::move(*m);
}

inline const bp::Diccionario& dic(const bp::Documento& doc, bp::IdObjeto id) {
    static const bp::Diccionario vacio;
    const bp::Diccionario* d = doc.diccionario(id);
    EXPECT_TRUE(d) << "objeto " << id.numero;
    return d ? *d : vacio;
}

inline std::vector<float> numeros(const bp::Documento& doc, const bp::Diccionario& d, std::string_view clave) {
    return bm::leer_numeros(doc, d.obtener(clave));
}

inline bp::IdObjeto pagina0(const bp::Documento& doc) { return doc.paginas().begin()->second; }

// Diccionario de la anotación con ese id.
inline const bp::Diccionario& anotacion(const bp::Documento& doc, std::string_view id) {
    auto u = bm::buscar_anotacion(doc, id);
    EXPECT_TRUE(u) << id;
    static const bp::Diccionario vacio;
    return u ? dic(doc, u->anotacion) : vacio;
}

}  // namespace prueba
