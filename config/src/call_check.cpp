/*
 * Decides what the shell does with one call sent through a page's script bridge. `check_call`
 * first drops any call whose key is not this run's key. Then, for calls that need checking, it
 * refuses on a matching denied entry and collects the matching allowed entries, refusing when none
 * match. Otherwise it chooses between a plugin command, split into group and command, and the
 * application's own handler. The two text functions format the answers for refused and unknown
 * calls.
 */
#include "config/origin.hpp"
#include "config/permissions.hpp"

namespace tembrel::config {

namespace {

// Local entries match only local pages; remote entries match only non-local pages whose address
// fits the pattern, and a remote entry without a pattern never matches.
bool context_matches(const GrantEntry& e, bool local, std::string_view address) {
    if (e.local) {
        return local;
    }
    return !local && e.remote_address && e.remote_address->matches(address);
}

// One matching web-view or window pattern is enough, web views tried first; an entry with neither
// kind of pattern never matches.
bool label_matches(const GrantEntry& e, const CallContext& call) {
    for (const GlobPattern& p : e.webviews) {
        if (p.matches(call.webview_label)) {
            return true;
        }
    }
    for (const GlobPattern& p : e.windows) {
        if (p.matches(call.window_label)) {
            return true;
        }
    }
    return false;
}

// "plugin:" + group + "|" + command, split at the first bar.
void split_plugin(std::string_view name, CallDecision& d) {
    // Drops the seven characters of "plugin:". "plugin:window|show" gives group "window" and
    // command "show"; without a bar the command is empty, and any later bars stay in the command.
    name.remove_prefix(7);
    const auto bar = name.find('|');
    d.group = std::string(name.substr(0, bar));
    d.command = bar == std::string_view::npos ? std::string() : std::string(name.substr(bar + 1));
}

}  // namespace

std::string refusal_text(std::string_view name) {
    return "Command " + std::string(name) + " not allowed by ACL";
}

std::string not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

CallDecision check_call(const PermissionAuthority& authority, const CallContext& call,
                        std::string_view run_call_key) {
    CallDecision d;
    const bool local = is_local_address(call.page_address);

    // A call without this run's key did not come from the shell's own scripts.
    if (call.call_key != run_call_key) {
        d.verdict = CallVerdict::dropped;
        return d;
    }

    const PageGrant& grant = authority.grant;
    const bool plugin = call.name.starts_with("plugin:");
    // Every plugin call except the channel fetch is checked; own commands are checked only from
    // remote pages, or from local pages when `own_command_check` is set. Unchecked calls run with
    // no entries.
    const bool checked =
        plugin ? call.name != kChannelFetchCommand : (!local || grant.own_command_check);

    if (checked) {
        // A denied entry needs only the page context, not the labels, and it refuses the call even
        // when an allowed entry would also match.
        if (auto it = grant.denied.find(call.name); it != grant.denied.end()) {
            for (const GrantEntry& e : it->second) {
                if (context_matches(e, local, call.page_address)) {
                    d.verdict = CallVerdict::refused;
                    return d;
                }
            }
        }
        if (auto it = grant.allowed.find(call.name); it != grant.allowed.end()) {
            for (const GrantEntry& e : it->second) {
                // The stored pointers point into the authority's grant, so the decision must not
                // outlive the authority.
                if (context_matches(e, local, call.page_address) && label_matches(e, call)) {
                    d.entries.push_back(&e);
                }
            }
        }
        if (d.entries.empty()) {
            d.verdict = CallVerdict::refused;
            return d;
        }
    }

    if (plugin) {
        d.verdict = CallVerdict::run_plugin_command;
        split_plugin(call.name, d);
    } else {
        d.verdict = CallVerdict::run_own_command;
    }
    return d;
}

}  // namespace tembrel::config
