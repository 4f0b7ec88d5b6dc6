#include "tembrel/colocacion.hpp"

#include <cmath>
#include <limits>

namespace tembrel {

namespace {

// Two's-complement arithmetic on 32 bits: done on unsigned values, where
// overflow is defined, and read back as signed (a modular conversion).
std::int32_t suma(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t resta(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace

std::int32_t a_entero_saturado(double valor) {
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    if (std::isnan(valor)) {
        return 0;
    }
    if (valor <= static_cast<double>(kMin)) {
        return kMin;
    }
    if (valor >= static_cast<double>(kMax)) {
        return kMax;
    }
    return static_cast<std::int32_t>(valor);  // truncates toward zero
}

Colocacion colocacion_en(const shell::Monitor& monitor) {
    const std::int32_t ancho = a_entero_saturado(kAnchoQuib * monitor.scale_factor);
    const std::int32_t alto = a_entero_saturado(kAltoQuib * monitor.scale_factor);
    // The monitor's size takes part as signed 32-bit values.
    const auto W = static_cast<std::int32_t>(monitor.size.width);
    const auto H = static_cast<std::int32_t>(monitor.size.height);
    const std::int32_t x = resta(suma(monitor.position.x, W), ancho);
    // Integer division truncates toward zero: -79 / 2 is -39.
    const std::int32_t y = suma(monitor.position.y, resta(H, alto) / 2);
    return {ancho, alto, {x, y}};
}

}  // namespace tembrel
