// Contracts: the constant kind descriptor of every contract, the registry of
// all kinds built at start-up from the declaration table, the live contract
// instance with its behaviour slots, and the game's contracts object with
// its three lists (the offers for the next cycle, the active contracts and
// the victory candidates).
//
// Every cycle three offers are drawn from the object's own 48-bit
// generator; at the cycle boundary the chosen ones become active, running
// ones that reach their end cycle conclude, expire or fail (stigma), and new
// offers are drawn. Everything here changes only from the scene's tick and
// cycle lists or from command handlers, so every machine of a session draws
// and decides the same.
//
// A kind is added by declaring a reflected constant of type Contract
// (ZEF_VAR extern const Contract name;): its declaration name is what saves
// store. Loading a contract runs its kind's init again and then restores the
// saved fields, so the slots are never saved.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Disposable.h"
#include "Rand48.h"
#include "Resources.h"
#include "Stream.h"
#include "Zef.h"
#include "ds/AList.h"

struct Component;
struct ContractComponent;
struct ContractInstance;
struct Sprite;

// ---- [SECTION] kinds ----

// No zefErrVal attribute: an unknown name gives 0.
ZEF_ENUM typedef enum : uint32_t {
    CONTRACT_CATEGORY_NORMAL = 0,   // export contracts; the only category offers are drawn from
    CONTRACT_CATEGORY_IMPORT = 1,
    CONTRACT_CATEGORY_SPECIAL = 2,  // commitments, reputation contracts and "Recess"
    CONTRACT_CATEGORY_VICTORY = 3,
} ContractCategory;
ZEF_ENUM_INFO(ContractCategory);

enum : uint32_t { CONTRACT_CATEGORY_COUNT = 4 };

struct Contract {
    const ZefType* declaration;  // the kind's own declaration; its name is what saves store
    const char* title;
    const Sprite* icon;
    const Sprite* resourceIcon;
    uint32_t category;  // ContractCategory
    uint32_t level;     // 0 outside CONTRACT_CATEGORY_NORMAL
    bool (*canOffer)(const Contract* kind);  // null: always
    ContractInstance* (*init)(const Contract* kind, uint32_t startCycle, uint32_t argument);
    const void* parameter;
};

// The kinds of one category, by level, each level in declaration order.
struct ContractCategoryKinds {
    uint64_t levelCount;  // highest level + 1; 0 without kinds
    uint64_t* counts;
    const Contract*** levels;
};

struct ContractRegistry {
    Disposable disposable;  // acDispose
    uint64_t count;
    const Contract** all;  // in declaration order
    ContractCategoryKinds* categories;  // CONTRACT_CATEGORY_COUNT entries
};

// The registry, built by allContractsInit; null before.
extern ContractRegistry* contractRegistry;

// Builds the registry from the game's declaration table (every constant of
// the named type "Contract"), bound to root. Runs once; later calls return.
ZEF_FUNC ZEF_ATTR(autoload) void allContractsInit(Disposable* mainDisp);
// The registry, built over the application root first if nothing built it.
ContractRegistry* kvrContractRegistry(void);

// ---- [SECTION] instances ----

enum : uint32_t {
    CONTRACT_STATUS_IN_PROGRESS = 0,
    CONTRACT_STATUS_COMPLETED = 1,  // satisfied: concludes instead of failing
    CONTRACT_STATUS_PERMANENT = 2,
    CONTRACT_STATUS_DELAYED = 3,
    CONTRACT_STATUS_VICTORY = 4,
    CONTRACT_STATUS_COUNT = 5,

    CONTRACT_FLAG_REPEATABLE = 1,
    CONTRACT_FLAG_DEADLY = 2,    // failing it ends the game
    CONTRACT_FLAG_SHOW_END = 4,  // the component shows the end cycle
};

// The status label texts, by status.
extern const char* const CONTRACT_STATUS_TEXT[CONTRACT_STATUS_COUNT];

struct ContractInstance {
    Disposable base;  // disposing it frees it
    const Contract* kind;
    uint32_t id;  // in the scene's contract registry
    uint16_t version;  // of the kind's own variables
    uint8_t reputation;  // awarded for meeting the conditions
    uint8_t stigma;      // added when it fails
    uint32_t startCycle;
    uint32_t endCycle;  // it ends at the start of this cycle; 0 never by itself
    uint32_t flags;     // CONTRACT_FLAG_*
    uint32_t status;    // CONTRACT_STATUS_*
    uint32_t timesSatisfied;
    const char* (*describe)(ContractInstance* c);
    void (*activate)(ContractInstance* c, bool loading);
    uint32_t (*color)(ContractInstance* c);
    bool (*expiring)(ContractInstance* c);
    bool (*danger)(ContractInstance* c);
    void (*nextUI)(ContractInstance* c, ContractComponent* component);
    void (*activeUI)(ContractInstance* c, ContractComponent* component);
    void (*save)(ContractInstance* c, OutputStream* out);
    void (*load)(ContractInstance* c, InputStream* in);
    void (*conclude)(ContractInstance* c);
};

// A zeroed instance of size bytes (at least the common record) of kind,
// live as a Disposable that frees itself, with the start cycle; the
// caller's Location names an allocation failure (0x80000000).
ContractInstance* contractInstanceNewL(Location loc, size_t size, const Contract* kind, uint32_t startCycle);

// Calls the kind's init and registers the instance in the scene's contract
// registry (its id).
ContractInstance* kvrContractNew(const Contract* kind, uint32_t startCycle, uint32_t argument);
// Makes the instance active: bound to the contracts object, appended to the
// active list (it leaves it when disposed), then its activate slot.
void kvrContractAddActive(ContractInstance* c, bool loading);
// Makes the instance an offer for the next cycle.
void contractToNext(ContractInstance* c);
// The acceptance of an offer at the cycle boundary: merged into a running
// contract of its kind that ends later than it starts, else moved from next
// to active. Code 1 "Contract not in next" when it is not an offer.
void contractMoveToActive(ContractInstance* c);

// The init of "Recess": start, end start + 1, status completed.
// Its kind, dummyContract, is declared with the other special kinds.
ContractInstance* dummyContractInit(const Contract* kind, uint32_t startCycle, uint32_t argument);

// ---- [SECTION] the contracts object ----

struct ContractTally {
    uint32_t accepted, completions, units;
};

// Statistics for the score screen and the achievements: 98 words, saved raw.
struct ContractStats {
    uint32_t rerolls;
    uint32_t completedExports;  // bit = resource ordinal: exported with reputation
    ContractTally exports[KVR_RESOURCE_COUNT];  // accepted, completions, target masses booked
    ContractTally imports[KVR_RESOURCE_COUNT];  // accepted, completions, air drops
};
static_assert(sizeof(ContractStats) == 392);

enum : uint32_t {
    CONTRACTS_OFFERS = 3,
    CONTRACTS_REROLL_COST = 5,
    CONTRACTS_VICTORY_REWARD = 50,
    CONTRACTS_NO_VICTORY_CYCLE = 0xFFFFFFFFu,
};

struct Contracts {
    Disposable disposable;  // contractsDispose
    AList next;    // ContractInstance*: the offers for the next cycle, in drawing order
    AList active;  // ContractInstance*: in activation order
    uint32_t nextSelection;  // bit i: next[i] is accepted at the boundary
    uint32_t rerollCost;
    bool mandatory;
    bool contractlessExports;
    bool exportsEnabled;
    uint64_t victoryCount;
    ContractInstance** victory;  // the candidates, or null
    uint32_t chosenVictory;
    uint32_t victoryCycle;  // the cycle that activates the chosen candidate; 0 none
    uint32_t victoryActivatedCycle;  // CONTRACTS_NO_VICTORY_CYCLE: none yet
    uint32_t victoryDifficulty;  // percent
    KVRRand48 rand;
    ContractStats stats;
};

struct KVRGameConf;

// For every game when the scene is set up: empty lists, the defaults, the
// reminder in the tick list and contractsCycle in the cycle list at 7.0.
void contractsInit(Contracts* contracts);
// A new game: the setup's choices, the generator at seed + 1, the first
// offers and the victory candidates.
void contractsBegin(Contracts* contracts, const KVRGameConf* conf);
void contractsCycle(void* contracts);
void contractsReminder(void* contracts);
// Three offers for the next cycle, none of the excluded kinds.
void contractsDrawNext(Contracts* contracts, size_t excludedCount, const Contract* const* excluded);
// Replaces the offers with three of other kinds and doubles the cost (the
// command handler takes the cost).
void contractsReroll(Contracts* contracts);
// Activates the chosen victory candidate and disposes the others.
void contractsActivateVic(void);
void contractClearVic(void);
void contractsDispose(Disposable* d);

// Adds the amount of stigma shifted by the scene's stigma exponent; the
// maximum stigma reached ends the game (cause 3). Returns what was added.
uint32_t kvrContractsAddStigma(uint32_t amount);
// The default background of a contract's component.
uint32_t contractStatusColor(uint32_t status, bool blink);
uint32_t contractDefaultColor(ContractInstance* c);

// The export contracts accepted this game, summed over the sixteen resources.
uint32_t kvrContractsExportsTaken(const Contracts* contracts);
// Keeping on playing after the end: the commitments go, no offer is
// accepted by default, the victory candidates go.
void kvrContractsSandboxify(void);

// ---- [SECTION] the save section ----

enum : uint32_t {
    CONTRACTS_VERSION = 12,
    CONTRACT_RECORD_MAJOR = 5,
    // Counts a save may hold: far above what a game reaches, low enough to
    // refuse a broken count before anything is allocated.
    CONTRACTS_LOAD_MAX = 4096,
};

// "CNTR", version 12.
void contractsSave(Contracts* contracts, OutputStream* out);
void contractSave(ContractInstance* c, OutputStream* out);
// Reads every version into an object fresh from contractsInit. Returns true
// when it met the empty section of this game's first builds (tag, version
// 0, then the card section): the card section's tag has then been read.
bool contractsLoad(Contracts* contracts, InputStream* in);
ContractInstance* contractLoad(InputStream* in);
