// Aplanado del formulario para quitar la información oculta.
#include "motor/censura/oculto.hpp"

#if __has_include("motor/formularios/aplanar.hpp")
#include "motor/formularios/aplanar.hpp"
#include "motor/formularios/campos.hpp"
#define BRV_CON_FORMULARIOS 1
#endif

namespace brevian::motor::censura {

// Returns true only after fields were flattened. With no fields, or when the forms headers are not
// available at build time, it returns false without flattening. A flattening error is passed to
// the caller.
Resultado<bool> aplanar_campos(pdf::Documento& doc) {
#ifdef BRV_CON_FORMULARIOS
    if (formularios::listar_campos(doc).campos.empty()) return false;
    BRV_PROBAR_VACIO(formularios::aplanar_formulario(doc, formularios::DestinoAplanado::Pantalla));
    return true;
#else
    (void)doc;
    return false;
#endif
}

}  // namespace brevian::motor::censura
