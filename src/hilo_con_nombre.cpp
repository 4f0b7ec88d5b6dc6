/*
 * Runs a task on a POSIX thread with a chosen name and stack size, and reports whether the task
 * threw. spawn_named_thread moves the name and task into a heap Estado and passes its pointer to
 * correr on the new thread. correr catches any exception, writes it to standard error and sets
 * fallo, which join_thread reads after pthread_join. The destructor joins a thread not yet joined.
 */
#include "tembrel/hilo_con_nombre.hpp"

#include <cstring>
#include <exception>
#include <iostream>

namespace tembrel {

struct HiloConNombre::Estado {
    std::string nombre;
    std::function<void()> tarea;
    bool fallo = false;
};

namespace {

// Linux keeps at most 15 bytes of a thread's name.
constexpr std::size_t kLargoNombre = 15;

// Matches the debug form of a system error, for example "Os { code: 11, message: ... }" with
// strerror's text.
std::string error_del_sistema(int codigo) {
    return "Os { code: " + std::to_string(codigo) + ", message: \"" + std::strerror(codigo) +
           "\" }";
}

void* correr(void* dato) {
    auto* estado = static_cast<HiloConNombre::Estado*>(dato);
    // Longer names make pthread_setname_np fail on Linux; its result is ignored, so the task runs
    // either way.
    pthread_setname_np(pthread_self(), estado->nombre.substr(0, kLargoNombre).c_str());
    // A task that fails ends its thread, never the process: the owner learns
    // of it when it joins.
    try {
        estado->tarea();
    } catch (const std::exception& e) {
        std::cerr << "thread '" << estado->nombre << "' failed: " << e.what() << '\n';
        estado->fallo = true;
    } catch (...) {
        std::cerr << "thread '" << estado->nombre << "' failed\n";
        estado->fallo = true;
    }
    return nullptr;
}

}  // namespace

HiloConNombre::HiloConNombre(pthread_t hilo, std::unique_ptr<Estado> estado)
    : hilo_(hilo), estado_(std::move(estado)) {}

HiloConNombre::HiloConNombre(HiloConNombre&& otro) noexcept
    : hilo_(otro.hilo_), estado_(std::move(otro.estado_)), unido_(otro.unido_) {
    // Marking the source as joined keeps its destructor from joining the same thread a second
    // time.
    otro.unido_ = true;
}

HiloConNombre::~HiloConNombre() {
    if (!unido_) {
        pthread_join(hilo_, nullptr);
    }
}

shell::Result<HiloConNombre> spawn_named_thread(const std::string& nombre, std::size_t pila,
                                                std::function<void()> tarea) {
    pthread_attr_t atributos;
    if (const int e = pthread_attr_init(&atributos); e != 0) {
        return std::unexpected(shell::Error{error_del_sistema(e)});
    }
    if (const int e = pthread_attr_setstacksize(&atributos, pila); e != 0) {
        pthread_attr_destroy(&atributos);
        return std::unexpected(shell::Error{error_del_sistema(e)});
    }
    // The Estado is on the heap so the address the thread holds stays valid when the handle is
    // moved.
    auto estado = std::make_unique<HiloConNombre::Estado>();
    estado->nombre = nombre;
    estado->tarea = std::move(tarea);
    pthread_t hilo;
    const int e = pthread_create(&hilo, &atributos, correr, estado.get());
    pthread_attr_destroy(&atributos);
    if (e != 0) {
        return std::unexpected(shell::Error{error_del_sistema(e)});
    }
    return HiloConNombre(hilo, std::move(estado));
}

bool join_thread(HiloConNombre& hilo) {
    if (!hilo.unido_) {
        pthread_join(hilo.hilo_, nullptr);
        hilo.unido_ = true;
    }
    // fallo is read only after the join, so the thread's write to it has finished.
    return !hilo.estado_->fallo;
}

}  // namespace tembrel
