// Formularios: lista de campos y de campos de firma, rellenar, borrar, crear, eliminar,
// aplanar, y exportar o importar sus datos.
#include <algorithm>
#include <map>

#include "motor/comun/utf8.hpp"
#include "motor/formularios/aplanar.hpp"
#include "motor/formularios/campos.hpp"
#include "motor/formularios/crear.hpp"
#include "motor/formularios/datos.hpp"
#include "motor/formularios/rellenar.hpp"
#include "src/revision/comun.hpp"

namespace brevian::app::revision {

namespace fm = motor::formularios;

namespace {

// Los campos del documento con sus cajas en vista; cada página se carga una vez y un widget
// de una página que no carga se queda sin caja.
Resultado<std::vector<CampoVista>> campos_vista(EstadoMotor& e, uint32_t id, const fm::Formulario& f) {
    // A page that fails to load is stored as a null pointer, so its other widgets do not try to
    // load it again.
    std::map<uint64_t, std::unique_ptr<PaginaVista>> paginas;
    auto pagina = [&](uint64_t i) -> const PaginaVista* {
        auto it = paginas.find(i);
        if (it == paginas.end()) {
            auto p = pagina_vista(e, id, i);
            it = paginas.emplace(i, p ? std::move(*p) : nullptr).first;
        }
        return it->second.get();
    };
    std::vector<CampoVista> r;
    r.reserve(f.campos.size());
    for (const auto& c : f.campos) {
        CampoVista v;
        v.nombre = c.nombre;
        // The cast relies on the protocol and engine enums sharing their numeric values;
        // crear_campo does the reverse conversion.
        v.tipo = static_cast<TipoCampo>(c.tipo);
        v.valor = c.valor;
        v.opciones = c.opciones;
        v.etiquetas = c.etiquetas;
        v.solo_lectura = c.solo_lectura;
        v.obligatorio = c.obligatorio;
        v.multilinea = c.multilinea;
        v.contrasena = c.contrasena;
        v.seleccion_multiple = c.seleccion_multiple;
        // A negative limit is treated as if the field had none; converted to uint64_t it would
        // turn into an enormous one.
        if (c.max_len && *c.max_len >= 0) v.max_len = static_cast<uint64_t>(*c.max_len);
        v.info = c.info;
        v.firmado = c.firmado;
        for (const auto& w : c.widgets) {
            // widgets gets every widget with its rectangle in PDF space, while cajas only gets
            // those whose page loads. The two lists may therefore differ in length and must not be
            // matched by index: with three widgets and the second on a page that fails, cajas[1]
            // is the third widget. Each entry carries its page for that reason.
            v.widgets.push_back({w.pagina, w.rect, w.estado_on});
            if (const PaginaVista* p = pagina(w.pagina))
                v.cajas.push_back({w.pagina, caja_a_vista(p->conv, w.rect), w.estado_on});
        }
        r.push_back(std::move(v));
    }
    return r;
}

}  // namespace

// Only reads the current revision: the fields come from the object model, and PDFium is used just
// to convert the boxes to view coordinates.
Resultado<InfoFormulario> formulario(EstadoMotor& e, uint32_t id) {
    BRV_PROBAR(const pdf::Documento* d, documento_leido(e, id));
    fm::Formulario f = fm::listar_campos(*d);
    InfoFormulario r;
    BRV_PROBAR(r.campos, campos_vista(e, id, f));
    r.tiene_xfa = f.tiene_xfa;
    r.xfa_dinamico = f.xfa_dinamico;
    return r;
}

Resultado<std::vector<CampoFirma>> campos_firma(EstadoMotor& e, uint32_t id) {
    BRV_PROBAR(const pdf::Documento* d, documento_leido(e, id));
    fm::Formulario f = fm::listar_campos(*d);
    // Filtered before campos_vista, so that pages holding only other kinds of field are not
    // loaded.
    std::erase_if(f.campos, [](const fm::Campo& c) { return c.tipo != fm::TipoCampo::Firma; });
    BRV_PROBAR(auto campos, campos_vista(e, id, f));
    std::vector<CampoFirma> r;
    r.reserve(campos.size());
    for (auto& c : campos) {
        CampoFirma cf{std::move(c.nombre), c.firmado, c.obligatorio, {}};
        // Un widget de un punto o menos en algún sentido es invisible: no da caja.
        for (std::size_t i = 0; i < c.cajas.size(); ++i) {
            // A field whose boxes are all discarded is still returned, with cajas empty, so the
            // caller can tell an invisible signature field from one that does not exist.
            if (!widget_firma_visible(c.cajas[i].caja)) continue;
            cf.cajas.push_back({c.cajas[i].pagina, c.cajas[i].caja, std::nullopt});
        }
        r.push_back(std::move(cf));
    }
    return r;
}

Info rellenar_campos(EstadoMotor& e, uint32_t id, const std::vector<std::pair<std::string, std::string>>& valores) {
    // Asked beforehand because editar only checks permissions after the operation: this way a
    // document that cannot be edited gives that error and not one about the values. The type of
    // change must be the same one passed to editar.
    BRV_PROBAR_VACIO(documento_editable(e, id, TipoCambio::Formularios));
    return editar(e, id, "Rellenar formulario", TipoCambio::Formularios,
                  [&](pdf::Documento& d) { return fm::rellenar_campos(d, valores); });
}

Info borrar_formulario(EstadoMotor& e, uint32_t id) {
    // Same early check as in rellenar_campos, before any value is cleared.
    BRV_PROBAR_VACIO(documento_editable(e, id, TipoCambio::Formularios));
    return editar(e, id, "Borrar formulario", TipoCambio::Formularios,
                  [&](pdf::Documento& d) { return fm::borrar_formulario(d); });
}

Info crear_campo(EstadoMotor& e, uint32_t id, const CampoNuevoVista& campo) {
    // The page is loaded because the box arrives in view coordinates and the engine wants it in
    // PDF space. If it does not load, the function ends here without starting an edit.
    BRV_PROBAR(auto pv, pagina_vista(e, id, campo.pagina));
    fm::CampoNuevo c;
    c.nombre = campo.nombre;
    c.tipo = static_cast<fm::TipoCampo>(campo.tipo);
    // Narrowed only after pagina_vista has loaded the page with the full 64-bit index.
    c.pagina = static_cast<uint32_t>(campo.pagina);
    c.caja = caja_a_pdf(pv->conv, campo.caja);
    c.opciones = campo.opciones;
    c.tamano = campo.tamano;
    c.multilinea = campo.multilinea;
    c.obligatorio = campo.obligatorio;
    // Creating, eliminating and flattening fields are declared as content changes, whereas
    // filling, clearing and importing are declared as form changes; the permission check receives
    // that type.
    return editar(e, id, "Crear campo", TipoCambio::Contenido,
                  [&](pdf::Documento& d) { return fm::crear_campo(d, c); });
}

Info eliminar_campo(EstadoMotor& e, uint32_t id, const std::string& nombre) {
    return editar(e, id, "Eliminar campo", TipoCambio::Contenido,
                  [&](pdf::Documento& d) { return fm::eliminar_campo(d, nombre); });
}

Info aplanar_formulario(EstadoMotor& e, uint32_t id) {
    return editar(e, id, "Aplanar formulario", TipoCambio::Contenido,
                  [&](pdf::Documento& d) { return fm::aplanar_formulario(d); });
}

// Does not go through editar, since the document is not changed: the data are built whole in
// memory and then written.
Resultado<void> exportar_datos_formulario(EstadoMotor& e, uint32_t id, const std::string& ruta) {
    BRV_PROBAR(const pdf::Documento* d, documento_leido(e, id));
    return escribir_para_usuario(e, ruta, fm::exportar_datos_formulario(*d));
}

Info importar_datos_formulario(EstadoMotor& e, uint32_t id, const std::string& ruta) {
    // The order decides which error the user sees: first a file that cannot be read, then one that
    // is not UTF-8, then the lack of permission, and last what the import itself finds. The
    // document is not touched until the first three have passed.
    BRV_PROBAR(std::string datos, leer_del_usuario(ruta));
    if (!motor::utf8::valido(datos))
        return fallo("no se pudo leer {}: el archivo no es texto UTF-8", ruta);
    BRV_PROBAR_VACIO(documento_editable(e, id, TipoCambio::Formularios));
    return editar(e, id, "Importar datos de formulario", TipoCambio::Formularios,
                  [&](pdf::Documento& d) {
                      // Lo que falla (un JSON o un XFDF que no se lee, ningún campo que
                      // coincida) dice de qué archivo.
                      return con_contexto_de(fm::importar_datos_formulario(d, datos),
                                             "no se pudieron importar los datos de {}", ruta);
                  });
}

}  // namespace brevian::app::revision
