// A train's order list and which order is current.
#include "vehicles/Train.h"

#include <stdarg.h>
#include <string.h>

#include "EventLog.h"
#include "Scene.h"
#include "structures/TrainCore.h"

namespace {

bool named(const Train* t, const KVRStructure* target) {
    for (size_t i = 0; i < t->orders.count; i++)
        if (pListAt<TrainOrder>(&t->orders, i)->target == target) return true;
    return false;
}

// The listener key is the same for every order naming one target, so one
// add per target is kept however many orders name it.
void watch(Train* t, KVRStructure* target) {
    if (target) listenerAdd(&target->disposable.listeners, &t->disposable, trainOrderTargetGone, t, nullptr, 0, 0);
}

void unwatch(Train* t, KVRStructure* target) {
    if (target)
        listenerRemove(&target->disposable.listeners, &t->disposable, trainOrderTargetGone, t, nullptr, 0, 0);
}

void trainEvent(Train* t, uint32_t quality, const char* format, ...) {
    KVREventSubject subject{};
    subject.object = &t->disposable;
    va_list args;
    va_start(args, format);
    kvrEventLogVA(&scene.eventLog, quality, KVR_EVENT_SUBJECT_TRAIN, &subject, format, args);
    va_end(args);
}

}  // namespace

TrainOrder* trainOrderGetCurrent(Train* t) {
    switch (t->mode) {
        case TRAIN_MODE_RETURN:
            return scene.trainCore ? &reinterpret_cast<KVRTrainCore*>(scene.trainCore)->returnOrder : nullptr;
        case TRAIN_MODE_SHUNT:
            return &t->shuntOrder;
        case TRAIN_MODE_ORDERS:
            return trainOrderAt(t, t->orderIndex);
        default:
            THROW(EXC_AUDIO, "Unknown train mode %i", (int)t->mode);
    }
}

TrainOrder* trainOrderAt(const Train* t, uint32_t i) {
    return i < t->orders.count ? pListAt<TrainOrder>(&t->orders, i) : nullptr;
}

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
    if (index > t->orders.count) index = (uint32_t)t->orders.count;
    pListInsertV(&t->orders, index, 1, order);
    watch(t, order->target);
    if (t->orderIndex >= index) {
        const uint32_t last = (uint32_t)t->orders.count - 1;
        t->orderIndex = t->orderIndex + 1 < last ? t->orderIndex + 1 : last;
    }
}

void trainOrderDelete(Train* t, uint32_t i, uint8_t keepIndex) {
    if (i >= t->orders.count) return;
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
    if (target && !named(t, target)) unwatch(t, target);
}

void trainOrdersClear(Train* t) {
    for (size_t i = 0; i < t->orders.count; i++) {
        KVRStructure* target = pListAt<TrainOrder>(&t->orders, i)->target;
        // Each target once: later orders naming it find it unwatched already.
        bool earlier = false;
        for (size_t j = 0; j < i && !earlier; j++) earlier = pListAt<TrainOrder>(&t->orders, j)->target == target;
        if (!earlier) unwatch(t, target);
    }
    pListRemoveN(&t->orders, 0, t->orders.count);
    t->orderIndex = 0;
}

void trainOrdersCopy(Train* target, const Train* source) {
    if (target == source) {
        target->orderIndex = 0;
        return;
    }
    trainOrdersClear(target);
    for (size_t i = 0; i < source->orders.count; i++) {
        const TrainOrder* o = pListAt<TrainOrder>(&source->orders, i);
        pListAddV(&target->orders, 1, o);
        watch(target, o->target);
    }
    target->orderIndex = 0;
}

void trainOrderDone(Train* t) {
    if (t->orders.count == 0) return;
    const uint32_t i = t->orderIndex;
    if (TrainOrder* o = trainOrderAt(t, i)) {
        if (o->autoStop) {
            t->go = 0;
            if (o->autoStop == 1) o->autoStop = 0;
            // A stop at a vanished target still stops; there is nothing to name.
            if (o->target)
                trainEvent(t, KVREVQ_REMINDER, "Train has stopped at %s%s",
                           (o->target->flags & KVR_STRUCT_INDESTRUCTIBLE) ? "the " : "",
                           o->target->disposable.name);
        }
        if (o->selfDestruct)
            trainOrderDelete(t, i, 1);
        else
            t->orderIndex = i + 1;
    } else {
        t->orderIndex = i + 1;
    }
    if (t->orderIndex < t->orders.count) return;
    t->orderIndex = 0;
    if (t->shuntOrder.target && (t->shuntOrder.target->flags & KVR_STRUCT_DEPOT) &&
        t->shuntPlan == SHUNT_PLAN_END_OF_ORDERS) {
        t->mode = TRAIN_MODE_SHUNT;
        t->status = TRAIN_STATUS_NONE;
        t->go = 1;
    }
}
