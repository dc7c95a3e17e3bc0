// The first tutorial: the objectives window, the Train Core, the camera, an
// industry, a station and a loop of track, a train with a load and an
// unload order, and 100 Ore delivered to the core.
#include <string.h>

#include <vector>

#include "AssetCatalogues.h"
#include "Audio.h"
#include "Exception.h"
#include "Map.h"
#include "MapGen.h"
#include "Memory.h"
#include "Paths.h"
#include "Scene.h"
#include "Views.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/GUI.h"
#include "gui/Window.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioState.h"
#include "scenario/TutorialShared.h"
#include "structures/Industry.h"
#include "structures/IronOreMine.h"
#include "structures/Structure.h"
#include "structures/TrainCore.h"
#include "structures/TrainStation.h"
#include "tool/CoreTools.h"
#include "tool/RailConstruction.h"
#include "tool/ScenarioTools.h"
#include "vehicles/Train.h"
#include "vehicles/TrainBuild.h"
#include "vehicles/TrainUI.h"

namespace {

// Runs the first tutorial as a script that is evaluated anew from the top at each call of
// basicsStep. Messages already done are passed over, and the first goal not yet met sets its
// highlights or hint and returns. Some goals are remembered once reached; others are tested
// against the live world each time, so destroying the station or track brings the script back to
// that point. The helpers before it look up the mine, trains, orders and buttons and search the
// track. kvrScenarioBeginBasics either builds the world and starts the script or attaches the
// script to a resumed game.
constexpr uint8_t PLAIN = 12;
constexpr int32_t DEPOSIT_X = 32, DEPOSIT_Y = 48, MINE_X = 29, MINE_Y = 46, CORE_X = 29, CORE_Y = 30;
constexpr uint32_t LOCKS = KVR_LOCK_UPGRADES;  // only the electrified and high-speed toggles
constexpr int32_t ORE_GOAL = 99999;   // thousandths: more than this is 100 Ore

const ZefFunction* stationReader() { return kvrStructureReaderDecl("kvrTrainStationRead"); }
// Stations are recognised by their reader declaration, compared by pointer; a null structure is
// not a station.
bool isStation(const KVRStructure* s) { return s && s->reader == stationReader(); }

// goalMineStation takes its industry from here because the search is given no argument for it. It
// must be set before each search that uses that goal.
const KVRIndustry* goalIndustry;  // for the station goal of the searches below

// Accepts a tile only if its station belongs to goalIndustry, so a station elsewhere on the track
// does not end the search. The bounds test has to come before the grid is read, and the grid is
// indexed row first.
bool goalMineStation(int32_t col, int32_t row, const KVRStructure*) {
    const KVRMap* map = &scene.map;
    if (!kvrMapContains(map, col, row)) return false;
    const KVRStructure* s = map->structureGrid[row][col];
    return isStation(s) && s->industry == goalIndustry;
}

// ---- [SECTION] lookups ----

KVRIndustry* basicsMine() { return scnFindIndustryByCard(&ironOreMineCard); }

// What one train has of the required set: hoppers means two or more ore carriers, and complete
// means an engine as well. With no trains at all, train is null and the rest false.
struct TrainCheck {
    Train* train;
    bool engine, hoppers, complete;
};

// An unknown type counts as no engine. The fuel field holds a resource's ordinal, hence rvtOrd,
// whereas cargoMask in carriesOre is tested with the resource's bit.
bool fuelEngine(uint32_t type) {
    const RailVehicleTypeInfo* t = zefAttr_RailVehicleType(type);
    return t && t->motor == RVT_COMBUSTION && t->fuel == rvtOrd(RES_FUEL);
}
bool carriesOre(uint32_t type) {
    const RailVehicleTypeInfo* t = zefAttr_RailVehicleType(type);
    return t && (t->cargoMask & RES_ORE);
}

// Returns the first complete train, or failing that the report of the first train in the list.
// With an engine and one hopper in train A and an engine and two hoppers in train B, B is
// returned; if B also had one hopper, A would be. Parts are never added up across trains.
TrainCheck basicsTrainCheck(const std::vector<Train*>& trains) {
    TrainCheck first{};
    for (Train* t : trains) {
        if (!t) continue;
        bool engine = false;
        uint32_t hoppers = 0;
        for (uint32_t i = 0; i < trainVehicleCount(t); i++) {
            const uint32_t type = trainVehicleAt(t, i)->type;
            engine = engine || fuelEngine(type);
            hoppers += carriesOre(type);
        }
        const TrainCheck c{t, engine, hoppers > 1, engine && hoppers > 1};
        if (c.complete) return c;
        if (!first.train) first = c;
    }
    return first;
}

// Walks the map from its oldest entry, so basicsTrainCheck prefers the oldest complete train. If
// that one is removed, the next complete train takes over its role in the script.
std::vector<Train*> allTrains() {
    std::vector<Train*> v;
    for (const LHMapEntry* e = scene.trainIDs.objects.oldest; e; e = e->newer) v.push_back(static_cast<Train*>(e->value.v));
    return v;
}

// Trains in the core's depot, in row order; empty without a core. Only the building hints use this
// list, while the goal itself is judged on allTrains.
std::vector<Train*> coreTrains() {
    std::vector<Train*> v;
    if (const KVRTrainCore* core = reinterpret_cast<const KVRTrainCore*>(scene.trainCore))
        for (size_t i = 0; i < core->depot.rows.count; i++) v.push_back(static_cast<Train*>(core->depot.rows.slots[i].v));
    return v;
}

// Null while the rail window is closed, which is why highlightRailMode tests the window first and
// points at the toolbar button instead.
Component* railModeButton(uint32_t mode) {
    if (!rcWindow) return nullptr;
    return scnFindChild(&rcWindow->component, zefStr_RailConstructionMode((int32_t)mode));
}

// The mode's button of the rail window, or the window's toolbar button while it is closed.
void highlightRailMode(uint32_t mode) {
    if (rcWindow) scnHighlightComponent(railModeButton(mode));
    else scnHighlightGUI("RailConstructionToggleButton");
}

// ---- [SECTION] stage helpers ----

bool basicsOrdersOpen(const Train* train) {
    // An open orders window is all the callers need. Otherwise the highlight goes to the Orders
    // button in the train's window, or to the train itself when that window is closed or has no
    // such button.
    if (kvrTrainUIOrdersWindow(train)) return true;
    Component* w = reinterpret_cast<Component*>(train->window);
    if (!w || !scnHighlightChild(w, "OrdersButton")) scnHighlightTrain(train);
    return false;
}

// The test of industry matters: without it, a null industry would match an order whose target has
// no industry either.
bool targets(const TrainOrder* o, const KVRIndustry* industry) {
    return o->target && industry && o->target->industry == industry;
}

// Null stands for an order that does not exist, so callers can ask for index 0 or 1 without
// checking the count.
const TrainOrder* orderAt(const Train* t, uint32_t i) {
    return i < t->orders.count ? pListAt<TrainOrder>(&t->orders, i) : nullptr;
}

// The flag must be checked before the cast, since only a button may be read as a ToggleButton. A
// toggle with neither getter nor value counts as off.
bool toggleOn(Component* c) {
    if (!c || !(c->flags & COMPONENT_BUTTON)) return false;
    ToggleButton* b = reinterpret_cast<ToggleButton*>(c);
    return b->on.getter || b->on.value ? propRead(&b->on, b) != 0 : false;
}

// The station the track search reached: the tile where it entered and the
// direction it travelled in (the side opposite the one it came through).
struct Entry {
    int32_t col, row;
    uint8_t travel;
};

// Steps for directions 0 to 3: column up, row down, column down, row up. Opposite directions
// differ by 2, so (d + 2) & 3 turns one round: 1 becomes 3 and 3 becomes 1.
constexpr int32_t DX[4] = {1, 0, -1, 0}, DY[4] = {0, -1, 0, 1};

// The larger corner height of side `side` of tile (col, row).
uint8_t sideHeight(int32_t col, int32_t row, uint8_t side) {
    // Corner offsets of each side, in the same numbering as DX and DY. Side 0 of tile (5, 7)
    // compares the corners (6, 7) and (6, 8).
    static constexpr int32_t C[4][2][2] = {{{1, 0}, {1, 1}}, {{0, 0}, {1, 0}}, {{0, 0}, {0, 1}}, {{0, 1}, {1, 1}}};
    const uint8_t a = kvrMapGetHeight(&scene.map, col + C[side][0][0], row + C[side][0][1]);
    const uint8_t b = kvrMapGetHeight(&scene.map, col + C[side][1][0], row + C[side][1][1]);
    return a > b ? a : b;
}

// Stage 19: from the far end of the station back to the core. True when
// the track leads there; else the hints and highlights are set.
bool loopBack(const Entry& e, const KVRIndustry* mine, ScenarioMessage* m) {
    const KVRMap* map = &scene.map;
    if (e.col < 0 || !kvrMapContains(map, e.col, e.row)) {
        scene.scenario.hint = "Why would you even do this.";
        return false;
    }
    const KVRStructure* station = map->structureGrid[e.row][e.col];
    int32_t col = e.col, row = e.row;
    // Walks through the station in the direction of travel and stops on the first tile that is not
    // part of it. Entering at column 12 with travel 2, a station over columns 10 to 12 leaves col
    // at 9. The bounds test comes first because the station may reach the map's edge.
    while (kvrMapContains(map, col, row) && map->structureGrid[row][col] == station) {
        col += DX[e.travel];
        row += DY[e.travel];
    }
    // The station ends at the map's edge, so no track can continue from it.
    if (!kvrMapContains(map, col, row)) {
        scene.scenario.hint = "Why would you even do this.";
        scnHighlightStructure(station);
        return false;
    }
    // The mine stands directly behind the station, which leaves no tile for a turntable or more
    // track.
    const KVRStructure* beyond = map->structureGrid[row][col];
    if (beyond && beyond->industry == mine) {
        scene.scenario.hint =
            "Your station is too close to the mine. Shorten it by removing the part closest to the mine, or "
            "destroy the station and try again.";
        scnHighlightTiles(ScenarioRect{col, row, 1, 1});
        return false;
    }
    // The side of the tile beyond that faces the station: travel 2 gives 0. The search starts
    // there, at the height of that edge, so it looks for a way onward to the core and not for the
    // track just used.
    const uint8_t from = (uint8_t)((e.travel + 2) & 3);
    const KVRPathNode start{(int16_t)col, (int16_t)row, sideHeight(col, row, from), 0, from, 0};
    KVRPathResult r{};
    kvrPathSearch(&r, &scene.map.paths, nullptr, 1, &start, false, -1, pathGoalStructure, scene.trainCore, ~0ull,
                  PATH_MODE_NORMAL);
    if (r.code == PATH_FOUND) return true;
    scnHighlightStructure(station);
    highlightRailMode(RCM_TURNTABLE);
    tutReopen(m);
    return false;
}

// ---- [SECTION] the script ----

void basicsStep(KVRScenarioState* st) {
    // Set again at each call, so the locks hold for the whole tutorial, including after a resume.
    scene.ss.controlLocks = LOCKS;
    KVRStructure* core = scene.trainCore;
    // Beyond step 15 the guided part is skipped entirely: its goals can no longer reopen, and only
    // the delivery of ore remains.
    if (st->step <= 15) {
        if (scnHold(0, 60)) return;

        ScenarioMessage* m = scnMessage(scnKey("OBJ0"), "Drag the title of this window to move it.");
        if (m->status != SCN_DONE) {
            Window* w = kvrScenarioToolsWindow();
            if (!w) {
                // Closed before it was moved: back where it hangs.
                w = kvrScenarioToolsShowWindow();
                if (w) {
                    windowSetAnchor(w, reinterpret_cast<Component*>(scene.statusBar));
                    w->anchorAlign = 0.5f;
                }
            }
            // A window that still has its anchor has not been dragged yet. This is why the
            // reopened window is anchored again above: without an anchor it would pass as moved.
            if (w && w->anchor) {
                scnHighlightComponent(&w->titleRow.component);
                return;
            }
            tutSetDone(m);
        }
        if (scnHold(1, 60)) return;

        m = scnMessage(scnKey("OBJ1"),
                       "You can also make this window larger by dragging the resizer in its lower right corner.");
        // Messages that only inform have no goal to test. While tutInfoWait returns true the
        // script stays here and the highlight is renewed.
        if (tutInfoWait(m, 119)) {
            if (Window* w = kvrScenarioToolsWindow()) scnHighlightChild(&w->component, "WindowResizer");
            return;
        }

        m = scnMessage(scnKey("OBJ2"),
                       "If you close this window you can get it back by pressing the Scenario Objectives button on "
                       "the toolbar. Hold the mouse cursor over the Scenario Objectives button for 1 second.");
        if (m->status != SCN_DONE) {
            Component* b = scnFindChild(reinterpret_cast<Component*>(scene.gui), "VictoryToggleButton");
            // Counts consecutive calls with the pointer on the button. Leaving it resets the
            // count, and the goal passes at 61.
            if (guiPointerIn(b)) m->ticks++;
            else m->ticks = 0;
            if (m->ticks <= 60) {
                scnHighlightComponent(b);
                return;
            }
            tutSetDone(m);
        }

        m = scnMessage(scnKey("COR0"), "Click on the Train Core, or its button on the toolbar.");
        if (m->status != SCN_DONE) {
            if (!ctWindow()) {
                scnHighlightStructure(core);
                scnHighlightGUI("TrainCoreToggleButton");
                return;
            }
            tutSetDone(m);
        }

        m = scnMessage(scnKey("COR1"), "Your resources are stored in the Train Core, and are used to build infrastructure.");
        if (tutInfoWait(m, 299)) {
            if (Window* w = ctWindow()) scnHighlightChild(&w->component, "TrainCoreResources");
            return;
        }

        m = scnMessage(scnKey("CAM0"),
                       "Zoom out by rolling the mouse wheel on the map, or by holding Shift and dragging down on the "
                       "map with the right mouse button.");
        if (m->status != SCN_DONE) {
            // The zoom must exceed 2.0; exactly 2.0 still waits. Written as a negation, the test
            // would also keep waiting on a value that is not a number.
            if (!(f64PropRead(&scene.camera.view.zoom) > 2.0)) return;
            tutSetDone(m);
        }

        m = scnMessage(scnKey("CAM1"), "Move the camera by dragging on the map with the right mouse button (without holding shift).");
        if (m->status != SCN_DONE) {
            // A right-button pan of the main view under way.
            if (scene.camera.rightDrag != 1) return;
            tutSetDone(m);
        }

        m = scnMessage(scnKey("CAM2"),
                       "You can also temporarily rotate the camera up to 45 degrees by dragging left or right with "
                       "the middle mouse button, or with the right mouse button while holding shift.");
        // Shown as a tip with nothing to wait for, so the script goes straight on.
        m->status = SCN_TIP;

        // Looked up at each call instead of being kept, because the mine may have disappeared
        // since the last one. Everything below relies on it being non-null.
        KVRIndustry* mine = basicsMine();
        if (!mine) {
            // Nothing later can pass without it.
            scene.scenario.hint = "The Iron Ore Mine is gone. Start the tutorial again to continue.";
            return;
        }
        m = scnMessage(scnKey("ORE0"), "Find and click on the Iron Ore Mine.");
        if (m->status != SCN_DONE) {
            // Opening the window once is enough: when the message is done, closing the window does
            // not bring this goal back.
            if (!mine->window) {
                scnHighlightStructure(mine->primary);
                return;
            }
            tutSetDone(m);
        }

        m = scnMessage(scnKey("ORE1"),
                       "Industries like the Iron Ore Mine consume and produce resources, and can store a limited "
                       "amount of them. Trains are used to transport these resources.");
        if (tutInfoWait(m, 239)) {
            scnHighlightChild(mine->window, "ResourcePanel");
            return;
        }

        m = scnMessage(scnKey("CON0"), "Open the Railroad Construction menu on the toolbar.");
        if (m->status != SCN_DONE) {
            if (!rcWindow) {
                scnHighlightGUI("RailConstructionToggleButton");
                return;
            }
            tutSetDone(m);
        }

        m = scnMessage(scnKey("CON1"),
                       "Build a Train Station next to the Iron Ore Mine. Make sure the station connects to the mine.");
        const KVRStructure* connected = nullptr;
        const KVRStructure* unconnected = nullptr;
        for (const LHMapEntry* e = scene.structureIDs.objects.oldest; e; e = e->newer) {
            const KVRStructure* s = static_cast<const KVRStructure*>(e->value.v);
            if (!isStation(s)) continue;
            if (s->industry == mine) {
                // Keeps the oldest connected station but the newest unconnected one, which is the
                // likelier one to have just been built. The unconnected one matters only if no
                // station connects.
                if (!connected) connected = s;
            } else {
                unconnected = s;
            }
        }
        // Tested at every call, even after the goal was reached. Destroying the station later
        // reopens the message and stops the script here.
        if (!connected) {
            tutReopen(m);
            if (unconnected) {
                st->hint = "Your station does not connect to the mine. Destroy it and build a new one.";
                highlightRailMode(RCM_DESTROY);
                scnHighlightStructure(unconnected);
            } else {
                highlightRailMode(RCM_STATION);
                scnHighlightStructure(mine->primary);
            }
            return;
        }
        tutSetDone(m);
        if (scnHold(2, 60)) return;

        m = scnMessage(scnKey("CON2"),
                       "If you need to adjust your work, hold Ctrl or enable Remove mode to remove things with "
                       "precision, or use the Destroy tool for indiscriminate destruction.");
        if (tutInfoWait(m, 299, SCN_TIP)) {
            if (rcWindow) scnHighlightChild(&rcWindow->component, "RemoveToggleButton");
            highlightRailMode(RCM_DESTROY);
            return;
        }

        m = scnMessage(scnKey("CON3"),
                       "Build a continuous railroad track from any of the Train Core's entrances to the Train "
                       "Station. You can do this using the any-direction track building tool. Drag to make straight "
                       "lines.");
        // The message is already shown, but without a core there are no gates to search from.
        if (!core) return;
        KVRPathNode gates[CORE_GATES];
        const uint32_t n = coreGates(core, gates);
        // Must precede the search, whose goal test reads it. All gates are start nodes of one
        // search, so track from any one of them will do.
        goalIndustry = mine;
        KVRPathResult found{};
        kvrPathSearch(&found, &scene.map.paths, nullptr, (uint8_t)n, gates, false, -1, goalMineStation, nullptr, ~0ull,
                      PATH_MODE_NORMAL);
        if (found.code != PATH_FOUND) {
            tutReopen(m);
            scnHighlightStructure(core);
            scnHighlightStructure(connected);
            highlightRailMode(RCM_MULTI);
            return;
        }
        tutSetDone(m);

        m = scnMessage(scnKey("CONB"),
                       "If you change your mind while dragging, or just want to check if an operation is possible, "
                       "you can hold Shift while dropping and the tool will do nothing.");
        if (tutInfoWait(m, 179, SCN_TIP)) return;

        m = scnMessage(scnKey("CON4"),
                       "Build a Turntable connected to the end of the station, or continue the track so trains will "
                       "be able return to the core. Your trains cannot reverse or turn around on their own.");
        // The low two bits of slot give the side through which the station was entered; the
        // opposite side is the direction of travel. A slot of 6 gives side 2 and travel 0, towards
        // higher columns.
        const Entry entry{found.col, found.row, (uint8_t)(((found.slot & 3) + 2) & 3)};
        if (!loopBack(entry, mine, m)) {
            // loopBack reopens the message on only one of its failing paths, so the status is set
            // here for all of them.
            m->status = SCN_OPEN;
            return;
        }
        tutSetDone(m);

        m = scnMessage(scnKey("CON5"), "The railroad is now complete.");
        m->status = SCN_GOAL;
        // Limited to steps below 4, the number of the hold that follows, so that the fanfare does
        // not sound at each later call. The data pointer is null if no sound file was loaded for
        // it.
        if (st->step < 4 && sounds.smallestFanfare.data) soundPlay(&sounds.smallestFanfare);
        if (scnHold(4, 300)) return;

        m = scnMessage(scnKey("BLD0"), "Open the Build Trains menu in the Train Core.");
        if (m->status != SCN_DONE) {
            if (!kvrTrainBuildWindow()) {
                if (Window* w = ctWindow()) {
                    scnHighlightChild(&w->component, "CoreBuildToggleButton");
                } else {
                    scnHighlightGUI("TrainCoreToggleButton");
                    scnHighlightStructure(core);
                }
                return;
            }
            tutSetDone(m);
        }

        m = scnMessage(scnKey("BLD1"), "Build a train with:\n- Any combustion engine\n- 2 Hoppers");
        // Judged on all trains at every call, so losing the only complete train reopens this goal.
        // The pointer found here is used for the rest of this call and looked up again in the
        // next.
        const TrainCheck built = basicsTrainCheck(allTrains());
        if (!built.complete) {
            tutReopen(m);
            Window* cw = ctWindow();
            Window* bw = kvrTrainBuildWindow();
            if (!cw) {
                scnHighlightGUI("TrainCoreToggleButton");
                scnHighlightStructure(core);
            } else if (!bw) {
                scnHighlightChild(&cw->component, "CoreBuildToggleButton");
            } else {
                // The hints follow the first suitable depot train. Without an engine, a selected
                // combustion engine leads to the build button, any other selection to one
                // particular engine. Hoppers are handled the same way, so with one hopper built
                // and a hopper still selected, the build button stays highlighted.
                const TrainCheck building = basicsTrainCheck(coreTrains());
                const RailVehicleTypeInfo* selected = vehicleSelected(kvrTrainBuildSelection());
                const uint32_t type = selected ? (uint32_t)selected->value : 0;
                const char* want = nullptr;
                if (!building.engine) want = fuelEngine(type) ? "BuildButton" : "RVT_MAMUT";
                else if (!building.hoppers) want = carriesOre(type) ? "BuildButton" : "RVT_HOPPER";
                // If the wanted button is not found in the build window, the button that clears
                // the filter is highlighted instead.
                if (want && !scnHighlightChild(&bw->component, want)) scnHighlightChild(&bw->component, "NoFilterButton");
            }
            return;
        }
        tutSetDone(m);
        Train* train = built.train;

        m = scnMessage(scnKey("TRN0"), "Click on the train you built, then click its Orders button.");
        if (m->status != SCN_DONE) {
            if (!basicsOrdersOpen(train)) return;
            tutSetDone(m);
        }

        m = scnMessage(scnKey("TRN1"),
                       "While Go To is selected, click on the Iron Ore Mine, then the Train Core. This will make 2 "
                       "orders.");
        const uint32_t orders = (uint32_t)train->orders.count;
        const TrainOrder* o0 = orderAt(train, 0);
        const TrainOrder* o1 = orderAt(train, 1);
        // Exactly two orders, mine first and core second. Being tested at each call, a third order
        // added later also brings the script back here.
        if (!(orders == 2 && targets(o0, mine) && targets(o1, scene.coreIndustry))) {
            tutReopen(m);
            Window* ow = kvrTrainUIOrdersWindow(train);
            Component* owc = ow ? &ow->component : nullptr;
            // Wrong targets are reported before a surplus, so three orders starting with the core
            // get the hint about the first order. Past these tests at most one order exists and it
            // is right: none yet means the mine is highlighted, one means the core.
            if (o0 && !targets(o0, mine)) {
                st->hint = "The first order should target the Iron Ore Mine. Click Reset and try again.";
                scnHighlightChild(owc, "ResetButton");
            } else if (o1 && !targets(o1, scene.coreIndustry)) {
                st->hint = "The second order should target the Train Core. Click Reset and try again.";
                scnHighlightChild(owc, "ResetButton");
            } else if (orders > 2) {
                st->hint = "You've made too many orders. Click Reset and try again.";
                scnHighlightChild(owc, "ResetButton");
            } else if (!toggleOn(scnFindChild(owc, "GoToButton"))) {
                scnHighlightChild(owc, "GoToButton");
            } else if (orders) {
                scnHighlightStructure(core);
            } else {
                scnHighlightStructure(mine->primary);
            }
            return;
        }
        tutSetDone(m);

        // Stages 26 and 27: the load order at the mine, the unload order at the core.
        struct LoadStage {
            // One row per order: index is its place in the train's list, and mode is the
            // loadingMode it must have.
            ScnKey key;
            const char* text;
            uint32_t index;
            uint16_t mode;
            const char* button;
            const char* hint;
        };
        static constexpr LoadStage LOAD_STAGES[2] = {
            {"TRN2", "Select the order at the mine and set it to Load.", 0, 1, "LoadButton",
             "The load order must include Ore. Set the order to load Ore or any produced resource."},
            {"TRN3", "Select the order at the core and set it to Unload.", 1, 2, "UnloadButton",
             "The unload order must include Ore. Set the order to unload Ore or any consumed resource."},
        };
        for (const LoadStage& ls : LOAD_STAGES) {
            m = scnMessage(scnKey(ls.key), "%s", ls.text);
            const TrainOrder* o = orderAt(train, ls.index);
            // The mask only has to contain Ore, so an order that also covers other resources
            // passes.
            if (o && o->loadingMode == ls.mode && (o->resourceMask & (int32_t)RES_ORE)) {
                tutSetDone(m);
                continue;
            }
            tutReopen(m);
            // Returning here while the orders window is closed is what allows the next line to use
            // the window without a test.
            if (!basicsOrdersOpen(train)) return;
            Component* owc = &kvrTrainUIOrdersWindow(train)->component;
            // The order must be selected before its buttons apply to it, so its row is highlighted
            // first. The count is checked because the list may not hold that row.
            if (train->selectedOrder != ls.index) {
                Component* list = scnFindChild(owc, "OrderList");
                Bar* bar = reinterpret_cast<Bar*>(list);
                if (list && barCount(bar) > ls.index) scnHighlightComponent(barGet(bar, ls.index));
            } else if (o && o->loadingMode == ls.mode) {
                st->hint = ls.hint;
                scnHighlightChild(owc, "LoadAnyResource");
            } else {
                scnHighlightChild(owc, ls.button);
            }
            return;
        }

        m = scnMessage(scnKey("ESCM"),
                       "To leave Go To mode or disable any other tool, you can press escape or close its window "
                       "(e.g. the Orders window).");
        if (m->status != SCN_DONE) {
            // Any active tool holds the script here, not just Go To. Once passed, later tool use
            // does not reopen the message.
            if (scene.tool) return;
            tutSetDone(m);
        }

        m = scnMessage(scnKey("TRN4"), "In the train's main window, press the go button to send the train.");
        // The train has to keep running: stopping it before the guided part ends reopens this
        // goal.
        if (!train->go) {
            tutReopen(m);
            Component* w = reinterpret_cast<Component*>(train->window);
            if (!w || !scnHighlightChild(w, "GoButton")) scnHighlightTrain(train);
            return;
        }
        tutSetDone(m);
    }

    // This hold's number lies above 15, the limit of the guided part, so from then on calls come
    // directly here.
    if (scnHold(16, 120)) return;
    ScenarioMessage* fin = scnMessage(scnKey("FIN"), "Collect 100 Ore in the Train Core");
    // Stock is indexed by the resource's ordinal, not by its bit as in the order masks. An amount
    // of 99999 is still short; 100000 completes the scenario.
    if (scene.coreIndustry && scene.coreIndustry->stock.amount[rvtOrd(RES_ORE)] > ORE_GOAL) {
        fin->status = SCN_DONE;
        sceneScenarioCompleted();
    }
}

void buildWorld() {
    tutDeposit(DEPOSIT_X, DEPOSIT_Y, DEPOSIT_TYPE_ORE);
    KVRIndustry* industry = tutIndustry(ironOreMineNewL, MINE_X, MINE_Y);
    // basicsMine finds the mine by its card. Without one, the script would report the mine as gone
    // and never get past that point.
    if (!industry->card) industry->card = &ironOreMineCard;
    kvrTrainCoreNewL(LOC, CORE_X, CORE_Y, 1, scene.coreIndustry);
}

}  // namespace

// A resumed game already has its world, so only the step function is attached and value is not
// used. A new game passes buildWorld along, which places the deposit, the mine and the core.
void kvrScenarioBeginBasics(uint32_t value, bool resume) {
    if (resume) {
        tutAttach(basicsStep);
        return;
    }
    tutBeginNew(value, TutWorld{PLAIN, nullptr, buildWorld});
}
