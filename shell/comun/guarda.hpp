// One guard for every piece of code the shell hands to someone else to run:
// GLib callbacks, queued requests, the bodies of threads it starts. A C++
// exception never unwinds through the toolkit or out of a thread: it is
// written on standard error and the code it came from answers a neutral value,
// so the event loop (or the process, for a thread) goes on.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

namespace shell::comun {

// Writes "tembrel: excepción en DONDE: WHAT" on standard error.
void informar_excepcion(const char* donde, std::exception_ptr excepcion) noexcept;

// Runs `cuerpo`; an exception is reported and `si_falla` answered instead.
template <class R, class F>
R guardado(const char* donde, R si_falla, F&& cuerpo) noexcept {
    try {
        return std::forward<F>(cuerpo)();
    } catch (...) {
        informar_excepcion(donde, std::current_exception());
        return si_falla;
    }
}

// The same for code that answers nothing.
template <class F>
void guardado(const char* donde, F&& cuerpo) noexcept {
    try {
        std::forward<F>(cuerpo)();
    } catch (...) {
        informar_excepcion(donde, std::current_exception());
    }
}

// A plain function handed to GLib (a signal handler, a D-Bus handler), run
// under the guard: `guardada<f>` has f's signature and answers a zero value
// (FALSE, nullptr) when f throws.
template <auto F>
struct Guardada;

template <class R, class... A, R (*F)(A...)>
struct Guardada<F> {
    static R llamar(A... argumentos) noexcept {
        try {
            return F(argumentos...);
        } catch (...) {
            informar_excepcion("una llamada del bucle de eventos", std::current_exception());
            if constexpr (!std::is_void_v<R>)
                return R{};
        }
    }
};

template <auto F>
inline constexpr auto guardada = &Guardada<F>::llamar;

}  // namespace shell::comun
