// Build-time generator: turns web/ into the embedded page record, and the
// application icon's images into the embedded icon group, each as a C++
// source file of constant data.
//
//   tembrel_embed pages OUT.cpp [--replace FILE OLD NEW]... PATH...
//   tembrel_embed icons OUT.cpp SIZE=PNG...
//
// `--replace` swaps a string literal of one file (OLD and NEW are the values,
// written out as quoted literals) when NEW differs from OLD; the build uses it
// for the pages' build-time settings. A literal that is to be replaced but
// cannot be found is an error, so a renamed constant cannot slip through.

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "config/embedded_pages.hpp"

namespace fs = std::filesystem;
using tembrel::config::hash_page_key;
using tembrel::config::HashDisplacement;
using tembrel::config::page_slot;

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "tembrel_embed: " << message << "\n";
    std::exit(1);
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        fail("cannot read " + p.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The value as a JavaScript string literal, as JSON writes it.
std::string quoted(const std::string& value) {
    std::string out = "\"";
    for (unsigned char c : value) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string replace_all(std::string text, const std::string& from, const std::string& to,
                        std::size_t& count) {
    count = 0;
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
        ++count;
    }
    return text;
}

std::vector<std::uint8_t> compress(const std::string& data) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                               data.size(), reinterpret_cast<const std::uint8_t*>(data.data()),
                               &size, out.data())) {
        fail("brotli compression failed");
    }
    out.resize(size);
    return out;
}

void write_bytes(std::ostream& o, const std::string& name, const std::vector<std::uint8_t>& b) {
    o << "alignas(16) constexpr std::uint8_t " << name << "[] = {";
    for (std::size_t i = 0; i < b.size(); ++i) {
        o << (i % 20 == 0 ? "\n    " : "") << static_cast<unsigned>(b[i]) << ",";
    }
    if (b.empty()) {
        o << "0";
    }
    o << "\n};\n";
}

// Writes only when the text changed, so that an unchanged page does not
// rebuild the library.
void write_if_changed(const fs::path& out, const std::string& text) {
    std::error_code ec;
    if (fs::exists(out, ec)) {
        if (read_file(out) == text) {
            return;
        }
    }
    fs::create_directories(out.parent_path());
    const fs::path tmp = out.string() + ".tmp";
    {
        std::ofstream o(tmp, std::ios::binary);
        o << text;
        if (!o) {
            fail("cannot write " + tmp.string());
        }
    }
    fs::rename(tmp, out);
}

struct PerfectHash {
    std::uint64_t hash_key;
    std::vector<HashDisplacement> displacements;
    std::vector<std::uint32_t> slots;  // slot -> key index
};

// Hash and displace: keys are grouped into buckets by one part of their hash,
// the biggest buckets placed first, each by the first displacement pair that
// puts all of its keys into free slots.
PerfectHash build_perfect_hash(const std::vector<std::string>& keys) {
    const auto n = static_cast<std::uint32_t>(keys.size());
    const std::uint32_t buckets = std::max<std::uint32_t>(1, (n + 1) / 2);
    for (std::uint64_t seed = 1; seed < 10000; ++seed) {
        std::vector<std::vector<std::uint32_t>> bucket(buckets);
        for (std::uint32_t i = 0; i < n; ++i) {
            bucket[hash_page_key(keys[i], seed).g % buckets].push_back(i);
        }
        std::vector<std::uint32_t> order(buckets);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](auto a, auto b) { return bucket[a].size() > bucket[b].size(); });
        std::vector<HashDisplacement> disp(buckets, HashDisplacement{0, 0});
        std::vector<std::int64_t> slot(n, -1);
        bool ok = true;
        for (std::uint32_t b : order) {
            if (bucket[b].empty()) {
                continue;
            }
            bool placed = false;
            for (std::uint32_t d1 = 0; d1 < n * n + 1 && !placed; ++d1) {
                for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                    std::vector<std::uint32_t> taken;
                    bool fits = true;
                    for (std::uint32_t k : bucket[b]) {
                        const auto s = page_slot(hash_page_key(keys[k], seed), {d1, d2}, n);
                        if (slot[s] != -1 ||
                            std::find(taken.begin(), taken.end(), s) != taken.end()) {
                            fits = false;
                            break;
                        }
                        taken.push_back(s);
                    }
                    if (fits) {
                        for (std::size_t j = 0; j < taken.size(); ++j) {
                            slot[taken[j]] = bucket[b][j];
                        }
                        disp[b] = {d1, d2};
                        placed = true;
                    }
                }
            }
            if (!placed) {
                ok = false;
                break;
            }
        }
        if (ok) {
            PerfectHash ph{seed, disp, {}};
            for (auto s : slot) {
                ph.slots.push_back(static_cast<std::uint32_t>(s));
            }
            return ph;
        }
    }
    fail("no perfect hash found");
}

int pages(const fs::path& out, const std::vector<std::string>& args) {
    struct Replace {
        std::string file, from, to;
    };
    std::vector<Replace> replaces;
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--replace") {
            if (i + 3 >= args.size()) {
                fail("--replace needs FILE OLD NEW");
            }
            replaces.push_back({args[i + 1], args[i + 2], args[i + 3]});
            i += 3;
        } else {
            files.emplace_back(args[i]);
        }
    }
    if (files.empty()) {
        fail("no page files given");
    }

    struct Page {
        std::string path;
        std::vector<std::uint8_t> stored;
    };
    std::vector<Page> pages;
    for (const fs::path& f : files) {
        std::string text = read_file(f);
        const std::string name = f.filename().string();
        for (const Replace& r : replaces) {
            if (r.file != name || r.from == r.to) {
                continue;
            }
            std::size_t count = 0;
            text = replace_all(text, quoted(r.from), quoted(r.to), count);
            if (count == 0) {
                fail(name + " holds no literal " + quoted(r.from) + " to replace");
            }
        }
        pages.push_back({"/" + name, compress(text)});
    }

    std::vector<std::string> keys;
    for (const Page& p : pages) {
        keys.push_back(p.path);
    }
    const PerfectHash ph = build_perfect_hash(keys);

    // The table's order follows its index: entry i sits in slot i.
    std::ostringstream o;
    o << "// Generated by tembrel_embed from web/ when the program is built; do not edit.\n"
         "#include <cstdint>\n\n#include \"config/embedded_pages.hpp\"\n\n"
         "namespace tembrel::config {\nnamespace {\n\n";
    for (std::size_t s = 0; s < ph.slots.size(); ++s) {
        write_bytes(o, "kStored" + std::to_string(s), pages[ph.slots[s]].stored);
    }
    o << "\nconstexpr EmbeddedPageEntry kEntries[] = {\n";
    for (std::size_t s = 0; s < ph.slots.size(); ++s) {
        o << "    {\"" << pages[ph.slots[s]].path << "\", kStored" << s << "},\n";
    }
    o << "};\n\nconstexpr HashDisplacement kDisplacements[] = {\n";
    for (const HashDisplacement& d : ph.displacements) {
        o << "    {" << d.d1 << "u, " << d.d2 << "u},\n";
    }
    o << "};\n\nconstexpr std::uint32_t kSlots[] = {";
    for (std::size_t s = 0; s < ph.slots.size(); ++s) {
        o << s << "u, ";
    }
    o << "};\n\nconstexpr EmbeddedPageRecord kRecord{kEntries, " << ph.hash_key
      << "ULL, kDisplacements, kSlots};\n\n}  // namespace\n\n"
         "const EmbeddedPageRecord& embedded_page_record() { return kRecord; }\n\n"
         "}  // namespace tembrel::config\n";
    write_if_changed(out, o.str());
    return 0;
}

int icons(const fs::path& out, const std::vector<std::string>& args) {
    std::ostringstream o;
    o << "// Generated by tembrel_embed from config/icons/ when the program is built; do not "
         "edit.\n#include <cstdint>\n\n#include \"config/default_icon.hpp\"\n\n"
         "namespace tembrel::config {\nnamespace {\n\n";
    std::vector<unsigned> sizes;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto eq = args[i].find('=');
        if (eq == std::string::npos) {
            fail("icon argument must be SIZE=PNG: " + args[i]);
        }
        sizes.push_back(static_cast<unsigned>(std::stoul(args[i].substr(0, eq))));
        const std::string data = read_file(args[i].substr(eq + 1));
        write_bytes(o, "kImage" + std::to_string(i), {data.begin(), data.end()});
    }
    o << "\nconstexpr IconImage kImages[] = {\n";
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        o << "    {" << sizes[i] << ", " << sizes[i] << ", kImage" << i << "},\n";
    }
    o << "};\n\nconstexpr IconGroup kGroup{kImages};\n\n}  // namespace\n\n"
         "const IconGroup& executable_icon_group() { return kGroup; }\n\n"
         "}  // namespace tembrel::config\n";
    write_if_changed(out, o.str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fail("usage: tembrel_embed pages|icons OUT.cpp ...");
    }
    const std::string mode = argv[1];
    const fs::path out = argv[2];
    std::vector<std::string> args(argv + 3, argv + argc);
    if (mode == "pages") {
        return pages(out, args);
    }
    if (mode == "icons") {
        return icons(out, args);
    }
    fail("unknown mode " + mode);
}
