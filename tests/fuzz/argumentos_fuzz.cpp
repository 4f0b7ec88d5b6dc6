// Fuzzes what a page sends through the bridge: the message (name, call key,
// arguments) and the arguments of every granted operation that takes any.
// Whatever comes in, no decoder crashes, throws, reads outside its buffers
// or converts a number it should not (the sanitizers watch), and every value
// a decoder gives back keeps its operation's rule.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "argumentos.hpp"

namespace {

namespace a = shell::gtk::argumentos;
using nlohmann::json;

void require(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

bool coordenada(std::int64_t v) {
    return v >= a::kCoordenadaMinima && v <= a::kCoordenadaMaxima;
}

void decodificar(const json& args) {
    // The target window of window and web-view calls.
    const auto etiqueta = a::etiqueta(args);
    require(etiqueta.valida || !etiqueta.label);

    // window|set_position, set_size, monitor_from_point, set_ignore_cursor_events.
    if (const auto p = a::posicion_ventana(args))
        require(coordenada(p->x) && coordenada(p->y));
    if (const auto t = a::tamano_ventana(args)) {
        require(t->width >= 1 && t->width <= a::kLadoMaximo);
        require(t->height >= 1 && t->height <= a::kLadoMaximo);
    }
    (void)a::punto(args);
    (void)a::bandera(args, "ignore");

    // image|new, from_bytes, from_path, size, rgba; resources|close.
    if (const auto imagen = a::imagen_rgba(args)) {
        require(imagen->ancho >= 1 && imagen->alto >= 1);
        const unsigned __int128 producto =
            static_cast<unsigned __int128>(imagen->ancho) * imagen->alto * 4;
        require(producto == imagen->rgba.size());
    }
    (void)a::bytes(args, "bytes");
    if (const auto ruta = a::ruta_de_imagen(args))
        require(!ruta->empty() && ruta->find('\0') == std::string::npos);
    if (const auto rid = a::recurso(args))
        require(*rid >= 1 && *rid <= a::kEnteroSeguro);

    // event|listen, unlisten, emit, emit_to.
    if (const auto evento = a::evento(args))
        require(a::nombre_de_evento_valido(*evento));
    if (const auto h = a::manejador(args))
        require(*h >= 0 && *h <= a::kEnteroSeguro);
    if (const auto id = a::id_de_evento(args))
        require(*id >= 0 && *id <= a::kEnteroSeguro);
    (void)a::texto(args, "target");

    // path|join, resolve, resolve_directory, basename, dirname, extname,
    // is_absolute, normalize.
    (void)a::textos(args, "paths");
    (void)a::texto(args, "directory");
    (void)a::texto(args, "path");
    (void)a::texto(args, "ext");

    // Any whole number, at the edges of 64 bits.
    if (const auto n = a::entero(args, "x", INT64_MIN, INT64_MAX))
        require(*n >= INT64_MIN);

    // The program's own command gets the arguments as text, whatever they hold.
    (void)args.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The first eight bytes as a number of each kind the parser keeps (a double,
// NaN and infinities included, a signed and an unsigned 64-bit integer), in
// every field that takes a number: the conversions meet every value at once.
void numeros(const std::uint8_t* data, std::size_t size) {
    if (size < 8)
        return;
    double d = 0;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    std::memcpy(&d, data, 8);
    std::memcpy(&i, data, 8);
    std::memcpy(&u, data, 8);
    for (const json& n : {json(d), json(i), json(u)}) {
        decodificar(json{{"x", n},
                         {"y", n},
                         {"width", n},
                         {"height", n},
                         {"rgba", json::array({n, n, n, n})},
                         {"bytes", json::array({n})},
                         {"rid", n},
                         {"handler", n},
                         {"eventId", n}});
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    numeros(data, size);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // As the page posts it.
    if (const auto m = a::mensaje(input)) {
        decodificar(m->args);
    }
    // And as the arguments themselves, so that every decoder meets any JSON.
    const json args = json::parse(input, nullptr, false);
    if (!args.is_discarded())
        decodificar(args);
    return 0;
}
