/*
 * Parses a semantic version string into major, minor and patch numbers, with optional pre-release
 * and build parts. parse splits off build text at the first '+', then pre-release text at the
 * first '-' of what remains. The core that is left must be exactly three dot-separated numbers.
 * Any malformed part makes the whole parse fail.
 */
#include "config/semver.hpp"

#include <charconv>

namespace tembrel::config {

namespace {

bool is_ident_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric part: digits only, no leading zero unless it is "0".
std::optional<std::uint64_t> number(std::string_view s) {
    // "0" passes and "01" fails. A value too large for 64 bits makes from_chars report an error,
    // so it fails as well.
    if (s.empty() || (s.size() > 1 && s[0] == '0')) {
        return std::nullopt;
    }
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return v;
}

// Dot-separated identifiers, none empty; numeric pre-release identifiers
// may not have leading zeros.
bool identifiers(std::string_view s, bool pre) {
    if (s.empty()) {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        const auto dot = s.find('.', start);
        // When dot is npos, dot - start wraps to a huge count and substr takes the rest of the
        // string.
        const std::string_view id = s.substr(start, dot - start);
        if (id.empty()) {
            return false;
        }
        bool numeric = true;
        for (char c : id) {
            if (!is_ident_char(c)) {
                return false;
            }
            numeric = numeric && c >= '0' && c <= '9';
        }
        // Leading zeros are rejected only in pre-release identifiers, so build "+001" is accepted
        // while "-01" is not.
        if (pre && numeric && id.size() > 1 && id[0] == '0') {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        start = dot + 1;
    }
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    SemVer v;
    std::string_view core = text;
    if (const auto plus = core.find('+'); plus != std::string_view::npos) {
        const std::string_view build = core.substr(plus + 1);
        if (!identifiers(build, false)) {
            return std::nullopt;
        }
        v.build = std::string(build);
        core = core.substr(0, plus);
    }
    // The build part is already cut off, so a '-' in it does not start a pre-release.
    // "1.2.3-rc.1+b-2" gives pre "rc.1" and build "b-2".
    if (const auto dash = core.find('-'); dash != std::string_view::npos) {
        const std::string_view pre = core.substr(dash + 1);
        if (!identifiers(pre, true)) {
            return std::nullopt;
        }
        v.pre = std::string(pre);
        core = core.substr(0, dash);
    }
    const auto d1 = core.find('.');
    const auto d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
    if (d2 == std::string_view::npos || core.find('.', d2 + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const auto major = number(core.substr(0, d1));
    const auto minor = number(core.substr(d1 + 1, d2 - d1 - 1));
    const auto patch = number(core.substr(d2 + 1));
    if (!major || !minor || !patch) {
        return std::nullopt;
    }
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

}  // namespace tembrel::config
