#include "placement/fs_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <vector>

#include "base/fs_query.h"

namespace shelver::placement {

namespace {

std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        const size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        line.remove_prefix(start);
        const size_t end = line.find(' ');
        fields.push_back(line.substr(0, end));
        if (end == std::string_view::npos) break;
        line.remove_prefix(end);
    }
    return fields;
}

// mountinfo writes a space, tab, newline and backslash in a field as three octal digits.
std::string unescaped(std::string_view field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && field.size() - i > 3) {
            unsigned value = 0;
            const auto [end, ec] =
                std::from_chars(field.data() + i + 1, field.data() + i + 4, value, 8);
            if (ec == std::errc() && end == field.data() + i + 4) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// The value of `name=` among comma-separated options, or whether the bare `name` is there.
std::optional<std::string_view> optionValue(std::string_view options, std::string_view name) {
    while (!options.empty()) {
        const size_t comma = options.find(',');
        const std::string_view option = options.substr(0, comma);
        if (option == name) return std::string_view();
        if (option.size() > name.size() && option.starts_with(name) && option[name.size()] == '=') {
            return option.substr(name.size() + 1);
        }
        if (comma == std::string_view::npos) break;
        options.remove_prefix(comma + 1);
    }
    return std::nullopt;
}

std::optional<mode_t> octalOption(std::string_view options, std::string_view name) {
    const auto value = optionValue(options, name);
    if (!value || value->empty()) return std::nullopt;
    unsigned mask = 0;
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), mask, 8);
    if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
    return static_cast<mode_t>(mask & 0777);
}

// The kernel's FAT and exFAT drivers: the permissions come from the masks; a chmod that
// asks for others is refused unless the mount is quiet about it.
ModeKeeping maskedModes(const MountEntry& entry) {
    ModeKeeping keeping;
    if (optionValue(entry.options, "quiet")) return keeping;
    // Both drivers list their masks; a mount without them is one this does not know.
    keeping.fileMask = octalOption(entry.options, "fmask");
    keeping.directoryMask = octalOption(entry.options, "dmask");
    if (!keeping.fileMask || !keeping.directoryMask) return {};
    keeping.refusal = EPERM;
    // With showexec only programs get execute permission: files of music never do.
    if (optionValue(entry.options, "showexec")) *keeping.fileMask |= 0111;
    return keeping;
}

// The file system on a block device: from udev's record of it where there is one, else from
// the signature in its first sector (readable by root only, as a rule).
std::string signatureOf(const MountEntry& entry, dev_t device) {
    std::ifstream udev("/run/udev/data/b" + std::to_string(major(device)) + ":" +
                       std::to_string(minor(device)));
    for (std::string line; std::getline(udev, line);) {
        if (line.starts_with("E:ID_FS_TYPE=")) return line.substr(13);
    }
    if (!entry.source.starts_with("/dev/")) return {};
    const int fd = ::open(entry.source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    char sector[512] = {};
    const ssize_t got = ::pread(fd, sector, sizeof sector, 0);
    ::close(fd);
    if (got != static_cast<ssize_t>(sizeof sector)) return {};
    const std::string_view view(sector, sizeof sector);
    if (view.substr(3, 8) == "EXFAT   ") return "exfat";
    if (view.substr(3, 8) == "NTFS    ") return "ntfs";
    if (view.substr(54, 3) == "FAT" || view.substr(82, 5) == "FAT32") return "vfat";
    return {};
}

}  // namespace

std::optional<MountEntry> parseMountInfoLine(std::string_view line, dev_t device) {
    const std::vector<std::string_view> fields = fieldsOf(line);
    if (fields.size() < 3) return std::nullopt;
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    if (fields[2] != wanted) return std::nullopt;
    // Optional fields end at the lone "-"; the type, source and options follow.
    for (size_t i = 6; i + 3 < fields.size(); ++i) {
        if (fields[i] != "-") continue;
        return MountEntry{unescaped(fields[i + 1]), unescaped(fields[i + 2]),
                          unescaped(fields[i + 3])};
    }
    return std::nullopt;
}

std::optional<int> modeRefusal(const ModeKeeping& keeping, mode_t mode, bool directory) {
    if (keeping.refusal == 0) return std::nullopt;
    const std::optional<mode_t>& mask = directory ? keeping.directoryMask : keeping.fileMask;
    if (!mask) return keeping.refusal;
    // What a new entry has, and what a chmod may leave of it (fat_sanitize_mode_change):
    // the same read and execute bits, and the write bits all there or (a file) all gone.
    const mode_t given = 0777 & ~*mask;
    const mode_t asked = mode & 0777 & ~*mask;
    const bool sameReadExecute = (asked & 0555) == (given & 0555);
    const bool writeTaken = (asked & 0222) == (given & 0222) || (!directory && (asked & 0222) == 0);
    if (sameReadExecute && writeTaken) return std::nullopt;
    return keeping.refusal;
}

FsKind kindOf(const MountEntry& entry, std::string_view signature) {
    FsKind kind;
    const std::string_view type = entry.type;
    if (type == "vfat" || type == "msdos" || type == "exfat") {
        kind.holdsLinks = false;
        kind.modes = maskedModes(entry);
    } else if (type == "fuse.fusefat") {
        // fusefat has neither chmod nor symlink.
        kind.holdsLinks = false;
        kind.modes.refusal = ENOSYS;
    } else if (type == "fuse.rclone") {
        // rclone takes a chmod without keeping it, and keeps no links (a symlink gets EIO).
        kind.holdsLinks = false;
    } else if (type.starts_with("fuseblk") || type == "fuse" || type == "fuse.exfat") {
        // exfat-fuse takes a chmod without keeping it, and has no symlink.
        if (type == "fuse.exfat" || signature == "exfat" || signature == "vfat") {
            kind.holdsLinks = false;
        }
    }
    return kind;
}

FsKind fsKindOf(dev_t device, std::optional<uint64_t> type) {
    // Any other type is one kindOf leaves as it is, and the table is long on a busy host.
    constexpr uint64_t kTabled[] = {0x4d44 /* FAT */, 0x2011BAB0 /* exFAT */, kFuseFileSystemType};
    if (type && std::find(std::begin(kTabled), std::end(kTabled), *type) == std::end(kTabled)) {
        return {};
    }
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        if (const auto entry = parseMountInfoLine(line, device)) {
            const bool throughFuse = entry->type == "fuseblk" || entry->type == "fuse";
            return kindOf(*entry, throughFuse ? signatureOf(*entry, device) : std::string());
        }
    }
    return {};
}

}  // namespace shelver::placement
