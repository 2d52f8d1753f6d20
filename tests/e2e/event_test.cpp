// Plays the download daemon's part: runs the built binary without arguments, with the
// completion event in SLSKD_SCRIPT_DATA and the working directory elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "fixtures/aliases.h"
#include "fixtures/files.h"
#include "fixtures/flac_builder.h"
#include "placement/clean.h"

namespace shelver {
namespace {

// Builds completion events as JSON, passes them to the built binary through its environment and
// checks what it logs and where the files end up. Most tests go through the SlskdRun fixture:
// makeDownload() writes a download, slskdEvent() describes it, asSlskd() wraps the event into run
// options, and expectHandedOff() checks the result. The tests of simultaneous runs use Started
// instead, which launches the binary in its constructor and collects output and status in
// finish(), so two runs can be under way together. A destination left from an earlier round would
// be refused as existing, so looping tests clear it first.
constexpr std::string_view kAlbum = "Bj\xC3\xB6rk - Homogenic (1997)";
// Bytes that no tag reader takes for a tagged file, so the download is handed off whole.
constexpr std::string_view kUntaggedAudio = "not really audio, and without any tags";

// A JSON string as the daemon writes one: every non-ASCII character as an upper-case
// \uXXXX escape, with surrogate pairs beyond the BMP.
std::string jsonString(std::string_view text) {
    std::string out = "\"";
    const auto escape = [&](char32_t unit) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
    };
    for (size_t i = 0; i < text.size();) {
        // The index moves on by the length of the decoded character, so a multi-byte character is
        // escaped once and not byte by byte.
        const Utf8Char c = decodeUtf8(text, i);
        i += c.length;
        if (c.cp == '"' || c.cp == '\\') {
            out += '\\';
            out += static_cast<char>(c.cp);
        } else if (c.cp < 0x20 || c.cp >= 0x80) {
            // A code point above 0xFFFF needs two units. For U+1F3B5, taking off 0x10000 leaves
            // 0xF3B5; its upper bits 0x3C give D83C and its lower ten bits 0x3B5 give DFB5.
            if (c.cp > 0xFFFF) {
                escape(0xD800 + ((c.cp - 0x10000) >> 10));
                escape(0xDC00 + ((c.cp - 0x10000) & 0x3FF));
            } else {
                escape(c.cp);
            }
        } else {
            out += static_cast<char>(c.cp);
        }
    }
    return out + "\"";
}

// The event for one completed directory; version is raw JSON, or absent when empty.
std::string slskdEvent(const std::string& localDirectory, std::string_view version = "0") {
    // The version is pasted in unquoted and unchecked, so that tests can also pass null, 1.0 or a
    // quoted string.
    std::string event = R"({"type":"DownloadDirectoryComplete",)";
    if (!version.empty()) event += "\"version\":" + std::string(version) + ",";
    // Only the local directory varies. The raw string after it needs the delimiter j because its
    // text contains a closing parenthesis followed by a quote, which would end a plain raw string
    // early.
    return event + "\"localDirectoryName\":" + jsonString(localDirectory) +
           R"j(,"remoteDirectoryName":"@@abcde\\Music\\Bj\u00F6rk\\Bj\u00F6rk - Homogenic (1997)",)j"
           R"("username":null,"id":"6f1c2c8e-4a5b-4f0e-9c1d-2b3a4c5d6e7f",)"
           R"("timestamp":"2025-07-06T21:15:42.1234567Z"})";
}

std::string warningFor(std::string_view version) {
    return "WARNING: Given data version not supported. Supported versions: 0. Given version: " +
           std::string(version) + ". Continuing, but there may be demons";
}

// A download folder, a library, a holding root and the daemon's scripts folder.
class SlskdRun : public ::testing::Test {
  protected:
    // Where the hand-off puts a download directory of this name.
    std::string handedOff(std::string_view name) const {
        // Uses the program's own path cleaning, so the expected place follows its rules for
        // characters such as the accented letter in kAlbum. The tests therefore don't check the
        // cleaning itself here.
        return placement::cleanPath(notags + "/" + std::string(name));
    }

    // A download of two files below a parent whose name lies beyond the BMP.
    std::string makeDownload(std::string_view name, std::string_view audio = kUntaggedAudio) {
        // The character in the parent's name makes the event carry a surrogate pair, so a run that
        // decodes it wrongly can't find the directory.
        const std::string dir = tmp / "downloads \xF0\x9F\x8E\xB5/" + std::string(name);
        testing::writeFile(dir + "/01 - Hunter.flac", audio);
        testing::writeFile(dir + "/cover.jpg", "jpeg");
        return dir;
    }

    std::vector<std::pair<std::string, std::string>> environment(const std::string& event) const {
        return {{"LIBRARY_ROOT", library},
                {"LIBRARY_FILETEMPLATE_PATH", "{{.AlbumArtist}}/{{.Album}}"},
                {"LIBRARY_FILETEMPLATE_FILE", "{{.Title}}"},
                {"LIBRARY_NOTAGS_ROOT", notags},
                {"SLSKD_SCRIPT_DATA", event}};
    }

    RunOptions asSlskd(const std::string& event) const {
        RunOptions options;
        // No arguments are set, so the event is the only source of the directory. Tests that want
        // an argument add it to the returned options.
        options.env = environment(event);
        options.cwd = scripts;
        return options;
    }

    void expectHandedOff(std::string_view name, std::string_view audio = kUntaggedAudio) const {
        const std::string dest = handedOff(name);
        EXPECT_EQ(testing::readFile(dest + "/01 - Hunter.flac"), audio);
        EXPECT_EQ(testing::readFile(dest + "/cover.jpg"), "jpeg");
        // Three entries are the album folder and its two files. The count holds only if the
        // holding root was empty before the run.
        EXPECT_EQ(testing::listTree(notags).size(), 3u);
    }

    // The folder has to exist before a run starts, since the run is given it as working directory.
    void SetUp() override { testing::makeDirs(scripts); }

    // Must stay the first member: members are initialized in order of declaration, and the three
    // paths below are built from it.
    TempDir tmp;
    const std::string library = tmp / "library";
    const std::string notags = tmp / "untagged";
    const std::string scripts = tmp / "slskd/scripts";
};

TEST_F(SlskdRun, FilesTheDownloadAndWritesNothing) {
    const std::string download = makeDownload(kAlbum);
    const RunResult run = runTuneShelver(asSlskd(slskdEvent(download)));
    EXPECT_EQ(run.status, 0);
    // A run driven by the event stays silent on success, whereas one with an argument writes its
    // progress lines, as TheArgumentBeatsTheEvent shows.
    EXPECT_EQ(run.stderrText, "");
    EXPECT_FALSE(testing::exists(download));
    expectHandedOff(kAlbum);
    // The working directory is still empty, so nothing was written relative to it.
    EXPECT_EQ(testing::listTree(scripts), std::vector<std::string>{});
}

TEST_F(SlskdRun, WarnsOnlyAboutUnsupportedVersionsAndCarriesOn) {
    // A missing version and a null one are taken like 0, without a warning. Any other integer,
    // negative ones included, warns and the hand-off still happens.
    const struct {
        std::string_view version;  // raw JSON, empty for no version key
        std::vector<std::string> lines;
    } cases[] = {
        {"1", {warningFor("1")}},
        {"2", {warningFor("2")}},
        {"-3", {warningFor("-3")}},
        {"0", {}},
        {"", {}},
        {"null", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("version " + std::string(c.version));
        testing::removeTree(notags);
        const std::string download = makeDownload(kAlbum);
        const RunResult run = runTuneShelver(asSlskd(slskdEvent(download, c.version)));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.logMessages, c.lines);
        EXPECT_TRUE(run.stampsWellFormed);
        // One line feed ends the warning: the logger adds none of its own.
        const size_t expectedSize = c.lines.empty() ? 0 : 20 + c.lines[0].size() + 1;
        // The 20 in the expected size is the time stamp with its trailing space, which stands
        // before the message on the line.
        EXPECT_EQ(run.stderrText.size(), expectedSize) << run.stderrText;
        EXPECT_FALSE(testing::exists(download));
        expectHandedOff(kAlbum);
    }
}

TEST_F(SlskdRun, AFailureStillWritesItsErrorLine) {
    // One download serves all cases. That works because each case must fail before anything moves,
    // which the checks at the end of the loop confirm.
    const std::string download = makeDownload(kAlbum);
    const std::string missing = tmp / "downloads/gone";
    // With settings false, LIBRARY_ROOT is taken out of the environment. In the case with text
    // after the object, the event fills offsets 0 to size - 1, the space sits at size and the x at
    // size + 1, so the reported offset counts bytes from zero. The last case expects two lines, as
    // the version warning comes before the settings check.
    const struct {
        std::string name;
        std::string event;
        bool settings;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty event", "", true, {"ERROR: SLSKD_SCRIPT_DATA: unexpected end of JSON input"}},
        {"blank event", " \n", true, {"ERROR: SLSKD_SCRIPT_DATA: unexpected end of JSON input"}},
        {"fractional version",
         slskdEvent(download, "1.0"),
         true,
         {"ERROR: SLSKD_SCRIPT_DATA: cannot use JSON number 1.0 for field \"version\": it takes an "
          "integer in the "
          "signed 64-bit range"}},
        {"version as a string",
         slskdEvent(download, "\"0\""),
         true,
         {"ERROR: SLSKD_SCRIPT_DATA: cannot use JSON string for field \"version\": it takes an "
          "integer in the signed "
          "64-bit range"}},
        {"text after the object",
         slskdEvent(download) + " x",
         true,
         {"ERROR: SLSKD_SCRIPT_DATA: invalid JSON at byte offset " +
          std::to_string(slskdEvent(download).size() + 1) +
          ": unexpected 'x' after the top-level value"}},
        {"username as a number",
         R"({"localDirectoryName":"/x","username":12})",
         true,
         {"ERROR: SLSKD_SCRIPT_DATA: cannot use JSON number 12 for field \"username\": it takes a "
          "string"}},
        {"no directory name",
         R"({"version":0})",
         true,
         {"ERROR: SLSKD_SCRIPT_DATA: the event has no localDirectoryName"}},
        {"just null",
         "null",
         true,
         {"ERROR: SLSKD_SCRIPT_DATA: the event is JSON null, not an object"}},
        {"another type",
         "\"" + download + "\"",
         true,
         {"ERROR: SLSKD_SCRIPT_DATA: the event is JSON string, not an object"}},
        {"an empty directory name",
         slskdEvent(""),
         true,
         {"ERROR: SLSKD_SCRIPT_DATA: the event has no localDirectoryName"}},
        {"missing directory",
         slskdEvent(missing),
         true,
         {"ERROR: open " + missing + ": no such file or directory"}},
        {"warning, then the settings check",
         slskdEvent(download, "2"),
         false,
         {warningFor("2"), "ERROR: missing LIBRARY_ROOT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options = asSlskd(c.event);
        if (!c.settings)
            std::erase_if(options.env, [](auto& v) { return v.first == "LIBRARY_ROOT"; });
        const RunResult run = runTuneShelver(options);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.logMessages, c.lines);
        EXPECT_TRUE(run.stampsWellFormed);
        // Holds for the cases whose event names some other directory as well: the download is
        // untouched and no holding root has been created.
        EXPECT_EQ(testing::readFile(download + "/01 - Hunter.flac"), kUntaggedAudio);
        EXPECT_FALSE(testing::exists(notags));
    }
}

TEST_F(SlskdRun, TheArgumentBeatsTheEvent) {
    const std::string other = makeDownload("Other");
    // Either event would leave a trace if it were read: the first as a JSON error, the second as a
    // version warning or as the other download being moved.
    for (const std::string& event : {std::string("{not json"), slskdEvent(other, "2")}) {
        SCOPED_TRACE(event);
        testing::removeTree(notags);
        const std::string download = makeDownload(kAlbum);
        RunOptions options = asSlskd(event);
        options.args = {download};
        const RunResult run = runTuneShelver(options);
        EXPECT_EQ(run.status, 0);
        // No decoding and no warning; the progress lines stay on.
        EXPECT_EQ(run.logMessages,
                  (std::vector<std::string>{
                      "no tags found, moving to notags folder",
                      "moving \"" + download + "\" => \"" + handedOff(kAlbum) + "\"",
                  }));
        expectHandedOff(kAlbum);
        // The directory named by the event stays where it is.
        EXPECT_TRUE(testing::exists(other + "/cover.jpg"));
    }
}

// A run started without waiting for it, as the daemon starts one per finished directory.
class Started {
  public:
    Started(const std::string& cwd, const std::vector<std::pair<std::string, std::string>>& env) {
        // Owns the strings that envp points into. It has to be complete before the pointers are
        // taken, since a growing vector may move its strings, and it must live until the spawn
        // call returns.
        std::vector<std::string> envStore;
        for (const auto& [k, v] : env) envStore.push_back(k + "=" + v);
        // The child gets only the environment built here, so sanitizer options have to be carried
        // over by hand.
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* v = std::getenv(keep)) envStore.push_back(std::string(keep) + "=" + v);
        }
        std::vector<char*> envp;
        for (auto& e : envStore) envp.push_back(e.data());
        // The list of pointers must end in a null pointer, as argv does below.
        envp.push_back(nullptr);
        std::string binary = testing::tuneShelverPath();
        char* argv[] = {binary.data(), nullptr};

        int pipeFds[2];
        // Close-on-exec keeps both pipe ends out of other children. A write end inherited by a
        // second run would hold back the end of file that finish() waits for on the first.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        errFd_ = pipeFds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // The duplicate made on standard error doesn't carry the close-on-exec flag, so it is the
        // one write end the child keeps.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
        // The child changes directory before it executes the binary, so a relative binary path
        // would be looked up from cwd.
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        const int err = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        // posix_spawn returns its error number. The parent's write end is already closed by then;
        // left open, it would keep finish() from ever seeing the end of the output.
        if (err != 0) throw std::runtime_error("posix_spawn");
    }

    // Reads what is left on standard error and waits for the end.
    RunResult finish() {
        RunResult result;
        char buf[4096];
        // Reads to the end of the output before waiting for the process. The other way round, a
        // child blocked on a full pipe would never exit and the wait would never return.
        for (;;) {
            const ssize_t n = ::read(errFd_, buf, sizeof buf);
            // A read interrupted by a signal is repeated; end of file or another error ends the
            // loop.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            result.stderrText.append(buf, static_cast<size_t>(n));
        }
        ::close(errFd_);
        int wstatus = 0;
        while (::waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
        }
        // An end by signal is shown the way a shell does it, as 128 plus the signal's number:
        // SIGKILL, 9, gives 137. It can't be mistaken for the statuses 0 and 1 that the tests
        // expect.
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        size_t start = 0;
        // Cuts the text at line feeds, and a last line without one still counts. The stamps are
        // dropped unchecked and stampsWellFormed is not set here, so tests using Started shouldn't
        // rely on it.
        while (start < result.stderrText.size()) {
            size_t end = result.stderrText.find('\n', start);
            if (end == std::string::npos) end = result.stderrText.size();
            // Skips the 20 bytes of stamp and space: a line of 28 bytes yields a message of 8.
            // Each line must start with such a stamp.
            result.logMessages.push_back(result.stderrText.substr(start + 20, end - start - 20));
            start = end + 1;
        }
        return result;
    }

  private:
    pid_t pid_ = -1;
    // The read end of the pipe, held from the constructor until finish() closes it, so finish() is
    // to be called once per run.
    int errFd_ = -1;
};

TEST_F(SlskdRun, TwoRunsAtOnceForTheSameAlbumLoseNothing) {
    // Repeated, so that the runs really overlap in some rounds.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testing::removeTree(notags);
        // Both downloads have the same last path part and so compete for one destination; their
        // parents keep them apart.
        const std::string first = tmp / "first/" + std::string(kAlbum);
        const std::string second = tmp / "second/" + std::string(kAlbum);
        testing::removeTree(first);
        testing::removeTree(second);
        // The contents differ so that the file found in the holding root tells which run put it
        // there.
        testing::writeFile(first + "/01 - Hunter.flac", "first copy");
        testing::writeFile(second + "/01 - Hunter.flac", "second copy");

        Started a(scripts, environment(slskdEvent(first)));
        Started b(scripts, environment(slskdEvent(second)));
        // Both runs are already under way, so collecting the first one first doesn't decide which
        // wins. What the second writes meanwhile waits in its pipe.
        const RunResult runs[] = {a.finish(), b.finish()};
        const std::string dirs[] = {first, second};
        const std::string contents[] = {"first copy", "second copy"};

        // If neither run succeeded, the second is taken as the winner and the status check below
        // fails, so that outcome doesn't slip through.
        const int winner = runs[0].status == 0 ? 0 : 1;
        const int loser = 1 - winner;
        EXPECT_EQ(runs[winner].status, 0);
        EXPECT_EQ(runs[winner].stderrText, "");
        EXPECT_EQ(runs[loser].status, 1);
        EXPECT_EQ(runs[loser].logMessages,
                  std::vector<std::string>{"ERROR: file already exists: " + handedOff(kAlbum)});
        EXPECT_EQ(testing::readFile(handedOff(kAlbum) + "/01 - Hunter.flac"), contents[winner]);
        // The folder and its one file: the loser added nothing to it.
        EXPECT_EQ(testing::listTree(notags).size(), 2u);
        EXPECT_FALSE(testing::exists(dirs[winner]));
        // The loser's download must still be in place with its own bytes, so that it can be filed
        // later.
        EXPECT_EQ(testing::readFile(dirs[loser] + "/01 - Hunter.flac"), contents[loser]);
    }
}

// A tagged FLAC album of three tracks whose bytes differ by `variant`.
void writeTaggedAlbum(const std::string& dir, const std::string& variant) {
    const char* titles[] = {"Hunter", "J\xC3\xB3ga", "Unravel"};
    // The variant goes only into the comment tag and the cover's bytes. Two albums of different
    // variants therefore map to the same destination names, yet each file can be traced to its
    // source.
    for (int i = 0; i < 3; ++i) {
        testing::FlacFile spec;
        spec.comments = {"TITLE=" + std::string(titles[i]),
                         "ALBUM=Homogenic",
                         "ARTIST=Bj\xC3\xB6rk",
                         "ALBUMARTIST=Bj\xC3\xB6rk",
                         "TRACKNUMBER=" + std::to_string(i + 1),
                         "COMMENT=" + variant};
        spec.audioBytes = 2048;
        // The files are named 01.flac to 03.flac, so a title found in a library file name can only
        // come from the tags.
        testing::writeFile(dir + "/0" + std::to_string(i + 1) + ".flac", testing::buildFlac(spec));
    }
    testing::writeFile(dir + "/cover.jpg", "jpeg " + variant);
}

TEST_F(SlskdRun, SortsATaggedAlbumWithANonAsciiNameSilently) {
    const std::string download = tmp / "downloads \xF0\x9F\x8E\xB5/" + std::string(kAlbum);
    writeTaggedAlbum(download, "only");
    const RunResult run = runTuneShelver(asSlskd(slskdEvent(download)));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.stderrText, "");
    EXPECT_FALSE(testing::exists(download));
    // The names come from the tags through the two templates, with the accents dropped, and the
    // cover follows the tracks into the album folder.
    EXPECT_EQ(testing::listTree(library),
              (std::vector<std::string>{"Bjork/", "Bjork/Homogenic/", "Bjork/Homogenic/Hunter.flac",
                                        "Bjork/Homogenic/Joga.flac", "Bjork/Homogenic/Unravel.flac",
                                        "Bjork/Homogenic/cover.jpg"}));
}

TEST_F(SlskdRun, TwoTaggedRunsAtOnceNeverOverwriteOrLoseAFile) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testing::removeTree(library);
        const std::string dirs[] = {tmp / "first/" + std::string(kAlbum),
                                    tmp / "second/" + std::string(kAlbum)};
        std::vector<std::string> sources;  // every file's bytes before the runs
        for (int k = 0; k < 2; ++k) {
            testing::removeTree(dirs[k]);
            writeTaggedAlbum(dirs[k], k == 0 ? "first" : "second");
            // The album folder is flat, so each listed entry is a file that can be read.
            for (const std::string& f : testing::listTree(dirs[k])) {
                sources.push_back(testing::readFile(dirs[k] + "/" + f));
            }
        }
        // Both albums want the same four names in the library, so the runs can collide on any of
        // the files.
        Started a(scripts, environment(slskdEvent(dirs[0])));
        Started b(scripts, environment(slskdEvent(dirs[1])));
        const RunResult runs[] = {a.finish(), b.finish()};
        for (const RunResult& r : runs) {
            // Which run fails, and after how many files, is left open. A failing run must write
            // exactly one line, and it must name a destination inside the library as taken; a
            // successful one writes nothing.
            if (r.status != 0) {
                ASSERT_EQ(r.logMessages.size(), 1u) << r.stderrText;
                // A search from the end limited to position 0 matches only at the start of the
                // message, so this tests for a prefix. The rest of the path depends on where the
                // runs met.
                EXPECT_EQ(r.logMessages[0].rfind("ERROR: file already exists: " + library, 0), 0u);
            } else {
                EXPECT_EQ(r.stderrText, "");
            }
        }
        // Every file is whole in the library or still in its download, and nothing was lost.
        std::vector<std::string> after;
        for (const std::string& f : testing::listTree(library)) {
            // Folders are listed with a trailing slash and have no content to read.
            if (f.back() != '/') after.push_back(testing::readFile(library + "/" + f));
        }
        for (const std::string& dir : dirs) {
            // A download that was filed completely is gone, folder included.
            if (!testing::exists(dir)) continue;
            for (const std::string& f : testing::listTree(dir)) {
                after.push_back(testing::readFile(dir + "/" + f));
            }
        }
        // Who won which file changes the order, so both lists are sorted before comparing. Equal
        // lists mean that no file was lost, doubled, cut short or mixed.
        std::sort(sources.begin(), sources.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, sources);
        // Three tracks and one cover, whichever run they came from. Of the eight source files, the
        // other four must then still be in the downloads.
        EXPECT_EQ(testing::listTree(library + "/Bjork/Homogenic").size(), 4u);
    }
}

}  // namespace
}  // namespace shelver
