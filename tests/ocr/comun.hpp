// Ayudas de las pruebas de OCR: programas falsos en lugar de tesseract (guiones pequeños),
// una carpeta temporal propia para ver que no queda nada, y TSV escritos a mano.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "motor/base/formato.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/ocr/ocr.hpp"
#include "tests/censura/comun.hpp"

namespace prueba {

namespace bo = brevian::motor::ocr;
namespace fs = std::filesystem;

inline std::string leer_archivo_prueba(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void escribir_archivo_prueba(const fs::path& p, const std::string& datos) {
    std::ofstream(p, std::ios::binary) << datos;
}

// Una carpeta de trabajo por prueba: TMPDIR apunta a tmp/ dentro de ella, y los programas
// falsos y lo que dejan quedan en la raíz. Devuelve las variables a como estaban.
struct Banco {
    fs::path raiz;
    fs::path tmp;
    Banco() {
        static int n = 0;
        raiz = fs::temp_directory_path() / ("brv_ocr_" + std::to_string(getpid()) + "_" + std::to_string(n++));
        fs::remove_all(raiz);
        fs::create_directories(raiz / "tmp");
        tmp = raiz / "tmp";
        guardar("TMPDIR");
        guardar("BREVIAN_TESSERACT");
        setenv("TMPDIR", tmp.c_str(), 1);
    }
    ~Banco() {
        for (auto& [k, v] : antes) {
            if (v) setenv(k.c_str(), v->c_str(), 1);
            else unsetenv(k.c_str());
        }
        fs::remove_all(raiz);
    }
    // Guion /bin/sh ejecutable con ese cuerpo; lo pone en BREVIAN_TESSERACT.
    fs::path falso(const std::string& cuerpo, const std::string& nombre = "tesseract") {
        fs::path p = raiz / nombre;
        escribir_archivo_prueba(p, "#!/bin/sh\n" + cuerpo + "\n");
        fs::permissions(p, fs::perms::owner_all);
        setenv("BREVIAN_TESSERACT", p.c_str(), 1);
        return p;
    }
    // Falso que guarda sus argumentos, la imagen y su entorno (OMP_THREAD_LIMIT, LC_ALL,
    // LC_NUMERIC) y responde con el TSV de `tsv` (un archivo).
    fs::path falso_tsv(const std::string& tsv) {
        escribir_archivo_prueba(raiz / "respuesta.tsv", tsv);
        return falso("printf '%s\\n' \"$@\" > '" + (raiz / "args").string() + "'\n" +
                     "stat -c %a \"$1\" > '" + (raiz / "modo").string() + "'\n" +
                     "cp \"$1\" '" + (raiz / "imagen.png").string() + "'\n" +
                     "echo \"$OMP_THREAD_LIMIT\" > '" + (raiz / "omp").string() + "'\n" +
                     "echo \"$LC_ALL|$LC_NUMERIC\" > '" + (raiz / "regional").string() + "'\n" +
                     "cat '" + (raiz / "respuesta.tsv").string() + "'");
    }
    std::vector<std::string> argumentos() const {
        std::vector<std::string> v;
        std::ifstream f(raiz / "args");
        for (std::string l; std::getline(f, l);) v.push_back(l);
        return v;
    }
    bool tmp_vacio() const { return fs::is_empty(tmp); }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> antes;
    void guardar(const std::string& k) {
        const char* v = std::getenv(k.c_str());
        antes.emplace_back(k, v ? std::optional<std::string>(v) : std::nullopt);
    }
};

// Cabecera del TSV de tesseract y una fila de palabra.
inline std::string cabecera_tsv() {
    return "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n";
}
inline std::string fila_tsv(const std::string& texto, int izq, int arriba, int ancho, int alto, double conf = 95,
                            int bloque = 1, int parrafo = 1, int linea = 1) {
    return "5\t1\t" + std::to_string(bloque) + "\t" + std::to_string(parrafo) + "\t" + std::to_string(linea) + "\t1\t" +
           std::to_string(izq) + "\t" + std::to_string(arriba) + "\t" + std::to_string(ancho) + "\t" +
           std::to_string(alto) + "\t" + brevian::decimal(conf) + "\t" + texto + "\n";
}

// Páginas de 612 × 792 con esos textos en Helvetica (vacío: página sin texto).
inline std::string pdf_con_textos(const std::vector<std::string>& textos) {
    std::vector<PaginaPrueba> p(textos.size());
    for (std::size_t i = 0; i < textos.size(); ++i)
        p[i].contenido = textos[i].empty() ? "" : "BT /F1 12 Tf 72 720 Td (" + textos[i] + ") Tj ET";
    return pdf_prueba(p);
}

// Flujos marcados OCR que hay en /Contents de cada página.
inline std::vector<std::size_t> capas_ocr(const std::string& pdf) {
    auto doc = brevian::pdf::cargar_memoria(nullptr, pdf);
    EXPECT_TRUE(doc) << doc.error().texto();
    std::vector<std::size_t> v;
    if (!doc) return v;
    for (auto id : brevian::motor::ids_de_paginas_documento(*doc)) {
        std::size_t n = 0;
        for (const auto& e : brevian::motor::contenidos_de_pagina(*doc, id))
            if (brevian::motor::marca_de_flujo(*doc, e) == bo::kMarcaOcr) ++n;
        v.push_back(n);
    }
    return v;
}

// Modelos de idioma falsos: spa y eng (y osd, que no cuenta).
struct Modelos {
    explicit Modelos(const Banco& b) {
        fs::path d = b.raiz / "tessdata";
        fs::create_directories(d);
        for (auto n : {"spa.traineddata", "eng.traineddata", "osd.traineddata"}) escribir_archivo_prueba(d / n, "x");
        setenv("BREVIAN_TESSDATA", d.c_str(), 1);
    }
    ~Modelos() { unsetenv("BREVIAN_TESSDATA"); }
};

}  // namespace prueba
