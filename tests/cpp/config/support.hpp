#pragma once
// Small helpers the configuration's tests share.

#include <cstdint>
#include <string>
#include <vector>

namespace tembrel::config::testing {

// A file of the source tree, read whole; throws when it cannot be read.
std::string read_source(const std::string& relative);

// A file of web/ as the build embeds it: nube.js with the build-time
// settings this build was configured with.
std::string embedded_source(const std::string& name);

std::string as_text(const std::vector<std::uint8_t>& bytes);

}  // namespace tembrel::config::testing
