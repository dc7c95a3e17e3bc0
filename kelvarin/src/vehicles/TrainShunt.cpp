// Shunting: trains exchanging vehicles inside a depot.
#include "vehicles/Train.h"

#include <stdarg.h>

#include "EventLog.h"
#include "Scene.h"

namespace {

// Registers trainShuntCancel for t on the source. unlisten passes the same train and callback, and
// the two must stay alike for the entry to be found again. A null source is skipped in both.
void listen(Train* t, Disposable* source) {
    if (source) listenerAdd(&source->listeners, &t->disposable, trainShuntCancel, t, nullptr, 0, 0);
}

void unlisten(Train* t, Disposable* source) {
    if (source) listenerRemove(&source->listeners, &t->disposable, trainShuntCancel, t, nullptr, 0, 0);
}

void shuntEvent(Train* t, uint32_t quality, const char* format, ...) {
    KVREventSubject subject{};
    subject.object = &t->disposable;
    va_list args;
    va_start(args, format);
    kvrEventLogVA(&scene.eventLog, quality, KVR_EVENT_SUBJECT_TRAIN, &subject, format, args);
    va_end(args);
}

bool isEngine(const TrainVehicle* v) {
    const RailVehicleTypeInfo* T = zefAttr_RailVehicleType((int32_t)v->type);
    return T && T->motor != RVT_NO_MOTOR;
}

// Moves vehicle i of from to the front of to (an engine) or its end.
// Returns whether it was an engine.
bool moveOne(Train* to, Train* from, uint32_t i) {
    // Copied by value, as the pointer leads into the list the vehicle is about to leave.
    const TrainVehicle v = *trainVehicleAt(from, i);
    pListRemove(&from->vehicles, i);
    // Callers go from the highest index down, so engines, each put in front of the last, keep
    // their order, while carriages arrive reversed.
    const bool engine = isEngine(&v);
    if (engine)
        pListInsertV(&to->vehicles, 0, 1, &v);
    else
        pListAddV(&to->vehicles, 1, &v);
    return engine;
}

void unpartner(Train* t) {
    unlisten(t, t->shuntPartner ? &t->shuntPartner->disposable : nullptr);
    t->shuntPartner = nullptr;
}

uint32_t marked(const Train* t) {
    const uint32_t n = trainVehicleCount(t);
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; i++) k += bitSetGet(&t->shuntVehicles, i);
    return k;
}

// Dropping the shunt also takes a train out of shunt mode. The blank routedOrder and zeroed
// counters let the next trainRepath route afresh, without a leftover wait.
void finish(Train* t) {
    trainUpdateStats(t);
    trainShuntSet(t, nullptr, nullptr, nullptr, SHUNT_PLAN_NONE);
    t->repathFailed = 0;
    t->status = TRAIN_STATUS_NONE;
    t->routedOrder = TrainOrder{};
    t->retryTicks = t->attempts = 0;
}

}  // namespace

void trainShuntSet(Train* t, Train* partner, KVRStructure* depot, const BitSet* vehicles, uint32_t plan) {
    // Listeners move only when the pointer changes, so setting the same partner twice adds no
    // second entry.
    if (partner != t->shuntPartner) {
        unlisten(t, t->shuntPartner ? &t->shuntPartner->disposable : nullptr);
        t->shuntPartner = partner;
        listen(t, partner ? &partner->disposable : nullptr);
    }
    if (depot != t->shuntOrder.target) {
        unlisten(t, t->shuntOrder.target ? &t->shuntOrder.target->disposable : nullptr);
        t->shuntOrder.target = depot;
        listen(t, depot ? &depot->disposable : nullptr);
    }
    if (vehicles) {
        bitSetResize(&t->shuntVehicles, vehicles->wordCount);
        for (size_t i = 0; i < vehicles->wordCount; i++) t->shuntVehicles.words[i] = vehicles->words[i];
    } else {
        bitSetClear(&t->shuntVehicles);
    }
    t->shuntPlan = plan;
    // Only the immediate plan changes the mode here. SHUNT_PLAN_END_OF_ORDERS is taken up by
    // trainOrderDone when the index wraps.
    if (depot) {
        if (plan == SHUNT_PLAN_IMMEDIATELY) {
            t->mode = TRAIN_MODE_SHUNT;
            t->status = TRAIN_STATUS_NONE;
            t->go = 1;
        }
    } else if (t->mode == TRAIN_MODE_SHUNT) {
        // autoStop of the shunt order serves as the return flag: it picks the mode the train goes
        // back to.
        t->mode = t->shuntOrder.autoStop ? TRAIN_MODE_RETURN : TRAIN_MODE_ORDERS;
    }
}

int trainDoShuntTransfer(Train* a) {
    Train* p = a->shuntPartner;
    if (!p) {
        const uint32_t n = trainVehicleCount(a);
        const uint32_t k = marked(a);
        // Without a partner the marked vehicles become a new train in the same depot. With none or
        // all marked there is no split, as one of the two trains would be empty.
        if (k > 0 && k < n) {
            Train* split = trainNewL(LOC, a->depot, 0);
            // From the end down, so that a removal does not shift an index still to be tested.
            for (uint32_t i = n; i-- > 0;)
                if (bitSetGet(&a->shuntVehicles, i)) moveOne(split, a, i);
            trainUpdateStats(split);
            split->mode = TRAIN_MODE_RETURN;
        }
        finish(a);
        return 1;
    }
    const uint32_t kB = marked(p);
    const uint32_t pBefore = trainVehicleCount(p);
    bool tooLong = false;
    uint32_t engines = 0;
    for (uint32_t i = trainVehicleCount(a); i-- > 0;) {
        if (!bitSetGet(&a->shuntVehicles, i)) continue;
        // p may run over the limit by the kB vehicles it is to give in return: with 2 marked, up
        // to TRAIN_VEHICLES_MAX + 2.
        if (trainVehicleCount(p) + 1 > kB + TRAIN_VEHICLES_MAX) {
            tooLong = true;
            break;
        }
        engines += moveOne(p, a, i);
    }
    // P's own vehicles now sit behind the engines it was given.
    for (uint32_t j = pBefore; j-- > 0;) {
        if (!bitSetGet(&p->shuntVehicles, j)) continue;
        if (trainVehicleCount(a) + 1 > TRAIN_VEHICLES_MAX) {
            tooLong = true;
            break;
        }
        // Engines went in before p's own vehicles and carriages behind them. After one engine and
        // two carriages, p's old vehicle 2 is at index 3.
        moveOne(a, p, engines + j);
    }
    if (tooLong) {
        static const char text[] = "Shunt transfer was not completed due to making a train too long";
        shuntEvent(p, KVREVQ_STUCK, text);
        shuntEvent(a, KVREVQ_SILENT, text);
    }
    // Each lets go of the other first, so that an emptied partner's disposal
    // does not cancel the survivor's shunt before its return flag is read.
    unpartner(a);
    unpartner(p);
    const bool pGone = trainVehicleCount(p) == 0;
    const bool aGone = trainVehicleCount(a) == 0;
    if (pGone) dispose(&p->disposable);
    if (aGone) dispose(&a->disposable);
    if (!pGone) finish(p);
    // 0 tells the caller that a has been disposed of.
    if (aGone) return 0;
    finish(a);
    return 1;
}
