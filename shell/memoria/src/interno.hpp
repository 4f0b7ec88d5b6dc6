// What the in-memory shell's files share: the states behind the handles and
// the two ways a request reaches the world's main thread.
#pragma once

#include <future>
#include <memory>
#include <string>

#include "shell/memoria.hpp"

namespace shell::detail {

struct WindowState {
    std::shared_ptr<AppState> app;
    std::string label;
};

struct InvocationState {
    std::shared_ptr<AppState> app;
    std::optional<std::string> respuesta;
};

struct MenuItemState {
    memoria::ItemMemoria item;
};

struct MenuState {
    std::vector<std::shared_ptr<MenuItemState>> items;
};

struct TrayState {
    std::size_t indice;  // into AppState::bandejas
};

}  // namespace shell::detail

namespace shell::memoria::interno {

using detail::AppState;

bool en_hilo_principal(const AppState& m);
// Counts the call and answers whether the test asked it to fail.
bool falla(AppState& m, Operacion op);
Error error_de(Operacion op);

// The world's window with this label that still exists, or nullptr.
VentanaMemoria* viva(AppState& m, const std::string& label);

// Puts a task at the end of the queue; false once the loop has ended.
bool encolar(AppState& m, std::function<void()> tarea);

// A setter: carried out at once on the main thread, else queued.
Status pedir(AppState& m, std::function<Status()> efecto);

// A query: answered at once on the main thread, else queued and waited for.
template <class T>
Result<T> consultar(AppState& m, std::function<Result<T>()> pregunta) {
    if (en_hilo_principal(m)) {
        return pregunta();
    }
    auto promesa = std::make_shared<std::promise<Result<T>>>();
    auto futuro = promesa->get_future();
    if (!encolar(m, [promesa, pregunta] { promesa->set_value(pregunta()); })) {
        return std::unexpected(Error{"el bucle de eventos ya terminó"});
    }
    if (futuro.wait_for(m.espera_consultas) != std::future_status::ready) {
        return std::unexpected(Error{"el bucle de eventos no respondió a tiempo"});
    }
    return futuro.get();
}

}  // namespace shell::memoria::interno
