// The program the user starts: the supervisor of the windowed program
// (tembrel-ventanas, beside this file), with the same command line.
#include <unistd.h>

#include <string>

#include "tembrel/supervisor/supervisor.hpp"

int main(int argc, char** argv) {
    using namespace tembrel::supervisor;
    auto programa = programa_junto_a_mi("tembrel-ventanas");
    if (!programa.ok()) {
        const std::string linea = "tembrel: " + programa.error().description + "\n";
        (void)!write(STDERR_FILENO, linea.data(), linea.size());
        return kEstadoRendido;
    }
    Opciones opciones;
    opciones.programa = programa.value();
    opciones.argumentos.assign(argv, argv + argc);
    if (!opciones.argumentos.empty())
        opciones.argumentos[0] = opciones.programa;
    terminar_como(supervisar(opciones));
}
