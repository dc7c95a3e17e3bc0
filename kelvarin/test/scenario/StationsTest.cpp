// The Stations tutorial played through as its lines ask, the player's actions
// given as the commands the rail tool, the station window and the orders
// panel issue: its world, the main platform's checks and repairs, the mine,
// the network and the later platforms appearing, the repairs that wait for
// a train, a paused game or someone's building, a save in the middle that
// resumes, the saves that the resume refuses, and 900 Ore exported.
#include <stdio.h>

#include <string>
#include <vector>

#include "MapGen.h"
#include "Paths.h"
#include "SceneFixture.h"
#include "TutorialGame.h"
#include "SmallGame.h"
#include "gui/Button.h"
#include "gui/Window.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioState.h"
#include "scenario/TutorialShared.h"
#include "structures/Industry.h"
#include "structures/IronOreMine.h"
#include "structures/Port.h"
#include "structures/Signal.h"
#include "structures/Structure.h"
#include "structures/TrainCore.h"
#include "structures/TrainStation.h"
#include "structures/Turntable.h"
#include "tool/CoreTools.h"
#include "tool/Destruction.h"
#include "tool/RailConstruction.h"
#include "tool/ScenarioTools.h"
#include "tool/StructureBuild.h"
#include "tool/SystemTools.h"
#include "vehicles/Train.h"
#include "vehicles/TrainActions.h"
#include "vehicles/TrainUI.h"

namespace {

using scenetest::SceneGame;

enum : uint32_t { SUPPLY, PLATFORM, EXPORT };
constexpr uint32_t ALL_BUT_PAUSING = ~(uint32_t)KVR_LOCK_PAUSING;
const std::string MULTIPLE = "There are multiple buildings in the station area. Destroy this.";
const std::string TOO_LONG = "The station is too long. Remove the superfluous tiles.";
const std::string PAUSED = "The game is paused. Unpause it so that the tutorial can build what comes next.";
const std::string TRAIN_IN_WAY = "A train is in the way of what the tutorial builds here. Wait for it to move on.";
const std::string BUILDING_IN_WAY = "A building is in the way of what the tutorial builds here. Destroy this.";

class Stations : public tutorialtest::TutorialGame {
protected:
    void SetUp() override {
        SceneGame::SetUp();
        kvrScenarioBeginStations(KVR_SCENARIO_STATIONS, false);
    }
    // One frame as the scene runs it, without drawing: the highlights
    // cleared, a tick unless paused, then the script (also while paused).
    void step(uint32_t n = 1) {
        for (uint32_t i = 0; i < n; i++) {
            kvrScenarioHighlightsClear();
            if (!scene.ss.paused) sceneTick();
            if (scene.scenario.frameCallback) scene.scenario.frameCallback(&scene.scenario);
        }
    }
    bool reach(ScnKey key, uint32_t limit = 400) {
        for (uint32_t i = 0; i < limit && !line(key); i++) step();
        return line(key) != nullptr;
    }
    Train* train(uint32_t i) { return tutTrainAt(i); }
    KVRStructure* at(int32_t x, int32_t y) { return scene.map.structureGrid[y][x]; }
    KVRTrainStation* stationAt(int32_t x, int32_t y) {
        return tutIsStation(at(x, y)) ? reinterpret_cast<KVRTrainStation*>(at(x, y)) : nullptr;
    }
    KVRStructure* mine() {
        KVRIndustry* i = scnFindIndustryByCard(&ironOreMineCard);
        return i ? i->primary : nullptr;
    }
    bool framedTiles(int32_t x, int32_t y, int32_t w, int32_t h) {
        const PList* l = &scene.scenario.worldHighlights;
        for (size_t i = 0; i < l->count; i++) {
            const ScenarioRect* r = pListAt<ScenarioRect>(l, i);
            if (r->x == x && r->y == y && r->w == w && r->h == h) return true;
        }
        return false;
    }
    bool framedOnMap(const KVRStructure* s) { return s && framedTiles(s->rect.x, s->rect.y, s->rect.w, s->rect.h); }
    size_t mapFrames() { return scene.scenario.worldHighlights.count; }

    // ---- the player's actions ----
    void press(Component* in, const char* name) {
        Component* c = scnFindChild(in, name);
        ASSERT_NE(c, nullptr) << name;
        Button* b = reinterpret_cast<Button*>(c);
        if (b->action) b->action(b);
        else reinterpret_cast<ToggleButton*>(c)->toggle(b);
    }
    // The rail tool's station mode released with the footprint starting at
    // (x, y) along x; connection: the station it extends or the building.
    void buildStation(int32_t x, int32_t y, uint8_t length, uint32_t connection = 0) {
        for (int32_t cx = x - length; cx <= x + length; cx++) {
            const KVRCursor c{cx, y, 0x8000, 0x8000};
            const KVRRect r = structureBuildRectAt(c, 1, length, 0);
            if (r.x == x && r.y == y) {
                kvrNetAction(&ZEF_TYPE_NetRBTrainStation, NetRBTrainStation{c, connection, length, false, false, false});
                return;
            }
        }
        ADD_FAILURE() << "no cursor places a station at " << x << " " << y;
    }
    void destroyTiles(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        kvrNetAction(&ZEF_TYPE_NetDestroy,
                     NetDestroy{KVRCursor{x0, y0, 0x8000, 0x8000}, KVRCursor{x1, y1, 0x8000, 0x8000}});
    }
    void pause(bool on) { kvrNetAction(&ZEF_TYPE_NetPause, NetPause{(uint8_t)on}); }
    void openOrders(uint32_t i) {
        kvrTrainUIShow(train(i));
        ASSERT_NE(tutTrainWindow(train(i)), nullptr);
        press(tutTrainWindow(train(i)), "OrdersButton");
        ASSERT_NE(tutOrdersWindow(train(i)), nullptr);
    }
    // What the Go To tool sends on a release over a building.
    void order(uint32_t i, const KVRStructure* target, int8_t mode, int8_t resource = -1) {
        const Train* t = train(i);
        kvrNetAction(&ZEF_TYPE_NetOrderCreate, NetOrderCreate{t->id, t->selectedOrder, target->id, mode, resource,
                                                              3, 255, false, 0, false});
    }
    void resetOrders(uint32_t i) { press(tutOrdersWindow(train(i)), "ResetButton"); }
    void closeTool() {
        if (scene.tool) dispose(scene.tool);
    }

    // ---- the lessons ----
    // TRC0 and TRC1: the Train Core's window and its train list.
    void trainCore() {
        ASSERT_TRUE(reach("TRC0", 2));
        step();
        EXPECT_EQ(status("TRC0"), SCN_OPEN);
        EXPECT_TRUE(framedOnMap(scene.trainCore));
        EXPECT_EQ(scene.ss.controlLocks, ALL_BUT_PAUSING);
        kvrCoreWindowShow();
        ASSERT_NE(ctWindow(), nullptr);
        ASSERT_TRUE(reach("TRC1", 2));
        EXPECT_EQ(status("TRC0"), SCN_DONE);
        step(250);
        EXPECT_EQ(line("STA0"), nullptr) << "TRC1 runs 300 frames";
        ASSERT_TRUE(reach("STA0", 60));
        EXPECT_EQ(status("TRC1"), SCN_INFO);
    }
    // STA0: a 12-tile station, first built one tile too long and truncated.
    void mainPlatform() {
        step();
        EXPECT_TRUE(framedTiles(30, 32, 12, 1)) << "the area";
        EXPECT_EQ(scene.ss.controlLocks, ALL_BUT_PAUSING & ~(uint32_t)(KVR_LOCK_TRACK | KVR_LOCK_DESTROY));
        buildStation(30, 32, 13);
        ASSERT_NE(stationAt(30, 32), nullptr);
        step();
        EXPECT_EQ(hint(), TOO_LONG);
        EXPECT_TRUE(framedTiles(42, 32, 1, 1));
        EXPECT_EQ(mapFrames(), 1u) << "only the superfluous tile";
        // The Remove toggle over the last tile.
        kvrNetAction(&ZEF_TYPE_NetRBTrunc, NetRBTrunc{reinterpret_cast<KVRStructure*>(stationAt(30, 32))->id,
                                                      Rectangle{42, 32, 1, 1}, true, false});
        ASSERT_EQ(stationAt(30, 32)->length, 12);
        ASSERT_TRUE(reach("STA1", 2));
        EXPECT_EQ(status("STA0"), SCN_DONE);
        EXPECT_EQ(scene.ss.controlLocks, ALL_BUT_PAUSING) << "track and demolition lock again";
        EXPECT_EQ(mine(), nullptr) << "not before STA1 has run";
        ASSERT_TRUE(reach("STA2", 260));
    }
    // STA2 and STA3: the mine appears, the platform is clicked and reconnected.
    void reconnect() {
        ASSERT_NE(mine(), nullptr);
        EXPECT_EQ(mine()->rect.x, 43);
        EXPECT_EQ(mine()->rect.y, 30);
        EXPECT_EQ(scene.map.tiles[32][28] & 0xFFu, 0x01u);
        EXPECT_EQ(kvrTileContent(scene.map.tiles[32][28]), (uint32_t)SIGNAL_TILE_CONTENT);
        EXPECT_EQ((scene.map.tiles[32][28] >> 8) & 0xFF, 0x10u) << "its signal";
        EXPECT_EQ(scene.map.tiles[32][29], 0x200011u);
        EXPECT_EQ(scene.map.tiles[33][29], 0x200008u);
        KVRTrainStation* platform = stationAt(30, 32);
        step();
        EXPECT_TRUE(framedOnMap(reinterpret_cast<KVRStructure*>(platform)));
        stationSelect(platform);
        ASSERT_NE(platform->window, nullptr);
        ASSERT_TRUE(reach("STA3", 2));
        step();
        EXPECT_EQ(scene.ss.controlLocks, ALL_BUT_PAUSING & ~(uint32_t)KVR_LOCK_CONNECTIONS);
        press(platform->window, "ReconnectButton");
        ASSERT_EQ(platform->reconnecting, 1);
        step();
        EXPECT_TRUE(framedOnMap(mine())) << "in reconnect mode: the mine";
        kvrNetAction(&ZEF_TYPE_NetTSReconnect,
                     NetTSReconnect{reinterpret_cast<KVRStructure*>(platform)->id, mine()->id, Point{43, 30}});
        closeTool();
        ASSERT_EQ(reinterpret_cast<KVRStructure*>(platform)->industry, mine()->industry);
        ASSERT_TRUE(reach("MUL0", 2));
        EXPECT_EQ(status("STA3"), SCN_DONE);
        EXPECT_EQ(scene.scenario.step, 4u);
        // The network and the supply train's orders.
        EXPECT_EQ(scene.map.tiles[27][26], 0x200020u);
        EXPECT_EQ(scene.map.tiles[33][42], 0x200014u);
        EXPECT_EQ(scene.map.tiles[40][49], 0x200001u) << "the diagonal's last corner is written over";
        EXPECT_EQ(kvrTileContent(scene.map.tiles[41][40]), 0u) << "the waypoint's tile stays free";
        EXPECT_EQ((scene.map.tiles[28][36] >> 8) & 0xFF, 0x50u);
        EXPECT_EQ(at(36, 28)->flags, (uint32_t)SIGNAL_FLAGS);
        const Train* supply = train(SUPPLY);
        ASSERT_EQ(supply->orders.count, 5u);
        EXPECT_EQ(trainOrderAt(supply, 0)->resourceMask, (int32_t)RES_FOOD);
        EXPECT_EQ(trainOrderAt(supply, 1)->resourceMask, (int32_t)RES_FUEL);
        EXPECT_EQ(trainOrderAt(supply, 2)->target, mine());
        EXPECT_EQ(trainOrderAt(supply, 3)->loadingMode, 1);
        EXPECT_EQ(trainOrderAt(supply, 3)->waiting, 10);
        EXPECT_EQ(trainOrderAt(supply, 4)->target, scene.trainCore);
        EXPECT_EQ(supply->go, 1);
    }
    // MUL0 to MUL5: the second platform and the platform train's orders.
    void secondPlatform() {
        ASSERT_TRUE(reach("MUL3", 320));
        KVRTrainStation* second = stationAt(30, 33);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->length, 12);
        EXPECT_EQ(reinterpret_cast<KVRStructure*>(second)->industry, mine()->industry);
        EXPECT_EQ(status("MUL0"), SCN_OPEN) << "left open";
        EXPECT_EQ(scene.ss.controlLocks, ALL_BUT_PAUSING & ~(uint32_t)KVR_LOCK_ORDERS);
        openOrders(PLATFORM);
        if (HasFatalFailure()) return;
        // A load at the mine's platform is not a load at the mine building.
        order(PLATFORM, reinterpret_cast<KVRStructure*>(stationAt(30, 32)), 1);
        step();
        EXPECT_EQ(status("MUL4"), SCN_OPEN);
        EXPECT_TRUE(framedOnMap(mine()));
        resetOrders(PLATFORM);
        order(PLATFORM, mine(), 1);
        step();
        EXPECT_EQ(status("MUL4"), SCN_DONE);
        EXPECT_EQ(status("MUL5"), SCN_OPEN);
        order(PLATFORM, scene.trainCore, 2);
        ASSERT_TRUE(reach("SPD0", 2));
        EXPECT_EQ(status("MUL3"), SCN_DONE);
        EXPECT_EQ(train(PLATFORM)->go, 1);
        closeTool();
    }
    // SPD0 to WAY3: the high-speed platform, the waypoint, the Export Train.
    void waypoint() {
        ASSERT_TRUE(reach("SPD1", 260));
        KVRTrainStation* fast = stationAt(53, 28);
        ASSERT_NE(fast, nullptr);
        EXPECT_EQ(fast->length, 12);
        EXPECT_EQ(fast->stationFlags, TS_VERTICAL | TS_HIGH_SPEED);
        EXPECT_EQ(reinterpret_cast<KVRStructure*>(fast)->industry, scene.exportDock->industry);
        step();
        EXPECT_TRUE(framedOnMap(reinterpret_cast<KVRStructure*>(fast)));
        EXPECT_EQ(status("SPD1"), SCN_TIP);
        ASSERT_TRUE(reach("WAY0", 260));
        KVRTrainStation* way = stationAt(40, 41);
        ASSERT_NE(way, nullptr);
        EXPECT_EQ(way->length, 1);
        openOrders(EXPORT);
        if (HasFatalFailure()) return;
        // Any resource is not Ore.
        order(EXPORT, scene.trainCore, 1);
        step();
        EXPECT_EQ(status("WAY1"), SCN_OPEN);
        resetOrders(EXPORT);
        order(EXPORT, scene.trainCore, 1, (int8_t)rvtOrd(RES_ORE));
        order(EXPORT, reinterpret_cast<KVRStructure*>(way), 0);
        step();
        EXPECT_EQ(status("WAY2"), SCN_DONE);
        EXPECT_TRUE(framedOnMap(scene.exportDock));
        // The high-speed platform belongs to the dock's industry.
        order(EXPORT, reinterpret_cast<KVRStructure*>(fast), 2);
        ASSERT_TRUE(reach("FINL", 2));
        EXPECT_EQ(status("WAY0"), SCN_DONE);
        EXPECT_EQ(train(EXPORT)->go, 1);
        closeTool();
    }
    bool reload() {
        std::vector<uint8_t> save = smallgame::savedBytes();
        InputStream in = memoryInputStream(save.size(), save.data());
        return sceneLoadStream(&in, "stations");
    }
    // Runs until the train stands on a tile of the rectangle; false after limit ticks.
    bool trainOn(KVRRect r, uint32_t limit) {
        for (uint32_t i = 0; i < limit; i++) {
            if (tsTrainOn(r)) return true;
            step();
        }
        return tsTrainOn(r);
    }
};

TEST_F(Stations, BuildsItsWorld) {
    EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_STATIONS);
    EXPECT_EQ(scene.ss.gameMode, 3);
    EXPECT_EQ(scene.ss.pauseMode, 1);
    EXPECT_EQ(scene.ss.defaultTemperament, TEMPERAMENT_BALANCED);
    EXPECT_EQ(kvrMapGetHeight(&scene.map, 5, 60), 11);
    ASSERT_NE(scene.trainCore, nullptr);
    EXPECT_EQ(scene.trainCore->rect.x, 24);
    EXPECT_EQ(scene.trainCore->rect.y, 30);
    EXPECT_EQ(reinterpret_cast<KVRTrainCore*>(scene.trainCore)->orientation, 1);
    ASSERT_NE(scene.townHall, nullptr);
    EXPECT_EQ(scene.townHall->rect.x, 31);
    EXPECT_EQ(scene.townHall->rect.y, 47);
    ASSERT_EQ(scene.map.depositList.count, 1u);
    EXPECT_EQ(pListAt<KVRDeposit>(&scene.map.depositList, 0)->x, 44);
    EXPECT_EQ(pListAt<KVRDeposit>(&scene.map.depositList, 0)->type, (uint32_t)DEPOSIT_TYPE_ORE);
    EXPECT_EQ(mine(), nullptr) << "the mine comes with its lesson";
    static const std::vector<uint32_t> HOPPERS(19, RVT_HOPPER);
    std::vector<uint32_t> consists[3] = {{RVT_MAMUT, RVT_REEFER_TINY, RVT_TANKER_SMALL},
                                         {RVT_MAMUT, RVT_HOPPER_SMALL},
                                         {RVT_MAMUT, RVT_HOPPER_SMALL}};
    ASSERT_EQ(tutTrainCount(), 3u);
    for (uint32_t i = 0; i < 3; i++) {
        consists[i].insert(consists[i].end(), HOPPERS.begin(), HOPPERS.end());
        std::vector<uint32_t> types;
        for (uint32_t v = 0; v < trainVehicleCount(train(i)); v++) types.push_back(trainVehicleAt(train(i), v)->type);
        EXPECT_EQ(types, consists[i]) << "train " << i;
        EXPECT_EQ(train(i)->orders.count, 0u);
        EXPECT_EQ(train(i)->depot, scene.trainCore);
    }
    EXPECT_EQ(scene.scenario.frameCallback != nullptr, true) << "the script runs per frame";
    ASSERT_NE(kvrScenarioToolsWindow(), nullptr);
    EXPECT_EQ(kvrScenarioToolsWindow()->anchor, reinterpret_cast<Component*>(scene.statusBar));
}

TEST_F(Stations, IsPlayedThroughToTheExport) {
    trainCore();
    if (HasFatalFailure()) return;
    mainPlatform();
    if (HasFatalFailure()) return;
    reconnect();
    if (HasFatalFailure()) return;
    secondPlatform();
    if (HasFatalFailure()) return;
    // A save between two lessons resumes there: its lines, its stage, its
    // script, its platforms found again on the grid.
    const std::vector<std::string> before = lines();
    const uint32_t supplyID = train(SUPPLY)->id;
    ASSERT_TRUE(reload());
    EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_STATIONS);
    EXPECT_EQ(scene.scenario.step, 4u);
    EXPECT_EQ(lines(), before);
    EXPECT_EQ(train(SUPPLY)->id, supplyID);
    EXPECT_NE(scene.scenario.frameCallback, nullptr);
    ASSERT_NE(kvrScenarioToolsWindow(), nullptr);
    const size_t structures = scene.structureIDs.objects.count;
    step();
    EXPECT_EQ(scene.structureIDs.objects.count, structures) << "nothing is built twice";
    waypoint();
    if (HasFatalFailure()) return;
    // The three trains run until 900 Ore have left through the dock.
    const KVRPort* dock = reinterpret_cast<const KVRPort*>(scene.exportDock);
    uint32_t frames = 0;
    const uint32_t LIMIT = 60 * 60 * 60;
    while (scene.ss.gameOver == 0 && frames < LIMIT) {
        step();
        frames++;
    }
    ASSERT_EQ(scene.ss.gameOver, 2) << "after " << frames << " frames the dock exported "
                                    << dock->exportTotals[rvtOrd(RES_ORE)] << " Ore";
    EXPECT_EQ(scene.ss.victoryOrScenario, KVR_SCENARIO_STATIONS);
    EXPECT_EQ(status("FINL"), SCN_GOAL);
    kvrScenariosUninit();
    kvrScenariosInit();
    EXPECT_TRUE(kvrScenarioCompleted(KVR_SCENARIO_STATIONS));
    step(10);
    EXPECT_EQ(scene.ss.gameOver, 2);
    printf("[ INFO ] 900 Ore exported %u frames after the Export Train was sent\n", frames);
}

// The main platform's area read as STA0 reads it: each case builds its
// stations (start, length, the station it extends) and expects the hint
// and the one frame.
TEST_F(Stations, TheMainPlatformAreaIsChecked) {
    trainCore();
    if (HasFatalFailure()) return;
    struct Build {
        int32_t x;
        uint8_t length;
    };
    struct Case {
        const char* what;
        std::vector<Build> builds;
        std::string hint;
        ScenarioRect frame;
        bool done;
        int32_t turntable = -1;  // x of a turntable in the row, or -1
    };
    const Case CASES[] = {
        {"nothing yet", {}, "", {30, 32, 12, 1}, false},
        {"one tile too far west", {{29, 12}}, "", {30, 32, 12, 1}, false},
        {"one tile too long", {{30, 13}}, TOO_LONG, {42, 32, 1, 1}, false},
        {"too long at both ends", {{28, 15}}, TOO_LONG, {28, 32, 1, 1}, false},
        {"two stations meeting", {{30, 6}, {36, 6}}, MULTIPLE, {36, 32, 6, 1}, false},
        {"two stations, the end free", {{30, 4}, {35, 4}}, MULTIPLE, {35, 32, 4, 1}, false},
        {"short of the end", {{30, 11}}, "", {30, 32, 12, 1}, false},
        // Not a station, yet in the way as much: pointed at like one.
        {"a turntable in the area", {{30, 5}}, MULTIPLE, {37, 32, 1, 1}, false, 37},
        {"a turntable at the end", {{30, 11}}, MULTIPLE, {41, 32, 1, 1}, false, 41},
        {"exactly the area", {{30, 12}}, "", {0, 0, 0, 0}, true},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        destroyTiles(26, 32, 45, 32);
        ASSERT_EQ(stationAt(30, 32), nullptr);
        for (const Build& b : c.builds) buildStation(b.x, 32, b.length);
        if (c.turntable >= 0) kvrTurntableNewL(LOC, c.turntable, 32, 0);
        step();
        EXPECT_EQ(hint(), c.hint);
        if (c.done) {
            EXPECT_EQ(status("STA0"), SCN_DONE);
            break;
        }
        EXPECT_EQ(status("STA0"), SCN_OPEN);
        EXPECT_TRUE(framedTiles(c.frame.x, c.frame.y, c.frame.w, c.frame.h));
        EXPECT_EQ(scene.ss.controlLocks & (KVR_LOCK_TRACK | KVR_LOCK_DESTROY), 0u);
    }
}

// Once STA0 is met the script keeps the main platform whole itself, but
// only over ground it may clear: it waits while the game is paused, while a
// train stands in the area and while someone's building is in it.
TEST_F(Stations, RepairsWaitForTrainsPausesAndBuildings) {
    trainCore();
    if (HasFatalFailure()) return;
    mainPlatform();
    if (HasFatalFailure()) return;
    // Demolished: built again in the next frame, unlinked.
    destroyTiles(30, 32, 41, 32);
    ASSERT_EQ(stationAt(30, 32), nullptr);
    step();
    ASSERT_NE(stationAt(30, 32), nullptr);
    EXPECT_EQ(stationAt(30, 32)->length, 12);

    // Paused: nothing changes until the game runs again; the lines still count.
    destroyTiles(30, 32, 41, 32);
    pause(true);
    ASSERT_EQ(scene.ss.paused, 1);
    step(3);
    EXPECT_EQ(stationAt(30, 32), nullptr);
    EXPECT_EQ(hint(), PAUSED);
    pause(false);
    step();
    ASSERT_NE(stationAt(30, 32), nullptr);
    EXPECT_EQ(hint(), "");

    // Someone's turntable in the area: left standing, framed, demolition open.
    ASSERT_TRUE(reach("STA2", 260));
    reconnect();
    if (HasFatalFailure()) return;
    destroyTiles(30, 32, 41, 32);
    KVRTurntable* table = kvrTurntableNewL(LOC, 35, 32, 0);
    step();
    EXPECT_EQ(stationAt(30, 32), nullptr);
    EXPECT_EQ(at(35, 32), &table->depot.base);
    EXPECT_EQ(hint(), BUILDING_IN_WAY);
    EXPECT_TRUE(framedOnMap(&table->depot.base));
    EXPECT_EQ(scene.ss.controlLocks & KVR_LOCK_DESTROY, 0u);
    destroyTiles(35, 32, 35, 32);
    ASSERT_EQ(at(35, 32), nullptr);
    step();
    ASSERT_NE(stationAt(30, 32), nullptr);
    // Once reconnected, a rebuilt platform serves the mine again.
    EXPECT_EQ(status("STA3"), SCN_DONE);
    EXPECT_EQ(reinterpret_cast<KVRStructure*>(stationAt(30, 32))->industry, mine()->industry);

    // A train standing on the platform: a free end cut off is laid again by
    // lengthening what is left, so that nothing under the train goes.
    KVRTrainStation* platform = stationAt(30, 32);
    const KVRRect area{30, 32, 12, 1};
    bool standing = false;
    for (uint32_t i = 0; i < 6000 && !standing; i++) {
        step();
        standing = tsTrainOn(area) && train(SUPPLY)->speed == 0 && !tsTrainOn(KVRRect{41, 32, 1, 1});
    }
    ASSERT_TRUE(standing) << "the supply train never stood on the platform clear of its east end";
    kvrNetAction(&ZEF_TYPE_NetRBTrunc, NetRBTrunc{reinterpret_cast<KVRStructure*>(platform)->id,
                                                  Rectangle{41, 32, 1, 1}, true, false});
    ASSERT_EQ(platform->length, 11);
    const size_t before = scene.structureIDs.objects.count;
    step();
    EXPECT_EQ(stationAt(30, 32), platform) << "the same station, lengthened";
    EXPECT_EQ(platform->length, 12);
    EXPECT_EQ(scene.structureIDs.objects.count, before);
    EXPECT_EQ(reinterpret_cast<KVRStructure*>(platform)->industry, mine()->industry);

    // Cut again and a turntable where the end was: only a new station would
    // do, and that would demolish the one under the train. It waits.
    standing = tsTrainOn(area) && train(SUPPLY)->speed == 0;
    for (uint32_t i = 0; i < 6000 && !standing; i++) {
        step();
        standing = tsTrainOn(area) && train(SUPPLY)->speed == 0 && !tsTrainOn(KVRRect{41, 32, 1, 1});
    }
    ASSERT_TRUE(standing);
    kvrNetAction(&ZEF_TYPE_NetRBTrunc, NetRBTrunc{reinterpret_cast<KVRStructure*>(platform)->id,
                                                  Rectangle{41, 32, 1, 1}, true, false});
    ASSERT_EQ(platform->length, 11);
    KVRTurntable* end = kvrTurntableNewL(LOC, 41, 32, 0);
    step();
    ASSERT_TRUE(tsTrainOn(area)) << "the train left within the frame";
    EXPECT_EQ(hint(), TRAIN_IN_WAY);
    EXPECT_EQ(stationAt(30, 32), platform);
    EXPECT_EQ(at(41, 32), &end->depot.base);
    dispose(&end->depot.base.disposable);
    step();
    EXPECT_EQ(stationAt(30, 32), platform);
    EXPECT_EQ(platform->length, 12);
}

// The network and the second platform wait for what stands in their way.
TEST_F(Stations, BuildingsInTheWayAreLeftToThePlayer) {
    trainCore();
    if (HasFatalFailure()) return;
    // A station on row 28 while track building is open.
    buildStation(31, 28, 3);
    KVRTrainStation* stray = stationAt(31, 28);
    ASSERT_NE(stray, nullptr);
    mainPlatform();
    if (HasFatalFailure()) return;
    ASSERT_NE(mine(), nullptr);
    KVRTrainStation* platform = stationAt(30, 32);
    stationSelect(platform);
    press(platform->window, "ReconnectButton");
    kvrNetAction(&ZEF_TYPE_NetTSReconnect,
                 NetTSReconnect{reinterpret_cast<KVRStructure*>(platform)->id, mine()->id, Point{43, 30}});
    closeTool();
    step(3);
    EXPECT_EQ(scene.scenario.step, 0u) << "the network waits";
    EXPECT_EQ(line("MUL0"), nullptr);
    EXPECT_EQ(stationAt(31, 28), stray);
    EXPECT_EQ(kvrTileContent(scene.map.tiles[27][30]), 0u) << "nothing of it laid";
    EXPECT_EQ(train(SUPPLY)->orders.count, 0u);
    EXPECT_EQ(hint(), BUILDING_IN_WAY);
    EXPECT_TRUE(framedOnMap(reinterpret_cast<KVRStructure*>(stray)));
    destroyTiles(31, 28, 31, 28);
    ASSERT_EQ(stationAt(31, 28), nullptr);
    ASSERT_TRUE(reach("MUL0", 2));
    EXPECT_EQ(scene.scenario.step, 4u);
    EXPECT_EQ(scene.map.tiles[28][31], 0x200001u);

    // The second platform likewise: a turntable in its row stays until
    // the player demolishes it.
    KVRTurntable* table = kvrTurntableNewL(LOC, 35, 33, 0);
    step(310);
    EXPECT_EQ(line("MUL3"), nullptr);
    EXPECT_EQ(stationAt(30, 33), nullptr);
    EXPECT_EQ(at(35, 33), &table->depot.base);
    EXPECT_EQ(hint(), BUILDING_IN_WAY);
    EXPECT_TRUE(framedOnMap(&table->depot.base));
    EXPECT_EQ(scene.ss.controlLocks & KVR_LOCK_DESTROY, 0u);
    destroyTiles(35, 33, 35, 33);
    ASSERT_TRUE(reach("MUL3", 2));
    ASSERT_NE(stationAt(30, 33), nullptr);
    EXPECT_EQ(stationAt(30, 33)->length, 12);
    EXPECT_EQ(at(35, 33), at(30, 33));
    EXPECT_EQ(at(30, 33)->industry, mine()->industry);
}

TEST_F(Stations, ExactlyNineHundredOreCompletes) {
    trainCore();
    if (HasFatalFailure()) return;
    mainPlatform();
    if (HasFatalFailure()) return;
    reconnect();
    if (HasFatalFailure()) return;
    secondPlatform();
    if (HasFatalFailure()) return;
    waypoint();
    if (HasFatalFailure()) return;
    for (uint32_t i = 0; i < 3; i++) train(i)->go = 0;
    uint64_t& ore = reinterpret_cast<KVRPort*>(scene.exportDock)->exportTotals[rvtOrd(RES_ORE)];
    ore = 899999;
    step(2);
    EXPECT_EQ(scene.ss.gameOver, 0);
    EXPECT_EQ(status("FINL"), SCN_OPEN);
    ore = 900000;
    step();
    EXPECT_EQ(scene.ss.gameOver, 2);
    EXPECT_EQ(status("FINL"), SCN_GOAL);
}

// Saves whose world lost the tutorial's trains load and run on: the resume
// names what is missing.
TEST_F(Stations, AWorldWithoutItsTrainsResumesAndSaysSo) {
    struct Case {
        const char* what;
        void (*change)();
        const char* refusal;  // null: the load resumes
    };
    static const Case CASES[] = {
        {"two trains", [] { dispose(&tutTrainAt(2)->disposable); }, "Missing Export Train"},
        {"no trains",
         [] {
             while (tutTrainCount()) dispose(&tutTrainAt(0)->disposable);
         },
         "Missing Export Train"},
        {"the first train gone, a fourth built",
         [] {
             dispose(&tutTrainAt(0)->disposable);
             tutTrain(scene.trainCore, 1, {{RVT_MAMUT, 1}});
         },
         nullptr},
        {"no mine, no platforms yet", [] {}, nullptr},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        if (!disposableIsLive(&scene.disposable)) kvrScenarioBeginStations(KVR_SCENARIO_STATIONS, false);
        c.change();
        if (!c.refusal) {
            EXPECT_TRUE(reload());
            EXPECT_EQ(tutTrainCount(), 3u);
            dispose(&scene.disposable);
            continue;
        }
        const std::string printed = resumedWithout();
        EXPECT_NE(printed.find(std::string("runs on without its objects")), std::string::npos) << printed;
        EXPECT_NE(printed.find(c.refusal), std::string::npos) << printed;
        ASSERT_TRUE(disposableIsLive(&scene.disposable));
        EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_STATIONS);
        step(2);
        EXPECT_EQ(scene.ss.gameOver, 0);
        dispose(&scene.disposable);
    }
}

}  // namespace
