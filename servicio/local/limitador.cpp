// A token bucket per client address, for the rate limits of sign-in,
// sign-up and token refresh.
#include "limitador.hpp"

#include <algorithm>

namespace servicio {

bool Limitador::permitir(const std::string& direccion) {
    using namespace std::chrono;
    auto ahora = steady_clock::now();
    double por_segundo = static_cast<double>(limite_) / ventana_s_;
    std::lock_guard lk(m_);
    // Forget full buckets now and then, so that many addresses cannot grow
    // the table without end.
    if (ahora - ultima_limpieza_ > seconds(ventana_s_)) {
        ultima_limpieza_ = ahora;
        for (auto it = cubos_.begin(); it != cubos_.end();) {
            double s = duration<double>(ahora - it->second.visto).count();
            it = it->second.fichas + s * por_segundo >= limite_ ? cubos_.erase(it) : std::next(it);
        }
    }
    auto [it, nuevo] = cubos_.try_emplace(direccion, Cubo{static_cast<double>(limite_), ahora});
    Cubo& c = it->second;
    if (!nuevo) {
        double s = duration<double>(ahora - c.visto).count();
        c.fichas = std::min<double>(limite_, c.fichas + s * por_segundo);
        c.visto = ahora;
    }
    if (c.fichas < 1.0) {
        return false;
    }
    c.fichas -= 1.0;
    return true;
}

}  // namespace servicio
