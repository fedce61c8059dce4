// Preparación de las fuentes del sistema de PDFium (motor/pdfium/fuentes_sistema.cpp).
#pragma once

namespace brevian::pdfium {

// Empieza a cargar en otro hilo la configuración y la caché de fontconfig, una vez por
// proceso, para que la primera página con fuentes no incrustadas no la espere.
void preparar_fuentes_sistema();

}  // namespace brevian::pdfium
