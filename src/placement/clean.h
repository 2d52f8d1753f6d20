// Name cleaning: marks stripped through canonical decomposition, hostile ASCII replaced.
#pragma once

#include <string>
#include <string_view>

namespace shelver::placement {

// Which ASCII characters the last step replaces by '_'.
enum class CharMap {
    kTagValue,  // " ' * . / : < > ? \ |
    kPath,      // " ' * : < > ? | and control characters (keeps separators and dots)
};

std::string doClean(std::string_view str, CharMap mapping);

// For one text tag value before it enters a template record.
inline std::string cleanTemplateVariable(std::string_view str) {
    return doClean(str, CharMap::kTagValue);
}

// For a whole destination path just before it is tested and used.
inline std::string cleanPath(std::string_view str) {
    return doClean(str, CharMap::kPath);
}

}  // namespace shelver::placement
