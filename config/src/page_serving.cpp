/*
 * Turns a request address into a response from a page provider. raw_request_path keeps only the
 * path under kAppOrigin, requested_path decodes and trims it, and page_key turns it into the
 * provider's key form. resolve_page tries several candidate keys in turn, and serve_page then
 * builds the headers around the first hit. A miss gives a plain-text 500 response that names the
 * path.
 */
#include "config/page_serving.hpp"

#include <base/hex.hpp>

#include "config/app_configuration.hpp"
#include "config/origin.hpp"
#include "utf8.hpp"

namespace tembrel::config {

namespace {

// "%XX" with two hex digits becomes that byte; a "%" without them stays.
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            // A negative result leaves the '%' as an ordinary byte. Otherwise "%41" adds 'A', and
            // i += 2 together with the loop's ++i skips both digits.
            if (const int b = base::byte_hex(s.substr(i + 1)); b >= 0) {
                out.push_back(static_cast<char>(b));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

}  // namespace

std::string page_key(std::string_view path) {
    std::string key;
    std::size_t start = 0;
    // Using <= lets a trailing separator end in one empty segment. Both '/' and '\\' split, and
    // empty and "." segments are dropped: "a\\./b//c" becomes "/a/b/c" and "" becomes "/".
    while (start <= path.size()) {
        const auto end = path.find_first_of("/\\", start);
        const std::string_view seg = path.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!seg.empty() && seg != ".") {
            key += '/';
            key += seg;
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return key.empty() ? std::string("/") : key;
}

std::string requested_path(std::string_view raw_path) {
    // Only one trailing slash goes, so "docs/" resolves like "docs".
    if (raw_path.ends_with('/')) {
        raw_path.remove_suffix(1);
    }
    std::string decoded = utf8_lossy(percent_decode(raw_path));
    // An empty path, the site root, asks for index.html.
    if (decoded.empty()) {
        return "index.html";
    }
    // One leading slash is removed; page_key puts back its own.
    if (decoded.front() == '/') {
        decoded.erase(0, 1);
    }
    return decoded;
}

std::optional<ResolvedPage> resolve_page(const PageProvider& provider, std::string_view raw_path) {
    const std::string path = requested_path(raw_path);
    // Candidates in order: the path itself, with ".html", as a directory index, and finally the
    // root index. For "about" that is "/about", "/about.html", "/about/index.html" and
    // "/index.html", so any miss still gets /index.html if it exists.
    const std::string keys[] = {page_key(path), page_key(path + ".html"),
                                page_key(path + "/index.html"), "/index.html"};
    for (const std::string& key : keys) {
        std::optional<std::vector<std::uint8_t>> bytes = provider.find_page(key);
        if (!bytes) {
            continue;
        }
        if (key.ends_with(".html")) {
            // Pages go out as UTF-8 text; bytes that are not are replaced
            // rather than passed on.
            const std::string_view text(reinterpret_cast<const char*>(bytes->data()),
                                        bytes->size());
            if (!is_valid_utf8(text)) {
                const std::string fixed = utf8_lossy(text);
                bytes->assign(fixed.begin(), fixed.end());
            }
        }
        ResolvedPage page{std::move(*bytes), {}};
        // The type is chosen from the bytes and the requested path, not from the key that matched.
        page.content_type = content_type_for(page.bytes, path);
        return page;
    }
    return std::nullopt;
}

std::string raw_request_path(std::string_view address) {
    address = address.substr(0, address.find_first_of("?#"));
    // An address outside the origin yields an empty path, which requested_path turns into
    // index.html.
    if (!address.starts_with(kAppOrigin)) {
        return {};
    }
    address.remove_prefix(kAppOrigin.size());
    if (!address.starts_with('/')) {
        return {};
    }
    return std::string(address);
}

PageResponse serve_page(const PageProvider& provider, const SecuritySettings& security,
                        const PageRequest& request) {
    const std::string raw = raw_request_path(request.address);
    PageResponse response;
    if (std::optional<ResolvedPage> page = resolve_page(provider, raw)) {
        response.status = 200;
        response.headers = security.headers;
        response.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
        response.headers.emplace_back("Content-Type", std::move(page->content_type));
        if (security.content_security_policy) {
            response.headers.emplace_back("Content-Security-Policy",
                                          *security.content_security_policy);
        }
        response.body = std::move(page->bytes);
        return response;
    }
    // A page that is not found gets status 500, and the body repeats the decoded path.
    response.status = 500;
    response.headers.emplace_back("Content-Type", "text/plain");
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
    const std::string body = "asset not found: " + requested_path(raw);
    response.body.assign(body.begin(), body.end());
    return response;
}

}  // namespace tembrel::config
