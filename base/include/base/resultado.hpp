// The one result type of both programs (the desktop host with its shell, and
// the local service): a step's value, or the error that stopped it. It is a
// std::expected that must not be dropped, with the constructors the call
// sites use (a value, an error, or what makes an error) and `ok()`.
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

namespace base {

template <class T, class E>
class [[nodiscard]] Resultado : public std::expected<T, E> {
    using Esperado = std::expected<T, E>;

public:
    Resultado(T valor) : Esperado(std::in_place, std::move(valor)) {}
    Resultado(E error) : Esperado(std::unexpect, std::move(error)) {}
    // An error given as what makes one (a text literal for a std::string).
    template <class U>
    requires(std::is_convertible_v<U&&, E> && !std::is_convertible_v<U&&, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, E>) Resultado(U&& error)
        : Esperado(std::unexpect, E(std::forward<U>(error))) {}

    bool ok() const { return this->has_value(); }
};

// A step that answers nothing but success or failure.
template <class E>
class [[nodiscard]] Resultado<void, E> : public std::expected<void, E> {
    using Esperado = std::expected<void, E>;

public:
    Resultado() = default;
    Resultado(E error) : Esperado(std::unexpect, std::move(error)) {}
    template <class U>
    requires(std::is_convertible_v<U&&, E> && !std::is_same_v<std::remove_cvref_t<U>, E>)
        Resultado(U&& error)
        : Esperado(std::unexpect, E(std::forward<U>(error))) {}

    bool ok() const { return this->has_value(); }
};

}  // namespace base

// Takes the value of `expresion` as `nombre`, or returns its error from the
// enclosing function (whose result must accept that error).
#define PROPAGAR(nombre, expresion)                   \
    auto nombre##_resultado = (expresion);            \
    if (!nombre##_resultado) {                        \
        return std::move(nombre##_resultado.error()); \
    }                                                 \
    auto& nombre = *nombre##_resultado

// The same for a step whose value is not needed.
#define PROPAGAR_ERROR(expresion)         \
    do {                                  \
        if (auto r_ = (expresion); !r_) { \
            return std::move(r_.error()); \
        }                                 \
    } while (false)
