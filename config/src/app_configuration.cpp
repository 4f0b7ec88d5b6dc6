/*
 * Assembles the application's whole configuration from constants written in place: identity,
 * window list, security, build and bundle settings, the page provider over the embedded record,
 * the default window icon, the package description, the global script and the permission
 * authority. The one-argument builder loads the executable's icon group at the system's large icon
 * size and forwards to the two-argument builder. `window` then looks definitions up by label. The
 * build throws ConfigurationError when the compiled-in version is not a strict semantic version.
 */
#include "config/app_configuration.hpp"

#include "tembrel_version.h"

namespace tembrel::config {

// Linear search in list order with a whole, case-sensitive comparison; the pointer refers into
// `settings` and is null when no label matches.
const WindowDefinition* AppConfiguration::window(std::string_view label) const {
    for (const WindowDefinition& w : settings.app.windows) {
        if (w.label == label) {
            return &w;
        }
    }
    return nullptr;
}

AppConfiguration build_app_configuration(const EmbeddedPageRecord& record) {
    const int size = system_large_icon_size();
    // The same size serves as width and height, so the icon is always square, e.g. 32 by 32.
    return build_app_configuration(record, IconSource{&executable_icon_group(), size, size});
}

AppConfiguration build_app_configuration(const EmbeddedPageRecord& record, const IconSource& icon) {
    // Every value is a constant written in place; the only run-time work is
    // the version parse, the grant's window patterns and the icon load.
    AppConfiguration c;

    c.settings.identity = {"Tembrel", TEMBREL_VERSION, "local.sedeta.quib.windows"};

    c.settings.app.windows = window_definitions();
    c.settings.app.security = SecuritySettings{};
    c.settings.app.has_tray_icon = false;
    c.settings.app.with_global_script_object = true;

    c.settings.build = {"../web", std::nullopt};
    c.settings.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/icon.ico"};
    c.settings.plugins = {};

    c.page_provider = std::make_unique<EmbeddedPageProvider>(record);

    // Without an icon group the default window icon stays unset; a failed load also leaves it
    // unset, after a logged warning.
    if (icon.group) {
        c.default_window_icon = app_default_icon(*icon.group, icon.width, icon.height);
    }

    // A version such as "1.2" or "01.2.3" fails the strict parse and aborts the build here.
    std::optional<SemVer> version = SemVer::parse(c.settings.identity.version);
    if (!version) {
        throw ConfigurationError("the version \"" + c.settings.identity.version +
                                 "\" is not a semantic version");
    }
    c.package = {"Tembrel", std::move(*version), "", "Tembrel para Windows", "tembrel"};

    c.global_scripts = {GlobalScript{std::string(kShellScriptBundle)}};

    c.authority = build_permission_authority();
    return c;
}

}  // namespace tembrel::config
