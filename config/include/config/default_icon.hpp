#pragma once
// The default window icon: made from the application icon that the executable
// carries, at the platform's standard icon size.
//
// On Windows the icon group is a resource of the executable; here the build
// embeds the same six images as data (`executable_icon_group`), and the loader
// follows the same steps as the system's icon loading: pick the image that
// fits, turn it into a colour bitmap and a mask, take the alpha from the mask
// when no pixel has any, and swap blue and red.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tembrel::config {

// Four bytes per pixel, red, green, blue, alpha; rows from top to bottom.
struct RgbaImage {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// One image of an icon group, as an .ico file stores it: either a PNG stream
// or a device-independent bitmap (header, colour rows bottom-up, AND mask).
struct IconImage {
    std::uint32_t width;
    std::uint32_t height;
    std::span<const std::uint8_t> data;
};

struct IconGroup {
    std::span<const IconImage> images;
};

// Icon group 32512 as the build embedded it from config/icons/.
const IconGroup& executable_icon_group();

// The platform's standard large-icon size (Windows' SM_CXICON/SM_CYICON at
// the default scale: 32).
int system_large_icon_size();

struct IconLoadResult {
    std::optional<RgbaImage> image;
    std::string error;  // set when `image` is none
};

// Loads the group at width × height (a value that is zero or negative counts
// as 32): picks the image that fits best and scales it when its size differs.
IconLoadResult load_icon(const IconGroup& group, int width, int height);

// What the configuration builder does: load the group at the system's size;
// on failure hand the warning to the log (nowhere by default) and give none.
std::optional<RgbaImage> app_default_icon(const IconGroup& group, int width, int height);

}  // namespace tembrel::config
