#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace servicio {

// The value of a step that has none to give.
struct Hecho {};

// What every step of the service answers: its value, or the error that
// stopped it (a database error, a refusal of the REST interface, a text).
template <class T, class E>
class Resultado {
public:
    Resultado(T valor) : v_(std::in_place_index<0>, std::move(valor)) {}
    Resultado(E error) : v_(std::in_place_index<1>, std::move(error)) {}
    // An error given as what makes one (a text literal for a std::string).
    template <class U,
              std::enable_if_t<std::is_convertible_v<U&&, E> && !std::is_convertible_v<U&&, T> &&
                                   !std::is_same_v<std::decay_t<U>, E>,
                               int> = 0>
    Resultado(U&& error) : v_(std::in_place_index<1>, E(std::forward<U>(error))) {}

    explicit operator bool() const { return v_.index() == 0; }
    T& operator*() { return std::get<0>(v_); }
    const T& operator*() const { return std::get<0>(v_); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    E& error() { return std::get<1>(v_); }
    const E& error() const { return std::get<1>(v_); }

private:
    std::variant<T, E> v_;
};

}  // namespace servicio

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
