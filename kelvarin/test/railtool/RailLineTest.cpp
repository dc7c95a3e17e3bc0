// Lines of track and signals: the walks, the tile checks and their refusal
// codes and texts, prices, signal spacing and station cuts, through the
// walk itself and through the command road.
#include <string>

#include "RailToolFixture.h"

namespace {

using namespace railtool;

using Tiles = std::map<std::pair<int32_t, int32_t>, uint32_t>;

// The track words the line lays: content 0x20 and the pieces.
uint32_t track(uint32_t pieces) { return 0x00200000u | pieces; }

std::string show(const Tiles& t) {
    std::string s;
    char b[48];
    for (const auto& [k, w] : t) {
        snprintf(b, sizeof b, "(%d,%d)=%06x ", k.first, k.second, w & 0xFFFFFF);
        s += b;
    }
    return s;
}

// ---- the walks ----

struct WalkCase {
    const char* name;
    uint32_t mode;
    KVRCursor start, cur;
    Tiles expected;
};

TEST_F(RailTool, EachModeAndDirectionLaysItsPiecesTileByTile) {
    const KVRCursor s = at(5, 5);
    const std::vector<WalkCase> cases = {
        // 20 degrees off the x axis stays straight, 25 degrees steps diagonally.
        {"20 degrees", RCM_MULTI, s, at(8, 6, MID, 37791),
         {{{5, 5}, track(1)}, {{6, 5}, track(1)}, {{7, 5}, track(1)}, {{8, 5}, track(1)}}},
        {"25 degrees", RCM_MULTI, s, at(8, 6, MID, 58911),
         {{{5, 5}, track(8)}, {{6, 5}, track(16)}, {{6, 6}, track(8)}, {{7, 6}, track(16)}}},
        {"-x", RCM_MULTI, s, at(2, 5),
         {{{5, 5}, track(1)}, {{4, 5}, track(1)}, {{3, 5}, track(1)}, {{2, 5}, track(1)}}},
        {"+y", RCM_MULTI, s, at(5, 8),
         {{{5, 5}, track(2)}, {{5, 6}, track(2)}, {{5, 7}, track(2)}, {{5, 8}, track(2)}}},
        {"-y", RCM_MULTI, s, at(5, 2),
         {{{5, 5}, track(2)}, {{5, 4}, track(2)}, {{5, 3}, track(2)}, {{5, 2}, track(2)}}},
        {"north-east", RCM_MULTI, s, at(7, 3, 0x4000, MID),
         {{{5, 5}, track(4)}, {{5, 4}, track(32)}, {{6, 4}, track(4)}, {{6, 3}, track(32)}, {{7, 3}, track(4)}}},
        {"south-west", RCM_MULTI, s, at(3, 7, MID, 0x4000),
         {{{5, 5}, track(4)}, {{4, 5}, track(32)}, {{4, 6}, track(4)}, {{3, 6}, track(32)}, {{3, 7}, track(4)}}},
        {"north-west", RCM_MULTI, s, at(3, 3),
         {{{5, 5}, track(16)}, {{4, 5}, track(8)}, {{4, 4}, track(16)}, {{3, 4}, track(8)}, {{3, 3}, track(16)}}},
        {"south-east", RCM_MULTI, s, at(7, 7),
         {{{5, 5}, track(16)}, {{5, 6}, track(8)}, {{6, 6}, track(16)}, {{6, 7}, track(8)}, {{7, 7}, track(16)}}},
        // The fixed directions ignore the angle.
        {"along x, westward", RCM_DIAGR, s, at(3, 9), {{{5, 5}, track(1)}, {{4, 5}, track(1)}, {{3, 5}, track(1)}}},
        {"along y", RCM_DIAGL, s, at(9, 7), {{{5, 5}, track(2)}, {{5, 6}, track(2)}, {{5, 7}, track(2)}}},
        {"one tile, north-west corner", RCM_MULTI, s, at(5, 5, 0x1000, 0x1000), {{{5, 5}, track(4)}}},
        {"one tile, near the east edge", RCM_MULTI, s, at(5, 5, 0xF000, MID), {{{5, 5}, track(1)}}},
    };
    for (const WalkCase& c : cases) {
        const Tiles before = words();
        draw(line(c.mode, c.start, c.cur));
        const Tiles got = changed(before);
        EXPECT_EQ(show(got), show(c.expected)) << c.name;
        for (const auto& [k, w] : got) setTile(k.first, k.second, 0);
        fill();
    }
}

TEST_F(RailTool, SignalsFollowTheTrackRoundALoop) {
    // A loop round (3, 3) .. (8, 8).
    for (int32_t i = 4; i < 8; i++) {
        lay(i, 3, RAIL_X);
        lay(i, 8, RAIL_X);
        lay(3, i, RAIL_Y);
        lay(8, i, RAIL_Y);
    }
    lay(3, 3, 0x20);
    lay(8, 3, 0x10);
    lay(3, 8, 0x08);
    lay(8, 8, 0x04);
    const Tiles before = words();
    // Pressed near the west end of (4, 3), released on (3, 6): the route
    // leaves west, runs round the corner and south, every second tile a signal.
    draw(line(RCM_SIGNAL | RCM_FOLLOW, at(4, 3, 0x4000, MID), at(3, 6), false, 2));
    const Tiles expected = {{{4, 3}, 0x00615001u}, {{3, 4}, 0x00611002u}, {{3, 6}, 0x00611002u}};
    EXPECT_EQ(show(changed(before)), show(expected));
    EXPECT_EQ(scene.map.signalList.count, 3u);
    // Near the south end of (8, 4), released on (6, 8): the route runs south
    // and round the corner west, not north the long way round.
    const Tiles round = words();
    draw(line(RCM_SIGNAL | RCM_FOLLOW, at(8, 4, MID, 0xC000), at(6, 8), false, 2));
    const Tiles south = {{{8, 4}, 0x00611002u}, {{8, 6}, 0x00611002u}, {{8, 8}, 0x00615004u}, {{6, 8}, 0x00615001u}};
    EXPECT_EQ(show(changed(round)), show(south));
}

// A drag pins its start to the border it leaves through; along a plain
// straight the signals run from there towards the pointer, either way.
TEST_F(RailTool, SignalsFollowAStraightTowardsThePointer) {
    for (int32_t i = 2; i <= 8; i++) {
        lay(i, 10, RAIL_X);
        lay(10, i, RAIL_Y);
    }
    const struct {
        const char* name;
        KVRCursor start, cur;
        const char* signals;  // the tiles, in the order of the map
    } rows[] = {
        {"east", at(2, 10, 0xFFFF, MID), at(8, 10), "2,10 5,10 8,10 "},
        {"west", at(8, 10, 0, MID), at(2, 10), "2,10 5,10 8,10 "},
        {"south", at(10, 2, MID, 0xFFFF), at(10, 7), "10,2 10,5 "},
        {"north", at(10, 8, MID, 0), at(10, 3), "10,5 10,8 "},
    };
    for (const auto& row : rows) {
        const Tiles before = words();
        draw(line(RCM_SIGNAL | RCM_FOLLOW, row.start, row.cur, false, 3));
        std::string where;
        for (const auto& [k, w] : changed(before))
            where += std::to_string(k.first) + "," + std::to_string(k.second) + " ";
        EXPECT_EQ(where, row.signals) << row.name;
        // Removing along the same drag takes them away again.
        draw(line(RCM_SIGNAL | RCM_FOLLOW, row.start, row.cur, true, 3));
        EXPECT_EQ(changed(before).size(), 0u) << row.name;
    }
    EXPECT_EQ(scene.map.signalList.count, 0u);
}

// The side a signal click or drag starts from, in the path's numbering
// (0 east, 1 north, 2 west, 3 south): the nearest of those the track
// touches; east, west, south, north in turn, a later one winning a tie.
TEST_F(RailTool, TheSignalSideIsTheNearestThatTheTrackTouches) {
    lay(3, 12, RAIL_X);
    lay(5, 12, RAIL_Y);
    lay(7, 12, 0x20);  // east and south
    lay(9, 12, 0x10);  // west and south
    const struct {
        KVRCursor c;
        int side;
    } rows[] = {
        {at(3, 12, 0xF000, MID), 0}, {at(3, 12, 0x1000, MID), 2}, {at(3, 12, MID, 0x1000), 0},
        {at(5, 12, MID, 0x1000), 1}, {at(5, 12, MID, 0xF000), 3}, {at(5, 12, 0xF000, MID), 3},
        {at(7, 12, MID, MID), 3},    {at(7, 12, 0xF000, 0x1000), 0}, {at(9, 12, 0x7FFF, MID), 3},
        {at(9, 12, 0x1000, 0x1000), 2}, {at(1, 12), -1}, {at(-1, 12), -1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(rbSignalDirection(r.c), r.side) << r.c.x << " " << std::hex << r.c.fracX << " " << r.c.fracY;
}

// ---- aggregation ----

TEST_F(RailTool, ALineBuildsWhatItCanAndReportsOnlyWhenNothingSucceeded) {
    hut(4, 8);
    hut(2, 10);
    setTile(3, 10, 0x20000000u);
    setTile(4, 10, 0x20000000u);
    for (int32_t x = 2; x <= 4; x++) lay(x, 12, RAIL_X);
    struct Case {
        const char* name;
        int32_t y, x1;
        int code;
        int32_t refusalX;
        uint32_t built;
    } cases[] = {
        {"one building among five", 8, 6, 0, 6, 4},
        {"every tile refused", 10, 4, RB_LOCKED_TILE, 3, 0},
        {"every tile already there", 12, 4, RB_ALREADY, 2, 0},
    };
    for (const Case& c : cases) {
        const Tiles before = words();
        const NetRBDrawLine r = line(RCM_MULTI, at(2, c.y), at(c.x1, c.y));
        Stash cost{};
        int32_t refusal[2];
        EXPECT_EQ(rbLineApply(&r, nullptr, nullptr, &cost, refusal, 1), c.code) << c.name;
        EXPECT_EQ(refusal[0], c.refusalX) << c.name;
        EXPECT_EQ(refusal[1], c.y) << c.name;
        EXPECT_EQ(changed(before).size(), c.built) << c.name;
    }
    EXPECT_EQ(tile(4, 8), 0x00400000u);
}

// ---- refusals ----

TEST_F(RailTool, EachRefusalHasItsCodeAndItsText) {
    const uint8_t L = LAND;
    // 1: already there; 7: a straight sloping along x takes no second piece;
    // 8: a corner whose end would hang in the air; 10: a building; 11: a tile
    // track may not cross; 12: under the sea.
    lay(1, 1, RAIL_X);
    corner(3, 7, L + 1);
    corner(3, 8, L + 1);
    lay(2, 7, RAIL_X);
    corner(7, 9, L + 1);
    hut(1, 10);
    setTile(1, 11, 0x20000000u);
    for (int32_t y = 12; y <= 13; y++)
        for (int32_t x = 1; x <= 2; x++) corner(x, y, MAP_GEN_SEA_LEVEL - 1);
    lay(1, 14, RAIL_X);
    lay(5, 14, RAIL_X);
    lay(9, 1, RAIL_X | RAIL_Y);
    lay(9, 3, RAIL_X);
    struct Case {
        const char* name;
        NetRBDrawLine r;
        int code;
        const char* text;
    } cases[] = {
        {"already there", line(RCM_MULTI, at(1, 1), at(1, 1, 0xF000, MID)), RB_ALREADY,
         "Cannot add track here because it is already there"},
        {"outside the map", line(RCM_MULTI, at(-1, 3), at(2, 3)), RB_OUTSIDE, "Cannot add tracks outside of the map"},
        {"remove nothing", line(RCM_MULTI, at(1, 5), at(1, 5, 0xF000, MID), true), RB_NO_TRACK,
         "Cannot remove track here because it does not exist"},
        {"remove the other direction", line(RCM_DIAGL, at(1, 1), at(1, 1), true), RB_INTERSECTION,
         "Cannot remove track here because there is no track in that direction"},
        {"cross a sloped straight", line(RCM_DIAGL, at(2, 7), at(2, 7)), RB_SLOPED,
         "Cannot add track here because intersections cannot be combined with sloped tracks"},
        {"a corner on a sloped straight", line(RCM_VERT, at(2, 7), at(2, 7, 0xF000, 0xF000)), RB_SLOPED,
         "Cannot add track here because intersections cannot be combined with sloped tracks"},
        {"a corner with its end in the air on a sloped straight", line(RCM_VERT, at(2, 7), at(2, 7, 0x1000, 0x1000)),
         RB_SLOPED, "Cannot add track here because intersections cannot be combined with sloped tracks"},
        {"an end in the air", line(RCM_VERT, at(6, 9), at(6, 9, 0x1000, 0x1000)), RB_NOT_LEVEL,
         "Cannot add track here because the end of the track would not be at ground level"},
        {"a building", line(RCM_MULTI, at(1, 10), at(1, 10, 0xF000, MID)), RB_BUILDING,
         "Cannot add track here because there is a building in the way"},
        {"a locked tile", line(RCM_MULTI, at(1, 11), at(1, 11, 0xF000, MID)), RB_LOCKED_TILE,
         "Cannot add track here because there is a tile in the way"},
        {"under the sea", line(RCM_MULTI, at(1, 12), at(1, 12, 0xF000, MID)), RB_WATER,
         "Cannot add track here because it would go under the water"},
        {"no route for signals", line(RCM_SIGNAL | RCM_FOLLOW, at(1, 14, 0xC000, MID), at(5, 14)), RB_NO_ROUTE,
         "Cannot add signals here because there is no direct path between the points"},
        {"signals on no track", line(RCM_SIGNAL, at(12, 5), at(14, 5)), RB_NO_TRACK,
         "Cannot add a signal here because there is no railroad track"},
        {"a signal on a crossing", line(RCM_SIGNAL, at(9, 1), at(9, 1, 0xF000, MID)), RB_INTERSECTION,
         "Cannot add a signal here because there is an intersection"},
    };
    for (const Case& c : cases) {
        const Tiles before = words();
        clearPopup();
        draw(c.r);
        EXPECT_STREQ(popup(), c.text) << c.name;
        EXPECT_EQ(changed(before).size(), 0u) << c.name;
        Stash cost{};
        int32_t refusal[2];
        EXPECT_EQ(rbLineApply(&c.r, nullptr, nullptr, &cost, refusal, 1), c.code) << c.name;
    }
    // 2: a new signal skipped by the spacing.
    NetRBDrawLine r = line(RCM_SIGNAL, at(9, 3), at(9, 3));
    KVRTileInfo info{};
    info.x = 9;
    info.y = 3;
    Stash cost{};
    EXPECT_EQ(kvrRailBuilderDrawPixel(&r, nullptr, nullptr, &cost, &info, RAIL_X, 0, 1, 1), RB_SPACED);
    EXPECT_STREQ(rcRefusalText(RCM_SIGNAL, false, RB_SPACED), "Cannot add a signal here");
    // 4: the stash cannot pay.
    fill(0);
    clearPopup();
    draw(line(RCM_MULTI, at(12, 6), at(14, 6)));
    EXPECT_EQ(std::string(popup()).rfind("You are lacking ", 0), 0u) << popup();
    EXPECT_EQ(tile(12, 6), 0u);
    fill();
    // Single signals: nothing to remove, and a click beside the track.
    clearPopup();
    signal(at(9, 3), true);
    EXPECT_STREQ(popup(), "No signal to remove here");
    clearPopup();
    signal(at(12, 12));
    EXPECT_STREQ(popup(), "Cannot add a signal here because there is no railroad track");
}

TEST_F(RailTool, RefusalTextsOfEveryCommand) {
    struct Case {
        uint32_t mode;
        bool remove;
        int code;
        const char* text;
    } cases[] = {
        {RCM_MULTI, false, 4, "Cannot add track here"},
        {RCM_MULTI, false, 13, "Cannot add track here"},
        {RCM_MULTI, true, 3, "Cannot remove tracks outside of the map"},
        {RCM_DIAGR, true, 9, "Cannot remove track here because there is a train in the way"},
        {RCM_MULTI, true, 10, "Cannot remove track here because there is a building in the way"},
        {RCM_MULTI, true, 11, "Cannot remove track here because there is a tile in the way"},
        {RCM_MULTI, true, 4, "Cannot remove track here"},
        {RCM_SIGNAL, false, 3, "Cannot add signals outside of the map"},
        {RCM_SIGNAL, false, 10, "Cannot add a signal here because there is a building in the way"},
        {RCM_SIGNAL | RCM_FOLLOW, true, 13,
         "Cannot remove signals here because there is no direct path between the points"},
        {RCM_SIGNAL, true, 3, "Cannot remove signals outside of the map"},
        {RCM_SIGNAL, true, 5, "No signal to remove here"},
    };
    for (const Case& c : cases) EXPECT_STREQ(rcRefusalText(c.mode, c.remove, c.code), c.text) << c.code;
}

// ---- prices ----

TEST_F(RailTool, TrackIsPaidTileByTileAndItsRefundCredited) {
    const Stash start = core->stock;
    draw(line(RCM_MULTI, at(2, 4), at(4, 4)));
    EXPECT_EQ(core->stock.amount[METAL], start.amount[METAL] - 3000);
    EXPECT_EQ(core->stock.amount[LUMBER], start.amount[LUMBER] - 9000);
    EXPECT_EQ(core->stock.amount[CEMENT], start.amount[CEMENT]);
    // A diagonal piece costs three quarters of a straight one.
    draw(line(RCM_VERT, at(2, 6), at(2, 6, 0x1000, 0x1000)));
    EXPECT_EQ(core->stock.amount[METAL], start.amount[METAL] - 3750);
    // Removing gives the metal back, as the preview promised.
    const NetRBDrawLine removal = line(RCM_MULTI, at(2, 4), at(4, 4), true);
    Stash preview{};
    int32_t refusal[2];
    EXPECT_EQ(rbLineApply(&removal, nullptr, nullptr, &preview, refusal, 0), 0);
    EXPECT_EQ(preview.amount[METAL], -3000);
    draw(removal);
    EXPECT_EQ(core->stock.amount[METAL], start.amount[METAL] - 750);
    for (int32_t x = 2; x <= 4; x++) EXPECT_EQ(tile(x, 4), 0u) << x;
}

TEST_F(RailTool, UpgradingExistingTrackChargesOnlyTheUpgrade) {
    draw(line(RCM_MULTI, at(2, 4), at(6, 4)));
    const Stash before = core->stock;
    NetRBDrawLine r = line(RCM_MULTI, at(2, 4), at(6, 4));
    r.electrified = true;
    draw(r);
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
        EXPECT_EQ(core->stock.amount[i], before.amount[i] - (i == METAL ? 5000 : 0)) << i;
    for (int32_t x = 2; x <= 6; x++) EXPECT_EQ(tile(x, 4), 0x00200000u | RAIL_X | RAIL_ELECTRIFIED) << x;
    // The upgrade is kept by plain building over it; high-speed adds cement.
    r.electrified = false;
    r.highSpeed = true;
    draw(r);
    EXPECT_EQ(core->stock.amount[CEMENT], before.amount[CEMENT] - 10000);
    EXPECT_EQ(tile(4, 4), 0x00200000u | RAIL_X | RAIL_ELECTRIFIED | RAIL_HIGH_SPEED);
    // Electrified track gives twice the metal back.
    const int32_t metal = core->stock.amount[METAL];
    draw(line(RCM_MULTI, at(2, 4), at(2, 4, 0xF000, MID), true));
    EXPECT_EQ(core->stock.amount[METAL], metal + 2000);
}

// ---- signals ----

TEST_F(RailTool, DraggedSignalsKeepTheirSpacing) {
    for (int32_t x = 2; x <= 11; x++) lay(x, 3, RAIL_X);
    // The drag starts a tile before the track: the first signal goes on the
    // first tile that can take one, then on every fourth.
    draw(line(RCM_SIGNAL, at(1, 3), at(11, 3)));
    for (int32_t x = 1; x <= 11; x++) {
        const bool expected = x == 2 || x == 6 || x == 10;
        EXPECT_EQ(kvrTileContent(tile(x, 3)) == SIGNAL_TILE_CONTENT, expected) << x;
    }
    // On a diagonal every sixth piece.
    draw(line(RCM_HOR, at(2, 8), at(8, 14)));
    const Tiles before = words();
    draw(line(RCM_SIGNAL, at(2, 8), at(8, 14)));
    const Tiles expected = {{{2, 8}, 0x00610110u}, {{5, 11}, 0x00610110u}, {{8, 14}, 0x00610110u}};
    EXPECT_EQ(show(changed(before)), show(expected));
}

TEST_F(RailTool, ASingleSignalTakesItsHalfAndFacing) {
    lay(4, 4, RAIL_X);
    lay(6, 4, 8 | 16);
    signal(at(4, 4, 0xFFFF, 0xFFFF));
    EXPECT_EQ(tile(4, 4), 0x00611001u);  // no fractions: facing 0
    signal(at(4, 4, 0xFFFF, 0xFFFF));    // the same kind again turns it round
    EXPECT_EQ(tile(4, 4), 0x00615001u);
    signal(at(6, 4, 0x1000, 0xC000));  // the lower half (16), pointing west
    EXPECT_EQ(tile(6, 4), 0x00610518u);
    signal(at(6, 4, 0x1000, 0xC000), true);
    EXPECT_EQ(tile(6, 4), 0x00200018u);
    EXPECT_EQ(scene.map.structureGrid[4][6], nullptr);
}

// ---- stations ----

TEST_F(RailTool, RemovedTrackCutsACrossedStationOnceAfterTheWalk) {
    KVRTrainStation* st = kvrTrainStationNewL(LOC, 4, 12, 4, 0, nullptr, nullptr);
    lay(8, 12, RAIL_X);
    lay(9, 12, RAIL_X);
    const NetRBDrawLine r = line(RCM_MULTI, at(6, 12), at(9, 12), true);
    // What the cut alone is worth, priced without changing the station.
    Stash cut{};
    ASSERT_NE(kvrTrainStationCut(st, KVRRect{6, 12, 4, 1}, 1, 1, &cut), 0u);
    Stash preview{};
    int32_t refusal[2];
    EXPECT_EQ(rbLineApply(&r, nullptr, nullptr, &preview, refusal, 0), 0);
    EXPECT_EQ(preview.amount[METAL], cut.amount[METAL] - 2000);
    EXPECT_EQ(st->length, 4u);
    const int32_t metal = core->stock.amount[METAL];
    draw(r);
    EXPECT_EQ(st->length, 2u);
    EXPECT_EQ(st->base.rect.x, 4);
    EXPECT_EQ(core->stock.amount[METAL], metal - cut.amount[METAL] + 2000);
    EXPECT_EQ(tile(8, 12), 0u);
    EXPECT_EQ(tile(9, 12), 0u);
}

}  // namespace
