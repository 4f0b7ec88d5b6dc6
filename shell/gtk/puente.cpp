#include "puente.hpp"

#include <nlohmann/json.hpp>

#include <base/hex.hpp>
#include <random>

#include "argumentos.hpp"
#include "cedido.hpp"
#include "comandos.hpp"
#include "config/permissions.hpp"
#include "guarda.hpp"

namespace shell::gtk {

extern const unsigned char kMarcoJs[];
extern const std::size_t kMarcoJsSize;

namespace {

using nlohmann::json;
using tembrel::config::CallVerdict;

// The marker in marco.js that the run's call key replaces.
constexpr std::string_view kMarcaClave = "@CLAVE_LLAMADA@";
struct Enlace {
    std::weak_ptr<detail::AppState> app;
    std::weak_ptr<detail::WindowState> ventana;
};

void liberar_enlace(gpointer datos, GClosure*) {
    comun::soltar<Enlace>(datos);
}

// A reply and its script context are released on the main thread, where
// WebKit's objects live, whatever thread lets the answer go.
void liberar_respuesta_en_principal(Propio<WebKitScriptMessageReply> r, Propio<JSCContext> c) {
    struct Par {
        Propio<WebKitScriptMessageReply> r;
        Propio<JSCContext> c;
    };
    auto soltar = [](gpointer datos) -> gboolean {
        comun::soltar<Par>(datos);
        return G_SOURCE_REMOVE;
    };
    auto* par = comun::ceder<Par>(std::move(r), std::move(c));
    if (g_main_context_is_owner(g_main_context_default())) {
        soltar(par);
    } else {
        g_idle_add(soltar, par);
    }
}

void llamar_comando_propio(detail::AppState& app, const std::string& nombre, const json& args,
                           std::unique_ptr<Respuesta> respuesta) {
    auto estado = std::make_shared<detail::InvocationState>();
    estado->app = app.yo;
    estado->respuesta = std::move(respuesta);
    Invocation llamada(nombre, args.dump(-1, ' ', false, json::error_handler_t::replace), estado);
    bool atendida = false;
    if (app.builder.command_handler) {
        atendida = app.builder.command_handler(std::move(llamada));
    }
    if (!atendida && estado->respuesta) {
        estado->respuesta->rechazar(tembrel::config::not_found_text(nombre));
        estado->respuesta.reset();
    }
}

void atender_mensaje(JSCValue* valor, WebKitScriptMessageReply* reply, Enlace* enlace);

gboolean al_mensaje(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* reply,
                    gpointer datos) {
    // A call whose handling failed is left to WebKit, which answers it.
    comun::guardado("una llamada de la página",
                    [&] { atender_mensaje(valor, reply, static_cast<Enlace*>(datos)); });
    return TRUE;
}

void atender_mensaje(JSCValue* valor, WebKitScriptMessageReply* reply, Enlace* enlace) {
    auto app = enlace->app.lock();
    auto ventana = enlace->ventana.lock();
    if (!app || !ventana || !ventana->existe())
        return;

    // A message that is not the bundle's own form carries no call key: it is
    // dropped like any other call without the key. A dropped call runs
    // nothing and is not kept: WebKit answers every call a handler lets go,
    // so the page's promise resolves with undefined, which no answer of the
    // shell ever is (each is JSON text or an error).
    std::optional<argumentos::Mensaje> mensaje;
    if (jsc_value_is_string(valor)) {
        g_autofree gchar* texto = jsc_value_to_string(valor);
        mensaje = argumentos::mensaje(texto ? texto : "");
    }
    if (!mensaje)
        return;
    const std::string& nombre = mensaje->nombre;
    const std::string& clave = mensaje->clave;
    const json& args = mensaje->args;

    // The page's origin is the address the view committed to, never
    // anything the page says.
    tembrel::config::CallContext llamada{nombre, ventana->label, ventana->label, ventana->direccion,
                                         clave};
    const auto decision =
        tembrel::config::check_call(app->configuracion->authority, llamada, app->clave_llamada);

    if (decision.verdict == CallVerdict::dropped)
        return;
    auto respuesta = std::make_unique<Respuesta>(reply, jsc_value_get_context(valor));
    switch (decision.verdict) {
        case CallVerdict::dropped:
            break;
        case CallVerdict::refused:
            respuesta->rechazar(tembrel::config::refusal_text(nombre));
            break;
        case CallVerdict::run_plugin_command:
            ejecutar_comando_shell(*app, *ventana, decision.group, decision.command, args,
                                   std::move(respuesta));
            break;
        case CallVerdict::run_own_command:
            llamar_comando_propio(*app, nombre, args, std::move(respuesta));
            break;
    }
}

}  // namespace

Respuesta::Respuesta(WebKitScriptMessageReply* r, JSCContext* c)
    : respuesta_(webkit_script_message_reply_ref(r)), contexto_(JSC_CONTEXT(g_object_ref(c))) {}

Respuesta::~Respuesta() {
    // Released unanswered (a handler that kept the call and let it go):
    // WebKit answers it with undefined.
    liberar_respuesta_en_principal(std::move(respuesta_), std::move(contexto_));
}

void Respuesta::resolver_json(const std::string& texto) {
    g_autoptr(JSCValue) valor = jsc_value_new_string(contexto_.get(), texto.c_str());
    webkit_script_message_reply_return_value(respuesta_.get(), valor);
}

void Respuesta::rechazar(const std::string& texto) {
    webkit_script_message_reply_return_error_message(respuesta_.get(), texto.c_str());
}

std::string texto_json(const std::string& texto) {
    return json(texto).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string nueva_clave_llamada() {
    std::random_device fuente;
    std::string clave;
    for (int i = 0; i < 8; ++i) {
        std::uint32_t n = fuente();
        for (int j = 0; j < 4; ++j) {
            clave.push_back(base::digito_hex(n));
            n >>= 4;
        }
    }
    return clave;
}

std::string marco_con_clave(const std::string& clave) {
    std::string marco(reinterpret_cast<const char*>(kMarcoJs), kMarcoJsSize);
    const auto donde = marco.find(kMarcaClave);
    if (donde != std::string::npos)
        marco.replace(donde, kMarcaClave.size(), clave);
    return marco;
}

void instalar_puente(detail::AppState& app, detail::WindowState& ventana,
                     WebKitUserContentManager* contenido) {
    // The configuration's global scripts: the shell's bundle is the only one
    // it knows; it is placed at document start in the top frame of every page,
    // so that the page's first script already finds window.__SHELL__.
    for (const auto& guion : app.configuracion->global_scripts) {
        if (guion.name != tembrel::config::kShellScriptBundle)
            continue;
        g_autoptr(WebKitUserScript) script =
            webkit_user_script_new(app.marco.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(contenido, script);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(contenido, kManejador,
                                                                           nullptr);
    std::shared_ptr<detail::WindowState> propia;
    for (const auto& v : app.ventanas) {
        if (v.get() == &ventana)
            propia = v;
    }
    const std::string senal = std::string("script-message-with-reply-received::") + kManejador;
    g_signal_connect_data(contenido, senal.c_str(), G_CALLBACK(al_mensaje),
                          comun::ceder<Enlace>(app.yo, propia), liberar_enlace, GConnectFlags{});
}

}  // namespace shell::gtk

namespace shell::detail {
InvocationState::InvocationState() = default;
InvocationState::~InvocationState() = default;
}  // namespace shell::detail
