// The Shunting tutorial: an Ore Train in service between a mine and a steel
// mill far south of the Train Core, a Metal Train on a longer round, and a
// Shunt Train parked in the core. The player hands the Shunt Train's Hoppers
// to the Ore Train at the turntable by a shunting order, then has the Metal
// Train drop 2 Flatcars at the core while it keeps working, and recycles them.
#include <stdint.h>

#include "MapGen.h"
#include "Resources.h"
#include "Scene.h"
#include "ds/BitSet.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioState.h"
#include "scenario/TutorialShared.h"
#include "structures/Industry.h"
#include "structures/IronOreMine.h"
#include "structures/Signal.h"
#include "structures/SolarFarm.h"
#include "structures/SteelMill.h"
#include "structures/Structure.h"
#include "structures/TrainCore.h"
#include "structures/TrainStation.h"
#include "structures/Turntable.h"
#include "tool/CoreTools.h"
#include "vehicles/Train.h"
#include "vehicles/TrainUI.h"

namespace {

constexpr uint8_t GROUND = 12;
constexpr int32_t CORE_X = 29, CORE_Y = 20;
constexpr int32_t TURNTABLE_X = 30, TURNTABLE_Y = 54;

// The stages kept in the state's step.
enum : uint32_t {
    STAGE_FIRST_SENT = 16,   // the Hoppers' order accepted
    STAGE_FIRST_DONE = 32,   // handed over
    STAGE_SECOND_SENT = 48,  // the Flatcars' order accepted
    STAGE_SECOND_DONE = 64,  // dropped at the core
};
// How long "You're doing it wrong" stays after a wrong order was undone;
// the countdown lives in the state's hold, so a save keeps it.
constexpr uint32_t WRONG_TICKS = 240;
constexpr const char WRONG[] = "You're doing it wrong, try again";

// The lock word of most steps: only pausing.
constexpr uint32_t LOCKS = ~KVR_LOCK_PAUSING;

// By identifier, filled when built and again on every resume.
struct References {
    uint32_t ore, metal, shunt;
    uint32_t turntable;
};
References refs;

struct World {
    Train* ore;
    Train* metal;
    Train* shunt;
    KVRStructure* turntable;
};

bool resolve(World* w) {
    w->ore = tutTrainByID(refs.ore);
    w->metal = tutTrainByID(refs.metal);
    w->shunt = tutTrainByID(refs.shunt);
    w->turntable = tutStructureByID(refs.turntable);
    return w->ore && w->metal && w->shunt && w->turntable && scene.trainCore;
}

// ---- [SECTION] world ----

void shuntingSetup(KVRGameConf* conf) { conf->townHallX = 48; }

void fill(KVRIndustry* industry, uint32_t resource) {
    const uint32_t i = rvtOrd(resource);
    industry->stock.amount[i] = industry->capacity.amount[i];
}

KVRStructure* solarFarm49(Location loc, int32_t x, int32_t y, KVRIndustry* industry) {
    // As many panels as the 7 x 7 footprint holds.
    return &solarFarmNewL(loc, x, y, industry, 49)->base;
}

void shuntingBuild(void) {
    tutDeposit(39, 58, DEPOSIT_TYPE_ORE);
    KVRIndustry* mine = tutIndustry(ironOreMineNewL, 37, 56);
    fill(mine, RES_FOOD);
    fill(mine, RES_FUEL);
    KVRIndustry* mill = tutIndustry(steelMillNewL, 21, 56);
    fill(mill, RES_FOOD);
    KVRStructure* core = &kvrTrainCoreNewL(LOC, CORE_X, CORE_Y, 1, scene.coreIndustry)->depot.base;
    KVRTrainStation* steelA = tutStation("Steel Station A", 25, 54, 7, 3, mill);
    KVRTrainStation* steelB = tutStation("Steel Station B", 26, 54, 7, 3, mill);
    KVRTrainStation* oreA = tutStation("Ore Station A", 36, 54, 7, 3, mine);
    KVRTrainStation* oreB = tutStation("Ore Station B", 35, 54, 7, 3, mine);

    // The loops round the four stations and the junction to the turntable.
    for (int32_t x = 27; x <= 34; x++)
        if (x != 31) tutTile(x, 52, 0x200041);
    tutTile(32, 52, 0x20004A);
    tutTile(26, 52, 0x200060);
    tutTile(25, 53, 0x200060);
    tutTile(26, 53, 0x200064);
    tutTile(26, 61, 0x200058);
    for (int32_t y : {61, 62, 53})
        for (int32_t x = 27; x <= 34; x++) tutTile(x, y, 0x200041);
    tutTile(35, 61, 0x200064);
    tutTile(35, 53, 0x200058);
    tutTile(36, 53, 0x200050);
    tutTile(35, 52, 0x200050);
    tutTile(30, 53, 0x20007B);
    tutTile(32, 53, 0x200045);
    KVRStructure* turntable = &kvrTurntableNewL(LOC, TURNTABLE_X, TURNTABLE_Y, 1)->depot.base;
    kvrSignalNewL(LOC, 29, 53, 0x10);

    // The double main line down from the core's south gates, a signal every
    // four tiles on each track.
    for (int32_t y = 24; y <= 52; y++) {
        tutTile(30, y, 0x200042);
        if (y <= 51) tutTile(32, y, 0x200042);
        if (y % 4 == 0 && y <= 51) {
            kvrSignalNewL(LOC, 30, y, 0x10);
            kvrSignalNewL(LOC, 32, y, 0x50);
        }
    }
    tutTile(30, 52, 0x200046);
    tutTile(25, 61, 0x200048);
    tutTile(26, 62, 0x200048);
    tutTile(36, 61, 0x200044);
    tutTile(35, 62, 0x200044);

    KVRStructure* sA = reinterpret_cast<KVRStructure*>(steelA);
    KVRStructure* sB = reinterpret_cast<KVRStructure*>(steelB);
    KVRStructure* oA = reinterpret_cast<KVRStructure*>(oreA);
    KVRStructure* oB = reinterpret_cast<KVRStructure*>(oreB);
    Train* ore = tutTrain(turntable, 0, {{RVT_SKUGG, 1}, {RVT_HOPPER, 2}});
    tutOrder(ore, oB, 1);
    tutOrder(ore, sB, 2);
    ore->go = 1;
    Train* metal = tutTrain(core, 0, {{RVT_SPINGARU, 1}, {RVT_REEFER_SMALL, 1}, {RVT_TANKER_SMALL, 1}, {RVT_FLATCAR, 11}});
    tutOrder(metal, core, 1, (int32_t)RES_FOOD);
    tutOrder(metal, core, 1, (int32_t)RES_FUEL);
    tutOrder(metal, sA, 2, -1, 0);
    tutOrder(metal, sA, 1);
    tutOrder(metal, oA, 2, -1, 0);
    tutOrder(metal, core, 2, (int32_t)RES_METAL);
    metal->go = 1;
    Train* shunt = tutTrain(core, 1, {{RVT_SPINGARU, 1}, {RVT_HOPPER, 9}});
    refs = References{ore->id, metal->id, shunt->id, turntable->id};
    tutIndustry(solarFarm49, 1, 1);
}

// The resume lookups: the first turntable, then the first three trains.
void shuntingLookUp(void) {
    // A refused save's game finds nothing of the last one.
    refs = References{};
    KVRStructure* turntable = nullptr;
    for (const LHMapEntry* e = scene.structureIDs.objects.oldest; e && !turntable; e = e->newer) {
        KVRStructure* s = static_cast<KVRStructure*>(e->value.v);
        if (s && (s->flags & KVR_STRUCT_TURNTABLE)) turntable = s;
    }
    if (!turntable) tutRefuse("Missing turntable");
    static constexpr const char* MISSING[3] = {"Missing Ore Train", "Missing Metal Train", "Missing Shunt Train"};
    const uint32_t n = tutTrainCount();
    if (n < 3) tutRefuse(MISSING[n]);
    refs = References{tutTrainAt(0)->id, tutTrainAt(1)->id, tutTrainAt(2)->id, turntable->id};
}

// ---- [SECTION] order checks ----

bool isFlatcar(const TrainVehicle* v) { return v->type == RVT_FLATCAR; }

bool hasShunt(const Train* t) { return t->shuntOrder.target != nullptr; }

// Vehicle i of the train marked in set (bits past the train are not vehicles).
bool markedAt(const BitSet* set, uint32_t i) { return i < set->wordCount * 32 && bitSetGet(set, i); }

// Every vehicle but the engine at the front marked.
bool allButEngine(const Train* t, const BitSet* set) {
    const uint32_t n = trainVehicleCount(t);
    if (n == 0 || markedAt(set, 0)) return false;
    for (uint32_t i = 1; i < n; i++)
        if (!markedAt(set, i)) return false;
    return true;
}

bool noneMarked(const Train* t, const BitSet* set) {
    for (uint32_t i = 0; i < trainVehicleCount(t); i++)
        if (markedAt(set, i)) return false;
    return true;
}

// The marked vehicles of a train: Flatcars and others.
struct MarkCount {
    uint32_t flatcars, others;
};
MarkCount countMarks(const Train* t, const BitSet* set) {
    MarkCount c{};
    for (uint32_t i = 0; i < trainVehicleCount(t); i++)
        if (markedAt(set, i)) (isFlatcar(trainVehicleAt(t, i)) ? c.flatcars : c.others)++;
    return c;
}

// Which of the three trains hold a shunt order: 4 Shunt, 2 Metal, 1 Ore.
uint32_t shuntSum(const World& w) { return 4u * hasShunt(w.shunt) + 2u * hasShunt(w.metal) + hasShunt(w.ore); }

// A shunting order other than the one asked for is undone at once: no
// train keeps a shunt order, the Shunt Train heads home, the others go on
// with their orders, and the hint shows for a while.
void resetWrongOrder(KVRScenarioState* st, const World& w) {
    for (Train* t : {w.shunt, w.metal, w.ore}) trainShuntSet(t, nullptr, nullptr, nullptr, SHUNT_PLAN_NONE);
    w.shunt->mode = TRAIN_MODE_RETURN;
    w.shunt->go = 1;
    for (Train* t : {w.metal, w.ore}) {
        t->mode = TRAIN_MODE_ORDERS;
        t->go = 1;
    }
    st->hold = WRONG_TICKS;
}

// The hint of an undone order, counted down one tick at a time.
void wrongHint(KVRScenarioState* st) {
    if (st->hold == 0) return;
    st->hint = WRONG;
    st->hold--;
}

// The first order: the Shunt Train's carriages to the Ore Train at the
// turntable. False when it was wrong and undone (the tick ends there).
bool firstOrderCheck(KVRScenarioState* st, const World& w) {
    const uint32_t s = shuntSum(w);
    if (s == 0) return true;
    const Train* shunt = w.shunt;
    const Train* ore = w.ore;
    const bool right = s == 5 && shunt->shuntPartner == ore && shunt->shuntOrder.target == w.turntable &&
                       allButEngine(shunt, &shunt->shuntVehicles) && noneMarked(ore, &ore->shuntVehicles) &&
                       shunt->shuntPlan != SHUNT_PLAN_NONE && shunt->shuntPlan != SHUNT_PLAN_END_OF_ORDERS &&
                       ore->shuntPlan != SHUNT_PLAN_NONE;
    if (!right) {
        resetWrongOrder(st, w);
        return false;
    }
    st->step = STAGE_FIRST_SENT;
    // The lesson waits for the Shunt Train to head home after the handover.
    // A reset had set it going, so its order would keep it out there with
    // nothing to do; it is the parked train, and parked it goes back.
    w.shunt->shuntOrder.autoStop = 1;
    // A countdown left of an earlier mistake is not this order's.
    st->hold = 0;
    return true;
}

// The second order: 2 Flatcars of the Metal Train left at the Train Core.
bool secondOrderCheck(KVRScenarioState* st, const World& w) {
    const uint32_t s = shuntSum(w);
    if (s == 0) return true;
    const Train* metal = w.metal;
    const MarkCount c = countMarks(metal, &metal->shuntVehicles);
    const bool right = s == 2 && !metal->shuntPartner && metal->shuntOrder.target == scene.trainCore &&
                       trainVehicleCount(metal) > 0 && c.flatcars == 2 && c.others == 0;
    if (!right) {
        resetWrongOrder(st, w);
        return false;
    }
    st->step = STAGE_SECOND_SENT;
    st->hold = 0;
    return true;
}

// ---- [SECTION] panel steps ----

Component* panelOf(const Train* t) {
    Window* w = kvrTrainUIShuntWindow(t);
    return w ? &w->component : nullptr;
}

// A panel step's line: done, until its test fails; then open again with
// every later line gone, and the caller returns.
bool panelStepFails(ScenarioMessage* m) {
    tutReopen(m);
    return true;
}

// "Click on the indicated train.": true (wait) while its window is closed.
bool trainWindowStep(uint64_t key, const Train* t, bool testing) {
    ScenarioMessage* m = scnMessage(key, "Click on the indicated train.");
    tutSetDone(m);
    if (!testing || tutTrainWindow(t)) return false;
    scnHighlightTrain(t);
    return panelStepFails(m);
}

// "... Shunting button.": true (wait) while the train's panel is closed.
bool shuntButtonStep(uint64_t key, const char* text, const Train* t, bool testing) {
    ScenarioMessage* m = scnMessage(key, "%s", text);
    tutSetDone(m);
    if (!testing || panelOf(t)) return false;
    scnHighlightChild(tutTrainWindow(t), "ShuntButton");
    return panelStepFails(m);
}

// FIR4 to FIR6: the other train, the garage and the marks in the Shunt
// Train's panel. True (wait) while one is not as asked.
bool firstPanelSteps(const World& w, bool testing) {
    ShuntPanelState p{};
    const bool open = testing && kvrTrainUIShuntPanelState(w.shunt, &p);
    Component* panel = testing ? panelOf(w.shunt) : nullptr;

    ScenarioMessage* m = scnMessage(scnKey("FIR4"), "With \"Set Target Train\" selected, click on the Ore Train.");
    tutSetDone(m);
    if (testing && (!open || p.other != w.ore)) {
        if (open && p.picking == 1) scnHighlightTrain(w.ore);
        else scnHighlightChild(panel, "TargetTrainButton");
        return panelStepFails(m);
    }
    m = scnMessage(scnKey("FIR5"), "With \"Set Target Garage\" selected, click on the indicated Turntable.");
    tutSetDone(m);
    if (testing && (!open || p.garage != w.turntable)) {
        if (open && p.picking == 2) scnHighlightStructure(w.turntable);
        else scnHighlightChild(panel, "TargetDepotButton");
        return panelStepFails(m);
    }
    m = scnMessage(scnKey("FIR6"), "Set all carriages to be sent");
    tutSetDone(m);
    if (testing && (!open || !allButEngine(w.shunt, p.ownMarks) || !noneMarked(w.ore, p.otherMarks))) {
        scnHighlightChild(panel, "SendButton");
        return panelStepFails(m);
    }
    return false;
}

// SEC3: the Metal Train's panel with no target train, the Train Core as its
// garage and exactly 2 Flatcars marked. True (wait) while it is not.
bool secondPanelStep(KVRScenarioState* st, const World& w, bool testing) {
    ScenarioMessage* m = scnMessage(scnKey("SEC3"), "Set 2 Flatcars to be sent (press Clear, then click on 2 Flatcars).");
    tutSetDone(m);
    if (!testing) return false;
    ShuntPanelState p{};
    Component* panel = panelOf(w.metal);
    if (!kvrTrainUIShuntPanelState(w.metal, &p)) return panelStepFails(m);
    // What the script cannot undo in the panel: the player closes it.
    if (p.other) {
        st->hint = "Do not set a target train. Close the shunting window and try again.";
        return true;
    }
    if (p.garage != scene.trainCore) {
        st->hint = "Leave the target garage as its default. Close the shunting window and try again.";
        return true;
    }
    if (trainVehicleCount(w.metal) == 0) {
        scnHighlightChild(panel, "TrainArrangerScrollPane");
        return panelStepFails(m);
    }
    const MarkCount c = countMarks(w.metal, p.ownMarks);
    if (c.others > 0 || c.flatcars > 2) {
        scnHighlightChild(panel, "ClearButton");
        return panelStepFails(m);
    }
    if (c.flatcars < 2) {
        scnHighlightChild(panel, "TrainArrangerScrollPane");
        return panelStepFails(m);
    }
    return false;
}

// SEC8: the parked trains of the Train Core that still hold a Flatcar are
// pointed at, and the dismantling area. True (wait) while there is one.
bool flatcarsParked(void) {
    const KVRDepot* core = reinterpret_cast<const KVRDepot*>(scene.trainCore);
    bool found = false;
    for (size_t r = 0; r < core->rows.count; r++) {
        const Train* t = static_cast<const Train*>(core->rows.slots[r].v);
        if (!t || t->go || trainVehicleCount(t) == 0) continue;
        for (uint32_t i = 0; i < trainVehicleCount(t); i++)
            if (isFlatcar(trainVehicleAt(t, i))) {
                scnHighlightTrain(t);
                found = true;
                break;
            }
    }
    if (found) scnHighlightChild(reinterpret_cast<Component*>(ctWindow()), "DeleteArea");
    return found;
}

// ---- [SECTION] the script ----

void shuntingStep(KVRScenarioState* st) {
    tutSetLocks(LOCKS);
    World w;
    if (!resolve(&w) && st->step < STAGE_SECOND_DONE) {
        // Nothing later can pass without them; at the end only the core counts.
        st->hint = "The tutorial's trains or turntable are gone. Start the tutorial again to continue.";
        return;
    }
    if (!scene.trainCore) return;

    ScenarioMessage* m = scnMessage(scnKey("FIR0"),
                                    "Sometimes, you need to modify trains that are already in service. Click on the "
                                    "indicated train.");
    if (!tutDone(m)) {
        if (!tutTrainWindow(w.ore)) {
            scnHighlightTrain(w.ore);
            return;
        }
        tutSetDone(m);
    }
    m = scnMessage(scnKey("FIR1"),
                   "This Ore Train has too little capacity and should be extended. However, it is slow and far away "
                   "from the Train Core, so sending it back would be time consuming and disrupt the supply chain. To "
                   "do this more efficiently you can use a Shunting Operation.");
    if (tutCount(m) < 240) return;

    // The first shunting order.
    tutSetLocks(LOCKS & ~KVR_LOCK_SHUNT);
    const bool first = st->step < STAGE_FIRST_SENT;
    if (first) {
        if (!firstOrderCheck(st, w)) return;
        if (st->step < STAGE_FIRST_SENT) wrongHint(st);
    }
    const bool testing = st->step < STAGE_FIRST_SENT;
    if (trainWindowStep(scnKey("FIR2"), w.shunt, testing)) return;
    if (shuntButtonStep(scnKey("FIR3"), "Press the Shunting button.", w.shunt, testing)) return;
    if (firstPanelSteps(w, testing)) return;
    m = scnMessage(scnKey("FIR7"), "Press \"Go (asap)\".");
    if (st->step < STAGE_FIRST_SENT) {
        scnHighlightChild(panelOf(w.shunt), "SHUNT_PLAN_IMMEDIATELY");
        return;
    }
    tutSetDone(m);
    tutSetLocks(LOCKS);

    m = scnMessage(scnKey("FIR8"),
                   "The trains will now meet up at the turntable, and the Hoppers will be transferred to the Ore Train. "
                   "Wait for the shunting operation to complete.");
    if (st->step < STAGE_FIRST_DONE) {
        // It goes home once the transfer is made.
        if (w.shunt->mode != TRAIN_MODE_RETURN) return;
        st->step = STAGE_FIRST_DONE;
    }
    tutSetDone(m);
    m = scnMessage(scnKey("FIR9"),
                   "The trains will now return to their schedule, or return to the Train Core if they were stopped "
                   "before shunting.");
    m->status = SCN_INFO;
    if (tutCount(m) < 120) return;
    m = scnMessage(scnKey("FIRA"),
                   "You can also add/remove locomotives using Shunting if you discover a need to adjust a train's "
                   "power and/or speed.");
    m->status = SCN_TIP;
    if (tutCount(m) < 120) return;

    // The second shunting order.
    tutSetLocks(LOCKS & ~KVR_LOCK_SHUNT);
    if (st->step < STAGE_SECOND_SENT) {
        if (!secondOrderCheck(st, w)) return;
        if (st->step < STAGE_SECOND_SENT) wrongHint(st);
    }
    const bool second = st->step < STAGE_SECOND_SENT;
    if (trainWindowStep(scnKey("SEC0"), w.metal, second)) return;
    if (shuntButtonStep(scnKey("SEC1"), "This train is a little longer than necessary. Click on the Shunting button.",
                        w.metal, second))
        return;
    scnMessage(scnKey("SEC2"), "Do not set the Target Train and leave the Target Garage as its default (the Train Core).")
        ->status = SCN_INFO;
    if (secondPanelStep(st, w, second)) return;
    m = scnMessage(scnKey("SEC4"), "Press \"Go (asap)\".");
    if (st->step < STAGE_SECOND_SENT) {
        scnHighlightChild(panelOf(w.metal), "SHUNT_PLAN_IMMEDIATELY");
        return;
    }
    tutSetDone(m);
    tutSetLocks(LOCKS);

    m = scnMessage(scnKey("SEC5"),
                   "The Metal Train now heads for the Train Core, leaves the 2 Flatcars there in an empty row and "
                   "carries on with its orders. You do not need to wait for it, so you can turn to other things "
                   "meanwhile.");
    m->status = SCN_INFO;
    if (tutCount(m) < 240) return;
    scnMessage(scnKey("SEC6"),
               "It is also possible to use Shunting with a train that does not have an engine, as long it does not "
               "have to move to a different garage. This way, you can use shunting to schedule carriage pick-ups.")
        ->status = SCN_TIP;
    m = scnMessage(scnKey("SEC7"), "Wait for the shunting operation to complete.");
    if (st->step < STAGE_SECOND_DONE) {
        if (hasShunt(w.metal)) return;
        st->step = STAGE_SECOND_DONE;
    }
    tutSetDone(m);

    // Recycling: the core's controls and dragging in its list.
    tutSetLocks(LOCKS & ~(KVR_LOCK_TRAINS | KVR_LOCK_REARRANGE));
    m = scnMessage(scnKey("SEC8"),
                   "The Flatcars have now been dropped off at the Train Core. Recycle the Flatcars to win.");
    if (!tutDone(m)) {
        if (!ctWindow()) {
            scnHighlightStructure(scene.trainCore);
            return;
        }
        if (flatcarsParked()) return;
        tutSetDone(m);
    }
    sceneScenarioCompleted();
}

}  // namespace

void kvrScenarioBeginShunting(uint32_t value, bool resume) {
    if (resume) {
        tutAttach(shuntingStep);
        shuntingLookUp();
        return;
    }
    tutBeginNew(value, TutWorld{GROUND, shuntingSetup, shuntingBuild});
}
