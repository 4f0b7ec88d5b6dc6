// Which windows are on view, kept in the application's data folder at every
// show and hide, so that a program opened again after a crash shows the same
// ones. Only a program started by the same parent process (the supervisor,
// which opens it again only after a crash) reads them back; a clean end
// forgets them.
#pragma once

#include <string>
#include <vector>

#include "estado.hpp"

namespace shell::gtk {

// Writes the labels of the windows on view now. Main thread.
void recordar_a_la_vista(const detail::AppState& app);

// The labels on view at the end of the previous program, when the same
// parent started it; none otherwise.
std::vector<std::string> a_la_vista_antes(const detail::AppState& app);

// At a clean end: nothing is to be shown again.
void olvidar_a_la_vista(const detail::AppState& app);

}  // namespace shell::gtk
