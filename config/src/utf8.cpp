/*
 * Checks UTF-8 and repairs it byte-wise. sequence_at classifies the sequence at one position,
 * enforcing the shortest-form, surrogate and U+10FFFF limits through the bounds on the second
 * byte. utf8_lossy walks the string with it, copying or replacing; is_valid_utf8 walks it the same
 * way and stops at the first fault.
 */
#include "utf8.hpp"

namespace tembrel::config {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence at `i`, or 0 with `bad` set to the
// length of the maximal ill-formed subpart.
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) {
        return 1;
    }
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;  // nothing above U+10FFFF
    } else {
        // Lone continuation bytes 80–BF, C0, C1 and F5–FF never start a sequence.
        bad = 1;
        return 0;
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= s.size()) {
            // A truncated sequence is replaced as one unit. E2 82 at the end gives bad = 2 and one
            // U+FFFD.
            bad = k;
            return 0;
        }
        const unsigned char t = b(i + k);
        const unsigned char l = k == 1 ? lo : 0x80;
        const unsigned char h = k == 1 ? hi : 0xBF;
        if (t < l || t > h) {
            // bad counts only the bytes before the offending one, which is then read again as a
            // new start. E0 80 gives bad = 1, since 80 is below the A0 minimum, and then the 80
            // gets its own U+FFFD.
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t bad = 0;
        const std::size_t n = sequence_at(s, i, bad);
        if (n) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out.append(kReplacement);
            // bad is at least 1 whenever n is 0, so the loop always advances.
            i += bad;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t bad = 0;
        const std::size_t n = sequence_at(s, i, bad);
        if (!n) {
            return false;
        }
        i += n;
    }
    return true;
}

}  // namespace tembrel::config
