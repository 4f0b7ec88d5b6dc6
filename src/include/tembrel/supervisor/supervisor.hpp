// The program the user starts: a small parent that runs the windowed
// program as its child and opens it again when a crash ends it. It never
// loads GTK or WebKit, so that none of their fatal errors can end it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "shell/resultado.hpp"
#include "tembrel/supervisor/reglas.hpp"

namespace tembrel::supervisor {

struct Opciones {
    std::string programa;                 // the windowed program's file
    std::vector<std::string> argumentos;  // its whole command line, argv[0] first
    Reglas reglas;
    // How long the web engine's processes of a program that ended may take
    // to end by themselves (writing out the pages' storage) before the next
    // program starts; past it they are killed. On the way out they are only
    // waited for.
    std::chrono::milliseconds espera_motor{10'000};
};

// Runs the program until it ends for good; answers how the supervisor is to
// end: the program's exit status, the signal that ended it, or 101.
Fin supervisar(const Opciones& opciones);

// Ends the process as `fin` says: exits with the status, or raises the
// signal with its default action.
[[noreturn]] void terminar_como(const Fin& fin);

// The windowed program's file: beside the supervisor's own executable.
shell::Result<std::string> programa_junto_a_mi(const std::string& nombre);

}  // namespace tembrel::supervisor
