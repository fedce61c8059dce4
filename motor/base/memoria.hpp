// Umbrales de malloc de los procesos del programa (el principal y los obreros).
#pragma once

#include <malloc.h>

namespace brevian {

// Lo de más de 4 MB (documentos enteros, imágenes de página) va a mmap y vuelve al sistema en
// cuanto se suelta; lo más pequeño, como lo que PDFium reserva y suelta en cada página, sale
// del montón y se reutiliza, sin devolverlo mientras lo libre no pase de 16 MB: devolverlo y
// volver a pedirlo en cada página cuesta más que sacar su texto. Umbrales fijos: con los
// dinámicos de glibc, tras soltar el primer documento grande los siguientes irían al montón y
// la memoria de las versiones descartadas no se devolvería. El montón crece de 8 MB en 8 MB
// (memoria virtual: solo cuenta lo que se toca), no en pasos de 128 KB con una llamada al
// sistema cada uno.
inline void fijar_umbrales_memoria() {
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
    mallopt(M_TOP_PAD, 8 << 20);
}

}  // namespace brevian
