// Fuzzes what the pages control: the addresses a web view asks the page server
// for, and the calls a page sends through the script bridge. Whatever comes in,
// the answer comes from the table, ".." is never resolved, a call is only ever
// granted to the two local windows, and nothing crashes or reads outside its
// buffers.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/app_configuration.hpp"
#include "config/page_serving.hpp"
#include "config/permissions.hpp"
#include "utf8.hpp"

using namespace tembrel::config;

namespace {

void require(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

const EmbeddedPageProvider& provider() {
    static const EmbeddedPageProvider p{embedded_page_record()};
    return p;
}

const PermissionAuthority& authority() {
    static const PermissionAuthority a = build_permission_authority();
    return a;
}

// The input as a call: name, window label, page address and call key,
// separated by NUL bytes.
void check_a_call(std::string_view input) {
    std::string_view part[4];
    for (int i = 0; i < 4; ++i) {
        const auto nul = input.find('\0');
        part[i] = input.substr(0, nul);
        input = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
    }
    const CallContext call{part[0], part[1], part[1], part[2], part[3]};
    const CallDecision d = check_call(authority(), call, "k");
    if (part[3] != "k") {
        require(d.verdict == CallVerdict::dropped);
        return;
    }
    require(d.verdict != CallVerdict::dropped);
    const bool plugin = part[0].starts_with("plugin:") && part[0] != kChannelFetchCommand;
    const bool granted_window = part[1] == "quib" || part[1] == "panel";
    if (plugin && (!granted_window || !is_local_address(part[2]))) {
        require(d.verdict == CallVerdict::refused);
    }
    if (d.verdict == CallVerdict::run_plugin_command && plugin) {
        require(authority().grant.allowed.contains(part[0]));
    }
    if (!part[0].starts_with("plugin:") && is_local_address(part[2])) {
        require(d.verdict == CallVerdict::run_own_command);
    }

    // Glob patterns from arbitrary text compile or not, and never crash.
    if (const auto g = GlobPattern::compile(part[0])) {
        (void)g->matches(part[2]);
        if (part[0].find_first_of("*?[") == std::string_view::npos) {
            require(g->matches(part[0]));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_a_call(input);

    // A key is "/" and segments, none empty or ".", never a backslash.
    const std::string key = page_key(input);
    require(!key.empty() && key[0] == '/');
    require(key.find("//") == std::string::npos || key == "/");
    require(key.find('\\') == std::string::npos);
    require(key.find("/./") == std::string::npos && !key.ends_with("/."));
    require(page_key(key) == key);

    // The requested path is always valid UTF-8.
    const std::string requested = requested_path(input);
    require(is_valid_utf8(requested));

    // Every raw path gets a file of the table.
    const auto page = resolve_page(provider(), input);
    require(page.has_value());
    require(!page->content_type.empty());

    // And so does every full address, with the two headers.
    const std::string address = "tembrel://app" + std::string(input);
    const PageResponse r = serve_page(provider(), SecuritySettings{}, PageRequest{"GET", address});
    require(r.status == 200 && r.headers.size() == 2);

    const std::string raw = raw_request_path(input);
    require(raw.empty() || raw[0] == '/');
    return 0;
}
