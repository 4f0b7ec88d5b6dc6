// Data handed to a C library (GLib, GTK, WebKit) together with the function
// that frees it: from the hand-over on, the library owns the object and gives
// it back, once, to `soltar<T>` (or to `recobrar<T>` in a callback that runs
// once).
#pragma once

#include <memory>
#include <utility>

namespace shell::comun {

// A new T whose owner is whoever receives the pointer.
template <class T, class... A>
[[nodiscard]] T* ceder(A&&... argumentos) {
    return std::make_unique<T>(std::forward<A>(argumentos)...).release();
}

// Takes back what `ceder<T>` handed over.
template <class T>
[[nodiscard]] std::unique_ptr<T> recobrar(void* datos) noexcept {
    return std::unique_ptr<T>(static_cast<T*>(datos));
}

// Takes it back and frees it.
template <class T>
void soltar(void* datos) noexcept {
    recobrar<T>(datos).reset();
}

}  // namespace shell::comun
