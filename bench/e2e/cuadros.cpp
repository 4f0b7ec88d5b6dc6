// Frames of X windows as the X server sees them, through damage events.
//
//   tembrel-cuadros contar SEGUNDOS VENTANA...
//     counts, for each window (an id such as 0x1200003), the updates of its
//     contents over SEGUNDOS; damage closer than 4 ms to the previous one is
//     the same frame. Prints {"0x1200003": frames, ...}.
//   tembrel-cuadros esperar ANCHO ALTO PLAZO_S
//     prints "listo" once it watches the screen, then waits for a top-level
//     window of ANCHO x ALTO to be mapped and for its first frame and its
//     first content (at least 1 % of the pixels unlike the corner pixel).
//     Prints the CLOCK_MONOTONIC times in ns: {"ventana", "mapeada",
//     "primer_cuadro", "contenido"}.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

long long ahora_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

// Windows may go away under us; their errors are not ours.
int ignorar_error(Display*, XErrorEvent*) {
    return 0;
}

struct CerrarPantalla {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using Pantalla = std::unique_ptr<Display, CerrarPantalla>;

// Waits up to `ms` for an event; false when none came.
bool esperar_evento(Display* d, int ms) {
    if (XPending(d))
        return true;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    return poll(&p, 1, ms) > 0 && XPending(d);
}

// The next event that comes before `fin` (monotonic ns); false once it has
// passed.
bool siguiente_evento(Display* d, long long fin, XEvent& e) {
    for (;;) {
        const long long resto = fin - ahora_ns();
        if (resto <= 0)
            return false;
        if (esperar_evento(d, static_cast<int>(resto / 1'000'000) + 1)) {
            XNextEvent(d, &e);
            return true;
        }
    }
}

bool tiene_contenido(Display* d, Window w, int ancho, int alto) {
    XImage* img = XGetImage(d, w, 0, 0, ancho, alto, AllPlanes, ZPixmap);
    if (!img)
        return false;
    const unsigned long fondo = XGetPixel(img, 0, 0);
    long distintos = 0;
    for (int y = 0; y < alto; y += 2)
        for (int x = 0; x < ancho; x += 2) distintos += XGetPixel(img, x, y) != fondo;
    XDestroyImage(img);
    return distintos * 4 * 100 >= static_cast<long>(ancho) * alto;
}

int contar(Display* d, int base_damage, double segundos, const std::vector<Window>& ventanas) {
    struct Cuenta {
        Window ventana;
        long cuadros = 0;
        long long ultimo = 0;
    };
    std::map<Damage, Cuenta> cuentas;
    for (Window w : ventanas) cuentas[XDamageCreate(d, w, XDamageReportNonEmpty)] = Cuenta{w};
    XSync(d, False);
    const long long fin = ahora_ns() + static_cast<long long>(segundos * 1e9);
    XEvent e;
    while (siguiente_evento(d, fin, e)) {
        if (e.type != base_damage + XDamageNotify)
            continue;
        const auto* dn = reinterpret_cast<XDamageNotifyEvent*>(&e);
        XDamageSubtract(d, dn->damage, None, None);
        auto it = cuentas.find(dn->damage);
        if (it == cuentas.end())
            continue;
        const long long t = ahora_ns();
        if (t - it->second.ultimo > 4'000'000)
            ++it->second.cuadros;
        it->second.ultimo = t;
    }
    std::printf("{");
    bool primero = true;
    for (const auto& [damage, c] : cuentas) {
        std::printf("%s\"0x%lx\": %ld", primero ? "" : ", ", c.ventana, c.cuadros);
        primero = false;
    }
    std::printf("}\n");
    return 0;
}

int esperar(Display* d, int base_damage, int ancho, int alto, double plazo_s) {
    const Window raiz = DefaultRootWindow(d);
    XSelectInput(d, raiz, SubstructureNotifyMask);
    XSync(d, False);
    std::printf("listo\n");
    std::fflush(stdout);
    const long long fin = ahora_ns() + static_cast<long long>(plazo_s * 1e9);
    Window ventana = 0;
    long long mapeada = 0, primer_cuadro = 0, contenido = 0;
    XEvent e;
    while (!contenido && siguiente_evento(d, fin, e)) {
        const long long t = ahora_ns();
        if (!ventana && e.type == MapNotify && e.xmap.event == raiz) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(d, e.xmap.window, &a) && a.width == ancho &&
                a.height == alto && !a.override_redirect) {
                ventana = e.xmap.window;
                mapeada = t;
                XDamageCreate(d, ventana, XDamageReportNonEmpty);
                XSync(d, False);
            }
        } else if (ventana && e.type == base_damage + XDamageNotify) {
            const auto* dn = reinterpret_cast<XDamageNotifyEvent*>(&e);
            XDamageSubtract(d, dn->damage, None, None);
            if (!primer_cuadro)
                primer_cuadro = t;
            if (tiene_contenido(d, ventana, ancho, alto))
                contenido = ahora_ns();
        }
    }
    std::printf(
        "{\"ventana\": \"0x%lx\", \"mapeada\": %lld, \"primer_cuadro\": %lld, "
        "\"contenido\": %lld}\n",
        ventana, mapeada, primer_cuadro, contenido);
    return contenido ? 0 : 1;
}

int uso() {
    std::fprintf(stderr,
                 "uso: tembrel-cuadros contar SEGUNDOS VENTANA...\n"
                 "     tembrel-cuadros esperar ANCHO ALTO PLAZO_S\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return uso();
    Pantalla d{XOpenDisplay(nullptr)};
    if (!d) {
        std::fprintf(stderr, "tembrel-cuadros: no display\n");
        return 1;
    }
    XSetErrorHandler(ignorar_error);
    int base_damage = 0, base_error = 0;
    if (!XDamageQueryExtension(d.get(), &base_damage, &base_error)) {
        std::fprintf(stderr, "tembrel-cuadros: the X server has no DAMAGE extension\n");
        return 1;
    }
    const std::string modo = argv[1];
    if (modo == "contar") {
        std::vector<Window> ventanas;
        for (int i = 3; i < argc; ++i) ventanas.push_back(std::strtoul(argv[i], nullptr, 0));
        return contar(d.get(), base_damage, std::atof(argv[2]), ventanas);
    }
    if (modo == "esperar" && argc == 5)
        return esperar(d.get(), base_damage, std::atoi(argv[2]), std::atoi(argv[3]),
                       std::atof(argv[4]));
    return uso();
}
