// Loading and unloading at a stop: the train moves cargo vehicle by vehicle
// between itself and the stock of its order's target industry.
#include "vehicles/Train.h"

#include "Achievements.h"
#include "EventLog.h"
#include "Paths.h"
#include "Scene.h"
#include "structures/Industry.h"
#include "structures/TrainStation.h"

namespace {

enum : uint32_t {
    WAIT_TICKS = 59,  // plus the tick that sets it: a period of 60
    WORKHORSE_KG = 75000000,
};

bool sameOrder(const TrainOrder& a, const TrainOrder& b) {
    return a.target == b.target && a.loadingMode == b.loadingMode && a.resourceMask == b.resourceMask &&
           a.waiting == b.waiting && a.loadAmount == b.loadAmount && a.selfDestruct == b.selfDestruct &&
           a.autoStop == b.autoStop && a.waitForAnyAmount == b.waitForAnyAmount;
}

const RailVehicleTypeInfo* typeOf(const TrainVehicle* v) { return zefAttr_RailVehicleType((int32_t)v->type); }
// An unknown type has capacity 0, so its vehicle counts as full and trainLoadStep never chooses it
// for loading.
uint32_t capacityOf(const TrainVehicle* v) {
    const RailVehicleTypeInfo* T = typeOf(v);
    return T ? T->capacity : 0;
}

// Puts the train back to standing and clears the waits and the transfer phase, so the next stop
// starts afresh. A null order means there is nothing left to skip.
void endStop(Train* t, const TrainOrder* order) {
    if (t->loadingKey) t->loadingKey = nullptr;
    t->state = TRAIN_STATE_STOPPED;
    t->status = TRAIN_STATUS_NONE;
    t->transferPhase = 0;
    t->retryTicks = t->attempts = 0;
    // An order that cannot be served is skipped.
    if (t->mode == TRAIN_MODE_ORDERS && order && order->loadingMode &&
        (!order->target || !order->target->industry))
        trainOrderDone(t);
}

// The train still stands where the order sent it.
bool atOrder(const Train* t, const TrainOrder* order) {
    if (!order->target) return false;
    if (t->depot && order->target == t->depot) return true;
    if (!sameOrder(*order, t->routedOrder) || t->repathFailed || t->pathPartial || !t->path) return false;
    const uint32_t n = kvrPathCount(t->path);
    // The test of n comes first because n - 1 would wrap around on an empty path.
    return n && kvrPathIndexAt(t->path, t->position, 0) == n - 1;
}

// Kilograms per tick and vehicle where the train stands.
uint32_t loadingRate(const Train* t) {
    const uint32_t speed = scene.ss.trainLoadingSpeed;
    if (t->depot || !t->path || t->path->reservedTo == 0) return speed;
    const KVRPathNode* n = kvrPathNode(t->path, t->path->reservedTo - 1);
    const KVRMap* map = &scene.map;
    if (!map->structureGrid || n->col < 0 || n->row < 0 || (uint32_t)n->col >= map->width ||
        (uint32_t)n->row >= map->height)
        return speed;
    const KVRStructure* s = map->structureGrid[n->row][n->col];
    if (!s || s->flags != KVR_FLAGS_TRAIN_STATION) return speed;
    const KVRTrainStation* st = reinterpret_cast<const KVRTrainStation*>(s);
    uint64_t r = speed;
    if (st->stationFlags & TS_HIGH_SPEED) r = (r + 2 * r) >> 1;
    const uint64_t length = (uint64_t)st->length << 20;
    if (length < t->fullLength) {
        r = r * length / t->fullLength;
        // Rounding down could give 0, and then nothing would move; 1 keeps the transfer going.
        if (r < 1) r = 1;
    }
    return (uint32_t)r;
}

// One transfer of vehicle vehicleCursor; true when this tick's work is done.
bool transfer(Train* t, const TrainOrder* order, uint32_t r) {
    const uint32_t n = trainVehicleCount(t);
    if (t->vehicleCursor >= n) return false;
    TrainVehicle* v = trainVehicleAt(t, t->vehicleCursor);
    if (!(v->cargo & (uint32_t)order->resourceMask)) return false;
    // The lowest cargo bit is the index into the stock. The added bit 16 keeps k at 16 or below,
    // whatever higher bits are set.
    const uint32_t k = (uint32_t)__builtin_ctz(v->cargo | 0x10000u);
    if (k >= KVR_RESOURCE_COUNT) return false;
    KVRIndustry* I = order->target->industry;
    int32_t& stock = I->stock.amount[k];
    const int32_t cap = I->capacity.amount[k];
    // Unloading moves the least of the rate, what is aboard and the room in the stock: rate 500,
    // 300 aboard and room for 100 moves 100, and the full stock then returns false.
    if (order->loadingMode == 2) {
        int64_t x = r;
        if (v->amount < x) x = v->amount;
        if ((int64_t)cap - stock < x) x = (int64_t)cap - stock;
        // A stock above its capacity (after houses go) takes nothing back.
        if (x < 0) x = 0;
        stock += (int32_t)x;
        t->status = TRAIN_STATUS_NONE;
        v->amount = (uint16_t)(v->amount - x);
        t->mass -= (uint32_t)x;
        if (x > 0) t->cargoMoved = 1;
        // Only cargo below the mark counts as delivered, so what was loaded here on top of it does
        // not. With mark 1000, unloading from 1500 to 800 counts 200, and the mark follows down to
        // 800.
        if (v->amount < v->mark) {
            t->delivered += (uint64_t)(v->mark - v->amount);
            if (t->delivered > scene.ss.highestDeliveredAmount) scene.ss.highestDeliveredAmount = t->delivered;
            if (t->delivered >= WORKHORSE_KG) sceneEarnAchievement(KVR_ACHIEVEMENT_TRAIN_DELIVER_WEIGHT);
            v->mark = v->amount;
        }
        if (v->amount == 0) {
            t->vehiclesDone++;
            t->vehicleCursor = (uint16_t)((t->vehicleCursor + 1) % n);
            // With its cargo cleared, the vehicle can next take any resource its type allows.
            v->cargo = 0;
            t->transferPhase = 0;
            return true;
        }
        return stock < cap;
    }
    int64_t x = r;
    const int64_t room = (int64_t)capacityOf(v) - v->amount;
    if (room < x) x = room;
    if (stock < x) x = stock;
    stock -= (int32_t)x;
    t->status = TRAIN_STATUS_NONE;
    v->amount = (uint16_t)(v->amount + x);
    t->mass += (uint32_t)x;
    if (x > 0) t->cargoMoved = 1;
    // A full vehicle ends the tick even if part of the rate is unused; phase 0 makes the next
    // update choose again.
    if (v->amount >= capacityOf(v)) {
        t->vehicleCursor = (uint16_t)((t->vehicleCursor + 1) % n);
        t->transferPhase = 0;
        return true;
    }
    return stock > 0;
}

}  // namespace

void trainLoadingUpdate(Train* t) {
    if (t->retryTicks > 0) {
        t->retryTicks--;
        return;
    }
    TrainOrder* order = trainOrderGetCurrent(t);
    if (t->mode != TRAIN_MODE_ORDERS || !order) {
        endStop(t, order);
        return;
    }
    if (!atOrder(t, order)) {
        endStop(t, order);
        return;
    }
    // Comes before the industry test because a go-to order needs no industry at its target.
    if (order->loadingMode == 0) {
        trainOrderDone(t);
        endStop(t, nullptr);  // done already; a self-destructing order is gone
        return;
    }
    if (!t->go || t->turnRequested || !order->target->industry) {
        endStop(t, order);
        return;
    }
    KVRIndustry* I = order->target->industry;
    if (t->loadingKey && t->loadingKey != I->primary) {
        // The station was connected to another industry mid-transfer.
        t->loadingKey = nullptr;
        t->transferPhase = 0;
        t->status = TRAIN_STATUS_TRANSFER_FAILED;
        t->retryTicks = WAIT_TICKS;
        return;
    }
    if (t->transferPhase == 0) trainLoadStep(t, order);
    // trainLoadStep leaves phase 0 when it starts a wait or finishes the order, so the loop ends
    // before it can use an order that trainOrderDone has removed.
    while (t->transferPhase == 1) {
        const uint32_t r = loadingRate(t);
        if (!t->loadingKey) {
            t->transferPhase = 0;
            break;
        }
        if (transfer(t, order, r)) break;
        trainLoadStep(t, order);
    }
}

// Chooses the next vehicle and resource and sets phase 1, or else starts a wait or finishes the
// order.
void trainLoadStep(Train* t, TrainOrder* order) {
    t->transferPhase = 0;
    const uint32_t n = trainVehicleCount(t);
    KVRIndustry* I = order->target ? order->target->industry : nullptr;
    const uint32_t want = trainOrderLoadAmount(t, order->loadAmount);
    const uint32_t mask = (uint32_t)order->resourceMask;
    const bool any = order->resourceMask == -1;
    bool done = n == 0 || !I;
    bool wanting = false;
    int32_t chosen = -1;
    uint32_t resource = 0;
    if (!done && order->loadingMode == 2) {
        // Unloading keeps a running count from transfer, since a vehicle emptied here looks like
        // one that came empty.
        done = t->vehiclesDone >= want;
        // The vehicle count may have shrunk since the cursor was set; n is not 0 here because done
        // would be true.
        t->vehicleCursor = (uint16_t)(t->vehicleCursor % n);
        for (uint32_t visited = 0; !done && visited < n; visited++) {
            const TrainVehicle* v = trainVehicleAt(t, t->vehicleCursor);
            if (v->amount > 0 && (v->cargo & mask)) {
                const uint32_t m = any ? v->cargo & I->accept : v->cargo & mask;
                const uint32_t c = m ? kvrIndustryPickResource(I, m, 1) : 0;
                if (c) {
                    chosen = t->vehicleCursor;
                    resource = c;
                    break;
                }
                // An order for any resource ignores cargo the industry does not accept, while an
                // order naming resources waits for it.
                if (!any || m) wanting = true;
            }
            t->vehicleCursor = (uint16_t)((t->vehicleCursor + 1) % n);
        }
    } else if (!done) {
        const uint32_t counted = any ? I->provide : mask;
        // Loading counts afresh each time, as a full vehicle can be recognised by its amount.
        t->vehiclesDone = 0;
        for (uint32_t i = 0; i < n; i++) {
            const TrainVehicle* v = trainVehicleAt(t, i);
            if ((v->cargo & counted) && v->amount >= capacityOf(v)) t->vehiclesDone++;
        }
        done = t->vehiclesDone >= want;
        for (uint32_t i = 0; !done && i < n; i++) {
            const TrainVehicle* v = trainVehicleAt(t, i);
            const RailVehicleTypeInfo* T = typeOf(v);
            t->vehicleCursor = (uint16_t)i;
            // A vehicle with a cargo set takes only more of that; one without takes what its type
            // allows.
            const uint32_t m = mask & (v->cargo ? v->cargo : (T ? T->cargoMask : 0));
            if (!m || v->amount >= capacityOf(v)) continue;
            const uint32_t offered = any ? m & I->provide : m;
            const uint32_t c = offered ? kvrIndustryPickResource(I, offered, 0) : 0;
            if (c) {
                chosen = (int32_t)i;
                resource = c;
                break;
            }
            if (!any || offered) wanting = true;
        }
    }
    if (chosen >= 0) {
        t->loadingKey = I->primary;
        // lastLoadingKey outlives the stop, so coming back to the same industry keeps the marks
        // and its own cargo is not counted as delivered. The comparison must come before the key
        // is overwritten below.
        if (t->loadingKey != t->lastLoadingKey) {
            // Serving another industry: what is aboard now was not delivered here.
            for (uint32_t i = 0; i < n; i++) trainVehicleAt(t, i)->mark = trainVehicleAt(t, i)->amount;
        }
        t->lastLoadingKey = t->loadingKey;
        // transfer reads the resource from this field, so it must be set before phase 1 is acted
        // on.
        trainVehicleAt(t, (uint32_t)chosen)->cargo = resource;
        t->transferPhase = 1;
        return;
    }
    if (!done && wanting) {
        // Until some cargo has moved at this stop, these waits use up no attempts.
        if (order->waitForAnyAmount && !t->cargoMoved) {
            t->status = TRAIN_STATUS_WAITING_CARGO;
            t->retryTicks = WAIT_TICKS;
            return;
        }
        // 255 waits without limit. Otherwise attempts add up over the whole stop: with waiting 2
        // the train waits twice, 120 ticks in all, and the third failure finishes the order.
        if (order->waiting == 255 || t->attempts < order->waiting) {
            t->attempts++;
            t->status = TRAIN_STATUS_WAITING_CARGO;
            t->retryTicks = WAIT_TICKS;
            return;
        }
    }
    trainOrderDone(t);
    t->retryTicks = t->attempts = 0;
    t->state = TRAIN_STATE_STOPPED;
    t->status = TRAIN_STATUS_NONE;
}
