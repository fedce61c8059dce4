// PDFium de los objetivos de libFuzzer que pasan por él: se inicializa una vez por proceso (sin
// él no hay nada que probar).
#pragma once

#include <cstdlib>

#include "motor/pdfium/pdfium.hpp"

inline const brevian::pdfium::Pdfium& pdfium_del_fuzz() {
    static const brevian::pdfium::Pdfium* p = [] {
        auto r = brevian::pdfium::inicializar_pdfium();
        if (!r) std::abort();
        return *r;
    }();
    return *p;
}
