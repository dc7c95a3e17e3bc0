// The special contracts: the four commitments a player may choose in the
// game setup (Housing Target, Net Zero Pledge, Limited Term and
// Accountability), which are never offered but made active by the new-game
// set-up and stay for the whole game; "Recess", the offer when no export
// kind can be drawn; and the reputation contracts.
// Public Address and the three Campaign Promises are declared here; their
// behaviour is the reputation cards' (cards/ReputationCards.h).
#pragma once

#include <stdint.h>

#include "Zef.h"
#include "contracts/Contracts.h"

// Housing Target: from its start cycle on, every cycle boundary the town
// must have at least target houses (one stigma otherwise); the target grows
// by the increment at each of them.
struct HousingContract {
    ContractInstance base;
    uint32_t target;
    uint32_t increment;
};

// Net Zero Pledge: every step of petroleum produced beyond the limit costs
// one stigma, each announced once by the warning 500 units before it.
// Amounts in thousandths. The setup's "Limit" travels in the instance's
// start-cycle word (the pledge has no start of its own and saves no
// variables), so a loaded game gets it back through the init: 0 there
// means the default 5000000.
struct PetroleumLimitContract {
    ContractInstance base;
    uint64_t limit;
    uint64_t warning;
    uint32_t step;
};

enum : uint32_t {
    HOUSING_DEFAULT_TARGET = 3,
    HOUSING_DEFAULT_INCREMENT = 9,
    NET_ZERO_DEFAULT_LIMIT = 5000000,
    NET_ZERO_NAMED_STEPS = 8,  // warnings and penalties logged one by one in a check
    NET_ZERO_WARNING_GAP = 500000,
};

// The inits; the start cycle is Housing Target's first cycle, the pledge's
// setup limit (above) and Limited Term's end cycle.
ContractInstance* hbcInit(const Contract* kind, uint32_t startCycle, uint32_t argument);
ContractInstance* plInit(const Contract* kind, uint32_t startCycle, uint32_t argument);
ContractInstance* tlInit(const Contract* kind, uint32_t startCycle, uint32_t argument);
ContractInstance* dsInit(const Contract* kind, uint32_t startCycle, uint32_t argument);

// The warning threshold of a limit: 500000 below it, 0 for a smaller limit
// (never wrapped round).
uint64_t petroleumWarningOf(uint64_t limit);
// The checks the activate slots put in the cycle and tick lists.
void hbcCycleCheck(void* housing);
void plTickCheck(void* pledge);
// The town's house count (0 without a town).
uint32_t kvrContractsHouseCount(void);

ZEF_VAR extern const Contract reputationUpContract;
ZEF_VAR extern const Contract reputationMultiplierContract0;
ZEF_VAR extern const Contract reputationMultiplierContract1;
ZEF_VAR extern const Contract reputationMultiplierContract2;
ZEF_VAR extern const Contract houseBuildingContract;
ZEF_VAR extern const Contract petroleumLimitContract;
ZEF_VAR extern const Contract timeLimitContract;
ZEF_VAR extern const Contract deathStigmaContract;
// "Recess": the offer when no export kind can be drawn (dummyContractInit).
ZEF_VAR extern const Contract dummyContract;
