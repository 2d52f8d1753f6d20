// Parses and executes arbitrary template text on a sample file record.
#include "templates/template.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "metadata/track_tags.h"
#include "sorting/records.h"
#include "templates/value.h"

namespace {

using shelver::templates::Value;

// The record the file template is filled from, built as a run builds it.
Value sampleRecord() {
    // The title ends in a two-byte UTF-8 character and Composer is empty, so templates meet both
    // multi-byte and empty text.
    const shelver::metadata::TrackTags tags{.Title = "Intro \xc3\xa9",
                                            .Album = "B",
                                            .Artist = "Art",
                                            .AlbumArtist = "A",
                                            .Composer = "",
                                            .Genre = "Rock",
                                            .Year = 1999,
                                            .Track = 5,
                                            .TrackCount = 12,
                                            .Disc = 1,
                                            .DiscCount = 2};
    return shelver::sorting::makeLibTemplateFile(tags);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first call and kept for all later inputs; being const, it gives each template
    // the same data, so a saved input replays alike.
    static const Value record = sampleRecord();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = shelver::templates::parseTemplate("libFile", text);
    // Text that does not parse is an ordinary outcome with nothing to execute.
    if (!parsed) return 0;
    // A fresh string for each input. Neither it nor the execution's result is checked: what counts
    // is getting through without a crash.
    std::string out;
    (void)shelver::templates::executeTemplate(*parsed, record, out);
    return 0;
}
