// The one result type of both programs (the desktop host with its shell, and
// the local service): a step's value, or the error that stopped it. It is a
// std::expected that must not be dropped, with `ok()`. A value converts to it;
// a failure is always written as one, `std::unexpected(error)`, so that a
// step whose value and error have the same type cannot return either by
// mistake.
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

namespace base {

template <class T, class E>
class [[nodiscard]] Resultado : public std::expected<T, E> {
    // An error must never pass for a value.
    static_assert(std::is_void_v<T> || !std::is_convertible_v<E, T>,
                  "a value type that an error converts to");

public:
    using std::expected<T, E>::expected;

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
