// The CORS headers of every answer and the answer to a preflight: any
// origin may call, with the headers the hosted service's clients send.
#include "cors.hpp"

#include <string_view>

namespace servicio {

namespace {

constexpr std::string_view kCabecerasPermitidas =
    "apikey, authorization, content-type, prefer, accept, accept-profile, content-profile, "
    "range, x-client-info, x-supabase-api-version";
constexpr std::string_view kCabecerasExpuestas =
    "Content-Range, Content-Location, Preference-Applied, x-sb-error-code, Proxy-Status";

}  // namespace

void poner_cors(Respuesta& r) {
    r.poner("Access-Control-Allow-Origin", "*");
    r.poner("Access-Control-Expose-Headers", std::string(kCabecerasExpuestas));
}

Respuesta respuesta_preflight() {
    Respuesta r;
    r.estado = 200;
    r.poner("Access-Control-Allow-Methods", "GET, HEAD, POST, PATCH, OPTIONS");
    r.poner("Access-Control-Allow-Headers", std::string(kCabecerasPermitidas));
    r.poner("Access-Control-Max-Age", "86400");
    return r;
}

}  // namespace servicio
