/*
 * Keeps one process-wide warning sink; warnings are dropped until set_log_sink installs a
 * callable.
 */
#include "config/log.hpp"

#include <utility>

namespace tembrel::config {

namespace {
LogSink& sink() {
    static LogSink s;
    return s;
}
}  // namespace

void set_log_sink(LogSink s) {
    sink() = std::move(s);
}

void log_warning(std::string_view warning) {
    if (sink()) {
        sink()(warning);
    }
}

}  // namespace tembrel::config
