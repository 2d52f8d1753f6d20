// The floor for sorting downloads: only the work no sorter can avoid (list; per file open,
// one 4 KiB read, close, create the destination directory, rename; a folder inside the
// download is renamed whole, unread; remove the emptied directory). Each download goes to
// an album folder of its own, named after the download. bench/sort_run.sh and
// bench/album_run.sh time tune-shelver against it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string name;
    bool directory;
};

bool sortOne(const std::string& dir, const std::string& library) {
    std::vector<Entry> entries;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.') entries.push_back({e->d_name, e->d_type == DT_DIR});
    }
    ::closedir(d);
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    const std::string artist = library + "/Benchmark Artist";
    const std::string own = dir.substr(dir.find_last_of('/') + 1);
    const std::string album = artist + "/" + own + " (2024)";
    char buf[4096];
    for (const Entry& entry : entries) {
        const std::string path = dir + "/" + entry.name;
        if (!entry.directory) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return false;
            if (::read(fd, buf, sizeof buf) < 0) return false;
            ::close(fd);
        }
        ::mkdir(library.c_str(), 0777);
        ::mkdir(artist.c_str(), 0777);
        ::mkdir(album.c_str(), 0777);
        if (::rename(path.c_str(), (album + "/" + entry.name).c_str()) != 0) return false;
    }
    return ::rmdir(dir.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_sort_floor DOWNLOAD... LIBRARY\n");
        return 2;
    }
    const std::string library = argv[argc - 1];
    for (int i = 1; i < argc - 1; ++i) {
        if (!sortOne(argv[i], library)) return 1;
    }
    return 0;
}
