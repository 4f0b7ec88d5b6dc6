#include "tembrel/informe.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace tembrel {

std::string texto_decimal(double valor) {
    if (std::isnan(valor)) {
        return "NaN";
    }
    if (std::isinf(valor)) {
        return valor < 0 ? "-inf" : "inf";
    }
    // The fixed format of to_chars without a precision is the shortest text
    // in plain notation that reads back as the same value; integral values
    // come out without a fraction. The largest double needs 309 digits.
    std::array<char, 400> texto;
    const auto fin =
        std::to_chars(texto.data(), texto.data() + texto.size(), valor, std::chars_format::fixed);
    return std::string(texto.data(), fin.ptr);
}

std::string palabra(const shell::Status& estado) {
    return estado.ok() ? "ok" : "ERROR";
}

std::string leido(const shell::Result<bool>& visible) {
    if (!visible.ok()) {
        return "None";
    }
    return visible.value() ? "Some(true)" : "Some(false)";
}

std::string leido(const shell::Result<shell::PhysicalPosition>& posicion) {
    if (!posicion.ok()) {
        return "None";
    }
    return "Some((" + std::to_string(posicion.value().x) + ", " +
           std::to_string(posicion.value().y) + "))";
}

std::string leido(const shell::Result<shell::PhysicalSize>& tamano) {
    if (!tamano.ok()) {
        return "None";
    }
    return "Some((" + std::to_string(tamano.value().width) + ", " +
           std::to_string(tamano.value().height) + "))";
}

}  // namespace tembrel
