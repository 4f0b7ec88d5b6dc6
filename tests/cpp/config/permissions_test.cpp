// The catalogue, the pages' grant and the check of one call.

#include "config/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace tembrel::config {
namespace {

// The key every call presents unless its case gives another; check_call is always told to expect
// this one.
const std::string kKey = "run-key-0123";
constexpr const char* kQuibPage = "tembrel://app/quib.html";
constexpr const char* kPanelPage = "tembrel://app/index.html";

// Built once on first use and shared by every test that calls it; the test that edits a grant
// builds its own copy instead.
const PermissionAuthority& authority() {
    static const PermissionAuthority a = build_permission_authority();
    return a;
}

// The window label fills both of CallContext's label places, so a case never separates them, and
// the expected key is always kKey, so only the presented key varies.
CallDecision check(std::string_view name, std::string_view window, std::string_view address,
                   std::string_view key = kKey) {
    return check_call(authority(), CallContext{name, window, window, address, key}, kKey);
}

// Short names for the expected CallVerdict, mapped by verdict_of.
enum class Want { runs_plugin, runs_own, refused, dropped };

struct CallCase {
    const char* name;
    const char* window;
    const char* address;
    Want want;
    const char* key = nullptr;  // the run's key when null
};

CallVerdict verdict_of(Want w) {
    switch (w) {
        case Want::runs_plugin:
            return CallVerdict::run_plugin_command;
        case Want::runs_own:
            return CallVerdict::run_own_command;
        case Want::refused:
            return CallVerdict::refused;
        case Want::dropped:
            return CallVerdict::dropped;
    }
    // Reached only by a value outside the four enumerators.
    return CallVerdict::dropped;
}

// The first group of cases is built for both labels, each with the page the shell loads into it;
// cases on labels, addresses, origins and the channel fetch follow.
std::vector<CallCase> call_cases() {
    std::vector<CallCase> v;
    const std::pair<const char*, const char*> windows[] = {{"quib", kQuibPage},
                                                           {"panel", kPanelPage}};
    for (const auto& [w, page] : windows) {
        // What the floating page sends to bring the panel forward.
        for (const char* n :
             {"plugin:window|get_all_windows", "plugin:window|show", "plugin:window|unminimize",
              "plugin:window|set_focus", "plugin:window|current_monitor", "plugin:window|hide",
              "plugin:window|start_dragging", "plugin:window|set_ignore_cursor_events",
              "plugin:app|version", "plugin:event|listen", "plugin:tray|set_tooltip",
              "plugin:resources|close", "plugin:webview|get_all_webviews"}) {
            v.push_back({n, w, page, Want::runs_plugin});
        }
        // Outside the grant, refused with the ACL text rather than "not found".
        for (const char* n : {"plugin:window|close", "plugin:window|maximize",
                              "plugin:webview|create_webview_window", "plugin:app|exit",
                              "plugin:window|set_title", "plugin:window|Show", "plugin:Window|show",
                              "plugin:window|show|extra", "plugin:window|show ", "plugin:window|",
                              "plugin:nada|show", "plugin:", "plugin:window"}) {
            // Near misses of a granted name still begin with "plugin:", so they are refused and
            // never passed to the host: another case, a trailing space, an extra or empty part
            // after the bar, or no bar at all.
            v.push_back({n, w, page, Want::refused});
        }
        // The program's own command, and a misspelt one: both go to the host.
        v.push_back({"colocar_quib", w, page, Want::runs_own});
        // The check keeps no list of the host's commands, so a misspelt or empty name is handed on
        // and the host answers it.
        v.push_back({"colocar_quibb", w, page, Want::runs_own});
        v.push_back({"", w, page, Want::runs_own});
        // Only names that begin with "plugin:" exactly are shell operations;
        // any other spelling is a name for the host's handler ("not found").
        v.push_back({"Plugin:window|show", w, page, Want::runs_own});
        // Without the run's key nothing is answered at all.
        v.push_back({"plugin:window|show", w, page, Want::dropped, "wrong"});
        v.push_back({"plugin:window|close", w, page, Want::dropped, ""});
        v.push_back({"colocar_quib", w, page, Want::dropped, "run-key-012"});
    }
    // Labels other than exactly quib and panel get no shell operation; the
    // own command is not a shell operation.
    for (const char* w : {"Panel", "QUIB", "quib2", "panel ", " panel", "", "otra", "pane", "*"}) {
        v.push_back({"plugin:window|get_all_windows", w, kPanelPage, Want::refused});
        v.push_back({"plugin:window|show", w, kQuibPage, Want::refused});
        v.push_back({"colocar_quib", w, kQuibPage, Want::runs_own});
    }
    // A page of any other address is refused everything, colocar_quib included.
    for (const char* a :
         {"http://127.0.0.1:54321/index.html", "https://example.com/quib.html",
          "tembrel://evil/quib.html", "tembrel://appx/", "file:///work/web/quib.html",
          "about:blank", "", "tembrel:app/quib.html", "http://app/quib.html"}) {
        for (const char* w : {"quib", "panel"}) {
            v.push_back({"plugin:window|show", w, a, Want::refused});
            v.push_back({"plugin:window|get_all_windows", w, a, Want::refused});
            v.push_back({"colocar_quib", w, a, Want::refused});
            // Dropped rather than refused, so the key is checked before the address.
            v.push_back({"colocar_quib", w, a, Want::dropped, "x"});
        }
    }
    // The origin's scheme is case-insensitive; port and user part are ignored.
    v.push_back({"plugin:window|show", "quib", "TEMBREL://app/quib.html", Want::runs_plugin});
    v.push_back({"plugin:window|show", "quib", "tembrel://app:8080/quib.html", Want::runs_plugin});
    v.push_back({"plugin:window|show", "quib", "tembrel://x@app/quib.html", Want::runs_plugin});
    // Here app is only the user part and the host is evil, so the origin differs.
    v.push_back({"plugin:window|show", "quib", "tembrel://app@evil/quib.html", Want::refused});
    // An address with no path still has the app's origin.
    v.push_back({"plugin:window|show", "quib", "tembrel://app", Want::runs_plugin});
    // The shell's own channel fetch passes whatever the grant holds.
    v.push_back({kChannelFetchCommand.data(), "quib", kQuibPage, Want::runs_plugin});
    v.push_back({kChannelFetchCommand.data(), "otra", "https://example.com/", Want::runs_plugin});
    return v;
}

// Runs every case through check; a passing plugin call must carry exactly one grant entry, the
// channel fetch aside, and any other verdict carries none.
TEST(CheckCall, EveryEdgeCaseIsDecidedInTheShellsOrder) {
    for (const CallCase& c : call_cases()) {
        SCOPED_TRACE(std::string(c.name) + " from '" + c.window + "' at '" + c.address + "'" +
                     (c.key ? std::string(" with key '") + c.key + "'" : ""));
        // A null key in a case means the run's own key.
        const CallDecision d = check(c.name, c.window, c.address,
                                     c.key ? std::string_view(c.key) : std::string_view(kKey));
        EXPECT_EQ(d.verdict, verdict_of(c.want));
        // The channel fetch is left out of the entry count, which this test does not fix.
        if (d.verdict == CallVerdict::run_plugin_command &&
            std::string_view(c.name) != kChannelFetchCommand) {
            EXPECT_EQ(d.entries.size(), 1u);
        }
        if (d.verdict != CallVerdict::run_plugin_command) {
            EXPECT_TRUE(d.entries.empty());
        }
    }
}

// The name "plugin:window|set_focus" splits at the bar into group "window" and command
// "set_focus".
TEST(CheckCallDetails, APassingCallNamesItsGroupAndCommandAndTheKeptEntry) {
    const CallDecision d = check("plugin:window|set_focus", "quib", kQuibPage);
    ASSERT_EQ(d.verdict, CallVerdict::run_plugin_command);
    EXPECT_EQ(d.group, "window");
    EXPECT_EQ(d.command, "set_focus");
    ASSERT_EQ(d.entries.size(), 1u);
    EXPECT_TRUE(d.entries[0]->local);
    // The entry is compared by address with the one in the authority's grant, so it points at the
    // entry the call was checked against rather than at a copy.
    EXPECT_EQ(d.entries[0], &authority().grant.allowed.at("plugin:window|set_focus")[0]);
}

TEST(CheckCallDetails, RefusalAndNotFoundTextsNameTheCallAsSent) {
    EXPECT_EQ(refusal_text("plugin:window|close"),
              "Command plugin:window|close not allowed by ACL");
    // An own command refused by the grant uses the same ACL wording as a plugin call.
    EXPECT_EQ(refusal_text("colocar_quib"), "Command colocar_quib not allowed by ACL");
    EXPECT_EQ(not_found_text("colocar_quibb"), "Command colocar_quibb not found");
}

TEST(CheckCallDetails, DeniedEntriesWinAndRemoteEntriesMatchTheirAddress) {
    // This grant denies nothing and has no remote entry; a grant that does
    // must still be read the shell's way.
    PermissionAuthority a = build_permission_authority();
    GrantEntry local;
    local.windows.push_back(*GlobPattern::compile("quib"));
    // A deny entry for show is added beside the default allow entry.
    a.grant.denied["plugin:window|show"].push_back(local);
    // A remote entry for hide, limited to the glob address below and the panel label, is added
    // after the default local one.
    GrantEntry remote;
    remote.local = false;
    remote.remote_address = GlobPattern::compile("https://example.com/*");
    remote.windows.push_back(*GlobPattern::compile("panel"));
    a.grant.allowed["plugin:window|hide"].push_back(remote);
    a.grant.own_command_check = true;

    const auto run = [&](std::string_view name, std::string_view w, std::string_view addr) {
        return check_call(a, CallContext{name, w, w, addr, kKey}, kKey).verdict;
    };
    // Show, allowed by the default entry, is expected to be refused once a deny entry exists for
    // it.
    EXPECT_EQ(run("plugin:window|show", "panel", kPanelPage), CallVerdict::refused);
    // Hide passes only through the remote entry, which needs both the panel label and an address
    // matching its glob; the quib label and another host are refused.
    EXPECT_EQ(run("plugin:window|hide", "panel", "https://example.com/x"),
              CallVerdict::run_plugin_command);
    EXPECT_EQ(run("plugin:window|hide", "quib", "https://example.com/x"), CallVerdict::refused);
    EXPECT_EQ(run("plugin:window|hide", "panel", "https://example.org/x"), CallVerdict::refused);
    // With the own-command check on, a local page's own command needs a grant.
    EXPECT_EQ(run("colocar_quib", "quib", kQuibPage), CallVerdict::refused);
}

// ---- The catalogue and the resolved grant ----

TEST(Catalogue, TenGroupsWith165CommandsAnd330Permissions) {
    // Ten groups are the nine listed below plus the root "core"; their commands sum to
    // 16+4+5+22+8+1+12+18+79 = 165, and each command has one allow and one deny permission, giving
    // 330.
    const PermissionCatalogue c = shell_permission_catalogue();
    EXPECT_EQ(c.groups.size(), 10u);
    EXPECT_EQ(c.command_count(), 165u);
    EXPECT_EQ(c.permission_count(), 330u);
    const std::pair<const char*, std::size_t> counts[] = {
        {"core:app", 16},  {"core:event", 4},    {"core:image", 5},
        {"core:menu", 22}, {"core:path", 8},     {"core:resources", 1},
        {"core:tray", 12}, {"core:webview", 18}, {"core:window", 79}};
    for (const auto& [g, n] : counts) {
        ASSERT_TRUE(c.groups.contains(g)) << g;
        const PermissionGroup& group = c.groups.at(g);
        EXPECT_EQ(group.commands.size(), n) << g;
        // A set of the commands is as large as the list only when no command repeats.
        EXPECT_EQ(std::set<std::string>(group.commands.begin(), group.commands.end()).size(), n)
            << g << " repeats a command";
        ASSERT_EQ(group.sets.size(), 1u);
        EXPECT_EQ(group.sets[0].identifier, "default");
        EXPECT_EQ(group.sets[0].description, "");
        for (const std::string& cmd : group.commands) {
            // Identifiers use hyphens where commands use underscores: set_focus gives
            // allow-set-focus and deny-set-focus.
            std::string hyph = cmd;
            std::replace(hyph.begin(), hyph.end(), '_', '-');
            const auto find = [&](const std::string& id) {
                return std::find_if(group.permissions.begin(), group.permissions.end(),
                                    [&](const Permission& p) { return p.identifier == id; });
            };
            const auto allow = find("allow-" + hyph);
            const auto deny = find("deny-" + hyph);
            ASSERT_NE(allow, group.permissions.end()) << cmd;
            ASSERT_NE(deny, group.permissions.end()) << cmd;
            EXPECT_TRUE(allow->allow);
            EXPECT_FALSE(deny->allow);
            EXPECT_EQ(allow->command, cmd);
            EXPECT_EQ(deny->command, cmd);
        }
        // Default sets hold allow permissions of their own group only.
        for (const std::string& p : group.sets[0].permissions) {
            EXPECT_TRUE(p.starts_with("allow-")) << p;
        }
    }
    // The root group has no permissions of its own; its single default set names the nine group
    // default sets in this order.
    const PermissionGroup& root = c.groups.at("core");
    EXPECT_TRUE(root.permissions.empty());
    ASSERT_EQ(root.sets.size(), 1u);
    const std::vector<std::string> order = {
        "core:path:default",      "core:event:default", "core:window:default",
        "core:webview:default",   "core:app:default",   "core:image:default",
        "core:resources:default", "core:menu:default",  "core:tray:default"};
    EXPECT_EQ(root.sets[0].permissions, order);
    // Together with the six groups whose default sets hold every command, these sizes give the 92
    // default keys checked below.
    EXPECT_EQ(c.groups.at("core:window").sets[0].permissions.size(), 28u);
    EXPECT_EQ(c.groups.at("core:app").sets[0].permissions.size(), 8u);
    EXPECT_EQ(c.groups.at("core:webview").sets[0].permissions.size(), 4u);
}

TEST(Grant, DefaultSetsGive92KeysAndTheGrant100) {
    const PermissionCatalogue c = shell_permission_catalogue();
    // The six full default sets give 4+5+22+8+1+12 = 52 keys; adding 28 window, 8 app and 4
    // webview gives 92, and eight more window commands make 100.
    EXPECT_EQ(default_set_keys(c).size(), 92u);
    const PageGrant g = page_grant(c);
    EXPECT_EQ(g.allowed.size(), 100u);
    EXPECT_TRUE(g.denied.empty());
    EXPECT_FALSE(g.own_command_check);
    // allow-current-monitor is also in a default set, yet the key appears once with one entry, so
    // repeats are merged.
    EXPECT_EQ(g.allowed.count("plugin:window|current_monitor"), 1u);
    EXPECT_EQ(g.allowed.at("plugin:window|current_monitor").size(), 1u);
    // Every entry is local, has no remote address, lists the quib then panel labels in that order,
    // and has no webview list or scope.
    for (const auto& [key, entries] : g.allowed) {
        ASSERT_EQ(entries.size(), 1u) << key;
        const GrantEntry& e = entries[0];
        EXPECT_TRUE(e.local);
        EXPECT_FALSE(e.remote_address.has_value());
        ASSERT_EQ(e.windows.size(), 2u);
        EXPECT_EQ(e.windows[0].source(), "quib");
        EXPECT_EQ(e.windows[1].source(), "panel");
        EXPECT_TRUE(e.webviews.empty());
        EXPECT_FALSE(e.scope.has_value());
    }
}

TEST(Grant, IsTheDefaultSetsAndEightWindowOperationsBeyondThem) {
    const PermissionCatalogue c = shell_permission_catalogue();
    // The default sets of these groups hold every command of their group.
    for (const char* g :
         {"core:event", "core:image", "core:menu", "core:path", "core:resources", "core:tray"}) {
        const PermissionGroup& group = c.groups.at(g);
        EXPECT_EQ(group.sets[0].permissions.size(), group.commands.size()) << g;
    }
    // The window group's default set is its commands less the eight that the
    // grant adds on top.
    const std::vector<std::string> beyond = {
        "hide",     "set_focus", "set_ignore_cursor_events", "set_position",
        "set_size", "show",      "start_dragging",           "unminimize"};
    // The expected keys are the 92 default ones plus the eight window commands, each of which must
    // not already be among the defaults.
    const std::vector<std::string> defaults = default_set_keys(c);
    std::set<std::string> want(defaults.begin(), defaults.end());
    ASSERT_EQ(want.size(), 92u);
    for (const std::string& cmd : beyond) {
        EXPECT_FALSE(want.contains("plugin:window|" + cmd)) << cmd;
        want.insert("plugin:window|" + cmd);
    }
    // "allow-current-monitor" names a command the default set already holds.
    EXPECT_TRUE(want.contains("plugin:window|current_monitor"));
    ASSERT_EQ(want.size(), 100u);
    std::set<std::string> got;
    // The shared authority's grant is compared with this expected set key by key.
    for (const auto& [key, entries] : authority().grant.allowed) {
        got.insert(key);
        // Every key is "plugin:" + group + "|" + a command of that group.
        const auto bar = key.find('|');
        ASSERT_TRUE(key.starts_with("plugin:") && bar != std::string::npos) << key;
        // For "plugin:window|show", 7 skips "plugin:" and bar is 13, so the group is "core:window"
        // and the command "show"; at() throws if the group is unknown.
        const PermissionGroup& group = c.groups.at("core:" + key.substr(7, bar - 7));
        EXPECT_NE(std::find(group.commands.begin(), group.commands.end(), key.substr(bar + 1)),
                  group.commands.end())
            << key;
    }
    EXPECT_EQ(got, want);
}

TEST(GlobPattern, MatchesTheWholeLabelCaseSensitively) {
    struct Case {
        const char* pattern;
        const char* text;
        bool want;
    };
    // Cases cover whole-text matching, case, * matching nothing, ? needing exactly one character,
    // [..] sets with ! and ranges, a ] first in a set taken literally, and a long run of a's that
    // never ends in b.
    const Case cases[] = {
        {"quib", "quib", true},    {"quib", "Quib", false},
        {"quib", "quib2", false},  {"quib", "xquib", false},
        {"quib", "", false},       {"", "", true},
        {"q*", "quib", true},      {"q*", "q", true},
        {"*b", "quib", true},      {"*", "", true},
        {"q?ib", "quib", true},    {"q?ib", "qib", false},
        {"[pq]uib", "quib", true}, {"[!q]uib", "quib", false},
        {"[a-z]*", "panel", true}, {"[a-z]*", "Panel", false},
        {"*a*e*", "panel", true},  {"a*a*a*b", "aaaaaaaaaaaaac", false},
        {"[]]", "]", true},        {"[!]]", "a", true},
        {"p**l", "panel", true},
    };
    for (const Case& c : cases) {
        const auto p = GlobPattern::compile(c.pattern);
        ASSERT_TRUE(p.has_value()) << c.pattern;
        EXPECT_EQ(p->matches(c.text), c.want) << c.pattern << " ~ " << c.text;
    }
    // An unclosed set at any point, or a range whose ends are reversed, makes compile return no
    // pattern.
    for (const char* bad : {"[ab", "[", "[!", "q[z-a]"}) {
        EXPECT_FALSE(GlobPattern::compile(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace tembrel::config
