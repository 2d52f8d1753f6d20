// Replays a fuzz target's saved corpus (every file of the given directories) as a
// regression test in the ordinary build.
#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int replayDirectory(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        std::fprintf(stderr, "cannot open corpus %s\n", dir.c_str());
        return 1;
    }
    int count = 0;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string path = dir + "/" + e->d_name;
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        // An exact-size heap copy, so that reads past the end are caught.
        auto* copy = new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)];
        if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
        LLVMFuzzerTestOneInput(copy, bytes.size());
        delete[] copy;
        ++count;
    }
    closedir(d);
    std::printf("replayed %d inputs from %s\n", count, dir.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) status |= replayDirectory(argv[i]);
    return status;
}
