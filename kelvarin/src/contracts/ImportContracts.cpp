/*
 * Runs a resource delivery at the Import Dock as a contract. portImportInit fills the behaviour
 * slots; activation enters importContractCycle in the cycle list, and once the start cycle is
 * reached startDelivery opens the dock's industry and enters importContractTick. The tick places
 * the amount and measures what leaves by comparing the stock with baseStock; the cycle step, the
 * conclusion and disposal clear up after it. baseStock and delivering tell these steps what has
 * been done, so that none is done or undone twice. The two lookup tables are filled from the card
 * and contract registries.
 */
#include "contracts/ImportContracts.h"

#include <stdio.h>
#include <string.h>

#include "Achievements.h"
#include "AssetCatalogues.h"
#include "EventLog.h"
#include "KVRIO.h"
#include "KVRNet.h"
#include "Main.h"
#include "Resources.h"
#include "Scene.h"
#include "cards/Cards.h"
#include "cards/ResourceCards.h"
#include "contracts/Contract.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Label.h"
#include "structures/Industry.h"
#include "structures/Port.h"

const Card* importCardByOrdinal[16];
const Contract* importContractByOrdinal[16];

// Parameters and kind point at each other, so the macro declares the kind here and IMPORT_KIND
// defines it at the end. The two amounts are written in whole units and stored in thousandths: 900
// becomes 900000.
#define IMPORT_PARAMS(name, res, model_, kind, air, dock, suffix_) \
    extern const Contract kind;                                   \
    const ImportParams name = {res, &models.resources.model_, &kind, (air) * 1000u, (dock) * 1000u, suffix_};

// The suffix is separate text shown beside the progress, so it must be changed together with the
// dock amount: 2700 goes with "/2700".
IMPORT_PARAMS(IMPORT_ORE, RES_ORE, ore, portImportOre, 900, 2700, "/2700")
IMPORT_PARAMS(IMPORT_METAL, RES_METAL, metal, portImportMetal, 150, 450, "/450")
IMPORT_PARAMS(IMPORT_MINERALS, RES_MINERALS, minerals, portImportMinerals, 900, 2700, "/2700")
IMPORT_PARAMS(IMPORT_GLASS, RES_GLASS, glass, portImportGlass, 60, 180, "/180")
IMPORT_PARAMS(IMPORT_LOGS, RES_LOGS, logs, portImportLogs, 270, 770, "/770")
IMPORT_PARAMS(IMPORT_LUMBER, RES_LUMBER, lumber, portImportLumber, 180, 540, "/540")
IMPORT_PARAMS(IMPORT_PRODUCE, RES_PRODUCE, produce, portImportProduce, 165, 495, "/495")
IMPORT_PARAMS(IMPORT_FOOD, RES_FOOD, food, portImportFood, 120, 360, "/360")
IMPORT_PARAMS(IMPORT_OIL, RES_OIL, oil, portImportOil, 450, 1350, "/1350")
IMPORT_PARAMS(IMPORT_FUEL, RES_FUEL, fuel, portImportFuel, 180, 540, "/540")
IMPORT_PARAMS(IMPORT_SEMICONDUCTORS, RES_SEMICONDUCTORS, semiconductors, portImportSemiconductors, 9, 27, "/27")
IMPORT_PARAMS(IMPORT_CEMENT, RES_CEMENT, cement, portImportCement, 90, 270, "/270")
IMPORT_PARAMS(IMPORT_EXPLOSIVES, RES_EXPLOSIVES, explosives, portImportExplosives, 30, 90, "/90")
IMPORT_PARAMS(IMPORT_GOODS, RES_GOODS, goods, portImportGoods, 60, 180, "/180")
IMPORT_PARAMS(IMPORT_WASTE, RES_WASTE, waste, portImportWaste, 270, 770, "/770")
IMPORT_PARAMS(IMPORT_PLASTICS, RES_PLASTICS, plastics, portImportPlastics, 30, 90, "/90")

namespace {

// The cast holds because base is the first member and portImportInit allocates the full
// ImportContract size.
ImportContract* imp(ContractInstance* c) { return reinterpret_cast<ImportContract*>(c); }
const ImportParams* paramsOf(const ContractInstance* c) { return static_cast<const ImportParams*>(c->kind->parameter); }

// Gives null unless both the dock and its industry are live, since a contract can be disposed when
// either is already gone. Callers must check the result.
KVRIndustry* dockIndustry(void) {
    KVRStructure* d = scene.importDock;
    return d && disposableIsLive(&d->disposable) && d->industry && disposableIsLive(&d->industry->disposable)
               ? d->industry
               : nullptr;
}

bool petroleum(uint32_t resource) { return resource == RES_OIL || resource == RES_FUEL; }

// Takes back what trains left of the current delivery.
void takeBackRest(ImportContract* c) {
    // Removes the unfetched part and leaves other stock of the resource alone. For ore with
    // 2700000 placed, 2000000 taken and 800000 in stock, the rest is 700000 and 100000 stays. The
    // sum is done in 64 bits and stops at zero.
    const ImportParams* p = paramsOf(&c->base);
    // With nothing placed there is nothing to remove. This also makes a second call harmless, as
    // when the cycle step has cleared the delivery and disposal follows.
    if (c->baseStock == -1) return;
    if (KVRIndustry* ind = dockIndustry()) {
        int32_t& stock = ind->stock.amount[importOrdinal(p)];
        const int64_t left = (int64_t)stock - ((int64_t)p->dockAmount - c->taken);
        stock = left > 0 ? (int32_t)left : 0;
    }
    // Cleared even without a dock. The -1 also lets the next tick place a fresh amount if the
    // contract was renewed.
    c->baseStock = -1;
    c->taken = 0;
}

void importDispose(Disposable* d) {
    ImportContract* c = reinterpret_cast<ImportContract*>(d);
    // Without a started delivery no capacity or provide bit was added, so there is nothing to
    // undo.
    if (!c->delivering) return;
    c->delivering = 0;
    KVRIndustry* ind = dockIndustry();
    if (!ind) return;
    takeBackRest(c);
    const ImportParams* p = paramsOf(&c->base);
    int32_t& cap = ind->capacity.amount[importOrdinal(p)];
    // Must be read before the subtraction. Imports of one resource add equal amounts, so a
    // capacity of exactly one amount means this is the last. With two ore imports the capacity is
    // 5400000: the first to go leaves 2700000 and the provide bit, the second leaves 0 and clears
    // it.
    const bool last = cap == (int32_t)p->dockAmount;
    cap -= (int32_t)p->dockAmount;
    if (cap < 0) cap = 0;
    if (last) ind->provide &= ~p->resource;
}

void startDelivery(ImportContract* c) {
    // Both activation and the cycle step can get here for the same start cycle; a second pass
    // would add the capacity twice.
    if (c->delivering) return;
    KVRIndustry* ind = dockIndustry();
    // Returning before delivering is set keeps importDispose from subtracting capacity that was
    // never added.
    if (!ind) return;
    const ImportParams* p = paramsOf(&c->base);
    ind->provide |= p->resource;
    ind->capacity.amount[importOrdinal(p)] += (int32_t)p->dockAmount;
    c->delivering = 1;
    instanceListAdd(&scene.tickList, &c->base.base, importContractTick, 4.0, INSTANCE_SEQUENCE_AUTO);
}

// A loaded contract is not counted as accepted again and keeps its status, so a delivery already
// completed stays completed. startDelivery still runs, because the delivering flag is not saved.
void importActivate(ContractInstance* c, bool loading) {
    const ImportParams* p = paramsOf(c);
    if (!loading) scene.contracts.stats.imports[importOrdinal(p)].accepted++;
    instanceListAdd(&scene.cycleList, &c->base, importContractCycle, 4.0, INSTANCE_SEQUENCE_AUTO);
    // Covers a contract activated or loaded in its start cycle or later. One activated earlier
    // stays delayed until importContractCycle sees the start cycle.
    if (scene.cycle.cycleNumber >= c->startCycle) {
        if (!loading) c->status = CONTRACT_STATUS_IN_PROGRESS;
        startDelivery(imp(c));
    }
}

// Either extends the contract in place or disposes it. The renew flag stays set after a renewal,
// so the next end charges again until the player switches it off.
void importConclude(ContractInstance* c) {
    if (imp(c)->renew) {
        // Exactly 10 reputation is enough and leaves 0. With 9 the renewal is refused, that
        // message replaces the usual closing one, and the contract ends.
        if (scene.ss.reputation >= IMPORT_RENEW_COST) {
            scene.ss.reputation -= IMPORT_RENEW_COST;
            c->endCycle++;
            // The tick ignores a completed contract, so without this reset the renewed delivery
            // would never be placed.
            c->status = CONTRACT_STATUS_IN_PROGRESS;
            return;
        }
        kvrEventLogF(&scene.eventLog, KVREVQ_FAIL, "Insufficient reputation to renew: %s", c->kind->title);
    } else if (c->status == CONTRACT_STATUS_COMPLETED) {
        kvrEventLogF(&scene.eventLog, KVREVQ_CONCLUSION, "Contract concluded: %s", c->kind->title);
    } else {
        kvrEventLogF(&scene.eventLog, KVREVQ_NEUTRAL, "Contract expired: %s", c->kind->title);
    }
    // The instance is freed here, so its fields must not be touched afterwards; the log lines
    // above read the title first.
    dispose(&c->base);
}

// The text lives in one static buffer shared by all import contracts, so the next call overwrites
// it.
const char* importDescribe(ContractInstance* c) {
    static char text[128];
    const ImportParams* p = paramsOf(c);
    const int dec = kvrAmountDecimals((int32_t)p->dockAmount);
    const char* name = zefAttr_KVRResource(p->resource)->displayName;
    if (scene.cycle.cycleNumber < c->startCycle)
        snprintf(text, sizeof text, "You will receive %.*f %s at the Import Dock during Cycle %i", dec,
                 p->dockAmount / 1000.0, name, (int)c->startCycle);
    else
        snprintf(text, sizeof text, "Retrieve %.*f %s from the Import Dock this cycle", dec, p->dockAmount / 1000.0, name);
    return text;
}

// True during the cycle before the end: with endCycle 7 it holds in cycle 6. A contract set to
// renew gives no warning.
bool importExpiring(ContractInstance* c) { return c->endCycle == scene.cycle.cycleNumber + 1 && !imp(c)->renew; }
uint32_t importColor(ContractInstance* c) { return contractStatusColor(c->status, c->status == CONTRACT_STATUS_IN_PROGRESS); }

// The order of the fields is the save format and must match importLoad.
void importSave(ContractInstance* c, OutputStream* out) {
    kvrIOWriteI(out, imp(c)->baseStock);
    kvrIOWriteI(out, imp(c)->taken);
    kvrIOWriteU(out, imp(c)->renew ? 1 : 0);
}

void importLoad(ContractInstance* c, InputStream* in) {
    // Version 0 holds taken alone, version 1 puts baseStock before it, version 2 adds renew at the
    // end. A field absent from the save keeps its value from portImportInit.
    const uint32_t v = c->version;
    if (v >= 1) imp(c)->baseStock = kvrIOReadI(in);
    imp(c)->taken = kvrIOReadI(in);
    if (v >= 2) imp(c)->renew = kvrIOReadU(in) != 0;
    const ImportParams* p = paramsOf(c);
    // The other methods rely on these ranges. A taken above the dock amount, for example, would
    // make takeBackRest add stock instead of removing it.
    if (imp(c)->baseStock < -1 || imp(c)->taken < 0 || imp(c)->taken > (int32_t)p->dockAmount)
        THROW(EXC_FORMAT, "Bad import progress %i / %i", imp(c)->baseStock, imp(c)->taken);
}

// ---- [SECTION] the progress panel ----

uint64_t renewOn(const Prop* p, const void*) { return static_cast<const ImportContract*>(p->data)->renew; }

// Changes nothing locally: the choice goes out as a network action naming the contract by id. It
// carries the wanted state, not a flip, so a second click before the first takes effect asks for
// the same thing.
void renewToggle(Button* b) {
    const ImportContract* c = static_cast<const ImportContract*>((void*)(uintptr_t)b->data);
    kvrNetAction(&ZEF_TYPE_NetImportRenew, NetImportRenew{c->base.id, !c->renew});
}

uint64_t takenValue(const Prop* p, const void*) { return (uint32_t)static_cast<const ImportContract*>(p->data)->taken; }
uint64_t takenTooltip(const Prop* p, const void*) {
    const ImportContract* c = static_cast<const ImportContract*>(p->data);
    return (uintptr_t)(scene.cycle.cycleNumber < c->base.startCycle ? "Not yet active"
                                                                     : "The amount from this contract that you have taken from the Import Dock");
}

// The props hold raw pointers to the contract and read it whenever they are evaluated, so the
// panel must not outlive the instance.
void piActiveUI(ContractInstance* c, ContractComponent* cc) {
    const ImportParams* p = paramsOf(c);
    Bar* row = barNewLH(LOC);
    row->component.disposable.name = "ImportProgress";
    row->fill = 1;
    barAdd(&cc->bar, &row->component, 0);
    ToggleButton* renew = toggleButtonNewL(LOC);
    renew->button.label.component.disposable.name = "RenewToggleButton";
    renew->button.label.leftIcon = ptrProp(&spr.icons.reputation[0]);
    renew->button.label.text = ptrProp("-10 renew");
    renew->button.label.component.tooltip =
        ptrProp("When this contract ends, spend 10 reputation to repeat it for an additional cycle.");
    renew->on = Prop{0, c, renewOn};
    renew->toggle = renewToggle;
    renew->button.data = (uint64_t)(uintptr_t)c;
    barAdd(row, &renew->button.label.component, 1);
    ProgressLabel* l = progressLabelNewL(LOC, p->suffix);
    l->intLabel.label.component.disposable.name = "ImportTaken";
    l->intLabel.label.component.childAt = componentNoneAt;
    l->intLabel.label.leftIcon = ptrProp(&spr.icons.resources[importOrdinal(p)]);
    l->intLabel.value = Prop{0, c, takenValue};
    // The text callback gets the label rather than the contract, because it formats the label's
    // own value.
    l->intLabel.label.text = Prop{0, l, kvrAmountLabelText};
    l->intLabel.label.component.tooltip = Prop{0, c, takenTooltip};
    l->max = intProp((int32_t)p->dockAmount);
    barAdd(row, &l->intLabel.label.component, 1);
}

}  // namespace

// The extra bit 16 keeps the count defined for an empty resource, which then gives 16.
// importTablesInit masks the result so that it stays inside the tables.
uint32_t importOrdinal(const ImportParams* p) { return (uint32_t)__builtin_ctz(p->resource | 0x10000); }

uint64_t* importDockTotals(void) {
    KVRPort* d = kvrImportDock();
    return d ? d->exportTotals : nullptr;
}

// portImportInit sets this slot, so comparing it identifies the type before a cast to
// ImportContract.
bool importContractIs(const ContractInstance* c) { return c && c->activate == importActivate; }

// The parameter pointer is untyped, so the init function is compared before it is cast.
const ImportParams* importParamsOfContract(const Contract* kind) {
    return kind && kind->init == portImportInit ? static_cast<const ImportParams*>(kind->parameter) : nullptr;
}

ContractInstance* portImportInit(const Contract* kind, uint32_t start, uint32_t) {
    ContractInstance* c = contractInstanceNewL(LOC, sizeof(ImportContract), kind, start);
    c->base.disposeCallback = importDispose;
    c->version = IMPORT_CONTRACT_VERSION;
    // Start 5 gives end 6: one cycle to fetch the delivery.
    c->endCycle = start + 1;
    c->flags = CONTRACT_FLAG_SHOW_END;
    c->status = CONTRACT_STATUS_DELAYED;
    c->describe = importDescribe;
    c->activate = importActivate;
    c->color = importColor;
    c->expiring = importExpiring;
    c->activeUI = piActiveUI;
    c->save = importSave;
    c->load = importLoad;
    c->conclude = importConclude;
    // Zero would mean a delivery placed on an empty stock. The first tick would then find the
    // stock a full amount short and book everything as taken.
    imp(c)->baseStock = -1;
    return c;
}

void importContractCycle(void* p) {
    ImportContract* c = static_cast<ImportContract*>(p);
    const uint32_t n = scene.cycle.cycleNumber;
    if (n < c->base.startCycle) return;
    if (n == c->base.startCycle) {
        c->base.status = CONTRACT_STATUS_IN_PROGRESS;
        startDelivery(c);
        return;
    }
    // Reached in cycles after the start cycle, when the previous delivery's time is over. A
    // renewed contract passes here too and gets its new amount from the next tick.
    takeBackRest(c);
}

void importContractTick(void* p) {
    ImportContract* c = static_cast<ImportContract*>(p);
    // Skips both a delayed contract and a completed one; the latter has nothing left to count.
    if (c->base.status != CONTRACT_STATUS_IN_PROGRESS) return;
    KVRIndustry* ind = dockIndustry();
    if (!ind) return;
    const ImportParams* ip = paramsOf(&c->base);
    const uint32_t o = importOrdinal(ip);
    const int32_t dock = (int32_t)ip->dockAmount;
    int32_t S = ind->stock.amount[o];
    // First tick of a delivery, or of a renewal: the stock is remembered before the amount goes
    // in.
    if (c->baseStock == -1) {
        c->baseStock = S;
        S += dock;
        ind->stock.amount[o] = S;
    }
    // Taken so far is what should be there minus what is. With 100000 before and 2700000 placed, a
    // stock of 2300000 means 500000 taken; d is the part not yet booked.
    int32_t t = c->baseStock + dock - S;
    const int32_t d = t - c->taken;
    // If the stock rises, for instance through another import of the same resource, t falls and
    // nothing is booked back.
    if (d <= 0) return;
    if (t >= dock) {
        c->base.status = CONTRACT_STATUS_COMPLETED;
        ContractTally* tallies = scene.contracts.stats.imports;
        tallies[o].completions++;
        uint64_t sum = 0;
        // The achievement counts all resources together, so 75 completions in any mix earn it.
        for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) sum += tallies[i].completions;
        if (sum > IMPORT_COMPLETIONS_ACHIEVED) sceneEarnAchievement(KVR_ACHIEVEMENT_IMPORT_COMPLETIONS);
        // Trains may also have drawn on the older stock; the cut keeps taken in the range
        // importLoad accepts.
        t = dock;
    }
    if (petroleum(ip->resource)) scene.ss.petroleumProduced += (uint64_t)d;
    if (uint64_t* totals = importDockTotals()) totals[o] += (uint64_t)d;
    c->taken = t;
}

const ImportParams* importParamsOfCard(const Card* kind) {
    return kind && kind->activate == importCardActivate ? static_cast<const ImportParams*>(kind->parameter) : nullptr;
}

void importTablesInit(Disposable* root) {
    // Both lists must exist before they are searched, so each is built here if nothing has done so
    // yet.
    if (!allCards.all) allCardsInit(root);
    ContractRegistry* r = kvrContractRegistry();
    memset(importCardByOrdinal, 0, sizeof importCardByOrdinal);
    memset(importContractByOrdinal, 0, sizeof importContractByOrdinal);
    for (uint64_t i = 0; i < allCards.countPerType[CT_RESOURCE]; i++) {
        const Card* k = allCards.listPerType[CT_RESOURCE][i];
        // If two cards share a resource, the later one in the list wins. A resource without a card
        // stays null.
        if (const ImportParams* p = importParamsOfCard(k)) importCardByOrdinal[importOrdinal(p) & 15] = k;
    }
    const ContractCategoryKinds& cat = r->categories[CONTRACT_CATEGORY_IMPORT];
    for (uint64_t l = 0; l < cat.levelCount; l++)
        for (uint64_t i = 0; i < cat.counts[l]; i++)
            if (const ImportParams* p = importParamsOfContract(cat.levels[l][i]))
                importContractByOrdinal[importOrdinal(p) & 15] = cat.levels[l][i];
}

// Level 0 and a null canOffer: these kinds are not drawn as offers but created from their
// parameters.
#define IMPORT_KIND(name, title_, params)                                                                        \
    extern "C" const ZefVariable ZEF_DECL_##name;                                                               \
    const Contract name = {&ZEF_DECL_##name.head, title_, &spr.icons.imports[0],                                \
                           &spr.icons.resources[__builtin_ctz(params.resource)], CONTRACT_CATEGORY_IMPORT, 0, nullptr, \
                           portImportInit, &params};

IMPORT_KIND(portImportOre, "Ore Import", IMPORT_ORE)
IMPORT_KIND(portImportMetal, "Metal Import", IMPORT_METAL)
IMPORT_KIND(portImportMinerals, "Mineral Import", IMPORT_MINERALS)
IMPORT_KIND(portImportGlass, "Glass Import", IMPORT_GLASS)
IMPORT_KIND(portImportLogs, "Log Import", IMPORT_LOGS)
IMPORT_KIND(portImportLumber, "Lumber Import", IMPORT_LUMBER)
IMPORT_KIND(portImportProduce, "Produce Import", IMPORT_PRODUCE)
IMPORT_KIND(portImportFood, "Food Import", IMPORT_FOOD)
IMPORT_KIND(portImportOil, "Crude Oil Import", IMPORT_OIL)
IMPORT_KIND(portImportFuel, "Fuel Import", IMPORT_FUEL)
IMPORT_KIND(portImportSemiconductors, "Semiconductor Import", IMPORT_SEMICONDUCTORS)
IMPORT_KIND(portImportCement, "Cement Import", IMPORT_CEMENT)
IMPORT_KIND(portImportExplosives, "Explosives Import", IMPORT_EXPLOSIVES)
IMPORT_KIND(portImportGoods, "Goods Import", IMPORT_GOODS)
IMPORT_KIND(portImportWaste, "Waste Import", IMPORT_WASTE)
IMPORT_KIND(portImportPlastics, "Plastics Import", IMPORT_PLASTICS)
