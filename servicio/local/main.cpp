// tembrel-servicio: the local stand-in for the hosted backend.
//
//   tembrel-servicio [--ajustes FILE]
//
// Settings come from FILE (or the file named by TEMBREL_AJUSTES) and the
// TEMBREL_* environment variables. Once listening it prints one line,
// "tembrel-servicio: listening on http://HOST:PORT", on standard output.
#include <malloc.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "ajustes.hpp"
#include "catalogo.hpp"
#include "despachador.hpp"
#include "http_servidor.hpp"
#include "registro.hpp"
#include "reparto_bd.hpp"
#include "trabajador.hpp"
#include "ventanilla.hpp"

namespace {

namespace registro = servicio::registro;

// "HOST:PORT", the port a whole number from 0 to 65535 (0: any free port).
bool separar_escucha(const std::string& escucha, std::string& host, uint16_t& puerto) {
    auto dp = escucha.rfind(':');
    if (dp == std::string::npos || dp == 0) {
        return false;
    }
    const char* inicio = escucha.data() + dp + 1;
    const char* fin = escucha.data() + escucha.size();
    unsigned valor = 0;
    auto [resto, ec] = std::from_chars(inicio, fin, valor);
    if (inicio == fin || ec != std::errc() || resto != fin || valor > 65535) {
        return false;
    }
    host = escucha.substr(0, dp);
    puerto = static_cast<uint16_t>(valor);
    return true;
}

bool poner_senal(int senal, void (*manejador)(int)) {
    struct sigaction sa {};
    sa.sa_handler = manejador;
    sigemptyset(&sa.sa_mask);
    if (::sigaction(senal, &sa, nullptr) != 0) {
        registro::error(std::string("sigaction: ") + std::strerror(errno));
        return false;
    }
    return true;
}

servicio::ServidorHttp* g_servidor = nullptr;

// The processors this process may run on.
std::size_t procesadores_propios() {
    cpu_set_t propios;
    CPU_ZERO(&propios);
    if (sched_getaffinity(0, sizeof propios, &propios) == 0 && CPU_COUNT(&propios) > 0) {
        return static_cast<std::size_t>(CPU_COUNT(&propios));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// The settings file: TEMBREL_AJUSTES, or the one `--ajustes FILE` names;
// false when the command line holds anything else.
bool archivo_de_ajustes(int argc, char** argv, std::optional<std::string>& archivo) {
    if (const char* e = std::getenv("TEMBREL_AJUSTES")) {
        archivo = e;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) != "--ajustes" || i + 1 >= argc) {
            return false;
        }
        archivo = argv[++i];
    }
    return true;
}

// Statements: a caller runs at most 2 at once, so that a few slow ones of
// one user leave the connections and the workers to the others.
servicio::LimitesPiscina limites_de_sentencias() {
    servicio::LimitesPiscina l;
    l.corriendo_por_llamante = 2;
    l.por_llamante = 64;
    l.en_cola = 16'384;
    return l;
}

// Sign-up, sign-in and refresh: each holds a password hash of 19 MiB and a
// few tenths of a processor's second; at a lower priority than the
// statements, two at once per address.
servicio::LimitesPiscina limites_de_autenticacion() {
    servicio::LimitesPiscina l;
    l.corriendo_por_llamante = 2;
    l.por_llamante = 32;
    l.en_cola = 1024;
    l.cortesia = 5;
    return l;
}

// The server's options from the settings; false (and a line on standard
// error) when the address is not HOST:PORT.
bool opciones_servidor(const servicio::Ajustes& ajustes, servicio::OpcionesServidor& o) {
    if (!separar_escucha(ajustes.escucha, o.host, o.puerto)) {
        registro::error(
            "the setting escucha must be HOST:PORT with a port from 0 to 65535, not \"" +
            ajustes.escucha + "\"");
        return false;
    }
    o.max_cuerpo = ajustes.max_cuerpo;
    o.espera_ms = ajustes.espera * 1000;
    o.inactiva_ms = ajustes.espera_inactiva * 1000;
    o.hilos = ajustes.hilos;
    o.max_conexiones_direccion = static_cast<std::size_t>(ajustes.max_conexiones_direccion);
    return true;
}

// `total` connections to the database, each opened before the service says
// it listens: a first request must not wait on a connection of its own,
// which a loaded machine may take longer to give than the connect timeout.
// The catalogue is read once, through the first. The database may still be
// coming up, so each is tried for a while.
servicio::Resultado<std::vector<std::unique_ptr<servicio::ConexionBd>>, std::string>
abrir_conexiones(const servicio::Ajustes& ajustes, servicio::Compartido& compartido,
                 std::size_t total) {
    std::vector<std::unique_ptr<servicio::ConexionBd>> conexiones(total);
    std::string error;
    // The first one, and the catalogue through it.
    for (int intento = 0; intento < 100 && !conexiones[0]; ++intento) {
        auto bd = servicio::ConexionBd::abrir(ajustes.bd);
        if (!bd) {
            error = bd.error();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        auto cat = servicio::Catalogo::cargar(**bd, "public");
        if (!cat) {
            error = cat.error();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        compartido.poner_catalogo(*cat);
        conexiones[0] = std::move(*bd);
    }
    // The others at once: each costs the server a new process.
    if (conexiones[0]) {
        std::mutex m_error;
        std::vector<std::thread> abriendo;
        for (std::size_t i = 1; i < total; ++i) {
            abriendo.emplace_back([&, i] {
                for (int intento = 0; intento < 20 && !conexiones[i]; ++intento) {
                    auto bd = servicio::ConexionBd::abrir(ajustes.bd);
                    if (bd) {
                        conexiones[i] = std::move(*bd);
                    } else {
                        std::lock_guard lk(m_error);
                        error = bd.error();
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                }
            });
        }
        for (auto& h : abriendo) {
            h.join();
        }
    }
    for (const auto& c : conexiones) {
        if (!c) {
            return std::unexpected(error);
        }
    }
    return conexiones;
}

void al_recibir_senal(int) {
    if (g_servidor) {
        g_servidor->detener();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A request's large buffers (a body of up to max_cuerpo, the statement
    // that carries it) are mapped on their own and given back to the system
    // when the answer is sent: with the allocator's sliding threshold they
    // would stay in each loop's heap after the first such request.
    if (mallopt(M_MMAP_THRESHOLD, 128 * 1024) != 1) {
        registro::aviso("mallopt(M_MMAP_THRESHOLD) was refused");
    }
    std::optional<std::string> archivo;
    if (!archivo_de_ajustes(argc, argv, archivo)) {
        registro::error("usage: tembrel-servicio [--ajustes FILE]");
        return 2;
    }
    auto cargados = servicio::cargar_ajustes(archivo);
    if (!cargados) {
        registro::error(cargados.error());
        return 1;
    }
    servicio::Ajustes ajustes = std::move(*cargados);
    registro::poner_nivel(ajustes.registro);

    servicio::OpcionesServidor o;
    if (!opciones_servidor(ajustes, o)) {
        return 1;
    }

    servicio::Compartido compartido(ajustes);

    // The connections of the workers of the two pools and the shared ones.
    const std::size_t procesadores = procesadores_propios();
    // The statements' connections, shared by the loops; a few workers for
    // what must block (a catalogue read again, a request run once more on a
    // new connection); the sign-in work.
    const std::size_t compartidas = std::clamp<std::size_t>(4 * procesadores, 8, 64);
    const std::size_t de_sentencias = std::max<std::size_t>(2, procesadores / 2);
    const std::size_t de_autenticacion = std::max<std::size_t>(2, procesadores / 2);
    const std::size_t total = compartidas + de_sentencias + de_autenticacion;
    auto abiertas = abrir_conexiones(ajustes, compartido, total);
    if (!abiertas) {
        registro::error(abiertas.error());
        return 1;
    }
    std::vector<std::unique_ptr<servicio::ConexionBd>> conexiones = std::move(*abiertas);
    auto trabajadores = [&](std::size_t n) {
        std::vector<std::unique_ptr<servicio::Trabajador>> v;
        for (std::size_t i = 0; i < n; ++i) {
            v.push_back(
                std::make_unique<servicio::Trabajador>(compartido, std::move(conexiones.back())));
            conexiones.pop_back();
        }
        return v;
    };
    const servicio::LimitesPiscina de_rest = limites_de_sentencias();
    const servicio::LimitesPiscina de_auth = limites_de_autenticacion();
    servicio::Despachador despachador(
        compartido,
        std::make_unique<servicio::Piscina>(trabajadores(de_sentencias), de_rest, "tembrel-bd"),
        std::make_unique<servicio::Piscina>(trabajadores(de_autenticacion), de_auth,
                                            "tembrel-auth"));

    std::vector<std::unique_ptr<servicio::ConexionBd>> de_reparto;
    for (std::size_t i = 0; i < compartidas; ++i) {
        de_reparto.push_back(std::move(conexiones.back()));
        conexiones.pop_back();
    }
    servicio::RepartoBd reparto(std::move(de_reparto), de_rest);

    servicio::ServidorHttp servidor(o, [&](servicio::Vigia& bucle) -> servicio::Manejador {
        auto v = std::make_shared<servicio::Ventanilla>(compartido, reparto, despachador, bucle);
        return [v](servicio::Peticion p, servicio::Responder r, servicio::Abandono a) {
            v->atender(std::move(p), std::move(r), std::move(a));
        };
    });
    if (auto e = servidor.escuchar()) {
        registro::error(*e);
        return 1;
    }
    g_servidor = &servidor;
    if (!poner_senal(SIGPIPE, SIG_IGN) || !poner_senal(SIGTERM, al_recibir_senal) ||
        !poner_senal(SIGINT, al_recibir_senal)) {
        return 1;
    }
    std::cout << "tembrel-servicio: listening on http://" << o.host << ":" << servidor.puerto()
              << std::endl;
    servidor.correr();
    g_servidor = nullptr;
    return 0;
}
