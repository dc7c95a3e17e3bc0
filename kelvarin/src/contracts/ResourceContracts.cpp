/*
 * Pays reputation for goods gathered at the Export Dock. resourceContractInit fills the slots of
 * an offer, and activation enters resourceContractStep in the tick list. The step turns the dock's
 * stock into whole targets, books them in the statistics and hands the amount to the port. The
 * contract keeps running after its first completion, so later targets pay again until it ends. The
 * credited amount lives in the instance, so that the panel can show shipped and waiting goods as
 * one figure.
 */
#include "contracts/ResourceContracts.h"

#include <stdio.h>
#include <string.h>

#include "Achievements.h"
#include "AssetCatalogues.h"
#include "EventLog.h"
#include "Exception.h"
#include "KVRIO.h"
#include "Resources.h"
#include "Scene.h"
#include "contracts/Contract.h"
#include "gui/Bar.h"
#include "gui/Label.h"
#include "structures/Industry.h"
#include "structures/Port.h"

namespace {

constexpr uint32_t ORD_WASTE = __builtin_ctz(RES_WASTE);

// The resource must not be zero, as the bit count is undefined then; each kind declared below
// names one resource.
uint32_t ordinalOf(uint32_t resource) { return (uint32_t)__builtin_ctz(resource); }

// Null without an export dock, so callers must check before they touch stock or capacity.
KVRIndustry* dockIndustry() {
    KVRPort* dock = kvrExportDock();
    return dock ? dock->base.industry : nullptr;
}

// The dock's stock of the resource; 0 without a dock.
int32_t dockStock(uint32_t ordinal) {
    const KVRIndustry* ind = dockIndustry();
    return ind ? ind->stock.amount[ordinal] : 0;
}

const char* rcDescribe(ContractInstance* c) {
    // One buffer for every export contract, valid until the next call.
    static char text[124];
    const ResourceContractParams* p = resourceContractParams(c);
    // The target is in thousandths, so 300000 is shown as 300. The end cycle is exclusive: the
    // goods must be there before it starts.
    const KVRResourceInfo* r = kvrResourceByIndex(ordinalOf(p->resource));
    snprintf(text, sizeof text, "Deliver at least %.*f %s to the Export Dock before Cycle %i",
             kvrAmountDecimals((int32_t)p->target), p->target / 1000.0, r->displayName, (int)c->endCycle);
    return text;
}

bool rcExpiring(ContractInstance* c) {
    // Warns in the last cycle, 7 for an end cycle of 8, but not once the contract is completed,
    // since it can no longer fail.
    return c->status != CONTRACT_STATUS_COMPLETED && scene.cycle.cycleNumber + 1 == c->endCycle;
}

// This is the one value the kind adds to the save, and rcLoad must read it back in the same
// unsigned form.
void rcSave(ContractInstance* c, OutputStream* out) {
    kvrIOWriteU(out, reinterpret_cast<ResourceContractInstance*>(c)->credited);
}

void rcLoad(ContractInstance* c, InputStream* in) {
    reinterpret_cast<ResourceContractInstance*>(c)->credited = kvrIOReadU(in);
}

// The Waste capacity a contract gave goes with it.
void rcWasteGone(Listener*, void*, int) {
    // Runs as a listener on the contract and directly from rcActivate when adding that listener
    // fails. Without a dock there is nothing to take back.
    KVRIndustry* ind = dockIndustry();
    if (!ind) return;
    ind->capacity.amount[ORD_WASTE] -= (int32_t)RESOURCE_CONTRACT_WASTE_CAPACITY;
    // Several Waste contracts can share the dock. With two, the first to go leaves one share of
    // capacity and the dock still accepts Waste; the bit is cleared when the last share is gone.
    if (ind->capacity.amount[ORD_WASTE] == 0) ind->accept &= ~(uint32_t)RES_WASTE;
}

// Sets the achievement in the game's set and earns it (the scene's one
// earning place).
void earn(uint32_t achievement) { sceneEarnAchievement(achievement); }

void rcActivate(ContractInstance* c, bool loading) {
    const ResourceContractParams* p = resourceContractParams(c);
    const uint32_t ord = ordinalOf(p->resource);
    // Loading activates the contract again, and counting it then would inflate the accepted total.
    if (!loading) scene.contracts.stats.exports[ord].accepted++;
    // Waste needs room and an accept bit that the contract brings with it. This is done on loading
    // too, unlike the count above.
    if (p->resource == RES_WASTE) {
        if (KVRIndustry* ind = dockIndustry()) {
            ind->capacity.amount[ORD_WASTE] += (int32_t)RESOURCE_CONTRACT_WASTE_CAPACITY;
            ind->accept |= RES_WASTE;
            // If the listener cannot be added, nothing would ever take the capacity back, so it is
            // undone at once and the exception passed on.
            TRY {
                listenerAdd(&c->base.listeners, nullptr, rcWasteGone, nullptr, nullptr, 0, 0);
            } CATCH(EXC_ANY) {
                rcWasteGone(nullptr, nullptr, 0);
                RETHROW();
            } END_TRY
        }
    }
    instanceListAdd(&scene.tickList, &c->base, resourceContractStep, 5.0, INSTANCE_SEQUENCE_AUTO);
}

// ---- [SECTION] the active panel ----

uint64_t rcStockValue(const Prop* p, const void*) {
    const ContractInstance* c = static_cast<const ContractInstance*>(p->data);
    // The inner cast keeps a negative stock from being sign-extended to 64 bits.
    return (uint64_t)(uint32_t)dockStock(ordinalOf(resourceContractParams(c)->resource));
}

// Shows credited plus waiting goods against the target. An ore contract with 300000 credited and
// 50000 in stock shows the amount 350000 beside "/300", so progress does not fall back after a
// shipment.
uint64_t rcPanelText(const Prop* p, const void*) {
    ProgressLabel* label = static_cast<ProgressLabel*>(p->data);
    const ContractInstance* c = static_cast<const ContractInstance*>(label->intLabel.label.component.userData);
    const ResourceContractParams* params = resourceContractParams(c);
    const int64_t amount = (int64_t)reinterpret_cast<const ResourceContractInstance*>(c)->credited +
                           dockStock(ordinalOf(params->resource));
    // The sum is made in 64 bits and capped, because the scaling below works on a signed 32-bit
    // amount.
    const int32_t shown = amount > INT32_MAX ? INT32_MAX : (int32_t)amount;
    KVRAmountScale s;
    kvrAmountScale(&s, shown);
    // A step of zero is replaced by 1 to avoid dividing by zero. The integer division drops what
    // lies below one step before the decimals are made.
    snprintf(label->intLabel.buffer, label->intLabel.bufferSize, "%s%.*f%s", "", (int)s.decimals,
             (double)(shown / (s.step ? s.step : 1)) / s.divisor, params->suffix);
    return (uintptr_t)label->intLabel.buffer;
}

void rcActiveUI(ContractInstance* c, ContractComponent* component) {
    const ResourceContractParams* p = resourceContractParams(c);
    // The label hangs in no bar until barAdd, so the block below disposes it if a step throws.
    // userData must be set because rcPanelText finds the contract through it.
    ProgressLabel* label = progressLabelNewL0(LOC, 32);
    TRY {
        FINALLY(EXC_ANY, disposeV, &label->intLabel.label.component.disposable);
        label->intLabel.suffix = p->suffix;
        label->intLabel.prefix = "";
        label->intLabel.label.component.userData = c;
        label->intLabel.label.component.childAt = componentNoneAt;
        label->intLabel.label.leftIcon = ptrProp(c->kind->resourceIcon);
        label->intLabel.value = Prop{0, c, rcStockValue};
        label->max = uintPtrProp(const_cast<uint32_t*>(&p->target));
        label->intLabel.label.text = Prop{0, label, rcPanelText};
        barAdd(&component->bar, &label->intLabel.label.component, 0.0);
    } END_TRY
}

}  // namespace

// ---- [SECTION] kinds ----

bool isResourceContract(const ContractInstance* c) { return c && c->kind && c->kind->init == resourceContractInit; }

// Casts without a check, so the caller must already know the contract is an export, as
// resourceContractCanOffer does by asking isResourceContract first.
const ResourceContractParams* resourceContractParams(const ContractInstance* c) {
    return static_cast<const ResourceContractParams*>(c->kind->parameter);
}

ContractInstance* resourceContractInit(const Contract* kind, uint32_t start, uint32_t) {
    const ResourceContractParams* p = static_cast<const ResourceContractParams*>(kind->parameter);
    ContractInstance* c = contractInstanceNewL(LOC, sizeof(ResourceContractInstance), kind, start);
    c->reputation = RESOURCE_CONTRACT_REPUTATION;
    c->stigma = RESOURCE_CONTRACT_STIGMA;
    // With the duration of 2 used below, start 5 gives end 7, so cycles 5 and 6 count.
    c->endCycle = start + p->duration;
    c->flags = CONTRACT_FLAG_REPEATABLE | CONTRACT_FLAG_SHOW_END;
    c->status = CONTRACT_STATUS_IN_PROGRESS;
    c->describe = rcDescribe;
    c->activate = rcActivate;
    c->expiring = rcExpiring;
    c->activeUI = rcActiveUI;
    c->save = rcSave;
    c->load = rcLoad;
    return c;
}

// Keeps a resource from being offered twice at once, or while a contract for it will still be
// running in the next cycle.
bool resourceContractCanOffer(const Contract* kind) {
    const uint32_t resource = static_cast<const ResourceContractParams*>(kind->parameter)->resource;
    const Contracts* k = &scene.contracts;
    for (size_t i = 0; i < k->next.count; i++) {
        const ContractInstance* c = static_cast<const ContractInstance*>(k->next.slots[i].v);
        if (isResourceContract(c) && resourceContractParams(c)->resource == resource) return false;
    }
    for (size_t i = 0; i < k->active.count; i++) {
        const ContractInstance* c = static_cast<const ContractInstance*>(k->active.slots[i].v);
        // An offer drawn in cycle 5 starts in cycle 6. A running contract that ends at 6 is over
        // by then and does not block it; one that ends at 7 does.
        if (isResourceContract(c) && resourceContractParams(c)->resource == resource &&
            c->endCycle > scene.cycle.cycleNumber + 1)
            return false;
    }
    return true;
}

void resourceContractStep(void* self) {
    ContractInstance* c = static_cast<ContractInstance*>(self);
    ResourceContractInstance* rc = reinterpret_cast<ResourceContractInstance*>(c);
    const ResourceContractParams* p = resourceContractParams(c);
    const uint32_t ord = ordinalOf(p->resource);
    KVRIndustry* ind = dockIndustry();
    if (!ind) return;
    const uint32_t S = (uint32_t)ind->stock.amount[ord], T = p->target;
    // The sign is tested on the signed stock, since a negative amount read as unsigned would look
    // like a huge delivery.
    if (ind->stock.amount[ord] < 0 || S < T) return;
    // Only whole targets count: 650000 ore against 300000 gives 2, and the remaining 50000 is not
    // credited.
    const uint32_t n = S / T;
    ContractStats& stats = scene.contracts.stats;
    // The log line, the completion count and the export bit belong to the first completion. Later
    // rounds add units and reputation only.
    if (c->status != CONTRACT_STATUS_COMPLETED) {
        kvrEventLogF(&scene.eventLog, KVREVQ_REPUTATION, "Completed contract: %s", c->kind->title);
        stats.exports[ord].completions++;
        stats.completedExports |= p->resource;
        // Earned once the bits of all resources have been gathered over the game, not by one
        // contract.
        if ((stats.completedExports & KVR_RESOURCE_MASK_ALL) == KVR_RESOURCE_MASK_ALL) earn(KVR_ACHIEVEMENT_ALL_EXPORTS);
    }
    stats.exports[ord].units += n;
    // An exponent of 1 doubles the pay, so two targets then give four times the contract's
    // reputation. The mask keeps the shift below 32, where it is defined.
    const uint32_t gain = (n * c->reputation) << (scene.reputationExponent & 31);
    scene.ss.reputation += gain;
    scene.ss.gainedReputation += gain;
    // Must come after the status test above, or the first completion would be missed. It also
    // marks the contract as satisfied for its end.
    c->status = CONTRACT_STATUS_COMPLETED;
    c->timesSatisfied += n;
    if (c->timesSatisfied >= RESOURCE_CONTRACT_REPEAT_ACHIEVEMENT) earn(KVR_ACHIEVEMENT_EXPORT_REPEAT);
    // The port gets the same n * T that is credited here; the two must agree or the panel's figure
    // drifts from what was shipped.
    rc->credited += n * T;
    portExport(kvrExportDock(), ord, n * T);
}

// Fixes the duration at 2 cycles for all exports and ties each kind to its own parameters, which
// the step, the panel and the offer check read back through the kind.
#define EXPORT_KIND(name, title_, res, level_, target_, suffix_)                                          \
    extern "C" const ZefVariable ZEF_DECL_##name;                                                        \
    static const ResourceContractParams name##Params = {res, target_, 2, suffix_};                       \
    const Contract name = {&ZEF_DECL_##name.head, title_, &spr.icons.exports[0],                         \
                           &spr.icons.resources[__builtin_ctz(res)], CONTRACT_CATEGORY_NORMAL, level_,    \
                           resourceContractCanOffer, resourceContractInit, &name##Params};

// Targets are in thousandths and the suffix in whole units, so 300000 goes with "/300"; change
// both together.
EXPORT_KIND(exportOre, "Ore Export", RES_ORE, 0, 300000, "/300")
EXPORT_KIND(exportMetal, "Metal Export", RES_METAL, 2, 50000, "/50")
EXPORT_KIND(exportMinerals, "Mineral Export", RES_MINERALS, 0, 300000, "/300")
EXPORT_KIND(exportGlass, "Glass Export", RES_GLASS, 4, 20000, "/20")
EXPORT_KIND(exportLogs, "Log Export", RES_LOGS, 1, 90000, "/90")
EXPORT_KIND(exportLumber, "Lumber Export", RES_LUMBER, 2, 60000, "/60")
EXPORT_KIND(exportProduce, "Produce Export", RES_PRODUCE, 0, 55000, "/55")
EXPORT_KIND(exportFood, "Food Export", RES_FOOD, 3, 40000, "/40")
EXPORT_KIND(exportOil, "Crude Oil Export", RES_OIL, 1, 150000, "/150")
EXPORT_KIND(exportFuel, "Fuel Export", RES_FUEL, 3, 60000, "/60")
EXPORT_KIND(exportSemiconductors, "Semiconductor Export", RES_SEMICONDUCTORS, 6, 3000, "/3")
EXPORT_KIND(exportCement, "Cement Export", RES_CEMENT, 4, 30000, "/30")
EXPORT_KIND(exportExplosives, "Explosives Export", RES_EXPLOSIVES, 5, 10000, "/10")
EXPORT_KIND(exportGoods, "Goods Export", RES_GOODS, 5, 20000, "/20")
EXPORT_KIND(exportWaste, "Waste Export", RES_WASTE, 5, 90000, "/90")
EXPORT_KIND(exportPlastics, "Plastics Export", RES_PLASTICS, 6, 10000, "/10")
