// Loading and unloading at a stop.
#include "vehicles/Train.h"

void trainLoadingUpdate(Train* t) {
    t->state = TRAIN_STATE_STOPPED;
    t->status = TRAIN_STATUS_NONE;
}

void trainLoadStep(Train* t, TrainOrder*) { trainLoadingUpdate(t); }
