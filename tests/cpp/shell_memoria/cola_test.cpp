// Requests from another thread: setters are queued and return at once,
// queries wait for the main thread and see what was queued before them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/memoria.hpp"

namespace shell {
namespace {

using namespace std::chrono_literals;

// Each test starts from a reset world with one 1920x1080 monitor at the origin with scale 1, plus
// a built app. `quib()` dereferences `find_window` without a check, so a "quib" window must exist.
class Cola : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset comes first, then the monitor list, then `crear_app`, so the app is built over
        // this one monitor.
        memoria::reiniciar();
        memoria::mundo().monitores = {memoria::monitor(1920, 1080, 0, 0, 1)};
        ASSERT_TRUE(memoria::crear_app());
    }
    // Runs on the main thread and appears as "find_window quib", the first entry of the call log.
    Window quib() { return *find_window(memoria::app(), "quib"); }
};

TEST_F(Cola, LosSettersNoEsperanYLasConsultasVenSuEfecto) {
    const Window w = quib();
    // Set to 1 once the three setters have returned and to 2 once the query has returned; the main
    // thread reads it to tell the two stages apart.
    std::atomic<int> paso{0};
    // Each result starts as an error, so a value that is never assigned fails the checks.
    Result<PhysicalPosition> leida = std::unexpected(Error{"sin leer"});
    Status movida1 = std::unexpected(Error{"sin pedir"}),
           movida2 = std::unexpected(Error{"sin pedir"}), mostrada = std::unexpected(Error{""});
    std::thread otro([&] {
        movida1 = set_window_position(w, {10, 20});
        movida2 = set_window_position(w, {30, 40});
        mostrada = show_window(w);
        paso = 1;
        leida = window_outer_position(w);
        paso = 2;
    });
    // The setters came back while the main thread served nothing.
    while (paso.load() < 1) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(movida1.ok());
    EXPECT_TRUE(movida2.ok());
    EXPECT_TRUE(mostrada.ok());
    // The position is still 0,0 and the window still hidden: the setters were queued, not applied.
    EXPECT_EQ(memoria::ventana("quib")->posicion, (PhysicalPosition{0, 0}));
    EXPECT_FALSE(memoria::ventana("quib")->visible);
    // The query waits for the loop: it is queued behind the setters and
    // stays there.
    const auto limite = std::chrono::steady_clock::now() + 5s;
    // Waits up to 5 s for four queued requests: two moves, one show and the query.
    while (memoria::pendientes() < 4 && std::chrono::steady_clock::now() < limite) {
        std::this_thread::yield();
    }
    EXPECT_EQ(memoria::pendientes(), 4u);
    EXPECT_EQ(paso.load(), 1);
    // Serves the queue until the query thread reaches stage 2, for at most 5 s. Because the query
    // is served after the setters, it reads 30,40.
    EXPECT_TRUE(memoria::atender_hasta([&] { return paso.load() == 2; }, 5s));
    otro.join();
    ASSERT_TRUE(leida.ok());
    EXPECT_EQ(leida.value(), (PhysicalPosition{30, 40}));
    EXPECT_TRUE(memoria::ventana("quib")->visible);
    // Served in the order of queuing.
    const std::vector<std::string> orden = {"find_window quib", "set_window_position quib 10 20",
                                            "set_window_position quib 30 40", "show_window quib",
                                            "window_outer_position quib"};
    EXPECT_EQ(memoria::mundo().registro, orden);
}

// On the main thread a setter applies at once and queues nothing.
TEST_F(Cola, EnElHiloPrincipalSeHaceEnElActo) {
    const Window w = quib();
    EXPECT_TRUE(set_window_position(w, {5, 6}).ok());
    EXPECT_EQ(memoria::ventana("quib")->posicion, (PhysicalPosition{5, 6}));
    EXPECT_EQ(memoria::pendientes(), 0u);
}

TEST_F(Cola, UnaConsultaSinRespuestaFalla) {
    // Shortens how long a query waits. With no one serving the queue, each query fails after this
    // wait instead of blocking, and `find_window` returns no value.
    memoria::mundo().espera_consultas = 30ms;
    const Window w = quib();
    Result<bool> visible = true;
    std::optional<Window> encontrada = w;
    std::thread otro([&] {
        visible = window_is_visible(w);
        encontrada = find_window(memoria::app(), "quib");
    });
    otro.join();  // nobody serves the queue
    EXPECT_FALSE(visible.ok());
    EXPECT_FALSE(encontrada.has_value());
}

TEST_F(Cola, TrasElFinDelBucleNadaSeEntrega) {
    const Window w = quib();
    // With the loop closed, setters from another thread fail too, not just queries.
    memoria::cerrar_bucle();
    Status movida;
    Result<std::optional<Monitor>> monitor = std::optional<Monitor>{};
    std::thread otro([&] {
        movida = set_window_position(w, {1, 1});
        monitor = query_primary_monitor(memoria::app());
    });
    otro.join();
    EXPECT_FALSE(movida.ok());
    EXPECT_FALSE(monitor.ok());
}

TEST_F(Cola, UnSetterEncoladoQueFallaSoloNoTieneEfecto) {
    // From another thread the failing setter still reports success, because it was only queued.
    // The failure shows only when the request is served: `atender` serves one request and the
    // position stays 0,0.
    memoria::fallar(memoria::Operacion::set_window_position);
    const Window w = quib();
    Status movida = std::unexpected(Error{""});
    std::thread otro([&] { movida = set_window_position(w, {9, 9}); });
    otro.join();
    EXPECT_TRUE(movida.ok());  // it was delivered
    EXPECT_EQ(memoria::atender(), 1u);
    EXPECT_EQ(memoria::ventana("quib")->posicion, (PhysicalPosition{0, 0}));
}

TEST_F(Cola, ExitAppDesdeOtroHiloPasaPorElBucle) {
    std::thread otro([] { exit_app(memoria::app(), 7); });
    otro.join();
    // `exit_app` from another thread records no exit code until the loop serves it.
    EXPECT_FALSE(memoria::mundo().fin.has_value());
    memoria::atender();
    EXPECT_EQ(memoria::mundo().fin, 7);
}

TEST_F(Cola, ExitAppSinBucleTerminaIgual) {
    // With the loop closed, `exit_app` records the code directly.
    memoria::cerrar_bucle();
    std::thread otro([] { exit_app(memoria::app(), 0); });
    otro.join();
    EXPECT_EQ(memoria::mundo().fin, 0);
}

TEST_F(Cola, LosHilosLanzadosSeEsperan) {
    std::atomic<bool> hecho{false};
    // The thread blocks on a query until the main thread serves it, so this passes only if
    // `esperar_hilos` serves the queue while it waits (up to 5 s).
    ASSERT_TRUE(spawn_thread([&] {
                    // A query first: the thread cannot end before the loop
                    // serves it.
                    const Window panel = *find_window(memoria::app(), "panel");
                    (void)window_outer_position(panel);
                    (void)show_window(panel);
                    hecho = true;
                }).ok());
    EXPECT_TRUE(memoria::esperar_hilos(5s));
    EXPECT_TRUE(hecho.load());
    EXPECT_TRUE(memoria::ventana("panel")->visible);
}

}  // namespace
}  // namespace shell
