// Import contracts, one kind per resource. Stand-in: the kinds are declared
// (so that the registry and saves know them) with a plain instance that
// lasts one cycle; the deliveries at the Import Dock, the import cards and
// their statistics come with the import contracts code.
#pragma once

#include <stdint.h>

#include "Zef.h"
#include "contracts/Contracts.h"

// The stand-in init: a plain instance from the start cycle to the next.
ContractInstance* importContractInit(const Contract* kind, uint32_t startCycle, uint32_t argument);

ZEF_VAR extern const Contract portImportOre;
ZEF_VAR extern const Contract portImportMetal;
ZEF_VAR extern const Contract portImportMinerals;
ZEF_VAR extern const Contract portImportGlass;
ZEF_VAR extern const Contract portImportLogs;
ZEF_VAR extern const Contract portImportLumber;
ZEF_VAR extern const Contract portImportProduce;
ZEF_VAR extern const Contract portImportFood;
ZEF_VAR extern const Contract portImportOil;
ZEF_VAR extern const Contract portImportFuel;
ZEF_VAR extern const Contract portImportSemiconductors;
ZEF_VAR extern const Contract portImportCement;
ZEF_VAR extern const Contract portImportExplosives;
ZEF_VAR extern const Contract portImportGoods;
ZEF_VAR extern const Contract portImportWaste;
ZEF_VAR extern const Contract portImportPlastics;
