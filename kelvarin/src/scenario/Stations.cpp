// The Stations tutorial: station length against train length, extending and
// truncating a station, reconnecting it to the mine, a second platform for
// one industry, orders given to a building instead of a station, a
// high-speed platform at the export dock and a waypoint. It starts with the
// Train Core and three trains alone; the mine, the network and the later
// platforms appear as the lesson reaches them and are rebuilt when broken.
// The script runs once per frame, paused or not, but it changes the world
// only while the game runs, and never over a train or someone's building:
// then it waits and says why.
#include <stdint.h>
#include <stdio.h>

#include "AssetCatalogues.h"
#include "Audio.h"
#include "Exception.h"
#include "Map.h"
#include "MapGen.h"
#include "Paths.h"
#include "Resources.h"
#include "Scene.h"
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
#include "tool/CoreTools.h"
#include "tool/Destruction.h"
#include "vehicles/Train.h"

namespace {

constexpr uint8_t GROUND = 11;
constexpr int32_t CORE_X = 24, CORE_Y = 30;
constexpr uint64_t ORE_GOAL = 899999;  // thousandths: more than this is 900 Ore

// The stage kept in the state's step: 4 once the supply train runs on the network.
constexpr uint32_t STAGE_NETWORK = 4;

// The station areas: a row (or, vertical, a column) of tiles.
struct Area {
    int32_t x, y;
    uint16_t length, flags;
    KVRRect rect() const {
        return (flags & TS_VERTICAL) ? KVRRect{x, y, 1, length} : KVRRect{x, y, length, 1};
    }
};
constexpr Area MAIN_PLATFORM{30, 32, 12, 0};
constexpr Area SECOND_PLATFORM{30, 33, 12, 0};
constexpr Area FAST_PLATFORM{53, 28, 12, TS_VERTICAL | TS_HIGH_SPEED};
constexpr Area WAYPOINT{40, 41, 1, 0};
constexpr KVRRect MINE_AREA{43, 30, 4, 4};

constexpr KVRRect NOTHING_OWN{0, 0, 0, 0};

enum : uint32_t { SUPPLY, PLATFORM, EXPORT, TRAINS };

// By identifier, filled when built and again on every resume.
uint32_t trainIDs[TRAINS];

constexpr const char MULTIPLE[] = "There are multiple buildings in the station area. Destroy this.";
constexpr const char TOO_LONG[] = "The station is too long. Remove the superfluous tiles.";
constexpr const char PAUSED[] = "The game is paused. Unpause it so that the tutorial can build what comes next.";
constexpr const char TRAIN_IN_WAY[] = "A train is in the way of what the tutorial builds here. Wait for it to move on.";
constexpr const char BUILDING_IN_WAY[] = "A building is in the way of what the tutorial builds here. Destroy this.";
constexpr const char CANNOT_BUILD[] = "The tutorial cannot build here yet; it tries again.";
constexpr const char TRAINS_GONE[] = "The tutorial's trains are gone. Start the tutorial again to continue.";

KVRStructure* structureAt(int32_t x, int32_t y) {
    return kvrMapContains(&scene.map, x, y) ? scene.map.structureGrid[y][x] : nullptr;
}
KVRTrainStation* stationAt(int32_t x, int32_t y) {
    KVRStructure* s = structureAt(x, y);
    return tutIsStation(s) ? reinterpret_cast<KVRTrainStation*>(s) : nullptr;
}
KVRStructure* base(KVRTrainStation* s) { return reinterpret_cast<KVRStructure*>(s); }

bool inside(const KVRRect& outer, const KVRRect& r) {
    return r.x >= outer.x && r.y >= outer.y && r.x + r.w <= outer.x + outer.w && r.y + r.h <= outer.y + outer.h;
}

// The lock word of this call, written whenever it changes (the script
// returns at any stage).
struct Locks {
    uint32_t word;
    void open(uint32_t bits) {
        word &= ~bits;
        tutSetLocks(word);
    }
};

// ---- [SECTION] repairs that wait ----

// What keeps a repair from going ahead this frame.
enum : uint32_t {
    REPAIR_GO = 0,
    REPAIR_PAUSED,    // the player paused: nothing changes behind the paused game
    REPAIR_OUTSIDE,   // a tile off the map
    REPAIR_TRAIN,     // a train on a tile
    REPAIR_BUILDING,  // someone's structure on a tile
    REPAIR_REFUSED,   // the demolition refused a tile
};

// Whether the tiles may be cleared: on the map, no train, and nothing but
// track, signals and stations lying wholly within `own` (the remains of
// what the script builds there). The first structure in the way goes to
// `blocker`.
uint32_t clearable(const KVRRect& r, const KVRRect& own, KVRStructure** blocker) {
    for (int32_t y = r.y; y < r.y + r.h; y++)
        for (int32_t x = r.x; x < r.x + r.w; x++) {
            if (!kvrMapContains(&scene.map, x, y)) return REPAIR_OUTSIDE;
            if (tsTrainOn(KVRRect{x, y, 1, 1})) return REPAIR_TRAIN;
            KVRStructure* s = scene.map.structureGrid[y][x];
            if (!s || s->flags == SIGNAL_FLAGS) continue;
            if (tutIsStation(s) && inside(own, s->rect)) continue;
            *blocker = s;
            return REPAIR_BUILDING;
        }
    return REPAIR_GO;
}

// Shows why a repair waits. A building in the way is the player's to
// remove, so demolition opens for it.
void waitFor(uint32_t why, KVRStructure* blocker, const KVRRect& at, Locks& locks) {
    switch (why) {
    case REPAIR_PAUSED: scene.scenario.hint = PAUSED; break;
    case REPAIR_TRAIN:
        scene.scenario.hint = TRAIN_IN_WAY;
        scnHighlightTiles(ScenarioRect{at.x, at.y, at.w, at.h});
        break;
    case REPAIR_BUILDING:
        scene.scenario.hint = BUILDING_IN_WAY;
        scnHighlightStructure(blocker);
        locks.open(KVR_LOCK_DESTROY);
        break;
    default: scene.scenario.hint = CANNOT_BUILD; break;
    }
}

// Tests every tile of the rectangles first, then demolishes them tile by
// tile, checking each result. False (wait, and the hint says why) when it
// may not or a tile refused; the next frame tries again.
bool clearTiles(std::span<const KVRRect> rects, const KVRRect& own, Locks& locks) {
    uint32_t why = scene.ss.paused ? (uint32_t)REPAIR_PAUSED : (uint32_t)REPAIR_GO;
    KVRStructure* blocker = nullptr;
    KVRRect at = own;
    for (const KVRRect& r : rects) {
        if (why != REPAIR_GO) break;
        why = clearable(r, own, &blocker);
        at = r;
    }
    if (why == REPAIR_GO) {
        for (const KVRRect& r : rects)
            for (int32_t y = r.y; y < r.y + r.h && why == REPAIR_GO; y++)
                for (int32_t x = r.x; x < r.x + r.w; x++) {
                    const int result = kvrDestructionApplyAt(x, y);
                    if (result != KVR_DEMOLISH_OK && result != KVR_DEMOLISH_NOTHING) {
                        why = REPAIR_REFUSED;
                        break;
                    }
                }
    }
    if (why == REPAIR_GO) return true;
    waitFor(why, blocker, at, locks);
    return false;
}

// A station with no industry and no name over the cleared area, or null
// (wait) when it cannot be made now.
KVRTrainStation* buildStation(const Area& a, Locks& locks) {
    const KVRRect r = a.rect();
    if (!clearTiles(std::span<const KVRRect>(&r, 1), r, locks)) return nullptr;
    KVRTrainStation* made = nullptr;
    TRY {
        made = kvrTrainStationNewL(LOC, a.x, a.y, a.length, a.flags, nullptr, nullptr);
    } CATCH(EXC_ANY) {
        fprintf(stderr, "Could not build the tutorial's station at %i %i\n", (int)a.x, (int)a.y);
        exceptionFilePrint(stderr);
        made = nullptr;
    } END_TRY
    if (!made) {
        scene.scenario.hint = CANNOT_BUILD;
        return nullptr;
    }
    if (sounds.structureBuild1.data) soundPlay(&sounds.structureBuild1);
    return made;
}

// What is left of the area's station: the one structure in the area, a
// station of the area's kind lying wholly within it; or null.
KVRTrainStation* remains(const Area& a) {
    const KVRRect r = a.rect();
    KVRStructure* found = nullptr;
    for (int32_t y = r.y; y < r.y + r.h; y++)
        for (int32_t x = r.x; x < r.x + r.w; x++) {
            KVRStructure* s = structureAt(x, y);
            if (!s) continue;
            if (found && s != found) return nullptr;
            found = s;
        }
    if (!tutIsStation(found) || !inside(r, found->rect)) return nullptr;
    KVRTrainStation* t = reinterpret_cast<KVRTrainStation*>(found);
    return t->stationFlags == a.flags ? t : nullptr;
}

// The area's station whole again. Its remains are lengthened over the
// missing tiles, so that a train standing on them is never demolished and
// keeps its way out; anything else in the area is cleared and a new
// station made. Null while the repair waits.
KVRTrainStation* repairStation(const Area& a, Locks& locks) {
    KVRTrainStation* t = remains(a);
    if (!t) return buildStation(a, locks);
    const KVRRect r = a.rect(), have = base(t)->rect;
    const bool vertical = a.flags & TS_VERTICAL;
    const int32_t from = vertical ? r.y : r.x, to = from + a.length;
    const int32_t own0 = vertical ? have.y : have.x, own1 = own0 + t->length;
    KVRRect missing[2];
    size_t n = 0;
    auto piece = [&](int32_t p0, int32_t p1) {
        if (p1 > p0) missing[n++] = vertical ? KVRRect{r.x, p0, 1, p1 - p0} : KVRRect{p0, r.y, p1 - p0, 1};
    };
    piece(from, own0);
    piece(own1, to);
    if (n == 0) return t;
    if (!clearTiles(std::span<const KVRRect>(missing, n), NOTHING_OWN, locks)) return nullptr;
    for (size_t i = 0; i < n; i++)
        kvrTrainStationExtend(t, missing[i].x, missing[i].y, (uint16_t)(missing[i].w * missing[i].h));
    if (sounds.structureBuild1.data) soundPlay(&sounds.structureBuild1);
    return t;
}

// The station at the area's first tile, made there (or its remains
// lengthened) when that tile holds none; null while the making waits.
KVRTrainStation* validateStation(const Area& a, Locks& locks) {
    if (KVRTrainStation* s = stationAt(a.x, a.y)) return s;
    return repairStation(a, locks);
}

// Links the station to the building's industry; waits (false) while paused.
bool connect(KVRTrainStation* station, KVRStructure* to) {
    if (!to) return false;
    if (base(station)->industry == to->industry) return true;
    if (scene.ss.paused) {
        scene.scenario.hint = PAUSED;
        return false;
    }
    kvrTrainStationConnect(station, to);
    return true;
}

// ---- [SECTION] what the script builds ----

// The mine and the track that joins the core to the platforms' west ends.
struct TrackTile {
    int32_t x, y;
    uint32_t word;
    uint8_t signal;  // the signal's bits after the track, 0 none
};
constexpr TrackTile MINE_TRACK[] = {
    {28, 32, 0x200001, 0x10},
    {29, 32, 0x200011, 0},
    {29, 33, 0x200008, 0},
};

// Writes the tiles in order over cleared ground, each signal after its track.
void writeTrack(std::span<const TrackTile> tiles) {
    for (const TrackTile& t : tiles) {
        // A tile written again keeps no signal of the first writing.
        if (KVRStructure* s = structureAt(t.x, t.y); s && s->flags == SIGNAL_FLAGS) dispose(&s->disposable);
        tutTile(t.x, t.y, t.word);
        if (t.signal) kvrSignalNewL(LOC, t.x, t.y, t.signal);
    }
}

// The tiles' rectangles after `first` (if any) into `out`.
size_t trackRects(std::span<const TrackTile> tiles, const KVRRect* first, std::span<KVRRect> out) {
    size_t n = 0;
    if (first) out[n++] = *first;
    for (const TrackTile& t : tiles) {
        if (n == out.size()) THROW(EXC_ARGUMENT, "Too many track tiles");
        out[n++] = KVRRect{t.x, t.y, 1, 1};
    }
    return n;
}

KVRIndustry* mineIndustry() { return scnFindIndustryByCard(&ironOreMineCard); }
KVRStructure* mine() {
    KVRIndustry* i = mineIndustry();
    return i ? i->primary : nullptr;
}

// The Iron Ore Mine beside the platforms, and its track; false while waiting.
bool makeMine(Locks& locks) {
    if (mineIndustry()) return true;
    KVRRect rects[8];
    const size_t n = trackRects(MINE_TRACK, &MINE_AREA, rects);
    if (!clearTiles(std::span<const KVRRect>(rects, n), NOTHING_OWN, locks)) return false;
    bool made = false;
    TRY {
        tutIndustry(ironOreMineNewL, MINE_AREA.x, MINE_AREA.y);
        made = true;
    } CATCH(EXC_ANY) {
        made = false;
        fputs("Could not build the tutorial's mine\n", stderr);
        exceptionFilePrint(stderr);
    } END_TRY
    if (!made) {
        scene.scenario.hint = CANNOT_BUILD;
        return false;
    }
    if (sounds.structureBuild1.data) soundPlay(&sounds.structureBuild1);
    writeTrack(MINE_TRACK);
    return true;
}

// The network of the later lessons, in the order it is laid.
struct Network {
    TrackTile tiles[128] = {};
    size_t count = 0;
    constexpr void add(int32_t x, int32_t y, uint32_t word, uint8_t signal = 0) {
        tiles[count++] = TrackTile{x, y, word, signal};
    }
    // A signal on a tile laid before: the same word again, then the signal.
    constexpr void signal(int32_t x, int32_t y, uint8_t bits) {
        for (size_t i = count; i-- > 0;)
            if (tiles[i].x == x && tiles[i].y == y) {
                tiles[count++] = TrackTile{x, y, tiles[i].word, bits};
                return;
            }
    }
};

constexpr Network network() {
    Network n;
    n.add(26, 28, 0x200002);
    n.add(26, 29, 0x200002);
    n.add(26, 27, 0x200020);
    for (int32_t x = 27; x <= 52; x++) n.add(x, 27, 0x200001);
    n.add(53, 27, 0x200010);
    n.signal(26, 29, 0x10);
    n.add(53, 40, 0x200006);
    n.add(53, 41, 0x200004);
    for (int32_t x = 28; x <= 52; x++)
        if (x != WAYPOINT.x) n.add(x, 41, 0x200001);  // the waypoint's tile stays free
    n.add(27, 41, 0x200008);
    for (int32_t y = 34; y <= 40; y++) n.add(27, y, 0x200002);
    n.signal(27, 34, 0x10);
    n.signal(52, 41, 0x10);
    n.add(42, 33, 0x200014);
    for (int32_t x = 42; x <= 48; x++) {
        n.add(x, x - 8, 0x200008);
        n.add(x + 1, x - 8, 0x200010);
    }
    for (int32_t x = 49; x <= 52; x++) n.add(x, 40, 0x200001);
    n.signal(52, 40, 0x10);
    n.add(42, 32, 0x200006);
    for (int32_t y = 29; y <= 31; y++) n.add(42, y, 0x200002);
    n.add(42, 28, 0x200010);
    for (int32_t x = 28; x <= 41; x++) n.add(x, 28, 0x200001, x % 4 == 0 ? 0x50 : 0);
    n.add(27, 28, 0x200020);
    n.add(27, 29, 0x200002);
    n.signal(42, 31, 0x50);
    n.signal(27, 29, 0x10);
    return n;
}
constexpr Network NETWORK = network();
static_assert(NETWORK.count < 128);

// ---- [SECTION] world ----

void stationsSetup(KVRGameConf* conf) {
    conf->townHallX = 31;
    conf->townHallY = 47;
    conf->contractlessExports = 1;
    conf->pauseMode = 1;  // allow actions while paused
}

void stationsBuild(void) {
    KVRStructure* core = &kvrTrainCoreNewL(LOC, CORE_X, CORE_Y, 1, scene.coreIndustry)->depot.base;
    tutDeposit(44, 31, DEPOSIT_TYPE_ORE);
    const Train* trains[TRAINS] = {
        tutTrain(core, 1, {{RVT_MAMUT, 1}, {RVT_REEFER_TINY, 1}, {RVT_TANKER_SMALL, 1}, {RVT_HOPPER, 19}}),
        tutTrain(core, 1, {{RVT_MAMUT, 1}, {RVT_HOPPER_SMALL, 1}, {RVT_HOPPER, 19}}),
        tutTrain(core, 1, {{RVT_MAMUT, 1}, {RVT_HOPPER_SMALL, 1}, {RVT_HOPPER, 19}}),
    };
    for (uint32_t i = 0; i < TRAINS; i++) trainIDs[i] = trains[i]->id;
}

void stationsLookUp(void) {
    // A refused save's game finds nothing of the last one.
    for (uint32_t& id : trainIDs) id = 0;
    if (tutTrainCount() < TRAINS) tutRefuse("Missing Export Train");
    for (uint32_t i = 0; i < TRAINS; i++) trainIDs[i] = tutTrainAt(i)->id;
}

// ---- [SECTION] stage helpers ----

// A train's orders window pointed at, the way there first.
void pointAtOrders(const Train* train) {
    Component* tw = tutTrainWindow(train);
    if (!tw) scnHighlightTrain(train);
    else if (!tutOrdersWindow(train)) scnHighlightChild(tw, "OrdersButton");
}

// One order of a train as a sub-objective asks for it.
struct OrderAsk {
    ScnKey key;
    const char* text;
    uint32_t index;
    uint16_t mode;
    bool (*target)(const KVRStructure* target);
    bool (*mask)(int32_t mask);
    KVRStructure* (*pointAt)(void);
};

bool includesOre(int32_t mask) { return (mask & (int32_t)RES_ORE) != 0; }
bool exactlyOre(int32_t mask) { return mask == (int32_t)RES_ORE; }
bool anyMask(int32_t mask) { return mask != 0; }

// True while the sub-objectives wait: the first unmet one reopens, its
// later lines go, and the thing to click is framed.
bool ordersAsked(const Train* train, std::span<const OrderAsk> asks) {
    for (const OrderAsk& a : asks) {
        ScenarioMessage* m = scnMessage(scnKey(a.key), "%s", a.text);
        const TrainOrder* o = train ? trainOrderAt(train, a.index) : nullptr;
        if (o && o->target && o->loadingMode == a.mode && a.target(o->target) && a.mask(o->resourceMask)) {
            tutSetDone(m);
            continue;
        }
        tutReopen(m);
        scnHighlightStructure(a.pointAt());
        return true;
    }
    return false;
}

KVRStructure* exportDock() { return scene.exportDock; }
KVRStructure* waypoint() { return structureAt(WAYPOINT.x, WAYPOINT.y); }

constexpr OrderAsk PLATFORM_ASKS[] = {
    {"MUL4", "Load at the Iron Ore Mine building (not a train station)", 0, 1,
     [](const KVRStructure* t) { return t == mine(); }, includesOre, mine},
    {"MUL5", "Unload at the Train Core", 1, 2, [](const KVRStructure* t) { return t == scene.trainCore; },
     includesOre, [] { return scene.trainCore; }},
};

constexpr OrderAsk WAYPOINT_ASKS[] = {
    {"WAY1", "Load Ore at the Train Core", 0, 1, [](const KVRStructure* t) { return t == scene.trainCore; },
     exactlyOre, [] { return scene.trainCore; }},
    {"WAY2", "Go to the waypoint station (no loading/unloading)", 1, 0,
     [](const KVRStructure* t) { return t == waypoint() && tutIsStation(t); }, anyMask, waypoint},
    {"WAY3", "Unload at the Export Dock", 2, 2,
     [](const KVRStructure* t) { return exportDock() && exportDock()->industry && t->industry == exportDock()->industry; },
     includesOre,
     exportDock},
};

// ---- [SECTION] the main platform ----

// Row 32 as STA0 reads it.
struct PlatformScan {
    KVRTrainStation* station;   // the first station met on x = 30 to 40
    KVRStructure* intruder;     // any other structure met on x = 30 to 41
    KVRStructure* end;          // what stands at (41, 32)
    bool whole;                 // x = 30 to 40 all one station
};

PlatformScan scanPlatform(void) {
    const Area& a = MAIN_PLATFORM;
    PlatformScan p{nullptr, nullptr, structureAt(a.x + a.length - 1, a.y), true};
    KVRStructure* first = structureAt(a.x, a.y);
    for (int32_t x = a.x; x < a.x + a.length - 1; x++) {
        KVRStructure* s = structureAt(x, a.y);
        if (s != first || !tutIsStation(s)) p.whole = false;
        if (tutIsStation(s) && !p.station) p.station = reinterpret_cast<KVRTrainStation*>(s);
        else if (s && s != base(p.station) && !p.intruder) p.intruder = s;
    }
    // Not a station at the end: something to remove as well.
    if (p.end && !tutIsStation(p.end) && !p.intruder) p.intruder = p.end;
    return p;
}

// Exactly one 12-tile station on x = 30 to 41.
bool platformRight(const PlatformScan& p) {
    return p.whole && p.station && p.end == base(p.station) && p.station->length == MAIN_PLATFORM.length &&
           base(p.station)->rect.x == MAIN_PLATFORM.x;
}

// STA0 while pending: true (wait) with the area, the intruder or the
// superfluous tiles framed.
bool platformPending(const PlatformScan& p, Locks& locks) {
    const Area& a = MAIN_PLATFORM;
    if (platformRight(p)) return false;
    locks.open(KVR_LOCK_TRACK | KVR_LOCK_DESTROY);
    const bool endStation = tutIsStation(p.end);
    if (endStation && p.station && p.end != base(p.station)) {
        scnHighlightStructure(p.end);
        scene.scenario.hint = MULTIPLE;
        return true;
    }
    if (endStation && p.whole && p.end == base(p.station)) {
        // Longer than the area: the tiles beyond it go.
        const KVRRect r = p.end->rect;
        for (int32_t x = r.x; x < r.x + r.w; x++)
            if (x < a.x || x >= a.x + a.length) scnHighlightTiles(ScenarioRect{x, a.y, 1, 1});
        scene.scenario.hint = TOO_LONG;
        return true;
    }
    if (p.intruder) {
        scnHighlightStructure(p.intruder);
        scene.scenario.hint = MULTIPLE;
    } else {
        scnHighlightTiles(ScenarioRect{a.x, a.y, a.length, 1});
    }
    return true;
}

// ---- [SECTION] the script ----

void stationsStep(KVRScenarioState* st) {
    Locks locks{~(uint32_t)KVR_LOCK_PAUSING};
    tutSetLocks(locks.word);
    KVRStructure* core = scene.trainCore;
    if (!core) return;
    Train* trains[TRAINS];
    for (uint32_t i = 0; i < TRAINS; i++) trains[i] = tutTrainByID(trainIDs[i]);

    ScenarioMessage* m = scnMessage(scnKey("TRC0"),
                                    "To ensure optimal loading speed, make train stations at least as long as the "
                                    "trains that will load/unload there. Click on the Train Core.");
    if (!tutDone(m)) {
        if (!ctWindow()) {
            scnHighlightGUI("TrainCoreToggleButton");
            scnHighlightStructure(core);
            return;
        }
        tutSetDone(m);
    }
    m = scnMessage(scnKey("TRC1"),
                   "The train lengths (in tiles) are indicated on the right side of the train list. You can also "
                   "find this in the train's information window.");
    m->status = SCN_INFO;
    if (m->ticks < 300) {
        if (Window* w = ctWindow()) {
            scnHighlightChild(&w->component, "TrainListScrollPane");
        } else {
            scnHighlightGUI("TrainCoreToggleButton");
            scnHighlightStructure(core);
        }
        m->ticks++;
        return;
    }

    m = scnMessage(scnKey("STA0"),
                   "After building a station, you can extend it by building more station with the same direction, "
                   "overlapping with the existing station. Build a station with length 12 in the indicated area.");
    const PlatformScan p = scanPlatform();
    KVRTrainStation* platform = p.station;
    if (!tutDone(m)) {
        if (platformPending(p, locks)) return;
        tutSetDone(m);
    } else if (!platformRight(p)) {
        platform = repairStation(MAIN_PLATFORM, locks);
        if (!platform) return;
        // Once the player has linked it to the mine, the rebuilt one serves
        // the mine too: the supply train's orders count on it.
        const ScenarioMessage* linked = scnMessageFind(scnKey("STA3"));
        if (linked && tutDone(linked) && mine()) kvrTrainStationConnect(platform, mine());
    }
    m = scnMessage(scnKey("STA1"),
                   "You can also truncate a station in a similar way by using the the Remove toggle or using "
                   "Ctrl-click.");
    m->status = SCN_INFO;
    if (tutCount(m) <= 239) return;

    if (!makeMine(locks)) return;
    KVRStructure* ironMine = mine();
    if (!ironMine) return;

    m = scnMessage(scnKey("STA2"),
                   "Normally, station connections are set when you build them, but you can change this. Click on "
                   "the station.");
    if (!tutDone(m)) {
        if (!platform->window) {
            scnHighlightStructure(base(platform));
            return;
        }
        tutSetDone(m);
    }
    m = scnMessage(scnKey("STA3"), "Connect the station by clicking the indicated button, then the the Iron Ore Mine.");
    if (!tutDone(m)) {
        if (base(platform)->industry != ironMine->industry) {
            locks.open(KVR_LOCK_CONNECTIONS);
            if (!platform->window) scnHighlightStructure(base(platform));
            else if (!platform->reconnecting) scnHighlightChild(platform->window, "ReconnectButton");
            else scnHighlightStructure(ironMine);
            return;
        }
        tutSetDone(m);
    }

    if (st->step < STAGE_NETWORK) {
        Train* supply = trains[SUPPLY];
        if (!supply) {
            st->hint = TRAINS_GONE;
            return;
        }
        const std::span<const TrackTile> tiles(NETWORK.tiles, NETWORK.count);
        KVRRect rects[sizeof NETWORK.tiles / sizeof NETWORK.tiles[0]];
        const size_t n = trackRects(tiles, nullptr, rects);
        if (!clearTiles(std::span<const KVRRect>(rects, n), NOTHING_OWN, locks)) return;
        writeTrack(tiles);
        if (sounds.structureBuild0.data) soundPlay(&sounds.structureBuild0);
        trainOrdersClear(supply);
        tutOrder(supply, core, 1, (int32_t)RES_FOOD);
        tutOrder(supply, core, 1, (int32_t)RES_FUEL);
        tutOrder(supply, ironMine, 2);
        tutOrder(supply, ironMine, 1, -1, 10);
        tutOrder(supply, core, 2);
        tutSendTrain(supply);
        st->step = STAGE_NETWORK;
    }

    m = scnMessage(scnKey("MUL0"),
                   "You can have multiple stations connected to a single industry, but keep in mind each platform "
                   "counts as its own station. They all need to be in connection range; Make sure you plan for "
                   "this.");
    if (tutCount(m) <= 299) return;

    KVRTrainStation* second = validateStation(SECOND_PLATFORM, locks);
    if (!second || !connect(second, ironMine)) return;
    locks.open(KVR_LOCK_ORDERS);

    m = scnMessage(scnKey("MUL3"),
                   "You can order a train to go to an industry building, and it will find some connected station "
                   "rather than a specific station. Give the indicated train the following orders:");
    if (!tutDone(m)) {
        pointAtOrders(trains[PLATFORM]);
        if (!trains[PLATFORM]) st->hint = TRAINS_GONE;
        if (ordersAsked(trains[PLATFORM], PLATFORM_ASKS)) return;
        tutSetDone(m);
        tutSendTrain(trains[PLATFORM]);
    }

    m = scnMessage(scnKey("SPD0"),
                   "This setup allows the trains to choose the other station if the first one is occupied, improving "
                   "throughput.");
    m->status = SCN_INFO;
    if (tutCount(m) <= 239) return;

    KVRTrainStation* fast = validateStation(FAST_PLATFORM, locks);
    if (!fast || !connect(fast, exportDock())) return;

    m = scnMessage(scnKey("SPD1"), "If you need better loading/unloading speed, you can use high-speed rail stations.");
    m->status = SCN_TIP;
    if (m->ticks < 240) {
        scnHighlightStructure(base(fast));
        m->ticks++;
        return;
    }

    if (!validateStation(WAYPOINT, locks)) return;

    m = scnMessage(scnKey("WAY0"),
                   "Occasionally, you may want direct control over routing. For this purpose, any station can be "
                   "used as a waypoint. They do not need to be connected to anything, and can have minimal length. "
                   "Give the indicated train the following orders:");
    if (!tutDone(m)) {
        pointAtOrders(trains[EXPORT]);
        if (!trains[EXPORT]) st->hint = TRAINS_GONE;
        if (ordersAsked(trains[EXPORT], WAYPOINT_ASKS)) return;
        tutSetDone(m);
        tutSendTrain(trains[EXPORT]);
    }

    m = scnMessage(scnKey("FINL"), "Export 900 Ore.");
    if (m->status == SCN_OPEN) {
        const KVRPort* dock = reinterpret_cast<const KVRPort*>(exportDock());
        if (!dock || dock->exportTotals[rvtOrd(RES_ORE)] <= ORE_GOAL) return;
        m->status = SCN_GOAL;
    }
    sceneScenarioCompleted();
}

}  // namespace

void kvrScenarioBeginStations(uint32_t value, bool resume) {
    if (resume) {
        tutAttach(stationsStep, true);
        stationsLookUp();
        return;
    }
    tutBeginNew(value, TutWorld{GROUND, stationsSetup, stationsBuild});
}
