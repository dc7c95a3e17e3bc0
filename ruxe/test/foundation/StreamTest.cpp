/*
 * Tests byte streams over files and memory, together with the directory and file queries around
 * them. A stream is a struct whose read, write and close are function pointers that take the
 * stream itself, and its remaining or written field is updated as bytes move. Failures arrive as
 * exceptions with a numeric code and a message, which captureThrow turns into a value to compare.
 * File tests work in a directory of their own, while memory tests own their buffers and free them
 * after use.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "Stream.h"

namespace {

// A fresh directory per test, removed with everything in it afterwards.
class StreamFiles : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/ruxe-stream-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string at(const char* name) const { return dir + "/" + name; }
    // A failed ASSERT_NE returns from put alone; the calling test carries on.
    void put(const char* name, const std::string& bytes) const {
        FILE* f = fopen(at(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
};

TEST_F(StreamFiles, MissingPathsThrow0x40WithTheSystemTextThenThePath) {
    std::string missing = at("missing/file.bin");
    std::string expected = "No such file or directory: " + missing;
    // p points into missing, and the lambdas below capture by reference, so both must outlive the
    // loop that runs them.
    const char* p = missing.c_str();
    std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"fileInputStream", [&] { fileInputStream(p); }},
        {"fileOutputStream", [&] { fileOutputStream(p); }},
        {"dirOpen", [&] { dirOpen(p); }},
        {"fileGetKind", [&] { fileGetKind(p); }},
        {"fileGetModified", [&] { fileGetModified(p); }},
    };
    for (auto& [name, call] : cases) {
        Thrown t = captureThrow(call);
        EXPECT_TRUE(t.thrown) << name;
        EXPECT_EQ(t.code, 0x40u) << name;
        EXPECT_EQ(t.message, expected) << name;
    }
    // A handler for every input and output error accepts "not found" too.
    bool accepted = false;
    // 0x40 is one of the four bits set in 0xF0, and the handler given 0xF0 runs for it.
    TRY {
        fileInputStream(p);
    } CATCH(0xF0) {
        accepted = true;
    } END_TRY
    EXPECT_TRUE(accepted);
}

// Here something exists but is of the wrong kind, which gives the general code 0xF0; 0x40 is kept
// for paths that are not found. The message has the same form in both cases: system text, colon,
// path.
TEST_F(StreamFiles, OtherSystemErrorsThrow0xF0WithTheirText) {
    put("plain", "x");
    std::string plain = at("plain"), sub = at("plain/sub");
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {"dirOpen of a file", [&] { dirOpen(plain.c_str()); }, "Not a directory: " + plain},
        {"fileInputStream of a directory", [&] { fileInputStream(dir.c_str()); }, "Is a directory: " + dir},
        {"fileOutputStream of a directory", [&] { fileOutputStream(dir.c_str()); }, "Is a directory: " + dir},
        {"fileDelete of a directory", [&] { fileDelete(dir.c_str()); }, "Is a directory: " + dir},
        {"dirCreate below a file", [&] { dirCreate(sub.c_str()); }, "Not a directory: " + sub},
        {"fileGetKind below a file", [&] { fileGetKind(sub.c_str()); }, "Not a directory: " + sub},
    };
    for (auto& c : cases) {
        Thrown t = captureThrow(c.call);
        EXPECT_EQ(t.code, 0xF0u) << c.name;
        EXPECT_EQ(t.message, c.message) << c.name;
    }
}

TEST(Stream, FileReadErrorsThrow0xF0WithTheSystemText) {
    // Reading the start of one's own memory image is refused with EIO.
    InputStream in = fileInputStream("/proc/self/mem");
    char b[16];
    // Opening succeeds and only the read fails, so the stream is still open after the exception
    // and has to be closed below.
    Thrown t = captureThrow([&] { in.read(&in, sizeof b, b); });
    EXPECT_EQ(t.code, 0xF0u);
    EXPECT_EQ(t.message, "I/O error");
    in.close(&in);

    // Files that report size 0 yet have content: remaining stays at 0.
    in = fileInputStream("/proc/self/status");
    EXPECT_EQ(in.remaining, 0u);
    // A remaining of 0 therefore does not prove the end of the stream. Only a read that returns 0
    // does.
    EXPECT_GT(in.read(&in, sizeof b, b), 0u);
    EXPECT_EQ(in.remaining, 0u);
    in.close(&in);
}

TEST_F(StreamFiles, FileStreamsWriteAndReadBackCountingBytes) {
    std::string path = at("data.bin");
    std::string bytes;
    // 31 is odd, so any 256 consecutive steps produce all byte values, including zero and the
    // line-break bytes that a text-mode stream might alter.
    for (int i = 0; i < 1000; i++) bytes.push_back((char)(i * 31));
    OutputStream out = fileOutputStream(path.c_str());
    EXPECT_EQ(out.write(&out, 600, bytes.data()), 600u);
    EXPECT_EQ(out.write(&out, 400, bytes.data() + 600), 400u);
    EXPECT_EQ(out.written, 1000u);
    out.close(&out);

    InputStream in = fileInputStream(path.c_str());
    EXPECT_EQ(in.remaining, 1000u);
    // The second read asks for 900 bytes at offset 300, so the buffer needs 1200 bytes although
    // the file holds 1000.
    std::string back(1200, 0);
    EXPECT_EQ(in.read(&in, 300, back.data()), 300u);
    EXPECT_EQ(in.remaining, 700u);
    // A request beyond the end is cut to what is left, 1000 - 300 = 700, and is not an error.
    EXPECT_EQ(in.read(&in, 900, back.data() + 300), 700u);
    EXPECT_EQ(in.remaining, 0u);
    EXPECT_EQ(in.read(&in, 10, back.data()), 0u);
    EXPECT_EQ(back.substr(0, 1000), bytes);
    EXPECT_TRUE(inputStreamCloseForceL(&in, LOC));

    // Reopening for writing truncates.
    out = fileOutputStream(path.c_str());
    // Nothing is written between open and close, so the empty file found next is the work of the
    // open alone.
    EXPECT_TRUE(outputStreamCloseForceL(&out, LOC));
    in = fileInputStream(path.c_str());
    EXPECT_EQ(in.remaining, 0u);
    in.close(&in);
}

TEST(Stream, ReadFullyThrowsUnexpectedEndAtTheCallersLocation) {
    const char data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    char buffer[16];
    InputStream in = memoryInputStream(10, data);
    inputStreamReadFullyL(&in, LOC, 10, buffer);
    EXPECT_EQ(memcmp(buffer, data, 10), 0);
    EXPECT_EQ(in.remaining, 0u);

    in = memoryInputStream(10, data);
    int line = 0;
    Thrown t = captureThrow([&] {
        // Names the line of the next statement, where LOC expands. The two lines must stay
        // adjacent or the location check fails.
        line = __LINE__ + 1;
        // Asks for one byte more than the ten available. A plain read would return a short count
        // here; the full read throws.
        inputStreamReadFullyL(&in, LOC, 11, buffer);
    });
    EXPECT_EQ(t.code, 0x20u);
    EXPECT_EQ(t.message, "Unexpected end of stream");
    EXPECT_EQ(t.line, line);
    // The throwing call stands inside a lambda, whose function name is that of its call operator.
    EXPECT_EQ(t.function, "operator()");
}

TEST(Stream, MemoryInputReadsInPiecesAndLeavesTheBlock) {
    const char data[] = "abcdefgh";
    InputStream in = memoryInputStream(8, data);
    char b[8];
    EXPECT_EQ(in.read(&in, 3, b), 3u);
    EXPECT_EQ(in.remaining, 5u);
    // A request for 100 is cut to the 5 bytes left, so b is not overrun.
    EXPECT_EQ(in.read(&in, 100, b + 3), 5u);
    EXPECT_EQ(in.read(&in, 1, b), 0u);
    EXPECT_EQ(memcmp(b, data, 8), 0);
    // The data is an array on the stack that the stream doesn't own, so closing must not try to
    // release it.
    EXPECT_EQ(in.close, inputStreamCloseNone);
    in.close(&in);
}

TEST(Stream, GrowingMemoryStartsAt256AndDoubles) {
    std::string bytes(2000, 0);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (char)(i * 7 + 1);

    // Capacity 0 with null data means nothing is allocated yet; the first write creates the buffer
    // and fills in both fields.
    MemoryBuffer b{0, nullptr};
    OutputStream out = memoryOutputStream(&b);
    out.write(&out, 10, bytes.data());
    EXPECT_EQ(b.capacity, 256u);
    // 10 + 290 = 300 bytes no longer fit in 256, so the capacity doubles to 512.
    out.write(&out, 290, bytes.data() + 10);
    EXPECT_EQ(b.capacity, 512u);
    // 300 + 1200 = 1500 is more than twice 512, so doubling would not be enough.
    out.write(&out, 1200, bytes.data() + 300);  // past double: exactly what is needed
    EXPECT_EQ(b.capacity, 1500u);
    EXPECT_EQ(out.written, 1500u);
    EXPECT_EQ(memcmp(b.data, bytes.data(), 1500), 0);
    out.close(&out);
    // Closing the stream leaves the buffer alone: it belongs to whoever holds the MemoryBuffer,
    // and is freed here through the allocator it came from.
    ofree(LOC, b.data);

    MemoryBuffer big{0, nullptr};
    out = memoryOutputStream(&big);
    out.write(&out, 1000, bytes.data());
    // The first allocation follows the same rule: 1000 exceeds the 256 starting size, so exactly
    // 1000 is taken.
    EXPECT_EQ(big.capacity, 1000u);
    ofree(LOC, big.data);

    // A capacity set in advance is the first allocation's size.
    MemoryBuffer preset{64, nullptr};
    out = memoryOutputStream(&preset);
    out.write(&out, 10, bytes.data());
    EXPECT_EQ(preset.capacity, 64u);
    ofree(LOC, preset.data);
}

TEST(Stream, GrowingMemoryKeepsItsBufferWhenMemoryRunsOut) {
    AllocSpy spy;
    MemoryBuffer b{0, nullptr};
    OutputStream out = memoryOutputStream(&b);
    char bytes[300] = {1, 2, 3};
    out.write(&out, 10, bytes);
    // Kept to show that a failed growth neither moves nor releases the old block.
    void* before = b.data;
    spy.failAfter(1);
    // 10 + 300 = 310 bytes exceed the 256 in place, so this write has to allocate, and that
    // allocation is the one made to fail.
    Thrown t = captureThrow([&] { out.write(&out, 300, bytes); });
    EXPECT_EQ(t.code, 0x80000000u);
    EXPECT_EQ(t.message, "Out of memory");
    EXPECT_EQ(b.data, before);
    EXPECT_EQ(b.capacity, 256u);
    // The count stays at the ten bytes stored earlier, so the stream still matches its buffer
    // after the exception.
    EXPECT_EQ(out.written, 10u);
    ofree(LOC, b.data);
    EXPECT_EQ(spy.live, 0);
}

TEST(Stream, FixedMemoryRefusesWhatDoesNotFitAndWritesNothing) {
    char storage[8] = {};
    MemoryBuffer b{8, storage};
    OutputStream out = fixedMemoryOutputStream(&b);
    out.write(&out, 5, "abcde");
    // Filling the buffer to the last byte is allowed: 5 + 3 = 8.
    out.write(&out, 3, "fgh");
    EXPECT_EQ(out.written, 8u);
    Thrown t = captureThrow([&] { out.write(&out, 1, "i"); });
    EXPECT_EQ(t.code, 0x20u);
    // The message gives bytes already written, bytes requested and capacity, in that order.
    EXPECT_EQ(t.message, "Insufficient buffer space (8+1 > 8)");
    EXPECT_EQ(out.written, 8u);
    EXPECT_EQ(memcmp(storage, "abcdefgh", 8), 0);

    char small[4] = {'w', 'x', 'y', 'z'};
    MemoryBuffer s{4, small};
    out = fixedMemoryOutputStream(&s);
    out.write(&out, 2, "ab");
    t = captureThrow([&] { out.write(&out, 3, "cde"); });
    EXPECT_EQ(t.message, "Insufficient buffer space (2+3 > 4)");
    // Two of the three bytes would have fitted, yet y and z are untouched: the size is checked
    // before anything is copied.
    EXPECT_EQ(memcmp(small, "abyz", 4), 0);
}

// A stream whose close fails with the code it is given.
uint32_t closeCode;
// A close function receives nothing but the stream, so the code to throw comes from closeCode,
// which a test sets before it closes.
void failingClose(InputStream*) { THROW(closeCode, "close failed"); }
void failingOutClose(OutputStream*) { THROW(closeCode, "close failed"); }

TEST(Stream, CloseForceReportsInputOutputFailuresAndPassesOthers) {
    // Neither stream is read or written; they exist only to carry the failing close functions.
    InputStream in = memoryInputStream(0, "");
    in.close = failingClose;
    OutputStream out = memoryOutputStream(nullptr);
    out.close = failingOutClose;

    closeCode = 0xF0;
    // The forced close swallows the exception, reporting it on stderr and through its false
    // result, so the output is captured before the calls.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(inputStreamCloseForceL(&in, LOC));
    EXPECT_FALSE(outputStreamCloseForceL(&out, LOC));
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("close failed"), std::string::npos);

    // 0x100 shares no bit with 0xF0, so it isn't an input or output failure and reaches the
    // caller.
    closeCode = 0x100;
    Thrown t = captureThrow([&] { inputStreamCloseForceL(&in, LOC); });
    EXPECT_EQ(t.code, 0x100u);
    t = captureThrow([&] { outputStreamCloseForceL(&out, LOC); });
    EXPECT_EQ(t.code, 0x100u);
}

TEST_F(StreamFiles, DirectoriesListCreateAndDelete) {
    std::string sub = at("sub");
    EXPECT_TRUE(dirCreate(sub.c_str()));
    // An existing directory is a normal outcome reported as false, not an exception.
    EXPECT_FALSE(dirCreate(sub.c_str()));
    struct stat st;
    ASSERT_EQ(stat(sub.c_str(), &st), 0);
    // The mask drops the file-type bits. 0700 gives access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    put("a.txt", "a");
    put(".hidden", "h");

    // Directory order is unspecified, so the names are compared as a set. The entries "." and ".."
    // don't appear in it, while other dot names do.
    std::set<std::string> names;
    DirHandle* d = dirOpen(dir.c_str());
    while (const char* n = dirRead(d)) names.insert(n);
    // Reading past the end is allowed and yields null again.
    EXPECT_EQ(dirRead(d), nullptr);
    dirClose(d);
    EXPECT_EQ(names, (std::set<std::string>{"sub", "a.txt", ".hidden"}));

    std::string file = at("a.txt");
    EXPECT_TRUE(fileExists(file.c_str()));
    EXPECT_TRUE(fileDelete(file.c_str()));
    EXPECT_FALSE(fileExists(file.c_str()));
    // Deleting what is not there returns false, whereas deleting a directory throws.
    EXPECT_FALSE(fileDelete(file.c_str()));
    EXPECT_FALSE(fileExists(at("nothing/here").c_str()));
}

TEST_F(StreamFiles, KindsAndModificationTimes) {
    put("f", "123");
    std::string f = at("f");
    EXPECT_EQ(fileGetKind(f.c_str()), FILE_KIND_FILE);
    EXPECT_EQ(fileGetKind(dir.c_str()), FILE_KIND_DIR);
    EXPECT_EQ(fileGetKind("/dev/null"), FILE_KIND_CHRDEV);
    std::string link = at("link");
    ASSERT_EQ(symlink(f.c_str(), link.c_str()), 0);
    EXPECT_EQ(fileGetKind(link.c_str()), FILE_KIND_FILE);  // links are followed
    std::string fifo = at("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(fileGetKind(fifo.c_str()), FILE_KIND_FIFO);

    // The first value is the access time and the second the modification time. They differ so that
    // a mix-up of the two would show.
    utimbuf times{1000000000, 1234567890};
    ASSERT_EQ(utime(f.c_str(), &times), 0);
    EXPECT_EQ(fileGetModified(f.c_str()), 1234567890);

    const char* names[] = {"UNKNOWN", "SOCKET", "SYMLINK", "FILE", "BLKDEV", "DIR", "CHRDEV", "FIFO"};
    // The names are indexed by enum value, so reordering FileKind breaks this table.
    for (int k = 0; k < 8; k++) EXPECT_STREQ(fileKindName((FileKind)k), names[k]);
    EXPECT_STREQ(fileKindName((FileKind)8), "Invalid FileKind");
    EXPECT_STREQ(fileKindName((FileKind)-1), "Invalid FileKind");
}

}  // namespace
