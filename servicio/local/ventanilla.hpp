// One event loop's handler (`Ventanilla`): answers at once what needs no
// database, runs a REST request's statements on a connection lent by the
// shared set without blocking the loop, and hands the rest (sign-in work,
// a catalogue to read again) to the worker pools.
#pragma once

#include <chrono>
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
    // A connection lent to this loop, the request on it, and the socket
    // watched for it.
    struct Prestada {
        std::shared_ptr<EnCurso> e;
        int fd = -1;
        uint32_t vigilados = 0;
        Reloj::time_point limite;  // the database must have answered by then
    };
    // Waits for its turn and a connection of the shared set; the
    // connection comes back through the loop's mailbox.
    void pedir(const std::shared_ptr<EnCurso>& e);
    void empezar(const std::shared_ptr<EnCurso>& e, ConexionBd* c);
    void avanzar(ConexionBd* c);
    // The connection leaves this loop's books and goes back to the set.
    void soltar(ConexionBd* c, const std::string& llamante);
    void terminar(const std::shared_ptr<EnCurso>& e, ConexionBd::Acabada a);
    void acabar(const std::shared_ptr<EnCurso>& e, Respuesta r);
    // Cuts the connections whose database has not answered in time.
    void vencer();

    Compartido& c_;
    RepartoBd& reparto_;
    Despachador& piscinas_;
    Vigia& bucle_;
    Vigia::Correo correo_;
    bool venciendo_ = false;  // vencer() is called at the loop's every check
    std::unordered_map<ConexionBd*, Prestada> prestadas_;
    TokensVistos tokens_;
};

}  // namespace servicio
