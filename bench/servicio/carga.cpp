// Load generator for the local service: N users, each polling for its
// notices every 3 s as the floating page does, sending a notice now and then
// to a colleague of its sedeta, and marking delivered what a poll brought.
// Requests are scheduled open-loop (latency counts from the moment a request
// was due, so a slow server cannot hide behind a slow client).
//
//   tembrel-carga --servicio 127.0.0.1:PORT --pg "host=DIR port=5432 user=postgres"
//                 --secreto SECRET --clave KEY --usuarios N [--duracion S]
//                 [--conexiones C] [--envio S] [--rafagas R] [--sordas D]
//   tembrel-carga --sobrecoste ... --veces K
//   tembrel-carga --rendimiento ... [--conexiones C] [--directas P] [--duracion S] [--rondas R]
//
// Each user polls on a keep-alive connection of its own, as each floating
// page does (with --conexiones C < N, user i uses connection i mod C). Beside
// the users, --rafagas R adds R connections that pipeline polls without
// pause (batches of 32 sent at once, the next batch when all are answered),
// and --sordas D adds D connections that pipeline polls and never read the
// answers; only the users' requests are measured.
//
// The users are read from the database (the first N bench users); their
// access tokens are signed with the service's secret. With --sobrecoste it
// instead measures, one request at a time, the median time of a poll through
// the service and of the very same statements sent straight to PostgreSQL;
// with --rendimiento, the throughput of both, each as fast as it goes, and
// their ratio.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <queue>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base_datos.hpp"
#include "catalogo.hpp"
#include "consulta.hpp"
#include "cripto.hpp"
#include "jwt.hpp"
#include "sql_rest.hpp"

namespace {

using Reloj = std::chrono::steady_clock;
using servicio::ConexionBd;

struct Opciones {
    std::string servicio = "127.0.0.1:54321";
    std::string pg;
    std::string secreto;
    std::string clave = "sb_publishable_tembrel_local_dev_key_000000000";
    int usuarios = 1000;
    int duracion = 20;
    int conexiones = 0;
    int envio = 60;
    int periodo_ms = 3000;
    int rafagas = 0;
    int sordas = 0;
    bool sobrecoste = false;
    int veces = 2000;
    bool rendimiento = false;
    int directas = 0;
    int rondas = 3;
};

struct Usuario {
    std::string uid;
    std::string token;
    long long sedeta;
    std::vector<int> colegas;
};

enum class Tipo { Sondeo, Envio, Marca };

struct Peticion {
    Reloj::time_point debida;
    int usuario;
    Tipo tipo;
    std::string cuerpo_extra;  // ids for a mark
};

struct Conexion {
    int fd = -1;
    bool ocupada = false;
    Peticion actual;
    std::deque<Peticion> cola;  // due, waiting for the one in flight
    std::string salida;
    std::size_t enviado = 0;
    std::string entrada;
};

// A client that is not measured: it pipelines polls in batches, or (sorda)
// sends them and never reads.
struct Intrusa {
    int fd = -1;
    bool sorda = false;
    int en_vuelo = 0;
    std::string entrada;
    std::string lote;
    std::size_t enviado = 0;
};

const char* kSelectSondeo =
    "select=id,de,sedeta_id,tipo,texto,efecto,cita,perfiles!mensajes_de_fkey(nombre,estilo,"
    "disfraz,radar),sedetas(codigo)";

std::string ruta_sondeo(const Usuario& u) {
    return "/rest/v1/mensajes?para=eq." + u.uid + "&entregado=eq.false&order=id.asc&limit=50&" +
           kSelectSondeo;
}

std::string peticion_http(const Opciones& o, const std::string& metodo, const std::string& ruta,
                          const std::string& token, const std::string& cuerpo, const char* prefer) {
    std::string s = metodo + " " + ruta + " HTTP/1.1\r\nHost: " + o.servicio +
                    "\r\napikey: " + o.clave + "\r\nContent-Type: application/json\r\n";
    if (prefer) {
        s += std::string("Prefer: ") + prefer + "\r\n";
    }
    s += "Authorization: Bearer " + token + "\r\n";
    if (!cuerpo.empty()) {
        s += "Content-Length: " + std::to_string(cuerpo.size()) + "\r\n";
    }
    s += "\r\n" + cuerpo;
    return s;
}

// With `origen` >= 0 the connection comes from its own loopback address,
// 127.1.0.0 + origen + 1, as users each come from their own machine: the
// service holds only a share of its connections for one address.
int conectar(const Opciones& o, int origen = -1) {
    auto dp = o.servicio.rfind(':');
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_port = htons(static_cast<uint16_t>(std::atoi(o.servicio.c_str() + dp + 1)));
    inet_pton(AF_INET, o.servicio.substr(0, dp).c_str(), &dir.sin_addr);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (origen >= 0) {
        sockaddr_in propia{};
        propia.sin_family = AF_INET;
        propia.sin_addr.s_addr = htonl(0x7F010000u + static_cast<uint32_t>(origen % 65534) + 1);
        int uno = 1;
        setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &uno, sizeof uno);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&propia), sizeof propia) != 0) {
            ::close(fd);
            return -1;
        }
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) {
        ::close(fd);
        return -1;
    }
    int uno = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
    return fd;
}

// A complete answer in `e`: its status and body, and how many bytes it took.
bool respuesta_completa(const std::string& e, int& estado, std::string& cuerpo,
                        std::size_t& usados) {
    auto fin = e.find("\r\n\r\n");
    if (fin == std::string::npos) {
        return false;
    }
    estado = std::atoi(e.c_str() + 9);
    std::size_t largo = 0;
    auto cl = e.find("Content-Length: ");
    if (cl != std::string::npos && cl < fin) {
        largo = std::strtoul(e.c_str() + cl + 16, nullptr, 10);
    }
    if (e.size() < fin + 4 + largo) {
        return false;
    }
    cuerpo = e.substr(fin + 4, largo);
    usados = fin + 4 + largo;
    return true;
}

std::vector<Usuario> cargar_usuarios(const Opciones& o) {
    auto r = ConexionBd::abrir(o.pg);
    if (!r) {
        std::cerr << "carga: " << r.error() << "\n";
        std::exit(1);
    }
    auto& bd = **r;
    auto f = bd.ejecutar(
        "select u.id::text, u.email, m.sedeta_id::text from auth.users u "
        "join public.miembros m on m.usuario_id = u.id where u.email like 'banco%' "
        "order by u.email limit $1",
        {std::to_string(o.usuarios)});
    if (!f) {
        std::cerr << "carga: " << f.error().mensaje << "\n";
        std::exit(1);
    }
    std::vector<Usuario> us;
    std::map<long long, std::vector<int>> por_sedeta;
    auto ahora = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    for (auto& fila : f->filas) {
        Usuario u;
        u.uid = *fila[0];
        u.sedeta = std::atoll(fila[2]->c_str());
        nlohmann::json claims = {{"aud", "authenticated"},
                                 {"exp", ahora + 7200},
                                 {"iat", ahora},
                                 {"sub", u.uid},
                                 {"email", *fila[1]},
                                 {"role", "authenticated"},
                                 {"session_id", "00000000-0000-0000-0000-000000000000"}};
        u.token = servicio::jwt::firmar(claims.dump(), o.secreto);
        por_sedeta[u.sedeta].push_back(static_cast<int>(us.size()));
        us.push_back(std::move(u));
    }
    for (auto& [s, miembros] : por_sedeta) {
        for (int i : miembros) {
            for (int j : miembros) {
                if (i != j) {
                    us[static_cast<std::size_t>(i)].colegas.push_back(j);
                }
            }
        }
    }
    if (static_cast<int>(us.size()) < o.usuarios) {
        std::cerr << "carga: only " << us.size() << " bench users in the database\n";
        std::exit(1);
    }
    return us;
}

double percentil(std::vector<double>& v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::size_t k = static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k];
}

int carga(const Opciones& o) {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    auto us = cargar_usuarios(o);
    int nconex = o.conexiones > 0 ? std::min(o.conexiones, o.usuarios) : o.usuarios;
    std::vector<Conexion> cs(static_cast<std::size_t>(nconex));
    int ep = epoll_create1(0);
    for (std::size_t i = 0; i < cs.size(); ++i) {
        cs[i].fd = conectar(o, static_cast<int>(i));
        if (cs[i].fd < 0) {
            std::cerr << "carga: cannot connect to " << o.servicio << "\n";
            return 1;
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = i;
        epoll_ctl(ep, EPOLL_CTL_ADD, cs[i].fd, &ev);
    }
    // The clients that are not measured, each polling as the first user.
    std::vector<Intrusa> is(static_cast<std::size_t>(o.rafagas + o.sordas));
    const std::string sondeo_intrusa =
        peticion_http(o, "GET", ruta_sondeo(us[0]), us[0].token, "", nullptr);
    for (std::size_t j = 0; j < is.size(); ++j) {
        Intrusa& x = is[j];
        x.fd = conectar(o, static_cast<int>(cs.size() + j));
        if (x.fd < 0) {
            std::cerr << "carga: cannot connect to " << o.servicio << "\n";
            return 1;
        }
        x.sorda = static_cast<int>(j) >= o.rafagas;
        int lote = x.sorda ? 4096 : 32;
        for (int k = 0; k < lote; ++k) {
            x.lote += sondeo_intrusa;
        }
        fcntl(x.fd, F_SETFL, fcntl(x.fd, F_GETFL) | O_NONBLOCK);
        epoll_event ev{};
        ev.events = x.sorda ? EPOLLOUT : EPOLLIN | EPOLLOUT;
        ev.data.u64 = cs.size() + j;
        epoll_ctl(ep, EPOLL_CTL_ADD, x.fd, &ev);
    }
    long intrusas_respondidas = 0;
    std::mt19937 azar(42);
    auto cmp = [](const Peticion& a, const Peticion& b) { return a.debida > b.debida; };
    std::priority_queue<Peticion, std::vector<Peticion>, decltype(cmp)> agenda(cmp);
    auto inicio = Reloj::now();
    std::uniform_int_distribution<int> fase(0, o.periodo_ms - 1);
    std::uniform_int_distribution<int> fase_envio(0, o.envio * 1000 - 1);
    for (int i = 0; i < o.usuarios; ++i) {
        agenda.push({inicio + std::chrono::milliseconds(fase(azar)), i, Tipo::Sondeo, {}});
        agenda.push({inicio + std::chrono::milliseconds(fase_envio(azar)), i, Tipo::Envio, {}});
    }
    std::size_t ocupadas = 0;
    std::map<Tipo, std::vector<double>> lat;
    long errores = 0;
    long enviados = 0;
    auto fin = inicio + std::chrono::seconds(o.duracion);
    // The first seconds warm up (connections, caches) and are not counted.
    auto medir_desde = inicio + std::chrono::seconds(std::min(3, o.duracion / 4));

    auto despachar = [&](Conexion& c, Peticion p) {
        const Usuario& u = us[static_cast<std::size_t>(p.usuario)];
        if (p.tipo == Tipo::Sondeo) {
            c.salida = peticion_http(o, "GET", ruta_sondeo(u), u.token, "", nullptr);
        } else if (p.tipo == Tipo::Envio) {
            const Usuario& d = us[static_cast<std::size_t>(u.colegas[azar() % u.colegas.size()])];
            nlohmann::json b = {{"de", u.uid},
                                {"para", d.uid},
                                {"tipo", "mensaje"},
                                {"texto", "aviso de prueba"},
                                {"sedeta_id", u.sedeta}};
            c.salida =
                peticion_http(o, "POST", "/rest/v1/mensajes", u.token, b.dump(), "return=minimal");
        } else {
            c.salida = peticion_http(
                o, "PATCH", "/rest/v1/mensajes?id=in.(" + p.cuerpo_extra + ")&para=eq." + u.uid,
                u.token, R"({"entregado":true})", "return=minimal");
        }
        c.enviado = 0;
        c.ocupada = true;
        ++ocupadas;
        c.actual = std::move(p);
        while (c.enviado < c.salida.size()) {
            ssize_t n = ::send(c.fd, c.salida.data() + c.enviado, c.salida.size() - c.enviado,
                               MSG_NOSIGNAL);
            if (n <= 0) {
                ++errores;
                break;
            }
            c.enviado += static_cast<std::size_t>(n);
        }
        ++enviados;
    };
    // Each request goes to its user's own connection, after the one in flight.
    auto encolar = [&](Peticion p) {
        Conexion& c = cs[static_cast<std::size_t>(p.usuario % nconex)];
        if (c.ocupada) {
            c.cola.push_back(std::move(p));
        } else {
            despachar(c, std::move(p));
        }
    };
    auto atender_intrusa = [&](Intrusa& x, uint32_t ev) {
        if (ev & EPOLLIN) {
            char buf[65536];
            ssize_t r;
            while ((r = ::recv(x.fd, buf, sizeof buf, 0)) > 0) {
                x.entrada.append(buf, static_cast<std::size_t>(r));
            }
            int estado;
            std::string cuerpo;
            std::size_t usados;
            std::size_t desde = 0;
            while (x.en_vuelo > 0 &&
                   respuesta_completa(x.entrada.substr(desde), estado, cuerpo, usados)) {
                desde += usados;
                --x.en_vuelo;
                ++intrusas_respondidas;
            }
            x.entrada.erase(0, desde);
        }
        if (x.en_vuelo == 0 || x.sorda || x.enviado > 0) {
            if (x.enviado == 0 && !x.sorda) {
                x.en_vuelo = 32;
            }
            while (x.enviado < x.lote.size()) {
                ssize_t n = ::send(x.fd, x.lote.data() + x.enviado, x.lote.size() - x.enviado,
                                   MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                x.enviado += static_cast<std::size_t>(n);
            }
            if (x.enviado == x.lote.size()) {
                x.enviado = 0;
                if (!x.sorda) {
                    epoll_event e{};
                    e.events = EPOLLIN;
                    e.data.u64 = cs.size() + static_cast<std::size_t>(&x - is.data());
                    epoll_ctl(ep, EPOLL_CTL_MOD, x.fd, &e);
                }
            } else if (!x.sorda) {
                epoll_event e{};
                e.events = EPOLLIN | EPOLLOUT;
                e.data.u64 = cs.size() + static_cast<std::size_t>(&x - is.data());
                epoll_ctl(ep, EPOLL_CTL_MOD, x.fd, &e);
            }
        }
    };

    std::vector<epoll_event> eventos(1024);
    while (Reloj::now() < fin || ocupadas > 0) {
        auto ahora = Reloj::now();
        if (ahora > fin + std::chrono::seconds(10)) {
            break;
        }
        if (ahora >= fin && !is.empty()) {
            for (auto& x : is) {
                ::close(x.fd);
            }
            is.clear();
        }
        while (ahora < fin && !agenda.empty() && agenda.top().debida <= ahora) {
            encolar(agenda.top());
            agenda.pop();
        }
        int n = epoll_wait(ep, eventos.data(), static_cast<int>(eventos.size()), 1);
        for (int k = 0; k < n; ++k) {
            std::size_t i = eventos[k].data.u64;
            if (i >= cs.size()) {
                if (i - cs.size() < is.size()) {
                    atender_intrusa(is[i - cs.size()], eventos[k].events);
                }
                continue;
            }
            Conexion& c = cs[i];
            char buf[65536];
            ssize_t r = ::recv(c.fd, buf, sizeof buf, 0);
            if (r <= 0) {
                std::cerr << "carga: the service closed a connection\n";
                return 1;
            }
            c.entrada.append(buf, static_cast<std::size_t>(r));
            int estado = 0;
            std::string cuerpo;
            std::size_t usados = 0;
            if (!c.ocupada || !respuesta_completa(c.entrada, estado, cuerpo, usados)) {
                continue;
            }
            c.entrada.erase(0, usados);
            auto t = Reloj::now();
            Peticion p = std::move(c.actual);
            c.ocupada = false;
            --ocupadas;
            if (estado < 200 || estado > 299) {
                ++errores;
                if (errores < 5) {
                    std::cerr << "carga: status " << estado << ": " << cuerpo.substr(0, 200)
                              << "\n";
                }
            }
            if (p.debida >= medir_desde) {
                lat[p.tipo].push_back(
                    std::chrono::duration<double, std::milli>(t - p.debida).count());
            }
            if (p.tipo == Tipo::Sondeo) {
                // Mark what arrived, then poll again 3 s after this poll was due.
                std::string ids;
                std::size_t pos = 0;
                while ((pos = cuerpo.find("{\"id\":", pos)) != std::string::npos) {
                    pos += 6;
                    std::size_t f = cuerpo.find(',', pos);
                    if (!ids.empty())
                        ids += ',';
                    ids.append(cuerpo, pos, f - pos);
                }
                if (!ids.empty()) {
                    c.cola.push_front({t, p.usuario, Tipo::Marca, ids});
                }
                agenda.push({p.debida + std::chrono::milliseconds(o.periodo_ms),
                             p.usuario,
                             Tipo::Sondeo,
                             {}});
            } else if (p.tipo == Tipo::Envio) {
                agenda.push({p.debida + std::chrono::seconds(o.envio), p.usuario, Tipo::Envio, {}});
            }
            if (!c.cola.empty()) {
                Peticion siguiente = std::move(c.cola.front());
                c.cola.pop_front();
                despachar(c, std::move(siguiente));
            }
        }
    }
    std::vector<double> todas;
    for (auto& [t, v] : lat) {
        todas.insert(todas.end(), v.begin(), v.end());
    }
    double segundos = o.duracion - std::chrono::duration<double>(medir_desde - inicio).count();
    std::printf("usuarios=%d conexiones=%d peticiones=%zu (%.0f/s) errores=%ld\n", o.usuarios,
                nconex, todas.size(), static_cast<double>(todas.size()) / segundos, errores);
    if (o.rafagas + o.sordas > 0) {
        std::printf("  rafagas=%d sordas=%d: %ld of their polls answered (%.0f/s)\n", o.rafagas,
                    o.sordas, intrusas_respondidas,
                    static_cast<double>(intrusas_respondidas) / o.duracion);
    }
    const char* nombres[] = {"sondeo", "envio", "marca"};
    for (auto& [t, v] : lat) {
        std::printf("  %-7s n=%-7zu p50=%.2f ms p90=%.2f ms p99=%.2f ms max=%.2f ms\n",
                    nombres[static_cast<int>(t)], v.size(), percentil(v, 50), percentil(v, 90),
                    percentil(v, 99), percentil(v, 100));
    }
    double p99 = percentil(todas, 99);
    std::printf("  todas   p50=%.2f ms p99=%.2f ms\n", percentil(todas, 50), p99);
    std::printf("RESULTADO usuarios=%d rafagas=%d sordas=%d p99_ms=%.2f errores=%ld\n", o.usuarios,
                o.rafagas, o.sordas, p99, errores);
    if (o.usuarios >= 10'000 && o.rafagas == 0 && o.sordas == 0) {
        std::printf("OBJETIVO p99 < 100 ms a 10.000 usuarios en cuatro procesadores: %s\n",
                    p99 < 100 && errores == 0 ? "cumplido" : "no cumplido");
    }
    return 0;
}

// The connection string of the bench's database, as the service's role.
std::string dsn_autenticador(const Opciones& o) {
    std::string dsn = o.pg;
    if (auto k = dsn.find("user=postgres"); k != std::string::npos) {
        dsn.replace(k, 13, "user=authenticator");
    }
    return dsn;
}

// The service's own statements for a poll of `u`, as its worker sends them:
// the settings of the request, then the select.
std::vector<servicio::Sentencia> sentencias_del_sondeo(const Opciones& o, ConexionBd& bd,
                                                       const Usuario& u) {
    auto cat = *servicio::Catalogo::cargar(bd, "public");
    std::string consulta = ruta_sondeo(u).substr(ruta_sondeo(u).find('?') + 1);
    auto c = *servicio::analizar_consulta(consulta);
    auto s = *servicio::sql_leer(*cat, *cat->tabla("mensajes"), c, 1000);
    auto claims = nlohmann::json::parse(*servicio::cripto::desde_base64url(
        u.token.substr(u.token.find('.') + 1, u.token.rfind('.') - u.token.find('.') - 1)));
    nlohmann::json cabeceras = {{"host", o.servicio},
                                {"apikey", o.clave},
                                {"content-type", "application/json"},
                                {"authorization", "Bearer " + u.token}};
    servicio::Sentencia id{
        "select set_config('transaction_read_only', 'on', true), "
        "set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
        "set_config('request.method', $3, true), set_config('request.path', $4, true), "
        "set_config('request.headers', $5, true)",
        {std::string("authenticated"), claims.dump(), std::string("GET"),
         std::string("/rest/v1/mensajes"), cabeceras.dump()}};
    return {id, s};
}

// One request at a time: a poll through HTTP, and the same statements the
// service sends, straight to PostgreSQL. The two alternate in rounds, so that
// whatever else the machine is doing weighs on both alike.
int sobrecoste(const Opciones& o) {
    auto us = cargar_usuarios(o);
    const Usuario& u = us[0];
    int fd = conectar(o);
    if (fd < 0) {
        std::cerr << "carga: cannot connect\n";
        return 1;
    }
    std::string pet = peticion_http(o, "GET", ruta_sondeo(u), u.token, "", nullptr);
    auto por_http = [&]() -> double {
        auto t0 = Reloj::now();
        (void)!::send(fd, pet.data(), pet.size(), MSG_NOSIGNAL);
        int estado;
        std::string cuerpo;
        std::size_t usados;
        std::string entrada;
        while (!respuesta_completa(entrada, estado, cuerpo, usados)) {
            char buf[65536];
            ssize_t r = ::recv(fd, buf, sizeof buf, 0);
            if (r <= 0) {
                std::cerr << "carga: the service closed the connection\n";
                std::exit(1);
            }
            entrada.append(buf, static_cast<std::size_t>(r));
        }
        return std::chrono::duration<double, std::milli>(Reloj::now() - t0).count();
    };

    auto r = ConexionBd::abrir(dsn_autenticador(o));
    if (!r) {
        std::cerr << "carga: " << r.error() << "\n";
        return 1;
    }
    auto& bd = **r;
    auto sentencias = sentencias_del_sondeo(o, bd, u);
    auto directo = [&]() -> double {
        auto t0 = Reloj::now();
        auto res = bd.transaccion(true, sentencias);
        if (!res) {
            std::cerr << "carga: " << res.error().mensaje << "\n";
            std::exit(1);
        }
        return std::chrono::duration<double, std::milli>(Reloj::now() - t0).count();
    };
    std::vector<double> http, sql;
    for (int ronda = 0; ronda < 10; ++ronda) {
        for (int i = 0; i < o.veces / 10; ++i) {
            http.push_back(por_http());
        }
        for (int i = 0; i < o.veces / 10; ++i) {
            sql.push_back(directo());
        }
    }
    ::close(fd);
    double mh = percentil(http, 50);
    double ms = percentil(sql, 50);
    std::printf("sondeo por HTTP: mediana %.3f ms; mismas sentencias directas: mediana %.3f ms\n",
                mh, ms);
    std::printf("RESULTADO sobrecoste_mediana_ms=%.3f\n", mh - ms);
    return 0;
}

// Throughput, each side as fast as it goes: `conexiones` HTTP connections
// (one user each) that send their next poll as soon as the last is
// answered, against `directas` connections to PostgreSQL that send the very
// same statements the service sends for each poll. The two alternate in
// rounds of `duracion` seconds, so that the machine's other load weighs on
// both alike.
int rendimiento(const Opciones& o) {
    auto us = cargar_usuarios(o);
    int nconex = o.conexiones > 0 ? o.conexiones : 64;
    int ndirectas = o.directas > 0 ? o.directas : nconex;
    std::vector<std::unique_ptr<ConexionBd>> bds;
    std::vector<std::vector<servicio::Sentencia>> sentencias;
    for (int i = 0; i < ndirectas; ++i) {
        auto r = ConexionBd::abrir(dsn_autenticador(o));
        if (!r) {
            std::cerr << "carga: " << r.error() << "\n";
            return 1;
        }
        sentencias.push_back(
            sentencias_del_sondeo(o, **r, us[static_cast<std::size_t>(i) % us.size()]));
        bds.push_back(std::move(*r));
    }
    // The HTTP side's connections once the straight side is ready: the
    // service closes a connection that sends nothing within its request
    // timeout.
    std::vector<std::string> pets;
    std::vector<int> fds;
    for (int i = 0; i < nconex; ++i) {
        const Usuario& u = us[static_cast<std::size_t>(i) % us.size()];
        pets.push_back(peticion_http(o, "GET", ruta_sondeo(u), u.token, "", nullptr));
        int fd = conectar(o);
        if (fd < 0) {
            std::cerr << "carga: cannot connect\n";
            return 1;
        }
        fds.push_back(fd);
    }
    // Each side alike: a thread per connection that sends one request, waits
    // for its answer and sends the next, until the round's end; the
    // requests answered a second.
    auto por_segundo = [&](std::size_t conexiones, const std::function<void(std::size_t)>& una) {
        std::atomic<long> hechas{0};
        auto t0 = Reloj::now();
        auto fin = t0 + std::chrono::seconds(o.duracion);
        std::vector<std::thread> hilos;
        for (std::size_t i = 0; i < conexiones; ++i) {
            hilos.emplace_back([&, i] {
                while (Reloj::now() < fin) {
                    una(i);
                    hechas.fetch_add(1);
                }
            });
        }
        for (auto& h : hilos) {
            h.join();
        }
        return static_cast<double>(hechas.load()) /
               std::chrono::duration<double>(Reloj::now() - t0).count();
    };
    std::vector<std::string> entradas(fds.size());
    auto por_http = [&] {
        return por_segundo(fds.size(), [&](std::size_t i) {
            (void)!::send(fds[i], pets[i].data(), pets[i].size(), MSG_NOSIGNAL);
            int estado;
            std::string cuerpo;
            std::size_t usados;
            while (!respuesta_completa(entradas[i], estado, cuerpo, usados)) {
                char buf[65536];
                ssize_t r = ::recv(fds[i], buf, sizeof buf, 0);
                if (r <= 0) {
                    std::cerr << "carga: the service closed a connection\n";
                    std::exit(1);
                }
                entradas[i].append(buf, static_cast<std::size_t>(r));
            }
            entradas[i].erase(0, usados);
            if (estado != 200) {
                std::cerr << "carga: status " << estado << "\n";
                std::exit(1);
            }
        });
    };
    auto directo = [&] {
        return por_segundo(bds.size(), [&](std::size_t i) {
            auto res = bds[i]->transaccion(true, sentencias[i]);
            if (!res) {
                std::cerr << "carga: " << res.error().mensaje << "\n";
                std::exit(1);
            }
        });
    };
    double total_http = 0;
    double total_directo = 0;
    for (int ronda = 0; ronda < o.rondas; ++ronda) {
        double h = por_http();
        double d = directo();
        std::printf(
            "  ronda %d: servicio %.0f sondeos/s (%d conexiones HTTP), directo %.0f/s "
            "(%d conexiones a PostgreSQL)\n",
            ronda + 1, h, nconex, d, ndirectas);
        total_http += h;
        total_directo += d;
    }
    for (int fd : fds) {
        ::close(fd);
    }
    std::printf("RESULTADO rendimiento servicio=%.0f/s directo=%.0f/s razon=%.3f\n",
                total_http / o.rondas, total_directo / o.rondas, total_http / total_directo);
    std::printf("OBJETIVO razon >= 0.6 de las mismas sentencias directas: %s\n",
                total_http / total_directo >= 0.6 ? "cumplido" : "no cumplido");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Opciones o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto sig = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "carga: " << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--servicio")
            o.servicio = sig();
        else if (a == "--pg")
            o.pg = sig();
        else if (a == "--secreto")
            o.secreto = sig();
        else if (a == "--clave")
            o.clave = sig();
        else if (a == "--usuarios")
            o.usuarios = std::stoi(sig());
        else if (a == "--duracion")
            o.duracion = std::stoi(sig());
        else if (a == "--conexiones")
            o.conexiones = std::stoi(sig());
        else if (a == "--envio")
            o.envio = std::stoi(sig());
        else if (a == "--rafagas")
            o.rafagas = std::stoi(sig());
        else if (a == "--sordas")
            o.sordas = std::stoi(sig());
        else if (a == "--veces")
            o.veces = std::stoi(sig());
        else if (a == "--sobrecoste")
            o.sobrecoste = true;
        else if (a == "--rendimiento")
            o.rendimiento = true;
        else if (a == "--directas")
            o.directas = std::stoi(sig());
        else if (a == "--rondas")
            o.rondas = std::stoi(sig());
        else {
            std::cerr << "carga: unknown option " << a << "\n";
            return 2;
        }
    }
    if (o.rendimiento) {
        return rendimiento(o);
    }
    return o.sobrecoste ? sobrecoste(o) : carga(o);
}
