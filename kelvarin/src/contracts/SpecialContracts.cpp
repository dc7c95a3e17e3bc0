/*
 * Builds the player's whole-game commitments and defines the kind records for them, Recess and the
 * reputation contracts. Each init here fills an instance's slots with the functions above it. The
 * activate slot, where one is set, enters a check in the scene's cycle or tick list or sets a
 * scene field; the checks charge stigma and move their own thresholds on. Descriptions and panels
 * read the same instance and scene fields, so they show the thresholds as moved. Housing Target
 * saves its numbers, while the Net Zero Pledge works its thresholds out again from the petroleum
 * produced when a load activates it.
 */
#include "contracts/SpecialContracts.h"

#include <stdio.h>

#include <algorithm>

#include "Achievements.h"
#include "AssetCatalogues.h"
#include "EventLog.h"
#include "Exception.h"
#include "KVRIO.h"
#include "Memory.h"
#include "Scene.h"
#include "StrAllocPrint.h"
#include "cards/ReputationCards.h"
#include "contracts/Contract.h"
#include "gui/Label.h"
#include "structures/House.h"
#include "structures/TownHall.h"


// Both the town hall and its industry may be null, and either case counts as 0 houses, so a
// running Housing Target with a target above 0 is then missed.
uint32_t kvrContractsHouseCount(void) {
    const KVRStructure* hall = scene.townHall;
    return hall && hall->industry ? (uint32_t)kvrTownCounter(hall->industry, KVR_HOUSE_COUNT) : 0;
}

// The comparison comes first because the subtraction is unsigned: 5000000 gives 4500000, while
// 300000 would wrap to a huge threshold that is never reached.
uint64_t petroleumWarningOf(uint64_t limit) {
    return limit > NET_ZERO_WARNING_GAP ? limit - NET_ZERO_WARNING_GAP : 0;
}

namespace {

// These casts take the untyped pointer from a list entry or a label as well as a ContractInstance,
// which works because base is the first member of both structs. Use them only on instances whose
// init allocated the larger struct.
HousingContract* housing(void* c) { return static_cast<HousingContract*>(c); }
PetroleumLimitContract* pledge(void* c) { return static_cast<PetroleumLimitContract*>(c); }

// A panel label at the foot of a contract's component: the icon, a text of
// its own buffer from text (data: the label; userData: the contract).
IntLabel* panelL(ContractComponent* cc, const Sprite* icon, PropGetter text) {
    // The caller gets a live label, so the cleanup in the TRY is for the failure path alone. The
    // contract and the text getter are both in place before the label joins the bar, since the
    // getter reaches the contract through userData.
    IntLabel* l = intLabelNewL0(LOC, 48);
    TRY {
        FINALLY(EXC_ANY, disposeV, &l->label.component.disposable);
        l->label.component.childAt = componentNoneAt;
        l->label.component.userData = cc->contract;
        l->label.leftIcon = ptrProp(icon);
        l->label.leftIconGap = 2;
        l->label.text = Prop{0, l, text};
        barAdd(&cc->bar, &l->label.component, 1.0);
    } END_TRY
    return l;
}

IntLabel* labelOf(const Prop* p) { return static_cast<IntLabel*>(p->data); }

// ---- [SECTION] Housing Target ----

const char* hbcDescribe(ContractInstance* c) {
    // The text is static and shared by all calls: use or copy the result before describing another
    // Housing Target. The same holds for the other describe functions here.
    static char text[128];
    const HousingContract* h = housing(c);
    const char* word = h->target == 1 ? "house" : "houses";
    // The wording switches one cycle before startCycle, because the boundary into that cycle is
    // the first one measured. With a start of 10, cycle 8 still reads "before Cycle 10" and cycle
    // 9 reads "this cycle".
    if (scene.cycle.cycleNumber + 1 < c->startCycle)
        snprintf(text, sizeof text, "Grow the Town to at least %u %s before Cycle %u, then increasing by %u every cycle.",
                 h->target, word, c->startCycle, h->increment);
    else
        snprintf(text, sizeof text, "Grow the Town to at least %u %s this cycle. The target will increase by %u every cycle.",
                 h->target, word, h->increment);
    return text;
}

// A loaded contract is entered in the list just like a new one, so the loading flag is not needed;
// its progress comes back through hbcLoad.
void hbcActivate(ContractInstance* c, bool) {
    instanceListAdd(&scene.cycleList, &c->base, hbcCycleCheck, 4.0, INSTANCE_SEQUENCE_AUTO);
}

// Stays false while no penalty can fall at the next boundary, even if the town is short of houses.
// It uses the same cycle test as hbcDescribe and hbcColor, so change the three together.
bool hbcDanger(ContractInstance* c) {
    return scene.cycle.cycleNumber + 1 >= c->startCycle && kvrContractsHouseCount() < housing(c)->target;
}

// A met target gets the completed colour for display only; the status stays permanent, as the
// target grows again at the next check.
uint32_t hbcColor(ContractInstance* c) {
    const bool met = kvrContractsHouseCount() >= housing(c)->target;
    return contractStatusColor(met ? CONTRACT_STATUS_COMPLETED : CONTRACT_STATUS_IN_PROGRESS,
                               !met && scene.cycle.cycleNumber + 1 >= c->startCycle);
}

uint64_t hbcPanelText(const Prop* p, const void*) {
    IntLabel* l = labelOf(p);
    snprintf(l->buffer, l->bufferSize, "%u/%u", kvrContractsHouseCount(),
             housing(l->label.component.userData)->target);
    return (uintptr_t)l->buffer;
}

void hbcActiveUI(ContractInstance*, ContractComponent* cc) { panelL(cc, &spr.icons.housing[0], hbcPanelText); }

// The target has to be saved because hbcCycleCheck raises it. hbcLoad reads the two values back in
// this same order.
void hbcSave(ContractInstance* c, OutputStream* out) {
    kvrIOWriteU(out, housing(c)->target);
    kvrIOWriteU(out, housing(c)->increment);
}

void hbcLoad(ContractInstance* c, InputStream* in) {
    housing(c)->target = kvrIOReadU(in);
    housing(c)->increment = kvrIOReadU(in);
}

// ---- [SECTION] Net Zero Pledge ----

const char* plDescribe(ContractInstance* c) {
    // The limit shown is the next threshold and not the setup's figure: a default pledge reads
    // 5000, then 10000 once it has been broken.
    static char text[128];
    snprintf(text, sizeof text, "Extract and import no more than a sum total of %llu petroleum.",
             (unsigned long long)(pledge(c)->limit / 1000));
    return text;
}

// The steps of step that take from past P (the first step past it when
// inclusive is set, else the first at or past it); saturating.
uint64_t stepsPast(uint64_t from, uint64_t P, uint32_t step, bool inclusive) {
    // Needs a step above 0, as it divides by it. With step 5000000 and from 5000000, a P of
    // 10000000 gives 1 when not inclusive (landing on P is enough) and 2 when inclusive (it must
    // land beyond P). A P of 10000001 gives 2 either way.
    if (from > P || (!inclusive && from == P)) return 0;
    return (P - from) / step + (inclusive || (P - from) % step ? 1 : 0);
}

// A threshold that no longer fits becomes UINT64_MAX. Wrapping round instead would leave it below
// P and charge the same petroleum again.
uint64_t stepAhead(uint64_t from, uint64_t steps, uint32_t step) {
    uint64_t by = 0;
    if (__builtin_mul_overflow(steps, (uint64_t)step, &by) || __builtin_add_overflow(from, by, &by))
        return UINT64_MAX;
    return by;
}

// A new pledge keeps the thresholds plInit gave it. On loading they are moved on silently: with a
// limit of 5000000 and 12000000 produced, the limit becomes 15000000 and the warning goes from
// 4500000 to 14500000. The inclusive flags must match those in plTickCheck, or a load at an exact
// threshold would repeat or lose an entry.
void plActivate(ContractInstance* c, bool loading) {
    PetroleumLimitContract* pl = pledge(c);
    if (loading) {
        // The thresholds are not saved: past what was produced already,
        // without penalties or warnings.
        const uint64_t P = scene.ss.petroleumProduced;
        if (pl->step) {
            pl->limit = stepAhead(pl->limit, stepsPast(pl->limit, P, pl->step, false), pl->step);
            pl->warning = stepAhead(pl->warning, stepsPast(pl->warning, P, pl->step, true), pl->step);
        }
    }
    instanceListAdd(&scene.tickList, &c->base, plTickCheck, 4.0, INSTANCE_SEQUENCE_AUTO);
}

// Both amounts are cut to whole units, and the right-hand one moves with the limit: 5200000
// produced under the default pledge shows as 5200/10000.
uint64_t plPanelText(const Prop* p, const void*) {
    IntLabel* l = labelOf(p);
    snprintf(l->buffer, l->bufferSize, "%llu/%llu", (unsigned long long)(scene.ss.petroleumProduced / 1000),
             (unsigned long long)(pledge(l->label.component.userData)->limit / 1000));
    return (uintptr_t)l->buffer;
}

void plActiveUI(ContractInstance*, ContractComponent* cc) { panelL(cc, &spr.icons.resources[8], plPanelText); }

// ---- [SECTION] Limited Term ----

const char* tlDescribe(ContractInstance* c) {
    static char text[128];
    snprintf(text, sizeof text, "The game ends at the start of cycle %u. Achieve a victory condition before this.",
             c->endCycle);
    return text;
}

// Enters no check in the tick or cycle list; the end cycle is handed to the scene, and the ending
// itself is in the conclude slot. It runs the same for a new and a loaded game.
void tlActivate(ContractInstance* c, bool) { scene.limitedTermEndCycle = (uint16_t)c->endCycle; }

// Signals danger from one cycle before the end: with an end cycle of 20, from cycle 19 on.
uint32_t tlColor(ContractInstance* c) {
    return contractStatusColor(CONTRACT_STATUS_PERMANENT, scene.cycle.cycleNumber + 1 >= c->endCycle);
}

// The contract is disposed of last, and nothing may use c after that.
void tlConclude(ContractInstance* c) {
    sceneEarnAchievement(KVR_ACHIEVEMENT_TIME_LIMIT);
    sceneSetGameOver(4);
    dispose(&c->base);
}

// ---- [SECTION] Accountability ----

const char* dsDescribe(ContractInstance*) {
    static char text[128];
    snprintf(text, sizeof text, "Stay below %i stigma", (int)scene.ss.deathStigma);
    return text;
}

void dsActiveUI(ContractInstance*, ContractComponent* cc) {
    // The limit is formatted once, when the panel is built, while the stigma before it is read
    // through a pointer to the scene and so stays current.
    char* suffix = strAllocPrint(" / %i", (int)scene.ss.deathStigma);
    if (!suffix) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    // Ownership of the suffix changes hands here. Until the label exists a failure must free the
    // string directly; after delOnDispose, disposing of the label does it, so the second TRY must
    // not free it as well.
    IntLabel* l = nullptr;
    TRY {
        FINALLY(EXC_ANY, [](void* p) { ofree(LOC, p); }, suffix);
        l = intLabelNewLExt(LOC, "", suffix);
    } END_TRY
    // The suffix is the label's and goes with it.
    delOnDispose(&l->label.component.disposable, suffix);
    TRY {
        FINALLY(EXC_ANY, disposeV, &l->label.component.disposable);
        l->label.component.childAt = componentNoneAt;
        l->value = uintPtrProp(&scene.ss.stigma);
        l->label.leftIcon = ptrProp(&spr.icons.reputation[1]);
        l->label.leftIconGap = 2;
        barAdd(&cc->bar, &l->label.component, 1.0);
    } END_TRY
}

}  // namespace

// ---- [SECTION] the checks and inits ----

void hbcCycleCheck(void* p) {
    // Handles three phases by cycle number. With a start of 10, the check at 9 only posts the
    // news, earlier ones do nothing, and from 10 on each one compares the houses with the target.
    HousingContract* h = housing(p);
    const uint32_t c = scene.cycle.cycleNumber;
    if (h->base.startCycle == c + 1) kvrEventLogF(&scene.eventLog, KVREVQ_NEWS, "Housing Target is now active");
    if (c < h->base.startCycle) return;
    if (kvrContractsHouseCount() < h->target) {
        // The log quotes the amount the call returns and not the amount asked for.
        const uint32_t added = kvrContractsAddStigma(h->base.stigma);
        kvrEventLogF(&scene.eventLog, KVREVQ_STIGMA, "Stigma increased by %u due to missing your Housing Target", added);
    }
    // Grows whether the target was met or missed, but not before the start cycle. With the
    // defaults and a start of 10, the checks at 10, 11 and 12 ask for 3, 12 and 21 houses.
    h->target += h->increment;
}

// Moves each threshold past the petroleum produced as it reports it, so a crossing counts once
// however many ticks follow. Warnings go first, so a jump over both thresholds logs the warning
// ahead of the penalty.
void plTickCheck(void* p) {
    PetroleumLimitContract* pl = pledge(p);
    const uint64_t P = scene.ss.petroleumProduced;
    // A step of 0 (a limit the setup never allows) would never pass P.
    if (!pl->step) return;
    // Inclusive, so reaching the warning amount exactly already warns. The limit below is not:
    // 5000000 produced is still within a limit of 5000000, and 5000001 breaks it.
    const uint64_t warnings = stepsPast(pl->warning, P, pl->step, true);
    pl->warning = stepAhead(pl->warning, warnings, pl->step);
    // Only the log entries are capped; the threshold has already moved on by the full number of
    // warnings.
    for (uint64_t i = 0; i < warnings && i < NET_ZERO_NAMED_STEPS; i++)
        kvrEventLogF(&scene.eventLog, KVREVQ_ANGRY, "You are about to break your Net Zero Pledge");
    const uint64_t penalties = stepsPast(pl->limit, P, pl->step, false);
    pl->limit = stepAhead(pl->limit, penalties, pl->step);
    // Added in 64 bits and then capped, so a huge jump cannot wrap the counter.
    pl->base.timesSatisfied = (uint32_t)std::min<uint64_t>((uint64_t)pl->base.timesSatisfied + penalties, UINT32_MAX);
    // Each penalty is its own entry; past a few in one jump the rest are
    // taken at once.
    for (uint64_t i = 0; i < penalties; i++) {
        uint32_t stigma = pl->base.stigma;
        // The last named entry carries all that remain. For 20 penalties of 1 stigma, seven
        // entries charge 1 each and the eighth charges 20 - 7 = 13, which makes 20. With exactly 8
        // penalties it charges just its own.
        if (i + 1 == NET_ZERO_NAMED_STEPS && penalties > NET_ZERO_NAMED_STEPS)
            stigma = (uint32_t)std::min<uint64_t>((penalties - i) * stigma, UINT32_MAX);
        const uint32_t added = kvrContractsAddStigma(stigma);
        kvrEventLogF(&scene.eventLog, KVREVQ_STIGMA, "Stigma increased by %u due to breaking your Net Zero Pledge", added);
        // Bounds the loop, as penalties may be very large; the entry just made has covered the
        // rest.
        if (i + 1 == NET_ZERO_NAMED_STEPS) break;
    }
}

ContractInstance* hbcInit(const Contract* kind, uint32_t start, uint32_t) {
    ContractInstance* c = contractInstanceNewL(LOC, sizeof(HousingContract), kind, start);
    c->status = CONTRACT_STATUS_PERMANENT;
    c->stigma = 1;
    c->flags = CONTRACT_FLAG_REPEATABLE;
    c->describe = hbcDescribe;
    c->activate = hbcActivate;
    c->color = hbcColor;
    c->danger = hbcDanger;
    c->activeUI = hbcActiveUI;
    c->save = hbcSave;
    c->load = hbcLoad;
    // Starting values only: hbcLoad overwrites both.
    housing(c)->target = HOUSING_DEFAULT_TARGET;
    housing(c)->increment = HOUSING_DEFAULT_INCREMENT;
    return c;
}

// Sets no save or load slot, which is why plActivate has to restore the thresholds.
ContractInstance* plInit(const Contract* kind, uint32_t start, uint32_t) {
    ContractInstance* c = contractInstanceNewL(LOC, sizeof(PetroleumLimitContract), kind, start);
    c->status = CONTRACT_STATUS_PERMANENT;
    c->stigma = 1;
    c->flags = CONTRACT_FLAG_REPEATABLE;
    c->describe = plDescribe;
    c->activate = plActivate;
    c->activeUI = plActiveUI;
    PetroleumLimitContract* pl = pledge(c);
    const uint32_t limit = start ? start : NET_ZERO_DEFAULT_LIMIT;
    pl->limit = limit;
    // The step equals the limit, so the thresholds fall on its multiples: 5000000, 10000000,
    // 15000000.
    pl->step = limit;
    // A limit of 500000 or less puts the warning at 0, so in a new game the first check warns at
    // once, even with nothing produced.
    pl->warning = petroleumWarningOf(limit);
    return c;
}

ContractInstance* tlInit(const Contract* kind, uint32_t start, uint32_t) {
    ContractInstance* c = contractInstanceNewL(LOC, sizeof(ContractInstance), kind, start);
    c->status = CONTRACT_STATUS_PERMANENT;
    // The start argument serves as the end cycle here, and tlDescribe, tlColor and tlActivate all
    // read it from endCycle.
    c->endCycle = start;
    c->flags = CONTRACT_FLAG_DEADLY | CONTRACT_FLAG_SHOW_END;
    c->describe = tlDescribe;
    c->activate = tlActivate;
    c->color = tlColor;
    c->conclude = tlConclude;
    return c;
}

// Ignores the start and passes 0 on. It fills only display slots, as both functions take the
// threshold from the scene and not from the instance.
ContractInstance* dsInit(const Contract* kind, uint32_t, uint32_t) {
    ContractInstance* c = contractInstanceNewL(LOC, sizeof(ContractInstance), kind, 0);
    c->status = CONTRACT_STATUS_PERMANENT;
    c->flags = CONTRACT_FLAG_DEADLY;
    c->describe = dsDescribe;
    c->activeUI = dsActiveUI;
    return c;
}

// ---- [SECTION] kinds ----

#define SPECIAL_KIND(name, title_, icon_, resourceIcon_, init_)                                                    \
    extern "C" const ZefVariable ZEF_DECL_##name;                                                                 \
    const Contract name = {&ZEF_DECL_##name.head, title_, icon_, resourceIcon_, CONTRACT_CATEGORY_SPECIAL, 0, nullptr, \
                           init_, nullptr};

// The reputation contracts' inits and the Campaign Promises mode bytes are
// the reputation cards' (cards/ReputationCards.h).
#define REPUTATION_KIND(name, icon_, init_, parameter_)                                                          \
    extern "C" const ZefVariable ZEF_DECL_##name;                                                               \
    const Contract name = {&ZEF_DECL_##name.head, "Campaign Promises", icon_, nullptr, CONTRACT_CATEGORY_SPECIAL, 0, \
                           nullptr, init_, parameter_};

extern "C" const ZefVariable ZEF_DECL_reputationUpContract;
const Contract reputationUpContract = {&ZEF_DECL_reputationUpContract.head, "Public Address",
                                       &spr.icons.reputation[0], nullptr, CONTRACT_CATEGORY_SPECIAL, 0, nullptr,
                                       reputationUpContractInit, nullptr};
// The three kinds share one init and differ only in the mode byte their parameter points to.
REPUTATION_KIND(reputationMultiplierContract0, &spr.icons.reputationMultiplier[0], reputationMultiplierContractInit,
                &REPUTATION_MODE_BYTES[0])
REPUTATION_KIND(reputationMultiplierContract1, &spr.icons.reputationMultiplier[0], reputationMultiplierContractInit,
                &REPUTATION_MODE_BYTES[1])
REPUTATION_KIND(reputationMultiplierContract2, &spr.icons.reputationMultiplier[0], reputationMultiplierContractInit,
                &REPUTATION_MODE_BYTES[2])
SPECIAL_KIND(houseBuildingContract, "Housing Target", &spr.icons.housing[0], nullptr, hbcInit)
SPECIAL_KIND(petroleumLimitContract, "Net Zero Pledge", &spr.icons.petroleumLimit[0], nullptr, plInit)
SPECIAL_KIND(timeLimitContract, "Limited Term", &spr.icons.unavailable[0], &spr.icons.hourglass[0], tlInit)
SPECIAL_KIND(deathStigmaContract, "Accountability", &spr.icons.reputation2[1], &spr.icons.death[0], dsInit)

extern "C" const ZefVariable ZEF_DECL_dummyContract;
// Both icon slots are null, so code that draws a kind has to allow for a contract without icons.
const Contract dummyContract = {&ZEF_DECL_dummyContract.head, "Recess", nullptr, nullptr, CONTRACT_CATEGORY_SPECIAL, 0,
                                nullptr, dummyContractInit, nullptr};
