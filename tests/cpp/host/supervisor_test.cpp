// The supervisor: its rules for each end of the program, and the real
// process work against small stand-in programs (shell scripts), each
// supervisor run in a child of the test so that its signal mask and
// subreaper setting stay there.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "tembrel/supervisor/reglas.hpp"
#include "tembrel/supervisor/supervisor.hpp"

namespace {

using namespace std::chrono_literals;
using tembrel::supervisor::Accion;
using tembrel::supervisor::Cuenta;
using tembrel::supervisor::Decision;
using tembrel::supervisor::Fin;
using tembrel::supervisor::Reglas;

constexpr auto kCorta = 1s;  // a life shorter than the stable one

TEST(SupervisorReglas, UnEstadoDeSalidaPasaTalCual) {
    for (int estado : {0, 101, 1, 3, 127}) {
        Cuenta cuenta;
        const Decision d = cuenta.decidir(Fin::salida(estado), kCorta, std::nullopt);
        EXPECT_EQ(d.accion, Accion::terminar) << estado;
        EXPECT_EQ(d.fin, Fin::salida(estado));
    }
    // A signal passed on and then an orderly exit: the exit's status.
    Cuenta cuenta;
    EXPECT_EQ(cuenta.decidir(Fin::salida(0), kCorta, SIGTERM).fin, Fin::salida(0));
}

TEST(SupervisorReglas, LasPeticionesDeTerminarNoSonCaidas) {
    for (int senal : {SIGTERM, SIGINT, SIGHUP}) {
        Cuenta cuenta;
        const Decision d = cuenta.decidir(Fin::senal(senal), kCorta, std::nullopt);
        EXPECT_EQ(d.accion, Accion::terminar) << senal;
        EXPECT_EQ(d.fin, Fin::senal(senal));
        EXPECT_EQ(cuenta.seguidos(), 0);
    }
    // Whatever ends a program that was asked to end, the supervisor ends by
    // the signal it passed on: the request is not undone by a restart.
    for (int senal : {SIGTRAP, SIGSEGV, SIGKILL}) {
        Cuenta cuenta;
        const Decision d = cuenta.decidir(Fin::senal(senal), kCorta, SIGHUP);
        EXPECT_EQ(d.accion, Accion::terminar) << senal;
        EXPECT_EQ(d.fin, Fin::senal(SIGHUP));
    }
}

TEST(SupervisorReglas, LasCaidasRelanzanConEsperaCreciente) {
    for (int senal :
         {SIGTRAP, SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE, SIGKILL, SIGPIPE, SIGQUIT, SIGUSR1}) {
        Cuenta cuenta;
        const Decision d = cuenta.decidir(Fin::senal(senal), kCorta, std::nullopt);
        EXPECT_EQ(d.accion, Accion::relanzar) << senal;
        EXPECT_EQ(d.espera, 500ms);
        EXPECT_EQ(d.seguidos, 1);
    }
    Cuenta cuenta;
    EXPECT_EQ(cuenta.decidir(Fin::senal(SIGTRAP), kCorta, std::nullopt).espera, 500ms);
    EXPECT_EQ(cuenta.decidir(Fin::senal(SIGTRAP), kCorta, std::nullopt).espera, 1000ms);
    EXPECT_EQ(cuenta.decidir(Fin::senal(SIGTRAP), kCorta, std::nullopt).espera, 2000ms);
    // The fourth end in a row: the same limit as the web process's relaunch.
    const Decision cuarta = cuenta.decidir(Fin::senal(SIGTRAP), kCorta, std::nullopt);
    EXPECT_EQ(cuarta.accion, Accion::rendirse);
    EXPECT_EQ(cuarta.fin, Fin::salida(101));
    EXPECT_EQ(cuarta.seguidos, 4);
}

TEST(SupervisorReglas, UnaVidaEstableEmpiezaOtraSerie) {
    Cuenta cuenta;
    for (int i = 0; i < 3; ++i) (void)cuenta.decidir(Fin::senal(SIGTRAP), kCorta, std::nullopt);
    // A program that ran a minute had come up: its crash is the first of a
    // new row, with the shortest pause.
    const Decision d = cuenta.decidir(Fin::senal(SIGTRAP), 60s, std::nullopt);
    EXPECT_EQ(d.accion, Accion::relanzar);
    EXPECT_EQ(d.seguidos, 1);
    EXPECT_EQ(d.espera, 500ms);
    // Just short of it still counts in the row.
    EXPECT_EQ(cuenta.decidir(Fin::senal(SIGTRAP), 59999ms, std::nullopt).seguidos, 2);
    // An exit or a request to end leaves the row as it is.
    (void)cuenta.decidir(Fin::salida(0), kCorta, std::nullopt);
    (void)cuenta.decidir(Fin::senal(SIGTERM), kCorta, std::nullopt);
    EXPECT_EQ(cuenta.seguidos(), 2);
}

// --- The process work -------------------------------------------------

// A folder of its own for each case: the stand-in program keeps there the
// number of its starts and what it saw.
class SupervisorProceso : public ::testing::Test {
protected:
    void SetUp() override {
        char plantilla[] = "/tmp/tembrel-supervisor.XXXXXX";
        ASSERT_NE(mkdtemp(plantilla), nullptr);
        carpeta_ = plantilla;
    }
    void TearDown() override { std::filesystem::remove_all(carpeta_); }

    // The stand-in: a shell script run as "sh -c SCRIPT sh CARPETA"; $n is
    // the number of this start (1, 2, …) and $d the folder.
    tembrel::supervisor::Opciones opciones(const std::string& cuerpo) {
        tembrel::supervisor::Opciones o;
        o.programa = "/bin/sh";
        const std::string script =
            "d=$1; n=$(($(cat \"$d/n\" 2>/dev/null || echo 0) + 1)); echo $n > \"$d/n\"; " + cuerpo;
        o.argumentos = {"sh", "-c", script, "sh", carpeta_};
        o.reglas.primera_espera = 20ms;
        o.espera_motor = 5s;
        return o;
    }

    // Runs a supervisor in a child process, as the program's entry would,
    // and answers its wait status; `durante` runs meanwhile with its pid.
    int correr(const tembrel::supervisor::Opciones& o,
               const std::function<void(pid_t)>& durante = {}) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Standard error goes to a file of the case.
            const std::string errores = carpeta_ + "/stderr";
            if (std::FILE* f = std::freopen(errores.c_str(), "w", stderr); f == nullptr)
                _exit(99);
            tembrel::supervisor::terminar_como(tembrel::supervisor::supervisar(o));
        }
        if (durante)
            durante(pid);
        int estado = 0;
        EXPECT_EQ(waitpid(pid, &estado, 0), pid);
        return estado;
    }

    std::string leer(const std::string& nombre) const {
        std::ifstream f(carpeta_ + "/" + nombre);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    int arranques() const { return std::atoi(leer("n").c_str()); }

    // Waits (a generous deadline) until the file exists.
    bool esperar_archivo(const std::string& nombre) const {
        for (auto fin = std::chrono::steady_clock::now() + 30s;
             std::chrono::steady_clock::now() < fin; std::this_thread::sleep_for(5ms)) {
            if (std::filesystem::exists(carpeta_ + "/" + nombre))
                return true;
        }
        return false;
    }

    std::string carpeta_;
};

TEST_F(SupervisorProceso, LosEstadosDeSalidaPasanSinRelanzar) {
    for (int estado : {0, 101, 3}) {
        std::filesystem::remove(carpeta_ + "/n");
        const int w = correr(opciones("exit " + std::to_string(estado)));
        ASSERT_TRUE(WIFEXITED(w));
        EXPECT_EQ(WEXITSTATUS(w), estado);
        EXPECT_EQ(arranques(), 1);
    }
}

TEST_F(SupervisorProceso, UnaCaidaAbreElProgramaDeNuevo) {
    // SIGTRAP (WebKit's fatal error), then SIGSEGV, then an orderly exit.
    const int w = correr(opciones(
        "case $n in 1) kill -TRAP $$;; 2) kill -SEGV $$;; *) echo \"$@\" > \"$d/args\"; exit 0;; "
        "esac"));
    ASSERT_TRUE(WIFEXITED(w));
    EXPECT_EQ(WEXITSTATUS(w), 0);
    EXPECT_EQ(arranques(), 3);
    const std::string errores = leer("stderr");
    EXPECT_NE(errores.find("tembrel: el programa terminó por SIGTRAP; se abre de nuevo (1 de 3 "
                           "seguidas)"),
              std::string::npos)
        << errores;
    EXPECT_NE(errores.find("por SIGSEGV; se abre de nuevo (2 de 3 seguidas)"), std::string::npos);
    // Every start gets the same command line.
    EXPECT_EQ(leer("args"), carpeta_ + "\n");
}

TEST_F(SupervisorProceso, TrasTresCaidasSeguidasSeRinde) {
    const int w = correr(opciones("kill -KILL $$"));
    ASSERT_TRUE(WIFEXITED(w));
    EXPECT_EQ(WEXITSTATUS(w), 101);
    EXPECT_EQ(arranques(), 4);
    EXPECT_NE(leer("stderr").find("tembrel: el programa terminó 4 veces seguidas por una señal "
                                  "(la última, SIGKILL) sin llegar a funcionar; no se abre de "
                                  "nuevo"),
              std::string::npos)
        << leer("stderr");
}

TEST_F(SupervisorProceso, UnProgramaQueNoSeEjecutaEsUnArranqueFallido) {
    auto o = opciones("");
    o.programa = carpeta_ + "/no-existe";
    const int w = correr(o);
    ASSERT_TRUE(WIFEXITED(w));
    EXPECT_EQ(WEXITSTATUS(w), 101);
    EXPECT_NE(leer("stderr").find("tembrel: no se pudo ejecutar " + o.programa + ": "),
              std::string::npos);
}

// The pause before each relaunch, and its growth, as the supervisor keeps
// them: each start comes at least that long after the end before it (a lower
// bound only, which a busy machine cannot break). The rules' own pauses
// (0.5, 1, 2 s) are checked above without letting them pass; here they are
// scaled down to 250, 500 and 1000 ms.
TEST_F(SupervisorProceso, CadaRelanzamientoEsperaLoQueDicenLasReglas) {
    auto o = opciones(
        "echo \"$n $(date +%s%N)\" >> \"$d/inicios\"; "
        "case $n in 1|2|3) echo \"$n $(date +%s%N)\" >> \"$d/fines\"; kill -TRAP $$;; "
        "*) exit 0;; esac");
    o.reglas.primera_espera = 250ms;
    const int w = correr(o);
    ASSERT_TRUE(WIFEXITED(w));
    EXPECT_EQ(WEXITSTATUS(w), 0);
    ASSERT_EQ(arranques(), 4);
    const auto momentos = [this](const std::string& nombre) {
        std::map<int, std::chrono::nanoseconds> m;
        std::istringstream lineas(leer(nombre));
        int n = 0;
        long long ns = 0;
        while (lineas >> n >> ns) m[n] = std::chrono::nanoseconds(ns);
        return m;
    };
    const auto inicios = momentos("inicios");
    const auto fines = momentos("fines");
    ASSERT_EQ(inicios.size(), 4u);
    ASSERT_EQ(fines.size(), 3u);
    auto espera = o.reglas.primera_espera;
    for (int n = 1; n <= 3; ++n, espera *= 2) {
        const auto pausa = inicios.at(n + 1) - fines.at(n);
        EXPECT_GE(pausa, espera)
            << "the pause before start " << n + 1 << ": "
            << std::chrono::duration_cast<std::chrono::milliseconds>(pausa).count() << " ms";
    }
}

// The three requests to end reach the program, and the supervisor ends as
// the program did: by the same signal, or with the status it chose.
TEST_F(SupervisorProceso, LasPeticionesDeTerminarLleganAlPrograma) {
    for (int senal : {SIGTERM, SIGINT, SIGHUP}) {
        std::filesystem::remove(carpeta_ + "/n");
        std::filesystem::remove(carpeta_ + "/listo");
        // `exec sleep` so that the signal meets a process with the default
        // action, as the windowed program's is.
        const int w = correr(opciones("touch \"$d/listo\"; exec sleep 60"), [&](pid_t pid) {
            ASSERT_TRUE(esperar_archivo("listo"));
            kill(pid, senal);
        });
        ASSERT_TRUE(WIFSIGNALED(w)) << senal;
        EXPECT_EQ(WTERMSIG(w), senal);
        EXPECT_EQ(arranques(), 1);
    }
    std::filesystem::remove(carpeta_ + "/n");
    std::filesystem::remove(carpeta_ + "/listo");
    const int w =
        correr(opciones("trap 'echo TERM > \"$d/visto\"; exit 0' TERM; touch \"$d/listo\"; "
                        "while :; do sleep 0.01; done"),
               [&](pid_t pid) {
                   ASSERT_TRUE(esperar_archivo("listo"));
                   kill(pid, SIGTERM);
               });
    ASSERT_TRUE(WIFEXITED(w));
    EXPECT_EQ(WEXITSTATUS(w), 0);
    EXPECT_EQ(leer("visto"), "TERM\n");
}

// A program's own processes that outlive it (the web engine's, writing out
// the pages' storage) end before the next program starts, and before the
// supervisor itself ends.
TEST_F(SupervisorProceso, ElSiguienteEsperaALosProcesosQueQuedan) {
    const int w =
        correr(opciones("case $n in "
                        "1) (sleep 0.3; echo hecho > \"$d/huerfano\") & kill -TRAP $$;; "
                        "2) cat \"$d/huerfano\" > \"$d/visto\" 2>/dev/null; "
                        "   (sleep 0.3; echo hecho > \"$d/ultimo\") & exit 0;; esac"));
    ASSERT_TRUE(WIFEXITED(w));
    EXPECT_EQ(WEXITSTATUS(w), 0);
    EXPECT_EQ(leer("visto"), "hecho\n");
    EXPECT_EQ(leer("ultimo"), "hecho\n");
}

// One that does not end in time is ended, so that the next program starts.
TEST_F(SupervisorProceso, UnProcesoQueNoTerminaSeTermina) {
    auto o = opciones(
        "case $n in 1) sleep 600 & echo $! > \"$d/colgado\"; kill -TRAP $$;; "
        "2) kill -0 $(cat \"$d/colgado\") 2>/dev/null && echo vivo > \"$d/visto\"; exit 0;; esac");
    o.espera_motor = 200ms;
    const int w = correr(o);
    ASSERT_TRUE(WIFEXITED(w));
    EXPECT_EQ(WEXITSTATUS(w), 0);
    EXPECT_EQ(arranques(), 2);
    EXPECT_FALSE(std::filesystem::exists(carpeta_ + "/visto"));
    EXPECT_NE(leer("stderr").find("no terminaron; se los termina"), std::string::npos);
}

}  // namespace
