// The height bitmap: golden digests that every build must reproduce, the
// height bands of each biome, the sea shelf, the slope sweeps and the
// badness score.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "MapGen.h"
#include "UserFolder.h"
#include "WorldConfs.h"

namespace {

using Bitmap = std::vector<uint8_t>;

Bitmap generate(const KVRGameConf& c, bool shelf = true) {
    Bitmap b((size_t)c.width * c.height, 0xCD);
    mapGenBitmap(b.data(), &c);
    if (shelf) mapGenSeaShelf(b.data(), c.width, c.height);
    return b;
}

uint64_t fnv1a(const Bitmap& b) {
    uint64_t h = UINT64_C(0xcbf29ce484222325);
    for (uint8_t v : b) h = (h ^ v) * UINT64_C(0x100000001b3);
    return h;
}

// ---- golden digests ----

// Recorded once; the normal and the sanitizer build must both give them,
// since peers of a session build their worlds independently.
TEST(Heightmap, GoldenDigests) {
    struct Case {
        const char* what;
        KVRGameConf conf;
        uint64_t digest;
    };
    const Case cases[] = {
        {"start game 128 x 128", worldStartGameConf(0x2A2A2A2A2A2A), UINT64_C(0x667468d2ff73d389)},
        {"ocean 160 x 96", worldOceanConf(987654321), UINT64_C(0xbd6e63d8752bb0cf)},
        {"mountains 200 x 150", worldMountainConf(0xFEEDFACECAFE), UINT64_C(0x6436d87da8dc4835)},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(messageOf([&] { kvrGameConfValidate(&c.conf); }), "") << c.what;
        uint64_t got = fnv1a(generate(c.conf));
        EXPECT_EQ(got, c.digest) << c.what << ": 0x" << std::hex << got;
    }
}

TEST(Heightmap, SameRecordSameBitmapOtherSeedOtherBitmap) {
    KVRGameConf c = worldMountainConf(42);
    Bitmap a = generate(c), b = generate(c);
    EXPECT_EQ(a, b);
    c.seed = 43;
    EXPECT_NE(generate(c), a);
    // Only the low 48 bits of the seed count.
    c.seed = 42 | UINT64_C(0xFFFF) << 48;
    EXPECT_EQ(generate(c), a);
}

// ---- biome bands ----

KVRGameConf onlyBiome(int which, uint8_t roughness, uint8_t mountainHeight) {
    KVRGameConf c = worldSized(worldStartGameConf(0x1234567), 90, 70);
    c.mountainAmount = c.oceanAmount = c.archipelagoAmount = c.plainsAmount = 0;
    (&c.mountainAmount)[which] = 1;
    c.noiseWidth = 11;
    c.biomeSize = 60;
    c.roughness = roughness;
    c.mountainHeight = mountainHeight;
    return c;
}

TEST(Heightmap, PlainsAndOceanStayInTheirBands) {
    for (uint8_t r : {0, 5, 40}) {
        Bitmap plains = generate(onlyBiome(3, r, 0), false);
        auto [plo, phi] = std::minmax_element(plains.begin(), plains.end());
        EXPECT_GE(*plo, 10) << (int)r;
        EXPECT_LE(*phi, 10 + r) << (int)r;
        Bitmap ocean = generate(onlyBiome(1, r, 0), false);
        auto [olo, ohi] = std::minmax_element(ocean.begin(), ocean.end());
        // The ocean band starts at the sea floor: its lowest cell is 0, not
        // lifted towards the surface.
        EXPECT_EQ(*olo, 0) << (int)r;
        EXPECT_LE(*ohi, r) << (int)r;
        if (r > 0) {
            // The noise really reaches into the band.
            EXPECT_GT(*phi, 10) << (int)r;
            EXPECT_GT(*ohi, 0) << (int)r;
        }
    }
}

TEST(Heightmap, ArchipelagoGoesBothWaysAroundTheSeaLevel) {
    Bitmap b = generate(onlyBiome(2, 20, 0), false);
    auto [lo, hi] = std::minmax_element(b.begin(), b.end());
    EXPECT_LT(*lo, 10);
    EXPECT_GT(*hi, 10);
    EXPECT_LE(*hi, 30);
}

TEST(Heightmap, SmoothMountainsRiseWithTheBiomeValue) {
    // Roughness 0: the height is 12 + M * biome value, truncated.
    Bitmap flat = generate(onlyBiome(0, 0, 0), false);
    EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [](uint8_t v) { return v == 12; }));
    Bitmap b = generate(onlyBiome(0, 0, 200), false);
    auto [lo, hi] = std::minmax_element(b.begin(), b.end());
    EXPECT_GE(*lo, 12);
    EXPECT_LE(*hi, 212);
    // Many distinct levels between, not a few steps.
    EXPECT_GT(std::set<uint8_t>(b.begin(), b.end()).size(), 40u);
    // Linear: half the mountain height gives half the rise, cell by cell
    // (the same seed gives the same biome values).
    Bitmap half = generate(onlyBiome(0, 0, 100), false);
    for (size_t k = 0; k < b.size(); k++) ASSERT_EQ(half[k] - 12, (b[k] - 12) / 2) << k;
}

TEST(Heightmap, OneTileAndThinMaps) {
    for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 40}, std::pair{40, 1}, std::pair{3, 2}}) {
        KVRGameConf c = worldSized(worldStartGameConf(5), (uint16_t)w, (uint16_t)h);
        c.noiseWidth = 1;
        c.biomeSize = 1;
        Bitmap b = generate(c);
        EXPECT_TRUE(std::none_of(b.begin(), b.end(), [](uint8_t v) { return v == 0xCD; })) << w << "x" << h;
    }
}

TEST(Heightmap, OutOfMemoryFreesWhatWasTaken) {
    KVRGameConf c = worldSized(worldStartGameConf(8), 40, 30);
    Bitmap b((size_t)c.width * c.height);
    for (long n = 1; n <= 6; n++) {
        AllocSpy spy;
        spy.failAfter(n);
        uint32_t code = 0;
        std::string m = messageOf([&] { mapGenBitmap(b.data(), &c); }, &code);
        EXPECT_EQ(code, EXC_OUT_OF_MEMORY) << n;
        EXPECT_EQ(m, "Out of memory") << n;
        EXPECT_EQ(spy.live, 0) << n;
    }
}

// ---- sea shelf ----

TEST(Heightmap, SeaShelfExample) {
    const uint32_t w = 40, h = 40;
    Bitmap b(w * h);
    for (uint32_t i = 0; i < h; i++)
        for (uint32_t j = 0; j < w; j++) b[i * w + j] = j < 20 ? 0 : 10;
    mapGenSeaShelf(b.data(), w, h);
    for (uint32_t i = 0; i < h; i++)
        for (uint32_t j = 0; j < w; j++) {
            uint8_t want = j < 11 ? 0 : j < 20 ? (uint8_t)(j - 10) : 10;
            ASSERT_EQ(b[i * w + j], want) << i << "," << j;
        }
}

TEST(Heightmap, SeaShelfRowsAndTheSkippedEnd) {
    const uint32_t w = 30;
    struct Case {
        const char* what;
        uint32_t land;
        Bitmap want;
    };
    const Case cases[] = {
        {"land at 15: a shelf on both sides", 15,
         {0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0}},
        // Cell 19 lies in the last eleven, which the eastward scan never
        // examines: it stays 0, and the rises around it are clamped.
        {"land at 20: the eastward scan stops short", 20,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 5, 4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        Bitmap b(w, 0);
        b[c.land] = 10;
        mapGenSeaShelf(b.data(), w, 1);
        EXPECT_EQ(b, c.want) << c.what;
    }
}

TEST(Heightmap, NarrowMapsSkipTheirScans) {
    struct Case {
        const char* what;
        uint32_t w, h;
        Bitmap cells;
    };
    // Each would be changed by a scan that ran: land beyond the reach of the
    // scans that are left.
    const Case cases[] = {
        {"width 11, land east", 11, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10}},
        {"width 9, land west", 9, 1, {10, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"width 9, land east", 9, 1, {0, 0, 0, 0, 0, 0, 0, 0, 10}},
        {"height 11, land south", 1, 11, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10}},
        {"height 9, land north", 1, 9, {10, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Bitmap shelf = c.cells, clamped = c.cells;
        mapGenSeaShelf(shelf.data(), c.w, c.h);
        mapGenClampRises(clamped.data(), c.w, c.h);
        EXPECT_EQ(shelf, clamped) << c.what;
    }
    // Width 11 still runs the westward scan.
    Bitmap west = {10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    mapGenSeaShelf(west.data(), 11, 1);
    EXPECT_EQ(west, (Bitmap{1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
}

// ---- slope sweeps ----

TEST(Heightmap, SlopeSweeps) {
    struct Case {
        const char* what;
        void (*sweep)(uint8_t*, uint32_t, uint32_t);
        uint32_t w, h;
        Bitmap in, out;
    };
    const Case cases[] = {
        {"rises clamped along a row", mapGenClampRises, 4, 1, {0, 9, 9, 9}, {0, 1, 2, 3}},
        {"rises clamped from the east", mapGenClampRises, 4, 1, {9, 9, 9, 0}, {3, 2, 1, 0}},
        {"a peak", mapGenClampRises, 3, 3, {0, 0, 0, 0, 100, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"a column", mapGenClampRises, 1, 3, {0, 50, 0}, {0, 1, 0}},
        {"one cell", mapGenClampRises, 1, 1, {200}, {200}},
        {"falls limited along a row", mapGenLimitSlopes, 4, 1, {9, 0, 0, 0}, {9, 8, 7, 6}},
        {"a pit", mapGenLimitSlopes, 3, 3, {100, 100, 100, 100, 0, 100, 100, 100, 100},
         {100, 100, 100, 100, 99, 100, 100, 100, 100}},
        {"a valley in a row", mapGenLimitSlopes, 3, 1, {50, 0, 50}, {50, 49, 50}},
        {"one cell", mapGenLimitSlopes, 1, 1, {0}, {0}},
        {"one row of one", mapGenLimitSlopes, 1, 2, {255, 0}, {255, 254}},
    };
    for (const Case& c : cases) {
        Bitmap b = c.in;
        c.sweep(b.data(), c.w, c.h);
        EXPECT_EQ(b, c.out) << c.what;
    }
}

// ---- badness ----

TEST(Heightmap, Badness) {
    KVRGameConf c = worldSized(worldStartGameConf(1), 5, 5);
    struct Case {
        const char* what;
        Bitmap b;
        uint64_t want;
    };
    Bitmap peak(25, 10);
    peak[12] = 30;  // cell 2, row window 20, column window 20 - 1: 41 * 100 / 25
    const Case cases[] = {
        {"all 10", Bitmap(25, 10), 0},
        {"all 0", Bitmap(25, 0), 500},
        {"all 9", Bitmap(25, 9), 100},
        {"all 255", Bitmap(25, 255), 2400},
        {"a peak", peak, 164},
    };
    for (const Case& k : cases) EXPECT_EQ(mapGenBadness(&c, k.b.data()), k.want) << k.what;
    // Rows and columns shorter than five have no windows.
    KVRGameConf thin = worldSized(c, 4, 4);
    Bitmap bumpy = {10, 40, 10, 40, 10, 40, 10, 40, 10, 40, 10, 40, 10, 40, 10, 40};
    EXPECT_EQ(mapGenBadness(&thin, bumpy.data()), 3u * 8 * 100 / 16);
}

}  // namespace
