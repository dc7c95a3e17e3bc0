// The user folder: its name's choice and refusals, its creation, the
// directory switches, and the log redirection.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Directories.h"
#include "UserFolder.h"

namespace {

bool isDir(const std::string& path) {
    struct stat st;
    // stat follows symbolic links and fails for a missing path, so both a missing path and a plain
    // file give false.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class Directories : public UserFolder {
protected:
    void TearDown() override {
        kvrDirsUninit();
        UserFolder::TearDown();
    }
};

// A null result from kvrUserNameProblem means the name is accepted. A backslash is an ordinary
// file name character here, and "..." is a name like any other, while the slash, "." and ".."
// would change where the path leads. Tab, newline and 0x7f stand for the control characters.
TEST(UserName, RefusesNamesThatLeaveTheUserFolder) {
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {
        {"Bob", true},         {"76561197960287930", true}, {"Åsa Öberg", true}, {"a.b", true}, {"...", true},
        {"", false},           {".", false},                {"..", false},      {"../evil", false},
        {"a/b", false},        {"/etc", false},             {"a\\b", true},    {"tab\there", false},
        {"line\nbreak", false}, {"del\x7f", false},
    };
    for (const Case& c : cases) EXPECT_EQ(kvrUserNameProblem(c.name) == nullptr, c.ok) << c.name;
}

TEST_F(Directories, CreatesUserFolderOnceAndAcceptsItExisting) {
    kvrDirsInit("Bob", nullptr);
    EXPECT_EQ(std::string(appDir), folder);
    EXPECT_EQ(std::string(userDir), folder + "/user/Bob");
    EXPECT_TRUE(isDir(folder + "/user/Bob"));
    kvrUseUserDir();
    writeText("keep.txt", "x");
    kvrUseApplicationDir();
    // keep.txt must outlive this call: starting again reuses the folder without emptying it.
    kvrDirsInit("Bob", nullptr);  // a second start: the folders exist already
    kvrUseUserDir();
    EXPECT_EQ(readText("keep.txt"), "x");
}

TEST_F(Directories, RefusedNameFallsBackToTheLoginName) {
    // Joined below user/, "../x" would resolve to folder/x, which is looked for after the loop.
    for (const char* bad : {"..", "../x", "a/b", "evil\n"}) {
        ::testing::internal::CaptureStderr();
        kvrDirsInit(bad, nullptr);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Ignoring user name"), std::string::npos) << bad;
        // Cutting folder and "/user/" off userDir leaves the bare name, which must itself pass the
        // name check.
        std::string name = std::string(userDir).substr(folder.size() + strlen("/user/"));
        EXPECT_EQ(kvrUserNameProblem(name.c_str()), nullptr) << name;
        EXPECT_NE(name, bad);
        EXPECT_TRUE(isDir(userDir));
    }
    // Nothing appeared next to user/.
    EXPECT_FALSE(isDir(folder + "/x"));
    EXPECT_FALSE(isDir(folder + "/a"));
}

TEST_F(Directories, SteamIdentifierNamesTheFolderUnlessAWordIsGiven) {
    uint64_t id = 76561197960287930ull;
    kvrDirsInit(nullptr, &id);
    EXPECT_EQ(std::string(userDir), folder + "/user/76561197960287930");
    kvrDirsInit("Bob", &id);
    EXPECT_EQ(std::string(userDir), folder + "/user/Bob");
}

TEST_F(Directories, UnreachableFolderThrowsTheSystemCode) {
    kvrDirsInit("Bob", nullptr);
    // rmdir removes only an empty directory, so its success also shows that the start left nothing
    // inside.
    ASSERT_EQ(rmdir(userDir), 0);
    uint32_t code = 0;
    std::string m = messageOf([] { kvrUseUserDir(); }, &code);
    EXPECT_EQ(code, EXC_SYSTEM);
    // rfind with position 0 tests for a prefix; the code after 0x is left open.
    EXPECT_EQ(m.rfind("Failed to cd to user directory: 0x", 0), 0u) << m;
}

TEST_F(Directories, LogRedirectionTruncatesEachStart) {
    writeText("out.txt", "old output that is long\n");
    writeText("err.txt", "old errors that are long\n");
    // Text still buffered from before must reach the real outputs, not the log files.
    fflush(stdout);
    fflush(stderr);
    // These copies are the only way back to the original outputs once descriptors 1 and 2 are
    // redirected.
    int savedOut = dup(1), savedErr = dup(2);
    kvrLogRedirect();
    printf("to out\n");
    fprintf(stderr, "to err\n");
    // The flush has to come before dup2, or the buffered lines would go to the restored outputs.
    kvrLogFlush();
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    std::string out = readText("out.txt");
    EXPECT_EQ(out.find("old"), std::string::npos);
    EXPECT_NE(out.find("to out\n"), std::string::npos);
    // Exact equality catches any leftover: 7 bytes are written where 25 stood.
    EXPECT_EQ(readText("err.txt"), "to err\n");
}

}  // namespace
