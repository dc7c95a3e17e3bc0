// The per-tick train update: the state machine that departs, brakes, turns
// and arrives, and the motion along the path under its reservation.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "Achievements.h"
#include "EventLog.h"
#include "Map.h"
#include "Paths.h"
#include "Scene.h"
#include "structures/Portal.h"
#include "structures/Signal.h"
#include "structures/TrainCore.h"
#include "vehicles/Train.h"

namespace {

struct Head {
    uint32_t i, L;
    uint64_t off;
};

Head locateHead(const Train* t) {
    Head h{0, 0, 0};
    if (t->path) kvrPathLocate(t->path, &h.i, &h.L, &h.off, t->position);
    return h;
}

bool hasEnergy(const Train* t) { return t->traction.electrified || t->traction.anyFuel || t->traction.coasting; }

// Field by field: the padding of a record copied from a command is not part of the order.
bool sameOrder(const TrainOrder* a, const TrainOrder* b) {
    return a && b && a->target == b->target && a->loadingMode == b->loadingMode &&
           a->resourceMask == b->resourceMask && a->waiting == b->waiting && a->loadAmount == b->loadAmount &&
           a->selfDestruct == b->selfDestruct && a->autoStop == b->autoStop &&
           a->waitForAnyAmount == b->waitForAnyAmount;
}

void clearSearch(Train* t) {
    memset(&t->routedOrder, 0, sizeof t->routedOrder);
    t->repathFailed = 0;
    t->retryTicks = t->attempts = 0;
}

// The node the tail stands on (0 while the rear is still inside a depot).
uint32_t tailIndex(const Train* t) {
    return t->bodyLength >= t->position ? 0 : kvrPathIndexAt(t->path, t->position - t->bodyLength, 0);
}

void releaseBehind(Train* t) {
    if (t->path && t->path->reservedFrom < t->path->reservedTo) kvrPathUnreserveBackward(t->path, tailIndex(t));
}

// The rear closes up; a train is never shorter than one unit.
void closeUp(Train* t, uint64_t distance) {
    t->bodyLength = distance < t->bodyLength ? t->bodyLength - (uint32_t)distance : 1;
    if (t->bodyLength == 0) t->bodyLength = 1;
}

void brakeOneTile(Train* t) {
    const uint32_t d = trainBrakeDistance(t->speed);
    trainBrakeWithin(t, d < TRAIN_ONE_TILE ? d : TRAIN_ONE_TILE);
}

void noEnergyMessage(Train* t) {
    if (t->messageCooldown == 0) {
        bool combustion = false, electric = false;
        for (uint32_t v = 0; v < trainVehicleCount(t); v++) {
            const RailVehicleTypeInfo* T = zefAttr_RailVehicleType((int32_t)trainVehicleAt(t, v)->type);
            combustion |= T && T->motor == RVT_COMBUSTION;
            electric |= T && T->motor == RVT_ELECTRIC;
        }
        const char* what = combustion ? (electric ? "has no fuel or electricity" : "is out of fuel")
                                      : (electric ? "has no electricity" : "has no engine");
        trainEventF(t, KVREVQ_STUCK, "Train %s", what);
        t->messageCooldown = TRAIN_MESSAGE_COOLDOWN;
    }
    t->status = TRAIN_STATUS_NO_ENERGY;
}

}  // namespace

void trainStartLoading(Train* t, const TrainOrder* order) {
    t->routedOrder = *order;
    t->loadingKey = nullptr;
    t->retryTicks = t->attempts = t->vehicleCursor = t->transferPhase = 0;
    t->vehiclesDone = 0;
    t->cargoMoved = 0;
    t->state = TRAIN_STATE_LOADING;
    t->status = TRAIN_STATUS_NONE;
}

namespace {

enum Arrival { NOT_ARRIVED, LOADING_STARTED, ORDER_DONE };

// In orders mode: a train standing at its current order's target starts
// loading there or is done with a go-to order.
Arrival arrive(Train* t) {
    if (t->mode != TRAIN_MODE_ORDERS) return NOT_ARRIVED;
    TrainOrder* order = trainOrderGetCurrent(t);
    if (!order || !order->target) return NOT_ARRIVED;
    bool there = false;
    if (order->target == t->depot && !t->path) {
        there = true;
    } else if (t->path && sameOrder(&t->routedOrder, order) && !t->repathFailed && !t->pathPartial &&
               kvrPathIndexAt(t->path, t->position, 0) == kvrPathCount(t->path) - 1) {
        there = true;
    }
    if (!there) return NOT_ARRIVED;
    if (order->loadingMode != 0) {
        trainStartLoading(t, order);
        return LOADING_STARTED;
    }
    trainOrderDone(t);
    return ORDER_DONE;
}

void moving(Train* t) {
    trainTractionFresh(t);
    t->speed = trainGearCount(t) ? t->traction.speedTarget : 0;
    if (t->mass > TRAIN_HEAVY_MASS && t->speed > TRAIN_HEAVY_SPEED)
        sceneEarnAchievement(KVR_ACHIEVEMENT_HEAVY_HIGH_SPEED);
    trainUseEnergy(t);
    const Head h = locateHead(t);
    KVRPath* path = t->path;
    const uint32_t brake = trainBrakeDistance(t->speed);
    if (path && h.i + 1 == path->reservedTo && h.L <= brake + h.off && !trainDepotAhead(t)) {
        const uint64_t left = h.L - h.off;
        const uint32_t near = (uint32_t)(brake < left ? brake : left);
        if (path->reservedTo + 1 == kvrPathCount(path)) {
            const uint32_t d = h.off < h.L ? near : 0;
            const TrainOrder* order = t->mode == TRAIN_MODE_ORDERS ? trainOrderGetCurrent(t) : nullptr;
            if (order && order->target && order->target == t->routedOrder.target && order->loadingMode == 0 &&
                !(order->target->flags & KVR_STRUCT_DEPOT) && order->autoStop == 0) {
                // A waypoint: on to the next order without stopping.
                trainOrderDone(t);
                trainReplanAndBrake(t, d);
            } else {
                t->status = TRAIN_STATUS_ARRIVING;
                trainBrakeWithin(t, d);
            }
        } else if (sameOrder(trainOrderGetCurrent(t), &t->routedOrder) && !t->repathFailed &&
                   kvrPathTrackBroken(path) == 0) {
            trainReserveAhead(t);
        } else {
            trainReplanAndBrake(t, near);
        }
    } else if (!t->go || t->turnRequested) {
        brakeOneTile(t);
        t->status = TRAIN_STATUS_NONE;
    } else if (!hasEnergy(t)) {
        brakeOneTile(t);
        noEnergyMessage(t);
    } else {
        if (trainRepath(t) == TRAIN_REPATH_FOUND) trainReserveAhead(t);
        if (t->repathFailed) brakeOneTile(t);
    }
}

void braking(Train* t) {
    if (t->brakeStep < t->speed) {
        t->speed -= t->brakeStep;
        if (t->stopDistance <= t->speed)
            trainHalt(t, t->stopDistance);
        else if (t->state == TRAIN_STATE_STOPPING && t->go && !t->turnRequested)
            trainTryDepart(t);  // restarted while braking
    } else {
        trainHalt(t, t->stopDistance);
    }
}

void turning(Train* t) {
    if (++t->transferPhase < TRAIN_TURN_TICKS) return;
    t->transferPhase = 0;
    if ((uint32_t)t->vehicleCursor + 1 < trainVehicleCount(t)) {
        t->vehicleCursor++;
        return;
    }
    t->vehicleCursor = 0;
    t->state = TRAIN_STATE_STOPPED;
    // Wholly beyond the path's end, inside the depot: off the map.
    if (t->depot && t->path && t->position >= t->bodyLength + kvrPathLength(t->path)) {
        dispose(&t->path->disposable);
        t->path = nullptr;
    }
}

// Step 3 of the update; false when the train left the map into a depot.
bool motion(Train* t) {
    if (trainSelfBlocked(t, t->position + t->speed)) {
        closeUp(t, t->speed);  // the head waits, the rear closes up
    } else {
        const Head h = locateHead(t);
        t->position += t->speed;
        if (t->bodyLength < t->fullLength) {
            const uint64_t grown = (uint64_t)t->bodyLength + t->speed;
            t->bodyLength = grown < t->fullLength ? (uint32_t)grown : t->fullLength;
        }
        if (t->path && h.i + 1 < kvrPathCount(t->path)) {
            trainSetDepot(t, nullptr);
        } else {
            KVRStructure* d = trainDepotAhead(t);
            trainSetDepot(t, d);
            // Only a depot takes a train past its path's end: without one it
            // stops there (a save's train may stand beyond it).
            if (!d && t->path && t->position > kvrPathLength(t->path)) {
                t->position = kvrPathLength(t->path);
                trainHalt(t, 0);
                return true;
            }
            if (h.L == 0 && d && t->bodyLength <= h.off + t->speed) {
                // The tail has passed the path's end: the train stands in the depot.
                trainHalt(t, t->bodyLength > h.off ? (uint32_t)(t->bodyLength - h.off) : 0);
                if (t->path) dispose(&t->path->disposable);
                t->path = nullptr;
                if (t->go) {
                    trainStandingStep(t);
                } else {
                    clearSearch(t);
                    t->pathPartial = 0;
                    t->status = TRAIN_STATUS_NONE;
                }
                return false;
            }
        }
    }
    t->stopDistance -= t->speed;
    releaseBehind(t);
    return true;
}

}  // namespace

void trainReleaseAhead(Train* t) {
    if (!t->path) return;
    const uint32_t next = kvrPathIndexAt(t->path, t->position, 1) + 1;
    if (next < t->path->reservedTo) kvrPathUnreserveForward(t->path, next);
}

void trainBrakeWithin(Train* t, uint32_t d) {
    const uint32_t v = t->speed;
    if (v == 0) {
        trainHalt(t, 0);
        return;
    }
    const uint64_t e = ((uint64_t)v + v / 2 + 2ull * d) / v;
    if (e <= 1) {
        trainHalt(t, d);
        return;
    }
    t->brakeStep = (uint32_t)(v / e);
    t->speed = v - t->brakeStep;
    t->stopDistance = d;
    if (t->speed >= d)
        trainHalt(t, d);
    else
        t->state = t->go && !t->turnRequested ? TRAIN_STATE_BRAKING : TRAIN_STATE_STOPPING;
}

void trainHalt(Train* t, uint32_t distance) {
    trainTractionFresh(t);
    t->state = TRAIN_STATE_STOPPED;
    if (trainSelfBlocked(t, t->position + distance))
        closeUp(t, distance);
    else
        t->position += distance;
    t->speed = 0;
    releaseBehind(t);
    if (t->go) {
        if (!hasEnergy(t)) trainReleaseAhead(t);
    } else {
        trainReleaseAhead(t);
        clearSearch(t);
    }
}

void trainReplanAndBrake(Train* t, uint32_t d) {
    clearSearch(t);
    if (trainRepath(t) == TRAIN_REPATH_FOUND) trainReserveAhead(t);
    KVRPath* path = t->path;
    if (path && kvrPathIndexAt(path, t->position, 0) + 1 < path->reservedTo) return;
    if (path && path->reservedTo + 1 < kvrPathCount(path)) {
        TrainOrder* order = trainOrderGetCurrent(t);
        if (sameOrder(order, &t->routedOrder) && !t->repathFailed) {
            const uint32_t broken = kvrPathTrackBroken(path);
            if (broken == 0) {
                trainReserveAhead(t);
                return;
            }
            if (broken == 3) t->status = TRAIN_STATUS_TRACK_CHANGED;
        }
    }
    trainBrakeWithin(t, d);
}

void trainTrackChanged(Train* t, int32_t col, int32_t row) {
    if (t->state != TRAIN_STATE_MOVING && t->state != TRAIN_STATE_BRAKING && t->state != TRAIN_STATE_STOPPING)
        return;
    KVRPath* path = t->path;
    if (!path) return;
    const Head h = locateHead(t);
    const uint32_t count = kvrPathCount(path);
    if (h.i + 1 >= count) return;
    const KVRPathNode* n = kvrPathNode(path, h.i);
    const bool onChanged = n->col == col && n->row == row &&
                           !(n->portalKind && kvrPathNode(path, h.i + 1)->portalKind);
    if (h.off == 0 && (onChanged || t->speed == 0)) {
        kvrPathTruncate(path, h.i + 1);
        t->pathPartial = 1;
        trainReplanAndBrake(t, 0);
    } else {
        kvrPathTruncate(path, h.i + 2);
        t->pathPartial = 1;
        const uint32_t brake = trainBrakeDistance(t->speed);
        const uint64_t left = h.L - h.off;
        trainReplanAndBrake(t, (uint32_t)(brake < left ? brake : left));
    }
}

void trainPortalGone(Train* t, KVRPortal* portal) {
    KVRPath* path = t->path;
    if (path) {
        // Called while the map still lists the portal, so that the nodes in
        // it are released through it like any others.
        for (uint32_t i = path->reservedFrom; i < path->reservedTo; i++) {
            const KVRPathNode* n = kvrPathNode(path, i);
            if (n->portalKind && kvrPathsPortalAt(path->paths, n) == portal) {
                kvrPathTruncate(path, i + 1);
                break;
            }
        }
        t->pathPartial = 1;
        clearSearch(t);
    }
    portal->reservingTrain = nullptr;
    portal->reservationCount = 0;
}

KVRStructure* trainDepotAhead(Train* t) {
    KVRPath* path = t->path;
    if (!path) return nullptr;
    const uint32_t count = kvrPathCount(path);
    uint32_t to = path->reservedTo;
    if (to == 0 || (uint64_t)to + 1 < count) return nullptr;
    if (to >= count) {
        fprintf(stderr, "reservedTo %i/%zu too high for %p\n", (int)to, (size_t)count, (void*)t);
        if (count < 2) return nullptr;
        to = count - 1;
    }
    const KVRPathNode* n = kvrPathNode(path, to - 1);
    const KVRMap* map = path->paths->map;
    if (!map->structureGrid || !kvrMapContains(map, n->col, n->row)) return nullptr;
    KVRStructure* s = map->structureGrid[n->row][n->col];
    if (!s || !(s->flags & KVR_STRUCT_DEPOT)) return nullptr;
    // A node inside the depot, not at its gate.
    const int32_t ac = n->col + KVR_SIDE_DX[n->fromEdge & 3], ar = n->row + KVR_SIDE_DY[n->fromEdge & 3];
    if (kvrMapContains(map, ac, ar) && map->structureGrid[ar][ac] == s) return nullptr;
    return s;
}

void trainReserveAhead(Train* t) {
    KVRPath* path = t->path;
    if (!path) return;
    kvrPathReserveAhead(path);
    const uint32_t h = kvrPathIndexAt(path, t->position, 1);
    if (h + 1 >= path->reservedTo) return;
    const KVRPathNode* n = kvrPathNode(path, h);
    const KVRMap* map = path->paths->map;
    if (!kvrMapContains(map, n->col, n->row)) return;
    const uint32_t toward = (kvrPathNode(path, h + 1)->fromEdge + 2) & 3;
    if (!kvrSignalAspect(kvrMapTile(map, n->col, n->row), toward)) return;
    KVRStructure* s = map->structureGrid ? map->structureGrid[n->row][n->col] : nullptr;
    if (s && s->flags == SIGNAL_FLAGS) reinterpret_cast<KVRSignal*>(s)->holdTimer = SIGNAL_HOLD_TICKS;
}

namespace {

// The point of step i at off into it (L long) and its heading code, as
// trainPathPoint gives it.
int32_t pointOnStep(const KVRPath* path, uint32_t i, uint32_t L, uint64_t off, int32_t out[2]) {
    const KVRPathNode* n = kvrPathNode(path, i);
    // Side midpoints in half tiles.
    const int32_t ax = 2 * n->col + 1 + KVR_SIDE_DX[n->fromEdge & 3];
    const int32_t ay = 2 * n->row + 1 + KVR_SIDE_DY[n->fromEdge & 3];
    if (L == 0) {
        out[0] = ax << 9;
        out[1] = ay << 9;
        return -1;
    }
    if (n->portalKind) return -1;
    const KVRPathNode* m = kvrPathNode(path, i + 1);
    const int32_t dx = 2 * m->col + 1 + KVR_SIDE_DX[m->fromEdge & 3] - ax;
    const int32_t dy = 2 * m->row + 1 + KVR_SIDE_DY[m->fromEdge & 3] - ay;
    const int64_t f = (int64_t)(off * 1024 / (2ull * L));
    out[0] = (int32_t)((ax << 9) + dx * f);
    out[1] = (int32_t)((ay << 9) + dy * f);
    const int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    static const int32_t codes[3][3] = {{3, 4, 5}, {2, -1, 6}, {1, 0, 7}};
    return codes[sx + 1][sy + 1];
}

// Points along a body, asked from the head back: each step back from the
// last answer instead of a search of the whole path (a farther one searches).
struct BodyPoints {
    const KVRPath* path;
    bool located = false;
    uint32_t i = 0, L = 0;
    uint64_t start = 0, last = 0;  // where step i starts; the last distance asked

    int32_t at(uint64_t distance, int32_t out[2]) {
        if (!located || distance > last) {
            uint64_t off;
            kvrPathLocate(path, &i, &L, &off, distance);
            start = distance - off;
            located = true;
        }
        while (distance < start) {
            i--;
            L = kvrPathStepLength(path, i);
            start -= L;
        }
        last = distance;
        return pointOnStep(path, i, L, distance - start, out);
    }
};

// Whether the point p (1/1024 tile) lies farther than margin, across or
// along, from every step of the path between distances lo and hi: the box
// of those steps' side midpoints, which every point on them lies within.
bool farFromSteps(const KVRPath* path, uint64_t lo, uint64_t hi, const int32_t p[2], int32_t margin) {
    const uint32_t count = kvrPathCount(path);
    const uint32_t first = kvrPathIndexAt(path, lo, 0), last = std::min(kvrPathIndexAt(path, hi, 0) + 1, count - 1);
    int32_t x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
    for (uint32_t i = first; i <= last; i++) {
        const KVRPathNode* n = kvrPathNode(path, i);
        const int32_t x = (2 * n->col + 1 + KVR_SIDE_DX[n->fromEdge & 3]) << 9;
        const int32_t y = (2 * n->row + 1 + KVR_SIDE_DY[n->fromEdge & 3]) << 9;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    return (int64_t)p[0] < (int64_t)x0 - margin || (int64_t)p[0] > (int64_t)x1 + margin ||
           (int64_t)p[1] < (int64_t)y0 - margin || (int64_t)p[1] > (int64_t)y1 + margin;
}

}  // namespace

int32_t trainPathPoint(const Train* t, uint64_t distance, int32_t out[2]) {
    const KVRPath* path = t->path;
    if (!path || kvrPathCount(path) == 0) return -1;
    uint32_t i, L;
    uint64_t off;
    kvrPathLocate(path, &i, &L, &off, distance);
    return pointOnStep(path, i, L, off, out);
}

bool trainSelfBlocked(const Train* t, uint64_t a) {
    enum : int32_t { SELF_BLOCK_MARGIN = 1024 };
    if (a <= 127 || trainVehicleCount(t) == 0 || !t->path || kvrPathCount(t->path) == 0) return false;
    BodyPoints points{t->path};
    int32_t p[2];
    if (points.at(a - 128, p) < 0) return false;
    static const int32_t ux[8] = {1024, 724, 0, -724, -1024, -724, 0, 724};
    static const int32_t uy[8] = {0, -724, -1024, -724, 0, 724, 1024, 724};
    const uint64_t full = t->fullLength ? t->fullLength : 1;
    uint64_t c = 0, prevHalf = 0;
    for (uint32_t v = 0; v < trainVehicleCount(t); v++) {
        const RailVehicleTypeInfo* T = zefAttr_RailVehicleType((int32_t)trainVehicleAt(t, v)->type);
        const uint64_t half = T ? T->length : 0;
        c = v == 0 ? half : c + prevHalf + 0x10000 + half;
        prevHalf = half;
        const uint64_t scaled = c * t->bodyLength / full;
        if (scaled > a) return false;
        if (v < 5) continue;
        // Seen from the sixth vehicle back, the rest of the body lies on the
        // steps up to the tail; a head more than a tile off all of them can
        // touch none (a vehicle reaches less than half a tile from its
        // centre, and touching is a quarter tile).
        if (v == 5 && t->bodyLength > scaled &&
            farFromSteps(t->path, a > t->bodyLength ? a - t->bodyLength : 0, a - scaled, p, SELF_BLOCK_MARGIN))
            return false;
        int32_t q[2];
        const int32_t heading = points.at(a - scaled, q);
        if (heading < 0) continue;
        const int64_t hl = (int64_t)((half << 10) >> 20);
        const int64_t dx = (int64_t)p[0] - q[0], dy = (int64_t)p[1] - q[1];
        int64_t s = (dx * ux[heading] + dy * uy[heading]) / 1024;
        if (s < -hl) s = -hl;
        if (s > hl) s = hl;
        const int64_t nx = q[0] + s * ux[heading] / 1024 - p[0], ny = q[1] + s * uy[heading] / 1024 - p[1];
        if (nx * nx + ny * ny <= 0xFFFF) return true;
    }
    return false;
}

void trainTurn(Train* t) {
    KVRPath* path = t->path;
    if (!path) {
        t->turnRequested = 0;
        t->status = TRAIN_STATUS_NONE;
        return;
    }
    const uint32_t count = kvrPathCount(path);
    const Head h = locateHead(t);
    uint32_t i = h.i;
    int64_t extra = 0;
    if (i + 1 >= count) {
        extra = -(int64_t)h.off;
    } else if (h.off != 0) {
        i++;
        extra = (int64_t)h.L - (int64_t)h.off;
    }
    uint32_t tail = 0;
    if (t->position < t->bodyLength) {
        // The rear is still inside the depot the train left.
        const KVRPathNode* n0 = kvrPathNode(path, 0);
        const KVRMap* map = path->paths->map;
        KVRStructure* s = map->structureGrid && kvrMapContains(map, n0->col, n0->row)
                              ? map->structureGrid[n0->row][n0->col]
                              : nullptr;
        if (!s) THROW(EXC_GAME_STATE, "Expected depot at %u %u, got nothing", (unsigned)n0->col, (unsigned)n0->row);
        if (!(s->flags & KVR_STRUCT_DEPOT))
            THROW(EXC_GAME_STATE, "Expected depot at %u %u, got %s", (unsigned)n0->col, (unsigned)n0->row,
                  s->disposable.name);
        trainSetDepot(t, s);
    } else {
        tail = kvrPathIndexAt(path, t->position - t->bodyLength, 0);
        trainSetDepot(t, nullptr);
    }
    if (tail >= i) {
        if (i + 1 >= count) THROW(EXC_MISUSE, "Attempting to turn a zero-length train");
        i++;
        extra += (int64_t)h.L - (int64_t)h.off;
    }
    KVRPath* turned = kvrPathNewL0(LOC, path->paths, t, i - tail + 1);
    for (uint32_t k = i + 1; k-- > tail;) {
        const KVRPathNode* n = kvrPathNode(path, k);
        const KVRPathNode twin{(int16_t)(n->col + KVR_SIDE_DX[n->fromEdge & 3]),
                               (int16_t)(n->row + KVR_SIDE_DY[n->fromEdge & 3]), n->height, 0,
                               (uint8_t)((n->fromEdge + 2) & 3), n->portalKind};
        kvrPathAppend(turned, &twin);
    }
    dispose(&path->disposable);
    t->path = turned;
    t->position = (uint64_t)((int64_t)t->bodyLength + extra);
    kvrPathReserve(turned, 0, i - tail);
    t->repathFailed = 0;
    memset(&t->routedOrder, 0, sizeof t->routedOrder);
    t->retryTicks = t->attempts = t->vehicleCursor = t->transferPhase = 0;
    t->state = TRAIN_STATE_TURNING;
    t->turnRequested = 0;
    t->status = TRAIN_STATUS_NONE;
}

void trainTryDepart(Train* t) {
    const uint32_t r = trainRepath(t);
    if (arrive(t) == LOADING_STARTED) return;
    trainTractionFresh(t);
    if (!hasEnergy(t)) {
        noEnergyMessage(t);
        return;
    }
    if (t->status == TRAIN_STATUS_NO_ENERGY) t->status = TRAIN_STATUS_NONE;
    if (r == TRAIN_REPATH_FOUND) trainReserveAhead(t);
    KVRPath* path = t->path;
    if (!t->routedOrder.target || !path || t->repathFailed) return;
    const Head h = locateHead(t);
    const uint32_t count = kvrPathCount(path);
    bool depart = h.i + 1 < path->reservedTo;
    if (!depart && path->reservedTo + 1 < count && kvrPathTrackBroken(path) == 0) {
        trainReserveAhead(t);
        depart = true;
    }
    if (!depart && path->reservedTo == h.i + 1 && h.L - h.off >= trainBrakeDistance(t->traction.speedTarget))
        depart = true;
    if (!depart && trainDepotAhead(t)) depart = true;
    if (!depart) return;
    t->state = TRAIN_STATE_MOVING;
    if (t->traction.electrified) scene.ss.electricUsed = 1;
}

int trainStandingStep(Train* t) {
    KVRStructure* d = t->shuntOrder.target;
    if (d && (d->flags & KVR_STRUCT_DEPOT) && t->depot == d && !t->path &&
        !(t->shuntPlan == SHUNT_PLAN_END_OF_ORDERS && t->mode != TRAIN_MODE_SHUNT)) {
        Train* partner = t->shuntPartner;
        if (partner && !(partner->depot == d && !partner->path)) {
            t->mode = TRAIN_MODE_SHUNT;
            t->status = TRAIN_STATUS_WAITING_PARTNER;
            if (partner->mode != TRAIN_MODE_SHUNT && partner->shuntPlan == SHUNT_PLAN_AFTER_OTHER) {
                partner->mode = TRAIN_MODE_SHUNT;
                partner->status = TRAIN_STATUS_NONE;
                partner->go = 1;
            }
            return 1;
        }
        if (!trainDoShuntTransfer(t)) return 0;
    }
    if (arrive(t) == LOADING_STARTED) return 1;
    if (t->mode == TRAIN_MODE_RETURN && !t->path && t->depot && t->depot == scene.trainCore) {
        trainEventF(t, KVREVQ_REMINDER, "Train has stopped at the Train Core");
        t->turnRequested = 0;
        t->mode = TRAIN_MODE_ORDERS;
        t->status = TRAIN_STATUS_NONE;
        clearSearch(t);
        t->go = 0;
        return 1;
    }
    if (t->go) {
        trainTryDepart(t);
    } else {
        clearSearch(t);
        t->status = TRAIN_STATUS_NONE;
    }
    return 1;
}

// ---- [SECTION] fetching ahead ----

namespace {

// With thousands of trains a tick's data do not stay in the cache, and each
// train's first reads of its record, path, gear and tiles would wait on
// memory one after another. The tick list runs the trains in a row, so
// while one updates, those after it are fetched in stages: each stage reads
// only what the stage before brought in, and only hints the next reads.
// Nothing here changes what the tick computes.
enum : uint32_t { AHEAD_RECORD = 4, AHEAD_BLOCKS = 3, AHEAD_NODES = 2, AHEAD_TILES = 1, AHEAD_BODY_NODES = 16 };
constexpr size_t CACHE_LINE = 64;

// GCC finds a function of prefetches alone free of effects and drops every
// call to it (and with them the reads that only feed it): the empty asm is
// an effect it has to keep.
void fetchLines(const void* p, size_t bytes) {
    if (bytes == 0) return;
    const char* c = static_cast<const char*>(p);
    for (size_t o = 0; o < bytes; o += CACHE_LINE) __builtin_prefetch(c + o);
    __builtin_prefetch(c + bytes - 1);
    asm volatile("" ::"r"(c));
}

// The train k entries after the one the tick list is running, or null.
const Train* trainAhead(uint32_t k) {
    const InstanceList* list = &scene.tickList;
    const uint32_t i = (uint32_t)list->cursor + k;
    if ((uint32_t)list->cursor >= list->entries.count || i >= list->entries.count) return nullptr;
    const InstanceEntry* e = pListAt<InstanceEntry>(&list->entries, i);
    return e->action == trainUpdate ? reinterpret_cast<const Train*>(e->object) : nullptr;
}

// The nodes the body and the way just ahead stand on: the held stretch.
void heldRange(const KVRPath* path, uint32_t* from, uint32_t* to) {
    const uint32_t count = kvrPathCount(path);
    *from = path->reservedFrom < count ? path->reservedFrom : 0;
    const uint32_t end = path->reservedTo + 1 < count ? path->reservedTo + 1 : count;
    *to = end > *from + AHEAD_BODY_NODES ? *from + AHEAD_BODY_NODES : end;
}

void fetchAhead() {
    if (const Train* t = trainAhead(AHEAD_RECORD)) fetchLines(t, offsetof(Train, sounds.rolling));
    if (const Train* t = trainAhead(AHEAD_BLOCKS)) {
        if (t->path) fetchLines(t->path, sizeof *t->path);
        if (t->gears.count) fetchLines(t->gears.data, t->gears.count * t->gears.elementSize);
        if (t->vehicles.count) fetchLines(t->vehicles.data, t->vehicles.count * t->vehicles.elementSize);
        if (t->orders.count) fetchLines(t->orders.data, t->orders.count * t->orders.elementSize);
        // The counters a moving train adds its draw to, far down the record.
        for (uint32_t bits = t->fuelMask & ((1u << TRAIN_FUELS) - 1); bits; bits &= bits - 1)
            fetchLines(&t->fuelUsed[__builtin_ctz(bits)], sizeof t->fuelUsed[0]);
        if (t->electricTraction) fetchLines(&t->electricityUsed, sizeof t->electricityUsed);
    }
    if (const Train* t = trainAhead(AHEAD_NODES); t && t->path && kvrPathCount(t->path)) {
        uint32_t from, to;
        heldRange(t->path, &from, &to);
        // With the start of the node after the stretch, which the search for
        // the head's step compares first.
        const uint32_t known = std::min(to + 1, t->path->startsCount);
        if (from < to) fetchLines(kvrPathNode(t->path, from), (to - from) * sizeof(KVRPathNode));
        if (from < known) fetchLines(t->path->starts + from, (known - from) * sizeof(uint64_t));
        if (const TrainOrder* o = trainOrderAt(t, t->orderIndex); o && o->target) __builtin_prefetch(o->target);
    }
    if (const Train* t = trainAhead(AHEAD_TILES); t && t->path && kvrPathCount(t->path)) {
        const KVRMap* map = t->path->paths ? t->path->paths->map : nullptr;
        if (!map || !map->tiles) return;
        uint32_t from, to;
        heldRange(t->path, &from, &to);
        for (uint32_t i = from; i < to; i++) {
            const KVRPathNode* n = kvrPathNode(t->path, i);
            if (kvrMapContains(map, n->col, n->row)) __builtin_prefetch(&map->tiles[n->row][n->col]);
        }
    }
}

}  // namespace

void trainUpdate(void* object) {
    Train* t = static_cast<Train*>(object);
    fetchAhead();
    if (t->messageCooldown > 0) t->messageCooldown--;
    if (t->mode == TRAIN_MODE_RETURN && !t->go) t->mode = TRAIN_MODE_ORDERS;
    t->traction.fresh = 0;
    switch (t->state) {
        case TRAIN_STATE_STOPPED:
            if (t->turnRequested)
                trainTurn(t);
            else if (t->go && !trainStandingStep(t))
                return;  // disposed by a shunt
            break;
        case TRAIN_STATE_LOADING:
            trainLoadingUpdate(t);
            break;
        case TRAIN_STATE_MOVING:
            moving(t);
            break;
        case TRAIN_STATE_BRAKING:
        case TRAIN_STATE_STOPPING:
            braking(t);
            break;
        case TRAIN_STATE_TURNING:
            turning(t);
            break;
        default:
            break;
    }
    if ((t->state == TRAIN_STATE_MOVING || t->state == TRAIN_STATE_BRAKING || t->state == TRAIN_STATE_STOPPING) &&
        t->speed > 0 && !motion(t))
        return;
    trainSound(t);
}
