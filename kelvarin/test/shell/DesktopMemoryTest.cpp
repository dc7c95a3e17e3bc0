// desktopMemory.dat byte for byte, its refusals (version, long names, short
// files), duplicate names, new records, and the placement rules.
#include <gtest/gtest.h>

#include <limits.h>
#include <string.h>

#include "DesktopMemory.h"
#include "Disposable.h"
#include "UserFolder.h"

namespace {

// Each test gets its own live root, and disposing that root is what writes desktopMemory.dat.
// Tests therefore go in a fixed order: put a file in place, call start(), use the memory, call
// stop(), then read the file back.
class DesktopMemoryFile : public UserFolder {
protected:
    void SetUp() override {
        UserFolder::SetUp();
        disposableInitL(LOC, &root, nullptr);
    }
    void TearDown() override {
        // A test that called stop() has already disposed root, so a second dispose is skipped. A
        // root still live goes before the base class tears down, since its disposal may write the
        // file.
        if (disposableIsLive(&root)) dispose(&root);
        UserFolder::TearDown();
    }
    // Reads the file into a fresh memory; returns standard error's text.
    std::string start() {
        ::testing::internal::CaptureStderr();
        desktopMemoryInit(&root);
        return ::testing::internal::GetCapturedStderr();
    }
    // Disposes the root, which writes the file.
    void stop() { dispose(&root); }
    Disposable root;
};

// Builds one record as the file stores it: the name, four 32-bit numbers, the open byte and three
// zero bytes. It takes and returns Bytes by value, so the caller must assign the result back.
Bytes record(Bytes b, const std::string& name, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t open) {
    b.str(name).i32(x).i32(y).i32(w).i32(h).u8(open).u8(0).u8(0).u8(0);
    return b;
}

TEST_F(DesktopMemoryFile, WritesRecordsInInsertionOrderByteForByte) {
    EXPECT_EQ(start(), "");
    desktopMemRemember("trainWindow", 40, 60, 300, 200);
    *validateWindowMemName("cardShop") = 1;
    desktopMemRemember("trainWindow", 41, 61, 301, 201);  // same record, order kept
    stop();
    Bytes want;
    // The header is the version, 0, then the number of records.
    want.u32(0).u32(2);
    want = record(want, "trainWindow", 41, 61, 301, 201, 0);
    // Asking for cardShop by name created its record without a placement: INT_MIN for both
    // coordinates and a size of 0.
    want = record(want, "cardShop", INT_MIN, INT_MIN, 0, 0, 1);
    EXPECT_EQ(readBytes("desktopMemory.dat"), want.b);
}

// A repeated name overwrites the earlier values but keeps the first one's place. Here "a" stays
// first with x 9, and its open byte goes from 7 to 0. A nonzero open byte reads as 1.
TEST_F(DesktopMemoryFile, ReadsBackDuplicatesCountOnceAndOpenBytesNormalise) {
    Bytes file;
    file.u32(0).u32(3);
    file = record(file, "a", 1, 2, 3, 4, 7);
    // 255 bytes is the longest name accepted; 256 is refused.
    file = record(file, std::string(255, 'n'), 5, 6, 7, 8, 0);
    file = record(file, "a", 9, 10, 11, 12, 0);
    writeBytes("desktopMemory.dat", file.b);
    EXPECT_EQ(start(), "");
    EXPECT_EQ(windowMemory.count, 2u);
    WindowMem* a = desktopMemFind("a");
    EXPECT_EQ(a->x, 9);
    EXPECT_EQ(a->height, 12);
    EXPECT_EQ(desktopMemFind(std::string(255, 'n').c_str())->width, 7);
    stop();
    Bytes want;
    want.u32(0).u32(2);
    want = record(want, "a", 9, 10, 11, 12, 0);
    want = record(want, std::string(255, 'n'), 5, 6, 7, 8, 0);
    EXPECT_EQ(readBytes("desktopMemory.dat"), want.b);

    file = Bytes();
    file.u32(0).u32(1);
    file = record(file, "b", 1, 2, 3, 4, 9);
    writeBytes("desktopMemory.dat", file.b);
    // stop() disposed root, so it must be initialised again before the second start().
    disposableInitL(LOC, &root, nullptr);
    EXPECT_EQ(start(), "");
    EXPECT_EQ(desktopMemFind("b")->open, 1);
}

TEST_F(DesktopMemoryFile, BadFilesKeepWhatWasReadBefore) {
    struct Case {
        const char* what;
        Bytes file;
        const char* error;
        size_t kept;
    };
    Bytes longName;
    longName.u32(0).u32(2);
    longName = record(longName, "ok", 1, 2, 3, 4, 0);
    // The second record begins with a name length of 256 and nothing after it, so the length alone
    // must cause the refusal.
    longName.u32(256);
    Bytes shortFile;
    shortFile.u32(0).u32(2);
    shortFile = record(shortFile, "ok", 1, 2, 3, 4, 0);
    // The second record ends after x, so it is dropped and the whole record before it stays.
    shortFile.str("cut").i32(1);
    Bytes hugeCount;
    hugeCount.u32(0).u32(0xFFFFFFFFu);
    Case cases[] = {
        {"long name", longName, "Window name too long: 256", 1},
        {"short file", shortFile, "", 1},
        {"huge count", hugeCount, "", 0},
    };
    for (Case& c : cases) {
        writeBytes("desktopMemory.dat", c.file.b);
        if (disposableIsLive(&root)) dispose(&root);
        disposableInitL(LOC, &root, nullptr);
        std::string err = start();
        EXPECT_EQ(err.rfind("Failed to read desktop memory file", 0), 0u) << c.what << ": " << err;
        EXPECT_NE(err.find(c.error), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(windowMemory.count, c.kept) << c.what;
        // Disposal writes desktopMemory.dat, so it has to come before the next pass puts its own
        // file there.
        dispose(&root);
    }
}

// A name whose first byte is 0 names no window: the file is bad, reported
// like any other bad file, and start-up goes on.
TEST_F(DesktopMemoryFile, NameWithANulByteIsAFormatErrorOfTheFile) {
    writeBytes("desktopMemory.dat", regressionBytes("desktopMemory-nul-name.dat"));
    std::string err;
    uint32_t code = 0;
    EXPECT_EQ(messageOf([&] { err = start(); }, &code), "") << std::hex << code;
    EXPECT_EQ(err.rfind("Failed to read desktop memory file", 0), 0u) << err;
    EXPECT_NE(err.find("Window name holds a NUL byte: 1"), std::string::npos) << err;
    EXPECT_EQ(windowMemory.count, 0u);

    // Inside a name as well: "a\0b" would be kept as "a".
    Bytes file;
    file.u32(0).u32(2);
    file = record(file, "ok", 1, 2, 3, 4, 0);
    // The explicit length 3 carries the NUL into the string; without it the literal would end at
    // "a". The same length appears in the expected message.
    file = record(file, std::string("a\0b", 3), 5, 6, 7, 8, 0);
    dispose(&root);  // writes the file it read
    writeBytes("desktopMemory.dat", file.b);
    disposableInitL(LOC, &root, nullptr);
    err = start();
    EXPECT_NE(err.find("Window name holds a NUL byte: 3"), std::string::npos) << err;
    EXPECT_EQ(windowMemory.count, 1u);
}

TEST_F(DesktopMemoryFile, NewerVersionIsKeptAsideNotOverwritten) {
    Bytes file;
    file.u32(1).u32(0);
    writeBytes("desktopMemory.dat", file.b);
    std::string err = start();
    EXPECT_NE(err.find("Unsupported version 1"), std::string::npos) << err;
    EXPECT_NE(err.find("desktopMemory.dat.newer-v1"), std::string::npos) << err;
    EXPECT_EQ(windowMemory.count, 0u);
    // The session still works after the refusal: the new record is saved as version 0 under the
    // usual name, while the version 1 bytes stay unchanged in the renamed file.
    desktopMemRemember("w", 1, 2, 3, 4);
    stop();
    EXPECT_EQ(readBytes("desktopMemory.dat.newer-v1"), file.b);
    Bytes want;
    want.u32(0).u32(1);
    want = record(want, "w", 1, 2, 3, 4, 0);
    EXPECT_EQ(readBytes("desktopMemory.dat"), want.b);
}

TEST_F(DesktopMemoryFile, UnusableNamesAreRefused) {
    start();
    uint32_t code = 0;
    messageOf([] { desktopMemFind(std::string(256, 'x').c_str()); }, &code);
    EXPECT_EQ(code, EXC_ARGUMENT);
    // Cleared so that the second check cannot pass on the code left by the first.
    code = 0;
    messageOf([] { desktopMemFind(""); }, &code);
    EXPECT_EQ(code, EXC_ARGUMENT);
    EXPECT_EQ(windowMemory.count, 0u);
}

// Flag 1 restores the position and flag 2 the size, each independently; the result tells whether
// the position was restored. INT_MIN in either coordinate blocks the position, and a width of 0
// leaves both width and height alone. A remembered 2000 x 2000 is cut to the 1280 x 800 GUI.
TEST(DesktopMemApply, RestoresWhatIsRememberedWithinTheGui) {
    struct Case {
        WindowMem mem;
        uint32_t flags;
        bool placed;
        int32_t x, y, w, h;
    } cases[] = {
        {{40, 60, 300, 200, 0}, 3, true, 40, 60, 300, 200},
        {{40, 60, 2000, 2000, 0}, 3, true, 40, 60, 1280, 800},
        {{INT_MIN, 60, 300, 200, 0}, 3, false, 7, 8, 300, 200},
        {{40, INT_MIN, 300, 200, 0}, 1, false, 7, 8, 100, 50},
        {{40, 60, 0, 200, 0}, 3, true, 40, 60, 100, 50},
        {{40, 60, 300, 200, 0}, 2, false, 7, 8, 300, 200},
        {{40, 60, 300, 200, 0}, 0, false, 7, 8, 100, 50},
        {{INT_MIN, INT_MIN, 0, 0, 0}, 3, false, 7, 8, 100, 50},
    };
    for (const Case& c : cases) {
        // The rectangle is both input and output, so whatever is not restored must still show
        // these starting values.
        int32_t rect[4] = {7, 8, 100, 50};
        EXPECT_EQ(desktopMemApply(&c.mem, c.flags, 1280, 800, rect), c.placed);
        EXPECT_EQ(rect[0], c.x);
        EXPECT_EQ(rect[1], c.y);
        EXPECT_EQ(rect[2], c.w);
        EXPECT_EQ(rect[3], c.h);
    }
}

}  // namespace
