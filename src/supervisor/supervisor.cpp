// The supervisor's process work: starting the windowed program, waiting for
// its end and for the signals to pass on, and waiting for the web engine's
// processes of a program that ended. Single-threaded: every signal it cares
// for is blocked and taken synchronously, so nothing runs in a handler.
#include "tembrel/supervisor/supervisor.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

#include "base/descriptor.hpp"

namespace tembrel::supervisor {

namespace {

using Reloj = std::chrono::steady_clock;
using base::Descriptor;

// One line on the standard error output, which the windowed program shares.
// A program started from the desktop may have none: the line is then lost.
void informar(const std::string& texto) {
    const std::string linea = "tembrel: " + texto + "\n";
    (void)!::write(STDERR_FILENO, linea.data(), linea.size());
}

std::string nombre_senal(int senal) {
    if (const char* abreviatura = sigabbrev_np(senal))
        return std::string("SIG") + abreviatura;
    return "la señal " + std::to_string(senal);
}

// The signals the supervisor waits for: its child's ends and the three
// requests to end, which it passes on.
sigset_t vigiladas() {
    sigset_t conjunto;
    sigemptyset(&conjunto);
    for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&conjunto, s);
    return conjunto;
}

// Waits for one of the watched signals, until `hasta` if given. Answers the
// signal, or 0 once the time has run out.
int esperar_senal(const sigset_t& conjunto, std::optional<Reloj::time_point> hasta) {
    for (;;) {
        siginfo_t info;
        int senal;
        if (!hasta) {
            senal = sigwaitinfo(&conjunto, &info);
        } else {
            const auto falta = *hasta - Reloj::now();
            if (falta <= Reloj::duration::zero())
                return 0;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(falta).count();
            const timespec plazo{.tv_sec = static_cast<time_t>(ns / 1'000'000'000),
                                 .tv_nsec = static_cast<long>(ns % 1'000'000'000)};
            senal = sigtimedwait(&conjunto, &info, &plazo);
        }
        if (senal > 0)
            return senal;
        if (errno != EINTR && errno != EAGAIN)
            return 0;
    }
}

// Reaps every child that has ended. The program's own end is answered; the
// rest are the engine's processes it left behind.
struct Cosecha {
    std::optional<Fin> fin_programa;
    bool quedan = true;  // children still running
};

Cosecha cosechar(pid_t programa) {
    Cosecha cosecha;
    for (;;) {
        int estado = 0;
        const pid_t pid = ::waitpid(-1, &estado, WNOHANG);
        if (pid > 0) {
            if (pid == programa)
                cosecha.fin_programa = WIFSIGNALED(estado) ? Fin::senal(WTERMSIG(estado))
                                                           : Fin::salida(WEXITSTATUS(estado));
            continue;
        }
        if (pid < 0 && errno == EINTR)
            continue;
        cosecha.quedan = pid == 0;  // else ECHILD: no child left
        return cosecha;
    }
}

// The supervisor's children now: the ones the kernel handed over when the
// program ended (the supervisor is their subreaper).
std::vector<pid_t> hijos() {
    std::vector<pid_t> pids;
    std::ifstream lista("/proc/self/task/" + std::to_string(::getpid()) + "/children");
    for (pid_t pid; lista >> pid;) pids.push_back(pid);
    return pids;
}

// Waits until the engine's processes of the program that ended are gone and
// `minimo` has come. At `limite` those still running are killed if `matar`,
// else left to end by themselves. Answers a request to end that came
// meanwhile.
std::optional<int> esperar_motor(const sigset_t& conjunto, Reloj::time_point minimo,
                                 Reloj::time_point limite, bool matar) {
    bool quedan = cosechar(-1).quedan;
    bool matados = false;
    for (;;) {
        const auto ahora = Reloj::now();
        if (quedan && ahora >= limite) {
            if (matar && !matados) {
                informar(
                    "los procesos del motor web del programa anterior no terminaron; "
                    "se los termina");
                for (pid_t pid : hijos()) {
                    // One that ended meanwhile (ESRCH) is what was wanted.
                    if (::kill(pid, SIGKILL) != 0 && errno != ESRCH)
                        informar("no se pudo terminar el proceso " + std::to_string(pid) + ": " +
                                 std::strerror(errno));
                }
                matados = true;
                limite = ahora + std::chrono::seconds(5);
            } else {
                quedan = false;  // left to end by themselves
            }
            continue;
        }
        if (!quedan && ahora >= minimo)
            return std::nullopt;
        const int senal = esperar_senal(conjunto, quedan ? limite : minimo);
        if (senal == SIGCHLD)
            quedan = quedan && cosechar(-1).quedan;
        else if (senal > 0)
            return senal;
    }
}

// Starts the program with the signal mask the supervisor was given. A close-
// on-exec pipe tells an exec that failed from one that succeeded.
shell::Result<pid_t> lanzar(const Opciones& opciones, const sigset_t& mascara) {
    std::vector<char*> argv;
    for (const auto& a : opciones.argumentos) argv.push_back(const_cast<char*>(a.c_str()));
    if (argv.empty())
        argv.push_back(const_cast<char*>(opciones.programa.c_str()));
    argv.push_back(nullptr);

    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0)
        return std::unexpected(
            shell::Error{std::string("no se pudo abrir el programa: ") + std::strerror(errno)});
    Descriptor lectura(tubo[0]);
    Descriptor escritura(tubo[1]);
    const pid_t yo = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::unexpected(
            shell::Error{std::string("no se pudo abrir el programa: ") + std::strerror(errno)});
    if (pid == 0) {
        // Only async-signal-safe calls until exec. A step that fails is told
        // to the supervisor as a failed exec, with its error.
        const auto fallar = [&escritura] {
            const int error = errno;
            // Unchecked: the child ends now whatever the write answers, and
            // a lost error still ends the read below with end-of-file.
            (void)!::write(escritura.get(), &error, sizeof error);
            ::_exit(127);
        };
        if (::sigprocmask(SIG_SETMASK, &mascara, nullptr) != 0)
            fallar();
        // The program ends with its supervisor, whatever ends that.
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
            fallar();
        if (::getppid() != yo)
            ::_exit(101);
        ::execv(opciones.programa.c_str(), argv.data());
        fallar();
    }
    escritura.cerrar();
    int error = 0;
    ssize_t leidos;
    do {
        leidos = ::read(lectura.get(), &error, sizeof error);
    } while (leidos < 0 && errno == EINTR);
    if (leidos == static_cast<ssize_t>(sizeof error)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(
            shell::Error{"no se pudo ejecutar " + opciones.programa + ": " + std::strerror(error)});
    }
    return pid;
}

}  // namespace

Fin supervisar(const Opciones& opciones) {
    const sigset_t conjunto = vigiladas();
    // SIGPIPE is blocked too, so that a closed standard error output cannot
    // end the supervisor; the program gets the mask it was started with.
    sigset_t bloqueadas = conjunto;
    sigaddset(&bloqueadas, SIGPIPE);
    sigset_t original;
    if (::sigprocmask(SIG_BLOCK, &bloqueadas, &original) != 0) {
        informar(std::string("no se pueden esperar las señales: ") + std::strerror(errno));
        return Fin::salida(kEstadoRendido);
    }
    // Children must be waited for, not reaped by the kernel.
    struct sigaction por_defecto {};
    por_defecto.sa_handler = SIG_DFL;
    if (::sigaction(SIGCHLD, &por_defecto, nullptr) != 0) {
        informar(std::string("no se pueden esperar los procesos: ") + std::strerror(errno));
        return Fin::salida(kEstadoRendido);
    }
    // The web engine's processes outlive a program that crashed by a moment:
    // they notice the closed connection, write the pages' storage out and
    // end. As their subreaper the supervisor waits for them before the next
    // program opens the same storage.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        informar(std::string("no se pueden esperar los procesos del motor web: ") +
                 std::strerror(errno));

    Cuenta cuenta(opciones.reglas);
    for (;;) {
        auto lanzado = lanzar(opciones, original);
        if (!lanzado.ok()) {
            informar(lanzado.error().description);
            return Fin::salida(kEstadoRendido);
        }
        const pid_t programa = lanzado.value();
        const auto inicio = Reloj::now();
        std::optional<int> reenviada;
        std::optional<Fin> fin;
        while (!fin) {
            const int senal = esperar_senal(conjunto, std::nullopt);
            if (senal == SIGCHLD) {
                fin = cosechar(programa).fin_programa;
            } else if (senal > 0) {
                // The program is not reaped yet, so its pid is still its own.
                if (::kill(programa, senal) != 0)
                    informar("no se pudo pasar " + nombre_senal(senal) +
                             " al programa: " + std::strerror(errno));
                reenviada = senal;
            }
        }
        const auto fin_en = Reloj::now();
        const auto vida = std::chrono::duration_cast<std::chrono::milliseconds>(fin_en - inicio);
        const Decision decision = cuenta.decidir(*fin, vida, reenviada);
        switch (decision.accion) {
            case Accion::relanzar:
                informar("el programa terminó por " + nombre_senal(fin->valor) +
                         "; se abre de nuevo (" + std::to_string(decision.seguidos) + " de " +
                         std::to_string(opciones.reglas.max_fines_seguidos) + " seguidas)");
                if (auto senal = esperar_motor(conjunto, fin_en + decision.espera,
                                               fin_en + opciones.espera_motor, true))
                    return Fin::senal(*senal);
                continue;
            case Accion::rendirse:
                informar("el programa terminó " + std::to_string(decision.seguidos) +
                         " veces seguidas por una señal (la última, " + nombre_senal(fin->valor) +
                         ") sin llegar a funcionar; no se abre de nuevo");
                break;
            case Accion::terminar:
                break;
        }
        if (auto senal = esperar_motor(conjunto, fin_en, fin_en + opciones.espera_motor, false))
            return Fin::senal(*senal);
        return decision.fin;
    }
}

void terminar_como(const Fin& fin) {
    if (!fin.por_senal)
        std::exit(fin.valor);
    // Where the signal cannot be raised with its default action, the status a
    // shell gives an end by that signal stands for it.
    struct sigaction por_defecto {};
    por_defecto.sa_handler = SIG_DFL;
    sigset_t una;
    sigemptyset(&una);
    sigaddset(&una, fin.valor);
    if (::sigaction(fin.valor, &por_defecto, nullptr) == 0 &&
        ::sigprocmask(SIG_UNBLOCK, &una, nullptr) == 0)
        (void)::raise(fin.valor);  // fallback: below
    std::_Exit(128 + fin.valor);
}

shell::Result<std::string> programa_junto_a_mi(const std::string& nombre) {
    std::string ruta(4096, '\0');
    const ssize_t largo = ::readlink("/proc/self/exe", ruta.data(), ruta.size());
    if (largo <= 0 || static_cast<std::size_t>(largo) >= ruta.size())
        return std::unexpected(shell::Error{std::string("no se encontró el propio programa: ") +
                                            std::strerror(errno)});
    ruta.resize(static_cast<std::size_t>(largo));
    const auto barra = ruta.rfind('/');
    return ruta.substr(0, barra + 1) + nombre;
}

}  // namespace tembrel::supervisor
