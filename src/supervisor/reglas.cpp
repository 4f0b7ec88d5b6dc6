#include "tembrel/supervisor/reglas.hpp"

#include <csignal>

namespace tembrel::supervisor {

bool pide_terminar(int senal) {
    return senal == SIGTERM || senal == SIGINT || senal == SIGHUP;
}

Decision Cuenta::decidir(const Fin& fin, std::chrono::milliseconds vida,
                         std::optional<int> reenviada) {
    // An exit status is the program's own answer (0 for "Salir", 101 for a
    // failed start, anything else as it is): it goes on unchanged.
    if (!fin.por_senal)
        return {.accion = Accion::terminar, .fin = fin, .seguidos = seguidos_};
    // Someone asked for the end: the supervisor's caller (the signal passed
    // on) or whoever sent the program one of those signals itself.
    if (reenviada)
        return {.accion = Accion::terminar, .fin = Fin::senal(*reenviada), .seguidos = seguidos_};
    if (pide_terminar(fin.valor))
        return {.accion = Accion::terminar, .fin = fin, .seguidos = seguidos_};
    // Any other signal is a crash: WebKit's fatal errors (SIGTRAP), a fault,
    // an abort (out of memory among them), the system's out-of-memory killer
    // (SIGKILL).
    if (vida >= reglas_.vida_estable)
        seguidos_ = 0;
    ++seguidos_;
    if (seguidos_ > reglas_.max_fines_seguidos)
        return {
            .accion = Accion::rendirse, .fin = Fin::salida(kEstadoRendido), .seguidos = seguidos_};
    auto espera = reglas_.primera_espera;
    for (int i = 1; i < seguidos_; ++i) espera *= 2;
    return {.accion = Accion::relanzar, .fin = {}, .espera = espera, .seguidos = seguidos_};
}

}  // namespace tembrel::supervisor
