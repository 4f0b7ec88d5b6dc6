// The application configuration as the shell receives it. The host never looks
// inside it: it builds it once and hands it whole to run_app. This header is
// the one place where the shell names the configuration's type, so that the
// interface does not depend on how the configuration is laid out.
#pragma once

namespace tembrel::config {
struct AppConfiguration;  // config/include/config/app_configuration.hpp
}

namespace shell {
using AppConfiguration = tembrel::config::AppConfiguration;
}
