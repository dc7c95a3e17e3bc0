#include "structures/PowerPlant.h"

#include <stdio.h>

#include "Scene.h"
#include "gui/Bar.h"
#include "gui/Desktop.h"
#include "gui/Label.h"
#include "gui/Window.h"
#include "structures/Industry.h"
#include "structures/Structure.h"

void kvrPlantGenerate(uint32_t source, uint64_t watts) {
    KVRPower* p = &scene.power;
    p->supply += watts;
    p->capacity += watts;
    p->kindSupply[source] += watts;
    p->kindCapacity[source] += watts;
}

void kvrPlantInstalled(int64_t min, int64_t max) {
    scene.power.installedMin += (uint64_t)min;
    scene.power.installedMax += (uint64_t)max;
}

void kvrPlantShareAdd(KVRIndustry* ind, const KVRPlantShare* share) {
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) ind->capacity.amount[i] += share->capacity[i];
    ind->accept |= share->accept;
}

void kvrPlantShareRelease(KVRIndustry* ind, const KVRPlantShare* share) {
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
        if (!share->capacity[i]) continue;
        int32_t& c = ind->capacity.amount[i];
        c = c > share->capacity[i] ? c - share->capacity[i] : 0;
        if (c == 0) ind->accept &= ~(1u << i);
    }
}

bool kvrPlantStockHolds(const KVRIndustry* ind, const int32_t* amount) {
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
        if (ind->stock.amount[i] < amount[i]) return false;
    return true;
}

void kvrPlantStockTake(KVRIndustry* ind, const int32_t* amount) {
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) ind->stock.amount[i] -= amount[i];
}

char* kvrPlantPowerText(char* buffer, size_t size, int64_t watts, const char* gap) {
    const uint64_t m = watts < 0 ? (uint64_t)0 - (uint64_t)watts : (uint64_t)watts;
    snprintf(buffer, size, "%.*f%s%s", kvrPowerUnitDecimals(m), (double)watts / kvrPowerUnitDivisor(m), gap,
             kvrPowerUnitName(m));
    return buffer;
}

// ---- [SECTION] the window ----

namespace {

// A row label's Prop: value the getter to call, data the structure.
uint64_t rowText(const Prop* p, const void*) {
    auto get = reinterpret_cast<const char* (*)(const KVRStructure*)>(p->value);
    return (uint64_t)(uintptr_t)get(static_cast<const KVRStructure*>(p->data));
}

Label* rowLabelNewL(const char* fixed, const char* (*get)(const KVRStructure*), KVRStructure* s, float alignX) {
    Label* l = labelNewL(LOC);
    if (get) {
        l->text.value = (uint64_t)(uintptr_t)get;
        l->text.data = s;
        l->text.getter = rowText;
    } else {
        l->text.value = (uint64_t)(uintptr_t)fixed;
    }
    l->alignX = alignX;
    return l;
}

}  // namespace

void kvrPlantWindowOpen(KVRStructure* s, const KVRPlantRow* rows, uint32_t count) {
    KVRIndustry* ind = s->industry;
    if (!ind) return;
    if (ind->window && disposableIsLive(&ind->window->disposable)) {
        if (scene.desktop) desktopRaise(scene.desktop, reinterpret_cast<Window*>(ind->window));
        return;
    }
    Component* wc = kvrIndustryWindowCreate(ind);
    Window* w = reinterpret_cast<Window*>(wc);
    TRY {
        FINALLY(EXC_ANY, disposeV, &wc->disposable);
        for (uint32_t i = 0; i < count; i++) {
            Bar* row = barNewLH(LOC);
            barAdd(&w->frame, &row->component, 0);
            Label* left = rowLabelNewL(rows[i].left, rows[i].status, s, 0.0f);
            barAdd(row, &left->component, 1);
            Label* right = rowLabelNewL(nullptr, rows[i].right, s, 1.0f);
            barAdd(row, &right->component, 0);
        }
    } END_TRY
    ind->window = wc;
    clearOnDispose(&ind->disposable, &wc->disposable, &ind->window, sizeof ind->window);
    if (scene.desktop) {
        desktopAdd(scene.desktop, w);
        desktopPlaceAtMouse(scene.desktop, w);
    }
}
