#pragma once
// Byte strings to valid UTF-8, every ill-formed sequence replaced by U+FFFD.

#include <string>
#include <string_view>

namespace tembrel::config {

// Replaces each maximal ill-formed subpart with one U+FFFD, as the Unicode
// standard recommends (and web engines do).
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}  // namespace tembrel::config
