#include "http_servidor.hpp"

#include "bucle.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace servicio {

struct ServidorHttp::Estado {
    OpcionesServidor o;
    FabricaManejador fabrica;
    std::vector<int> escuchas;
    int aviso = -1;  // eventfd: stop requested
    uint16_t puerto = 0;
    std::atomic<bool> parar{false};
};

ServidorHttp::ServidorHttp(OpcionesServidor opciones, FabricaManejador fabrica)
    : e_(std::make_unique<Estado>()) {
    e_->o = std::move(opciones);
    e_->fabrica = std::move(fabrica);
}

ServidorHttp::~ServidorHttp() {
    for (int fd : e_->escuchas) {
        ::close(fd);
    }
    if (e_->aviso >= 0) {
        ::close(e_->aviso);
    }
}

std::optional<std::string> ServidorHttp::escuchar() {
    // Many clients each keep a connection open: raise the descriptor limit
    // to what the system allows.
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_port = htons(e_->o.puerto);
    if (inet_pton(AF_INET, e_->o.host.c_str(), &dir.sin_addr) != 1) {
        return "the listen address must be an IPv4 address: " + e_->o.host;
    }
    int hilos = std::max(1, e_->o.hilos);
    for (int i = 0; i < hilos; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return std::string("socket: ") + std::strerror(errno);
        }
        e_->escuchas.push_back(fd);
        int uno = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
        setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &uno, sizeof uno);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) {
            return std::string("bind ") + e_->o.host + ":" + std::to_string(ntohs(dir.sin_port)) +
                   ": " + std::strerror(errno);
        }
        if (::listen(fd, 4096) != 0) {
            return std::string("listen: ") + std::strerror(errno);
        }
        if (i == 0) {
            // Asked for port 0, the others take the port the first one got.
            socklen_t largo = sizeof dir;
            getsockname(fd, reinterpret_cast<sockaddr*>(&dir), &largo);
            e_->puerto = ntohs(dir.sin_port);
        }
    }
    e_->aviso = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (e_->aviso < 0) {
        return std::string("eventfd: ") + std::strerror(errno);
    }
    return std::nullopt;
}

uint16_t ServidorHttp::puerto() const {
    return e_->puerto;
}

void ServidorHttp::detener() {
    e_->parar.store(true);
    uint64_t uno = 1;
    if (e_->aviso >= 0) {
        // Never read: every loop keeps seeing it until it has stopped.
        (void)!::write(e_->aviso, &uno, sizeof uno);
    }
}

void ServidorHttp::correr() {
    Estado& s = *e_;
    std::vector<std::thread> hilos;
    OpcionesServidor por_bucle = s.o;
    por_bucle.max_conexiones = std::max<std::size_t>(1, s.o.max_conexiones / s.escuchas.size());
    for (int& fd : s.escuchas) {
        int escucha = fd;
        fd = -1;  // the loop owns it now
        hilos.emplace_back([&s, &por_bucle, escucha] {
            Bucle b(por_bucle, s.fabrica(), escucha);
            if (b.preparar(s.aviso)) {
                b.correr(s.parar);
            }
        });
    }
    for (auto& h : hilos) {
        h.join();
    }
    s.escuchas.clear();
}

}  // namespace servicio
