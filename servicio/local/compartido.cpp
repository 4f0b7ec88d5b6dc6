// What every event loop shares: the settings, the rate limits, the key of
// the refresh tokens and the catalogue, read again when a name was missing.
#include "compartido.hpp"

#include "cripto.hpp"

namespace servicio {

Compartido::Compartido(Ajustes a)
    : ajustes_(std::move(a)),
      acceso_(ajustes_.limite_acceso, ajustes_.ventana_limite),
      renovacion_(ajustes_.limite_renovacion, ajustes_.ventana_limite),
      clave_refresco_(cripto::hmac_sha256(ajustes_.secreto_jwt, "tembrel refresh tokens")) {}

std::shared_ptr<const Catalogo> Compartido::catalogo() {
    std::lock_guard lk(m_);
    return catalogo_;
}

void Compartido::poner_catalogo(std::shared_ptr<const Catalogo> c) {
    std::lock_guard lk(m_);
    catalogo_ = std::move(c);
    cargado_ = std::chrono::steady_clock::now();
}

bool Compartido::puede_recargar() {
    std::lock_guard lk(m_);
    return std::chrono::steady_clock::now() - cargado_ > std::chrono::seconds(2);
}

}  // namespace servicio
