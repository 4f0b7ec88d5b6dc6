// A worker's handler state: its database connection, opened on first
// use or again after a loss, and the catalogue kept up to date through it.
#include "errores.hpp"
#include "servicio.hpp"

namespace servicio {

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
