// The bounded HTTP/1.x request reader (`AnalizadorPeticion`).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "http_mensaje.hpp"

namespace servicio {

// Reads one HTTP/1.x request from the bytes of a connection as they arrive
// (Boost.Beast's request parser underneath). It keeps its place between
// calls, so a request costs time linear in its size however it is split.
//
// Limits: the header (request line and fields) within `max_cabeceras`
// bytes, the body within `max_cuerpo`; the chunk extensions of a chunked body
// together, each chunk line, and its trailers, each within `max_cabeceras`.
// Trailers are read and dropped: only the header's fields reach the
// application.
class AnalizadorPeticion {
public:
    enum class Estado { Incompleta, Completa, Error };

    AnalizadorPeticion(std::size_t max_cabeceras, std::size_t max_cuerpo);
    ~AnalizadorPeticion();
    AnalizadorPeticion(const AnalizadorPeticion&) = delete;
    AnalizadorPeticion& operator=(const AnalizadorPeticion&) = delete;

    // Gives the parser the bytes received and not yet taken, oldest first;
    // answers how many it took. What it leaves belongs to the next call (or,
    // once the request is complete, to the next request).
    std::size_t dar(std::string_view bytes);

    Estado estado() const;
    // True once any byte of a request was given.
    bool empezada() const;
    // The header is read, it asks "Expect: 100-continue", and the body is
    // still to come.
    bool espera_continuar() const;

    // After Error: the status to answer with before closing, and why.
    int error() const;
    const std::string& error_texto() const;

    // After Completa: whether the connection stays open after the answer,
    // whether it was a HEAD request, and the request itself (taken once).
    bool mantener() const;
    bool cabeza() const;
    Peticion tomar();

    // Ready for the next request on the same connection.
    void reiniciar();

private:
    struct Impl;
    std::unique_ptr<Impl> i_;
};

}  // namespace servicio
