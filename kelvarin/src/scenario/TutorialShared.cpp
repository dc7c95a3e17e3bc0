/*
 * Builds and starts a tutorial's world, finds its objects again by identifier or name, and
 * supplies the small steps from which tutorial scripts are written. A new game passes through
 * tutBeginNew, which runs the caller's hooks in a fixed order: setup, terrain, build. On resume a
 * script is hooked up with tutAttach. The step helpers keep their progress in the ScenarioMessage
 * they are given, in its status and ticks, and the rest of the state lives in the global scene.
 * Failures in building or looking up are thrown, while the step helpers report through their
 * return values.
 */
#include "scenario/TutorialShared.h"

#include <string.h>

#include "Exception.h"
#include "KVRNet.h"
#include "Map.h"
#include "MapGen.h"
#include "Scene.h"
#include "gui/Window.h"
#include "structures/Industry.h"
#include "structures/Structure.h"
#include "structures/TrainStation.h"
#include "tool/ScenarioTools.h"
#include "vehicles/Train.h"
#include "vehicles/TrainActions.h"
#include "vehicles/TrainUI.h"

namespace {

void freeHeights(void* p) { ofree(LOC, p); }

const ZefFunction* stationReader() { return kvrStructureReaderDecl("kvrTrainStationRead"); }

void* lookup(const KVRIDRegistry& r, uint32_t id) {
    // Both values stand for "no object" and are answered without asking the map.
    if (id == 0 || id == 0xFFFFFFFFu) return nullptr;
    const uint64_t key = id;
    const LHMapEntry* e = lhMapGetEntry(&r.objects, &key);
    return e ? e->value.v : nullptr;
}

}  // namespace

// ---- [SECTION] new game and resume ----

void tutBeginNew(uint32_t value, const TutWorld& world) {
    KVRGameConf conf;
    scnGameConf(&conf, TUT_MAP_SIZE, TUT_MAP_SIZE);
    // Runs after the defaults are filled in, so the tutorial's changes win, and before the scene
    // is initialised from the setup.
    if (world.setup) world.setup(&conf);
    const size_t points = (size_t)TUT_MAP_SIZE * TUT_MAP_SIZE;
    // One byte per map point, 64 * 64 = 4096 in all. The buffer is needed only until sceneInitExt0
    // returns, so its cleanup belongs to this first block and not to the build.
    uint8_t* heights = static_cast<uint8_t*>(omallocL(LOC, points));
    TRY {
        FINALLY(0, freeHeights, heights);
        if (world.terrain) world.terrain(heights);
        else memset(heights, world.ground, points);
        sceneInitExt0(&conf, heights);
    } END_TRY
    TRY {
        scene.ss.defaultTemperament = TEMPERAMENT_BALANCED;
        if (world.build) world.build();
        scene.scenario.scenario = value;
    } CATCH(EXC_ANY) {
        // A half-built world never runs.
        dispose(&scene.disposable);
        // Passing the failure on also keeps control from reaching sceneStart with a disposed
        // scene.
        RETHROW();
    } END_TRY
    sceneStart();
}

void tutAttach(KVRScenarioStep step, bool perFrame) {
    if (perFrame) scene.scenario.frameCallback = step;
    else kvrScenarioAttachStep(&scene.scenario, step);
    // The window may be null; the script is attached all the same.
    if (Window* w = kvrScenarioToolsShowWindow()) {
        windowSetAnchor(w, reinterpret_cast<Component*>(scene.statusBar));
        w->anchorAlign = 0.5f;
    }
}

// ---- [SECTION] world pieces ----

void tutDeposit(int32_t x, int32_t y, uint32_t type) {
    // Checked before the coordinates are narrowed to 16 bits. An x of 65540 would otherwise be
    // stored as 4 and look valid.
    if (!kvrMapContains(&scene.map, x, y)) THROW(EXC_ARGUMENT, "Deposit outside the map at %i %i", (int)x, (int)y);
    const KVRDeposit d{(int16_t)x, (int16_t)y, type, 0};
    pListAddV(&scene.map.depositList, 1, &d);
}

// The return value of make is not used. Success is judged by industry->primary, so make has to
// register its structure there, or this throws.
KVRIndustry* tutIndustry(TutStructureNew make, int32_t x, int32_t y) {
    KVRIndustry* industry = kvrIndustryNewL(LOC);
    TRY {
        // An industry without its structure must not outlive a failure.
        FINALLY(EXC_ANY, disposeV, &industry->disposable);
        make(LOC, x, y, industry);
    } END_TRY
    if (!industry->primary) THROW(EXC_ARGUMENT, "No industry building at %i %i", (int)x, (int)y);
    return industry;
}

KVRTrainStation* tutStation(const char* name, int32_t x, int32_t y, uint16_t length, uint16_t flags,
                            KVRIndustry* industry) {
    // The station keeps its own copy of the name.
    return kvrTrainStationNewL(LOC, x, y, length, flags, industry, name);
}

// Unlike the town tutorial's own trackTile, this does not look for a structure on the tile.
void tutTile(int32_t x, int32_t y, uint32_t word) {
    if (!kvrMapSetTile(&scene.map, x, y, word, true))
        THROW(EXC_ARGUMENT, "Track outside the map at %i %i", (int)x, (int)y);
}

Train* tutTrain(KVRStructure* depot, uint8_t front, std::initializer_list<TutVehicles> vehicles) {
    Train* t = trainNewL(LOC, depot, front);
    // Entries are expanded in order: {A, 2}, {B, 1} gives A, A, B. A count of 0 adds nothing.
    for (const TutVehicles& v : vehicles)
        for (uint32_t i = 0; i < v.count; i++)
            if (!trainAddVehicle(t, (RailVehicleType)v.type))
                THROW(EXC_ARGUMENT, "Train full at vehicle %u", (unsigned)trainVehicleCount(t));
    return t;
}

TrainOrder* tutOrder(Train* train, KVRStructure* target, uint16_t loadingMode, int32_t mask, uint8_t waiting) {
    if (!target) THROW(EXC_ARGUMENT, "Order without a target");
    // The current count is the index just past the last order, so the insertion appends, and the
    // same index then finds the new order.
    const uint32_t at = (uint32_t)train->orders.count;
    trainOrderInsert(train, at, target, loadingMode);
    TrainOrder* o = trainOrderAt(train, at);
    if (!o) THROW(EXC_ARGUMENT, "Order %u was not made", (unsigned)at);
    o->resourceMask = mask;
    o->waiting = waiting;
    return o;
}

// ---- [SECTION] lookups ----

uint32_t tutTrainCount(void) { return (uint32_t)scene.trainIDs.objects.count; }

// Walks the list from the oldest train, so the cost grows with the index. An index past the end
// gives null.
Train* tutTrainAt(uint32_t index) {
    uint32_t i = 0;
    for (const LHMapEntry* e = scene.trainIDs.objects.oldest; e; e = e->newer, i++)
        if (i == index) return static_cast<Train*>(e->value.v);
    return nullptr;
}

Train* tutTrainByID(uint32_t id) { return static_cast<Train*>(lookup(scene.trainIDs, id)); }
KVRStructure* tutStructureByID(uint32_t id) { return static_cast<KVRStructure*>(lookup(scene.structureIDs, id)); }

bool tutIsStation(const KVRStructure* s) { return s && s->reader == stationReader(); }

// The type test comes before the cast, so the identifier of another kind of structure gives null.
KVRTrainStation* tutStationByID(uint32_t id) {
    KVRStructure* s = tutStructureByID(id);
    return tutIsStation(s) ? reinterpret_cast<KVRTrainStation*>(s) : nullptr;
}

void tutFindStations(std::span<const char* const> names, std::span<KVRTrainStation*> out) {
    // Clears the whole output, including entries beyond the number of names, which the loop below
    // never fills.
    for (KVRTrainStation*& s : out) s = nullptr;
    const size_t n = names.size() < out.size() ? names.size() : out.size();
    for (const LHMapEntry* e = scene.structureIDs.objects.oldest; e; e = e->newer) {
        KVRStructure* s = static_cast<KVRStructure*>(e->value.v);
        if (!tutIsStation(s) || !s->disposable.name) continue;
        for (size_t i = 0; i < n; i++)
            if (strcmp(s->disposable.name, names[i]) == 0) out[i] = reinterpret_cast<KVRTrainStation*>(s);
    }
}

KVRIndustry* tutStationIndustry(const KVRTrainStation* station) {
    if (!station) return nullptr;
    KVRIndustry* industry = reinterpret_cast<const KVRStructure*>(station)->industry;
    return industry && industry->primary ? industry : nullptr;
}

void tutRefuse(const char* message) {
    THROW(EXC_ARGUMENT, "%s", message);
    __builtin_unreachable();
}

// ---- [SECTION] step conventions ----

void tutSetLocks(uint32_t word) { scene.ss.controlLocks = word; }

// The order check's counterpart for a script: the status is set here, and scnRewind deals with the
// lines that follow.
void tutReopen(ScenarioMessage* m) {
    m->status = SCN_OPEN;
    scnRewind(m);
}

// The count stops at n + 1 and cannot run on. With n = 299, the calls that find ticks at 0 to 299
// return true, 300 in all, and the 301st returns false. The status is written on each call, even
// after the wait is over.
bool tutInfoWait(ScenarioMessage* m, uint32_t n, uint32_t status) {
    m->status = status;
    if (m->ticks > n) return false;
    m->ticks++;
    return true;
}

// Stops at the largest value instead of wrapping to 0, which would make an expired line in
// tutTimed show again.
uint32_t tutCount(ScenarioMessage* m) {
    const uint32_t c = m->ticks;
    if (c != 0xFFFFFFFFu) m->ticks = c + 1;
    return c;
}

bool tutTimed(ScenarioMessage* m, Component* window, const char* control, uint32_t limit, uint32_t status) {
    m->status = status;
    // Counted before the window is looked at, so time also passes while it is closed. Reopening it
    // within the limit shows the line for the remaining calls only.
    const uint32_t c = tutCount(m);
    if (c > limit || !window) return false;
    scnHighlightChild(window, control);
    return true;
}

Component* tutTrainWindow(const Train* train) {
    return train ? reinterpret_cast<Component*>(train->window) : nullptr;
}

Component* tutOrdersWindow(const Train* train) {
    Window* w = train ? kvrTrainUIOrdersWindow(train) : nullptr;
    return w ? &w->component : nullptr;
}

// Does nothing for a train that is already going, so a script may call it on repeated steps.
void tutSendTrain(const Train* train) {
    if (train && !train->go) kvrNetAction(&ZEF_TYPE_NetTrainGo, NetTrainGo{train->id, true});
}

// ---- [SECTION] the order check ----

uint32_t ordersVerdict(const Train* train, uint32_t index, const KVRIndustry* industry, uint16_t mode, int32_t mask,
                       uint32_t flags) {
    // The tests run from the order's existence to its details, and the first mismatch is the one
    // reported. ORDERS_FAILED can therefore appear only for an order that is otherwise right.
    const TrainOrder* o = train ? trainOrderAt(train, index) : nullptr;
    if (!o) return ORDERS_MISSING;
    // The industry's buildings and its connected stations alike.
    if (!o->target || !industry || o->target->industry != industry) return ORDERS_WRONG_TARGET;
    if (o->loadingMode != mode) return ORDERS_WRONG_MODE;
    // Masks must be equal here; a wider one is not accepted. Expecting -1 means the order itself
    // must hold -1, whereas 0 skips the test.
    if (mask != 0 && o->resourceMask != mask) return ORDERS_WRONG_MASK;
    if (flags & ORDERS_FLAG_FAILED) return ORDERS_FAILED;
    return ORDERS_MATCH;
}

// Points at one control at a time, from the outside in: the train while its window is closed, then
// the orders button, then a control in the orders window. A wrong mask leads to a resource button;
// a wrong target, a wrong mode or a failed objective leads to the reset button.
uint32_t ordersCheck(const Train* train, uint32_t index, const KVRIndustry* industry, uint16_t mode, int32_t mask,
                     uint32_t flags) {
    const uint32_t v = ordersVerdict(train, index, industry, mode, mask, flags);
    if (v == ORDERS_MATCH) return v;
    Component* tw = tutTrainWindow(train);
    Component* ow = tutOrdersWindow(train);
    if (!tw) {
        scnHighlightTrain(train);
    } else if (!ow) {
        scnHighlightChild(tw, "OrdersButton");
    } else if (v == ORDERS_WRONG_MASK) {
        scnHighlightChild(ow, mask == -1 ? "LoadAnyResource" : "LoadResource");
    } else if (v != ORDERS_MISSING) {
        scnHighlightChild(ow, "ResetButton");
    } else if (!(flags & ORDERS_FLAG_NO_POINTING) && industry) {
        scnHighlightStructure(industry->primary);
    }
    return v;
}
