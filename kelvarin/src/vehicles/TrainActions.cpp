/*
 * Carries out the player's train commands on the scene. A handler casts its payload to its record,
 * turns ids into trains and structures, tests the request against the state as it is now, and only
 * then changes anything, so a refused command leaves the scene as it was. The tests repeat what a
 * window may already have checked, because other commands can run between the sending and the
 * running. Trains, orders and stock must change alike on every machine, so kvrNetLocalIssuer
 * guards just messages, sounds and coreSelectedRow, which is each machine's own. The depot
 * handlers share the list of rows, where row 0 of the Train Core is the build row and may hold
 * null.
 */
#include "vehicles/TrainActions.h"

#include <stdio.h>

#include <utility>

#include "AssetCatalogues.h"
#include "ErrorMessage.h"
#include "KVRNet.h"
#include "Scene.h"
#include "structures/TrainCore.h"
#include "vehicles/Train.h"

// netTrainBuild calls through this pointer once the vehicle has been added, so it must point at a
// function whenever commands run.
void (*netTrainSound)(Sound* sound) = errorMessagePlay;

namespace {

// The cast holds only for a structure with KVR_STRUCT_DEPOT set; depotL tests that flag before its
// result is passed here. The pointer leads into the structure itself, so edits to the list change
// the depot.
AList* rowsOf(KVRStructure* depot) { return &reinterpret_cast<KVRDepot*>(depot)->rows; }
AList* coreRows() { return rowsOf(scene.trainCore); }

Train* trainL(uint32_t id) { return reinterpret_cast<Train*>(kvrTrainByID(id)); }

// The type number itself is the key, widened to pointer size; it is not the address of a type
// record.
bool unlocked(uint32_t type) {
    return lhMapContains(&scene.map.unlockedTypes, (const void*)(uintptr_t)type);
}

// The named depot, or null (after the line every machine writes) when the
// structure is none.
KVRStructure* depotL(uint32_t id) {
    KVRStructure* s = kvrStructureByID(id);
    if (!(s->flags & KVR_STRUCT_DEPOT)) {
        fprintf(stderr, "Structure %s (id=%u) is not a depot\n", s->disposable.name ? s->disposable.name : "",
                id);
        return nullptr;
    }
    return s;
}

// Wholly inside a depot: no path on the map.
bool inside(const Train* t) { return t->path == nullptr; }

// Negative when the train has no row here, which callers test before using the result as an index.
// It is signed to compare directly with coreSelectedRow, where -1 means no row.
int32_t rowOf(AList* rows, const Train* t) { return (int32_t)aListIndexOfV(rows, t); }

// Adds amount to the core's stock of a resource, up to its capacity (a
// stock already above it keeps what it has).
void refund(uint32_t ordinal, int64_t amount) {
    KVRIndustry* core = scene.coreIndustry;
    const int64_t have = core->stock.amount[ordinal];
    const int64_t cap = core->capacity.amount[ordinal];
    // Summed in 64 bits so it cannot wrap before the cap is applied. With capacity 100, a stock of
    // 90 plus 20 gives 110 and is cut to 100; a stock of 120 plus 20 gives 140, but as 100 is not
    // above 120 the stock stays at 120.
    int64_t next = have + amount;
    if (next > cap) next = cap > have ? cap : have;
    core->stock.amount[ordinal] = (int32_t)next;
}

// Eight words hold the 256 bits of a record's vehicle set. The set is initialised here, so the
// caller must pair this with bitSetUninit.
void copySet(BitSet* set, const uint32_t words[8]) {
    bitSetInit(set, 8);
    for (size_t i = 0; i < 8; i++) set->words[i] = words[i];
}

// Sets up one side of a shunt; a null partner means the train shunts alone. The bit set lives only
// for this call, so trainShuntSet has to take what it needs from it before returning.
void shuntOne(Train* t, Train* partner, KVRStructure* depot, const uint32_t send[8], bool ret, uint8_t plan) {
    t->shuntOrder.autoStop = ret;
    BitSet set;
    copySet(&set, send);
    trainShuntSet(t, partner, depot, &set, plan);
    bitSetUninit(&set);
}

}  // namespace

void netCloneTrain(void* payload) {
    const NetCloneTrain* r = static_cast<const NetCloneTrain*>(payload);
    kvrCheckCorePlaced();
    // The Train Core is passed as the depot, wherever the source train happens to be.
    trainClone(trainL(r->train), scene.trainCore, kvrNetLocalIssuer);
}

void netDelVehicles(void* payload) {
    const NetDelVehicles* r = static_cast<const NetDelVehicles*>(payload);
    kvrCheckCorePlaced();
    Train* t = trainL(r->train);
    const uint32_t n = trainVehicleCount(t);
    // The train may have lost vehicles since the command was sent, so a stale offset is dropped
    // silently. An empty train has n = 0 and every offset fails here.
    if (r->vehicleOffset >= n) return;
    if (!inside(t)) {
        // Shown on every machine: the window that sent it may be anyone's.
        errorMessageShow("The train is no longer fully inside the depot.");
        return;
    }
    // Only the Train Core dismantles: a record naming a train in a
    // turntable would refund vehicles no window offered.
    if (t->depot != scene.trainCore || rowOf(coreRows(), t) < 0) {
        fprintf(stderr, "Train %u is not in the Train Core for NetDelVehicles\n", r->train);
        return;
    }
    // Must cover the same vehicles that trainRemoveVehicles takes below. With five vehicles and
    // offset 2, multi pays for 2, 3 and 4; otherwise only vehicle 2 is paid for.
    const uint32_t last = r->multi ? n : (uint32_t)r->vehicleOffset + 1;
    for (uint32_t i = r->vehicleOffset; i < last; i++) {
        const TrainVehicle* v = trainVehicleAt(t, i);
        // A cargo bit past the resources (a damaged save) refunds nothing.
        const uint32_t k = (uint32_t)__builtin_ctz(v->cargo | (1u << KVR_RESOURCE_COUNT));
        if (v->amount > 0 && k < KVR_RESOURCE_COUNT) refund(k, v->amount);
        // Only the metal part of the build cost comes back, and a type without a record gives
        // none.
        if (const RailVehicleTypeInfo* T = zefAttr_RailVehicleType((int32_t)v->type))
            refund(rvtOrd(RES_METAL), T->buildCost.amounts[rvtOrd(RES_METAL)]);
    }
    // The refund loop reads the vehicles, so they can be removed only after it. A train left
    // without vehicles is then disposed.
    trainRemoveVehicles(t, r->vehicleOffset, r->multi);
    if (trainVehicleCount(t) == 0) dispose(&t->disposable);
}

void netTrainBuild(void* payload) {
    const NetTrainBuild* r = static_cast<const NetTrainBuild*>(payload);
    kvrCheckCorePlaced();
    AList* rows = coreRows();
    // An unselected row arrives as 0xFFFFFFFF (-1 as unsigned) and fails the bound, so it gives
    // null just as an empty row does. Null means a new train is made further down.
    Train* build = r->slot < rows->count ? static_cast<Train*>(rows->slots[r->slot].v) : nullptr;
    if (build && build->path) {
        if (kvrNetLocalIssuer) errorMessageShow("The train in the build row is not fully inside the depot.");
        return;
    }
    if (build && trainVehicleCount(build) >= TRAIN_VEHICLES_MAX) {
        if (kvrNetLocalIssuer) errorMessageShow("The train would become too long.");
        return;
    }
    const ZefEnumValue_RailVehicleType* T = zefAttr_RailVehicleType(r->type);
    if (!T) {
        fprintf(stderr, "Cannot build illegal rail vehicle type %i\n", r->type);
        return;
    }
    // The build window offers a blueprint type only once it is unlocked;
    // a command naming a locked one is refused on every machine alike.
    if ((T->flags & RVT_BLUEPRINT) && !unlocked((uint32_t)r->type)) {
        fprintf(stderr, "Cannot build rail vehicle type %i without its blueprint\n", r->type);
        return;
    }
    Stash cost{};
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) cost.amount[i] = (int32_t)T->buildCost.amounts[i];
    Stash* stock = &scene.coreIndustry->stock;
    // Another command may have spent the stock since the window looked at it, so the price is
    // tested again right before it is taken.
    if (!kvrStashHas(stock, &cost)) {
        if (kvrNetLocalIssuer) errorMessageLacking(nullptr, "build this vehicle.", &cost);
        return;
    }
    kvrStashSub(stock, &cost);
    // Made only after every refusal and the payment, so a refused command leaves no empty train
    // behind.
    if (!build) build = trainNewL(LOC, scene.trainCore, 1);
    trainAddVehicle(build, (RailVehicleType)r->type);
    if (kvrNetLocalIssuer) {
        // A selection of -1 is not past the end in this signed comparison and stays -1.
        if (coreSelectedRow >= (int32_t)rows->count) coreSelectedRow = 0;
        netTrainSound(&sounds.clank2);
    }
}

void netTrainDepotShift(void* payload) {
    const NetTrainDepotShift* r = static_cast<const NetTrainDepotShift*>(payload);
    kvrCheckCorePlaced();
    KVRStructure* depot = depotL(r->depot);
    if (!depot) return;
    Train* t = trainL(r->train);
    AList* rows = rowsOf(depot);
    const int32_t a = rowOf(rows, t);
    if (a < 0) return;
    const bool core = depot == scene.trainCore;
    // Refers to this machine's selected row. Each branch below changes it so that it keeps naming
    // the same train when rows move, except where the issuer's selection jumps to row 0.
    int32_t& sel = coreSelectedRow;
    const ASlot slot{.v = t};
    if (r->down) {
        // No other row changes its index in this case, so only a selection on row 0 has to follow
        // the train to the end.
        if (a == 0 && core) {
            // The Train Core's build row stays, empty.
            rows->slots[0].v = nullptr;
            aListAdd(rows, slot);
            if (sel == 0) sel = (int32_t)rows->count - 1;
            return;
        }
        // A turntable has no build row: its first row moves like any other.
        aListRemove(rows, (size_t)a);
        aListAdd(rows, slot);
        // Rows behind the removed one move up by one. With five rows and a = 2, selection 2
        // becomes 4, 3 becomes 2, and 1 stays.
        if (core && sel != -1) {
            if (sel == a)
                sel = (int32_t)rows->count - 1;
            else if (a < sel)
                sel--;
        }
        return;
    }
    // The build row is taken, so the train goes in before it and rows 0 to a - 1 move down by one.
    // With a = 3, another machine's selection 1 becomes 2 while 4 stays. Some row exists, since
    // the train was found in one.
    if (rows->slots[0].v != nullptr) {
        aListRemove(rows, (size_t)a);
        aListInsert(rows, 0, slot);
        if (core) {
            if (kvrNetLocalIssuer)
                sel = 0;
            else if (sel == a)
                sel = 0;
            else if (sel != -1 && sel < a)
                sel++;
        }
        return;
    }
    // Row 0 is null here, so the train's own row is above 0 and removing it does not disturb row
    // 0. The list gets one shorter: with a = 2, another machine's selection 3 becomes 2.
    aListRemove(rows, (size_t)a);
    rows->slots[0].v = t;
    if (core) {
        if (kvrNetLocalIssuer)
            sel = 0;
        else if (sel == a)
            sel = 0;
        else if (sel != -1 && sel > a)
            sel--;
    }
}

// NetTrainListMove names this function in its attribute, so it stays defined although it ignores
// its payload.
void netTrainListMove(void*) {}

void netTrainRearrange(void* payload) {
    const NetTrainRearrange* r = static_cast<const NetTrainRearrange*>(payload);
    kvrCheckCorePlaced();
    KVRStructure* depot = depotL(r->depot);
    if (!depot) return;
    Train* source = trainL(r->sourceTrain);
    AList* rows = rowsOf(depot);
    if (!inside(source)) {
        if (kvrNetLocalIssuer)
            errorMessageShow("Cannot move vehicle(s) because the source train is not fully inside the Train Core");
        return;
    }
    // A record naming a train of another depot, or a vehicle it does not
    // have, would move vehicles the window never showed.
    if (source->depot != depot || rowOf(rows, source) < 0) {
        fprintf(stderr, "Train %u is not in depot %u for NetTrainRearrange\n", r->sourceTrain, r->depot);
        return;
    }
    if (r->sourceIndex >= trainVehicleCount(source)) {
        fprintf(stderr, "Invalid source index %u for NetTrainRearrange\n", (unsigned)r->sourceIndex);
        return;
    }
    // The target is chosen, and every field checked, before a new train is made.
    Train* target = nullptr;
    int front = -1;  // a new train: 1 into the empty build row, 0 a new last row
    const int32_t slot = r->targetSlot;
    const int32_t count = (int32_t)rows->count;
    // With three rows, -2 means the source, 0 to 2 the train in that row or a new one if the row
    // is null, and -1 or 3 and above a new last row. Values such as -3 are refused.
    if (slot == -2) {
        target = source;
    } else if (slot >= 0 && slot < count && rows->slots[slot].v) {
        target = static_cast<Train*>(rows->slots[slot].v);
        if (!inside(target)) {
            if (kvrNetLocalIssuer) errorMessageShow("The target train is no longer fully inside the depot");
            return;
        }
    } else if (slot >= 0 && slot < count) {
        front = 1;
    } else if (slot == -1 || (slot > 0 && slot >= count)) {
        front = 0;
    } else {
        fprintf(stderr, "Invalid target slot %i for NetTrainRearrange\n", slot);
        return;
    }
    // An index equal to the vehicle count is allowed and appends. A new train has no vehicles yet,
    // so only 0 passes.
    if (r->targetIndex > (target ? trainVehicleCount(target) : 0)) {
        fprintf(stderr, "Invalid target index %u for NetTrainRearrange\n", (unsigned)r->targetIndex);
        return;
    }
    if (front >= 0) {
        // The new train takes the source's orders, but the scene's default temperament in place of
        // the source's.
        target = trainNewL(LOC, depot, (uint8_t)front);
        trainOrdersCopy(target, source);
        target->temperament = scene.ss.defaultTemperament;
    }
    // The move runs on every machine and only the message depends on the issuer, so the call must
    // stay on the left of the &&. If it fails for a train just made, that train is still empty and
    // is disposed below.
    if (!trainMoveVehicles(target, r->targetIndex, source, r->sourceIndex, r->multi) && kvrNetLocalIssuer)
        errorMessageShow("Cannot move vehicle(s) because the target train would be too long");
    if (trainVehicleCount(target) == 0) dispose(&target->disposable);
}

void netTrainGo(void* payload) {
    const NetTrainGo* r = static_cast<const NetTrainGo*>(payload);
    kvrCheckCorePlaced();
    trainL(r->train)->go = r->value;
}

void netTrainTurn(void* payload) {
    const NetTrainTurn* r = static_cast<const NetTrainTurn*>(payload);
    kvrCheckCorePlaced();
    trainL(r->train)->turnRequested = r->value;
}

void netReturnToCore(void* payload) {
    const NetReturnToCore* r = static_cast<const NetReturnToCore*>(payload);
    kvrCheckCorePlaced();
    Train* t = trainL(r->train);
    if (r->value) {
        // Returning also starts a stopped train. Ending the return restores the orders mode but
        // leaves go as it is.
        t->go = 1;
        t->mode = TRAIN_MODE_RETURN;
    } else {
        t->mode = TRAIN_MODE_ORDERS;
    }
}

void netOrderCopy(void* payload) {
    const NetOrderCopy* r = static_cast<const NetOrderCopy*>(payload);
    kvrCheckCorePlaced();
    Train* target = trainL(r->trainTarget);
    Train* source = trainL(r->trainSource);
    trainOrdersCopy(target, source);
}

void netOrderSkip(void* payload) {
    const NetOrderSkip* r = static_cast<const NetOrderSkip*>(payload);
    kvrCheckCorePlaced();
    Train* t = trainL(r->train);
    const uint32_t n = (uint32_t)t->orders.count;
    if (n == 0) return;
    // A step back is added as n - 1, so nothing goes below zero: with four orders, 0 back gives 3
    // and 3 forward gives 0. The 64-bit sum cannot wrap, and the test above keeps n from being a
    // zero divisor.
    t->orderIndex = (uint32_t)(((uint64_t)t->orderIndex + (r->back ? n - 1 : 1)) % n);
}

void netOrderMove(void* payload) {
    const NetOrderMove* r = static_cast<const NetOrderMove*>(payload);
    kvrCheckCorePlaced();
    Train* t = trainL(r->train);
    const uint32_t n = (uint32_t)t->orders.count;
    if (n == 0) return;
    // Both directions become a swap of neighbours lo and lo + 1. With four orders, moving 2 up
    // swaps 1 and 2; moving 0 up or 3 down has no neighbour and changes nothing.
    uint32_t lo;
    if (r->up) {
        if (r->index == 0 || r->index >= n) return;
        lo = r->index - 1;
    } else {
        if (r->index >= n - 1) return;
        lo = r->index;
    }
    const uint32_t hi = lo + 1;
    TrainOrder* a = pListAt<TrainOrder>(&t->orders, lo);
    TrainOrder* b = pListAt<TrainOrder>(&t->orders, hi);
    const TrainOrder keep = *a;
    *a = *b;
    *b = keep;
    // The current and the highlighted order each stay with their order.
    for (uint32_t* i : {&t->orderIndex, &t->selectedOrder}) {
        if (*i == lo)
            *i = hi;
        else if (*i == hi)
            *i = lo;
    }
}

void netOrderCreate(void* payload) {
    const NetOrderCreate* r = static_cast<const NetOrderCreate*>(payload);
    kvrCheckCorePlaced();
    Train* t = trainL(r->train);
    KVRStructure* target = kvrStructureByID(r->target);
    // Compared before adding, so 0xFFFFFFFF cannot wrap. With three orders, index 1 gives position
    // 2, and index 3 or above gives position 0.
    const uint32_t position = r->index < t->orders.count ? r->index + 1 : 0;
    // Both bytes are read unsigned, as every machine reads them: 0..15 a
    // resource, 255 any; no signed value reaches the shift.
    const uint8_t resource = (uint8_t)r->resourceIndex;
    int32_t mask;
    if (resource < KVR_RESOURCE_COUNT) {
        // Resource 3 gives mask 8; the value for any resource sets every bit instead.
        mask = 1 << resource;
    } else if (resource == 255) {
        mask = -1;
    } else {
        fprintf(stderr, "Cannot create order with bad resource index %i\n", (int)r->resourceIndex);
        return;
    }
    const uint8_t mode = (uint8_t)r->loadingMode;
    if (mode > 2) {
        fprintf(stderr, "Cannot create order with bad loading mode %i\n", (int)r->loadingMode);
        return;
    }
    if (r->autoStop > 2) {
        fprintf(stderr, "Cannot create order with bad auto stop %i\n", (int)r->autoStop);
        return;
    }
    // Filled completely before it is inserted, and after the last refusal, so the train never
    // holds a half-made order.
    TrainOrder o{};
    o.target = target;
    o.loadingMode = mode;
    o.resourceMask = mask;
    o.waiting = r->waiting;
    o.loadAmount = r->loadAmount;
    o.selfDestruct = r->selfDestruct;
    o.autoStop = r->autoStop;
    o.waitForAnyAmount = r->waitForAnyAmount;
    trainOrderInsertFull(t, position, &o);
}

void netOrderModify(void* payload) {
    const NetOrderModify* r = static_cast<const NetOrderModify*>(payload);
    kvrCheckCorePlaced();
    Train* t = trainL(r->train);
    const uint32_t i = r->index == 0xFFFFFFFFu ? t->orderIndex : r->index;
    TrainOrder* o = trainOrderAt(t, i);
    if (!o) return;
    const uint8_t v = r->value;
    // Unknown properties change nothing.
    switch ((uint8_t)r->property) {
        // Values out of range are pulled in here, where netOrderCreate refuses them: a loading
        // mode of 7 is stored as 2.
        case 0: o->loadingMode = v < 2 ? v : 2; break;
        // Value 3 gives mask 8; 16 to 255 all mean any resource.
        case 1: o->resourceMask = v < 16 ? 1 << v : -1; break;
        case 2: o->waiting = v; break;
        case 3: o->loadAmount = v; break;
        case 4: o->selfDestruct = v != 0; break;
        case 5: o->autoStop = v < 2 ? v : 2; break;
        case 6: o->waitForAnyAmount = v != 0; break;
        default: break;
    }
}

void netRetarget(void* payload) {
    const NetRetarget* r = static_cast<const NetRetarget*>(payload);
    kvrCheckCorePlaced();
    Train* t = trainL(r->train);
    if (r->index >= t->orders.count) return;
    KVRStructure* target = kvrStructureByID(r->newTarget);
    // Read before any order is rewritten, since both the matching below and the decision to stop
    // watching depend on it.
    KVRStructure* old = pListAt<TrainOrder>(&t->orders, r->index)->target;
    // For orders going to P, Q, P, retargeting index 0 to R gives R, Q, R with multi and R, Q, P
    // without it.
    if (r->multi) {
        for (size_t i = 0; i < t->orders.count; i++) {
            TrainOrder* o = pListAt<TrainOrder>(&t->orders, i);
            if (o->target == old) o->target = target;
        }
    } else {
        pListAt<TrainOrder>(&t->orders, r->index)->target = target;
    }
    trainWatchTarget(t, target);
    // The old target is let go only when no remaining order names it. In the single case above P
    // is still named by the last order, so it stays watched.
    if (old != target && !trainNamesTarget(t, old)) trainUnwatchTarget(t, old);
}

void netDelOrder(void* payload) {
    const NetDelOrder* r = static_cast<const NetDelOrder*>(payload);
    kvrCheckCorePlaced();
    Train* t = trainL(r->train);
    // An index that is past the end by the time the command runs deletes nothing.
    if (r->index == 0xFFFFFFFFu)
        trainOrdersClear(t);
    else if (r->index < t->orders.count)
        trainOrderDelete(t, r->index, 0);
}

void netShunt(void* payload) {
    const NetShunt* r = static_cast<const NetShunt*>(payload);
    kvrCheckCorePlaced();
    KVRStructure* depot = kvrStructureByID(r->depot);
    if (!(depot->flags & KVR_STRUCT_DEPOT)) {
        fprintf(stderr, "Cannot shunt at non-depot %s\n", depot->disposable.name ? depot->disposable.name : "");
        return;
    }
    // Id 0 stands for no train on that side; with neither side named there is nothing to shunt.
    if (r->trainA == 0 && r->trainB == 0) return;
    // Both plans before either train changes: a save could not hold another.
    for (const auto& [train, plan] : {std::pair{r->trainA, r->planA}, std::pair{r->trainB, r->planB}})
        if (train != 0 && plan > SHUNT_PLAN_END_OF_ORDERS) {
            fprintf(stderr, "Bad shunt plan %u for train %u\n", (unsigned)plan, train);
            return;
        }
    if (r->trainA == 0) {
        shuntOne(trainL(r->trainB), nullptr, depot, r->sendB, r->retB, r->planB);
        return;
    }
    if (r->trainB == 0) {
        shuntOne(trainL(r->trainA), nullptr, depot, r->sendA, r->retA, r->planA);
        return;
    }
    Train* a = trainL(r->trainA);
    Train* b = trainL(r->trainB);
    // A train as its own partner would hand its vehicles to itself while
    // walking them, and leave nothing sensible to dispose.
    if (a == b) {
        fprintf(stderr, "Cannot shunt train %u with itself\n", r->trainA);
        return;
    }
    // Each train gets the other as its partner along with its own set, return flag and plan.
    // netUnshunt relies on this link to reach both.
    shuntOne(a, b, depot, r->sendA, r->retA, r->planA);
    shuntOne(b, a, depot, r->sendB, r->retB, r->planB);
}

void netUnshunt(void* payload) {
    const NetUnshunt* r = static_cast<const NetUnshunt*>(payload);
    kvrCheckCorePlaced();
    Train* t = trainL(r->train);
    // The partner is cleared first, while t still points to it.
    if (t->shuntPartner) trainShuntSet(t->shuntPartner, nullptr, nullptr, nullptr, SHUNT_PLAN_NONE);
    trainShuntSet(t, nullptr, nullptr, nullptr, SHUNT_PLAN_NONE);
}

void netTrainIcon(void* payload) {
    const NetTrainIcon* r = static_cast<const NetTrainIcon*>(payload);
    kvrCheckCorePlaced();
    Train* t = trainL(r->train);
    if (r->editIndex > 2) {
        fprintf(stderr, "Bad train icon edit index %i\n", (int)r->editIndex);
        return;
    }
    t->icons[r->editIndex] = r->icon;
}

void netTrainTemp(void* payload) {
    const NetTrainTemp* r = static_cast<const NetTrainTemp*>(payload);
    if (!zefAttr_TrainTemperament(r->temp)) {
        fprintf(stderr, "Bad train temperament %u\n", (unsigned)r->temp);
        return;
    }
    kvrCheckCorePlaced();
    // Train 0 names no train but the scene's default, which netTrainRearrange gives to the trains
    // it makes. It is set by command so that later trains come out alike on every machine.
    if (r->train == 0) {
        scene.ss.defaultTemperament = r->temp;
        return;
    }
    trainL(r->train)->temperament = r->temp;
}
