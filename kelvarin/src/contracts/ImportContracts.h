// Import contracts, one kind per resource: the Import Dock receives a fixed
// amount of the resource during the contract's start cycle, from where
// trains must fetch it before that cycle ends; what they leave is taken
// back at the next boundary. They pay no reputation and charge no stigma,
// and each can be renewed at its end for one more delivery at 10
// reputation. Import cards (cards/ResourceCards.h) make them for the cycle
// after the next, Resource Aid for the next one.
//
// While a delivery runs the dock's industry provides the resource and holds
// the amount as extra capacity; the tick counts what trains took since the
// amount arrived (the stock before it, saved with the contract, is the
// line), books it as imported (the Import Dock's totals; Oil and Fuel also
// as petroleum produced) and marks the contract satisfied once all of it is
// gone. The contract's end, whichever way, takes back the unfetched rest
// and the capacity, and the provide bit once no other import of the
// resource remains.
#pragma once

#include <stdint.h>

#include "Zef.h"
#include "contracts/Contracts.h"

struct Card;
struct Model;

// Shared by the import card and the import contract of one resource.
struct ImportParams {
    uint32_t resource;  // one KVRResource bit
    const Model* model;
    const Contract* contract;
    uint32_t airAmount;   // thousandths into the Train Core
    uint32_t dockAmount;  // thousandths at the Import Dock
    const char* suffix;   // "/2700": the contract's progress label
};

struct ImportContract {
    ContractInstance base;
    int32_t baseStock;  // the dock's stock before this delivery's amount; -1 none placed
    int32_t taken;      // fetched of this delivery (at most the dock amount once satisfied)
    uint8_t renew;
    uint8_t delivering;  // capacity and provide bit are added
};

enum : uint32_t {
    IMPORT_CONTRACT_VERSION = 2,
    IMPORT_RENEW_COST = 10,
    IMPORT_COMPLETIONS_ACHIEVED = 74,  // completions above this earn the achievement
};

// By resource ordinal; filled at start-up.
extern const Card* importCardByOrdinal[16];
extern const Contract* importContractByOrdinal[16];
// Autoload: the two tables, from the card and contract lists.
ZEF_FUNC ZEF_ATTR(autoload) void importTablesInit(Disposable* mainDisp);

// The parameters of an import card or contract kind, or null for any other.
const ImportParams* importParamsOfCard(const Card* kind);
const ImportParams* importParamsOfContract(const Contract* kind);
// The resource ordinal of a resource bit (0..15).
uint32_t importOrdinal(const ImportParams* p);

ContractInstance* portImportInit(const Contract* kind, uint32_t startCycle, uint32_t argument);
// Whether the instance is an import contract.
bool importContractIs(const ContractInstance* c);
// The per-tick and per-cycle steps (part of the contract's life).
void importContractTick(void* contract);
void importContractCycle(void* contract);

// The Import Dock's running totals of what it imported, by ordinal (kept in
// the dock's totals; null without a dock).
uint64_t* importDockTotals(void);

extern const ImportParams IMPORT_ORE, IMPORT_METAL, IMPORT_MINERALS, IMPORT_GLASS, IMPORT_LOGS, IMPORT_LUMBER,
    IMPORT_PRODUCE, IMPORT_FOOD, IMPORT_OIL, IMPORT_FUEL, IMPORT_SEMICONDUCTORS, IMPORT_CEMENT, IMPORT_EXPLOSIVES,
    IMPORT_GOODS, IMPORT_WASTE, IMPORT_PLASTICS;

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
