// The content type of a served file: known content signatures first, then the
// extension of the requested path.

#include <array>
#include <cctype>
#include <cstring>

#include "config/page_serving.hpp"

namespace tembrel::config {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The size test runs before memcmp, so a buffer too short for the signature never matches; "WEBP"
// at offset 8 needs at least 12 bytes.
bool starts(Bytes b, std::string_view magic, std::size_t offset = 0) {
    return b.size() >= offset + magic.size() &&
           std::memcmp(b.data() + offset, magic.data(), magic.size()) == 0;
}

// HTML: after leading white space, one of these tags in any letter case,
// followed by ">" or a space.
bool looks_like_html(Bytes b) {
    // Tags are upper case because each input byte is upper-cased before comparing; "<B" cannot
    // swallow "<BODY>" because the byte after a tag must be ">" or a space.
    static constexpr std::array<std::string_view, 17> kTags = {"<!DOCTYPE HTML",
                                                               "<HTML",
                                                               "<HEAD",
                                                               "<SCRIPT",
                                                               "<IFRAME",
                                                               "<H1",
                                                               "<DIV",
                                                               "<FONT",
                                                               "<TABLE",
                                                               "<A",
                                                               "<STYLE",
                                                               "<TITLE",
                                                               "<B",
                                                               "<BODY",
                                                               "<BR",
                                                               "<P",
                                                               "<!--"};
    // Only space, tab, line feed, carriage return and form feed are skipped; a file of nothing but
    // white space matches no tag.
    std::size_t i = 0;
    while (i < b.size() &&
           (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r' || b[i] == '\f')) {
        ++i;
    }
    for (std::string_view tag : kTags) {
        // A tag needs one byte after it, so a file ending in "<HTML" with nothing following is not
        // HTML.
        if (b.size() < i + tag.size() + 1) {
            continue;
        }
        bool same = true;
        for (std::size_t k = 0; k < tag.size() && same; ++k) {
            // Upper-casing the input lets "<!doctype html>" and "<Html>" match.
            same = std::toupper(b[i + k]) == static_cast<unsigned char>(tag[k]);
        }
        const std::uint8_t next = b[i + tag.size()];
        if (same && (next == '>' || next == ' ')) {
            return true;
        }
    }
    return false;
}

// The first signature that matches, or empty.
std::string_view signature_type(Bytes b) {
    struct Sig {
        std::string_view magic;
        std::size_t offset;
        std::string_view type;
    };
    // The first matching signature wins. Entries with zero bytes inside are built with explicit
    // lengths, since a view of a literal stops at its first zero. The split literals keep a hex
    // escape from absorbing the following letters, as "\xFD7" would.
    static constexpr Sig kSigs[] = {
        // Images.
        {"\x89PNG\r\n\x1a\n", 0, "image/png"},
        {"\xFF\xD8\xFF", 0, "image/jpeg"},
        {"GIF87a", 0, "image/gif"},
        {"GIF89a", 0, "image/gif"},
        {"WEBP", 8, "image/webp"},
        {"BM", 0, "image/bmp"},
        {"II*\0", 0, "image/tiff"},
        {"MM\0*", 0, "image/tiff"},
        {std::string_view("\0\0\1\0", 4), 0, "image/vnd.microsoft.icon"},
        {"8BPS", 0, "image/vnd.adobe.photoshop"},
        // Audio and video.
        {"ID3", 0, "audio/mpeg"},
        {"OggS", 0, "audio/ogg"},
        {"fLaC", 0, "audio/x-flac"},
        {"WAVE", 8, "audio/x-wav"},
        {"AVI ", 8, "video/x-msvideo"},
        {"ftyp", 4, "video/mp4"},
        {"\x1A\x45\xDF\xA3", 0, "video/webm"},
        // Fonts.
        {"wOFF", 0, "application/font-woff"},
        {"wOF2", 0, "application/font-woff"},
        {std::string_view("\0\1\0\0\0", 5), 0, "application/font-sfnt"},
        {"OTTO", 0, "application/font-sfnt"},
        // Archives and documents.
        {"PK\x03\x04", 0, "application/zip"},
        {"\x1F\x8B", 0, "application/gzip"},
        {"BZh", 0, "application/x-bzip2"},
        {"7z\xBC\xAF\x27\x1C", 0, "application/x-7z-compressed"},
        {"Rar!\x1A\x07", 0, "application/vnd.rar"},
        {"\xFD"
         "7zXZ\0",
         0, "application/x-xz"},
        {"%PDF", 0, "application/pdf"},
        {"{\\rtf", 0, "application/rtf"},
        // Executables.
        {std::string_view("\0asm", 4), 0, "application/wasm"},
        {"\x7F"
         "ELF",
         0, "application/x-executable"},
        {"MZ", 0, "application/vnd.microsoft.portable-executable"},
        // Text formats.
        {"<?xml ", 0, "text/xml"},
        {"#!", 0, "text/x-shellscript"},
    };
    for (const Sig& s : kSigs) {
        if (starts(b, s.magic, s.offset)) {
            return s.type;
        }
    }
    // HTML sniffing runs only after no binary signature matched.
    if (looks_like_html(b)) {
        return "text/html";
    }
    return {};
}

std::string_view extension_type(std::string_view requested) {
    // The extension is the text after the last dot, compared case-sensitively; a path without a
    // dot is looked up whole, so "page.CSS" and "README" both fall through to the default.
    const auto dot = requested.rfind('.');
    const std::string_view ext =
        dot == std::string_view::npos ? requested : requested.substr(dot + 1);
    struct Ext {
        std::string_view ext, type;
    };
    // Only text-like and ambiguous formats are listed; images, fonts and archives are recognised
    // by their content.
    static constexpr Ext kTable[] = {
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"html", "text/html"},
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"csv", "text/csv"},
        {"ico", "image/vnd.microsoft.icon"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},
        {"bin", "application/octet-stream"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
    };
    for (const Ext& e : kTable) {
        if (e.ext == ext) {
            return e.type;
        }
    }
    // Any unknown extension, and any path without a listed one, is served as HTML.
    return "text/html";
}

}  // namespace

std::string content_type_for(std::span<const std::uint8_t> bytes, std::string_view requested) {
    // SVG is XML text: a file beginning with "<?xml " would otherwise be typed text/xml instead of
    // image/svg+xml.
    if (!requested.ends_with(".svg")) {
        const std::string_view sig = signature_type(bytes);
        // The content wins over the extension: a file "app.js" beginning with "#!" is served as
        // text/x-shellscript.
        if (!sig.empty() && sig != "text/plain") {
            return std::string(sig);
        }
    }
    // Also reached for every ".svg" path and for content that no signature or HTML tag recognised.
    return std::string(extension_type(requested));
}

}  // namespace tembrel::config
