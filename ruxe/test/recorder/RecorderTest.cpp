/*
 * Checks the record kept of each live block handed out by omalloc, ocalloc and orealloc and
 * dropped by ofree. The tests print the records to a temporary file and look for lines built from
 * the Location passed at allocation. They share one recorder, which main starts before any test
 * runs. A test must therefore free all its blocks, since several compare the whole list and a
 * leftover block would fail them.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "Memory.h"

namespace {

// The rewind between writing and reading is required on one stream. Lines longer than the buffer
// arrive in pieces and are joined again by the appending.
std::string recordsText() {
    FILE* f = tmpfile();
    printMemoryAllocationRecords(f);
    std::string text;
    rewind(f);
    char buf[256];
    while (fgets(buf, sizeof buf, f)) text += buf;
    fclose(f);
    return text;
}

std::string lineFor(const Location& loc, const void* block) {
    char buf[256];
    snprintf(buf, sizeof buf, "%s(%s:%i): %p\n", loc.function, loc.file, loc.line, block);
    return buf;
}

TEST(Recorder, ListsLiveBlocksWithTheirAllocatingLocation) {
    Location a{"makeA", "src/A.cpp", 1}, b{"makeB", "src/B.cpp", 2}, c{"makeC", "src/C.cpp", 3};
    void* pa = omalloc(a, 24);
    void* pb = ocalloc(b, 40);
    void* pc = omalloc(c, 8);
    ofree(LOC, pb);
    std::string text = recordsText();
    EXPECT_NE(text.find(lineFor(a, pa)), std::string::npos) << text;
    EXPECT_NE(text.find(lineFor(c, pc)), std::string::npos) << text;
    EXPECT_EQ(text.find("makeB"), std::string::npos) << text;
    ofree(LOC, pa);
    ofree(LOC, pc);
    EXPECT_EQ(recordsText(), "");
}

TEST(Recorder, FreeingAnUnknownBlockThrowsMisuseNamingBlockAndCaller) {
    // Static storage never came from the allocator, so the recorder cannot know this address.
    alignas(16) static char notOurs[64];
    void* bogus = notOurs + 16;
    std::string message;
    uint32_t code = 0;
    TRY {
        ofree(Location{"cleaner", "src/Clean.cpp", 77}, bogus);
    } CATCH(0xFFFFFFFF) {
        code = exceptionCurrent()->code;
        message = exceptionCurrent()->message;
    } END_TRY
    EXPECT_EQ(code, 0x10000u);
    char expected[128];
    snprintf(expected, sizeof expected, "Freeing invalid object %p in cleaner(src/Clean.cpp:77)", bogus);
    EXPECT_EQ(message, expected);
}

TEST(Recorder, ReallocKeepsTheFirstLocationAndFollowsMovedBlocks) {
    Location first{"grow", "src/Grow.cpp", 5};
    auto* p = static_cast<unsigned char*>(omalloc(first, 16));
    for (int i = 0; i < 16; i++) p[i] = (unsigned char)i;
    // Growing far enough makes the system allocator move the block.
    auto* q = static_cast<unsigned char*>(orealloc(Location{"later", "src/Later.cpp", 9}, p, 1 << 20));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 16; i++) EXPECT_EQ(q[i], i);
    std::string text = recordsText();
    EXPECT_NE(text.find(lineFor(first, q)), std::string::npos) << text;
    EXPECT_EQ(text.find("later"), std::string::npos);
    // Resizing to 0 frees the block and returns null, so no record remains.
    EXPECT_EQ(orealloc(LOC, q, 0), nullptr);
    EXPECT_EQ(recordsText(), "");
}

TEST(Recorder, ReallocOfAnUnknownBlockAllocatesAFreshOne) {
    alignas(16) static char notOurs[64];
    memset(notOurs, 'z', sizeof notOurs);
    Location here{"resize", "src/Resize.cpp", 3};
    auto* fresh = static_cast<char*>(orealloc(here, notOurs + 16, 32));
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, notOurs + 16);
    // Comparing the whole list proves that the fresh block is its sole entry and that the unknown
    // address was not recorded.
    EXPECT_EQ(recordsText(), lineFor(here, fresh));
    ofree(LOC, fresh);
    void* fromNull = orealloc(here, nullptr, 8);
    EXPECT_EQ(recordsText(), lineFor(here, fromNull));
    ofree(LOC, fromNull);
}

}  // namespace

int main(int argc, char** argv) {
    // Before the first block: the recorder must know every block it is asked to free.
    initMemoryAllocationRecorder(61);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
