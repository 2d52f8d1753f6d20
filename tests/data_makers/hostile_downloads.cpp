// Hostile downloads for the stress runs. Every case is a directory of its own, so that one
// case's failure ("file already exists", a name the file system refuses) cannot hide another.
#include "hostile_downloads.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/files.h"
#include "fixtures/flac_builder.h"
#include "fixtures/id3_builder.h"
#include "fixtures/mp4_builder.h"
#include "fixtures/ogg_builder.h"
#include "metadata/track_tags.h"

namespace shelver::data_makers {

namespace {

using namespace std::string_literals;
using metadata::TrackTags;
using testing::writeFile;
namespace mp4 = testing::mp4;

std::string le32(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}

std::string be64(uint64_t v) {
    return mp4::be32(static_cast<uint32_t>(v >> 32)) + mp4::be32(static_cast<uint32_t>(v));
}

std::string repeat(std::string_view piece, size_t bytes) {
    std::string out;
    while (out.size() + piece.size() <= bytes) out += piece;
    return out;
}

// Text values that try to add directory levels, leave the root, or break names.
std::vector<std::pair<std::string, std::string>> hostileValues() {
    return {
        {"dotdot", ".."},
        {"deep-dotdot", "../../../../../../../../../tmp/tune-shelver-escaped"},
        {"slash", "/"},
        {"absolute", "/etc/cron.d/tune-shelver-escaped"},
        {"backslash", "\\..\\..\\..\\escaped"},
        {"dot", "."},
        {"nul", "a\0b/../../nul"s},
        {"nul-only", "\0\0\0"s},
        {"long-ascii", std::string(10240, 'x')},
        {"long-multibyte", repeat("\xC3\xB6", 10240)},
        {"long-dotdot", repeat("../", 10240)},
        {"invalid-utf8", "\xFF\xFE\xC0\xAF\xED\xA0\x80\xE2\x82"},
        {"overlong-dots", "\xC0\xAE\xC0\xAE\xC0\xAF\xE0\x80\xAE\xE0\x80\xAE"},
        {"control", "\x01\x07\x08\x1B[2J\r\n\t\x7F end"},
        {"bidi",
         "\xE2\x80\xAE"
         "gnp.exe\xE2\x80\xAC\xE2\x81\xA6x\xE2\x81\xA9\xE2\x80\x8F\xD8\x9C"},
        {"marked-dots", ".\xCC\x81.\xCC\x81"},
        {"stacked-marks", "a" + repeat("\xCC\x81", 120)},
        {"lookalike-separators", "\xEF\xBC\x8E\xEF\xBC\x8E\xEF\xBC\x8F\xE2\x88\x95\xE2\x81\x84"},
        {"template-syntax", "{{.Title}}{{printf \"%s\" .Album}}{{template \"libPath\"}}"},
        {"format-directives", "%s%n%x%99999999d%q%v"},
        {"spaces", "   "},
        {"dash", "-rf --no-preserve-root"},
        {"empty", ""},
    };
}

TrackTags allFields(const std::string& value) {
    TrackTags t;
    t.Title = t.Album = t.Artist = t.AlbumArtist = t.Composer = t.Genre = value;
    t.Year = 1999;
    t.Track = 1;
    t.TrackCount = 9;
    return t;
}

std::vector<std::string> vorbisFields(const TrackTags& t) {
    return {"TITLE=" + t.Title,
            "ALBUM=" + t.Album,
            "ARTIST=" + t.Artist,
            "ALBUMARTIST=" + t.AlbumArtist,
            "COMPOSER=" + t.Composer,
            "GENRE=" + t.Genre,
            "DATE=1999",
            "TRACKNUMBER=1",
            "TRACKTOTAL=9"};
}

// One audio file in the given tag format carrying the given values, and its extension.
struct Format {
    std::string name;
    std::string extension;
    std::function<std::string(const TrackTags&)> build;
};

std::vector<Format> formats() {
    return {
        {"id3v22", ".mp3", [](const TrackTags& t) { return testing::mp3WithValues(2, t, 4096); }},
        {"id3v23", ".mp3", [](const TrackTags& t) { return testing::mp3WithValues(3, t, 4096); }},
        {"id3v23-utf16", ".mp3",
         [](const TrackTags& t) {
             return testing::buildMp3(testing::buildId3v2(testing::tagWithValues(3, t, 1)), 4096);
         }},
        {"id3v24", ".mp3", [](const TrackTags& t) { return testing::mp3WithValues(4, t, 4096); }},
        {"id3v1", ".mp3",
         [](const TrackTags& t) {
             testing::Id3v1Tag v1;
             v1.title = t.Title;
             v1.artist = t.Artist;
             v1.album = t.Album;
             v1.year = "1999";
             v1.track = 1;
             return testing::buildMp3("", 4096, testing::buildId3v1(v1));
         }},
        {"dsf", ".dsf",
         [](const TrackTags& t) {
             return testing::buildDsf(testing::buildId3v2(testing::tagWithValues(4, t)), 4096);
         }},
        {"m4a", ".m4a",
         [](const TrackTags& t) {
             mp4::Tags m;
             m.title = t.Title;
             m.artist = t.Artist;
             m.album = t.Album;
             m.albumArtist = t.AlbumArtist;
             m.composer = t.Composer;
             m.genre = t.Genre;
             m.date = "1999";
             m.track = 1;
             m.trackCount = 9;
             return mp4::buildM4a(m);
         }},
        {"flac", ".flac",
         [](const TrackTags& t) {
             testing::FlacFile spec;
             spec.comments = vorbisFields(t);
             spec.audioBytes = 4096;
             return testing::buildFlac(spec);
         }},
        {"ogg-vorbis", ".ogg",
         [](const TrackTags& t) {
             testing::OggFile spec;
             spec.comments = vorbisFields(t);
             spec.audioBytes = 4096;
             return testing::buildOgg(spec);
         }},
        {"ogg-opus", ".opus",
         [](const TrackTags& t) {
             testing::OggFile spec;
             spec.codec = testing::OggCodec::kOpus;
             spec.comments = vorbisFields(t);
             spec.audioBytes = 4096;
             return testing::buildOgg(spec);
         }},
    };
}

std::string plainFlac(const std::string& title) {
    testing::FlacFile spec;
    spec.comments = {"TITLE=" + title,           "ALBUM=Plain Album", "ARTIST=Plain Artist",
                     "ALBUMARTIST=Plain Artist", "DATE=2001",         "TRACKNUMBER=1"};
    spec.audioBytes = 1024;
    return testing::buildFlac(spec);
}

// ---- Files whose length fields lie -------------------------------------------------------

std::string id3Lie(int version, std::optional<uint32_t> headerSize,
                   std::optional<uint32_t> titleFrameSize) {
    testing::Id3v2Tag tag = testing::tagWithValues(version, allFields("Lying Frame"));
    tag.declaredSize = headerSize;
    if (titleFrameSize) tag.frames.front().declaredSize = titleFrameSize;
    return testing::buildMp3(testing::buildId3v2(tag), 4096);
}

std::string dsfWithPointer(uint64_t pointer, std::optional<uint64_t> total = std::nullopt) {
    std::string file =
        testing::buildDsf(testing::buildId3v2(testing::tagWithValues(3, allFields("Dsf"))), 4096);
    auto put = [&](size_t at, uint64_t v) {
        for (int i = 0; i < 8; ++i) file[at + i] = static_cast<char>(v >> (8 * i));
    };
    put(20, pointer);
    if (total) put(12, *total);
    return file;
}

std::string ilstItems() {
    std::string ilst;
    for (const mp4::Item& i : mp4::itemsFor({.title = "Lying Atom",
                              .artist = "Liar",
                              .album = "Lies",
                              .albumArtist = "Liar",
                              .track = 1}))
        ilst += mp4::item(i.code, i.dataClass, i.value);
    return ilst;
}

// ftyp, then a moov header with the given 32-bit size over real content, then media data.
std::string m4aWithMoovSize(uint32_t size) {
    const std::string moov = mp4::moovWithItems(ilstItems());
    return mp4::ftyp() + mp4::be32(size) + moov.substr(4) + mp4::atom("mdat", std::string(16, 0));
}

std::string m4aWithLargeMoovSize(uint64_t size) {
    const std::string moov = mp4::moovWithItems(ilstItems());
    return mp4::ftyp() + mp4::be32(1) + "moov" + be64(size) + moov.substr(8);
}

// An item whose data atom claims the given size.
std::string m4aWithDataSize(uint32_t size) {
    const std::string data =
        mp4::be32(size) + "data" + std::string(1, '\0') + "\0\0\x01"s + mp4::be32(0) + "Lying Data";
    const std::string title = mp4::atom(mp4::kTitle, data);
    return mp4::ftyp() + mp4::moovWithItems(title + ilstItems()) +
           mp4::atom("mdat", std::string(16, 0));
}

// depth atoms of the given type, each holding the next; the innermost is empty.
std::string nestedAtoms(std::string_view type, size_t depth) {
    std::string out;
    out.reserve(depth * 8);
    for (size_t i = 0; i < depth; ++i)
        out += mp4::be32(static_cast<uint32_t>(8 * (depth - i))) + std::string(type);
    return out;
}

std::string m4aDeepMoov(size_t depth) {
    return mp4::ftyp() + nestedAtoms("moov", depth) + mp4::atom("mdat", std::string(16, 0));
}

std::string m4aDeepIlst(std::string_view type, size_t depth) {
    // moov > udta > meta > ilst > item holding depth nested atoms.
    const std::string inner = nestedAtoms(type, depth);
    const std::string title =
        mp4::be32(static_cast<uint32_t>(8 + inner.size())) + std::string(mp4::kTitle) + inner;
    return mp4::ftyp() + mp4::moovWithItems(title + ilstItems()) +
           mp4::atom("mdat", std::string(16, 0));
}

std::string flacWithCommentBody(const std::string& body, std::optional<uint32_t> blockLength) {
    std::string out =
        "fLaC" + testing::flacBlock(testing::FlacBlockType::kStreamInfo, testing::flacStreamInfo(),
                                    testing::LastBlock::kNo);
    std::string block =
        testing::flacBlock(testing::FlacBlockType::kVorbisComment, body, testing::LastBlock::kYes);
    if (blockLength) {
        block[1] = static_cast<char>(*blockLength >> 16);
        block[2] = static_cast<char>(*blockLength >> 8);
        block[3] = static_cast<char>(*blockLength);
    }
    return out + block + testing::flacAudio(4096);
}

const std::vector<std::string> kGoodComments = {"TITLE=Lying Comment", "ALBUM=Lies", "ARTIST=Liar",
                                                "ALBUMARTIST=Liar"};

// A comment list: vendor length, vendor, count, then each (length, bytes); any field may lie.
std::string commentList(uint32_t vendorLength, uint32_t count,
                        std::optional<uint32_t> firstLength) {
    std::string out = le32(vendorLength) + "vendor" + le32(count);
    for (size_t i = 0; i < kGoodComments.size(); ++i) {
        const uint32_t len =
            i == 0 && firstLength ? *firstLength : static_cast<uint32_t>(kGoodComments[i].size());
        out += le32(len) + kGoodComments[i];
    }
    return out;
}

std::string flacManyPadding(size_t blocks) {
    std::string out =
        "fLaC" + testing::flacBlock(testing::FlacBlockType::kStreamInfo, testing::flacStreamInfo(),
                                    testing::LastBlock::kNo);
    for (size_t i = 0; i < blocks; ++i)
        out += testing::flacBlock(testing::FlacBlockType::kPadding, "", testing::LastBlock::kNo);
    out += testing::flacBlock(testing::FlacBlockType::kVorbisComment,
                              testing::vorbisCommentList(kGoodComments), testing::LastBlock::kYes);
    return out + testing::flacAudio(1024);
}

std::string flacLyingPicture() {
    std::string picture = testing::flacPictureStructure({});
    // The MIME type's length field (after the 4-byte picture type) claims 4 GiB.
    for (int i = 4; i < 8; ++i) picture[i] = '\xFF';
    std::string out =
        "fLaC" + testing::flacBlock(testing::FlacBlockType::kStreamInfo, testing::flacStreamInfo(),
                                    testing::LastBlock::kNo);
    out += testing::flacBlock(testing::FlacBlockType::kPicture, picture, testing::LastBlock::kNo);
    out += testing::flacBlock(testing::FlacBlockType::kVorbisComment,
                              testing::vorbisCommentList(kGoodComments), testing::LastBlock::kYes);
    return out + testing::flacAudio(1024);
}

std::string oggWithCommentPacket(testing::OggCodec codec, const std::string& list) {
    std::vector<testing::OggPacket> packets;
    if (codec == testing::OggCodec::kVorbis) {
        packets = {{testing::vorbisIdPacket()},
                   {"\x03vorbis" + list + "\x01", testing::PageBreak::kNo},
                   {testing::vorbisSetupPacket()},
                   {std::string(4096, '\x55')}};
    } else {
        packets = {{testing::opusHeadPacket()}, {"OpusTags" + list}, {std::string(4096, '\x55')}};
    }
    return testing::joinPages(testing::oggPages(0x0BADF00D, packets));
}

// A comment packet that continues over page after page and never ends.
std::string oggEndlessPacket(size_t pages) {
    std::string out = testing::joinPages(testing::oggPages(7, {{testing::vorbisIdPacket()}}));
    const std::string start = "\x03vorbis" + le32(0xFFFFFFF0u) + std::string(255 - 11, 'v');
    for (size_t i = 0; i < pages; ++i) {
        testing::OggPage page;
        page.flags = i == 0 ? 0 : testing::kOggContinued;
        page.serial = 7;
        page.sequence = static_cast<uint32_t>(i + 1);
        page.granule = ~uint64_t{0};
        page.lacing = {255};
        page.body = i == 0 ? start : std::string(255, 'v');
        out += testing::oggPageBytes(page);
    }
    return out;
}

// A page whose segment table promises more than the file holds.
std::string oggTruncatedPage() {
    testing::OggPage page;
    page.flags = testing::kOggFirstPage;
    page.serial = 9;
    page.lacing = std::vector<uint8_t>(255, 255);
    page.body = testing::vorbisIdPacket();
    std::string bytes = testing::oggPageBytes(page);
    return bytes;
}

std::vector<std::pair<std::string, std::pair<std::string, std::string>>> lyingFiles() {
    using testing::OggCodec;
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> out;
    auto add = [&](std::string name, std::string ext, std::string bytes) {
        out.push_back({std::move(name), {std::move(ext), std::move(bytes)}});
    };
    add("id3v23-header-256mib", ".mp3", id3Lie(3, 0x0FFFFFFF, std::nullopt));
    add("id3v23-frame-4gib", ".mp3", id3Lie(3, std::nullopt, 0xFFFFFFFF));
    add("id3v23-frame-negative", ".mp3", id3Lie(3, std::nullopt, 0x80000000));
    add("id3v24-frame-256mib", ".mp3", id3Lie(4, std::nullopt, 0x0FFFFFFF));
    add("id3v22-frame-16mib", ".mp3", id3Lie(2, std::nullopt, 0xFFFFFF));
    {
        testing::Id3v2Tag tag = testing::tagWithValues(4, allFields("Extended"));
        tag.extendedHeader = "\x7F\x7F\x7F\x7F\x01\x00"s;
        add("id3v24-extended-header-256mib", ".mp3",
            testing::buildMp3(testing::buildId3v2(tag), 4096));
    }
    {
        testing::Id3v2Tag tag = testing::tagWithValues(3, allFields("Extended"));
        tag.extendedHeader = "\xFF\xFF\xFF\xFF\x00\x00"s;
        add("id3v23-extended-header-4gib", ".mp3",
            testing::buildMp3(testing::buildId3v2(tag), 4096));
    }
    {
        // Compressed and with a data length indicator that claims 256 MiB.
        testing::Id3v2Tag tag = testing::tagWithValues(4, allFields("Compressed"));
        tag.frames.front().formatFlags = 0x09;
        tag.frames.front().content =
            "\x7F\x7F\x7F\x7F"
            "\x78\x9C garbage"s;
        add("id3v24-compressed-256mib", ".mp3", testing::buildMp3(testing::buildId3v2(tag), 4096));
    }
    {
        testing::Id3v2Tag tag = testing::tagWithValues(3, allFields("Many Frames"));
        for (int i = 0; i < 100000; ++i) tag.frames.push_back(testing::rawFrame("TXXX", "\x00"s));
        add("id3v23-100000-frames", ".mp3", testing::buildMp3(testing::buildId3v2(tag), 1024));
    }
    {
        testing::Id3v2Tag tag(3, {testing::rawFrame("TIT2", std::string(8192, '\xFF'))});
        tag.unsynchronise = true;
        add("id3v23-unsync-ff", ".mp3", testing::buildMp3(testing::buildId3v2(tag), 1024));
    }
    add("dsf-pointer-max", ".dsf", dsfWithPointer(~uint64_t{0}));
    add("dsf-pointer-negative", ".dsf", dsfWithPointer(uint64_t{1} << 63));
    add("dsf-pointer-to-header", ".dsf", dsfWithPointer(0));
    add("dsf-total-4gib", ".dsf", dsfWithPointer(28 + 52 + 12 + 4096, uint64_t{1} << 32));
    add("m4a-moov-4gib", ".m4a", m4aWithMoovSize(0xFFFFFFFF));
    add("m4a-moov-negative", ".m4a", m4aWithMoovSize(0x80000000));
    add("m4a-moov-size-0", ".m4a", m4aWithMoovSize(0));
    add("m4a-moov-size-1-no-64", ".m4a", mp4::ftyp() + mp4::be32(1) + "moov");
    add("m4a-moov-size-4", ".m4a", m4aWithMoovSize(4));
    add("m4a-moov-64bit-max", ".m4a", m4aWithLargeMoovSize(~uint64_t{0}));
    add("m4a-moov-64bit-negative", ".m4a", m4aWithLargeMoovSize(uint64_t{1} << 63));
    add("m4a-moov-64bit-below-header", ".m4a", m4aWithLargeMoovSize(3));
    add("m4a-data-4gib", ".m4a", m4aWithDataSize(0xFFFFFFFF));
    add("m4a-data-size-8", ".m4a", m4aWithDataSize(8));
    add("m4a-data-size-0", ".m4a", m4aWithDataSize(0));
    add("m4a-nested-moov-100000", ".m4a", m4aDeepMoov(100000));
    add("m4a-nested-udta-100000", ".m4a", m4aDeepIlst("udta", 100000));
    add("m4a-nested-data-100000", ".m4a", m4aDeepIlst("data", 100000));
    add("flac-comment-block-16mib", ".flac",
        flacWithCommentBody(testing::vorbisCommentList(kGoodComments), 0xFFFFFF));
    add("flac-vendor-4gib", ".flac",
        flacWithCommentBody(commentList(0xFFFFFFFF, 4, std::nullopt), std::nullopt));
    add("flac-count-4gib", ".flac",
        flacWithCommentBody(commentList(6, 0xFFFFFFFF, std::nullopt), std::nullopt));
    add("flac-comment-4gib", ".flac",
        flacWithCommentBody(commentList(6, 4, 0xFFFFFFFF), std::nullopt));
    add("flac-comment-negative", ".flac",
        flacWithCommentBody(commentList(6, 4, 0x80000000), std::nullopt));
    add("flac-100000-padding-blocks", ".flac", flacManyPadding(100000));
    add("flac-picture-mime-4gib", ".flac", flacLyingPicture());
    add("ogg-vendor-4gib", ".ogg",
        oggWithCommentPacket(OggCodec::kVorbis, commentList(0xFFFFFFFF, 4, std::nullopt)));
    add("ogg-count-4gib", ".ogg",
        oggWithCommentPacket(OggCodec::kVorbis, commentList(6, 0xFFFFFFFF, std::nullopt)));
    add("ogg-comment-negative", ".ogg",
        oggWithCommentPacket(OggCodec::kVorbis, commentList(6, 4, 0x80000000)));
    add("opus-comment-4gib", ".opus",
        oggWithCommentPacket(OggCodec::kOpus, commentList(6, 4, 0xFFFFFFFF)));
    add("opus-count-4gib", ".opus",
        oggWithCommentPacket(OggCodec::kOpus, commentList(6, 0xFFFFFFFF, std::nullopt)));
    add("ogg-endless-packet-2mib", ".ogg", oggEndlessPacket(8000));
    add("ogg-truncated-page", ".ogg", oggTruncatedPage());
    return out;
}

// Companion names that clean to "." or "..", to nothing, or to one another.
std::vector<std::pair<std::string, std::string>> hostileCompanionNames() {
    return {
        {"mark-dotdot", "\xCC\x81.."},      {"mark-dot", "\xCC\x81."},
        {"mark-only", "\xCC\x81"},          {"marks-dotdot-marks", "\xCC\x81.\xCC\x81.\xCC\x81"},
        {"backslash-dotdot", "..\\..\\x"},  {"invalid-utf8", "\xFF\xFE.jpg"},
        {"control", "\x1B[31mred\r\n.txt"}, {"bidi", "\xE2\x80\xAEgpj.exe"},
    };
}

}  // namespace

int writeHostileDownloads(const std::string& dir) {
    int cases = 0;

    // Hostile values in every text field, one download per format and value.
    for (const Format& f : formats()) {
        for (const auto& [name, value] : hostileValues()) {
            const std::string d = dir + "/text-" + f.name + "-" + name;
            // ID3v1 has no album artist: a plain file provides the album tags there.
            if (f.name == "id3v1") writeFile(d + "/00 plain.flac", plainFlac("Plain"));
            writeFile(d + "/01 track" + f.extension, f.build(allFields(value)));
            writeFile(d + "/cover.jpg", "\xFF\xD8\xFF\xE0 cover " + name);
            ++cases;
        }
    }

    // Titles that clean to the same name: the second of them must be refused, not overwrite.
    for (const Format& f : formats()) {
        if (f.name == "id3v1") continue;
        const std::string d = dir + "/collide-" + f.name;
        const char* titles[] = {"AC/DC", "AC:DC", "AC\\DC", "AC?DC",
                                "\xC3\x81"
                                "C|DC"};
        int i = 0;
        for (const char* title : titles) {
            TrackTags t = allFields("Collide");
            t.Title = title;
            writeFile(d + "/" + std::to_string(++i) + f.extension, f.build(t));
        }
        ++cases;
    }

    // Companion names that clean to the same text.
    {
        const std::string d = dir + "/collide-companions";
        writeFile(d + "/01.flac", plainFlac("Companions"));
        for (const char* name : {"cover?.jpg", "cover*.jpg", "cover:.jpg", "cove\xCC\x81r_.jpg"})
            writeFile(d + "/" + name, std::string("companion ") + name);
        ++cases;
    }

    // Hostile companion names, after a moved file and after a hidden file that gives the
    // album tags (then the album's directory does not exist yet).
    for (const auto& [name, fileName] : hostileCompanionNames()) {
        const std::string d = dir + "/companion-" + name;
        writeFile(d + "/01.flac", plainFlac("Companion"));
        writeFile(d + "/" + fileName, "companion " + name);
        const std::string h = dir + "/companion-hidden-anchor-" + name;
        writeFile(h + "/.anchor.flac", plainFlac("Hidden Anchor"));
        writeFile(h + "/" + fileName, "companion " + name);
        cases += 2;
    }

    // Length fields that lie.
    for (const auto& [name, file] : lyingFiles()) {
        const std::string d = dir + "/lie-" + name;
        writeFile(d + "/01 track" + file.first, file.second);
        writeFile(d + "/cover.jpg", "\xFF\xD8\xFF\xE0 cover " + name);
        ++cases;
    }

    // Truthful but large values: 16 MiB pictures and comments, bigger than the reader's
    // one-piece read.
    {
        const std::string big((size_t{16} << 20) - 4096, 'P');
        auto write = [&](const std::string& name, const std::string& file) {
            writeFile(dir + "/big-" + name + "/01 track" + file.substr(0, file.find('|')),
                      file.substr(file.find('|') + 1));
            ++cases;
        };
        testing::Id3v2Tag tag = testing::tagWithValues(3, allFields("Big Picture"));
        tag.frames.push_back(testing::rawFrame("APIC", "\x00image/jpeg\x00\x03\x00"s + big));
        write("id3v23-picture-16mib", ".mp3|" + testing::buildMp3(testing::buildId3v2(tag), 1024));
        testing::FlacFile flac;
        flac.comments = vorbisFields(allFields("Big Picture"));
        flac.picture = testing::FlacPicture{};
        flac.picture->data = big.substr(0, (size_t{1} << 24) - 256);
        write("flac-picture-16mib", ".flac|" + testing::buildFlac(flac));
        mp4::M4aOptions m4a;
        m4a.items = mp4::itemsFor({.title = "Big Picture",
                                   .artist = "Big",
                                   .album = "Big",
                                   .albumArtist = "Big",
                                   .track = 1});
        m4a.items.push_back({std::string(mp4::kCover), mp4::kJpeg, big});
        write("m4a-cover-16mib", ".m4a|" + mp4::buildM4a(m4a));
        testing::FlacPicture picture;
        picture.data = big;
        for (testing::OggCodec codec : {testing::OggCodec::kVorbis, testing::OggCodec::kOpus}) {
            testing::OggFile ogg;
            ogg.codec = codec;
            ogg.comments = vorbisFields(allFields("Big Picture"));
            ogg.comments.push_back(testing::pictureComment(picture));
            ogg.audioBytes = 4096;
            write(codec == testing::OggCodec::kVorbis ? "ogg-picture-16mib" : "opus-picture-16mib",
                  (codec == testing::OggCodec::kVorbis ? ".ogg|" : ".opus|") +
                      testing::buildOgg(ogg));
        }
    }

    // A huge file that is mostly a hole, its items behind 5 GiB of media data.
    {
        const std::string d = dir + "/large-m4a-items-after-5gib";
        mp4::M4aOptions options;
        options.items = mp4::itemsFor({.title = "Behind The Data",
                                       .artist = "Far",
                                       .album = "Away",
                                       .albumArtist = "Far",
                                       .track = 1});
        options.mediaDataSize = uint64_t{5} << 30;
        options.moov = mp4::MoovPlace::kAfterMediaData;
        testing::makeDirs(d);
        mp4::writeM4a(d + "/01.m4a", options);
        ++cases;
    }
    return cases;
}

}  // namespace shelver::data_makers
