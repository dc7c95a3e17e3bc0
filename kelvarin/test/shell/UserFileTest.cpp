// Every per-user file is replaced in one step: a write that stops half way
// (a writer that fails, or a temporary file that cannot be made, as on a full
// disk) leaves the old file as it was and no temporary behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Achievements.h"
#include "DesktopMemory.h"
#include "Faves.h"
#include "KVRIO.h"
#include "KVRKeys.h"
#include "Options.h"
#include "UserFile.h"
#include "UserFolder.h"
#include "scenario/Scenario.h"

namespace {

class UserFiles : public UserFolder {
protected:
    Disposable mainRoot;
};

void halfThenFail(OutputStream* out, void*) {
    kvrIOWriteU(out, 0x12345678u);
    THROW(EXC_IO, "Disk gone");
}

TEST_F(UserFiles, WriterFailingHalfWayLeavesTheOldFile) {
    writeText("data.dat", "old contents");
    uint32_t code = 0;
    EXPECT_EQ(messageOf([] { userFileWrite("data.dat", 0644, halfThenFail, nullptr); }, &code), "Disk gone");
    EXPECT_EQ(readText("data.dat"), "old contents");
    struct stat st;
    EXPECT_NE(stat("data.dat.tmp", &st), 0);
}

void threeBytes(OutputStream* out, void*) { out->write(out, 3, "new"); }
void formatFault(OutputStream*, void*) { THROW(EXC_FORMAT, "Not a record"); }
void ioFault(OutputStream* out, void*) {
    out->write(out, 3, "new");
    THROW(EXC_NOT_FOUND, "Gone");
}

TEST_F(UserFiles, SaveReplacesTheFileOrReportsAndKeepsTheOld) {
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(userFileSave("data.dat", 0600, threeBytes, nullptr, "Failed to save data\n"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(readText("data.dat"), "new");
    struct stat st;
    ASSERT_EQ(stat("data.dat", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The rename fails: a folder with something in it stands at the path.
    ASSERT_EQ(mkdir("folder", 0700), 0);
    writeText("folder/inside", "old");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(userFileSave("folder", 0644, threeBytes, nullptr, "Failed to save data\n"));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Failed to save data\n", 0), 0u) << err;
    EXPECT_NE(err.find("Failed to write folder.tmp: "), std::string::npos) << err;
    EXPECT_EQ(readText("folder/inside"), "old");
    EXPECT_NE(stat("folder.tmp", &st), 0) << "no temporary stays behind";

    // A writer's own input fault is reported the same way; nothing was written.
    writeText("data.dat", "old");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(userFileSave("data.dat", 0644, ioFault, nullptr, "Failed to save data\n"));
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Gone"), std::string::npos) << err;
    EXPECT_EQ(readText("data.dat"), "old");

    // Faults of other classes are the caller's: they pass on, nothing written.
    uint32_t code = 0;
    EXPECT_EQ(messageOf([] { userFileSave("data.dat", 0644, formatFault, nullptr, "unused"); }, &code),
              "Not a record");
    EXPECT_EQ(code, (uint32_t)EXC_FORMAT);
    EXPECT_EQ(readText("data.dat"), "old");
}

struct Writer {
    const char* file;
    const char* error;
    void (*write)(void);
};

// Every per-user file the game writes, each by its own writer.
const Writer WRITERS[] = {
    {"options.txt", "Failed to write options\n", [] { kvrOptionsWrite(); }},
    {"keys.txt", "Failed to write keys\n", [] { kvrKeysWrite(); }},
    {"desktopMemory.dat", "Failed to write desktop memory file", desktopMemWrite},
    {"faves.dat", "Failed to write faves file", kvrFavesUninit},
    {"achievements.dat", "Failed to write achievements file\n", kvrAchievementsSave},
    {"scenarios.dat", "Failed to write scenario file", kvrScenariosSave},
};

TEST_F(UserFiles, NoWriterCutsItsFileWhenTheTemporaryCannotBeMade) {
    disposableInitL(LOC, &mainRoot, nullptr);
    ::testing::internal::CaptureStderr();
    desktopMemoryInit(&mainRoot);
    kvrFavesInit();
    kvrAchievementsInit();
    kvrScenariosInit();
    ::testing::internal::GetCapturedStderr();
    for (const Writer& c : WRITERS) {
        writeText(c.file, "the old file");
        ASSERT_EQ(mkdir((std::string(c.file) + ".tmp").c_str(), 0700), 0);
        ::testing::internal::CaptureStderr();
        c.write();
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.error), std::string::npos) << c.file << ": " << err;
        EXPECT_EQ(readText(c.file), "the old file") << c.file;
    }
    kvrAchievementsUninit();
    kvrScenariosUninit();
    ::testing::internal::CaptureStderr();
    dispose(&mainRoot);  // writes desktopMemory.dat once more, failing the same way
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(readText("desktopMemory.dat"), "the old file");
}

bool isLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A link planted where the temporary goes, or standing at the file itself,
// never carries a write out of the folder: the file outside keeps its bytes
// and the new file is a plain file in its place.
TEST_F(UserFiles, NoWriterWritesThroughALink) {
    ASSERT_EQ(mkdir("outside", 0700), 0);
    ASSERT_EQ(mkdir("user", 0700), 0);
    ASSERT_EQ(chdir("user"), 0);
    disposableInitL(LOC, &mainRoot, nullptr);
    ::testing::internal::CaptureStderr();
    desktopMemoryInit(&mainRoot);
    kvrFavesInit();
    kvrAchievementsInit();
    kvrScenariosInit();
    ::testing::internal::GetCapturedStderr();
    for (const char* where : {".tmp", ""}) {
        for (const Writer& c : WRITERS) {
            const std::string outside = std::string("../outside/") + c.file + where;
            const std::string link = std::string(c.file) + where;
            unlink(c.file);
            writeText(outside.c_str(), "outside the folder");
            ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0) << link;
            ::testing::internal::CaptureStderr();
            c.write();
            std::string err = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(err.find(c.error), std::string::npos) << link << ": " << err;
            EXPECT_EQ(readText(outside.c_str()), "outside the folder") << link;
            EXPECT_FALSE(isLink(c.file)) << c.file;
            EXPECT_NE(readText(c.file), "") << c.file;
            struct stat st;
            EXPECT_NE(lstat((std::string(c.file) + ".tmp").c_str(), &st), 0) << "no temporary stays: " << c.file;
        }
    }
    // The shared writer itself, with the new bytes checked.
    writeText("../outside/x.sav.tmp", "outside the folder");
    ASSERT_EQ(symlink("../outside/x.sav.tmp", "x.sav.tmp"), 0);
    userFileReplace("x.sav", "new", 3, 0644);
    EXPECT_EQ(readText("x.sav"), "new");
    EXPECT_FALSE(isLink("x.sav"));
    EXPECT_EQ(readText("../outside/x.sav.tmp"), "outside the folder");
    kvrAchievementsUninit();
    kvrScenariosUninit();
    ::testing::internal::CaptureStderr();
    dispose(&mainRoot);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(chdir(".."), 0);
}

}  // namespace
