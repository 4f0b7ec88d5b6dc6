// tembrel-servicio: the local stand-in for the hosted backend.
//
//   tembrel-servicio [--ajustes FILE]
//
// Settings come from FILE (or the file named by TEMBREL_AJUSTES) and the
// TEMBREL_* environment variables. Once listening it prints one line,
// "tembrel-servicio: listening on http://HOST:PORT", on standard output.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "ajustes.hpp"
#include "catalogo.hpp"
#include "http_servidor.hpp"
#include "servicio.hpp"

namespace {

servicio::ServidorHttp* g_servidor = nullptr;

void al_recibir_senal(int) {
    if (g_servidor) {
        g_servidor->detener();
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> archivo;
    if (const char* e = std::getenv("TEMBREL_AJUSTES")) {
        archivo = e;
    }
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--ajustes" && i + 1 < argc) {
            archivo = argv[++i];
        } else {
            std::cerr << "usage: tembrel-servicio [--ajustes FILE]\n";
            return 2;
        }
    }
    auto cargados = servicio::cargar_ajustes(archivo);
    if (!cargados) {
        std::cerr << "tembrel-servicio: " << cargados.error() << "\n";
        return 1;
    }
    servicio::Ajustes ajustes = std::move(*cargados);

    servicio::OpcionesServidor o;
    auto dp = ajustes.escucha.rfind(':');
    if (dp == std::string::npos) {
        std::cerr << "tembrel-servicio: the setting escucha must be HOST:PORT\n";
        return 1;
    }
    o.host = ajustes.escucha.substr(0, dp);
    int puerto = std::atoi(ajustes.escucha.c_str() + dp + 1);
    if (puerto < 0 || puerto > 65535) {
        std::cerr << "tembrel-servicio: invalid port in escucha\n";
        return 1;
    }
    o.puerto = static_cast<uint16_t>(puerto);
    o.max_cuerpo = ajustes.max_cuerpo;
    o.espera_ms = ajustes.espera * 1000;
    o.inactiva_ms = ajustes.espera_inactiva * 1000;
    o.hilos = ajustes.hilos;

    servicio::Compartido compartido(ajustes);

    // The catalogue is read once at start, and each event loop gets its
    // database connection before the service says it listens: a first
    // request must not wait on a connection of its own, which a loaded
    // machine may take longer to give than the connect timeout. The database
    // may still be coming up, so try for a while.
    const std::size_t hilos = static_cast<std::size_t>(std::max(1, o.hilos));
    std::vector<std::unique_ptr<servicio::ConexionBd>> conexiones;
    bool con_catalogo = false;
    std::string error;
    for (int intento = 0; intento < 100 && conexiones.size() < hilos; ++intento) {
        auto bd = servicio::ConexionBd::abrir(ajustes.bd);
        if (!bd) {
            error = bd.error();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        if (!con_catalogo) {
            auto cat = servicio::Catalogo::cargar(**bd, "public");
            if (!cat) {
                error = cat.error();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            compartido.poner_catalogo(*cat);
            con_catalogo = true;
        }
        conexiones.push_back(std::move(*bd));
    }
    if (conexiones.size() < hilos) {
        std::cerr << "tembrel-servicio: " << error << "\n";
        return 1;
    }

    std::mutex m_conexiones;
    servicio::ServidorHttp servidor(o, [&]() -> servicio::Manejador {
        std::unique_ptr<servicio::ConexionBd> propia;
        {
            std::lock_guard lk(m_conexiones);
            if (!conexiones.empty()) {
                propia = std::move(conexiones.back());
                conexiones.pop_back();
            }
        }
        auto t = std::make_shared<servicio::Trabajador>(compartido, std::move(propia));
        return [t](const servicio::Peticion& p) { return t->atender(p); };
    });
    if (auto e = servidor.escuchar()) {
        std::cerr << "tembrel-servicio: " << *e << "\n";
        return 1;
    }
    g_servidor = &servidor;
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTERM, al_recibir_senal);
    std::signal(SIGINT, al_recibir_senal);
    std::cout << "tembrel-servicio: listening on http://" << o.host << ":" << servidor.puerto()
              << std::endl;
    servidor.correr();
    g_servidor = nullptr;
    return 0;
}
