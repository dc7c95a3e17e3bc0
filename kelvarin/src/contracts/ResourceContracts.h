// Export contracts: the sixteen ordinary contracts, one per resource. Each
// asks for a target mass of its resource at the Export Dock within two
// cycles, and pays reputation for every whole target mass the dock holds:
// every tick the active contract books whole target masses out of the
// dock's stock as exports. Failing it (no target mass before its end) costs
// stigma. While a Waste export contract is active the dock accepts Waste.
#pragma once

#include <stdint.h>

#include "Zef.h"
#include "contracts/Contracts.h"

struct ResourceContractParams {
    uint32_t resource;  // one KVRResource bit
    uint32_t target;    // thousandths
    uint32_t duration;  // cycles
    const char* suffix;  // "/" and the target in whole units
};

struct ResourceContractInstance {
    ContractInstance base;
    uint32_t credited;  // mass booked as export by this contract (thousandths)
};

enum : uint32_t {
    RESOURCE_CONTRACT_REPUTATION = 1,
    RESOURCE_CONTRACT_STIGMA = 2,
    RESOURCE_CONTRACT_WASTE_CAPACITY = 180000,
    RESOURCE_CONTRACT_REPEAT_ACHIEVEMENT = 500,
};

ContractInstance* resourceContractInit(const Contract* kind, uint32_t startCycle, uint32_t argument);
// The kinds' can-offer test: no export contract of the resource among the
// offers, nor an active one that runs past the next boundary.
bool resourceContractCanOffer(const Contract* kind);
bool isResourceContract(const ContractInstance* c);
const ResourceContractParams* resourceContractParams(const ContractInstance* c);
// The per-tick booking of one active export contract (tick list, 5.0).
void resourceContractStep(void* contract);

ZEF_VAR extern const Contract exportOre;
ZEF_VAR extern const Contract exportMetal;
ZEF_VAR extern const Contract exportMinerals;
ZEF_VAR extern const Contract exportGlass;
ZEF_VAR extern const Contract exportLogs;
ZEF_VAR extern const Contract exportLumber;
ZEF_VAR extern const Contract exportProduce;
ZEF_VAR extern const Contract exportFood;
ZEF_VAR extern const Contract exportOil;
ZEF_VAR extern const Contract exportFuel;
ZEF_VAR extern const Contract exportSemiconductors;
ZEF_VAR extern const Contract exportCement;
ZEF_VAR extern const Contract exportExplosives;
ZEF_VAR extern const Contract exportGoods;
ZEF_VAR extern const Contract exportWaste;
ZEF_VAR extern const Contract exportPlastics;
