#pragma once
// The page server's rules: how a request address becomes a path, the order of
// look-ups with the fallback to index.html, the content type, and the answer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/embedded_pages.hpp"

namespace tembrel::config {

struct SecuritySettings;

// "/" followed by the path's segments joined by "/". Both "/" and "\"
// separate segments; empty and "." segments are dropped; ".." stays as it is.
std::string page_key(std::string_view path);

// The requested path of a raw request path: one trailing "/" dropped,
// percent-decoded (invalid UTF-8 becomes U+FFFD), one leading "/" dropped,
// and "index.html" when nothing is left.
std::string requested_path(std::string_view raw_path);

// The content type of a file, from its content first and then from the
// extension of the requested path.
std::string content_type_for(std::span<const std::uint8_t> bytes, std::string_view requested);

struct ResolvedPage {
    std::vector<std::uint8_t> bytes;
    std::string content_type;
};

// The file for a raw request path (it begins with "/" or is empty), or none
// when no key of the look-up order answers.
std::optional<ResolvedPage> resolve_page(const PageProvider& provider, std::string_view raw_path);

struct PageRequest {
    std::string method = "GET";  // plays no part
    std::string address;         // the full address, e.g. "tembrel://app/quib.html?x#y"
};

struct PageResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // in sending order
    std::vector<std::uint8_t> body;
};

// The raw path of a request address: cut at the first "?" or "#", origin
// removed; empty when the address is not under the application's own origin.
std::string raw_request_path(std::string_view address);

// One request to the application's own origin, answered from the provider.
// The configuration lists no security headers and sets no policy, so every
// answer carries exactly "Access-Control-Allow-Origin" and "Content-Type".
PageResponse serve_page(const PageProvider& provider, const SecuritySettings& security,
                        const PageRequest& request);

}  // namespace tembrel::config
