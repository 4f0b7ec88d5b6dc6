// The per-address rate limiter (`Limitador`).
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace servicio {

// Requests allowed per client address: a bucket of `limite` tokens that
// refills evenly over `ventana` seconds, as the hosted service limits its
// sign-ins, sign-ups and token refreshes.
class Limitador {
public:
    Limitador(int limite, int ventana_s) : limite_(limite), ventana_s_(ventana_s) {}
    bool permitir(const std::string& direccion);

private:
    struct Cubo {
        double fichas;
        std::chrono::steady_clock::time_point visto;
    };
    int limite_;
    int ventana_s_;
    std::mutex m_;
    std::unordered_map<std::string, Cubo> cubos_;
    std::chrono::steady_clock::time_point ultima_limpieza_{};
};

}  // namespace servicio
