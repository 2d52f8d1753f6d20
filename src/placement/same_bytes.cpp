#include "placement/same_bytes.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "base/sys.h"

namespace shelver::placement {

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opened without following a link, and checked again through the descriptor: the name may
// have been swapped for something else since the lstat.
Result<UniqueFd> openRegular(const std::string& path, const struct stat& seen, bool& still) {
    UniqueFd fd = TRY(openNoFollow(path));
    const struct stat st = TRY(statOpenFile(fd, path));
    still = S_ISREG(st.st_mode) && sameFile(st, seen) && st.st_size == seen.st_size;
    return fd;
}

}  // namespace

namespace {

// Both sides' status and open files compared; `openSource` opens the source without
// following a link.
template <typename OpenSource>
Result<bool> compareOpened(const struct stat& from, const std::string& shownSource,
                           OpenSource openSource, const std::string& destination) {
    const struct stat to = TRY(lstatPath(destination));
    if (!S_ISREG(from.st_mode) || !S_ISREG(to.st_mode)) return false;
    if (from.st_size != to.st_size) return false;
    // One file under two names is already filed; but a file with one name reached by two
    // spellings is the download's only copy, and must never be dropped as filed.
    if (sameFile(from, to)) return from.st_nlink > 1;

    const UniqueFd in = TRY(openSource());
    {
        const struct stat st = TRY(statOpenFile(in, shownSource));
        if (!S_ISREG(st.st_mode) || !sameFile(st, from) || st.st_size != from.st_size) {
            return false;
        }
    }
    bool still = false;
    const UniqueFd out = TRY(openRegular(destination, to, still));
    if (!still) return false;

    const auto left = std::make_unique_for_overwrite<char[]>(kCompareBlockBytes);
    const auto right = std::make_unique_for_overwrite<char[]>(kCompareBlockBytes);
    const auto size = static_cast<uint64_t>(from.st_size);
    for (uint64_t offset = 0; offset < size; offset += kCompareBlockBytes) {
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(kCompareBlockBytes, size - offset));
        const size_t a = TRY(readAt(in.get(), left.get(), want, offset, shownSource));
        const size_t b = TRY(readAt(out.get(), right.get(), want, offset, destination));
        // A file that shrank while it was read holds other bytes than it did.
        if (a != want || b != want) return false;
        if (std::memcmp(left.get(), right.get(), want) != 0) return false;
    }
    // One that grew meanwhile holds more than its equal start.
    char extra = 0;
    if (TRY(readAt(in.get(), &extra, 1, size, shownSource)) != 0) return false;
    if (TRY(readAt(out.get(), &extra, 1, size, destination)) != 0) return false;
    return true;
}

}  // namespace

Result<bool> sameBytes(const std::string& source, const std::string& destination) {
    const struct stat from = TRY(lstatPath(source));
    return compareOpened(
        from, source, [&] { return openNoFollow(source); }, destination);
}

Result<bool> sameBytes(const EntryAt& source, const std::string& destination) {
    const struct stat from = TRY(lstatEntry(source));
    if (source.identity &&
        (from.st_dev != source.identity->first || from.st_ino != source.identity->second)) {
        return false;
    }
    return compareOpened(
        from, source.shown, [&] { return openEntryNoFollow(source); }, destination);
}

}  // namespace shelver::placement
