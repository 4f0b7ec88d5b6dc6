// Scenarios on the real shell, each run as its own process on a virtual
// display (con_pantalla.sh). A scenario drives the shell through its
// interface, looks at the result from outside where it can (xprop, xwininfo,
// xdotool) and ends the process through exit_app: status 0 when everything
// held, 1 with a line on standard error at the first thing that did not.
//
//   prueba_shell_gtk ESCENARIO [ARGUMENTO]
//
// Each scenario lives in a file of its own under escenarios/; this one
// only picks it by name.
#include <cstdio>
#include <string>

#include "escenario.hpp"

using namespace prueba;

int main(int argc, char** argv) {
    const std::string escenario = argc > 1 ? argv[1] : "";
    if (escenario == "ventanas")
        escenario_ventanas();
    if (escenario == "puente")
        escenario_puente();
    if (escenario == "almacenamiento")
        escenario_almacenamiento(argv[0]);
    if (escenario == "almacenamiento-vuelta" && argc > 3) {
        escenario_almacenamiento_vuelta(argv[2], argv[3]);
    }
    if (escenario == "bandeja")
        escenario_bandeja();
    if (escenario == "posicion")
        escenario_posicion();
    if (escenario == "dialogo")
        escenario_dialogo();
    if (escenario == "cierre")
        escenario_cierre();
    if (escenario == "transparente")
        escenario_transparente();
    if (escenario == "caidas")
        escenario_caidas();
    if (escenario == "enfoque")
        escenario_enfoque();
    if (escenario == "navegacion")
        escenario_navegacion();
    if (escenario == "contrato")
        escenario_contrato();
    std::fprintf(stderr, "escenario desconocido: %s\n", escenario.c_str());
    return 2;
}