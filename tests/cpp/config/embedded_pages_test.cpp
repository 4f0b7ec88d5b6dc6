// The embedded page table: the six files of web/, exactly as written, under
// their exact paths and nothing else.

#include "config/embedded_pages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support.hpp"

namespace tembrel::config {
namespace {

using testing::as_text;
using testing::embedded_source;
using testing::read_source;

// Names without the leading slash; the tests build each key as "/" + name.
const char* const kFiles[] = {"index.html", "quib.html", "dibujo.js",
                              "nube.js",    "app.js",    "quib.js"};

TEST(EmbeddedPages, FindPageGivesEachFileAsWrittenUnderItsExactPath) {
    const EmbeddedPageProvider provider{embedded_page_record()};
    for (const char* f : kFiles) {
        const auto bytes = provider.find_page(std::string("/") + f);
        ASSERT_TRUE(bytes.has_value()) << f;
        // Each file's bytes are compared with what embedded_source gives for that name.
        EXPECT_TRUE(as_text(*bytes) == embedded_source(f)) << f << " differs from web/" << f;
    }
}

// Only exact keys resolve. A missing leading slash, a change of case, a trailing space or newline,
// a doubled or trailing slash, a directory prefix, "/" and "" all find nothing.
TEST(EmbeddedPages, AnyOtherKeyFindsNothing) {
    const EmbeddedPageProvider provider{embedded_page_record()};
    for (const char* key :
         {"index.html", "/Index.html", "/index.html ", "/index.htm", "//index.html", "/", "",
          "/web/index.html", "/index.html/", "/app.js\n", "/APP.JS"}) {
        EXPECT_FALSE(provider.find_page(key).has_value()) << key;
    }
}

TEST(EmbeddedPages, ListGivesSixStoredEntriesThatDecodeToTheFiles) {
    const EmbeddedPageProvider provider{embedded_page_record()};
    // list_pages gives the stored, compressed forms. Each must decode through decode_stored_page
    // to the same bytes find_page returns for its path.
    const std::vector<StoredPage> list = provider.list_pages();
    ASSERT_EQ(list.size(), 6u);
    std::set<std::string> paths;
    for (const StoredPage& p : list) {
        paths.insert(std::string(p.path));
        // The stored form is compressed, not the file itself.
        const auto decoded = decode_stored_page(p.stored);
        ASSERT_TRUE(decoded.has_value()) << p.path;
        EXPECT_EQ(*decoded, *provider.find_page(p.path));
    }
    EXPECT_EQ(paths, (std::set<std::string>{"/index.html", "/quib.html", "/dibujo.js", "/nube.js",
                                            "/app.js", "/quib.js"}));
    // No page carries policy digests, as checked for index.html.
    EXPECT_TRUE(provider.policy_digests("/index.html").empty());
}

// The record handed to the provider views buffers owned by this test. Once the provider exists,
// those buffers are zeroed or overwritten with 'x' and then released, so the lookup at the end
// succeeds only if the provider kept what it needs.
TEST(EmbeddedPages, TheProviderOwnsItsCopyOfTheRecord) {
    auto entries = std::make_unique<std::vector<EmbeddedPageEntry>>();
    auto storage = std::make_unique<std::vector<std::vector<std::uint8_t>>>();
    const EmbeddedPageRecord& real = embedded_page_record();
    for (const EmbeddedPageEntry& e : real.entries) {
        storage->emplace_back(e.stored.begin(), e.stored.end());
    }
    std::vector<std::string> paths;
    for (const EmbeddedPageEntry& e : real.entries) {
        paths.emplace_back(e.path);
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        entries->push_back({paths[i], (*storage)[i]});
    }
    auto record = std::make_unique<EmbeddedPageRecord>(
        EmbeddedPageRecord{*entries, real.hash_key, real.displacements, real.slots});
    const EmbeddedPageProvider provider{*record};
    // Scribble over and release what the record pointed at.
    for (auto& s : *storage) std::fill(s.begin(), s.end(), 0);
    for (auto& p : paths) std::fill(p.begin(), p.end(), 'x');
    record.reset();
    entries.reset();
    storage.reset();
    const auto bytes = provider.find_page("/quib.js");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(as_text(*bytes) == embedded_source("quib.js"));
}

TEST(EmbeddedPages, ABrokenEntryIsServedAsMissing) {
    const EmbeddedPageRecord& real = embedded_page_record();
    // A copy of the real entries, two of which are replaced. The hash key, displacements and slots
    // are reused, so every path still maps to its original position.
    std::vector<EmbeddedPageEntry> entries(real.entries.begin(), real.entries.end());
    const std::uint8_t garbage[] = {0xff, 0x00, 0x13, 0x37, 0x42};
    std::vector<std::uint8_t> truncated;
    for (EmbeddedPageEntry& e : entries) {
        if (e.path == "/app.js") {
            // Five arbitrary bytes in place of a compressed stream.
            e.stored = garbage;
        }
        if (e.path == "/quib.js") {
            // The first half of a valid stream, cut off midway.
            truncated.assign(e.stored.begin(), e.stored.begin() + e.stored.size() / 2);
            e.stored = truncated;
        }
    }
    const EmbeddedPageProvider provider{
        EmbeddedPageRecord{entries, real.hash_key, real.displacements, real.slots}};
    // Each broken entry reads as missing, while untouched entries such as nube.js still decode.
    EXPECT_FALSE(provider.find_page("/app.js").has_value());
    EXPECT_FALSE(provider.find_page("/quib.js").has_value());
    EXPECT_TRUE(provider.find_page("/nube.js").has_value());
}

TEST(EmbeddedPages, DecodeRefusesDamagedStreams) {
    // Empty input and three arbitrary bytes are both refused.
    EXPECT_FALSE(decode_stored_page({}).has_value());
    const std::uint8_t junk[] = {1, 2, 3};
    EXPECT_FALSE(decode_stored_page(junk).has_value());
    // A complete stream followed by stray bytes is not what the build wrote.
    const EmbeddedPageEntry& first = embedded_page_record().entries[0];
    std::vector<std::uint8_t> longer(first.stored.begin(), first.stored.end());
    longer.push_back(0);
    EXPECT_FALSE(decode_stored_page(longer).has_value());
}

// The source of web/nube.js is checked for these literals verbatim, quotes included.
TEST(EmbeddedPages, NubeHoldsTheLiteralsTheBuildReplaces) {
    // The build swaps these literals for its settings; if they are renamed the
    // swap silently stops working for every build that is not the default.
    const std::string nube = read_source("web/nube.js");
    for (const char* literal :
         {"\"http://127.0.0.1:54321\"", "\"sb_publishable_tembrel_local_dev_key_000000000\"",
          "\"http://127.0.0.1:54321/version-windows.json\""}) {
        EXPECT_NE(nube.find(literal), std::string::npos) << literal;
    }
}

// For each page, the dibujo.js tag must appear before the nube.js tag, and that before the page's
// own script. Scripts without async or defer run in document order.
TEST(EmbeddedPages, EachPageLoadsItsThreeScriptsInOrder) {
    const std::pair<const char*, const char*> pages[] = {{"index.html", "app.js"},
                                                         {"quib.html", "quib.js"}};
    for (const auto& [page, own] : pages) {
        const std::string html = read_source(std::string("web/") + page);
        const auto a = html.find("src=\"dibujo.js\"");
        const auto b = html.find("src=\"nube.js\"");
        const auto c = html.find(std::string("src=\"") + own + "\"");
        ASSERT_NE(a, std::string::npos) << page;
        ASSERT_NE(b, std::string::npos) << page;
        ASSERT_NE(c, std::string::npos) << page;
        EXPECT_LT(a, b) << page;
        EXPECT_LT(b, c) << page;
    }
}

}  // namespace
}  // namespace tembrel::config
