/*
 * Feeds the placement decisions with made-up facts instead of real files: whether a destination
 * may be used, whether its parents can be made, how an entry is carried once the outcome of the
 * rename is known, and whether an opened source may be copied. The facts come in as plain values
 * or, for the parents, through a callback that answers for a path. The tests share no state and
 * mostly run a table of cases, comparing the exact text of each refusal.
 */
#include "placement/placement_check.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace shelver::placement {
namespace {

using namespace std::string_literals;

// An empty string stands for success, so one comparison covers both the permitted and the refused
// rows. A refusal with an empty message would pass for success.
std::string messageOf(const Status& status) {
    return status ? "" : status.error().message;
}

TEST(PlacementCheck, DestinationTakenOrNamingNoEntry) {
    struct Case {
        std::string to;
        bool exists;
        std::string refusal;
    };
    // Rows three to five are refused although nothing is said to exist: an empty name, "." and
    // ".." name no new entry. Three dots are an ordinary name.
    const Case cases[] = {
        {"lib/a/x.flac", false, ""},
        {"lib/a/x.flac", true, "file already exists: lib/a/x.flac"},
        {"lib/a/", false, "file already exists: lib/a/"},
        {"lib/a/.", false, "file already exists: lib/a/."},
        {"lib/a/..", false, "file already exists: lib/a/.."},
        {"lib/a/...", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to + (c.exists ? " (exists)" : ""));
        EXPECT_EQ(messageOf(checkDestination(c.to, c.exists)), c.refusal);
    }
}

TEST(PlacementCheck, ParentChainRefusesTheFirstPrefixThatIsNoDirectory) {
    using Tree = std::map<std::string, EntryType>;
    struct Case {
        const char* name;
        std::string to;
        Tree tree;
        std::string refusal;
    };
    // A missing prefix is fine, as it can be made, but a file, a link or another kind of entry is
    // not, and the topmost one is reported. The NUL row has an empty tree, so its refusal comes
    // from the name alone; the s suffix keeps the bytes after the NUL, where a plain literal would
    // be cut short.
    const Case cases[] = {
        {"in the working directory", "x.flac", {}, ""},
        {"parents to be made", "lib/a/b/x.flac", {{"lib", EntryType::kDirectory}}, ""},
        {"a file above",
         "lib/a/b/x.flac",
         {{"lib", EntryType::kDirectory}, {"lib/a", EntryType::kFile}},
         "mkdir lib/a: not a directory"},
        {"the top one wins",
         "/lib/a/b/x.flac",
         {{"/lib", EntryType::kOther}, {"/lib/a", EntryType::kFile}},
         "mkdir /lib: not a directory"},
        {"the parent itself",
         "lib/a/x.flac",
         {{"lib", EntryType::kDirectory}, {"lib/a", EntryType::kLink}},
         "mkdir lib/a: not a directory"},
        {"a NUL byte", "lib/a\0b/x.flac"s, {}, "mkdir lib/a\0b/: invalid argument"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto typeAt = [&](const std::string& path) -> std::optional<EntryType> {
            std::string key = path;
            // Prefixes may be asked for with a trailing slash while the tree has none, so "lib/a/"
            // is looked up as "lib/a". The size test keeps "/" whole.
            if (key.size() > 1 && key.back() == '/') key.pop_back();
            const auto found = c.tree.find(key);
            return found == c.tree.end() ? std::nullopt : std::optional(found->second);
        };
        EXPECT_EQ(messageOf(checkParents(c.to, typeAt)), c.refusal);
    }
}

TEST(PlacementCheck, ParentThatIsADirectoryCostsOneQuestion) {
    int asked = 0;
    // Answers "directory" whatever the path. A walk from the top would ask about lib, lib/a and
    // lib/a/b, three questions; asking about the direct parent first settles it with one.
    const Status parents = checkParents("lib/a/b/x.flac", [&](const std::string&) {
        ++asked;
        return std::optional(EntryType::kDirectory);
    });
    EXPECT_TRUE(parents);
    EXPECT_EQ(asked, 1);
}

TEST(PlacementCheck, HowEachTypeIsCarriedAsTheRenameGoes) {
    struct Case {
        EntryType source;
        RenameFate rename;
        Carry carry;
    };
    // The type matters only once the rename has not worked. A directory goes as a tree across
    // devices, but after any other failure it goes to the file copy, which refuses directories
    // with a reason of its own, as the next test shows. A link then keeps the error of the rename.
    const Case cases[] = {
        {EntryType::kFile, RenameFate::kWorks, Carry::kRename},
        {EntryType::kLink, RenameFate::kWorks, Carry::kRename},
        {EntryType::kFile, RenameFate::kCrossesDevices, Carry::kFileCopy},
        {EntryType::kOther, RenameFate::kCrossesDevices, Carry::kFileCopy},
        {EntryType::kLink, RenameFate::kCrossesDevices, Carry::kLink},
        {EntryType::kDirectory, RenameFate::kCrossesDevices, Carry::kTree},
        {EntryType::kFile, RenameFate::kFails, Carry::kFileCopy},
        {EntryType::kDirectory, RenameFate::kFails, Carry::kFileCopy},
        {EntryType::kLink, RenameFate::kFails, Carry::kRenameError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(c.source) << ", rename "
                                        << static_cast<int>(c.rename));
        const Result<Carry> carry = carryOf("lib/x.flac", c.source, c.rename);
        ASSERT_TRUE(carry) << carry.error().message;
        EXPECT_EQ(*carry, c.carry);
        // A name the system refuses cannot be made by any copy either.
        const Result<Carry> refused = carryOf("lib/x\0.flac"s, c.source, c.rename);
        // Expected for each row, including those where the rename is said to work, so the name is
        // judged whatever the outcome of the rename.
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "open lib/x\0.flac: invalid argument"s);
    }
}

TEST(PlacementCheck, FileCopyCarriesOnlyRegularFiles) {
    struct Case {
        EntryType opened;
        std::string refusal;
    };
    const Case cases[] = {
        {EntryType::kFile, ""},
        {EntryType::kDirectory, "read dl/x: is a directory"},
        {EntryType::kOther, "read dl/x: invalid argument"},
        {EntryType::kLink, "read dl/x: invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.opened));
        EXPECT_EQ(messageOf(checkFileCopyable("dl/x", c.opened)), c.refusal);
    }
    // The same wording as a real move of a missing file gives in the guarded move tests.
    EXPECT_EQ(missingSourceError("dl/x").message, "open dl/x: no such file or directory");
}

}  // namespace
}  // namespace shelver::placement
