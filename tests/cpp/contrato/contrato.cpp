/*
 * Checks the shell interface's promises through that interface alone, writing each broken promise
 * as one line instead of stopping at the first. verificar runs the groups in a fixed order: lookup
 * by label, requests on the main thread, then requests from another thread, first with the loop
 * busy and then with it served, then spawned threads. The closing of quib comes last, because
 * every earlier group still uses that window. The two helpers run a body on a second thread while
 * the main thread either sits in join, so requests can only queue, or serves them through
 * pista.atender_hasta. An exception from any check ends the remaining groups and is itself
 * recorded.
 */
#include "contrato.hpp"

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>

namespace contrato {

namespace {

using namespace std::chrono_literals;
using shell::PhysicalPosition;
using shell::Status;
using shell::Window;
using Reloj = std::chrono::steady_clock;

// Collects the text of each promise that did not hold, in the order checked; recording never
// interrupts a check.
class Fallos {
public:
    void si_no(bool cumple, const std::string& promesa) {
        if (!cumple)
            lineas_.push_back(promesa);
    }
    std::vector<std::string> lineas() const { return lineas_; }

private:
    std::vector<std::string> lineas_;
};

// Runs `cuerpo` on another thread while the main thread serves nothing, as an
// event loop that is busy: the thread's requests can only be queued.
void con_bucle_ocupado(const std::function<void()>& cuerpo) {
    std::thread otro(cuerpo);
    // The main thread blocks here until the body ends and runs no loop meanwhile, so the body's
    // queries can only end through their own bounded wait.
    otro.join();
}

// Runs `cuerpo` on another thread while the main thread serves requests.
bool con_bucle_libre(const Pista& pista, const std::function<void()>& cuerpo) {
    // Atomic because the second thread writes it while the predicate reads it on the main thread.
    std::atomic<bool> listo{false};
    std::thread otro([&] {
        cuerpo();
        listo = true;
    });
    // Serves queued requests until the body has finished or 30 s pass; on a timeout the answer is
    // false, yet the join below still waits for the body to end.
    const bool a_tiempo = pista.atender_hasta([&] { return listo.load(); }, 30s);
    otro.join();
    return a_tiempo;
}

void busqueda(const Pista& p, Fallos& f) {
    // Both labels the application builds must be found, and each result must report the label it
    // was found by.
    for (const char* label : {"panel", "quib"}) {
        const auto w = shell::find_window(p.app, label);
        f.si_no(w && w->label() == label, std::string("find_window halla ") + label);
    }
    // Matching is on the whole label and by case: changed case, a trailing space, the empty label
    // and an unknown one all find nothing.
    for (const char* otra : {"Panel", "QUIB", "quib ", "", "otra"}) {
        f.si_no(!shell::find_window(p.app, otra),
                std::string("find_window no halla \"") + otra + "\" (etiqueta entera, mayúsculas)");
    }
}

// On the main thread a request is carried out before it returns.
void en_el_hilo_principal(const Pista& p, const Window& quib, Fallos& f) {
    // The read-back follows with no turn of the loop in between, so on the main thread the move
    // must already be applied when the setter returns.
    f.si_no(shell::set_window_position(quib, {120, 80}).ok(),
            "set_window_position en el principal");
    const auto posicion = shell::window_outer_position(quib);
    f.si_no(posicion.ok() && posicion.value() == PhysicalPosition{120, 80},
            "window_outer_position ve la posición pedida antes");
    // Showing and then hiding leaves quib hidden, so the later wait in hilos for it to become
    // visible can only pass through the spawned thread's show.
    f.si_no(shell::show_window(quib).ok(), "show_window en el principal");
    const auto visible = shell::window_is_visible(quib);
    f.si_no(visible.ok() && visible.value(), "window_is_visible ve el show_window anterior");
    f.si_no(shell::hide_window(quib).ok(), "hide_window en el principal");
    const auto oculta = shell::window_is_visible(quib);
    f.si_no(oculta.ok() && !oculta.value(), "window_is_visible ve el hide_window anterior");
    f.si_no(shell::set_window_always_on_top(quib, true).ok(), "set_window_always_on_top");
    f.si_no(shell::unminimize_window(quib).ok(), "unminimize_window");
    f.si_no(shell::window_outer_size(quib).ok(), "window_outer_size");
    f.si_no(shell::window_current_monitor(quib).ok(), "window_current_monitor");
    f.si_no(shell::query_primary_monitor(p.app).ok(), "query_primary_monitor");

    // Menus are made on the main thread.
    auto item = shell::new_menu_item(p.app, "uno", "Uno", true, std::nullopt);
    // The menu is built only when its item was, since value() would otherwise be read from an
    // error.
    f.si_no(item.ok(), "new_menu_item en el principal");
    if (item.ok())
        f.si_no(shell::new_menu(p.app, {item.value()}).ok(), "new_menu en el principal");
}

// From another thread: setters return once queued, queries wait a bounded
// time, menus fail; all of it without throwing.
void desde_otro_hilo(const Pista& p, const Window& panel, Fallos& f) {
    // Every slot starts as an error, so only a setter the body actually ran and that succeeded
    // passes the check below.
    Status setters[4] = {
        Status{std::unexpected(shell::Error{""})}, Status{std::unexpected(shell::Error{""})},
        Status{std::unexpected(shell::Error{""})}, Status{std::unexpected(shell::Error{""})}};
    std::optional<shell::Result<bool>> consulta;
    std::optional<Window> buscada;
    bool menu_falla = false, icono_falta = false;
    Reloj::duration t_setters{}, t_consulta{};
    con_bucle_ocupado([&] {
        auto t0 = Reloj::now();
        setters[0] = shell::show_window(panel);
        setters[1] = shell::set_window_position(panel, {30, 40});
        setters[2] = shell::set_window_always_on_top(panel, false);
        setters[3] = shell::hide_window(panel);
        t_setters = Reloj::now() - t0;
        t0 = Reloj::now();
        consulta = shell::window_is_visible(panel);
        t_consulta = Reloj::now() - t0;
        buscada = shell::find_window(p.app, "panel");
        // Both must fail: the item and a menu with no items; && skips new_menu when the item
        // succeeds, which leaves menu_falla false anyway.
        menu_falla = !shell::new_menu_item(p.app, "x", "X", true, std::nullopt).ok() &&
                     !shell::new_menu(p.app, {}).ok();
        icono_falta = !shell::app_default_icon(p.app).has_value();
    });
    for (const auto& s : setters) f.si_no(s.ok(), "un setter desde otro hilo se encola");
    // The four setters must together return within 2 s: they queue and do not wait for a loop that
    // is not running.
    f.si_no(t_setters < 2s, "los setters desde otro hilo vuelven sin esperar al bucle");
    f.si_no(consulta && !consulta->ok(), "una consulta sin respuesta del bucle es un error");
    f.si_no(t_consulta < 20s, "una consulta espera un tiempo acotado");
    // Although panel exists, a lookup from another thread needs the loop's answer, and without it
    // nothing is found.
    f.si_no(!buscada, "find_window sin respuesta del bucle no halla nada");
    f.si_no(menu_falla, "los menús fuera del hilo principal fallan");
    f.si_no(icono_falta, "app_default_icon fuera del hilo principal no da icono");

    // Served in the order of queuing: a query sees every request before it.
    std::optional<shell::Result<bool>> tras_mostrar, tras_ocultar;
    std::optional<shell::Result<PhysicalPosition>> posicion;
    // Now the loop is served, so requests run in queuing order: each query must see the show or
    // hide queued before it, and panel ends hidden.
    const bool a_tiempo = con_bucle_libre(p, [&] {
        (void)shell::hide_window(panel);
        (void)shell::set_window_position(panel, {50, 60});
        (void)shell::show_window(panel);
        tras_mostrar = shell::window_is_visible(panel);
        (void)shell::hide_window(panel);
        tras_ocultar = shell::window_is_visible(panel);
        posicion = shell::window_outer_position(panel);
    });
    f.si_no(a_tiempo, "el bucle sirve las peticiones de otro hilo");
    f.si_no(tras_mostrar && tras_mostrar->ok() && tras_mostrar->value(),
            "una consulta ve el show_window encolado antes");
    f.si_no(tras_ocultar && tras_ocultar->ok() && !tras_ocultar->value(),
            "una consulta ve el hide_window encolado antes");
    f.si_no(posicion && posicion->ok(), "window_outer_position desde otro hilo");
}

// A thread's body that throws ends neither the thread's owner nor the loop.
void hilos(const Pista& p, const Window& quib, Fallos& f) {
    std::atomic<int> vueltas{0};
    f.si_no(shell::spawn_thread([] { throw std::runtime_error("prueba"); }).ok(),
            "spawn_thread con un cuerpo que lanza");
    // quib is captured by value, giving the spawned thread its own handle; its show_window from
    // that thread can only be queued.
    f.si_no(shell::spawn_thread([&vueltas, quib] {
                (void)shell::show_window(quib);
                ++vueltas;
            }).ok(),
            "spawn_thread");
    // Serving the loop while waiting lets the spawned thread's queued show_window be carried out.
    f.si_no(p.atender_hasta([&] { return vueltas.load() == 1; }, 30s),
            "el hilo lanzado corre y el programa sigue");
    // Handles copied to and released on another thread.
    auto copia = std::make_optional(shell::find_window(p.app, "quib"));
    con_bucle_libre(p, [&copia] { copia.reset(); });
    // Passes once quib reads as visible on the main thread, that is, once the queued show has been
    // served.
    f.si_no(p.atender_hasta([&] { return shell::window_is_visible(quib).value(); }, 30s),
            "lo que pide el hilo lanzado llega al bucle");
}

// A window that is gone: requests fail as values.
void ventana_ida(const Pista& p, const Window& quib, Fallos& f) {
    // Asks the window system to close quib; the wait below serves the loop until a lookup no
    // longer finds it.
    p.pedir_cierre("quib");
    f.si_no(p.atender_hasta([&] { return !shell::find_window(p.app, "quib"); }, 30s),
            "una petición de cierre no cancelada destruye la ventana");
    // quib is still the handle taken before the close; each call must return an error rather than
    // throw, and && stops at the first one that succeeds.
    f.si_no(!shell::show_window(quib).ok() && !shell::hide_window(quib).ok() &&
                !shell::focus_window(quib).ok() && !shell::unminimize_window(quib).ok() &&
                !shell::set_window_position(quib, {1, 1}).ok() &&
                !shell::set_window_always_on_top(quib, true).ok(),
            "los setters sobre una ventana ida fallan");
    f.si_no(!shell::window_is_visible(quib).ok() && !shell::window_outer_position(quib).ok() &&
                !shell::window_outer_size(quib).ok() && !shell::window_current_monitor(quib).ok(),
            "las consultas sobre una ventana ida fallan");
    std::optional<shell::Result<bool>> desde_otro;
    con_bucle_libre(p, [&] { desde_otro = shell::window_is_visible(quib); });
    f.si_no(desde_otro && !desde_otro->ok(), "una consulta desde otro hilo sobre una ventana ida");
    f.si_no(shell::find_window(p.app, "panel").has_value(), "la otra ventana sigue");
}

}  // namespace

// Runs the groups in order on one Fallos and answers its lines; an empty result means every
// promise held.
std::vector<std::string> verificar(const Pista& pista) {
    Fallos f;
    try {
        busqueda(pista, f);
        const auto panel = shell::find_window(pista.app, "panel");
        const auto quib = shell::find_window(pista.app, "quib");
        // Without both windows nothing further can be checked; this answers that single line,
        // leaving out anything busqueda recorded.
        if (!panel || !quib)
            return {"faltan las ventanas"};
        en_el_hilo_principal(pista, *quib, f);
        desde_otro_hilo(pista, *panel, f);
        hilos(pista, *quib, f);
        ventana_ida(pista, *quib, f);
    } catch (const std::exception& e) {
        f.si_no(false, std::string("una operación lanzó: ") + e.what());
    } catch (...) {
        f.si_no(false, "una operación lanzó");
    }
    return f.lineas();
}

}  // namespace contrato
