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

}  // namespace servicio
