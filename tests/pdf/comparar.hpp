// ¿Dan dos documentos del modelo los mismos objetos? Para comparar lo releído desde cero con
// lo que hay en memoria.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "motor/pdf/documento.hpp"

namespace prueba {

// Flujos de objetos y de referencias, y objetos null (que valen lo mismo que no estar).
inline bool de_estructura(const brevian::pdf::Objeto* o) {
    if (o && o->es_nulo()) return true;
    const brevian::pdf::Diccionario* d = o ? o->como_diccionario() : nullptr;
    return d && (d->es_tipo("XRef") || d->es_tipo("ObjStm") || d->contiene("Linearized"));
}

// Los mismos objetos (sin contar los de estructura ni el /Length, que pone el escritor) y el
// mismo trailer (sin lo propio de cada sección).
inline void mismos_objetos(const brevian::pdf::Documento& a, const brevian::pdf::Documento& b) {
    using namespace brevian::pdf;
    std::vector<IdObjeto> ids, otros;
    for (auto id : a.ids())
        if (!de_estructura(a.objeto(id))) ids.push_back(id);
    for (auto id : b.ids())
        if (!de_estructura(b.objeto(id))) otros.push_back(id);
    ASSERT_EQ(ids, otros);
    auto sin_largo = [](Objeto o) {
        if (Flujo* f = o.como_flujo()) f->dic.quitar("Length");
        return o;
    };
    for (auto id : ids) {
        const Objeto* x = a.objeto(id);
        const Objeto* y = b.objeto(id);
        ASSERT_TRUE(x && y) << id.numero;
        EXPECT_TRUE(sin_largo(*x) == sin_largo(*y)) << "objeto " << id.numero;
    }
    auto limpio = [](Diccionario t) {
        for (const char* k : {"Prev", "Size", "XRefStm", "Type", "W", "Index", "Filter", "DecodeParms", "Length"})
            t.quitar(k);
        return t;
    };
    EXPECT_TRUE(limpio(a.trailer) == limpio(b.trailer));
}

}  // namespace prueba
