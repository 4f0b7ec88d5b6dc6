#include "ventana.hpp"

#include <algorithm>

#include "automatizacion.hpp"
#include "config/origin.hpp"
#include "contexto_web.hpp"
#include "monitores.hpp"

namespace shell::gtk {

namespace {

using detail::WindowState;

constexpr int kMaxRecargas = 3;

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
    auto& v = *static_cast<WindowState*>(datos);
    CloseRequestAnswer respuesta;
    emitir(v, WindowEventKind::CloseRequested, &respuesta);
    // Not cancelled: GTK goes on and destroys the window.
    return respuesta.cancelled ? TRUE : FALSE;
}

void al_destruir(GtkWidget*, gpointer datos) {
    auto& v = *static_cast<WindowState*>(datos);
    emitir(v, WindowEventKind::Destroyed);
    for (auto* r : v.sin_respuesta) webkit_script_message_reply_unref(r);
    v.sin_respuesta.clear();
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
gboolean al_configurar(GtkWidget* w, GdkEventConfigure*, gpointer datos) {
    auto& v = *static_cast<WindowState*>(datos);
    GdkWindow* gdk = gtk_widget_get_window(w);
    if (!gdk || !gtk_widget_get_mapped(w))
        return FALSE;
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
    return FALSE;
}

gboolean al_enfocar(GtkWidget*, GdkEventFocus* e, gpointer datos) {
    emitir(*static_cast<WindowState*>(datos),
           e->in ? WindowEventKind::Focused : WindowEventKind::Unfocused);
    return FALSE;
}

void al_cambiar_escala(GObject*, GParamSpec*, gpointer datos) {
    emitir(*static_cast<WindowState*>(datos), WindowEventKind::ScaleFactorChanged);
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
    WebKitScriptDialog* guion;
};

void al_responder_dialogo(GtkDialog* dialogo, gint respuesta, gpointer datos) {
    auto* d = static_cast<Dialogo*>(datos);
    const auto tipo = webkit_script_dialog_get_dialog_type(d->guion);
    if (tipo == WEBKIT_SCRIPT_DIALOG_CONFIRM ||
        tipo == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(d->guion, respuesta == GTK_RESPONSE_OK);
    }
    webkit_script_dialog_close(d->guion);
    webkit_script_dialog_unref(d->guion);
    delete d;
    gtk_widget_destroy(GTK_WIDGET(dialogo));
}

gboolean al_dialogo(WebKitWebView* vista, WebKitScriptDialog* guion, gpointer datos) {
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
    g_signal_connect(dialogo, "response", G_CALLBACK(al_responder_dialogo),
                     new Dialogo{webkit_script_dialog_ref(guion)});
    gtk_widget_show_all(dialogo);
    return TRUE;
}

// A page whose web process ended (a crash, the system reclaiming memory)
// is loaded again, a few times at most, so that a window never stays blank.
void al_terminar_proceso(WebKitWebView* vista, WebKitWebProcessTerminationReason razon,
                         gpointer datos) {
    auto& v = *static_cast<WindowState*>(datos);
    if (razon == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    if (v.recargas++ < kMaxRecargas)
        webkit_web_view_reload(vista);
}

void al_cargar(WebKitWebView* vista, WebKitLoadEvent evento, gpointer datos) {
    if (evento != WEBKIT_LOAD_COMMITTED)
        return;
    const char* uri = webkit_web_view_get_uri(vista);
    static_cast<WindowState*>(datos)->direccion = uri ? uri : "";
}

void soltar_estado(gpointer datos) {
    delete static_cast<std::shared_ptr<WindowState>*>(datos);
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
    g_object_set_data_full(G_OBJECT(w), "tembrel-ventana", new std::shared_ptr<WindowState>(v),
                           soltar_estado);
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
    // it is mapped. It can still take the focus (`focusable`), when clicked
    // or asked to.
    gtk_window_set_focus_on_map(v->ventana, def.focus);
    gtk_window_set_accept_focus(v->ventana, def.focusable);
    if (def.transparent) {
        GdkScreen* pantalla = gtk_widget_get_screen(w);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(pantalla))
            gtk_widget_set_visual(w, rgba);
        gtk_widget_set_app_paintable(w, TRUE);
        g_signal_connect(w, "draw", G_CALLBACK(vaciar_fondo), nullptr);
    }

    WebKitWebView* vista = crear_vista(app, *v);
    v->vista = vista;
    if (def.transparent) {
        const GdkRGBA nada{0, 0, 0, 0};
        webkit_web_view_set_background_color(vista, &nada);
    }
    if (!def.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(vista), ancho, alto);
    gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(vista));
    gtk_widget_show(GTK_WIDGET(vista));

    WindowState* datos = v.get();
    g_signal_connect(w, "delete-event", G_CALLBACK(al_pedir_cierre), datos);
    g_signal_connect(w, "destroy", G_CALLBACK(al_destruir), datos);
    g_signal_connect(w, "configure-event", G_CALLBACK(al_configurar), datos);
    g_signal_connect(w, "focus-in-event", G_CALLBACK(al_enfocar), datos);
    g_signal_connect(w, "focus-out-event", G_CALLBACK(al_enfocar), datos);
    g_signal_connect(w, "notify::scale-factor", G_CALLBACK(al_cambiar_escala), datos);
    g_signal_connect(vista, "button-press-event", G_CALLBACK(al_pulsar), datos);
    g_signal_connect(vista, "button-release-event", G_CALLBACK(al_soltar), datos);
    g_signal_connect(vista, "script-dialog", G_CALLBACK(al_dialogo), datos);
    g_signal_connect(vista, "load-changed", G_CALLBACK(al_cargar), datos);
    g_signal_connect(vista, "web-process-terminated", G_CALLBACK(al_terminar_proceso), datos);

    // Realized but not shown: the page loads and runs while the window is hidden.
    gtk_widget_realize(w);
    gtk_widget_realize(GTK_WIDGET(vista));
    webkit_web_view_load_uri(vista, direccion_de(def.url).c_str());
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
    gtk_widget_show(GTK_WIDGET(v.ventana));
}

void ocultar(WindowState& v) {
    gtk_widget_hide(GTK_WIDGET(v.ventana));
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
        cairo_region_t* nada = cairo_region_create();
        gtk_widget_input_shape_combine_region(GTK_WIDGET(v.ventana), nada);
        cairo_region_destroy(nada);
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
