// The in-memory world: failures on demand, monitors, windows, tray, calls.
#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/memoria.hpp"

#include "config/app_configuration.hpp"

namespace shell {
namespace {

using memoria::Operacion;

// Each test starts from a reset world and adds its own monitors and app.
class Memoria : public ::testing::Test {
protected:
    void SetUp() override { memoria::reiniciar(); }
};

// With every listed operation armed to fail, each call returns an error instead of throwing, no
// window moves and no tray is recorded.
TEST_F(Memoria, CadaOperacionPuedeFallarSinLanzar) {
    memoria::mundo().monitores = {memoria::monitor(800, 600, 0, 0, 1)};
    memoria::mundo().primario = 0;
    ASSERT_TRUE(memoria::crear_app());
    const AppHandle app = memoria::app();
    const Window w = *find_window(app, "panel");
    for (auto op : {Operacion::show_window, Operacion::hide_window, Operacion::unminimize_window,
                    Operacion::focus_window, Operacion::set_window_position,
                    Operacion::set_window_always_on_top, Operacion::window_current_monitor,
                    Operacion::query_primary_monitor, Operacion::window_is_visible,
                    Operacion::window_outer_position, Operacion::window_outer_size,
                    Operacion::find_window, Operacion::spawn_thread, Operacion::new_menu_item,
                    Operacion::new_menu, Operacion::build_tray_icon}) {
        memoria::fallar(op);
    }
    EXPECT_FALSE(show_window(w).ok());
    EXPECT_FALSE(hide_window(w).ok());
    EXPECT_FALSE(unminimize_window(w).ok());
    EXPECT_FALSE(focus_window(w).ok());
    EXPECT_FALSE(set_window_position(w, {1, 2}).ok());
    EXPECT_FALSE(set_window_always_on_top(w, true).ok());
    EXPECT_FALSE(window_current_monitor(w).ok());
    EXPECT_FALSE(query_primary_monitor(app).ok());
    EXPECT_FALSE(window_is_visible(w).ok());
    EXPECT_FALSE(window_outer_position(w).ok());
    EXPECT_FALSE(window_outer_size(w).ok());
    EXPECT_FALSE(find_window(app, "panel").has_value());
    EXPECT_FALSE(spawn_thread([] {}).ok());
    EXPECT_FALSE(new_menu_item(app, "a", "A", true, std::nullopt).ok());
    EXPECT_FALSE(new_menu(app, {}).ok());
    EXPECT_FALSE(build_tray_icon(new_tray_builder(), app).ok());
    // Nothing changed.
    EXPECT_EQ(memoria::ventana("panel")->posicion, (PhysicalPosition{0, 0}));
    EXPECT_TRUE(memoria::mundo().bandejas.empty());
}

TEST_F(Memoria, FallaSoloLaLlamadaPedida) {
    ASSERT_TRUE(memoria::crear_app());
    // The count 2 picks the second call only: the first and third calls still succeed.
    memoria::fallar(Operacion::new_menu_item, 2);
    const AppHandle app = memoria::app();
    EXPECT_TRUE(new_menu_item(app, "a", "A", true, std::nullopt).ok());
    EXPECT_FALSE(new_menu_item(app, "b", "B", true, std::nullopt).ok());
    EXPECT_TRUE(new_menu_item(app, "c", "C", true, std::nullopt).ok());
}

TEST_F(Memoria, LaVentanaCerradaYaNoResponde) {
    ASSERT_TRUE(memoria::crear_app());
    const Window w = *find_window(memoria::app(), "quib");
    // `pedir_cierre` returns true when the window closes. After that, a handle taken earlier gets
    // errors, and lookup by label finds nothing.
    EXPECT_TRUE(memoria::pedir_cierre("quib"));
    EXPECT_FALSE(show_window(w).ok());
    EXPECT_FALSE(window_outer_size(w).ok());
    EXPECT_FALSE(find_window(memoria::app(), "quib").has_value());
}

TEST_F(Memoria, ElMonitorActual) {
    auto& mundo = memoria::mundo();
    // Two monitors: 1920x1080 at the origin with scale 1, and 1280x1024 to its left at -1280 with
    // scale 1.5. Their names follow the pattern "memoria-x,y".
    mundo.monitores = {memoria::monitor(1920, 1080, 0, 0, 1),
                       memoria::monitor(1280, 1024, -1280, 0, 1.5)};
    ASSERT_TRUE(memoria::crear_app());
    const Window w = *find_window(memoria::app(), "quib");
    auto nombre = [&w] {
        auto r = window_current_monitor(w);
        return r.ok() && r.value() ? r.value()->name : std::string("ninguno");
    };
    EXPECT_EQ(nombre(), "memoria-0,0");
    memoria::ventana("quib")->posicion = {-200, 10};  // mostly on the left one
    EXPECT_EQ(nombre(), "memoria--1280,0");
    // No monitor overlaps x=-10000, so the result is an empty optional, not an error.
    memoria::ventana("quib")->posicion = {-10000, 10};
    EXPECT_EQ(nombre(), "ninguno");
    // With the monitor field set, monitor 0 is returned even though the position is still off
    // every monitor.
    memoria::ventana("quib")->monitor = 0;
    EXPECT_EQ(nombre(), "memoria-0,0");
    // No primary monitor gives success holding an empty optional.
    auto primario = query_primary_monitor(memoria::app());
    ASSERT_TRUE(primario.ok());
    EXPECT_FALSE(primario.value().has_value());  // no primary was set up
}

TEST_F(Memoria, RunAppCreaVentanasCorreElInicioYElGuion) {
    std::vector<std::string> visto;
    AppBuilder b = new_app_builder();
    // The hook records whether both windows already exist when it runs. `guion` stands in for the
    // loop, so the expected order means windows are created first, then the setup hook, then the
    // loop.
    register_setup_hook(b, [&visto](App& app) {
        visto.push_back(find_window(app.handle(), "panel") && find_window(app.handle(), "quib")
                            ? "inicio con ventanas"
                            : "inicio sin ventanas");
        return Status{};
    });
    memoria::mundo().guion = [&visto] { visto.push_back("bucle"); };
    EXPECT_TRUE(run_app(std::move(b), tembrel::config::AppConfiguration{}).ok());
    EXPECT_EQ(visto, (std::vector<std::string>{"inicio con ventanas", "bucle"}));
}

TEST_F(Memoria, RunAppQueFallaOVentanaQueNoSeCrea) {
    // An injected `run_app` failure makes the whole run fail with this fixed message.
    memoria::fallar(Operacion::run_app);
    auto r = run_app(new_app_builder(), tembrel::config::AppConfiguration{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().description, "la aplicación no se pudo construir (simulado)");

    memoria::reiniciar();
    bool inicio = false;
    AppBuilder b = new_app_builder();
    register_setup_hook(b, [&inicio](App&) {
        inicio = true;
        return Status{};
    });
    // Failing the second window creation names "quib" on stderr and skips the setup hook.
    // `run_app` still reports success, with exit code 101 recorded.
    memoria::fallar(Operacion::crear_ventana, 2);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(run_app(std::move(b), tembrel::config::AppConfiguration{}).ok());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("quib"), std::string::npos);
    EXPECT_FALSE(inicio);
    EXPECT_EQ(memoria::mundo().fin, 101);
}

TEST_F(Memoria, UnGanchoDeInicioQueLanzaCuentaComoFallido) {
    AppBuilder b = new_app_builder();
    // A hook that throws makes `ejecutar_inicio` return an error. Stderr carries both the
    // exception text and "no se pudo preparar la aplicación", and the same exit code 101 as a
    // failed window creation is recorded.
    register_setup_hook(b, [](App&) -> Status { throw std::runtime_error("roto"); });
    ASSERT_TRUE(memoria::crear_app(std::move(b)));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(memoria::ejecutar_inicio().ok());
    const std::string informe = testing::internal::GetCapturedStderr();
    EXPECT_NE(informe.find("roto"), std::string::npos) << informe;
    EXPECT_NE(informe.find("no se pudo preparar la aplicación"), std::string::npos) << informe;
    EXPECT_EQ(memoria::mundo().fin, 101);
}

TEST_F(Memoria, ElBuilderPorDefectoNoManejaComandos) {
    ASSERT_TRUE(memoria::crear_app());
    // With no commands registered, the call is not handled and is rejected with the text "Command
    // colocar_quib not found".
    const auto llamada = memoria::invocar("colocar_quib");
    EXPECT_FALSE(llamada.manejada);
    EXPECT_EQ(llamada.rechazo, "Command colocar_quib not found");
    EXPECT_TRUE(memoria::ejecutar_inicio().ok());
}

TEST_F(Memoria, LosOyentesPuedenCancelarElCierre) {
    AppBuilder b = new_app_builder();
    int llamadas = 0;
    // The first handler counts every window event. The second cancels only panel's close request,
    // which it recognises by a non-null `close_answer`. The cancelled panel therefore sends no
    // destruction event, which is why the count is 3.
    register_window_event_handler(b,
                                  [&llamadas](const Window&, const WindowEvent&) { ++llamadas; });
    register_window_event_handler(b, [](const Window& w, const WindowEvent& e) {
        if (w.label() == "panel" && e.close_answer != nullptr) {
            cancel_window_close(*e.close_answer);
        }
    });
    ASSERT_TRUE(memoria::crear_app(std::move(b)));
    EXPECT_FALSE(memoria::pedir_cierre("panel"));
    EXPECT_TRUE(memoria::pedir_cierre("quib"));
    EXPECT_EQ(llamadas, 3);  // panel's request, quib's request, quib's destruction
}

TEST_F(Memoria, LaBandejaAbreElMenuSegunSusBanderas) {
    ASSERT_TRUE(memoria::crear_app());
    std::vector<std::string> clics;
    TrayBuilder d = new_tray_builder();
    // The click handler is called for all three clicks, not only those that open the menu. Its
    // tray handle shares the app's state, and the event id is the builder's id.
    on_tray_click(d, [&clics](const TrayIcon& icono, const TrayEvent& e) {
        EXPECT_EQ(icono.app_handle().estado(), memoria::app().estado());
        clics.push_back(e.id);
    });
    ASSERT_TRUE(build_tray_icon(d, memoria::app()).ok());
    memoria::evento_bandeja(
        memoria::clic(TrayEventKind::Click, MouseButton::Left, MouseButtonState::Up));
    memoria::evento_bandeja(
        memoria::clic(TrayEventKind::Click, MouseButton::Right, MouseButtonState::Down));
    memoria::evento_bandeja(
        memoria::clic(TrayEventKind::Click, MouseButton::Middle, MouseButtonState::Up));
    EXPECT_EQ(memoria::veces("menu abierto"), 1u);  // the left release: both flags on
    ASSERT_EQ(clics.size(), 3u);
    EXPECT_EQ(clics[0], d.id);
}

TEST_F(Memoria, ElMenuCompartidoSigueVivoMientrasLaBandejaLoTenga) {
    ASSERT_TRUE(memoria::crear_app());
    {
        auto item = new_menu_item(memoria::app(), "x", "X", true, std::nullopt);
        ASSERT_TRUE(item.ok());
        auto menu = new_menu(memoria::app(), {item.value()});
        ASSERT_TRUE(menu.ok());
        TrayBuilder d = new_tray_builder();
        set_tray_menu(d, menu.value());
        ASSERT_TRUE(build_tray_icon(std::move(d), memoria::app()).ok());
    }
    EXPECT_EQ(memoria::items_vivos(), 1);
    EXPECT_EQ(memoria::menus_vivos(), 1);
    // The tray keeps its menu's entries together with their texts.
    ASSERT_EQ(memoria::mundo().bandejas.front().menu.size(), 1u);
    EXPECT_EQ(memoria::mundo().bandejas.front().menu[0].texto, "X");
}

}  // namespace
}  // namespace shell
