/*
 * Tests reading a whole text file, either into a new block or onto the end of a byte list. Both
 * ways keep the file's bytes unchanged and add one zero after them. The tests write files into a
 * directory of their own, read them back, and use an allocation counter to show that a failed read
 * leaves no block behind and the list as it was.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "CaptureSupport.h"
#include "format/TextFile.h"

namespace {

// Gives each test an empty directory and deletes it with its contents afterwards.
class TextFiles : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/ruxe-text-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // Uses EXPECT_NE because ASSERT_NE returns without a value, which a function returning a
    // string does not allow.
    std::string put(const char* name, const std::string& bytes) const {
        std::string path = dir + "/" + name;
        FILE* f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        return path;
    }
};

TEST_F(TextFiles, BytesComeBackAsStoredWithOneZeroAfter) {
    // Line breaks, the byte-order mark and inner zeros must survive as they are. The explicit
    // length 11 keeps the text after the inner zero, where a plain literal would be cut.
    const std::string texts[] = {
        "",
        "line one\r\nline two\r\n",
        "\xEF\xBB\xBFwith a byte-order mark\n",
        std::string("zero\0inside", 11),
        std::string(100000, 'x'),
    };
    for (const std::string& text : texts) {
        std::string path = put("t.txt", text);
        char* block = txtRead(path.c_str());
        ASSERT_NE(block, nullptr);
        // Compared by size, since the text itself may contain zeros.
        EXPECT_EQ(memcmp(block, text.data(), text.size()), 0);
        EXPECT_EQ(block[text.size()], 0);
        ofree(LOC, block);
    }
}

TEST_F(TextFiles, ExtAppendsEachTextWithItsOwnZero) {
    std::string a = put("a.txt", "first\n"), b = put("b.txt", "second"), e = put("e.txt", "");
    PList list;
    // Elements are one byte wide, so count is a number of bytes. The small start capacity makes
    // the list grow while texts are appended.
    pListInit(&list, 1, 1);
    txtReadExt(&list, a.c_str());
    EXPECT_EQ(list.count, 7u);
    txtReadExt(&list, e.c_str());
    EXPECT_EQ(list.count, 8u);  // an empty file adds its zero alone
    txtReadExt(&list, b.c_str());
    EXPECT_EQ(list.count, 6u + 1 + 6 + 2);
    // 7 + 1 + 7 = 15 bytes: each text with its zero, the empty file giving the second of the two
    // adjacent zeros.
    EXPECT_EQ(std::string(static_cast<const char*>(list.data), list.count), std::string("first\n\0\0second\0", 15));
    pListUninit(&list);
}

TEST_F(TextFiles, FailuresKeepTheirCodesAndLeakNothing) {
    AllocSpy spy;
    std::string missing = dir + "/none.txt";
    PList list;
    pListInit(&list, 4, 1);
    // Gives the list some content, so that a failed append can be seen to leave its count at 2.
    pListAddV(&list, 2, "ab");
    // Taken after the list has its storage, so that block is not mistaken for a leak.
    long base = spy.live;
    struct {
        std::string path;
        uint32_t code;
        std::string message;
    } cases[] = {
        {missing, 0x40, "No such file or directory: " + missing},
        {dir, 0xF0, "Is a directory: " + dir},
    };
    for (auto& c : cases) {
        Thrown t = captureThrow([&] { txtRead(c.path.c_str()); });
        EXPECT_EQ(t.code, c.code);
        EXPECT_EQ(t.message, c.message);
        t = captureThrow([&] { txtReadExt(&list, c.path.c_str()); });
        EXPECT_EQ(t.code, c.code);
        EXPECT_EQ(list.count, 2u);
        EXPECT_EQ(spy.live, base);
    }
    // Out of memory for the block: the file is closed, nothing stays allocated.
    std::string path = put("x.txt", "some text");
    spy.failAfter(1);
    Thrown t = captureThrow([&] { txtRead(path.c_str()); });
    EXPECT_EQ(t.code, 0x80000000u);
    EXPECT_EQ(t.message, "Out of memory");
    EXPECT_EQ(spy.live, base);
    spy.failAfter(0);
    pListUninit(&list);
}

}  // namespace
