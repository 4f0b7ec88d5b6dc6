#pragma once
// The logging facility that the configuration hands its warnings to. The
// program installs no sink, so nothing is shown; tests install one to look.

#include <functional>
#include <string_view>

namespace tembrel::config {

using LogSink = std::function<void(std::string_view warning)>;

// Installs (or, with an empty function, removes) the sink. Not thread-safe:
// set it before building the configuration.
void set_log_sink(LogSink sink);
void log_warning(std::string_view warning);

}  // namespace tembrel::config
