// Carrying requests to the main thread. A request made on the main thread
// runs at once; one made elsewhere is queued to the event loop, where queued
// requests are served one at a time in the order of queuing.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>

#include "estado.hpp"
#include "guarda.hpp"

namespace shell::gtk {

// How long a query from another thread waits for the event loop's answer.
inline constexpr std::chrono::seconds kEsperaConsulta{5};

bool en_hilo_principal(const detail::AppState& app);

// Queues `tarea` to the event loop. False when the loop has ended.
bool encolar(const std::shared_ptr<detail::AppState>& app, std::function<void()> tarea);

// Runs `tarea` on the main thread: at once there, answering the task's own
// status; from elsewhere it is queued and the answer is success once queued
// (the task's status is dropped), or an error when the application or its
// event loop is gone.
Status pedir(const std::shared_ptr<detail::AppState>& app, std::function<Status()> tarea);

// Runs a query on the main thread and waits (bounded) for its answer.
template <class T>
Result<T> consultar(const std::shared_ptr<detail::AppState>& app,
                    std::function<Result<T>()> tarea) {
    if (!app)
        return std::unexpected(Error{"la aplicación ya no existe"});
    if (en_hilo_principal(*app))
        return tarea();
    auto promesa = std::make_shared<std::promise<Result<T>>>();
    auto futuro = promesa->get_future();
    // A query that fails with an exception answers an error, at once.
    auto responder = [promesa, tarea = std::move(tarea)] {
        Result<T> r = std::unexpected(Error{"la consulta falló"});
        comun::guardado("una consulta", [&] { r = tarea(); });
        promesa->set_value(std::move(r));
    };
    if (!encolar(app, std::move(responder))) {
        return std::unexpected(Error{"el bucle de eventos ya terminó"});
    }
    if (futuro.wait_for(kEsperaConsulta) != std::future_status::ready) {
        return std::unexpected(Error{"el bucle de eventos no respondió a tiempo"});
    }
    return futuro.get();
}

}  // namespace shell::gtk
