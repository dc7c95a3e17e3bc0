// Reputation cards and their contracts. Campaign Promises multiplies
// reputation gains (and in its fiercer modes stigma gains) for one to three
// cycles through one of three contract kinds: while such a contract is
// active the scene's reputation and stigma exponents are raised by its
// shifts, and its end lowers them again. Public Address gives 30 reputation
// at once, or starts a contract that pays 60 after a countdown of one
// cycle's length. The contract kinds are declared with the other special
// contracts (contracts/SpecialContracts.h); their inits are here.
#pragma once

#include <stdint.h>

#include "Zef.h"
#include "cards/Cards.h"
#include "contracts/Contracts.h"

struct Component;

// Campaign Promises, by mode 0..2: cycles it lasts, stigma added at once,
// stigma shift, reputation shift.
struct ReputationMultiplierMode {
    uint8_t cycles, stigmaNow, stigmaShift, reputationShift;
};
extern const ReputationMultiplierMode REPUTATION_MULTIPLIER_MODES[3];

struct ReputationMultiplierContract {
    ContractInstance base;
    uint8_t reputationShift, stigmaShift;
    uint8_t applied;  // the shifts are in the scene's exponents
};

struct ReputationUpContract {
    ContractInstance base;
    uint32_t countdown;  // ticks left before it pays
};

enum : uint32_t { REPUTATION_UP_NOW = 30, REPUTATION_UP_LATER = 60 };

// The inits (the argument is ignored; the mode comes from the kind's
// parameter, a pointer to the mode byte).
ContractInstance* reputationMultiplierContractInit(const Contract* kind, uint32_t startCycle, uint32_t argument);
ContractInstance* reputationUpContractInit(const Contract* kind, uint32_t startCycle, uint32_t argument);
// The kinds' parameters.
extern const uint8_t REPUTATION_MODE_BYTES[3];

// The Campaign Promises button text of mode 0..2, as drawn now.
const char* reputationMultiplierText(uint32_t mode);
// Whether the mode's button is open: no maximum stigma, or the stigma it
// adds at once stays below it.
bool reputationMultiplierOpen(uint32_t mode);
// "%02u:%02u" of a countdown in ticks.
const char* reputationUpClock(uint32_t countdown);

void reputationMultiplierActivate(void* instance, Component* source);
void reputationUpActivate(void* instance, Component* source);
void reputationMultiplierPaint(const Card* kind, Component* picture, const float* tilt);
void reputationUpPaint(const Card* kind, Component* picture, const float* tilt);

// mode 0, 1, anything else 2.
void netReputationMultiplier(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netReputationMultiplier) struct NetReputationMultiplier {
    uint32_t cardID;
    uint8_t mode;
};
ZEF_RECORD_INFO(NetReputationMultiplier);

// mode 0 now, any other value later.
void netReputationUp(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netReputationUp) struct NetReputationUp {
    uint32_t cardID;
    uint8_t mode;
};
ZEF_RECORD_INFO(NetReputationUp);
