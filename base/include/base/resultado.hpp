// The one result type of both programs (the desktop host with its shell, and
// the local service): a step's value, or the error that stopped it. It is a
// std::expected that must not be dropped, with `ok()`. Only what converts to
// the value's type by itself is taken as a value; a failure is always written
// as one, `std::unexpected(error)`, so that no error can pass for a value.
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

namespace base {

namespace detalle {
template <class U>
inline constexpr bool es_fallo = false;
template <class G>
inline constexpr bool es_fallo<std::unexpected<G>> = true;
}  // namespace detalle

template <class T, class E>
class [[nodiscard]] Resultado : public std::expected<T, E> {
    using Esperado = std::expected<T, E>;

public:
    template <class U = T>
    requires(std::is_convertible_v<U &&, T> && !std::is_convertible_v<U &&, E> &&
             !detalle::es_fallo<std::remove_cvref_t<U>>) Resultado(U&& valor)
        : Esperado(std::in_place, std::forward<U>(valor)) {}
    template <class G>
    requires std::is_constructible_v<E, G&&> Resultado(std::unexpected<G> fallo)
        : Esperado(std::unexpect, std::move(fallo).error()) {}
    template <class... A>
    explicit Resultado(std::in_place_t, A&&... a) : Esperado(std::in_place, std::forward<A>(a)...) {}

    bool ok() const { return this->has_value(); }
};

// A step that answers nothing but success or failure.
template <class E>
class [[nodiscard]] Resultado<void, E> : public std::expected<void, E> {
    using Esperado = std::expected<void, E>;

public:
    Resultado() = default;
    template <class G>
    requires std::is_constructible_v<E, G&&> Resultado(std::unexpected<G> fallo)
        : Esperado(std::unexpect, std::move(fallo).error()) {}

    bool ok() const { return this->has_value(); }
};

}  // namespace base
// Takes the value of `expresion` as `nombre`, or returns its error from the
// enclosing function (whose result must accept that error).
#define PROPAGAR(nombre, expresion)                                    \
    auto nombre##_resultado = (expresion);                             \
    if (!nombre##_resultado) {                                         \
        return std::unexpected(std::move(nombre##_resultado.error())); \
    }                                                                  \
    auto& nombre = *nombre##_resultado

// The same for a step whose value is not needed.
#define PROPAGAR_ERROR(expresion)                          \
    do {                                                   \
        if (auto r_ = (expresion); !r_) {                  \
            return std::unexpected(std::move(r_.error())); \
        }                                                  \
    } while (false)
