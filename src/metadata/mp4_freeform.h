// Freeform MP4 metadata items ("----"): their namespace, name and data values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "metadata/stream.h"

namespace shelver::metadata::mp4 {

struct FreeformItem {
    // The namespace and the name, each cut to its first kFreeformTextKept bytes: longer
    // texts match no namespace and no item code either way.
    std::string mean;
    std::string name;
    size_t dataCount = 0;
};
inline constexpr size_t kFreeformTextKept = 64;

// Reads the sub-atoms of a "----" atom's content of the given size, which lies within the
// file, from the stream's position; the stream ends behind the content. Fails when a
// sub-atom is shorter than its fields, overruns the item, or the sub-atoms do not end at
// its end.
Result<FreeformItem> parseFreeform(ByteStream& stream, uint64_t size);

// Every data value of the same content (already parsed), joined with ";"; only the first
// limit bytes are read and returned.
Result<std::string> freeformValue(ByteStream& stream, uint64_t size, uint64_t limit);

// A freeform item counts as an item named by its name only in the namespaces that
// taggers use for such items, and only with a name and a value.
bool isRecognised(const FreeformItem& item);

}  // namespace shelver::metadata::mp4
