// The binary save primitives: byte order, strings, tags, references, and the
// bounds that keep an untrusted count from asking for memory it cannot fill.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "KVRIO.h"
#include "Memory.h"
#include "CaptureSupport.h"

namespace {

// Collects what the writers write, one call at a time.
struct Recorder {
    // The write functions receive only this stream, so its state has to point back at the recorder
    // before the first write.
    OutputStream stream;
    std::vector<uint8_t> bytes;
    // One size per call: bytes alone could not tell a single write of four from four writes of
    // one.
    std::vector<size_t> calls;
};

// Reaches its recorder through the stream's state and returns the full count, so a writer sees
// every write as complete.
size_t recordWrite(OutputStream* s, size_t count, const void* data) {
    Recorder* r = (Recorder*)s->state;
    r->bytes.insert(r->bytes.end(), (const uint8_t*)data, (const uint8_t*)data + count);
    r->calls.push_back(count);
    return count;
}

// The recorder is returned by value, so state stays null here: a pointer to the local could
// dangle. Each test points state at its own copy.
Recorder recorder() {
    Recorder r;
    r.stream = OutputStream{0, nullptr, recordWrite, nullptr};
    return r;
}

TEST(KvrIo, LittleEndianBytes) {
    Recorder r = recorder();
    r.stream.state = &r;
    kvrIOWriteU(&r.stream, 0x12345678u);
    kvrIOWriteI(&r.stream, -2);
    kvrIOWriteU16(&r.stream, 0x1234);
    kvrIOWriteU8(&r.stream, 0xAB);
    // KVR_TAG puts its first letter in the lowest byte, so a tag reads as text in the file.
    // 'H','G','H','T' is the number 0x54484748, which is what the read below expects.
    kvrIOWriteU(&r.stream, KVR_TAG('H', 'G', 'H', 'T'));
    std::vector<uint8_t> expected = {0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0xAB,
                                     'H', 'G', 'H', 'T'};
    EXPECT_EQ(r.bytes, expected);
    // Every number goes out in one write of its own width; the sizes add up to the 15 bytes above.
    EXPECT_EQ(r.calls, (std::vector<size_t>{4, 4, 2, 1, 4}));

    InputStream in = memoryInputStream(r.bytes.size(), r.bytes.data());
    EXPECT_EQ(kvrIOReadU(&in), 0x12345678u);
    EXPECT_EQ(kvrIOReadI(&in), -2);
    EXPECT_EQ(kvrIOReadU16(&in), 0x1234);
    EXPECT_EQ(kvrIOReadU8(&in), 0xAB);
    EXPECT_EQ(kvrIOExpectU(&in, "heights", 0x54484748u), 0x54484748u);
    // The reads above used up all 15 bytes, so even a single byte more has to throw.
    Thrown f = captureThrow([&] { kvrIOReadU8(&in); });
    EXPECT_EQ(f.code, (uint32_t)EXC_END_OF_STREAM);
    EXPECT_EQ(f.message, "Unexpected end of stream");
}

TEST(KvrIo, TagsAreCheckedByValue) {
    const uint8_t file[] = {'T', 'M', 'A', 'X'};
    InputStream in = memoryInputStream(sizeof file, file);
    // The two tags differ only in their last letter, which is the highest byte: 'P' is 0x50 and
    // 'X' is 0x58, hence 0x50414d54 against 0x58414d54.
    Thrown f = captureThrow([&] { kvrIOExpectU(&in, "Scene header", KVR_TAG('T', 'M', 'A', 'P')); });
    EXPECT_EQ(f.code, (uint32_t)EXC_FORMAT);
    EXPECT_EQ(f.message, "Expected 0x50414d54 at Scene header, got 0x58414d54");
}

TEST(KvrIo, Strings) {
    Recorder r = recorder();
    r.stream.state = &r;
    kvrIOWriteStr(&r.stream, "");
    EXPECT_EQ(r.bytes, (std::vector<uint8_t>{0, 0, 0, 0}));
    kvrIOWriteStr(&r.stream, "Dam");
    EXPECT_EQ(r.bytes, (std::vector<uint8_t>{0, 0, 0, 0, 3, 0, 0, 0, 'D', 'a', 'm'}));
    // The text follows its four-byte count as one write of three bytes, with no terminator in the
    // file.
    EXPECT_EQ(r.calls.back(), 3u);

    InputStream in = memoryInputStream(r.bytes.size(), r.bytes.data());
    // Each string read is an engine allocation that the caller owns and gives back with ofree, the
    // empty one included.
    char* a = kvrIOReadStr(&in);
    char* b = kvrIOReadStr(&in);
    EXPECT_STREQ(a, "");
    EXPECT_STREQ(b, "Dam");
    ofree(LOC, a);
    ofree(LOC, b);

    // Filled with 'x' so that the fourth byte proves the terminator was written: reading 3
    // characters needs a buffer of 4.
    char buffer[4] = {'x', 'x', 'x', 'x'};
    const uint8_t text[] = {'a', 'b', 'c'};
    in = memoryInputStream(3, text);
    kvrIOReadStrN(&in, 3, buffer);
    EXPECT_STREQ(buffer, "abc");
}

// A count that the stream cannot hold fails like the truncated string it
// announces, before anything is allocated: a 508-byte datagram cannot ask for 4 GiB.
TEST(KvrIo, StringCountsAreBoundedByTheBytesLeft) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t length;
    } cases[] = {
        {{5, 0, 0, 0, 'a', 'b', 'c'}, 5},
        {{0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 0xFFFFFFFFu},
        {{0x00, 0x00, 0x00, 0x80}, 0x80000000u},
        {{1, 0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        // Static, because a lambda can become a plain function pointer only if it captures
        // nothing; hence the reset for each case.
        static size_t allocations;
        allocations = 0;
        void* (*saved)(Location, size_t) = omalloc;
        static void* (*real)(Location, size_t);
        real = saved;
        omalloc = [](Location loc, size_t size) -> void* {
            allocations++;
            return size > 64 ? nullptr : real(loc, size);
        };
        InputStream in = memoryInputStream(c.bytes.size(), c.bytes.data());
        Thrown f = captureThrow([&] { kvrIOReadStr(&in); });
        // Put back before the checks, so that nothing after this case runs through the counting
        // hook.
        omalloc = saved;
        EXPECT_EQ(f.code, (uint32_t)EXC_IO);
        EXPECT_EQ(f.message, "End of file reading string of length " + std::to_string(c.length));
        // The outer fault names the announced length, and the stream's own fault is kept as its
        // cause.
        EXPECT_EQ(f.cause, "Unexpected end of stream");
        EXPECT_EQ(allocations, 0u) << c.length;
    }
    // A stream of unknown length (its count at the maximum) still has the cap.
    const uint8_t huge[] = {0, 0, 0, 0x40};
    InputStream in = memoryInputStream(sizeof huge, huge);
    // The count is 0x40000000, 1 GiB. With remaining at the maximum, comparing it with the bytes
    // left cannot refuse it.
    in.remaining = SIZE_MAX;
    Thrown f = captureThrow([&] { kvrIOReadStr(&in); });
    EXPECT_EQ(f.code, (uint32_t)EXC_IO);
}

TEST(KvrIo, ElementCountsAreBoundedByTheBytesLeft) {
    const uint8_t bytes[] = {3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    InputStream in = memoryInputStream(sizeof bytes, bytes);
    // Three elements of 4 bytes need exactly the 12 bytes left and pass; at 5 bytes each they
    // would need 15.
    EXPECT_EQ(kvrIOReadCount(&in, "orders", 4), 3u);
    in = memoryInputStream(sizeof bytes, bytes);
    Thrown f = captureThrow([&] { kvrIOReadCount(&in, "orders", 5); });
    EXPECT_EQ(f.code, (uint32_t)EXC_FORMAT);
    EXPECT_EQ(f.message, "Count 3 at orders exceeds the 12 bytes left");
}

TEST(KvrIo, ReferencesAreBounded) {
    int objects[3];
    AList list;
    aListInit(&list, 4);
    // Three objects go into a list initialised with 4, so ID 3 shows that the bound is the number
    // of entries held.
    for (int& o : objects) aListAdd(&list, ASlot{.v = &o});
    EXPECT_EQ(kvrIOStructureGet(&list, 2), &objects[2]);
    EXPECT_EQ(kvrIOTrainGet(&list, 0), &objects[0]);
    struct Case {
        void* (*get)(const AList*, uint32_t);
        uint32_t id;
        const char* message;
    } cases[] = {
        {kvrIOStructureGet, 3, "Structure ID out of bounds: 3/3"},
        {kvrIOIndustryGet, 7, "Industry ID out of bounds: 7/3"},
        {kvrIOTrainGet, 0xFFFFFFFFu, "Train ID out of bounds: 4294967295/3"},
    };
    for (const Case& c : cases) {
        Thrown f = captureThrow([&] { c.get(&list, c.id); });
        EXPECT_EQ(f.code, (uint32_t)EXC_FORMAT);
        EXPECT_EQ(f.message, c.message);
    }
    aListUninit(&list);
}

TEST(KvrIo, BooleansAreNormalised) {
    // A byte from a file can hold any value, so all 256 are tried: 0 stays 0 and 2 or 255 becomes
    // 1.
    for (unsigned v = 0; v < 256; v++) {
        uint8_t b = (uint8_t)v;
        kvrIOValidateBool(&b);
        EXPECT_EQ(b, v ? 1 : 0);
    }
}

}  // namespace
