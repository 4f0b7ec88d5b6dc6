// A worker's handler (`Trabajador`), with its own database connection.
#pragma once

#include <memory>

#include "base_datos.hpp"
#include "catalogo.hpp"
#include "compartido.hpp"
#include "enrutador.hpp"
#include "http_mensaje.hpp"

namespace servicio {

class Trabajador {
public:
    // `bd`: the connection opened for it at start, if any.
    explicit Trabajador(Compartido& c, std::unique_ptr<ConexionBd> bd = nullptr)
        : c_(c), bd_(std::move(bd)) {}
    // Answers a request the loop classified as going to `d`.
    Respuesta atender(const Peticion& p, const ParaTrabajador& d);

    // For the handlers: the connection (opened on first use when none was
    // given, opened again after a loss), or null.
    ConexionBd* bd();
    Compartido& compartido() { return c_; }
    // The catalogue, read again first when the last reading is old enough (a
    // request named a table or procedure that was not in it).
    std::shared_ptr<const Catalogo> catalogo_al_dia();

private:
    Respuesta encaminar(const Peticion& p, const ParaTrabajador& d);
    Compartido& c_;
    std::unique_ptr<ConexionBd> bd_;
};

}  // namespace servicio
