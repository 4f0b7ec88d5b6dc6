// How many client connections the server holds at once, in all and per
// client address, shared by every event loop: a client that opens
// connections without end takes its own share only, and the service keeps
// descriptors for the others and for its own work.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace servicio {

class CupoConexiones {
public:
    CupoConexiones(std::size_t total, std::size_t por_direccion);
    CupoConexiones(const CupoConexiones&) = delete;
    CupoConexiones& operator=(const CupoConexiones&) = delete;

    // Takes a place for a new connection from `direccion`; false when either
    // cap is reached (the connection is then to be closed).
    bool tomar(const std::string& direccion);
    // Gives back the place of a connection that was closed.
    void soltar(const std::string& direccion);

    std::size_t total() const { return total_; }
    std::size_t por_direccion() const { return por_direccion_; }

private:
    const std::size_t total_;
    const std::size_t por_direccion_;
    std::mutex m_;
    std::size_t abiertas_ = 0;
    std::unordered_map<std::string, std::size_t> por_cliente_;
};

// The caps for a descriptor limit: the total stays below `limite` by a
// reserve for the listening sockets, the database connections, and the
// files the service opens; one address may hold a quarter of the total.
// `maximo` (when not 0) bounds the total further, `maximo_direccion` (when
// not 0) sets the share of one address.
struct Cupos {
    std::size_t total;
    std::size_t por_direccion;
};
Cupos calcular_cupos(std::size_t limite_descriptores, int hilos, std::size_t maximo,
                     std::size_t maximo_direccion);

}  // namespace servicio
