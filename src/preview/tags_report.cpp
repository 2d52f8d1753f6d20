/*
 * Reads the tags of single files and renders them as text or JSON. A reading keeps the recognized
 * format apart from the tags, so a file can be reported with its reader even though its tags
 * failed. Two tables of member pointers drive both outputs, and writeTrackTags serves the plan's
 * JSON as well, so a field added to a table appears in all of them.
 */
#include "preview/tags_report.h"

#include <array>
#include <span>

#include "base/quote.h"
#include "base/sys.h"
#include "metadata/stream.h"

namespace shelver::preview {

namespace {

// Pairs a member with the name used both as text label and as JSON key; the order of the rows is
// the order of output.
struct TextField {
    const char* name;
    const std::string metadata::TrackTags::*member;
};
constexpr TextField kTextFields[] = {
    {"Title", &metadata::TrackTags::Title},
    {"Album", &metadata::TrackTags::Album},
    {"Artist", &metadata::TrackTags::Artist},
    {"AlbumArtist", &metadata::TrackTags::AlbumArtist},
    {"Composer", &metadata::TrackTags::Composer},
    {"Genre", &metadata::TrackTags::Genre},
};

struct NumberField {
    const char* name;
    int64_t metadata::TrackTags::*member;
};
constexpr NumberField kNumberFields[] = {
    {"Year", &metadata::TrackTags::Year},
    {"Track", &metadata::TrackTags::Track},
    {"TrackCount", &metadata::TrackTags::TrackCount},
    {"Disc", &metadata::TrackTags::Disc},
    {"DiscCount", &metadata::TrackTags::DiscCount},
};

// Fills up to the width but never cuts: "Title" at width 13 gets eight spaces, a text of 13 bytes
// or more none.
std::string padded(std::string_view text, size_t width) {
    std::string out(text);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

}  // namespace

// The same reading as the run's (open without blocking, the format from the first
// 11 bytes), keeping the format for the report.
FileTags readFileTags(const std::string& path) {
    // Has to stay in scope until the last read, since the stream is given only the descriptor
    // taken from it.
    auto fd = openForReading(path);
    if (!fd) return {path, std::nullopt, std::unexpected(std::move(fd).error())};
    metadata::ByteStream stream = metadata::ByteStream::overFile(fd->get());
    std::optional<metadata::TagFormat> reader;
    std::array<std::byte, 11> head{};
    // A failed read here is not final: the format stays unknown and the tags are still tried
    // below.
    if (stream.readExact(head.data(), head.size())) {
        reader = metadata::recognizeFormat(std::span<const std::byte, 11>(head));
    }
    // The probe has moved the position, and the tag reading has to start at the first byte again.
    // If that fails, the format found so far is still reported.
    if (auto rewound = stream.seekTo(0); !rewound) {
        return {path, reader, std::unexpected(std::move(rewound).error())};
    }
    return {path, reader, metadata::readTrackTags(stream)};
}

namespace {

// The reader's name for people, and its JSON name, in the order of TagFormat.
struct ReaderTerms {
    metadata::TagFormat format;
    const char* name;
    const char* id;
};
constexpr std::array kReaderTerms = {
    ReaderTerms{metadata::TagFormat::kFlac, "FLAC (Vorbis comments)", "flac"},
    ReaderTerms{metadata::TagFormat::kOgg, "Ogg (Vorbis comments)", "ogg"},
    ReaderTerms{metadata::TagFormat::kMp4, "MP4 (item list)", "mp4"},
    ReaderTerms{metadata::TagFormat::kId3v2, "ID3v2", "id3v2"},
    ReaderTerms{metadata::TagFormat::kDsf, "DSF (ID3v2)", "dsf"},
    ReaderTerms{metadata::TagFormat::kId3v1, "ID3v1", "id3v1"},
};
constexpr bool readersInOrder() {
    for (size_t i = 0; i < kReaderTerms.size(); ++i) {
        if (static_cast<size_t>(kReaderTerms[i].format) != i) return false;
    }
    return true;
}
// termsOf indexes the table by the enum's value, so reordering either one alone breaks the build
// here instead of giving wrong names. A new format needs its row at the matching index.
static_assert(readersInOrder());

const ReaderTerms& termsOf(metadata::TagFormat format) {
    return kReaderTerms[static_cast<size_t>(format)];
}

}  // namespace

// Opens and closes its own object, so it fits wherever the writer expects a value, such as right
// after a key.
void writeTrackTags(JsonWriter& json, const metadata::TrackTags& tags) {
    json.beginObject();
    for (const TextField& field : kTextFields) {
        json.key(field.name);
        json.string(tags.*field.member);
    }
    for (const NumberField& field : kNumberFields) {
        json.key(field.name);
        json.number(tags.*field.member);
    }
    json.endObject();
}

std::string tagsText(const std::vector<FileTags>& files) {
    std::string out;
    for (const FileTags& file : files) {
        // Each file's block ends with a newline, so one more leaves a blank line between two
        // files.
        if (!out.empty()) out += '\n';
        out += quoteText(file.path);
        if (file.reader) out += std::string(": ") + termsOf(*file.reader).name + " reader";
        if (!file.tags) {
            // The separator depends on whether a reader was named: "FLAC (Vorbis comments) reader,
            // tags not readable: " or, without one, ": tags not readable: " right after the path.
            out += file.reader ? ", tags not readable: " : ": tags not readable: ";
            out += file.tags.error().message + "\n";
            continue;
        }
        out += '\n';
        for (const TextField& field : kTextFields) {
            // Width 13 leaves two spaces after the longest name, AlbumArtist with 11 letters.
            out += "  " + padded(field.name, 13) + quoteText((*file.tags).*field.member) + "\n";
        }
        for (const NumberField& field : kNumberFields) {
            out +=
                "  " + padded(field.name, 13) + std::to_string((*file.tags).*field.member) + "\n";
        }
    }
    return out;
}

std::string tagsJson(const std::vector<FileTags>& files) {
    JsonWriter json;
    json.beginObject();
    json.key("files");
    json.beginArray();
    for (const FileTags& file : files) {
        json.beginObject();
        json.key("path");
        json.string(file.path);
        json.key("reader");
        if (file.reader) {
            json.string(termsOf(*file.reader).id);
        } else {
            json.null();
        }
        json.key("tags");
        // "reader" may hold an id while "tags" is null; the "error" key exists only in that null
        // case.
        if (file.tags) {
            writeTrackTags(json, *file.tags);
        } else {
            json.null();
            json.key("error");
            json.string(file.tags.error().message);
        }
        json.endObject();
    }
    json.endArray();
    json.endObject();
    return json.finish();
}

}  // namespace shelver::preview
