// The Windows resources, compiled with the MinGW resource compiler and read
// back from the compiled resource file.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support.hpp"

namespace tembrel::config {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Reads a little-endian 16-bit value; at() throws if the two bytes run past the end.
std::uint16_t u16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
// Two 16-bit halves, low half first.
std::uint32_t u32(const Bytes& b, std::size_t at) {
    return u16(b, at) | std::uint32_t{u16(b, at + 2)} << 16;
}

// A resource type or name: a number, or a UTF-16 text (here: ASCII only).
struct Id {
    // A numeric id keeps text empty; a text id keeps number 0.
    std::uint32_t number = 0;
    std::string text;
    bool operator<(const Id& o) const {
        return std::tie(number, text) < std::tie(o.number, o.text);
    }
};

// A 0xFFFF marker means a number follows in the next two bytes; otherwise UTF-16 units up to a 0
// unit are narrowed to char, and at ends just past what was read.
Id read_id(const Bytes& b, std::size_t& at) {
    Id id;
    if (u16(b, at) == 0xFFFF) {
        id.number = u16(b, at + 2);
        at += 4;
        return id;
    }
    for (; u16(b, at) != 0; at += 2) id.text += static_cast<char>(u16(b, at));
    at += 2;
    return id;
}

std::string utf16_at(const Bytes& b, std::size_t& at) {
    std::string s;
    for (; u16(b, at) != 0; at += 2) s += static_cast<char>(u16(b, at));
    at += 2;
    return s;
}

struct Resource {
    std::uint16_t language;
    Bytes data;
};

// The entries of a .res file: a sequence of header + data, DWORD-aligned.
std::map<std::pair<std::uint32_t, std::uint32_t>, Resource> read_res(const Bytes& b) {
    // Keyed by numeric type and name only, so a resource with a text type or name lands under
    // number 0.
    std::map<std::pair<std::uint32_t, std::uint32_t>, Resource> out;
    std::size_t at = 0;
    // 32 bytes is the smallest header, the one with both ids numeric.
    while (at + 32 <= b.size()) {
        const std::uint32_t data_size = u32(b, at);
        const std::uint32_t header_size = u32(b, at + 4);
        std::size_t p = at + 8;
        const Id type = read_id(b, p);
        const Id name = read_id(b, p);
        // Ids are padded to a 4-byte boundary; after the 4-byte data version and the 2-byte memory
        // flags comes the language, at offset 6.
        p = (p + 3) & ~std::size_t{3};
        const std::uint16_t language = u16(b, p + 6);
        const std::size_t data_at = at + header_size;
        // Skips an empty entry of type 0 with no data.
        if (type.number != 0 || data_size != 0) {
            out[{type.number, name.number}] =
                Resource{language, Bytes(b.begin() + data_at, b.begin() + data_at + data_size)};
        }
        // Data is padded to a 4-byte boundary before the next header.
        at = (data_at + data_size + 3) & ~std::size_t{3};
    }
    return out;
}

// One node of a version block: length, value length, type, key, value, children.
struct VersionNode {
    std::string key;
    Bytes value;
    bool text = false;
    std::vector<VersionNode> children;
};

VersionNode read_version(const Bytes& b, std::size_t at) {
    VersionNode n;
    // Each node starts with its total length, value length and type (1 for text); the key follows,
    // then padding, value, padding and the children up to the node's end.
    const std::size_t end = at + u16(b, at);
    const std::uint16_t value_length = u16(b, at + 2);
    n.text = u16(b, at + 4) == 1;
    std::size_t p = at + 6;
    n.key = utf16_at(b, p);
    p = (p + 3) & ~std::size_t{3};
    // A text value's length counts UTF-16 units: "0.1.2" with its terminator gives 6, read as 12
    // bytes.
    const std::size_t value_bytes = n.text ? value_length * 2u : value_length;
    n.value.assign(b.begin() + p, b.begin() + p + value_bytes);
    p = (p + value_bytes + 3) & ~std::size_t{3};
    while (p + 6 <= end) {
        const std::size_t child_end = p + u16(b, p);
        // A child of length 0 would never move p, so the loop stops there.
        if (child_end <= p)
            break;
        n.children.push_back(read_version(b, p));
        p = (child_end + 3) & ~std::size_t{3};
    }
    return n;
}

std::string text_of(const VersionNode& n) {
    std::string s;
    // Stops at the first 0 unit or at the end of the value, narrowing each unit to char.
    for (std::size_t i = 0; i + 1 < n.value.size() && u16(n.value, i) != 0; i += 2) {
        s += static_cast<char>(u16(n.value, i));
    }
    return s;
}

const VersionNode* child(const VersionNode& n, const std::string& key) {
    for (const VersionNode& c : n.children) {
        if (c.key == key)
            return &c;
    }
    return nullptr;
}

Bytes read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs argv[0] as the path given, since execv does not search PATH; the child exits with 127 when
// execv fails, and -1 is returned if the child did not exit normally.
int run(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class WindowsResources : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_STRNE(TEMBREL_WINDRES, "") << "x86_64-w64-mingw32-windres is not installed";
        char pattern[] = "/tmp/tembrel-rc-XXXXXX";
        // mkdtemp replaces the XXXXXX in pattern in place, so pattern then holds the new
        // directory's name.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const std::string rc = std::string(TEMBREL_SOURCE_DIR) + "/config/windows/tembrel.rc";
        const std::string inc = std::string(TEMBREL_SOURCE_DIR) + "/config/windows";
        // Compiles the same script twice, once to .res and once to a COFF .o; only the .res is
        // parsed, and the .o is only checked to be non-empty at the end.
        for (const char* format : {"res", "coff"}) {
            const fs::path out =
                dir_ / (std::string("tembrel.") + (format[0] == 'r' ? "res" : "o"));
            ASSERT_EQ(run({TEMBREL_WINDRES, std::string("--preprocessor=") + TEMBREL_CPP,
                           "--preprocessor-arg=-P", "-I", inc, "-I", TEMBREL_GENERATED_INCLUDE,
                           "-i", rc, "-O", format, "-o", out.string()}),
                      0)
                << "windres failed for " << format;
        }
        // Parsed once for the whole suite and read by every test.
        resources_ = read_res(read_bytes(dir_ / "tembrel.res"));
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        // The error code keeps a failed removal from throwing.
        fs::remove_all(dir_, ec);
    }
    static inline fs::path dir_;
    static inline std::map<std::pair<std::uint32_t, std::uint32_t>, Resource> resources_;
};

// Numeric resource types of the Windows format: icon, icon group, version and manifest.
constexpr std::uint32_t kIcon = 3, kGroupIcon = 14, kVersion = 16, kManifest = 24;

TEST_F(WindowsResources, IconGroup32512HoldsTheSixPngImagesInOrder) {
    ASSERT_TRUE(resources_.contains({kGroupIcon, 32512}));
    const Resource& group = resources_.at({kGroupIcon, 32512});
    EXPECT_EQ(group.language, 1033);
    const Bytes& g = group.data;
    // The icon directory header is three words: reserved, type and count; a 14-byte entry per
    // image follows from offset 6.
    ASSERT_GE(g.size(), 6u);
    EXPECT_EQ(u16(g, 2), 1);  // an icon, not a cursor
    ASSERT_EQ(u16(g, 4), 6);
    const std::uint32_t sizes[] = {16, 24, 32, 48, 64, 256};
    for (int i = 0; i < 6; ++i) {
        // Within an entry, byte 0 is the width, offset 6 the bit count, offset 8 the image size
        // and offset 12 the id of its icon resource.
        const std::size_t e = 6 + 14 * i;
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(g[e], sizes[i] & 0xFF);  // 256 is written as 0
        EXPECT_EQ(u16(g, e + 6), 32);      // bits per pixel
        const std::uint16_t id = u16(g, e + 12);
        EXPECT_EQ(id, i + 1);
        ASSERT_TRUE(resources_.contains({kIcon, id}));
        const Resource& image = resources_.at({kIcon, id});
        EXPECT_EQ(image.language, 1033);
        EXPECT_EQ(u32(g, e + 8), image.data.size());
        // The very image that the build embeds for the default window icon.
        const std::string png = testing::read_source("config/icons/" + std::to_string(sizes[i]) +
                                                     "x" + std::to_string(sizes[i]) + ".png");
        EXPECT_TRUE(Bytes(png.begin(), png.end()) == image.data);
        // The PNG signature has "PNG" at bytes 1 to 3; byte 25 is the colour type in the IHDR
        // chunk that follows.
        ASSERT_GE(image.data.size(), 24u);
        EXPECT_EQ(std::string(image.data.begin() + 1, image.data.begin() + 4), "PNG");
        EXPECT_EQ(image.data[25], 6) << "not 8-bit RGBA";
    }
}

TEST_F(WindowsResources, VersionBlockReadsBack012) {
    ASSERT_TRUE(resources_.contains({kVersion, 1}));
    const Resource& r = resources_.at({kVersion, 1});
    EXPECT_EQ(r.language, 1033);
    const VersionNode root = read_version(r.data, 0);
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    // The fixed file info is 52 bytes and begins with its signature; the file version is at offset
    // 8 and the product version at offset 16, each stored as two 32-bit values.
    ASSERT_EQ(root.value.size(), 52u);
    const Bytes& f = root.value;
    EXPECT_EQ(u32(f, 0), 0xFEEF04BDu);
    const auto dotted = [&](std::size_t at) {
        return std::to_string(u32(f, at) >> 16) + "." + std::to_string(u32(f, at) & 0xFFFF) + "." +
               std::to_string(u32(f, at + 4) >> 16) + "." + std::to_string(u32(f, at + 4) & 0xFFFF);
    };
    EXPECT_EQ(dotted(8), "0.1.2.0");   // file version
    EXPECT_EQ(dotted(16), "0.1.2.0");  // product version
    // Offsets 24 to 40 are the flags mask, flags, OS, file type and subtype fields.
    EXPECT_EQ(u32(f, 24), 0x3Fu);
    EXPECT_EQ(u32(f, 28), 0u);
    EXPECT_EQ(u32(f, 32), 0x40004u);
    EXPECT_EQ(u32(f, 36), 1u);
    EXPECT_EQ(u32(f, 40), 0u);

    const VersionNode* strings = child(root, "StringFileInfo");
    ASSERT_NE(strings, nullptr);
    ASSERT_EQ(strings->children.size(), 1u);
    const VersionNode& table = strings->children[0];
    // The table key is the language and code page in hex, matching the Translation value below.
    EXPECT_EQ(table.key, "000004b0");
    std::map<std::string, std::string> got;
    // Each string's value is read as text up to its terminator.
    for (const VersionNode& s : table.children) got[s.key] = text_of(s);
    const std::map<std::string, std::string> want = {{"CompanyName", "sedeta"},
                                                     {"FileDescription", "Tembrel"},
                                                     {"FileVersion", "0.1.2"},
                                                     {"ProductName", "Tembrel"},
                                                     {"ProductVersion", "0.1.2"}};
    EXPECT_EQ(got, want);

    const VersionNode* vars = child(root, "VarFileInfo");
    ASSERT_NE(vars, nullptr);
    const VersionNode* translation = child(*vars, "Translation");
    ASSERT_NE(translation, nullptr);
    ASSERT_EQ(translation->value.size(), 4u);
    EXPECT_EQ(u16(translation->value, 0), 0x0000);
    EXPECT_EQ(u16(translation->value, 2), 0x04B0);
}

TEST_F(WindowsResources, ManifestNamesOnlyCommonControls6) {
    ASSERT_TRUE(resources_.contains({kManifest, 1}));
    const Bytes& m = resources_.at({kManifest, 1}).data;
    const std::string text(m.begin(), m.end());
    // The compiled manifest must equal the source file byte for byte.
    EXPECT_EQ(text, testing::read_source("config/windows/tembrel.manifest"));
    for (const char* needed :
         {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"", "type=\"win32\"",
          "processorArchitecture=\"*\"", "language=\"*\"", "publicKeyToken=\"6595b64144ccf1df\""}) {
        EXPECT_NE(text.find(needed), std::string::npos) << needed;
    }
    for (const char* absent :
         {"dpiAware", "requestedExecutionLevel", "supportedOS", "trustInfo", "compatibility"}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }
    // Exactly one dependency.
    EXPECT_EQ(text.find("<dependency>"), text.rfind("<dependency>"));
}

TEST_F(WindowsResources, NothingElseIsInTheResourceFile) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;
    // Map iteration is in key order, so the list below is sorted by type, then id.
    for (const auto& [k, r] : resources_) keys.push_back(k);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> want = {
        {kIcon, 1}, {kIcon, 2},          {kIcon, 3},    {kIcon, 4},    {kIcon, 5},
        {kIcon, 6}, {kGroupIcon, 32512}, {kVersion, 1}, {kManifest, 1}};
    EXPECT_EQ(keys, want);
    EXPECT_GT(fs::file_size(dir_ / "tembrel.o"), 0u);
}

}  // namespace
}  // namespace tembrel::config
