// The two rail commands on the command road in the shared rail world: a
// scripted build with its tile words, stash and digest, refused records of
// this player and of another, a train planning again when its track changes,
// a station that a train stands in, and a bridge, tunnel or turntable with a
// train on or in it that neither the removal command nor the remove mode
// takes; the structure commands' scripted session with its saves and digest.
#include <string>

#include "CommandWorld.h"
#include "LoadPath.h"
#include "RailFixture.h"
#include "tool/RailConstruction.h"
#include "TestTrain.h"
#include "gui/GUI.h"
#include "structures/Portal.h"
#include "structures/Turntable.h"
#include "tool/StructureBuild.h"

namespace {

using namespace railtest;

constexpr uint32_t METAL = 1, LUMBER = 5;

KVRCursor at(int32_t x, int32_t y, uint16_t fx = 0x8000, uint16_t fy = 0x8000) { return KVRCursor{x, y, fx, fy}; }

NetRBDrawLine line(uint32_t mode, KVRCursor start, KVRCursor cur, bool remove = false, uint8_t spacing = 4) {
    NetRBDrawLine r{};
    r.start = start;
    r.cur = cur;
    r.mode = (uint8_t)mode;
    r.signalSpacing = spacing;
    r.removeMode = remove;
    return r;
}

void draw(const NetRBDrawLine& r) { kvrNetAction(&ZEF_TYPE_NetRBDrawLine, r); }

class RailCommands : public RailGame {
protected:
    KVRIndustry* payer() { return scene.trainCore->industry; }
    void stock() {
        for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
            payer()->stock.amount[i] = 200000;
            if (payer()->capacity.amount[i] < 1000000) payer()->capacity.amount[i] = 1000000;
        }
    }
    // The scripted build: a line in the loop's north-west quarter, part of
    // it electrified, signals dragged along it, one clicked, part removed.
    void scriptedBuild() {
        draw(line(RCM_MULTI, at(7, 8), at(13, 8)));
        NetRBDrawLine up = line(RCM_MULTI, at(7, 8), at(10, 8));
        up.electrified = true;
        draw(up);
        draw(line(RCM_SIGNAL, at(7, 8), at(13, 8), false, 3));
        kvrNetAction(&ZEF_TYPE_NetRBPlaceSignal, NetRBPlaceSignal{at(12, 8, 0xFFFF, 0xFFFF), false, true});
        draw(line(RCM_MULTI, at(11, 8), at(12, 8), true));
    }
};

// After the build the world ticks on; recorded when the rail commands came.
constexpr uint64_t BUILD_DIGEST = 0xd57ebacfd537cfa6ull;

TEST_F(RailCommands, AScriptedBuildChangesTilesAndStashAsTheTablesSay) {
    startRail();
    stock();
    for (int32_t x = 7; x <= 13; x++) ASSERT_EQ(tile(x, 8), 0u) << x;
    const Stash before = payer()->stock;
    scriptedBuild();
    const uint32_t expected[7] = {
        0x00611081u,  // 7: electrified, a one-way signal
        0x00200081u, 0x00200081u,
        0x00611081u,  // 10: electrified, the next signal three tiles on
        0u, 0u,       // 11, 12: removed (the clicked signal went with its track)
        0x00611001u,  // 13: the third signal
    };
    for (int32_t x = 7; x <= 13; x++) EXPECT_EQ(tile(x, 8), expected[x - 7]) << x;
    // Seven tiles laid (7 metal, 21 lumber), four electrified (4 metal), two
    // plain ones removed (2 metal back).
    EXPECT_EQ(payer()->stock.amount[METAL], before.amount[METAL] - 7000 - 4000 + 2000);
    EXPECT_EQ(payer()->stock.amount[LUMBER], before.amount[LUMBER] - 21000);
    for (int i = 0; i < 300; i++) sceneTick();
    const uint64_t d = worldfixture::worldDigest();
    EXPECT_EQ(d, BUILD_DIGEST) << std::hex << "0x" << d;
    // The same script again gives the same bits.
    dispose(&scene.disposable);
    signals.clear();
    startRail();
    stock();
    scriptedBuild();
    for (int i = 0; i < 300; i++) sceneTick();
    EXPECT_EQ(worldfixture::worldDigest(), d);
}

TEST_F(RailCommands, AGameSavesItsRailSettingsAndLoadsWithoutARailTool) {
    startRail();
    RailConstructionSettings& s = scene.railSettings;
    rbModeSelect(RCM_SIGNAL);
    s.signalSpacing = 7;
    s.highSpeed = 1;
    s.turntableDir = 1;
    s.yAligned = 1;
    s.length = 6;
    RailConstructionSettings expected = s;
    expected.mode = 0;
    const std::vector<uint8_t> bytes = smallgame::savedBytes();
    loadpath::replaceWith(bytes);
    EXPECT_EQ(memcmp(&scene.railSettings, &expected, sizeof expected), 0);
    EXPECT_EQ(scene.tool, nullptr);
    EXPECT_EQ(rcWindow, nullptr);
    frame();
}

TEST_F(RailCommands, RefusedRecordsChangeNothingAnywhere) {
    startRail();
    stock();
    struct Row {
        const char* what;
        NetRBDrawLine r;
    } rows[] = {
        {"mode 0", line(0, at(7, 8), at(9, 8))},
        {"mode 6", line(RCM_TURNTABLE, at(7, 8), at(9, 8))},
        {"mode 13", line(13, at(7, 8), at(9, 8))},
        {"following track lines", line(RCM_MULTI | RCM_FOLLOW, at(7, 8), at(9, 8))},
        {"start off the map", line(RCM_MULTI, at(-3, 8), at(9, 8))},
        {"end off the map", line(RCM_MULTI, at(7, 8), at(40, 8))},
        {"no cursor", line(RCM_MULTI, at(7, 8), KVRCursor{KVR_CURSOR_NONE, KVR_CURSOR_NONE, 0, 0})},
    };
    for (const Row& r : rows)
        for (bool issuer : {true, false}) {
            SCOPED_TRACE(std::string(r.what) + (issuer ? ", issued here" : ", issued elsewhere"));
            const std::vector<uint8_t> saved = saveToMemory();
            scene.errors.message[0] = 0;
            testing::internal::CaptureStderr();
            TRY {
                commandworld::commandRun(&ZEF_TYPE_NetRBDrawLine, &r.r, issuer);
            } CATCH(EXC_ANY) {
                ADD_FAILURE() << "escaped the command road: " << exceptionCurrent()->message;
            } END_TRY
            testing::internal::GetCapturedStderr();
            EXPECT_TRUE(saveToMemory() == saved);
            if (!issuer) {
                EXPECT_STREQ(scene.errors.message, "");
            }
        }
    // A tile that claims a signal the map does not hold is refused with a
    // code the road reports, not one that would end the frame.
    lay(12, 8, RAIL_X);
    const KVRTileWord broken = 0x00611001u;
    kvrMapSetTile(&scene.map, 12, 8, broken, true);
    const NetRBDrawLine cross = line(RCM_DIAGL, at(12, 8), at(12, 8));
    for (bool issuer : {true, false}) {
        testing::internal::CaptureStderr();
        TRY {
            commandworld::commandRun(&ZEF_TYPE_NetRBDrawLine, &cross, issuer);
        } CATCH(EXC_ANY) {
            ADD_FAILURE() << "escaped the command road: " << exceptionCurrent()->message;
        } END_TRY
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Signal at 12, 8 has inexplicably disappeared"), std::string::npos) << err;
        EXPECT_EQ(tile(12, 8), broken);
    }
    // A spacing of 0 from a peer is held at 1: a signal on every tile.
    for (int32_t x = 7; x <= 9; x++) lay(x, 8, RAIL_X);
    const NetRBDrawLine zero = line(RCM_SIGNAL, at(7, 8), at(9, 8), false, 0);
    commandworld::commandRun(&ZEF_TYPE_NetRBDrawLine, &zero, false);
    for (int32_t x = 7; x <= 9; x++) EXPECT_EQ(kvrTileContent(tile(x, 8)), 0x61u) << x;
    EXPECT_STREQ(scene.errors.message, "");
}

// A running train whose reserved track ahead changes plans again.
TEST_F(RailCommands, ATrainWhoseTrackChangesPlansAgain) {
    const worldfixture::WorldTrains trains = startTrains();
    stock();
    Train* t = trains.loop;
    const KVRPathNode* ahead = nullptr;
    for (int i = 0; i < 3000 && !ahead; i++) {
        sceneTick();
        if (t->state != TRAIN_STATE_MOVING || !t->path || t->pathPartial) continue;
        const KVRPath* p = t->path;
        if (p->reservedTo < p->reservedFrom + 4) continue;
        const KVRPathNode* n = kvrPathNode(p, p->reservedTo - 2);
        const KVRTileWord w = tile(n->col, n->row);
        if (n->portalKind == 0 && (w & 0x00FFFF3Fu) == (0x00200000u | RAIL_X) &&
            !scene.map.structureGrid[n->row][n->col])
            ahead = n;
    }
    ASSERT_NE(ahead, nullptr) << "the ore train never ran along plain straight track";
    const int32_t x = ahead->col, y = ahead->row;
    // Track that no route crosses: no train searches.
    KVRPaths* paths = &scene.map.paths;
    lay(8, 8, RAIL_X);
    uint64_t searched = paths->expanded;
    NetRBDrawLine up = line(RCM_DIAGR, at(8, 8), at(8, 8));
    up.electrified = true;
    draw(up);
    EXPECT_NE(tile(8, 8) & RAIL_ELECTRIFIED, 0u);
    EXPECT_EQ(paths->expanded, searched);
    // The tile ahead of the ore train: it truncates its route and searches again.
    searched = paths->expanded;
    const uint64_t changes = paths->trackChanges;
    up.start = up.cur = at(x, y);
    draw(up);
    EXPECT_NE(tile(x, y) & RAIL_ELECTRIFIED, 0u);
    EXPECT_EQ(paths->trackChanges, changes + 1);
    EXPECT_GT(paths->expanded, searched);
    ASSERT_NE(t->path, nullptr);
    bool crosses = false;
    for (uint32_t i = 0; i < kvrPathCount(t->path); i++)
        crosses |= kvrPathNode(t->path, i)->col == x && kvrPathNode(t->path, i)->row == y;
    EXPECT_TRUE(crosses) << "the new route still runs over the upgraded tile";
}

// Track a train stands on stays, and so does a station it stands in.
TEST_F(RailCommands, TrackUnderATrainIsNotRemoved) {
    startTrains();
    stock();
    int32_t cx = -1, cy = -1;
    KVRTrainStation* station = nullptr;
    int32_t sx = -1, sy = -1;
    for (int i = 0; i < 6000 && (cx < 0 || !station); i++) {
        sceneTick();
        for (int32_t y = 0; y < 32; y++)
            for (int32_t x = 0; x < 32; x++) {
                if (!kvrPathsTrainAt(&scene.map.paths, x, y)) continue;
                KVRStructure* s = scene.map.structureGrid[y][x];
                if (!s && cx < 0 && (tile(x, y) & 0x3F) == RAIL_X) cx = x, cy = y;
                if (s && s->flags == KVR_FLAGS_TRAIN_STATION && !station) {
                    station = reinterpret_cast<KVRTrainStation*>(s);
                    sx = x, sy = y;
                }
            }
        if (cx >= 0 && kvrPathsTrainAt(&scene.map.paths, cx, cy) == nullptr) cx = -1;
        if (station && !kvrPathsTrainAt(&scene.map.paths, sx, sy)) station = nullptr;
    }
    ASSERT_GE(cx, 0);
    const KVRTileWord before = tile(cx, cy);
    scene.errors.message[0] = 0;
    draw(line(RCM_DIAGR, at(cx, cy), at(cx, cy), true));
    EXPECT_EQ(tile(cx, cy), before);
    EXPECT_STREQ(scene.errors.message, "Cannot remove track here because there is a train in the way");
    ASSERT_NE(station, nullptr);
    const uint16_t length = station->length;
    scene.errors.message[0] = 0;
    // Along the platform, ending on a tile of it with no train on it.
    const KVRRect r = station->base.rect;
    const bool vertical = station->stationFlags & TS_VERTICAL;
    const NetRBDrawLine cut = vertical ? line(RCM_DIAGL, at(r.x, r.y), at(r.x, r.y + r.h - 1), true)
                                       : line(RCM_DIAGR, at(r.x, r.y), at(r.x + r.w - 1, r.y), true);
    Stash cost{};
    int32_t refusal[2];
    // The preview shows the station's tiles refused, with the reason, and
    // prices nothing for it: what the command then leaves.
    Stash shown{};
    int32_t first[3] = {0, 0, 0};
    EXPECT_EQ(rbLineApply(&cut, nullptr, nullptr, &shown, refusal, 0, first), RB_TRAIN);
    EXPECT_EQ(first[2], RB_TRAIN);
    EXPECT_TRUE(first[0] >= r.x && first[0] < r.x + r.w && first[1] >= r.y && first[1] < r.y + r.h)
        << first[0] << " " << first[1];
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) EXPECT_EQ(shown.amount[i], 0) << i;
    // A station tile with no train on it that the cut would leave shows
    // refused too, with the reason at the tile.
    size_t left = 0;
    for (int32_t y = r.y; y < r.y + r.h; y++)
        for (int32_t x = r.x; x < r.x + r.w; x++) {
            if (kvrPathsTrainAt(&scene.map.paths, x, y)) continue;
            const NetRBDrawLine one = line(vertical ? RCM_DIAGL : RCM_DIAGR, at(x, y), at(x, y), true);
            Stash price{};
            int32_t why[3] = {0, 0, 0};
            if (rbLineApply(&one, nullptr, nullptr, &price, refusal, 0, why) != RB_TRAIN) continue;
            left++;
            EXPECT_EQ(why[2], RB_TRAIN) << x << " " << y << ": shown as removed";
        }
    EXPECT_GT(left, 0u) << "no tile of the station that a cut would leave";
    const int code = rbLineApply(&cut, nullptr, nullptr, &cost, refusal, 1);
    EXPECT_EQ(code, RB_TRAIN);
    EXPECT_EQ(station->length, length);
}

// A bridge or tunnel the ore train runs over or through, or a turntable a
// train stands in, stays: the removal command refuses it for this player
// and another, and so does the Rail Builder's remove mode, and the saved
// game is the same bytes afterwards.
TEST_F(RailCommands, AStructureWithATrainOnOrInItIsNotRemoved) {
    constexpr int32_t COL = worldfixture::LOOP_X1, TOP = 6, BOTTOM = 10;
    struct Row {
        const char* what;
        uint32_t mode;
    } rows[] = {{"bridge", RCM_BRIDGE}, {"tunnel", RCM_TUNNEL}, {"turntable", RCM_TURNTABLE}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
        signals.clear();
        const worldfixture::WorldTrains trains = startTrains();
        stock();
        KVRStructure* s = nullptr;
        Train* parked = nullptr;
        int32_t cx, cy;
        if (row.mode == RCM_TURNTABLE) {
            KVRTurntable* t = kvrTurntableNewL(LOC, 10, 7, 3);
            parked = testtrain::testTrainNewL(&scene.map.paths, {}, 0, 0);
            aListAdd(&t->depot.rows, ASlot{.v = parked});
            s = &t->depot.base;
            cx = 10, cy = 7;
        } else {
            const bool tunnel = row.mode == RCM_TUNNEL;
            const KVRPortalInfo info{{(int16_t)COL, (int16_t)TOP}, {(int16_t)COL, (int16_t)BOTTOM},
                                     (uint8_t)(tunnel ? GROUND - 8 : GROUND + 8), 3, 0, 0};
            KVRPortal* p = tunnel ? kvrTunnelNewL(LOC, &info) : kvrBridgeNewL(LOC, &info);
            // Over the middle, where only the portal's own check finds it.
            auto inside = [&] { return trainCoversTileAt(trains.loop, COL, TOP + 2, p->height); };
            for (int i = 0; i < 3000 && !inside(); i++) sceneTick();
            ASSERT_TRUE(inside()) << "the ore train never got onto the portal";
            s = &p->base;
            cx = COL, cy = TOP;
        }
        const std::vector<uint8_t> saved = saveToMemory();
        const NetSBDestroy r{s->id, false};
        for (bool issuer : {true, false}) {
            testing::internal::CaptureStderr();
            commandworld::commandRun(&ZEF_TYPE_NetSBDestroy, &r, issuer);
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_NE(err.find("Cannot destroy"), std::string::npos) << err;
            EXPECT_TRUE(saveToMemory() == saved) << (issuer ? "issued here" : "issued elsewhere");
        }
        // The remove mode clicked on it: the refusal shown, nothing issued.
        rbModeSelect(row.mode);
        scene.railSettings.removeMode = 1;
        scene.errors.message[0] = 0;
        KVRView view{};
        for (uint32_t state : {(uint32_t)MOUSE_PRESS, (uint32_t)MOUSE_RELEASE}) {
            if (scene.tool && scene.toolStep) scene.toolStep(scene.tool);
            view.leftState = state;
            view.cursor = at(cx, cy);
            scene.currentView = &view;
            instanceListWalk(&scene.viewInputList);
            scene.currentView = nullptr;
        }
        EXPECT_STREQ(scene.errors.message, "There is a train in the way");
        rbCancel();
        scene.railSettings.removeMode = 0;
        EXPECT_TRUE(saveToMemory() == saved);
        EXPECT_EQ(scene.map.structureGrid[cy][cx], s);
        if (parked) {
            aListClear(&reinterpret_cast<KVRTurntable*>(s)->depot.rows);
            dispose(&parked->disposable);
        }
    }
}

}  // namespace

// ---- [SECTION] the structure commands ----

namespace {

// The session: a bridge over row 17, a tunnel through a hill east of it, a
// turntable joined to a straight, a station lengthened and cut, an upgrade
// of the rectangle round the bridge and the station, the straight
// demolished and the turntable removed.
struct SessionStep {
    const char* what;
    void (*run)();
    int structures;  // how many more afterwards
};

KVRStructure* gridAt(int32_t x, int32_t y) { return scene.map.structureGrid[y][x]; }

const SessionStep SESSION[] = {
    {"bridge", [] { kvrNetAction(&ZEF_TYPE_NetRBBridge, NetRBBridge{at(8, 17), at(14, 17), true, false}); }, 1},
    {"tunnel", [] { kvrNetAction(&ZEF_TYPE_NetRBTunnel, NetRBTunnel{{18, 19}, false, true}); }, 1},
    {"turntable",
     [] {
         railtest::lay(10, 8, RAIL_X);
         kvrNetAction(&ZEF_TYPE_NetRBTurntable, NetRBTurntable{{10, 7}, 3, true});
     },
     1},
    {"station",
     [] { kvrNetAction(&ZEF_TYPE_NetRBTrainStation, NetRBTrainStation{at(12, 19, 0, 0x8000), 0, 4, false, false, true}); },
     1},
    {"extension",
     [] {
         kvrNetAction(&ZEF_TYPE_NetRBTrainStation,
                      NetRBTrainStation{at(15, 19, 0, 0x8000), gridAt(10, 19)->id, 2, false, false, false});
     },
     0},
    {"cut",
     [] { kvrNetAction(&ZEF_TYPE_NetRBTrunc, NetRBTrunc{gridAt(10, 19)->id, Rectangle{14, 19, 2, 1}, true, false}); },
     0},
    {"upgrade", [] { kvrNetAction(&ZEF_TYPE_NetRBConvert, NetRBConvert{{7, 16}, {16, 20}, false, true, true}); }, 0},
    {"demolition", [] { kvrNetAction(&ZEF_TYPE_NetDestroy, NetDestroy{at(10, 8), at(11, 8)}); }, 0},
    {"removal", [] { kvrNetAction(&ZEF_TYPE_NetSBDestroy, NetSBDestroy{gridAt(10, 7)->id, true}); }, -1},
};

}  // namespace

class StructureSession : public RailCommands {
protected:
    void startSession() {
        startRail();
        stock();
        for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) payer()->stock.amount[i] = 900000;
        // Level ground for the turntable at (10, 7) and its entrance.
        for (int32_t y = 7; y <= 9; y++)
            for (int32_t x = 10; x <= 11; x++) scene.map.heights[y][x] = railtest::GROUND;
        // A hill across rows 18..20 east of the bridge; the tunnel runs east
        // from (18, 19) and comes out at (23, 19).
        for (int32_t y = 18; y <= 20; y++) {
            scene.map.heights[y][19] = railtest::GROUND + 1;
            for (int32_t x = 20; x <= 22; x++) scene.map.heights[y][x] = railtest::GROUND + 3;
            scene.map.heights[y][23] = railtest::GROUND + 1;
        }
    }
};

TEST_F(StructureSession, EachCommandSavesLoadsAndSavesAgainTheSameBytes) {
    startSession();
    for (const SessionStep& step : SESSION) {
        SCOPED_TRACE(step.what);
        const size_t n = scene.structureIDs.objects.count;
        const std::vector<uint8_t> before = saveToMemory();
        step.run();
        EXPECT_EQ(scene.structureIDs.objects.count, n + step.structures) << scene.errors.message;
        const std::vector<uint8_t> saved = saveToMemory();
        EXPECT_FALSE(saved == before) << "the command changed nothing";
        loadpath::replaceWith(saved);
        EXPECT_TRUE(saveToMemory() == saved);
    }
    const KVRTrainStation* t = reinterpret_cast<const KVRTrainStation*>(gridAt(10, 19));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->length, 4u);
    EXPECT_EQ(t->stationFlags, TS_ELECTRIFIED | TS_HIGH_SPEED);
    const KVRPortal* b = reinterpret_cast<const KVRPortal*>(gridAt(8, 17));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->electrified, 1);
    EXPECT_NE(gridAt(23, 19), nullptr) << "the tunnel's exit";
    EXPECT_EQ(gridAt(10, 7), nullptr) << "the turntable stayed";
    EXPECT_EQ(tile(10, 8), 0u) << "the straight stayed";
}

// Recorded when the structure commands came; the same in every build.
constexpr uint64_t SESSION_DIGEST = 0x6bbfc5fa2d7733d7ull;

TEST_F(StructureSession, TheSessionsDigestIsTheSameEveryTime) {
    uint64_t first = 0;
    for (int run = 0; run < 2; run++) {
        startSession();
        for (const SessionStep& step : SESSION) step.run();
        for (int i = 0; i < 120; i++) sceneTick();
        const uint64_t d = worldfixture::worldDigest();
        if (run == 0) {
            first = d;
            EXPECT_EQ(d, SESSION_DIGEST) << std::hex << "0x" << d;
            dispose(&scene.disposable);
            signals.clear();
        } else {
            EXPECT_EQ(d, first);
        }
    }
}
