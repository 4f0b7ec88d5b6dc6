// The default window icon: the image that fits the system's size, turned into
// RGBA by the system's pixel rules.

#include "config/default_icon.hpp"

#include <gtest/gtest.h>

#include <string>

#include "config/app_configuration.hpp"
#include "config/log.hpp"

namespace tembrel::config {
namespace {

// Appends v as four little-endian bytes, lowest first; for example 40 gives 0x28, 0, 0, 0.
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Two-byte little-endian counterpart of put32.
void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// An icon image as an .ico stores a bitmap: header, colour rows bottom-up,
// AND mask rows bottom-up. `bgra` and `mask` are given top-down.
std::vector<std::uint8_t> dib(std::uint32_t w, std::uint32_t h, std::uint16_t bits,
                              const std::vector<std::uint8_t>& bgra,
                              const std::vector<std::uint8_t>& mask) {
    std::vector<std::uint8_t> b;
    // A 40-byte bitmap info header. Its height field is h * 2 because an icon bitmap's height
    // counts the colour rows and the mask rows together.
    put32(b, 40);
    put32(b, w);
    put32(b, h * 2);
    // Planes is always 1, followed by the bits per pixel under test.
    put16(b, 1);
    put16(b, bits);
    // Compression, image size, both resolutions and both colour counts are all zero, which brings
    // the header to 4 + 4 + 4 + 2 + 2 + 24 = 40 bytes.
    for (int i = 0; i < 6; ++i) put32(b, 0);
    // Each row is padded to a multiple of four bytes. For w = 4, 32 bits gives (128 + 31) / 32 * 4
    // = 16 bytes and 24 bits gives 12.
    const std::size_t stride = ((w * bits + 31) / 32) * 4;
    // `y-- > 0` visits h - 1 down to 0, so the bottom row of the top-down input is written first.
    for (std::uint32_t y = h; y-- > 0;) {
        std::vector<std::uint8_t> row(stride, 0);
        // Below 24 bits (the 1-bit case) the colour rows stay all zero and `bgra` is never read,
        // so it may be empty.
        if (bits >= 24) {
            for (std::uint32_t x = 0; x < w; ++x) {
                // At 24 bits only B, G and R are copied and the source alpha is dropped; at 32
                // bits all four bytes are copied.
                for (int c = 0; c < bits / 8; ++c) {
                    row[x * (bits / 8) + c] = bgra[(y * w + x) * 4 + c];
                }
            }
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    // The mask uses one bit per pixel with the same four-byte padding; w = 4 needs 1 byte, padded
    // to 4.
    const std::size_t mstride = ((w + 31) / 32) * 4;
    for (std::uint32_t y = h; y-- > 0;) {
        std::vector<std::uint8_t> row(mstride, 0);
        for (std::uint32_t x = 0; x < w; ++x) {
            // The highest bit comes first: x = 0 sets 0x80, x = 1 sets 0x40, and any nonzero mask
            // value sets its bit.
            if (mask[y * w + x])
                row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

// A one-image group for load_icon. `group` views `image` through a one-element span, so a copy of
// OneImage would still point at the original's image. `data` is declared first because `image` is
// built from it.
struct OneImage {
    std::vector<std::uint8_t> data;
    IconImage image;
    IconGroup group;
    OneImage(std::uint32_t side, std::vector<std::uint8_t> d)
        : data(std::move(d)), image{side, side, data}, group{std::span(&image, 1)} {}
};

TEST(DefaultIcon, ASizeOfZeroOrLessLoadsAt32) {
    // Zero and negative sizes all load at 32, giving 4096 bytes and the same pixels as an explicit
    // 32 by 32 request.
    for (int size : {0, -1, -32}) {
        const IconLoadResult r = load_icon(executable_icon_group(), size, size);
        ASSERT_TRUE(r.image.has_value()) << r.error;
        EXPECT_EQ(r.image->width, 32u);
        EXPECT_EQ(r.image->height, 32u);
        EXPECT_EQ(r.image->rgba.size(), 4096u);
    }
    EXPECT_EQ(load_icon(executable_icon_group(), 0, 0).image->rgba,
              load_icon(executable_icon_group(), 32, 32).image->rgba);
}

TEST(DefaultIcon, TheQuibFaceIsOpaqueInsideAndClearAtTheCorners) {
    const RgbaImage img = *load_icon(executable_icon_group(), 32, 32).image;
    // The RGBA buffer is row-major: pixel (x, y) starts at byte (y * 32 + x) * 4, so (26, 16)
    // starts at byte 2152.
    const auto at = [&](int x, int y) { return &img.rgba[(y * 32 + x) * 4]; };
    // Alpha is the fourth byte of each pixel, and the top corners must be fully clear.
    EXPECT_EQ(at(0, 0)[3], 0);
    EXPECT_EQ(at(31, 0)[3], 0);
    // The body is a violet: more blue than red, much more than green. A missed
    // blue/red swap turns it orange-ish.
    const std::uint8_t* body = at(26, 16);
    EXPECT_EQ(body[3], 255);
    EXPECT_GT(body[2], body[0]);
    EXPECT_GT(body[2], body[1]);
}

TEST(DefaultIcon, PicksTheImageThatFitsAndScalesOtherSizes) {
    // Every requested side comes back at exactly that width, with side * side * 4 bytes; for
    // example 100 gives 40000.
    for (int size : {16, 24, 48, 64, 256, 20, 40, 100, 300}) {
        const IconLoadResult r = load_icon(executable_icon_group(), size, size);
        ASSERT_TRUE(r.image.has_value()) << size << ": " << r.error;
        EXPECT_EQ(r.image->width, static_cast<std::uint32_t>(size));
        EXPECT_EQ(r.image->rgba.size(), static_cast<std::size_t>(size) * size * 4);
    }
}

TEST(DefaultIcon, AllZeroAlphaTakesTheAlphaFromTheMask) {
    // A 4 × 4 bitmap whose colour carries no alpha at all; the mask is a
    // checkerboard, 0 meaning opaque.
    std::vector<std::uint8_t> bgra, mask;
    // Pixel i = x + 4y gets blue 10, green 20, red 30 + i and alpha 0, and its mask value is 1
    // where x + y is odd.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            bgra.insert(bgra.end(), {10, 20, static_cast<std::uint8_t>(30 + x + 4 * y), 0});
            mask.push_back((x + y) % 2);
        }
    }
    // The 24-bit bitmap has no alpha bytes at all, yet it must decode exactly as the 32-bit one
    // whose alpha is all zero.
    for (std::uint16_t bits : {32, 24}) {
        OneImage icon(4, dib(4, 4, bits, bgra, mask));
        const IconLoadResult r = load_icon(icon.group, 4, 4);
        ASSERT_TRUE(r.image.has_value()) << r.error;
        for (int i = 0; i < 16; ++i) {
            const std::uint8_t* px = &r.image->rgba[i * 4];
            EXPECT_EQ(px[0], 30 + i) << "red comes from the third byte";
            EXPECT_EQ(px[1], 20);
            EXPECT_EQ(px[2], 10) << "blue comes from the first byte";
            // A mask value of 1 means clear. Pixel 1 (x = 1, y = 0) gets alpha 0, and pixel 0 gets
            // 255.
            EXPECT_EQ(px[3], mask[i] == 0 ? 255 : 0) << "pixel " << i;
        }
    }
}

TEST(DefaultIcon, AnyAlphaKeepsTheColoursAlphaAndIgnoresTheMask) {
    // Every mask bit is set and every alpha is 0 except pixel 0's. That single nonzero alpha
    // switches the decoder to the colour alpha for the whole image.
    std::vector<std::uint8_t> bgra(2 * 2 * 4, 0), mask(4, 1);
    bgra[3] = 7;  // one pixel with some alpha is enough
    OneImage icon(2, dib(2, 2, 32, bgra, mask));
    const RgbaImage img = *load_icon(icon.group, 2, 2).image;
    // Byte 3 is pixel 0's alpha, 7; bytes 7 and 15 are the alphas of pixels 1 and 3, which stay 0
    // even though the mask marks them clear.
    EXPECT_EQ(img.rgba[3], 7);
    EXPECT_EQ(img.rgba[7], 0);
    EXPECT_EQ(img.rgba[15], 0);
}

TEST(DefaultIcon, FailuresLeaveNoIconAndShowNothing) {
    struct Case {
        std::vector<std::uint8_t> data;
        std::string error;
    };
    // A 1-bit bitmap with no colour data, rejected for its bit depth.
    std::vector<std::uint8_t> mono = dib(4, 4, 1, {}, std::vector<std::uint8_t>(16, 0));
    std::vector<std::uint8_t> short_rows =
        dib(4, 4, 32, std::vector<std::uint8_t>(64, 9), std::vector<std::uint8_t>(16, 0));
    // The 40-byte header plus three 16-byte rows gives 88 bytes, one colour row and the whole mask
    // short.
    short_rows.resize(40 + 16 * 3);  // three of four colour rows
    // The PNG signature followed by three stray bytes. Only the message prefix is compared, since
    // what follows it is not fixed here.
    std::vector<std::uint8_t> bad_png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0};
    std::vector<std::uint8_t> huge =
        dib(4, 4, 32, std::vector<std::uint8_t>(64, 9), std::vector<std::uint8_t>(16, 0));
    // Bytes 4 and 5 are the low half of the little-endian width field, so the width 4 becomes
    // 0xFFFF.
    huge[4] = 0xff;
    huge[5] = 0xff;  // a width of 65535
    const Case cases[] = {
        {mono, "monochrome icons are not supported"},
        {short_rows, "icon bitmap holds fewer rows than its height"},
        {{1, 2, 3}, "icon bitmap header is damaged"},
        {{}, "icon bitmap header is damaged"},
        {huge, "icon bitmap has an unsupported size"},
        {bad_png, ""},
    };
    std::vector<std::string> warnings;
    // The sink collects warnings. The six failing cases must produce exactly six between load_icon
    // and app_default_icon, one per case.
    set_log_sink([&](std::string_view w) { warnings.emplace_back(w); });
    for (const Case& c : cases) {
        OneImage icon(4, c.data);
        const IconLoadResult r = load_icon(icon.group, 4, 4);
        EXPECT_FALSE(r.image.has_value());
        if (!c.error.empty()) {
            EXPECT_EQ(r.error, c.error);
        } else {
            EXPECT_TRUE(r.error.starts_with("cannot decode PNG image")) << r.error;
        }
        // app_default_icon reports a failed load as an empty optional, not as a thrown error.
        EXPECT_FALSE(app_default_icon(icon.group, 4, 4).has_value());
    }
    // The sink is reset before the checks, so later tests never write into this test's local
    // vector.
    set_log_sink({});
    ASSERT_EQ(warnings.size(), std::size(cases));
    EXPECT_EQ(warnings[0],
              "failed to load the default window icon from the application icon resource: "
              "monochrome icons are not supported");
    // An empty group gives no image.
    EXPECT_FALSE(load_icon(IconGroup{}, 32, 32).image.has_value());
}

TEST(DefaultIcon, TheConfigurationIsBuiltWithoutAnIconWhenItCannotLoad) {
    OneImage mono(4, dib(4, 4, 1, {}, std::vector<std::uint8_t>(16, 0)));
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // An IconSource that points at an undecodable image still yields a full configuration: no
    // icon, nothing printed on either stream, and the windows and grant unchanged.
    const AppConfiguration c =
        build_app_configuration(embedded_page_record(), IconSource{&mono.group, 32, 32});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(c.default_window_icon.has_value());
    EXPECT_EQ(c.settings.app.windows.size(), 2u);
    EXPECT_EQ(c.authority.grant.allowed.size(), 100u);
}

}  // namespace
}  // namespace tembrel::config
