// The pages' grant, resolved from the catalogue: the root group's default set
// and the window permissions the floating page and the host rely on.

#include <algorithm>

#include "config/app_configuration.hpp"
#include "config/permissions.hpp"

namespace tembrel::config {

namespace {

// The key of the command that an allow permission of group "core:g" names.
std::string key_of(const PermissionCatalogue& catalogue, std::string_view group,
                   std::string_view permission) {
    const PermissionGroup& g = catalogue.groups.at(std::string(group));
    for (const Permission& p : g.permissions) {
        if (p.allow && p.identifier == permission) {
            return "plugin:" + g.name.substr(5) + "|" + p.command;
        }
    }
    throw ConfigurationError("unknown permission " + std::string(group) + ":" +
                             std::string(permission));
}

void add_unique(std::vector<std::string>& keys, std::string key) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
        keys.push_back(std::move(key));
    }
}

GlobPattern window_pattern(std::string_view text) {
    std::optional<GlobPattern> p = GlobPattern::compile(text);
    if (!p) {
        throw ConfigurationError("window pattern does not compile: " + std::string(text));
    }
    return std::move(*p);
}

}  // namespace

std::vector<std::string> default_set_keys(const PermissionCatalogue& catalogue) {
    std::vector<std::string> keys;
    const PermissionGroup& root = catalogue.groups.at("core");
    for (const std::string& set_ref : root.sets.at(0).permissions) {
        // "core:window:default" names the default set of group "core:window".
        const std::string group = set_ref.substr(0, set_ref.rfind(':'));
        const PermissionGroup& g = catalogue.groups.at(group);
        for (const PermissionSet& s : g.sets) {
            if (s.identifier != "default") {
                continue;
            }
            for (const std::string& perm : s.permissions) {
                add_unique(keys, key_of(catalogue, group, perm));
            }
        }
    }
    return keys;
}

PageGrant page_grant(const PermissionCatalogue& catalogue) {
    std::vector<std::string> keys = default_set_keys(catalogue);
    for (std::string_view perm : {"allow-show", "allow-hide", "allow-unminimize", "allow-set-focus",
                                  "allow-set-position", "allow-set-size", "allow-start-dragging",
                                  "allow-set-ignore-cursor-events", "allow-current-monitor"}) {
        add_unique(keys, key_of(catalogue, "core:window", perm));
    }

    // Every key gets the same entry: the application's own pages in the two
    // windows. The patterns are compiled here, once, and never per call.
    GrantEntry entry;
    entry.local = true;
    entry.windows.push_back(window_pattern("quib"));
    entry.windows.push_back(window_pattern("panel"));

    PageGrant grant;
    grant.own_command_check = false;
    for (std::string& key : keys) {
        grant.allowed[std::move(key)].push_back(entry);
    }
    return grant;
}

PermissionAuthority build_permission_authority() {
    PermissionAuthority authority;
    authority.catalogue = shell_permission_catalogue();
    authority.grant = page_grant(authority.catalogue);
    return authority;
}

}  // namespace tembrel::config
