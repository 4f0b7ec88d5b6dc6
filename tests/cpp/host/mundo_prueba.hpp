// A fresh in-memory world for each test, with the host's hooks installed.
#pragma once

#include <gtest/gtest.h>

#include "shell/memoria.hpp"
#include "tembrel/host.hpp"

namespace tembrel::prueba {

inline shell::AppBuilder builder_del_host() {
    shell::AppBuilder b = shell::new_app_builder();
    shell::register_command_handler(b, despachar_comando);
    shell::register_setup_hook(b, preparar_app);
    shell::register_window_event_handler(b, al_evento_ventana);
    return b;
}

class MundoPrueba : public ::testing::Test {
protected:
    void SetUp() override { shell::memoria::reiniciar(); }
    void TearDown() override {
        // A delayed placement thread must not outlive the world it uses.
        EXPECT_TRUE(shell::memoria::esperar_hilos(std::chrono::seconds(5)));
    }

    // Creates the application (windows, no start-up hook yet).
    void crear() { ASSERT_TRUE(shell::memoria::crear_app(builder_del_host())); }

    shell::memoria::VentanaMemoria& ventana(const std::string& label) {
        auto* v = shell::memoria::ventana(label);
        EXPECT_NE(v, nullptr) << label;
        return *v;
    }
    std::vector<std::string>& registro() { return shell::memoria::mundo().registro; }
};

}  // namespace tembrel::prueba
