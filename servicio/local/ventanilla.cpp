// A loop's handler (`Ventanilla`): REST statements on a lent connection,
// driven by the loop's own epoll; everything else answered at once or
// handed to a pool.
//
// A REST request's statements take one road: the request waits for its
// caller's turn and a connection of the shared set (`RepartoBd`), which
// comes back through the loop's mailbox, whichever thread lent it; its
// settings and statements go as one pipeline up to one sync; the loop reads
// the answer when the socket is ready and gives the connection back. A
// connection holds one request at a time, so no request waits behind
// another caller's.
#include "ventanilla.hpp"

#include <sys/epoll.h>

#include <vector>

#include "errores.hpp"
#include "repeticion.hpp"

namespace servicio {

namespace {

// How long past the statement time-out the database may take to answer
// before its connection is cut and the request answered 503.
constexpr auto kMargen = std::chrono::seconds(5);

uint32_t eventos_de(const ConexionBd& c) {
    return c.por_escribir() ? EPOLLIN | EPOLLOUT : EPOLLIN;
}

}  // namespace

struct Ventanilla::EnCurso {
    Peticion peticion;
    Responder responder;
    Abandono abandonada;
    std::string llamante;
    PlanRest plan;
    bool repetida = false;  // its connection broke under it once already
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
        piscinas_.atender(std::move(p), ParaAutenticacion{}, std::move(responder),
                          std::move(abandonada));
        return;
    }
    PasoRest paso = planear_rest(c_.catalogo(), c_.puede_recargar(), c_.ajustes(), p, rest->id);
    if (std::holds_alternative<FaltaCatalogo>(paso)) {
        // Reading the catalogue again blocks: a worker's job.
        piscinas_.atender(std::move(p), std::move(*rest), std::move(responder),
                          std::move(abandonada));
        return;
    }
    if (auto* r = std::get_if<Respuesta>(&paso)) {
        rematar(p, *r);
        responder(std::move(*r));
        return;
    }
    if (!venciendo_) {
        std::weak_ptr<Ventanilla> yo = weak_from_this();
        bucle_.al_revisar([yo] {
            if (auto v = yo.lock()) {
                v->vencer();
            }
        });
        venciendo_ = true;
    }
    auto e = std::make_shared<EnCurso>();
    e->llamante = llamante(p, rest->id);
    e->peticion = std::move(p);
    e->responder = std::move(responder);
    e->abandonada = std::move(abandonada);
    e->plan = std::move(std::get<PlanRest>(paso));
    pedir(e);
}

void Ventanilla::pedir(const std::shared_ptr<EnCurso>& e) {
    std::weak_ptr<Ventanilla> yo = weak_from_this();
    RepartoBd& reparto = reparto_;
    auto encargo = reparto_.pedir(e->llamante, [yo, e, correo = correo_, &reparto](ConexionBd* c) {
        // On this loop's thread, at the end of its turn (from another
        // thread, through its mailbox).
        correo([yo, e, c, &reparto] {
            if (auto v = yo.lock()) {
                v->empezar(e, c);
            } else if (c) {
                reparto.devolver(e->llamante, c);  // the loop is gone
            }
        });
    });
    if (encargo != Encargo::Aceptado) {
        acabar(e, rechazo(false, encargo));
    }
}

void Ventanilla::empezar(const std::shared_ptr<EnCurso>& e, ConexionBd* c) {
    if (!c) {
        // None of the shared connections works: they are being opened again.
        acabar(e, sin_base_de_datos());
        return;
    }
    if (e->abandonada && e->abandonada->load()) {
        reparto_.devolver(e->llamante, c);  // its client is gone
        return;
    }
    c->olvidar_perdida();
    if (!c->enviar(e->plan.solo_lectura, e->plan.sentencias)) {
        // The connection broke as it was sent.
        ConexionBd::Acabada a{std::unexpected(c->error_de_conexion()), c->perdida()};
        c->olvidar_perdida();
        reparto_.devolver(e->llamante, c);
        terminar(e, std::move(a));
        return;
    }
    Prestada p;
    p.e = e;
    p.fd = c->socket();
    p.vigilados = eventos_de(*c);
    p.limite = Reloj::now() + ConexionBd::kTiempoSentencia + kMargen;
    std::weak_ptr<Ventanilla> yo = weak_from_this();
    if (!bucle_.vigilar_fd(p.fd, p.vigilados, [yo, c] {
            if (auto v = yo.lock()) {
                v->avanzar(c);
            }
        })) {
        // Not watched, it could never be answered: wait for it here.
        auto a = c->esperar();
        reparto_.devolver(e->llamante, c);
        terminar(e, std::move(a));
        return;
    }
    prestadas_.emplace(c, std::move(p));
}

void Ventanilla::avanzar(ConexionBd* c) {
    auto it = prestadas_.find(c);
    if (it == prestadas_.end()) {
        return;
    }
    Prestada& p = it->second;
    auto a = c->avanzar();
    if (!a) {
        uint32_t quiere = eventos_de(*c);
        if (quiere != p.vigilados && bucle_.cambiar_fd(p.fd, quiere)) {
            p.vigilados = quiere;
        }
        return;
    }
    auto e = std::move(p.e);
    soltar(c, e->llamante);
    terminar(e, std::move(*a));
}

void Ventanilla::soltar(ConexionBd* c, const std::string& llamante) {
    auto it = prestadas_.find(c);
    // A socket libpq has closed already left epoll with it.
    bucle_.olvidar_fd(it->second.fd, c->socket() != it->second.fd);
    prestadas_.erase(it);
    reparto_.devolver(llamante, c);
}

void Ventanilla::terminar(const std::shared_ptr<EnCurso>& e, ConexionBd::Acabada a) {
    if (a.perdida != Perdida::Ninguna && !e->repetida && se_puede_repetir(e->peticion, a.perdida)) {
        // The connection broke under it and running it again does nothing
        // twice: once more, on another connection, at its caller's turn.
        e->repetida = true;
        pedir(e);
        return;
    }
    acabar(e, responder_rest(e->plan, std::move(a.resultado)));
}

void Ventanilla::vencer() {
    auto ahora = Reloj::now();
    std::vector<ConexionBd*> vencidas;
    for (auto& [c, p] : prestadas_) {
        if (p.limite <= ahora) {
            vencidas.push_back(c);
        }
    }
    for (ConexionBd* c : vencidas) {
        auto e = std::move(prestadas_.at(c).e);
        c->cortar();  // closing its socket takes it out of epoll
        soltar(c, e->llamante);
        acabar(e, responder_rest(e->plan, std::unexpected(ErrorBd{
                                              "08006", "the database did not answer in time",
                                              std::nullopt, std::nullopt})));
    }
}

void Ventanilla::acabar(const std::shared_ptr<EnCurso>& e, Respuesta r) {
    rematar(e->peticion, r);
    e->responder(std::move(r));
}

}  // namespace servicio
