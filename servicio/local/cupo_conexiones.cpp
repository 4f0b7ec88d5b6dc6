// The connection caps shared by every loop: how many connections in all and
// per client address, taken from the descriptor limit with a reserve.
#include "cupo_conexiones.hpp"

#include <algorithm>

namespace servicio {

CupoConexiones::CupoConexiones(std::size_t total, std::size_t por_direccion)
    : total_(std::max<std::size_t>(1, total)),
      por_direccion_(std::clamp<std::size_t>(por_direccion, 1, total_)) {}

bool CupoConexiones::tomar(const std::string& direccion) {
    std::lock_guard lk(m_);
    if (abiertas_ >= total_) {
        return false;
    }
    std::size_t& propias = por_cliente_[direccion];
    if (propias >= por_direccion_) {
        return false;
    }
    ++propias;
    ++abiertas_;
    return true;
}

void CupoConexiones::soltar(const std::string& direccion) {
    std::lock_guard lk(m_);
    auto it = por_cliente_.find(direccion);
    if (it == por_cliente_.end()) {
        return;
    }
    if (--it->second == 0) {
        por_cliente_.erase(it);
    }
    --abiertas_;
}

Cupos calcular_cupos(std::size_t limite_descriptores, int hilos, std::size_t maximo,
                     std::size_t maximo_direccion) {
    // Each loop holds a listening socket, its epoll and its database
    // connections; the rest of the reserve is for what the service opens
    // while it runs and for a tenth of the limit's headroom.
    std::size_t reserva = std::max<std::size_t>(
        128 + 8 * static_cast<std::size_t>(std::max(1, hilos)), limite_descriptores / 10);
    std::size_t total = limite_descriptores > reserva + 1 ? limite_descriptores - reserva : 1;
    if (maximo != 0) {
        total = std::min(total, maximo);
    }
    std::size_t por_direccion = maximo_direccion != 0 ? maximo_direccion : total / 4;
    return {total, std::clamp<std::size_t>(por_direccion, 1, total)};
}

}  // namespace servicio
