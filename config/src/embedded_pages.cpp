#include "config/embedded_pages.hpp"

#include <brotli/decode.h>

namespace tembrel::config {

std::optional<std::vector<std::uint8_t>> decode_stored_page(std::span<const std::uint8_t> stored) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    const std::uint8_t* next_in = stored.data();
    std::size_t avail_in = stored.size();
    std::uint8_t buffer[16384];
    for (;;) {
        std::uint8_t* next_out = buffer;
        std::size_t avail_out = sizeof buffer;
        const BrotliDecoderResult r = BrotliDecoderDecompressStream(
            state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.insert(out.end(), buffer, next_out);
        if (r == BROTLI_DECODER_RESULT_SUCCESS) {
            // Trailing bytes after the stream mean the entry is not what the
            // build wrote.
            if (avail_in != 0) {
                return std::nullopt;
            }
            return out;
        }
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            continue;
        }
        // An error, or input that ends before the stream does.
        return std::nullopt;
    }
}

EmbeddedPageProvider::EmbeddedPageProvider(const EmbeddedPageRecord& record)
    : hash_key_(record.hash_key),
      displacements_(record.displacements.begin(), record.displacements.end()),
      slots_(record.slots.begin(), record.slots.end()) {
    entries_.reserve(record.entries.size());
    for (const EmbeddedPageEntry& e : record.entries) {
        entries_.push_back(Entry{std::string(e.path), {e.stored.begin(), e.stored.end()}});
    }
}

std::optional<std::vector<std::uint8_t>> EmbeddedPageProvider::find_page(
    std::string_view key) const {
    if (displacements_.empty() || slots_.empty()) {
        return std::nullopt;
    }
    const PageHash h = hash_page_key(key, hash_key_);
    const HashDisplacement d = displacements_[h.g % displacements_.size()];
    const std::uint32_t slot = page_slot(h, d, static_cast<std::uint32_t>(slots_.size()));
    const std::uint32_t index = slots_[slot];
    // A slot may point past the table only if the record is damaged; treat it
    // as a miss rather than read outside.
    if (index >= entries_.size() || entries_[index].path != key) {
        return std::nullopt;
    }
    return decode_stored_page(entries_[index].stored);
}

std::vector<StoredPage> EmbeddedPageProvider::list_pages() const {
    std::vector<StoredPage> out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_) {
        out.push_back(StoredPage{e.path, e.stored});
    }
    return out;
}

std::vector<std::string> EmbeddedPageProvider::policy_digests(std::string_view) const {
    // No content-security policy is set, so no page needs digests.
    return {};
}

}  // namespace tembrel::config
