// What every scenario program under Xvfb needs: failing with a line on
// standard error, waiting for a condition on the event loop with a deadline,
// running a command and reading its output.
#pragma once

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace prueba {

[[noreturn]] inline void fallar(const std::string& motivo) {
    std::fprintf(stderr, "FALLO: %s\n", motivo.c_str());
    std::fflush(nullptr);
    _exit(1);
}

inline void comprobar(bool condicion, const std::string& motivo) {
    if (!condicion)
        fallar(motivo);
}

inline bool contiene(const std::string& texto, const std::string& parte) {
    return texto.find(parte) != std::string::npos;
}

// Calls `listo` once `condicion` holds, polling; fails after `limite_ms`.
inline void esperar(std::function<bool()> condicion, int limite_ms, std::string que,
                    std::function<void()> listo) {
    struct Espera {
        std::function<bool()> condicion;
        std::function<void()> listo;
        std::string que;
        gint64 fin;
    };
    auto e = std::make_unique<Espera>(Espera{std::move(condicion), std::move(listo), std::move(que),
                                             g_get_monotonic_time() + gint64{limite_ms} * 1000});
    g_timeout_add(
        25,
        [](gpointer d) -> gboolean {
            auto* e = static_cast<Espera*>(d);
            if (e->condicion()) {
                std::unique_ptr<Espera> propia(e);
                auto listo = std::move(propia->listo);
                propia.reset();
                listo();
                return G_SOURCE_REMOVE;
            }
            if (g_get_monotonic_time() > e->fin)
                fallar("no llegó a tiempo: " + e->que);
            return G_SOURCE_CONTINUE;
        },
        e.release());
}

// Calls `hacer` once, `ms` milliseconds from now.
inline void despues(int ms, std::function<void()> hacer) {
    g_timeout_add(
        ms,
        [](gpointer d) -> gboolean {
            std::unique_ptr<std::function<void()>> h(static_cast<std::function<void()>*>(d));
            (*h)();
            return G_SOURCE_REMOVE;
        },
        std::make_unique<std::function<void()>>(std::move(hacer)).release());
}

// Runs a command line and answers what it wrote on standard output.
inline std::string ejecutar(const std::string& orden) {
    gchar* salida = nullptr;
    gchar* errores = nullptr;
    gint estado = 0;
    GError* error = nullptr;
    if (!g_spawn_command_line_sync(orden.c_str(), &salida, &errores, &estado, &error)) {
        fallar("no se pudo ejecutar " + orden + ": " + error->message);
    }
    std::string texto = salida ? salida : "";
    g_free(salida);
    g_free(errores);
    return texto;
}

}  // namespace prueba
