/*
 * Parses version text into major, minor, patch, pre-release and build parts, and checks which
 * spellings SemVer::parse turns down; each case reports its text on failure.
 */
#include "config/semver.hpp"

#include <gtest/gtest.h>

namespace tembrel::config {
namespace {

TEST(SemVer, ParsesCoreAndOptionalParts) {
    struct Case {
        const char* text;
        SemVer want;
    };
    const Case cases[] = {
        {"0.1.2", {0, 1, 2, "", ""}},
        {"10.20.30", {10, 20, 30, "", ""}},
        {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
        {"1.0.0+build.5", {1, 0, 0, "", "build.5"}},
        {"1.0.0-rc-1+001", {1, 0, 0, "rc-1", "001"}},
    };
    for (const Case& c : cases) {
        const auto v = SemVer::parse(c.text);
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(*v, c.want) << c.text;
    }
}

// Turned down: missing or extra core parts, a v prefix, leading zeros, empty parts or identifiers,
// underscores, surrounding spaces, a sign, and a number too big.
TEST(SemVer, RefusesWhatIsNotASemanticVersion) {
    for (const char* bad :
         {"", "0.1", "0.1.2.0", "v0.1.2", "01.1.2", "0.1.2-", "0.1.2+", "0.1.2-01", "0.1.2-a..b",
          "0.1.x", " 0.1.2", "0.1.2 ", "-1.0.0", "0.1.2-a_b", "99999999999999999999.0.0"}) {
        EXPECT_FALSE(SemVer::parse(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace tembrel::config
