// The service's settings (`Ajustes`) and how they are read.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "registro.hpp"
#include "resultado.hpp"

namespace servicio {

// The service's settings. Each comes from the settings file (lines
// "name = value", '#' comments) and may be overridden by the environment
// variable TEMBREL_<NAME IN CAPITALS>. Secrets have no default: the service
// refuses to start without them.
struct Ajustes {
    std::string escucha = "127.0.0.1:54321";
    // libpq connection string; the service logs in as `authenticator` and
    // switches to the caller's role for each request.
    std::string bd = "dbname=postgres user=authenticator";
    std::string secreto_jwt;
    std::string clave_publicable;
    std::string emisor = "http://127.0.0.1:54321/auth/v1";
    int duracion_token = 3600;
    int intervalo_reuso = 10;
    bool confirmar_correo = false;
    int limite_acceso = 30;
    int limite_renovacion = 150;
    int ventana_limite = 300;
    std::string documento_version;
    std::size_t max_cuerpo = 1024 * 1024;
    int espera = 10;
    int espera_inactiva = 60;
    int hilos = 0;  // event loops; 0: one per processor it may run on
    int max_filas = 1000;
    // Connections one client address may hold at once; 0: a quarter of the
    // service's cap.
    int max_conexiones_direccion = 0;
    // Log lines below this level are not written.
    registro::Nivel registro = registro::Nivel::Info;
};

// The processors this process may run on (its affinity mask), at least 1.
int procesadores_disponibles();

// Reads the file (when a path is given) and then the environment. Answers
// the settings, or the text of what is wrong.
Resultado<Ajustes, std::string> cargar_ajustes(const std::optional<std::string>& archivo);

}  // namespace servicio
