// Runs of the built binary in a temporary tree, with the settings of a library and a
// holding folder below it, for the command-line and the record cases.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/aliases.h"
#include "fixtures/files.h"
#include "fixtures/sample_track.h"
#include "metadata/track_tags.h"

namespace shelver::testing {

// The layout the cases on other file systems file into: Artist/Album (Year)/NN Title.
namespace album_layout {
inline const std::string kPathTemplate = "{{.AlbumArtist}}/{{.Album}} ({{.Year}})";
inline const std::string kFileTemplate = "{{printf \"%02d\" .Track}} {{.Title}}";
// Where albumTrack's album goes, below the library's root.
inline const std::string kAlbumDir = "Bjork/Homogenic (1997)";

// The settings of a library at `library` with this layout, the rest going to `holding`.
inline Env environment(const std::string& library, const std::string& holding) {
    return librarySettings(library, kPathTemplate, kFileTemplate, holding);
}
}  // namespace album_layout

class LibraryRun : public ::testing::Test {
  public:
    // Albums go to ROOT/AlbumArtist/Album as "Track Title", the rest to tmp/untagged.
    Env settings(const std::string& root) const {
        return librarySettings(root, "{{.AlbumArtist}}/{{.Album}}", "{{.Track}} {{.Title}}",
                               tmp / "untagged");
    }
    Env settings() const { return settings(tmp / "lib"); }
    static Env with(Env env, std::initializer_list<std::pair<std::string, std::string>> more) {
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }
    // In tmp, with exactly `env` as the environment.
    RunResult run(const std::vector<std::string>& args, const Env& env) const {
        return runIn(tmp.path(), args, env);
    }
    TempDir tmp;
};

}  // namespace shelver::testing
