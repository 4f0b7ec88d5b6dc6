// A loop's handler (`Ventanilla`): REST statements on a lent connection,
// driven by the loop's own epoll; everything else answered at once or
// handed to a pool.
#include "ventanilla.hpp"

#include <sys/epoll.h>

#include "errores.hpp"

namespace servicio {

struct Ventanilla::EnCurso {
    Peticion peticion;
    Responder responder;
    Abandono abandonada;
    std::string llamante;
    PlanRest plan;
    ConexionBd* conexion = nullptr;
    uint32_t vigilados = 0;
};

Ventanilla::Ventanilla(Compartido& c, RepartoBd& reparto, Despachador& piscinas, Vigia& bucle)
    : c_(c), reparto_(reparto), piscinas_(piscinas), bucle_(bucle), correo_(bucle.correo()) {}

void Ventanilla::atender(Peticion p, Responder responder, Abandono abandonada) {
    Destino d = clasificar(c_.ajustes(), p);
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
    // The connection may be lent on another loop's thread: the request
    // starts on this one's, at the end of its turn.
    std::weak_ptr<Ventanilla> yo = weak_from_this();
    auto encargo = reparto_.pedir(e->llamante, [yo, e, correo = correo_](ConexionBd* c) {
        correo([yo, e, c] {
            if (auto v = yo.lock()) {
                v->empezar(e, c);
            }
        });
    });
    if (encargo != Piscina::Encargo::Aceptado) {
        e->responder(rechazo(false, encargo));
    }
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
    e->conexion = c;
    c->olvidar_perdida();
    if (!c->enviar(e->plan.solo_lectura, e->plan.sentencias)) {
        // The connection broke as it was sent. When running it again does
        // nothing twice, a worker runs it on a connection of its own.
        ErrorBd error = c->error_de_conexion();
        Perdida perdida = c->perdida();
        c->olvidar_perdida();
        e->conexion = nullptr;
        reparto_.devolver(e->llamante, c);
        if (se_puede_repetir(e->peticion, perdida)) {
            a_un_trabajador(e);
        } else {
            acabar(e, responder_rest(e->plan, error));
        }
        return;
    }
    e->vigilados = c->por_escribir() ? EPOLLIN | EPOLLOUT : EPOLLIN;
    std::weak_ptr<Ventanilla> yo = weak_from_this();
    if (!bucle_.vigilar_fd(c->socket(), e->vigilados, [yo, e] {
            if (auto v = yo.lock()) {
                v->avanzar(e);
            }
        })) {
        // Not watched, it could never be answered: wait for it here.
        auto res = c->esperar();
        e->conexion = nullptr;
        reparto_.devolver(e->llamante, c);
        acabar(e, responder_rest(e->plan, std::move(res)));
    }
}

void Ventanilla::avanzar(const std::shared_ptr<EnCurso>& e) {
    ConexionBd* c = e->conexion;
    auto res = c->avanzar();
    if (!res) {
        uint32_t quiere = c->por_escribir() ? EPOLLIN | EPOLLOUT : EPOLLIN;
        if (quiere != e->vigilados && bucle_.cambiar_fd(c->socket(), quiere)) {
            e->vigilados = quiere;
        }
        return;
    }
    bucle_.olvidar_fd(c->socket());
    Perdida perdida = c->perdida();
    c->olvidar_perdida();
    e->conexion = nullptr;
    reparto_.devolver(e->llamante, c);
    if (perdida != Perdida::Ninguna && se_puede_repetir(e->peticion, perdida)) {
        // The connection broke under it and running it again does nothing
        // twice: once more, on a worker's connection.
        a_un_trabajador(e);
        return;
    }
    acabar(e, responder_rest(e->plan, std::move(*res)));
}

void Ventanilla::a_un_trabajador(const std::shared_ptr<EnCurso>& e) {
    piscinas_.atender(std::move(e->peticion), std::move(e->responder), std::move(e->abandonada));
}

void Ventanilla::acabar(const std::shared_ptr<EnCurso>& e, Respuesta r) {
    rematar(e->peticion, r);
    e->responder(std::move(r));
}

}  // namespace servicio
