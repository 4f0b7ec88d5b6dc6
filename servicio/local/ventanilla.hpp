// One event loop's handler (`Ventanilla`): answers at once what needs no
// database, runs a REST request's statements on a connection lent by the
// shared set without blocking the loop, and hands the rest (sign-in work,
// a catalogue to read again, a request to run again after a lost
// connection) to the worker pools.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "despachador.hpp"
#include "enrutador.hpp"
#include "http_servidor.hpp"
#include "reparto_bd.hpp"
#include "rest.hpp"
#include "tokens_vistos.hpp"

namespace servicio {

class Ventanilla : public std::enable_shared_from_this<Ventanilla> {
public:
    Ventanilla(Compartido& c, RepartoBd& reparto, Despachador& piscinas, Vigia& bucle);
    // Called on the loop's thread, for every whole request of its connections.
    void atender(Peticion p, Responder responder, Abandono abandonada);

private:
    using Reloj = std::chrono::steady_clock;
    struct EnCurso;
    // A connection lent to this loop, and the requests in flight on it in
    // the order they were sent.
    struct Prestada {
        std::deque<std::shared_ptr<EnCurso>> cola;
        uint32_t vigilados = 0;
        std::size_t tomadas = 0;  // requests sent on it since it was lent
        Reloj::time_point desde;  // since when the first in flight is being answered
    };
    void empezar(const std::shared_ptr<EnCurso>& e, ConexionBd* c);
    // A connection already lent to this loop that the request may go
    // behind, or null.
    ConexionBd* detras_de_cual(const EnCurso& e);
    // Sends the request on a connection this loop holds; false when the
    // connection broke as it was sent (the request is then answered, and a
    // connection that had nothing else in flight is given back).
    bool enviar(const std::shared_ptr<EnCurso>& e, ConexionBd* c, Prestada& p);
    // The events the connection's socket is to be watched for now, and
    // the watch brought in line with them.
    static uint32_t eventos_de(const ConexionBd& c);
    void vigilar_segun(ConexionBd* c, Prestada& p);
    void avanzar(ConexionBd* c);
    void terminar(const std::shared_ptr<EnCurso>& e, ConexionBd::Acabada a);
    void acabar(const std::shared_ptr<EnCurso>& e, Respuesta r);
    // The request goes to a worker, which runs it on a connection of its own.
    void a_un_trabajador(const std::shared_ptr<EnCurso>& e);
    // Whether the request (its statements and values) has answered
    // quickly every time of late, and the record of it.
    bool rapida(uint64_t clave) const;
    void anotar_tiempo(uint64_t clave, Reloj::duration t);

    Compartido& c_;
    RepartoBd& reparto_;
    Despachador& piscinas_;
    Vigia& bucle_;
    Vigia::Correo correo_;
    std::unordered_map<ConexionBd*, Prestada> prestadas_;
    // By request: how many times in a row it answered quickly.
    std::unordered_map<uint64_t, unsigned> rapidas_;
    TokensVistos tokens_;
};

}  // namespace servicio
