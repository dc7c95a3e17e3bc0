// Signals, bridges and tunnels, the Train Core and turntables as structures
// of a running game: their tile words, slots, refusals, saves and readers.
#include <algorithm>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "KVRIO.h"
#include "RailFixture.h"
#include "SceneSave.h"
#include "SmallGame.h"
#include "TestTrain.h"
#include "structures/Industry.h"
#include "structures/Portal.h"
#include "structures/Turntable.h"

using namespace railtest;
using testtrain::testTrainNewL;

using smallgame::savedBytes;

namespace {

// Joins four little-endian bytes, as the save format stores its words. The top byte is cast before
// its shift, since a byte of 0x80 or more moved up by 24 in a plain int would reach the sign bit.
// The caller must leave at + 3 inside the vector.
uint32_t word32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// Turns a one-bit resource constant into its index in Stash::amount: a bit of 0x8 gives 3. Zero
// must not be passed, as the builtin's result is undefined for it.
constexpr uint32_t ord(uint32_t bit) { return (uint32_t)__builtin_ctz(bit); }

// Defaults give a node on plain track at ground level. The train in the tunnel passes height 12
// and kind 1 from its second node on, the one on the bridge height 28 and kind 2.
KVRPathNode node(int32_t col, int32_t row, uint8_t fromEdge, uint8_t height = GROUND, uint8_t kind = 0) {
    return KVRPathNode{(int16_t)col, (int16_t)row, height, 0, fromEdge, kind};
}

}  // namespace

// ---- signals ----

TEST_F(RailGame, SignalsTurnChangeKindAndGo) {
    startEmpty();
    lay(5, 5, RAIL_X);
    KVRSignal* s = kvrSignalNewL(LOC, 5, 5, kvrSignalBits(true, false, 0));
    // The track bit 0x00200000 and piece 1 come from lay(); the signal adds the structure bit
    // 0x00400000 and a 1 in the nibble at bit 12. Removing the signal must take its additions out
    // again.
    EXPECT_EQ(tile(5, 5), 0x00611001u);
    EXPECT_EQ(scene.map.structureGrid[5][5], &s->base);
    EXPECT_EQ(scene.map.signalList.count, 1u);
    EXPECT_EQ(s->base.flags, 0x890u);
    EXPECT_STREQ(s->base.disposable.name, "Signal");
    // Each step works on the signal as the step before left it, so the order of the table matters.
    // The aspect expected for a side is 0 for no signal, 1 for one-way and 2 for back-traversable.
    struct Step {
        const char* what;
        int op;  // 0 toggle one-way, 1 toggle back-traversable
        uint32_t sides[4];
    };
    const Step steps[] = {
        {"the same kind turns it round", 0, {0, 0, 1, 0}},
        {"the other kind keeps the direction", 1, {0, 0, 2, 0}},
        {"back-traversable turned round", 1, {2, 0, 0, 0}},
        {"one-way again", 0, {1, 0, 0, 0}},
    };
    for (const Step& st : steps) {
        // The toggle compares the asked kind with the present one. The same kind moves the signal
        // to the opposite side, 0 to 2 or back; another kind changes 1 to 2 in place, which is why
        // the second step stays on side 2.
        kvrSignalToggle(s, true, st.op == 1);
        for (uint32_t side = 0; side < 4; side++)
            EXPECT_EQ(kvrSignalAspect(tile(5, 5), side), st.sides[side]) << st.what << " " << side;
    }
    // Removing the last nibble leaves plain track and no structure.
    kvrSignalRemoveSide(s, true);
    // Just what lay() wrote is left: the track bit and the piece.
    EXPECT_EQ(tile(5, 5), 0x00200001u);
    EXPECT_EQ(scene.map.structureGrid[5][5], nullptr);
    EXPECT_EQ(scene.map.signalList.count, 0u);

    // Two curves with one signal each: removing one keeps the other.
    lay(7, 5, 0x24);
    // Both nibbles are set in one call, so a single structure serves both curves: the upper one
    // shows on side 1 as one-way, the lower one on side 0 as back-traversable.
    s = kvrSignalNewL(LOC, 7, 5, kvrSignalBits(true, false, 0) | kvrSignalBits(false, true, 0));
    EXPECT_EQ(kvrSignalAspect(tile(7, 5), 1), 1u);
    EXPECT_EQ(kvrSignalAspect(tile(7, 5), 0), 2u);
    kvrSignalRemoveSide(s, false);
    EXPECT_EQ(kvrSignalAspect(tile(7, 5), 0), 0u);
    EXPECT_EQ(kvrSignalAspect(tile(7, 5), 1), 1u);
    // The structure goes only with its last nibble, so the list still holds it here.
    EXPECT_EQ(scene.map.signalList.count, 1u);
    // The demolish slot prices nothing and then removes.
    Stash cost{};
    // A Stash makes demolish a pure query: it returns 0 for allowed and the signal stays. A null
    // cost carries the removal out.
    EXPECT_EQ(s->base.demolish(&s->base, &cost), 0u);
    EXPECT_EQ(cost.amount[ord(RES_METAL)], 0);
    EXPECT_EQ(scene.map.signalList.count, 1u);
    EXPECT_EQ(s->base.demolish(&s->base, nullptr), 0u);
    EXPECT_EQ(scene.map.signalList.count, 0u);
    EXPECT_EQ(tile(7, 5), 0x00200024u);

    // The value 4 sets neither nibble's lowest bit, the one that marks a signal as present, so
    // there would be nothing to place.
    Thrown e = captureThrow([&] { kvrSignalNewL(LOC, 9, 5, 0x04); });
    EXPECT_EQ(e.code, 0x1u);
    EXPECT_EQ(e.message, "Signal bits 4 does not include lower or upper bit");
    // The grid is indexed row first, [5][9], while the constructor takes the column first, (9, 5).
    // A refused signal must not leave itself in the cell.
    EXPECT_EQ(scene.map.structureGrid[5][9], nullptr);
}

// The reader takes position and hold timer from the record but the signal's kind and direction
// from the tile word, so the map's tiles must be in place before the structures are read.
TEST_F(RailGame, ASignalReadFromASaveKeepsItsTileWord) {
    startEmpty();
    // The map file brought the tile word, bits and all.
    scene.map.tiles[5][5] = 0x00617001u;
    // Four little-endian words: version 0, column 5, row 5, hold timer 42.
    const uint8_t rec[] = {0, 0, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0, 42, 0, 0, 0};
    InputStream in = memoryInputStream(sizeof rec, rec);
    KVRSignal* s = reinterpret_cast<KVRSignal*>(kvrSignalRead(&in, nullptr));
    EXPECT_EQ(tile(5, 5), 0x00617001u);
    EXPECT_EQ(s->holdTimer, 42);
    EXPECT_EQ(scene.map.structureGrid[5][5], &s->base);
    // Cut before the hold timer: the half-read signal goes again.
    scene.map.tiles[6][7] = 0x00611001u;
    // Version 0, column 7, row 6, then one byte of the timer's four. The position is complete, so
    // the failure comes after the reader already knows its tile.
    const uint8_t cut[] = {0, 0, 0, 0, 7, 0, 0, 0, 6, 0, 0, 0, 1};
    InputStream short_ = memoryInputStream(sizeof cut, cut);
    Thrown e = captureThrow([&] { kvrSignalRead(&short_, nullptr); });
    EXPECT_EQ(e.code, 0x20u);
    // Neither the grid nor the signal list may keep a pointer to the half-read signal; the one
    // signal counted below is the first, at (5, 5).
    EXPECT_EQ(scene.map.structureGrid[6][7], nullptr);
    EXPECT_EQ(scene.map.signalList.count, 1u);
    // A whole record with nothing wrong but its version, so the refusal can come from the version
    // alone.
    const uint8_t newer[] = {1, 0, 0, 0, 8, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    InputStream v1 = memoryInputStream(sizeof newer, newer);
    e = captureThrow([&] { kvrSignalRead(&v1, nullptr); });
    EXPECT_EQ(e.code, 0xF00u);
    EXPECT_EQ(e.message, "Unsupported version 1");
}

// The hold timer falls by one a tick and stops at 0: 2, 1, 0, 0 over the three ticks. The demand
// of 1000 is the same whether the signal is held or not.
TEST_F(RailGame, ASignalDrawsItsPowerInTheMapsTick) {
    startEmpty();
    lay(5, 5, RAIL_X);
    KVRSignal* s = kvrSignalNewL(LOC, 5, 5, kvrSignalBits(true, false, 0));
    s->holdTimer = 2;
    dispose(&world.steelMill->disposable);  // the only other consumer
    sceneTick();
    EXPECT_EQ(scene.power.lastDemand, 1000u);
    EXPECT_EQ(scene.power.kindDemand[3], 1000u);
    EXPECT_EQ(s->holdTimer, 1);
    sceneTick();
    sceneTick();
    EXPECT_EQ(s->holdTimer, 0);
    EXPECT_EQ(scene.power.lastDemand, 1000u);
}

// ---- portals ----

TEST_F(RailGame, BridgesAndTunnelsOnTheMap) {
    startEmpty();
    scene.map.tiles[5][8] = 0x00800010u;  // a tree under the bridge
    // Ends (5, 5) and (10, 5), height 28, direction 0, which runs towards higher columns.
    KVRPortalInfo info{{5, 5}, {10, 5}, 28, 0, 1, 0};
    KVRPortal* b = kvrBridgeNewL(LOC, &info);
    // The two ends differ by 0x100 in their words, 0x081 against 0x181, as they face opposite
    // ways.
    EXPECT_EQ(tile(5, 5), 0x09620081u);
    EXPECT_EQ(tile(10, 5), 0x09620181u);
    // Building the bridge cleared the tree from under its span.
    EXPECT_EQ(tile(8, 5), 0u);
    EXPECT_EQ(scene.map.structureGrid[5][5], &b->base);
    // Only the end tiles enter the structure grid. The tiles between stay free for whatever passes
    // below, and the span is found through the portal list of its row instead.
    EXPECT_EQ(scene.map.structureGrid[5][7], nullptr);
    EXPECT_EQ(b->base.flags, 0x888u);
    // Both ends count: 10 - 5 + 1 tiles.
    EXPECT_EQ(b->base.rect.w, 6);
    // Column 7 lies inside the span. Asked at the bridge's own height it is found on the same
    // level; asked from height 20, it is found above.
    EXPECT_EQ(kvrPortalFind(&scene.map.portalRows[5], 7, 5, 28, PORTAL_SAME_LEVEL), b);
    EXPECT_EQ(kvrPortalFind(&scene.map.portalRows[5], 7, 5, 20, PORTAL_ABOVE), b);
    // Runs down column 7 from row 2 to row 9 at height 12, so it crosses the bridge's row at (7,
    // 5) well below the deck. Its last field is 1, and its words carry the 0x40 bit that the
    // conversion further down gives to the bridge.
    KVRPortalInfo under{{7, 2}, {7, 9}, 12, 3, 0, 1};
    KVRPortal* t = kvrTunnelNewL(LOC, &under);
    EXPECT_EQ(tile(7, 2), 0x42620042u);
    EXPECT_EQ(tile(7, 9), 0x42620142u);
    EXPECT_EQ(kvrPortalFind(&scene.map.portalColumns[7], 7, 5, 12, -1), t);

    // Priced removal refunds the track's Metal (the bridge also its 60 a tile).
    Stash cost{};
    EXPECT_EQ(b->base.demolish(&b->base, &cost), 0u);
    // Negative costs are refunds. Each of the six tiles gives 60000 for the deck and 2000 for the
    // track; the tunnel's eight tiles give 1000 each.
    EXPECT_EQ(cost.amount[ord(RES_METAL)], -6 * 62000);
    Stash tunnelCost{};
    EXPECT_EQ(t->base.demolish(&t->base, &tunnelCost), 0u);
    EXPECT_EQ(tunnelCost.amount[ord(RES_METAL)], -8000);

    // A train passing under the bridge does not block its removal; one on it does.
    Train* below = testTrainNewL(&scene.map.paths,
                                 {node(7, 2, 1, 12), node(7, 3, 1, 12, 1), node(7, 4, 1, 12, 1),
                                  node(7, 5, 1, 12, 1), node(7, 6, 1, 12, 1), node(7, 7, 1, 12, 1)},
                                 4 * 0x100000 + 5, 2 * 0x100000);
    // Reserving nodes 0 to 5 claims the tunnel for this train, which is what makes its removal
    // refuse below.
    kvrPathReserve(below->path, 0, 5);
    EXPECT_EQ(t->reservingTrain, below);
    b->reservingTrain = below;  // as if it also held the bridge
    // A reservation alone is not enough to refuse: the train's nodes are in the tunnel, not on the
    // bridge, so the answer is still 0. Passing a cost keeps the bridge standing for the cases
    // that follow.
    EXPECT_EQ(b->base.demolish(&b->base, &cost), 0u);
    b->reservingTrain = nullptr;
    // The return value 2 means a train is in the way.
    EXPECT_EQ(t->base.demolish(&t->base, &tunnelCost), 2u);
    dispose(&below->disposable);
    Train* on = testTrainNewL(&scene.map.paths,
                              {node(5, 5, 2), node(6, 5, 2, 28, 2), node(7, 5, 2, 28, 2), node(8, 5, 2, 28, 2)},
                              2 * 0x100000 + 3, 0x100000);
    kvrPathReserve(on->path, 0, 3);
    EXPECT_EQ(b->reservingTrain, on);
    // The null cost asks for real removal, so this shows that the refusal comes before anything is
    // taken down: the row still lists the bridge afterwards.
    EXPECT_EQ(b->base.demolish(&b->base, nullptr), 2u);
    EXPECT_EQ(scene.map.portalRows[5].count, 1u);
    // The train has to be gone before the bridge can be removed further down.
    dispose(&on->disposable);

    // Conversion: priced, then carried out on both ends.
    Stash convert{};
    b->base.railHook(&b->base, 5, 5, 1, 1, &convert);
    // Two ends at 6000 each and six tiles at 2000 each: 24000.
    EXPECT_EQ(convert.amount[ord(RES_CEMENT)], 2 * 6000 + 2000 * 6);
    EXPECT_EQ(convert.amount[ord(RES_SEMICONDUCTORS)], 0);
    b->base.railHook(&b->base, 5, 5, 1, 1, nullptr);
    // The two constants join to 0x096200C1, the old word with bit 0x40 added. The call named only
    // the end at (5, 5), yet the far end changes with it.
    EXPECT_EQ(tile(5, 5), 0x090200C1u | 0x00620000u);
    EXPECT_EQ(tile(10, 5), 0x096201C1u);

    // With no train left, both end tiles, the grid cells and the row's portal entry all go
    // together.
    EXPECT_EQ(b->base.demolish(&b->base, nullptr), 0u);
    EXPECT_EQ(tile(5, 5), 0u);
    EXPECT_EQ(tile(10, 5), 0u);
    EXPECT_EQ(scene.map.structureGrid[5][10], nullptr);
    EXPECT_EQ(scene.map.portalRows[5].count, 0u);

    // A portal whose grid cell went missing is a corrupted state.
    scene.map.structureGrid[9][7] = nullptr;
    // Disposal checks that each end's grid cell is still held by the portal. The cell emptied
    // above is the tunnel's far end, hence "second point" in the message.
    Thrown e = captureThrow([&] { dispose(&t->base.disposable); });
    EXPECT_EQ(e.code, 0x20000u);
    EXPECT_EQ(e.message, "Disposed portal at 7 9 missing from structure grid (second point)");
#if defined(__SANITIZE_ADDRESS__)
    // The broken disposal stops half-way: the record stays, as in the game.
    __lsan_ignore_object(t);
#endif
}

TEST_F(RailGame, PortalReaderChecks) {
    startEmpty();
    struct Case {
        KVRPortalInfo info;
        const char* message;
    };
    // The cases cover each end's bounds and occupancy, then the direction. The map is 32 by 32, so
    // row 32 is one past the last. Direction 0 needs p1 at a higher column, so 8 to 4 fails;
    // direction 1 does not fit rows 3 to 8, which would be direction 3; and 5 is no direction at
    // all.
    const Case cases[] = {
        {{{-1, 3}, {4, 3}, 20, 0, 0, 0}, "Invalid portal p0 -1 3 / 32 32"},
        {{{10, 10}, {24, 10}, 20, 0, 0, 0}, "Portal p0 10 10 already occupied: "},
        {{{4, 3}, {4, 32}, 20, 3, 0, 0}, "Invalid portal p1 4 32 / 32 32"},
        {{{6, 10}, {10, 10}, 20, 0, 0, 0}, "Portal p1 10 10 already occupied: "},
        {{{8, 3}, {4, 3}, 20, 0, 0, 0}, "Bad portal p0/p1 8 3 / 4 3  for dir 0"},
        {{{4, 3}, {4, 8}, 20, 1, 0, 0}, "Bad portal p0/p1 4 3 / 4 8  for dir 1"},
        {{{4, 3}, {8, 3}, 20, 5, 0, 0}, "Invalid cardinal 5"},
    };
    for (bool tunnel : {false, true})
        for (const Case& c : cases) {
            // The record is a zero version word followed by the raw bytes of KVRPortalInfo. The
            // struct's memory layout is thus also the save layout: moving or resizing a field
            // breaks the reader for existing saves.
            std::vector<uint8_t> record(4, 0);
            const uint8_t* raw = reinterpret_cast<const uint8_t*>(&c.info);
            record.insert(record.end(), raw, raw + sizeof c.info);
            InputStream in = memoryInputStream(record.size(), record.data());
            Thrown e = captureThrow([&] { tunnel ? kvrTunnelRead(&in, nullptr) : kvrBridgeRead(&in, nullptr); });
            EXPECT_EQ(e.code, 0xF00u) << c.message;
            // Tests a prefix only, because the occupied messages go on after the colon with text
            // that the table leaves out.
            EXPECT_EQ(e.message.rfind(c.message, 0), 0u) << e.message;
        }
    // A refused portal must not stay in the lists of the rows that the cases use.
    EXPECT_EQ(scene.map.portalRows[3].count, 0u);
    EXPECT_EQ(scene.map.portalRows[10].count, 0u);
}

// ---- the Train Core ----

TEST_F(RailGame, TheCoresTilesGatesAndRows) {
    startEmpty();
    // Until a core stands, the terrain is shown in grey versions of its base colours.
    EXPECT_EQ(scene.map.colours[1], kvrMapGrey(scene.map.baseColours[1]));
    Thrown none = captureThrow([] { kvrCheckCorePlaced(); });
    EXPECT_EQ(none.code, 0x1u);
    EXPECT_EQ(none.message, "The core has not been placed.");
    KVRTrainCore* c = kvrTrainCoreNewL(LOC, 16, 4, 0, scene.coreIndustry);
    EXPECT_EQ(scene.trainCore, &c->depot.base);
    EXPECT_EQ(scene.coreIndustry->primary, &c->depot.base);
    EXPECT_FALSE(captureThrow([] { kvrCheckCorePlaced(); }).thrown);
    EXPECT_EQ(scene.map.colours[1], scene.map.baseColours[1]);  // the terrain coloured on placement
    EXPECT_EQ(c->depot.base.flags, 0x61C3u);
    // A new core already has one row, with no train in it: the empty build row that a save has to
    // bring back.
    EXPECT_EQ(c->depot.rows.count, 1u);
    EXPECT_EQ(c->depot.rows.slots[0].v, nullptr);
    EXPECT_EQ(c->buildType, 1u);
    EXPECT_EQ(scene.coreIndustry->capacity.amount[0], 10000000);
    // Orientation 0 as laid, orientation 1 by the word function.
    const uint32_t rows0[4][4] = {
        {0x0DE80181, 0x0DE80182, 0x0DE80182, 0x0DE80081},
        {0x0DE80181, 0x0DC00080, 0x0DC00080, 0x0DE80081},
        {0x0DE80181, 0x0DC00080, 0x0DC00080, 0x0DE80081},
        {0x0DE80181, 0x0DE80082, 0x0DE80082, 0x0DE80081},
    };
    const uint32_t rows1[4][4] = {
        {0x0DE80182, 0x0DE80182, 0x0DE80182, 0x0DE80182},
        {0x0DE80181, 0x0DC00080, 0x0DC00080, 0x0DE80081},
        {0x0DE80181, 0x0DC00080, 0x0DC00080, 0x0DE80081},
        {0x0DE80082, 0x0DE80082, 0x0DE80082, 0x0DE80082},
    };
    for (int32_t dy = 0; dy < 4; dy++)
        for (int32_t dx = 0; dx < 4; dx++) {
            EXPECT_EQ(tile(16 + dx, 4 + dy), rows0[dy][dx]) << dx << "," << dy;
            EXPECT_EQ(scene.map.structureGrid[4 + dy][16 + dx], &c->depot.base);
            // The word function needs no core on the map, so orientation 1 is checked without
            // placing a second one.
            EXPECT_EQ(kvrCoreTileWord(1, dx, dy), rows1[dy][dx]) << dx << "," << dy;
        }
    KVRPathNode gates[12];
    // A null array only asks for the count, so a caller can size its buffer before the call that
    // fills it.
    ASSERT_EQ(c->depot.gates(&c->depot.base, nullptr), 12u);
    ASSERT_EQ(c->depot.gates(&c->depot.base, gates), 12u);
    // Column offset, row offset and fromEdge. Each of the four rows has a gate at both ends, which
    // makes eight; columns 1 and 2 add one at the top and one at the bottom. The corners have no
    // gate up or down, as their track lies along the row.
    const int8_t expect0[12][3] = {{0, 0, 0}, {3, 0, 2}, {0, 1, 0}, {3, 1, 2}, {1, 0, 3}, {1, 3, 1},
                                   {0, 2, 0}, {3, 2, 2}, {2, 0, 3}, {2, 3, 1}, {0, 3, 0}, {3, 3, 2}};
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(gates[i].col, 16 + expect0[i][0]) << i;
        EXPECT_EQ(gates[i].row, 4 + expect0[i][1]) << i;
        EXPECT_EQ(gates[i].fromEdge, expect0[i][2]) << i;
        EXPECT_EQ(gates[i].height, GROUND) << i;
    }
    // 2,500,000 W at sun level 1000, nothing in the dark.
    scene.power.sun.level = 1000;
    coreTick(c);
    EXPECT_EQ(scene.power.supply, 2500000u);
    EXPECT_EQ(scene.power.kindSupply[1], 2500000u);
    // Cleared first, so that the zero below can only mean that the dark tick supplied nothing.
    scene.power.supply = scene.power.kindSupply[1] = 0;
    scene.power.sun.level = 0;
    coreTick(c);
    EXPECT_EQ(scene.power.supply, 0u);
    // No second core from a save.
    Thrown second = captureThrow([] {
        // Version 2, column 22, row 14, flags 2 for the empty build row, build type 1. The version
        // is the core's current one, so it is not what gets refused.
        const uint8_t rec[] = {2, 0, 0, 0, 22, 0, 0, 0, 14, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0};
        InputStream in = memoryInputStream(sizeof rec, rec);
        kvrTrainCoreRead(&in, scene.coreIndustry);
    });
    EXPECT_EQ(second.code, 0xF00u);
}

// ---- turntables ----

TEST_F(RailGame, TurntablesWordsGatesAndRemoval) {
    startEmpty();
    const uint32_t words[4] = {0x0D680081, 0x0D680182, 0x0D680181, 0x0D680082};
    std::vector<KVRTurntable*> tables;
    for (uint32_t d = 0; d < 4; d++) {
        // Placed at columns 5, 7, 9 and 11, a free tile apart, one for each direction.
        KVRTurntable* t = kvrTurntableNewL(LOC, 5 + 2 * (int32_t)d, 16, d);
        tables.push_back(t);
        EXPECT_EQ(tile(5 + 2 * (int32_t)d, 16), words[d]) << d;
        KVRPathNode gate;
        EXPECT_EQ(t->depot.gates(&t->depot.base, &gate), 1u);
        // The single gate is opposite the table's direction: 0 gives 2, 1 gives 3, 2 gives 0 and 3
        // gives 1.
        EXPECT_EQ(gate.fromEdge, (d + 2) & 3) << d;
        EXPECT_EQ(t->depot.base.flags, 0x24C1u);
        const std::string name = t->depot.base.disposable.name;
        // Only the last ten characters are compared, since what comes before " Turntable" is not
        // fixed here.
        EXPECT_EQ(name.substr(name.size() - 10), " Turntable") << name;
    }
    KVRTurntable* t = tables[0];
    Train* inside = testTrainNewL(&scene.map.paths, {}, 0, 0);
    // Put into the row by hand, which is enough to make the table count as occupied.
    aListAdd(&t->depot.rows, ASlot{.v = inside});
    Stash cost{};
    EXPECT_EQ(t->depot.base.demolish(&t->depot.base, &cost), 2u);
    EXPECT_EQ(t->depot.base.demolish(&t->depot.base, nullptr), 2u);
    // The refusal comes before the pricing, so the cost is untouched.
    EXPECT_EQ(cost.amount[ord(RES_METAL)], 0);
    // The row is emptied before the train is disposed of, so that the table never holds a pointer
    // to a freed train.
    aListClear(&t->depot.rows);
    dispose(&inside->disposable);
    EXPECT_EQ(t->depot.base.demolish(&t->depot.base, &cost), 0u);
    EXPECT_EQ(cost.amount[ord(RES_METAL)], -15000);
    // The priced call left the table in place; the null one below takes it away.
    EXPECT_EQ(scene.map.structureGrid[16][5], &t->depot.base);
    EXPECT_EQ(t->depot.base.demolish(&t->depot.base, nullptr), 0u);
    EXPECT_EQ(scene.map.structureGrid[16][5], nullptr);
    EXPECT_EQ(tile(5, 16), 0u);
}

TEST_F(RailGame, ATurntableSavedTwiceLoadsOnce) {
    startEmpty();
    KVRTurntable* t = kvrTurntableNewL(LOC, 6, 6, 1);
    const uint8_t rec[] = {0, 0, 0, 0, 6, 0, 0, 0, 6, 0, 0, 0, 1, 0, 0, 0};
    InputStream in = memoryInputStream(sizeof rec, rec);
    testing::internal::CaptureStderr();
    // The reader finds a turntable already on the tile and returns that one, with a warning,
    // instead of failing or building a second.
    KVRStructure* again = kvrTurntableRead(&in, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(again, &t->depot.base);
    EXPECT_EQ(err, "Recovering from broken turntable at 6 6\n");
    // Column 32 is one past the last of the 32 columns.
    const uint8_t outside[] = {0, 0, 0, 0, 32, 0, 0, 0, 6, 0, 0, 0, 1, 0, 0, 0};
    InputStream far = memoryInputStream(sizeof outside, outside);
    Thrown e = captureThrow([&] { kvrTurntableRead(&far, nullptr); });
    EXPECT_EQ(e.code, 0xF00u);
    EXPECT_EQ(e.message, "Out of bounds 32 6 / 32 32");
}

// ---- saves ----

TEST_F(RailGame, TheRailNetworkSavesLoadsAndSavesTheSame) {
    startRail();
    KVRPortalInfo bridge{{20, 10}, {25, 10}, 30, 0, 1, 1}, tunnel{{30, 4}, {30, 14}, 12, 3, 0, 0};
    kvrBridgeNewL(LOC, &bridge);
    kvrTunnelNewL(LOC, &tunnel);
    kvrTurntableNewL(LOC, 4, 14, 2);
    // Values that a fresh signal and core would not have, so that a field lost in the save would
    // show.
    signals[0]->holdTimer = 33;
    core->buildType = 17;
    const uint64_t digest = worldfixture::worldDigest(false);
    const std::vector<uint8_t> first = savedBytes();
    InputStream in = memoryInputStream(first.size(), first.data());
    sceneReplaceL(&in);
    EXPECT_EQ(worldfixture::worldDigest(false), digest);
    ASSERT_NE(scene.trainCore, nullptr);
    // Read through the scene, because the fixture's core and signals still hold pointers taken
    // before the load.
    const KVRTrainCore* loaded = reinterpret_cast<const KVRTrainCore*>(scene.trainCore);
    EXPECT_EQ(loaded->buildType, 17u);
    ASSERT_EQ(loaded->depot.rows.count, 1u);  // the empty build row came back
    EXPECT_EQ(loaded->depot.rows.slots[0].v, nullptr);
    EXPECT_EQ(scene.map.signalList.count, 4u);
    const std::vector<uint8_t> second = savedBytes();
    // Has to stop the test when it fails: std::mismatch walks the second save by the length of the
    // first.
    ASSERT_EQ(first.size(), second.size());
    const size_t differs = std::mismatch(first.begin(), first.end(), second.begin()).first - first.begin();
    EXPECT_EQ(differs, first.size()) << "first difference at byte " << differs;
    // Flags bit 1 saved for the empty build row.
    const size_t coreAt = recordOf(first, "kvrTrainCoreRead");
    // recordOf returns 0 when it finds no such record.
    ASSERT_NE(coreAt, 0u);
    EXPECT_EQ(word32(first, coreAt), 2u);
    EXPECT_EQ(word32(first, coreAt + 12), 2u);
    frame();
}

TEST_F(RailGame, NewerRecordsAreRefusedAndTheGameStays) {
    startRail();
    KVRPortalInfo bridge{{20, 10}, {25, 10}, 30, 0, 1, 1}, tunnel{{30, 4}, {30, 14}, 12, 3, 0, 0};
    kvrBridgeNewL(LOC, &bridge);
    kvrTunnelNewL(LOC, &tunnel);
    kvrTurntableNewL(LOC, 4, 14, 2);
    const std::vector<uint8_t> good = savedBytes();
    const uint64_t digest = worldfixture::worldDigest(false);
    struct Case {
        const char* reader;
        uint32_t version;  // one above the kind's own
    };
    // Each round patches a fresh copy of the good save, so just one record is too new at a time.
    // The version is a little-endian word, and writing its lowest byte is enough.
    for (const Case& c : {Case{"kvrSignalRead", 1}, Case{"kvrBridgeRead", 1}, Case{"kvrTunnelRead", 1},
                          Case{"kvrTrainCoreRead", 3}, Case{"kvrTurntableRead", 1}}) {
        std::vector<uint8_t> bad = good;
        const size_t at = recordOf(bad, c.reader);
        ASSERT_NE(at, 0u) << c.reader;
        bad[at] = (uint8_t)c.version;
        InputStream in = memoryInputStream(bad.size(), bad.data());
        Thrown e = captureThrow([&] { sceneReplaceL(&in); });
        EXPECT_TRUE(e.thrown) << c.reader;
        // A load that fails part-way must leave the running game as it was, down to the digest and
        // the four signals.
        EXPECT_EQ(worldfixture::worldDigest(false), digest) << c.reader;
        EXPECT_EQ(scene.map.signalList.count, 4u) << c.reader;
    }
    // A saved build type that is no vehicle type reads as 1.
    std::vector<uint8_t> odd = good;
    const size_t at = recordOf(odd, "kvrTrainCoreRead");
    // The build type is the fifth word of the core's record, after version, column, row and flags.
    odd[at + 16] = 99;
    InputStream in = memoryInputStream(odd.size(), odd.data());
    sceneReplaceL(&in);
    EXPECT_EQ(reinterpret_cast<const KVRTrainCore*>(scene.trainCore)->buildType, 1u);
    frame();
}

// The signal lives in its tile word: a save whose word has lost the signal
// bits is refused (drawing such a signal would fail every frame); a word
// keeping one nibble loads and draws.
TEST_F(RailGame, ASignalTileWithoutItsSignalBitsIsRefused) {
    startRail();
    const std::vector<uint8_t> good = savedBytes();
    const uint64_t digest = worldfixture::worldDigest(false);
    const KVRSignal* s = signals[0];
    // Copied out before any load, since a load that succeeds replaces the world that s belongs to.
    const int32_t x = s->base.rect.x, y = s->base.rect.y;
    const std::string tmap = "TMAP", tiles = "TILE";
    const auto map = std::search(good.begin(), good.end(), tmap.begin(), tmap.end());
    // The search for the tile tag starts at the map's own tag, and the added 4 skips the tag
    // itself, to the first tile word.
    const size_t tileAt = (size_t)(std::search(map, good.end(), tiles.begin(), tiles.end()) - good.begin()) + 4;
    // Words lie row by row, four bytes each, lowest byte first, so + 1 picks bits 8 to 15, which
    // hold both signal nibbles. For column 6 of row 2 in a map 32 wide: (2 * 32 + 6) * 4 + 1 = 281
    // bytes in.
    const size_t byte1 = tileAt + ((size_t)y * scene.map.width + (size_t)x) * 4 + 1;
    // Proves that the offset points at this signal's byte before anything is overwritten.
    ASSERT_EQ(good[byte1], (tile(x, y) >> 8) & 0xFF);
    ASSERT_NE(good[byte1] & 0x11, 0);
    char message[64];
    snprintf(message, sizeof message, "Signal at %i %i without signal bits", (int)x, (int)y);
    // 0x44 and 0x88 have bits in both nibbles but not the lowest one of either, so they count as
    // no signal, like 0x00. The refused values must stay ahead of the accepted ones: once a
    // changed save has loaded, the digest taken above no longer fits the world.
    for (const uint8_t bits : {0x00, 0x44, 0x88, 0x01, 0x10}) {
        SCOPED_TRACE((int)bits);
        std::vector<uint8_t> bad = good;
        bad[byte1] = bits;
        InputStream in = memoryInputStream(bad.size(), bad.data());
        const auto [code, chain] = failureChain([&] { sceneReplaceL(&in); });
        if (bits & 0x11) {
            ASSERT_EQ(code, 0u) << chain;
            EXPECT_EQ((tile(x, y) >> 8) & 0xFF, bits);
            frame();
            continue;
        }
        EXPECT_EQ(code, (uint32_t)EXC_FORMAT);
        // Searched for in the whole chain, as outer readers can add their own messages round it.
        EXPECT_NE(chain.find(message), std::string::npos) << chain;
        EXPECT_EQ(worldfixture::worldDigest(false), digest);
        EXPECT_EQ(scene.map.signalList.count, 4u);
    }
}

// The rail structures' records cut and flipped, and their tile words
// flipped: every byte of the words under the signals, the bridge's ends and
// the turntable, and one bit of every other word with track or a structure,
// each byte and bit place in turn. Some of the flipped tile words are refused
// (a structure bit where the map has none), some load and run.
TEST_F(RailGame, CutAndFlippedRailSavesNeverCrash) {
    startRail();
    KVRPortalInfo bridge{{20, 10}, {25, 10}, 30, 0, 1, 1};
    kvrBridgeNewL(LOC, &bridge);
    kvrTurntableNewL(LOC, 4, 14, 2);
    // No cycle begins on the way: each would start a piece of music, whose
    // synthesiser every loaded game would build again.
    scene.ss.cyclesDisabled = 1;
    const std::vector<uint8_t> good = savedBytes();
    // Starts a little before the core's record, so that the bytes leading up to it are damaged
    // too.
    const size_t from = recordOf(good, "kvrTrainCoreRead") - 64;
    const std::string tag = "TILE";
    const size_t words = (size_t)(std::search(good.begin(), good.end(), tag.begin(), tag.end()) - good.begin()) + 4;
    // The tile words must lie before the damaged record range, so that the two kinds of flips do
    // not overlap.
    ASSERT_LT(words, from);
    std::vector<std::pair<size_t, uint8_t>> tileBytes;
    // Counts the tiles with track or a structure and picks the bit to flip: n % 4 is the byte and
    // n / 4 % 8 the bit. Tile 5 gets byte 1, bit 1; after 32 tiles the pattern starts again.
    size_t n = 0;
    for (uint32_t y = 0; y < scene.map.height; y++)
        for (uint32_t x = 0; x < scene.map.width; x++) {
            if (!(scene.map.tiles[y][x] & 0x00600000u)) continue;  // track, a structure
            const size_t at = words + 4 * ((size_t)y * scene.map.width + x);
            const KVRStructure* s = scene.map.structureGrid[y][x];
            // Structures are told apart by their reader, the same key that their saved records go
            // by. A bridge is met only at its ends, as its middle tiles are not in the grid.
            const bool rail = s && (s->reader == kvrStructureReaderDecl("kvrSignalRead") ||
                                    s->reader == kvrStructureReaderDecl("kvrBridgeRead") ||
                                    s->reader == kvrStructureReaderDecl("kvrTurntableRead"));
            if (rail)
                for (size_t b = 0; b < 4; b++) tileBytes.push_back({at + b, 0xA5});
            else
                tileBytes.push_back({at + n % 4, (uint8_t)(1u << (n / 4 % 8))});
            // Counts the rail tiles as well, although they take the other branch.
            n++;
        }
    // Guards against a search that finds hardly any tiles and so tests almost nothing.
    ASSERT_GT(tileBytes.size(), 100u);
    const size_t refused = loadCutAndFlipped(good, from, 37, 13, tileBytes);
    EXPECT_GT(refused, 0u);
    EXPECT_LT(refused, tileBytes.size());
    frame();
}

// ---- the rail world's digest ----

// The shared world with its rail part and its two trains after 2,000 ticks
// from the fixed seed (recorded again when the trains, the Ore Mine, the
// stations and the docks joined it, and when the trains came to be built,
// ordered and started through the train commands).
constexpr uint64_t RAIL_DIGEST_2000 = 0xb7718c0bcbc87280ull;

TEST_F(RailGame, TheRailWorldReachesItsCommittedDigest) {
    startTrains();
    // Shorter than the run, so the hold also ends within the digested ticks.
    signals[1]->holdTimer = 60;
    for (int i = 0; i < 2000; i++) sceneTick();
    const uint64_t d = worldfixture::worldDigest();
    EXPECT_EQ(signals[1]->holdTimer, 0);
    EXPECT_EQ(d, RAIL_DIGEST_2000) << std::hex << "0x" << d;
    dispose(&scene.disposable);
    // startRail() appends to the vector. Without this, signals[1] would still be a signal of the
    // world just disposed of.
    signals.clear();
    startTrains();
    signals[1]->holdTimer = 60;
    for (int i = 0; i < 2000; i++) sceneTick();
    // Compared with the first run, not the constant, so it shows that a second world in the same
    // process repeats the first even when the recorded digest is out of date.
    EXPECT_EQ(worldfixture::worldDigest(), d);
}
