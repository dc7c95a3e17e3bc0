// Train stations in a running game: the record and its tile words, the
// refusal on an occupied tile, names, the industry link and its range,
// lengthening, cutting, converting, the tariff and removal.
#include <math.h>

#include <functional>

#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "StationFixture.h"
#include "structures/Sawmill.h"

using namespace stationtest;

namespace {

// Returns a copy, so a name taken before a rename or a disposal can still be compared afterwards.
std::string nameOf(const KVRStructure* s) { return s->disposable.name; }

// The tail includes the space before the word, and the name must be longer than the tail, so a
// kind word with nothing in front of it does not count.
bool endsWithKindWord(const std::string& name) {
    for (const char* w : tsKindWords) {
        const std::string tail = std::string(" ") + w;
        if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) return true;
    }
    return false;
}

}  // namespace

// ---- the record ----

TEST_F(StationGame, StationsWriteTheirTileWordsGridAndRenderEntry) {
    start();
    struct Case {
        int32_t x, y;
        uint16_t length, flags;
        uint32_t word;
        KVRRect rect;
        double priority;
    };
    // The low bits of the word combine 1 for horizontal or 2 for vertical, 0x40 for high-speed and
    // 0x80 for electrified, so the second case ends in 0xC2. High-speed alone moves the priority
    // from -43.0 to -43.5.
    const Case cases[] = {
        {12, 30, 3, 0, 0x05600001u, {12, 30, 3, 1}, -43.0},
        {29, 12, 4, TS_VERTICAL | TS_HIGH_SPEED | TS_ELECTRIFIED, 0x056000C2u, {29, 12, 1, 4}, -43.5},
        {28, 20, 1, TS_VERTICAL | TS_ELECTRIFIED, 0x05600082u, {28, 20, 1, 1}, -43.0},
        {16, 30, 2, TS_HIGH_SPEED, 0x05600041u, {16, 30, 2, 1}, -43.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        KVRTrainStation* t = station(c.x, c.y, c.length, c.flags);
        EXPECT_EQ(t->base.flags, 0x20C2u);
        EXPECT_EQ(t->base.rect.x, c.rect.x);
        EXPECT_EQ(t->base.rect.y, c.rect.y);
        EXPECT_EQ(t->base.rect.w, c.rect.w);
        EXPECT_EQ(t->base.rect.h, c.rect.h);
        EXPECT_EQ(t->base.z, GROUND);
        EXPECT_EQ(t->base.industry, nullptr);
        EXPECT_EQ(t->displayListDirty, 1);
        for (int32_t i = 0; i < c.length; i++) {
            // The direction comes from the expected rectangle. A one-tile station has neither side
            // above 1, but its loop runs once with i at 0, so both forms name the same tile.
            const int32_t x = c.rect.w > 1 ? c.x + i : c.x, y = c.rect.h > 1 ? c.y + i : c.y;
            EXPECT_EQ(tile(x, y), c.word) << x << " " << y;
            // The grid is indexed by row first, then column.
            EXPECT_EQ(scene.map.structureGrid[y][x], &t->base);
        }
        EXPECT_EQ(renderPriorityOf(t), c.priority);
        EXPECT_EQ(kvrStructureByID(t->base.id), &t->base);
    }
}

// The shared world's stations: one at the Steel Mill and one at the town,
// each linked to its industry, in range and named after its building.
TEST_F(StationGame, TheWorldHasALinkedStationAtEachIndustry) {
    start(true);
    const KVRTrainStation* const stations[] = {world.millStation, world.townStation};
    const KVRStructure* const buildings[] = {world.steelMill, scene.townHall};
    for (int i = 0; i < 2; i++) {
        const KVRTrainStation* t = stations[i];
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->base.industry, buildings[i]->industry);
        EXPECT_EQ(t->base.industry->stationCount, 1u);
        // 0 means that the station may connect; the other results give the reason it may not.
        EXPECT_EQ(kvrTrainStationCanConnect(t->base.rect, buildings[i]), 0u);
        EXPECT_EQ(nameOf(&t->base), nameOf(buildings[i]) + " Alpha");
        EXPECT_EQ(t->length, 3u);
    }
}

// A station refused on an occupied tile leaves the other structure's cells
// and words as they were and keeps nothing of its own.
TEST_F(StationGame, ARefusedStationLeavesItsNeighbourIntact) {
    start();
    KVRTrainStation* first = station(8, 28, 3, 0, mill);
    // These totals are taken after the first station is in place, so anything a refused one adds
    // to the industry, the structures or the render list shows up below.
    const uint32_t count = mill->stationCount;
    const size_t structures = structureCount();
    const size_t renders = scene.renderList.entries.count;
    const std::string neighbour = nameOf(&first->base);
    struct Case {
        int32_t x, y;
        uint16_t length, flags;
        int32_t hitX, hitY;
    };
    // The hit is the first occupied tile from the station's start. The vertical case passes the
    // free rows 26 and 27 before it meets row 28, so a refusal must leave those tiles unwritten.
    const Case cases[] = {
        {6, 28, 3, 0, 8, 28},            // runs into its head
        {10, 28, 2, 0, 10, 28},          // starts on its tail
        {9, 26, 4, TS_VERTICAL, 9, 28},  // crosses it
        {10, 11, 2, 0, 10, 11},          // on the Steel Mill
    };
    for (const Case& c : cases) {
        Thrown e = captureThrow([&] { station(c.x, c.y, c.length, c.flags, mill); });
        EXPECT_EQ(e.code, 1u);
        const KVRStructure* other = scene.map.structureGrid[c.hitY][c.hitX];
        char want[160];
        snprintf(want, sizeof want, "Cannot build train platform on existing structure at %i %i: %s", c.hitX, c.hitY,
                 other->disposable.name);
        EXPECT_EQ(e.message, want);
    }
    for (int32_t x = 8; x < 11; x++) {
        EXPECT_EQ(tile(x, 28), 0x05600001u);
        EXPECT_EQ(scene.map.structureGrid[28][x], &first->base);
    }
    // Covers the crossing station's free tiles on both sides of its neighbour, rows 26, 27 and 29.
    for (int32_t y = 26; y < 30; y++)
        if (y != 28) {
            EXPECT_EQ(tile(9, y), 0u) << y;
        }
    EXPECT_EQ(scene.map.structureGrid[11][10], world.steelMill);
    EXPECT_EQ(nameOf(&first->base), neighbour);
    EXPECT_EQ(mill->stationCount, count);
    EXPECT_EQ(structureCount(), structures);
    EXPECT_EQ(scene.renderList.entries.count, renders);
    // Outside the map or without tiles: refused before anything is made.
    for (const Case& c : {Case{30, 5, 3, 0, 0, 0}, Case{5, 31, 2, TS_VERTICAL, 0, 0}, Case{5, 5, 0, 0, 0, 0},
                          Case{-1, 5, 2, 0, 0, 0}})
        EXPECT_EQ(captureThrow([&] { station(c.x, c.y, c.length, c.flags); }).code, 1u);
    EXPECT_EQ(structureCount(), structures);
}

// ---- names ----

TEST_F(StationGame, StationsOfAnIndustryTakeTheLettersThenNumbersSkippingUsedNames) {
    start();
    const std::string base = nameOf(world.steelMill);
    // Another structure already carries the third name.
    KVRStructure* hall = scene.townHall;
    const char* hallName = hall->disposable.name;
    const uint8_t hallOwned = hall->disposable.nameOwned;
    const std::string taken = base + " Gamma";
    // The hall borrows the local string, and a cleared nameOwned marks it as not the hall's own.
    // Both fields must be put back before the string goes out of scope.
    hall->disposable.name = taken.c_str();
    hall->disposable.nameOwned = 0;
    std::vector<std::string> want;
    for (const char* letter : tsLetterNames)
        if (base + " " + letter != taken) want.push_back(base + " " + letter);
    // Once the letters run out the names go on with numbers, starting at 31.
    want.push_back(base + " 31");
    want.push_back(base + " 32");
    std::vector<std::string> got;
    for (size_t i = 0; i < want.size(); i++) {
        // Fills columns 5 to 30 of row 27, then goes on in row 29: station 25 stands at (30, 27)
        // and station 26 at (5, 29). All are far from the mill, yet they link, since building with
        // a given industry does not test the range.
        const int32_t x = 5 + (int32_t)(i % 26), y = 27 + (int32_t)(i / 26) * 2;
        got.push_back(nameOf(&station(x, y, 1, TS_VERTICAL, mill)->base));
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(want.front(), base + " Alpha");
    // Leaving out Gamma moves the later letters up one place, so index 30 of the letter table is
    // index 29 here.
    EXPECT_EQ(want[29], base + " Sampi");
    EXPECT_EQ(mill->stationCount, want.size());
    hall->disposable.name = hallName;
    hall->disposable.nameOwned = hallOwned;
}

TEST_F(StationGame, StationsWithoutAPrimaryStructureGetAGeneratedNameWithAKindWord) {
    start();
    // This industry has no building to lend its name, so a station linked to it is named like one
    // without any link.
    KVRIndustry* bare = kvrIndustryNewL(LOC);
    const std::string names[] = {nameOf(&station(5, 28, 2)->base), nameOf(&station(8, 28, 2, 0, bare)->base),
                                 nameOf(&station(12, 28, 1)->base)};
    for (const std::string& n : names) EXPECT_TRUE(endsWithKindWord(n)) << n;
    EXPECT_NE(names[0], names[2]);
    // A given name is kept as it is.
    EXPECT_EQ(nameOf(&station(16, 28, 1, 0, mill, "Dockside Halt")->base), "Dockside Halt");
}

// ---- the link and its range ----

TEST_F(StationGame, ConnectionRangeCountsOnlyTheTargetsIndustry) {
    start();
    // Another industry's building right beside the stations below.
    KVRStructure* saw = buildFromCard(&sawmillCard, 14, 17);
    KVRTrainStation* near = station(10, 15, 3);
    KVRTrainStation* signalHolder = station(3, 30, 2);
    struct Case {
        const char* what;
        KVRRect rect;
        const KVRStructure* target;
        uint8_t range;
        uint32_t want;
    };
    // The mill ends at row 13. With range 2, row 15 is 15 - 13 = 2 away and connects, while row 16
    // is 3 away and does not; range 3 reaches it. Result 1 means that the target cannot be
    // connected at all, 2 that it is out of range.
    const Case cases[] = {
        {"no structure", {10, 15, 3, 1}, nullptr, 2, 1},
        {"a station is not connectable", {10, 15, 3, 1}, &signalHolder->base, 2, 1},
        {"one tile below the mill", {10, 15, 3, 1}, world.steelMill, 2, 0},
        {"two tiles below the mill: just outside", {10, 16, 3, 1}, world.steelMill, 2, 2},
        {"the sawmill inside does not help the mill", {10, 16, 4, 1}, world.steelMill, 2, 2},
        {"the sawmill itself", {10, 16, 4, 1}, saw, 2, 0},
        {"a wider range reaches the mill", {10, 16, 3, 1}, world.steelMill, 3, 0},
        {"range 0 reaches nothing", {10, 14, 3, 1}, world.steelMill, 0, 2},
        {"at the map's corner", {0, 31, 3, 1}, world.steelMill, 2, 2},
        {"the town hall from its own row", {22, 24, 1, 2}, scene.townHall, 2, 0},
    };
    for (const Case& c : cases) {
        // The range is a scene setting read by the check, not an argument, so it must be set
        // before each call.
        scene.ss.trainStationRange = c.range;
        EXPECT_EQ(kvrTrainStationCanConnect(c.rect, c.target), c.want) << c.what;
    }
    scene.ss.trainStationRange = 2;
    // Linking renames and counts; linking to the same industry again changes nothing.
    kvrTrainStationConnect(near, world.steelMill);
    EXPECT_EQ(near->base.industry, mill);
    EXPECT_EQ(mill->stationCount, 1u);
    EXPECT_EQ(nameOf(&near->base), nameOf(world.steelMill) + " Alpha");
    kvrTrainStationConnect(near, world.steelMill);
    EXPECT_EQ(mill->stationCount, 1u);
    // Connecting to another industry needs no unlink first: the old count drops, the new one rises
    // and the name follows the new building.
    kvrTrainStationConnect(near, saw);
    EXPECT_EQ(mill->stationCount, 0u);
    EXPECT_EQ(saw->industry->stationCount, 1u);
    EXPECT_EQ(nameOf(&near->base), nameOf(saw) + " Alpha");
    // Without a link the name of the former building no longer fits, so the station gets a
    // generated one.
    kvrTrainStationUnlink(near);
    EXPECT_EQ(saw->industry->stationCount, 0u);
    EXPECT_EQ(near->base.industry, nullptr);
    EXPECT_TRUE(endsWithKindWord(nameOf(&near->base))) << nameOf(&near->base);
}

TEST_F(StationGame, AnIndustrysDisposalClearsTheLinkAndTheStationsDisposalTheCount) {
    start();
    KVRStructure* saw = buildFromCard(&sawmillCard, 14, 17);
    // Linked to the industry about to go, while the station at the mill checks the opposite order,
    // in which the station goes first.
    KVRTrainStation* a = station(10, 22, 2, 0, saw->industry);
    KVRTrainStation* b = station(13, 22, 2, 0, mill);
    EXPECT_EQ(mill->stationCount, 1u);
    dispose(&b->base.disposable);
    EXPECT_EQ(mill->stationCount, 0u);
    // The sawmill's disposal takes its industry; the station stays, unlinked.
    dispose(&saw->disposable);
    ASSERT_TRUE(disposableIsLive(&a->base.disposable));
    // The link must be cleared along with the industry, or the station's own disposal further down
    // would follow a dead pointer to lower its count.
    EXPECT_EQ(a->base.industry, nullptr);
    EXPECT_EQ(tile(10, 22), 0x05600001u);
    dispose(&a->base.disposable);
    EXPECT_EQ(tile(10, 22), 0u);
    EXPECT_EQ(scene.map.structureGrid[22][10], nullptr);
}

// ---- lengthening ----

TEST_F(StationGame, ExtendAddsTilesAtEitherEndAndKeepsNameAndLink) {
    start();
    KVRTrainStation* h = station(10, 15, 2, 0, mill);
    KVRTrainStation* v = station(20, 10, 2, TS_VERTICAL | TS_ELECTRIFIED);
    const std::string hName = nameOf(&h->base), vName = nameOf(&v->base);
    // A new station starts out dirty, so the flag is cleared to let the first row show that
    // lengthening sets it.
    h->displayListDirty = 0;
    // Taken after building, so the difference counts the lengthening alone.
    const uint64_t changes = scene.map.paths.trackChanges;
    struct Case {
        KVRTrainStation* t;
        int32_t col, row;
        uint16_t n;
        uint32_t length;
        KVRRect rect;
    };
    // The given tile is the lowest column or row of the added stretch. Adding 2 at column 12
    // follows the tail, while adding 2 at column 8 fills 8 and 9 and moves the station's origin
    // there.
    const Case cases[] = {
        {h, 12, 15, 2, 4, {10, 15, 4, 1}},
        {h, 8, 15, 2, 6, {8, 15, 6, 1}},
        {v, 20, 8, 2, 4, {20, 8, 1, 4}},
        {v, 20, 12, 3, 7, {20, 8, 1, 7}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kvrTrainStationExtend(c.t, c.col, c.row, c.n), c.length);
        EXPECT_EQ(c.t->length, c.length);
        EXPECT_EQ(c.t->base.rect.x, c.rect.x);
        EXPECT_EQ(c.t->base.rect.y, c.rect.y);
        EXPECT_EQ(c.t->base.rect.w, c.rect.w);
        EXPECT_EQ(c.t->base.rect.h, c.rect.h);
        EXPECT_EQ(c.t->displayListDirty, 1);
    }
    for (int32_t x = 8; x < 14; x++) EXPECT_EQ(scene.map.structureGrid[15][x], &h->base) << x;
    for (int32_t y = 8; y < 15; y++) EXPECT_EQ(tile(20, y), 0x05600082u) << y;
    // One change for each added tile: 2 + 2 + 2 + 3 = 9.
    EXPECT_EQ(scene.map.paths.trackChanges - changes, 9u);
    EXPECT_EQ(nameOf(&h->base), hName);
    EXPECT_EQ(nameOf(&v->base), vName);
    EXPECT_EQ(h->base.industry, mill);
    EXPECT_EQ(mill->stationCount, 1u);
    // The added stretch would run past the map's edge. The refusal must come before the length or
    // the rectangle is touched.
    EXPECT_EQ(captureThrow([&] { kvrTrainStationExtend(h, 30, 15, 4); }).code, 1u);
    EXPECT_EQ(h->length, 6u);
}

// ---- cutting ----

TEST_F(StationGame, CutsRemoveTowardTheNearerEndOrAsTheHintSays) {
    start();
    struct Case {
        const char* what;
        KVRRect cut;
        int32_t hintX;
        uint32_t result;
        int32_t x, w;  // what is left; w 0: gone
    };
    // The station covers columns 8 to 15, with its centre at 12. Everything from the cut to the
    // chosen end goes, so one piece is left. A cut of 10 and 11 has its centre at 11 and takes 8
    // to 11; one of 12 and 13 has it at 13 and takes 12 to 15. A hint of 2 or -2 overrides the
    // centres, a hint of 1 does not.
    const Case cases[] = {
        {"middle, nearer the head", {10, 16, 2, 1}, 0, 1, 12, 4},
        {"middle, nearer the tail", {12, 16, 2, 1}, 0, 1, 8, 4},
        {"centres coincide: the head", {11, 16, 2, 1}, 0, 1, 13, 3},
        {"hint -2 toward the head", {12, 16, 2, 1}, -2, 1, 14, 2},
        {"hint 2 toward the tail", {10, 16, 2, 1}, 2, 1, 8, 2},
        {"hint 1 still by the centres", {12, 16, 2, 1}, 1, 1, 8, 4},
        {"the tail end alone", {15, 16, 3, 3}, 0, 1, 8, 7},
        {"nothing covered", {20, 16, 2, 1}, 0, 0, 8, 8},
        {"the next row", {8, 17, 8, 1}, 0, 0, 8, 8},
        {"all of it", {0, 0, 32, 32}, 0, 2, 0, 0},
        {"toward the head from the tail end: all of it", {14, 16, 2, 1}, -2, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KVRTrainStation* t = station(8, 16, 8, 0, mill);
        Stash price{};
        // With a stash the call only prices the cut; with null it carries it out. Both return the
        // same result: 0 for nothing done, 1 for shortened, 2 for gone.
        const uint32_t priced = kvrTrainStationCut(t, c.cut, c.hintX, 0, &price);
        EXPECT_EQ(priced, c.result);
        EXPECT_EQ(t->length, 8u) << "pricing changes nothing";
        const int32_t removed = c.result == 2 ? 8 : 8 - c.w;
        // Removal gives negative amounts, 1000 metal for each tile cut, so four tiles come to
        // -4000. Cutting the whole station gives a flat -6000 and does not grow with its 8 tiles.
        const int32_t metal = c.result == 2 ? -6000 : -1000 * removed;
        EXPECT_EQ(price.amount[ord(RES_METAL)], metal);
        // Kept aside because a whole cut disposes the station, after which t must not be read.
        const uint32_t id = t->base.id;
        EXPECT_EQ(kvrTrainStationCut(t, c.cut, c.hintX, 0, nullptr), c.result);
        for (int32_t x = 8; x < 16; x++) {
            const bool kept = c.w > 0 && x >= c.x && x < c.x + c.w;
            EXPECT_EQ(tile(x, 16), kept ? 0x05600001u : 0u) << x;
            EXPECT_EQ(scene.map.structureGrid[16][x] != nullptr, kept) << x;
        }
        if (c.w == 0) {
            EXPECT_EQ(captureThrow([&] { kvrStructureByID(id); }).code, 0x400u);
            EXPECT_EQ(mill->stationCount, 0u);
            continue;
        }
        EXPECT_EQ(t->length, (uint32_t)c.w);
        EXPECT_EQ(t->base.rect.x, c.x);
        EXPECT_EQ(t->base.rect.w, c.w);
        // Frees the tiles, as the next case builds on the same spot.
        dispose(&t->base.disposable);
    }
}

TEST_F(StationGame, VerticalCutsUseTheRowsAndHintY) {
    start();
    KVRTrainStation* t = station(25, 4, 6, TS_VERTICAL);
    // The rows are 4 to 9 with the centre at 7, so cutting row 5 removes 4 and 5. The hint of 5 is
    // for columns and must be ignored; taken as a row hint it would cut toward the tail instead.
    EXPECT_EQ(kvrTrainStationCut(t, KVRRect{20, 5, 10, 1}, 5, 0, nullptr), 1u);
    EXPECT_EQ(t->base.rect.y, 6);
    EXPECT_EQ(t->base.rect.h, 4);
    // Rows 6 to 9 have their centre at 8, so row 7 alone would go toward the head. The row hint of
    // 3 turns it to the tail and leaves only row 6.
    EXPECT_EQ(kvrTrainStationCut(t, KVRRect{25, 7, 1, 1}, 0, 3, nullptr), 1u);
    EXPECT_EQ(t->base.rect.y, 6);
    EXPECT_EQ(t->length, 1u);
    EXPECT_EQ(tile(25, 6), 0x05600002u);
    EXPECT_EQ(tile(25, 7), 0u);
}

TEST_F(StationGame, ATrainOnATileThatWouldGoRefusesTheCut) {
    start();
    KVRTrainStation* t = station(8, 16, 8, 0, mill);
    // The train's path begins at column 7, one tile ahead of the station, so that tile needs rail
    // of its own.
    lay(7, 16, RAIL_X);
    Train* train = trainOn(9, 16);
    ASSERT_NE(kvrPathsTrainAt(&scene.map.paths, 9, 16), nullptr);
    ASSERT_EQ(kvrPathsTrainAt(&scene.map.paths, 13, 16), nullptr);
    Stash price{};
    // The cut tile itself is free, but its centre lies nearer the head, so columns 8 to 10 would
    // go and the train stands on 8 and 9. Pricing is refused as well.
    EXPECT_EQ(kvrTrainStationCut(t, KVRRect{10, 16, 1, 1}, 0, 0, &price), 0u);   // the head goes, train and all
    EXPECT_EQ(kvrTrainStationCut(t, KVRRect{10, 16, 1, 1}, 0, 0, nullptr), 0u);
    EXPECT_EQ(kvrTrainStationCut(t, KVRRect{0, 0, 32, 32}, 0, 0, nullptr), 0u);
    // For demolish, 2 means refused and 0 means done, unlike the cut, where 2 means that the whole
    // station went.
    EXPECT_EQ(t->base.demolish(&t->base, &price), 2u);
    EXPECT_EQ(t->base.demolish(&t->base, nullptr), 2u);
    EXPECT_EQ(price.amount[ord(RES_METAL)], 0);
    EXPECT_EQ(t->length, 8u);
    // The tail holds no train.
    EXPECT_EQ(kvrTrainStationCut(t, KVRRect{13, 16, 1, 1}, 0, 0, nullptr), 1u);
    EXPECT_EQ(t->length, 5u);
    // With the train gone the same demolish call succeeds, so the train was what blocked it.
    dispose(&train->disposable);
    EXPECT_EQ(t->base.demolish(&t->base, nullptr), 0u);
    EXPECT_EQ(tile(8, 16), 0u);
}

// A cut that leaves the station out of range unplugs it on every machine
// and gives it a generated name.
TEST_F(StationGame, ACutOutOfRangeUnplugsAndRenames) {
    start();
    // Vertical below the mill: only its top tile is within range.
    KVRTrainStation* t = station(11, 15, 4, TS_VERTICAL, mill);
    const std::string linked = nameOf(&t->base);
    // Acts as a machine that did not issue the command. The flag is global, so it is set back
    // right after the cut.
    kvrNetLocalIssuer = false;
    // Rows 16 to 18 remain, and row 16 is 3 tiles from the mill's last row, beyond the range of 2.
    EXPECT_EQ(kvrTrainStationCut(t, KVRRect{11, 15, 1, 1}, 0, -2, nullptr), 1u);
    kvrNetLocalIssuer = true;
    EXPECT_EQ(t->base.industry, nullptr);
    EXPECT_EQ(mill->stationCount, 0u);
    EXPECT_TRUE(endsWithKindWord(nameOf(&t->base))) << nameOf(&t->base);
    EXPECT_EQ(plugSounds(), std::vector<std::string>{"pop"});
    // A cut that keeps it in range keeps the link.
    KVRTrainStation* u = station(12, 15, 5, 0, mill);
    // Columns 12 to 14 of row 15 remain, still 2 tiles from the mill, so no second sound may be
    // played.
    EXPECT_EQ(kvrTrainStationCut(u, KVRRect{15, 15, 2, 1}, 2, 0, nullptr), 1u);
    EXPECT_EQ(u->length, 3u);
    EXPECT_EQ(u->base.industry, mill);
    EXPECT_EQ(plugSounds().size(), 1u);
}

// ---- converting ----

TEST_F(StationGame, ConvertingChangesTheWordsAndMovesTheRenderEntry) {
    start();
    KVRTrainStation* t = station(10, 15, 3, 0, mill);
    t->displayListDirty = 0;
    Stash price{};
    // The last two numbers are the wanted states for high-speed and electrified, not switches to
    // flip. A stash again means pricing only.
    tsConvert(&t->base, 10, 15, 1, 0, &price);
    EXPECT_EQ(t->stationFlags, 0u) << "pricing changes nothing";
    EXPECT_EQ(renderPriorityOf(t), -43.0);
    tsConvert(&t->base, 10, 15, 1, 0, nullptr);
    EXPECT_EQ(t->stationFlags, TS_HIGH_SPEED);
    EXPECT_EQ(renderPriorityOf(t), -43.5);
    // Counts the entries at any priority, so an old one left behind at -43.0 would show up as a
    // second.
    EXPECT_EQ(renderEntriesOf(&t->base.disposable), 1);
    EXPECT_EQ(t->displayListDirty, 1);
    for (int32_t x = 10; x < 13; x++) EXPECT_EQ(tile(x, 15), 0x05600041u);
    t->displayListDirty = 0;
    tsConvert(&t->base, 10, 15, 1, 1, nullptr);
    EXPECT_EQ(t->displayListDirty, 0) << "electrifying keeps the model";
    EXPECT_EQ(renderPriorityOf(t), -43.5);
    EXPECT_EQ(tile(11, 15), 0x056000C1u);
    // Drops both properties in one call, which brings the plain word and the plain priority back
    // together.
    tsConvert(&t->base, 10, 15, 0, 0, nullptr);
    EXPECT_EQ(renderPriorityOf(t), -43.0);
    EXPECT_EQ(tile(12, 15), 0x05600001u);
    EXPECT_EQ(scene.map.structureGrid[15][12], &t->base);
    EXPECT_EQ(t->base.industry, mill);
}

// ---- the tariff ----

TEST_F(StationGame, TheTariffOfEveryOperation) {
    start();
    // The resource constants are single bits, while a stash is indexed by bit position, so each is
    // converted once here.
    constexpr uint32_t METAL = ord(RES_METAL), LUMBER = ord(RES_LUMBER), GLASS = ord(RES_GLASS),
                       CEMENT = ord(RES_CEMENT), SEMI = ord(RES_SEMICONDUCTORS);
    // The prices below depend on these lengths of 3, 3 and 2. Making the 3-tile one high-speed
    // takes 3 x 2000 cement for the rail and 4 x 25000 for three platform tiles and one end.
    KVRTrainStation* plain = station(10, 15, 3, 0, mill);
    KVRTrainStation* el = station(10, 17, 3, TS_ELECTRIFIED);
    KVRTrainStation* fast = station(10, 19, 2, TS_HIGH_SPEED);
    struct Row {
        const char* what;
        std::function<void(Stash*)> run;
        std::vector<std::pair<uint32_t, int32_t>> want;  // every other amount is 0
    };
    // The first row adds 5000 metal for the station to 2 x 1000 for rail, and 2 x 3000 lumber for
    // rail to 50000 for the end and 3 x 25000 for platform. Lengthening pays neither the 5000 nor
    // the end. Demolishing gives back metal for each tile, a whole cut a flat amount.
    const Row rows[] = {
        {"new: 1 end, 2 rail tiles, 3 platform tiles",
         [](Stash* v) { kvrTrainStationCost(nullptr, 0, 0, 1, 2, 3, v); },
         {{METAL, 7000}, {LUMBER, 6000 + 50000 + 75000}}},
        {"new high-speed electrified on track",
         [](Stash* v) { kvrTrainStationCost(nullptr, 1, 1, 1, 0, 3, v); },
         {{METAL, 5000}, {SEMI, 3000}, {GLASS, 10000}, {CEMENT, 100000}}},
        {"new electrified high-speed with 1 rail tile",
         [](Stash* v) { kvrTrainStationCost(nullptr, 1, 1, 1, 1, 1, v); },
         {{METAL, 1000 + 1000 + 5000}, {SEMI, 3000}, {GLASS, 10000}, {CEMENT, 2000 + 50000}}},
        {"lengthen by 2 of which 2 new rail",
         [&](Stash* v) { kvrTrainStationCost(plain, 0, 0, 0, 2, 2, v); },
         {{METAL, 2000}, {LUMBER, 6000 + 50000}}},
        {"lengthen a high-speed one by 1 on track",
         [&](Stash* v) { kvrTrainStationCost(fast, 1, 0, 0, 0, 1, v); },
         {{CEMENT, 25000}}},
        {"demolish", [&](Stash* v) { EXPECT_EQ(tsRemove(&plain->base, v), 0u); }, {{METAL, -5000 - 3000}}},
        {"demolish electrified", [&](Stash* v) { EXPECT_EQ(tsRemove(&el->base, v), 0u); }, {{METAL, -5000 - 6000}}},
        {"whole cut", [&](Stash* v) { EXPECT_EQ(kvrTrainStationCut(plain, KVRRect{0, 0, 32, 32}, 0, 0, v), 2u); },
         {{METAL, -5000 - 1000}}},
        {"shorten by 2", [&](Stash* v) { EXPECT_EQ(kvrTrainStationCut(plain, KVRRect{11, 15, 2, 1}, 2, 0, v), 1u); },
         {{METAL, -2000}}},
        {"convert to high-speed", [&](Stash* v) { tsConvert(&plain->base, 10, 15, 1, 0, v); },
         {{GLASS, 10000}, {CEMENT, 6000 + 25000 * 4}}},
        {"convert to electrified", [&](Stash* v) { tsConvert(&plain->base, 10, 15, 0, 1, v); },
         {{METAL, 3000 + 2000}, {SEMI, 3000}}},
        {"convert electrified off", [&](Stash* v) { tsConvert(&el->base, 10, 17, 0, 0, v); }, {{METAL, -3000 - 2000}}},
        {"convert high-speed off", [&](Stash* v) { tsConvert(&fast->base, 10, 19, 0, 0, v); },
         {{LUMBER, 6000 + 50000 + 50000}}},
        {"convert to what it is", [&](Stash* v) { tsConvert(&el->base, 10, 17, 0, 1, v); }, {}},
    };
    // Every row starts from an empty stash and only prices, so the rows can share the three
    // stations and their order does not matter.
    for (const Row& r : rows) {
        Stash v{};
        r.run(&v);
        Stash want{};
        // Amounts are assigned, not added up, so a resource listed twice in a row would keep only
        // its last value.
        for (const auto& [i, a] : r.want) want.amount[i] = a;
        for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) EXPECT_EQ(v.amount[i], want.amount[i]) << r.what << " " << i;
    }
    // Pricing left every station as it was.
    EXPECT_EQ(plain->length, 3u);
    EXPECT_EQ(plain->stationFlags, 0u);
    EXPECT_EQ(el->stationFlags, TS_ELECTRIFIED);
}

TEST_F(StationGame, ABlastDestroysTheTrainsOnItAndTheStation) {
    start();
    KVRTrainStation* t = station(8, 16, 6, 0, mill);
    Train* train = trainOn(10, 16);
    (void)train;
    const size_t structures = structureCount();
    // Unlike demolish, destroy is not refused by a train on the station. The train and the station
    // are both gone afterwards, so neither pointer is used again.
    t->base.destroy(&t->base);
    EXPECT_EQ(structureCount(), structures - 1);
    EXPECT_EQ(kvrPathsTrainAt(&scene.map.paths, 10, 16), nullptr);
    EXPECT_EQ(tile(10, 16), 0u);
    EXPECT_EQ(mill->stationCount, 0u);
}
