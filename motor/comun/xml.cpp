#include "motor/comun/xml.hpp"

#include <expat.h>

#include <memory>
#include <optional>

#include "motor/base/formato.hpp"
#include "motor/comun/utf8.hpp"

namespace brevian::motor::xml {

namespace {

struct Estado {
    XML_Parser p = nullptr;
    Receptor* r = nullptr;
    std::vector<Atributo> atributos;
    bool entidades = false;
    // Tope pasado (el texto del error) y bytes del texto seguido que se está leyendo.
    std::optional<std::string> tope;
    std::size_t texto_seguido = 0;
};

Estado& de(void* u) { return *static_cast<Estado*>(u); }

void parar(Estado& e, std::string motivo) {
    if (!e.tope) e.tope = std::move(motivo);
    XML_StopParser(e.p, XML_FALSE);
}

void XMLCALL al_inicio(void* u, const XML_Char* nombre, const XML_Char** atts) {
    Estado& e = de(u);
    e.texto_seguido = 0;
    e.atributos.clear();
    for (int i = 0; atts[i]; i += 2) {
        if (std::char_traits<char>::length(atts[i + 1]) > kMaxAtributo)
            return parar(e, formatear("el atributo {} de <{}> pasa de {} MiB, lo más que se lee",
                                      utf8::tolerante(std::string_view(atts[i]).substr(0, 64)),
                                      utf8::tolerante(std::string_view(nombre).substr(0, 64)), kMaxAtributo >> 20));
        e.atributos.push_back({atts[i], atts[i + 1]});
    }
    e.r->inicio(nombre, e.atributos);
}

void XMLCALL al_fin(void* u, const XML_Char* nombre) {
    Estado& e = de(u);
    // Tras parar, expat aún puede dar el final de la etiqueta vacía que se paró o más trozos
    // de un texto: el receptor ya no los ve.
    if (e.tope) return;
    e.texto_seguido = 0;
    // expat llama al final de una etiqueta vacía sin haber consumido bytes.
    e.r->fin(nombre, XML_GetCurrentByteCount(e.p) == 0);
}

void XMLCALL al_texto(void* u, const XML_Char* s, int n) {
    Estado& e = de(u);
    if (e.tope) return;
    e.texto_seguido += static_cast<std::size_t>(n);
    if (e.texto_seguido > kMaxTexto)
        return parar(e, formatear("un texto seguido pasa de {} MiB, lo más que se lee", kMaxTexto >> 20));
    e.r->texto(std::string_view(s, static_cast<std::size_t>(n)));
}
void XMLCALL al_abrir_cdata(void* u) { de(u).r->cdata(true); }
void XMLCALL al_cerrar_cdata(void* u) { de(u).r->cdata(false); }
void XMLCALL al_comentario(void* u, const XML_Char* s) {
    de(u).texto_seguido = 0;
    de(u).r->comentario(s);
}
void XMLCALL al_declarar(void* u, const XML_Char* version, const XML_Char* codificacion, int) {
    de(u).r->declaracion(version ? version : "", codificacion ? codificacion : "");
}
void XMLCALL al_instruccion(void* u, const XML_Char* destino, const XML_Char* datos) {
    de(u).texto_seguido = 0;
    de(u).r->instruccion(destino, datos ? datos : "");
}
void XMLCALL al_tipo_documento(void* u, const XML_Char* nombre, const XML_Char*, const XML_Char*, int) {
    de(u).r->tipo_documento(nombre);
}
void XMLCALL al_saltar_entidad(void* u, const XML_Char* nombre, int es_parametro) {
    if (!es_parametro) de(u).r->entidad(nombre);
}
// Ninguna entidad declarada se admite: así nada se expande.
void XMLCALL al_declarar_entidad(void* u, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
    Estado& e = de(u);
    e.entidades = true;
    XML_StopParser(e.p, XML_FALSE);
}
// Las entidades externas no se leen.
int XMLCALL al_entidad_externa(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    return XML_STATUS_OK;
}

}  // namespace

std::string_view nombre_local(std::string_view nombre) {
    auto i = nombre.find(':');
    return i == std::string_view::npos ? nombre : nombre.substr(i + 1);
}

Resultado<void> leer(std::string_view bytes, Receptor& receptor) {
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> p(XML_ParserCreate("UTF-8"), XML_ParserFree);
    if (!p) return fallo("no hay memoria para leer el XML");
    Estado e{p.get(), &receptor, {}, false, std::nullopt, 0};
    XML_SetUserData(p.get(), &e);
    XML_SetParamEntityParsing(p.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetElementHandler(p.get(), al_inicio, al_fin);
    XML_SetCharacterDataHandler(p.get(), al_texto);
    XML_SetCdataSectionHandler(p.get(), al_abrir_cdata, al_cerrar_cdata);
    XML_SetCommentHandler(p.get(), al_comentario);
    XML_SetXmlDeclHandler(p.get(), al_declarar);
    XML_SetProcessingInstructionHandler(p.get(), al_instruccion);
    XML_SetStartDoctypeDeclHandler(p.get(), al_tipo_documento);
    XML_SetSkippedEntityHandler(p.get(), al_saltar_entidad);
    XML_SetEntityDeclHandler(p.get(), al_declarar_entidad);
    XML_SetExternalEntityRefHandler(p.get(), al_entidad_externa);

    // Todo de una vez: expat vuelve a mirar desde su principio la pieza que queda abierta al
    // final de cada trozo, así que con trozos pequeños un atributo o un texto enorme costaría
    // el cuadrado de su tamaño. Solo lo que no cabe en un int va en más de un trozo.
    constexpr std::size_t kTrozo = std::size_t{1} << 30;
    std::size_t i = 0;
    do {
        std::size_t n = std::min(kTrozo, bytes.size() - i);
        bool ultimo = i + n == bytes.size();
        if (XML_Parse(p.get(), bytes.data() + i, static_cast<int>(n), ultimo) != XML_STATUS_OK) {
            if (e.tope) return fallo("{}", *e.tope);
            if (e.entidades) return fallo("el XML declara entidades, que no se admiten");
            return fallo("línea {}, columna {}: {}", XML_GetCurrentLineNumber(p.get()),
                         XML_GetCurrentColumnNumber(p.get()), XML_ErrorString(XML_GetErrorCode(p.get())));
        }
        i += n;
    } while (i < bytes.size());
    return {};
}

}  // namespace brevian::motor::xml
