#pragma once
// The application configuration: the one constant record from which the shell
// builds the application. Built once by `build_app_configuration`, moved whole
// to the shell, never changed afterwards.

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "config/default_icon.hpp"
#include "config/embedded_pages.hpp"
#include "config/origin.hpp"
#include "config/permissions.hpp"
#include "config/semver.hpp"
#include "config/window_definition.hpp"

namespace tembrel::config {

// A constant of the configuration that does not parse. The builder releases
// what it built and lets this escape; `main` reports it and exits with 101.
class ConfigurationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Identity {
    std::string product_name;  // "Tembrel"
    std::string version;       // the project's version, "0.1.2"
    std::string identifier;    // "local.sedeta.quib.windows": names the web views' data folder
};

struct SecuritySettings {
    std::optional<std::string> content_security_policy;  // none
    bool freeze_prototype = false;
    bool local_file_protocol = false;
    std::vector<std::string> local_file_scope;  // empty
    bool isolation = false;
    // Security headers the page server puts first on every answer; none.
    std::vector<std::pair<std::string, std::string>> headers;
};

struct AppSettings {
    std::vector<WindowDefinition> windows;  // `panel`, then `quib`
    SecuritySettings security;
    bool has_tray_icon = false;  // the host creates its own tray icon
    bool with_global_script_object = true;
};

struct BuildSettings {
    std::string pages_folder;  // relative to config/: "../web"
    std::optional<std::string> dev_url;
};

struct BundleSettings {
    std::vector<std::string> icons;  // relative to config/
};

struct PluginSettings {
    std::map<std::string, std::string> plugins;  // empty
};

struct Settings {
    Identity identity;
    AppSettings app;
    BuildSettings build;
    BundleSettings bundle;
    PluginSettings plugins;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// The name of the shell's script bundle, the one global script: the shell
// resolves it to its own bundle (which defines window.__SHELL__) and places it
// into every page before the page's scripts run.
inline constexpr std::string_view kShellScriptBundle = "shell:bundle";

struct GlobalScript {
    std::string name;
};

struct AppConfiguration {
    Settings settings;
    PackageInfo package;
    std::optional<RgbaImage> default_window_icon;
    std::vector<GlobalScript> global_scripts;
    std::unique_ptr<PageProvider> page_provider;
    PermissionAuthority authority;

    // The definition with this label (compared whole), or nullptr.
    const WindowDefinition* window(std::string_view label) const;
};

// Where the default window icon comes from: the executable's icon group and
// the system's large-icon size.
struct IconSource {
    const IconGroup* group;
    int width;
    int height;
};

// Builds the configuration from its constants, a copy of `record`, and the
// executable's icon group at the system's large-icon size.
AppConfiguration build_app_configuration(const EmbeddedPageRecord& record);

// The same with the icon taken from elsewhere (tests).
AppConfiguration build_app_configuration(const EmbeddedPageRecord& record, const IconSource& icon);

}  // namespace tembrel::config
