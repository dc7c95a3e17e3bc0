// The sections of this file:
// [SECTION] the kind registry
// [SECTION] lists
// [SECTION] instances
// [SECTION] the contracts object
// [SECTION] the save section

#include "contracts/Contracts.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "DeclarationLookup.h"
#include "EventLog.h"
#include "Exception.h"
#include "KVRIO.h"
#include "KVR_ID.h"
#include "Main.h"
#include "MapGen.h"
#include "Memory.h"
#include "Scene.h"
#include "contracts/ContractTools.h"
#include "contracts/SpecialContracts.h"
#include "math/Color.h"

// Keeps the contracts of a running game, from the table of kinds they are made of to their record
// in a save. Offers are drawn with the object's own generator into next; at the start of a cycle
// contractsCycle ends the contracts that are due, moves the selected offers to active and draws
// new ones. Victory candidates wait in a separate array until one is activated. A listener on each
// listed contract takes it out of its list when it is disposed, so loops that dispose must expect
// the list to shrink. Loading must read fields in the order saving wrote them.
ContractRegistry* contractRegistry;

// Indexed by the status value, so the order of the lines must follow the status constants.
// contractLoad refuses a status at or past CONTRACT_STATUS_COUNT, which keeps loaded contracts
// inside the table.
const char* const CONTRACT_STATUS_TEXT[CONTRACT_STATUS_COUNT] = {
    "In progress",
    "Completed",
    "This contract will remain until the game ends",
    "This contract will take effect after a delay",
    "Meeting the conditions of this contract will result in victory",
};

namespace {

ContractRegistry registryStorage;

constexpr uint32_t TAG_CNTR = KVR_TAG('C', 'N', 'T', 'R');
constexpr uint32_t TAG_CARD = KVR_TAG('C', 'A', 'R', 'D');
// The least a contract record can take: a name length, the version word
// and the end cycle.
constexpr size_t RECORD_MIN_BYTES = 12;

// What each version of the section brought.
enum : uint32_t {
    SECTION_STUB = 0,           // the first builds' tag and zero (or the generator alone)
    SECTION_SELECTION_WORD = 8,  // the selection's own word; before, the version word was it
    SECTION_REROLL = 9,          // reroll cost, victory cycle, mandatory offers
    SECTION_STATISTICS = 10,     // the victory's activation cycle and the statistics
    SECTION_EXPORT_FLAGS = 11,   // exports without contracts, exports enabled
    SECTION_DIFFICULTY = 12,     // the victory difficulty
};
// A new section version does not compile until the list above has an entry for it, so the checks
// in contractsLoad cannot be forgotten when the number goes up.
static_assert((uint32_t)CONTRACTS_VERSION == (uint32_t)SECTION_DIFFICULTY);

// What each major version of a record brought.
enum : uint32_t {
    RECORD_STATUS = 1,     // the status
    RECORD_SATISFIED = 2,  // times satisfied; the last with the kinds' old names
    RECORD_START = 4,      // the start cycle
    RECORD_ID = 5,         // the identifier
};
static_assert((uint32_t)CONTRACT_RECORD_MAJOR == (uint32_t)RECORD_ID);
// The highest version word contractLoad accepts. The major is 5, so this is 0x5FFFF: every minor
// version of major 5 passes, while 0x60000 is refused.
constexpr uint32_t RECORD_WORD_LAST = CONTRACT_RECORD_MAJOR << 16 | 0xFFFF;

// The setup's bounds of the victory difficulty (percent).
constexpr uint32_t DIFFICULTY_MIN = 10, DIFFICULTY_MAX = 0xFFFF;

// The generator's three words as fields.
void writeRand(OutputStream* out, const KVRRand48& r) {
    // The low half goes first, as readU64 expects. The three words must be written and read in
    // this order, or a loaded game would draw other offers than the saved one.
    for (uint64_t v : {r.state, r.multiplier, r.addend}) {
        kvrIOWriteU(out, (uint32_t)v);
        kvrIOWriteU(out, (uint32_t)(v >> 32));
    }
}

uint64_t readU64(InputStream* in) {
    // Read in a statement of its own: inside one expression the compiler could call the two reads
    // in either order and swap the halves.
    const uint64_t low = kvrIOReadU(in);
    return low | (uint64_t)kvrIOReadU(in) << 32;
}

// ---- [SECTION] the kind registry ----

void acDispose(Disposable* d) {
    // The registry is static storage, so only the tables hanging from it are freed. Clearing the
    // fields and the global afterwards lets kvrContractRegistry build it again on the next call.
    ContractRegistry* r = reinterpret_cast<ContractRegistry*>(d);
    if (r->categories)
        for (uint32_t c = 0; c < CONTRACT_CATEGORY_COUNT; c++) {
            ContractCategoryKinds& k = r->categories[c];
            if (k.levels)
                for (uint64_t l = 0; l < k.levelCount; l++) ofree(LOC, k.levels[l]);
            ofree(LOC, k.levels);
            ofree(LOC, k.counts);
        }
    ofree(LOC, r->categories);
    ofree(LOC, r->all);
    r->categories = nullptr;
    r->all = nullptr;
    r->count = 0;
    if (contractRegistry == r) contractRegistry = nullptr;
}

// Two passes: the first finds the number of levels of each category, the second sorts the kinds
// into them. Levels may have gaps: a category with kinds at levels 0 and 3 gets levelCount 4 with
// counts of 0 at levels 1 and 2, so users must test a count before they take a remainder by it.
void buildRegistry(ContractRegistry* r) {
    r->all = reinterpret_cast<const Contract**>(kvrDeclaredConstantsL(LOC, "Contract", &r->count));
    r->categories = static_cast<ContractCategoryKinds*>(ocallocL(LOC, CONTRACT_CATEGORY_COUNT * sizeof *r->categories));
    for (uint64_t i = 0; i < r->count; i++) {
        const Contract* k = r->all[i];
        // Checked before the category is used as an index into the zeroed array of
        // CONTRACT_CATEGORY_COUNT entries.
        if (k->category >= CONTRACT_CATEGORY_COUNT)
            THROW(EXC_UNREACHABLE, "Contract %s has category %u", k->title ? k->title : "", k->category);
        ContractCategoryKinds& c = r->categories[k->category];
        // Widened to 64 bits before adding 1, so that the highest 32-bit level does not wrap to a
        // count of 0.
        if (c.levelCount < (uint64_t)k->level + 1) c.levelCount = (uint64_t)k->level + 1;
    }
    for (uint32_t cat = 0; cat < CONTRACT_CATEGORY_COUNT; cat++) {
        ContractCategoryKinds& c = r->categories[cat];
        if (!c.levelCount) continue;
        // The kinds of other categories fall past the last level.
        kvrBucketsL(LOC, r->all, r->count, c.levelCount,
                    [&](const Contract* k) { return k->category == cat ? (uint64_t)k->level : c.levelCount; },
                    &c.counts, &c.levels);
    }
}

// ---- [SECTION] lists ----

void contractRemover(Listener* key, void* source, int) {
    // The list comes from the listener's data and the contract is the source, so one function
    // serves both next and active. A contract that is missing from its list means the list and the
    // listeners no longer agree, which is an error of the game state.
    AList* list = static_cast<AList*>(key->data);
    const ptrdiff_t i = aListIndexOfV(list, source);
    if (i < 0) THROW(EXC_GAME_STATE, "Disposed contract does not exist");
    aListRemove(list, (size_t)i);
}

// The list entry and the listener belong together. If adding the listener fails, the entry is
// taken back, or the list would keep a pointer to a contract whose disposal it does not hear of.
void listAppend(Contracts* k, AList* list, ContractInstance* c) {
    aListAdd(list, ASlot{c});
    TRY {
        listenerAdd(&c->base.listeners, &k->disposable, contractRemover, list, nullptr, 0, 0);
    } CATCH(EXC_ANY) {
        aListRemove(list, list->count - 1);
        RETHROW();
    } END_TRY
}

ContractInstance* at(const AList* list, size_t i) { return static_cast<ContractInstance*>(list->slots[i].v); }

// Kinds are declared constants, so comparing pointers is enough. With n 0 the array is not touched
// and may be null.
bool excludedKind(const Contract* k, size_t n, const Contract* const* excluded) {
    for (size_t i = 0; i < n; i++)
        if (excluded[i] == k) return true;
    return false;
}

// A new offer of kind for the next cycle; a failure takes the instance with it.
void offer(const Contract* kind) {
    // The offer starts in the cycle after the current one, when contractsCycle moves it to active
    // if it is selected.
    ContractInstance* c = kvrContractNew(kind, scene.cycle.cycleNumber + 1, 0);
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->base);
        contractToNext(c);
    } END_TRY
}

const char* titleOf(const ContractInstance* c) { return c->kind && c->kind->title ? c->kind->title : ""; }

const char* recessDescribe(ContractInstance*) { return "This contract does nothing."; }

}  // namespace

// A second call does nothing. The global is set last, after the build has succeeded, so a failed
// build does not leave a half-filled registry in use.
void allContractsInit(Disposable* root) {
    if (contractRegistry) return;
    ContractRegistry* r = &registryStorage;
    memset(r, 0, sizeof *r);
    disposableInitL(LOC, &r->disposable, acDispose);
    r->disposable.name = "Contract kinds";
    TRY {
        FINALLY(EXC_ANY, disposeV, &r->disposable);
        buildRegistry(r);
        // A root that is not set up (a test without the start-up) keeps it
        // for the whole process.
        if (root && disposableIsLive(root)) bindDisposal(root, &r->disposable);
    } END_TRY
    contractRegistry = r;
}

// Builds the registry on first use, so callers need no set-up order of their own.
ContractRegistry* kvrContractRegistry(void) {
    if (!contractRegistry) allContractsInit(&mainDisp);
    return contractRegistry;
}

// ---- [SECTION] instances ----

ContractInstance* contractInstanceNewL(Location loc, size_t size, const Contract* kind, uint32_t startCycle) {
    // A kind may ask for a larger block to hold its own fields after the common ones; a smaller
    // size is raised so that the common part fits.
    if (size < sizeof(ContractInstance)) size = sizeof(ContractInstance);
    ContractInstance* c = static_cast<ContractInstance*>(ocallocL(loc, size));
    TRY {
        FINALLY(EXC_ANY, zefNewFinalizer, c);
        disposableInitL(loc, &c->base, nullptr);
    } END_TRY
    c->base.selfBlock = c;
    c->base.name = kind && kind->title ? kind->title : "Contract";
    c->kind = kind;
    c->startCycle = startCycle;
    return c;
}

// Stands in when no kind can be offered. It is completed from the start, so at its end it is
// reported as concluded and not as failed or expired. Started in cycle 5 it ends in cycle 6.
ContractInstance* dummyContractInit(const Contract* kind, uint32_t start, uint32_t) {
    ContractInstance* c = contractInstanceNewL(LOC, sizeof(ContractInstance), kind, start);
    c->endCycle = start + 1;
    c->status = CONTRACT_STATUS_COMPLETED;
    c->describe = recessDescribe;
    return c;
}


ContractInstance* kvrContractNew(const Contract* kind, uint32_t startCycle, uint32_t argument) {
    // The kind's init makes the instance, and the identifier is registered afterwards because the
    // registration needs the object. If that fails the instance is disposed, so the caller gets
    // either a registered contract or an exception.
    ContractInstance* c = kind->init(kind, startCycle, argument);
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->base);
        c->id = sceneRegisterID(&scene.contractIDs, &c->base);
    } END_TRY
    return c;
}

// Binds the contract to the contracts object, lists it and then runs its activate hook, which
// therefore finds it in active. The loading flag tells the hook whether the contract comes from a
// save or has just begun.
void kvrContractAddActive(ContractInstance* c, bool loading) {
    Contracts* k = &scene.contracts;
    bindDisposal(&k->disposable, &c->base);
    listAppend(k, &k->active, c);
    if (c->activate) c->activate(c, loading);
}

void contractToNext(ContractInstance* c) {
    Contracts* k = &scene.contracts;
    bindDisposal(&k->disposable, &c->base);
    listAppend(k, &k->next, c);
    // Told last, when the offer already stands at its index in next.
    contractsWindowOfferAdded(c);
}

// Takes an offer out of next, either into active or into a running contract of the same kind. The
// caller must not use c after the call, since in the second case it has been disposed.
void contractMoveToActive(ContractInstance* c) {
    Contracts* k = &scene.contracts;
    for (size_t i = 0; i < k->active.count; i++) {
        ContractInstance* running = at(&k->active, i);
        // Joins two contracts only when the running one lasts beyond the offer's start. If it ends
        // in cycle 12 and the offer runs from 11 to 15, the running one now ends in 15. If it ends
        // in 11, both stay separate.
        if (running->kind == c->kind && running->endCycle > c->startCycle) {
            // The running contract goes on to the offer's end instead.
            running->endCycle = c->endCycle;
            // Its listener removes it from next, so no explicit removal is needed on this path.
            dispose(&c->base);
            return;
        }
    }
    const ptrdiff_t i = aListIndexOfV(&k->next, c);
    if (i < 0) THROW(EXC_ARGUMENT, "Contract not in next");
    aListRemove(&k->next, (size_t)i);
    // The arguments must match those in listAppend. If this listener stayed, disposing the active
    // contract later would look for it in next and throw.
    listenerRemove(&c->base.listeners, &k->disposable, contractRemover, &k->next, nullptr, 0, 0);
    contractsWindowOfferTaken((size_t)i);
    listAppend(k, &k->active, c);
    if (c->activate) c->activate(c, false);
}

// ---- [SECTION] the contracts object ----

void contractsInit(Contracts* k) {
    memset(k, 0, sizeof *k);
    // Zeroed reads as live: disposed until it stands.
    k->disposable.state = DISPOSABLE_DISPOSED;
    // Each list is guarded as soon as it exists, so a failure in a later step of the set-up frees
    // those already made.
    aListInit(&k->next, CONTRACTS_OFFERS);
    TRY {
        FINALLY(EXC_ANY, [](void* p) { aListUninit(static_cast<AList*>(p)); }, &k->next);
        aListInit(&k->active, 9);
        TRY {
            FINALLY(EXC_ANY, [](void* p) { aListUninit(static_cast<AList*>(p)); }, &k->active);
            disposableInitL(LOC, &k->disposable, contractsDispose);
        } END_TRY
    } END_TRY
    k->disposable.name = "Contracts";
    k->rerollCost = CONTRACTS_REROLL_COST;
    k->mandatory = k->contractlessExports = k->exportsEnabled = true;
    k->victoryCycle = 9;
    k->victoryActivatedCycle = CONTRACTS_NO_VICTORY_CYCLE;
    k->victoryDifficulty = 100;
    // A game made without the new-game set-up draws from seed 0.
    kvrRand48Seed(&k->rand, 0);
    // The two hooks run the object from here on: contractsReminder from the tick list,
    // contractsCycle from the cycle list.
    instanceListAdd(&scene.tickList, &k->disposable, contractsReminder, 7.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.cycleList, &k->disposable, contractsCycle, 7.0, INSTANCE_SEQUENCE_AUTO);
}

// Frees the storage of the lists and the candidates' array, not the contracts in them; those are
// separate disposables bound to this object.
void contractsDispose(Disposable* d) {
    Contracts* k = reinterpret_cast<Contracts*>(d);
    aListUninit(&k->next);
    aListUninit(&k->active);
    ofree(LOC, k->victory);
    k->victory = nullptr;
    k->victoryCount = 0;
}

// Applies the new-game settings, then draws the first offers and the victory candidates. Both use
// the generator seeded here, so changing the order of the draws changes what a given seed
// produces.
void contractsBegin(Contracts* k, const KVRGameConf* conf) {
    k->mandatory = conf->mandatoryContracts != 0;
    k->contractlessExports = conf->contractlessExports != 0;
    k->exportsEnabled = conf->contractOffers != 0;
    // Cycle 0 stands for no victory conditions: the test below then holds in whatever cycle the
    // game begins, and no candidates are made.
    k->victoryCycle = conf->victoryConditions ? conf->victoryPickCycle : 0;
    k->victoryDifficulty = conf->victoryDifficulty;
    kvrRand48Seed(&k->rand, conf->seed + 1);
    contractsDrawNext(k, 0, nullptr);
    const uint32_t c = scene.cycle.cycleNumber;
    if (c >= k->victoryCycle) return;
    const ContractCategoryKinds& vic = kvrContractRegistry()->categories[CONTRACT_CATEGORY_VICTORY];
    // Only the kinds of level 0 become candidates. Without any, the function returns before the
    // remainder by victoryCount, which would divide by zero.
    const uint64_t n = vic.levelCount ? vic.counts[0] : 0;
    if (!n) return;
    k->victory = static_cast<ContractInstance**>(ocallocL(LOC, n * sizeof *k->victory));
    for (uint64_t i = 0; i < n; i++) {
        ContractInstance* v = kvrContractNew(vic.levels[0][i], 0, 0);
        TRY {
            FINALLY(EXC_ANY, disposeV, &v->base);
            bindDisposal(&k->disposable, &v->base);
        } END_TRY
        k->victory[i] = v;
        // Raised one at a time, so that after a failure halfway the count covers just the entries
        // that are filled.
        k->victoryCount = i + 1;
    }
    // A random candidate is chosen in advance, so there is something to activate when the victory
    // cycle comes and the player has chosen nothing.
    k->chosenVictory = (uint32_t)(kvrRand48Next(&k->rand) % k->victoryCount);
    if (k->victoryCycle == c + 1) {
        kvrEventLogF(&scene.eventLog, KVREVQ_ATTENTION, "You must choose your victory condition before next cycle.");
        if (scene.desktop) kvrVictoryConditionsShow();
    }
}

void contractsDrawNext(Contracts* k, size_t excludedCount, const Contract* const* excluded) {
    // No offers are made when the next cycle is the end of a limited term, or when exports are
    // switched off; next then stays as it is.
    if (scene.cycle.cycleNumber + 1 == scene.limitedTermEndCycle || !k->exportsEnabled) return;
    const ContractCategoryKinds& cat = kvrContractRegistry()->categories[CONTRACT_CATEGORY_NORMAL];
    const uint64_t N = cat.levelCount;
    for (uint32_t o = 0; o < CONTRACTS_OFFERS; o++) {
        const uint32_t c = scene.cycle.cycleNumber;
        const Contract* chosen = nullptr;
        if (N) {
            // Higher levels open up as the game goes on. With 6 levels, cycle 1 gives W 3, so the
            // search starts at level 0, 1 or 2; from cycle 4 on it can start at any of the six. W
            // limits just the start: the search may move on to higher levels.
            const uint64_t W = N < (uint64_t)c + 2 ? N : (uint64_t)c + 2;
            uint64_t level = kvrRand48Next(&k->rand) % W;
            // An empty level takes no second draw and keeps index 0, which is not used because the
            // loop tests the count first.
            uint64_t idx = cat.counts[level] ? kvrRand48Next(&k->rand) % cat.counts[level] : 0;
            uint64_t t = 0, levelsLeft = 0;
            for (;;) {
                if (cat.counts[level]) {
                    const Contract* candidate = cat.levels[level][idx];
                    // A kind without a canOffer hook can be offered at any time. A refused kind
                    // sends the search to the next index of the level, wrapping at its end.
                    if ((!candidate->canOffer || candidate->canOffer(candidate)) &&
                        !excludedKind(candidate, excludedCount, excluded)) {
                        chosen = candidate;
                        break;
                    }
                    t++;
                    if (t < cat.counts[level]) {
                        idx = (idx + 1) % cat.counts[level];
                        continue;
                    }
                }
                // The probe count goes on over the next levels, so most of
                // them are left after one refused probe.
                if (++levelsLeft >= N - 1) break;
                level = (level + 1) % N;
                idx = cat.counts[level] ? kvrRand48Next(&k->rand) % cat.counts[level] : 0;
            }
        }
        // A search that finds nothing still yields an offer, the one that does nothing, so a
        // completed draw adds CONTRACTS_OFFERS entries.
        offer(chosen ? chosen : &dummyContract);
    }
}

// Replaces the offers and doubles the price of the next reroll; contractsCycle sets the price
// back. The cost is not charged here, so the caller has to do that.
void contractsReroll(Contracts* k) {
    const Contract* kinds[32];
    size_t m = 0;
    while (k->next.count) {
        // Index 0 each time: disposing the offer removes it from next and the following one moves
        // up, so the loop ends with an empty list. The kinds outlive their instances and can still
        // be compared in the draw.
        ContractInstance* c = at(&k->next, 0);
        if (m < sizeof kinds / sizeof *kinds) kinds[m++] = c->kind;
        dispose(&c->base);
    }
    // The bits refer to positions in the old list and would otherwise select new offers the player
    // has not seen.
    k->nextSelection = 0;
    contractsDrawNext(k, m, kinds);
    // Many rerolls in one cycle stop at the top instead of wrapping to free.
    k->rerollCost = k->rerollCost > 0x7FFFFFFFu ? 0xFFFFFFFFu : k->rerollCost << 1;
}

// Drops the candidates except the chosen one, which contractsActivateVic goes on using after this
// call. Without an array it returns at once, so a repeated call is harmless.
void contractClearVic(void) {
    Contracts* k = &scene.contracts;
    if (!k->victory) return;
    for (uint64_t i = 0; i < k->victoryCount; i++)
        if (i != k->chosenVictory && k->victory[i]) dispose(&k->victory[i]->base);
    ofree(LOC, k->victory);
    k->victory = nullptr;
    k->victoryCount = 0;
    contractsVictoryWindowClear();
}

// Turns the chosen candidate into an active contract, on the player's command or from
// contractsCycle when the victory cycle arrives. Once the candidates are gone the first test makes
// it do nothing, so a victory activated early is not activated again.
void contractsActivateVic(void) {
    Contracts* k = &scene.contracts;
    if (!k->victory || k->chosenVictory >= k->victoryCount) return;
    contractsWindowCloseConfirmation();
    // Fetched before contractClearVic frees the array it stands in.
    ContractInstance* v = k->victory[k->chosenVictory];
    const uint32_t c = scene.cycle.cycleNumber;
    // The reward is for deciding early. With victory cycle 9, activating in cycle 6 pays it, while
    // the automatic activation in cycle 9 just reports the victory.
    if (c < k->victoryCycle) {
        scene.ss.reputation += CONTRACTS_VICTORY_REWARD;
        scene.ss.gainedReputation += CONTRACTS_VICTORY_REWARD;
        kvrEventLogF(&scene.eventLog, KVREVQ_REPUTATION, "Gained %u reputation from activating victory condition: %s",
                     (unsigned)CONTRACTS_VICTORY_REWARD, titleOf(v));
    } else {
        kvrEventLogF(&scene.eventLog, KVREVQ_NEUTRAL, "Victory condition is now active: %s", titleOf(v));
    }
    k->victoryActivatedCycle = c;
    contractClearVic();
    // No bindDisposal here: the candidate was bound to the contracts object when it was made or
    // loaded. It needs the list entry with its listener and then its hook.
    listAppend(k, &k->active, v);
    if (v->activate) v->activate(v, false);
}

void contractsReminder(void* p) {
    Contracts* k = static_cast<Contracts*>(p);
    if (scene.cycle.cycleNumber == 0) return;
    // Held in 64 bits so that 8 * L and 9 * L cannot overflow.
    const uint64_t L = scene.cycle.cycleLength;
    const uint32_t t = scene.cycle.cycleTicks;
    // An exact match, so the notice comes on one tick of the cycle and not on all later ones. A
    // cycle of 1000 ticks gives this notice at 800 and the one about the selection at 900.
    if (t == (uint32_t)(8 * L / 10)) {
        size_t n = 0;
        for (size_t i = 0; i < k->active.count; i++) {
            ContractInstance* c = at(&k->active, i);
            if (c->expiring && c->expiring(c)) n++;
        }
        if (n == 1) kvrEventLogF(&scene.eventLog, KVREVQ_ATTENTION, "A contract will expire soon");
        else if (n > 1) kvrEventLogF(&scene.eventLog, KVREVQ_ATTENTION, "%zu contracts will expire soon", n);
    }
    // Says nothing when contracts are optional, when there are no offers or when one is already
    // selected.
    if (t == (uint32_t)(9 * L / 10) && k->mandatory && k->next.count && k->nextSelection == 0)
        kvrEventLogF(&scene.eventLog, KVREVQ_ATTENTION, "It is time to select your next contract(s)");
}

// The order matters: the victory first, then the contracts that end, then the selected offers,
// then the new draw. The steps before the check of trainCore and the tick run on each call; the
// rest needs tick 0 of a cycle after the first.
void contractsCycle(void* p) {
    Contracts* k = static_cast<Contracts*>(p);
    const uint32_t c = scene.cycle.cycleNumber;
    k->rerollCost = CONTRACTS_REROLL_COST;
    if (k->victoryCycle == c + 1) {
        if (k->victory) {
            kvrEventLogF(&scene.eventLog, KVREVQ_ATTENTION, "You must choose your victory condition before next cycle.");
            if (scene.desktop) kvrVictoryConditionsShow();
        }
    } else if (k->victoryCycle == c) {
        contractsActivateVic();
    }
    if (!scene.trainCore || scene.cycle.cycleTicks != 0 || c == 0) return;
    // Last to first; a conclusion may take other contracts with it.
    for (size_t i = k->active.count; i > 0;) {
        i--;
        // After several removals the index may lie past the end. With 5 contracts, if handling
        // index 4 leaves 2, index 3 is out of range and the loop goes on from index 1.
        if (i >= k->active.count) {
            i = k->active.count;
            continue;
        }
        ContractInstance* a = at(&k->active, i);
        // An end cycle of 0 means the contract has no end here. Otherwise it is due in its end
        // cycle or, if that was missed, in a later one.
        if (a->endCycle == 0 || a->endCycle > c) continue;
        // A kind with its own conclude hook handles its end completely: no event is logged and
        // nothing is disposed here.
        if (a->conclude) {
            a->conclude(a);
            continue;
        }
        if (a->status == CONTRACT_STATUS_COMPLETED) {
            if ((a->flags & CONTRACT_FLAG_REPEATABLE) && a->timesSatisfied > 1)
                kvrEventLogF(&scene.eventLog, KVREVQ_CONCLUSION, "Contract was satisfied %u times: %s",
                             a->timesSatisfied, titleOf(a));
            else
                kvrEventLogF(&scene.eventLog, KVREVQ_CONCLUSION, "Contract concluded: %s", titleOf(a));
        } else if (a->stigma) {
            // The message shows the amount that was really added, which the exponent may have
            // raised above the contract's own figure.
            const uint32_t added = kvrContractsAddStigma(a->stigma);
            kvrEventLogF(&scene.eventLog, KVREVQ_STIGMA, "Stigma increased by %u due to failed contract: %s", added,
                         titleOf(a));
        } else {
            kvrEventLogF(&scene.eventLog, KVREVQ_NEUTRAL, "Contract expired: %s", titleOf(a));
        }
        // Comes after the events, which still need the contract's title; the listener takes it out
        // of active.
        dispose(&a->base);
    }
    if (k->next.count) {
        uint32_t m = k->nextSelection;
        // The selection has one bit per offer, the lowest for index 0. If nothing is selected and
        // contracts are mandatory, the player gets the second offer (mask 2), or the sole one
        // (mask 1).
        if (m == 0 && k->mandatory) m = k->next.count == 1 ? 1 : 2;
        k->nextSelection = m;
        // From last to first, so that taking an offer out does not move those still to be handled
        // away from their bits.
        for (size_t i = k->next.count; i > 0;) {
            i--;
            if (i >= k->next.count) continue;
            ContractInstance* n = at(&k->next, i);
            // Bits exist for 32 offers; the test on i also keeps the shift within the width of the
            // word. Offers that are not selected are disposed.
            if (i < 32 && (m >> i) & 1) contractMoveToActive(n);
            else dispose(&n->base);
        }
        if (k->next.count) THROW(EXC_GAME_STATE, "Lost next contract");
    }
    k->nextSelection = 0;
    contractsDrawNext(k, 0, nullptr);
}

uint32_t kvrContractsAddStigma(uint32_t amount) {
    // Each step of the exponent doubles the amount: 3 with exponent 2 adds 12. The mask keeps the
    // shift below 32, where it is defined.
    const uint32_t added = amount << (scene.stigmaExponent & 31);
    scene.ss.gainedStigma += added;
    scene.ss.stigma += added;
    // A deathStigma of 0 switches the limit off. The check of gameOver keeps a finished game from
    // being ended again.
    if (scene.ss.deathStigma && scene.ss.stigma >= scene.ss.deathStigma && !scene.ss.gameOver) sceneSetGameOver(3);
    return added;
}

uint32_t contractStatusColor(uint32_t status, bool blink) {
    static const uint32_t TABLE[4] = {0xFFD0D0A0, 0xFFB0D0C0, 0xFFC0B0A0, 0xFF707090};
    // A status past the table gets the neutral colour instead of reading beyond its end.
    const uint32_t base = status < 4 ? TABLE[status] : 0xFFC0C0C0;
    if (!blink) return base;
    // 90 frames times 4 degrees make one full wave. The weight is 0.5 at frame 0, nears 1 around
    // frame 22, is back at 0.5 at frame 45 and nears 0 around frame 67.
    const double w = 0.5 + 0.5 * sin(4.0 * (double)(scene.frames % 90) * M_PI / 180.0);
    return argbMix(TABLE[0], 0xFFD0A0A0, (float)w);
}

uint32_t contractDefaultColor(ContractInstance* c) {
    // Blinking warns of a contract still in progress that ends by the next cycle and would bring
    // stigma if it failed.
    const bool blink = c->status == CONTRACT_STATUS_IN_PROGRESS && c->endCycle <= scene.cycle.cycleNumber + 1 &&
                       c->stigma != 0;
    return contractStatusColor(c->status, blink);
}

uint32_t kvrContractsExportsTaken(const Contracts* k) {
    uint32_t n = 0;
    for (const ContractTally& t : k->stats.exports) n += t.accepted;
    return n;
}

void kvrContractsSandboxify(void) {
    Contracts* k = &scene.contracts;
    static const char* const COMMITMENTS[] = {"houseBuildingContract", "petroleumLimitContract", "timeLimitContract"};
    for (size_t i = k->active.count; i > 0;) {
        i--;
        if (i >= k->active.count) {
            i = k->active.count;
            continue;
        }
        ContractInstance* a = at(&k->active, i);
        // Compared by the name of the declared constant, not by the title the player sees. A
        // contract without a declaration gets the empty name and is kept.
        const char* name = a->kind && a->kind->declaration ? a->kind->declaration->name : "";
        for (const char* commitment : COMMITMENTS)
            if (strcmp(name, commitment) == 0) {
                dispose(&a->base);
                // The contract has just been disposed, so its remaining comparisons are skipped.
                break;
            }
    }
    // From now on a cycle without a selection takes none of the offers, and the reminder to select
    // stays silent.
    k->mandatory = false;
    contractClearVic();
}

// ---- [SECTION] the save section ----

void contractSave(ContractInstance* c, OutputStream* out) {
    // The kind is stored by its declared name, and contractLoad finds it again by that name.
    // Renaming a contract constant therefore breaks existing saves unless the old name is mapped.
    kvrIOWriteStr(out, c->kind->declaration->name);
    // The format of the record is in the upper half and the kind's own version in the lower: major
    // 5 with version 1 gives 0x50001.
    kvrIOWriteU(out, (CONTRACT_RECORD_MAJOR << 16) + c->version);
    kvrIOWriteU(out, c->id);
    kvrIOWriteU(out, c->startCycle);
    kvrIOWriteU(out, c->endCycle);
    kvrIOWriteU(out, c->status);
    kvrIOWriteU(out, c->timesSatisfied);
    // The kind's own data comes last, where contractLoad calls the matching load hook.
    if (c->save) c->save(c, out);
}

void contractsSave(Contracts* k, OutputStream* out) {
    kvrIOWriteU(out, TAG_CNTR);
    kvrIOWriteU(out, CONTRACTS_VERSION);
    kvrIOWriteU(out, k->nextSelection);
    kvrIOWriteU(out, k->victoryDifficulty);
    writeRand(out, k->rand);
    // Active contracts go before the offers. The offers keep their order, because the bits of
    // nextSelection refer to it.
    for (AList* list : {&k->active, &k->next}) {
        kvrIOWriteU(out, (uint32_t)list->count);
        for (size_t i = 0; i < list->count; i++) contractSave(at(list, i), out);
    }
    kvrIOWriteU(out, k->rerollCost);
    kvrIOWriteU(out, k->victoryCycle);
    kvrIOWriteU(out, k->mandatory ? 1 : 0);
    kvrIOWriteU(out, k->contractlessExports ? 1 : 0);
    kvrIOWriteU(out, k->exportsEnabled ? 1 : 0);
    kvrIOWriteU(out, k->chosenVictory);
    kvrIOWriteU(out, (uint32_t)k->victoryCount);
    for (uint64_t i = 0; i < k->victoryCount; i++) contractSave(k->victory[i], out);
    kvrIOWriteU(out, k->victoryActivatedCycle);
    // The statistics are written as plain 32-bit words, so adding or moving a field changes the
    // format and needs a new section version.
    const uint32_t* words = reinterpret_cast<const uint32_t*>(&k->stats);
    for (size_t i = 0; i < sizeof k->stats / 4; i++) kvrIOWriteU(out, words[i]);
}

namespace {

// The kinds very old saves named before the export kinds had their names.
const char* oldName(const char* name) {
    static const char* const TABLE[][2] = {
        {"metal1", "exportMetal1"},   {"metal2", "exportMetal2"},   {"metal3", "exportMetal2"},
        {"metal4", "exportMetal2"},   {"lumber1", "exportLumber1"}, {"lumber2", "exportLumber2"},
        {"lumber3", "exportLumber2"}, {"lumber4", "exportLumber2"}, {"fuel1", "exportFuel1"},
        {"fuel2", "exportFuel2"},     {"fuel3", "exportFuel2"},     {"fuel4", "exportFuel2"},
    };
    // Several old names can lead to one kind: metal2, metal3 and metal4 all become exportMetal2. A
    // name not in the table is returned as it came.
    for (const auto& row : TABLE)
        if (strcmp(name, row[0]) == 0) return row[1];
    return name;
}

// The throw runs the record's finalizers, which free the name, before it
// formats its message: the message takes a copy.
const Contract* kindNamedL(const char* name) {
    char shown[128];
    snprintf(shown, sizeof shown, "%s", name);
    const ZefType* d = kvrDeclarationLookup(name);
    if (!d) THROW(EXC_FORMAT, "Contract variable %s does not exist", shown);
    if (d->kind != ZEF_KIND_VARIABLE) THROW(EXC_FORMAT, "Contract variable %s is not a variable", shown);
    const Contract* kind = static_cast<const Contract*>(kvrDeclaredConstant(d, "Contract"));
    if (!kind) THROW(EXC_FORMAT, "%s is not a contract variable", shown);
    return kind;
}

uint32_t recordCountL(InputStream* in, const char* place) {
    const uint32_t n = kvrIOReadCount(in, place, RECORD_MIN_BYTES);
    if (n > CONTRACTS_LOAD_MAX) THROW(EXC_FORMAT, "Too many %s: %u", place, n);
    return n;
}

}  // namespace

// Rebuilds one contract through its kind's init, then overwrites the fields the record's major
// version has; the others keep what init gave them. While the kind's load hook runs, c->version
// holds the version from the file, so the hook can tell older data apart. Afterwards the kind's
// own version is put back, and the next save writes that one. If reading fails after init, the
// instance is disposed.
ContractInstance* contractLoad(InputStream* in) {
    char* name = kvrIOReadStr(in);
    ContractInstance* c = nullptr;
    TRY {
        FINALLY(0, [](void* p) { ofree(LOC, p); }, name);
        const uint32_t word = kvrIOReadU(in);
        const uint32_t major = word >> 16;
        if (word > RECORD_WORD_LAST) THROW(EXC_FORMAT, "Unsupported format version %u", major);
        const Contract* kind = kindNamedL(major <= RECORD_SATISFIED ? oldName(name) : name);
        uint32_t id = 0, start = 0;
        if (major == RECORD_ID) {
            id = kvrIOReadU(in);
            // Commands and saves name the contract by it: refused before it
            // could shadow or drop another object's entry.
            if (id == 0 || id == 0xFFFFFFFFu) THROW(EXC_FORMAT, "Bad contract identifier %#x", id);
            const uint64_t key = id;
            if (lhMapContains(&scene.contractIDs.objects, &key)) THROW(EXC_FORMAT, "Duplicate contract identifier %u", id);
            start = kvrIOReadU(in);
        } else if (major == RECORD_START) {
            start = kvrIOReadU(in);
        }
        c = kind->init(kind, start, 0);
        TRY {
            FINALLY(EXC_ANY, disposeV, &c->base);
            if (major == RECORD_ID) {
                sceneRegisterStoredID(&scene.contractIDs, &c->base, id);
                c->id = id;
                // Later contracts get numbers after the stored one: 41 leads to 42. After
                // 0xFFFFFFFE counting goes on at 1, since 0xFFFFFFFF and 0 are refused as
                // identifiers.
                scene.contractIDs.nextID = id >= 0xFFFFFFFEu ? 1 : id + 1;
            } else {
                // Records from before major 5 carry no identifier, so the contract gets a fresh
                // one.
                c->id = sceneRegisterID(&scene.contractIDs, &c->base);
            }
            const uint16_t kept = c->version;
            c->version = (uint16_t)(word & 0xFFFF);
            c->endCycle = kvrIOReadU(in);
            if (major >= RECORD_STATUS) c->status = kvrIOReadU(in);
            // The status picks the component's label and icon.
            if (c->status >= CONTRACT_STATUS_COUNT) THROW(EXC_FORMAT, "Bad contract status %u", c->status);
            if (major >= RECORD_SATISFIED) c->timesSatisfied = kvrIOReadU(in);
            if (c->load) c->load(c, in);
            c->version = kept;
        } END_TRY
    } END_TRY
    return c;
}

// Fills a freshly set-up object; fields an older section lacks keep their values from
// contractsInit. Returns true if the tag of the card section has already been read, so the caller
// must not expect it again, and false otherwise.
bool contractsLoad(Contracts* k, InputStream* in) {
    if (k->next.count || k->active.count || k->victoryCount)
        THROW(EXC_ARGUMENT, "contractsLoad called on non-empty contracts object (%zu %zu %zu)", k->next.count,
              k->active.count, (size_t)k->victoryCount);
    kvrIOExpectU(in, "Contracts", TAG_CNTR);
    const uint32_t w = kvrIOReadU(in);
    if (w > CONTRACTS_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", w);
    uint64_t rand[3];
    if (w == SECTION_STUB) {
        // This game's first builds wrote the section as its tag and a zero,
        // right before the card section; the old format holds the generator.
        const uint32_t low = kvrIOReadU(in);
        if (low == TAG_CARD) return true;
        rand[0] = low | (uint64_t)kvrIOReadU(in) << 32;
        for (int i = 1; i < 3; i++) rand[i] = readU64(in);
    }
    if (w < SECTION_SELECTION_WORD) {
        // In these sections the version word is the selection mask itself. A word of 5 means that
        // the offers at index 0 and 2 were selected.
        k->nextSelection = w;
    } else {
        k->nextSelection = kvrIOReadU(in);
        if (w >= SECTION_DIFFICULTY) k->victoryDifficulty = kvrIOReadU(in);
    }
    if (w != SECTION_STUB)
        for (uint64_t& r : rand) r = readU64(in);
    k->rand = KVRRand48{rand[0], rand[1], rand[2]};
    for (uint32_t n = recordCountL(in, "active contracts"); n > 0; n--) {
        ContractInstance* c = contractLoad(in);
        TRY {
            FINALLY(EXC_ANY, disposeV, &c->base);
            kvrContractAddActive(c, true);
        } END_TRY
    }
    for (uint32_t n = recordCountL(in, "next contracts"); n > 0; n--) {
        ContractInstance* c = contractLoad(in);
        TRY {
            FINALLY(EXC_ANY, disposeV, &c->base);
            contractToNext(c);
        } END_TRY
    }
    // The oldest sections end after the offers, so nothing more may be read from the stream.
    if (w < SECTION_SELECTION_WORD) return false;
    if (w >= SECTION_REROLL) {
        k->rerollCost = kvrIOReadU(in);
        k->victoryCycle = kvrIOReadU(in);
        k->mandatory = kvrIOReadU(in) != 0;
    }
    if (w >= SECTION_EXPORT_FLAGS) {
        k->contractlessExports = kvrIOReadU(in) != 0;
        k->exportsEnabled = kvrIOReadU(in) != 0;
    }
    k->chosenVictory = kvrIOReadU(in);
    const uint32_t n = recordCountL(in, "victory contracts");
    // An index past the candidates would pick a block beyond them.
    if (n && k->chosenVictory >= n) THROW(EXC_FORMAT, "Bad chosen victory %u of %u", k->chosenVictory, n);
    if (n) {
        k->victory = static_cast<ContractInstance**>(ocallocL(LOC, (size_t)n * sizeof *k->victory));
        for (uint32_t i = 0; i < n; i++) {
            ContractInstance* v = contractLoad(in);
            TRY {
                FINALLY(EXC_ANY, disposeV, &v->base);
                bindDisposal(&k->disposable, &v->base);
            } END_TRY
            k->victory[i] = v;
            // Follows the filled entries, so a record that fails to load leaves a count that
            // matches the array.
            k->victoryCount = i + 1;
        }
    }
    // The victory goals are scaled by it (0 would win at the first check);
    // a game without victory conditions (a tutorial) holds the setup's 0.
    bool victories = k->victoryCycle != 0 || k->victoryCount != 0;
    // An activated victory has left the candidates and stands among the active contracts, so those
    // count as well.
    for (size_t i = 0; i < k->active.count; i++) victories |= at(&k->active, i)->kind->category == CONTRACT_CATEGORY_VICTORY;
    if (victories && (k->victoryDifficulty < DIFFICULTY_MIN || k->victoryDifficulty > DIFFICULTY_MAX))
        THROW(EXC_FORMAT, "Bad victory difficulty %u", k->victoryDifficulty);
    if (w >= SECTION_STATISTICS) {
        k->victoryActivatedCycle = kvrIOReadU(in);
        // Words, as written.
        uint32_t words[sizeof k->stats / 4];
        // Reads as many words as contractsSave writes, in the same order, and copies them over the
        // statistics in one piece.
        for (uint32_t& word : words) word = kvrIOReadU(in);
        memcpy(&k->stats, words, sizeof k->stats);
    }
    return false;
}
