#include "sorting/naming.h"

#include <gtest/gtest.h>

namespace shelver::sorting {
namespace {

TEST(ExtensionOf, TakesTheLastDotOfTheOwnName) {
    struct Case {
        std::string_view path, want;
    };
    const Case cases[] = {
        {"dl/song.flac", ".flac"},
        {"dl/archive.tar.gz", ".gz"},
        {"dl/ends.", "."},
        {"dl/none", ""},
        {"dl.d/none", ""},
        {"dl/song.FLAC", ".FLAC"},
        {".hidden", ".hidden"},
        {"plain", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        EXPECT_EQ(extensionOf(c.path), c.want);
    }
}

}  // namespace
}  // namespace shelver::sorting
