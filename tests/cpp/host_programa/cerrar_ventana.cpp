// Sends WM_DELETE_WINDOW to a window, as a window manager's close button or
// Alt+F4 would: the client is asked to close, nothing is destroyed.
//   cerrar_ventana WINDOW_ID
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: cerrar_ventana ID\n");
        return 2;
    }
    Display* pantalla = XOpenDisplay(nullptr);
    if (pantalla == nullptr) {
        std::fprintf(stderr, "cerrar_ventana: no hay pantalla\n");
        return 2;
    }
    const Window ventana = std::strtoul(argv[1], nullptr, 0);
    XEvent evento{};
    evento.xclient.type = ClientMessage;
    evento.xclient.window = ventana;
    evento.xclient.message_type = XInternAtom(pantalla, "WM_PROTOCOLS", False);
    evento.xclient.format = 32;
    evento.xclient.data.l[0] = static_cast<long>(XInternAtom(pantalla, "WM_DELETE_WINDOW", False));
    evento.xclient.data.l[1] = CurrentTime;
    XSendEvent(pantalla, ventana, False, NoEventMask, &evento);
    XSync(pantalla, False);
    XCloseDisplay(pantalla);
    return 0;
}
