// Reads the service's settings: the settings file, then the environment's
// TEMBREL_* overrides, each value checked before the service starts.
#include "ajustes.hpp"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

namespace servicio {

// Counts the CPUs in the calling thread's affinity mask (pid 0 means the caller). If that call
// fails, it falls back to hardware_concurrency, which may report 0; that 0 becomes 1.
int procesadores_disponibles() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
        return std::max(1, CPU_COUNT(&cpus));
    }
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

namespace {

// Trailing whitespace is popped first, so one substr then drops only the leading blanks. A line of
// nothing but blanks comes back empty.
std::string recortar(std::string s) {
    auto no_blanco = [](unsigned char c) { return !std::isspace(c); };
    while (!s.empty() && !no_blanco(static_cast<unsigned char>(s.back()))) {
        s.pop_back();
    }
    std::size_t i = 0;
    while (i < s.size() && !no_blanco(static_cast<unsigned char>(s[i]))) {
        ++i;
    }
    return s.substr(i);
}

// Accepts only a whole base-10 number that is not negative. Empty text, trailing characters
// ("10s") and "-5" all give nullopt. An overflowing value comes back clamped to LONG_MAX, and the
// caller's upper bound then rejects it.
std::optional<long> entero(const std::string& v) {
    if (v.empty()) {
        return std::nullopt;
    }
    char* fin = nullptr;
    long n = std::strtol(v.c_str(), &fin, 10);
    if (*fin != '\0' || n < 0) {
        return std::nullopt;
    }
    return n;
}

// The match is exact and case-sensitive, so "Yes" or "TRUE" gives nullopt and is reported as an
// invalid value.
std::optional<bool> booleano(const std::string& v) {
    if (v == "si" || v == "sí" || v == "true" || v == "1" || v == "on" || v == "yes") {
        return true;
    }
    if (v == "no" || v == "false" || v == "0" || v == "off") {
        return false;
    }
    return std::nullopt;
}

// The "name = value" lines of the settings file, or what is wrong with it.
Resultado<std::map<std::string, std::string>, std::string> leer_archivo(
    const std::string& archivo) {
    std::map<std::string, std::string> valores;
    std::ifstream f(archivo);
    if (!f) {
        return std::unexpected("cannot read the settings file " + archivo);
    }
    std::string linea;
    int numero = 0;
    // A '#' anywhere cuts off the rest of the line, so no value can contain '#'. Lines are counted
    // from 1 for the error text. A repeated name keeps the last value.
    while (std::getline(f, linea)) {
        ++numero;
        if (auto h = linea.find('#'); h != std::string::npos) {
            linea.resize(h);
        }
        linea = recortar(linea);
        if (linea.empty()) {
            continue;
        }
        auto igual = linea.find('=');
        if (igual == std::string::npos) {
            return std::unexpected(archivo + ":" + std::to_string(numero) +
                                   ": expected name = value");
        }
        valores[recortar(linea.substr(0, igual))] = recortar(linea.substr(igual + 1));
    }
    return valores;
}

// Takes each setting from the environment, else from the file's values
// (erased as they are taken); answers the first that is wrong, or "".
// Relative paths are taken from `carpeta`.
std::string tomar_valores(Ajustes& a, std::map<std::string, std::string>& valores,
                          const std::filesystem::path& carpeta) {
    std::string error;
    // Maps a setting name to its variable, e.g. secreto_jwt to TEMBREL_SECRETO_JWT. A variable
    // that is set, even to an empty value, wins over the file. The name is erased either way, so
    // any file entry left afterwards is one no setting claimed. Only the first error is kept, but
    // later settings are still read.
    auto tomar = [&](const std::string& nombre, const std::function<bool(const std::string&)>& f) {
        std::string var = "TEMBREL_";
        for (char c : nombre) {
            var += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        std::optional<std::string> v;
        if (const char* e = std::getenv(var.c_str())) {
            v = e;
        } else if (auto it = valores.find(nombre); it != valores.end()) {
            v = it->second;
        }
        valores.erase(nombre);
        if (v && !f(*v) && error.empty()) {
            error = "invalid value for the setting " + nombre;
        }
    };
    auto texto = [](std::string& destino) {
        return [&destino](const std::string& v) {
            destino = v;
            return true;
        };
    };
    // Accepts values from minimo up to 100,000,000, which keeps the cast to int exact. For
    // example, "0" is refused for duracion_token (minimum 1) but accepted for intervalo_reuso
    // (minimum 0).
    auto numero = [](int& destino, long minimo) {
        return [&destino, minimo](const std::string& v) {
            auto n = entero(v);
            if (!n || *n < minimo || *n > 100'000'000) {
                return false;
            }
            destino = static_cast<int>(*n);
            return true;
        };
    };
    tomar("escucha", texto(a.escucha));
    tomar("bd", texto(a.bd));
    tomar("secreto_jwt", texto(a.secreto_jwt));
    tomar("clave_publicable", texto(a.clave_publicable));
    tomar("emisor", texto(a.emisor));
    tomar("duracion_token", numero(a.duracion_token, 1));
    tomar("intervalo_reuso", numero(a.intervalo_reuso, 0));
    tomar("confirmar_correo", [&](const std::string& v) {
        auto b = booleano(v);
        if (b) {
            a.confirmar_correo = *b;
        }
        return b.has_value();
    });
    tomar("limite_acceso", numero(a.limite_acceso, 1));
    tomar("limite_renovacion", numero(a.limite_renovacion, 1));
    tomar("ventana_limite", numero(a.ventana_limite, 1));
    tomar("documento_version", [&](const std::string& v) {
        std::filesystem::path p(v);
        // An empty value stays empty. A relative path resolves against the settings file's folder:
        // "v.json" with the file at /etc/t/a.conf becomes /etc/t/v.json.
        a.documento_version = p.is_absolute() || v.empty() ? v : (carpeta / p).string();
        return true;
    });
    // The value goes through an int so numero can be reused. When the setting is absent, the
    // default 1048576 passes through unchanged, and the minimum is 1024 bytes.
    int max_cuerpo = static_cast<int>(a.max_cuerpo);
    tomar("max_cuerpo", numero(max_cuerpo, 1024));
    a.max_cuerpo = static_cast<std::size_t>(max_cuerpo);
    tomar("espera", numero(a.espera, 1));
    tomar("espera_inactiva", numero(a.espera_inactiva, 1));
    tomar("hilos", numero(a.hilos, 0));
    tomar("max_filas", numero(a.max_filas, 1));
    tomar("max_conexiones_direccion", numero(a.max_conexiones_direccion, 0));
    tomar("registro", [&](const std::string& v) {
        auto n = registro::nivel_de(v);
        if (n) {
            a.registro = *n;
        }
        return n.has_value();
    });
    return error;
}

}  // namespace

// The required-value checks run after the environment overrides, so a secret may come from the
// environment alone. Without a file, relative paths resolve against the current directory.
Resultado<Ajustes, std::string> cargar_ajustes(const std::optional<std::string>& archivo) {
    Ajustes a;
    std::map<std::string, std::string> valores;
    std::filesystem::path carpeta = std::filesystem::current_path();
    if (archivo) {
        auto leidos = leer_archivo(*archivo);
        if (!leidos) {
            return std::unexpected(leidos.error());
        }
        valores = std::move(*leidos);
        carpeta = std::filesystem::absolute(*archivo).parent_path();
    }
    if (std::string error = tomar_valores(a, valores, carpeta); !error.empty()) {
        return std::unexpected(error);
    }
    if (!valores.empty()) {
        // The map is sorted, so the unknown name reported is the alphabetically first leftover.
        return std::unexpected("unknown setting " + valores.begin()->first);
    }
    // size() counts bytes, so each multi-byte UTF-8 character counts for more than one toward the
    // 32.
    if (a.secreto_jwt.size() < 32) {
        return std::unexpected("the setting secreto_jwt must hold at least 32 characters");
    }
    if (a.clave_publicable.empty()) {
        return std::unexpected("the setting clave_publicable is missing");
    }
    if (a.hilos == 0) {
        // A loop never waits on the database or a hash: one per processor
        // keeps them all busy, and fewer threads wake fewer times.
        a.hilos = std::max(1, procesadores_disponibles());
    }
    return a;
}

}  // namespace servicio
