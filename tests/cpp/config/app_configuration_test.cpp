// The configuration as a whole: every value a constant, nothing read from outside.

#include "config/app_configuration.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace tembrel::config {
namespace {

// Built once on first call and shared by every test here; C++ runs a function-local static's
// initialiser only once, even when several threads reach it.
const AppConfiguration& configuration() {
    static const AppConfiguration c = build_app_configuration(embedded_page_record());
    return c;
}

TEST(AppConfiguration, IdentityAndPackageInformation) {
    const AppConfiguration& c = configuration();
    EXPECT_EQ(c.settings.identity.product_name, "Tembrel");
    // The identity's version string must agree with the package's numeric parts checked below:
    // "0.1.2" split into major 0, minor 1 and patch 2, with empty pre-release and build parts.
    EXPECT_EQ(c.settings.identity.version, "0.1.2");
    EXPECT_EQ(c.settings.identity.identifier, "local.sedeta.quib.windows");
    EXPECT_EQ(c.package.name, "Tembrel");
    EXPECT_EQ(c.package.version.major, 0u);
    EXPECT_EQ(c.package.version.minor, 1u);
    EXPECT_EQ(c.package.version.patch, 2u);
    EXPECT_TRUE(c.package.version.pre.empty());
    EXPECT_TRUE(c.package.version.build.empty());
    // The authors field is present but holds an empty string; it is compared as text, not tested
    // for absence.
    EXPECT_EQ(c.package.authors, "");
    EXPECT_EQ(c.package.description, "Tembrel para Windows");
    EXPECT_EQ(c.package.package_name, "tembrel");
}

// Every security switch is off and every security list is empty, so page responses carry no policy
// and no extra headers from these settings.
TEST(AppConfiguration, SecurityAppBuildBundleAndPluginSettings) {
    const AppConfiguration& c = configuration();
    const SecuritySettings& s = c.settings.app.security;
    EXPECT_FALSE(s.content_security_policy.has_value());
    EXPECT_FALSE(s.freeze_prototype);
    EXPECT_FALSE(s.local_file_protocol);
    EXPECT_TRUE(s.local_file_scope.empty());
    EXPECT_FALSE(s.isolation);
    EXPECT_TRUE(s.headers.empty());
    EXPECT_FALSE(c.settings.app.has_tray_icon);
    EXPECT_TRUE(c.settings.app.with_global_script_object);
    EXPECT_EQ(c.settings.build.pages_folder, "../web");
    EXPECT_FALSE(c.settings.build.dev_url.has_value());
    EXPECT_EQ(c.settings.bundle.icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/icon.ico"}));
    EXPECT_TRUE(c.settings.plugins.plugins.empty());
    // ASSERT rather than EXPECT, because the next line reads element 0 and must not run on an
    // empty list.
    ASSERT_EQ(c.global_scripts.size(), 1u);
    EXPECT_EQ(c.global_scripts[0].name, kShellScriptBundle);
}

// Window order is fixed: index 0 must be the panel and index 1 the quib. The first half checks the
// settings in which the two differ, and the loop checks the settings they share.
TEST(AppConfiguration, PanelThenQuibWithEverySetting) {
    const auto& w = configuration().settings.app.windows;
    // Guards the w[1] reference below; with fewer than two windows the test stops here.
    ASSERT_EQ(w.size(), 2u);
    const WindowDefinition& panel = w[0];
    const WindowDefinition& quib = w[1];
    EXPECT_EQ(panel.label, "panel");
    EXPECT_EQ(panel.url, "index.html");
    EXPECT_EQ(panel.title, "Tembrel");
    EXPECT_EQ(panel.width, 460);
    EXPECT_EQ(panel.height, 700);
    EXPECT_EQ(panel.min_width, 380);
    EXPECT_EQ(panel.min_height, 520);
    EXPECT_TRUE(panel.resizable);
    EXPECT_TRUE(panel.focus);
    EXPECT_FALSE(panel.transparent);
    EXPECT_TRUE(panel.decorations);
    EXPECT_FALSE(panel.always_on_top);
    EXPECT_FALSE(panel.skip_taskbar);
    EXPECT_TRUE(panel.shadow);

    EXPECT_EQ(quib.label, "quib");
    EXPECT_EQ(quib.url, "quib.html");
    EXPECT_EQ(quib.title, "Quib");
    EXPECT_EQ(quib.width, 300);
    EXPECT_EQ(quib.height, 340);
    // The quib has no minimum size at all (the optionals are empty), while the panel's is 380 by
    // 520.
    EXPECT_FALSE(quib.min_width.has_value());
    EXPECT_FALSE(quib.min_height.has_value());
    EXPECT_FALSE(quib.resizable);
    EXPECT_FALSE(quib.focus);
    EXPECT_TRUE(quib.transparent);
    EXPECT_FALSE(quib.decorations);
    EXPECT_TRUE(quib.always_on_top);
    EXPECT_TRUE(quib.skip_taskbar);
    EXPECT_FALSE(quib.shadow);

    // SCOPED_TRACE attaches the window's label to any failure inside the loop, so a mismatch names
    // the window it came from.
    for (const WindowDefinition& d : w) {
        SCOPED_TRACE(d.label);
        EXPECT_TRUE(d.create);
        // Both windows are created at start but hidden, and neither has a position, so x and y
        // stay empty.
        EXPECT_FALSE(d.visible);
        EXPECT_FALSE(d.x.has_value());
        EXPECT_FALSE(d.y.has_value());
        EXPECT_FALSE(d.center);
        EXPECT_FALSE(d.max_width.has_value());
        EXPECT_FALSE(d.max_height.has_value());
        EXPECT_FALSE(d.prevent_overflow);
        EXPECT_TRUE(d.maximizable);
        EXPECT_TRUE(d.minimizable);
        EXPECT_TRUE(d.closable);
        EXPECT_FALSE(d.fullscreen);
        EXPECT_FALSE(d.maximized);
        EXPECT_TRUE(d.focusable);
        EXPECT_FALSE(d.always_on_bottom);
        EXPECT_FALSE(d.content_protected);
        EXPECT_FALSE(d.no_redirection_bitmap);
        EXPECT_FALSE(d.parent.has_value());
        EXPECT_FALSE(d.window_classname.has_value());
        EXPECT_FALSE(d.theme.has_value());
        EXPECT_TRUE(d.window_effects.empty());
        EXPECT_FALSE(d.background_color.has_value());
        EXPECT_TRUE(d.drag_drop_enabled);
        EXPECT_FALSE(d.incognito);
        EXPECT_FALSE(d.data_directory.has_value());
        EXPECT_FALSE(d.use_https_scheme);
        EXPECT_FALSE(d.javascript_disabled);
        EXPECT_FALSE(d.devtools.has_value());
        EXPECT_FALSE(d.zoom_hotkeys_enabled);
        EXPECT_FALSE(d.browser_extensions_enabled);
        EXPECT_TRUE(d.general_autofill_enabled);
        EXPECT_EQ(d.scroll_bar_style, WindowDefinition::ScrollBarStyle::standard);
        EXPECT_FALSE(d.background_throttling.has_value());
        EXPECT_FALSE(d.user_agent.has_value());
        EXPECT_FALSE(d.proxy_url.has_value());
        EXPECT_FALSE(d.additional_browser_args.has_value());
    }
}

// Lookup compares labels byte for byte. A change of case, a trailing space, an empty label or an
// added suffix all give nullptr rather than a near match.
TEST(AppConfiguration, WindowsAreFoundByTheirExactLabel) {
    const AppConfiguration& c = configuration();
    ASSERT_NE(c.window("panel"), nullptr);
    EXPECT_EQ(c.window("quib")->url, "quib.html");
    for (const char* label : {"Panel", "Quib", "QUIB", "quib ", "", "panel2"}) {
        EXPECT_EQ(c.window(label), nullptr) << label;
    }
}

// Six pages in the table, 100 allowed entries in the grant, and a 32 by 32 icon whose RGBA buffer
// holds 32 * 32 * 4 = 4096 bytes.
TEST(AppConfiguration, CarriesPagesGrantAndTheDefaultIcon) {
    const AppConfiguration& c = configuration();
    ASSERT_NE(c.page_provider, nullptr);
    EXPECT_TRUE(c.page_provider->find_page("/index.html").has_value());
    EXPECT_EQ(c.page_provider->list_pages().size(), 6u);
    EXPECT_EQ(c.authority.grant.allowed.size(), 100u);
    ASSERT_TRUE(c.default_window_icon.has_value());
    EXPECT_EQ(c.default_window_icon->width, 32u);
    EXPECT_EQ(c.default_window_icon->height, 32u);
    EXPECT_EQ(c.default_window_icon->rgba.size(), 4096u);
}

TEST(AppConfiguration, TheSameWithAnEmptyEnvironmentAndOnAnotherThread) {
    // Nothing outside the program feeds the configuration: strip the
    // environment, move elsewhere, build on a thread of its own, and compare.
    const AppConfiguration& first = configuration();
    // `first` is already built under the normal environment. getenv's result is copied into a
    // std::string before clearenv, because the pointer it returns need not survive the clear. An
    // unset HOME becomes empty and is not put back.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // clearenv removes every environment variable, so a build step that read any of them would see
    // nothing and produce a different result.
    clearenv();
    // Default-constructed here so the lambda can assign into it by reference; it must outlive the
    // thread.
    AppConfiguration second;
    // join() completes before `second` is read, so the assignment made on the other thread is
    // visible here.
    std::thread([&] { second = build_app_configuration(embedded_page_record()); }).join();
    // Only HOME is restored after the build; other variables stay cleared for the rest of the
    // process.
    if (!home.empty()) {
        setenv("HOME", home.c_str(), 1);
    }
    EXPECT_EQ(second.settings.identity.identifier, first.settings.identity.identifier);
    ASSERT_EQ(second.settings.app.windows.size(), 2u);
    EXPECT_EQ(second.settings.app.windows[0].label, "panel");
    EXPECT_EQ(second.settings.app.windows[1].label, "quib");
    EXPECT_EQ(second.default_window_icon->rgba, first.default_window_icon->rgba);
    // The keys are collected in iteration order, so the two builds must list the allowed entries
    // in the same order, not merely hold the same set.
    std::vector<std::string> a, b;
    for (const auto& [k, e] : first.authority.grant.allowed) a.push_back(k);
    for (const auto& [k, e] : second.authority.grant.allowed) b.push_back(k);
    EXPECT_EQ(a, b);
}

// The provider pointer is taken before the move and compared after it. The moved-to configuration
// must hold the very same provider object, still able to serve pages.
TEST(AppConfiguration, IsMovedWholeToTheShell) {
    AppConfiguration c = build_app_configuration(embedded_page_record());
    const PageProvider* provider = c.page_provider.get();
    AppConfiguration moved = std::move(c);
    EXPECT_EQ(moved.page_provider.get(), provider);
    EXPECT_TRUE(moved.page_provider->find_page("/quib.html").has_value());
}

}  // namespace
}  // namespace tembrel::config
