/*
 * Tells whether an address belongs to the application's own origin by checking only its scheme and
 * host.
 */
#include "config/origin.hpp"

#include <algorithm>
#include <cctype>

namespace tembrel::config {

bool is_local_address(std::string_view address) {
    const auto colon = address.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const std::string_view scheme = address.substr(0, colon);
    const bool same_scheme =
        scheme.size() == kAppScheme.size() &&
        std::equal(scheme.begin(), scheme.end(), kAppScheme.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    if (!same_scheme) {
        return false;
    }
    std::string_view rest = address.substr(colon + 1);
    if (!rest.starts_with("//")) {
        return false;
    }
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // User info up to the last '@' is dropped here and the port below, so "x@host:8080" leaves
    // "host".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    const std::string_view host = authority.substr(0, authority.find(':'));
    return host == kAppHost;
}

}  // namespace tembrel::config
