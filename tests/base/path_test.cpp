/*
 * Pins down path functions that work on the text alone: no files are created and no links
 * resolved. Joining comes first, then cleaning, on short paths and on a long one altered after
 * each slash, then making paths absolute against a given base, and last taking them apart. Joining
 * only empty elements gives an empty text, while cleaning an empty path gives a dot.
 */
#include "base/path.h"

#include <gtest/gtest.h>

namespace shelver {
namespace {

// A later element that starts with a slash does not restart the path: "/lib" and "/x/y" give
// "/lib/x/y".
TEST(PathJoin, CleansLexically) {
    struct Case {
        std::initializer_list<std::string_view> elements;
        std::string_view want;
    };
    // Each ".." cancels the name before it. In "a/b/../../../c" the first two remove b and a; the
    // third has nothing left to cancel and stays, giving "../c". At the root it is dropped
    // instead, so "/../a" gives "/a".
    const Case cases[] = {
        {{}, ""},
        {{"", ""}, ""},
        {{"a", "b"}, "a/b"},
        {{"a", "", "b"}, "a/b"},
        {{"/lib", "A", "B", "01 x.flac"}, "/lib/A/B/01 x.flac"},
        {{"a//b///c"}, "a/b/c"},
        {{"a/./b/."}, "a/b"},
        {{"a/b/../c"}, "a/c"},
        {{"a/../.."}, ".."},
        {{"../../a"}, "../../a"},
        {{"/../a"}, "/a"},
        {{"/.."}, "/"},
        {{"a/b/"}, "a/b"},
        {{"/"}, "/"},
        {{"///"}, "/"},
        {{"."}, "."},
        {{"a", ".."}, "."},
        {{"/lib", "/x/y"}, "/lib/x/y"},
        {{"lib", "//"}, "lib"},
        {{"", "x"}, "x"},
        {{"a/b/../../../c"}, "../c"},
        {{"/lib", "..", "etc"}, "/etc"},
    };
    for (const Case& c : cases) {
        // Brackets keep an empty element visible: [a][][b] against [a][b].
        std::string label;
        for (auto e : c.elements) label.append("[").append(e).append("]");
        SCOPED_TRACE(label);
        EXPECT_EQ(pathJoin(c.elements), c.want);
    }
}

// Paths already clean come back as they are; each way of being unclean is still cleaned,
// wherever it stands in the path.
TEST(PathClean, CleanPathsStayAndEveryOtherIsCleaned) {
    struct Case {
        std::string_view path, want;
    };
    // Only whole elements "." and ".." are special; "..b", "..." and "a." are ordinary names.
    const Case cases[] = {
        {"/", "/"},
        {"a", "a"},
        {"/lib/A/B (2024)/01 x.flac", "/lib/A/B (2024)/01 x.flac"},
        {"a/b", "a/b"},
        {".a/..b/...", ".a/..b/..."},
        {"a.", "a."},
        {"", "."},
        {".", "."},
        {"..", ".."},
        {"/.", "/"},
        {"a/", "a"},
        {"/a/b//", "/a/b"},
        {"//", "/"},
        {"./", "."},
        {"a/../", "."},
        {"//a", "/a"},
        {"a//b", "a/b"},
        {"a/./b", "a/b"},
        {"a/..", "."},
        {"/a/b/..", "/a"},
        {"./a", "a"},
        {"../a", "../a"},
        {"/a/.", "/a"},
        {"/music/.hidden/..x/x..", "/music/.hidden/..x/x.."},
        {"/music/a long name/..", "/music"},
        {"/music/a long name/./b", "/music/a long name/b"},
        {"/music/a long name//b", "/music/a long name/b"},
        {"/music/a long name/b/", "/music/a long name/b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(cleanLexically(c.path), c.want);
    }
}

// A long path is looked at in blocks: what makes it unclean is found at every place, and
// what only looks like it ('.' starting a longer name) is kept there too.
TEST(PathClean, LongPathsAreCleanedAtEveryPlace) {
    const std::string clean = "/music/Some Artist/Some Album (2024)/Disc 1/01 - A Title.flac";
    for (size_t at = 0; at < clean.size(); ++at) {
        if (clean[at] != '/') continue;
        SCOPED_TRACE(at);
        // The slash stays at the end of this half, so whatever is inserted next starts a new
        // element.
        const std::string before = clean.substr(0, at + 1);
        const std::string after = clean.substr(at + 1);
        EXPECT_EQ(cleanLexically(before + "/" + after), clean);
        EXPECT_EQ(cleanLexically(before + "./" + after), clean);
        EXPECT_EQ(cleanLexically(before + "x/../" + after), clean);
        EXPECT_EQ(cleanLexically(before + ".x/" + after), before + ".x/" + after);
        EXPECT_EQ(cleanLexically(before + "..x/" + after), before + "..x/" + after);
        EXPECT_EQ(cleanLexically(clean + "/"), clean);
        // At the slash after "/music" this cleans "/music/." to "/music"; at the leading slash it
        // cleans "/.", where the root must keep its slash.
        EXPECT_EQ(cleanLexically(clean.substr(0, at + 1) + "."),
                  at == 0 ? "/" : clean.substr(0, at));
    }
}

TEST(PathAbsolute, BelowTheWorkingDirectoryWithoutFollowingLinks) {
    struct Case {
        std::string_view path, want;
    };
    // "../../../x" has one ".." more than "/home/u" has levels, and the surplus is dropped at the
    // root. An empty path stays empty; it is "." that gives the base itself.
    const Case cases[] = {
        {"dl/Album", "/home/u/dl/Album"},
        {"./dl//Album/", "/home/u/dl/Album"},
        {"../other/x", "/home/other/x"},
        {"../../../x", "/x"},
        {".", "/home/u"},
        {"/srv/dl/../music", "/srv/music"},
        {"/srv/dl", "/srv/dl"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(absoluteLexically(c.path, "/home/u"), c.want);
    }
    EXPECT_EQ(absoluteLexically("x", "/"), "/x");
}

// ownName gives what follows the last slash, so a trailing slash leaves it empty; lastElementName
// passes over trailing slashes.
TEST(PathNames, OwnNameAndLastElement) {
    EXPECT_EQ(ownName("/downloads/Live?"), "Live?");
    EXPECT_EQ(ownName("Some Album"), "Some Album");
    EXPECT_EQ(ownName("/downloads/Album/"), "");
    EXPECT_EQ(lastElementName("/downloads/Album/"), "Album");
    EXPECT_EQ(lastElementName("/downloads/Album//"), "Album");
    EXPECT_EQ(lastElementName("Album"), "Album");
}

// The directory part keeps its closing slash; the parent loses it except at the root. Since "/" is
// its own parent, a loop climbing with parentPath needs its own stop there. A bare name gives
// empty texts for both.
TEST(PathNames, DirectoryPartAndParent) {
    struct Case {
        std::string_view path, directory, parent;
    } cases[] = {
        {"/lib/Artist/Album", "/lib/Artist/", "/lib/Artist"},
        {"/Album", "/", "/"},
        {"/", "/", "/"},
        {"Album", "", ""},
        {"Artist/Album", "Artist/", "Artist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(directoryPart(c.path), c.directory);
        EXPECT_EQ(parentPath(c.path), c.parent);
    }
}

}  // namespace
}  // namespace shelver
