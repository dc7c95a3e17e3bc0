// The Orders tutorial: four trains at the Train Core and four industries with
// their stations; the player gives each train its orders (drag and drop on
// buildings, one named resource, load amounts) while the script explains the
// industry window, and the tutorial ends with 100 Cement in the core.
#include <stdint.h>

#include "MapGen.h"
#include "Resources.h"
#include "Scene.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioState.h"
#include "scenario/TutorialShared.h"
#include "structures/CementPlant.h"
#include "structures/Glassworks.h"
#include "structures/Industry.h"
#include "structures/IronOreMine.h"
#include "structures/StripMine.h"
#include "structures/Structure.h"
#include "structures/TrainCore.h"
#include "structures/TrainStation.h"
#include "structures/Turntable.h"
#include "vehicles/Train.h"

namespace {

constexpr uint8_t GROUND = 11;
constexpr int32_t CORE_X = 30, CORE_Y = 30;
constexpr int32_t CEMENT_GOAL = 99999;  // thousandths: more than this is 100 Cement

// The lock word of the whole tutorial: only the Orders button and pausing.
constexpr uint32_t LOCKS = ~(KVR_LOCK_ORDERS | KVR_LOCK_PAUSING);

// The stages kept in the state's step: each train section passes once.
enum : uint32_t { STAGE_MINERAL_SENT = 3, STAGE_GLASS_SENT = 4, STAGE_CEMENT_SENT = 5 };

enum : uint32_t { ORE, MINERAL, GLASS, CEMENT, KINDS };
constexpr const char* STATION_NAMES[KINDS] = {"Ore Station", "Mineral Station", "Glass Station", "Cement Station"};
constexpr const char* STATION_REFUSALS[KINDS] = {"Missing or invalid Ore Station", "Missing or invalid Mineral Station",
                                                 "Missing or invalid Glass Station",
                                                 "Missing or invalid Cement Station"};

// By identifier, filled when built and again on every resume.
struct References {
    uint32_t trains[KINDS];
    uint32_t stations[KINDS];
};
References refs;

// What a call of the script works with, resolved from the identifiers.
struct World {
    Train* trains[KINDS];
    KVRIndustry* industries[KINDS];  // of the stations
    KVRIndustry* core;
};

bool resolve(World* w) {
    bool whole = scene.coreIndustry != nullptr;
    w->core = scene.coreIndustry;
    for (uint32_t i = 0; i < KINDS; i++) {
        w->trains[i] = tutTrainByID(refs.trains[i]);
        w->industries[i] = tutStationIndustry(tutStationByID(refs.stations[i]));
        whole = whole && w->trains[i] && w->industries[i];
    }
    return whole;
}

// ---- [SECTION] world ----

void ordersSetup(KVRGameConf* conf) {
    conf->townHallX = 30;
    conf->townHallY = 50;
}

void ordersBuild(void) {
    KVRStructure* core = &kvrTrainCoreNewL(LOC, CORE_X, CORE_Y, 1, scene.coreIndustry)->depot.base;
    tutDeposit(22, 16, DEPOSIT_TYPE_ORE);
    tutDeposit(41, 17, DEPOSIT_TYPE_MINERAL);
    KVRIndustry* mines[KINDS] = {
        tutIndustry(ironOreMineNewL, 20, 15),
        tutIndustry(stripMineNewL, 39, 14),
        tutIndustry(glassworksNewL, 20, 45),
        tutIndustry(cementPlantNewL, 40, 45),
    };
    static constexpr int32_t STATION_AT[KINDS][2] = {{25, 15}, {38, 15}, {25, 45}, {38, 45}};
    for (uint32_t i = 0; i < KINDS; i++) {
        KVRTrainStation* s = tutStation(STATION_NAMES[i], STATION_AT[i][0], STATION_AT[i][1], 4, 1, mines[i]);
        refs.stations[i] = reinterpret_cast<KVRStructure*>(s)->id;
    }
    kvrTurntableNewL(LOC, 25, 14, 3);
    kvrTurntableNewL(LOC, 38, 14, 3);
    kvrTurntableNewL(LOC, 25, 49, 1);
    kvrTurntableNewL(LOC, 38, 49, 1);
    // Four diagonals from the core's corners towards the station columns.
    for (int32_t k = 0; k <= 4; k++) {
        tutTile(30 - k, 29 - k, 0x200010);
        tutTile(29 - k, 29 - k, 0x200008);
        tutTile(33 + k, 29 - k, 0x200020);
        tutTile(34 + k, 29 - k, 0x200004);
        tutTile(30 - k, 34 + k, 0x200004);
        tutTile(29 - k, 34 + k, 0x200020);
        tutTile(33 + k, 34 + k, 0x200008);
        tutTile(34 + k, 34 + k, 0x200010);
    }
    for (int32_t x : {25, 38}) {
        for (int32_t y = 24; y >= 19; y--) tutTile(x, y, 0x200002);
        for (int32_t y = 39; y <= 44; y++) tutTile(x, y, 0x200002);
    }
    const Train* trains[KINDS] = {
        tutTrain(core, 1, {{RVT_KOBOLD, 1}, {RVT_HOPPER, 1}}),
        tutTrain(core, 1, {{RVT_SKUGG, 1}, {RVT_DODO, 1}, {RVT_TANKER_SMALL, 1}, {RVT_HOPPER, 7}}),
        tutTrain(core, 1,
                 {{RVT_DODO, 1}, {RVT_TANKER_SMALL, 2}, {RVT_HOPPER_SMALL, 10}, {RVT_BOXCAR_SMALL, 2}}),
        tutTrain(core, 1, {{RVT_DODO, 1}, {RVT_REEFER_TINY, 1}, {RVT_HOPPER, 6}, {RVT_TANKER, 2}}),
    };
    for (uint32_t i = 0; i < KINDS; i++) refs.trains[i] = trains[i]->id;
}

// The resume lookups: the first four trains and the four stations by name.
void ordersLookUp(void) {
    // A refused save's game finds nothing of the last one.
    refs = References{};
    if (tutTrainCount() < KINDS) tutRefuse("Missing Cement Train");
    for (uint32_t i = 0; i < KINDS; i++) refs.trains[i] = tutTrainAt(i)->id;
    KVRTrainStation* found[KINDS];
    tutFindStations(STATION_NAMES, found);
    for (uint32_t i = 0; i < KINDS; i++) {
        if (!tutStationIndustry(found[i])) tutRefuse(STATION_REFUSALS[i]);
        refs.stations[i] = reinterpret_cast<KVRStructure*>(found[i])->id;
    }
}

// ---- [SECTION] stage helpers ----

// "Disable Go To mode": true (wait) while a tool is current.
bool goToOff(uint64_t key) {
    ScenarioMessage* m =
        scnMessage(key, "Disable Go To mode (e.g. by pressing escape or closing the orders window).");
    if (tutDone(m)) return false;
    if (scene.tool) return true;
    tutSetDone(m);
    return false;
}

// "Click on the <industry>": true (wait) until its window is open.
bool industryOpen(uint64_t key, const char* text, const KVRIndustry* industry) {
    ScenarioMessage* m = scnMessage(key, "%s", text);
    if (tutDone(m)) return false;
    if (!industry) return true;
    if (!industry->window) {
        scnHighlightStructure(industry->primary);
        return true;
    }
    tutSetDone(m);
    return false;
}

Component* windowOf(const KVRIndustry* industry) { return industry ? industry->window : nullptr; }

// One order objective of a train section.
struct OrderGoal {
    ScnKey key;
    const char* text;
    uint32_t index;     // the order
    uint32_t place;     // KINDS: the core, else the station's industry
    uint16_t mode;
    int32_t mask;       // 0 any mask, -1 any resource
    uint32_t flags;     // ORDERS_FLAG_NO_POINTING, plus the failed flag with `keepFailed`
    bool keepFailed;    // passes the failed flag: failed until the orders are reset
    uint32_t reopens;   // verdicts (bits) that reopen the line; the others fail it
    bool rewindOpen, rewindFailed;
    const char* hint;   // while failed, or null
    bool pointResource; // a missing order points at the resource icons
    uint32_t amount;    // instead of the order test: the load amount of order `index` (vehicles)
};

constexpr uint32_t V(uint32_t v) { return 1u << v; }

// True while the goal waits; `last` sends the train when it is met.
bool orderGoal(const OrderGoal& g, const World& w, const Train* train) {
    ScenarioMessage* m = scnMessage(scnKey(g.key), "%s", g.text);
    if (g.amount) {
        const TrainOrder* o = trainOrderAt(train, g.index);
        if (o && trainOrderLoadAmount(train, o->loadAmount) == g.amount) {
            tutSetDone(m);
            return false;
        }
        tutReopen(m);
        return true;
    }
    const KVRIndustry* industry = g.place == KINDS ? w.core : w.industries[g.place];
    const uint32_t flags = g.flags | (g.keepFailed && m->status == SCN_FAILED ? (uint32_t)ORDERS_FLAG_FAILED : 0u);
    const uint32_t v = ordersCheck(train, g.index, industry, g.mode, g.mask, flags);
    if (v == ORDERS_MATCH) {
        tutSetDone(m);
        return false;
    }
    if (g.reopens & V(v)) {
        m->status = SCN_OPEN;
        if (v == ORDERS_MISSING && g.pointResource) scnHighlightChild(tutOrdersWindow(train), "LoadResource");
        if (g.rewindOpen) scnRewind(m);
    } else {
        m->status = SCN_FAILED;
        if (g.hint) scene.scenario.hint = g.hint;
        if (g.rewindFailed) scnRewind(m);
    }
    return true;
}

// Walks a section's goals in order; true while one waits. The last one
// met sends the train and moves the stage on.
bool trainSection(std::span<const OrderGoal> goals, const World& w, uint32_t kind, uint32_t stage) {
    const Train* train = w.trains[kind];
    for (const OrderGoal& g : goals)
        if (orderGoal(g, w, train)) return true;
    tutSendTrain(train);
    scene.scenario.step = stage;
    return false;
}

constexpr const char FOLLOW[] = "Reset and follow the instructions.";
constexpr const char AGAIN[] = "Reset and try again.";

// The Mineral Train: Fuel from the core to the mine, Minerals back.
constexpr OrderGoal MINERAL_GOALS[] = {
    {"BST4", "Give the indicated train a load order (drag up) at the Train Core.", 0, KINDS, 1, 0, 0, true, V(1),
     true, false, FOLLOW, false, 0},
    {"BST5",
     "Since the Train Core does not produce resources, you must specify which resource to load. Click on the Fuel "
     "icon.",
     0, KINDS, 1, (int32_t)RES_FUEL, 0, true, V(1) | V(4), true, false, FOLLOW, false, 0},
    {"BST6", "Add an unload order (drag down) at the Mineral Mine.", 1, MINERAL, 2, -1, 0, true, V(1), true, false,
     FOLLOW, false, 0},
    {"BST7", "Add a load order (drag up) at the Mineral Mine.", 2, MINERAL, 1, -1, 0, true, V(1), true, false, FOLLOW,
     false, 0},
    {"BST8", "Add an unload order (drag down) at the Train Core.", 3, KINDS, 2, -1, 0, true, V(1), false, false,
     FOLLOW, false, 0},
};

// A plain goal of the later sections: open or failed, no hint.
constexpr OrderGoal plain(ScnKey key, const char* text, uint32_t index, uint32_t place, uint16_t mode,
                          int32_t mask, bool rewind) {
    return {key, text, index, place, mode, mask, 0, false, V(1) | V(3) | V(4), rewind, rewind, nullptr, false, 0};
}
// One more load order made with a right-click on a resource icon.
constexpr OrderGoal another(ScnKey key, const char* text, uint32_t index, int32_t mask) {
    return {key, text, index, KINDS, 1, mask, ORDERS_FLAG_NO_POINTING, true, V(1), true, true, AGAIN, true, 0};
}
constexpr OrderGoal amount(ScnKey key, const char* text, uint32_t index, uint32_t vehicles) {
    return {key, text, index, KINDS, 0, 0, 0, false, 0, true, true, nullptr, false, vehicles};
}
// A drag at a building: failed until reset.
constexpr OrderGoal dragged(ScnKey key, const char* text, uint32_t index, uint32_t place, uint16_t mode,
                            bool rewind) {
    return {key, text, index, place, mode, -1, 0, true, V(1), rewind, false, AGAIN, false, 0};
}

// The Glass Train: Minerals and Fuel to the Glassworks, Glass back.
constexpr OrderGoal GLASS_GOALS[] = {
    plain("GLS4", "Give the indicated train a load order for Minerals at the Train Core.", 0, KINDS, 1,
          (int32_t)RES_MINERALS, true),
    another("GLS5", "Right-click on the Fuel icon to quickly add another load order.", 1, (int32_t)RES_FUEL),
    plain("GLS6", "Add an unload order at the Glassworks.", 2, GLASS, 2, -1, true),
    plain("GLS7", "Add a load order at the Glassworks.", 3, GLASS, 1, -1, true),
    plain("GLS8", "Add an unload order at the Train Core.", 4, KINDS, 2, -1, false),
};

// The Cement Train: four loads in measured amounts, Cement back.
constexpr OrderGoal CEMENT_GOALS[] = {
    plain("CEM2", "Give the indicated train a load order for Food at the Train Core.", 0, KINDS, 1,
          (int32_t)RES_FOOD, true),
    another("CEM3", "Add another load order for Fuel (right-click the Fuel icon).", 1, (int32_t)RES_FUEL),
    amount("CEM4",
           "Set the amount slider for the second order to 1. No more than 1 Tanker should be loaded with Fuel.", 1, 1),
    another("CEM5", "Add another load order for Minerals (right-click the Minerals icon).", 2,
            (int32_t)RES_MINERALS),
    amount("CEM6",
           "Set the amount slider for the third order to 4. No more than 4 Hoppers should be loaded with Minerals.", 2,
           4),
    another("CEM7", "Add another load order for Ore (right-click the Ore icon).", 3, (int32_t)RES_ORE),
    amount("CEM8",
           "Set the amount slider for the fourth order to 1. No more than 1 Hopper should be loaded with Ore.", 3, 1),
    dragged("CEM9", "Add an unload order (drag down) at the Cement Plant.", 4, CEMENT, 2, true),
    dragged("CEMA", "Add a load order (drag up) at the Cement Plant.", 5, CEMENT, 1, true),
    dragged("CEMB", "Add an unload order (drag down) at the Train Core.", 6, KINDS, 2, false),
};

// ---- [SECTION] the script ----

void ordersStep(KVRScenarioState* st) {
    tutSetLocks(LOCKS);
    World w;
    if (!resolve(&w) && st->step < STAGE_CEMENT_SENT) {
        // Nothing later can pass without them. Once the last train is on
        // its way only the core counts; what the player then demolishes
        // is left out of the highlights.
        st->hint = "The tutorial's trains or stations are gone. Start the tutorial again to continue.";
        return;
    }
    if (!w.core) return;
    Train* ore = w.trains[ORE];

    ScenarioMessage* m = scnMessage(scnKey("DND0"), "Open the Orders for the indicated train.");
    if (!tutDone(m)) {
        if (!tutTrainWindow(ore)) {
            scnHighlightTrain(ore);
            return;
        }
        if (!tutOrdersWindow(ore)) {
            scnHighlightChild(tutTrainWindow(ore), "OrdersButton");
            return;
        }
        tutSetDone(m);
    }
    scnMessage(scnKey("DND1"), "To make orders faster, you can drag and drop when setting the target building.")
        ->status = SCN_INFO;

    ScenarioMessage* dnd2 = scnMessage(
        scnKey("DND2"), "With Go To selected, make a load order by pressing the Iron Ore Mine and dragging UP.");
    if (!tutDone(dnd2)) {
        const uint32_t v =
            ordersCheck(ore, 0, w.industries[ORE], 1, -1, dnd2->status == SCN_FAILED ? (uint32_t)ORDERS_FLAG_FAILED : 0u);
        if (v == ORDERS_MISSING) {
            dnd2->status = SCN_OPEN;
            return;
        }
        if (v != ORDERS_MATCH) {
            dnd2->status = SCN_FAILED;
            st->hint = "Reset and try again: You need to drag up from the Iron Ore Mine when making the order.";
            scnHighlightChild(tutOrdersWindow(ore), "ResetButton");
            return;
        }
        tutSetDone(dnd2);
    }

    m = scnMessage(scnKey("DND3"), "With Go To selected, make an unload order by pressing the Train Core and dragging DOWN.");
    if (!tutDone(m)) {
        if (ordersCheck(ore, 0, w.industries[ORE], 1, -1, 0) != ORDERS_MATCH) {
            tutReopen(dnd2);
            return;
        }
        const uint32_t v = ordersCheck(ore, 1, w.core, 2, -1, m->status == SCN_FAILED ? (uint32_t)ORDERS_FLAG_FAILED : 0u);
        if (v == ORDERS_MISSING) {
            m->status = SCN_OPEN;
            return;
        }
        if (v != ORDERS_MATCH) {
            m->status = SCN_FAILED;
            st->hint = FOLLOW;
            return;
        }
        tutSetDone(m);
        tutSendTrain(ore);
    }
    scnMessage(scnKey("DND4"), "It is also possible to drag LEFT or RIGHT to make a stop order.")->status = SCN_TIP;
    if (goToOff(scnKey("DND5"))) return;

    scnMessage(scnKey("BST0"),
               "When interfacing with productive industries, what is loaded or unloaded is decided from what the "
               "industry produces and consumes. This information is given by the industry's resource table.")
        ->status = SCN_INFO;
    KVRIndustry* mineral = w.industries[MINERAL];
    if (industryOpen(scnKey("BST1"), "Click on the Mineral Mine.", mineral)) return;
    m = scnMessage(scnKey("BST2"),
                   "The industry consumes the resources marked with a red down arrow, and produces the ones marked "
                   "with a green up arrow.");
    if (tutTimed(m, windowOf(mineral), "ResourcePanel")) return;
    m = scnMessage(scnKey("BST3"), "The production speeds of mines can be boosted by providing Fuel and/or Food.");
    if (tutTimed(m, windowOf(mineral), "Description")) return;
    if (st->step < STAGE_MINERAL_SENT && trainSection(MINERAL_GOALS, w, MINERAL, STAGE_MINERAL_SENT)) return;

    scnMessage(scnKey("BST9"), "Boosting industries makes them significantly more productive.")->status = SCN_INFO;
    if (goToOff(scnKey("BSTA"))) return;

    KVRIndustry* glass = w.industries[GLASS];
    if (industryOpen(scnKey("GLS0"), "Click on the Glassworks.", glass)) return;
    m = scnMessage(scnKey("GLS1"),
                   "The Glassworks supports an electrified glass production process and a fueled glass production "
                   "process.");
    if (tutTimed(m, windowOf(glass), "ProductionProcesses")) return;
    m = scnMessage(scnKey("GLS2"), "Like with most industries, production speed can also be boosted with Food.");
    if (tutTimed(m, windowOf(glass), "Description")) return;
    m = scnMessage(scnKey("GLS3"),
                   "We will not be using the electrified process. Disable it by turning the power limiter down to "
                   "zero. ");
    if (!tutDone(m)) {
        if (!windowOf(glass)) {
            scnHighlightStructure(glass->primary);
            return;
        }
        if (glass->powerLimit != 0) {
            scnHighlightChild(windowOf(glass), "PowerLimitSlider");
            return;
        }
        tutSetDone(m);
    }
    if (st->step <= STAGE_MINERAL_SENT && trainSection(GLASS_GOALS, w, GLASS, STAGE_GLASS_SENT)) return;
    if (goToOff(scnKey("GLS9"))) return;

    KVRIndustry* cement = w.industries[CEMENT];
    if (industryOpen(scnKey("CEM0"), "Click on the Cement Plant.", cement)) return;
    m = scnMessage(scnKey("CEM1"),
                   "The production of Cement requires Fuel, and both of these resources are carried in Tankers. "
                   "Furthermore, both Minerals and Ore are carried in Hoppers. In this situation, you must set the "
                   "load amounts in the train orders.");
    if (tutTimed(m, windowOf(cement), "ProductionProcesses")) return;
    if (st->step <= STAGE_GLASS_SENT && trainSection(CEMENT_GOALS, w, CEMENT, STAGE_CEMENT_SENT)) return;

    m = scnMessage(scnKey("CEMC"),
                   "Carriages closer to the front of the train are loaded first. This matters when using the amount "
                   "slider with carriages of different sizes.");
    m->status = SCN_TIP;
    if (tutCount(m) <= 239) return;
    m = scnMessage(scnKey("CEMD"),
                   "Take the ratios given by industry production processes into account when building trains and "
                   "setting orders, or your supply chains will become inefficient, or in the worst case grind to a "
                   "halt.");
    if (tutTimed(m, windowOf(cement), "ProductionProcesses")) return;
    // The lesson is over: everything is the player's for the rest of the tick.
    tutSetLocks(0);
    m = scnMessage(scnKey("CEME"), "Collect 100 Cement in the Train Core.");
    if (w.core->stock.amount[rvtOrd(RES_CEMENT)] > CEMENT_GOAL) {
        tutSetDone(m);
        sceneScenarioCompleted();
    }
}

}  // namespace

void kvrScenarioBeginOrders(uint32_t value, bool resume) {
    if (resume) {
        tutAttach(ordersStep);
        ordersLookUp();
        return;
    }
    tutBeginNew(value, TutWorld{GROUND, ordersSetup, ordersBuild});
}
