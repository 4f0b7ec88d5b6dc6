// The perfect hash over the page paths. The build-time generator and the
// look-up both use these two functions, so a key always lands where the
// generator put it.

#include "config/embedded_pages.hpp"

namespace tembrel::config {

namespace {

std::uint64_t mix(std::uint64_t x) {
    // SplitMix64's finaliser: spreads every input bit over the whole word.
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

}  // namespace

PageHash hash_page_key(std::string_view key, std::uint64_t hash_key) {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ mix(hash_key);
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    const std::uint64_t a = mix(h ^ key.size());
    const std::uint64_t b = mix(a ^ 0x9e3779b97f4a7c15ULL);
    return PageHash{static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(a),
                    static_cast<std::uint32_t>(b)};
}

std::uint32_t page_slot(const PageHash& h, HashDisplacement d, std::uint32_t slot_count) {
    const std::uint64_t v = std::uint64_t{d.d2} + std::uint64_t{h.f1} * d.d1 + h.f2;
    return static_cast<std::uint32_t>(v % slot_count);
}

}  // namespace tembrel::config
