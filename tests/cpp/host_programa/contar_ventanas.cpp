// Counts the program's windows in one look at the window tree, faster than
// a query per window: floating windows on view (titled "Quib"), panels (top-
// level windows titled "Tembrel", at least 380 wide) and tray icons (windows
// titled "Tembrel" embedded in another). Prints "QUIBS PANELES ICONOS".
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

namespace {

struct Cuenta {
    int quibs = 0, paneles = 0, iconos = 0;
};

void recorrer(Display* pantalla, Window raiz, Window ventana, Cuenta& cuenta) {
    Window r = 0, padre = 0;
    Window* hijos = nullptr;
    unsigned n = 0;
    if (!XQueryTree(pantalla, ventana, &r, &padre, &hijos, &n))
        return;
    for (unsigned i = 0; i < n; ++i) {
        char* nombre = nullptr;
        if (XFetchName(pantalla, hijos[i], &nombre) && nombre) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(pantalla, hijos[i], &a)) {
                if (std::strcmp(nombre, "Quib") == 0 && a.map_state == IsViewable)
                    ++cuenta.quibs;
                if (std::strcmp(nombre, "Tembrel") == 0) {
                    if (ventana == raiz && a.width >= 380)
                        ++cuenta.paneles;
                    else if (ventana != raiz)
                        ++cuenta.iconos;
                }
            }
            XFree(nombre);
        }
        recorrer(pantalla, raiz, hijos[i], cuenta);
    }
    if (hijos)
        XFree(hijos);
}

// A window that goes while it is looked at is no error of the count.
int sin_errores(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

int main() {
    Display* pantalla = XOpenDisplay(nullptr);
    if (pantalla == nullptr) {
        std::fprintf(stderr, "contar_ventanas: no hay pantalla\n");
        return 2;
    }
    XSetErrorHandler(sin_errores);
    Cuenta cuenta;
    const Window raiz = DefaultRootWindow(pantalla);
    XGrabServer(pantalla);
    recorrer(pantalla, raiz, raiz, cuenta);
    XUngrabServer(pantalla);
    XCloseDisplay(pantalla);
    std::printf("%d %d %d\n", cuenta.quibs, cuenta.paneles, cuenta.iconos);
    return 0;
}
