// The second signals tutorial played through as its lines ask, the player's
// actions given as the commands the signal tool and the train window issue:
// its world, the opening jam, the signal checks that want exactly one kind
// and direction, the highlight that runs along the refinery lanes, a save in
// the middle that resumes, the saves that the resume refuses, and the Fuel
// exported at the end.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Map.h"
#include "MapGen.h"
#include "SceneFixture.h"
#include "TutorialGame.h"
#include "SmallGame.h"
#include "gui/Button.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioState.h"
#include "scenario/Signals2.h"
#include "scenario/TutorialShared.h"
#include "structures/FuelRefinery.h"
#include "structures/Industry.h"
#include "structures/OilDerricks.h"
#include "structures/Port.h"
#include "structures/Portal.h"
#include "structures/Signal.h"
#include "structures/Structure.h"
#include "structures/TrainCore.h"
#include "structures/TrainStation.h"
#include "tool/Destruction.h"
#include "tool/DisplayTools.h"
#include "tool/RailConstruction.h"
#include "tool/ScenarioTools.h"
#include "vehicles/Train.h"
#include "vehicles/TrainActions.h"
#include "vehicles/TrainUI.h"

namespace {

using scenetest::SceneGame;

enum : uint32_t { X = 0, Y = 1, Z = 2, REFINERY = 3, IMPORT_TRAIN = 10, EXPORTS = 11 };
constexpr uint16_t NO_FRACTION = 0xFFFF;

class Signals2 : public tutorialtest::TutorialGame {
protected:
    void SetUp() override {
        SceneGame::SetUp();
        kvrScenarioBeginSignals2(KVR_SCENARIO_SIGNALS2, false);
    }
    bool reach(ScnKey key, uint32_t limit = 300) {
        for (uint32_t i = 0; i < limit && !line(key); i++) tick();
        return line(key) != nullptr;
    }
    // Ticks until the line is done; false after limit ticks.
    bool finish(ScnKey key, uint32_t limit) {
        for (uint32_t i = 0; i < limit && !(line(key) && line(key)->status == SCN_DONE); i++) tick();
        return line(key) && line(key)->status == SCN_DONE;
    }
    Train* train(uint32_t i) { return tutTrainAt(i); }
    uint32_t tileWord(int32_t x, int32_t y) { return kvrMapTile(&scene.map, x, y); }
    // Whether this tick lit the tile on the map.
    bool lit(int32_t x, int32_t y) {
        const PList* l = &scene.scenario.worldHighlights;
        for (size_t i = 0; i < l->count; i++) {
            const ScenarioRect* r = pListAt<ScenarioRect>(l, i);
            if (r->x == x && r->y == y && r->w == 1 && r->h == 1) return true;
        }
        return false;
    }
    uint32_t litTiles() { return (uint32_t)scene.scenario.worldHighlights.count; }

    // ---- the player's actions ----
    void pressArrows() {
        Component* c = scnFindChild(reinterpret_cast<Component*>(scene.gui), "ShowSignalArrowsToggleButton");
        ASSERT_NE(c, nullptr);
        ToggleButton* b = reinterpret_cast<ToggleButton*>(c);
        b->toggle(&b->button);
    }
    // A click of the signal tool on a tile (one-way unless backTraversable).
    void signal(int32_t x, int32_t y, uint16_t fx = NO_FRACTION, uint16_t fy = NO_FRACTION, bool back = false) {
        kvrNetAction(&ZEF_TYPE_NetRBPlaceSignal, NetRBPlaceSignal{KVRCursor{x, y, fx, fy}, false, back});
    }
    void unsignal(int32_t x, int32_t y) {
        kvrNetAction(&ZEF_TYPE_NetRBPlaceSignal, NetRBPlaceSignal{KVRCursor{x, y, 0x8000, 0x8000}, true, false});
    }
    // A drag of the signal tool from one tile to another, a signal every `spacing` tiles.
    void signalDrag(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t spacing = 4) {
        kvrNetAction(&ZEF_TYPE_NetRBDrawLine,
                     NetRBDrawLine{KVRCursor{x0, y0, 0x8000, 0x8000}, KVRCursor{x1, y1, 0x8000, 0x8000},
                                   (uint8_t)RCM_SIGNAL, spacing, false, false, false, false});
    }
    void turn(uint32_t i) { kvrNetAction(&ZEF_TYPE_NetTrainTurn, NetTrainTurn{train(i)->id, true}); }
    void sendHome(uint32_t i) { kvrNetAction(&ZEF_TYPE_NetReturnToCore, NetReturnToCore{train(i)->id, true}); }
    uint32_t refineryTrainsWithAPath() {
        uint32_t n = 0;
        for (uint32_t i = REFINERY; i < REFINERY + 7; i++) n += train(i)->path != nullptr;
        return n;
    }
    int32_t coreStock(uint32_t resource) { return scene.coreIndustry->stock.amount[rvtOrd(resource)]; }
    uint64_t exportedFuel() { return reinterpret_cast<KVRPort*>(scene.exportDock)->exportTotals[rvtOrd(RES_FUEL)]; }

    bool reload() {
        std::vector<uint8_t> save = smallgame::savedBytes();
        InputStream in = memoryInputStream(save.size(), save.data());
        return sceneLoadStream(&in, "signals2");
    }

    // ---- the lessons ----
    // The arrows on and the opening jam: X loaded and bound home, Y stopped.
    void jam() {
        ASSERT_TRUE(reach("OIL1", 2));
        tick();
        EXPECT_EQ(status("OIL+"), SCN_INFO);
        EXPECT_EQ(line("OILB"), nullptr) << "waits for the arrows";
        pressArrows();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(reach("OILB", 2));
        EXPECT_EQ(status("OIL1"), SCN_DONE);
        uint32_t ticks = 0;
        while (scene.scenario.step == 0 && ticks < 20000) tick(), ticks++;
        ASSERT_EQ(scene.scenario.step, 1u) << "no jam after " << ticks << " ticks";
        printf("[ INFO ] the jam stood after %u ticks\n", ticks);
        EXPECT_EQ(train(X)->orderIndex, 1u);
        EXPECT_EQ(train(X)->go, 0);
        EXPECT_EQ(train(Y)->go, 0);
        ASSERT_TRUE(reach("OIL2", 2));
    }
    // OIL2 to OIL4: the jam's signal removed, Y turned and sent home.
    void clearTheJam() {
        tick();
        EXPECT_TRUE(lit(12, 7));
        EXPECT_EQ(scene.ss.controlLocks & KVR_LOCK_ONE_WAY, 0u);
        EXPECT_NE(scene.ss.controlLocks & KVR_LOCK_TURN, 0u);
        unsignal(12, 7);
        ASSERT_EQ(signals2SignalBits(12, 7), -1);
        ASSERT_TRUE(reach("OIL3", 2));
        tick();
        EXPECT_EQ(scene.ss.controlLocks & KVR_LOCK_TURN, 0u);
        turn(Y);
        ASSERT_TRUE(reach("OIL4", 20));
        tick();
        EXPECT_EQ(scene.ss.controlLocks & KVR_LOCK_RETURN, 0u);
        EXPECT_NE(scene.ss.controlLocks & KVR_LOCK_TURN, 0u) << "only while turning was asked for";
        sendHome(Y);
        ASSERT_TRUE(reach("OIL5", 2));
        tick();
        EXPECT_EQ(scene.ss.controlLocks, ~(uint32_t)(KVR_LOCK_PAUSING | KVR_LOCK_ONE_WAY))
            << "turn and return locked again until the meeting place is signalled";
    }
    // OIL5 to OIL7: one-way signals at the station end, the side track and the meeting place.
    void oneWaySignals() {
        tick();
        EXPECT_TRUE(lit(12, 7));
        signal(12, 7, NO_FRACTION, NO_FRACTION, true);  // back-traversable: not it
        tick();
        EXPECT_EQ(status("OIL5"), SCN_OPEN);
        EXPECT_TRUE(lit(12, 7));
        unsignal(12, 7);
        signal(12, 7);
        ASSERT_EQ(signals2SignalBits(12, 7), 0x10);
        ASSERT_TRUE(reach("OIL6", 2));
        signal(5, 7);
        ASSERT_EQ(signals2SignalBits(5, 7), 0x10);
        ASSERT_TRUE(reach("OIL7", 2));
        tick();
        EXPECT_TRUE(lit(17, 6));
        EXPECT_TRUE(lit(26, 7));
        signal(17, 6, 0x4000, 0xC000);
        ASSERT_EQ(signals2SignalBits(17, 6), 0x05);
        tick();
        EXPECT_FALSE(lit(17, 6)) << "the right one goes dark";
        EXPECT_TRUE(lit(26, 7));
        signal(26, 7);
        ASSERT_EQ(signals2SignalBits(26, 7), 0x10);
        ASSERT_TRUE(reach("OIL8", 2));
        EXPECT_EQ(status("OIL8"), SCN_WARNING);
        EXPECT_EQ(train(X)->go, 1);
        EXPECT_EQ(train(Z)->go, 1);
        tick(100);
        EXPECT_EQ(line("OIL9"), nullptr) << "the warning holds 120 ticks";
        EXPECT_EQ(scene.ss.controlLocks & KVR_LOCK_TURN, (uint32_t)KVR_LOCK_TURN);
        ASSERT_TRUE(reach("OIL9", 30));
        EXPECT_EQ(scene.ss.controlLocks,
                  ~(uint32_t)(KVR_LOCK_PAUSING | KVR_LOCK_ONE_WAY | KVR_LOCK_TURN | KVR_LOCK_RETURN));
    }
    // OIL9: the crude oil collected; the lane signals replaced.
    void crudeOil() {
        ASSERT_TRUE(finish("OIL9", 40000)) << "the core holds " << coreStock(RES_OIL) << " Oil";
        EXPECT_EQ(signals2SignalBits(33, 11), 0x10);
        EXPECT_EQ(signals2SignalBits(34, 11), 0x50);
        for (uint32_t i = REFINERY; i < REFINERY + 7; i++) EXPECT_EQ(train(i)->go, 1) << "train " << i;
        ASSERT_TRUE(reach("LAN1", 130));
        EXPECT_EQ(train(IMPORT_TRAIN)->go, 0);
    }
    // LAN1: both lanes signalled by dragging, down the one and up the other,
    // until six refinery trains hold a path at once. Meanwhile the highlight
    // runs along the lanes, a tile a count.
    void lanes() {
        signalDrag(33, 12, 33, 39, 3);
        signalDrag(34, 39, 34, 12, 3);
        uint32_t ticks = 0;
        while (status("LAN1") != SCN_DONE && ticks < 20000) {
            const uint32_t before = refineryTrainsWithAPath();
            tick();
            ticks++;
            if (status("LAN1") == SCN_DONE) {
                EXPECT_GE(refineryTrainsWithAPath(), 6u);
                EXPECT_LT(before, 6u) << "done on the first tick with six";
                break;
            }
            ASSERT_LT(refineryTrainsWithAPath(), 6u) << "six with a path but still pending";
            const Signals2Tile t = signals2LaneTile(scene.scenario.hold);
            ASSERT_TRUE(lit(t.x, t.y)) << "count " << scene.scenario.hold;
            ASSERT_EQ(litTiles(), 1u);
        }
        ASSERT_EQ(status("LAN1"), SCN_DONE) << "after " << ticks << " ticks";
        printf("[ INFO ] six refinery trains held a path %u ticks after the lanes were signalled\n", ticks);
        ASSERT_TRUE(reach("SID0", 2));
        EXPECT_EQ(scene.scenario.step, 4u);
        EXPECT_EQ(scene.scenario.hold, 1u) << "the next wait counts from 0, not on from the animation";
        EXPECT_EQ(train(IMPORT_TRAIN)->go, 1);
    }
    // SID1: the branch line's back-traversable signal.
    void branchLine() {
        ASSERT_TRUE(reach("SID1", 130));
        EXPECT_EQ(scene.ss.controlLocks,
                  ~(uint32_t)(KVR_LOCK_PAUSING | KVR_LOCK_ONE_WAY | KVR_LOCK_TWO_WAY | KVR_LOCK_TURN | KVR_LOCK_RETURN));
        tick();
        EXPECT_TRUE(lit(32, 27));
        signal(32, 27);  // one-way: not it
        tick();
        EXPECT_EQ(status("SID1"), SCN_OPEN);
        EXPECT_TRUE(lit(32, 27));
        unsignal(32, 27);
        signal(32, 27, NO_FRACTION, NO_FRACTION, true);
        ASSERT_EQ(signals2SignalBits(32, 27), 0x30);
        ASSERT_TRUE(reach("FUEL", 2));
    }
    // FUEL, INT0, INT1: the refinery's Fuel in the core, the interchange signalled.
    void interchange() {
        ASSERT_TRUE(finish("FUEL", 100000)) << "the core holds " << coreStock(RES_FUEL) << " Fuel";
        ASSERT_TRUE(reach("INT0", 2));
        for (uint32_t i = EXPORTS; i < EXPORTS + 3; i++) EXPECT_EQ(train(i)->go, 1) << "train " << i;
        tick();
        EXPECT_TRUE(lit(33, 31));
        EXPECT_TRUE(lit(35, 34));
        signal(35, 34, 0x1000, 0x8000);  // facing back towards the bridge
        ASSERT_EQ(signals2SignalBits(35, 34), 0x50);
        if (signals2SignalBits(33, 31) < 0) signal(33, 31);
        ASSERT_EQ(signals2SignalBits(33, 31), 0x10);
        ASSERT_TRUE(reach("INT1", 2));
        ASSERT_TRUE(reach("EXP0", 130));
    }
};

TEST_F(Signals2, BuildsItsWorld) {
    EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_SIGNALS2);
    EXPECT_EQ(scene.ss.gameMode, 3);
    EXPECT_EQ(scene.ss.defaultTemperament, TEMPERAMENT_BALANCED);
    EXPECT_EQ(kvrMapGetHeight(&scene.map, 5, 60), 11);
    ASSERT_NE(scene.trainCore, nullptr);
    EXPECT_EQ(scene.trainCore->rect.x, 32);
    EXPECT_EQ(scene.trainCore->rect.y, 7);
    EXPECT_EQ(scene.townHall->rect.x, 30);
    EXPECT_EQ(scene.townHall->rect.y, 50);
    EXPECT_TRUE(scene.contracts.contractlessExports);
    ASSERT_EQ(scene.contracts.active.count, 1u);
    EXPECT_STREQ(static_cast<ContractInstance*>(scene.contracts.active.slots[0].v)->kind->title, "Food Import");
    ASSERT_EQ(scene.map.depositList.count, 1u);
    EXPECT_EQ(pListAt<KVRDeposit>(&scene.map.depositList, 0)->type, (uint32_t)DEPOSIT_TYPE_OIL);
    for (const char* name : {"Crude Oil Station", "Fuel Station A", "Fuel Station B", "Import Station", "Export Station"})
        EXPECT_NE(reinterpret_cast<KVRStructure*>(scnFindStation(name))->industry, nullptr) << name;
    EXPECT_EQ(reinterpret_cast<KVRStructure*>(scnFindStation("Import Station"))->industry, scene.importDock->industry);
    EXPECT_EQ(reinterpret_cast<KVRStructure*>(scnFindStation("Export Station"))->industry, scene.exportDock->industry);
    const KVRStructure* west = scene.map.structureGrid[6][4];
    ASSERT_NE(west, nullptr);
    EXPECT_NE(west->flags & KVR_STRUCT_TURNTABLE, 0u);
    EXPECT_EQ(signals2SignalBits(12, 7), 0x70) << "the jam's signal";
    EXPECT_EQ(tileWord(5, 6), 0x200012u);
    EXPECT_EQ(tileWord(13, 7), 0x200009u);
    EXPECT_EQ(tileWord(34, 39), 0x200002u);
    EXPECT_EQ(tileWord(46, 52), 0x200018u);
    EXPECT_EQ(tileWord(56, 54), 0x200006u);
    EXPECT_EQ(tileWord(33, 27), 0x200007u);
    EXPECT_EQ(tileWord(34, 34), 0x20000Au);
    EXPECT_EQ(tileWord(54, 35), 0x200004u);
    ASSERT_EQ(tutTrainCount(), 14u);
    EXPECT_EQ(train(X)->depot, west);
    EXPECT_EQ(train(Y)->depot, scene.trainCore);
    static const uint32_t VEHICLES[14] = {9, 9, 9, 7, 7, 7, 7, 7, 7, 7, 3, 10, 10, 10};
    static const uint32_t ORDERS[14] = {2, 2, 2, 5, 5, 5, 5, 5, 5, 5, 2, 2, 2, 2};
    for (uint32_t i = 0; i < 14; i++) {
        EXPECT_EQ(trainVehicleCount(train(i)), VEHICLES[i]) << "train " << i;
        EXPECT_EQ(train(i)->orders.count, ORDERS[i]) << "train " << i;
    }
    EXPECT_EQ(trainOrderAt(train(REFINERY), 1)->resourceMask, (int32_t)RES_FOOD);
    EXPECT_EQ(trainOrderAt(train(REFINERY), 1)->waiting, 0);
    EXPECT_EQ(trainOrderAt(train(REFINERY), 4)->resourceMask, (int32_t)RES_FUEL);
    EXPECT_EQ(trainOrderAt(train(EXPORTS), 1)->target,
              reinterpret_cast<KVRStructure*>(scnFindStation("Export Station")));
    // The camera over the Crude Oil Station.
    EXPECT_FLOAT_EQ(scene.camera.view.target.value.x, 9.0f);
    EXPECT_FLOAT_EQ(scene.camera.view.target.value.y, 8.0f);
    ASSERT_NE(kvrScenarioToolsWindow(), nullptr);
    tick();
    EXPECT_EQ(scene.ss.controlLocks, ~(uint32_t)KVR_LOCK_PAUSING);
}

TEST_F(Signals2, IsPlayedThroughToTheExportGoal) {
    jam();
    if (HasFatalFailure()) return;
    clearTheJam();
    if (HasFatalFailure()) return;
    oneWaySignals();
    if (HasFatalFailure()) return;
    crudeOil();
    if (HasFatalFailure()) return;
    // A save while the lanes wait for their signals resumes there: its
    // lines, its stage, its script, its objects found again.
    tick(37);
    const std::vector<std::string> before = lines();
    const uint32_t step = scene.scenario.step, hold = scene.scenario.hold;
    ASSERT_TRUE(reload());
    EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_SIGNALS2);
    EXPECT_EQ(scene.scenario.step, step);
    EXPECT_EQ(scene.scenario.hold, hold);
    EXPECT_EQ(lines(), before);
    ASSERT_NE(kvrScenarioToolsWindow(), nullptr);
    tick();
    const Signals2Tile t = signals2LaneTile(hold + 1);
    EXPECT_TRUE(lit(t.x, t.y)) << "the loaded script runs the lane highlight on";
    EXPECT_FLOAT_EQ(scene.camera.view.target.value.x, 9.0f) << "the camera goes to the Crude Oil Station";
    lanes();
    if (HasFatalFailure()) return;
    branchLine();
    if (HasFatalFailure()) return;
    interchange();
    if (HasFatalFailure()) return;
    uint32_t ticks = 0;
    while (scene.ss.gameOver == 0 && ticks < 200000) tick(), ticks++;
    ASSERT_EQ(scene.ss.gameOver, 2) << "after " << ticks << " ticks " << exportedFuel() << " Fuel exported";
    EXPECT_EQ(scene.ss.victoryOrScenario, KVR_SCENARIO_SIGNALS2);
    EXPECT_EQ(status("EXP0"), SCN_DONE);
    kvrScenariosUninit();
    kvrScenariosInit();
    EXPECT_TRUE(kvrScenarioCompleted(KVR_SCENARIO_SIGNALS2));
    printf("[ INFO ] 1080 Fuel exported %u ticks after the interchange was signalled\n", ticks);
}

// The signal checks want one kind and one direction: the player's signals
// of each kind and direction on the station end, the meeting place and the
// branch line, and which tiles stay lit.
TEST_F(Signals2, SignalChecksWantExactlyTheirBits) {
    jam();
    if (HasFatalFailure()) return;
    clearTheJam();
    if (HasFatalFailure()) return;
    struct Case {
        const char* what;
        uint16_t fx, fy;
        bool back;
        int32_t bits;
        bool met;
    };
    // (12, 7) is straight along x: the upper nibble.
    static const Case STATION_END[] = {
        {"one-way facing east", 0xF000, 0x8000, false, 0x10, true},
        {"one-way facing west", 0x1000, 0x8000, false, 0x50, false},
        {"back-traversable", NO_FRACTION, NO_FRACTION, true, 0x30, false},
        {"back-traversable facing west", 0x1000, 0x8000, true, 0x70, false},
    };
    for (const Case& c : STATION_END) {
        SCOPED_TRACE(c.what);
        if (signals2SignalBits(12, 7) >= 0) unsignal(12, 7);
        signal(12, 7, c.fx, c.fy, c.back);
        ASSERT_EQ(signals2SignalBits(12, 7), c.bits);
        tick();
        EXPECT_EQ(status("OIL5") == SCN_DONE, c.met);
        EXPECT_EQ(lit(12, 7), !c.met);
        if (c.met) break;
    }
    signal(5, 7);
    ASSERT_TRUE(reach("OIL7", 2));
    // The meeting place: each wrong tile lit alone.
    signal(17, 6, 0x4000, 0xC000);
    signal(26, 7, 0x1000, 0x8000);
    ASSERT_EQ(signals2SignalBits(17, 6), 0x05);
    ASSERT_EQ(signals2SignalBits(26, 7), 0x50);
    tick();
    EXPECT_FALSE(lit(17, 6));
    EXPECT_TRUE(lit(26, 7));
    EXPECT_EQ(litTiles(), 1u);
    signal(26, 7, 0x1000, 0x8000);  // the same kind again turns it round
    ASSERT_EQ(signals2SignalBits(26, 7), 0x10);
    unsignal(17, 6);
    signal(17, 6, 0xC000, 0x4000);
    ASSERT_EQ(signals2SignalBits(17, 6), 0x01);
    tick();
    EXPECT_TRUE(lit(17, 6));
    EXPECT_FALSE(lit(26, 7));
    EXPECT_EQ(status("OIL7"), SCN_OPEN);
    signal(17, 6, 0xC000, 0x4000);
    ASSERT_EQ(signals2SignalBits(17, 6), 0x05);
    ASSERT_TRUE(reach("OIL8", 2));
}

// The lane highlight's tile at each count, against the run it draws: down
// x = 33 from row 11, the diagonal, along row 54, round (56, 53), back along
// rows 52 and 53, up the diagonal and up x = 34 to row 11.
TEST(Signals2Lane, TheHighlightRunsAlongTheLanes) {
    struct Case {
        uint32_t hold;
        int32_t x, y;
    };
    static const Case CASES[] = {
        {0, 33, 11},   {3, 33, 11},   {4, 33, 12},   {115, 33, 39}, {116, 33, 40}, {164, 45, 52},
        {167, 45, 52}, {168, 46, 54}, {207, 55, 54}, {208, 56, 53}, {211, 56, 53}, {212, 56, 52},
        {235, 51, 52}, {236, 50, 53}, {243, 49, 53}, {244, 48, 53}, {295, 36, 41}, {296, 34, 39},
        {411, 34, 11}, {412, 33, 11}, {9999, 33, 11},
    };
    for (const Case& c : CASES) {
        const Signals2Tile t = signals2LaneTile(c.hold);
        EXPECT_EQ(t.x, c.x) << "count " << c.hold;
        EXPECT_EQ(t.y, c.y) << "count " << c.hold;
    }
    // Every step moves at most a tile or two along, or stays: the run
    // never leaves the lanes.
    for (uint32_t h = 0; h < SIGNALS2_LANE_LAST; h++) {
        const Signals2Tile a = signals2LaneTile(h), b = signals2LaneTile(h + 1);
        EXPECT_LE(abs(a.x - b.x), 2) << h;
        EXPECT_LE(abs(a.y - b.y), 2) << h;
    }
    EXPECT_EQ(signals2LaneStep(0), 1u);
    EXPECT_EQ(signals2LaneStep(410), 411u);
    EXPECT_EQ(signals2LaneStep(411), 0u);
    EXPECT_EQ(signals2LaneStep(5000), 0u) << "a count out of range starts again";
}

// The crude oil goal replaces the lane signals at (33, 11) and (34, 11)
// whatever stood there; a tile that lost its track gets no signal.
TEST_F(Signals2, TheOilGoalReplacesTheLaneSignals) {
    jam();
    if (HasFatalFailure()) return;
    clearTheJam();
    if (HasFatalFailure()) return;
    oneWaySignals();
    if (HasFatalFailure()) return;
    signal(33, 11, NO_FRACTION, NO_FRACTION, true);
    ASSERT_EQ(signals2SignalBits(33, 11), 0x30);
    const uint32_t signalsBefore = (uint32_t)scene.map.signalList.count;
    for (uint32_t i = 0; i < 3; i++) train(i)->go = 0, train(i)->mode = TRAIN_MODE_ORDERS;
    // The west lane's tile stands without track: nothing is written there.
    tutTile(34, 11, 0);
    scene.coreIndustry->stock.amount[rvtOrd(RES_OIL)] = 899999;
    tick(2);
    EXPECT_EQ(status("OIL9"), SCN_OPEN);
    scene.coreIndustry->stock.amount[rvtOrd(RES_OIL)] = 900000;
    tick();
    EXPECT_EQ(status("OIL9"), SCN_DONE);
    EXPECT_EQ(signals2SignalBits(33, 11), 0x10);
    EXPECT_EQ(signals2SignalBits(34, 11), -1);
    EXPECT_EQ(tileWord(34, 11), 0u);
    EXPECT_EQ(scene.map.structureGrid[11][34], nullptr);
    EXPECT_EQ((uint32_t)scene.map.signalList.count, signalsBefore) << "one replaced, none added";
}

TEST_F(Signals2, ExactlyTenEightyFuelExportedCompletes) {
    jam();
    if (HasFatalFailure()) return;
    clearTheJam();
    if (HasFatalFailure()) return;
    oneWaySignals();
    if (HasFatalFailure()) return;
    // Each goal given by the stash and the lines the script reads.
    scene.coreIndustry->stock.amount[rvtOrd(RES_OIL)] = 900000;
    ASSERT_TRUE(reach("LAN1", 200));
    for (uint32_t i = 0; i < 14; i++) train(i)->go = 0;
    scnMessageFind(scnKey("LAN1"))->status = SCN_DONE;
    scene.scenario.hold = 0;
    ASSERT_TRUE(reach("SID1", 200));
    signal(32, 27, NO_FRACTION, NO_FRACTION, true);
    scene.coreIndustry->stock.amount[rvtOrd(RES_FUEL)] = 6100000;
    ASSERT_TRUE(reach("INT0", 3));
    signal(33, 31);
    signal(35, 34, 0x1000, 0x8000);
    ASSERT_TRUE(reach("EXP0", 200));
    for (uint32_t i = 0; i < 14; i++) train(i)->go = 0;
    uint64_t& exported = reinterpret_cast<KVRPort*>(scene.exportDock)->exportTotals[rvtOrd(RES_FUEL)];
    exported = 1079999;
    tick(2);
    EXPECT_EQ(scene.ss.gameOver, 0);
    EXPECT_EQ(status("EXP0"), SCN_OPEN);
    exported = 1080000;
    tick();
    EXPECT_EQ(scene.ss.gameOver, 2);
    EXPECT_EQ(status("EXP0"), SCN_DONE);
}

// Saves whose world lost the tutorial's objects load and run on: the resume
// names the first one missing, in the order of its lookups.
TEST_F(Signals2, AWorldWithoutItsObjectsResumesAndSaysSo) {
    struct Case {
        const char* what;
        void (*change)();
        const char* refusal;
    };
    static const Case CASES[] = {
        {"no oil derricks", [] { dispose(&scnFindIndustryByCard(&oilDerricksCard)->primary->disposable); },
         "Missing oil derricks"},
        {"no refinery and no trains",
         [] {
             dispose(&scnFindIndustryByCard(&fuelRefineryCard)->primary->disposable);
             while (tutTrainCount()) dispose(&tutTrainAt(0)->disposable);
         },
         "Missing fuel refinery"},
        {"no Fuel Station B",
         [] { dispose(&reinterpret_cast<KVRStructure*>(scnFindStation("Fuel Station B"))->disposable); },
         "No such train station: Fuel Station B"},
        {"no Crude Oil or Export Station",
         [] {
             dispose(&reinterpret_cast<KVRStructure*>(scnFindStation("Export Station"))->disposable);
             dispose(&reinterpret_cast<KVRStructure*>(scnFindStation("Crude Oil Station"))->disposable);
         },
         "No such train station: Crude Oil Station"},
        {"no west turntable and thirteen trains",
         [] {
             dispose(&tutTrainAt(0)->disposable);  // the train it held first
             dispose(&scene.map.structureGrid[6][4]->disposable);
         },
         "Missing west turntable"},
        {"thirteen trains", [] { dispose(&tutTrainAt(13)->disposable); }, "Missing trains"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        if (!disposableIsLive(&scene.disposable)) kvrScenarioBeginSignals2(KVR_SCENARIO_SIGNALS2, false);
        c.change();
        const std::string printed = resumedWithout();
        EXPECT_NE(printed.find(std::string("runs on without its objects")), std::string::npos) << printed;
        EXPECT_NE(printed.find(c.refusal), std::string::npos) << printed;
        ASSERT_TRUE(disposableIsLive(&scene.disposable));
        // Its script waits and says so.
        tick(2);
        EXPECT_EQ(hint(), "The tutorial's trains or buildings are gone. Start the tutorial again to continue.");
        EXPECT_EQ(scene.ss.gameOver, 0);
        dispose(&scene.disposable);
    }
    kvrScenarioBeginSignals2(KVR_SCENARIO_SIGNALS2, false);
    EXPECT_TRUE(reload());
    tick(2);
    EXPECT_EQ(hint(), "");
}

// What the player removes of the tutorial through the commands it accepts,
// a station demolished or a train deleted in the core, leaves a game whose
// save loads: the tutorial runs on, says what is gone, and that game's own
// save loads in turn.
TEST_F(Signals2, APieceThePlayerRemovedLeavesASaveThatLoads) {
    ASSERT_TRUE(reach("OIL1", 2));
    pressArrows();
    if (HasFatalFailure()) return;
    tick(30);
    const std::string gone = "The tutorial's trains or buildings are gone. Start the tutorial again to continue.";
    const KVRRect a = reinterpret_cast<KVRStructure*>(scnFindStation("Fuel Station A"))->rect;
    kvrNetAction(&ZEF_TYPE_NetDestroy,
                 NetDestroy{KVRCursor{a.x, a.y, 0x8000, 0x8000}, KVRCursor{a.x + a.w - 1, a.y + a.h - 1, 0x8000, 0x8000}});
    TRY {
        scnFindStation("Fuel Station A");
        ADD_FAILURE() << "the demolition was refused";
    } CATCH(EXC_ARGUMENT) {
    } END_TRY
    std::string printed = resumedWithout();
    EXPECT_NE(printed.find("No such train station: Fuel Station A"), std::string::npos) << printed;
    tick(300);
    EXPECT_EQ(hint(), gone);
    EXPECT_EQ(scene.ss.gameOver, 0);
    resumedWithout();
    tick(300);
    EXPECT_EQ(hint(), gone);

    // From the start again: a train deleted while it stands in the core.
    dispose(&scene.disposable);
    kvrScenarioBeginSignals2(KVR_SCENARIO_SIGNALS2, false);
    Train* parked = nullptr;
    for (uint32_t i = 0; i < tutTrainCount() && !parked; i++)
        if (train(i)->depot == scene.trainCore && !train(i)->path) parked = train(i);
    ASSERT_NE(parked, nullptr);
    const uint32_t trains = tutTrainCount();
    kvrNetAction(&ZEF_TYPE_NetDelVehicles, NetDelVehicles{parked->id, 0, true});
    ASSERT_EQ(tutTrainCount(), trains - 1) << "the deletion was refused";
    printed = resumedWithout();
    EXPECT_NE(printed.find("Missing trains"), std::string::npos) << printed;
    tick(300);
    EXPECT_EQ(hint(), gone);
    EXPECT_EQ(scene.ss.gameOver, 0);
    resumedWithout();
}

}  // namespace
