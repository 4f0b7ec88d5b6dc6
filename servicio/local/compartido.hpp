// What every event loop shares, behind one lock where it changes.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "ajustes.hpp"
#include "catalogo.hpp"
#include "limitador.hpp"

namespace servicio {

// What every event loop shares: the settings, the rate limits and the catalogue.
class Compartido {
public:
    explicit Compartido(Ajustes a);
    const Ajustes& ajustes() const { return ajustes_; }
    Limitador& limite_acceso() { return acceso_; }
    Limitador& limite_renovacion() { return renovacion_; }
    // The key refresh tokens are derived with (from the JWT secret).
    const std::string& clave_refresco() const { return clave_refresco_; }

    std::shared_ptr<const Catalogo> catalogo();
    void poner_catalogo(std::shared_ptr<const Catalogo> c);
    // Whether enough time passed since the last load to read it again (after
    // a name was not found: the schema may have changed since).
    bool puede_recargar();

private:
    Ajustes ajustes_;
    Limitador acceso_;
    Limitador renovacion_;
    std::string clave_refresco_;
    std::mutex m_;
    std::shared_ptr<const Catalogo> catalogo_;
    std::chrono::steady_clock::time_point cargado_{};
};

}  // namespace servicio
