// One event loop's handler (`Ventanilla`): answers at once what needs no
// database, runs a REST request's statements on a connection lent by the
// shared set without blocking the loop, and hands the rest (sign-in work,
// a catalogue to read again, a request to run again after a lost
// connection) to the worker pools.
#pragma once

#include <memory>
#include <string>

#include "despachador.hpp"
#include "http_servidor.hpp"
#include "reparto_bd.hpp"
#include "servicio.hpp"

namespace servicio {

class Ventanilla : public std::enable_shared_from_this<Ventanilla> {
public:
    Ventanilla(Compartido& c, RepartoBd& reparto, Despachador& piscinas, Vigia& bucle);
    // Called on the loop's thread, for every whole request of its connections.
    void atender(Peticion p, Responder responder, Abandono abandonada);

private:
    struct EnCurso;
    void empezar(const std::shared_ptr<EnCurso>& e, ConexionBd* c);
    void avanzar(const std::shared_ptr<EnCurso>& e);
    void acabar(const std::shared_ptr<EnCurso>& e, Respuesta r);
    // The request goes to a worker, which runs it on a connection of its own.
    void a_un_trabajador(const std::shared_ptr<EnCurso>& e);

    Compartido& c_;
    RepartoBd& reparto_;
    Despachador& piscinas_;
    Vigia& bucle_;
    Vigia::Correo correo_;
};

}  // namespace servicio
