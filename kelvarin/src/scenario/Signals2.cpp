// The second signals tutorial: a busier network. The player clears a jam
// (a signal removed, a train turned round and sent home), signals a station
// end, a side track and a meeting place with one-way signals, fills two long
// lanes to the refinery with signals by dragging, puts a back-traversable
// signal where a branch line crosses them, and signals an interchange over a
// bridge. Fourteen trains carry crude oil, fuel, food and exports; the
// tutorial ends once 1080 Fuel have left through the export dock.
#include <stdint.h>

#include "AssetCatalogues.h"
#include "Audio.h"
#include "Map.h"
#include "MapGen.h"
#include "Resources.h"
#include "Scene.h"
#include "Views.h"
#include "contracts/Contracts.h"
#include "contracts/ImportContracts.h"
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
#include "structures/Turntable.h"
#include "tool/DisplayTools.h"
#include "vehicles/Train.h"

namespace {

constexpr uint8_t GROUND = 11;
// Stock is counted in thousandths, so 900000 is the 900 Crude Oil the lesson asks for. The script
// tests with "less than", so exactly 900 passes. Change this together with the number in the
// message text.
constexpr int32_t OIL_GOAL = 900000;        // thousandths in the core
constexpr int32_t FUEL_GOAL = 6000000;      // thousandths in the core
constexpr uint64_t EXPORT_GOAL = 1079999;   // thousandths: more than this is 1080 Fuel
// One fewer than the seven refinery trains, so the lane lesson can finish while one of them has no
// path.
constexpr uint32_t LANE_TRAINS = 6;         // refinery trains with a path at once
// The resume lookup finds the turntable by this tile, not by a name, so the build and the lookup
// have to share these constants.
constexpr int32_t TURNTABLE_X = 4, TURNTABLE_Y = 6;

// The trains by their place in the scene's list.
enum : uint32_t {
    // These places must match the order in which the build creates its trains, because a resume
    // refills them from the scene's list by index. The groups adjoin: 3 + 7 = 10 is the import
    // train, and 11 + 3 = 14 is the total.
    TRAIN_X = 0,
    TRAIN_Y = 1,
    TRAIN_Z = 2,
    REFINERY_FIRST = 3,
    REFINERY_COUNT = 7,
    IMPORT_TRAIN = 10,
    EXPORT_FIRST = 11,
    EXPORT_COUNT = 3,
    TRAINS = 14,
};

enum : uint32_t { CRUDE, FUEL_A, FUEL_B, IMPORT, EXPORT, STATIONS };
// The names double as search keys when a saved game resumes, so a renamed station would no longer
// be found in older saves.
constexpr const char* STATION_NAMES[STATIONS] = {"Crude Oil Station", "Fuel Station A", "Fuel Station B",
                                                 "Import Station", "Export Station"};

// By identifier, filled when built and again on every resume.
struct References {
    uint32_t derricks, refinery;  // the industries' primary structures
    uint32_t stations[STATIONS];
    uint32_t turntable;
    uint32_t trains[TRAINS];
};
References refs;

// Pointers good for one call of the step only. They are looked up again from the identifiers each
// time, since the player may have removed a train or building in between.
struct World {
    Train* trains[TRAINS];
    KVRIndustry* core;
    KVRPort* exportDock;
};

// Fills every entry even after one lookup has failed, then returns false if the core, the export
// dock or any of the fourteen trains is missing. On false, some pointers in w may be null.
bool resolve(World* w) {
    w->core = scene.coreIndustry;
    w->exportDock = reinterpret_cast<KVRPort*>(scene.exportDock);
    bool whole = w->core && w->exportDock;
    for (uint32_t i = 0; i < TRAINS; i++) {
        w->trains[i] = tutTrainByID(refs.trains[i]);
        whole = whole && w->trains[i];
    }
    return whole;
}

// ---- [SECTION] world ----

void signals2Setup(KVRGameConf* conf) {
    conf->townHallX = 30;
    conf->townHallY = 50;
    conf->contractlessExports = 1;
}

// Both ends are included, so row(5, 6, 11, ...) lays six tiles; if x0 is greater than x1 nothing
// is laid.
void row(int32_t y, int32_t x0, int32_t x1, uint32_t word) {
    for (int32_t x = x0; x <= x1; x++) tutTile(x, y, word);
}

struct TileRow {
    int16_t x, y;
    uint32_t word;
};

void tiles(std::initializer_list<TileRow> list) {
    for (const TileRow& t : list) tutTile(t.x, t.y, t.word);
}

// Builds the network in the coordinates that the script's lessons later test and mark, so moving a
// piece of track here means moving the matching tile in signals2Step or signals2LaneTile. The
// trains come last because their orders need the stations and the refinery.
void signals2Build(void) {
    ContractInstance* food = kvrContractNew(&portImportFood, scene.cycle.cycleNumber, 0);
    // The contract's cleanup is registered before the call that can fail, so a contract that
    // cannot be added is not leaked.
    TRY {
        FINALLY(EXC_ANY, disposeV, &food->base);
        kvrContractAddActive(food, false);
    } END_TRY

    KVRStructure* core = &kvrTrainCoreNewL(LOC, 32, 7, 0, scene.coreIndustry)->depot.base;
    tutDeposit(4, 8, DEPOSIT_TYPE_OIL);
    KVRIndustry* derricks = tutIndustry(oilDerricksNewL, 4, 8);
    refs.derricks = derricks->primary->id;
    KVRTrainStation* crude = tutStation(STATION_NAMES[CRUDE], 6, 7, 6, 0, derricks);
    tiles({{5, 7, 0x200008}, {5, 6, 0x200012}, {5, 5, 0x200020}});
    KVRStructure* west = &kvrTurntableNewL(LOC, TURNTABLE_X, TURNTABLE_Y, 0)->depot.base;
    refs.turntable = west->id;
    // The side track: it runs along row 5 beside the crude station, and leads through the curves
    // at x = 5 to the station's other end, where a later lesson places a signal on (5, 7).
    row(5, 6, 11, 0x200001);
    tiles({{12, 5, 0x200010}, {12, 6, 0x200008}, {13, 6, 0x200010}, {12, 7, 0x200001}, {13, 7, 0x200009}});
    row(7, 14, 16, 0x200001);
    tiles({{17, 7, 0x200005}, {17, 6, 0x200020}});
    // The meeting place: two parallel lanes of nine tiles, on rows 7 and 6, that part at x = 17
    // and merge again at x = 27. The lesson's signals go on (17, 6) and (26, 7), inside the
    // separate lanes.
    row(7, 18, 26, 0x200001);
    row(6, 18, 26, 0x200001);
    tiles({{27, 7, 0x200009}, {27, 6, 0x200010}});
    row(7, 28, 31, 0x200001);
    // The station end's signal that jams the opening.
    kvrSignalNewL(LOC, 12, 7, 0x70);

    KVRIndustry* refinery = tutIndustry(fuelRefineryNewL, 56, 56);
    refs.refinery = refinery->primary->id;
    tutStation(STATION_NAMES[FUEL_A], 51, 54, 5, 0, refinery);
    tutStation(STATION_NAMES[FUEL_B], 51, 55, 5, 0, refinery);
    // The two long lanes side by side: x = 33 leads towards the refinery and x = 34 back to the
    // core.
    for (int32_t y = 11; y <= 39; y++) {
        tutTile(33, y, 0x200002);
        tutTile(34, y, 0x200002);
    }
    // Each pass lays three tiles and moves one column right and one row down, which carries both
    // lanes diagonally from row 40 to row 52. The middle tile belongs to both: 0x18 is the piece
    // 0x08 of one lane and 0x10 of the other.
    for (int32_t x = 33; x <= 45; x++) {
        tutTile(x, x + 7, 0x200008);
        tutTile(x + 1, x + 7, 0x200018);
        tutTile(x + 2, x + 7, 0x200010);
    }
    tiles({{46, 53, 0x200008}, {47, 53, 0x200018}, {48, 53, 0x200001}, {47, 54, 0x200008}, {48, 54, 0x200001},
           {49, 53, 0x200001}, {49, 54, 0x200001}, {50, 53, 0x200001}, {50, 54, 0x200011}, {50, 55, 0x200008},
           {51, 53, 0x200004}, {51, 52, 0x200020}});
    row(52, 52, 55, 0x200001);
    // The loop's far end: the rows of both fuel stations meet in this column and turn back along
    // row 52. Tile (56, 54) has 0x06, the straight piece 0x02 for the row below plus the curve
    // 0x04 for its own row.
    tiles({{56, 52, 0x200010}, {56, 53, 0x200002}, {56, 54, 0x200006}, {56, 55, 0x200004}});

    KVRTrainStation* import = tutStation(STATION_NAMES[IMPORT], 9, 27, 5, 0, scene.importDock->industry);
    kvrTurntableNewL(LOC, 8, 27, 0);
    row(27, 14, 32, 0x200001);
    // The branch cuts across both lanes here. The words repeat the lanes' straight piece 0x02 and
    // add to it: 0x07 is 0x02 with the crossing 0x01 and the curve 0x04. Without 0x02 the lane
    // would be broken at this tile.
    tiles({{33, 27, 0x200007}, {34, 27, 0x200006}});
    KVRTrainStation* exportStation = tutStation(STATION_NAMES[EXPORT], 49, 35, 5, 0, scene.exportDock->industry);
    // The ends stand on row 35 at x = 32 and x = 35, either side of the lanes at x = 33 and 34, so
    // a train on the bridge does not have to reserve a lane tile to get across.
    const KVRPortalInfo bridge{{32, 35}, {35, 35}, 12, 0, 0, 0};
    kvrBridgeNewL(LOC, &bridge);
    tiles({{31, 35, 0x200008}, {31, 34, 0x200002}, {31, 33, 0x200020}, {32, 33, 0x200004}, {32, 32, 0x200020},
           {33, 32, 0x200006}, {34, 34, 0x20000A}, {35, 34, 0x200001}});
    row(34, 36, 48, 0x200001);
    row(35, 36, 48, 0x200001);
    tiles({{49, 34, 0x200004}, {49, 33, 0x200020}});
    row(33, 50, 53, 0x200001);
    tiles({{54, 33, 0x200010}, {54, 34, 0x200002}, {54, 35, 0x200004}});

    KVRStructure* crudeAt = reinterpret_cast<KVRStructure*>(crude);
    KVRStructure* refineryAt = refinery->primary;
    uint32_t n = 0;
    for (uint32_t i = 0; i < 3; i++) {
        // X starts at the west turntable, near the crude station, while Y and Z start at the core.
        // X can therefore load and head east as Y comes the other way, which sets up the opening
        // jam.
        Train* t = tutTrain(i == TRAIN_X ? west : core, 1, {{RVT_DODO, 1}, {RVT_TANKER_COMPOSITE, 8}});
        tutOrder(t, crudeAt, 1);
        tutOrder(t, core, 2);
        refs.trains[n++] = t->id;
    }
    for (uint32_t i = 0; i < REFINERY_COUNT; i++) {
        Train* t = tutTrain(core, 1,
                            {{RVT_KOBOLD, 1}, {RVT_REEFER_TINY, 1}, {RVT_TANKER_COMPOSITE, 4}, {RVT_TANKER_SMALL, 1}});
        // One round takes oil and food from the core to the refinery and brings fuel back. The
        // core's crude stock therefore falls once these trains run.
        tutOrder(t, core, 1, (int32_t)RES_OIL);
        tutOrder(t, core, 1, (int32_t)RES_FOOD, 0);
        tutOrder(t, refineryAt, 2, -1, 0);
        tutOrder(t, refineryAt, 1, -1, 0);
        tutOrder(t, core, 2, (int32_t)RES_FUEL);
        refs.trains[n++] = t->id;
    }
    {
        Train* t = tutTrain(core, 1, {{RVT_KOBOLD, 1}, {RVT_REEFER_SMALL, 2}});
        tutOrder(t, reinterpret_cast<KVRStructure*>(import), 1);
        tutOrder(t, core, 2);
        refs.trains[n++] = t->id;
    }
    for (uint32_t i = 0; i < EXPORT_COUNT; i++) {
        Train* t = tutTrain(core, 1, {{RVT_KOBOLD, 1}, {RVT_DODO, 1}, {RVT_TANKER_COMPOSITE, 8}});
        tutOrder(t, core, 1, (int32_t)RES_FUEL);
        tutOrder(t, reinterpret_cast<KVRStructure*>(exportStation), 2);
        refs.trains[n++] = t->id;
    }
}

// The resume lookups, in the order of their refusals.
void signals2LookUp(void) {
    // A refused save's game finds nothing of the last one.
    refs = References{};
    // The lines after each test use the pointer it checked, so this function relies on tutRefuse
    // not returning.
    const KVRIndustry* derricks = scnFindIndustryByCard(&oilDerricksCard);
    if (!derricks || !derricks->primary) tutRefuse("Missing oil derricks");
    const KVRIndustry* refinery = scnFindIndustryByCard(&fuelRefineryCard);
    if (!refinery || !refinery->primary) tutRefuse("Missing fuel refinery");
    // Gathered in a local and copied to refs at the end, so a refusal partway leaves refs cleared
    // instead of half filled.
    References r{};
    r.derricks = derricks->primary->id;
    r.refinery = refinery->primary->id;
    for (uint32_t i = 0; i < STATIONS; i++)
        r.stations[i] = reinterpret_cast<KVRStructure*>(scnFindStation(STATION_NAMES[i]))->id;
    const KVRStructure* west = scene.map.structureGrid[TURNTABLE_Y][TURNTABLE_X];
    if (!west || !(west->flags & KVR_STRUCT_TURNTABLE)) tutRefuse("Missing west turntable");
    r.turntable = west->id;
    // A game with more than fourteen trains is accepted. The first fourteen in the list are taken
    // as the tutorial's own, in the order of the enumeration above.
    if (tutTrainCount() < TRAINS) tutRefuse("Missing trains");
    for (uint32_t i = 0; i < TRAINS; i++) r.trains[i] = tutTrainAt(i)->id;
    refs = r;
    const KVRStructure* crude = tutStructureByID(r.stations[CRUDE]);
    // Aims the view near the crude station: a rectangle starting at (6, 7) gives the target (9,
    // 8).
    scene.camera.view.target.value = V3{(float)crude->rect.x + 3.0f, (float)crude->rect.y + 1.0f, 2.75f};
}

// ---- [SECTION] step helpers ----

void fanfare() {
    if (sounds.smallestFanfare.data) soundPlay(&sounds.smallestFanfare);
}

void go(Train* t, bool on) {
    if (t) t->go = on ? 1 : 0;
}

void goAll(const World& w, uint32_t first, uint32_t count) {
    for (uint32_t i = first; i < first + count; i++) go(w.trains[i], true);
}

void unlock(uint32_t bits) { scene.ss.controlLocks &= ~bits; }

void tile(int32_t x, int32_t y) { scnHighlightTiles(ScenarioRect{x, y, 1, 1}); }

// The train's control framed in its window when that is open, else the train.
void pointAt(const Train* t, const char* control) {
    Component* window = tutTrainWindow(t);
    // Falls back to the train also when the window is open but the named control could not be
    // highlighted in it.
    if (!window || !scnHighlightChild(window, control)) scnHighlightTrain(const_cast<Train*>(t));
}

// The whole signal is replaced: the player's signal there goes, and a
// fresh one takes its place. Only a signal is replaced, and only on the
// lane's straight track: another structure there stays, and no signal is
// written on a tile without the piece that carries it.
void replaceSignal(int32_t x, int32_t y, uint32_t bits) {
    const KVRMap* map = &scene.map;
    if (!kvrMapContains(map, x, y)) return;
    KVRStructure* s = map->structureGrid[y][x];
    // An empty tile goes on to the track test below; only a structure that is not a signal ends
    // the call here.
    if (s && !signals2IsSignalTile(kvrMapTile(map, x, y))) return;
    // The low six bits hold the track pieces. A plain lane tile, 0x200002, passes the test below;
    // a junction such as 0x200007 has further pieces and is left alone.
    const uint32_t word = kvrMapTile(map, x, y);
    // The straight piece alone (high-speed or electrified alike), as the signal tool takes it.
    if ((word & 0x3F) != 0x02 || !(word & 0x200000)) return;
    // The old signal has to go first, since both would occupy the same cell of the structure grid.
    if (s) dispose(&s->disposable);
    kvrSignalNewL(LOC, x, y, bits);
}

// ---- [SECTION] the script ----

void signals2Step(KVRScenarioState* st) {
    // Each call locks everything but pausing again, so every unlock below must be repeated on each
    // call. An unlock inside a lesson's block lasts only while that lesson is open; one outside
    // stays in force for the later lessons.
    tutSetLocks(~(uint32_t)KVR_LOCK_PAUSING);
    World w;
    if (!resolve(&w)) {
        st->hint = "The tutorial's trains or buildings are gone. Start the tutorial again to continue.";
        return;
    }
    Train* x = w.trains[TRAIN_X];
    Train* y = w.trains[TRAIN_Y];

    scnMessage(scnKey("OIL+"), "To make an efficient railroad network, strategic use of signals is essential.")->status =
        SCN_INFO;
    ScenarioMessage* arrows = scnMessage(scnKey("OIL1"), "Turn on signal arrows.");
    if (!tutDone(arrows)) {
        if (scene.playerOverlay & DISPLAY_SIGNAL_ARROWS) {
            tutSetDone(arrows);
        } else {
            scnHighlightGUI("ShowSignalArrowsToggleButton");
            // During the opening, control falls through, so the trains drive into their jam while
            // the player is still looking for the toggle. Afterwards the missing arrows hold the
            // script here.
            if (st->step != 0) return;
        }
    }
    if (tutDone(arrows)) scnMessage(scnKey("OILB"), "Bad signal use can cause traffic jams.")->status = SCN_INFO;

    // The opening jam: X loaded and bound for the core, Y stuck before it.
    if (st->step == 0) {
        // X has finished its first order, the crude station, once its order index is 1. Y standing
        // still by then means the two block each other. Until both hold, the trains are told to go
        // on every call.
        if (!(x->orderIndex == 1 && y->state == TRAIN_STATE_STOPPED)) {
            go(x, true);
            go(y, true);
            return;
        }
        // Both trains are halted so that the jam stays as it is until the player works on it; step
        // 1 keeps this block from running again.
        go(x, false);
        go(y, false);
        st->step = 1;
    }
    if (!tutDone(arrows)) return;

    ScenarioMessage* m =
        scnMessage(scnKey("OIL2"), "Remove the indicated signal. (Select the signal tool and ctrl-click or use the remove mode.)");
    if (!tutDone(m)) {
        unlock(KVR_LOCK_ONE_WAY);
        // Any signal gives 0 or more and a tile without one gives -1, so the lesson waits until
        // the signal is gone, whatever its kind or direction.
        if (signals2SignalBits(12, 7) >= 0) {
            tile(12, 7);
            return;
        }
        tutSetDone(m);
    }
    m = scnMessage(scnKey("OIL3"),
                   "Occasionally it will not be possible to resolve the problem without moving the trains out of the way "
                   "first. Turn this train around.");
    if (!tutDone(m)) {
        unlock(KVR_LOCK_TURN);
        if (y->state != TRAIN_STATE_TURNING) {
            pointAt(y, "TurnButton");
            return;
        }
        tutSetDone(m);
    }
    m = scnMessage(scnKey("OIL4"), "Instruct the train to return to the Train Core for now.");
    if (!tutDone(m)) {
        unlock(KVR_LOCK_RETURN);
        if (y->mode != TRAIN_MODE_RETURN) {
            pointAt(y, "ReturnToCoreButton");
            return;
        }
        tutSetDone(m);
    }
    unlock(KVR_LOCK_ONE_WAY);

    m = scnMessage(scnKey("OIL5"),
                   "On the indicated tile, place a one-way signal matching the direction of travel for the train on the "
                   "station. This prevents trains from trying to enter the station from the this end.");
    if (!tutDone(m)) {
        // An exact match: 0x10 is a signal on the upper side with 0x40 clear. The signal removed
        // earlier was 0x70, which also had the direction bit 0x40 and the back-traversable bit
        // 0x20, so putting it back would not pass.
        if (signals2SignalBits(12, 7) != 0x10) {
            tile(12, 7);
            return;
        }
        tutSetDone(m);
    }
    m = scnMessage(scnKey("OIL6"),
                   "On the indicated tile, place a one-way signal with a similar direction. This will allow another train "
                   "to come and wait on the side track until the station becomes free.");
    if (!tutDone(m)) {
        if (signals2SignalBits(5, 7) != 0x10) {
            tile(5, 7);
            return;
        }
        tutSetDone(m);
    }
    m = scnMessage(scnKey("OIL7"),
                   "On a line with moderate traffic, you can deploy meeting places where the line splits into two one-way "
                   "lanes, then merges back together. Signals should only be used on the separate lanes. Place signals on "
                   "the indicated tiles, so that the signal arrows point toward the junctions.");
    if (!tutDone(m)) {
        // The curve at (17, 6) takes its signal in the lower four bits: 0x05 is 0x01 with 0x04,
        // the counterparts of 0x10 and 0x40. The straight tile (26, 7) uses the upper half. Both
        // are tested first, so that both missing tiles can be marked at once.
        const bool west = signals2SignalBits(17, 6) == 0x05, east = signals2SignalBits(26, 7) == 0x10;
        if (!west || !east) {
            if (!west) tile(17, 6);
            if (!east) tile(26, 7);
            return;
        }
        tutSetDone(m);
    }
    // Repeated on every call from here on, so a crude train that has been stopped is set going
    // again.
    goAll(w, TRAIN_X, 3);
    scnMessage(scnKey("OIL8"),
               "Always make sure your meeting places are longer than your trains, so their tails do not spill out onto "
               "the shared track and create a deadlock.")
        ->status = SCN_WARNING;
    if (scnHold(2, 120)) return;
    unlock(KVR_LOCK_TURN | KVR_LOCK_RETURN);

    m = scnMessage(scnKey("OIL9"), "Collect 900 Crude Oil in the Train Core. Help your trains if they get stuck.");
    if (!tutDone(m)) {
        if (w.core->stock.amount[rvtOrd(RES_OIL)] < OIL_GOAL) return;
        fanfare();
        // The latch matters here: the refinery trains started below carry oil out of the core, and
        // the stock can drop under the goal again.
        tutSetDone(m);
        // Both are one-way signals on the upper side. They differ in 0x40 alone, so the lanes at x
        // = 33 and x = 34 get opposing directions. This happens once, and the player may change
        // them afterwards.
        replaceSignal(33, 11, 0x10);
        replaceSignal(34, 11, 0x50);
    }
    goAll(w, REFINERY_FIRST, REFINERY_COUNT);
    scnMessage(scnKey("LAN0"),
               "On a line with high traffic, use separate lanes with opposing directions all the way. For multiple trains "
               "to use a lane simultaneously, many signals are needed.")
        ->status = SCN_INFO;
    if (scnHold(3, 120)) return;

    m = scnMessage(scnKey("LAN1"),
                   "With the signal tool selected, drag and drop along the indicated lanes to quickly place many signals. "
                   "Add enough correctly oriented signals that 6 trains are able to use the railroad at the same time.");
    if (!tutDone(m)) {
        uint32_t moving = 0;
        // A train counts as using the railroad while it has a path, whether or not it is moving at
        // that moment.
        for (uint32_t i = REFINERY_FIRST; i < REFINERY_FIRST + REFINERY_COUNT; i++) moving += w.trains[i]->path != nullptr;
        if (moving < LANE_TRAINS) {
            // While too few trains have paths, the mark travels along the lanes to show where the
            // signals belong. st->hold keeps its place between calls and is cleared when the
            // lesson ends.
            st->hold = signals2LaneStep(st->hold);
            const Signals2Tile t = signals2LaneTile(st->hold);
            tile(t.x, t.y);
            return;
        }
        tutSetDone(m);
        st->hold = 0;
    }
    go(w.trains[IMPORT_TRAIN], true);
    scnMessage(scnKey("SID0"),
               "Often, you want to branch off from a main line to allow a train to reach a side station. The cheapest "
               "solution is to just cut across the tracks. The problem is traffic is disrupted when trains reserve the "
               "crossing. You can reduce the disruption by placing signals wherever trains will enter the crossing.")
        ->status = SCN_INFO;
    if (scnHold(4, 120)) return;
    unlock(KVR_LOCK_TWO_WAY);

    m = scnMessage(scnKey("SID1"),
                   "Since this branch line has one lane only, it needs a back-traversable signal. Place a "
                   "back-traversable signal at the entrance from the branch line, oriented so the signal arrow points to "
                   "the crossing.");
    if (!tutDone(m)) {
        // 0x30 is the upper side's 0x10 with the back-traversable bit 0x20 and 0x40 clear. A
        // one-way signal, 0x10, is refused. The tile is the last of the branch before the crossing
        // at x = 33.
        if (signals2SignalBits(32, 27) != 0x30) {
            tile(32, 27);
            return;
        }
        tutSetDone(m);
    }
    m = scnMessage(scnKey("FUEL"),
                   "Collect 6000 Fuel in the Train Core. Use the techniques you've learned if problems arise.");
    if (!tutDone(m)) {
        // Latched for the same reason as the oil: the export trains started next load their fuel
        // from this stock.
        if (w.core->stock.amount[rvtOrd(RES_FUEL)] < FUEL_GOAL) return;
        fanfare();
        tutSetDone(m);
    }
    goAll(w, EXPORT_FIRST, EXPORT_COUNT);
    m = scnMessage(scnKey("INT0"),
                   "A better, but more costly solution is to build an interchange using a tunnel or a bridge. Add signals "
                   "on the indicated tiles, preserving your lane directions.");
    if (!tutDone(m)) {
        const int32_t a = signals2SignalBits(33, 31), b = signals2SignalBits(35, 34);
        // Either kind of signal will do, as only the direction bit is compared. The tests for 0 or
        // more are needed because -1 has every bit set, so a tile without a signal would otherwise
        // pass the test of 0x40.
        if (!(a >= 0 && !(a & 0x40) && b >= 0 && (b & 0x40))) {
            tile(33, 31);
            tile(35, 34);
            return;
        }
        tutSetDone(m);
    }
    scnMessage(scnKey("INT1"), "You can add more signals to the path to the export dock to improve throughput.")->status =
        SCN_INFO;
    if (scnHold(5, 120)) return;
    m = scnMessage(scnKey("EXP0"),
                   "Export 1080 Fuel. Improve your signals if the trains have trouble reaching the export dock.");
    // Read from the dock's running total, so fuel delivered during the interchange lesson counts
    // too.
    if (w.exportDock->exportTotals[rvtOrd(RES_FUEL)] > EXPORT_GOAL) {
        tutSetDone(m);
        sceneScenarioCompleted();
    }
}

}  // namespace

bool signals2IsSignalTile(uint32_t word) { return ((word >> 16) & 0xFF) == SIGNAL_TILE_CONTENT; }

// Bits 8 to 15 of the tile word, giving 0 to 255, or -1 for a tile without a signal or off the
// map.
int32_t signals2SignalBits(int32_t x, int32_t y) {
    if (!kvrMapContains(&scene.map, x, y)) return -1;
    const uint32_t word = kvrMapTile(&scene.map, x, y);
    return signals2IsSignalTile(word) ? (int32_t)((word >> 8) & 0xFF) : -1;
}

// Steps through 0 to SIGNALS2_LANE_LAST and then starts again at 0.
uint32_t signals2LaneStep(uint32_t hold) { return hold + 1 > SIGNALS2_LANE_LAST ? 0 : hold + 1; }

// Four successive values of hold share a tile, which slows the mark down: 0 to 3 give (33, 11),
// 116 gives w = 29 and (33, 40), and 208 gives w = 52 and (56, 53). The ranges must join up, as w
// = 73 gives (36, 41) on the diagonal and w = 74 gives (34, 39) on the lane. A hold past the end
// counts as 0.
Signals2Tile signals2LaneTile(uint32_t hold) {
    if (hold > SIGNALS2_LANE_LAST) hold = 0;
    const int32_t w = (int32_t)(hold / 4);
    if (w <= 28) return {33, 11 + w};          // down the x = 33 lane
    if (w <= 41) return {w + 4, w + 11};       // the diagonal towards the refinery
    if (w <= 51) return {w + 4, 54};           // past the stations
    if (w == 52) return {56, 53};              // round the loop's end
    if (w <= 58) return {109 - w, 52};
    if (w <= 60) return {109 - w, 53};
    if (w <= 73) return {109 - w, 114 - w};    // back up the diagonal
    return {34, 113 - w};                      // and up the x = 34 lane
}

// On resume the step function is attached before the lookups, so it is already in place if one of
// them refuses the save. The value is used only for a new game.
void kvrScenarioBeginSignals2(uint32_t value, bool resume) {
    if (resume) {
        tutAttach(signals2Step);
        signals2LookUp();
        return;
    }
    tutBeginNew(value, TutWorld{GROUND, signals2Setup, signals2Build});
}
