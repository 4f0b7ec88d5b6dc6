// The HTTP messages as the server and the application share them: the
// request handed to the application, the answer it gives, and how an answer
// is written on the wire.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace servicio {

// One HTTP request as the server hands it to the application: the target is
// already split into path and raw query string, header names are lower-case.
struct Peticion {
    std::string metodo;
    std::string ruta;
    std::string consulta;
    std::vector<std::pair<std::string, std::string>> cabeceras;
    std::string cuerpo;
    std::string direccion;  // the client's IP address

    // The first header with this (lower-case) name, if any.
    std::optional<std::string_view> cabecera(std::string_view nombre) const {
        for (const auto& [n, v] : cabeceras) {
            if (n == nombre) {
                return v;
            }
        }
        return std::nullopt;
    }
};

struct Respuesta {
    int estado = 200;
    std::vector<std::pair<std::string, std::string>> cabeceras;
    std::string cuerpo;

    void poner(std::string nombre, std::string valor) {
        cabeceras.emplace_back(std::move(nombre), std::move(valor));
    }
};

// The reason phrase of the statuses this service answers with.
std::string_view frase_estado(int estado);

// The answer as bytes on the wire: status line, its headers, the length
// (except for 204 and 1xx), "Connection: close" when `cerrar`, and the body
// unless `sin_cuerpo` (the answer to a HEAD).
std::string serializar(const Respuesta& r, bool cerrar, bool sin_cuerpo);

// A JSON answer {"message": mensaje} with the given status, as the server
// itself gives for framing errors and timeouts.
Respuesta respuesta_simple(int estado, std::string_view mensaje);

}  // namespace servicio
