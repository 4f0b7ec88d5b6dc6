// Reads a rectangle of the screen as it is shown (the root window, where the
// compositor paints) and prints two numbers: how many pixels differ from the
// colour given (hex RRGGBB), and a checksum of all of them.
//   leer_pixeles X Y WIDTH HEIGHT RRGGBB
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "uso: leer_pixeles X Y ANCHO ALTO RRGGBB\n");
        return 2;
    }
    Display* pantalla = XOpenDisplay(nullptr);
    if (pantalla == nullptr) {
        std::fprintf(stderr, "leer_pixeles: no hay pantalla\n");
        return 2;
    }
    const int x = std::atoi(argv[1]);
    const int y = std::atoi(argv[2]);
    const auto ancho = static_cast<unsigned>(std::atoi(argv[3]));
    const auto alto = static_cast<unsigned>(std::atoi(argv[4]));
    const unsigned long fondo = std::strtoul(argv[5], nullptr, 16);
    XImage* imagen =
        XGetImage(pantalla, DefaultRootWindow(pantalla), x, y, ancho, alto, AllPlanes, ZPixmap);
    if (imagen == nullptr) {
        std::fprintf(stderr, "leer_pixeles: no se pudo leer la pantalla\n");
        XCloseDisplay(pantalla);
        return 2;
    }
    unsigned long distintos = 0;
    std::uint64_t suma = 1469598103934665603ull;
    for (unsigned j = 0; j < alto; ++j) {
        for (unsigned i = 0; i < ancho; ++i) {
            const unsigned long p =
                XGetPixel(imagen, static_cast<int>(i), static_cast<int>(j)) & 0xffffff;
            if (p != fondo)
                ++distintos;
            suma = (suma ^ p) * 1099511628211ull;
        }
    }
    std::printf("%lu %llx\n", distintos, static_cast<unsigned long long>(suma));
    XDestroyImage(imagen);
    XCloseDisplay(pantalla);
    return 0;
}
