/*
 * Builds the table of download trees that end-to-end checks run, with the settings and the
 * expected outcome of each. An entry holds a builder that writes its files below a root given
 * later, so the table itself touches no disk. Texts that mention the tree carry "@" until the root
 * is known: scenarioSettings() replaces it in the two directory settings, while an entry's error
 * has to go through inTree() with the same root before it matches real output. A check therefore
 * picks an entry, calls its builder on a root, takes the settings for that root and compares the
 * outcome with the error and with scanLines().
 */
#include "scenarios.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "fixtures/flac_builder.h"
#include "fixtures/id3_builder.h"
#include "fixtures/sample_track.h"

namespace shelver::testing {

namespace {

// The target need not exist, since symlink() only stores the text. ASSERT_EQ requires a function
// returning void and, on failure, leaves only this helper: the builder that called it carries on.
void symlinkTo(const std::string& target, const std::string& link) {
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

// Designated initializers must follow the order in which Scenario declares its fields. A field
// left out keeps its default, so an entry without .error expects success, and one without
// templates files its tracks by kPath and kFile.
std::vector<Scenario> makeScenarios() {
    return {
        Scenario{.name = "TaggedAlbumWithCompanionsAndAHiddenFile",
                 .build =
                     [](const std::string& root) {
                         writeMp3(root + "/dl/Album/01.mp3", albumTrack("Hunter", 1));
                         writeMp3(root + "/dl/Album/02.mp3", albumTrack("Jóga", 2));
                         // Tagged like its neighbours, so only the leading dot of the name sets it
                         // apart.
                         writeMp3(root + "/dl/Album/.hidden.mp3", albumTrack("Hidden", 9));
                         writeFile(root + "/dl/Album/cover.jpg", "jpeg");
                         writeFile(root + "/dl/Album/Scans/back.jpg", "back");
                     }},
        Scenario{.name = "TwoFilesShareADestination",
                 .build =
                     [](const std::string& root) {
                         metadata::TrackTags other = albumTrack("Same", 1);
                         // Neither default template uses the genre: both files come out as "01
                         // Same.mp3" while their bytes differ, and that makes the clash an error.
                         other.Genre = "Other bytes";
                         writeMp3(root + "/dl/Album/01.mp3", albumTrack("Same", 1));
                         writeMp3(root + "/dl/Album/01 again.mp3", other);
                         writeFile(root + "/dl/Album/cover.jpg", "jpeg");
                         writeFile(root + "/dl/Album/Scans/back.jpg", "back");
                     },
                 .error = "file already exists: @/" + kAlbumDir + "/01 Same.mp3"},
        Scenario{.name = "TwoIdenticalFilesShareADestination",
                 .build =
                     [](const std::string& root) {
                         // The same tags under two source names, this time with no difference in
                         // genre. No error is set, so sharing a destination must not fail the run
                         // here.
                         writeMp3(root + "/dl/Album/01.mp3", albumTrack("Same", 1));
                         writeMp3(root + "/dl/Album/01 again.mp3", albumTrack("Same", 1));
                         writeFile(root + "/dl/Album/cover.jpg", "jpeg");
                     }},
        Scenario{.name = "TwoTracksWhoseTagsGiveOneName",
                 .build =
                     [](const std::string& root) {
                         // Tracks 1 and 2 differ, but the file template prints the title alone, so
                         // both become Same.mp3. The constant path template "x" puts the album in
                         // lib/x.
                         writeMp3(root + "/dl/Album/01.mp3", albumTrack("Same", 1));
                         writeMp3(root + "/dl/Album/02.mp3", albumTrack("Same", 2));
                     },
                 .error = "file already exists: @/lib/x/Same.mp3",
                 .fileTemplate = "{{.Title}}",
                 .pathTemplate = "x"},
        Scenario{.name = "AnAlbumAlreadyInTheLibrary",
                 .build =
                     [](const std::string& root) {
                         writeMp3(root + "/dl/Album/01.mp3", albumTrack("Hunter", 1));
                         writeMp3(root + "/dl/Album/02.mp3", albumTrack("Joga", 2));
                         writeFile(root + "/dl/Album/cover.jpg", "new");
                         // Takes the name of the second track only: Hunter.mp3 is free in lib/x,
                         // and the expected error names Joga.mp3.
                         writeFile(root + "/lib/x/Joga.mp3", "the copy filed before");
                     },
                 .error = "file already exists: @/lib/x/Joga.mp3",
                 .fileTemplate = "{{.Title}}",
                 .pathTemplate = "x"},
        Scenario{.name = "ADestinationAlreadyInTheLibrary",
                 .build =
                     [](const std::string& root) {
                         writeMp3(root + "/dl/Album/01.mp3", albumTrack("Hunter", 1));
                         // The cover goes beside the old one, the notes are filed already.
                         writeFile(root + "/dl/Album/cover.jpg", "new");
                         writeFile(root + "/dl/Album/notes.txt", "notes");
                         // kAlbumDir has no leading slash and already starts with "lib", so it is
                         // joined to the root and not to the library root. It matches the run's
                         // destination only while the entry keeps the default path template and
                         // library root.
                         writeFile(root + "/" + kAlbumDir + "/cover.jpg", "old");
                         writeFile(root + "/" + kAlbumDir + "/notes.txt", "notes");
                     }},
        Scenario{.name = "AnAlbumInPiecesWithADirectoryToMerge",
                 .build =
                     [](const std::string& root) {
                         // No track lies directly in Album here; the whole content is below CD2.
                         // The default templates don't print the disc, so it leaves the track's
                         // name at "02 Joga.mp3".
                         metadata::TrackTags second = albumTrack("Joga", 2);
                         second.Disc = 2;
                         writeMp3(root + "/dl/Album/CD2/02.mp3", second);
                         writeFile(root + "/dl/Album/CD2/cover.jpg", "cover");
                         // The two Scans directories overlap in one name with different bytes
                         // ("back 2" against "back 1"), while front.jpg exists only in the
                         // download. The cover is the same on both sides.
                         writeFile(root + "/dl/Album/CD2/Scans/back.jpg", "back 2");
                         writeFile(root + "/dl/Album/CD2/Scans/front.jpg", "front");
                         writeFile(root + "/" + kAlbumDir + "/cover.jpg", "cover");
                         writeFile(root + "/" + kAlbumDir + "/Scans/back.jpg", "back 1");
                     }},
        Scenario{.name = "ACompanionAlreadyInTheLibraryAndInItsSubfolder",
                 .build =
                     [](const std::string& root) {
                         writeMp3(root + "/dl/Album/01.mp3", albumTrack("Hunter", 1));
                         // Three covers with three different contents. The name is taken in lib/x
                         // and again in lib/x/Album, the subfolder named after the download, and
                         // the expected error names the second place.
                         writeFile(root + "/dl/Album/cover.jpg", "new");
                         writeFile(root + "/lib/x/cover.jpg", "old");
                         writeFile(root + "/lib/x/Album/cover.jpg", "older");
                     },
                 .error = "file already exists: @/lib/x/Album/cover.jpg",
                 .fileTemplate = "{{.Title}}",
                 .pathTemplate = "x"},
        Scenario{.name = "ACompanionNamedLikeAFileOfTheFirstPass",
                 .build =
                     [](const std::string& root) {
                         // The title "notes" turns this track into lib/x/notes.mp3, the very name
                         // the untagged notes.mp3 would take. The built tree has no such file yet:
                         // the name is taken only by the run's own first move, and the copy in
                         // lib/x/Album blocks the subfolder as well.
                         writeMp3(root + "/dl/Album/01.mp3", albumTrack("notes", 1));
                         writeFile(root + "/dl/Album/notes.mp3", "no tags in here");
                         writeFile(root + "/lib/x/Album/notes.mp3", "other bytes");
                     },
                 .error = "file already exists: @/lib/x/Album/notes.mp3",
                 .fileTemplate = "{{.Title}}",
                 .pathTemplate = "x"},
        Scenario{.name = "ACompanionDirectoryOntoAFile",
                 .build =
                     [](const std::string& root) {
                         writeMp3(root + "/dl/Album/01.mp3", albumTrack("Hunter", 1));
                         writeFile(root + "/dl/Album/Scans/back.jpg", "back");
                         // A directory can't be merged into a file, so Scans can't go to
                         // lib/x/Scans. The subfolder lib/x/Album is a file too, and creating it
                         // gives the expected mkdir error.
                         writeFile(root + "/lib/x/Scans", "a file");
                         writeFile(root + "/lib/x/Album", "a file where the subfolder goes");
                     },
                 .error = "mkdir @/lib/x/Album: not a directory",
                 .fileTemplate = "{{.Title}}",
                 .pathTemplate = "x"},
        Scenario{.name = "ACompanionNamedLikeADirectoryTheRunCreates",
                 .build =
                     [](const std::string& root) {
                         metadata::TrackTags disc1 = albumTrack("Hunter", 1);
                         // The file template prints the disc, so the track goes to CD1/Hunter.mp3
                         // and the run creates a directory CD1 in the album. The plain file CD1
                         // from the download then meets that directory, and the run must still
                         // succeed.
                         disc1.Disc = 1;
                         writeMp3(root + "/dl/Album/01.mp3", disc1);
                         writeFile(root + "/dl/Album/CD1", "a file named like the disc folder");
                     },
                 .fileTemplate = "CD{{.Disc}}/{{.Title}}"},
        Scenario{.name = "AFileInTheParentChain",
                 .build =
                     [](const std::string& root) {
                         writeMp3(root + "/dl/Album/01.mp3", albumTrack("Hunter", 1));
                         // The default path template gives Bjork/Homogenic (1997), so this file
                         // blocks the parent of the album directory. The error names the parent,
                         // the first directory that can't be made.
                         writeFile(root + "/lib/Bjork", "a file where a directory should be");
                     },
                 .error = "mkdir @/lib/Bjork: not a directory"},
        Scenario{.name = "AFileWhereTheAlbumDirectoryGoes",
                 .build =
                     [](const std::string& root) {
                         writeMp3(root + "/dl/Album/01.mp3", albumTrack("Hunter", 1));
                         // With the path template "x" the album directory is a single level, so
                         // the file blocks that directory itself and not a parent.
                         writeFile(root + "/lib/x", "a file where the album directory goes");
                     },
                 .error = "mkdir @/lib/x: not a directory",
                 .fileTemplate = "{{.Title}}",
                 .pathTemplate = "x"},
        Scenario{.name = "AnEarlierMoveMakesAFileOfALaterParent",
                 .build =
                     [](const std::string& root) {
                         // 01 (no extension) becomes ".../cover"; 02 needs ".../cover/" as a
                         // directory.
                         writeMp3(root + "/dl/Album/01", albumTrack("cover", 1));
                         // Only this track meets "eq .Track 2": its template gives "cover/Joga",
                         // while track 1 gives plain "cover".
                         writeMp3(root + "/dl/Album/02.mp3", albumTrack("Joga", 2));
                     },
                 .error = "mkdir @/" + kAlbumDir + "/cover: not a directory",
                 .fileTemplate = "{{if eq .Track 2}}cover/{{end}}{{.Title}}"},
        Scenario{.name = "ALibraryRootInsideTheDownload",
                 .build =
                     [](const std::string& root) {
                         // The library root is set to a directory inside the download. The error
                         // is expected before any scan line, hence Scan::kNone.
                         writeMp3(root + "/dl/Album/01.mp3", albumTrack("Hunter", 1));
                     },
                 .error = "download directory dl/Album contains LIBRARY_ROOT @/dl/Album/lib",
                 .libraryRoot = "@/dl/Album/lib",
                 .scan = Scan::kNone},
        Scenario{.name = "AFileTemplateThatLeadsBackIntoTheDownload",
                 .build =
                     [](const std::string& root) {
                         // The directory pass 1 creates inside the download is a companion
                         // in pass 2, and follows the album with the file in it.
                         writeMp3(root + "/dl/Album/01.mp3", albumTrack("Hunter", 1));
                         // The album directory lib/Bjork/Homogenic (1997) is three levels below
                         // the root, so the three "../" of the template lead back to the root and
                         // the track lands in dl/Album/back. Another path template or library root
                         // would need another number of "../".
                         writeFile(root + "/dl/Album/cover.jpg", "jpeg");
                     },
                 .fileTemplate = "../../../dl/Album/back/{{.Title}}"},
        Scenario{.name = "AFileTemplateThatLeadsIntoAMovedDirectory",
                 .build =
                     [](const std::string& root) {
                         // Pass 1 puts a file into Scans, which pass 2 then moves whole:
                         // the file must follow, and a later name inside it is taken.
                         writeMp3(root + "/dl/Album/01.mp3", albumTrack("Hunter", 1));
                         writeMp3(root + "/dl/Album/02.mp3", albumTrack("Joga", 2));
                         writeFile(root + "/dl/Album/Scans/back.jpg", "back");
                         // Blocks the place Scans would move to, and the file named Album below
                         // blocks the subfolder that would take it instead. The error therefore
                         // names the subfolder.
                         writeFile(root + "/" + kAlbumDir + "/Scans", "a file in the way");
                         writeFile(root + "/" + kAlbumDir + "/Album", "and one in the subfolder's");
                     },
                 .error = "mkdir @/" + kAlbumDir + "/Album: not a directory",
                 .fileTemplate = "../../../dl/Album/Scans/{{.Title}}"},
        Scenario{.name = "AnUntaggedDownload",
                 .build =
                     [](const std::string& root) {
                         // 4096 zero bytes: a file with an audio extension and no tags. The count
                         // constructor is needed because a "\0" literal would give an empty
                         // string.
                         writeFile(root + "/dl/Album/track01.mp3", std::string(4096, '\0'));
                         writeFile(root + "/dl/Album/notes.txt", "from the radio");
                         writeMp3(root + "/dl/Album/CD2/01.mp3", albumTrack("In CD2", 1), 0);
                     },
                 .scan = Scan::kNoTags},
        Scenario{.name = "AnUntaggedDownloadWhoseNameIsTaken",
                 .build =
                     [](const std::string& root) {
                         writeFile(root + "/dl/Album/notes.txt", "from the radio");
                         // An empty directory is enough to take the name: the expected error is
                         // about untagged/Album itself, not about a file in it.
                         makeDirs(root + "/untagged/Album");
                     },
                 .error = "file already exists: @/untagged/Album",
                 .scan = Scan::kNoTags},
        Scenario{
            .name = "AHoldingRootInsideTheDownload",
            .build =
                [](const std::string& root) {
                    // Although this download has no tagged file, the expected outcome is
                    // Scan::kNone and not kNoTags: the holding root is refused before the scan.
                    writeFile(root + "/dl/Album/notes.txt", "from the radio");
                },
            .error = "download directory dl/Album contains LIBRARY_NOTAGS_ROOT @/dl/Album/untagged",
            .notagsRoot = "@/dl/Album/untagged",
            .scan = Scan::kNone},
        Scenario{.name = "ABrokenFileTemplate",
                 .build =
                     [](const std::string& root) {
                         // The scan stays at its default kTags, so the run logs that it found tags
                         // before it fails on the template, which lacks its closing braces.
                         writeMp3(root + "/dl/Album/01.mp3", albumTrack("Hunter", 1));
                         writeFile(root + "/dl/Album/cover.jpg", "jpeg");
                     },
                 .error = "LIBRARY_FILETEMPLATE_FILE: template: line 1: unclosed action",
                 .fileTemplate = "{{.Title"},
        Scenario{.name = "ATemplateThatFailsOnTheLastFileOnly",
                 .build =
                     [](const std::string& root) {
                         writeMp3(root + "/dl/Album/01.mp3", albumTrack("Hunter", 1));
                         // Track 1 skips the "if" body and renders well; only this track reaches
                         // .Nope. Column 20 is its offset counted from 0: the "if" action takes 18
                         // characters and the next opening braces 2.
                         writeMp3(root + "/dl/Album/02.mp3", albumTrack("Joga", 2));
                     },
                 .error = "LIBRARY_FILETEMPLATE_FILE: template: line 1, column 20: at <.Nope>: "
                          "can't evaluate field Nope (fields: Title, Album, Artist, AlbumArtist, "
                          "Composer, Genre, Year, Track, TrackCount, Disc, DiscCount)",
                 .fileTemplate = "{{if eq .Track 2}}{{.Nope}}{{end}}{{.Title}}",
                 .pathTemplate = "x"},
        Scenario{.name = "ABrokenFileTemplateNeverParsedWhenOnlyAHiddenFileHasTags",
                 .build =
                     [](const std::string& root) {
                         // The only tagged file is hidden. Its tags still count for the scan,
                         // which stays at kTags, but no name is rendered from it, so the unclosed
                         // template goes unnoticed and no error is expected.
                         writeMp3(root + "/dl/Album/.tags.mp3", albumTrack("Hidden", 1));
                         writeFile(root + "/dl/Album/cover.jpg", "jpeg");
                     },
                 .fileTemplate = "{{.Title"},
        Scenario{.name = "AFileThatCannotBeOpened",
                 .build =
                     [](const std::string& root) {
                         writeMp3(root + "/dl/Album/01.mp3", albumTrack("Hunter", 1));
                         // The link is listed in the directory, but opening it fails because its
                         // target doesn't exist. No error is set, so the run has to get past it.
                         symlinkTo("/nonexistent/target", root + "/dl/Album/dangling.mp3");
                     }},
        Scenario{.name = "ControlCharactersInTitlesAndNames",
                 .build =
                     [](const std::string& root) {
                         // A NUL byte, a line feed and a terminal escape all become "_".
                         FlacFile file;
                         // The length 15 counts every byte of the literal, the NUL included;
                         // without it the string would end at "TITLE=a". The title becomes
                         // "a_b_c_[2J", as the printable rest of the escape sequence stays. Adjust
                         // the length when the text changes.
                         file.comments = {std::string("TITLE=a\0b\nc\x1B[2J", 15),
                                          "ALBUM=Homogenic", "ARTIST=Björk", "ALBUMARTIST=Björk",
                                          "DATE=1997"};
                         writeFile(root + "/dl/Album/01.flac", buildFlac(file));
                         // A carriage return and a bell in the name of a companion, which doesn't
                         // come from tags. The dot ends the hex escape; a hex digit in its place
                         // would be read as part of it.
                         writeFile(root + "/dl/Album/notes\r\x07.txt", "text");
                     },
                 .fileTemplate = "{{.Title}}"},
        Scenario{.name = "ALimitShorterThanTheExtension",
                 .build =
                     [](const std::string& root) {
                         // ".mp3" has 4 characters, so a limit of 2 leaves no room even for the
                         // extension.
                         writeMp3(root + "/dl/Album/01.mp3", albumTrack("Hunter", 1));
                     },
                 .error = "FILENAME_LIMIT 2 is shorter than the extension \".mp3\" of "
                          "dl/Album/01.mp3",
                 .filenameLimit = "2"},
        Scenario{.name = "ALimitShorterThanTheLastFilesExtension",
                 .build =
                     [](const std::string& root) {
                         writeMp3(root + "/dl/Album/01.mp3", albumTrack("Hunter", 1));
                         // The limit of 4 just admits ".mp3" but not the 5 characters of ".flac",
                         // so the first track passes and the error names this one.
                         writeFlac(root + "/dl/Album/02.flac", "Joga");
                     },
                 .error = "FILENAME_LIMIT 4 is shorter than the extension \".flac\" of "
                          "dl/Album/02.flac",
                 .fileTemplate = "{{.Title}}",
                 .pathTemplate = "x",
                 .filenameLimit = "4"},
    };
}

}  // namespace

// Replaces each "@" in a single pass over the text. An inserted root isn't scanned again, so a
// root that itself contains "@" comes out intact. There is no escape for a literal "@". With the
// root /tmp/t, "mkdir @/lib/x" becomes "mkdir /tmp/t/lib/x".
std::string inTree(const std::string& root, const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '@' ? root : std::string(1, c);
    return out;
}

// Only the two directories go through inTree(); the templates are passed on as written, so an "@"
// in a template would stay.
Env scenarioSettings(const Scenario& s, const std::string& root) {
    Env env = librarySettings(inTree(root, s.libraryRoot), s.pathTemplate, s.fileTemplate,
                              inTree(root, s.notagsRoot));
    // Added only when given, so that the default leaves the variable out of the settings instead
    // of setting it to an empty value.
    if (!s.filenameLimit.empty()) env.emplace_back("FILENAME_LIMIT", s.filenameLimit);
    return env;
}

// Returns a list so that a caller can treat "no line" and "one line" alike. The texts are compared
// with the log and must change together with it.
std::vector<std::string> scanLines(Scan scan) {
    // Without a default case, a compiler that checks enum switches can point out an enumerator
    // added later.
    switch (scan) {
        case Scan::kTags:
            return {"found tags, moving based on tags"};
        case Scan::kNoTags:
            return {"no tags found, moving to notags folder"};
        case Scan::kNone:
            return {};
    }
    // Reaching this is undefined behaviour, so `scan` must hold one of the three enumerators.
    std::unreachable();
}

const std::vector<Scenario>& scenarios() {
    // Built on the first call and kept until the program ends, so references into the table stay
    // valid between calls.
    static const std::vector<Scenario> all = makeScenarios();
    return all;
}

// Returns copies in table order, so the result doesn't depend on the shared table.
std::vector<Scenario> failingScenarios() {
    std::vector<Scenario> failing;
    for (const Scenario& s : scenarios()) {
        // A non-empty error is the sole mark of a failing entry: one added without its .error is
        // taken for a success and left out here.
        if (!s.error.empty()) failing.push_back(s);
    }
    return failing;
}

}  // namespace shelver::testing
