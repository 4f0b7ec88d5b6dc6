// A worker's handler: a request handed to it (sign-in work, or a REST
// request that needs the catalogue read again or a connection of its own)
// run on its own database connection, opened on first use or again after
// a loss, and run once more when the connection broke under it and that
// cannot do anything twice.
#include "trabajador.hpp"

#include "autenticacion.hpp"
#include "errores.hpp"
#include "repeticion.hpp"
#include "rest.hpp"

namespace servicio {

Respuesta Trabajador::atender(const Peticion& p, const ParaTrabajador& d) {
    if (bd_) {
        bd_->olvidar_perdida();
    }
    Respuesta r = encaminar(p, d);
    if (bd_ && bd_->perdida() != Perdida::Ninguna) {
        // The connection broke under the request: once more on a new one
        // when that cannot do anything twice.
        bool repetible = se_puede_repetir(p, bd_->perdida());
        bd_->olvidar_perdida();
        if (repetible) {
            r = encaminar(p, d);
            if (bd_) {
                bd_->olvidar_perdida();
            }
        }
    }
    rematar(p, r);
    return r;
}

Respuesta Trabajador::encaminar(const Peticion& p, const ParaTrabajador& d) {
    if (const auto* rest = std::get_if<ParaRest>(&d)) {
        return atender_rest(*this, p, rest->id);
    }
    return p.ruta == "/auth/v1/signup" ? atender_registro(*this, p) : atender_token(*this, p);
}

ConexionBd* Trabajador::bd() {
    if (bd_) {
        return bd_->asegurar() ? bd_.get() : nullptr;
    }
    auto r = ConexionBd::abrir(c_.ajustes().bd);
    if (!r) {
        anotar("database connection failed: " + r.error());
        return nullptr;
    }
    bd_ = std::move(*r);
    return bd_.get();
}

std::shared_ptr<const Catalogo> Trabajador::catalogo_al_dia() {
    if (!c_.puede_recargar()) {
        return c_.catalogo();
    }
    if (ConexionBd* b = bd()) {
        auto r = Catalogo::cargar(*b, c_.catalogo() ? c_.catalogo()->esquema() : "public");
        if (r) {
            c_.poner_catalogo(*r);
        }
    }
    return c_.catalogo();
}

}  // namespace servicio
