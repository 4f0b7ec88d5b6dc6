// The world itself: setting it up, failing on demand, and serving the queue
// of requests from other threads as the event loop would.
#include <iostream>

#include "guarda.hpp"
#include "interno.hpp"

namespace shell::memoria {

namespace {

// Requests still queued hold the world they were made in; dropping them
// lets a finished world go.
void vaciar(detail::AppState& m) {
    // Closing the queue makes every later `encolar` refuse. Tasks are swapped out under the lock
    // but destroyed when `cola` leaves scope, after the lock is released, since a task may hold
    // the last reference to a world.
    std::deque<std::function<void()>> cola;
    {
        std::lock_guard bloqueo(m.cerrojo);
        m.cola_cerrada = true;
        cola.swap(m.cola);
    }
}

// At program exit, the current world's queue is closed and its pending requests are dropped.
struct Actual {
    std::shared_ptr<detail::AppState> mundo;
    ~Actual() {
        if (mundo) {
            vaciar(*mundo);
        }
    }
};

// A function-local static, so the holder exists on first use whatever the order of static
// initialisation.
std::shared_ptr<detail::AppState>& actual() {
    static Actual mundo_actual;
    return mundo_actual.mundo;
}

// Counts the weak pointers whose object is still owned somewhere.
template <class T>
int vivos(const std::vector<std::weak_ptr<T>>& creados) {
    int n = 0;
    for (const auto& c : creados) {
        n += c.expired() ? 0 : 1;
    }
    return n;
}

}  // namespace

// A fresh world starts with two windows recorded but not yet created, a 2×2 icon of 16 bytes, and
// the caller as main thread. The old world's queue is closed first, so handles still pointing at
// it get "loop ended" from other threads.
void reiniciar() {
    auto m = std::make_shared<detail::AppState>();
    VentanaMemoria panel;
    panel.label = "panel";
    panel.tamano = {460, 700};
    VentanaMemoria quib;
    quib.label = "quib";
    quib.tamano = {300, 340};
    m->ventanas_iniciales = {panel, quib};
    m->icono_por_defecto = Icon{std::vector<std::uint8_t>(2 * 2 * 4, 0xff), 2, 2};
    m->hilo_principal = std::this_thread::get_id();
    if (actual()) {
        vaciar(*actual());
    }
    actual() = std::move(m);
}

detail::AppState& mundo() {
    if (!actual()) {
        reiniciar();
    }
    return *actual();
}

// `mundo()` is called first so that `actual()` is never empty when copied.
AppHandle app() {
    mundo();
    return AppHandle(actual());
}

// The name comes from the position, e.g. x 1920 and y 0 give "memoria-1920,0"; the work area is
// the whole monitor.
Monitor monitor(std::uint32_t ancho, std::uint32_t alto, std::int32_t x, std::int32_t y,
                double escala) {
    Monitor m;
    m.name = "memoria-" + std::to_string(x) + "," + std::to_string(y);
    m.size = {ancho, alto};
    m.position = {x, y};
    m.scale_factor = escala;
    m.work_area = {m.position, m.size};
    return m;
}

// A call number of 0 makes every call fail; n makes only the n-th counted call fail. Calls are
// counted since the world was created, so `fallar(op, 2)` fails only the second call.
void fallar(Operacion op, int llamada) {
    mundo().fallos[op] = llamada;
}
void no_fallar(Operacion op) {
    mundo().fallos.erase(op);
}

// The main thread becomes the caller. Windows are created in order; a failure stops at that
// window, keeps the ones already added, and sets exit code 101.
bool crear_app(AppBuilder builder) {
    auto& m = mundo();
    m.hilo_principal = std::this_thread::get_id();
    m.builder = std::move(builder);
    for (const auto& inicial : m.ventanas_iniciales) {
        if (interno::falla(m, Operacion::crear_ventana)) {
            std::cerr << "no se pudo crear la ventana " << inicial.label << "\n";
            m.fin = 101;
            return false;
        }
        m.ventanas.push_back(inicial);
    }
    return true;
}

// With no hook the start succeeds. A failed status sets exit code 101 and is returned, so
// `run_app` skips the script.
Status ejecutar_inicio() {
    auto& m = mundo();
    if (!m.builder.setup_hook) {
        return {};
    }
    App aplicacion(app());
    Status estado = comun::guardado("la preparación de la aplicación",
                                    Status{std::unexpected(Error{"el gancho de inicio falló"})},
                                    [&] { return m.builder.setup_hook(aplicacion); });
    if (!estado.ok()) {
        std::cerr << "no se pudo preparar la aplicación: " << estado.error().description << "\n";
        m.fin = 101;
    }
    return estado;
}

// Each task is taken under the lock but run without it, so a task can queue more work, which this
// same call then serves. Returns how many tasks ran.
std::size_t atender() {
    auto& m = mundo();
    std::size_t servidas = 0;
    for (;;) {
        std::function<void()> tarea;
        {
            std::lock_guard bloqueo(m.cerrojo);
            if (m.cola.empty()) {
                return servidas;
            }
            tarea = std::move(m.cola.front());
            m.cola.pop_front();
        }
        tarea();
        ++servidas;
    }
}

// Even a zero limit serves the queue once and checks once. The wait is cut into slices of at most
// 20 ms, so a condition that changes without a notify is still seen shortly after.
bool atender_hasta(const std::function<bool()>& listo, std::chrono::milliseconds limite) {
    auto& m = mundo();
    const auto hasta = std::chrono::steady_clock::now() + limite;
    for (;;) {
        atender();
        if (listo()) {
            return true;
        }
        std::unique_lock bloqueo(m.cerrojo);
        if (std::chrono::steady_clock::now() >= hasta) {
            return false;
        }
        m.aviso.wait_until(bloqueo, std::min(hasta, std::chrono::steady_clock::now() +
                                                        std::chrono::milliseconds(20)));
    }
}

// Done once no spawned thread is counted alive and nothing is queued; ending threads notify
// `aviso`, which wakes the wait early.
bool esperar_hilos(std::chrono::milliseconds limite) {
    auto& m = mundo();
    return atender_hasta(
        [&m] {
            std::lock_guard bloqueo(m.cerrojo);
            return m.hilos_vivos == 0 && m.cola.empty();
        },
        limite);
}

std::size_t pendientes() {
    auto& m = mundo();
    std::lock_guard bloqueo(m.cerrojo);
    return m.cola.size();
}

void cerrar_bucle() {
    vaciar(mundo());
}

// Unlike `interno::viva`, this also finds windows that were destroyed.
VentanaMemoria* ventana(const std::string& label) {
    for (auto& v : mundo().ventanas) {
        if (v.label == label) {
            return &v;
        }
    }
    return nullptr;
}

// Counts exact matches only; "show_window quib" does not match "show_window".
std::size_t veces(const std::string& texto) {
    std::size_t n = 0;
    for (const auto& linea : mundo().registro) {
        n += linea == texto ? 1 : 0;
    }
    return n;
}

int items_vivos() {
    return vivos(mundo().items_creados);
}
int menus_vivos() {
    return vivos(mundo().menus_creados);
}

namespace interno {

bool en_hilo_principal(const AppState& m) {
    return std::this_thread::get_id() == m.hilo_principal;
}

// The counter goes up on every call, even with no rule, which gives `fallar` its numbering.
bool falla(AppState& m, Operacion op) {
    const int n = ++m.llamadas[op];
    const auto regla = m.fallos.find(op);
    return regla != m.fallos.end() && (regla->second == 0 || regla->second == n);
}

// The message carries the operation's numeric value.
Error error_de(Operacion op) {
    return Error{"fallo simulado (operación " + std::to_string(static_cast<int>(op)) + ")"};
}

VentanaMemoria* viva(AppState& m, const std::string& label) {
    for (auto& v : m.ventanas) {
        if (v.label == label && v.existe) {
            return &v;
        }
    }
    return nullptr;
}

// The notify comes after the lock is released; it wakes `atender_hasta` so the task is served
// before the slice ends.
bool encolar(AppState& m, std::function<void()> tarea) {
    {
        std::lock_guard bloqueo(m.cerrojo);
        if (m.cola_cerrada) {
            return false;
        }
        m.cola.push_back(std::move(tarea));
    }
    m.aviso.notify_all();
    return true;
}

// On the main thread the effect's own status is returned; elsewhere success only means the request
// was queued.
Status pedir(AppState& m, std::function<Status()> efecto) {
    if (en_hilo_principal(m)) {
        return efecto();
    }
    // Carried out later on the main thread; its own outcome is not reported
    // back, as the real shell only reports whether the request was delivered.
    if (!encolar(m, [efecto] {
            (void)efecto(); /* unreported */
        })) {
        return std::unexpected(Error{"el bucle de eventos ya terminó"});
    }
    return {};
}

}  // namespace interno
}  // namespace shell::memoria
