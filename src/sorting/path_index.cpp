/*
 * Copies path texts into stable storage and numbers keys for look-up by hash; add stores only a
 * view, so a text that may go away must pass through keep first.
 */
#include "sorting/path_index.h"

#include <algorithm>

namespace shelver::sorting {

std::string_view PathIndex::keep(std::string_view text) {
    // Over 16 KiB a text gets its own allocation, so starting a new block leaves less than 16 KiB
    // of the old one unused.
    if (text.size() > kBlock / 4) {
        char* own = large_.emplace_back(std::make_unique<char[]>(text.size())).get();
        std::copy(text.begin(), text.end(), own);
        return {own, text.size()};
    }
    if (kBlock - used_ < text.size()) {
        blocks_.push_back(std::make_unique<char[]>(kBlock));
        used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    std::copy(text.begin(), text.end(), at);
    used_ += text.size();
    return {at, text.size()};
}

uint32_t PathIndex::add(std::string_view key) {
    const auto entry = static_cast<uint32_t>(keys_.size());
    keys_.push_back(key);
    if (key.size() >= lengths_.size()) lengths_.resize(key.size() + 1);
    lengths_[key.size()] = true;
    // The new key is already counted and in keys_: the 33rd makes 66 > 64, and the loop over 128
    // slots places it too.
    if (keys_.size() * 2 > slots_.size()) {
        slots_.assign(std::max<size_t>(64, slots_.size() * 2), 0);
        for (uint32_t e = 0; e < keys_.size(); ++e) place(e);
    } else {
        place(entry);
    }
    return entry;
}

void PathIndex::place(uint32_t entry) {
    const size_t mask = slots_.size() - 1;
    size_t at = hashPath(keys_[entry]) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = entry + 1;
}

void PathIndex::clear() {
    blocks_.clear();
    large_.clear();
    used_ = kBlock;
    keys_.clear();
    slots_.clear();
    // Must empty together with slots_: forEach tests lengths first, and so never probes a table
    // without slots.
    lengths_.clear();
}

}  // namespace shelver::sorting
