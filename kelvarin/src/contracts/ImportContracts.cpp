#include "contracts/ImportContracts.h"

#include "AssetCatalogues.h"
#include "Resources.h"

ContractInstance* importContractInit(const Contract* kind, uint32_t start, uint32_t) {
    ContractInstance* c = contractInstanceNewL(LOC, sizeof(ContractInstance), kind, start);
    c->endCycle = start + 1;
    return c;
}

#define IMPORT_KIND(name, title_, res)                                                                       \
    extern "C" const ZefVariable ZEF_DECL_##name;                                                           \
    const Contract name = {&ZEF_DECL_##name.head, title_, &spr.icons.imports[0],                            \
                           &spr.icons.resources[__builtin_ctz(res)], CONTRACT_CATEGORY_IMPORT, 0, nullptr, \
                           importContractInit, nullptr};

IMPORT_KIND(portImportOre, "Ore Import", RES_ORE)
IMPORT_KIND(portImportMetal, "Metal Import", RES_METAL)
IMPORT_KIND(portImportMinerals, "Mineral Import", RES_MINERALS)
IMPORT_KIND(portImportGlass, "Glass Import", RES_GLASS)
IMPORT_KIND(portImportLogs, "Log Import", RES_LOGS)
IMPORT_KIND(portImportLumber, "Lumber Import", RES_LUMBER)
IMPORT_KIND(portImportProduce, "Produce Import", RES_PRODUCE)
IMPORT_KIND(portImportFood, "Food Import", RES_FOOD)
IMPORT_KIND(portImportOil, "Crude Oil Import", RES_OIL)
IMPORT_KIND(portImportFuel, "Fuel Import", RES_FUEL)
IMPORT_KIND(portImportSemiconductors, "Semiconductor Import", RES_SEMICONDUCTORS)
IMPORT_KIND(portImportCement, "Cement Import", RES_CEMENT)
IMPORT_KIND(portImportExplosives, "Explosives Import", RES_EXPLOSIVES)
IMPORT_KIND(portImportGoods, "Goods Import", RES_GOODS)
IMPORT_KIND(portImportWaste, "Waste Import", RES_WASTE)
IMPORT_KIND(portImportPlastics, "Plastics Import", RES_PLASTICS)
