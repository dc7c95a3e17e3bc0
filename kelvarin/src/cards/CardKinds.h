// The card kinds that are not structure cards: the event, exclusive-event
// and rare cards, the three "Any" cards, the sixteen import cards and the
// five vehicle cards, declared here in the order the per-type lists keep
// (the bonus and shop draws index into them). Their behaviour lives with
// their families: cards/EventCards (the five that change one scene
// variable), cards/ReputationCards, cards/ChoiceCards, cards/MetaCards,
// cards/MoveIndustry, cards/ResourceCards and cards/VehicleCards.
#pragma once

#include "Zef.h"
#include "cards/Cards.h"

ZEF_VAR extern const Card addCardSlot;
ZEF_VAR extern const Card resourceAid;
ZEF_VAR extern const Card reputationUp;
ZEF_VAR extern const Card reputationMultiplier;
ZEF_VAR extern const Card removeStigma;
ZEF_VAR extern const Card findDeposits;
ZEF_VAR extern const Card industrialAid;
ZEF_VAR extern const Card reduceIndustryDistance;
ZEF_VAR extern const Card increaseTrainStationRange;
ZEF_VAR extern const Card increaseTrainLoadingSpeed;
ZEF_VAR extern const Card moveIndustry;
ZEF_VAR extern const Card anyExport;
ZEF_VAR extern const Card industryMetaAny;
ZEF_VAR extern const Card powerMetaAny;
ZEF_VAR extern const Card resourceMetaAny;
ZEF_VAR extern const Card importOre;
ZEF_VAR extern const Card importMetal;
ZEF_VAR extern const Card importMinerals;
ZEF_VAR extern const Card importGlass;
ZEF_VAR extern const Card importLogs;
ZEF_VAR extern const Card importLumber;
ZEF_VAR extern const Card importProduce;
ZEF_VAR extern const Card importFood;
ZEF_VAR extern const Card importOil;
ZEF_VAR extern const Card importFuel;
ZEF_VAR extern const Card importSemiconductors;
ZEF_VAR extern const Card importCement;
ZEF_VAR extern const Card importExplosives;
ZEF_VAR extern const Card importGoods;
ZEF_VAR extern const Card importWaste;
ZEF_VAR extern const Card importPlastics;
ZEF_VAR extern const Card combustionVehicleCard;
ZEF_VAR extern const Card electricVehicleCard;
ZEF_VAR extern const Card carriageVehicleCard;
ZEF_VAR extern const Card woodenCarriageCard;
ZEF_VAR extern const Card experimentalVehicleCard;

