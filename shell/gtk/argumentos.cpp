// Decoding of what a page sends: the message, then each operation's
// arguments, by the rules in argumentos.hpp.
#include "argumentos.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace shell::gtk::argumentos {

namespace {

// Answers a pointer into args, not a copy, so it lives only as long as args does. Anything that is
// not an object, such as the null args of a page that sent none, reads as if every field were
// missing.
const json* campo(const json& args, std::string_view nombre) {
    if (!args.is_object())
        return nullptr;
    const auto v = args.find(std::string(nombre));
    return v == args.end() ? nullptr : &*v;
}

// A JSON number as a whole 64-bit number, when it is one: the parser keeps
// integers as signed or unsigned 64-bit values and everything else as a
// double, which is converted only when it is finite, whole and in range.
std::optional<std::int64_t> como_entero(const json& v) {
    // Unsigned integers above the signed maximum, 2^63 for example, answer none instead of
    // wrapping round to a negative number.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    if (!v.is_number_float())
        return std::nullopt;
    const double d = v.get<double>();
    // -2^63 is a double exactly, and so is 2^63, the first value past the
    // range: both bounds compare without rounding.
    constexpr double kDesde = -9223372036854775808.0;
    constexpr double kHasta = 9223372036854775808.0;
    // Every check comes before the cast, so the conversion is always defined. For example, 3.0
    // gives 3; 2.5 fails because trunc gives 2.0; NaN and infinity fail isfinite; and 9.3e18 fails
    // because it is not below kHasta.
    if (!std::isfinite(d) || std::trunc(d) != d || d < kDesde || d >= kHasta)
        return std::nullopt;
    return static_cast<std::int64_t>(d);
}

// Both bounds are included: with the range 0 to 255, the value 255 passes and 256 answers none.
std::optional<std::int64_t> en_rango(const json& v, std::int64_t minimo, std::int64_t maximo) {
    const auto n = como_entero(v);
    if (!n || *n < minimo || *n > maximo)
        return std::nullopt;
    return n;
}

}  // namespace

std::optional<Mensaje> mensaje(std::string_view texto) {
    // Parsing with exceptions turned off turns malformed text into a discarded value. That value
    // is not an object, so bad text answers none instead of throwing.
    json m = json::parse(texto, nullptr, false);
    if (!m.is_object())
        return std::nullopt;
    const json* nombre = campo(m, "name");
    const json* clave = campo(m, "key");
    if (!nombre || !nombre->is_string() || !clave || !clave->is_string())
        return std::nullopt;
    // args starts as null, which is how a message without args reaches its operation.
    Mensaje salida{nombre->get<std::string>(), clave->get<std::string>(), json()};
    // campo is checked first because operator[] on a non-const object would insert a missing key.
    // The value is then moved out of the local message.
    if (campo(m, "args"))
        salida.args = std::move(m["args"]);
    return salida;
}

std::optional<std::int64_t> entero(const json& args, std::string_view nombre, std::int64_t minimo,
                                   std::int64_t maximo) {
    const json* v = campo(args, nombre);
    if (!v)
        return std::nullopt;
    return en_rango(*v, minimo, maximo);
}

std::optional<std::string> texto(const json& args, std::string_view nombre) {
    const json* v = campo(args, nombre);
    if (!v || !v->is_string())
        return std::nullopt;
    return v->get<std::string>();
}

std::optional<bool> bandera(const json& args, std::string_view nombre) {
    const json* v = campo(args, nombre);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

// A single element that is not a whole number from 0 to 255 rejects the whole list. An empty array
// gives an empty vector.
std::optional<std::vector<std::uint8_t>> bytes(const json& args, std::string_view nombre) {
    const json* v = campo(args, nombre);
    if (!v || !v->is_array())
        return std::nullopt;
    std::vector<std::uint8_t> salida;
    salida.reserve(v->size());
    for (const auto& b : *v) {
        const auto n = en_rango(b, 0, 255);
        if (!n)
            return std::nullopt;
        salida.push_back(static_cast<std::uint8_t>(*n));
    }
    return salida;
}

// A single element that is not a string rejects the whole list. An empty array gives an empty
// list.
std::optional<std::vector<std::string>> textos(const json& args, std::string_view nombre) {
    const json* v = campo(args, nombre);
    if (!v || !v->is_array())
        return std::nullopt;
    std::vector<std::string> salida;
    salida.reserve(v->size());
    for (const auto& t : *v) {
        if (!t.is_string())
            return std::nullopt;
        salida.push_back(t.get<std::string>());
    }
    return salida;
}

// Three cases: a missing label is valid with no text (the calling window); a string is valid with
// its text; anything else is invalid.
Etiqueta etiqueta(const json& args) {
    const json* v = campo(args, "label");
    if (!v)
        return {};
    if (!v->is_string())
        return {false, std::nullopt};
    return {true, v->get<std::string>()};
}

// Both coordinates must pass. The checked range fits in int32, so the casts keep the value.
std::optional<PhysicalPosition> posicion_ventana(const json& args) {
    const auto x = entero(args, "x", kCoordenadaMinima, kCoordenadaMaxima);
    const auto y = entero(args, "y", kCoordenadaMinima, kCoordenadaMaxima);
    if (!x || !y)
        return std::nullopt;
    return PhysicalPosition{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
}

std::optional<PhysicalSize> tamano_ventana(const json& args) {
    const auto w = entero(args, "width", 1, kLadoMaximo);
    const auto h = entero(args, "height", 1, kLadoMaximo);
    if (!w || !h)
        return std::nullopt;
    return PhysicalSize{static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)};
}

std::optional<PhysicalPosition> punto(const json& args) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    const auto x = entero(args, "x", kMin, kMax);
    const auto y = entero(args, "y", kMin, kMax);
    if (!x || !y)
        return std::nullopt;
    return PhysicalPosition{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
}

// Example: width 2, height 3 and 24 bytes give 6 pixels, 6 % 2 is 0 and 6 / 2 is 3, so it is
// accepted. With 20 bytes there are 5 pixels, 5 % 2 is not 0, and it is rejected. The width is at
// least 1, so the division never divides by zero, and width × height is never multiplied out.
std::optional<ImagenRgba> imagen_rgba(const json& args) {
    constexpr std::int64_t kMax = std::numeric_limits<std::uint32_t>::max();
    const auto ancho = entero(args, "width", 1, kMax);
    const auto alto = entero(args, "height", 1, kMax);
    if (!ancho || !alto)
        return std::nullopt;
    auto rgba = bytes(args, "rgba");
    // The bytes bound the product: compared by division, nothing overflows.
    if (!rgba || rgba->size() % 4 != 0)
        return std::nullopt;
    const std::size_t pixeles = rgba->size() / 4;
    const auto a = static_cast<std::size_t>(*ancho);
    const auto h = static_cast<std::size_t>(*alto);
    if (pixeles % a != 0 || pixeles / a != h)
        return std::nullopt;
    return ImagenRgba{static_cast<std::uint32_t>(*ancho), static_cast<std::uint32_t>(*alto),
                      std::move(*rgba)};
}

// An empty path is rejected as well as one that holds a NUL.
std::optional<std::string> ruta_de_imagen(const json& args) {
    auto ruta = texto(args, "path");
    // A C path ends at its first NUL: the file opened would not be the one named.
    if (!ruta || ruta->empty() || ruta->find('\0') != std::string::npos)
        return std::nullopt;
    return ruta;
}

// Resource numbers start at 1, while handler numbers and event ids may be 0.
std::optional<std::int64_t> recurso(const json& args) {
    return entero(args, "rid", 1, kEnteroSeguro);
}

// Characters are compared as unsigned char, so any byte above 127, such as part of a UTF-8 letter,
// fails the check. An empty name fails too.
bool nombre_de_evento_valido(std::string_view nombre) {
    return !nombre.empty() && std::all_of(nombre.begin(), nombre.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '/' || c == ':' || c == '_';
    });
}

std::optional<std::string> evento(const json& args) {
    auto nombre = texto(args, "event");
    if (!nombre || !nombre_de_evento_valido(*nombre))
        return std::nullopt;
    return nombre;
}

std::optional<std::int64_t> manejador(const json& args) {
    return entero(args, "handler", 0, kEnteroSeguro);
}

std::optional<std::int64_t> id_de_evento(const json& args) {
    return entero(args, "eventId", 0, kEnteroSeguro);
}

}  // namespace shell::gtk::argumentos
