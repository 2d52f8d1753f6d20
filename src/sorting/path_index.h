// Paths looked up by their text, for the planned state: an arena and an open-addressing table.
#pragma once

// Layout. Every entry is a key (a path text) numbered in the order added, 0, 1, 2, ...
// `keys_[n]` is a view of entry n's text: either text the caller keeps alive itself, or a
// copy kept here in the arena. The arena packs copies into 64 KiB blocks that never move
// once allocated (a long text gets a block of its own), so a key costs its bytes and no
// allocation of its own, and views stay valid until clear().
//
// `slots_` is a table of 2^k four-byte slots, found by the key's hash and then by linear
// probing: a slot holds an entry's number plus one, 0 for an empty slot. At most half of
// the slots are taken; when an add would pass that, the table doubles and every entry is
// placed again. Keys may repeat: a look-up walks the probe run from the key's home slot to
// the first empty slot and reports each entry whose text is equal. Entries are never
// removed, only all at once.
//
// So an add costs one hash and a short probe (amortised), a look-up one hash and a probe
// run comparing the text of each entry on it, and each entry 16 bytes for its view plus 8
// to 16 for its share of the table.
//
// `lengths_` has a bit for each key length added: a look-up of a length no key has ends
// before its hash. The planner looks up every prefix of a path, and nearly all of them
// (the directories above a download and a library) are of lengths no key has.

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace shelver::sorting {

// A hash of a path's text for the planner's tables: eight bytes at a time, each mixed in by a
// multiply, the whole mixed again at the end so that its low bits (the tables' slots) depend
// on every byte. Paths are long and share long prefixes.
inline size_t hashPath(std::string_view text) {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15;
    uint64_t h = kMul ^ text.size();
    size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        h = (h ^ word) * kMul;
        h ^= h >> 29;
    }
    if (at < text.size()) {
        uint64_t word = 0;
        std::memcpy(&word, text.data() + at, text.size() - at);
        h = (h ^ word) * kMul;
    }
    h ^= h >> 32;
    h *= 0xFF51AFD7ED558CCD;
    h ^= h >> 29;
    return static_cast<size_t>(h);
}

class PathIndex {
  public:
    // A copy of `text` that lives as long as the index (until clear()).
    std::string_view keep(std::string_view text);

    // Adds an entry for `key`, which must stay alive until clear(); returns its number.
    uint32_t add(std::string_view key);

    // The text of entry `entry`.
    std::string_view keyAt(uint32_t entry) const { return keys_[entry]; }
    size_t size() const { return keys_.size(); }

    // Calls `visit(entry)` for each entry whose key is `key`, in no particular order.
    template <typename Visit>
    void forEach(std::string_view key, Visit visit) const {
        if (key.size() >= lengths_.size() || !lengths_[key.size()]) return;
        const size_t mask = slots_.size() - 1;
        for (size_t at = hashPath(key) & mask; slots_[at] != 0; at = (at + 1) & mask) {
            const uint32_t entry = slots_[at] - 1;
            if (keys_[entry] == key) visit(entry);
        }
    }

    // Forgets every entry and every kept text.
    void clear();

  private:
    void place(uint32_t entry);

    static constexpr size_t kBlock = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;  // the last one is filled next
    std::vector<std::unique_ptr<char[]>> large_;   // one text each
    size_t used_ = kBlock;                         // of the last block
    // In blocks, not one array: at 200,000 keys a doubling array would leave a quarter of
    // itself unused and, as it grows, hold its old copy beside the new one.
    std::deque<std::string_view> keys_;
    std::vector<uint32_t> slots_;
    std::vector<bool> lengths_;
};

}  // namespace shelver::sorting
