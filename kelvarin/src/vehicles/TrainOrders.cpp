// A train's order list and which order is current.
#include "vehicles/Train.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "EventLog.h"
#include "Paths.h"
#include "Scene.h"
#include "structures/TrainCore.h"

// Keeps the orders a train works through and turns the current one into a path. The editing
// functions change the list, the index of the current order and the watch on each target together.
// trainOrderDone steps the index on, wraps it at the end, and may hand over to a planned shunt.
// trainRepath asks trainOrderGetCurrent for the order that fits the train's mode, compares it with
// routedOrder, the copy last routed, and searches only if they differ or the last try failed.
// Failed searches are spaced out by retryTicks and counted in attempts.
TrainOrder* trainOrderGetCurrent(Train* t) {
    switch (t->mode) {
        case TRAIN_MODE_RETURN:
            return scene.trainCore ? &reinterpret_cast<KVRTrainCore*>(scene.trainCore)->returnOrder : nullptr;
        case TRAIN_MODE_SHUNT:
            return &t->shuntOrder;
        case TRAIN_MODE_ORDERS:
            return trainOrderAt(t, t->orderIndex);
        default:
            THROW(EXC_GAME_STATE, "Unknown train mode %i", (int)t->mode);
    }
}

TrainOrder* trainOrderAt(const Train* t, uint32_t i) {
    return i < t->orders.count ? pListAt<TrainOrder>(&t->orders, i) : nullptr;
}

// loadAmount holds one less than the number of vehicles meant: 0 gives 1 and 4 gives 5. The result
// is capped at the train's length, so 255, which trainOrderInsert fills in, covers a train of up
// to 256 vehicles whole. A train without vehicles gives 0.
uint32_t trainOrderLoadAmount(const Train* t, uint8_t loadAmount) {
    const uint32_t n = trainVehicleCount(t);
    return (uint32_t)loadAmount + 1 < n ? (uint32_t)loadAmount + 1 : n;
}

void trainOrderInsert(Train* t, uint32_t index, KVRStructure* target, uint16_t loadingMode) {
    TrainOrder o{};
    o.target = target;
    o.loadingMode = loadingMode;
    o.resourceMask = -1;
    o.waiting = 3;
    o.loadAmount = 255;
    trainOrderInsertFull(t, index, &o);
}

void trainOrderInsertFull(Train* t, uint32_t index, const TrainOrder* order) {
    // An index past the end appends.
    if (index > t->orders.count) index = (uint32_t)t->orders.count;
    pListInsertV(&t->orders, index, 1, order);
    trainWatchTarget(t, order->target);
    // An insert at or before the current order pushes that order up by one, and the index follows
    // it: with 3 orders and index 1, an insert at 1 gives index 2. In a list that was empty, last
    // is 0 and the index stays 0.
    if (t->orderIndex >= index) {
        const uint32_t last = (uint32_t)t->orders.count - 1;
        t->orderIndex = t->orderIndex + 1 < last ? t->orderIndex + 1 : last;
    }
}

// With keepIndex the index stays on whatever slides into the deleted place, which trainOrderDone
// relies on. The index may then equal the new count, and the caller has to wrap it.
void trainOrderDelete(Train* t, uint32_t i, uint8_t keepIndex) {
    if (i >= t->orders.count) return;
    // Read before the removal, since the record leaves the list with it.
    KVRStructure* target = pListAt<TrainOrder>(&t->orders, i)->target;
    pListRemove(&t->orders, i);
    const uint32_t n = (uint32_t)t->orders.count;
    if (n == 0) {
        t->orderIndex = 0;
    } else if (!keepIndex) {
        if (i < t->orderIndex)
            t->orderIndex--;
        else if (t->orderIndex > n - 1)
            t->orderIndex = n - 1;
    }
    // Another order may name the same target, so the watch ends only once trainNamesTarget says
    // the train no longer does.
    if (target && !trainNamesTarget(t, target)) trainUnwatchTarget(t, target);
}

void trainOrdersClear(Train* t) {
    for (size_t i = 0; i < t->orders.count; i++) {
        KVRStructure* target = pListAt<TrainOrder>(&t->orders, i)->target;
        // Each target once: later orders naming it find it unwatched already.
        bool earlier = false;
        for (size_t j = 0; j < i && !earlier; j++) earlier = pListAt<TrainOrder>(&t->orders, j)->target == target;
        if (!earlier) trainUnwatchTarget(t, target);
    }
    pListRemoveN(&t->orders, 0, t->orders.count);
    t->orderIndex = 0;
}

void trainOrdersCopy(Train* target, const Train* source) {
    // A copy onto itself must not reach the clear below, which would empty the source before it is
    // read.
    if (target == source) {
        target->orderIndex = 0;
        return;
    }
    trainOrdersClear(target);
    for (size_t i = 0; i < source->orders.count; i++) {
        const TrainOrder* o = pListAt<TrainOrder>(&source->orders, i);
        pListAddV(&target->orders, 1, o);
        trainWatchTarget(target, o->target);
    }
    target->orderIndex = 0;
}

void trainOrderDone(Train* t) {
    if (t->orders.count == 0) return;
    const uint32_t i = t->orderIndex;
    if (TrainOrder* o = trainOrderAt(t, i)) {
        if (o->autoStop) {
            t->go = 0;
            // A value of 1 stops the train once and is used up; another nonzero value stays and
            // stops it on each pass.
            if (o->autoStop == 1) o->autoStop = 0;
            // A stop at a vanished target still stops; there is nothing to name.
            if (o->target)
                trainEventF(t, KVREVQ_REMINDER, "Train has stopped at %s%s",
                           (o->target->flags & KVR_STRUCT_INDESTRUCTIBLE) ? "the " : "",
                           o->target->disposable.name);
        }
        // After a delete with keepIndex the next order already sits at i, so the index must not be
        // advanced as well. If the last of 3 orders deletes itself, index and count are both 2,
        // and the wrap below gives 0.
        if (o->selfDestruct)
            trainOrderDelete(t, i, 1);
        else
            t->orderIndex = i + 1;
    } else {
        t->orderIndex = i + 1;
    }
    if (t->orderIndex < t->orders.count) return;
    t->orderIndex = 0;
    // Reaching the end of the list starts a shunt planned for that moment, also when the only
    // order has just deleted itself. A list that was empty from the start has returned at the top.
    if (t->shuntOrder.target && (t->shuntOrder.target->flags & KVR_STRUCT_DEPOT) &&
        t->shuntPlan == SHUNT_PLAN_END_OF_ORDERS) {
        t->mode = TRAIN_MODE_SHUNT;
        t->status = TRAIN_STATUS_NONE;
        t->go = 1;
    }
}

// ---- [SECTION] routing ----

namespace {

const char* theOf(const KVRStructure* s) { return (s->flags & KVR_STRUCT_INDESTRUCTIBLE) ? "the " : ""; }

// With retryTicks at 0 the next trainRepath looks at the orders again at once, without the wait
// that follows a failed search. The status is set on each call, the event only while
// messageCooldown is 0.
uint32_t noRoute(Train* t, uint32_t status, const char* message) {
    memset(&t->routedOrder, 0, sizeof t->routedOrder);
    t->retryTicks = 0;
    t->repathFailed = 1;
    trainReleaseAhead(t);
    t->status = status;
    if (t->messageCooldown == 0) {
        trainEventF(t, KVREVQ_STUCK, "%s", message);
        t->messageCooldown = TRAIN_MESSAGE_COOLDOWN;
    }
    return TRAIN_REPATH_NO_ORDER;
}

// Installs the found route: the old nodes from the tail's node up to the
// start node keep the body's place, the search result follows.
void installPath(Train* t, KVRPaths* paths, const KVRPathResult* result, uint32_t startIndex) {
    KVRPath* old = t->path;
    KVRPath* path;
    if (old) {
        uint32_t tail = 0;
        // Nodes behind the tail's node are dropped and position is measured anew from that node.
        // With position 1000 and bodyLength 300 the tail is at 700; if that is 20 into node 4,
        // tail becomes 4 and position 320.
        if (t->bodyLength < t->position) {
            uint32_t step;
            uint64_t offset;
            kvrPathLocate(old, &tail, &step, &offset, t->position - t->bodyLength);
            t->position = offset + t->bodyLength;
        }
        // With tail 4 and startIndex 7, old nodes 4, 5 and 6 go in front of the result, which
        // begins at the start node.
        const uint32_t prefix = startIndex > tail ? startIndex - tail : 0;
        path = kvrPathNewL(Location{"trainRepath", __FILE__, __LINE__}, paths, t, kvrPathNode(old, tail), prefix, result);
    } else {
        path = kvrPathNewL(Location{"trainRepath", __FILE__, __LINE__}, paths, t, nullptr, 0, result);
        t->position = 0;
    }
    kvrPathExtend(path);
    // Not earlier, as kvrPathNewL is handed a pointer to the old path's nodes.
    if (old) dispose(&old->disposable);
    t->path = path;
    t->pathPartial = result->viaDepot;
    t->repathFailed = 0;
    t->retryTicks = t->attempts = 0;
    const uint32_t count = kvrPathCount(path);
    if (count < 2) return;  // nothing to stand on: no reservation
    uint32_t h = kvrPathIndexAt(path, t->position, 1);
    if (h < count - 1)
        h++;
    else
        fprintf(stderr, "headIndex %u/%zu too high for %p\n", h, (size_t)count, (void*)t);
    kvrPathReserve(path, 0, h);
}

}  // namespace

uint32_t trainRepath(Train* t) {
    // A train on a path with its own depot ahead counts as entering it, whatever its order says,
    // and no search is made.
    if (t->depot && t->path && trainDepotAhead(t) == t->depot) {
        memset(&t->routedOrder, 0, sizeof t->routedOrder);
        t->routedOrder.target = t->depot;
        t->pathPartial = 1;
        t->repathFailed = 0;
        t->retryTicks = t->attempts = 0;
        t->vehicleCursor = t->transferPhase = 0;
        t->status = TRAIN_STATUS_ENTERING_DEPOT;
        return TRAIN_REPATH_OWN_DEPOT;
    }
    TrainOrder* order = trainOrderGetCurrent(t);
    if (!order) return noRoute(t, TRAIN_STATUS_NO_ORDERS, "Train has no orders");
    KVRStructure* target = order->target;
    if (!target) return noRoute(t, TRAIN_STATUS_INVALID_ORDER, "Train has an invalid order");
    // In the target depot and without a path there is nothing to search. A shunting train is there
    // to meet its partner, hence its own status.
    if (!t->path && target == t->depot) {
        t->status = t->mode == TRAIN_MODE_SHUNT ? TRAIN_STATUS_WAITING_PARTNER : TRAIN_STATUS_ALREADY_THERE;
        return TRAIN_REPATH_ALREADY;
    }
    const TrainOrder& r = t->routedOrder;
    // Field by field: the padding of a record copied from a command is not part of the order.
    const bool same = r.target == order->target && r.loadingMode == order->loadingMode &&
                      r.resourceMask == order->resourceMask && r.waiting == order->waiting &&
                      r.loadAmount == order->loadAmount && r.selfDestruct == order->selfDestruct &&
                      r.autoStop == order->autoStop && r.waitForAnyAmount == order->waitForAnyAmount;
    if (same && !t->repathFailed) return TRAIN_REPATH_CURRENT;
    // A failed search leaves TRAIN_RETRY_TICKS - 1 here, so that many calls return early and the
    // next one searches.
    if (t->repathFailed && t->retryTicks > 0) {
        t->retryTicks--;
        return TRAIN_REPATH_WAITING;
    }

    // Orders to a production building are served at any station of its industry.
    const uint32_t w = target->flags;
    KVRPathGoal goal = pathGoalStructure;
    int32_t mask = (int32_t)w;
    if (w & KVR_STRUCT_CONNECTABLE) {
        if (order->loadingMode != 0 || !(w & KVR_STRUCT_RAIL)) {
            goal = pathGoalSameOwner;
            mask = 0x82;
        }
    }

    KVRPathNode start{};
    std::vector<KVRPathNode> gates;
    const KVRPathNode* starts = &start;
    uint32_t startCount = 1, startIndex = 0;
    bool checkStarts = false;
    if (t->path && kvrPathCount(t->path)) {
        uint32_t i, step;
        uint64_t off;
        kvrPathLocate(t->path, &i, &step, &off, t->position);
        // Part way into a node, the search starts from the node after it, if there is one.
        if (off != 0 && i + 1 < kvrPathCount(t->path)) i++;
        start = *kvrPathNode(t->path, i);
        startIndex = i;
        checkStarts = true;
    } else {
        KVRDepot* depot = t->depot ? reinterpret_cast<KVRDepot*>(t->depot) : nullptr;
        startCount = depot && depot->gates ? depot->gates(t->depot, nullptr) : 0;
        if (startCount > 255) startCount = 255;  // the search takes a byte
        gates.resize(startCount);
        if (startCount) depot->gates(t->depot, gates.data());
        starts = gates.data();
    }

    KVRPaths* paths = t->path ? t->path->paths : &scene.map.paths;
    KVRPathResult result{};
    t->pathAllowance = ~0ull;
    if (startCount)
        kvrPathSearch(&result, paths, t, (uint8_t)startCount, starts, checkStarts, mask, goal, target,
                      ~0ull, PATH_MODE_NORMAL);
    else
        result.code = PATH_NONE;  // a train off the map without a path has nowhere to start
    if (result.code == PATH_BLOCKED) {
        t->status = TRAIN_STATUS_BLOCKED;
        // The blocked route's cost plus a term from temperament and attempts is the most a detour
        // may cost in the second search. If none is found, the blocked status stays and the train
        // tries again later.
        t->pathAllowance = result.cost + trainTemperamentTerm((int32_t)t->temperament, t->attempts);
        const uint64_t limit = t->pathAllowance;
        kvrPathSearch(&result, paths, t, (uint8_t)startCount, starts, checkStarts, mask, goal, target,
                      limit, PATH_MODE_AVOID);
    } else if (result.code == PATH_NONE) {
        t->status = TRAIN_STATUS_NO_PATH;
    }
    t->routedOrder = *order;

    if (result.code == PATH_FOUND || result.code == PATH_ALREADY) {
        installPath(t, paths, &result, startIndex);
        t->status = TRAIN_STATUS_NONE;
        return result.code == PATH_FOUND ? TRAIN_REPATH_FOUND : TRAIN_REPATH_ALREADY;
    }
    trainReleaseAhead(t);
    // attempts counts the failed searches before this one: a blocked train reports at 60, 120 and
    // so on, one without a path at 5, 65 and 125.
    if (t->status == TRAIN_STATUS_BLOCKED && t->attempts != 0 && t->attempts % 60 == 0)
        trainEventF(t, KVREVQ_STUCK, "Train is stuck trying to reach %s%s", theOf(target), target->disposable.name);
    else if (t->status == TRAIN_STATUS_NO_PATH && t->attempts % 60 == 5)
        trainEventF(t, KVREVQ_STUCK, "Train cannot find a path to %s%s", theOf(target), target->disposable.name);
    t->repathFailed = 1;
    t->retryTicks = TRAIN_RETRY_TICKS - 1;
    // Stops at 65535 instead of wrapping to 0. As 65535 % 60 is 15, neither message above comes
    // again until attempts is reset.
    if (t->attempts < 0xFFFF) t->attempts++;
    return result.code == PATH_BLOCKED ? TRAIN_REPATH_BLOCKED : TRAIN_REPATH_NO_ROUTE;
}
