#include "vehicles/TrainActions.h"

#include <stdio.h>

#include "AssetCatalogues.h"
#include "ErrorMessage.h"
#include "KVRNet.h"
#include "Scene.h"
#include "structures/TrainCore.h"
#include "vehicles/Train.h"

namespace {

AList* coreRows() { return &reinterpret_cast<KVRDepot*>(scene.trainCore)->rows; }

bool unlocked(uint32_t type) {
    return lhMapContains(&scene.map.unlockedTypes, (const void*)(uintptr_t)type);
}

}  // namespace

void netTrainBuild(void* payload) {
    const NetTrainBuild* r = static_cast<const NetTrainBuild*>(payload);
    kvrCheckCorePlaced();
    AList* rows = coreRows();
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
    if (!kvrStashHas(stock, &cost)) {
        if (kvrNetLocalIssuer) errorMessageLacking(nullptr, "build this vehicle.", &cost);
        return;
    }
    kvrStashSub(stock, &cost);
    if (!build) build = trainNewL(LOC, scene.trainCore, 1);
    trainAddVehicle(build, (RailVehicleType)r->type);
    if (kvrNetLocalIssuer) {
        if (coreSelectedRow >= (int32_t)rows->count) coreSelectedRow = 0;
        soundPlay(&sounds.clank2);
    }
}

void netTrainTemp(void* payload) {
    const NetTrainTemp* r = static_cast<const NetTrainTemp*>(payload);
    if (!zefAttr_TrainTemperament(r->temp)) {
        fprintf(stderr, "Bad train temperament %u\n", (unsigned)r->temp);
        return;
    }
    kvrCheckCorePlaced();
    if (r->train == 0) {
        scene.ss.defaultTemperament = r->temp;
        return;
    }
    reinterpret_cast<Train*>(kvrTrainByID(r->train))->temperament = r->temp;
}

// Stand-ins until the train commands land: accepted, doing nothing.
void netCloneTrain(void*) {}
void netDelVehicles(void*) {}
void netTrainDepotShift(void*) {}
void netTrainListMove(void*) {}
void netTrainRearrange(void*) {}
void netTrainGo(void*) {}
void netTrainTurn(void*) {}
void netReturnToCore(void*) {}
void netOrderCopy(void*) {}
void netOrderSkip(void*) {}
void netOrderMove(void*) {}
void netOrderCreate(void*) {}
void netOrderModify(void*) {}
void netRetarget(void*) {}
void netDelOrder(void*) {}
void netShunt(void*) {}
void netUnshunt(void*) {}
void netTrainIcon(void*) {}
