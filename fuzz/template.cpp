// Parses and executes arbitrary template text on a sample file record.
#include "templates/template.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "templates/value.h"

namespace {

using shelver::templates::Record;
using shelver::templates::RecordPtr;
using shelver::templates::Value;

// Mixes string and integer fields, one string empty and one with a two-byte character, so that
// template text can reach each of these through a field name.
Value sampleRecord() {
    auto r = std::make_shared<Record>();
    r->typeName = "LibTemplateFile";
    r->fields = {{"Title", std::string("Intro \xc3\xa9")},
                 {"Album", std::string("B")},
                 {"Artist", std::string("Art")},
                 {"AlbumArtist", std::string("A")},
                 {"Composer", std::string()},
                 {"Genre", std::string("Rock")},
                 {"Year", int64_t{1999}},
                 {"Track", int64_t{5}},
                 {"TrackCount", int64_t{12}},
                 {"Disc", int64_t{1}},
                 {"DiscCount", int64_t{2}}};
    return RecordPtr(std::move(r));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first call and shared by all later inputs; being const, it is the same for each
    // of them.
    static const Value record = sampleRecord();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = shelver::templates::parseTemplate("libFile", text);
    // Text that does not parse is an ordinary outcome, not a finding.
    if (!parsed) return 0;
    // Starts empty for each input, and its content is not checked.
    std::string out;
    (void)shelver::templates::executeTemplate(*parsed, record, out);
    return 0;
}
