/*
 * Defines the victory contracts, measures progress towards their goals and ends each one when its
 * goal is met. A kind's init calls vicNewL, which fixes the goal from the scene's victory
 * difficulty and formats the texts, so the difficulty must be set before an instance is made.
 * Activation enters victoryCheck in both the tick and cycle lists; once goalHolds is true it
 * reports the victory and disposes of the contract. The panels read the same scene and dock
 * figures on every call. Goals are kept in whole units or megawatts, while the measured figures
 * are in thousandths or watts, so each comparison scales one side.
 */
#include "contracts/VictoryContracts.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "Achievements.h"
#include "AssetCatalogues.h"
#include "Exception.h"
#include "Memory.h"
#include "Resources.h"
#include "Scene.h"
#include "StrAllocPrint.h"
#include "contracts/Contract.h"
#include "gui/Bar.h"
#include "gui/Label.h"
#include "structures/Port.h"
#include "structures/TownHall.h"

// Declared ahead of the kinds because VIC_KIND at the end takes the address of each one's head.
extern "C" const ZefVariable ZEF_DECL_vicPower, ZEF_DECL_vicTownReputation, ZEF_DECL_vicReputation,
    ZEF_DECL_vicExportMass, ZEF_DECL_vicMetal, ZEF_DECL_vicLumber, ZEF_DECL_vicGlass, ZEF_DECL_vicFood,
    ZEF_DECL_vicSemiconductors, ZEF_DECL_vicCement, ZEF_DECL_vicExplosives, ZEF_DECL_vicPlastics;

namespace {

// Valid only for instances from vicNewL, which allocates the larger struct; it relies on the
// ContractInstance lying at its start.
VictoryContractInstance* vic(ContractInstance* c) { return reinterpret_cast<VictoryContractInstance*>(c); }

// A resource kind is recognised by its init pointer, not by a flag. Any kind that uses
// vicResourceInit must therefore have a ResourceVictoryParams as its parameter, and a resource
// kind with another init would be taken for a plain one.
const ResourceVictoryParams* resourceParams(const Contract* kind) {
    return kind->init == vicResourceInit ? static_cast<const ResourceVictoryParams*>(kind->parameter) : nullptr;
}

// An ordinal of 0 or more picks one resource, and a negative one adds up all of them. Callers get
// the ordinal by counting the trailing zeros of the resource bit, so that bit must not be 0.
// Without a dock the total is 0 and no export goal can be met.
uint64_t exportTotal(int32_t ordinal) {
    const KVRPort* dock = kvrExportDock();
    if (!dock) return 0;
    if (ordinal >= 0) return dock->exportTotals[ordinal];
    uint64_t sum = 0;
    for (uint64_t t : dock->exportTotals) sum += t;
    return sum;
}

uint32_t townRate() {
    const KVRStructure* hall = scene.townHall;
    return hall && hall->industry ? kvrTownReputationRate(hall->industry) : 0;
}

// What the goal is measured against, in the goal's own unit scaled as the
// checks compare (thousandths for exports, watts for power).
bool goalHolds(ContractInstance* c) {
    const Contract* k = c->kind;
    // Widened to 64 bits before scaling: a power goal of 5000 MW is 5000000000 W, which does not
    // fit in 32. For metal at difficulty 100 the goal of 50000 is compared as 50000000
    // thousandths.
    const uint64_t G = vic(c)->goal;
    if (const ResourceVictoryParams* p = resourceParams(k))
        return exportTotal(__builtin_ctz(p->resource)) >= G * 1000;
    if (k == &vicExportMass) return exportTotal(-1) >= G * 1000;
    if (k == &vicPower) return scene.power.lastCapacity >= G * 1000000;
    if (k == &vicReputation) return scene.ss.reputation >= G;
    if (k == &vicTownReputation) return townRate() >= G;
    // A kind not listed above is never won, so a new one needs its own line here as well as in
    // victoryGoal and victoryAchievement.
    return false;
}

// Frees the strings vicNewL made. It can also meet an instance whose strings were not all made, as
// vicNewL disposes of it when formatting fails.
void vicDispose(Disposable* d) {
    VictoryContractInstance* v = reinterpret_cast<VictoryContractInstance*>(d);
    ofree(LOC, v->description);
    ofree(LOC, v->suffix);
    v->description = v->suffix = nullptr;
}

// Returns the contract's own string, not a copy, so it is valid only while the contract lives.
const char* vicDescribe(ContractInstance* c) { return vic(c)->description; }

// The same check and instance go into both lists, so either pass may find the goal met and dispose
// of the contract. Loading needs nothing extra, as progress is read from the scene and the dock.
void vicActivate(ContractInstance* c, bool) {
    instanceListAdd(&scene.tickList, &c->base, victoryCheck, 6.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.cycleList, &c->base, victoryCheck, 6.0, INSTANCE_SEQUENCE_AUTO);
}

char* printL(const char* format, ...) RUXE_PRINTF(1, 2);
// The caller owns the string returned. Running out of memory throws, so the result is never null.
char* printL(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* s = strAllocPrintA(format, args);
    // Closed before the check below, as THROW leaves the function.
    va_end(args);
    if (!s) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    return s;
}

// ---- [SECTION] panels ----

ProgressLabel* panelL(ContractComponent* component, uint64_t buffer, const Sprite* icon) {
    // The label returned has no contract yet. bindPanel must follow before any getter is called,
    // because the getters find the contract through userData.
    ProgressLabel* label = progressLabelNewL0(LOC, buffer);
    TRY {
        FINALLY(EXC_ANY, disposeV, &label->intLabel.label.component.disposable);
        label->intLabel.label.component.childAt = componentNoneAt;
        label->intLabel.label.leftIcon = ptrProp(icon);
        barAdd(&component->bar, &label->intLabel.label.component, 1.0);
    } END_TRY
    return label;
}

// Relies on bindPanel having stored the label as the property's data and the contract as the
// label's userData.
ContractInstance* panelContract(const Prop* p) {
    const ProgressLabel* label = static_cast<const ProgressLabel*>(p->data);
    return static_cast<ContractInstance*>(label->intLabel.label.component.userData);
}

uint64_t exportValue(const Prop* p, const void*) {
    ContractInstance* c = panelContract(p);
    const ResourceVictoryParams* r = resourceParams(c->kind);
    const uint64_t units = exportTotal(r ? __builtin_ctz(r->resource) : -1) / 1000;
    // Capped at the goal so that the bar does not run past its maximum. With a metal goal of 50000
    // and 61234567 thousandths exported, the bar gets 50000 while exportText still shows
    // 61234/50000.
    return units < vic(c)->goal ? units : vic(c)->goal;
}

uint64_t exportText(const Prop* p, const void*) {
    ProgressLabel* label = static_cast<ProgressLabel*>(p->data);
    ContractInstance* c = panelContract(p);
    const ResourceVictoryParams* r = resourceParams(c->kind);
    const unsigned long long units = exportTotal(r ? __builtin_ctz(r->resource) : -1) / 1000;
    if (r) snprintf(label->intLabel.buffer, label->intLabel.bufferSize, "%llu/%u", units, vic(c)->goal);
    else snprintf(label->intLabel.buffer, label->intLabel.bufferSize, "%llu/%i", units, (int)vic(c)->goal);
    return (uintptr_t)label->intLabel.buffer;
}

uint64_t powerValue(const Prop* p, const void*) {
    ContractInstance* c = panelContract(p);
    // Works in kilowatts, the unit of the maximum vicPowerUI sets: a 500 MW goal is 500000, and a
    // capacity of 250 MW fills half the bar.
    const uint64_t kw = scene.power.lastCapacity / 1000, max = (uint64_t)vic(c)->goal * 1000;
    return kw < max ? kw : max;
}

uint64_t powerText(const Prop* p, const void*) {
    ProgressLabel* label = static_cast<ProgressLabel*>(p->data);
    ContractInstance* c = panelContract(p);
    const uint64_t w = scene.power.lastCapacity;
    // The capacity picks its own unit and decimals from its size, while the goal stays in MW.
    // Unlike the bar, the text is not capped.
    snprintf(label->intLabel.buffer, label->intLabel.bufferSize, "%.*f%s/%uMW", kvrPowerUnitDecimals(w),
             (double)w / kvrPowerUnitDivisor(w), kvrPowerUnitName(w), vic(c)->goal);
    return (uintptr_t)label->intLabel.buffer;
}

// Neither this nor townValue is capped at the goal: for these two panels the label prints the
// value itself, so a cap would hide anything gained beyond it.
uint64_t reputationValue(const Prop*, const void*) { return scene.ss.reputation; }
uint64_t townValue(const Prop*, const void*) { return townRate(); }

// The label is passed as the data of both properties, which panelContract depends on. A null text
// leaves the label's own integer text in use.
void bindPanel(ProgressLabel* label, ContractInstance* c, PropGetter value, PropGetter text, int32_t max) {
    label->intLabel.label.component.userData = c;
    label->intLabel.value = Prop{0, label, value};
    label->max = intProp(max);
    if (text) label->intLabel.label.text = Prop{0, label, text};
}

void vicExportUI(ContractInstance* c, ContractComponent* component) {
    bindPanel(panelL(component, 32, &spr.icons.crate[0]), c, exportValue, exportText, (int32_t)vic(c)->goal);
}
void vicResourceUI(ContractInstance* c, ContractComponent* component) {
    bindPanel(panelL(component, 32, c->kind->resourceIcon), c, exportValue, exportText, (int32_t)vic(c)->goal);
}
void vicPowerUI(ContractInstance* c, ContractComponent* component) {
    // The maximum is a signed 32-bit number, so goals above 2147483 MW are held at INT32_MAX.
    bindPanel(panelL(component, 64, &spr.icons.electricity[0]), c, powerValue, powerText,
              (int32_t)((uint64_t)vic(c)->goal * 1000 > INT32_MAX ? INT32_MAX : vic(c)->goal * 1000));
}
// The label's own integer text: the value, then the suffix.
void vicScoreUI(ContractInstance* c, ContractComponent* component, const Sprite* icon, PropGetter value) {
    // Only for the two reputation kinds, as vicNewL makes a suffix for no other. The string
    // belongs to the contract and is freed by vicDispose, so it must not be handed to the label
    // for deletion too.
    ProgressLabel* label = progressLabelNewL(LOC, vic(c)->suffix);
    TRY {
        FINALLY(EXC_ANY, disposeV, &label->intLabel.label.component.disposable);
        label->intLabel.label.component.childAt = componentNoneAt;
        label->intLabel.label.leftIcon = ptrProp(icon);
        bindPanel(label, c, value, nullptr, (int32_t)vic(c)->goal);
        barAdd(&component->bar, &label->intLabel.label.component, 1.0);
    } END_TRY
}
void vicReputationUI(ContractInstance* c, ContractComponent* component) {
    vicScoreUI(c, component, &spr.icons.reputation[0], reputationValue);
}
void vicTownReputationUI(ContractInstance* c, ContractComponent* component) {
    vicScoreUI(c, component, &spr.icons.housing[0], townValue);
}

// ---- [SECTION] instances ----

typedef void (*VicUI)(ContractInstance*, ContractComponent*);

ContractInstance* vicNewL(const Contract* kind, VicUI ui) {
    ContractInstance* c = contractInstanceNewL(LOC, sizeof(VictoryContractInstance), kind, 0);
    // Set before the TRY, so that a failure while formatting the second string still frees the
    // first.
    c->base.disposeCallback = vicDispose;
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->base);
        VictoryContractInstance* v = vic(c);
        const uint32_t d = scene.contracts.victoryDifficulty;
        v->goal = victoryGoal(kind, d);
        const ResourceVictoryParams* r = resourceParams(kind);
        if (r)
            v->description = printL("Reach a total exported mass of %u %s", v->goal,
                                    kvrResourceByIndex(__builtin_ctz(r->resource))->displayName);
        else if (kind == &vicExportMass)
            v->description = printL("Reach a total exported mass of %u resources", v->goal);
        else if (kind == &vicPower)
            v->description = printL("Reach a power production capacity of %uMW", v->goal);
        else if (kind == &vicReputation)
            v->description = printL("Reach %u reputation", v->goal);
        else
            v->description = printL("Get the Town's end-of-cycle reputation gain up to at least %u", v->goal);
        if (kind == &vicReputation || kind == &vicTownReputation) v->suffix = printL("/%u", v->goal);
    } END_TRY
    c->status = CONTRACT_STATUS_VICTORY;
    c->describe = vicDescribe;
    c->activate = vicActivate;
    // The same builder serves the upcoming and the active view, so the panel shows live progress
    // in both.
    c->nextUI = c->activeUI = ui;
    return c;
}

}  // namespace

// The boost is 145 times the base-10 logarithm of d / 10, the divisor being the natural logarithm
// of 10. At 10 it is 0 and the goal is 15; at 100 it is 145 and the goal is 250; at 200 it is 189
// and the goal is 294.
uint32_t victoryTownReputationGoal(uint32_t d) {
    // round() rounds half away from zero.
    const double boost = round(log(d * 0.1) * 145.0 / 2.302585092994046);
    // This part stops growing at a difficulty of 100, leaving only the logarithm above that.
    const uint32_t base = (d < 100 ? d : 100) + 5;
    // Below 10 the logarithm is negative, and for 0 it is minus infinity. Dropping it keeps the
    // conversion to unsigned valid: a difficulty of 0 gives 5.
    return (uint32_t)(base + (boost > 0 ? boost : 0.0));
}

uint32_t victoryGoal(const Contract* kind, uint32_t d) {
    // Multiplied before dividing to keep the fraction: glass at 33 gives 15000 * 33 / 100 = 4950,
    // where 33 / 100 on its own would be 0. At 100 the goal is the base target itself.
    if (const ResourceVictoryParams* r = resourceParams(kind)) return r->baseTarget * d / 100;
    if (kind == &vicPower) return d * 5;
    if (kind == &vicTownReputation) return victoryTownReputationGoal(d);
    if (kind == &vicReputation) return d * 25;
    if (kind == &vicExportMass) return d * 1250;
    return 0;
}

uint32_t victoryAchievement(const Contract* kind) {
    if (const ResourceVictoryParams* r = resourceParams(kind)) return r->achievement;
    if (kind == &vicPower) return KVR_ACHIEVEMENT_VIC_POWER;
    if (kind == &vicTownReputation) return KVR_ACHIEVEMENT_VIC_TOWN_REPUTATION;
    if (kind == &vicReputation) return KVR_ACHIEVEMENT_VIC_REPUTATION;
    if (kind == &vicExportMass) return KVR_ACHIEVEMENT_VIC_EXPORT;
    return 0;
}

void victoryCheck(void* self) {
    ContractInstance* c = static_cast<ContractInstance*>(self);
    if (!goalHolds(c)) return;
    // The kind is read and the victory reported before the contract goes; c must not be used after
    // dispose.
    sceneVictoryContract(victoryAchievement(c->kind));
    dispose(&c->base);
}

// The inits differ only in the panel builder they pass on. None uses the start cycle or the
// argument, as the goal comes from the difficulty.
ContractInstance* vicExportInit(const Contract* kind, uint32_t, uint32_t) { return vicNewL(kind, vicExportUI); }
ContractInstance* vicPowerInit(const Contract* kind, uint32_t, uint32_t) { return vicNewL(kind, vicPowerUI); }
ContractInstance* vicReputationInit(const Contract* kind, uint32_t, uint32_t) {
    return vicNewL(kind, vicReputationUI);
}
ContractInstance* vicTownReputationInit(const Contract* kind, uint32_t, uint32_t) {
    return vicNewL(kind, vicTownReputationUI);
}
// This function's address is also the mark resourceParams looks for, so it must stay separate from
// the other inits.
ContractInstance* vicResourceInit(const Contract* kind, uint32_t, uint32_t) { return vicNewL(kind, vicResourceUI); }

// The shared border takes the main icon slot and the kind's own picture the resource icon slot,
// from which vicResourceUI takes its panel icon.
#define VIC_KIND(name, title_, icon_, init_, param_)                                                           \
    const Contract name = {&ZEF_DECL_##name.head, title_, &spr.icons.vicBorder[0], icon_, CONTRACT_CATEGORY_VICTORY, \
                           0, nullptr, init_, param_};
// The base is the goal in whole units at difficulty 100. The resource must be a single bit, as its
// position picks the icon here and the dock total in exportTotal.
#define VIC_RESOURCE(name, title_, achievement_, res, base_)                                  \
    static const ResourceVictoryParams name##Params = {achievement_, res, base_};            \
    VIC_KIND(name, title_, &spr.icons.resources[__builtin_ctz(res)], vicResourceInit, &name##Params)

// These four have no parameter. They are told apart by address in goalHolds, victoryGoal and
// victoryAchievement, so a copy of one of these records would not be recognised.
VIC_KIND(vicPower, "Powerhouse", &spr.icons.electricity[0], vicPowerInit, nullptr)
VIC_KIND(vicTownReputation, "Residential Region", &spr.icons.housing[0], vicTownReputationInit, nullptr)
VIC_KIND(vicReputation, "Fame & Fortune", &spr.icons.reputation[0], vicReputationInit, nullptr)
VIC_KIND(vicExportMass, "Heavy Industrial", &spr.icons.industry[0], vicExportInit, nullptr)
VIC_RESOURCE(vicMetal, "The Forge", KVR_ACHIEVEMENT_VIC_EXPORT_METAL, RES_METAL, 50000)
VIC_RESOURCE(vicLumber, "Lumberjack", KVR_ACHIEVEMENT_VIC_EXPORT_LUMBER, RES_LUMBER, 45000)
VIC_RESOURCE(vicGlass, "The Glassworks", KVR_ACHIEVEMENT_VIC_EXPORT_GLASS, RES_GLASS, 15000)
VIC_RESOURCE(vicFood, "The Pantry", KVR_ACHIEVEMENT_VIC_EXPORT_FOOD, RES_FOOD, 30000)
VIC_RESOURCE(vicSemiconductors, "The Laboratory", KVR_ACHIEVEMENT_VIC_EXPORT_SEMICONDUCTORS, RES_SEMICONDUCTORS, 3000)
VIC_RESOURCE(vicCement, "Cementmonger", KVR_ACHIEVEMENT_VIC_EXPORT_CEMENT, RES_CEMENT, 24000)
VIC_RESOURCE(vicExplosives, "The Armoury", KVR_ACHIEVEMENT_VIC_EXPORT_EXPLOSIVES, RES_EXPLOSIVES, 5000)
VIC_RESOURCE(vicPlastics, "Plastics Complex", KVR_ACHIEVEMENT_VIC_EXPORT_PLASTICS, RES_PLASTICS, 5000)
