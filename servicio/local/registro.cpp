// The service's one logger: levels, one write per line on standard error.
#include "registro.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace servicio::registro {

namespace {

// Holds the level as an int; relaxed ordering is enough because no other data is published through
// this value. The default is Info.
std::atomic<int> g_nivel{static_cast<int>(Nivel::Info)};

std::string_view nombre(Nivel n) {
    switch (n) {
        case Nivel::Error:
            return "error";
        case Nivel::Aviso:
            return "warning";
        case Nivel::Info:
            return "info";
        case Nivel::Depuracion:
            return "debug";
    }
    // Reached only for a value outside the declared enumerators.
    return "info";
}

}  // namespace

std::optional<Nivel> nivel_de(std::string_view texto) {
    for (Nivel n : {Nivel::Error, Nivel::Aviso, Nivel::Info, Nivel::Depuracion}) {
        if (texto == nombre(n)) {
            return n;
        }
    }
    return std::nullopt;
}

void poner_nivel(Nivel n) {
    g_nivel.store(static_cast<int>(n), std::memory_order_relaxed);
}

bool activo(Nivel n) {
    // Lower numbers are more severe: at level Aviso (1), Error and Aviso lines pass and Info (2)
    // lines are dropped.
    return static_cast<int>(n) <= g_nivel.load(std::memory_order_relaxed);
}

void escribir(Nivel n, std::string_view mensaje) {
    if (!activo(n)) {
        return;
    }
    std::string linea = "tembrel-servicio: ";
    linea += nombre(n);
    linea += ": ";
    linea += mensaje;
    linea += '\n';
    // write() may take only part of the line, so the loop resumes from `hecho`; EINTR is retried,
    // and any other error or a zero return drops the rest of the line.
    std::size_t hecho = 0;
    while (hecho < linea.size()) {
        ssize_t k = ::write(STDERR_FILENO, linea.data() + hecho, linea.size() - hecho);
        if (k < 0 && errno == EINTR) {
            continue;
        }
        if (k <= 0) {
            return;  // nowhere to log to: the line is dropped
        }
        hecho += static_cast<std::size_t>(k);
    }
}

}  // namespace servicio::registro
