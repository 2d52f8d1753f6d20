// The floor for sorting a download: only the work no sorter can avoid (list; per
// file open, one 4 KiB read, close, create the destination directory, rename;
// remove the emptied directory). bench/sort_download.sh times tune-shelver against it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_sort_floor DOWNLOAD LIBRARY\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string library = argv[2];
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return 1;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    const std::string artist = library + "/Benchmark Artist";
    const std::string album = artist + "/Benchmark Album (2024)";
    char buf[4096];
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 1;
        if (::read(fd, buf, sizeof buf) < 0) return 1;
        ::close(fd);
        ::mkdir(library.c_str(), 0777);
        ::mkdir(artist.c_str(), 0777);
        ::mkdir(album.c_str(), 0777);
        if (::rename(path.c_str(), (album + "/" + name).c_str()) != 0) return 1;
    }
    return ::rmdir(dir.c_str()) == 0 ? 0 : 1;
}
