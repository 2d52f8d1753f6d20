// The downloads both the preview-versus-run and the plan-first checks run, in one table.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/files.h"

namespace shelver::testing {

inline const std::string kPath = "{{.AlbumArtist}}/{{.Album}} ({{.Year}})";
inline const std::string kFile = "{{printf \"%02d\" .Track}} {{.Title}}";
inline const std::string kAlbumDir = "lib/Bjork/Homogenic (1997)";  // of kPath, below the root

// "@" in a scenario's text stands for the root of its tree.
std::string inTree(const std::string& root, const std::string& text);

// What the run logs before it starts on the download's entries.
enum class Scan {
    kTags,    // "found tags, moving based on tags"
    kNoTags,  // "no tags found, moving to notags folder"
    kNone,    // refused before the scan
};

struct Scenario {
    const char* name;                                    // a test name
    std::function<void(const std::string& root)> build;  // the download is root/dl/Album
    std::string error = "";  // the run's final error, empty for success; foreseen by the plan
    std::string fileTemplate = kFile;
    std::string pathTemplate = kPath;
    std::string libraryRoot = "@/lib";
    std::string notagsRoot = "@/untagged";
    std::string filenameLimit = "";  // empty: unset
    Scan scan = Scan::kTags;
};

inline void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

// The settings of a scenario, its tree at `root`.
Env scenarioSettings(const Scenario& s, const std::string& root);
// The line the run logs for `scan`, none for Scan::kNone.
std::vector<std::string> scanLines(Scan scan);

// Every scenario, and those whose run fails.
const std::vector<Scenario>& scenarios();
std::vector<Scenario> failingScenarios();

}  // namespace shelver::testing
