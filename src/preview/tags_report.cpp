/*
 * Reads the tags of single files and renders them as aligned text or as JSON. readFileTags opens a
 * file, recognizes its format and reads the tags into one FileTags, which holds either the tags or
 * the error that stopped the reading. tagsText and tagsJson work from such results alone and do
 * not reopen the files. Both take names and values from the same two field tables, so a row added
 * there appears in both outputs, texts before numbers.
 */
#include "preview/tags_report.h"

#include <array>
#include <span>

#include "base/quote.h"
#include "base/sys.h"
#include "metadata/stream.h"

namespace shelver::preview {

namespace {

// The name is both the label in the text and the key in the JSON, so renaming one changes what
// scripts read. The pointer to member picks a field without an object, which lets one constant
// table serve every TrackTags.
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

// Fills up to `width` bytes with spaces; a longer text stays whole. With width 13, "Title" gets
// eight spaces and "AlbumArtist", the longest name, still gets two.
std::string padded(std::string_view text, size_t width) {
    std::string out(text);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

}  // namespace

// The same reading as the run's (open without blocking, the format from the first
// 11 bytes), keeping the format for the report.
FileTags readFileTags(const std::string& path) {
    // The stream works on the raw descriptor, so fd has to stay in scope until the tags are read.
    auto fd = openForReading(path);
    if (!fd) return {path, std::nullopt, std::unexpected(std::move(fd).error())};
    metadata::ByteStream stream = metadata::ByteStream::overFile(fd->get());
    std::optional<metadata::TagFormat> reader;
    std::array<std::byte, 11> head{};
    // A failed read is no error here: the reader stays empty and the tags are still tried below.
    if (stream.readExact(head.data(), head.size())) {
        reader = metadata::recognizeFormat(std::span<const std::byte, 11>(head));
    }
    // The look at the head moved the position, and the tag reader has to start at byte 0. If
    // rewinding fails, the format found so far is still reported.
    if (auto rewound = stream.seekTo(0); !rewound) {
        return {path, reader, std::unexpected(std::move(rewound).error())};
    }
    return {path, reader, metadata::readTrackTags(stream)};
}

namespace {

// "FLAC", "Ogg", ...: the reader's name for people; readerId gives the JSON name.
const char* readerName(metadata::TagFormat format) {
    switch (format) {
        case metadata::TagFormat::kFlac:
            return "FLAC (Vorbis comments)";
        case metadata::TagFormat::kOgg:
            return "Ogg (Vorbis comments)";
        case metadata::TagFormat::kMp4:
            return "MP4 (item list)";
        case metadata::TagFormat::kId3v2:
            return "ID3v2";
        case metadata::TagFormat::kDsf:
            return "DSF (ID3v2)";
        case metadata::TagFormat::kId3v1:
            return "ID3v1";
    }
    // Reached only by a value outside the cases above. Without a default case, compilers can warn
    // when a new format is not handled.
    return "unknown";
}

const char* readerId(metadata::TagFormat format) {
    switch (format) {
        case metadata::TagFormat::kFlac:
            return "flac";
        case metadata::TagFormat::kOgg:
            return "ogg";
        case metadata::TagFormat::kMp4:
            return "mp4";
        case metadata::TagFormat::kId3v2:
            return "id3v2";
        case metadata::TagFormat::kDsf:
            return "dsf";
        case metadata::TagFormat::kId3v1:
            return "id3v1";
    }
    return "unknown";
}

}  // namespace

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
        // Each block ends with a newline, so one more puts an empty line between two files.
        if (!out.empty()) out += '\n';
        out += quoteText(file.path);
        if (file.reader) out += std::string(": ") + readerName(*file.reader) + " reader";
        // Without a reader the colon follows the path directly; with one it is already written, so
        // a comma continues the line.
        if (!file.tags) {
            out += file.reader ? ", tags not readable: " : ": tags not readable: ";
            out += file.tags.error().message + "\n";
            continue;
        }
        out += '\n';
        for (const TextField& field : kTextFields) {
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
            json.string(readerId(*file.reader));
        } else {
            json.null();
        }
        json.key("tags");
        if (file.tags) {
            writeTrackTags(json, *file.tags);
        } else {
            // "tags" is present for each file, null on failure; "error" is added only then.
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
