#include "metadata/id3.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/decimal.h"
#include "metadata/id3_frame_source.h"
#include "metadata/id3_tables.h"
#include "metadata/id3_text.h"
#include "metadata/id3_values.h"

namespace shelver::metadata {

namespace {

uint8_t byteAt(std::string_view s, size_t i) {
    return static_cast<uint8_t>(s[i]);
}

uint32_t bigEndian(std::string_view b) {
    uint32_t v = 0;
    for (const char c : b) v = v << 8 | static_cast<uint8_t>(c);
    return v;
}

// Seven bits per byte; a set high bit (which writers must not produce) is ignored.
uint32_t syncsafe(std::string_view b) {
    uint32_t v = 0;
    for (const char c : b) v = v << 7 | (static_cast<uint8_t>(c) & 0x7F);
    return v;
}

// ---- ID3v1 ----

constexpr uint64_t kId3v1Size = 128;

struct Id3v1Field {
    size_t offset;
    size_t length;
};
constexpr Id3v1Field kV1Title{3, 30};
constexpr Id3v1Field kV1Artist{33, 30};
constexpr Id3v1Field kV1Album{63, 30};
constexpr Id3v1Field kV1Year{93, 4};
constexpr Id3v1Field kV1Comment{97, 30};
constexpr size_t kV1Genre = 127;

std::string_view field(std::string_view tag, Id3v1Field f) {
    return tag.substr(f.offset, f.length);
}

std::string trimId3v1(std::string_view text) {
    const size_t first = text.find_first_not_of('\0');
    if (first == std::string_view::npos) return {};
    text = text.substr(first, text.find_last_not_of('\0') - first + 1);
    return std::string(trimWhiteSpace(text));
}

// ---- ID3v2 ----

constexpr size_t kTagHeaderSize = 10;
constexpr uint8_t kTagUnsynchronisation = 0x80;
constexpr uint8_t kTagExtendedHeader = 0x40;  // ID3v2.2: compression, ignored
// The smallest ID3v2.4 extended header: size, flag byte count, one flag byte.
constexpr uint32_t kMinExtendedHeaderV24 = 6;

struct FrameLayout {
    size_t idLength;
    size_t headerSize;
};

FrameLayout frameLayout(int major) {
    return major == 2 ? FrameLayout{3, 6} : FrameLayout{4, 10};
}

// Format flags (the frame header's second flag byte).
constexpr uint8_t kV23Compression = 0x80;          // 4-byte decompressed size follows
constexpr uint8_t kV23Encryption = 0x40;           // 1-byte method follows
constexpr uint8_t kV24Compression = 0x08;          // needs a data length indicator
constexpr uint8_t kV24Encryption = 0x04;           // 1-byte method follows
constexpr uint8_t kV24DataLengthIndicator = 0x01;  // 4-byte length follows
// Grouping (v2.3 0x20, v2.4 0x40) and v2.4 per-frame unsynchronisation (0x02)
// are not acted on: such content is taken as stored.

// The bytes the format flags put in front of the frame data, in flag order.
// ID3v2.4 compression without a data length indicator fails.
Result<size_t> flagFieldsSize(int major, uint8_t format) {
    size_t n = 0;
    if (major == 3) {
        if (format & kV23Compression) n += 4;
        if (format & kV23Encryption) n += 1;
    } else if (major == 4) {
        if ((format & kV24Compression) && !(format & kV24DataLengthIndicator)) {
            return fail("compressed frame without data length indicator");
        }
        if (format & kV24Encryption) n += 1;
        if (format & kV24DataLengthIndicator) n += 4;
    }
    return n;
}

enum class FrameKind {
    kUserText,
    kText,
    kUniqueId,
    kUserUrl,
    kUrl,
    kComment,
    kPicture,
    kPictureV22,
    kOther
};

struct NamedKind {
    std::string_view id;
    FrameKind kind;
};
constexpr std::array<NamedKind, 12> kNamedKinds = {{
    {"TXXX", FrameKind::kUserText},
    {"TXX", FrameKind::kUserText},
    {"UFID", FrameKind::kUniqueId},
    {"UFI", FrameKind::kUniqueId},
    {"WXXX", FrameKind::kUserUrl},
    {"WXX", FrameKind::kUserUrl},
    {"COMM", FrameKind::kComment},
    {"COM", FrameKind::kComment},
    {"USLT", FrameKind::kComment},
    {"ULT", FrameKind::kComment},
    {"APIC", FrameKind::kPicture},
    {"PIC", FrameKind::kPictureV22},
}};

FrameKind frameKind(std::string_view id) {
    for (const NamedKind& k : kNamedKinds) {
        if (k.id == id) return k.kind;
    }
    if (id.starts_with('T')) return FrameKind::kText;
    if (id.starts_with('W')) return FrameKind::kUrl;
    return FrameKind::kOther;
}

bool isUtf16(uint8_t encoding) {
    return encoding == 1 || encoding == 2;
}

// Whether decodeFrameText fails for a text of this many bytes: UTF-16 of an odd count
// (a byte order mark, when there is one, takes two and keeps the parity).
bool textFails(uint8_t encoding, uint64_t length) {
    return isUtf16(encoding) && length >= 2 && length % 2 == 1;
}
constexpr std::string_view kOddUtf16 = "UTF-16 text with an odd number of bytes";

// The content of a frame whose bytes feed no value, read front to back through a small
// window so that none of it is held: the checks need only its first bytes, where its
// terminators lie, and its length.
class ContentScan {
  public:
    ContentScan(FrameSource& source, uint64_t size) : source_(source), size_(size) {}

    uint64_t size() const { return size_; }
    uint64_t offset() const { return offset_; }

    // The byte at the offset, moving on; nothing at the end of the content.
    Result<std::optional<uint8_t>> next() {
        if (offset_ == size_) return std::optional<uint8_t>();
        if (at_ == filled_) TRY(fill());
        ++offset_;
        return std::optional<uint8_t>(static_cast<uint8_t>(window_[at_++]));
    }

    // Moves to the offset (not behind the current one).
    Status skipTo(uint64_t offset) {
        const uint64_t inWindow =
            std::min<uint64_t>(offset - std::min(offset, offset_), filled_ - at_);
        offset_ += inWindow;
        at_ += static_cast<size_t>(inWindow);
        if (offset_ < offset) {
            TRY(source_.skip(offset - offset_));
            offset_ = offset;
        }
        return {};
    }

    // Offset of the first terminator of the encoding from the current offset on (a 00 00
    // code unit at an even distance for UTF-16, else a 00 byte), the scan resting behind
    // it; nullopt when there is none, the scan at the end.
    Result<std::optional<uint64_t>> findTerminator(uint8_t encoding) {
        const bool wide = isUtf16(encoding);
        while (!wide) {
            if (offset_ == size_) return std::optional<uint64_t>();
            if (at_ == filled_) TRY(fill());
            const char* from = window_.data() + at_;
            const size_t left = filled_ - at_;
            const void* zero = std::memchr(from, 0, left);
            const size_t taken = zero ? static_cast<const char*>(zero) - from + 1 : left;
            offset_ += taken;
            at_ += taken;
            if (zero) return std::optional<uint64_t>(offset_ - 1);
        }
        for (;;) {
            const uint64_t at = offset_;
            const auto a = TRY(next());
            if (!a) return std::optional<uint64_t>();
            const auto b = TRY(next());
            if (!b) return std::optional<uint64_t>();
            if (*a == 0 && *b == 0) return std::optional<uint64_t>(at);
        }
    }

    // Passes over the rest, so that a frame cut short fails before any verdict on it.
    Status finish() { return skipTo(size_); }

  private:
    // Takes the next bytes of the content into the window. What the stream holds already is
    // enough for most checks (the terminators lie in the first bytes), and a fill past it
    // would read the picture behind them.
    Status fill() {
        const size_t held = source_.buffered();
        const size_t most = held > 0 ? std::min(held, window_.size()) : window_.size();
        filled_ = static_cast<size_t>(std::min<uint64_t>(most, size_ - offset_));
        TRY(source_.read(window_.data(), filled_));
        at_ = 0;
        return {};
    }

    FrameSource& source_;
    uint64_t size_;
    uint64_t offset_ = 0;
    // Filled before it is read; zeroing it would cost more than most frames' checks.
    std::array<char, 512> window_;
    size_t filled_ = 0;
    size_t at_ = 0;
};

// A description and the text behind it from the scan's offset on: without terminator the
// description takes the whole rest.
Result<Status> checkDescribedText(ContentScan& scan, uint8_t encoding) {
    const uint64_t from = scan.offset();
    const auto end = TRY(scan.findTerminator(encoding));
    const uint64_t rest = end ? scan.size() - scan.offset() : scan.size() - from;
    if (textFails(encoding, rest)) return Status(fail(std::string(kOddUtf16)));
    return Status();
}

Result<Status> checkPictureDescription(ContentScan& scan, uint8_t encoding) {
    // A terminated description of UTF-16 has an even length, so it always decodes.
    if (!TRY(scan.findTerminator(encoding)))
        return Status(fail("picture description without terminator"));
    return Status();
}

// Checks a frame's content that gives no value; the verdict is returned only once the
// whole content has been read or passed over, so a frame cut short fails as short.
Result<Status> checkContent(ContentScan& scan, FrameKind kind) {
    const uint64_t size = scan.size();
    const auto firstByte = [&]() -> Result<uint8_t> { return TRY(scan.next()).value_or(0); };
    switch (kind) {
        case FrameKind::kText:
            if (size == 0) return Status();
            return textFails(TRY(firstByte()), size - 1) ? Status(fail(std::string(kOddUtf16)))
                                                         : Status();
        case FrameKind::kUserText:
            if (size == 0) return Status(fail("empty user text frame"));
            return checkDescribedText(scan, TRY(firstByte()));
        case FrameKind::kUniqueId:
            if (!TRY(scan.findTerminator(0)))
                return Status(fail("unique identifier without owner end"));
            return Status();
        case FrameKind::kUserUrl: {
            if (size == 0) return Status(fail("empty user URL frame"));
            const uint8_t enc = TRY(firstByte());
            // A terminated description decodes; the URL is Latin-1, which always does.
            if (TRY(scan.findTerminator(enc))) return Status();
            return textFails(enc, size - 1) ? Status(fail(std::string(kOddUtf16))) : Status();
        }
        case FrameKind::kComment: {
            if (size < 4) return Status(fail("comment frame shorter than 4 bytes"));
            const uint8_t enc = TRY(firstByte());
            TRY(scan.skipTo(4));  // the language
            return checkDescribedText(scan, enc);
        }
        case FrameKind::kPicture: {
            if (size == 0) return Status(fail("empty picture frame"));
            const uint8_t enc = TRY(firstByte());
            const auto mimeEnd = TRY(scan.findTerminator(0));
            if (!mimeEnd) return Status(fail("picture MIME type without terminator"));
            if (*mimeEnd + 1 >= size) return Status(fail("picture frame ends after its MIME type"));
            TRY(scan.skipTo(*mimeEnd + 2));  // the picture type
            return checkPictureDescription(scan, enc);
        }
        case FrameKind::kPictureV22: {
            if (size < 5) return Status(fail("picture frame shorter than 5 bytes"));
            const uint8_t enc = TRY(firstByte());
            TRY(scan.skipTo(5));  // image format and picture type
            return checkPictureDescription(scan, enc);
        }
        case FrameKind::kUrl:
        case FrameKind::kOther:
            break;
    }
    return Status();
}

// The frames that give values, by version; the index is the slot in ValueTexts.
enum Slot {
    kTitle,
    kArtist,
    kAlbum,
    kAlbumArtist,
    kComposer,
    kGenre,
    kYear,
    kTrack,
    kDisc,
    kSlotCount
};
struct SlotIds {
    std::string_view v22, v23, v24;
};
constexpr std::array<SlotIds, kSlotCount> kSlotIds = {{
    {"TT2", "TIT2", "TIT2"},
    {"TP1", "TPE1", "TPE1"},
    {"TAL", "TALB", "TALB"},
    {"TP2", "TPE2", "TPE2"},
    {"TCM", "TCOM", "TCOM"},
    {"TCO", "TCON", "TCON"},
    {"TYE", "TYER", "TDRC"},
    {"TRK", "TRCK", "TRCK"},
    {"TPA", "TPOS", "TPOS"},
}};

std::optional<size_t> slotOf(int major, std::string_view id) {
    for (size_t i = 0; i < kSlotIds.size(); ++i) {
        const SlotIds& s = kSlotIds[i];
        if (id == (major == 2 ? s.v22 : major == 3 ? s.v23 : s.v24)) return i;
    }
    return std::nullopt;
}

using ValueTexts = std::array<std::optional<std::string>, kSlotCount>;

TrackTags tagsFromTexts(const ValueTexts& t) {
    auto text = [&](Slot s) { return t[s].value_or(std::string()); };
    TrackTags tags;
    tags.Title = text(kTitle);
    tags.Artist = text(kArtist);
    tags.Album = text(kAlbum);
    tags.AlbumArtist = text(kAlbumArtist);
    tags.Composer = text(kComposer);
    tags.Genre = resolveGenreText(text(kGenre));
    tags.Year = yearFromText(text(kYear));
    const CountPair track = splitCountPair(text(kTrack));
    tags.Track = track.number;
    tags.TrackCount = track.total;
    const CountPair disc = splitCountPair(text(kDisc));
    tags.Disc = disc.number;
    tags.DiscCount = disc.total;
    return tags;
}

// Skips the extended header whole; returns its size in bytes.
Result<uint64_t> skipExtendedHeader(ByteStream& stream, int major) {
    std::array<char, 4> sizeField{};
    TRY(stream.readExact(sizeField.data(), sizeField.size()));
    const std::string_view raw(sizeField.data(), sizeField.size());
    uint64_t rest = 0;
    if (major == 3) {
        rest = bigEndian(raw);  // excludes the size field itself
    } else {
        const uint32_t whole = syncsafe(raw);
        if (whole < kMinExtendedHeaderV24) return fail("extended header too small");
        rest = whole - sizeField.size();
    }
    TRY(readBounded(stream, rest));
    return rest + sizeField.size();
}

}  // namespace

Result<TrackTags> tagsFromId3v1(ByteStream& stream) {
    // A file shorter than the tag cannot hold one.
    if (TRY(stream.size()) < kId3v1Size) return fail(std::string(kNoId3v1Tag), ErrorKind::kAbsent);
    TRY(stream.seekFromEnd(kId3v1Size));
    std::array<char, kId3v1Size> buf{};
    TRY(stream.readExact(buf.data(), 3));
    const std::string_view tag(buf.data(), buf.size());
    if (tag.substr(0, 3) != "TAG") return fail(std::string(kNoId3v1Tag), ErrorKind::kAbsent);
    TRY(stream.readExact(buf.data() + 3, buf.size() - 3));

    TrackTags tags;
    tags.Title = trimId3v1(field(tag, kV1Title));
    tags.Artist = trimId3v1(field(tag, kV1Artist));
    tags.Album = trimId3v1(field(tag, kV1Album));
    const Decimal year = parseDecimal(trimId3v1(field(tag, kV1Year)));
    tags.Year = year.ok ? year.value : 0;
    // ID3v1.1: a zero at comment byte 28 makes byte 29 the track number.
    const std::string_view comment = field(tag, kV1Comment);
    if (comment[28] == '\0') tags.Track = byteAt(comment, 29);
    tags.Genre = std::string(id3v1GenreName(byteAt(tag, kV1Genre)));
    return tags;
}

Result<TrackTags> tagsFromId3v2(ByteStream& stream) {
    std::array<char, kTagHeaderSize> buf{};
    TRY(stream.readExact(buf.data(), buf.size()));
    const std::string_view header(buf.data(), buf.size());
    if (header.substr(0, 3) != "ID3") return fail("no ID3v2 signature");
    const int major = byteAt(header, 3);
    if (major < 2 || major > 4) return fail("unsupported ID3v2 version " + std::to_string(major));
    const uint8_t flags = byteAt(header, 5);
    const uint64_t tagSize = syncsafe(header.substr(6, 4));

    uint64_t extendedSize = 0;
    if (major >= 3 && (flags & kTagExtendedHeader)) {
        extendedSize = TRY(skipExtendedHeader(stream, major));
        if (extendedSize > tagSize) return fail("extended header larger than the tag");
    }
    const uint64_t areaSize = tagSize - extendedSize;
    FrameSource source(stream, (flags & kTagUnsynchronisation) ? Unsynchronisation::kWholeTag
                                                               : Unsynchronisation::kNone);
    const FrameLayout layout = frameLayout(major);
    ValueTexts texts;
    // A rest too short for a frame header holds no frame.
    while (areaSize - std::min(source.used(), areaSize) >= layout.headerSize) {
        std::array<char, 10> fh{};
        TRY(source.read(fh.data(), layout.headerSize));
        const std::string_view frameHeader(fh.data(), layout.headerSize);
        const std::string_view id = frameHeader.substr(0, layout.idLength);
        uint64_t frameSize = 0;
        uint8_t format = 0;
        if (major == 2) {
            frameSize = bigEndian(frameHeader.substr(3, 3));
        } else {
            const std::string_view sizeField = frameHeader.substr(4, 4);
            frameSize = major == 3 ? bigEndian(sizeField) : syncsafe(sizeField);
            format = byteAt(frameHeader, 9);
        }
        if (frameSize == 0) break;  // padding
        const bool pastEnd = source.used() > areaSize || areaSize - source.used() < frameSize;
        if (pastEnd && !isKnownFrame(major, id)) break;

        const size_t fieldsSize = TRY(flagFieldsSize(major, format));
        if (frameSize < fieldsSize) return fail("frame too small for its flags");
        std::array<char, 5> fields{};
        TRY(source.read(fields.data(), fieldsSize));
        const uint64_t contentSize = frameSize - fieldsSize;
        const FrameKind kind = frameKind(id);
        const auto slot = kind == FrameKind::kText ? slotOf(major, id) : std::nullopt;
        if (slot && !texts[*slot]) {
            // The first frame of a value is the one content held.
            const std::string content = TRY(source.readContent(contentSize));
            texts[*slot] = content.empty()
                               ? std::string()
                               : TRY(decodeFrameText(byteAt(content, 0), content.substr(1)));
            continue;
        }
        ContentScan scan(source, contentSize);
        const Status verdict = TRY(checkContent(scan, kind));
        TRY(scan.finish());
        TRY(verdict);
    }
    return tagsFromTexts(texts);
}

Result<TrackTags> tagsFromDsf(ByteStream& stream) {
    std::array<char, 8> buf{};
    TRY(stream.readExact(buf.data(), 4));
    if (std::string_view(buf.data(), 4) != "DSD ") return fail("no DSD signature");
    TRY(stream.skip(16));  // chunk size and file size
    TRY(stream.readExact(buf.data(), 8));
    uint64_t offset = 0;
    for (size_t i = 8; i-- > 0;) offset = offset << 8 | static_cast<uint8_t>(buf[i]);
    TRY(stream.seekTo(offset));
    return tagsFromId3v2(stream);
}

}  // namespace shelver::metadata
