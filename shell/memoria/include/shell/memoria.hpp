// The in-memory shell: the same operations as the real one, against a world
// that a test sets up and reads back. Monitors have any size, position and
// scale; any operation can be made to fail; window and tray events are
// delivered by the test; the "event loop" is the test's own main thread,
// which serves the requests queued from other threads when the test asks.
//
// A test program holds one world at a time (reiniciar() starts a new one).
// Call everything here from the test's main thread: the thread that created
// the application (crear_app or run_app) is the world's main thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell.hpp"

namespace shell::memoria {

// Every request the world can be told to fail.
enum class Operacion {
    run_app,
    crear_ventana,  // the shell creating a configured window at start
    find_window,
    show_window,
    hide_window,
    unminimize_window,
    focus_window,
    set_window_position,
    set_window_always_on_top,
    window_current_monitor,
    query_primary_monitor,
    window_is_visible,
    window_outer_position,
    window_outer_size,
    spawn_thread,
    new_menu_item,
    new_menu,
    build_tray_icon,
};

// One window of the world, as the window system would report it.
struct VentanaMemoria {
    std::string label;
    bool existe = true;  // false once a close request went through
    bool visible = false;
    bool minimizada = false;
    bool enfocada = false;
    bool siempre_arriba = false;
    PhysicalPosition posicion;
    PhysicalSize tamano;
    // The monitor that holds it, as an index into the world's monitors; when
    // unset, the monitor with the largest overlap with the window (or none).
    std::optional<std::size_t> monitor;
    // Whether the window system honours moves; when not, a move is accepted
    // and the window stays where it is.
    bool obedece_movimientos = true;
};

struct ItemMemoria {
    std::string id;
    std::string texto;
    bool habilitado = true;
    std::optional<std::string> acelerador;
};

// What the test can read of a built tray icon.
struct BandejaMemoria {
    TrayBuilder descripcion;
    std::vector<ItemMemoria> menu;  // the items of its menu, in order
};

// The outcome of one page call delivered with invocar().
struct Llamada {
    bool manejada = false;                 // what the command handler answered
    std::optional<std::string> respuesta;  // the resolved text
    std::optional<std::string> rechazo;    // the shell's rejection text
};

}  // namespace shell::memoria

namespace shell::detail {

struct MenuItemState;
struct MenuState;

// The whole in-memory world; its fields before the "read back" line are the
// test's to set up before the application is created.
struct AppState {
    std::vector<Monitor> monitores;
    std::optional<std::size_t> primario;                      // index into monitores
    std::vector<memoria::VentanaMemoria> ventanas_iniciales;  // created in order
    std::optional<Icon> icono_por_defecto;
    std::string error_run_app = "la aplicación no se pudo construir (simulado)";
    std::chrono::milliseconds espera_consultas{5000};
    // Run by run_app on the main thread once the start-up hook succeeded, as
    // if it were the event loop's life; run_app returns when it returns.
    std::function<void()> guion;

    // Read back.
    std::vector<memoria::VentanaMemoria> ventanas;
    std::vector<std::string> registro;  // requests as carried out, in order
    std::vector<memoria::BandejaMemoria> bandejas;
    std::optional<int> fin;  // the status the process would have ended with
    AppBuilder builder;

    // Internals.
    std::thread::id hilo_principal;
    std::map<memoria::Operacion, int> fallos;  // 0: every call; n: the n-th call only
    std::map<memoria::Operacion, int> llamadas;
    std::mutex cerrojo;  // guards the fields below
    std::condition_variable aviso;
    std::deque<std::function<void()>> cola;
    bool cola_cerrada = false;
    int hilos_vivos = 0;
    std::vector<std::weak_ptr<MenuItemState>> items_creados;
    std::vector<std::weak_ptr<MenuState>> menus_creados;
};

}  // namespace shell::detail

namespace shell::memoria {

// Starts a new world: no monitor, windows panel (460 × 700) and quib
// (300 × 340) to be created at (0, 0), a small default icon, no failure.
void reiniciar();
// The current world.
detail::AppState& mundo();
// A handle to it.
AppHandle app();

// A monitor with its work area equal to the whole monitor.
Monitor monitor(std::uint32_t ancho, std::uint32_t alto, std::int32_t x, std::int32_t y,
                double escala);

// Makes an operation fail: every call (llamada 0) or only the n-th (1-based).
void fallar(Operacion op, int llamada = 0);
void no_fallar(Operacion op);

// Creates the application as run_app would before its start-up hook: the
// calling thread becomes the main thread and the windows are created.
// Answers false when a window cannot be created.
bool crear_app(AppBuilder builder = new_app_builder());
// Runs the start-up hook as the shell does when its loop is ready: a failing
// hook is reported on standard error and ends the "process" with 101.
Status ejecutar_inicio();

// Events, delivered on the main thread as the shell would deliver them.
Llamada invocar(const std::string& comando, const std::string& argumentos = "{}");
// A close request for the window; answers whether the window was closed.
bool pedir_cierre(const std::string& label);
void evento_ventana(const std::string& label, WindowEventKind tipo);
// A mouse action on the last built tray icon; a button release whose menu
// flag is on also opens the menu ("menu abierto" in the record).
void evento_bandeja(const TrayEvent& evento);
TrayEvent clic(TrayEventKind tipo, MouseButton boton = MouseButton::Left,
               MouseButtonState estado = MouseButtonState::Up);
void elegir_menu(const std::string& id);

// Serves the requests queued from other threads; answers how many.
std::size_t atender();
// Serves queued requests until `listo` holds or the time is up.
bool atender_hasta(const std::function<bool()>& listo, std::chrono::milliseconds limite);
// Serves queued requests until every thread started with spawn_thread ended.
bool esperar_hilos(std::chrono::milliseconds limite);
// Requests queued and not yet served.
std::size_t pendientes();
// Ends the "event loop": nothing queued from now on is delivered.
void cerrar_bucle();

VentanaMemoria* ventana(const std::string& label);
// The record entries equal to `texto`.
std::size_t veces(const std::string& texto);

// Menu items and menus of this world still alive (held by the host or the
// shell).
int items_vivos();
int menus_vivos();

}  // namespace shell::memoria
