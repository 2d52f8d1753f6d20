/*
 * Answers look-ups in the journal by reading the end of the file backwards in blocks, so that the
 * newest records come first. A look-up opens the journal or takes an open descriptor. Lines that
 * contain the user's name in JSON form are then cut out of the blocks, decoded, and dropped unless
 * their event names exactly that user and a remote directory. What remains goes to a callback that
 * judges outcome and folder, and ends the search by returning true. A line that does not decode is
 * passed over and never makes a look-up fail; read errors do.
 */
#include "driver/journal_lookup.h"

#include <cstring>
#include <functional>
#include <unordered_set>

#include "base/sys.h"
#include "base/utf8.h"
#include "driver/run_record.h"

namespace shelver::driver {

namespace {

// The records nest three deep (record, moves, move); more is no record.
constexpr int kMaxDepth = 8;
// The size of one backward read. A line may span several blocks; its pieces are joined through the
// carry in visitLinesBackwards.
constexpr size_t kChunkBytes = 1u << 20;

// A reader of one line of JSON that keeps only the strings it is asked for.
class LineReader {
  public:
    explicit LineReader(std::string_view text) : text_(text) {}

    // Asked once the outer object is closed, so that a line with further text after its record is
    // refused.
    bool atEnd() {
        skipSpace();
        return pos_ == text_.size();
    }

    // Moves past the character only when it matches; otherwise at most white space is consumed, so
    // a caller can go on to try another form at the same place.
    bool take(char c) {
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Looks at four characters only. In "nullx" the x is left over, and the enclosing object then
    // fails for want of a comma or a brace.
    bool takeNull() {
        skipSpace();
        if (text_.substr(pos_, 4) != "null") return false;
        pos_ += 4;
        return true;
    }

    // A string into out (nullptr: checked and dropped).
    bool string(std::string* out) {
        if (!take('"')) return false;
        if (out != nullptr) out->clear();  // a later duplicate key wins
        for (;;) {
            if (pos_ >= text_.size()) return false;
            const char c = text_[pos_++];
            if (c == '"') return true;
            // JSON allows control characters in a string only as escapes, so a raw one marks a
            // broken line.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                if (out != nullptr) *out += c;
                continue;
            }
            if (pos_ >= text_.size()) return false;
            const char e = text_[pos_++];
            char plain = 0;
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    plain = e;
                    break;
                case 'b':
                    plain = '\b';
                    break;
                case 'f':
                    plain = '\f';
                    break;
                case 'n':
                    plain = '\n';
                    break;
                case 'r':
                    plain = '\r';
                    break;
                case 't':
                    plain = '\t';
                    break;
                case 'u':
                    if (!unicodeEscape(out)) return false;
                    // unicodeEscape has already appended its bytes, so the append of a plain
                    // character below must be passed over.
                    continue;
                default:
                    return false;
            }
            if (out != nullptr) *out += plain;
        }
    }

    // A string into out, or null leaving it unset.
    bool optionalString(std::optional<std::string>& out) {
        if (takeNull()) return true;
        // Decoded into a local first, so a string that breaks off halfway never reaches the
        // caller's field.
        std::string text;
        if (!string(&text)) return false;
        out = std::move(text);
        return true;
    }

    // Reads past any value to keep the position right for the next member. The depth bounds the
    // recursion, so a line of nothing but opening brackets fails early instead of using up the
    // stack. The caller passes the value's own depth: 1 for a member of the record, 2 for a field
    // of its event.
    bool skipValue(int depth) {
        if (depth > kMaxDepth) return false;
        skipSpace();
        if (pos_ >= text_.size()) return false;
        switch (text_[pos_]) {
            case '"':
                return string(nullptr);
            case '{':
                return members(depth, [&](std::string_view) { return skipValue(depth + 1); });
            case '[': {
                ++pos_;
                // The empty array has to be taken here, because the loop below demands a value
                // each time round; for the same reason "[1,]" is refused.
                if (take(']')) return true;
                do {
                    if (!skipValue(depth + 1)) return false;
                } while (take(','));
                return take(']');
            }
            default:
                return scalar();
        }
    }

    // An object, each member's value read by onMember (given its key).
    template <typename F>
    bool members(int depth, F&& onMember) {
        // The depth is tested here too, since parseJournalEntry enters objects directly and not
        // through skipValue.
        if (depth > kMaxDepth || !take('{')) return false;
        if (take('}')) return true;
        do {
            std::string key;
            // The order matters: key, colon, then value. The callback must consume exactly one
            // value, and the key it is given lives only until it returns.
            if (!string(&key) || !take(':') || !onMember(std::string_view(key))) return false;
        } while (take(','));
        return take('}');
    }

  private:
    void skipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    // A number, true, false or null: its characters, checked only as far as a skip needs.
    bool scalar() {
        const size_t begin = pos_;
        // strchr also finds the terminating zero of its list, so without the last test a zero byte
        // in the line would count as part of a number.
        while (pos_ < text_.size() &&
               std::strchr("0123456789+-.eEtruefalsn", text_[pos_]) != nullptr &&
               text_[pos_] != '\0') {
            ++pos_;
        }
        const std::string_view word = text_.substr(begin, pos_ - begin);
        if (word.empty()) return false;
        if (word == "true" || word == "false" || word == "null") return true;
        return word.front() == '-' || (word.front() >= '0' && word.front() <= '9');
    }

    static int hexDigitValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool hex4(char32_t& out) {
        // The position never passes the end of the text, so this subtraction cannot wrap.
        if (text_.size() - pos_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigitValue(text_[pos_++]);
            if (digit < 0) return false;
            out = out * 16 + static_cast<char32_t>(digit);
        }
        return true;
    }

    // After "\u": a character, a surrogate pair, or U+DC80..U+DCFF, the record's escape of
    // a byte that was not UTF-8, which gives that byte back.
    bool unicodeEscape(std::string* out) {
        char32_t cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC80 && cp <= 0xDCFF) {
            if (out != nullptr) *out += static_cast<char>(cp - 0xDC00);
            return true;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            char32_t low = 0;
            if (text_.substr(pos_, 2) != "\\u") return false;
            pos_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
        }
        if (out != nullptr) appendUtf8(*out, cp);
        return true;
    }

    std::string_view text_;
    size_t pos_ = 0;
};

// The result is a view into the argument's bytes; a name made only of separators becomes empty.
std::string_view withoutTrailingSeparators(std::string_view remote) {
    while (!remote.empty() && remote.back() == '\\') remote.remove_suffix(1);
    return remote;
}

// Calls onLine with each line of the journal's last kJournalLookBackBytes that contains
// `needle`, the latest first, until it returns true. Lines are found by a substring search
// over each block read, so only the few that name the user are handed on.
using LineVisitor = std::function<bool(std::string_view)>;

// Each block yields the lines that begin in it; the piece before its first newline is carried to
// the block read next, where that line may begin. The views handed to onLine point into a buffer
// that the next read overwrites, so they must not be kept.
Status visitLinesBackwards(int fd, const std::string& path, std::string_view needle,
                           const LineVisitor& onLine) {
    // Taken once, so records appended during the search are not seen.
    const uint64_t size = TRY(sizeOfOpenFile(fd, path));
    const uint64_t start = size > kJournalLookBackBytes ? size - kJournalLookBackBytes : 0;
    // The window's first bytes are a whole line only when a line ended right before them.
    bool firstIsWhole = start == 0;
    if (!firstIsWhole) {
        char before = 0;
        firstIsWhole = TRY(readAt(fd, &before, 1, start - 1, path)) == 1 && before == '\n';
    }
    std::string block;
    std::string carry;          // the head of the line that the later block began inside: no '\n'
    bool carryTooLong = false;  // that line passed the limit, so it is dropped whole
    std::vector<std::pair<size_t, size_t>> hits;
    for (uint64_t end = size; end > start;) {
        // A file of 2.5 MiB is read as its last 1 MiB, the 1 MiB before that, then the first 0.5
        // MiB.
        const uint64_t begin = end - std::min<uint64_t>(kChunkBytes, end - start);
        const auto n = static_cast<size_t>(end - begin);
        block.resize(n);
        if (TRY(readAt(fd, block.data(), n, begin, path)) != n) {
            return fail("read " + path + ": the journal shrank while it was read");
        }
        end = begin;
        const bool atStart = begin == start;
        const size_t firstNewline = block.find('\n');
        const bool dropTail = carryTooLong;
        // The carry continues the line at the end of this block, so appending it makes that line
        // whole. Having no newline itself, it leaves firstNewline valid.
        if (!dropTail) block += carry;
        carry.clear();
        size_t regionBegin = 0;
        size_t regionEnd = block.size();
        if (firstNewline == std::string::npos) {
            if (!atStart) {
                // Still inside one line.
                carryTooLong = dropTail || block.size() > kJournalLineLimit;
                if (!carryTooLong) carry.swap(block);
                continue;
            }
            // The window's start is reached without a newline: this is one whole line only if it
            // began here and was not too long.
            if (!firstIsWhole || dropTail) break;
        } else {
            // Past the last newline lies the head of a line that was dropped.
            if (dropTail) regionEnd = block.rfind('\n', n - 1);
            carryTooLong = false;
            // The text before the first newline belongs to a line begun in an earlier block,
            // except at a window start that is also a line start.
            if (!atStart || !firstIsWhole) regionBegin = firstNewline + 1;
            if (!atStart) carry.assign(block, 0, firstNewline);
        }
        if (regionBegin >= regionEnd) continue;
        const std::string_view region =
            std::string_view(block).substr(regionBegin, regionEnd - regionBegin);
        hits.clear();
        // memmem searches forwards only, so the hits are gathered first and visited in reverse.
        // Going on after the line's end lists a line once even if it contains the needle twice.
        for (size_t at = 0; at < region.size();) {
            const void* found =
                ::memmem(region.data() + at, region.size() - at, needle.data(), needle.size());
            if (found == nullptr) break;
            const auto hit = static_cast<size_t>(static_cast<const char*>(found) - region.data());
            const size_t lineBegin =
                hit == 0 ? 0 : region.rfind('\n', hit - 1) + 1;  // npos + 1 is 0
            size_t lineEnd = region.find('\n', hit);
            if (lineEnd == std::string_view::npos) lineEnd = region.size();
            hits.emplace_back(lineBegin, lineEnd);
            at = lineEnd + 1;
        }
        for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
            if (onLine(region.substr(it->first, it->second - it->first))) return {};
        }
    }
    return {};
}

Status visitJournal(int fd, const std::string& path, std::string_view username,
                    const std::function<bool(const JournalEntry&)>& onEntry) {
    const std::string needle = jsonText(username);
    return visitLinesBackwards(fd, path, needle, [&](std::string_view line) {
        const std::optional<JournalEntry> entry = parseJournalEntry(line);
        // The needle may stand in another field or within a longer text, so the decoded name
        // decides. Requiring the remote directory here lets the callbacks dereference it untested.
        if (!entry || entry->username != username || !entry->remoteDirectoryName) return false;
        return onEntry(*entry);
    });
}

// A missing journal gives an empty T, that is no album or an empty list. The descriptor stays open
// until lookUp has returned.
template <typename T>
Result<T> withJournal(const std::string& journal, auto&& lookUp) {
    std::optional<UniqueFd> fd = TRY(openForReadingIfExists(journal));
    if (!fd) return T{};
    return lookUp(fd->get());
}

}  // namespace

// Picks out the needed members and skips the rest, whatever their order. Fields that are missing
// stay empty or unset, which is not an error here; the look-ups sort such entries out.
std::optional<JournalEntry> parseJournalEntry(std::string_view line) {
    LineReader reader(line);
    JournalEntry entry;
    const bool ok = reader.members(0, [&](std::string_view key) {
        if (key == "outcome") return reader.string(&entry.outcome);
        if (key == "directory") return reader.string(&entry.directory);
        if (key == "albumDirectory") return reader.optionalString(entry.albumDirectory);
        if (key != "event") return reader.skipValue(1);
        // A run without an event has null here; its username stays unset, so visitJournal passes
        // it over.
        if (reader.takeNull()) return true;
        return reader.members(1, [&](std::string_view field) {
            if (field == "username") return reader.optionalString(entry.username);
            if (field == "remoteDirectoryName") {
                return reader.optionalString(entry.remoteDirectoryName);
            }
            if (field == "id") return reader.optionalString(entry.eventId);
            return reader.skipValue(2);
        });
    });
    if (!ok || !reader.atEnd()) return std::nullopt;
    return entry;
}

std::optional<std::string_view> remoteParent(std::string_view remote) {
    remote = withoutTrailingSeparators(remote);
    const size_t cut = remote.rfind('\\');
    if (cut == std::string_view::npos) return std::nullopt;
    // Trimmed again because separators may be doubled. For "\Album" the part before the cut is
    // empty, so there is no parent.
    const std::string_view parent = withoutTrailingSeparators(remote.substr(0, cut));
    if (parent.empty()) return std::nullopt;
    return parent;
}

Result<std::optional<std::string>> findFiledAlbumOfParent(int fd, const std::string& journal,
                                                          std::string_view username,
                                                          std::string_view remoteDirectory,
                                                          const AlbumFilter& accept) {
    const std::optional<std::string_view> parent = remoteParent(remoteDirectory);
    // Without a parent folder nothing can match, so the journal is not read at all.
    if (!parent) return std::nullopt;
    std::optional<std::string> album;
    TRY(visitJournal(fd, journal, username, [&](const JournalEntry& entry) {
        // The tests run in this order so that the album is known to be set before it is
        // dereferenced, and accept is asked only about runs that match otherwise.
        if (entry.outcome != "filed" || !entry.albumDirectory ||
            withoutTrailingSeparators(*entry.remoteDirectoryName) != *parent ||
            (accept && !accept(*entry.albumDirectory))) {
            return false;
        }
        album = entry.albumDirectory;
        return true;
    }));
    return album;
}

Result<std::optional<std::string>> findFiledAlbumOfParent(const std::string& journal,
                                                          std::string_view username,
                                                          std::string_view remoteDirectory,
                                                          const AlbumFilter& accept) {
    return withJournal<std::optional<std::string>>(journal, [&](int fd) {
        return findFiledAlbumOfParent(fd, journal, username, remoteDirectory, accept);
    });
}

namespace {

// Goes through the whole window, since its callback never returns true: any older record may be of
// a directory not met yet.
Result<std::vector<WaitingRun>> waitingRunsBelow(int fd, const std::string& journal,
                                                 std::string_view username,
                                                 std::string_view remoteDirectory) {
    const std::string_view folder = withoutTrailingSeparators(remoteDirectory);
    std::unordered_set<std::string> seen;  // the latest record of a directory decides
    std::vector<WaitingRun> waiting;
    TRY(visitJournal(fd, journal, username, [&](const JournalEntry& entry) {
        // Noted before the outcome is looked at. As the newest record comes first, a directory
        // recorded as waiting and later as filed is met as filed, and its older waiting record is
        // then ignored.
        if (!seen.insert(entry.directory).second) return false;
        // A name without a parent gives nullopt, which equals no folder.
        if (entry.outcome == "waiting" && remoteParent(*entry.remoteDirectoryName) == folder) {
            waiting.push_back(
                {entry.directory, entry.eventId.value_or(""), *entry.remoteDirectoryName});
        }
        return false;
    }));
    // Gathered newest first, so reversing the list puts the oldest run first.
    return std::vector<WaitingRun>(std::make_move_iterator(waiting.rbegin()),
                                   std::make_move_iterator(waiting.rend()));
}

}  // namespace

Result<std::vector<std::string>> findWaitingBelow(int fd, const std::string& journal,
                                                  std::string_view username,
                                                  std::string_view remoteDirectory) {
    std::vector<WaitingRun> runs = TRY(waitingRunsBelow(fd, journal, username, remoteDirectory));
    std::vector<std::string> directories;
    for (WaitingRun& run : runs) directories.push_back(std::move(run.directory));
    return directories;
}

Result<std::vector<WaitingRun>> findWaitingRunsBelow(const std::string& journal,
                                                     std::string_view username,
                                                     std::string_view remoteDirectory) {
    return withJournal<std::vector<WaitingRun>>(
        journal, [&](int fd) { return waitingRunsBelow(fd, journal, username, remoteDirectory); });
}

Result<std::vector<std::string>> findWaitingBelow(const std::string& journal,
                                                  std::string_view username,
                                                  std::string_view remoteDirectory) {
    return withJournal<std::vector<std::string>>(
        journal, [&](int fd) { return findWaitingBelow(fd, journal, username, remoteDirectory); });
}

}  // namespace shelver::driver
