#pragma once
// The embedded page table: the six files of web/ built into the program,
// each stored brotli-compressed, with a perfect-hash index over their paths.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tembrel::config {

// One entry as the build wrote it: "/" + file name, and the stored
// (compressed) bytes.
struct EmbeddedPageEntry {
    std::string_view path;
    std::span<const std::uint8_t> stored;
};

// One displacement pair of the perfect hash.
struct HashDisplacement {
    std::uint32_t d1;
    std::uint32_t d2;
};

// What `main` lends to `build_app_configuration`: constant data fixed at build
// time. A key reaches its one candidate entry through the index: the 64-bit
// hash of the key (seeded with `hash_key`) picks a displacement pair, the pair
// picks a slot, and `slots` maps the slot to an entry, whose path is then
// compared whole.
struct EmbeddedPageRecord {
    std::span<const EmbeddedPageEntry> entries;
    std::uint64_t hash_key = 0;
    std::span<const HashDisplacement> displacements;
    std::span<const std::uint32_t> slots;
};

// The record generated from web/ when the program is built.
const EmbeddedPageRecord& embedded_page_record();

// The hash and slot computation shared by the build-time generator and the
// look-up, so that the two can never disagree.
struct PageHash {
    std::uint32_t g, f1, f2;
};
PageHash hash_page_key(std::string_view key, std::uint64_t hash_key);
std::uint32_t page_slot(const PageHash& h, HashDisplacement d, std::uint32_t slot_count);

// One entry as `list_pages` gives it: its path and its stored form, not decoded.
struct StoredPage {
    std::string_view path;
    std::span<const std::uint8_t> stored;
};

// The shell's page-provider interface: the operations through which the shell
// reads the page table. `find_page` is safe to call from several threads at once.
class PageProvider {
public:
    virtual ~PageProvider() = default;

    // Called by the shell when the application is set up.
    virtual void setup() {}

    // The bytes of the file whose path equals `key`, in a buffer the caller
    // owns; none when no entry has the key or its stored form does not decode.
    virtual std::optional<std::vector<std::uint8_t>> find_page(std::string_view key) const = 0;

    // Every entry in the table's order, as path and stored form.
    virtual std::vector<StoredPage> list_pages() const = 0;

    // The digests a content-security policy would list for a page. The shell
    // asks only when the configuration sets a policy, which this one never does.
    virtual std::vector<std::string> policy_digests(std::string_view key) const = 0;
};

// The configuration's page provider: owns a copy of the record handed to it.
class EmbeddedPageProvider final : public PageProvider {
public:
    explicit EmbeddedPageProvider(const EmbeddedPageRecord& record);

    std::optional<std::vector<std::uint8_t>> find_page(std::string_view key) const override;
    std::vector<StoredPage> list_pages() const override;
    std::vector<std::string> policy_digests(std::string_view key) const override;

private:
    struct Entry {
        std::string path;
        std::vector<std::uint8_t> stored;
    };
    std::vector<Entry> entries_;
    std::uint64_t hash_key_;
    std::vector<HashDisplacement> displacements_;
    std::vector<std::uint32_t> slots_;
};

// Decodes one stored form; none when it is not a complete brotli stream.
std::optional<std::vector<std::uint8_t>> decode_stored_page(std::span<const std::uint8_t> stored);

}  // namespace tembrel::config
