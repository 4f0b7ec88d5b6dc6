// A loop's handler (`Ventanilla`): REST statements on a lent connection,
// driven by the loop's own epoll; everything else answered at once or
// handed to a pool.
//
// While every shared connection is busy, a request that has answered
// quickly every time of late goes behind others like it on a connection
// this loop already holds, in the same pipeline, instead of
// waiting for a connection of its own: the database then reads and answers
// several requests a turn. A request that is slow, or not yet known, runs
// alone, so that no quick one waits behind it.
#include "ventanilla.hpp"

#include <sys/epoll.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "errores.hpp"

namespace servicio {

namespace {

// Requests in flight on one connection at most, and requests one lending
// of a connection takes at most: then it goes back, for the requests
// waiting for a connection of their own.
constexpr std::size_t kProfundidad = 8;
constexpr std::size_t kPorPrestamo = 16;
// What counts as a quick answer, and how many in a row make a request's
// statements known to be quick.
constexpr auto kRapida = std::chrono::milliseconds(5);
constexpr unsigned kVecesRapida = 8;
// Requests whose speed is kept, at most.
constexpr std::size_t kMaxRegistro = 16384;

// The request's statements and their values, as one key: a request is
// known to be quick only by the very same request answering quickly (a
// page's poll, sent every few seconds), so that a statement made quick with
// some values cannot go behind others with values that make it slow.
uint64_t clave_de(const PlanRest& plan) {
    std::string k;
    for (const auto& s : plan.sentencias) {
        k += s.sql;
        k += '\0';
        for (const auto& v : s.parametros) {
            if (v) {
                k += 'v';
                k += std::to_string(v->size());
                k += ':';
                k += *v;
            } else {
                k += 'n';
            }
        }
    }
    return std::hash<std::string>{}(k);
}

}  // namespace

struct Ventanilla::EnCurso {
    Peticion peticion;
    Responder responder;
    Abandono abandonada;
    std::string llamante;
    PlanRest plan;
    uint64_t clave = 0;
    bool rapida = false;
};

Ventanilla::Ventanilla(Compartido& c, RepartoBd& reparto, Despachador& piscinas, Vigia& bucle)
    : c_(c), reparto_(reparto), piscinas_(piscinas), bucle_(bucle), correo_(bucle.correo()) {}

void Ventanilla::atender(Peticion p, Responder responder, Abandono abandonada) {
    Destino d = clasificar(c_.ajustes(), p, &tokens_);
    if (auto* r = std::get_if<Respuesta>(&d)) {
        rematar(p, *r);
        responder(std::move(*r));
        return;
    }
    auto* rest = std::get_if<ParaRest>(&d);
    if (!rest) {
        piscinas_.atender(std::move(p), std::move(responder), std::move(abandonada));
        return;
    }
    PasoRest paso = planear_rest(c_.catalogo(), c_.puede_recargar(), c_.ajustes(), p, rest->id);
    if (std::holds_alternative<FaltaCatalogo>(paso)) {
        // Reading the catalogue again blocks: a worker's job.
        piscinas_.atender(std::move(p), std::move(responder), std::move(abandonada));
        return;
    }
    if (auto* r = std::get_if<Respuesta>(&paso)) {
        rematar(p, *r);
        responder(std::move(*r));
        return;
    }
    auto e = std::make_shared<EnCurso>();
    e->llamante = !rest->id.sub.empty() ? "usuario " + rest->id.sub : "dirección " + p.direccion;
    e->peticion = std::move(p);
    e->responder = std::move(responder);
    e->abandonada = std::move(abandonada);
    e->plan = std::move(std::get<PlanRest>(paso));
    e->clave = clave_de(e->plan);
    e->rapida = rapida(e->clave);
    if (ConexionBd* c = detras_de_cual(*e); c && reparto_.sumar(e->llamante)) {
        enviar(e, c, prestadas_.at(c));
        return;
    }
    // A connection lent at once starts the request at once, so that the
    // requests read in the same turn can go behind it. One lent later, maybe
    // on another loop's thread, starts it on this one's, at the end of its
    // turn.
    struct AlPedir {
        std::thread::id hilo = std::this_thread::get_id();
        bool pidiendo = true;  // read only on `hilo`
        ConexionBd* prestada = nullptr;
        bool sin_conexion = false;
    };
    auto al_pedir = std::make_shared<AlPedir>();
    std::weak_ptr<Ventanilla> yo = weak_from_this();
    auto encargo = reparto_.pedir(e->llamante, [yo, e, al_pedir, correo = correo_](ConexionBd* c) {
        if (std::this_thread::get_id() == al_pedir->hilo && al_pedir->pidiendo) {
            al_pedir->prestada = c;
            al_pedir->sin_conexion = !c;
            return;
        }
        correo([yo, e, c] {
            if (auto v = yo.lock()) {
                v->empezar(e, c);
            }
        });
    });
    al_pedir->pidiendo = false;
    if (encargo != Piscina::Encargo::Aceptado) {
        e->responder(rechazo(false, encargo));
    } else if (al_pedir->prestada || al_pedir->sin_conexion) {
        empezar(e, al_pedir->prestada);
    }
}

ConexionBd* Ventanilla::detras_de_cual(const EnCurso& e) {
    if (!e.rapida || prestadas_.empty() || reparto_.hay_libres()) {
        return nullptr;
    }
    auto ahora = Reloj::now();
    ConexionBd* mejor = nullptr;
    std::size_t menos = kProfundidad;
    for (auto& [c, p] : prestadas_) {
        // Behind quick requests only, and not behind one that has been
        // answering for long: it may be slow this time.
        if (p.tomadas < kPorPrestamo && p.cola.size() < menos && ahora - p.desde < kRapida &&
            std::all_of(p.cola.begin(), p.cola.end(), [](const auto& o) { return o->rapida; })) {
            mejor = c;
            menos = p.cola.size();
        }
    }
    return mejor;
}

void Ventanilla::empezar(const std::shared_ptr<EnCurso>& e, ConexionBd* c) {
    if (!c) {
        // None of the shared connections works yet: a worker opens its own
        // as soon as the database takes it, and answers 503 until then.
        a_un_trabajador(e);
        return;
    }
    if (e->abandonada && e->abandonada->load()) {
        reparto_.devolver(e->llamante, c);  // its client is gone
        return;
    }
    c->olvidar_perdida();
    Prestada& p = prestadas_[c];
    if (!enviar(e, c, p)) {
        return;
    }
    std::weak_ptr<Ventanilla> yo = weak_from_this();
    if (!bucle_.vigilar_fd(c->socket(), p.vigilados, [yo, c] {
            if (auto v = yo.lock()) {
                v->avanzar(c);
            }
        })) {
        // Not watched, it could never be answered: wait for it here.
        auto hechas = c->esperar();
        prestadas_.erase(c);
        reparto_.devolver(e->llamante, c);
        terminar(e, std::move(hechas.back()));
    }
}

bool Ventanilla::enviar(const std::shared_ptr<EnCurso>& e, ConexionBd* c, Prestada& p) {
    bool primera = p.cola.empty();
    if (!c->enviar(e->plan.solo_lectura, e->plan.sentencias)) {
        // The connection broke as it was sent. When running it again does
        // nothing twice, a worker runs it on a connection of its own.
        ErrorBd error = c->error_de_conexion();
        Perdida perdida = c->perdida();
        c->olvidar_perdida();
        if (primera) {
            prestadas_.erase(c);  // (`p` with it)
            reparto_.devolver(e->llamante, c);
        } else {
            reparto_.acabar(e->llamante);  // those in flight see the break too
        }
        if (se_puede_repetir(e->peticion, perdida)) {
            a_un_trabajador(e);
        } else {
            acabar(e, responder_rest(e->plan, std::unexpected(error)));
        }
        return false;
    }
    if (primera) {
        p.desde = Reloj::now();
    }
    p.cola.push_back(e);
    ++p.tomadas;
    if (primera) {
        p.vigilados = eventos_de(*c);  // watched by the caller
    } else {
        vigilar_segun(c, p);
    }
    return true;
}

uint32_t Ventanilla::eventos_de(const ConexionBd& c) {
    return c.por_escribir() ? EPOLLIN | EPOLLOUT : EPOLLIN;
}

void Ventanilla::vigilar_segun(ConexionBd* c, Prestada& p) {
    uint32_t quiere = eventos_de(*c);
    if (quiere != p.vigilados && bucle_.cambiar_fd(c->socket(), quiere)) {
        p.vigilados = quiere;
    }
}

void Ventanilla::avanzar(ConexionBd* c) {
    auto it = prestadas_.find(c);
    if (it == prestadas_.end()) {
        return;
    }
    Prestada& p = it->second;
    auto hechas = c->avanzar();
    if (hechas.empty()) {
        vigilar_segun(c, p);
        return;
    }
    // First the books (the connection given back once nothing is left in
    // flight on it), then the answers.
    auto ahora = Reloj::now();
    std::vector<std::shared_ptr<EnCurso>> acabadas;
    for (std::size_t i = 0; i < hechas.size(); ++i) {
        auto e = std::move(p.cola.front());
        p.cola.pop_front();
        anotar_tiempo(e->clave, ahora - p.desde);
        p.desde = ahora;
        acabadas.push_back(std::move(e));
    }
    bool vacia = p.cola.empty();
    if (vacia) {
        bucle_.olvidar_fd(c->socket());
        prestadas_.erase(it);
        c->olvidar_perdida();
    }
    std::vector<const std::string*> llamantes;
    llamantes.reserve(acabadas.size());
    for (const auto& e : acabadas) {
        llamantes.push_back(&e->llamante);
    }
    reparto_.acabar(llamantes, vacia ? c : nullptr);
    for (std::size_t i = 0; i < acabadas.size(); ++i) {
        terminar(acabadas[i], std::move(hechas[i]));
    }
}

void Ventanilla::terminar(const std::shared_ptr<EnCurso>& e, ConexionBd::Acabada a) {
    if (a.perdida != Perdida::Ninguna && se_puede_repetir(e->peticion, a.perdida)) {
        // The connection broke under it and running it again does nothing
        // twice: once more, on a worker's connection.
        a_un_trabajador(e);
        return;
    }
    acabar(e, responder_rest(e->plan, std::move(a.resultado)));
}

bool Ventanilla::rapida(uint64_t clave) const {
    auto it = rapidas_.find(clave);
    return it != rapidas_.end() && it->second >= kVecesRapida;
}

void Ventanilla::anotar_tiempo(uint64_t clave, Reloj::duration t) {
    auto it = rapidas_.find(clave);
    if (it == rapidas_.end()) {
        if (rapidas_.size() >= kMaxRegistro) {
            rapidas_.clear();  // many requests of late: start the record again
        }
        it = rapidas_.emplace(clave, 0).first;
    }
    it->second = t < kRapida ? it->second + (it->second < kVecesRapida ? 1 : 0) : 0;
}

void Ventanilla::a_un_trabajador(const std::shared_ptr<EnCurso>& e) {
    piscinas_.atender(std::move(e->peticion), std::move(e->responder), std::move(e->abandonada));
}

void Ventanilla::acabar(const std::shared_ptr<EnCurso>& e, Respuesta r) {
    rematar(e->peticion, r);
    e->responder(std::move(r));
}

}  // namespace servicio
