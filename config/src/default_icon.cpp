// The default window icon, loaded the way the system loads an icon resource:
// the image that fits the requested size, as a colour bitmap and a mask, then
// the pixel rules that turn those into RGBA.

#include "config/default_icon.hpp"

#include <png.h>

#include <cstdlib>
#include <cstring>

#include "config/log.hpp"

namespace tembrel::config {

namespace {

constexpr std::uint32_t kLargestSide = 4096;

// An image the way the system hands an icon over: 32-bit blue-green-red-alpha
// pixels, rows from top to bottom, and a mask with one value per pixel
// (0 opaque, 1 transparent).
struct IconBitmaps {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> colour;
    std::vector<std::uint8_t> mask;
};

struct Failure {
    std::string error;
};

bool is_png(std::span<const std::uint8_t> d) {
    static constexpr std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return d.size() >= 8 && std::memcmp(d.data(), kSig, 8) == 0;
}

std::uint32_t le32(std::span<const std::uint8_t> d, std::size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | std::uint32_t{d[at + 3]} << 24;
}
std::uint16_t le16(std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8);
}

std::optional<IconBitmaps> decode_png(std::span<const std::uint8_t> d, Failure& f) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, d.data(), d.size())) {
        f.error = std::string("cannot decode PNG image: ") + image.message;
        return std::nullopt;
    }
    if (image.width == 0 || image.height == 0 || image.width > kLargestSide ||
        image.height > kLargestSide) {
        png_image_free(&image);
        f.error = "PNG image has an unsupported size";
        return std::nullopt;
    }
    image.format = PNG_FORMAT_BGRA;
    IconBitmaps b;
    b.width = image.width;
    b.height = image.height;
    b.colour.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, b.colour.data(), 0, nullptr)) {
        f.error = std::string("cannot decode PNG image: ") + image.message;
        png_image_free(&image);
        return std::nullopt;
    }
    // A PNG image carries no mask of its own; the system derives one from
    // the alpha channel.
    b.mask.resize(std::size_t{b.width} * b.height);
    for (std::size_t i = 0; i < b.mask.size(); ++i) {
        b.mask[i] = b.colour[i * 4 + 3] == 0 ? 1 : 0;
    }
    return b;
}

// A device-independent bitmap as an icon stores it: the header, the colour
// rows bottom-up, then the 1-bit AND mask, also bottom-up; the header's
// height counts both.
std::optional<IconBitmaps> decode_dib(std::span<const std::uint8_t> d, Failure& f) {
    if (d.size() < 40 || le32(d, 0) < 40 || le32(d, 0) > d.size()) {
        f.error = "icon bitmap header is damaged";
        return std::nullopt;
    }
    const std::uint32_t header = le32(d, 0);
    const auto width = static_cast<std::int32_t>(le32(d, 4));
    const auto height2 = static_cast<std::int32_t>(le32(d, 8));
    const std::uint16_t bits = le16(d, 14);
    const std::uint32_t compression = le32(d, 16);
    if (bits == 1) {
        f.error = "monochrome icons are not supported";
        return std::nullopt;
    }
    if ((bits != 32 && bits != 24) || compression != 0) {
        f.error = "icon bitmap format is not supported";
        return std::nullopt;
    }
    if (width <= 0 || height2 <= 0 || height2 % 2 != 0 ||
        static_cast<std::uint32_t>(width) > kLargestSide ||
        static_cast<std::uint32_t>(height2 / 2) > kLargestSide) {
        f.error = "icon bitmap has an unsupported size";
        return std::nullopt;
    }
    IconBitmaps b;
    b.width = static_cast<std::uint32_t>(width);
    b.height = static_cast<std::uint32_t>(height2 / 2);
    const std::size_t stride = ((std::size_t{b.width} * bits + 31) / 32) * 4;
    const std::size_t mask_stride = ((std::size_t{b.width} + 31) / 32) * 4;
    const std::size_t colour_at = header;
    const std::size_t mask_at = colour_at + stride * b.height;
    // The buffer is zero-filled first; fewer colour rows than the height is
    // an error, while a short mask leaves the missing rows opaque.
    b.colour.assign(std::size_t{b.width} * b.height * 4, 0);
    b.mask.assign(std::size_t{b.width} * b.height, 0);
    if (d.size() < mask_at) {
        f.error = "icon bitmap holds fewer rows than its height";
        return std::nullopt;
    }
    for (std::uint32_t y = 0; y < b.height; ++y) {
        const std::uint8_t* row = d.data() + colour_at + stride * (b.height - 1 - y);
        std::uint8_t* out = b.colour.data() + std::size_t{y} * b.width * 4;
        for (std::uint32_t x = 0; x < b.width; ++x) {
            const std::uint8_t* px = row + x * (bits / 8);
            out[x * 4 + 0] = px[0];
            out[x * 4 + 1] = px[1];
            out[x * 4 + 2] = px[2];
            out[x * 4 + 3] = bits == 32 ? px[3] : 0;
        }
        const std::size_t mask_row = mask_at + mask_stride * (b.height - 1 - y);
        if (mask_row + mask_stride <= d.size()) {
            for (std::uint32_t x = 0; x < b.width; ++x) {
                b.mask[std::size_t{y} * b.width + x] = (d[mask_row + x / 8] >> (7 - x % 8)) & 1;
            }
        }
    }
    return b;
}

// Box-filtered resampling of the colour bitmap, nearest sample of the mask.
IconBitmaps scale(const IconBitmaps& src, std::uint32_t w, std::uint32_t h) {
    IconBitmaps dst;
    dst.width = w;
    dst.height = h;
    dst.colour.assign(std::size_t{w} * h * 4, 0);
    dst.mask.assign(std::size_t{w} * h, 0);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t{y} * src.height / h);
        std::uint32_t y1 = static_cast<std::uint32_t>(std::uint64_t{y + 1} * src.height / h);
        y1 = std::max(y1, y0 + 1);
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t x0 = static_cast<std::uint32_t>(std::uint64_t{x} * src.width / w);
            std::uint32_t x1 = static_cast<std::uint32_t>(std::uint64_t{x + 1} * src.width / w);
            x1 = std::max(x1, x0 + 1);
            std::uint64_t sum[4] = {0, 0, 0, 0};
            for (std::uint32_t sy = y0; sy < y1; ++sy) {
                for (std::uint32_t sx = x0; sx < x1; ++sx) {
                    const std::uint8_t* p = &src.colour[(std::size_t{sy} * src.width + sx) * 4];
                    for (int c = 0; c < 4; ++c) {
                        sum[c] += p[c];
                    }
                }
            }
            const std::uint64_t n = std::uint64_t{y1 - y0} * (x1 - x0);
            for (int c = 0; c < 4; ++c) {
                dst.colour[(std::size_t{y} * w + x) * 4 + c] =
                    static_cast<std::uint8_t>(sum[c] / n);
            }
            dst.mask[std::size_t{y} * w + x] =
                src.mask[std::size_t{(y0 + y1) / 2} * src.width + (x0 + x1) / 2];
        }
    }
    return dst;
}

// The image that fits: the exact size, else the smallest larger one (scaled
// down), else the largest.
const IconImage* pick(const IconGroup& group, std::uint32_t w, std::uint32_t h) {
    const IconImage* best = nullptr;
    const auto rank = [&](const IconImage& i) -> std::int64_t {
        if (i.width == w && i.height == h) {
            return 0;
        }
        if (i.width >= w && i.height >= h) {
            return 1 + std::int64_t{i.width - w} + (i.height - h);
        }
        return (std::int64_t{1} << 40) - std::int64_t{i.width} * i.height;
    };
    for (const IconImage& i : group.images) {
        if (!best || rank(i) < rank(*best)) {
            best = &i;
        }
    }
    return best;
}

}  // namespace

int system_large_icon_size() {
    return 32;
}

IconLoadResult load_icon(const IconGroup& group, int width, int height) {
    const std::uint32_t w = width > 0 ? static_cast<std::uint32_t>(width) : 32;
    const std::uint32_t h = height > 0 ? static_cast<std::uint32_t>(height) : 32;
    if (w > kLargestSide || h > kLargestSide) {
        return {std::nullopt, "requested icon size is too large"};
    }
    const IconImage* image = pick(group, w, h);
    if (!image) {
        return {std::nullopt, "the icon resource holds no image"};
    }
    Failure f;
    std::optional<IconBitmaps> bitmaps =
        is_png(image->data) ? decode_png(image->data, f) : decode_dib(image->data, f);
    if (!bitmaps) {
        return {std::nullopt, f.error};
    }
    if (bitmaps->width != w || bitmaps->height != h) {
        *bitmaps = scale(*bitmaps, w, h);
    }

    std::vector<std::uint8_t>& px = bitmaps->colour;
    bool any_alpha = false;
    for (std::size_t i = 3; i < px.size() && !any_alpha; i += 4) {
        any_alpha = px[i] != 0;
    }
    // An image without any alpha says nothing about transparency; the mask
    // does: opaque where it is 0.
    if (!any_alpha) {
        for (std::size_t i = 0; i < bitmaps->mask.size(); ++i) {
            px[i * 4 + 3] = bitmaps->mask[i] == 0 ? 255 : 0;
        }
    }
    for (std::size_t i = 0; i < px.size(); i += 4) {
        std::swap(px[i], px[i + 2]);
    }
    return {RgbaImage{std::move(px), w, h}, {}};
}

std::optional<RgbaImage> app_default_icon(const IconGroup& group, int width, int height) {
    IconLoadResult r = load_icon(group, width, height);
    if (!r.image) {
        log_warning("failed to load the default window icon from the application icon resource: " +
                    r.error);
    }
    return std::move(r.image);
}

}  // namespace tembrel::config
