// Tag reading holds only the values, whatever the file holds besides: a run under a tight
// memory limit reads a file with a 1 GiB cover, and a value too large for the limit ends
// the run with its error line instead of an abort.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "fixtures/files.h"
#include "fixtures/mp4_builder.h"

namespace shelver {
namespace {

using testing::mp4::atom;
using testing::mp4::be32;

constexpr uint64_t kHuge = uint64_t{1} << 30;

// An m4a file whose last item, of the given code and class, has a value of kHuge zero
// bytes left as a hole: the file costs no space.
[[maybe_unused]] void writeWithHugeItem(const std::string& path, std::string_view code,
                                        uint32_t dataClass) {
    const std::string items = testing::mp4::item("\xA9nam", 1, "t") +
                              testing::mp4::item(
                                  "\xA9"
                                  "alb",
                                  1, "Album") +
                              testing::mp4::item(
                                  "\xA9"
                                  "ART",
                                  1, "Ana") +
                              testing::mp4::item("aART", 1, "Ana");
    const uint64_t huge = 8 + 16 + kHuge;
    const uint64_t ilst = 8 + items.size() + huge;
    const uint64_t meta = 8 + 4 + ilst;
    const uint64_t udta = 8 + meta;
    const uint64_t moov = 8 + udta;
    const std::string head = testing::mp4::ftyp() + be32(uint32_t(moov)) + "moov" +
                             be32(uint32_t(udta)) + "udta" + be32(uint32_t(meta)) + "meta" +
                             std::string(4, '\0') + be32(uint32_t(ilst)) + "ilst" + items +
                             be32(uint32_t(huge)) + std::string(code) + be32(uint32_t(16 + kHuge)) +
                             "data" + be32(dataClass) + be32(0);
    testing::writeFile(path, head);
    ASSERT_EQ(::truncate(path.c_str(), off_t(head.size() + kHuge)), 0);
}

TEST(MemoryLimit, HugeCoverIsPassedOverAndAHugeValueIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs far more address space than the limit";
#else
    struct Case {
        const char* name;
        std::string_view code;
        uint32_t dataClass;
        int status;
        std::vector<std::string> log;   // <dl> and <lib> stand for the two directories
        std::vector<std::string> left;  // what is left in the download directory
    };
    const Case cases[] = {
        {"cover",
         "covr",
         13,
         0,
         {"found tags, moving based on tags", "moving \"<dl>/a.m4a\" => \"<lib>/Ana/Album/t.m4a\""},
         {}},
        {"title", "\xA9nam", 1, 1, {"ERROR: out of memory"}, {"a.m4a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir tmp;
        writeWithHugeItem(tmp / "dl/a.m4a", c.code, c.dataClass);
        testing::RunOptions options;
        options.args = {tmp / "dl"};
        options.env = {{"LIBRARY_ROOT", tmp / "lib"},
                       {"LIBRARY_FILETEMPLATE_PATH", "{{.AlbumArtist}}/{{.Album}}"},
                       {"LIBRARY_FILETEMPLATE_FILE", "{{.Title}}"},
                       {"LIBRARY_NOTAGS_ROOT", tmp / "untagged"}};
        options.maxAddressSpace = 256 << 20;
        const testing::RunResult r = testing::runTuneShelver(options);
        EXPECT_EQ(r.status, c.status) << r.stderrText;
        std::vector<std::string> log;
        for (std::string line : c.log) {
            for (const auto& [alias, dir] :
                 {std::pair{"<dl>", tmp / "dl"}, {"<lib>", tmp / "lib"}}) {
                if (const size_t at = line.find(alias); at != std::string::npos) {
                    line.replace(at, std::string_view(alias).size(), dir);
                }
            }
            log.push_back(line);
        }
        EXPECT_EQ(r.logMessages, log);
        EXPECT_EQ(testing::listTree(tmp / "dl"), c.left);
    }
#endif
}

}  // namespace
}  // namespace shelver
