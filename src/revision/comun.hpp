// Piezas que comparten los trabajos de revisión: la página de vista, la edición en su sitio
// con su comprobación de permisos y la escritura de archivos para el usuario.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

#include "motor/paginas/capas.hpp"
#include "src/protocolo/vista.hpp"
#include "src/revision/revision.hpp"

namespace brevian::app::revision {

// Una página del documento cargada en PDFium con su conversión de coordenadas de vista.
struct PaginaVista {
    pdfium::Pagina pagina;
    ConversorPdfium conv{pagina};
    explicit PaginaVista(pdfium::Pagina p) : pagina(std::move(p)), conv(pagina) {}
    PaginaVista(const PaginaVista&) = delete;
    PaginaVista& operator=(const PaginaVista&) = delete;
};

Resultado<std::unique_ptr<PaginaVista>> pagina_vista(EstadoMotor& e, uint32_t id, uint64_t pagina);

// Edición en su sitio del documento, y su descriptor. La comprobación de permisos va
// después de la operación (editar_documento); quien la quiera antes llama a
// documento_editable primero.
template <class F>
Info editar(EstadoMotor& e, uint32_t id, std::string etiqueta, TipoCambio tipo, F&& op) {
    BRV_PROBAR_VACIO(editar_documento(e, id, std::move(etiqueta), tipo,
                                      [&](pdf::Documento& d, const pdfium::Documento&) -> Resultado<void> {
                                          using R = decltype(op(d));
                                          if constexpr (std::is_same_v<R, Resultado<void>>)
                                              return op(d);
                                          else {
                                              auto r = op(d);
                                              if (!r) return std::unexpected(std::move(r).error());
                                              return {};
                                          }
                                      }));
    return describir_documento(e, id);
}

// El documento del modelo de objetos de la revisión actual, para leerlo.
inline Resultado<const pdf::Documento*> documento_leido(EstadoMotor& e, uint32_t id) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    return doc->sesion.documento();
}

// Un medidor de texto del PDFium del motor.
inline Resultado<motor::MedidorTexto> medidor(EstadoMotor& e) { return motor::nuevo_medidor_texto(*e.pdfium); }

// Escribe un archivo para el usuario por medio de un temporal que luego lo reemplaza; nunca
// sobre el archivo de un documento abierto. El error es el texto del sistema.
Resultado<void> escribir_para_usuario(const EstadoMotor& e, const std::filesystem::path& ruta, std::string_view datos);

// Lee un archivo del usuario: "no se pudo leer {ruta}: motivo".
Resultado<std::string> leer_del_usuario(const std::string& ruta);

}  // namespace brevian::app::revision
