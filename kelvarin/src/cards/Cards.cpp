#include "cards/Cards.h"

#include <string.h>

#include "Scene.h"

namespace {
const KVRStructureKind ORE_MINE = {4, 4, 0, "ironOreMine"};
const KVRStructureKind MINERAL_MINE = {6, 6, 0, "stripMine"};
const KVRStructureKind OIL_DERRICKS = {2, 2, 0, "oilDerricks"};
const KVRStructureKind GEOTHERMAL = {4, 4, 0, "geothermal"};
}  // namespace

const KVRCardKind kvrCardOreMine = {"Ore Mine", &ORE_MINE};
const KVRCardKind kvrCardMineralMine = {"Mineral Mine", &MINERAL_MINE};
const KVRCardKind kvrCardOilDerricks = {"Oil Derricks", &OIL_DERRICKS};
const KVRCardKind kvrCardGeothermalPlant = {"Geothermal Plant", &GEOTHERMAL};

const KVRCardKind* kvrDepositCard(uint32_t depositType) {
    static const KVRCardKind* const BY_TYPE[] = {&kvrCardOreMine, &kvrCardMineralMine, &kvrCardOilDerricks,
                                                 &kvrCardGeothermalPlant};
    return depositType < 4 ? BY_TYPE[depositType] : nullptr;
}

void cardsInit(KVRCards* cards) {
    memset(cards, 0, sizeof *cards);
    disposableInitL(LOC, &cards->disposable, nullptr);
    cards->disposable.name = "Cards";
    instanceListAdd(&scene.tickList, &cards->disposable, cardsTick, 13.0, INSTANCE_SEQUENCE_AUTO);
}

void cardsTick(void*) {}

void cardShopInit(KVRCardShop* shop) {
    memset(shop, 0, sizeof *shop);
    disposableInitL(LOC, &shop->disposable, nullptr);
    shop->disposable.name = "CardShop";
    instanceListAdd(&scene.cycleList, &shop->disposable, cardShopCycle, 1.0, INSTANCE_SEQUENCE_AUTO);
}

void cardShopCycle(void*) {}
