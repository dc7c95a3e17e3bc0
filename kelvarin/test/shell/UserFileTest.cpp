// Every per-user file is replaced in one step: a write that stops half way
// (a writer that fails, or a temporary file that cannot be made, as on a full
// disk) leaves the old file as it was and no temporary behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "DesktopMemory.h"
#include "Faves.h"
#include "KVRIO.h"
#include "KVRKeys.h"
#include "Options.h"
#include "UserFile.h"
#include "UserFolder.h"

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

TEST_F(UserFiles, NoWriterCutsItsFileWhenTheTemporaryCannotBeMade) {
    disposableInitL(LOC, &mainRoot, nullptr);
    ::testing::internal::CaptureStderr();
    desktopMemoryInit(&mainRoot);
    kvrFavesInit();
    ::testing::internal::GetCapturedStderr();
    struct Case {
        const char* file;
        const char* error;
        void (*write)(void);
    } cases[] = {
        {"options.txt", "Failed to write options\n", kvrOptionsWrite},
        {"keys.txt", "Failed to write keys\n", kvrKeysWrite},
        {"desktopMemory.dat", "Failed to write desktop memory file", desktopMemWrite},
        {"faves.dat", "Failed to write faves file", kvrFavesUninit},
    };
    for (const Case& c : cases) {
        writeText(c.file, "the old file");
        ASSERT_EQ(mkdir((std::string(c.file) + ".tmp").c_str(), 0700), 0);
        ::testing::internal::CaptureStderr();
        c.write();
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.error), std::string::npos) << c.file << ": " << err;
        EXPECT_EQ(readText(c.file), "the old file") << c.file;
    }
    ::testing::internal::CaptureStderr();
    dispose(&mainRoot);  // writes desktopMemory.dat once more, failing the same way
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(readText("desktopMemory.dat"), "the old file");
}

}  // namespace
