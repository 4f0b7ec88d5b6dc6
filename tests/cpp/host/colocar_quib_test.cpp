// The placement command: where the floating window goes on every kind of
// monitor, and the exact report the pages receive.
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "mundo_prueba.hpp"

namespace tembrel {
namespace {

using shell::memoria::fallar;
using shell::memoria::Operacion;
using Mon = shell::Monitor;

// Scale 1 on a 1920x1080 monitor at (0, 0) with a 300x340 window: x = 0 + 1920 - 300 = 1620 puts
// the window's right edge on the monitor's, and y = 0 + (1080 - 340) / 2 = 370 centres it
// vertically. Every step succeeds and the read-backs match.
const char* const kCompleto1920 =
    "Pantalla 1920x1080 escala 1 en (0, 0). Posición pedida (1620, 370): ok. Mostrar: ok. "
    "Siempre arriba: ok. Visible ahora: Some(true). Posición real: Some((1620, 370)). "
    "Tamaño real: Some((300, 340)).";

struct Caso {
    // Shown through SCOPED_TRACE, so a mismatch names its case.
    const char* nombre;
    std::vector<Mon> monitores;
    std::optional<std::size_t> primario;  // index into monitores
    std::optional<std::size_t> actual;    // the monitor holding the window; none: by overlap
    std::vector<Operacion> fallos;
    shell::PhysicalPosition inicio{0, 0};  // where the window stands before
    shell::PhysicalSize tamano{300, 340};  // its real size
    bool obedece = true;                   // whether the window system honours moves
    // The whole report, compared exactly; scales are written in full without an exponent, so 1e21
    // appears as a 1 followed by 21 zeros and 1e-7 as 0.0000001.
    std::string esperado;
};

// Width and height are unsigned 32-bit and the origin is signed. Placement works in signed 32
// bits: a size of 4294967295 reads as -1, giving -1 - 300 = -301. Scaled sizes beyond the range
// clamp, giving 1920 - 2147483647 = -2147481727. Sums wrap, so 2147483000 + 1620 gives
// -2147482676.
Mon m(std::uint32_t w, std::uint32_t h, std::int32_t x, std::int32_t y, double sf) {
    return shell::memoria::monitor(w, h, x, y, sf);
}

// The report from Mostrar onward, with defaults for a visible 300x340 window; the read-backs give
// the window as it stands, so when moves are not honoured the request says ok while the real
// position stays at (40, 50).
std::string segunda(const std::string& posicion, const std::string& tamano = "Some((300, 340))",
                    const std::string& visible = "Some(true)") {
    return "Mostrar: ok. Siempre arriba: ok. Visible ahora: " + visible +
           ". Posición real: " + posicion + ". Tamaño real: " + tamano + ".";
}

// A NaN scale truncates to a zero window size, so the window is placed as if it had none: (1920 -
// 0, 1080 / 2) = (1920, 540).
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The window's size is 300x340 times the monitor's scale, truncated, whatever its real size. At
// 1.5 that is 450x510, giving (1920 - 450, (1080 - 510) / 2) = (1470, 285). At 1.25, a height of
// 425 gives 655 / 2 = 327. At 1.15, 340 * 1.15 is 390.99999999999994 in double and truncates to
// 390. Halving truncates toward zero, so 601 - 680 = -79 gives -39.
std::vector<Caso> casos() {
    const Mon fhd = m(1920, 1080, 0, 0, 1);
    // The monitor used is the one holding the window, found by overlap when none is set. (2500,
    // 300) lies on the second monitor, giving 1920 + 2560 - 375 = 4105 and -200 + 1015 / 2 = 307.
    // When the current-monitor query fails or finds nothing, the primary is used. When both
    // queries fail, quib is not moved and the report begins with "No se detectó la pantalla.".
    return {
        {"escala 1", {fhd}, 0, 0, {}, {0, 0}, {300, 340}, true, kCompleto1920},
        {"escala 1.5, ventana de otra escala",
         {m(1920, 1080, 0, 0, 1.5)},
         0,
         0,
         {},
         {0, 0},
         {300, 340},
         true,
         "Pantalla 1920x1080 escala 1.5 en (0, 0). Posición pedida (1470, 285): ok. " +
             segunda("Some((1470, 285))")},
        {"escala 1.25",
         {m(1920, 1080, 0, 0, 1.25)},
         0,
         0,
         {},
         {0, 0},
         {375, 425},
         true,
         "Pantalla 1920x1080 escala 1.25 en (0, 0). Posición pedida (1545, 327): ok. " +
             segunda("Some((1545, 327))", "Some((375, 425))")},
        {"escala 1.1",
         {m(1920, 1080, 0, 0, 1.1)},
         0,
         0,
         {},
         {0, 0},
         {330, 374},
         true,
         "Pantalla 1920x1080 escala 1.1 en (0, 0). Posición pedida (1590, 353): ok. " +
             segunda("Some((1590, 353))", "Some((330, 374))")},
        {"escala 1.15 trunca 390.99999999999994",
         {m(1920, 1080, 0, 0, 1.15)},
         0,
         0,
         {},
         {0, 0},
         {345, 390},
         true,
         "Pantalla 1920x1080 escala 1.15 en (0, 0). Posición pedida (1575, 345): ok. " +
             segunda("Some((1575, 345))", "Some((345, 390))")},
        {"escala sin forma corta",
         {m(1920, 1080, 0, 0, 53.0 / 48.0)},
         0,
         0,
         {},
         {0, 0},
         {300, 340},
         true,
         "Pantalla 1920x1080 escala 1.1041666666666667 en (0, 0). Posición pedida (1589, 352): "
         "ok. " +
             segunda("Some((1589, 352))")},
        {"escala 2 y 0.5",
         {m(3840, 2160, 0, 0, 2)},
         0,
         0,
         {},
         {0, 0},
         {600, 680},
         true,
         "Pantalla 3840x2160 escala 2 en (0, 0). Posición pedida (3240, 740): ok. " +
             segunda("Some((3240, 740))", "Some((600, 680))")},
        {"escala 0.5",
         {m(1920, 1080, 0, 0, 0.5)},
         0,
         0,
         {},
         {0, 0},
         {150, 170},
         true,
         "Pantalla 1920x1080 escala 0.5 en (0, 0). Posición pedida (1770, 455): ok. " +
             segunda("Some((1770, 455))", "Some((150, 170))")},
        {"altura impar",
         {m(1920, 1081, 0, 0, 1)},
         0,
         0,
         {},
         {0, 0},
         {300, 340},
         true,
         "Pantalla 1920x1081 escala 1 en (0, 0). Posición pedida (1620, 370): ok. " +
             segunda("Some((1620, 370))")},
        {"monitor más bajo que la ventana",
         {m(600, 601, 0, 0, 2)},
         0,
         0,
         {},
         {0, 0},
         {600, 680},
         true,
         "Pantalla 600x601 escala 2 en (0, 0). Posición pedida (0, -39): ok. " +
             segunda("Some((0, -39))", "Some((600, 680))")},
        {"monitor a la izquierda del primario",
         {fhd, m(1920, 1080, -1920, 0, 1)},
         0,
         1,
         {},
         {-1000, 100},
         {300, 340},
         true,
         "Pantalla 1920x1080 escala 1 en (-1920, 0). Posición pedida (-300, 370): ok. " +
             segunda("Some((-300, 370))")},
        {"monitor encima del primario",
         {fhd, m(1920, 1080, 0, -1080, 1)},
         0,
         1,
         {},
         {0, 0},
         {300, 340},
         true,
         "Pantalla 1920x1080 escala 1 en (0, -1080). Posición pedida (1620, -710): ok. " +
             segunda("Some((1620, -710))")},
        {"monitor a la derecha del primario",
         {fhd, m(1920, 1080, 1920, 0, 1)},
         0,
         1,
         {},
         {0, 0},
         {300, 340},
         true,
         "Pantalla 1920x1080 escala 1 en (1920, 0). Posición pedida (3540, 370): ok. " +
             segunda("Some((3540, 370))")},
        {"el monitor que la contiene, por solape",
         {fhd, m(2560, 1440, 1920, -200, 1.25)},
         0,
         std::nullopt,
         {},
         {2500, 300},
         {300, 340},
         true,
         "Pantalla 2560x1440 escala 1.25 en (1920, -200). Posición pedida (4105, 307): ok. " +
             segunda("Some((4105, 307))")},
        {"sin monitor",
         {},
         std::nullopt,
         std::nullopt,
         {},
         {100, 80},
         {300, 340},
         true,
         "No se detectó la pantalla. " + segunda("Some((100, 80))")},
        {"la consulta del monitor actual falla",
         {fhd},
         0,
         0,
         {Operacion::window_current_monitor},
         {0, 0},
         {300, 340},
         true,
         kCompleto1920},
        {"fuera de todo monitor: el primario",
         {fhd},
         0,
         std::nullopt,
         {},
         {5000, 5000},
         {300, 340},
         true,
         kCompleto1920},
        {"ambas consultas de monitor fallan",
         {fhd},
         0,
         0,
         {Operacion::window_current_monitor, Operacion::query_primary_monitor},
         {7, 9},
         {300, 340},
         true,
         "No se detectó la pantalla. " + segunda("Some((7, 9))")},
        {"las lecturas fallan",
         {fhd},
         0,
         0,
         {Operacion::window_is_visible, Operacion::window_outer_position,
          Operacion::window_outer_size},
         {0, 0},
         {300, 340},
         true,
         "Pantalla 1920x1080 escala 1 en (0, 0). Posición pedida (1620, 370): ok. Mostrar: ok. "
         "Siempre arriba: ok. Visible ahora: None. Posición real: None. Tamaño real: None."},
        {"el movimiento falla",
         {fhd},
         0,
         0,
         {Operacion::set_window_position},
         {10, 20},
         {300, 340},
         true,
         "Pantalla 1920x1080 escala 1 en (0, 0). Posición pedida (1620, 370): ERROR. " +
             segunda("Some((10, 20))")},
        {"mostrar y siempre arriba fallan",
         {fhd},
         0,
         0,
         {Operacion::show_window, Operacion::set_window_always_on_top},
         {0, 0},
         {300, 340},
         true,
         "Pantalla 1920x1080 escala 1 en (0, 0). Posición pedida (1620, 370): ok. Mostrar: ERROR. "
         "Siempre arriba: ERROR. Visible ahora: Some(false). Posición real: Some((1620, 370)). "
         "Tamaño real: Some((300, 340))."},
        {"el sistema no obedece el movimiento",
         {fhd},
         0,
         0,
         {},
         {40, 50},
         {300, 340},
         false,
         "Pantalla 1920x1080 escala 1 en (0, 0). Posición pedida (1620, 370): ok. " +
             segunda("Some((40, 50))")},
        {"escala NaN",
         {m(1920, 1080, 0, 0, kNaN)},
         0,
         0,
         {},
         {0, 0},
         {300, 340},
         true,
         "Pantalla 1920x1080 escala NaN en (0, 0). Posición pedida (1920, 540): ok. " +
             segunda("Some((1920, 540))")},
        {"producto por encima del rango",
         {m(1920, 1080, 0, 0, 1e10)},
         0,
         0,
         {},
         {0, 0},
         {300, 340},
         true,
         "Pantalla 1920x1080 escala 10000000000 en (0, 0). Posición pedida (-2147481727, "
         "-1073741283): ok. " +
             segunda("Some((-2147481727, -1073741283))")},
        {"producto por debajo del rango",
         {m(1920, 1080, 0, 0, -1e10)},
         0,
         0,
         {},
         {0, 0},
         {300, 340},
         true,
         "Pantalla 1920x1080 escala -10000000000 en (0, 0). Posición pedida (-2147481728, "
         "-1073741284): ok. " +
             segunda("Some((-2147481728, -1073741284))")},
        {"escala enorme, sin exponente",
         {m(1920, 1080, 0, 0, 1e21)},
         0,
         0,
         {},
         {0, 0},
         {300, 340},
         true,
         "Pantalla 1920x1080 escala 1000000000000000000000 en (0, 0). Posición pedida "
         "(-2147481727, -1073741283): ok. " +
             segunda("Some((-2147481727, -1073741283))")},
        {"escala diminuta, sin exponente",
         {m(1920, 1080, 0, 0, 1e-7)},
         0,
         0,
         {},
         {0, 0},
         {300, 340},
         true,
         "Pantalla 1920x1080 escala 0.0000001 en (0, 0). Posición pedida (1920, 540): ok. " +
             segunda("Some((1920, 540))")},
        {"la suma desborda y da la vuelta",
         {m(1920, 1080, 2147483000, 0, 1)},
         0,
         0,
         {},
         {0, 0},
         {300, 340},
         true,
         "Pantalla 1920x1080 escala 1 en (2147483000, 0). Posición pedida (-2147482676, 370): "
         "ok. " +
             segunda("Some((-2147482676, 370))")},
        {"tamaños más allá del entero con signo",
         {m(4294967295u, 3000000000u, 0, 0, 1)},
         0,
         0,
         {},
         {0, 0},
         {300, 340},
         true,
         "Pantalla 4294967295x3000000000 escala 1 en (0, 0). Posición pedida (-301, "
         "-647483818): ok. " +
             segunda("Some((-301, -647483818))")},
    };
}

class ColocarQuib : public prueba::MundoPrueba {};

// Each case starts from reiniciar, so windows, monitors and forced failures of earlier cases do
// not carry over; the monitors are set before crear builds the windows, and the window's state
// afterwards.
TEST_F(ColocarQuib, InformeExactoEnCadaCaso) {
    for (const Caso& c : casos()) {
        SCOPED_TRACE(c.nombre);
        shell::memoria::reiniciar();
        auto& mundo = shell::memoria::mundo();
        mundo.monitores = c.monitores;
        mundo.primario = c.primario;
        crear();
        auto& quib = ventana("quib");
        quib.posicion = c.inicio;
        quib.tamano = c.tamano;
        quib.monitor = c.actual;
        quib.obedece_movimientos = c.obedece;
        for (Operacion op : c.fallos) {
            fallar(op);
        }
        EXPECT_EQ(colocar_quib(shell::memoria::app()), c.esperado);
        // Whatever failed, the window was asked to show and to stay on top.
        EXPECT_EQ(shell::memoria::veces("show_window quib"), 1u);
        EXPECT_EQ(shell::memoria::veces("set_window_always_on_top quib true"), 1u);
    }
}

// This test sets no monitor; no logged call may begin with set_window_position, and rfind at 0
// tests the prefix.
TEST_F(ColocarQuib, SinMonitorNoSeMueve) {
    crear();
    (void)colocar_quib(shell::memoria::app());
    for (const auto& linea : registro()) {
        EXPECT_NE(linea.rfind("set_window_position", 0), 0u) << linea;
    }
}

TEST_F(ColocarQuib, SinVentanaNoPideNadaMas) {
    shell::memoria::mundo().ventanas_iniciales.resize(1);  // the panel alone
    shell::memoria::mundo().monitores = {m(1920, 1080, 0, 0, 1)};
    shell::memoria::mundo().primario = 0;
    crear();
    // Without quib the routine stops after the lookup and answers a single sentence.
    EXPECT_EQ(colocar_quib(shell::memoria::app()), "La ventana del quib NO existe.");
    EXPECT_EQ(registro(), std::vector<std::string>{"find_window quib"});
}

TEST_F(ColocarQuib, LaVentanaCerradaYaNoExiste) {
    shell::memoria::mundo().monitores = {m(1920, 1080, 0, 0, 1)};
    shell::memoria::mundo().primario = 0;
    crear();
    EXPECT_TRUE(shell::memoria::pedir_cierre("quib"));  // not intercepted
    // Looking quib up after its close finds nothing, so the same short report follows.
    EXPECT_EQ(colocar_quib(shell::memoria::app()), "La ventana del quib NO existe.");
}

TEST_F(ColocarQuib, ElOrdenDeLasPeticiones) {
    shell::memoria::mundo().monitores = {m(1920, 1080, 0, 0, 1)};
    shell::memoria::mundo().primario = 0;
    crear();
    // With the current-monitor query failing, the routine asks for the primary next; it then
    // moves, shows and raises quib before the three read-backs, so these see what was requested.
    fallar(Operacion::window_current_monitor);
    (void)colocar_quib(shell::memoria::app());
    EXPECT_EQ(registro(),
              (std::vector<std::string>{
                  "find_window quib", "window_current_monitor quib", "query_primary_monitor",
                  "set_window_position quib 1620 370", "show_window quib",
                  "set_window_always_on_top quib true", "window_is_visible quib",
                  "window_outer_position quib", "window_outer_size quib"}));
}

// Placement follows the window: each call works out the monitor again from where quib now stands.
TEST_F(ColocarQuib, TrasCambiarDeMonitorVaAlBordeDelNuevo) {
    shell::memoria::mundo().monitores = {m(1920, 1080, 0, 0, 1), m(1280, 1024, 1920, 0, 1)};
    shell::memoria::mundo().primario = 0;
    crear();
    EXPECT_EQ(colocar_quib(shell::memoria::app()), kCompleto1920);
    // (2000, 500) lies on the second monitor, which spans x from 1920 to 3200: x = 1920 + 1280 -
    // 300 = 2900 and y = (1024 - 340) / 2 = 342.
    ventana("quib").posicion = {2000, 500};  // the layout changed under it
    EXPECT_EQ(colocar_quib(shell::memoria::app()),
              "Pantalla 1280x1024 escala 1 en (1920, 0). Posición pedida (2900, 342): ok. " +
                  segunda("Some((2900, 342))"));
}

// From another thread every request goes through the event loop; the
// read-backs still see the move and show queued before them.
TEST_F(ColocarQuib, DesdeOtroHiloLeeLoPedidoAntes) {
    shell::memoria::mundo().monitores = {m(1920, 1080, 0, 0, 1)};
    shell::memoria::mundo().primario = 0;
    crear();
    std::string informe;
    std::atomic<bool> hecho{false};
    std::thread otro([&informe, &hecho] {
        informe = colocar_quib(shell::memoria::app());
        hecho = true;
    });
    // The main thread serves the routine's queued requests for up to 5 s; join then waits until
    // informe is written.
    EXPECT_TRUE(
        shell::memoria::atender_hasta([&hecho] { return hecho.load(); }, std::chrono::seconds(5)));
    otro.join();
    EXPECT_EQ(informe, kCompleto1920);
}

TEST_F(ColocarQuib, ElDespachadorSoloAtiendeSuNombre) {
    shell::memoria::mundo().monitores = {m(1920, 1080, 0, 0, 1)};
    shell::memoria::mundo().primario = 0;
    crear();
    // The arguments are not read: empty, null, an object and a string all give the full report.
    for (const char* argumentos : {"{}", "null", "{\"x\":5,\"y\":[1,2]}", "\"colocar\""}) {
        SCOPED_TRACE(argumentos);
        ventana("quib").posicion = {0, 0};
        const auto llamada = shell::memoria::invocar("colocar_quib", argumentos);
        EXPECT_TRUE(llamada.manejada);
        EXPECT_EQ(llamada.respuesta, kCompleto1920);
    }
    registro().clear();
    // Command names match exactly; any other name is rejected with "Command <name> not found" and
    // no answer.
    for (const char* nombre : {"Colocar_quib", "COLOCAR_QUIB", "colocar_quib ", " colocar_quib",
                               "colocar_qui", "colocar_quibs", "", "colocar-quib"}) {
        SCOPED_TRACE(nombre);
        const auto llamada = shell::memoria::invocar(nombre);
        EXPECT_FALSE(llamada.manejada);
        EXPECT_FALSE(llamada.respuesta.has_value());
        EXPECT_EQ(llamada.rechazo, std::string("Command ") + nombre + " not found");
    }
    EXPECT_TRUE(registro().empty());  // the routine never ran
}

}  // namespace
}  // namespace tembrel
