// JSON from outside the service, read with bounds: nesting no deeper than a
// limit, and bodies read into what a statement needs rather than into a
// tree of every value.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace servicio {

// Parses JSON from outside, refusing nesting deeper than `max_profundidad`:
// the library walks nested values recursively when it writes them out, so a
// body of a million brackets would otherwise exhaust the stack.
std::optional<nlohmann::json> leer_json(std::string_view texto, int max_profundidad = 64);

// What the statements need of a request body, read without building its
// values: a body of many small values costs a few times its size as a tree,
// and the statement takes the text itself.
struct CuerpoJson {
    enum class Forma { Objeto, Arreglo, Otra };
    Forma forma = Forma::Otra;
    std::string_view texto;  // the body as it came (valid JSON)
    // The keys of the object, or of the array's first element when it is an
    // object; sorted, each once.
    std::vector<std::string> claves;
    std::size_t elementos = 0;      // of the array
    bool elementos_objetos = true;  // every element of the array is an object
    bool mismas_claves = true;      // and each has the first one's keys
};

// Reads a body that must be valid JSON, nested no deeper than
// `max_profundidad`; nullopt when it is not. `texto` must outlive the answer.
std::optional<CuerpoJson> leer_cuerpo_json(std::string_view texto, int max_profundidad = 64);

}  // namespace servicio
