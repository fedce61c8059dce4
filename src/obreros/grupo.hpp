// Grupo de procesos obreros para el trabajo de muchas páginas que no cambia nada (buscar,
// texto, imágenes), junto al hilo del motor.
//
// PDFium no admite hilos; cada obrero (el programa brevian-obrero) lleva la suya. Recibe los
// bytes de la revisión en un memfd sellado que proyecta sólo para leer (nada pasa por un
// archivo, ni lo descifrado) y responde por un socket a trozos de páginas:
//
//   marco = u32 largo (lo que sigue) · u8 tipo · datos
//   Pedido  (al obrero): u32 n · n × u32 página · pedido (src/obreros/trabajos.hpp)
//   Listo   (al abrir):  u32 páginas del documento
//   Hecha:               u32 página · respuesta
//   Fallida:             u32 página (el proceso la rehace y da su error)
//   Pide:                u32 página · u64 bytes: turno para dibujar sus fotos (tantos bytes
//                        descodificadas), que espera antes de seguir
//   Sigue (al obrero):   u32 página: el turno pedido
//
// Un obrero que muere, calla más de `espera` con páginas pendientes o responde algo que no
// es lo esperado se mata, y sus páginas se hacen en el proceso. Sin obreros (un solo
// núcleo, o no arrancan) todo se hace en el proceso: el resultado es el mismo.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/segmentos.hpp"

namespace brevian::app::obreros {

enum class Marco : uint8_t { Pedido = 1, Listo = 2, Hecha = 3, Fallida = 4, Pide = 5, Sigue = 6 };

// Tope de un marco: más es basura.
inline constexpr uint32_t kMaxMarco = 1u << 30;

struct Ajustes {
    // Obreros por grupo; 0: los núcleos menos uno (ninguno con un solo núcleo); otro número,
    // ese (hasta 64) aunque haya menos núcleos. La variable BREVIAN_OBREROS, si es un número,
    // lo fija al arrancar.
    std::size_t obreros = 0;
    // Silencio máximo de un obrero con páginas pendientes (arranque incluido).
    std::chrono::milliseconds espera{30000};
    // Por debajo de tantas páginas el trabajo se hace en el proceso.
    std::size_t min_paginas = 8;
    // El programa obrero; vacío: junto al ejecutable, o el de la construcción.
    std::filesystem::path programa;
    // Bytes de respuestas hechas que un recorrido guarda a la espera de una anterior; pasado
    // el tope no reparte más páginas hasta entregarla.
    std::size_t tope_en_espera = 64u << 20;
    // Bytes de fotos descodificadas que los obreros de un recorrido dibujan a la vez (una
    // página sola pasa siempre): cada una son decenas de megas en su obrero. Al arrancar,
    // una dieciseisava parte de la memoria del equipo si es más.
    uint64_t tope_fotos = 256u << 20;
    // Argumento de prueba del obrero ("morir:N", "colgar", "basura", "despacio:N"); vacío
    // normalmente.
    std::string prueba;
};

// Los ajustes del proceso (las pruebas los cambian antes de crear grupos).
Ajustes& ajustes();
// Obreros que tendrá un grupo nuevo con los ajustes actuales.
std::size_t obreros_por_grupo();

class Grupo {
public:
    // Grupo para los bytes de una revisión de `paginas` páginas; no arranca nada aún.
    explicit Grupo(pdf::Segmentos bytes, int paginas);
    Grupo(const Grupo&) = delete;
    Grupo& operator=(const Grupo&) = delete;
    // Mata y recoge los obreros que queden.
    ~Grupo();

    // El documento se cierra: mata los obreros ya, y el trabajo en curso acaba con
    // "documento cerrado".
    void terminar();
    bool terminado() const { return terminado_.load(); }

    using Local = std::function<Resultado<std::string>(int pagina)>;
    using Entregar = std::function<bool(int pagina, Resultado<std::string> respuesta)>;

    // Hace `pedido` en esas páginas y llama a `entregar` con cada respuesta en el orden de
    // la lista, hasta el final o hasta que devuelva false. `local` hace una página en el
    // proceso (la misma respuesta que daría un obrero). Un recorrido toma los obreros libres
    // (con cuatro o más deja uno para las páginas sueltas); otro simultáneo espera a que los
    // suelte.
    Resultado<void> recorrer(const std::string& pedido, const std::vector<int>& paginas,
                             const Local& local, const Entregar& entregar);

    // Una página suelta (una miniatura): en un obrero libre si lo hay, si no en el proceso.
    // Varias a la vez van a obreros distintos.
    Resultado<std::string> una(const std::string& pedido, int pagina, const Local& local);

    // Procesos vivos ahora mismo (para las pruebas).
    std::vector<pid_t> procesos() const;
    // Páginas que un recorrido tuvo que hacer en el proceso por un obrero que falló.
    std::size_t rehechas() const { return rehechas_.load(); }
    // Más respuestas que un recorrido llegó a guardar a la vez esperando a una anterior.
    std::size_t max_en_espera() const { return max_en_espera_.load(); }
    // Más páginas con turno de fotos que un recorrido llegó a tener a la vez.
    std::size_t max_fotos_a_la_vez() const { return max_fotos_.load(); }

private:
    struct Obrero;
    struct Prestamo;
    void reponer();
    std::vector<Obrero*> prestar(std::size_t cuantos, std::size_t dejar);
    void devolver(const std::vector<Obrero*>& lista);
    bool hay_obreros_vivos() const;
    static std::size_t reserva();
    Resultado<void> recorrer_con(const std::vector<Obrero*>& vivos, const std::string& pedido,
                                 const std::vector<int>& paginas, const Local& local,
                                 const Entregar& entregar);
    bool preparar_memoria();
    void arrancar(std::size_t cuantos);
    void matar(Obrero& o);

    pdf::Segmentos bytes_;
    int paginas_;
    int memfd_ = -1;
    mutable std::mutex cerrojo_;  // procesos, su lista y quién los tiene
    std::condition_variable libre_;
    std::vector<std::unique_ptr<Obrero>> obreros_;
    std::atomic<bool> terminado_{false};
    std::atomic<std::size_t> rehechas_{0};
    std::atomic<std::size_t> max_en_espera_{0};
    std::atomic<std::size_t> max_fotos_{0};
    bool sin_obreros_ = false;  // no arrancan: no se vuelve a intentar
};

}  // namespace brevian::app::obreros
