/*
 * Keeps one listing's hidden names and tests a later listing against them by name alone, so a
 * hidden entry rewritten under its old name is not new.
 */
#include "sorting/second_look.h"

#include <algorithm>

#include "sorting/passes.h"

namespace shelver::sorting {

std::vector<std::string> hiddenNames(const std::vector<DirEntry>& listed) {
    std::vector<std::string> names;
    for (const DirEntry& entry : listed) {
        if (isHidden(entry.name)) names.push_back(entry.name);
    }
    // The binary search in holdsSomethingNew relies on this order.
    std::sort(names.begin(), names.end());
    return names;
}

bool holdsSomethingNew(const std::vector<DirEntry>& now,
                       std::span<const std::string> hiddenAtStart) {
    // False for an empty listing; a hidden name counts only when absent from hiddenAtStart.
    return std::any_of(now.begin(), now.end(), [&](const DirEntry& entry) {
        return !isHidden(entry.name) ||
               !std::binary_search(hiddenAtStart.begin(), hiddenAtStart.end(), entry.name);
    });
}

}  // namespace shelver::sorting
