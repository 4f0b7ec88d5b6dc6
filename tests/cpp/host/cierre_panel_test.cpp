// Closing the panel only hides it; nothing else is touched.
#include "mundo_prueba.hpp"

namespace tembrel {
namespace {

using shell::WindowEventKind;

class CierrePanel : public prueba::MundoPrueba {
protected:
    // Both windows start visible, so a close that only hides shows up as a change in visible.
    void SetUp() override {
        MundoPrueba::SetUp();
        crear();
        ventana("panel").visible = true;
        ventana("quib").visible = true;
    }
};

TEST_F(CierrePanel, CerrarElPanelLoOcultaYLoConserva) {
    // false means the close was cancelled: the panel is hidden through one hide_window and kept.
    EXPECT_FALSE(shell::memoria::pedir_cierre("panel"));
    EXPECT_TRUE(ventana("panel").existe);
    EXPECT_FALSE(ventana("panel").visible);
    EXPECT_EQ(registro(), std::vector<std::string>{"hide_window panel"});
    // Hidden already: cancelled and hidden again, without fuss.
    EXPECT_FALSE(shell::memoria::pedir_cierre("panel"));
    EXPECT_TRUE(ventana("panel").existe);
    EXPECT_EQ(shell::memoria::veces("hide_window panel"), 2u);
}

TEST_F(CierrePanel, SiOcultarFallaSigueVisibleYNoSeCierra) {
    // When hiding fails the close is still cancelled, so the panel stays visible and alive.
    shell::memoria::fallar(shell::memoria::Operacion::hide_window);
    EXPECT_FALSE(shell::memoria::pedir_cierre("panel"));
    EXPECT_TRUE(ventana("panel").existe);
    EXPECT_TRUE(ventana("panel").visible);
}

TEST_F(CierrePanel, ElQuibSeCierraSinIntervenir) {
    // true: quib's close goes ahead, the window is destroyed and the host calls nothing.
    EXPECT_TRUE(shell::memoria::pedir_cierre("quib"));
    EXPECT_FALSE(ventana("quib").existe);
    EXPECT_TRUE(registro().empty());
    EXPECT_TRUE(ventana("panel").visible);
}

TEST_F(CierrePanel, OtrasEtiquetasNoCuentan) {
    auto& mundo = shell::memoria::mundo();
    // Labels that differ from "panel" in case, spacing or a letter, and the empty label, are
    // closed normally; each pass adds one more such window.
    for (const char* label : {"Panel", "PANEL", "panel ", "panell", "pane", " panel", ""}) {
        SCOPED_TRACE(label);
        shell::memoria::VentanaMemoria otra;
        otra.label = label;
        otra.visible = true;
        mundo.ventanas.push_back(otra);
        EXPECT_TRUE(shell::memoria::pedir_cierre(label));
    }
    EXPECT_TRUE(registro().empty());
}

TEST_F(CierrePanel, OtrosEventosDelPanelNoHacenNada) {
    // For the panel, every event kind other than a close request is ignored.
    for (auto tipo :
         {WindowEventKind::Destroyed, WindowEventKind::Resized, WindowEventKind::Moved,
          WindowEventKind::Focused, WindowEventKind::Unfocused, WindowEventKind::ScaleFactorChanged,
          WindowEventKind::DragDrop, WindowEventKind::ThemeChanged}) {
        shell::memoria::evento_ventana("panel", tipo);
    }
    EXPECT_TRUE(registro().empty());
    EXPECT_TRUE(ventana("panel").visible);
}

TEST_F(CierrePanel, UnaPeticionDeCierreSinRespuestaSoloOculta) {
    // Calling the handler directly, with a null second member, still hides the panel.
    al_evento_ventana(*shell::find_window(shell::memoria::app(), "panel"),
                      shell::WindowEvent{WindowEventKind::CloseRequested, nullptr});
    EXPECT_FALSE(ventana("panel").visible);
}

}  // namespace
}  // namespace tembrel
