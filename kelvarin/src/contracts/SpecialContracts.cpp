#include "contracts/SpecialContracts.h"

#include "AssetCatalogues.h"

ContractInstance* specialContractInit(const Contract* kind, uint32_t start, uint32_t) {
    ContractInstance* c = contractInstanceNewL(LOC, sizeof(ContractInstance), kind, start);
    c->status = CONTRACT_STATUS_PERMANENT;
    return c;
}

#define SPECIAL_KIND(name, title_, icon_)                                                                   \
    extern "C" const ZefVariable ZEF_DECL_##name;                                                           \
    const Contract name = {&ZEF_DECL_##name.head, title_, icon_, nullptr, CONTRACT_CATEGORY_SPECIAL, 0, nullptr, \
                           specialContractInit, nullptr};

SPECIAL_KIND(reputationUpContract, "Public Address", &spr.icons.reputation[0])
SPECIAL_KIND(reputationMultiplierContract0, "Campaign Promises", &spr.icons.reputationMultiplier[0])
SPECIAL_KIND(reputationMultiplierContract1, "Campaign Promises", &spr.icons.reputationMultiplier[0])
SPECIAL_KIND(reputationMultiplierContract2, "Campaign Promises", &spr.icons.reputationMultiplier[0])
SPECIAL_KIND(houseBuildingContract, "Housing Target", &spr.icons.housing[0])
SPECIAL_KIND(petroleumLimitContract, "Net Zero Pledge", &spr.icons.petroleumLimit[0])
SPECIAL_KIND(timeLimitContract, "Limited Term", &spr.icons.hourglass[0])
SPECIAL_KIND(deathStigmaContract, "Accountability", &spr.icons.death[0])

extern "C" const ZefVariable ZEF_DECL_dummyContract;
const Contract dummyContract = {&ZEF_DECL_dummyContract.head, "Recess", nullptr, nullptr, CONTRACT_CATEGORY_SPECIAL, 0,
                                nullptr, dummyContractInit, nullptr};
