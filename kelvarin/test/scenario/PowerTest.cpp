// The Electric power tutorial played through as its lines ask, with the
// windows opened by their toolbar buttons and the game changed by the
// commands the player's tools issue: its world, the pauses, the slider, the
// wind farm and the Wind Station beside it, the electrified track, the dam,
// the power monitor and the slider back at full; a save on the way that
// resumes; the loads it refuses; and where the Wind Station goes at the
// edges of the map.
#include <stdio.h>

#include <string>
#include <vector>

#include "KVRNet.h"
#include "SceneFixture.h"
#include "TutorialGame.h"
#include "SmallGame.h"
#include "cards/Cards.h"
#include "gui/Button.h"
#include "gui/Window.h"
#include "scenario/Power.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioState.h"
#include "structures/Dam.h"
#include "structures/Industry.h"
#include "structures/PlasticsPlant.h"
#include "structures/TownHall.h"
#include "structures/TrainCore.h"
#include "structures/TrainStation.h"
#include "structures/Turntable.h"
#include "structures/WindFarm.h"
#include "tool/CoreTools.h"
#include "tool/PowerTools.h"
#include "tool/RailConstruction.h"
#include "tool/ScenarioTools.h"
#include "tool/StructureBuild.h"
#include "tool/SystemTools.h"
#include "vehicles/Train.h"

namespace {

using scenetest::SceneGame;

// The player's wind farm on the north ridge; its station comes at (33, 4)
// with the turntable north of it, in line with the core's east lane.
constexpr int32_t FARM_X = 34, FARM_Y = 0, STATION_X = 33, STATION_Y = 4, LANE_FROM = 30;

class Power : public tutorialtest::TutorialGame {
protected:
    void SetUp() override {
        SceneGame::SetUp();
        kvrScenarioBeginPower(KVR_SCENARIO_POWER, false);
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
    Component* gui() { return reinterpret_cast<Component*>(scene.gui); }
    void toggle(Component* in, const char* name) {
        Component* c = scnFindChild(in, name);
        ASSERT_NE(c, nullptr) << name;
        ToggleButton* b = reinterpret_cast<ToggleButton*>(c);
        b->toggle(&b->button);
    }
    Train* trainAt(uint32_t n) {
        for (const LHMapEntry* e = scene.trainIDs.objects.oldest; e; e = e->newer)
            if (n-- == 0) return static_cast<Train*>(e->value.v);
        return nullptr;
    }
    KVRTrainStation* station(const char* name) {
        KVRTrainStation* found = nullptr;
        for (const LHMapEntry* e = scene.structureIDs.objects.oldest; e; e = e->newer) {
            KVRStructure* s = static_cast<KVRStructure*>(e->value.v);
            if (s->reader == kvrStructureReaderDecl("kvrTrainStationRead") && s->disposable.name &&
                std::string(s->disposable.name) == name)
                found = reinterpret_cast<KVRTrainStation*>(s);
        }
        return found;
    }
    KVRIndustry* plant() { return scnFindIndustryByCard(&plasticsPlantCard); }
    KVRStructure* at(int32_t x, int32_t y) { return scene.map.structureGrid[y][x]; }
    bool highlighted(const KVRStructure* s) {
        for (size_t i = 0; i < scene.scenario.worldHighlights.count; i++) {
            const ScenarioRect* r = pListAt<ScenarioRect>(&scene.scenario.worldHighlights, i);
            if (r->x == s->rect.x && r->y == s->rect.y && r->w == s->rect.w && r->h == s->rect.h) return true;
        }
        return false;
    }
    bool guiHighlighted(Component* c) {
        if (!c) return false;
        const GuiPoint o = componentToGUI(c, GuiPoint{0, 0});
        for (size_t i = 0; i < scene.scenario.guiHighlights.count; i++) {
            const ScenarioRect* r = pListAt<ScenarioRect>(&scene.scenario.guiHighlights, i);
            if (r->x == (int32_t)o.x && r->y == (int32_t)o.y) return true;
        }
        return false;
    }
    CardInstance* handCard(const Card* kind) {
        for (size_t i = 0;; i++) {
            CardInstance* c = kvrCardHandAt(i);
            if (!c || c->card == kind) return c;
        }
    }
    // A structure card placed by its command, the footprint's top left at (x, y).
    void place(const Card* kind, int32_t x, int32_t y) {
        CardInstance* c = handCard(kind);
        ASSERT_NE(c, nullptr) << kind->title;
        const KVRStructureKind* k = cardStructureKind(kind);
        kvrNetAction(&ZEF_TYPE_NetStructureBuild,
                     NetStructureBuild{c->id, KVRCursor{x + (int32_t)k->width / 2, y + (int32_t)k->height / 2, 0, 0}});
    }
    void setLimit(uint8_t limit) { kvrNetAction(&ZEF_TYPE_NetPowerLimit, NetPowerLimit{plant()->id, limit}); }
    void drawTrack(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool remove = false) {
        NetRBDrawLine l{};
        l.start = KVRCursor{x0, y0, 0x8000, 0x8000};
        l.cur = KVRCursor{x1, y1, 0x8000, 0x8000};
        l.mode = RCM_MULTI;
        l.electrified = true;
        l.removeMode = remove;
        kvrNetAction(&ZEF_TYPE_NetRBDrawLine, l);
    }

    // Stages 1 to 9: the core window, the sun meter, the balance; the game
    // runs after the meter and stops again for the slider.
    void throughTheSunAndTheShortage() {
        step();
        ASSERT_EQ(status("INF0"), SCN_INFO);
        ASSERT_EQ(status("INF1"), SCN_OPEN);
        EXPECT_TRUE(highlighted(scene.trainCore));
        EXPECT_TRUE(guiHighlighted(scnFindChild(gui(), "TrainCoreToggleButton")));
        toggle(gui(), "TrainCoreToggleButton");
        ASSERT_NE(ctWindow(), nullptr);
        ASSERT_TRUE(reach("INF2", 2));
        EXPECT_TRUE(guiHighlighted(scnFindChild(&ctWindow()->component, "PowerLabel")));
        ASSERT_TRUE(reach("INF3", 250));
        EXPECT_EQ(scene.ss.paused, 1) << "paused until the sun meter";
        Component* sun = scnFindChild(gui(), "Sun");
        ASSERT_NE(sun, nullptr);
        guiRoot.hovered = sun;
        step(40);
        guiRoot.hovered = nullptr;
        step();
        EXPECT_EQ(line("INF3")->ticks, 0u) << "leaving the meter starts the count again";
        guiRoot.hovered = sun;
        ASSERT_TRUE(reach("INF4", 70));
        guiRoot.hovered = nullptr;
        EXPECT_EQ(scene.ss.paused, 0);
        scenetest::Counter ticks;
        scenetest::counterInit(&ticks);
        instanceListAdd(&scene.tickList, &ticks.d, scenetest::counterAction, 5.0, INSTANCE_SEQUENCE_AUTO);
        step(5);
        EXPECT_EQ(ticks.calls, 5) << "the game runs";
        dispose(&ticks.d);
        ASSERT_TRUE(reach("INF5", 250));
        ASSERT_TRUE(reach("SLDR", 250));
        EXPECT_EQ(status("INF5"), SCN_WARNING);
        EXPECT_EQ(scene.ss.paused, 1) << "paused for the slider";
        step(3);
        EXPECT_EQ(status("SLDR"), SCN_OPEN);
        EXPECT_TRUE(highlighted(plant()->primary)) << "the plant while its window is closed";
        EXPECT_EQ(scene.ss.controlLocks, 0xFFFFFFFFu);
    }
    void throughTheSlider() {
        plant()->primary->select(plant()->primary, 0, 0);
        ASSERT_NE(plant()->window, nullptr);
        step();
        EXPECT_TRUE(guiHighlighted(scnFindChild(plant()->window, "PowerLimitSlider")));
        setLimit(0);
        ASSERT_TRUE(reach("WND0", 2));
        EXPECT_EQ(status("SLDR"), SCN_DONE);
        EXPECT_EQ(scene.ss.paused, 0) << "running again";
        EXPECT_EQ(scene.ss.controlLocks, 0xFFFFFFFFu & ~(KVR_LOCK_CARDS | KVR_LOCK_PAUSING));
        EXPECT_TRUE(kvrCardUsable(handCard(&windFarmCard)));
        // The player may pause now, and the script leaves it so.
        kvrNetAction(&ZEF_TYPE_NetPause, NetPause{1});
        step(3);
        EXPECT_EQ(scene.ss.paused, 1);
        kvrNetAction(&ZEF_TYPE_NetPause, NetPause{0});
        step();
        EXPECT_EQ(scene.ss.paused, 0);
    }
    // Stages 11 to 15: the wind farm from its card and the Wind Station.
    void throughTheWindFarm() {
        step(3);
        EXPECT_EQ(status("WND0"), SCN_OPEN);
        place(&windFarmCard, FARM_X, FARM_Y);
        KVRStructure* farm = at(FARM_X, FARM_Y);
        ASSERT_NE(farm, nullptr) << "the farm stands";
        ASSERT_EQ(farm->industry->card, &windFarmCard);
        ASSERT_TRUE(reach("WND1", 2));
        ASSERT_TRUE(reach("WND2", 250));
        step();
        EXPECT_TRUE(highlighted(farm));
        farm->select(farm, 0, 0);
        ASSERT_NE(farm->industry->window, nullptr);
        ASSERT_TRUE(reach("WND3", 2));
        EXPECT_EQ(station("Wind Station"), nullptr) << "not before the line is read";
        ASSERT_TRUE(reach("TRK0", 250));
        KVRTrainStation* wind = station("Wind Station");
        ASSERT_NE(wind, nullptr);
        EXPECT_EQ(wind->base.rect.x, STATION_X);
        EXPECT_EQ(wind->base.rect.y, STATION_Y);
        EXPECT_EQ(wind->length, 1u);
        EXPECT_EQ(wind->stationFlags, TS_VERTICAL | TS_ELECTRIFIED);
        EXPECT_EQ(wind->base.industry, farm->industry);
        KVRStructure* table = at(STATION_X, STATION_Y - 1);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->flags, (uint32_t)KVR_FLAGS_TURNTABLE);
        EXPECT_EQ(reinterpret_cast<KVRTurntable*>(table)->direction, 3u) << "opening south, to the station";
        step(3);
        EXPECT_EQ(station("Wind Station"), wind) << "built once";
    }
    // Stages 16 to 18: the electrified toggle and the track to the station.
    void throughTheTrack() {
        EXPECT_EQ(scene.ss.controlLocks & (KVR_LOCK_TRACK | KVR_LOCK_DESTROY | KVR_LOCK_UPGRADES), 0u);
        EXPECT_TRUE(guiHighlighted(scnFindChild(gui(), "RailConstructionToggleButton")));
        toggle(gui(), "RailConstructionToggleButton");
        ASSERT_NE(rcWindow, nullptr);
        step();
        EXPECT_TRUE(guiHighlighted(scnFindChild(&rcWindow->component, "ElectrifiedToggleButton")));
        toggle(&rcWindow->component, "ElectrifiedToggleButton");
        ASSERT_TRUE(scene.railSettings.electrified);
        ASSERT_TRUE(reach("TRK1", 2));
        step(3);
        EXPECT_EQ(status("TRK1"), SCN_OPEN);
        KVRTrainStation* wind = station("Wind Station");
        EXPECT_TRUE(highlighted(&wind->base));
        EXPECT_TRUE(guiHighlighted(scnFindChild(&rcWindow->component, zefStr_RailConstructionMode(RCM_MULTI))));
        Train* electric = trainAt(1);
        EXPECT_EQ(electric->go, 0);
        // Half way: not yet.
        drawTrack(STATION_X, LANE_FROM, STATION_X, 15);
        step(2);
        EXPECT_EQ(status("TRK1"), SCN_OPEN);
        drawTrack(STATION_X, 15, STATION_X, STATION_Y + 1);
        ASSERT_TRUE(reach("TRK2", 2)) << "the track joins the core to the station";
        EXPECT_EQ(status("TRK1"), SCN_DONE);
        EXPECT_EQ(electric->go, 1);
        ASSERT_NE(trainOrderAt(electric, 2), nullptr);
        EXPECT_EQ(trainOrderAt(electric, 2)->target, &wind->base);
        EXPECT_EQ(trainOrderAt(electric, 2)->loadingMode, 2);
        // Track taken away again: the line stays done.
        drawTrack(STATION_X, 20, STATION_X, 20, true);
        ASSERT_EQ(scene.map.tiles[20][STATION_X] & 0x200000u, 0u) << "the piece is gone";
        step(3);
        EXPECT_EQ(status("TRK1"), SCN_DONE);
    }
    // Stages 19 to 24: the dam and the power monitor.
    void throughTheDamAndTheMonitor() {
        ASSERT_TRUE(reach("DAM0", 250));
        step(3);
        EXPECT_EQ(status("DAM0"), SCN_OPEN);
        KVRStructure* dam = placeDam();
        ASSERT_NE(dam, nullptr);
        ASSERT_TRUE(reach("DAM1", 2));
        step();
        EXPECT_TRUE(highlighted(dam));
        dam->select(dam, 0, 0);
        ASSERT_TRUE(reach("DAM2", 2));
        ASSERT_TRUE(reach("EFUL", 310));
        ASSERT_TRUE(reach("PMON", 310));
        step(3);
        EXPECT_EQ(status("PMON"), SCN_OPEN);
        EXPECT_TRUE(guiHighlighted(scnFindChild(gui(), "PowerMonitorToggle")));
        toggle(gui(), "PowerMonitorToggle");
        ASSERT_NE(kvrPowerMonitorWindow(), nullptr);
        ASSERT_TRUE(reach("RESC", 2));
        ASSERT_TRUE(reach("FINA", 310));
    }
    // The dam from its card on the first site its rule allows; null when none.
    KVRStructure* placeDam() {
        const KVRStructureKind* k = cardStructureKind(&damCard);
        const int32_t w = (int32_t)k->width, h = (int32_t)k->height;
        for (int32_t y = 0; y + h <= 63; y++)
            for (int32_t x = 0; x + w <= 63; x++) {
                StructureBuildResult r;
                if (structureBuildRefusal(k, KVRRect{x, y, w, h}, &r)) continue;
                place(&damCard, x, y);
                return at(x, y);
            }
        return nullptr;
    }
    // A save of the running game, loaded the way the game loads one.
    void saveAndLoad() {
        std::vector<uint8_t> save = smallgame::savedBytes();
        InputStream in = memoryInputStream(save.size(), save.data());
        ASSERT_TRUE(sceneLoadStream(&in, "power"));
    }
    // Straight on to the wind farm line, the player doing what is asked.
    void toTheWindFarm() {
        toggle(gui(), "TrainCoreToggleButton");
        ASSERT_TRUE(reach("INF3", 250));
        guiRoot.hovered = scnFindChild(gui(), "Sun");
        ASSERT_TRUE(reach("INF4", 70));
        guiRoot.hovered = nullptr;
        ASSERT_TRUE(reach("SLDR", 500));
        setLimit(0);
        ASSERT_TRUE(reach("WND0", 2));
    }
};

TEST_F(Power, BuildsItsWorldPausedWithThreeTrains) {
    EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_POWER);
    EXPECT_EQ(scene.scenario.frameCallback != nullptr, true) << "the script runs per frame";
    EXPECT_EQ(scene.ss.paused, 1);
    EXPECT_EQ(scene.ss.pauseMode, 1);
    EXPECT_EQ(scene.ss.defaultTemperament, TEMPERAMENT_BALANCED);
    // The valleys and their ridges, slopes of one step at most.
    EXPECT_EQ(kvrMapGetHeight(&scene.map, 33, 0), 25);
    EXPECT_EQ(kvrMapGetHeight(&scene.map, 30, 63), 25);
    EXPECT_EQ(kvrMapGetHeight(&scene.map, 10, 30), 11);
    EXPECT_LT(kvrMapGetHeight(&scene.map, 50, 3), 11) << "the north valley";
    for (int32_t y = 0; y < 64; y++)
        for (int32_t x = 0; x + 1 < 64; x++) {
            const int a = kvrMapGetHeight(&scene.map, x, y), b = kvrMapGetHeight(&scene.map, x + 1, y);
            ASSERT_LE(a > b ? a - b : b - a, 1) << x << " " << y;
        }
    EXPECT_EQ(scene.power.sun.min, 100u);
    EXPECT_EQ(scene.power.sun.max, 215u);
    EXPECT_EQ(scene.power.sun.level, 215u);
    EXPECT_EQ(scene.power.sun.target, 100u);
    // The stashes.
    const Stash& core = scene.coreIndustry->stock;
    EXPECT_EQ(core.amount[rvtOrd(RES_LOGS)], 1500000);
    EXPECT_EQ(core.amount[rvtOrd(RES_FOOD)], 1000000);
    EXPECT_EQ(core.amount[rvtOrd(RES_PLASTICS)], 100000);
    EXPECT_EQ(core.amount[rvtOrd(RES_SEMICONDUCTORS)], 100000);
    ASSERT_NE(scene.townHall, nullptr);
    EXPECT_EQ(scene.townHall->rect.x, 8);
    EXPECT_EQ(scene.townHall->rect.y, 16);
    EXPECT_EQ(scene.townHall->industry->stock.amount[rvtOrd(RES_CEMENT)], 160000);
    // The structures and the track between them.
    ASSERT_NE(scene.trainCore, nullptr);
    EXPECT_EQ(scene.trainCore->rect.x, 31);
    EXPECT_EQ(scene.trainCore->rect.y, 31);
    KVRTrainStation* ps = station("Plastics Station");
    KVRTrainStation* ts = station("Town Station");
    ASSERT_NE(ps, nullptr);
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(ps->base.rect.x, 48);
    EXPECT_EQ(ps->length, 7u);
    EXPECT_EQ(ps->base.industry, plant());
    EXPECT_EQ(ts->base.industry, scene.townHall->industry);
    EXPECT_EQ(at(10, 17)->flags, (uint32_t)KVR_FLAGS_TURNTABLE);
    EXPECT_EQ(at(55, 42)->flags, (uint32_t)KVR_FLAGS_TURNTABLE);
    EXPECT_EQ(scene.map.tiles[30][31] & 0x2000FFu, 0x200010u);
    EXPECT_EQ(scene.map.tiles[17][17] & 0x2000FFu, 0x200001u);
    EXPECT_EQ(scene.map.tiles[42][44] & 0x2000FFu, 0x200001u);
    EXPECT_EQ(plant()->stock.amount[rvtOrd(RES_FUEL)], 100000);
    EXPECT_EQ(kvrCardCountHand(&windFarmCard), 1u);
    EXPECT_EQ(kvrCardCountHand(&damCard), 1u);
    // The three trains.
    struct Expected {
        uint32_t vehicles, orders;
        uint8_t go;
    };
    const Expected want[3] = {{8, 7, 1}, {5, 3, 0}, {3, 4, 1}};
    for (uint32_t i = 0; i < 3; i++) {
        Train* t = trainAt(i);
        ASSERT_NE(t, nullptr) << i;
        EXPECT_EQ(trainVehicleCount(t), want[i].vehicles) << i;
        EXPECT_EQ(t->orders.count, want[i].orders) << i;
        EXPECT_EQ(t->go, want[i].go) << i;
    }
    EXPECT_EQ(trainAt(3), nullptr);
    const TrainOrder* fuel = trainOrderAt(trainAt(0), 2);
    EXPECT_EQ(fuel->resourceMask, (int32_t)RES_FUEL);
    EXPECT_EQ(fuel->waiting, 255);
    EXPECT_EQ(trainOrderLoadAmount(trainAt(0), fuel->loadAmount), 1u) << "one tanker of Fuel";
    EXPECT_EQ(trainOrderAt(trainAt(0), 4)->target, &ps->base);
    EXPECT_EQ(trainOrderAt(trainAt(1), 2)->target, nullptr) << "the electric train's unload has no target yet";
    EXPECT_EQ(trainOrderAt(trainAt(2), 1)->waiting, 29);
    EXPECT_EQ(trainOrderAt(trainAt(2), 3)->resourceMask, (int32_t)RES_WASTE);
    // Everything locked, the objectives window hung under the status bar.
    step();
    EXPECT_EQ(scene.ss.controlLocks, 0xFFFFFFFFu);
    Window* w = kvrScenarioToolsWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->anchor, reinterpret_cast<Component*>(scene.statusBar));
}

TEST_F(Power, IsPlayedThroughToTheSliderAtFull) {
    throughTheSunAndTheShortage();
    if (HasFatalFailure()) return;
    throughTheSlider();
    if (HasFatalFailure()) return;
    throughTheWindFarm();
    if (HasFatalFailure()) return;
    // A save on the way resumes where it stopped: its lines, its pause
    // stage, its script; nothing is paused or built again.
    const std::vector<std::string> before = lines();
    const uint32_t stage = scene.scenario.step;
    saveAndLoad();
    if (HasFatalFailure()) return;
    EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_POWER);
    EXPECT_EQ(scene.scenario.step, stage);
    EXPECT_EQ(lines(), before);
    ASSERT_NE(kvrScenarioToolsWindow(), nullptr) << "the window opens again with the lines";
    step(3);
    EXPECT_EQ(scene.ss.paused, 0);
    ASSERT_NE(station("Wind Station"), nullptr);
    EXPECT_EQ(status("TRK0"), SCN_OPEN);
    throughTheTrack();
    if (HasFatalFailure()) return;
    throughTheDamAndTheMonitor();
    if (HasFatalFailure()) return;
    step(3);
    EXPECT_EQ(scene.ss.gameOver, 0) << "the slider is still at 0";
    setLimit(128);
    step(3);
    EXPECT_EQ(scene.ss.gameOver, 0) << "half is not full";
    setLimit(255);
    step();
    ASSERT_EQ(scene.ss.gameOver, 2);
    EXPECT_EQ(scene.ss.victoryOrScenario, KVR_SCENARIO_POWER);
    EXPECT_EQ(status("FINA"), SCN_DONE);
    EXPECT_TRUE(kvrScenarioCompleted(KVR_SCENARIO_POWER));
    // The completion is in the per-user file.
    kvrScenariosUninit();
    kvrScenariosInit();
    EXPECT_TRUE(kvrScenarioCompleted(KVR_SCENARIO_POWER));
    step(10);
    EXPECT_EQ(scene.ss.gameOver, 2);
}

TEST_F(Power, TheSliderAlreadyDownOrUpPassesAtOnce) {
    // Down before the slider line: it passes as it appears, and the game runs.
    toggle(gui(), "TrainCoreToggleButton");
    ASSERT_TRUE(reach("INF3", 250));
    guiRoot.hovered = scnFindChild(gui(), "Sun");
    ASSERT_TRUE(reach("INF5", 70 + 250));
    guiRoot.hovered = nullptr;
    setLimit(0);
    ASSERT_TRUE(reach("WND0", 250));
    EXPECT_EQ(status("SLDR"), SCN_DONE);
    EXPECT_EQ(scene.ss.paused, 0);
    // Full again long before the last line: the tutorial ends when it is reached.
    setLimit(255);
    place(&windFarmCard, FARM_X, FARM_Y);
    KVRStructure* farm = at(FARM_X, FARM_Y);
    ASSERT_NE(farm, nullptr);
    farm->select(farm, 0, 0);
    ASSERT_TRUE(reach("TRK0", 600));
    toggle(gui(), "RailConstructionToggleButton");
    toggle(&rcWindow->component, "ElectrifiedToggleButton");
    drawTrack(STATION_X, LANE_FROM, STATION_X, STATION_Y + 1);
    ASSERT_TRUE(reach("DAM0", 260));
    KVRStructure* dam = placeDam();
    ASSERT_NE(dam, nullptr);
    dam->select(dam, 0, 0);
    ASSERT_TRUE(reach("PMON", 620));
    toggle(gui(), "PowerMonitorToggle");
    ASSERT_TRUE(reach("FINA", 310));
    EXPECT_EQ(scene.ss.gameOver, 2);
    EXPECT_EQ(status("FINA"), SCN_DONE);
}

// Each object the script looks up again, gone from a save: the game loads
// and runs on, the resume names what is missing, and no script runs.
TEST_F(Power, ResumesWithoutItsObjectsAndNoScript) {
    struct Case {
        const char* what;
        void (*breakIt)();
        const char* message;
    };
    static const Case CASES[] = {
        {"the town train",
         [] {
             uint32_t n = 0;
             for (const LHMapEntry* e = scene.trainIDs.objects.oldest; e; e = e->newer)
                 if (n++ == 2) {
                     dispose(&static_cast<Train*>(e->value.v)->disposable);
                     break;
                 }
         },
         "Missing Town Train"},
        {"every train",
         [] {
             while (scene.trainIDs.objects.oldest)
                 dispose(&static_cast<Train*>(scene.trainIDs.objects.oldest->value.v)->disposable);
         },
         "Missing Town Train"},
        {"the Plastics Station",
         [] { dispose(&scene.map.structureGrid[42][48]->disposable); },
         "Missing or invalid Plastics Station"},
        {"the Plastics Station's plant",
         [] { kvrTrainStationUnlink(reinterpret_cast<KVRTrainStation*>(scene.map.structureGrid[42][48])); },
         "Missing or invalid Plastics Station"},
        {"the Plastics Station's name",
         [] {
             KVRStructure* s = scene.map.structureGrid[42][48];
             if (s->disposable.nameOwned) ofree(LOC, const_cast<char*>(s->disposable.name));
             s->disposable.name = strClnL(LOC, "Plastic Station");
             s->disposable.nameOwned = 1;
         },
         "Missing or invalid Plastics Station"},
        {"the Town Station",
         [] { dispose(&scene.map.structureGrid[17][11]->disposable); },
         "Missing or invalid Town Station"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        c.breakIt();
        const std::string printed = resumedWithout();
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        ASSERT_TRUE(disposableIsLive(&scene.disposable));
        EXPECT_EQ(scene.scenario.frameCallback, nullptr) << "no script without its objects";
        tick(300);
        EXPECT_EQ(scene.ss.gameOver, 0);
        // The next case starts from a whole tutorial.
        dispose(&scene.disposable);
        kvrScenarioBeginPower(KVR_SCENARIO_POWER, false);
    }
}

// Where the Wind Station goes: beside the farm, on the map, on free tiles.
TEST_F(Power, TheWindStationStandsOnTheMapAndOnFreeTiles) {
    struct Case {
        const char* what;
        KVRRect farm;
        int32_t col, row, step;  // col -1: nowhere
    };
    // The plain around the core is flat: the first row searched has level ends.
    static const Case CASES[] = {
        {"west side, north half: from the row below northwards", {20, 20, 6, 6}, 19, 26, -1},
        {"west side, south half: from the row above southwards", {20, 36, 6, 6}, 19, 35, 1},
        {"column 0: the east side instead of x = -1", {0, 20, 6, 6}, 6, 26, -1},
        {"the last column: west as ever", {57, 20, 6, 6}, 56, 26, -1},
        {"the top row: the turntable stays on the map", {20, 0, 6, 1}, 19, 1, -1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        int32_t col = -1, row = -1, step = 0;
        const bool found = powerWindSiteFind(c.farm, &col, &row, &step);
        EXPECT_EQ(found, c.col >= 0);
        if (!found) continue;
        EXPECT_EQ(col, c.col);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(step, c.step);
        EXPECT_TRUE(kvrMapContains(&scene.map, col, row + step));
    }
    // The player's track across the site: along the station's axis it is
    // taken over, across it the row is passed by.
    drawTrack(17, 26, 21, 26);
    ASSERT_NE(scene.map.tiles[26][19] & 0x200000u, 0u);
    int32_t col = -1, row = -1, step = 0;
    ASSERT_TRUE(powerWindSiteFind(KVRRect{20, 20, 6, 6}, &col, &row, &step));
    EXPECT_EQ(col, 19);
    EXPECT_EQ(row, 25) << "row 26 would put the station across the track";
    // A structure of the player's on the site: the site moves, nothing is built over it.
    kvrNetAction(&ZEF_TYPE_NetRBTurntable, NetRBTurntable{{19, 24}, 0, false});
    ASSERT_NE(at(19, 24), nullptr);
    ASSERT_TRUE(powerWindSiteFind(KVRRect{20, 20, 6, 6}, &col, &row, &step));
    EXPECT_EQ(row, 23) << "rows 25 and 24 would build over the turntable";
}

// The script's own build at the west edge: a farm at column 0 gets its
// station east of it, and a farm whose sites are all taken gets none until
// one is free.
TEST_F(Power, TheScriptBuildsTheWindStationInsideTheMap) {
    toTheWindFarm();
    if (HasFatalFailure()) return;
    // A farm at the west edge (the card's placement rule would refuse the plain).
    KVRStructure* farm = cardStructureKind(&windFarmCard)->build(0, 20);
    ASSERT_NE(farm, nullptr);
    ASSERT_EQ(scnFindIndustryByCard(&windFarmCard)->primary, farm);
    // Its east column taken from row 26 to row 1 by the player's track across it.
    for (int32_t r = 1; r <= 26; r++) kvrMapSetTile(&scene.map, 6, r, 0x200001, true);
    farm->select(farm, 0, 0);
    ASSERT_TRUE(reach("TRK0", 600));
    step(3);
    EXPECT_EQ(station("Wind Station"), nullptr) << "nowhere free: nothing built";
    EXPECT_EQ(scene.map.structureGrid[26][6], nullptr);
    for (int32_t r = 0; r < 63; r++) EXPECT_EQ(scene.map.tiles[r][0] & 0x200000u, 0u);
    // A row frees up: the station comes on the next frame, east of the farm.
    kvrMapSetTile(&scene.map, 6, 26, 0, true);
    kvrMapSetTile(&scene.map, 6, 25, 0, true);
    step();
    KVRTrainStation* wind = station("Wind Station");
    ASSERT_NE(wind, nullptr);
    EXPECT_EQ(wind->base.rect.x, 6);
    EXPECT_EQ(wind->base.rect.y, 26);
    EXPECT_NE(at(6, 25), nullptr) << "its turntable";
}

}  // namespace
