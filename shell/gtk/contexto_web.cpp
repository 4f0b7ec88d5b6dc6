#include "contexto_web.hpp"

#include <libsoup/soup.h>

#include <cerrno>

#include "automatizacion.hpp"
#include "cedido.hpp"
#include "config/origin.hpp"
#include "config/page_serving.hpp"
#include "guarda.hpp"
#include "puente.hpp"

namespace shell::gtk {

namespace {

using tembrel::config::PageRequest;

std::string carpeta_en(const char* base, const std::string& identificador) {
    if (!base || !*base || identificador.empty())
        return {};
    g_autofree gchar* ruta = g_build_filename(base, identificador.c_str(), nullptr);
    return ruta;
}

void liberar_bytes(gpointer datos) {
    comun::soltar<std::vector<std::uint8_t>>(datos);
}

// Every request of a web view to the application's scheme goes, unchanged,
// to the configuration's page server, and its answer goes back as it is.
void servir(WebKitURISchemeRequest* peticion, detail::AppState* app);

void servir_pagina(WebKitURISchemeRequest* peticion, gpointer datos) {
    const bool servida = comun::guardado("una petición de página", false, [&] {
        servir(peticion, static_cast<detail::AppState*>(datos));
        return true;
    });
    if (!servida) {
        g_autoptr(GError) error =
            g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "la página falló");
        webkit_uri_scheme_request_finish_error(peticion, error);
    }
}

void servir(WebKitURISchemeRequest* peticion, detail::AppState* app) {
    PageRequest pedido;
    const char* metodo = webkit_uri_scheme_request_get_http_method(peticion);
    pedido.method = metodo ? metodo : "GET";
    pedido.address = webkit_uri_scheme_request_get_uri(peticion);
    const auto& config = *app->configuracion;
    auto respuesta =
        tembrel::config::serve_page(*config.page_provider, config.settings.app.security, pedido);

    auto* cuerpo = comun::ceder<std::vector<std::uint8_t>>(std::move(respuesta.body));
    g_autoptr(GBytes) bytes =
        g_bytes_new_with_free_func(cuerpo->data(), cuerpo->size(), liberar_bytes, cuerpo);
    const gint64 largo = static_cast<gint64>(g_bytes_get_size(bytes));
    g_autoptr(GInputStream) flujo = g_memory_input_stream_new_from_bytes(bytes);

    g_autoptr(WebKitURISchemeResponse) r = webkit_uri_scheme_response_new(flujo, largo);
    webkit_uri_scheme_response_set_status(r, static_cast<guint>(respuesta.status), nullptr);
    SoupMessageHeaders* cabeceras = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [nombre, valor] : respuesta.headers) {
        soup_message_headers_append(cabeceras, nombre.c_str(), valor.c_str());
        if (g_ascii_strcasecmp(nombre.c_str(), "Content-Type") == 0) {
            webkit_uri_scheme_response_set_content_type(r, valor.c_str());
        }
    }
    webkit_uri_scheme_response_set_http_headers(r, cabeceras);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(peticion, r);
}

// A machine without a GPU has no render node; GL there is Mesa's software
// rasterizer.
bool sin_gpu() {
    g_autoptr(GDir) dri = g_dir_open("/dev/dri", 0, nullptr);
    if (!dri)
        return true;
    bool nodo = false;
    while (const char* nombre = g_dir_read_name(dri))
        nodo = nodo || g_str_has_prefix(nombre, "renderD");
    return !nodo;
}

}  // namespace

std::string carpeta_datos(const std::string& identificador) {
    return carpeta_en(g_get_user_data_dir(), identificador);
}

std::string carpeta_cache(const std::string& identificador) {
    return carpeta_en(g_get_user_cache_dir(), identificador);
}

Status preparar_contexto(detail::AppState& app) {
    // Where there is no GPU, GL runs in Mesa's software rasterizer, whose pool
    // of threads (one per core) costs about two cores to composite the
    // floating window's animation; one thread does the same work for a
    // fraction of one. The web processes inherit it; a real GPU ignores it,
    // and a value the user set is kept.
    g_setenv("LP_NUM_THREADS", "1", FALSE);
    // Without a GPU the web process paints its layers with Skia on the CPU,
    // not through GL in that same rasterizer: about a fifth less CPU and
    // fewer pages (bench/README.md, "End to end"). GL still composites them,
    // so the translucent parts of the floating window come out right.
    if (sin_gpu())
        g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    const std::string& identificador = app.configuracion->settings.identity.identifier;
    const std::string datos = carpeta_datos(identificador);
    const std::string cache = carpeta_cache(identificador);
    // The pages keep the session and the history of notices there. Without
    // it nothing of theirs would outlast this run and the user would be
    // signed out at the next start without a word: the start fails instead.
    if (!datos.empty() && g_mkdir_with_parents(datos.c_str(), 0700) != 0) {
        const int error = errno;
        return std::unexpected(
            Error{"no se pudo crear la carpeta de datos " + datos + ": " + g_strerror(error)});
    }
    if (!datos.empty() && !cache.empty()) {
        app.datos = webkit_website_data_manager_new("base-data-directory", datos.c_str(),
                                                    "base-cache-directory", cache.c_str(), nullptr);
        app.contexto = webkit_web_context_new_with_website_data_manager(app.datos);
    } else {
        app.contexto = webkit_web_context_new();
        app.datos = webkit_web_context_get_website_data_manager(app.contexto);
        g_object_ref(app.datos);
    }
    if (!app.contexto)
        return std::unexpected(Error{"no se pudo crear el contexto web"});

    // The pages' dates and number formats follow Spanish (Mexico).
    const gchar* idiomas[] = {"es-MX", nullptr};
    webkit_web_context_set_preferred_languages(app.contexto, idiomas);
    webkit_web_context_set_cache_model(app.contexto, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    // WebKitGTK answers "http" itself, so the pages are served under a scheme
    // of our own. Registered as secure, its pages are a secure context; as
    // CORS-enabled, their requests to the backend carry an Origin header.
    const std::string esquema{tembrel::config::kAppScheme};
    webkit_web_context_register_uri_scheme(app.contexto, esquema.c_str(), servir_pagina, &app,
                                           nullptr);
    WebKitSecurityManager* seguridad = webkit_web_context_get_security_manager(app.contexto);
    webkit_security_manager_register_uri_scheme_as_secure(seguridad, esquema.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad, esquema.c_str());

    permitir_automatizacion(app);
    return {};
}

WebKitWebView* crear_vista(detail::AppState& app, detail::WindowState& ventana) {
    g_autoptr(WebKitUserContentManager) contenido = webkit_user_content_manager_new();
    instalar_puente(app, ventana, contenido);

    g_autoptr(WebKitSettings) ajustes = webkit_settings_new();
    // Painting without acceleration holds about 65 MB less than GL
    // compositing (bench/README.md, "Shell"), and is right for the opaque
    // panel. Not for a transparent page: there the translucent parts that are
    // repainted under an animation (the bubble's shadow over the quib's
    // canvas, the fading emoji) are blended onto what the previous frame left
    // instead of replacing it, and smear and darken until they are opaque.
    // Composited, they come out right.
    webkit_settings_set_hardware_acceleration_policy(
        ajustes, ventana.definicion.transparent ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The canvas itself is drawn on the CPU either way: drawn through GL
    // it would also go through the software rasterizer where there is no GPU.
    webkit_settings_set_enable_2d_canvas_acceleration(ajustes, FALSE);
    webkit_settings_set_enable_javascript(ajustes, !ventana.definicion.javascript_disabled);
    webkit_settings_set_enable_developer_extras(ajustes,
                                                ventana.definicion.devtools.value_or(false));
    webkit_settings_set_enable_back_forward_navigation_gestures(ajustes, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(ajustes, FALSE);
    if (ventana.definicion.user_agent) {
        webkit_settings_set_user_agent(ajustes, ventana.definicion.user_agent->c_str());
    }

    // Every view after the first is related to it: the pages then live in one
    // web process, which keeps the order of a local-storage write and a
    // broadcast-channel message sent after it, and halves the memory.
    WebKitWebView* vista;
    if (app.primera_vista) {
        // A related view is controlled by automation when the first one is.
        vista = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view",
                                             app.primera_vista, "user-content-manager", contenido,
                                             "settings", ajustes, nullptr));
    } else {
        vista = WEBKIT_WEB_VIEW(g_object_new(
            WEBKIT_TYPE_WEB_VIEW, "web-context", app.contexto, "is-controlled-by-automation",
            vista_automatizada(), "user-content-manager", contenido, "settings", ajustes, nullptr));
        app.primera_vista = vista;
    }
    vigilar_vista(ventana, vista);
    ventana.contenido = contenido;  // the view holds its own reference
    return vista;
}

}  // namespace shell::gtk
