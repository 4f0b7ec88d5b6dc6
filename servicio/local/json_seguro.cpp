// Reads request bodies as JSON within bounds, keeping only what a statement
// needs (the shape and the keys), not a whole tree.
#include "json_seguro.hpp"

#include <algorithm>

namespace servicio {

std::optional<nlohmann::json> leer_json(std::string_view texto, int max_profundidad) {
    int profundidad = 0;
    bool en_texto = false;
    bool escapado = false;
    for (char c : texto) {
        if (en_texto) {
            if (escapado) {
                escapado = false;
            } else if (c == '\\') {
                escapado = true;
            } else if (c == '"') {
                en_texto = false;
            }
            continue;
        }
        if (c == '"') {
            en_texto = true;
        } else if (c == '[' || c == '{') {
            if (++profundidad > max_profundidad) {
                return std::nullopt;
            }
        } else if (c == ']' || c == '}') {
            --profundidad;
        }
    }
    auto j = nlohmann::json::parse(texto, nullptr, false);
    if (j.is_discarded()) {
        return std::nullopt;
    }
    return j;
}

namespace {

// Walks the body's events, keeping only the shape and the keys of the top
// object or of each top-level row.
class LectorCuerpo : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit LectorCuerpo(int max_profundidad) : max_(max_profundidad) {}

    CuerpoJson cuerpo;

    bool null() override { return valor(); }
    bool boolean(bool) override { return valor(); }
    bool number_integer(number_integer_t) override { return valor(); }
    bool number_unsigned(number_unsigned_t) override { return valor(); }
    bool number_float(number_float_t, const string_t&) override { return valor(); }
    bool string(string_t&) override { return valor(); }
    bool binary(binary_t&) override { return valor(); }

    bool start_object(std::size_t) override {
        if (!entrar(CuerpoJson::Forma::Objeto)) {
            return false;
        }
        if (profundidad_ == 2) {
            fila_.clear();  // a row of the array begins
        }
        return true;
    }
    bool key(string_t& k) override {
        if (profundidad_ == 1) {
            arriba_.push_back(k);
        } else if (profundidad_ == 2 && cuerpo.forma == CuerpoJson::Forma::Arreglo) {
            fila_.push_back(k);
        }
        return true;
    }
    bool end_object() override {
        if (profundidad_ == 1) {
            cuerpo.claves = ordenadas(std::move(arriba_));
        } else if (profundidad_ == 2 && cuerpo.forma == CuerpoJson::Forma::Arreglo) {
            auto propias = ordenadas(std::move(fila_));
            if (cuerpo.elementos == 1) {
                cuerpo.claves = std::move(propias);
            } else if (propias != cuerpo.claves) {
                cuerpo.mismas_claves = false;
            }
            fila_.clear();
        }
        --profundidad_;
        return true;
    }
    bool start_array(std::size_t) override { return entrar(CuerpoJson::Forma::Arreglo); }
    bool end_array() override {
        --profundidad_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    static std::vector<std::string> ordenadas(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    }

    // A value that is not a container: at the top it gives the body's
    // shape; as an element of the top array, a row that is not an object.
    bool valor() {
        if (profundidad_ == 0) {
            cuerpo.forma = CuerpoJson::Forma::Otra;
        } else if (profundidad_ == 1 && cuerpo.forma == CuerpoJson::Forma::Arreglo) {
            ++cuerpo.elementos;
            cuerpo.elementos_objetos = false;
        }
        return true;
    }

    bool entrar(CuerpoJson::Forma forma) {
        if (profundidad_ == 0) {
            cuerpo.forma = forma;
        } else if (profundidad_ == 1 && cuerpo.forma == CuerpoJson::Forma::Arreglo) {
            ++cuerpo.elementos;
            if (forma != CuerpoJson::Forma::Objeto) {
                cuerpo.elementos_objetos = false;
            }
        }
        return ++profundidad_ <= max_;
    }

    const int max_;
    int profundidad_ = 0;
    std::vector<std::string> arriba_;  // the keys of the top object
    std::vector<std::string> fila_;    // the keys of the row being read
};

}  // namespace

std::optional<CuerpoJson> leer_cuerpo_json(std::string_view texto, int max_profundidad) {
    LectorCuerpo lector(max_profundidad);
    if (!nlohmann::json::sax_parse(texto, &lector)) {
        return std::nullopt;
    }
    lector.cuerpo.texto = texto;
    return std::move(lector.cuerpo);
}

}  // namespace servicio
