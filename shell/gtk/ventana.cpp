#include "ventana.hpp"

#include <algorithm>
#include <cstdio>

#include "a_la_vista.hpp"
#include "automatizacion.hpp"
#include "cedido.hpp"
#include "config/origin.hpp"
#include "contexto_web.hpp"
#include "guarda.hpp"
#include "monitores.hpp"
#include "propio.hpp"

namespace shell::gtk {

namespace {

using detail::WindowState;

// Ends of the web process in a row, with no page loaded in between, after
// which the views are no longer made again (a process that cannot start).
constexpr int kMaxCaidasSeguidas = 3;

bool es_del_programa(std::string_view uri) {
    const std::string_view origen = tembrel::config::kAppOrigin;
    return uri.size() > origen.size() && uri.substr(0, origen.size()) == origen &&
           uri[origen.size()] == '/';
}

// Lets the view go, with everything tied to its web process.
void quitar_vista(WindowState& v) {
    if (!v.vista)
        return;
    g_signal_handlers_disconnect_by_data(v.vista, &v);
    gtk_widget_destroy(GTK_WIDGET(v.vista));
    v.vista = nullptr;
    v.contenido = nullptr;
    v.direccion.clear();
}

void emitir(WindowState& v, WindowEventKind tipo, CloseRequestAnswer* respuesta = nullptr) {
    auto app = v.app.lock();
    auto propia = v.yo.lock();
    if (!app || !propia)
        return;
    const Window ventana(v.label, propia);
    WindowEvent evento;
    evento.kind = tipo;
    evento.close_answer = respuesta;
    // A copy: a listener may register another one while it runs.
    const auto oyentes = app->builder.window_event_handlers;
    for (const auto& oyente : oyentes) {
        if (oyente)
            oyente(ventana, evento);
    }
}

gboolean al_pedir_cierre(GtkWidget*, GdkEvent*, gpointer datos) {
    // A close request whose listeners failed keeps the window.
    return comun::guardado("una petición de cierre", gboolean{TRUE}, [&] {
        auto& v = *static_cast<WindowState*>(datos);
        CloseRequestAnswer respuesta;
        emitir(v, WindowEventKind::CloseRequested, &respuesta);
        // Not cancelled: GTK goes on and destroys the window.
        return respuesta.cancelled ? gboolean{TRUE} : gboolean{FALSE};
    });
}

void al_destruir(GtkWidget*, gpointer datos) {
    auto& v = *static_cast<WindowState*>(datos);
    comun::guardado("la destrucción de una ventana",
                    [&] { emitir(v, WindowEventKind::Destroyed); });
    if (auto app = v.app.lock()) {
        if (app->primera_vista == v.vista)
            app->primera_vista = nullptr;
        std::erase_if(app->ventanas, [&](const auto& otra) { return otra.get() == &v; });
    }
    v.ventana = nullptr;
    v.vista = nullptr;
    v.contenido = nullptr;
    v.visible = false;
}

// The real outer rectangle, frame included, from every configure event of
// the mapped window: the window system's answer to moves and resizes.
void configurada(GtkWidget* w, WindowState& v);

gboolean al_configurar(GtkWidget* w, GdkEventConfigure*, gpointer datos) {
    return comun::guardado("un evento configure", gboolean{FALSE}, [&] {
        configurada(w, *static_cast<WindowState*>(datos));
        return gboolean{FALSE};
    });
}

void configurada(GtkWidget* w, WindowState& v) {
    GdkWindow* gdk = gtk_widget_get_window(w);
    if (!gdk || !gtk_widget_get_mapped(w))
        return;
    GdkRectangle marco{};
    gdk_window_get_frame_extents(gdk, &marco);
    const bool movida = !v.configurada || marco.x != v.x || marco.y != v.y;
    const bool cambiada = !v.configurada || marco.width != v.ancho || marco.height != v.alto;
    v.configurada = true;
    v.x = marco.x;
    v.y = marco.y;
    v.ancho = marco.width;
    v.alto = marco.height;
    if (movida)
        emitir(v, WindowEventKind::Moved);
    if (cambiada)
        emitir(v, WindowEventKind::Resized);
}

// The first show activates the window once it is really mapped: asked
// before, the window system may drop the request for a window it does not
// show yet.
gboolean al_mapear(GtkWidget*, GdkEvent*, gpointer datos) {
    auto& v = *static_cast<WindowState*>(datos);
    if (v.activar_al_mapear) {
        v.activar_al_mapear = false;
        gtk_window_present_with_time(v.ventana, gtk_get_current_event_time());
    }
    return FALSE;
}

gboolean al_enfocar(GtkWidget*, GdkEventFocus* e, gpointer datos) {
    comun::guardado("un cambio de foco", [&] {
        emitir(*static_cast<WindowState*>(datos),
               e->in ? WindowEventKind::Focused : WindowEventKind::Unfocused);
    });
    return FALSE;
}

void al_cambiar_escala(GObject*, GParamSpec*, gpointer datos) {
    comun::guardado("un cambio de escala", [&] {
        emitir(*static_cast<WindowState*>(datos), WindowEventKind::ScaleFactorChanged);
    });
}

gboolean al_pulsar(GtkWidget*, GdkEventButton* e, gpointer datos) {
    auto& v = *static_cast<WindowState*>(datos);
    if (e->type == GDK_BUTTON_PRESS) {
        v.boton = e->button;
        v.tiempo_boton = e->time;
        v.raiz_x = e->x_root;
        v.raiz_y = e->y_root;
    }
    return FALSE;
}

gboolean al_soltar(GtkWidget*, GdkEventButton*, gpointer datos) {
    static_cast<WindowState*>(datos)->boton = 0;
    return FALSE;
}

// alert() and confirm() get real modal dialogs. WebKit's default is an
// overlay inside the view, which in a hidden window nobody can ever answer.
struct Dialogo {
    Propio<WebKitScriptDialog> guion;
};

void al_responder_dialogo(GtkDialog* dialogo, gint respuesta, gpointer datos) {
    const auto d = comun::recobrar<Dialogo>(datos);
    WebKitScriptDialog* guion = d->guion.get();
    const auto tipo = webkit_script_dialog_get_dialog_type(guion);
    if (tipo == WEBKIT_SCRIPT_DIALOG_CONFIRM ||
        tipo == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(guion, respuesta == GTK_RESPONSE_OK);
    }
    webkit_script_dialog_close(guion);
    gtk_widget_destroy(GTK_WIDGET(dialogo));
}

gboolean dialogo_de_pagina(WebKitWebView* vista, WebKitScriptDialog* guion, gpointer datos);

gboolean al_dialogo(WebKitWebView* vista, WebKitScriptDialog* guion, gpointer datos) {
    return comun::guardado("un diálogo de la página", gboolean{FALSE},
                           [&] { return dialogo_de_pagina(vista, guion, datos); });
}

gboolean dialogo_de_pagina(WebKitWebView* vista, WebKitScriptDialog* guion, gpointer datos) {
    // Under a test driver the driver answers the page's dialogs itself.
    if (webkit_web_view_is_controlled_by_automation(vista))
        return FALSE;
    auto& v = *static_cast<WindowState*>(datos);
    const auto tipo = webkit_script_dialog_get_dialog_type(guion);
    if (tipo == WEBKIT_SCRIPT_DIALOG_PROMPT)
        return FALSE;
    const bool con_cancelar = tipo != WEBKIT_SCRIPT_DIALOG_ALERT;
    // A hidden window cannot own a dialog that the user can see.
    GtkWindow* padre = gtk_widget_get_visible(GTK_WIDGET(v.ventana)) ? v.ventana : nullptr;
    GtkWidget* dialogo = gtk_message_dialog_new(
        padre, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        con_cancelar ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
        webkit_script_dialog_get_message(guion));
    gtk_window_set_title(GTK_WINDOW(dialogo), gtk_window_get_title(v.ventana));
    gtk_window_set_keep_above(GTK_WINDOW(dialogo), TRUE);
    if (con_cancelar)
        gtk_dialog_add_button(GTK_DIALOG(dialogo), "Cancelar", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialogo), "Aceptar", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialogo), GTK_RESPONSE_OK);
    g_signal_connect(
        dialogo, "response", G_CALLBACK(comun::guardada<al_responder_dialogo>),
        comun::ceder<Dialogo>(Propio<WebKitScriptDialog>(webkit_script_dialog_ref(guion))));
    gtk_widget_show_all(dialogo);
    return TRUE;
}

void poner_vista(detail::AppState& app, WindowState& v);

// The web process of the pages ended (a crash, the system reclaiming
// memory). Every view shares it, so every view is made again, related to the
// first, in the windows' order: the pages then share one web process again.
// Never from inside the termination signal itself: WebKit is still tearing
// the old process down there, and starting a new one from it can abort the
// program. An idle callback does it once the signal is over, once for all
// the views that the same end reported.
gboolean relanzar(gpointer datos) {
    comun::guardado("la vuelta del proceso web", [&] {
        auto app = static_cast<std::weak_ptr<detail::AppState>*>(datos)->lock();
        if (!app)
            return;
        app->relanzamiento_pendiente = false;
        if (++app->caidas_seguidas > kMaxCaidasSeguidas) {
            std::fprintf(stderr,
                         "tembrel: el proceso web terminó %d veces seguidas sin que cargara "
                         "ninguna página; las ventanas quedan vacías\n",
                         app->caidas_seguidas - 1);
            return;
        }
        app->primera_vista = nullptr;
        const auto ventanas = app->ventanas;  // poner_vista may not change it, but a copy is safe
        for (const auto& v : ventanas) {
            if (v->existe())
                quitar_vista(*v);
        }
        for (const auto& v : ventanas) {
            if (v->existe())
                poner_vista(*app, *v);
        }
    });
    return G_SOURCE_REMOVE;
}

void soltar_app(gpointer datos) {
    comun::soltar<std::weak_ptr<detail::AppState>>(datos);
}

void al_terminar_proceso(WebKitWebView*, WebKitWebProcessTerminationReason razon, gpointer datos) {
    comun::guardado("el fin del proceso web", [&] {
        auto& v = *static_cast<WindowState*>(datos);
        auto app = v.app.lock();
        if (razon == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !app || app->relanzamiento_pendiente)
            return;
        app->relanzamiento_pendiente = true;
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, relanzar,
                        comun::ceder<std::weak_ptr<detail::AppState>>(app), soltar_app);
    });
}

void al_cargar(WebKitWebView* vista, WebKitLoadEvent evento, gpointer datos) {
    comun::guardado("la carga de una página", [&] {
        auto& v = *static_cast<WindowState*>(datos);
        if (evento == WEBKIT_LOAD_COMMITTED) {
            const char* uri = webkit_web_view_get_uri(vista);
            v.direccion = uri ? uri : "";
        } else if (evento == WEBKIT_LOAD_FINISHED) {
            if (auto app = v.app.lock())
                app->caidas_seguidas = 0;
        }
    });
}

// The pages never navigate: a view stays on the program's own pages. A link,
// a file dropped on the view (WebKit opens it as a page), or a script that
// sets another address replaces nothing, and no page opens a new window.
gboolean al_decidir(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType tipo,
                    gpointer) {
    return comun::guardado("una navegación", gboolean{FALSE}, [&] {
        if (tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return gboolean{TRUE};
        }
        if (tipo != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
            return gboolean{FALSE};
        WebKitNavigationAction* accion = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
        if (es_del_programa(uri ? uri : ""))
            return gboolean{FALSE};
        webkit_policy_decision_ignore(decision);
        return gboolean{TRUE};
    });
}

void soltar_estado(gpointer datos) {
    comun::soltar<std::shared_ptr<WindowState>>(datos);
}

std::string direccion_de(std::string_view url) {
    while (!url.empty() && url.front() == '/') url.remove_prefix(1);
    return std::string(tembrel::config::kAppOrigin) + "/" + std::string(url);
}

// An app-paintable window paints no background of its own, so what the web
// view draws with transparency would land on the previous frame's pixels:
// every frame starts from a fully transparent window instead.
gboolean vaciar_fondo(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;  // the web view draws next
}

// What the window manager offers for the window: a window that cannot be
// closed has no close button; one that cannot be maximised or minimised has
// no such action (window managers that read the Motif hints honour them).
void limitar_funciones(WindowState& v) {
    const auto& def = v.definicion;
    gtk_window_set_deletable(v.ventana, def.closable);
    if (def.maximizable && def.minimizable && def.closable)
        return;
    // GDK_FUNC_ALL together with other functions means all but those.
    int quitar = 0;
    if (!def.maximizable)
        quitar |= GDK_FUNC_MAXIMIZE;
    if (!def.minimizable)
        quitar |= GDK_FUNC_MINIMIZE;
    if (!def.closable)
        quitar |= GDK_FUNC_CLOSE;
    gdk_window_set_functions(gtk_widget_get_window(GTK_WIDGET(v.ventana)),
                             static_cast<GdkWMFunction>(GDK_FUNC_ALL | quitar));
}

// Makes the window's web view, puts it in the window and loads its page.
void poner_vista(detail::AppState& app, WindowState& v) {
    const auto& def = v.definicion;
    WebKitWebView* vista = crear_vista(app, v);
    v.vista = vista;
    if (def.transparent) {
        const GdkRGBA nada{0, 0, 0, 0};
        webkit_web_view_set_background_color(vista, &nada);
    }
    if (!def.resizable) {
        gtk_widget_set_size_request(GTK_WIDGET(vista), static_cast<int>(def.width),
                                    static_cast<int>(def.height));
    }
    gtk_container_add(GTK_CONTAINER(v.ventana), GTK_WIDGET(vista));
    gtk_widget_show(GTK_WIDGET(vista));

    WindowState* datos = &v;
    g_signal_connect(vista, "button-press-event", G_CALLBACK(comun::guardada<al_pulsar>), datos);
    g_signal_connect(vista, "button-release-event", G_CALLBACK(comun::guardada<al_soltar>), datos);
    g_signal_connect(vista, "script-dialog", G_CALLBACK(al_dialogo), datos);
    g_signal_connect(vista, "load-changed", G_CALLBACK(al_cargar), datos);
    g_signal_connect(vista, "decide-policy", G_CALLBACK(al_decidir), datos);
    g_signal_connect(vista, "web-process-terminated", G_CALLBACK(al_terminar_proceso), datos);
    gtk_widget_realize(GTK_WIDGET(vista));
    webkit_web_view_load_uri(vista, direccion_de(def.url).c_str());
}

}  // namespace

std::shared_ptr<WindowState> crear_ventana(detail::AppState& app,
                                           const tembrel::config::WindowDefinition& def) {
    auto v = std::make_shared<WindowState>();
    v->label = def.label;
    v->definicion = def;
    v->app = app.yo;
    v->yo = v;

    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!w)
        return nullptr;
    v->ventana = GTK_WINDOW(w);
    // The window keeps its state alive for as long as it exists.
    g_object_set_data_full(G_OBJECT(w), "tembrel-ventana",
                           comun::ceder<std::shared_ptr<WindowState>>(v), soltar_estado);
    app.ventanas.push_back(v);

    gtk_window_set_title(v->ventana, def.title.c_str());
    const int ancho = static_cast<int>(def.width);
    const int alto = static_cast<int>(def.height);
    gtk_window_set_default_size(v->ventana, ancho, alto);
    if (def.min_width || def.min_height) {
        GdkGeometry geometria{};
        geometria.min_width = static_cast<int>(def.min_width.value_or(0));
        geometria.min_height = static_cast<int>(def.min_height.value_or(0));
        gtk_window_set_geometry_hints(v->ventana, nullptr, &geometria, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(v->ventana, def.resizable);
    gtk_window_set_decorated(v->ventana, def.decorations);
    gtk_window_set_keep_above(v->ventana, def.always_on_top);
    gtk_window_set_keep_below(v->ventana, def.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(v->ventana, def.skip_taskbar);
    gtk_window_set_skip_pager_hint(v->ventana, def.skip_taskbar);
    // `focus` is about creation: a window that takes none is not focused when
    // it is mapped by later shows. Its first show activates it (mostrar). It
    // can still take the focus (`focusable`), when clicked or asked to.
    gtk_window_set_focus_on_map(v->ventana, def.focus);
    gtk_window_set_accept_focus(v->ventana, def.focusable);
    if (def.transparent) {
        GdkScreen* pantalla = gtk_widget_get_screen(w);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(pantalla))
            gtk_widget_set_visual(w, rgba);
        gtk_widget_set_app_paintable(w, TRUE);
        g_signal_connect(w, "draw", G_CALLBACK(comun::guardada<vaciar_fondo>), nullptr);
    }

    WindowState* datos = v.get();
    g_signal_connect(w, "delete-event", G_CALLBACK(al_pedir_cierre), datos);
    g_signal_connect(w, "destroy", G_CALLBACK(al_destruir), datos);
    g_signal_connect(w, "configure-event", G_CALLBACK(al_configurar), datos);
    g_signal_connect(w, "map-event", G_CALLBACK(comun::guardada<al_mapear>), datos);
    g_signal_connect(w, "focus-in-event", G_CALLBACK(al_enfocar), datos);
    g_signal_connect(w, "focus-out-event", G_CALLBACK(al_enfocar), datos);
    g_signal_connect(w, "notify::scale-factor", G_CALLBACK(al_cambiar_escala), datos);

    // Realized but not shown: the page loads and runs while the window is hidden.
    gtk_widget_realize(w);
    limitar_funciones(*v);
    poner_vista(app, *v);
    return v;
}

std::shared_ptr<WindowState> buscar_ventana(detail::AppState& app, std::string_view label) {
    for (const auto& v : app.ventanas) {
        if (v->existe() && v->label == label)
            return v;
    }
    return nullptr;
}

void mostrar(WindowState& v) {
    // Both windows are created hidden, so their first show is where they
    // become active; later shows map them without taking the focus when the
    // definition says the window takes none.
    if (!v.mostrada) {
        v.mostrada = true;
        v.activar_al_mapear = true;
    }
    gtk_widget_show(GTK_WIDGET(v.ventana));
    if (auto app = v.app.lock())
        recordar_a_la_vista(*app);
}

void ocultar(WindowState& v) {
    gtk_widget_hide(GTK_WIDGET(v.ventana));
    if (auto app = v.app.lock())
        recordar_a_la_vista(*app);
}

void desminimizar(WindowState& v) {
    gtk_window_deiconify(v.ventana);
}

void enfocar(WindowState& v) {
    gtk_window_present_with_time(v.ventana, gtk_get_current_event_time());
}

void mover(WindowState& v, PhysicalPosition p) {
    const int e = escala(v);
    const int x = a_logico(p.x, e);
    const int y = a_logico(p.y, e);
    v.posicion_pedida = std::pair{x, y};
    gtk_window_move(v.ventana, x, y);
}

void redimensionar(WindowState& v, PhysicalSize t) {
    const int e = escala(v);
    // The request is for the outer size; GTK sizes the inside of the frame.
    int marco_x = 0, marco_y = 0;
    if (v.configurada) {
        int dentro_ancho = 0, dentro_alto = 0;
        gtk_window_get_size(v.ventana, &dentro_ancho, &dentro_alto);
        marco_x = std::max(0, v.ancho - dentro_ancho);
        marco_y = std::max(0, v.alto - dentro_alto);
    }
    const int ancho = std::max(1, a_logico(static_cast<int>(t.width), e) - marco_x);
    const int alto = std::max(1, a_logico(static_cast<int>(t.height), e) - marco_y);
    if (!v.definicion.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(v.vista), ancho, alto);
    gtk_window_resize(v.ventana, ancho, alto);
}

void mantener_encima(WindowState& v, bool encima) {
    gtk_window_set_keep_above(v.ventana, encima);
}

void dejar_pasar_cursor(WindowState& v, bool ignorar) {
    if (ignorar) {
        const Propio<cairo_region_t> nada(cairo_region_create());
        gtk_widget_input_shape_combine_region(GTK_WIDGET(v.ventana), nada.get());
    } else {
        gtk_widget_input_shape_combine_region(GTK_WIDGET(v.ventana), nullptr);
    }
}

bool arrastrar(WindowState& v) {
    if (v.boton == 0)
        return false;
    gtk_window_begin_move_drag(v.ventana, static_cast<gint>(v.boton), static_cast<gint>(v.raiz_x),
                               static_cast<gint>(v.raiz_y), v.tiempo_boton);
    return true;
}

bool es_visible(const WindowState& v) {
    return gtk_widget_get_visible(GTK_WIDGET(v.ventana));
}

PhysicalPosition posicion_exterior(WindowState& v) {
    const int e = escala(v);
    int x = v.x, y = v.y;
    if (!v.configurada) {
        // Never shown yet: where it will be mapped.
        if (v.posicion_pedida) {
            std::tie(x, y) = *v.posicion_pedida;
        } else {
            gtk_window_get_position(v.ventana, &x, &y);
        }
    }
    return PhysicalPosition{a_fisico(x, e), a_fisico(y, e)};
}

PhysicalSize tamano_exterior(WindowState& v) {
    const int e = escala(v);
    int ancho = v.ancho, alto = v.alto;
    if (!v.configurada)
        gtk_window_get_size(v.ventana, &ancho, &alto);
    return PhysicalSize{static_cast<std::uint32_t>(a_fisico(ancho, e)),
                        static_cast<std::uint32_t>(a_fisico(alto, e))};
}

int escala(WindowState& v) {
    return escala_de_ventana(v.ventana);
}

}  // namespace shell::gtk
