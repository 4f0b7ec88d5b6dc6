// The program's start: the entry, `main`, and the configuration thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "config/app_configuration.hpp"
#include "tembrel/hilo_con_nombre.hpp"

namespace tembrel {

// How `main` ended: it returned, or a fatal error (its report already on the
// standard error output) ended it.
enum class FinDeMain { normal, fatal };

// The process entry: runs `main` and turns the way it ended into the exit
// status, 0 or 101. The command line is not read.
int program_entry(int argc, char** argv);

// What `main` does on the configuration thread, and how it starts that
// thread; tests replace them to follow the failure paths.
struct PiezasDeArranque {
    std::function<config::AppConfiguration(const config::EmbeddedPageRecord&)> construir;
    const config::EmbeddedPageRecord* registro = nullptr;  // none: the one built into the program
    std::function<shell::Result<HiloConNombre>(const std::string&, std::size_t,
                                               std::function<void()>)>
        lanzar;  // none: spawn_named_thread
};

FinDeMain main();
FinDeMain main(const PiezasDeArranque& piezas);

}  // namespace tembrel
