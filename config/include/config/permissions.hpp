#pragma once
// The shell's permission catalogue, the pages' grant and the check that the
// shell makes for every call a page sends through its script bridge.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tembrel::config {

// A window, web-view or address pattern in glob syntax ("*", "?", "[...]",
// "[!...]"), matched case-sensitively against the whole text. Compiled once.
class GlobPattern {
public:
    // None when the pattern does not compile (an unterminated class).
    static std::optional<GlobPattern> compile(std::string_view pattern);

    bool matches(std::string_view text) const;
    const std::string& source() const { return source_; }

private:
    struct Token {
        enum class Kind { literal, any_one, any_run, set } kind;
        char ch = 0;
        bool negated = false;
        std::vector<std::pair<unsigned char, unsigned char>> ranges;
    };
    std::string source_;
    std::vector<Token> tokens_;
};

// ---- The catalogue ----

struct Permission {
    std::string identifier;  // "allow-set-focus", "deny-set-focus"
    std::string command;     // "set_focus"
    bool allow = true;
};

struct PermissionSet {
    std::string identifier;  // "default"
    std::string description;
    std::vector<std::string>
        permissions;  // "allow-show" or, in the root group, "core:window:default"
};

struct PermissionGroup {
    std::string name;                     // "core" or "core:window"
    std::vector<std::string> commands;    // in the catalogue's order
    std::vector<Permission> permissions;  // allow and deny for every command
    std::vector<PermissionSet> sets;      // exactly one, "default"
};

struct PermissionCatalogue {
    std::map<std::string, PermissionGroup> groups;  // keyed by name

    std::size_t command_count() const;
    std::size_t permission_count() const;
};

// The shell's vocabulary: ten groups, 165 commands, 330 permissions.
PermissionCatalogue shell_permission_catalogue();

// ---- The grant ----

struct GrantEntry {
    // Local: the application's own pages. Remote: pages whose address matches.
    bool local = true;
    std::optional<GlobPattern> remote_address;
    std::vector<GlobPattern> windows;
    std::vector<GlobPattern> webviews;
    std::optional<std::string> scope;
};

struct PageGrant {
    bool own_command_check = false;
    std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed;
    std::map<std::string, std::vector<GrantEntry>, std::less<>> denied;
};

// The expansion of the root group's default set, as command keys
// ("plugin:window|show"), without repetitions: 92 keys.
std::vector<std::string> default_set_keys(const PermissionCatalogue& catalogue);

// The resolved grant of this program: 100 keys, each with one local entry for
// the windows `quib` and `panel`. Throws ConfigurationError when a window
// pattern does not compile (never with these constants).
PageGrant page_grant(const PermissionCatalogue& catalogue);

// What the shell keeps for the application's life and checks calls against.
struct PermissionAuthority {
    PermissionCatalogue catalogue;  // not consulted after start
    PageGrant grant;
};

PermissionAuthority build_permission_authority();

// ---- The check of one call ----

// The shell's own internal call that fetches the buffered data of its message
// channels; it passes whatever the grant holds.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__shell|fetch_channel_data";

struct CallContext {
    std::string_view name;           // the call's name exactly as the page sent it
    std::string_view window_label;   // the calling window
    std::string_view webview_label;  // the calling web view (the window's label in this shell)
    std::string_view page_address;   // the calling page's address, e.g. "tembrel://app/quib.html"
    std::string_view call_key;       // the key the call carried
};

enum class CallVerdict {
    dropped,             // no answer at all, nothing runs
    refused,             // reject with `refusal_text(name)`, nothing runs
    run_plugin_command,  // run command `command` of group `group` with `entries`
    run_own_command,     // hand to the application's command handler; an unknown
                         // name is answered with `not_found_text(name)`
};

struct CallDecision {
    CallVerdict verdict = CallVerdict::dropped;
    std::string group;                       // for run_plugin_command: "window"
    std::string command;                     // for run_plugin_command: "show"
    std::vector<const GrantEntry*> entries;  // the kept entries, into the authority
};

// The check, in the shell's order: local or remote, the call key, the denied
// commands, the allowed commands. `run_call_key` is the key the shell placed in
// its scripts for this run. Pure: reads only the grant.
CallDecision check_call(const PermissionAuthority& authority, const CallContext& call,
                        std::string_view run_call_key);

// "Command {name} not allowed by ACL"
std::string refusal_text(std::string_view name);
// "Command {name} not found"
std::string not_found_text(std::string_view name);

}  // namespace tembrel::config
