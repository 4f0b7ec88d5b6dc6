// The application's life in memory: builder, run, exit, threads, page calls
// and window events.
#include <system_error>

#include "guarda.hpp"
#include "interno.hpp"

namespace shell {

using memoria::Operacion;
namespace interno = memoria::interno;

Status run_app(AppBuilder&& builder, AppConfiguration&&) {
    auto& m = memoria::mundo();
    m.registro.push_back("run_app");
    if (interno::falla(m, Operacion::run_app)) {
        return std::unexpected(Error{m.error_run_app});
    }
    // What the real shell does once built: create the windows, run the hook,
    // then live until the end. A failure here ends the "process" (m.fin).
    if (memoria::crear_app(std::move(builder)) && memoria::ejecutar_inicio().ok() && m.guion) {
        m.guion();
    }
    memoria::cerrar_bucle();
    return {};
}

void exit_app(const AppHandle& app, int code) {
    auto& m = *app.estado();
    auto terminar = [&m, code] {
        m.registro.push_back("exit_app " + std::to_string(code));
        if (!m.fin) {
            m.fin = code;
        }
    };
    if (interno::en_hilo_principal(m)) {
        terminar();
        memoria::cerrar_bucle();
    } else if (!interno::encolar(m, terminar)) {
        // The loop cannot hear it: the shell ends the process itself.
        std::lock_guard bloqueo(m.cerrojo);
        if (!m.fin) {
            m.fin = code;
        }
    }
}

Status spawn_thread(std::function<void()> body) {
    auto& m = memoria::mundo();
    if (interno::falla(m, Operacion::spawn_thread)) {
        return std::unexpected(Error{"Resource temporarily unavailable (os error 11)"});
    }
    m.registro.push_back("spawn_thread");
    auto estado = memoria::app().estado();
    {
        std::lock_guard bloqueo(estado->cerrojo);
        ++estado->hilos_vivos;
    }
    try {
        std::thread([estado, body = std::move(body)]() mutable {
            // The body and what it owns go before the thread counts as ended.
            auto cuerpo = std::move(body);
            comun::guardado("un hilo", cuerpo);
            cuerpo = nullptr;
            {
                std::lock_guard bloqueo(estado->cerrojo);
                --estado->hilos_vivos;
            }
            estado->aviso.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        std::lock_guard bloqueo(estado->cerrojo);
        --estado->hilos_vivos;
        return std::unexpected(Error{e.what()});
    }
    return {};
}

AppHandle command_app_argument(const Invocation& invocation) {
    return AppHandle(invocation.estado()->app);
}

void resolve_command(Invocation& invocation, std::string answer) {
    invocation.estado()->respuesta = std::move(answer);
}

}  // namespace shell

namespace shell::memoria {

Llamada invocar(const std::string& comando, const std::string& argumentos) {
    auto& m = mundo();
    auto estado = std::make_shared<detail::InvocationState>();
    estado->app = app().estado();
    Llamada llamada;
    llamada.manejada = m.builder.command_handler &&
                       m.builder.command_handler(Invocation(comando, argumentos, estado));
    llamada.respuesta = estado->respuesta;
    if (!llamada.manejada) {
        llamada.rechazo = "Command " + comando + " not found";
    }
    return llamada;
}

namespace {

void a_los_oyentes(const std::string& label, const WindowEvent& evento) {
    auto& m = mundo();
    Window w(label,
             std::make_shared<detail::WindowState>(detail::WindowState{app().estado(), label}));
    // A copy, so that a listener registering another one cannot upset the loop.
    const auto oyentes = m.builder.window_event_handlers;
    for (const auto& oyente : oyentes) {
        oyente(w, evento);
    }
}

}  // namespace

bool pedir_cierre(const std::string& label) {
    auto* v = interno::viva(mundo(), label);
    if (v == nullptr) {
        return false;
    }
    CloseRequestAnswer respuesta;
    a_los_oyentes(label, WindowEvent{WindowEventKind::CloseRequested, &respuesta});
    if (respuesta.cancelled) {
        return false;
    }
    v = interno::viva(mundo(), label);
    if (v != nullptr) {
        v->existe = false;
        v->visible = false;
        a_los_oyentes(label, WindowEvent{WindowEventKind::Destroyed, nullptr});
    }
    return true;
}

void evento_ventana(const std::string& label, WindowEventKind tipo) {
    a_los_oyentes(label, WindowEvent{tipo, nullptr});
}

}  // namespace shell::memoria
