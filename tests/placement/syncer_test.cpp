// The copies' syncs come back in the order they were added, each with its own result, on a
// thread of their own or on the caller's.
#include "placement/syncer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fixtures/aliases.h"
#include "fixtures/files.h"

namespace shelver::placement {
namespace {

TEST(Syncer, EachResultComesBackInOrderAndForgettingLetsGoOfTheRest) {
    for (const bool threaded : {true, false}) {
        SCOPED_TRACE(threaded ? "on a thread of its own" : "on the caller's thread");
        TempDir dir;
        std::vector<int> fds;
        for (const char* name : {"a", "b", "c", "d"}) {
            writeFile(dir / name, std::string(100 << 10, *name));
            fds.push_back(::open((dir / name).c_str(), O_WRONLY | O_CLOEXEC));
            ASSERT_GE(fds.back(), 0);
        }
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);  // a pipe cannot be synced: EINVAL
        Syncer syncer(threaded);
        for (const int fd : {fds[0], pipe[1], fds[1]}) syncer.add(fd);
        EXPECT_EQ(syncer.takeOldest(), 0);
        EXPECT_EQ(syncer.takeOldest(), EINVAL);
        EXPECT_EQ(syncer.takeOldest(), 0);
        // Forgotten unasked, then another round: its results are its own.
        syncer.add(pipe[1]);
        syncer.add(fds[2]);
        syncer.forget();
        syncer.add(fds[3]);
        syncer.add(pipe[1]);
        EXPECT_EQ(syncer.takeOldest(), 0);
        EXPECT_EQ(syncer.takeOldest(), EINVAL);
        EXPECT_EQ(syncer.synced(), 0u);
        for (const int fd : fds) ::close(fd);
        ::close(pipe[0]);
        ::close(pipe[1]);
    }
}

}  // namespace
}  // namespace shelver::placement
