#pragma once
// A semantic version (major.minor.patch, optional pre-release and build parts).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tembrel::config {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // empty when there is no pre-release part
    std::string build;  // empty when there is no build part

    // Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" strictly: numbers without
    // leading zeros, identifiers of [0-9A-Za-z-] separated by dots.
    static std::optional<SemVer> parse(std::string_view text);

    bool operator==(const SemVer&) const = default;
};

}  // namespace tembrel::config
