// Freeform MP4 metadata items ("----"): their namespace, name and data values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace shelver::metadata::mp4 {

struct FreeformItem {
    std::string mean;  // the namespace
    std::string name;
    std::string value;  // every data value, joined with ";"
    size_t dataCount = 0;
};

// Reads the sub-atoms of a "----" atom's content. Fails when a sub-atom is shorter
// than its fields, overruns the item, or the sub-atoms do not end at its end.
Result<FreeformItem> parseFreeform(std::string_view content);

// A freeform item counts as an item named by its name only in the namespaces that
// taggers use for such items, and only with a name and a value.
bool isRecognised(const FreeformItem& item);

}  // namespace shelver::metadata::mp4
