// The forest: the first trees of a new map, the scan that visits one tile of
// every 16 x 16 block per tick, growth and death by height band, seeds and
// the crowding that keeps them apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "MapSupport.h"
#include "structures/Portal.h"
#include "tiles/Forest.h"

namespace {

// The bounds test comes first, so the neighbour loop below may ask at -1 or one past the edge;
// outside the map counts as no tree.
bool treeAt(const KVRMap& m, int32_t x, int32_t y) {
    return kvrMapContains(&m, x, y) && kvrTileContent(m.tiles[y][x]) == TILE_TREE;
}

// Rows are appended one by one because tiles is an array of row pointers. The copy lets two whole
// maps be compared with one EXPECT.
std::vector<KVRTileWord> tileWords(const KVRMap& m) {
    std::vector<KVRTileWord> out;
    for (uint32_t y = 0; y < m.height; y++) out.insert(out.end(), m.tiles[y], m.tiles[y] + m.width);
    return out;
}

// Rolling hills over every band, so each density has its say.
uint8_t hills(uint32_t x, uint32_t y) { return (uint8_t)(5 + (x * 7 + y * 3) % 40); }

// The first tick t >= from at which the scan visits (x, y).
uint64_t visitTick(uint64_t from, int32_t x, int32_t y) {
    // The loop has no upper bound. It ends because any 256 ticks in a row visit each position of a
    // 16 x 16 block once, which the scan test below checks. The masks with 15 let x and y be any
    // map coordinates, not just positions in a block.
    for (uint64_t t = from;; t++)
        if ((int32_t)kvrForestEven((uint32_t)(t & 0xFF)) == (x & 15) &&
            (int32_t)kvrForestOdd((uint32_t)((t + 1) & 0xFF)) == (y & 15))
            return t;
}

uint32_t refuseAll(const KVRPortal*, int32_t, int32_t, uint8_t) { return 1; }

// A portal entered in every row list, as a stand-in bridge would be asked.
struct RowPortal {
    KVRPortal p{};
    KVRMap* map;
    // The row lists are filled directly here, not through kvrMapAddStructure, so the destructor
    // empties them by hand. It clears whole rows, so any other portal listed there would go too.
    // The lists hold the address of p: don't copy or move a RowPortal, and let it end before its
    // map.
    RowPortal(KVRMap* m, uint8_t flags) : map(m) {
        disposableInitL(LOC, &p.base.disposable, nullptr);
        p.base.flags = flags;
        p.intersects = refuseAll;
        for (uint32_t y = 0; y < m->height; y++) aListAdd(&m->portalRows[y], ASlot{.v = &p});
    }
    ~RowPortal() {
        for (uint32_t y = 0; y < map->height; y++) aListClear(&map->portalRows[y]);
        dispose(&p.base.disposable);
    }
};

}  // namespace

TEST(Forest, StageLimits) {
    EXPECT_EQ(kvrTreeStageLimit(0), 0u);
    // The four limits fit 2d - d * d / 256, rounded to the nearest: 256 - 64 = 192 for 128, 48 -
    // 2.25 = 45.75 and so 46 for 24, and 16 - 0.25 and so 16 for 8.
    EXPECT_EQ(kvrTreeStageLimit(128), 192u);
    EXPECT_EQ(kvrTreeStageLimit(24), 46u);
    EXPECT_EQ(kvrTreeStageLimit(8), 16u);
    EXPECT_EQ(kvrReverseByte(0x01), 0x80);
    // 0xA6 is 1010 0110; read from the other end it is 0110 0101, 0x65.
    EXPECT_EQ(kvrReverseByte(0xA6), 0x65);
}

TEST(Forest, FirstPlacementRepeatsForASeedAndNoTwoTreesTouch) {
    // Both maps get the same heights and the seed 77 that TestMap passes, so their words must
    // match to the last bit, tree stages included.
    TestMap a(70, 50, hills), b(70, 50, hills);
    EXPECT_EQ(tileWords(a.map), tileWords(b.map));
    size_t trees = 0;
    for (int32_t y = 0; y < 50; y++)
        for (int32_t x = 0; x < 70; x++) {
            if (!treeAt(a.map, x, y)) continue;
            trees++;
            KVRTileWord w = a.map.tiles[y][x];
            // A tile's band comes from the lowest of its four corners, so a slope that dips under
            // the sea counts as band 0 and may hold no tree.
            uint32_t band = kvrMapHeightBand(&a.map, std::min({a.map.heights[y][x], a.map.heights[y][x + 1],
                                                                 a.map.heights[y + 1][x], a.map.heights[y + 1][x + 1]}));
            // The low byte is the tree's stage; the rest of the word must be exactly
            // KVR_TREE_WORD.
            EXPECT_EQ(w & 0xFFFFFF00u, KVR_TREE_WORD);
            EXPECT_NE(band, 0u);
            EXPECT_LT(w & 0xFF, kvrTreeStageLimit(a.map.treeDensity[band]));
            for (int32_t oy = -1; oy <= 1; oy++)
                for (int32_t ox = -1; ox <= 1; ox++)
                    if (ox || oy) {
                        EXPECT_FALSE(treeAt(a.map, x + ox, y + oy)) << x << "," << y;
                    }
        }
    // Without a lower limit on the count, a map with no trees would pass every check in the loop.
    EXPECT_GT(trees, 50u);
    // Another seed, another forest.
    std::vector<uint8_t> corners(71 * 51);
    for (uint32_t y = 0; y <= 50; y++)
        for (uint32_t x = 0; x <= 70; x++) corners[y * 71 + x] = hills(x, y);
    KVRMap other;
    // TestMap has its seed fixed at 77, so this map is made by hand with 78. The sizes passed are
    // corner counts, one more than the 70 x 50 tiles, and the map must be disposed here.
    kvrMapInitHeights(&other, nullptr, 71, 51, corners.data(), 78);
    EXPECT_NE(tileWords(other), tileWords(a.map));
    dispose(&other.disposable);
}

TEST(Forest, AnAllSeaMapGetsNoTrees) {
    TestMap t(40, 40, 0);
    for (KVRTileWord w : tileWords(t.map)) EXPECT_EQ(w, 0u);
}

TEST(Forest, ScanVisitsEveryBlockPositionOnceIn256Ticks) {
    for (uint64_t start : {0ull, 100ull, 65536ull * 3 + 17}) {
        // 256 different pairs from 256 ticks mean that none repeats. The starts 100 and 65536 * 3
        // + 17 put the wrap of the low byte inside the window, where the partner value t + 1 wraps
        // one tick earlier.
        std::set<std::pair<uint32_t, uint32_t>> seen;
        for (uint64_t t = start; t < start + 256; t++)
            seen.insert({kvrForestEven((uint32_t)(t & 0xFF)), kvrForestOdd((uint32_t)((t + 1) & 0xFF))});
        EXPECT_EQ(seen.size(), 256u);
    }
    // The partner offsets are both 0 on ticks 256 to 511 of every 65536 only.
    for (uint64_t t = 0; t < 65536 * 2; t += 7) {
        // The partner offset depends on the second byte of the tick alone. On ticks 256 to 511
        // that byte is 1, and Odd(1) and Even(2) are both 0, so a tile would be paired with
        // itself.
        bool none = kvrForestOdd((uint32_t)((t >> 8) & 0xFF)) == 0 && kvrForestEven((uint32_t)(((t >> 8) + 1) & 0xFF)) == 0;
        EXPECT_EQ(none, (t & 0xFFFF) >= 256 && (t & 0xFFFF) < 512) << t;
    }
}

TEST(Forest, NoSeedsOnTheNonPairingTicks) {
    // Every other tile a mature tree: on any pairing tick some would throw.
    TestMap t(32, 32, 10);
    for (int32_t y = 0; y < 32; y++)
        for (int32_t x = 0; x < 32; x++) t.map.tiles[y][x] = (x + y) % 2 ? 0 : (KVR_TREE_WORD | 100);
    for (uint64_t tick = 65536 + 256; tick < 65536 + 512; tick++) kvrForestStepAt(&t.map, tick);
    EXPECT_EQ(t.map.forestCounter, 0u);
    // This is the first tick after the window, and one step is enough to throw seeds. It shows
    // that the zero above came from the ticks and not from the trees.
    kvrForestStepAt(&t.map, 65536 + 512);
    EXPECT_GT(t.map.forestCounter, 0u);
}

TEST(Forest, TreesDieAtTheirBandsLimit) {
    // Band 1 grows on every visit: 190 -> 191 -> dead -> removed.
    TestMap low(16, 16, 10);
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 16; x++) low.map.tiles[y][x] = 0;
    // The first forest is cleared so that this tree stands alone. Band 1 has density 128 and so
    // the limit 192: the visit that would take 191 to 192 writes stage 0, the dead tree, and the
    // next visit empties the tile.
    low.map.tiles[5][5] = KVR_TREE_WORD | 190;
    std::vector<KVRTileWord> after;
    for (uint64_t tick = 0; tick < 768; tick++) {
        kvrForestStepAt(&low.map, tick);
        // Each run of 256 ticks visits the tile once, so one sample at the end of each run shows
        // the effect of a single visit.
        if (tick % 256 == 255) after.push_back(low.map.tiles[5][5]);
    }
    EXPECT_EQ(after, (std::vector<KVRTileWord>{KVR_TREE_WORD | 191, KVR_TREE_WORD, 0}));

    // Band 3 grows on 8 ticks of 128 and dies at 16.
    TestMap high(16, 16, 40);
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 16; x++) high.map.tiles[y][x] = 0;
    high.map.tiles[3][9] = KVR_TREE_WORD | 15;
    uint64_t tick = 0;
    while (high.map.tiles[3][9] == (KVR_TREE_WORD | 15) && tick < 65536 * 4) kvrForestStepAt(&high.map, tick++);
    EXPECT_EQ(high.map.tiles[3][9], KVR_TREE_WORD);
}

TEST(Forest, Crowding) {
    TestMap t(8, 8, 10);
    for (int32_t y = 0; y < 8; y++)
        for (int32_t x = 0; x < 8; x++) t.map.tiles[y][x] = 0;
    struct Case {
        KVRTileWord before, after;
        int result;
    } cases[] = {
        {KVR_TREE_WORD | 0, 0, 1},           {KVR_TREE_WORD | 8, 0, 1},
        {KVR_TREE_WORD | 9, KVR_TREE_WORD | 1, 1}, {KVR_TREE_WORD | 31, KVR_TREE_WORD | 23, 1},
        {KVR_TREE_WORD | 32, KVR_TREE_WORD | 32, 1}, {0x00810000, 0x00810000, 0},
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        t.map.tiles[2][2] = c.before;
        EXPECT_EQ(kvrTreeCrowd(&t.map, 2, 2), c.result) << std::hex << c.before;
        EXPECT_EQ(t.map.tiles[2][2], c.after) << std::hex << c.before;
    }
    EXPECT_EQ(kvrTreeCrowdAt(&t.map, -1, 2), 0);
    EXPECT_EQ(kvrTreeCrowdAt(&t.map, 2, 8), 0);
}

TEST(Forest, SeedsTakeRootOnlyWhereNoTreeCrowdsThem) {
    TestMap t(16, 16, 10);
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 16; x++) t.map.tiles[y][x] = 0;
    // Tick 0 visits (0, 0), which stays empty.
    ASSERT_EQ(visitTick(0, 0, 0), 0u);
    // An isolated mature tree is replaced by a sapling.
    t.map.tiles[5][5] = KVR_TREE_WORD | 100;
    // A seedling is an x, y pair of int16, and the list counts pairs: one here, two for the four
    // numbers further down.
    int16_t seed[2] = {5, 5};
    pListAddV(&t.map.seedlings, 1, seed);
    kvrForestStepAt(&t.map, 0);
    EXPECT_EQ(t.map.tiles[5][5], KVR_TREE_WORD | 1);
    EXPECT_EQ(t.map.seedlings.count, 0u);
    // Two seeds side by side: the second removes the first's sapling and
    // does not take root either.
    int16_t two[4] = {9, 9, 10, 9};
    pListAddV(&t.map.seedlings, 2, two);
    kvrForestStepAt(&t.map, 0);
    EXPECT_EQ(t.map.tiles[9][9], 0u);
    EXPECT_EQ(t.map.tiles[9][10], 0u);
    EXPECT_EQ(t.map.tiles[5][5], KVR_TREE_WORD | 1);
}

TEST(Forest, APartnerWithHighLowBitsThrowsSeedsEvenWithoutATree) {
    TestMap t(48, 48, 10);
    for (int32_t y = 0; y < 48; y++)
        for (int32_t x = 0; x < 48; x++) t.map.tiles[y][x] = 0;
    uint64_t tick = 3 * 256 + 40;
    int32_t x = (int32_t)kvrForestEven(tick & 0xFF), y = (int32_t)kvrForestOdd((tick + 1) & 0xFF);
    // The partner's offsets swap the two functions: Odd gives x and Even gives y, both from the
    // second byte of the tick, here 3. Offsets stay below 16, so the partner fits in the 48 x 48
    // map.
    int32_t px = x + (int32_t)kvrForestOdd((tick >> 8) & 0xFF), py = y + (int32_t)kvrForestEven(((tick >> 8) + 1) & 0xFF);
    ASSERT_TRUE(px != x || py != y);
    t.map.tiles[y][x] = KVR_TREE_WORD | 40;
    // The partner is judged by its low byte alone: 0x41 is 65, which passes as a mature stage
    // although these are rail bits.
    t.map.tiles[py][px] = ((uint32_t)TILE_TRACK << 16) | 0x41;  // rail bits, no tree
    kvrForestStepAt(&t.map, tick);
    EXPECT_EQ(t.map.forestCounter, 2u);
    // A young tree does not pair.
    t.map.tiles[y][x] = KVR_TREE_WORD | 20;
    kvrForestStepAt(&t.map, tick);
    EXPECT_EQ(t.map.forestCounter, 2u);
}

TEST(Forest, SeedTargets) {
    TestMap t(64, 64, 10);
    for (int32_t y = 0; y < 64; y++)
        for (int32_t x = 0; x < 64; x++) t.map.tiles[y][x] = 0;
    for (int i = 0; i < 40; i++) kvrForestSpreadSeed(&t.map, 32, 32);
    // ASSERT stops the test here, since the loop below reads 40 pairs from the list.
    ASSERT_EQ(t.map.seedlings.count, 40u);  // band 1 takes every seed
    for (size_t i = 0; i < 40; i++) {
        const int16_t* s = pListAt<int16_t>(&t.map.seedlings, 0) + 2 * i;
        int dx = s[0] - 32, dy = s[1] - 32;
        // Neither offset is ever 0, so a seed never falls in its parent's own row or column, nor
        // on the parent.
        EXPECT_TRUE(dx != 0 && dx >= -4 && dx <= 4) << dx;
        EXPECT_TRUE(dy != 0 && dy >= -4 && dy <= 4) << dy;
    }
    EXPECT_EQ(t.map.forestCounter, 40u);
    pListClear(&t.map.seedlings);
    // Fields and other contents refuse seeds; trees take them.
    for (int32_t y = 0; y < 64; y++)
        for (int32_t x = 0; x < 64; x++) t.map.tiles[y][x] = 0x00810000;
    for (int i = 0; i < 10; i++) kvrForestSpreadSeed(&t.map, 32, 32);
    EXPECT_EQ(t.map.seedlings.count, 0u);
    for (int32_t y = 0; y < 64; y++)
        for (int32_t x = 0; x < 64; x++) t.map.tiles[y][x] = KVR_TREE_WORD | 50;
    for (int i = 0; i < 10; i++) kvrForestSpreadSeed(&t.map, 32, 32);
    EXPECT_EQ(t.map.seedlings.count, 10u);
    pListClear(&t.map.seedlings);
    // Band 0 ground never takes a seed.
    TestMap sea(64, 64, 0);
    for (int i = 0; i < 20; i++) kvrForestSpreadSeed(&sea.map, 32, 32);
    EXPECT_EQ(sea.map.seedlings.count, 0u);
}

TEST(Forest, APortalInTheWayRefusesTheSeed) {
    TestMap t(64, 64, 10);
    for (int32_t y = 0; y < 64; y++)
        for (int32_t x = 0; x < 64; x++) t.map.tiles[y][x] = 0;
    {
        // The target row is random within 4 of the parent, so the portal is listed in every row.
        // The braces end its life, and with it the row entries, before the next portal is added.
        RowPortal tunnelOnly(&t.map, 0x04);  // not asked: it leaves the terrain alone
        for (int i = 0; i < 10; i++) kvrForestSpreadSeed(&t.map, 32, 32);
        EXPECT_EQ(t.map.seedlings.count, 10u);
    }
    pListClear(&t.map.seedlings);
    {
        RowPortal bridge(&t.map, 0x08);
        for (int i = 0; i < 10; i++) kvrForestSpreadSeed(&t.map, 32, 32);
        EXPECT_EQ(t.map.seedlings.count, 0u);
    }
}
