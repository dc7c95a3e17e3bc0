/*
 * Defines the game's cards as constant records that tie a Zef declaration, the shown text, a type,
 * a code and a cost to the functions that carry the card out. Nothing runs here: code holding a
 * Card reaches its behaviour through the function pointers, so drawing goes through .paint and use
 * through .activate. Some cards add .available or .extraInfo, and the import cards share one pair
 * of functions and differ by .parameter. The records are immutable and live as long as the
 * program, so pointers to them stay valid.
 */
#include "cards/CardKinds.h"

#include "cards/ChoiceCards.h"
#include "cards/EventCards.h"
#include "cards/MetaCards.h"
#include "cards/MoveIndustry.h"
#include "cards/ReputationCards.h"
#include "cards/ResourceCards.h"
#include "contracts/ImportContracts.h"

// These objects are defined elsewhere with C linkage, so the names must match the exported symbols
// exactly or the link fails. Only the address of their head member is taken below; their contents
// are not read here. There is one for each card, so a new card needs its own line here as well as
// its record.
extern "C" const ZefVariable ZEF_DECL_addCardSlot;
extern "C" const ZefVariable ZEF_DECL_resourceAid;
extern "C" const ZefVariable ZEF_DECL_reputationUp;
extern "C" const ZefVariable ZEF_DECL_reputationMultiplier;
extern "C" const ZefVariable ZEF_DECL_removeStigma;
extern "C" const ZefVariable ZEF_DECL_findDeposits;
extern "C" const ZefVariable ZEF_DECL_industrialAid;
extern "C" const ZefVariable ZEF_DECL_reduceIndustryDistance;
extern "C" const ZefVariable ZEF_DECL_increaseTrainStationRange;
extern "C" const ZefVariable ZEF_DECL_increaseTrainLoadingSpeed;
extern "C" const ZefVariable ZEF_DECL_moveIndustry;
extern "C" const ZefVariable ZEF_DECL_anyExport;
extern "C" const ZefVariable ZEF_DECL_industryMetaAny;
extern "C" const ZefVariable ZEF_DECL_powerMetaAny;
extern "C" const ZefVariable ZEF_DECL_resourceMetaAny;
extern "C" const ZefVariable ZEF_DECL_importOre;
extern "C" const ZefVariable ZEF_DECL_importMetal;
extern "C" const ZefVariable ZEF_DECL_importMinerals;
extern "C" const ZefVariable ZEF_DECL_importGlass;
extern "C" const ZefVariable ZEF_DECL_importLogs;
extern "C" const ZefVariable ZEF_DECL_importLumber;
extern "C" const ZefVariable ZEF_DECL_importProduce;
extern "C" const ZefVariable ZEF_DECL_importFood;
extern "C" const ZefVariable ZEF_DECL_importOil;
extern "C" const ZefVariable ZEF_DECL_importFuel;
extern "C" const ZefVariable ZEF_DECL_importSemiconductors;
extern "C" const ZefVariable ZEF_DECL_importCement;
extern "C" const ZefVariable ZEF_DECL_importExplosives;
extern "C" const ZefVariable ZEF_DECL_importGoods;
extern "C" const ZefVariable ZEF_DECL_importWaste;
extern "C" const ZefVariable ZEF_DECL_importPlastics;

// C++ wants designated initialisers in the order the struct declares its members, so keep this
// order when adding fields. A member left out gets its default, which for a plain pointer is null.
// A namespace-scope const is also local to its file unless an extern declaration came first, so a
// new card needs one before its definition to be usable elsewhere.
const Card addCardSlot = {
    .declaration = &ZEF_DECL_addCardSlot.head,
    .title = "Powerful Official",
    .description = "Prove that you can be trusted to wield more power. Gain +1 card slot and +1 bonus card draw.",
    .type = CT_EXCLUSIVE_EVENT,
    .code = 0x00,
    .cost = 25,
    .paint = addCardSlotPaint,
    .activate = addCardSlotActivate,
    .available = addCardSlotAvailable,
};
// Type, code and cost are the same as for addCardSlot, so those three together do not identify a
// card. The declaration pointer does differ from card to card.
const Card resourceAid = {
    .declaration = &ZEF_DECL_resourceAid.head,
    .title = "Resource Aid",
    .description = "Request resources to build infrastructure, quickly. Choose 2 resource import contracts to activate next cycle.",
    .type = CT_EXCLUSIVE_EVENT,
    .code = 0x00,
    .cost = 25,
    .paint = resourceAidPaint,
    .activate = resourceAidActivate,
    .available = resourceAidAvailable,
};
// At 50 this is the dearest card in the file. Unlike the two exclusive events above, it names no
// .available function, so the record itself carries no condition for offering it.
const Card reputationUp = {
    .declaration = &ZEF_DECL_reputationUp.head,
    .title = "Public Address",
    .description = "Deliver a speech that inspires trust in your abilities. Gain 30 reputation now or 60 next cycle.",
    .type = CT_EXCLUSIVE_EVENT,
    .code = 0x00,
    .cost = 50,
    .paint = reputationUpPaint,
    .activate = reputationUpActivate,
};
// The text gives neither the factor nor the duration; both are left to
// reputationMultiplierActivate and its painting, so changing them needs no edit here.
const Card reputationMultiplier = {
    .declaration = &ZEF_DECL_reputationMultiplier.head,
    .title = "Campaign Promises",
    .description = "Draw attention to your goals. Multiply reputation effects for a limited time.",
    .type = CT_EXCLUSIVE_EVENT,
    .code = 0x00,
    .cost = 25,
    .paint = reputationMultiplierPaint,
    .activate = reputationMultiplierActivate,
};
// The first card of type CT_EVENT rather than CT_EXCLUSIVE_EVENT. The two types are mixed in this
// file, so read a card's type from its record and not from its position.
const Card removeStigma = {
    .declaration = &ZEF_DECL_removeStigma.head,
    .title = "PR Campaign",
    .description = "Convince the public your achievements outweigh your failures. Can remove stigma.",
    .type = CT_EVENT,
    .code = 0x00,
    .cost = 25,
    .paint = removeStigmaPaint,
    .activate = removeStigmaActivate,
};
// The limit of 3 deposits is written into the text by hand. If findDepositsActivate changes its
// limit, this string has to be changed with it.
const Card findDeposits = {
    .declaration = &ZEF_DECL_findDeposits.head,
    .title = "Mining Survey",
    .description = "Organise a search for new resources. Discover up to 3 new deposits.",
    .type = CT_EVENT,
    .code = 0x00,
    .cost = 10,
    .paint = findDepositsPaint,
    .activate = findDepositsActivate,
};
// Sets .extraInfo as well as the two basic functions, since which industry card it yields depends
// on the state of the production chains and cannot be told by a fixed description.
const Card industrialAid = {
    .declaration = &ZEF_DECL_industrialAid.head,
    .title = "Industrial Aid",
    .description = "Request aid to develop your manufacturing base. Gain an industry card that fills a gap in your production chains.",
    .type = CT_EVENT,
    .code = 0x00,
    .cost = 10,
    .paint = industrialAidPaint,
    .activate = industrialAidActivate,
    .extraInfo = industrialAidExtraInfo,
};
// The title differs from the identifier, as it does for many event cards, so search for the title
// text when starting from what the player sees.
const Card reduceIndustryDistance = {
    .declaration = &ZEF_DECL_reduceIndustryDistance.head,
    .title = "Relaxed Zoning",
    .description = "Convince lawmakers to reduce the minimum distance between industries.",
    .type = CT_EXCLUSIVE_EVENT,
    .code = 0x00,
    .cost = 15,
    .paint = ridPaint,
    .activate = ridActivate,
    .available = ridAvailable,
};
// No amount is stated in the text, so the size of the range increase can change without touching
// this record.
const Card increaseTrainStationRange = {
    .declaration = &ZEF_DECL_increaseTrainStationRange.head,
    .title = "Short-Range Logistics",
    .description = "Increase the resource pick-up and drop-off range of train stations",
    .type = CT_EXCLUSIVE_EVENT,
    .code = 0x00,
    .cost = 20,
    .paint = itsrPaint,
    .activate = itsrActivate,
    .available = itsrAvailable,
};
const Card increaseTrainLoadingSpeed = {
    .declaration = &ZEF_DECL_increaseTrainLoadingSpeed.head,
    .title = "Freight Loading Optimisation",
    .description = "Increase the loading and unloading speed of trains",
    .type = CT_EXCLUSIVE_EVENT,
    .code = 0x00,
    .cost = 25,
    .paint = itlsPaint,
    .activate = itlsActivate,
    .available = itlsAvailable,
};
// Restricted by its text to ordinary industries and power plants. There is no .available here, so
// a case with nothing to dismantle has to be dealt with by the miPaint and miActivate side.
const Card moveIndustry = {
    .declaration = &ZEF_DECL_moveIndustry.head,
    .title = "Move Industry",
    .description = "Select one ordinary industry or power plant to dismantle, and create its card",
    .type = CT_EVENT,
    .code = 0x00,
    .cost = 10,
    .paint = miPaint,
    .activate = miActivate,
};
// The only card here that sets both .available and .extraInfo. Its paint function carries a
// different prefix from its other functions, so a search for anyExport alone misses it.
const Card anyExport = {
    .declaration = &ZEF_DECL_anyExport.head,
    .title = "Export Negotiation",
    .description = "Replaces the upcoming contract(s) with 1 export contract of your choice.",
    .type = CT_EVENT,
    .code = 0x00,
    .cost = 10,
    .paint = aexPaint,
    .activate = anyExportActivate,
    .available = anyExportAvailable,
    .extraInfo = anyExportExtraInfo,
};
// The first of three cards that are turned into another card of the player's choice. Each has its
// own type and its own functions, so a change to one does not carry over to the others.
const Card industryMetaAny = {
    .declaration = &ZEF_DECL_industryMetaAny.head,
    .title = "Any Industry",
    .description = "Use to create any ordinary industry build card of your choice.",
    .type = CT_INDUSTRY_META,
    .code = 0x00,
    .cost = 20,
    .paint = industryMetaPaint,
    .activate = industryMetaActivate,
    .extraInfo = industryMetaExtraInfo,
};
const Card powerMetaAny = {
    .declaration = &ZEF_DECL_powerMetaAny.head,
    .title = "Any Power Plant",
    .description = "Use to create any ordinary power plant build card of your choice.",
    .type = CT_POWER_META,
    .code = 0x00,
    .cost = 25,
    .paint = powerMetaPaint,
    .activate = powerMetaActivate,
    .extraInfo = powerMetaExtraInfo,
};
// Unlike the industry and power versions it has no .extraInfo. It costs 10, twice the 5 of a
// specific import card below, which is the price of being able to choose.
const Card resourceMetaAny = {
    .declaration = &ZEF_DECL_resourceMetaAny.head,
    .title = "Any Resource",
    .description = "Use to create any ordinary resource import card of your choice.",
    .type = CT_RESOURCE_META,
    .code = 0x00,
    .cost = 10,
    .paint = resourceMetaPaint,
    .activate = resourceMetaActivate,
};
// The sixteen import cards share importCardPaint and importCardActivate, which can tell them apart
// by .parameter. The amounts in the text are typed in separately, so a change to an import
// contract does not update them. For ore the choice is 900 now or 2700 later, three times as much
// for waiting.
const Card importOre = {
    .declaration = &ZEF_DECL_importOre.head,
    .title = "Import Ore",
    .description = "Choose to receive either:\n900 at the Train Core now\nor:\n2700 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x00,
    .cost = 5,
    .paint = importCardPaint,
    .activate = importCardActivate,
    .parameter = &IMPORT_ORE,
};
// Among CT_RESOURCE cards the code is unique: both hex digits run from 0 to 3 and the sixteen
// cards use each pair once, metal being 1 and 0. A new resource card would have no free pair in
// that range.
const Card importMetal = {
    .declaration = &ZEF_DECL_importMetal.head,
    .title = "Import Metal",
    .description = "Choose to receive either:\n150 at the Train Core now\nor:\n450 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x10,
    .cost = 5,
    .paint = importCardPaint,
    .activate = importCardActivate,
    .parameter = &IMPORT_METAL,
};
// The definitions do not follow the code order: 0x02 comes here, before 0x01 for logs. Look a card
// up by its code, not by its place in the file.
const Card importMinerals = {
    .declaration = &ZEF_DECL_importMinerals.head,
    .title = "Import Minerals",
    .description = "Choose to receive either:\n900 at the Train Core now\nor:\n2700 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x02,
    .cost = 5,
    .paint = importCardPaint,
    .activate = importCardActivate,
    .parameter = &IMPORT_MINERALS,
};
const Card importGlass = {
    .declaration = &ZEF_DECL_importGlass.head,
    .title = "Import Glass",
    .description = "Choose to receive either:\n60 at the Train Core now\nor:\n180 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x12,
    .cost = 5,
    .paint = importCardPaint,
    .activate = importCardActivate,
    .parameter = &IMPORT_GLASS,
};
const Card importLogs = {
    .declaration = &ZEF_DECL_importLogs.head,
    .title = "Import Logs",
    .description = "Choose to receive either:\n270 at the Train Core now\nor:\n770 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x01,
    .cost = 5,
    .paint = importCardPaint,
    .activate = importCardActivate,
    .parameter = &IMPORT_LOGS,
};
const Card importLumber = {
    .declaration = &ZEF_DECL_importLumber.head,
    .title = "Import Lumber",
    .description = "Choose to receive either:\n180 at the Train Core now\nor:\n540 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x11,
    .cost = 5,
    .paint = importCardPaint,
    .activate = importCardActivate,
    .parameter = &IMPORT_LUMBER,
};
const Card importProduce = {
    .declaration = &ZEF_DECL_importProduce.head,
    .title = "Import Produce",
    .description = "Choose to receive either:\n165 at the Train Core now\nor:\n495 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x03,
    .cost = 5,
    .paint = importCardPaint,
    .activate = importCardActivate,
    .parameter = &IMPORT_PRODUCE,
};
const Card importFood = {
    .declaration = &ZEF_DECL_importFood.head,
    .title = "Import Food",
    .description = "Choose to receive either:\n120 at the Train Core now\nor:\n360 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x13,
    .cost = 5,
    .paint = importCardPaint,
    .activate = importCardActivate,
    .parameter = &IMPORT_FOOD,
};
const Card importOil = {
    .declaration = &ZEF_DECL_importOil.head,
    .title = "Import Oil",
    .description = "Choose to receive either:\n450 at the Train Core now\nor:\n1350 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x20,
    .cost = 5,
    .paint = importCardPaint,
    .activate = importCardActivate,
    .parameter = &IMPORT_OIL,
};
const Card importFuel = {
    .declaration = &ZEF_DECL_importFuel.head,
    .title = "Import Fuel",
    .description = "Choose to receive either:\n180 at the Train Core now\nor:\n540 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x30,
    .cost = 5,
    .paint = importCardPaint,
    .activate = importCardActivate,
    .parameter = &IMPORT_FUEL,
};
// Costs 5 like the other import cards although it brings only 9 units now, against 900 for ore.
// The balance between resources thus lies in the amounts and not in the cost.
const Card importSemiconductors = {
    .declaration = &ZEF_DECL_importSemiconductors.head,
    .title = "Import Semiconductors",
    .description = "Choose to receive either:\n9 at the Train Core now\nor:\n27 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x21,
    .cost = 5,
    .paint = importCardPaint,
    .activate = importCardActivate,
    .parameter = &IMPORT_SEMICONDUCTORS,
};
const Card importCement = {
    .declaration = &ZEF_DECL_importCement.head,
    .title = "Import Cement",
    .description = "Choose to receive either:\n90 at the Train Core now\nor:\n270 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x31,
    .cost = 5,
    .paint = importCardPaint,
    .activate = importCardActivate,
    .parameter = &IMPORT_CEMENT,
};
const Card importExplosives = {
    .declaration = &ZEF_DECL_importExplosives.head,
    .title = "Import Explosives",
    .description = "Choose to receive either:\n30 at the Train Core now\nor:\n90 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x22,
    .cost = 5,
    .paint = importCardPaint,
    .activate = importCardActivate,
    .parameter = &IMPORT_EXPLOSIVES,
};
const Card importGoods = {
    .declaration = &ZEF_DECL_importGoods.head,
    .title = "Import Goods",
    .description = "Choose to receive either:\n60 at the Train Core now\nor:\n180 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x32,
    .cost = 5,
    .paint = importCardPaint,
    .activate = importCardActivate,
    .parameter = &IMPORT_GOODS,
};
const Card importWaste = {
    .declaration = &ZEF_DECL_importWaste.head,
    .title = "Import Waste",
    .description = "Choose to receive either:\n270 at the Train Core now\nor:\n770 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x33,
    .cost = 5,
    .paint = importCardPaint,
    .activate = importCardActivate,
    .parameter = &IMPORT_WASTE,
};
// Code 0x23 completes the set of sixteen pairs. When copying this record for another card, change
// the declaration, code and .parameter together, because a stale one still compiles.
const Card importPlastics = {
    .declaration = &ZEF_DECL_importPlastics.head,
    .title = "Import Plastics",
    .description = "Choose to receive either:\n30 at the Train Core now\nor:\n90 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x23,
    .cost = 5,
    .paint = importCardPaint,
    .activate = importCardActivate,
    .parameter = &IMPORT_PLASTICS,
};
