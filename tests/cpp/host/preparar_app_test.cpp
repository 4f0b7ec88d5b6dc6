// The start-up hook: its order, the delayed placement, and every failure.
#include "mundo_prueba.hpp"

namespace tembrel {
namespace {

using shell::memoria::Operacion;
using namespace std::chrono_literals;

// Placements are counted by looking this exact text up in the log, so both the first placement and
// the delayed one must produce it.
const std::string kMovida = "set_window_position quib 1620 370";

class PrepararApp : public prueba::MundoPrueba {
protected:
    // The base SetUp resets the world first, and the single primary monitor is added afterwards so
    // that it belongs to the fresh world.
    void SetUp() override {
        MundoPrueba::SetUp();
        shell::memoria::mundo().monitores = {shell::memoria::monitor(1920, 1080, 0, 0, 1)};
        shell::memoria::mundo().primario = 0;
    }
};

// The expected log fixes the hook's whole order: find and place quib, show it and pin it on top,
// read its visibility, position and size, start the delayed thread, then build both items, the
// menu and the tray icon. Any extra or reordered call fails the test.
TEST_F(PrepararApp, ColocaLanzaElHiloYLevantaLaBandejaEnOrden) {
    crear();
    const auto antes = std::chrono::steady_clock::now();
    ASSERT_TRUE(shell::memoria::ejecutar_inicio().ok());
    const std::vector<std::string> esperado = {"find_window quib",
                                               "window_current_monitor quib",
                                               kMovida,
                                               "show_window quib",
                                               "set_window_always_on_top quib true",
                                               "window_is_visible quib",
                                               "window_outer_position quib",
                                               "window_outer_size quib",
                                               "spawn_thread",
                                               "new_menu_item abrir",
                                               "new_menu_item salir",
                                               "new_menu",
                                               "build_tray_icon"};
    EXPECT_EQ(registro(), esperado);
    EXPECT_EQ(ventana("quib").posicion, (shell::PhysicalPosition{1620, 370}));
    EXPECT_TRUE(ventana("quib").visible);
    EXPECT_TRUE(ventana("quib").siempre_arriba);
    EXPECT_FALSE(ventana("panel").visible);  // nothing shows the panel at start
    // The shell holds the items and the menu through the tray; the hook
    // released its own references.
    EXPECT_EQ(shell::memoria::items_vivos(), 2);
    EXPECT_EQ(shell::memoria::menus_vivos(), 1);

    // The second placement comes from the delayed thread, through the queue.
    ventana("quib").posicion = {5, 5};
    // The delayed move only takes effect when queued work is served; the helper serves it until
    // the move appears twice in the log or 5 s pass.
    ASSERT_TRUE(
        shell::memoria::atender_hasta([] { return shell::memoria::veces(kMovida) == 2; }, 5s));
    // This is a lower bound only, measured from before the hook ran, so a slow machine cannot
    // break it.
    EXPECT_GE(std::chrono::steady_clock::now() - antes, 590ms);
    EXPECT_EQ(ventana("quib").posicion, (shell::PhysicalPosition{1620, 370}));
}

// llamada is 0 for operations called once, while 1 and 2 pick the first or second new_menu_item
// call.
struct Fallo {
    const char* nombre;
    Operacion op;
    int llamada;
    bool pide_menu;  // whether menu items were requested before the failure
};

// For each step after the first placement that can fail, the run must end with 101, print a
// message starting with the fixed prefix, and leave no tray, item or menu alive.
TEST_F(PrepararApp, CadaFalloTerminaCon101SinDejarNadaAtras) {
    const Fallo fallos[] = {
        {"hilo diferido", Operacion::spawn_thread, 0, false},
        {"primer elemento", Operacion::new_menu_item, 1, true},
        {"segundo elemento", Operacion::new_menu_item, 2, true},
        {"menú", Operacion::new_menu, 0, true},
        {"icono de bandeja", Operacion::build_tray_icon, 0, true},
    };
    for (const Fallo& f : fallos) {
        SCOPED_TRACE(f.nombre);
        // The fixture's SetUp ran once for the whole loop, so each case resets and rebuilds the
        // world itself; otherwise logs and counts would carry over between cases.
        shell::memoria::reiniciar();
        shell::memoria::mundo().monitores = {shell::memoria::monitor(1920, 1080, 0, 0, 1)};
        shell::memoria::mundo().primario = 0;
        crear();
        shell::memoria::fallar(f.op, f.llamada);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(shell::memoria::ejecutar_inicio().ok());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("no se pudo preparar la aplicación: ", 0), 0u) << err;
        EXPECT_EQ(shell::memoria::mundo().fin, 101);
        EXPECT_TRUE(shell::memoria::mundo().bandejas.empty());
        EXPECT_EQ(shell::memoria::items_vivos(), 0);
        EXPECT_EQ(shell::memoria::menus_vivos(), 0);
        // The items are built after the thread is started, so only the spawn_thread failure stops
        // "abrir" from ever being requested.
        EXPECT_EQ(shell::memoria::veces("new_menu_item abrir"), f.pide_menu ? 1u : 0u);
        EXPECT_EQ(shell::memoria::veces(kMovida), 1u);  // the first placement happened
        // The delayed thread, once started, is not stopped by the failure.
        const bool hay_hilo = f.op != Operacion::spawn_thread;
        EXPECT_TRUE(shell::memoria::esperar_hilos(5s));
        // After waiting for threads, a thread started before the failure has made its second move,
        // so the count is 2 unless the thread itself failed to start.
        EXPECT_EQ(shell::memoria::veces(kMovida), hay_hilo ? 2u : 1u);
    }
}

// A missing default icon fails the hook before build_tray_icon, with "icono" in the message, and
// still releases every item and menu.
TEST_F(PrepararApp, SinIconoPorDefectoTermina) {
    shell::memoria::mundo().icono_por_defecto.reset();
    crear();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(shell::memoria::ejecutar_inicio().ok());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("icono"), std::string::npos);
    EXPECT_EQ(shell::memoria::mundo().fin, 101);
    EXPECT_EQ(shell::memoria::veces("build_tray_icon"), 0u);
    EXPECT_EQ(shell::memoria::items_vivos(), 0);
    EXPECT_EQ(shell::memoria::menus_vivos(), 0);
}

// With only the first initial window kept, quib is looked up twice (by the hook and, after the
// wait, by the delayed thread), but no monitor is ever asked for. The hook still succeeds and
// raises one tray.
TEST_F(PrepararApp, SinVentanaQuibLaBandejaSeLevantaIgual) {
    shell::memoria::mundo().ventanas_iniciales.resize(1);
    crear();
    ASSERT_TRUE(shell::memoria::ejecutar_inicio().ok());
    EXPECT_EQ(shell::memoria::mundo().bandejas.size(), 1u);
    EXPECT_TRUE(shell::memoria::esperar_hilos(5s));
    EXPECT_EQ(shell::memoria::veces("find_window quib"), 2u);
    EXPECT_EQ(shell::memoria::veces("window_current_monitor quib"), 0u);
}

// Choosing "salir" ends the loop with status 0; the delayed move then never lands, so the move
// count stays 1 and the status stays 0.
TEST_F(PrepararApp, SalirAntesDeLaColocacionDiferida) {
    crear();
    ASSERT_TRUE(shell::memoria::ejecutar_inicio().ok());
    shell::memoria::elegir_menu("salir");
    EXPECT_EQ(shell::memoria::mundo().fin, 0);
    // The loop has ended: the delayed thread's requests go nowhere and it
    // ends by itself.
    EXPECT_TRUE(shell::memoria::esperar_hilos(5s));
    EXPECT_EQ(shell::memoria::veces(kMovida), 1u);
    EXPECT_EQ(shell::memoria::mundo().fin, 0);
}

}  // namespace
}  // namespace tembrel
