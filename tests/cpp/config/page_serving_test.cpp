// How a request of a web view becomes a file of the page table.

#include "config/page_serving.hpp"

#include <gtest/gtest.h>

#include "config/app_configuration.hpp"
#include "support.hpp"

namespace tembrel::config {
namespace {

using testing::as_text;
using testing::embedded_source;

// One request and its expected answer. The method defaults to GET, so only the last three cases
// set it.
struct ServeCase {
    const char* address;
    const char* file;  // the web/ file expected as the body
    const char* content_type;
    const char* method = "GET";
};

constexpr const char* kHtml = "text/html";
constexpr const char* kJs = "text/javascript";

TEST(ServePage, EveryEdgeCaseIsAnsweredWithTheRightFileTypeAndHeaders) {
    // Every address gets status 200. Worked examples: "%6E" decodes to "n", giving nube.js; "%5C"
    // decodes to a backslash, which page_key treats as a separator. "App.js" finds no key and
    // falls back to index.html, typed from its content as text/html, while logo.svg also falls
    // back but keeps image/svg+xml from its extension.
    const ServeCase cases[] = {
        // The root and the panel's page.
        {"tembrel://app", "index.html", kHtml},
        {"tembrel://app/", "index.html", kHtml},
        {"tembrel://app/index.html", "index.html", kHtml},
        {"tembrel://app/quib.html", "quib.html", kHtml},
        // The ".html" and "/index.html" fallbacks.
        {"tembrel://app/quib", "quib.html", kHtml},
        {"tembrel://app/quib/", "quib.html", kHtml},
        {"tembrel://app/index", "index.html", kHtml},
        // Query and fragment play no part.
        {"tembrel://app/index.html?x=1#arriba", "index.html", kHtml},
        {"tembrel://app/app.js#z", "app.js", kJs},
        {"tembrel://app/quib.js?v=2#a?b", "quib.js", kJs},
        {"tembrel://app/?quib.js", "index.html", kHtml},
        // The scripts, also through a trailing slash, escapes and separators
        // that collapse.
        {"tembrel://app/dibujo.js", "dibujo.js", kJs},
        {"tembrel://app/nube.js", "nube.js", kJs},
        {"tembrel://app/app.js/", "app.js", kJs},
        {"tembrel://app/%6Eube.js", "nube.js", kJs},
        {"tembrel://app/%5Cdibujo.js", "dibujo.js", kJs},
        {"tembrel://app//app.js", "app.js", kJs},
        {"tembrel://app/./quib.js", "quib.js", kJs},
        {"tembrel://app//", "index.html", kHtml},
        // Keys are case-sensitive, and a fallback's type comes from its content.
        {"tembrel://app/App.js", "index.html", kHtml},
        {"tembrel://app/missing.js", "index.html", kHtml},
        {"tembrel://app/favicon.ico", "index.html", kHtml},
        {"tembrel://app/datos.json", "index.html", kHtml},
        // For ".svg" the content is not examined.
        {"tembrel://app/logo.svg", "index.html", "image/svg+xml"},
        // ".." is never resolved, encoded or not.
        {"tembrel://app/a%2F..%2Fapp.js", "index.html", kHtml},
        {"tembrel://app/a/../app.js", "index.html", kHtml},
        {"tembrel://app/../app.js", "index.html", kHtml},
        {"tembrel://app/%2e%2e/app.js", "index.html", kHtml},
        {"tembrel://app/..%5Capp.js", "index.html", kHtml},
        {"tembrel://app/x/%2E/../quib.js", "index.html", kHtml},
        // Malformed escapes and bytes that are not UTF-8 are answered, not fatal.
        {"tembrel://app/%", "index.html", kHtml},
        {"tembrel://app/%ZZapp.js", "index.html", kHtml},
        {"tembrel://app/app.js%", "index.html", kHtml},
        {"tembrel://app/%C3%28.js", "index.html", kHtml},
        {"tembrel://app/%00app.js", "index.html", kHtml},
        // Addresses outside the application's own origin get the root.
        {"http://127.0.0.1:54321/app.js", "index.html", kHtml},
        {"tembrel://appx/app.js", "index.html", kHtml},
        {"", "index.html", kHtml},
        // The method plays no part.
        {"tembrel://app/app.js", "app.js", kJs, "POST"},
        {"tembrel://app/quib", "quib.html", kHtml, "HEAD"},
        {"tembrel://app/app.js", "app.js", kJs, "OPTIONS"},
    };
    // Default SecuritySettings add no policy and no listed headers, so only the two base headers
    // are expected.
    const EmbeddedPageProvider provider{embedded_page_record()};
    for (const ServeCase& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.address);
        const PageResponse r =
            serve_page(provider, SecuritySettings{}, PageRequest{c.method, c.address});
        EXPECT_EQ(r.status, 200);
        // Headers are compared as an ordered list: the origin header comes before Content-Type.
        const std::vector<std::pair<std::string, std::string>> headers = {
            {"Access-Control-Allow-Origin", "tembrel://app"}, {"Content-Type", c.content_type}};
        EXPECT_EQ(r.headers, headers);
        EXPECT_TRUE(as_text(r.body) == embedded_source(c.file)) << "not answered with " << c.file;
    }
}

// Segments are split on both "/" and "\", empty and "." segments are dropped, and the rest are
// joined after a leading "/". ".." is kept as a literal segment, so "a/../b" stays "/a/../b" and
// matches no key.
TEST(PageKey, JoinsSegmentsAndKeepsDotDot) {
    const std::pair<const char*, const char*> cases[] = {
        {"app.js", "/app.js"},
        {"a\\b", "/a/b"},
        {"./nube.js", "/nube.js"},
        {"app.js/", "/app.js"},
        {"//a///b//", "/a/b"},
        {"a/./b/.", "/a/b"},
        {"../x", "/../x"},
        {"a/../b", "/a/../b"},
        {"", "/"},
        {"/", "/"},
        {"\\\\quib.html", "/quib.html"},
        {"...", "/..."},
        {".hidden", "/.hidden"},
        {"Quib.HTML", "/Quib.HTML"},
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(page_key(in), want) << in;
    }
}

// One slash is removed from each end, and only an empty path becomes index.html; "//" therefore
// gives "". Escapes are decoded once. Each invalid UTF-8 sequence becomes U+FFFD (EF BF BD): the
// cut-short "%E2%82" gives one, the surrogate gives three, and malformed escapes are left as
// written.
TEST(RequestedPath, DecodesOnceAndReplacesInvalidUtf8) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "index.html"},
        {"/", "index.html"},
        {"//", ""},  // one slash goes at each end
        {"/quib", "quib"},
        {"/app.js/", "app.js"},
        {"/%6Eube.js", "nube.js"},
        {"/%256E", "%6E"},  // decoded once only
        {"/a%2F..%2Fapp.js", "a/../app.js"},
        {"/%C3%B1", "\xC3\xB1"},                                 // ñ stays
        {"/%C3%28", "\xEF\xBF\xBD("},                            // a lone lead byte
        {"/%FF%FE", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // never valid
        {"/%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"/%E2%82", "\xEF\xBF\xBD"},                             // cut short: one replacement
        {"/%G1%4", "%G1%4"},                                     // malformed escapes stay
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(requested_path(in), want) << in;
    }
}

// Content signatures are checked before the extension. HTML needs its tag followed by a space or
// ">", allows leading whitespace, and ignores case. An ".svg" path skips sniffing. Extensions are
// matched case-sensitively, and an unknown or missing one gives text/html.
TEST(ContentType, SignaturesFirstThenTheExtension) {
    struct Case {
        std::string content;
        const char* path;
        const char* want;
    };
    const Case cases[] = {
        {"// a script\n", "app.js", "text/javascript"},
        {"export {}", "m.mjs", "text/javascript"},
        {"<!doctype html><html>", "x.js", "text/html"},
        {"  \n\t<P>hola", "a.css", "text/html"},
        {"<!-- note -->", "x.txt", "text/html"},
        {"<!--note", "x.js", "text/javascript"},  // no ">" or space after the tag
        {"<bodyx>", "x.js", "text/javascript"},
        {"<b>", "x.json", "text/html"},
        {"\x89PNG\r\n\x1a\nrest", "x.js", "image/png"},
        {"GIF89a...", "x.html", "image/gif"},
        {"%PDF-1.7", "x", "application/pdf"},
        {"<?xml version", "x.js", "text/xml"},
        {"#!/bin/sh", "x.js", "text/x-shellscript"},
        {"<svg xmlns=...>", "logo.svg", "image/svg+xml"},
        {"<!doctype html>", "logo.svg", "image/svg+xml"},
        {"a,b", "t.csv", "text/csv"},
        {"hola", "t.txt", "text/plain"},
        {"{}", "d.json", "application/json"},
        {"{}", "d.jsonld", "application/ld+json"},
        {"x", "a.less", "text/css"},
        {"x", "a.ico", "image/vnd.microsoft.icon"},
        {"x", "a.bin", "application/octet-stream"},
        {"x", "a.rtf", "application/rtf"},
        {"x", "a.mp4", "video/mp4"},
        {"x", "App.JS", "text/html"},  // extensions are case-sensitive
        {"x", "README", "text/html"},
        {"x", "a.tar.gz", "text/html"},
        {"", "a.js", "text/javascript"},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes(c.content.begin(), c.content.end());
        EXPECT_EQ(content_type_for(bytes, c.path), c.want) << c.content << " as " << c.path;
    }
}

// A provider that holds nothing: the one case in which no key answers.
class EmptyProvider final : public PageProvider {
public:
    // Every key misses, index.html included, so serving falls through to the error answer.
    std::optional<std::vector<std::uint8_t>> find_page(std::string_view) const override {
        return std::nullopt;
    }
    std::vector<StoredPage> list_pages() const override { return {}; }
    std::vector<std::string> policy_digests(std::string_view) const override { return {}; }
};

// With no fallback either, the answer is 500 as text/plain, with Content-Type first. The body
// names the decoded path without its query, and names index.html for the bare origin.
TEST(ServePageFailure, NoKeyAnswersGives500WithTheRequestedPath) {
    const PageResponse r =
        serve_page(EmptyProvider{}, SecuritySettings{}, {"GET", "tembrel://app/missing.js?x"});
    EXPECT_EQ(r.status, 500);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "tembrel://app"}};
    EXPECT_EQ(r.headers, want);
    EXPECT_EQ(as_text(r.body), "asset not found: missing.js");
    EXPECT_EQ(
        as_text(serve_page(EmptyProvider{}, SecuritySettings{}, {"GET", "tembrel://app"}).body),
        "asset not found: index.html");
}

// The settings' listed headers come first, then the origin and Content-Type headers, and the
// policy last: 1 + 2 + 1 = 4 headers.
TEST(ServePageSecurity, ListedHeadersGoFirstAndAPolicyLast) {
    // This program sets neither; the order matters for a configuration that does.
    SecuritySettings s;
    s.headers = {{"X-Frame-Options", "DENY"}};
    s.content_security_policy = "default-src 'self'";
    const EmbeddedPageProvider provider{embedded_page_record()};
    const PageResponse r = serve_page(provider, s, {"GET", "tembrel://app/app.js"});
    ASSERT_EQ(r.headers.size(), 4u);
    EXPECT_EQ(r.headers[0].first, "X-Frame-Options");
    EXPECT_EQ(r.headers[1].first, "Access-Control-Allow-Origin");
    EXPECT_EQ(r.headers[2].first, "Content-Type");
    EXPECT_EQ(r.headers[3].first, "Content-Security-Policy");
}

TEST(RawRequestPath, CutsQueryAndFragmentAndTheOrigin) {
    const std::pair<const char*, const char*> cases[] = {
        {"tembrel://app", ""},         {"tembrel://app/", "/"},       {"tembrel://app/a?b/c", "/a"},
        {"tembrel://app/a#b?c", "/a"}, {"tembrel://app?x", ""},       {"tembrel://appx/a", ""},
        {"http://app/a", ""},          {"tembrel://app/%3F", "/%3F"},
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(raw_request_path(in), want) << in;
    }
}

TEST(ResolvePage, OverlongAndHostilePathsStayInsideTheTable) {
    const EmbeddedPageProvider provider{embedded_page_record()};
    const std::string index = embedded_source("index.html");
    // Every one of these resolves, to the index.html bytes, however long or odd the path.
    const std::string hostile[] = {
        std::string(100000, '/'),
        std::string(50000, '%'),
        "/" + std::string(30000, '.') + "/app.js",
        [] {
            std::string s;
            for (int i = 0; i < 5000; ++i) s += "../";
            return s + "etc/passwd";
        }(),
        std::string("/\0app.js", 8),
        "/%C0%AFapp.js",  // an overlong "/" is not a separator
    };
    for (const std::string& path : hostile) {
        const auto page = resolve_page(provider, path);
        ASSERT_TRUE(page.has_value());
        EXPECT_TRUE(as_text(page->bytes) == index);
    }
}

}  // namespace
}  // namespace tembrel::config
