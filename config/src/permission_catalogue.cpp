// The shell's own vocabulary of permissions: for every command of a group an
// allow and a deny permission, and one default set per group.

#include <algorithm>

#include "config/permissions.hpp"

namespace tembrel::config {

namespace {

// One group before expansion: shell_permission_catalogue prefixes the name with "core:" and turns
// each command into an allow and a deny permission.
struct GroupSpec {
    std::string_view name;
    std::vector<std::string_view> commands;
    // The commands of the group's default set; empty means all of them.
    std::vector<std::string_view> default_set;
};

// A group's commands: its default set, then the rest. Reserved once and
// appended, so that no copy meets storage it has outgrown.
std::vector<std::string_view> with_rest(const std::vector<std::string_view>& default_set,
                                        std::initializer_list<std::string_view> rest) {
    // Nothing here checks for duplicates. A command in both lists would get its allow and deny
    // permissions twice. The lists passed in below are disjoint.
    std::vector<std::string_view> all;
    all.reserve(default_set.size() + rest.size());
    all.insert(all.end(), default_set.begin(), default_set.end());
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

// Every string_view here refers to a string literal, so the returned specs stay valid after this
// function's local vectors are gone.
std::vector<GroupSpec> group_specs() {
    // What the pages' grant names is fixed; the rest of each group is what a
    // shell of this kind offers beside it.
    std::vector<std::string_view> app_default = {
        "bundle_type",       "identifier",      "name",
        "register_listener", "remove_listener", "supports_multiple_windows",
        "version",           "shell_version"};
    // Eight default commands followed by eight more, sixteen in all.
    std::vector<std::string_view> app =
        with_rest(app_default, {"app_hide", "app_show", "default_window_icon", "exit",
                                "fetch_data_store_identifiers", "remove_data_store", "restart",
                                "set_app_theme"});

    // Four default commands followed by fourteen more.
    std::vector<std::string_view> webview_default = {"get_all_webviews", "internal_toggle_devtools",
                                                     "webview_position", "webview_size"};
    std::vector<std::string_view> webview =
        with_rest(webview_default,
                  {"clear_all_browsing_data", "create_webview", "create_webview_window", "print",
                   "reparent", "set_webview_auto_resize", "set_webview_background_color",
                   "set_webview_focus", "set_webview_position", "set_webview_size",
                   "set_webview_zoom", "webview_close", "webview_hide", "webview_show"});

    std::vector<std::string_view> window_default = {
        "activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"};
    // The first eight are the window commands that page_grant allows beyond the default set. The
    // ninth it names, current_monitor, is already in window_default.
    std::vector<std::string_view> window =
        with_rest(window_default, {"hide",
                                   "set_focus",
                                   "set_ignore_cursor_events",
                                   "set_position",
                                   "set_size",
                                   "show",
                                   "start_dragging",
                                   "unminimize",
                                   "center",
                                   "close",
                                   "create",
                                   "destroy",
                                   "maximize",
                                   "minimize",
                                   "request_user_attention",
                                   "set_always_on_bottom",
                                   "set_always_on_top",
                                   "set_background_color",
                                   "set_badge_count",
                                   "set_badge_label",
                                   "set_closable",
                                   "set_content_protected",
                                   "set_cursor_grab",
                                   "set_cursor_icon",
                                   "set_cursor_position",
                                   "set_cursor_visible",
                                   "set_decorations",
                                   "set_effects",
                                   "set_enabled",
                                   "set_focusable",
                                   "set_fullscreen",
                                   "set_icon",
                                   "set_max_size",
                                   "set_maximizable",
                                   "set_min_size",
                                   "set_minimizable",
                                   "set_overlay_icon",
                                   "set_progress_bar",
                                   "set_resizable",
                                   "set_shadow",
                                   "set_simple_fullscreen",
                                   "set_size_constraints",
                                   "set_skip_taskbar",
                                   "set_theme",
                                   "set_title",
                                   "set_title_bar_style",
                                   "set_traffic_light_position",
                                   "set_visible",
                                   "set_visible_on_all_workspaces",
                                   "toggle_maximize",
                                   "unmaximize"});

    // Nine groups. Only app, webview and window pass an explicit default set. The other six pass
    // an empty one, so their default set is every command they list.
    return {
        {"app", app, app_default},
        {"event", {"emit", "emit_to", "listen", "unlisten"}, {}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
        {"menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"},
         {}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory"},
         {}},
        {"resources", {"close"}, {}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
          "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
          "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
         {}},
        {"webview", webview, webview_default},
        {"window", window, window_default},
    };
}

// Permission identifiers use hyphens where command names use underscores, so
// set_ignore_cursor_events becomes set-ignore-cursor-events.
std::string hyphenated(std::string_view command) {
    std::string s(command);
    std::replace(s.begin(), s.end(), '_', '-');
    return s;
}

}  // namespace

// Sums over every group, including the root "core" group, which is built with no commands and adds
// nothing.
std::size_t PermissionCatalogue::command_count() const {
    std::size_t n = 0;
    for (const auto& [name, g] : groups) {
        n += g.commands.size();
    }
    return n;
}

// For the catalogue that shell_permission_catalogue builds, this is twice command_count, since
// each command gets exactly one allow and one deny.
std::size_t PermissionCatalogue::permission_count() const {
    std::size_t n = 0;
    for (const auto& [name, g] : groups) {
        n += g.permissions.size();
    }
    return n;
}

// Builds one group per spec, keyed "core:<name>", and then the root "core" group. The root's only
// set names each group's default set as "<group>:default". default_set_keys in page_grant reads
// that set at index 0 and strips the last ":default" to find each group.
PermissionCatalogue shell_permission_catalogue() {
    PermissionCatalogue catalogue;
    for (const GroupSpec& spec : group_specs()) {
        PermissionGroup g;
        g.name = "core:" + std::string(spec.name);
        // Each spec group gets exactly one set, named "default", with an empty second field.
        PermissionSet defaults{"default", "", {}};
        for (std::string_view c : spec.commands) {
            g.commands.emplace_back(c);
            // Command "set_size" yields allow-set-size and deny-set-size, both naming the command
            // "set_size".
            g.permissions.push_back({"allow-" + hyphenated(c), std::string(c), true});
            g.permissions.push_back({"deny-" + hyphenated(c), std::string(c), false});
        }
        // An empty default_set means the whole command list, so event's default set allows emit,
        // emit_to, listen and unlisten.
        for (std::string_view c : spec.default_set.empty() ? spec.commands : spec.default_set) {
            defaults.permissions.push_back("allow-" + hyphenated(c));
        }
        g.sets.push_back(std::move(defaults));
        // The nine spec names differ, so no group is lost to a repeated key.
        catalogue.groups.emplace(g.name, std::move(g));
    }
    PermissionGroup root;
    root.name = "core";
    // These nine references match the nine spec names one for one, in a different order. A group
    // missing here would be left out of the pages' default grant.
    root.sets.push_back(
        PermissionSet{"default",
                      "",
                      {"core:path:default", "core:event:default", "core:window:default",
                       "core:webview:default", "core:app:default", "core:image:default",
                       "core:resources:default", "core:menu:default", "core:tray:default"}});
    catalogue.groups.emplace(root.name, std::move(root));
    return catalogue;
}

}  // namespace tembrel::config
