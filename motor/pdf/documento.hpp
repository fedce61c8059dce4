// Documento del modelo de objetos: tabla de objetos perezosa sobre los bytes leídos.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/objeto.hpp"

namespace brevian::pdf {

enum class FormaXref { Clasica, Flujo };

// Descifrado que el cargador aplica a cada objeto al analizarlo (cadenas y flujos), salvo
// al diccionario Encrypt y a los flujos de referencias cruzadas. Lo instala el manejador
// de seguridad; el modelo no sabe de claves.
class Descifrador {
public:
    virtual ~Descifrador() = default;
    virtual Resultado<std::string> cadena(IdObjeto id, std::string_view bytes) const = 0;
    // dic es el diccionario del flujo (para /Filter /Crypt con nombre propio).
    virtual Resultado<std::string> flujo(IdObjeto id, const Diccionario& dic,
                                         std::string_view bytes) const = 0;
};

// Cifrado que el escritor aplica a cada objeto al escribirlo.
class Cifrador {
public:
    virtual ~Cifrador() = default;
    virtual Resultado<std::string> cadena(IdObjeto id, std::string_view plano) const = 0;
    virtual Resultado<std::string> flujo(IdObjeto id, const Diccionario& dic,
                                         std::string_view plano) const = 0;
    // Largo cifrado de un flujo, si se sabe antes de cifrarlo: entonces flujo_en lo añade
    // directamente al final de `salida`.
    virtual std::optional<std::size_t> largo_flujo(IdObjeto, const Diccionario&, std::size_t) const {
        return std::nullopt;
    }
    virtual Resultado<void> flujo_en(IdObjeto id, const Diccionario& dic, std::string_view plano,
                                     std::string& salida) const {
        BRV_PROBAR(std::string c, flujo(id, dic, plano));
        salida.append(c);
        return {};
    }
};

struct OpcionesCarga {
    // Nullptr: cadenas y flujos tal como están guardados.
    std::shared_ptr<const Descifrador> descifrador;
    // Límite de bytes al inflar un flujo cuando el que llama no pide otro.
    std::size_t limite_inflado = std::size_t{1} << 31;
};

// Página: número (desde 1) → id del diccionario de la página, en orden del árbol.
using MapaPaginas = std::map<uint32_t, IdObjeto>;

// Lo que una edición cambió de un documento: el valor anterior de cada objeto que tocó (o
// que no existía), y el trailer, max_id, la versión, el comentario binario y la forma de las
// referencias cruzadas de antes. Intercambiarlo con el documento lo deja como estaba y
// guarda aquí lo que tenía: intercambiarlo otra vez rehace la edición.
class Diario {
public:
    Diario();
    ~Diario();
    Diario(Diario&&) noexcept;
    Diario& operator=(Diario&&) noexcept;

    // Ni objetos ni trailer ni cabecera cambiados.
    bool vacio() const;
    // Ids de los objetos cambiados, en orden.
    std::vector<IdObjeto> ids() const;
    // ¿Cambió la versión, el comentario binario o la forma de las referencias? Eso no lo
    // puede decir una sección incremental.
    bool cambia_cabecera() const;
    bool cambia_trailer() const;
    // Memoria aproximada de los valores guardados.
    std::size_t memoria() const;
    // Añade los valores anteriores de un diario cerrado después de este (sobre el mismo
    // documento) de los objetos que este no tenía.
    void absorber(Diario posterior);

    struct Datos;
    Datos& datos() const { return *d_; }

private:
    std::unique_ptr<Datos> d_;
};

// Un Documento no se comparte entre hilos, ni para leer: el análisis perezoso rellena cachés
// internas desde los métodos const. Los punteros que devuelve objeto() siguen valiendo
// hasta que se fije, quite o compacte ese mismo id (o se pode).
class Documento {
public:
    Documento();
    ~Documento();
    Documento(Documento&&) noexcept;
    Documento& operator=(Documento&&) noexcept;
    Documento(const Documento&) = delete;
    Documento& operator=(const Documento&) = delete;

    // Documento vacío, con versión 1.7 y xref clásica.
    static Documento nuevo();

    std::string version = "1.7";
    std::string comentario_binario = "%\xE2\xE3\xCF\xD3";
    Diccionario trailer;
    FormaXref forma_xref = FormaXref::Clasica;
    uint32_t max_id = 0;

    // Objetos: se analizan al pedirlos. Nullptr si no existe o no se puede leer.
    const Objeto* objeto(IdObjeto id) const;
    // Para modificarlo en su sitio; marca el objeto como tocado.
    Objeto* objeto_mut(IdObjeto id);
    // Los bytes del objeto desde detrás de su "N G obj" (o desde su sitio en el flujo de
    // objetos) hasta el final de lo leído, sin analizarlo ni guardar nada: para mirar muchos
    // objetos por encima. Nada si ya se analizó o se cambió, o si no está justo donde dice la
    // tabla (entonces objeto() sabe buscarlo).
    std::optional<std::string_view> texto_sin_analizar(IdObjeto id) const;
    // Como objeto(), con error en español cuando falta.
    Resultado<const Objeto*> obtener(IdObjeto id) const;
    bool existe(IdObjeto id) const;

    // Sigue referencias (con límite) hasta un objeto que no lo sea; nullptr si se rompe.
    const Objeto* resolver(const Objeto& o) const;
    // Diccionario de un objeto (o de su flujo), siguiendo referencias.
    const Diccionario* diccionario(const Objeto& o) const;
    const Diccionario* diccionario(IdObjeto id) const;

    void fijar(IdObjeto id, Objeto o);
    // Añade un objeto con el número de reservar().
    IdObjeto anadir(Objeto o);
    bool quitar(IdObjeto id);
    // Ids de todos los objetos, en orden.
    std::vector<IdObjeto> ids() const;
    std::size_t num_objetos() const;
    // Número de objeto más alto en uso (o max_id si es mayor).
    uint32_t numero_mas_alto() const;
    // El número que tomaría un objeto nuevo: por encima de todo número que el documento
    // define o al que se refiere (una referencia a un número que no existe vale null, y un
    // objeto nuevo con ese número la haría apuntar a él) y del /Size del trailer. Los números
    // por encima de 8 388 607 (el mayor que admite un PDF) no cuentan.
    uint32_t numero_libre() const;
    // Toma ese número (generación 0) para un objeto que se fijará después: todo número nuevo
    // sale de aquí.
    IdObjeto reservar();

    // Páginas en orden del árbol (Kids acotados contra ciclos).
    MapaPaginas paginas() const;
    std::size_t num_paginas() const;
    // Catálogo (/Root resuelto) o nullptr.
    const Diccionario* catalogo() const;

    // Datos de un flujo sin filtros (los que se saben quitar). limite: tope de bytes de
    // salida; superarlo es un error.
    Resultado<std::string> datos_planos(const Flujo& f, std::size_t limite = 0) const;
    // Ids de los flujos de contenido de una página, en orden (Contents referencia o array).
    std::vector<IdObjeto> contenidos_pagina(IdObjeto pagina) const;

    // Escribe los objetos nuevos (fijados o añadidos) de número desde `desde` en la memoria
    // propia del documento y suelta su forma analizada: se vuelven a analizar al pedirlos y
    // se escriben con esos bytes (cifrados, si se escribe con cifrador). Para lo que una
    // importación añade a miles. Los punteros de objeto() a ellos dejan de valer. Da
    // cuántos compactó.
    std::size_t compactar_nuevos(uint32_t desde);
    // Los compactos que escribió una sección (SeccionIncremental::compactos) pasan a leerse de
    // sus bytes, que la sección mantiene vivos: la memoria propia que ocupaban se suelta.
    void recolocar_compactos(const Bytes& seccion, const std::vector<std::pair<IdObjeto, std::size_t>>& en);

    // Quita los objetos que no se alcanzan desde el trailer. Devuelve cuántos quitó.
    std::size_t podar();

    // Lo que el cargador dejó anotado: ¿había /Encrypt en el trailer, y con qué descifró?
    bool cifrado_al_cargar() const;
    // ¿Se leyeron las referencias cruzadas tal como están, sin reconstruirlas, sin basura
    // antes de la cabecera, sin tabla híbrida y sin buscar ningún objeto fuera de su sitio?
    bool xref_integra() const;
    // ¿Hay objetos que no empiezan donde dice la tabla y que sí están en otro sitio del
    // archivo? Un lector que se fíe de la tabla no los encuentra. Mira solo el comienzo de
    // cada objeto (el archivo entero, si alguno no está en su sitio).
    bool objetos_fuera_de_sitio() const;
    // Desplazamiento del último startxref del archivo leído.
    uint64_t startxref() const;
    // Revisiones del archivo leído: sus secciones de referencias cruzadas (la de la primera
    // página de un archivo linealizado no cuenta); 0 si se reconstruyeron.
    uint32_t revisiones() const;

    // Diario de cambios: mientras está abierto, objeto_mut, fijar, anadir, quitar y podar
    // anotan el primer valor anterior de cada objeto, y se recuerdan el trailer y max_id.
    void abrir_diario();
    bool diario_abierto() const;
    // Termina el diario y da lo que cambió; lo que quedó igual que antes no cuenta.
    Diario cerrar_diario();
    // Termina el diario y deja el documento como estaba al abrirlo.
    void revertir_diario();
    // Vuelve a abrir un diario recién cerrado, para seguir anotando en él.
    void reanudar_diario(Diario d);
    // Quita el diario abierto tal como está, para abrir otro dentro; reanudar_diario lo repone.
    Diario suspender_diario();
    // Cambia el estado del documento por el del diario (deshacer y rehacer).
    void intercambiar(Diario& d);
    // Deja los valores del diario sin nada que dependa de los bytes de este documento,
    // para poder aplicarlos a otro cargado con el mismo contenido.
    void materializar(Diario& d) const;
    // Páginas (sus diccionarios) que un diario cambió entre su lado y el del documento, si
    // el cambio no puede alterar nada más de las páginas: nada si toca el árbol, el catálogo
    // o algún valor que podría ser una caja o un giro indirecto (arrays, números...).
    std::optional<std::vector<IdObjeto>> paginas_cambiadas(Diario& d) const;

    struct Interno;
    Interno& interno() const { return *d_; }

private:
    std::unique_ptr<Interno> d_;
};

// Diccionario (el suyo o el de su flujo) o flujo del objeto `id` para cambiarlo en su sitio:
// el error de obtener() si no se puede leer, o "el objeto N G no es un diccionario" ("…no
// es un flujo"); solo un objeto de la forma pedida queda marcado como tocado.
Resultado<Diccionario*> diccionario_mut(Documento& doc, IdObjeto id);
Resultado<Flujo*> flujo_mut(Documento& doc, IdObjeto id);

// Analiza un PDF desde memoria. Con bytes compartidos no se copia el archivo: los objetos
// intactos se leen y se escriben desde ese búfer.
Resultado<Documento> cargar(std::shared_ptr<const std::string> bytes, const OpcionesCarga& op = {});
Resultado<Documento> cargar(std::string_view bytes, const OpcionesCarga& op = {});
// Sobre memoria ajena que `dueno` mantiene viva mientras viva el documento (sin copia).
Resultado<Documento> cargar_memoria(std::shared_ptr<const void> dueno, std::string_view bytes,
                                    const OpcionesCarga& op = {});
// Proyecta el archivo en memoria y lo analiza sin leerlo entero. El archivo no debe
// cambiar de tamaño mientras el documento viva (pensado para herramientas de línea de órdenes).
Resultado<Documento> cargar_archivo(const std::string& ruta, const OpcionesCarga& op = {});

struct OpcionesEscritura {
    std::shared_ptr<const Cifrador> cifrador;  // cifra cadenas y flujos al escribir
    // Objeto que no se cifra (el propio /Encrypt); si falta, el /Encrypt del trailer.
    std::optional<IdObjeto> id_encrypt;
    // Solo los objetos que se alcanzan desde el trailer (el documento no cambia).
    bool solo_alcanzables = false;
};

// Reescritura completa: objetos en orden ascendente, sin renumerar ni recomprimir (ni
// podar, salvo con solo_alcanzables), referencias cruzadas en la forma del documento. Los objetos intactos se
// copian como sus bytes originales.
Resultado<std::string> escribir(const Documento& doc, const OpcionesEscritura& op = {});

// La misma reescritura, directa a un archivo abierto (por trozos, sin el archivo entero en
// memoria). El error es el texto del sistema.
Resultado<void> escribir_en_archivo(const Documento& doc, int fd, const OpcionesEscritura& op = {});

// Sección de actualización incremental con lo que cambió un diario: los objetos cambiados y
// nuevos, entradas libres (generación siguiente) para los quitados, y referencias cruzadas
// en la forma del documento, con /Prev a las anteriores. Va detrás de `tam_previo` bytes
// cuyo último startxref es `xref_previo`; con `salto_delante` empieza con un fin de línea.
struct SeccionIncremental {
    std::string bytes;
    uint64_t startxref = 0;  // posición de su referencia cruzada en el archivo entero
    uint32_t num_xref = 0;   // número de su flujo de referencias (forma de flujo), o 0
    // Dónde empieza en `bytes` lo que hay entre "obj" y "endobj" de cada compacto escrito.
    std::vector<std::pair<IdObjeto, std::size_t>> compactos;
};
Resultado<SeccionIncremental> escribir_incremental(const Documento& doc, const Diario& cambios,
                                                   uint64_t tam_previo, uint64_t xref_previo,
                                                   bool salto_delante = false);

// Sección incremental que lleva el archivo entero `base` al estado de `actual`: los objetos
// que difieren de los de `base`, libres los que `actual` ya no tiene, y el trailer de
// `actual`. Sin bytes si no difiere nada. Si `actual` se leyó de esos mismos bytes, solo se
// comparan sus objetos tocados y nuevos.
Resultado<SeccionIncremental> escribir_diferencia(const Documento& actual, const Bytes& base);

// Escritura con flujos de objetos (como mucho 100 objetos cada uno, zlib 9) y flujo de
// referencias cruzadas.
Resultado<std::string> escribir_con_flujos_de_objetos(const Documento& doc,
                                                      const OpcionesEscritura& op = {});

// Comprime con Flate un flujo sin filtros; se queda con la versión comprimida solo si
// ahorra más de 19 bytes.
void comprimir_flujo(Flujo& f);

}  // namespace brevian::pdf
