// The service's log: one line per event on standard error, each whole in
// one write so that lines of different threads never mix, with its level;
// lines below the chosen level are not written. Log lines are in English.
#pragma once

#include <optional>
#include <string_view>

namespace servicio::registro {

enum class Nivel { Error = 0, Aviso = 1, Info = 2, Depuracion = 3 };

// The level from its name in the settings: "error", "warning", "info",
// "debug".
std::optional<Nivel> nivel_de(std::string_view nombre);
void poner_nivel(Nivel n);
bool activo(Nivel n);

void escribir(Nivel n, std::string_view mensaje);
inline void error(std::string_view m) {
    escribir(Nivel::Error, m);
}
inline void aviso(std::string_view m) {
    escribir(Nivel::Aviso, m);
}
inline void info(std::string_view m) {
    escribir(Nivel::Info, m);
}
inline void depuracion(std::string_view m) {
    escribir(Nivel::Depuracion, m);
}

}  // namespace servicio::registro
