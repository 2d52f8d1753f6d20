// Writes sample downloads for the demo and the stress runs: a tagged FLAC album
// with companions, a tagged M4A album, and a download without usable tags.
#include <cstdio>
#include <string>

#include "fixtures/files.h"
#include "fixtures/flac_builder.h"
#include "fixtures/mp4_builder.h"

namespace {

using shelver::testing::writeFile;

// Writes four of the ten tracks that TRACKTOTAL announces, plus companions, one of them in a
// subdirectory. The variant goes into the tracks and the companions, so two variants have the same
// names and album tags but different bytes.
void flacAlbum(const std::string& dir, const std::string& variant) {
    const char* titles[] = {"Hunter", "Jóga", "Unravel", "Bachelorette"};
    for (int i = 0; i < 4; ++i) {
        shelver::testing::FlacSpec spec;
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
        // Gives names such as "/01 - Hunter.flac". The longest title needs 23 characters, well
        // within the buffer; snprintf would cut a longer one and lose the extension.
        std::snprintf(name, sizeof name, "/%02d - %s.flac", i + 1, titles[i]);
        writeFile(dir + name, shelver::testing::buildFlac(spec));
    }
    writeFile(dir + "/cover.jpg", "\xFF\xD8\xFF\xE0 sample cover " + variant);
    writeFile(dir + "/rip.log", "ripped with care " + variant + "\n");
    // The blank after \xE0 is needed: a hex escape takes as many hex digits as follow, and "bac"
    // would be read as part of it.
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
        // The disc in the name is a constant and must be kept equal to tags.disc. The files are
        // "/1-01.m4a" and "/1-02.m4a", so titles come from the tags alone.
        std::snprintf(name, sizeof name, "/%d-%02d.m4a", 1, i + 1);
        writeFile(dir + name, mp4::buildM4a(tags));
    }
}

void untagged(const std::string& dir) {
    // The explicit length makes 4096 zero bytes; a plain literal would end at the first one.
    writeFile(dir + "/track01.mp3", std::string(4096, '\0'));
    writeFile(dir + "/notes.txt", "recorded from the radio\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make-sample-download flac|m4a|untagged DIR [VARIANT]\n");
        return 2;
    }
    const std::string kind = argv[1];
    const std::string dir = argv[2];
    // The variant is optional and affects only the flac kind.
    const std::string variant = argc > 3 ? argv[3] : "";
    if (kind == "flac") {
        flacAlbum(dir, variant);
    } else if (kind == "m4a") {
        m4aAlbum(dir);
    } else if (kind == "untagged") {
        untagged(dir);
    } else {
        std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
        return 2;
    }
    return 0;
}
