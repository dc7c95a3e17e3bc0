// The commitments and the reputation contracts. Stand-in: the kinds are
// declared (so that the registry, saves and the sandbox step know them)
// with a plain instance that never ends by itself and does nothing; Public
// Address, Campaign Promises, Housing Target, Net Zero Pledge, Limited Term
// and Accountability come with their own code.
#pragma once

#include <stdint.h>

#include "Zef.h"
#include "contracts/Contracts.h"

// The stand-in init: a plain instance that stays until it is disposed.
ContractInstance* specialContractInit(const Contract* kind, uint32_t startCycle, uint32_t argument);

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
