// Where the floating window goes on a monitor, in physical pixels.
#pragma once

#include <cstdint>

#include "shell/tipos.hpp"

namespace tembrel {

// The floating window's size in logical pixels, as the configuration gives it.
inline constexpr double kAnchoQuib = 300.0;
inline constexpr double kAltoQuib = 340.0;

// A double converted to a signed 32-bit integer: truncated toward zero,
// saturated at the type's bounds, NaN as 0.
std::int32_t a_entero_saturado(double valor);

// The expected size of the floating window and the position it is asked to
// take: flush with the monitor's right edge, vertically centred. Sums wrap as
// 32-bit two's-complement values; the halving truncates toward zero.
struct Colocacion {
    std::int32_t ancho;
    std::int32_t alto;
    shell::PhysicalPosition posicion;
};
Colocacion colocacion_en(const shell::Monitor& monitor);

}  // namespace tembrel
