// The words a run's outcome is told in: each output enum with its record id, preview id and label.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace shelver::sorting {

// Why an entry moves: which step of the run names its destination.
enum class MoveReason {
    kOwnTags,    // a file named from its own tags
    kCompanion,  // an entry that follows the album tags under its own name
    kHandOff,    // a download without album tags, moved whole
    // A file whose destination already holds its very bytes: the download's copy is removed.
    kIdentical,
    // An audio file that would land on other bytes, or beside another format of itself:
    // filed below LIBRARY_DUPLICATES_ROOT instead.
    kDuplicate,
    kJoined,  // a download without audio, moved into the album it belongs to
};

// What becomes of the download directory.
enum class DirectoryFate { kRemoved, kStays, kHandedOff, kJoined };

// Why an entry stays in the download directory.
enum class LeftBecause {
    kHidden,       // the passes never move hidden entries
    kNotMoved,     // the run stops before it
    kCreated,      // a directory the run creates there
    kLinkNotHeld,  // a symbolic link the library's file system cannot hold
};

// How a run ended, for its record.
// kWaiting: a download without audio whose album is not filed yet stays for the album's run;
// kIgnored: an event of the daemon's other than a finished directory.
enum class RunOutcome { kFiled, kHandedOff, kFailed, kWaiting, kIgnored };

// The spellings of one value: in the record (journal, --json), in the preview's JSON,
// and in the preview's text (padded to line up in columns).
struct Spellings {
    std::string_view recordId;
    std::string_view previewId;
    std::string_view label;
};

struct ReasonTerms {
    MoveReason reason;
    Spellings spell;
    int pass;  // the tagged pass that makes the move, 0 for none
};
inline constexpr std::array kReasonTerms = {
    ReasonTerms{MoveReason::kOwnTags, {"own-tags", "ownTags", "own tags "}, 1},
    ReasonTerms{MoveReason::kCompanion, {"companion", "companion", "companion"}, 2},
    ReasonTerms{MoveReason::kHandOff, {"hand-off", "handOff", "hand-off "}, 0},
    // Either tagged pass may find an entry filed already.
    ReasonTerms{MoveReason::kIdentical, {"identical", "identical", "identical"}, 0},
    ReasonTerms{MoveReason::kDuplicate, {"duplicate", "duplicate", "duplicate"}, 1},
    ReasonTerms{MoveReason::kJoined, {"joined", "joined", "joined   "}, 0},
};

struct FateTerms {
    DirectoryFate fate;
    Spellings spell;
};
inline constexpr std::array kFateTerms = {
    FateTerms{DirectoryFate::kRemoved,
              {"removed", "removed", "removed, being empty after the passes"}},
    FateTerms{DirectoryFate::kStays, {"stays", "stays", "stays"}},
    FateTerms{DirectoryFate::kHandedOff,
              {"handed-off", "handedOff", "moved whole below LIBRARY_NOTAGS_ROOT"}},
    FateTerms{DirectoryFate::kJoined,
              {"joined", "joined", "moved whole into the album's directory"}},
};

struct LeftTerms {
    LeftBecause because;
    Spellings spell;
};
inline constexpr std::array kLeftTerms = {
    LeftTerms{LeftBecause::kHidden, {"hidden", "hidden", "hidden   "}},
    LeftTerms{LeftBecause::kNotMoved, {"not-moved", "notMoved", "not moved"}},
    LeftTerms{LeftBecause::kCreated, {"created", "created", "created  "}},
    LeftTerms{LeftBecause::kLinkNotHeld, {"link-not-held", "linkNotHeld", "no links "}},
};

struct OutcomeTerms {
    RunOutcome outcome;
    Spellings spell;
};
inline constexpr std::array kOutcomeTerms = {
    OutcomeTerms{RunOutcome::kFiled, {"filed", "filed", "filed"}},
    OutcomeTerms{RunOutcome::kHandedOff, {"handed-off", "handedOff", "handed off"}},
    OutcomeTerms{RunOutcome::kFailed, {"failed", "failed", "failed"}},
    OutcomeTerms{RunOutcome::kWaiting, {"waiting", "waiting", "waiting"}},
    OutcomeTerms{RunOutcome::kIgnored, {"ignored", "ignored", "ignored"}},
};

// Each table is in the order of its enum, so a value's row is at its own number.
template <typename Table, typename Enum>
constexpr bool inEnumOrder(const Table& table, Enum Table::value_type::*key) {
    for (size_t i = 0; i < table.size(); ++i) {
        if (static_cast<size_t>(table[i].*key) != i) return false;
    }
    return true;
}
static_assert(inEnumOrder(kReasonTerms, &ReasonTerms::reason));
static_assert(inEnumOrder(kFateTerms, &FateTerms::fate));
static_assert(inEnumOrder(kLeftTerms, &LeftTerms::because));
static_assert(inEnumOrder(kOutcomeTerms, &OutcomeTerms::outcome));

constexpr const ReasonTerms& termsOf(MoveReason reason) {
    return kReasonTerms[static_cast<size_t>(reason)];
}
constexpr const FateTerms& termsOf(DirectoryFate fate) {
    return kFateTerms[static_cast<size_t>(fate)];
}
constexpr const LeftTerms& termsOf(LeftBecause because) {
    return kLeftTerms[static_cast<size_t>(because)];
}
constexpr const OutcomeTerms& termsOf(RunOutcome outcome) {
    return kOutcomeTerms[static_cast<size_t>(outcome)];
}

}  // namespace shelver::sorting
