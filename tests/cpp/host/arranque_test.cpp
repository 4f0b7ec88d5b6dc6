// The start of the process: main's order, the configuration thread, and the
// exit statuses and texts of every way it can end.
#include <pthread.h>

#include "mundo_prueba.hpp"
#include "tembrel/arranque.hpp"

namespace tembrel {
namespace {

// Builds a default AppConfiguration whatever record it is given.
config::AppConfiguration configuracion_vacia(const config::EmbeddedPageRecord&) {
    return config::AppConfiguration{};
}

// Its address is what the first test compares, to check that main passes this very record to the
// builder.
const config::EmbeddedPageRecord kRegistroVacio{};

class Arranque : public prueba::MundoPrueba {
protected:
    // Pieces for main with the empty builder and record; each test replaces only the piece it
    // exercises.
    PiezasDeArranque piezas() {
        PiezasDeArranque p;
        p.construir = configuracion_vacia;
        p.registro = &kRegistroVacio;
        return p;
    }
};

TEST_F(Arranque, ConstruyeEnUnHiloConNombreYPilaDe8MiB) {
    std::string nombre;
    std::size_t pila = 0;
    bool en_otro_hilo = false;
    const auto principal = std::this_thread::get_id();
    PiezasDeArranque p = piezas();
    p.construir = [&](const config::EmbeddedPageRecord& r) {
        EXPECT_EQ(&r, &kRegistroVacio);
        en_otro_hilo = std::this_thread::get_id() != principal;
        // Sixteen bytes, because thread names on Linux hold at most 15 characters plus the
        // terminating NUL.
        char texto[16] = {};
        pthread_getname_np(pthread_self(), texto, sizeof texto);
        nombre = texto;
        pthread_attr_t atributos;
        // pthread_getattr_np fills atributos with the running thread's actual attributes, which
        // must then be destroyed.
        pthread_getattr_np(pthread_self(), &atributos);
        pthread_attr_getstacksize(&atributos, &pila);
        pthread_attr_destroy(&atributos);
        // The shell is not running yet while the configuration is built.
        EXPECT_TRUE(shell::memoria::mundo().registro.empty());
        return config::AppConfiguration{};
    };
    EXPECT_EQ(main(p), FinDeMain::normal);
    EXPECT_TRUE(en_otro_hilo);
    EXPECT_EQ(nombre, "tembrel-config");
    // 8 * 1024 * 1024 = 8388608 bytes.
    EXPECT_EQ(pila, 8u * 1024 * 1024);
}

TEST_F(Arranque, InstalaLosTresHooksYCorreLaApp) {
    shell::memoria::mundo().monitores = {shell::memoria::monitor(1920, 1080, 0, 0, 1)};
    shell::memoria::mundo().primario = 0;
    // While the "event loop" lives: the hooks answer as the host's do.
    shell::memoria::mundo().guion = [] {
        EXPECT_EQ(shell::memoria::mundo().builder.window_event_handlers.size(), 1u);
        EXPECT_TRUE(shell::memoria::invocar("colocar_quib").manejada);
        EXPECT_FALSE(shell::memoria::pedir_cierre("panel"));
        EXPECT_TRUE(shell::memoria::ventana("panel")->existe);
        shell::memoria::elegir_menu("salir");
    };
    EXPECT_EQ(main(piezas()), FinDeMain::normal);
    EXPECT_EQ(registro().front(), "run_app");
    EXPECT_EQ(shell::memoria::mundo().bandejas.size(), 1u);  // the start-up hook ran
    EXPECT_EQ(shell::memoria::mundo().fin, 0);
}

TEST_F(Arranque, ElHiloQueNoArrancaDa101) {
    PiezasDeArranque p = piezas();
    // The thread launcher fails; main must print the launcher's error description after a fixed
    // prefix, return fatal and create nothing.
    p.lanzar = [](const std::string&, std::size_t,
                  std::function<void()>) -> shell::Result<HiloConNombre> {
        return std::unexpected(
            shell::Error{"Os { code: 11, message: \"Resource temporarily unavailable\" }"});
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(main(p), FinDeMain::fatal);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "unable to create thread with 8MiB stack: Os { code: 11, message: \"Resource "
              "temporarily unavailable\" }\n");
    EXPECT_TRUE(registro().empty());  // no window, tray or page
}

TEST_F(Arranque, LaConfiguracionQueFallaDa101SinCorrerLaApp) {
    PiezasDeArranque p = piezas();
    p.construir = [](const config::EmbeddedPageRecord&) -> config::AppConfiguration {
        throw config::ConfigurationError("la ventana quib no tiene tamaño");
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(main(p), FinDeMain::fatal);
    const std::string err = testing::internal::GetCapturedStderr();
    // First the thread's own report, then main's notice.
    EXPECT_EQ(err,
              "thread 'tembrel-config' failed: la ventana quib no tiene tamaño\n"
              "no se pudo construir la configuración de la aplicación\n");
    EXPECT_TRUE(registro().empty());
}

TEST_F(Arranque, LaAppQueNoSeConstruyeDa101ConSuTexto) {
    // Forces run_app to fail, so that main's start-up message, ending in the shell's own
    // description, is checked.
    shell::memoria::fallar(shell::memoria::Operacion::run_app);
    testing::internal::CaptureStderr();
    EXPECT_EQ(main(piezas()), FinDeMain::fatal);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error al iniciar Tembrel: la aplicación no se pudo construir (simulado)\n");
}

TEST_F(Arranque, ConLaConfiguracionVerdadera) {
    shell::memoria::mundo().guion = [] { shell::memoria::elegir_menu("salir"); };
    // Without pieces, main uses the real builder and record; the script quits at once through the
    // tray menu.
    EXPECT_EQ(main(), FinDeMain::normal);
    EXPECT_EQ(shell::memoria::mundo().fin, 0);
}

// program_entry turns a normal end into 0 and a fatal one into 101.
TEST_F(Arranque, ProgramEntryDevuelve0Y101) {
    char nombre[] = "tembrel";
    char opcion[] = "--lo-que-sea";
    char* argv[] = {nombre, opcion, nullptr};
    EXPECT_EQ(program_entry(2, argv), 0);  // the arguments are not read
    // The first run's threads must end before reiniciar clears the world for the second run.
    EXPECT_TRUE(shell::memoria::esperar_hilos(std::chrono::seconds(5)));
    shell::memoria::reiniciar();
    shell::memoria::fallar(shell::memoria::Operacion::run_app);
    testing::internal::CaptureStderr();
    EXPECT_EQ(program_entry(1, argv), 101);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("error al iniciar Tembrel: "),
              std::string::npos);
}

TEST(HiloConNombre, UnNombreLargoSeRecortaYElResultadoSale) {
    int valor = 0;
    std::string nombre;
    // 1 << 20 gives a 1 MiB stack; the 25-character name is cut to its first 15,
    // "un-nombre-demas".
    auto hilo = spawn_named_thread("un-nombre-demasiado-largo", 1 << 20, [&] {
        char texto[16] = {};
        pthread_getname_np(pthread_self(), texto, sizeof texto);
        nombre = texto;
        valor = 42;
    });
    ASSERT_TRUE(hilo.ok());
    // join_thread answers true once the body has ended, and the body's writes are seen here
    // afterwards.
    EXPECT_TRUE(join_thread(hilo.value()));
    EXPECT_EQ(valor, 42);
    EXPECT_EQ(nombre, "un-nombre-demas");
}

TEST(HiloConNombre, UnaPilaImposibleEsUnError) {
    // A one-byte stack cannot be honoured, so spawning fails with an OS-style description; rfind
    // at position 0 tests it as a prefix.
    auto hilo = spawn_named_thread("x", 1, [] {});
    ASSERT_FALSE(hilo.ok());
    EXPECT_EQ(hilo.error().description.rfind("Os { code: ", 0), 0u);
}

}  // namespace
}  // namespace tembrel
