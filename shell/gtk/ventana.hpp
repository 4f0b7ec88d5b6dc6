// One window of the application: a GTK toplevel holding one web view, made
// from its definition. Every function here runs on the main thread.
#pragma once

#include <memory>
#include <string_view>

#include "estado.hpp"

namespace shell::gtk {

// Creates the window hidden and realized, its page already loading. None when
// the window cannot be created.
std::shared_ptr<detail::WindowState> crear_ventana(detail::AppState& app,
                                                   const tembrel::config::WindowDefinition& def);

std::shared_ptr<detail::WindowState> buscar_ventana(detail::AppState& app, std::string_view label);

void mostrar(detail::WindowState& v);
void ocultar(detail::WindowState& v);
void desminimizar(detail::WindowState& v);
void enfocar(detail::WindowState& v);
void mover(detail::WindowState& v, PhysicalPosition posicion);
void redimensionar(detail::WindowState& v, PhysicalSize tamano);
void mantener_encima(detail::WindowState& v, bool encima);
void dejar_pasar_cursor(detail::WindowState& v, bool ignorar);
// Starts a move drag with the button last pressed on the web view.
bool arrastrar(detail::WindowState& v);

bool es_visible(const detail::WindowState& v);
PhysicalPosition posicion_exterior(detail::WindowState& v);
PhysicalSize tamano_exterior(detail::WindowState& v);
int escala(detail::WindowState& v);

}  // namespace shell::gtk
