// The arguments of the shell's own operations, decoded from the JSON a page
// sends with its call. A page is not trusted: every value is checked for its
// type, every number for being finite, whole where a whole number is meant
// and within what the operation takes, every size product without overflow.
// A decoder answers none when the arguments break its rule, and the
// operation answers the page its rule's text. No GTK here, so that the
// decoding is fuzzed on its own (tests/fuzz).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/tipos.hpp"

namespace shell::gtk::argumentos {

using nlohmann::json;

// Window coordinates and sides in physical pixels: the X protocol carries
// positions as 16-bit signed numbers and sides as 15-bit ones, and a window
// made larger than that is cut short by the server.
inline constexpr std::int64_t kCoordenadaMinima = -32768;
inline constexpr std::int64_t kCoordenadaMaxima = 32767;
inline constexpr std::int64_t kLadoMaximo = 32767;
// The largest whole number a page's script holds exactly (2^53 - 1): the
// numbers the shell gives a page back (handlers, event ids, resources).
inline constexpr std::int64_t kEnteroSeguro = 9007199254740991;

// The page's message: the call's name, its key and its arguments (null when
// the page gave none). None for anything that is not the bundle's own form.
struct Mensaje {
    std::string nombre;
    std::string clave;
    json args;
};
std::optional<Mensaje> mensaje(std::string_view texto);

// One argument by name.
// A whole number from minimo to maximo, both included: none when missing,
// not a number, with a fraction, or outside (a fraction or an out-of-range
// value is never converted).
std::optional<std::int64_t> entero(const json& args, std::string_view nombre, std::int64_t minimo,
                                   std::int64_t maximo);
std::optional<std::string> texto(const json& args, std::string_view nombre);
std::optional<bool> bandera(const json& args, std::string_view nombre);
// A list of whole numbers from 0 to 255.
std::optional<std::vector<std::uint8_t>> bytes(const json& args, std::string_view nombre);
// A list of texts.
std::optional<std::vector<std::string>> textos(const json& args, std::string_view nombre);

// The target window of a window or web-view call: none when there is no
// label (the calling window), the label's text, or an error when the label
// is there but is not a text.
struct Etiqueta {
    bool valida = true;
    std::optional<std::string> label;
};
Etiqueta etiqueta(const json& args);

// window|set_position: x and y within the window coordinates.
std::optional<PhysicalPosition> posicion_ventana(const json& args);
inline constexpr const char* kReglaPosicion =
    "set_position needs whole numbers x and y from -32768 to 32767";
// window|set_size: width and height from 1 to the largest side.
std::optional<PhysicalSize> tamano_ventana(const json& args);
inline constexpr const char* kReglaTamano =
    "set_size needs whole numbers width and height from 1 to 32767";
// window|monitor_from_point: any point of 32-bit coordinates.
std::optional<PhysicalPosition> punto(const json& args);
inline constexpr const char* kReglaPunto =
    "monitor_from_point needs whole numbers x and y from -2147483648 to 2147483647";

// image|new: width × height × 4 bytes, row after row.
struct ImagenRgba {
    std::uint32_t ancho = 0;
    std::uint32_t alto = 0;
    std::vector<std::uint8_t> rgba;
};
std::optional<ImagenRgba> imagen_rgba(const json& args);
inline constexpr const char* kReglaImagen =
    "image new needs whole positive numbers width and height, and width × height × 4 bytes "
    "rgba";
// image|from_path: a path without NUL characters.
std::optional<std::string> ruta_de_imagen(const json& args);
// The resource number rid of image|size, image|rgba and resources|close.
std::optional<std::int64_t> recurso(const json& args);

// Events: a name of letters, digits and "-", "/", ":", "_".
bool nombre_de_evento_valido(std::string_view nombre);
std::optional<std::string> evento(const json& args);
// event|listen: the page's number for its handler.
std::optional<std::int64_t> manejador(const json& args);
inline constexpr const char* kReglaManejador =
    "listen needs the handler's number, a whole number from 0 to 9007199254740991";
// event|unlisten: the id that listen answered.
std::optional<std::int64_t> id_de_evento(const json& args);
inline constexpr const char* kReglaIdEvento =
    "unlisten needs eventId, a whole number from 0 to 9007199254740991";

}  // namespace shell::gtk::argumentos
