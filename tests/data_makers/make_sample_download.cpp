// Writes sample downloads for the demo, the benchmarks and the stress runs: a
// tagged FLAC album with companions, a tagged M4A album, a download without usable
// tags, MP3 downloads for the benchmarks, an album of large files, and a set of
// hostile downloads.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixtures/files.h"
#include "fixtures/flac_builder.h"
#include "fixtures/id3_builder.h"
#include "fixtures/mp4_builder.h"
#include "hostile_downloads.h"

namespace {

using shelver::testing::writeFile;

// Writes one kind of sample download into a directory named on the command line. main picks the
// maker by its first word; a maker fills tag specs in memory, lets the fixture builders turn them
// into bytes and writes these with writeFile. The makers share no state and talk only through the
// files they leave. Where a maker takes a variant, the text goes into a comment tag, the cover and
// the log, so two runs with different variants give the same names and album tags but different
// bytes.
void flacAlbum(const std::string& dir, const std::string& variant) {
    const char* titles[] = {"Hunter", "Jóga", "Unravel", "Bachelorette"};
    for (int i = 0; i < 4; ++i) {
        shelver::testing::FlacFile spec;
        spec.comments = {"TITLE=" + std::string(titles[i]),
                         "ALBUM=Homogenic",
                         "ARTIST=Björk",
                         "ALBUMARTIST=Björk",
                         "GENRE=Electronic/Pop",
                         "DATE=1997-09-22",
                         "TRACKNUMBER=" + std::to_string(i + 1),
                         "TRACKTOTAL=10"};
        // Different bytes for each variant of the same album.
        spec.comments.push_back("COMMENT=" + variant);
        spec.audioBytes = 64 * 1024;
        char name[64];
        std::snprintf(name, sizeof name, "/%02d - %s.flac", i + 1, titles[i]);
        writeFile(dir + name, shelver::testing::buildFlac(spec));
    }
    // The space after \xE0 matters: a hex escape takes in each hex digit that follows, so the "c"
    // of "cover" would become part of it if it came directly after.
    writeFile(dir + "/cover.jpg", "\xFF\xD8\xFF\xE0 sample cover " + variant);
    writeFile(dir + "/rip.log", "ripped with care " + variant + "\n");
    writeFile(dir + "/Scans/back.jpg", "\xFF\xD8\xFF\xE0 back " + variant);
}

void m4aAlbum(const std::string& dir) {
    namespace mp4 = shelver::testing::mp4;
    const char* titles[] = {"Intro", "Was It Worth It?"};
    for (int i = 0; i < 2; ++i) {
        mp4::Tags tags;
        tags.title = titles[i];
        tags.artist = "Zoë Keating";
        tags.albumArtist = "Zoë Keating";
        tags.album = "Into the Trees";
        tags.date = "2010";
        tags.track = static_cast<uint16_t>(i + 1);
        tags.trackCount = 2;
        tags.disc = 1;
        tags.discCount = 2;
        char name[64];
        // The disc is fixed at 1, which gives /1-01.m4a and /1-02.m4a. The tags say disc 1 of 2,
        // so the directory holds one disc of a larger set.
        std::snprintf(name, sizeof name, "/%d-%02d.m4a", 1, i + 1);
        writeFile(dir + name, mp4::buildM4a(tags));
    }
}

void untagged(const std::string& dir) {
    // Zero bytes alone carry neither a tag header nor an audio frame, so only the file's name says
    // MP3.
    writeFile(dir + "/track01.mp3", std::string(4096, '\0'));
    writeFile(dir + "/notes.txt", "recorded from the radio\n");
}

// COUNT MP3 files with ID3v2.3 tags (and a picture of PICTURE_KB when not 0),
// each followed by AUDIO_KB of audio left as a hole: tag reading never touches it.
void benchDownload(const std::string& dir, int count, size_t audioKb, size_t pictureKb) {
    // Counting from 1 lets i serve as track number and file name alike: the first file is
    // /00001.mp3. A count of 0 writes nothing.
    for (int i = 1; i <= count; ++i) {
        shelver::metadata::TrackTags tags;
        tags.Title = "Track " + std::to_string(i);
        tags.Album = "Benchmark Album";
        tags.Artist = "Benchmark Artist";
        tags.AlbumArtist = "Benchmark Artist";
        tags.Genre = "Ambient";
        tags.Year = 2024;
        tags.Track = i;
        tags.TrackCount = count;
        auto tag = shelver::testing::tagWithValues(3, tags);
        if (pictureKb > 0) {
            // The length must be given, because the text starts with a NUL and would otherwise end
            // up empty. The 14 bytes are the encoding, "image/jpeg" with its NUL (11), the picture
            // type and the NUL of an empty description.
            std::string apic("\0image/jpeg\0\x03\0", 14);
            apic.append(pictureKb * 1024, '\xAB');
            tag.frames.push_back(shelver::testing::rawFrame("APIC", apic));
        }
        char name[32];
        std::snprintf(name, sizeof name, "/%05d.mp3", i);
        const std::string path = dir + name;
        const std::string bytes = shelver::testing::buildId3v2(tag);
        writeFile(path, bytes);
        // Lengthens the file just written, so it has to come after writeFile. A tag of 300 bytes
        // with 4 KB of audio ends at 300 + 4096 = 4396 bytes.
        if (::truncate(path.c_str(), static_cast<off_t>(bytes.size() + audioKb * 1024)) != 0) {
            std::perror("truncate");
        }
    }
}

// A tagged FLAC album of `files` tracks of `megabytes` MiB each, a cover and a log; no
// subdirectory, so that the whole album can cross to another file system.
void largeAlbum(const std::string& dir, int megabytes, int files, const std::string& variant) {
    for (int i = 0; i < files; ++i) {
        shelver::testing::FlacFile spec;
        spec.comments = {"TITLE=Part " + std::to_string(i + 1),
                         "ALBUM=Long Sessions",
                         "ARTIST=The Large Ensemble",
                         "ALBUMARTIST=The Large Ensemble",
                         "DATE=2004",
                         "TRACKNUMBER=" + std::to_string(i + 1),
                         "COMMENT=" + variant};
        // The cast comes before the shift so that the shift is done in size_t: 2048 << 20 would no
        // longer fit an int. A size of 16 gives 16777216 bytes.
        spec.audioBytes = static_cast<size_t>(megabytes) << 20;
        char name[64];
        std::snprintf(name, sizeof name, "/%02d - Part %d.flac", i + 1, i + 1);
        writeFile(dir + name, shelver::testing::buildFlac(spec));
    }
    writeFile(dir + "/cover.jpg", "\xFF\xD8\xFF\xE0 large cover " + variant);
    writeFile(dir + "/rip.log", "ripped slowly " + variant + "\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: make-sample-download flac|m4a|untagged DIR [VARIANT]\n"
                     "       make-sample-download bench DIR COUNT AUDIO_KB PICTURE_KB\n"
                     "       make-sample-download large DIR SIZE_MB [FILES [VARIANT]]\n"
                     "       make-sample-download hostile DIR\n");
        return 2;
    }
    const std::string kind = argv[1];
    const std::string dir = argv[2];
    // The fourth word is a variant for flac only; large and bench read the same word again as a
    // number.
    const std::string variant = argc > 3 ? argv[3] : "";
    if (kind == "flac") {
        flacAlbum(dir, variant);
    } else if (kind == "m4a") {
        m4aAlbum(dir);
    } else if (kind == "untagged") {
        untagged(dir);
    } else if (kind == "large") {
        // Without further words this makes 4 files of 16 MiB each. atoi turns a word that is no
        // number into 0.
        const int megabytes = argc > 3 ? std::atoi(argv[3]) : 16;
        const int files = argc > 4 ? std::atoi(argv[4]) : 4;
        largeAlbum(dir, megabytes, files, argc > 5 ? argv[5] : "");
    } else if (kind == "hostile") {
        std::printf("%d\n", shelver::data_makers::writeHostileDownloads(dir));
    } else if (kind == "bench" && argc == 6) {
        // Reached only with exactly three words after DIR, so argv[3] to argv[5] exist here.
        benchDownload(dir, std::atoi(argv[3]), std::strtoul(argv[4], nullptr, 10),
                      std::strtoul(argv[5], nullptr, 10));
    } else {
        std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
        return 2;
    }
    return 0;
}
