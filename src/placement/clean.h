// Name cleaning: accents stripped through canonical decomposition, hostile ASCII replaced,
// names that Windows-compatible file systems refuse changed.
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

// For a whole destination path just before it is tested and used. A path cleans as its
// components do, one by one.
inline std::string cleanPath(std::string_view str) {
    return doClean(str, CharMap::kPath);
}

// For the names below a destination's root, each '/'-separated component on its own:
// cleanPath's cleaning, then what Windows-compatible file systems (NTFS, exFAT, FAT,
// SMB) refuse is changed, so every library keeps the name: a trailing dot or space
// becomes '_', and a reserved device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to
// LPT9, in any case) before the component's first dot gets '_' after it. ".", ".." and
// an empty component stay as cleanPath leaves them. A cleaned name cleans to itself.
std::string cleanName(std::string_view name);

}  // namespace shelver::placement
