// What the host itself costs, without a window system: one placement report
// built on the main thread against the in-memory shell, the number form alone,
// and the configuration that main builds before the shell starts.
#include <benchmark/benchmark.h>

#include "shell/memoria.hpp"
#include "tembrel/host.hpp"
#include "tembrel/informe.hpp"

#include "config/app_configuration.hpp"

namespace {

void preparar_mundo() {
    shell::memoria::reiniciar();
    shell::memoria::mundo().monitores = {shell::memoria::monitor(1920, 1080, 0, 0, 1.25)};
    shell::memoria::mundo().primario = 0;
    shell::memoria::crear_app();
}

void colocar_quib_en_el_hilo_principal(benchmark::State& estado) {
    preparar_mundo();
    const shell::AppHandle app = shell::memoria::app();
    for (auto _ : estado) {
        benchmark::DoNotOptimize(tembrel::colocar_quib(app));
        shell::memoria::mundo().registro.clear();
    }
}
BENCHMARK(colocar_quib_en_el_hilo_principal);

void texto_decimal(benchmark::State& estado) {
    double escala = 1.1041666666666667;
    for (auto _ : estado) {
        benchmark::DoNotOptimize(tembrel::texto_decimal(escala));
    }
}
BENCHMARK(texto_decimal);

// What main waits for before the shell starts: the configuration built on its
// thread (the same call, here on the benchmark's thread).
void construir_configuracion(benchmark::State& estado) {
    const auto& registro = tembrel::config::embedded_page_record();
    for (auto _ : estado) {
        benchmark::DoNotOptimize(tembrel::config::build_app_configuration(registro));
    }
}
BENCHMARK(construir_configuracion)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
