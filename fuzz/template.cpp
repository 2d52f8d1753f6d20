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
    shelver::metadata::TrackTags tags;
    tags.Title = "Intro \xc3\xa9";
    tags.Album = "B";
    tags.Artist = "Art";
    tags.AlbumArtist = "A";
    tags.Genre = "Rock";
    tags.Year = 1999;
    tags.Track = 5;
    tags.TrackCount = 12;
    tags.Disc = 1;
    tags.DiscCount = 2;
    return shelver::sorting::makeLibTemplateFile(tags);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Value record = sampleRecord();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = shelver::templates::parseTemplate("libFile", text);
    if (!parsed) return 0;
    std::string out;
    (void)shelver::templates::executeTemplate(*parsed, record, out);
    return 0;
}
