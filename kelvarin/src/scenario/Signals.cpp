// The Signals tutorial: a long electric train shuttles round a loop between
// North and South Station while a short train crosses that loop twice on
// its way to a logging camp and back. The player watches reserved paths
// block the short train, places one-way signals so that it can wait at the
// crossings, turns them the right way, then converts them to
// back-traversable ones so that the Logs come home to the Train Core.
#include <stdint.h>

#include "AssetCatalogues.h"
#include "Audio.h"
#include "Map.h"
#include "MapGen.h"
#include "Paths.h"
#include "Resources.h"
#include "Scene.h"
#include "gui/Component.h"
#include "gui/GUI.h"
#include "gui/Window.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioState.h"
#include "scenario/TutorialShared.h"
#include "structures/Industry.h"
#include "structures/LoggingCamp.h"
#include "structures/Signal.h"
#include "structures/SolarFarm.h"
#include "structures/Structure.h"
#include "structures/TrainCore.h"
#include "structures/TrainStation.h"
#include "structures/Turntable.h"
#include "tool/DisplayTools.h"
#include "tool/RailConstruction.h"
#include "vehicles/Train.h"
#include "vehicles/TrainUI.h"

namespace {

constexpr uint8_t GROUND = 12;
constexpr int32_t CORE_X = 29, CORE_Y = 19;
constexpr int32_t LOGS_GOAL = 99999;        // thousandths: more than this is 100 Logs
constexpr uint64_t LONG_RUN = 0x480000;     // 4.5 tiles: the long train's first run
constexpr uint32_t HOVER_TICKS = 179;       // more than this: three seconds on the Go button
constexpr uint32_t BLOCKED_TICKS = 60;      // a short train standing this long at BLK3 is stuck
constexpr uint32_t JAMMED_TICKS = 600;      // ... and at FIX2

// Where the lessons put their signals.
constexpr int32_t WAIT_X = 28, WAIT_Y = 31;          // the short train waits here before the loop
constexpr int32_t WEST_X = 29, WEST_Y = 30;          // the long train's west crossing: lights clear of 0x40
constexpr int32_t EAST_X = 34, EAST_Y = 32;          // its east crossing: 0x40 set
constexpr int32_t SHORT_X = 33, SHORT_Y = 31;        // the short train's second crossing: 0x40 clear

// The stages kept in the state's step (scnHold gates use 3, 4, 5, 9, 10).
enum : uint32_t {
    STAGE_LONG_STOPPED = 1,
    STAGE_LONG_SENT = 2,
    STAGE_SHORT_ARRIVED = 3,
    STAGE_SHORT_LOADED = 8,
    STAGE_KINDS_TAUGHT = 12,
};

enum : uint32_t { LONG, SHORT, TRAINS };
enum : uint32_t { NORTH, SOUTH, WEST, EAST, STATIONS };
constexpr const char* STATION_NAMES[STATIONS] = {"North Station", "South Station", "West Station", "East Station"};
constexpr const char* STATION_REFUSALS[STATIONS] = {"Missing North Station", "Missing South Station",
                                                    "Missing West Station", "Missing East Station"};

// By identifier, filled when built and again on every resume.
struct References {
    uint32_t trains[TRAINS];
};
References refs;

// ---- [SECTION] world ----

void signalsSetup(KVRGameConf* conf) {
    conf->townHallX = 30;
    conf->townHallY = 50;
}

KVRStructure* solarFarm49(Location loc, int32_t x, int32_t y, KVRIndustry* industry) {
    // Its whole 7 x 7 footprint of panels, not the one a player's farm starts with.
    return &solarFarmNewL(loc, x, y, industry, 49)->base;
}

void signalsBuild(void) {
    KVRStructure* core = &kvrTrainCoreNewL(LOC, CORE_X, CORE_Y, 1, scene.coreIndustry)->depot.base;
    KVRIndustry* camp = tutIndustry(loggingCampNewL, 37, 28);
    // Down from the core to the loop's north-west corner.
    tutTile(29, 23, 0x200082);
    tutTile(29, 24, 0x200086);
    for (int32_t y = 25; y <= 28; y++) tutTile(29, y, 0x200082);
    KVRTrainStation* north = tutStation(STATION_NAMES[NORTH], 31, 29, 3, 4, nullptr);
    tutTile(30, 29, 0x200081);
    KVRTrainStation* south = tutStation(STATION_NAMES[SOUTH], 30, 33, 3, 4, nullptr);
    tutTile(33, 33, 0x200081);
    // The loop's two sides, each with the crossing of row 31.
    for (int32_t x : {29, 34}) {
        tutTile(x, 30, 0x200082);
        tutTile(x, 31, 0x200083);
        tutTile(x, 32, 0x200082);
    }
    tutTile(29, 29, 0x2000A2);
    tutTile(34, 29, 0x200090);
    tutTile(29, 33, 0x200088);
    tutTile(34, 33, 0x200084);
    // The short train's line: across the loop, and round from the core's branch.
    for (int32_t x = 30; x <= 33; x++) tutTile(x, 31, 0x200001);
    tutTile(28, 24, 0x200001);
    tutTile(27, 24, 0x200020);
    tutTile(27, 25, 0x200002);
    tutTile(27, 26, 0x200002);
    KVRTrainStation* west = tutStation(STATION_NAMES[WEST], 27, 27, 3, 1, camp);
    tutTile(27, 30, 0x200002);
    tutTile(27, 31, 0x200008);
    tutTile(28, 31, 0x200001);
    tutTile(35, 31, 0x200004);
    KVRTrainStation* east = tutStation(STATION_NAMES[EAST], 35, 28, 3, 1, camp);
    kvrTurntableNewL(LOC, 35, 27, 3);

    Train* longTrain = tutTrain(core, 1, {{RVT_EMILIA, 1}, {RVT_FLATCAR, 9}});
    trainOrderInsert(longTrain, 0, reinterpret_cast<KVRStructure*>(south), 0);
    trainOrderInsert(longTrain, 1, reinterpret_cast<KVRStructure*>(north), 0);
    Train* shortTrain = tutTrain(core, 1, {{RVT_DODO, 1}, {RVT_FLATCAR, 2}});
    trainOrderInsert(shortTrain, 0, reinterpret_cast<KVRStructure*>(west), 0);
    trainOrderInsert(shortTrain, 1, reinterpret_cast<KVRStructure*>(east), 1);
    trainOrderInsert(shortTrain, 2, core, 2);
    refs.trains[LONG] = longTrain->id;
    refs.trains[SHORT] = shortTrain->id;
    // Power for the long train's electric engine.
    tutIndustry(solarFarm49, 1, 1);
}

// The resume lookups: the first two trains and the four stations by name.
void signalsLookUp(void) {
    // A refused save's game finds nothing of the last one.
    refs = References{};
    const uint32_t count = tutTrainCount();
    if (count == 0) tutRefuse("Missing Long Train");
    if (count == 1) tutRefuse("Missing Short Train");
    // The script needs the trains alone: a game that lacks a station runs on.
    for (uint32_t i = 0; i < TRAINS; i++) refs.trains[i] = tutTrainAt(i)->id;
    KVRTrainStation* found[STATIONS];
    tutFindStations(STATION_NAMES, found);
    for (uint32_t i = 0; i < STATIONS; i++)
        if (!found[i]) tutRefuse(STATION_REFUSALS[i]);
}

// ---- [SECTION] stage helpers ----

// The signal bits of a signal tile, or -1 for any other tile (or off the map).
int32_t signalBitsAt(int32_t x, int32_t y) {
    if (!kvrMapContains(&scene.map, x, y)) return -1;
    const uint32_t word = kvrMapTile(&scene.map, x, y);
    if (((word >> 16) & 0xFF) != SIGNAL_TILE_CONTENT) return -1;
    return (int32_t)((word >> 8) & 0xFF);
}

// Whether a straight track tile holds a signal whose lights face the way
// asked (0x40 set or clear). Only the upper side governs straight track:
// a lone lower side would pass a test of 0x40 without stopping any train.
bool signalFaces(int32_t x, int32_t y, bool directionBit) {
    const int32_t bits = signalBitsAt(x, y);
    if (bits < 0 || !(bits & 0x10)) return false;
    return ((bits & 0x40) != 0) == directionBit;
}

KVRStructure* structureAt(int32_t x, int32_t y) {
    if (!kvrMapContains(&scene.map, x, y)) return nullptr;
    return scene.map.structureGrid[y][x];
}

Component* railChild(const char* name) { return rcWindow ? scnFindChild(&rcWindow->component, name) : nullptr; }
Component* signalModeButton() { return railChild(zefStr_RailConstructionMode((int32_t)RCM_SIGNAL)); }
bool signalMode() { return scene.railSettings.mode == RCM_SIGNAL; }

// The tile, then the way to the signal tool without its remove toggle.
void pointAtPlacement(int32_t x, int32_t y) {
    scnHighlightTiles(ScenarioRect{x, y, 1, 1});
    if (!rcWindow) {
        scnHighlightGUI("RailConstructionToggleButton");
    } else if (signalMode() && scene.railSettings.removeMode) {
        scnHighlightComponent(railChild("RemoveToggleButton"));
    } else if (!signalMode()) {
        scnHighlightComponent(signalModeButton());
    }
}

// The way to the signal tool with its remove toggle on.
void pointAtRemoval(void) {
    if (!rcWindow) {
        scnHighlightGUI("RailConstructionToggleButton");
    } else if (!signalMode()) {
        scnHighlightComponent(signalModeButton());
    } else if (!scene.railSettings.removeMode) {
        scnHighlightComponent(railChild("RemoveToggleButton"));
    }
}

// The train's Go button when its window is open, else the train.
void pointAtGo(const Train* train) {
    Component* w = tutTrainWindow(train);
    if (w) scnHighlightChild(w, "GoButton");
    else scnHighlightTrain(train);
}

// Moving, braking or stopping: a train slowing down for a signal or a
// platform is still on its way, not stuck.
bool underWay(const Train* t) {
    return t->state == TRAIN_STATE_MOVING || t->state == TRAIN_STATE_BRAKING || t->state == TRAIN_STATE_STOPPING;
}

// Whether the train's head is in the step from (x, y) and past 7/8 of it.
bool headNear(const Train* t, int32_t x, int32_t y) {
    uint32_t i = 0, length = 0;
    uint64_t offset = 0;
    kvrPathLocate(t->path, &i, &length, &offset, t->position);
    if (i >= kvrPathCount(t->path)) return false;
    const KVRPathNode* n = kvrPathNode(t->path, i);
    return n->col == x && n->row == y && offset * 8 > (uint64_t)length * 7;
}

// ---- [SECTION] the script ----

void signalsStep(KVRScenarioState* st) {
    tutSetLocks(tutLocksAllBut(KVR_LOCK_PAUSING));
    Train* longTrain = tutTrainByID(refs.trains[LONG]);
    Train* shortTrain = tutTrainByID(refs.trains[SHORT]);
    KVRIndustry* core = scene.coreIndustry;
    if (!core) return;
    if ((!longTrain || !shortTrain) && st->step < STAGE_KINDS_TAUGHT) {
        // Every lesson before the last needs both trains.
        st->hint = "The tutorial's trains are gone. Start the tutorial again to continue.";
        return;
    }

    ScenarioMessage* m;
    if (st->step < STAGE_KINDS_TAUGHT) {
        scnMessage(scnKey("GO00"),
                   "Trains will find the shortest path to their target and reserve it. Reserved paths are displayed "
                   "using stippled light blue lines on the tracks.")
            ->status = SCN_INFO;
        if (st->step == 0) {
            longTrain->go = 1;
            if (!longTrain->path || longTrain->position < LONG_RUN) return;
            longTrain->go = 0;
            st->step = STAGE_LONG_STOPPED;
        }
        m = scnMessage(scnKey("GO01"), "Make the train go and observe the stippled line.");
        if (!tutDone(m)) {
            if (!longTrain->go) {
                scene.ss.controlLocks &= ~(uint32_t)KVR_LOCK_GO;
                pointAtGo(longTrain);
                return;
            }
            tutSetDone(m);
            st->step = STAGE_LONG_SENT;
        }
        scnMessage(scnKey("GO02"), "A train cannot reserve the same track as another train; Trains cannot collide.")
            ->status = SCN_TIP;
        if (st->step <= STAGE_LONG_SENT) {
            shortTrain->go = 1;
            if (shortTrain->orderIndex == 0) return;
            st->step = STAGE_SHORT_ARRIVED;
        }
        scnMessage(scnKey("BLK0"), "The short train is blocked by the reserved path of the long train.")->status =
            SCN_INFO;
        if (scnHold(3, 30)) return;

        m = scnMessage(scnKey("BLK1"),
                       "When a train cannot proceed, you can touch its Go button to see what it is thinking on the "
                       "map. Hold the mouse cursor over the Go button of the short train for 3 seconds.");
        if (!tutDone(m)) {
            Component* w = tutTrainWindow(shortTrain);
            if (!w) {
                m->ticks = 0;
                scnHighlightTrain(shortTrain);
                return;
            }
            Component* go = scnFindChild(w, "GoButton");
            if (!guiPointerIn(go)) {
                m->ticks = 0;
                scnHighlightComponent(go);
                return;
            }
            if (++m->ticks <= HOVER_TICKS) return;
            tutSetDone(m);
        }
        scnMessage(scnKey("BLK2"),
                   "If a train sees a Signal while trying to reserve a path, then it will stop reserving after that "
                   "tile, and can go to that tile even if the path beyond is blocked.")
            ->status = SCN_TIP;
        if (scnHold(4, 30)) return;
    }

    scene.ss.controlLocks &= ~(uint32_t)KVR_LOCK_ONE_WAY;
    if (st->step < STAGE_KINDS_TAUGHT) {
        m = scnMessage(scnKey("BLK3"), "Place a signal on the marked tile and let the short train go to it.");
        if (!tutDone(m)) {
            if (!structureAt(WAIT_X, WAIT_Y)) {
                m->ticks = 0;
                pointAtPlacement(WAIT_X, WAIT_Y);
                return;
            }
            if (!shortTrain->path) return;
            if (!headNear(shortTrain, WAIT_X, WAIT_Y)) {
                if (underWay(shortTrain)) m->ticks = 1;
                else if (m->ticks != 0xFFFFFFFFu) m->ticks++;
                if (m->ticks > BLOCKED_TICKS) {
                    pointAtRemoval();
                    st->hint = "You have blocked the path. Remove your signals and try again.";
                }
                return;
            }
            tutSetDone(m);
        }
    }

    if (st->step < STAGE_SHORT_LOADED) {
        shortTrain->go = 0;
        scnMessage(scnKey("ARR0"),
                   "Signals only work for trains that approach them from the front, that is the side with the "
                   "lights.")
            ->status = SCN_WARNING;
        if (scnHold(5, 30)) return;
        m = scnMessage(scnKey("ARR1"),
                       "Turn on Signal Arrows to show the intended direction of travel for signals on the map.");
        if (!dispToggleIsOn(DISPLAY_SIGNAL_ARROWS)) {
            tutReopen(m);
            scnHighlightGUI("ShowSignalArrowsToggleButton");
            return;
        }
        tutSetDone(m);
        m = scnMessage(scnKey("FIX0"),
                       "Place signals on the marked tiles so the signal arrows match the direction of travel for the "
                       "long train. Click a signal after placing it to change its direction.");
        if (!signalFaces(WEST_X, WEST_Y, false) || !signalFaces(EAST_X, EAST_Y, true)) {
            tutReopen(m);
            scnHighlightTiles(ScenarioRect{WEST_X, WEST_Y, 1, 1});
            scnHighlightTiles(ScenarioRect{EAST_X, EAST_Y, 1, 1});
            return;
        }
        tutSetDone(m);
        m = scnMessage(scnKey("FIX1"), "Place a signal on the marked tile, in the direction of travel for the short train.");
        if (!signalFaces(SHORT_X, SHORT_Y, false)) {
            tutReopen(m);
            scnHighlightTiles(ScenarioRect{SHORT_X, SHORT_Y, 1, 1});
            return;
        }
        tutSetDone(m);
        shortTrain->go = 1;
        m = scnMessage(scnKey("FIX2"),
                       "These signals prevent the trains from reserving the crossings until they get there. The short "
                       "train should now be able to reach East Station for loading.");
        if (!tutDone(m)) {
            if (shortTrain->state == TRAIN_STATE_LOADING) {
                if (sounds.smallestFanfare.data) soundPlay(&sounds.smallestFanfare);
                st->step = STAGE_SHORT_LOADED;
                tutSetDone(m);
            } else if (underWay(shortTrain)) {
                m->ticks = 0;
                return;
            } else if (m->ticks <= JAMMED_TICKS) {
                m->ticks++;
                return;
            } else {
                pointAtRemoval();
                st->hint = "You have made a mistake. Remove your signals and try again.";
                return;
            }
        }
    }

    scene.ss.controlLocks &= ~(uint32_t)KVR_LOCK_TWO_WAY;
    if (st->step <= 11) {
        scnMessage(scnKey("BAK0"),
                   "There are two types of signals:\n- One-way signals CANNOT be passed backwards.\n- "
                   "Back-traversable signals CAN (but trains prefer not to).")
            ->status = SCN_INFO;
        if (scnHold(9, 30)) return;
        m = scnMessage(scnKey("BAK1"), "Select the back-traversable signal type.");
        if (!tutDone(m)) {
            if (!rcWindow) {
                scnHighlightGUI("RailConstructionToggleButton");
                return;
            }
            if (!signalMode()) {
                scnHighlightComponent(signalModeButton());
                return;
            }
            if (!scene.railSettings.signal2) {
                scnHighlightGUI("Signal2ToggleButton");
                return;
            }
            tutSetDone(m);
        }
        if (scnHold(10, 30)) return;
        scnMessage(scnKey("BAK2"),
                   "Be warned: Back-traversable signals increase the risk of traffic jams as they allow trains to the "
                   "same track in both directions. However, they can be useful for tracks that are not used by "
                   "multiple trains at the same time.")
            ->status = SCN_WARNING;
        st->step = STAGE_KINDS_TAUGHT;
    }

    m = scnMessage(scnKey("FIN"),
                   "Add, remove, or modify signals to allow the short train to reach the Train Core: Convert the "
                   "existing signals to back-traversable, and add opposing signals on the other sides of the "
                   "crossings.\nCollect 100 Logs in the Train Core.");
    if (core->stock.amount[rvtOrd(RES_LOGS)] > LOGS_GOAL) {
        tutSetDone(m);
        sceneScenarioCompleted();
    }
}

}  // namespace

void kvrScenarioBeginSignals(uint32_t value, bool resume) {
    if (resume) {
        tutAttach(signalsStep);
        signalsLookUp();
        return;
    }
    tutBeginNew(value, TutWorld{GROUND, signalsSetup, signalsBuild});
}
