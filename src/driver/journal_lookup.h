// Look-ups in the journal for downloads that arrive in pieces: the filed run of a download's
// remote parent folder, and the waiting downloads below a filed run's remote folder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace shelver::driver {

// Only the journal's end is read: the pieces of one album arrive within minutes, and the
// bound keeps a years-old journal as quick to search as a new one.
inline constexpr uint64_t kJournalLookBackBytes = 64ull << 20;
// A longer line (far beyond a record of thousands of moves) is skipped unread.
inline constexpr size_t kJournalLineLimit = 16u << 20;

// The fields of one journal line that the look-ups need, strings decoded to their bytes
// (a \udcXX escape gives back the byte XX).
struct JournalEntry {
    std::string outcome;
    std::string directory;
    std::optional<std::string> username;             // of the event, when there was one
    std::optional<std::string> remoteDirectoryName;  // likewise
    std::optional<std::string> eventId;              // likewise
    std::optional<std::string> albumDirectory;
};

// Decodes one line as the record writes it; nullopt when the line is not one JSON object
// (cut short, broken) or a field the look-ups need has another type.
std::optional<JournalEntry> parseJournalEntry(std::string_view line);

// The remote folder a remote directory lies in (the separator is '\'): the name without its
// last element, trailing separators dropped first on both, so "Music\Album\CD1\" gives
// "Music\Album". Nullopt for a name of one element.
std::optional<std::string_view> remoteParent(std::string_view remote);

// The album directory of the latest run with outcome "filed" of `username` whose event's
// remoteDirectoryName is the remote parent of `remoteDirectory`. Names are compared byte for
// byte (the user's share spells its folders one way), trailing separators aside. A journal
// that does not exist yet holds no runs. A run whose album `accept` (when given) turns down
// is passed over, as if it were not there. Errors: "open PATH: reason", "read PATH: reason".
using AlbumFilter = std::function<bool(const std::string& albumDirectory)>;
Result<std::optional<std::string>> findFiledAlbumOfParent(const std::string& journal,
                                                          std::string_view username,
                                                          std::string_view remoteDirectory,
                                                          const AlbumFilter& accept = {});
Result<std::optional<std::string>> findFiledAlbumOfParent(int fd, const std::string& journal,
                                                          std::string_view username,
                                                          std::string_view remoteDirectory,
                                                          const AlbumFilter& accept = {});

// The local directories of the runs of `username` whose latest record has outcome "waiting"
// and whose remote parent is `remoteDirectory`, once each, oldest first. Whether each still
// exists is the caller's to check.
Result<std::vector<std::string>> findWaitingBelow(const std::string& journal,
                                                  std::string_view username,
                                                  std::string_view remoteDirectory);
Result<std::vector<std::string>> findWaitingBelow(int fd, const std::string& journal,
                                                  std::string_view username,
                                                  std::string_view remoteDirectory);

// The same runs with the event each came from, so that what becomes of one can be recorded
// as its own.
struct WaitingRun {
    std::string directory;
    std::string eventId;  // empty when the line gives none
    std::string remoteDirectoryName;
};
Result<std::vector<WaitingRun>> findWaitingRunsBelow(const std::string& journal,
                                                     std::string_view username,
                                                     std::string_view remoteDirectory);

}  // namespace shelver::driver
