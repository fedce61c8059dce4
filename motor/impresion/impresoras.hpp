// Impresoras del sistema detrás de una interfaz: la lista, lo que sabe hacer cada una, el
// diálogo de sus propiedades y el envío de un trabajo. La de verdad habla con CUPS
// (cups.cpp); las pruebas ponen una falsa.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"

namespace brevian::motor::impresion {

struct Impresora {
    std::string nombre;  // nombre de la cola, con "/instancia" si la tiene
    bool predeterminada = false;
    std::string estado;  // lista, ocupada, detenida
};

struct Bandeja {
    std::string id;  // la palabra clave de media-source
    std::string nombre;
};

// Lo más que se pide de copias de un envío (Envio::copias): las que la impresora no hace
// ella misma, las repite el programa.
inline constexpr uint32_t kMaxCopias = 999;

struct Capacidades {
    bool doble_cara = false;
    bool color = false;
    std::vector<Bandeja> bandejas;
    bool propiedades = false;  // hay algo que ajustar en el diálogo de propiedades
    uint32_t copias_max = 1;   // la impresora hace hasta tantas copias ella misma
    bool intercala = false;    // y sabe intercalarlas
};

// Ajustes elegidos en el diálogo de propiedades; lo ausente no se eligió.
struct Ajustes {
    std::optional<uint32_t> copias;
    std::optional<std::string> caras;  // una, larga, corta
    std::optional<bool> color;
    std::optional<std::string> bandeja;
};

struct Dialogo {
    bool aceptado = false;
    Ajustes ajustes;
};

// Un trabajo tal como se manda: un PDF y sus opciones.
struct Trabajo {
    std::string impresora;
    std::string titulo;  // ya cortado a 255 bytes
    std::string pdf;
    uint32_t copias = 1;
    bool intercalar = true;
    std::optional<std::string> caras;    // one-sided, two-sided-long-edge, two-sided-short-edge
    std::optional<bool> color;           // color o monochrome
    std::optional<std::string> bandeja;  // media-source
    float ancho = 0, alto = 0;           // el papel en puntos (vertical)
    bool sin_escala = false;             // print-scaling none; si no, fit
};

// Lo que se muestra como diálogo de propiedades: lo pone la capa de escritorio.
using Presentador = std::function<Resultado<Dialogo>(std::string_view nombre, const Capacidades& caps,
                                                     const Ajustes& actuales)>;

class Servicio {
public:
    virtual ~Servicio() = default;
    virtual Resultado<std::vector<Impresora>> listar() = 0;
    virtual Resultado<Capacidades> capacidades(std::string_view nombre) = 0;
    virtual Resultado<Dialogo> dialogo(std::string_view nombre, const Capacidades& caps, const Ajustes& actuales) = 0;
    // El número de trabajo que dio el sistema.
    virtual Resultado<int> enviar(const Trabajo& t) = 0;
};

// El servicio de CUPS; el presentador del diálogo lo fija la capa de escritorio.
std::unique_ptr<Servicio> servicio_cups();
void fijar_presentador(Presentador p);
Presentador presentador();

// El servicio del proceso (CUPS si nadie puso otro) y su cambio (pruebas).
Servicio& servicio();
void fijar_servicio(std::unique_ptr<Servicio> s);

// Estado de una cola a partir de lo que dice CUPS: printer-state (3 libre, 4 imprimiendo,
// 5 parada), printer-state-reasons, si acepta trabajos y cuántos tiene en cola.
std::string estado_de(int estado, std::string_view razones, bool acepta, int en_cola);

// Ajustes aceptados por última vez en el diálogo de cada impresora (nombre exacto).
std::optional<Ajustes> ajustes_recordados(std::string_view nombre);
void recordar_ajustes(std::string nombre, Ajustes a);

}  // namespace brevian::motor::impresion
