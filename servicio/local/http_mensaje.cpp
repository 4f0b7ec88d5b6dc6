// HTTP message formatting: status phrases, answers serialised with their
// headers, the simple error answers.
#include "http_mensaje.hpp"

#include <string>

namespace servicio {

// A status missing here still goes out, as "Unknown": a database code "PT418" reaches the wire as
// "418 Unknown".
std::string_view frase_estado(int estado) {
    switch (estado) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 300:
            return "Multiple Choices";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        case 422:
            return "Unprocessable Entity";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Unknown";
    }
}

std::string serializar(const Respuesta& r, bool cerrar, bool sin_cuerpo) {
    std::string s;
    // Room for the status line and usual headers plus the body, so the string seldom grows while
    // being built.
    s.reserve(256 + r.cuerpo.size());
    s += "HTTP/1.1 ";
    s += std::to_string(r.estado);
    s += ' ';
    s += frase_estado(r.estado);
    s += "\r\n";
    for (const auto& [n, v] : r.cabeceras) {
        s += n;
        s += ": ";
        s += v;
        s += "\r\n";
    }
    // `Content-Length` stays for a HEAD answer (`sin_cuerpo`), giving the length of the body a GET
    // would carry; 204 and 1xx answers get none.
    if (r.estado != 204 && r.estado >= 200) {
        s += "Content-Length: ";
        s += std::to_string(r.cuerpo.size());
        s += "\r\n";
    }
    // Added after the handler's own headers, so the loop can ask for closing without touching the
    // answer.
    if (cerrar) {
        s += "Connection: close\r\n";
    }
    s += "\r\n";
    // A body set on a 204 answer is dropped, so the bytes written match the missing length.
    if (!sin_cuerpo && r.estado != 204) {
        s += r.cuerpo;
    }
    return s;
}

Respuesta respuesta_simple(int estado, std::string_view mensaje) {
    Respuesta r;
    r.estado = estado;
    r.poner("Content-Type", "application/json; charset=utf-8");
    // Carries its own CORS header, unlike the answers that `rematar` completes.
    r.poner("Access-Control-Allow-Origin", "*");
    r.cuerpo = "{\"message\":\"";
    r.cuerpo += mensaje;
    r.cuerpo += "\"}";
    return r;
}

}  // namespace servicio
