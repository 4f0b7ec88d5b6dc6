/*
 * Writes one line on standard error for a caught exception, naming where it was caught and its
 * what() text when it derives from std::exception.
 */
#include "guarda.hpp"

#include <cstdio>

namespace shell::comun {

void informar_excepcion(const char* donde, std::exception_ptr excepcion) noexcept {
    const char* que = "excepción desconocida";
    try {
        // A null pointer, or an exception not derived from std::exception, leaves the default text
        // in place.
        if (excepcion)
            std::rethrow_exception(excepcion);
    } catch (const std::exception& e) {
        que = e.what();
    } catch (...) {
    }
    std::fprintf(stderr, "tembrel: excepción en %s: %s\n", donde, que);
    std::fflush(stderr);
}

}  // namespace shell::comun
