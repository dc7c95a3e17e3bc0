// The town tutorial: the town window's panels, a house train that brings
// building materials and takes Waste away, a goods train that runs Metal and
// Lumber through a Goods Factory and Goods to the town. The track is laid in
// advance and stays locked; the player only gives orders and sends trains.
#include "scenario/Town.h"

#include <string.h>

#include "AssetCatalogues.h"
#include "Audio.h"
#include "Exception.h"
#include "Map.h"
#include "MapGen.h"
#include "Memory.h"
#include "Resources.h"
#include "Scene.h"
#include "gui/Window.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioState.h"
#include "scenario/TutorialShared.h"
#include "structures/GoodsFactory.h"
#include "structures/House.h"
#include "structures/Industry.h"
#include "structures/Signal.h"
#include "structures/Structure.h"
#include "structures/TownHall.h"
#include "structures/TrainCore.h"
#include "structures/TrainStation.h"
#include "tool/ScenarioTools.h"
#include "vehicles/Train.h"
#include "vehicles/TrainUI.h"

void (*townFanfarePlay)(Sound* sound) = soundPlay;

namespace {

constexpr uint8_t PLAIN = 11;
constexpr uint16_t HALL_X = 31, HALL_Y = 31;
constexpr int32_t CORE_X = 22, CORE_Y = 17, FACTORY_X = 40, FACTORY_Y = 19;
constexpr uint16_t STATION_LENGTH = 7;
// Everything but the go buttons, the orders buttons and pausing.
constexpr uint32_t LOCKS = 0xFFF7CFFFu;
// The three flags together are 0x83000, and their complement is the literal above. The build stops
// here if a flag's value moves without the literal.
static_assert(LOCKS == ~(KVR_LOCK_GO | KVR_LOCK_ORDERS | KVR_LOCK_PAUSING));
// Compared with a strict "greater than", so 6 houses are not enough and the 7th passes.
constexpr uint64_t HOUSE_GOAL = 6;   // more than this
// Compared with "less than" on the stock, so exactly 20000 already passes and 19999 does not.
constexpr int32_t GOODS_GOAL = 20000;  // thousandths: 20 Goods
constexpr uint32_t ANY = 0xFFFFFFFFu;
constexpr uint16_t LOAD = 1, UNLOAD = 2;

// ---- [SECTION] the world ----

struct StationRow {
    const char* name;
    int32_t x, y;
    uint16_t flags;
    const char* refusal;
};
// The row order matters: buildWorld and lookUp address the Goods Station by its index,
// GOODS_STATION. The names serve twice, given to the stations of a new game and compared with
// strcmp on resume, so changing one makes lookUp refuse games saved under the old name.
constexpr StationRow STATIONS[3] = {
    {"Town Station 1", 30, 29, 0, "Missing or invalid Town Station 1"},
    {"Town Station 2", 30, 30, 0, "Missing or invalid Town Station 2"},
    {"Goods Station", 38, 19, TS_VERTICAL, "Missing or invalid Goods Station"},
};
constexpr size_t GOODS_STATION = 2;

// Straight runs of track tiles, from (x0, y0) to (x1, y1) inclusive.
struct TrackRun {
    int32_t x0, y0, x1, y1;
    uint32_t word;
};
// Each run becomes one trackTile call per tile, so a run that touches a structure or leaves the
// map fails the whole build. The diagonal part of the line is not in this table; layTrack computes
// it.
constexpr TrackRun TRACK[] = {
    {26, 18, 36, 18, 0x200001}, {26, 19, 36, 19, 0x200001},
    {37, 18, 37, 18, 0x200001}, {38, 18, 38, 18, 0x200010}, {37, 19, 37, 19, 0x200010},
    {37, 20, 37, 25, 0x200002},
    {37, 26, 37, 28, 0x200002}, {38, 26, 38, 28, 0x200002},
    {37, 29, 37, 29, 0x200004}, {38, 29, 38, 29, 0x200002}, {38, 30, 38, 30, 0x200004},
    {37, 30, 37, 30, 0x200001}, {29, 30, 29, 30, 0x200008},
    {24, 21, 24, 24, 0x200002}, {25, 21, 25, 24, 0x200002},
};

struct SignalRow {
    int32_t x, y;
    uint32_t bits;
};
constexpr SignalRow SIGNALS[] = {{26, 18, 0x10}, {26, 19, 0x10}, {24, 21, 0x50}, {25, 21, 0x50}};

constexpr RailVehicleType HOUSE_TRAIN[] = {RVT_DODO,    RVT_HOPPER_SMALL, RVT_REEFER,
                                           RVT_FLATCAR, RVT_FLATCAR,      RVT_BOXCAR_TINY};
constexpr RailVehicleType GOODS_TRAIN[] = {RVT_HOPPER_SMALL,  RVT_HOPPER_SMALL,  RVT_DODO,
                                           RVT_FLATCAR_SMALL, RVT_FLATCAR_SMALL, RVT_FLATCAR_SMALL,
                                           RVT_FLATCAR_SMALL, RVT_FLATCAR_SMALL, RVT_BOXCAR_SMALL,
                                           RVT_BOXCAR_SMALL,  RVT_BOXCAR_SMALL};

// One tile of the prepared track: inside the map and never over a structure.
void trackTile(int32_t x, int32_t y, uint32_t word) {
    // The bounds test has to come first, because the structure grid is indexed directly with these
    // coordinates, row (y) before column (x).
    KVRMap* map = &scene.map;
    if (!kvrMapContains(map, x, y)) THROW(EXC_ARGUMENT, "Track outside the map at %i %i", x, y);
    if (const KVRStructure* s = map->structureGrid[y][x])
        THROW(EXC_ARGUMENT, "Cannot lay track on %s at %i %i", s->disposable.name ? s->disposable.name : "a structure", x,
              y);
    if (!kvrMapSetTile(map, x, y, word, true)) THROW(EXC_ARGUMENT, "Cannot lay track at %i %i", x, y);
}

void layTrack() {
    for (const TrackRun& t : TRACK)
        for (int32_t y = t.y0; y <= t.y1; y++)
            for (int32_t x = t.x0; x <= t.x1; x++) trackTile(x, y, t.word);
    // The curve from the town stations' west ends up to the core's south gates.
    for (int32_t r = 29; r >= 25; r--) {
        // Each row r gets up to three neighbouring tiles, moving one column left as r falls by
        // one. Row 28 writes (27, 28), (28, 28) and (29, 28); the last row, 25, ends at x = 24 to
        // 26, just below the two vertical runs in columns 24 and 25 of TRACK.
        trackTile(r - 1, r, 0x200008);
        trackTile(r, r, 0x200018);
        // In row 29 this third tile would be (30, 29), the position given to Town Station 1, so it
        // is left out.
        if (r <= 28) trackTile(r + 1, r, 0x200010);
    }
    // Signals come last: the four positions are tiles that the TRACK runs above have laid.
    for (const SignalRow& s : SIGNALS) kvrSignalNewL(LOC, s.x, s.y, s.bits);
}

// The array length is deduced from the argument, so a train's table can grow or shrink without a
// separate count. The vehicles are added in table order, and the first one refused throws, which
// ends the build.
template <size_t N>
void makeTrain(const RailVehicleType (&types)[N]) {
    Train* t = trainNewL(LOC, scene.trainCore, 1);
    for (RailVehicleType type : types)
        if (!trainAddVehicle(t, type)) THROW(EXC_ARGUMENT, "Cannot add vehicle %u to the tutorial train", (unsigned)type);
}

// The order of the steps carries dependencies. The factory and the town's industry must exist
// before the stations that are attached to them, and the structures stand before the track so that
// trackTile can detect a collision. A throw anywhere in here reaches tutBeginNew, which disposes
// the scene.
void buildWorld() {
    scene.ss.defaultTemperament = TEMPERAMENT_BALANCED;
    kvrTrainCoreNewL(LOC, CORE_X, CORE_Y, 1, scene.coreIndustry);
    KVRIndustry* factory = kvrIndustryNewL(LOC);
    TRY {
        // An industry without its structure must not outlive a failure.
        FINALLY(EXC_ANY, disposeV, &factory->disposable);
        goodsFactoryNewL(LOC, FACTORY_X, FACTORY_Y, factory);
    } END_TRY
    if (!scene.townHall || !scene.townHall->industry) THROW(EXC_ARGUMENT, "The tutorial town has no town hall");
    KVRIndustry* town = scene.townHall->industry;
    // The two town stations belong to the town hall's industry and the Goods Station to the
    // factory's. townStep later finds the factory again through that last link, so a wrong
    // industry here would make the goods orders impossible to match.
    for (size_t i = 0; i < 3; i++) {
        const StationRow& s = STATIONS[i];
        kvrTrainStationNewL(LOC, s.x, s.y, STATION_LENGTH, s.flags, i == GOODS_STATION ? factory : town, s.name);
    }
    layTrack();
    // The house train has to be made first: lookUp takes the first train in the map's list as the
    // house train and the second as the goods train, without looking at their vehicles.
    makeTrain(HOUSE_TRAIN);
    makeTrain(GOODS_TRAIN);
}

// Runs on the game setup before the scene is initialised from it. buildWorld then relies on the
// town hall being there and throws if it is not.
void townSetup(KVRGameConf* conf) {
    conf->townHallX = HALL_X;
    conf->townHallY = HALL_Y;
}

// ---- [SECTION] what the script keeps ----

// By identifier, so that a train or station gone during play is missed,
// never touched.
uint32_t houseTrainID, goodsTrainID, goodsStationID;

template <typename T>
T* registered(const KVRIDRegistry& r, uint32_t id) {
    // The map takes its key by address, so the 32-bit identifier is widened into a 64-bit variable
    // first. The cast of the result is unchecked; the caller must pair the registry with the right
    // T.
    const uint64_t key = id;
    const LHMapEntry* e = lhMapGetEntry(&r.objects, &key);
    return e ? static_cast<T*>(e->value.v) : nullptr;
}

// A structure's reader function doubles as its type tag: lookUp compares it with this one to pick
// out train stations.
const ZefFunction* stationReader() { return kvrStructureReaderDecl("kvrTrainStationRead"); }

// The resume's lookups: the first two trains and the three named stations
// (the last of a name wins), refused with the name of what is missing.
void lookUp() {
    const AList& trains = scene.map.trains;
    if (trains.count < 2) THROW(EXC_ARGUMENT, "Missing Goods Train");
    const Train* house = static_cast<const Train*>(trains.slots[0].v);
    const Train* goods = static_cast<const Train*>(trains.slots[1].v);
    if (!house || !goods) THROW(EXC_ARGUMENT, "Missing Goods Train");
    const KVRStructure* found[3] = {};
    const ZefFunction* reader = stationReader();
    // The walk goes from the oldest entry to the newest and does not stop at a match, which is why
    // a later station of the same name replaces an earlier one.
    for (const LHMapEntry* e = scene.structureIDs.objects.oldest; e; e = e->newer) {
        const KVRStructure* s = static_cast<const KVRStructure*>(e->value.v);
        if (!s || s->reader != reader || !s->disposable.name) continue;
        for (size_t i = 0; i < 3; i++)
            if (strcmp(s->disposable.name, STATIONS[i].name) == 0) found[i] = s;
    }
    for (size_t i = 0; i < 3; i++)
        if (!found[i] || !found[i]->industry || !found[i]->industry->primary) THROW(EXC_ARGUMENT, "%s", STATIONS[i].refusal);
    // The identifiers are stored only after every check has passed, so a refused resume leaves the
    // three variables as they were.
    houseTrainID = house->id;
    goodsTrainID = goods->id;
    goodsStationID = found[GOODS_STATION]->id;
}

// ---- [SECTION] stage helpers ----

Component* windowOf(const Train* t) { return reinterpret_cast<Component*>(t->window); }

// A wrong or missing order: the line and every later one go back, and the
// train's orders button is pointed at while its window is open.
void townOrderRetry(const Train* train, ScenarioMessage* m) {
    // A line that was already done opens again here, which happens when the player changes an
    // order that had passed before.
    m->status = SCN_OPEN;
    scnRewind(m);
    if (Component* w = windowOf(train); w && !kvrTrainUIOrdersWindow(train)) scnHighlightChild(w, "OrdersButton");
}

enum Where : uint8_t { AT_CORE, AT_TOWN, AT_FACTORY };

// One expected order. index is its position in the train's list, where selects one of the
// industries in Places, and the remaining fields are handed to townOrderCheck. min and max count
// vehicles, not units of cargo.
struct OrderStage {
    ScnKey key;
    const char* text;
    uint32_t index;
    Where where;
    uint16_t mode;
    uint32_t mask, min, max;
    bool strict;
};

// The indices run from 0 without gaps, so the player's list must hold the orders in this sequence.
// The four loading orders are strict: an extra resource bit fails them. HUS5 is loose, so an order
// that unloads more than the four listed resources passes too, provided it covers at least 4
// vehicles.
constexpr OrderStage HOUSE_ORDERS[] = {
    {"HUS1", "Load Glass at the Train Core", 0, AT_CORE, LOAD, RES_GLASS, 1, ANY, true},
    {"HUS2", "Load Food at the Train Core", 1, AT_CORE, LOAD, RES_FOOD, 1, ANY, true},
    {"HUS3", "Load 1 vehicle of Metal at the Train Core", 2, AT_CORE, LOAD, RES_METAL, 1, 1, true},
    {"HUS4", "Load 1 vehicle of Lumber at the Train Core", 3, AT_CORE, LOAD, RES_LUMBER, 1, ANY, true},
    {"HUS5", "Unload all vehicles at the Town", 4, AT_TOWN, UNLOAD, RES_METAL | RES_GLASS | RES_LUMBER | RES_FOOD, 4,
     ANY, false},
    {"HUS6", "Load all (Waste) at the Town", 5, AT_TOWN, LOAD, RES_WASTE, 1, ANY, false},
    {"HUS7", "Unload all (Waste) at the Train Core", 6, AT_CORE, UNLOAD, RES_WASTE, 1, ANY, false},
};
static_assert((RES_METAL | RES_GLASS | RES_LUMBER | RES_FOOD) == 0xAA);

constexpr OrderStage GOODS_ORDERS[] = {
    {"GDS2", "Load 2 vehicles of Metal at the Train Core", 0, AT_CORE, LOAD, RES_METAL, 2, 2, true},
    {"GDS3", "Load 3 vehicles of Lumber at the Train Core", 1, AT_CORE, LOAD, RES_LUMBER, 3, ANY, true},
    {"GDS4", "Unload all vehicles at the Goods Factory", 2, AT_FACTORY, UNLOAD, RES_METAL | RES_LUMBER, 5, ANY, false},
    {"GDS5", "Load all (Goods and Waste) at the Goods Factory", 3, AT_FACTORY, LOAD, RES_GOODS | RES_WASTE, 5, ANY,
     false},
    {"GDS6", "Unload all (Goods) at the Town", 4, AT_TOWN, UNLOAD, RES_GOODS, 4, 4, false},
    {"GDS7", "Unload all (Waste) at the Train Core", 5, AT_CORE, UNLOAD, RES_WASTE, 1, ANY, false},
};

// Filled anew on each step from the live scene, so the pointers are not kept between calls.
struct Places {
    const KVRIndustry* core;
    const KVRIndustry* town;
    const KVRIndustry* factory;
};

// A train's block of orders: its heading line stays open until every order
// is right and the train goes. True while the block holds the script.
template <size_t N>
bool trainOrders(const Train* train, ScnKey headKey, const OrderStage (&stages)[N], ScnKey goKey,
                 const Places& at) {
    ScenarioMessage* head = scnMessage(scnKey(headKey), "Give the indicated train the following orders:");
    // Once the heading is done the block is skipped for good, and the player may change the orders
    // afterwards without being sent back.
    if (head->status == SCN_DONE) return false;
    if (!train->window) scnHighlightTrain(train);
    // Until then all orders are checked again from the first on each call. If order 2 is spoilt
    // while the player works on order 5, the loop stops at order 2, reopens its line and drops the
    // later ones.
    for (const OrderStage& s : stages) {
        ScenarioMessage* m = scnMessage(scnKey(s.key), "%s", s.text);
        const KVRIndustry* where = s.where == AT_CORE ? at.core : s.where == AT_TOWN ? at.town : at.factory;
        if (!townOrderCheck(train, s.index, where, s.mode, s.mask, s.min, s.max, s.strict)) {
            townOrderRetry(train, m);
            return true;
        }
        tutSetDone(m);
    }
    ScenarioMessage* go = scnMessage(scnKey(goKey), "Make the train go.");
    // A train that is already running passes at once, but only after all its orders have been
    // found right.
    if (!train->go) return true;
    tutSetDone(go);
    tutSetDone(head);
    return false;
}

// ---- [SECTION] the script ----

void townStep(KVRScenarioState* st) {
    // Written again on each step, before any early return, so the locks hold in every stage of the
    // script.
    scene.ss.controlLocks = LOCKS;
    KVRTownHall* hall = kvrTownHall();
    KVRIndustry* town = hall ? hall->base.industry : nullptr;
    if (!town || !scene.coreIndustry) return;

    ScenarioMessage* m = scnMessage(scnKey("TWN0"),
                                    "If you deliver building materials (Glass in combination with any of Metal, Lumber "
                                    "and/or Cement), the Town will build houses. Houses generate reputation at the end "
                                    "of every cycle.");
    m->status = SCN_INFO;
    (void)scnHold(0, 120);  // counts, never waits

    m = scnMessage(scnKey("TWN1"), "Click on the Town.");
    // Only the first opening of the window counts. When the line is done, closing the window does
    // not bring the script back here.
    if (m->status != SCN_DONE) {
        if (!town->window) {
            scnHighlightGUI("TownToggleButton");
            scnHighlightStructure(&hall->base);
            return;
        }
        tutSetDone(m);
    }

    m = scnMessage(scnKey("TWN2"),
                   "Try to deliver as many building material types as you can. This will result in higher house type "
                   "diversity, giving more reputation.");
    if (tutInfoWait(m, 299)) {
        scnHighlightChild(town->window, "BuildingMaterialGrid");
        return;
    }

    m = scnMessage(scnKey("TWN3"), "Each house will consume a small amount of Food and Power, and generate some Waste.");
    if (tutInfoWait(m, 299)) {
        scnHighlightChild(town->window, "ConsumptionGrid");
        scnHighlightChild(town->window, "PowerDemand");
        return;
    }

    // The text is a format string, so each percent sign meant for the player is doubled.
    m = scnMessage(scnKey("TWN4"),
                   "The Anger meter rises if houses lack Food or Power, or if Waste is full. At 100%%, you get +1 "
                   "Stigma and the meter resets to 0%%.");
    if (tutInfoWait(m, 299, SCN_WARNING)) {
        scnHighlightChild(town->window, "AngerMeter");
        return;
    }

    // Resolved on each call instead of being kept as pointers, so a train or station removed since
    // the last step shows up as null.
    const Train* house = registered<Train>(scene.trainIDs, houseTrainID);
    const Train* goods = registered<Train>(scene.trainIDs, goodsTrainID);
    const KVRStructure* station = registered<KVRStructure>(scene.structureIDs, goodsStationID);
    if (!house || !goods || !station || !station->industry) {
        // Nothing later can pass without them.
        st->hint = "A train or station of this tutorial is gone. Start the tutorial again to continue.";
        return;
    }
    const Places at{scene.coreIndustry, town, station->industry};

    if (trainOrders(house, "HUS0", HOUSE_ORDERS, "HUS8", at)) return;

    m = scnMessage(scnKey("GLS0"),
                   "Note only 1 Glass is required per house, compared to 10-20 other materials, so a Tiny Boxcar is "
                   "usually sufficient.");
    if (tutInfoWait(m, 299)) return;

    m = scnMessage(scnKey("GLS1"),
                   "Beware of growing the town too much, too quickly. A quick way to pause town growth is to delete "
                   "the Glass loading order.");
    if (tutInfoWait(m, 299, SCN_WARNING)) return;

    m = scnMessage(scnKey("GDS0"),
                   "For every 3 houses, the town can consume 10 Goods at the end of the cycle to generate 1 additional "
                   "reputation.");
    if (tutInfoWait(m, 119)) return;

    if (trainOrders(goods, "GDS1", GOODS_ORDERS, "GDS8", at)) return;

    m = scnMessage(scnKey("FIN0"),
                   "Note you can destroy houses, but this generates much anger (6.25%%), so try to plan ahead to avoid "
                   "this.");
    if (tutInfoWait(m, 299)) return;

    ScenarioMessage* houses = scnMessage(scnKey("MIDB"), "Grow the Town to at least 7 houses.");
    // The status test makes this happen once: after the goal is reached the line no longer reads
    // as open, so the fanfare is not repeated, and losing houses later does not undo it. There is
    // no return here, so houses and Goods can be reached in either order.
    if (houses->status == SCN_OPEN && kvrTownCounter(town, KVR_HOUSE_COUNT) > HOUSE_GOAL) {
        houses->status = SCN_GOAL;
        if (sounds.smallestFanfare.data) townFanfarePlay(&sounds.smallestFanfare);
    }

    m = scnMessage(scnKey("FIN1"), "Deliver at least 20 Goods to the Town.");
    if (m->status == SCN_OPEN) {
        // Looks at what the town holds now, not at a running total of deliveries. Once the line
        // has turned to SCN_GOAL, Goods used up later no longer matter.
        if (town->stock.amount[rvtOrd(RES_GOODS)] < GOODS_GOAL) return;
        m->status = SCN_GOAL;
    }

    // The Goods goal is certain at this point, so only the houses remain to be asked about.
    if (houses->status != SCN_OPEN) sceneScenarioCompleted();
}

}  // namespace

bool townOrderCheck(const Train* train, uint32_t index, const KVRIndustry* industry, uint32_t loadingMode,
                    uint32_t wanted, uint32_t min, uint32_t max, bool strict) {
    const TrainOrder* o = train ? trainOrderAt(train, index) : nullptr;
    if (!o || !o->target || !industry || o->target->industry != industry) return false;
    if (o->loadingMode != loadingMode) return false;
    const uint32_t a = trainOrderLoadAmount(train, o->loadAmount);
    // An order for any resource holds -1, which becomes 0xFFFFFFFF here and so contains every
    // wanted bit in the loose test below.
    const uint32_t mask = (uint32_t)o->resourceMask;
    if (mask == wanted && min <= a && a <= max) return true;
    if (strict) return false;
    // The upper limit binds only strict orders. GDS6 asks for Goods with min 4 and max 4, loosely:
    // an amount of 6 misses the exact test above but passes here because 6 >= 4, while 3 fails
    // both.
    return (mask & wanted) == wanted && a >= min;
}

// A new game does not attach the script itself; that happens when the function is called again
// with resume set. The resume branch looks up the identifiers first because townStep depends on
// them, and it does not use value.
void kvrScenarioBeginTown(uint32_t value, bool resume) {
    if (resume) {
        // Refused before anything is attached.
        lookUp();
        tutAttach(townStep);
        return;
    }
    tutBeginNew(value, TutWorld{PLAIN, townSetup, buildWorld});
}
