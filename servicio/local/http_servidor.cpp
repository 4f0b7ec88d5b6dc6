#include "http_servidor.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <vector>

namespace servicio {

std::string_view frase_estado(int estado) {
    switch (estado) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 300:
            return "Multiple Choices";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        case 422:
            return "Unprocessable Entity";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Unknown";
    }
}

namespace {

using Reloj = std::chrono::steady_clock;

enum class Fase { Esperando, Leyendo, Escribiendo, Cerrando };

struct Conexion {
    int fd = -1;
    uint64_t id = 0;
    std::string direccion;
    std::string entrada;
    std::string salida;
    std::size_t enviado = 0;
    Fase fase = Fase::Esperando;
    Reloj::time_point limite;
    bool cerrar_al_terminar = false;
    bool continuar_enviado = false;
    bool quiere_escribir = false;
    bool par_cerrado = false;  // the client ended its side
};

bool iguales_sin_caso(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool contiene_token(std::string_view valor, std::string_view token) {
    std::size_t i = 0;
    while (i <= valor.size()) {
        std::size_t coma = valor.find(',', i);
        if (coma == std::string_view::npos) {
            coma = valor.size();
        }
        std::string_view parte = valor.substr(i, coma - i);
        while (!parte.empty() && (parte.front() == ' ' || parte.front() == '\t')) {
            parte.remove_prefix(1);
        }
        while (!parte.empty() && (parte.back() == ' ' || parte.back() == '\t')) {
            parte.remove_suffix(1);
        }
        if (iguales_sin_caso(parte, token)) {
            return true;
        }
        i = coma + 1;
    }
    return false;
}

std::string serializar(const Respuesta& r, bool cerrar, bool sin_cuerpo) {
    std::string s;
    s.reserve(256 + r.cuerpo.size());
    s += "HTTP/1.1 ";
    s += std::to_string(r.estado);
    s += ' ';
    s += frase_estado(r.estado);
    s += "\r\n";
    for (const auto& [n, v] : r.cabeceras) {
        s += n;
        s += ": ";
        s += v;
        s += "\r\n";
    }
    if (r.estado != 204 && r.estado >= 200) {
        s += "Content-Length: ";
        s += std::to_string(r.cuerpo.size());
        s += "\r\n";
    }
    if (cerrar) {
        s += "Connection: close\r\n";
    }
    s += "\r\n";
    if (!sin_cuerpo && r.estado != 204) {
        s += r.cuerpo;
    }
    return s;
}

Respuesta respuesta_simple(int estado, std::string_view mensaje) {
    Respuesta r;
    r.estado = estado;
    r.poner("Content-Type", "application/json; charset=utf-8");
    r.poner("Access-Control-Allow-Origin", "*");
    r.cuerpo = "{\"message\":\"";
    r.cuerpo += mensaje;
    r.cuerpo += "\"}";
    return r;
}

// Outcome of looking at the bytes received so far.
enum class Analisis { Incompleta, Completa, Error };

struct Resultado {
    Analisis estado = Analisis::Incompleta;
    int error = 0;  // HTTP status to answer with before closing
    std::string error_texto;
    std::size_t consumidos = 0;
    Peticion peticion;
    bool mantener = true;
    bool cabeza = false;
    bool espera_continuar = false;
};

// Decodes a chunked body starting at `desde`. Answers Completa with the body
// and the end offset, Incompleta, or Error past the size limit or on a
// malformed chunk.
Analisis trozos(const std::string& e, std::size_t desde, std::size_t max, std::string& cuerpo,
                std::size_t& fin, int& error) {
    std::size_t i = desde;
    cuerpo.clear();
    for (;;) {
        std::size_t crlf = e.find("\r\n", i);
        if (crlf == std::string::npos) {
            if (e.size() - i > 64) {
                error = 400;
                return Analisis::Error;
            }
            return Analisis::Incompleta;
        }
        std::string_view linea(e.data() + i, crlf - i);
        if (auto pc = linea.find(';'); pc != std::string_view::npos) {
            linea = linea.substr(0, pc);
        }
        while (!linea.empty() && linea.back() == ' ') {
            linea.remove_suffix(1);
        }
        if (linea.empty() || linea.size() > 8) {
            error = 400;
            return Analisis::Error;
        }
        std::size_t tam = 0;
        for (char c : linea) {
            int d;
            if (c >= '0' && c <= '9') {
                d = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                d = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                d = c - 'A' + 10;
            } else {
                error = 400;
                return Analisis::Error;
            }
            tam = tam * 16 + static_cast<std::size_t>(d);
        }
        if (cuerpo.size() + tam > max) {
            error = 413;
            return Analisis::Error;
        }
        i = crlf + 2;
        if (tam == 0) {
            // Trailers (ignored) end with an empty line.
            std::size_t fin_trailer = e.find("\r\n", i);
            while (fin_trailer != std::string::npos && fin_trailer != i) {
                i = fin_trailer + 2;
                fin_trailer = e.find("\r\n", i);
            }
            if (fin_trailer == std::string::npos) {
                return Analisis::Incompleta;
            }
            fin = fin_trailer + 2;
            return Analisis::Completa;
        }
        if (e.size() < i + tam + 2) {
            return Analisis::Incompleta;
        }
        cuerpo.append(e, i, tam);
        if (e.compare(i + tam, 2, "\r\n") != 0) {
            error = 400;
            return Analisis::Error;
        }
        i += tam + 2;
    }
}

Resultado analizar(const std::string& e, const OpcionesServidor& o) {
    Resultado r;
    std::size_t fin_cab = e.find("\r\n\r\n");
    if (fin_cab == std::string::npos) {
        if (e.size() > o.max_cabeceras) {
            r.estado = Analisis::Error;
            r.error = 431;
            r.error_texto = "Request header fields too large";
        }
        return r;
    }
    if (fin_cab + 4 > o.max_cabeceras) {
        r.estado = Analisis::Error;
        r.error = 431;
        r.error_texto = "Request header fields too large";
        return r;
    }
    auto mal = [&](int estado, std::string texto) {
        r.estado = Analisis::Error;
        r.error = estado;
        r.error_texto = std::move(texto);
        return r;
    };
    std::string_view cab(e.data(), fin_cab);
    std::size_t fin_linea = cab.find("\r\n");
    std::string_view linea = cab.substr(0, fin_linea);
    std::size_t sp1 = linea.find(' ');
    std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : linea.find(' ', sp1 + 1);
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos || sp1 == 0) {
        return mal(400, "Malformed request line");
    }
    std::string_view metodo = linea.substr(0, sp1);
    std::string_view destino = linea.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = linea.substr(sp2 + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        return mal(505, "HTTP version not supported");
    }
    for (char c : metodo) {
        if (c < 'A' || c > 'Z') {
            return mal(400, "Malformed request line");
        }
    }
    if (destino.empty() || destino.front() != '/') {
        return mal(400, "Malformed request target");
    }
    for (char c : destino) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            return mal(400, "Malformed request target");
        }
    }
    Peticion& p = r.peticion;
    p.metodo = std::string(metodo);
    if (auto q = destino.find('?'); q != std::string_view::npos) {
        p.ruta = std::string(destino.substr(0, q));
        p.consulta = std::string(destino.substr(q + 1));
    } else {
        p.ruta = std::string(destino);
    }
    if (auto h = p.ruta.find('#'); h != std::string::npos) {
        p.ruta.resize(h);
    }
    std::size_t i = fin_linea == std::string_view::npos ? cab.size() : fin_linea + 2;
    while (i < cab.size()) {
        std::size_t f = cab.find("\r\n", i);
        if (f == std::string_view::npos) {
            f = cab.size();
        }
        std::string_view l = cab.substr(i, f - i);
        i = f + 2;
        std::size_t dp = l.find(':');
        if (dp == std::string_view::npos || dp == 0) {
            return mal(400, "Malformed header");
        }
        std::string nombre(l.substr(0, dp));
        for (char& c : nombre) {
            if (c == ' ' || c == '\t') {
                return mal(400, "Malformed header");
            }
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        std::string_view v = l.substr(dp + 1);
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) {
            v.remove_prefix(1);
        }
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) {
            v.remove_suffix(1);
        }
        p.cabeceras.emplace_back(std::move(nombre), std::string(v));
    }

    bool http10 = version == "HTTP/1.0";
    auto conexion = p.cabecera("connection");
    r.mantener = http10 ? (conexion && contiene_token(*conexion, "keep-alive"))
                        : !(conexion && contiene_token(*conexion, "close"));
    r.cabeza = p.metodo == "HEAD";

    std::size_t inicio = fin_cab + 4;
    auto te = p.cabecera("transfer-encoding");
    auto cl = p.cabecera("content-length");
    if (te) {
        if (!iguales_sin_caso(*te, "chunked") || cl) {
            return mal(400, "Unsupported transfer encoding");
        }
        std::size_t fin = 0;
        int error = 0;
        Analisis a = trozos(e, inicio, o.max_cuerpo, p.cuerpo, fin, error);
        if (a == Analisis::Error) {
            return mal(error,
                       error == 413 ? "Request size limit exceeded" : "Malformed chunked body");
        }
        if (a == Analisis::Incompleta) {
            r.espera_continuar = true;
            p.cuerpo.clear();
            return r;
        }
        r.consumidos = fin;
    } else {
        std::size_t largo = 0;
        if (cl) {
            if (cl->empty() || cl->size() > 15) {
                return mal(400, "Malformed Content-Length");
            }
            for (char c : *cl) {
                if (c < '0' || c > '9') {
                    return mal(400, "Malformed Content-Length");
                }
                largo = largo * 10 + static_cast<std::size_t>(c - '0');
            }
        }
        if (largo > o.max_cuerpo) {
            return mal(413, "Request size limit exceeded");
        }
        if (e.size() < inicio + largo) {
            r.espera_continuar = true;
            return r;
        }
        p.cuerpo.assign(e, inicio, largo);
        r.consumidos = inicio + largo;
    }
    r.estado = Analisis::Completa;
    return r;
}

// One event loop per worker thread. Each has its own listening socket on the
// same port (SO_REUSEPORT, so the kernel spreads new connections evenly), its
// own connections and its own handler, and answers each request inline: a
// request costs no hand-over between threads, which on a busy machine costs
// more than the request itself.
class Bucle {
public:
    Bucle(const OpcionesServidor& o, Manejador manejar, int escucha)
        : o_(o), manejar_(std::move(manejar)), escucha_(escucha) {}
    ~Bucle() {
        std::vector<uint64_t> ids;
        for (auto& [id, c] : conexiones_) {
            ids.push_back(id);
        }
        for (uint64_t id : ids) {
            cerrar(id);
        }
        if (ep_ >= 0) {
            ::close(ep_);
        }
        if (escucha_ >= 0) {
            ::close(escucha_);
        }
    }
    Bucle(const Bucle&) = delete;
    Bucle& operator=(const Bucle&) = delete;

    bool preparar(int aviso) {
        ep_ = epoll_create1(EPOLL_CLOEXEC);
        if (ep_ < 0) {
            return false;
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = 0;  // connection ids start at 1
        epoll_ctl(ep_, EPOLL_CTL_ADD, escucha_, &ev);
        ev.data.u64 = UINT64_MAX;
        epoll_ctl(ep_, EPOLL_CTL_ADD, aviso, &ev);
        return true;
    }

    void correr(const std::atomic<bool>& parar) {
        std::vector<epoll_event> eventos(256);
        auto ultima_revision = Reloj::now();
        while (!parar.load()) {
            int n = epoll_wait(ep_, eventos.data(), static_cast<int>(eventos.size()), 250);
            if (n < 0 && errno != EINTR) {
                break;
            }
            for (int i = 0; i < n && !parar.load(); ++i) {
                uint64_t id = eventos[i].data.u64;
                uint32_t ev = eventos[i].events;
                if (id == 0) {
                    aceptar();
                    continue;
                }
                if (id == UINT64_MAX) {
                    continue;  // the stop signal; the loop condition sees it
                }
                atender_evento(id, ev);
            }
            auto ahora = Reloj::now();
            if (ahora - ultima_revision >= std::chrono::milliseconds(250)) {
                ultima_revision = ahora;
                vencer();
                if (pausa_escucha_ && *pausa_escucha_ <= ahora) {
                    pausa_escucha_.reset();
                    epoll_event ev{};
                    ev.events = EPOLLIN;
                    ev.data.u64 = 0;
                    epoll_ctl(ep_, EPOLL_CTL_ADD, escucha_, &ev);
                }
            }
        }
    }

private:
    Conexion* buscar(uint64_t id) {
        auto it = conexiones_.find(id);
        return it == conexiones_.end() ? nullptr : &it->second;
    }

    void vigilar(Conexion& c, uint32_t eventos) {
        epoll_event ev{};
        ev.events = eventos;
        ev.data.u64 = c.id;
        epoll_ctl(ep_, EPOLL_CTL_MOD, c.fd, &ev);
    }

    void cerrar(uint64_t id) {
        auto it = conexiones_.find(id);
        if (it == conexiones_.end()) {
            return;
        }
        epoll_ctl(ep_, EPOLL_CTL_DEL, it->second.fd, nullptr);
        ::close(it->second.fd);
        conexiones_.erase(it);
    }

    void aceptar() {
        for (int k = 0; k < 64; ++k) {
            sockaddr_storage dir{};
            socklen_t largo = sizeof dir;
            int fd = ::accept4(escucha_, reinterpret_cast<sockaddr*>(&dir), &largo,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE) {
                    // Out of descriptors: the waiting connection would wake
                    // this loop again at once. Stop listening for a moment.
                    epoll_ctl(ep_, EPOLL_CTL_DEL, escucha_, nullptr);
                    pausa_escucha_ = Reloj::now() + std::chrono::milliseconds(200);
                }
                return;
            }
            if (conexiones_.size() >= o_.max_conexiones) {
                ::close(fd);
                continue;
            }
            int uno = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
            char texto[INET6_ADDRSTRLEN] = {};
            if (dir.ss_family == AF_INET) {
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&dir)->sin_addr, texto,
                          sizeof texto);
            }
            Conexion c;
            c.fd = fd;
            c.id = siguiente_++;
            c.direccion = texto;
            c.fase = Fase::Esperando;
            c.limite = Reloj::now() + std::chrono::milliseconds(o_.inactiva_ms);
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLRDHUP;
            ev.data.u64 = c.id;
            if (epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev) != 0) {
                ::close(fd);
                continue;
            }
            conexiones_.emplace(c.id, std::move(c));
        }
    }

    void atender_evento(uint64_t id, uint32_t ev) {
        Conexion* c = buscar(id);
        if (!c) {
            return;
        }
        if (ev & (EPOLLERR | EPOLLHUP)) {
            // Closing with unread input would reset the connection and could
            // destroy an answer the client has not read yet.
            char basura[4096];
            while (::recv(c->fd, basura, sizeof basura, MSG_DONTWAIT) > 0) {
            }
            cerrar(id);
            return;
        }
        if (ev & EPOLLOUT) {
            if (!escribir(*c)) {
                return;
            }
        } else if (ev & (EPOLLIN | EPOLLRDHUP)) {
            if (!leer(*c)) {
                return;
            }
        }
        procesar(id);
    }

    // Reads what is there; false when the connection was closed.
    bool leer(Conexion& c) {
        char buf[16 * 1024];
        const std::size_t tope = o_.max_cabeceras + o_.max_cuerpo + 64 * 1024;
        for (;;) {
            ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                if (c.fase == Fase::Cerrando) {
                    continue;
                }
                if (c.fase == Fase::Esperando) {
                    c.fase = Fase::Leyendo;
                    c.limite = Reloj::now() + std::chrono::milliseconds(o_.espera_ms);
                }
                c.entrada.append(buf, static_cast<std::size_t>(n));
                if (c.entrada.size() > tope) {
                    return true;
                }
                continue;
            }
            if (n == 0) {
                if (c.fase == Fase::Cerrando) {
                    cerrar(c.id);
                    return false;
                }
                // The client ended its side: answer what it sent, then close.
                c.par_cerrado = true;
                return true;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return true;
            }
            if (errno == EINTR) {
                continue;
            }
            cerrar(c.id);
            return false;
        }
    }

    // Sends what is pending; false when the connection was closed. Once all
    // is sent the connection reads again, or ends when it was to close.
    bool escribir(Conexion& c) {
        while (c.enviado < c.salida.size()) {
            ssize_t n = ::send(c.fd, c.salida.data() + c.enviado, c.salida.size() - c.enviado,
                               MSG_NOSIGNAL);
            if (n > 0) {
                c.enviado += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!c.quiere_escribir) {
                    c.quiere_escribir = true;
                    vigilar(c, EPOLLOUT | EPOLLRDHUP);
                }
                return true;
            }
            cerrar(c.id);
            return false;
        }
        c.salida.clear();
        c.enviado = 0;
        if (c.cerrar_al_terminar) {
            // Closing at once with unread input would reset the connection:
            // end our side, then drain what the client still sends a moment.
            ::shutdown(c.fd, SHUT_WR);
            c.fase = Fase::Cerrando;
            c.entrada.clear();
            c.limite = Reloj::now() + std::chrono::seconds(2);
            c.quiere_escribir = false;
            vigilar(c, EPOLLIN | EPOLLRDHUP);
            return true;
        }
        c.fase = c.entrada.empty() ? Fase::Esperando : Fase::Leyendo;
        c.limite = Reloj::now() +
                   std::chrono::milliseconds(c.entrada.empty() ? o_.inactiva_ms : o_.espera_ms);
        if (c.quiere_escribir) {
            c.quiere_escribir = false;
            vigilar(c, EPOLLIN | EPOLLRDHUP);
        }
        return true;
    }

    void responder(Conexion& c, std::string bytes, bool cerrar_despues) {
        c.salida = std::move(bytes);
        c.enviado = 0;
        c.cerrar_al_terminar = cerrar_despues || c.par_cerrado;
        c.fase = Fase::Escribiendo;
        c.limite = Reloj::now() + std::chrono::milliseconds(o_.espera_ms);
    }

    // Answers every complete request in the buffer, one after the other,
    // while the answers can be written at once.
    void procesar(uint64_t id) {
        for (;;) {
            Conexion* c = buscar(id);
            if (!c || c->fase == Fase::Cerrando || c->fase == Fase::Escribiendo) {
                return;
            }
            if (c->entrada.empty()) {
                if (c->par_cerrado) {
                    cerrar(id);
                }
                return;
            }
            Resultado r = analizar(c->entrada, o_);
            if (r.estado == Analisis::Error) {
                responder(*c, serializar(respuesta_simple(r.error, r.error_texto), true, false),
                          true);
                escribir(*c);
                return;
            }
            if (r.estado == Analisis::Incompleta) {
                if (c->par_cerrado) {
                    cerrar(id);
                    return;
                }
                if (r.espera_continuar && !c->continuar_enviado) {
                    auto expect = r.peticion.cabecera("expect");
                    if (expect && iguales_sin_caso(*expect, "100-continue")) {
                        c->continuar_enviado = true;
                        static constexpr std::string_view kContinuar =
                            "HTTP/1.1 100 Continue\r\n\r\n";
                        (void)!::send(c->fd, kContinuar.data(), kContinuar.size(), MSG_NOSIGNAL);
                    }
                }
                return;
            }
            c->entrada.erase(0, r.consumidos);
            c->continuar_enviado = false;
            r.peticion.direccion = c->direccion;
            if (r.cabeza) {
                r.peticion.metodo = "GET";
            }
            Respuesta resp;
            try {
                resp = manejar_(r.peticion);
            } catch (const std::exception&) {
                resp = respuesta_simple(500, "Internal server error");
            }
            c = buscar(id);
            if (!c) {
                return;
            }
            responder(*c, serializar(resp, !r.mantener, r.cabeza), !r.mantener);
            if (!escribir(*c)) {
                return;
            }
        }
    }

    void vencer() {
        auto ahora = Reloj::now();
        std::vector<uint64_t> vencidas;
        for (auto& [id, c] : conexiones_) {
            if (c.limite <= ahora) {
                vencidas.push_back(id);
            }
        }
        for (uint64_t id : vencidas) {
            Conexion* c = buscar(id);
            if (c && c->fase == Fase::Leyendo) {
                // Tell a client that stalled mid-request why it is dropped; one
                // that stalls reading this answer too is simply closed.
                std::string s = serializar(respuesta_simple(408, "Request timeout"), true, false);
                (void)!::send(c->fd, s.data(), s.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            cerrar(id);
        }
    }

    const OpcionesServidor& o_;
    Manejador manejar_;
    int escucha_;
    int ep_ = -1;
    std::unordered_map<uint64_t, Conexion> conexiones_;
    uint64_t siguiente_ = 1;
    std::optional<Reloj::time_point> pausa_escucha_;
};

}  // namespace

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
