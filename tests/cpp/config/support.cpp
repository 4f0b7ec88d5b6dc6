/*
 * Helpers for the configuration tests: reading a file of the source tree whole, producing a web
 * file as the build embeds it, and turning bytes into a string. For nube.js, each quoted default
 * in the file is replaced by the matching line of the page settings file, quoted the same way.
 */
#include "support.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tembrel::config::testing {

namespace {
void replace(std::string& text, const std::string& from, const std::string& to) {
    if (from == to) {
        return;
    }
    // Searching resumes after the inserted text, so a replacement that contains the searched text
    // is not replaced again.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
}
// As a JavaScript string literal, the way the build writes the settings.
std::string quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        // Only quotes and backslashes are escaped.
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}
}  // namespace

std::string read_source(const std::string& relative) {
    const std::string path = std::string(TEMBREL_SOURCE_DIR) + "/" + relative;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string embedded_source(const std::string& name) {
    std::string text = read_source("web/" + name);
    if (name == "nube.js") {
        std::ifstream in(TEMBREL_PAGE_SETTINGS);
        std::string url_base, clave, url_version;
        // The settings file holds the base URL, the key and the version URL, one per line in that
        // order.
        if (!std::getline(in, url_base) || !std::getline(in, clave) ||
            !std::getline(in, url_version)) {
            throw std::runtime_error("cannot read " TEMBREL_PAGE_SETTINGS);
        }
        replace(text, quote("http://127.0.0.1:54321"), quote(url_base));
        replace(text, quote("sb_publishable_tembrel_local_dev_key_000000000"), quote(clave));
        replace(text, quote("http://127.0.0.1:54321/version-windows.json"), quote(url_version));
    }
    return text;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

}  // namespace tembrel::config::testing
