// The cards and the card shop. Stand-in: the records take their places in
// the scene's lists with actions that do nothing yet; the card kinds named by
// the deposit types carry their titles and the structure kinds they build.
// Drawing, playing and saving cards come with the cards code.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "structures/Structure.h"

struct KVRCards {
    Disposable disposable;
    uint8_t drawCount;  // copied from the setup's card-draw count
};

struct KVRCardShop {
    Disposable disposable;
};

// A card kind: its title and the structure kind it builds (or null).
struct KVRCardKind {
    const char* title;
    const KVRStructureKind* structure;
};

// The cards that the four deposit types name, by deposit type value.
extern const KVRCardKind kvrCardOreMine, kvrCardMineralMine, kvrCardOilDerricks, kvrCardGeothermalPlant;
const KVRCardKind* kvrDepositCard(uint32_t depositType);

// Tick list at 13.0.
void cardsInit(KVRCards* cards);
void cardsTick(void* cards);
// Cycle list at 1.0.
void cardShopInit(KVRCardShop* shop);
void cardShopCycle(void* shop);
