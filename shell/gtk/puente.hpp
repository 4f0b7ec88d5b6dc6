// The script bridge: the shell's script object in every page, and the road of
// every call a page makes through it, from the grant's check to the answer.
#pragma once

#include <string>

#include "estado.hpp"
#include "propio.hpp"

namespace shell::gtk {

// The name of the script message handler that the script bundle posts to.
inline constexpr const char* kManejador = "tembrel";

// A fresh random call key for this run (32 hexadecimal digits).
std::string nueva_clave_llamada();

// The script bundle with this run's call key in place.
std::string marco_con_clave(const std::string& clave);

// A text as a JSON string (invalid UTF-8 replaced), as the page receives it.
std::string texto_json(const std::string& texto);

// Adds the global scripts and the message handler to a view's content manager.
void instalar_puente(detail::AppState& app, detail::WindowState& ventana,
                     WebKitUserContentManager* contenido);

// The answer to one page call, given at most once; a page call left
// unanswered when this is released is answered with undefined by WebKit.
class Respuesta {
public:
    Respuesta(WebKitScriptMessageReply* r, JSCContext* c);
    Respuesta(const Respuesta&) = delete;
    Respuesta& operator=(const Respuesta&) = delete;
    ~Respuesta();
    // Resolves the page's promise with a JSON value (given as its text).
    void resolver_json(const std::string& json);
    // Rejects it with the text.
    void rechazar(const std::string& texto);

private:
    Propio<WebKitScriptMessageReply> respuesta_;
    Propio<JSCContext> contexto_;
};

}  // namespace shell::gtk
