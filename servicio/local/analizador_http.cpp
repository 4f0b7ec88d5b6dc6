// The bounded HTTP/1.x request reader over Boost.Beast's parser: limits on
// the whole header, the body and the chunk framing, counted across reads.
#include "analizador_http.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cctype>
#include <cstdint>
#include <optional>
#include <utility>

namespace servicio {

namespace http = boost::beast::http;

namespace {

bool iguales_sin_caso(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool contiene_token(std::string_view valor, std::string_view token) {
    std::size_t i = 0;
    while (i <= valor.size()) {
        std::size_t coma = valor.find(',', i);
        if (coma == std::string_view::npos) {
            coma = valor.size();
        }
        std::string_view parte = valor.substr(i, coma - i);
        while (!parte.empty() && (parte.front() == ' ' || parte.front() == '\t')) {
            parte.remove_prefix(1);
        }
        while (!parte.empty() && (parte.back() == ' ' || parte.back() == '\t')) {
            parte.remove_suffix(1);
        }
        if (iguales_sin_caso(parte, token)) {
            return true;
        }
        i = coma + 1;
    }
    return false;
}

// A control character other than a tab (NUL included) may not stand in a
// field value.
bool valor_valido(std::string_view v) {
    for (char c : v) {
        auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f) {
            return false;
        }
    }
    return true;
}

// The untaken bytes of a chunked body that the parser cannot read yet: when
// they hold a whole chunk line, it was the last chunk's and the rest is its
// trailer section.
bool son_trailers(std::string_view resto) {
    if (resto.starts_with("\r\n")) {
        resto.remove_prefix(2);
    }
    return resto.find("\r\n") != std::string_view::npos;
}

}  // namespace

struct AnalizadorPeticion::Impl {
    using Parser = http::request_parser<http::string_body>;

    std::size_t max_cabeceras;
    std::size_t max_cuerpo;
    std::optional<Parser> p;
    Estado estado = Estado::Incompleta;
    bool empezada = false;
    bool cabecera_revisada = false;
    bool continuar = false;
    bool extensiones_largas = false;
    std::size_t extensiones = 0;
    std::size_t campos = 0;    // fields of the header; later ones are trailers
    std::size_t cabecera = 0;  // bytes of the header the parser took so far
    int error = 0;
    std::string error_texto;
    bool mantener = true;
    bool cabeza = false;

    // Called by the parser on each chunk line: the extensions of all the
    // chunks of a body count against one limit.
    std::function<void(std::uint64_t, std::string_view, boost::beast::error_code&)> al_trozo =
        [this](std::uint64_t, std::string_view ext, boost::beast::error_code& ec) {
            extensiones += ext.size();
            if (extensiones > max_cabeceras) {
                extensiones_largas = true;
                ec = http::error::bad_chunk_extension;
            }
        };

    Impl(std::size_t cab, std::size_t cuerpo) : max_cabeceras(cab), max_cuerpo(cuerpo) {
        preparar();
    }

    void preparar() {
        p.emplace();
        p->header_limit(static_cast<std::uint32_t>(max_cabeceras));
        p->body_limit(static_cast<std::uint64_t>(max_cuerpo));
        p->eager(false);  // stop after the header, to check it before the body
        p->on_chunk_header(al_trozo);
        estado = Estado::Incompleta;
        empezada = false;
        cabecera_revisada = false;
        continuar = false;
        extensiones_largas = false;
        extensiones = 0;
        campos = 0;
        cabecera = 0;
        error = 0;
        error_texto.clear();
        mantener = true;
        cabeza = false;
    }

    void fallar(int estado_http, std::string texto) {
        estado = Estado::Error;
        error = estado_http;
        error_texto = std::move(texto);
    }

    void fallar(const boost::beast::error_code& ec) {
        if (ec == http::error::header_limit) {
            fallar(431, "Request header fields too large");
        } else if (ec == http::error::body_limit) {
            fallar(413, "Request size limit exceeded");
        } else if (ec == http::error::bad_version) {
            fallar(505, "HTTP version not supported");
        } else if (ec == http::error::bad_method) {
            fallar(400, "Malformed request line");
        } else if (ec == http::error::bad_target) {
            fallar(400, "Malformed request target");
        } else if (ec == http::error::bad_content_length) {
            fallar(400, "Malformed Content-Length");
        } else if (ec == http::error::multiple_content_length) {
            fallar(400, "Conflicting Content-Length");
        } else if (ec == http::error::bad_transfer_encoding) {
            fallar(400, "Unsupported transfer encoding");
        } else if (ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension) {
            fallar(400,
                   extensiones_largas ? "Chunk extensions too large" : "Malformed chunked body");
        } else if (ec == http::error::bad_field || ec == http::error::bad_value ||
                   ec == http::error::bad_line_ending || ec == http::error::bad_obs_fold) {
            fallar(400, "Malformed header");
        } else {
            fallar(400, "Malformed request");
        }
    }

    // What the parser accepts but this server does not: checked once the
    // header is read, before any of the body.
    bool revisar_cabecera() {
        const auto& m = p->get();
        std::string_view metodo = m.method_string();
        for (char c : metodo) {
            if (c < 'A' || c > 'Z') {
                fallar(400, "Malformed request line");
                return false;
            }
        }
        std::string_view destino = m.target();
        if (destino.empty() || destino.front() != '/') {
            fallar(400, "Malformed request target");
            return false;
        }
        for (char c : destino) {
            if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
                fallar(400, "Malformed request target");
                return false;
            }
        }
        int codificaciones = 0;
        bool con_largo = false;
        bool cerrar = false;
        bool seguir = false;
        for (const auto& f : m) {
            std::string_view nombre = f.name_string();
            std::string_view valor = f.value();
            if (!valor_valido(valor)) {
                fallar(400, "Malformed header");
                return false;
            }
            if (iguales_sin_caso(nombre, "transfer-encoding")) {
                ++codificaciones;
                if (!iguales_sin_caso(valor, "chunked")) {
                    fallar(400, "Unsupported transfer encoding");
                    return false;
                }
            } else if (iguales_sin_caso(nombre, "content-length")) {
                con_largo = true;
            } else if (iguales_sin_caso(nombre, "connection")) {
                cerrar = cerrar || contiene_token(valor, "close");
                seguir = seguir || contiene_token(valor, "keep-alive");
            } else if (iguales_sin_caso(nombre, "expect")) {
                continuar = iguales_sin_caso(valor, "100-continue");
            }
            ++campos;
        }
        if (codificaciones > 1 || (codificaciones == 1 && con_largo)) {
            fallar(400, "Unsupported transfer encoding");
            return false;
        }
        mantener = m.version() == 10 ? (seguir && !cerrar) : !cerrar;
        cabeza = m.method() == http::verb::head;
        cabecera_revisada = true;
        return true;
    }

    // The parser is given at most `max_cabeceras` bytes at a time: an
    // element it needs whole (the header, a chunk line, the trailers) that
    // does not fit is refused rather than searched for ever. The header is
    // counted whole: the parser's own limit applies to what one call is
    // given, and it takes complete fields as they come, so a header of many
    // small fields would pass it in pieces.
    std::size_t dar(std::string_view b) {
        if (estado != Estado::Incompleta) {
            return 0;
        }
        if (!b.empty()) {
            empezada = true;
        }
        std::size_t usados = 0;
        while (usados < b.size()) {
            bool en_cabecera = !p->is_header_done();
            std::size_t cabe = en_cabecera ? max_cabeceras - cabecera : max_cabeceras;
            std::string_view trozo = b.substr(usados, cabe);
            boost::beast::error_code ec;
            std::size_t n = p->put(boost::asio::const_buffer(trozo.data(), trozo.size()), ec);
            usados += n;
            if (en_cabecera) {
                cabecera += n;
                if (!p->is_header_done() && (ec == http::error::need_more || n == 0) &&
                    trozo.size() == cabe && cabecera + (trozo.size() - n) >= max_cabeceras) {
                    // What is left of the limit holds no end of the header.
                    fallar(431, "Request header fields too large");
                    return usados;
                }
            }
            if (ec && ec != http::error::need_more) {
                fallar(ec);
                return usados;
            }
            if (!cabecera_revisada && p->is_header_done()) {
                if (!revisar_cabecera()) {
                    return usados;
                }
                p->eager(true);
            }
            if (p->is_done()) {
                estado = Estado::Completa;
                return usados;
            }
            if (n == 0 || ec == http::error::need_more) {
                if (trozo.size() == max_cabeceras && n == 0) {
                    if (!p->is_header_done() || son_trailers(trozo)) {
                        fallar(431, "Request header fields too large");
                    } else {
                        fallar(400, "Chunk line too long");
                    }
                }
                if (n == 0) {
                    break;
                }
            }
        }
        return usados;
    }

    Peticion tomar() {
        auto m = p->release();
        Peticion r;
        r.metodo = std::string(m.method_string());
        std::string_view destino = m.target();
        if (auto q = destino.find('?'); q != std::string_view::npos) {
            r.ruta = std::string(destino.substr(0, q));
            r.consulta = std::string(destino.substr(q + 1));
        } else {
            r.ruta = std::string(destino);
        }
        if (auto h = r.ruta.find('#'); h != std::string::npos) {
            r.ruta.resize(h);
        }
        r.cabeceras.reserve(campos);
        std::size_t k = 0;
        for (const auto& f : m) {
            if (k++ == campos) {
                break;
            }
            std::string nombre(f.name_string());
            for (char& c : nombre) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            r.cabeceras.emplace_back(std::move(nombre), std::string(f.value()));
        }
        r.cuerpo = std::move(m.body());
        return r;
    }
};

AnalizadorPeticion::AnalizadorPeticion(std::size_t max_cabeceras, std::size_t max_cuerpo)
    : i_(std::make_unique<Impl>(max_cabeceras, max_cuerpo)) {}

AnalizadorPeticion::~AnalizadorPeticion() = default;

std::size_t AnalizadorPeticion::dar(std::string_view bytes) {
    return i_->dar(bytes);
}

AnalizadorPeticion::Estado AnalizadorPeticion::estado() const {
    return i_->estado;
}

bool AnalizadorPeticion::empezada() const {
    return i_->empezada;
}

bool AnalizadorPeticion::espera_continuar() const {
    return i_->estado == Estado::Incompleta && i_->cabecera_revisada && i_->continuar;
}

int AnalizadorPeticion::error() const {
    return i_->error;
}

const std::string& AnalizadorPeticion::error_texto() const {
    return i_->error_texto;
}

bool AnalizadorPeticion::mantener() const {
    return i_->mantener;
}

bool AnalizadorPeticion::cabeza() const {
    return i_->cabeza;
}

Peticion AnalizadorPeticion::tomar() {
    return i_->tomar();
}

void AnalizadorPeticion::reiniciar() {
    i_->preparar();
}

}  // namespace servicio
