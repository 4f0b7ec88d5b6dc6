// The tray icon's description, its mouse events and its menu.
#include "mundo_prueba.hpp"

namespace tembrel {
namespace {

using shell::MouseButton;
using shell::MouseButtonState;
using shell::TrayEventKind;
using shell::memoria::clic;
using shell::memoria::evento_bandeja;

// The calls abrir_panel makes, as the in-memory shell logs them: look up the panel, then show,
// unminimize and focus it.
const std::vector<std::string> kAbrirPanel = {"find_window panel", "show_window panel",
                                              "unminimize_window panel", "focus_window panel"};

class Bandeja : public prueba::MundoPrueba {
protected:
    // Runs the start-up hook, which must create exactly one tray, then clears the log so that each
    // test sees only its own calls.
    void SetUp() override {
        MundoPrueba::SetUp();
        crear();
        ASSERT_TRUE(shell::memoria::ejecutar_inicio().ok());
        ASSERT_EQ(shell::memoria::mundo().bandejas.size(), 1u);
        registro().clear();
    }
};

TEST_F(Bandeja, LaDescripcionDelIcono) {
    const auto& bandeja = shell::memoria::mundo().bandejas.front();
    EXPECT_EQ(bandeja.descripcion.tooltip, "Tembrel");
    EXPECT_EQ(bandeja.descripcion.icon, shell::memoria::mundo().icono_por_defecto);
    EXPECT_FALSE(bandeja.descripcion.menu_on_left_click);
    EXPECT_TRUE(bandeja.descripcion.menu_on_right_click);
    ASSERT_EQ(bandeja.menu.size(), 2u);
    EXPECT_EQ(bandeja.menu[0].id, "abrir");
    EXPECT_EQ(bandeja.menu[0].texto, "Abrir Tembrel");
    EXPECT_TRUE(bandeja.menu[0].habilitado);
    EXPECT_FALSE(bandeja.menu[0].acelerador.has_value());
    EXPECT_EQ(bandeja.menu[1].id, "salir");
    EXPECT_EQ(bandeja.menu[1].texto, "Salir");
    EXPECT_TRUE(bandeja.menu[1].habilitado);
    EXPECT_FALSE(bandeja.menu[1].acelerador.has_value());
}

TEST_F(Bandeja, SoltarElIzquierdoTraeElPanel) {
    ventana("panel").minimizada = true;
    // Pressing the left button does nothing; only its release opens the panel.
    evento_bandeja(clic(TrayEventKind::Click, MouseButton::Left, MouseButtonState::Down));
    EXPECT_TRUE(registro().empty());
    evento_bandeja(clic(TrayEventKind::Click, MouseButton::Left, MouseButtonState::Up));
    EXPECT_EQ(registro(), kAbrirPanel);  // and no menu: its left flag is off
    EXPECT_TRUE(ventana("panel").visible);
    EXPECT_FALSE(ventana("panel").minimizada);
    EXPECT_TRUE(ventana("panel").enfocada);
}

TEST_F(Bandeja, DobleClicIzquierdoAbreDosVeces) {
    evento_bandeja(clic(TrayEventKind::Click, MouseButton::Left, MouseButtonState::Down));
    evento_bandeja(clic(TrayEventKind::Click, MouseButton::Left, MouseButtonState::Up));
    // The double-click itself is ignored; each of the two left releases opens the panel, so the
    // sequence is logged twice.
    evento_bandeja(clic(TrayEventKind::DoubleClick, MouseButton::Left));
    evento_bandeja(clic(TrayEventKind::Click, MouseButton::Left, MouseButtonState::Up));
    std::vector<std::string> dos = kAbrirPanel;
    dos.insert(dos.end(), kAbrirPanel.begin(), kAbrirPanel.end());
    EXPECT_EQ(registro(), dos);
    EXPECT_TRUE(ventana("panel").visible);
}

TEST_F(Bandeja, LosDemasEventosNoHacenNada) {
    // Right and middle clicks, their double-clicks, and pointer enter, move and leave: the host
    // handles none of them.
    for (auto boton : {MouseButton::Right, MouseButton::Middle}) {
        for (auto estado : {MouseButtonState::Down, MouseButtonState::Up}) {
            evento_bandeja(clic(TrayEventKind::Click, boton, estado));
        }
        evento_bandeja(clic(TrayEventKind::DoubleClick, boton));
    }
    evento_bandeja(clic(TrayEventKind::Enter));
    evento_bandeja(clic(TrayEventKind::Move));
    evento_bandeja(clic(TrayEventKind::Leave));
    // The shell opened the menu for the right release; the host did nothing.
    EXPECT_EQ(registro(), std::vector<std::string>{"menu abierto"});
    EXPECT_FALSE(ventana("panel").visible);
}

TEST_F(Bandeja, ElMenuAbreYSale) {
    shell::memoria::elegir_menu("abrir");
    EXPECT_EQ(registro(), kAbrirPanel);
    // abrir must not end the run; salir sets the exit status to 0.
    EXPECT_FALSE(shell::memoria::mundo().fin.has_value());
    shell::memoria::elegir_menu("salir");
    EXPECT_EQ(shell::memoria::mundo().fin, 0);
}

TEST_F(Bandeja, OtrosIdsDelMenuNoHacenNada) {
    // Ids match exactly, so all of these are ignored: other case, an extra or a missing character,
    // a newline, the empty id, another window's label, and a "salir" carrying a trailing NUL
    // (length 6).
    for (const std::string& id :
         std::vector<std::string>{"Abrir", "ABRIR", "abrir ", "abri", "abrirr", "Salir", "salir\n",
                                  "salirr", "", "quib", std::string("salir\0", 6)}) {
        shell::memoria::elegir_menu(id);
    }
    EXPECT_TRUE(registro().empty());
    EXPECT_FALSE(shell::memoria::mundo().fin.has_value());
}

TEST_F(Bandeja, AbrirPanelSigueTrasUnFallo) {
    ventana("panel").minimizada = true;
    // A failed show does not stop the sequence: unminimize and focus still run, so the panel ends
    // unminimized and focused but hidden.
    shell::memoria::fallar(shell::memoria::Operacion::show_window);
    abrir_panel(shell::memoria::app());
    EXPECT_EQ(registro(), kAbrirPanel);
    EXPECT_FALSE(ventana("panel").visible);
    EXPECT_FALSE(ventana("panel").minimizada);
    EXPECT_TRUE(ventana("panel").enfocada);

    registro().clear();
    shell::memoria::no_fallar(shell::memoria::Operacion::show_window);
    // With unminimize failing instead, the full sequence is still logged.
    shell::memoria::fallar(shell::memoria::Operacion::unminimize_window);
    abrir_panel(shell::memoria::app());
    EXPECT_EQ(registro(), kAbrirPanel);
}

TEST_F(Bandeja, SinPanelNoHaceNada) {
    // The first world window is the panel here; once it is gone, both the tray release and the
    // menu item stop after the failed lookup.
    shell::memoria::mundo().ventanas.front().existe = false;
    evento_bandeja(clic(TrayEventKind::Click, MouseButton::Left, MouseButtonState::Up));
    shell::memoria::elegir_menu("abrir");
    EXPECT_EQ(registro(), (std::vector<std::string>{"find_window panel", "find_window panel"}));
}

TEST_F(Bandeja, ElPanelCerradoVuelveComoEstaba) {
    abrir_panel(shell::memoria::app());
    // The close is cancelled and the panel is hidden, so it still exists and the menu can show it
    // again.
    EXPECT_FALSE(shell::memoria::pedir_cierre("panel"));
    EXPECT_FALSE(ventana("panel").visible);
    shell::memoria::elegir_menu("abrir");
    EXPECT_TRUE(ventana("panel").existe);
    EXPECT_TRUE(ventana("panel").visible);
}

}  // namespace
}  // namespace tembrel
