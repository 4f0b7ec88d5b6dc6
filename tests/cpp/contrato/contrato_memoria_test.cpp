// The shell's contract against the in-memory shell.
#include <gtest/gtest.h>

#include "contrato.hpp"
#include "shell/memoria.hpp"

namespace {

TEST(Contrato, ElShellEnMemoriaCumpleLoQuePrometeShellHpp) {
    shell::memoria::reiniciar();
    auto& m = shell::memoria::mundo();
    m.monitores = {shell::memoria::monitor(1920, 1080, 0, 0, 1)};
    m.primario = 0;
    // The bounded wait of a query, shortened for the test.
    m.espera_consultas = std::chrono::milliseconds(300);
    ASSERT_TRUE(shell::memoria::crear_app());
    contrato::Pista pista{shell::memoria::app(), shell::memoria::atender_hasta,
                          [](const std::string& label) { shell::memoria::pedir_cierre(label); }};
    const auto fallos = contrato::verificar(pista);
    EXPECT_TRUE(fallos.empty()) << testing::PrintToString(fallos);
    EXPECT_TRUE(shell::memoria::esperar_hilos(std::chrono::seconds(10)));
}

}  // namespace
