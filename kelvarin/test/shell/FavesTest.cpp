// faves.dat byte for byte and its older versions, growth, refusals and the
// newer-version guard; the vehicle type map it carries.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include "Faves.h"
#include "Memory.h"
#include "UserFolder.h"
#include "vehicles/Train.h"

namespace {

// The bits of the built-in favourites: 1, 3, 10 and 15 to 26.
constexpr uint32_t BUILT_IN_WORD = (1u << 1) | (1u << 3) | (1u << 10) | (((1u << 12) - 1) << 15);

// Takes its argument by value and returns the extended copy, so the caller must use the result.
// The layout is the entry count, then each entry's value and its name, in the enum's own order.
Bytes typeMap(Bytes b) {
    const ZefEnum& e = ZEF_TYPE_RailVehicleType;
    b.u32(e.valueCount);
    for (uint32_t i = 0; i < e.valueCount; i++) b.i32(e.values[i]->value).str(e.values[i]->name);
    return b;
}

// Builds the expected file independently of the code under test: version, filter and cargo mask,
// type map, tag, word count, words. Version 0 files have no filter or mask, so they pass filter =
// false and f and mask are ignored.
Bytes favesFile(uint32_t version, bool filter, int32_t f, uint32_t mask, const std::vector<uint32_t>& words) {
    Bytes b;
    b.u32(version);
    if (filter) b.i32(f).u32(mask);
    b = typeMap(b);
    b.u32(0x4B4C4E55u).u32((uint32_t)words.size());
    for (uint32_t w : words) b.u32(w);
    return b;
}

class Faves : public UserFolder {
protected:
    // Loads the favourites and returns whatever was printed to stderr, which is how a refused file
    // is noticed, since the load itself goes on.
    std::string init() {
        ::testing::internal::CaptureStderr();
        kvrFavesInit();
        return ::testing::internal::GetCapturedStderr();
    }
    // A copy, because kvrFavesUninit leaves the global words pointer null.
    std::vector<uint32_t> words() {
        return std::vector<uint32_t>(favouriteVehicleTypes.words,
                                     favouriteVehicleTypes.words + favouriteVehicleTypes.wordCount);
    }
};

TEST_F(Faves, FirstRunWritesVersionTwoWithTheBuiltInFavourites) {
    EXPECT_EQ(init(), "");
    EXPECT_EQ(trainBuildFilter, 0);
    EXPECT_EQ(trainBuildCargoMask, 0xFFFFFFFFu);
    kvrFavesUninit();
    std::vector<uint32_t> want(10, 0);
    // Bits 1, 3 and 10 give 0x40A and bits 15 to 26 give 0x7FF8000, so the first word is
    // 0x7FF840A; the other nine stay zero.
    want[0] = BUILT_IN_WORD;
    EXPECT_EQ(readBytes("faves.dat"), favesFile(2, true, 0, 0xFFFFFFFFu, want).b);
}

TEST_F(Faves, OlderVersionsReadAndGoBackAsVersionTwo) {
    // The filter 4 stored in a version 1 file is dropped and reads as 0, while its cargo mask 0x20
    // is kept.
    writeBytes("faves.dat", favesFile(1, true, 4, 0x20, {0x6}).b);
    EXPECT_EQ(init(), "");
    EXPECT_EQ(trainBuildFilter, 0);
    EXPECT_EQ(trainBuildCargoMask, 0x20u);
    kvrFavesUninit();

    // Without a stored mask the load falls back to all ones. The two stored words fill the start
    // of the ten-word set and the rest are zero.
    writeBytes("faves.dat", favesFile(0, false, 0, 0, {0x12345678u, 0x9u}).b);
    EXPECT_EQ(init(), "");
    std::vector<uint32_t> want(10, 0);
    want[0] = 0x12345678u;
    want[1] = 0x9u;
    EXPECT_EQ(words(), want);
    EXPECT_EQ(trainBuildCargoMask, 0xFFFFFFFFu);
    kvrFavesUninit();
    EXPECT_EQ(readBytes("faves.dat"), favesFile(2, true, 0, 0xFFFFFFFFu, want).b);

    // More words than the usual ten must enlarge the set, not be cut. The bit set here is number
    // 11 * 32 + 31 = 383, and all twelve words go back to the file.
    std::vector<uint32_t> twelve(12, 0);
    twelve[11] = 0x80000000u;
    writeBytes("faves.dat", favesFile(2, true, 3, 0x5, twelve).b);
    EXPECT_EQ(init(), "");
    EXPECT_EQ(trainBuildFilter, 3);
    EXPECT_EQ(words(), twelve);
    kvrFavesUninit();
    EXPECT_EQ(readBytes("faves.dat"), favesFile(2, true, 3, 0x5, twelve).b);
}

TEST_F(Faves, ForeignTypeMapReadsAndBitsStayAsStored) {
    Bytes b;
    b.u32(2).i32(1).u32(0);
    // Two entries: a known name under 4097 and a name this enum may not have. Neither may move a
    // favourite: bit 7 (0x80) is read back as bit 7.
    b.u32(2).i32(4097).str("RVT_FLATCAR").i32(99).str("RVT_GONE");
    b.u32(0x4B4C4E55u).u32(1).u32(0x80u);
    writeBytes("faves.dat", b.b);
    EXPECT_EQ(init(), "");
    EXPECT_EQ(favouriteVehicleTypes.words[0], 0x80u);
    kvrFavesUninit();
}

TEST_F(Faves, BadFilesAddTheBuiltInFavouritesAndSaySo) {
    Bytes badTag = favesFile(2, true, 0, 0, {});
    // With no words, the file ends in the 4-byte tag and the 4-byte word count, so size - 8 is the
    // tag's first byte.
    badTag.b[badTag.b.size() - 8] = 'X';
    Bytes longName;
    // One map entry with value 1 and name length 65, and then the data ends. The length must
    // therefore be refused before the name is read, or the error would be a different one.
    longName.u32(2).i32(0).u32(0).u32(1).i32(1).u32(65);
    Bytes shortFile = favesFile(2, true, 0, 0, {1, 2});
    // Losing 2 bytes cuts the last word in half, after a valid header and word count.
    shortFile.b.resize(shortFile.b.size() - 2);
    struct Case {
        const char* what;
        Bytes file;
        const char* error;
    } cases[] = {
        {"bad tag", badTag, "Expected 0x4b4c4e55 at Unlocks"},
        {"long name", longName, "Bad rail vehicle name length 65"},
        {"short", shortFile, ""},
    };
    for (Case& c : cases) {
        writeBytes("faves.dat", c.file.b);
        std::string err = init();
        EXPECT_EQ(err.rfind("Failed to read faves file", 0), 0u) << c.what << ": " << err;
        EXPECT_NE(err.find(c.error), std::string::npos) << c.what << ": " << err;
        // Masked, because bits read before the failure may remain beside the built-in ones.
        EXPECT_EQ(favouriteVehicleTypes.words[0] & BUILT_IN_WORD, BUILT_IN_WORD) << c.what;
        // The shutdown writes faves.dat again; the next case replaces it before loading.
        kvrFavesUninit();
    }
}

TEST_F(Faves, NewerVersionIsKeptAside) {
    std::vector<uint8_t> newer = favesFile(3, true, 0, 0, {1}).b;
    writeBytes("faves.dat", newer);
    std::string err = init();
    EXPECT_NE(err.find("Unsupported version 3"), std::string::npos) << err;
    EXPECT_NE(err.find("faves.dat.newer-v3"), std::string::npos) << err;
    kvrFavesUninit();
    // The newer file must survive byte for byte, because the shutdown has just written a version 2
    // file under the usual name.
    EXPECT_EQ(readBytes("faves.dat.newer-v3"), newer);
    EXPECT_EQ(readBytes("faves.dat")[0], 2);
}

TEST_F(Faves, FailedWriteIsReportedAndTheShutdownGoesOn) {
    EXPECT_EQ(init(), "");
    // A directory under the temporary file's name makes opening it for writing fail, even for
    // root.
    ASSERT_EQ(mkdir("faves.dat.tmp", 0700), 0);
    ::testing::internal::CaptureStderr();
    uint32_t code = 0;
    std::string thrown = messageOf([] { kvrFavesUninit(); }, &code);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(thrown, "");
    EXPECT_EQ(err.rfind("Failed to write faves file", 0), 0u) << err;
    // The set is released although the write failed.
    EXPECT_EQ(favouriteVehicleTypes.words, nullptr);
}

// ---- vehicle type map ----

void freeMap(LHMap* map) { lhMapUninit(map); }

TEST(VehicleTypeMap, WritesTheEnumAndReadsNamesUpToSixtyFourBytes) {
    MemoryBuffer buffer = {0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    vehicleTypeMapWrite(&out);
    // out.written, not the buffer's own size, says how many bytes are valid. The buffer is owned
    // by the test and released with ofree once copied.
    std::vector<uint8_t> bytes((uint8_t*)buffer.data, (uint8_t*)buffer.data + out.written);
    ofree(LOC, buffer.data);
    EXPECT_EQ(bytes, typeMap(Bytes()).b);

    Bytes b;
    // Key 1 comes twice, so three entries leave a count of 2 and the later name wins. The 64
    // characters are the longest name accepted.
    b.u32(3).i32(1).str("RVT_MAMUT").i32(-7).str(std::string(64, 'x')).i32(1).str("RVT_LATER");
    LHMap map;
    lhMapInit(&map, 64, &LH_MAP_KEY_64, &LH_MAP_VAL_STR);
    InputStream in = memoryInputStream(b.b.size(), b.b.data());
    vehicleTypeMapRead(&map, &in);
    // Keys are 64 bits wide and values are sign-extended into them: -7 is looked up as
    // 0xFFFFFFFFFFFFFFF9.
    uint64_t one = 1, minus = (uint64_t)(int64_t)-7;
    EXPECT_EQ(map.count, 2u);
    EXPECT_STREQ((const char*)lhMapGet(&map, &one).v, "RVT_LATER");
    EXPECT_EQ(std::string((const char*)lhMapGet(&map, &minus).v), std::string(64, 'x'));
    EXPECT_EQ(zefOrd_RailVehicleType("RVT_REEFER_WOODEN"), 36);
    freeMap(&map);

    Bytes tooLong;
    // The first entry is good and stays in the map when the second throws, so the map still has to
    // be freed after a failure.
    tooLong.u32(2).i32(5).str("RVT_SPINGARU").i32(6).str(std::string(65, 'y'));
    lhMapInit(&map, 64, &LH_MAP_KEY_64, &LH_MAP_VAL_STR);
    in = memoryInputStream(tooLong.b.size(), tooLong.b.data());
    uint32_t code = 0;
    EXPECT_EQ(messageOf([&] { vehicleTypeMapRead(&map, &in); }, &code), "Bad rail vehicle name length 65");
    EXPECT_EQ(code, EXC_FORMAT);
    EXPECT_EQ(map.count, 1u);
    freeMap(&map);
}

}  // namespace
