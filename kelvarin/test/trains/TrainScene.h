// The parts of a scene trains use, without a started game: the registries
// and lists a train joins, a flat map (16 x 16 unless asked) with its routing state, a bare
// Train Core (its empty build row first) and a turntable.
#pragma once

#include <string.h>

#include <vector>

#include "EventLog.h"
#include "Map.h"
#include "Memory.h"
#include "Scene.h"
#include "Views.h"
#include "structures/TrainCore.h"
#include "vehicles/Train.h"

namespace trainscene {

struct TrainScene {
    KVRDepot core{}, table{};
    KVRIndustry coreIndustry{};
    explicit TrainScene(uint32_t tiles = 16) {
        memset(&scene, 0, sizeof scene);
        disposableInitL(LOC, &scene.disposable, nullptr);
        lhMapInit(&scene.trainIDs.objects, 63, &LH_MAP_KEY_64, &LH_MAP_VAL_REF);
        scene.trainIDs.nextID = 1;
        instanceListInit(&scene.tickList, 16);
        bindDisposal(&scene.disposable, &scene.tickList.disposable);
        instanceListInit(&scene.renderList, 16);
        bindDisposal(&scene.disposable, &scene.renderList.disposable);
        instanceListInit(&scene.paintList, 16);
        bindDisposal(&scene.disposable, &scene.paintList.disposable);
        scene.runStateListeners = listenersNew(&scene.disposable);
        std::vector<uint8_t> corners((size_t)(tiles + 1) * (tiles + 1), 20);
        kvrMapInitHeights(&scene.map, nullptr, tiles + 1, tiles + 1, corners.data(), 77);
        for (KVRDepot* d : {&core, &table}) {
            disposableInitL(LOC, &d->base.disposable, nullptr);
            d->base.flags = TRAIN_DEPOT_FLAG;
            aListInit(&d->rows, 8);
        }
        aListAdd(&core.rows, ASlot{.v = nullptr});
        scene.trainCore = &core.base;
        scene.coreIndustry = &coreIndustry;
        // The log watches the trains its entries name.
        disposableInitL(LOC, &scene.eventLog.disposable, nullptr);
        aListInit(&scene.eventLog.entries, 4);
        coreSelectedRow = -1;
    }
    ~TrainScene() {
        dispose(&scene.disposable);
        dispose(&scene.map.disposable);
        for (KVRDepot* d : {&core, &table}) {
            dispose(&d->base.disposable);
            aListUninit(&d->rows);
        }
        lhMapUninit(&scene.trainIDs.objects);
        dispose(&scene.eventLog.disposable);
        for (size_t i = 0; i < scene.eventLog.entries.count; i++) ofree(LOC, scene.eventLog.entries.slots[i].v);
        aListUninit(&scene.eventLog.entries);
        memset(&scene, 0, sizeof scene);
        kvrViewWorld.map = nullptr;
        coreSelectedRow = -1;
    }
    static std::vector<Train*> rows(const KVRDepot& d) {
        std::vector<Train*> out;
        for (size_t i = 0; i < d.rows.count; i++) out.push_back(static_cast<Train*>(d.rows.slots[i].v));
        return out;
    }
    static size_t trainCount() { return scene.map.trains.count; }
    // The times at which the list acts on the object.
    static std::vector<double> times(const InstanceList& list, const void* object) {
        std::vector<double> out;
        for (size_t i = 0; i < list.entries.count; i++) {
            const InstanceEntry* e = pListAt<InstanceEntry>(&list.entries, i);
            if (e->object == object) out.push_back(e->time);
        }
        return out;
    }
};

}  // namespace trainscene
