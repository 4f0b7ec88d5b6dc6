// What the supervisor does when the windowed program ends: pass its end on,
// or open it again. Plain rules, no system calls, so that every case is
// tested without starting a process.
#pragma once

#include <chrono>
#include <optional>

namespace tembrel::supervisor {

// How a process ended, as waitpid tells it: it exited with a status, or a
// signal ended it.
struct Fin {
    bool por_senal = false;
    int valor = 0;  // the exit status, or the signal's number

    static Fin salida(int estado) { return {false, estado}; }
    static Fin senal(int numero) { return {true, numero}; }
    bool operator==(const Fin&) const = default;
};

struct Reglas {
    // Ends in a row after which the program is not opened again: the same
    // limit as the shell's relaunch of its web process.
    int max_fines_seguidos = 3;
    // A program that ran this long had come up: its end starts a new row.
    std::chrono::milliseconds vida_estable{60'000};
    // The pause before the first relaunch of a row; it doubles each time.
    std::chrono::milliseconds primera_espera{500};
};

enum class Accion {
    terminar,  // end the same way the program ended (`fin`)
    relanzar,  // open the program again after `espera`
    rendirse,  // too many ends in a row: say so and end with 101
};

struct Decision {
    Accion accion = Accion::terminar;
    Fin fin;                              // for terminar
    std::chrono::milliseconds espera{0};  // for relanzar
    int seguidos = 0;                     // ends in a row, this one included
    bool operator==(const Decision&) const = default;
};

// The signals by which someone asks a program to end: the supervisor passes
// them to the program, and an end by one of them is not a crash.
bool pide_terminar(int senal);

// The exit status of a supervisor that gives up.
inline constexpr int kEstadoRendido = 101;

// The row of ends: one per supervisor, fed every end of the program.
class Cuenta {
public:
    explicit Cuenta(Reglas reglas = {}) : reglas_(reglas) {}

    // The program ended as `fin` after running `vida`; `reenviada` is the
    // signal the supervisor passed on to it, if any.
    Decision decidir(const Fin& fin, std::chrono::milliseconds vida, std::optional<int> reenviada);

    int seguidos() const { return seguidos_; }
    const Reglas& reglas() const { return reglas_; }

private:
    Reglas reglas_;
    int seguidos_ = 0;
};

}  // namespace tembrel::supervisor
