// Cards: the constant descriptor of every card kind, the frame every card
// picture is drawn in, and the hand. Stand-in for the rest: the cards and
// the card shop take their places in the scene's lists with actions that do
// nothing yet, and a card is added to the hand by kvrCardAdd alone; drawing,
// using, selling and saving cards come with the cards code.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "Zef.h"
#include "ds/AList.h"
#include "structures/Structure.h"

struct Component;
struct KVRStructureKind;

enum : uint32_t {
    CT_INDUSTRY_BUILD = 0,
    CT_INDUSTRY_META = 1,
    CT_RESOURCE = 2,
    CT_RESOURCE_META = 3,
    CT_POWER_BUILD = 4,
    CT_POWER_META = 5,
    CT_EVENT = 6,
    CT_EXCLUSIVE_EVENT = 7,
    CT_VEHICLE = 8,
    CT_RARE = 9,
    CARD_TYPE_COUNT = 10,
    CARD_STRUCTURE = 0x8000,  // the parameter is a KVRStructureKind
};

struct Card;
// tilt: degrees about the two picture axes.
typedef void (*CardPaint)(const Card* card, Component* picture, const float* tilt);

// One constant per card kind; its address is the kind's identity.
struct Card {
    const ZefType* declaration = {};  // the kind's reflected constant; its name is what saves store
    const char* title = {};
    const char* description = {};
    uint32_t type = {};
    uint32_t flags = {};
    uint32_t code = {};  // high nibble the production stage, low nibble the place in it
    uint32_t cost = {};  // reputation
    CardPaint paint = {};
    void (*activate)(void* instance, Component* source) = {};
    const void* parameter = {};  // a KVRStructureKind for CARD_STRUCTURE cards
    bool (*available)(const Card* card) = {};
    Component* (*extraInfo)(const Card* card) = {};
};

// The structure kind a structure card builds, or null.
inline const KVRStructureKind* cardStructureKind(const Card* card) {
    return card && (card->flags & CARD_STRUCTURE) ? static_cast<const KVRStructureKind*>(card->parameter) : nullptr;
}

struct KVRCards {
    Disposable disposable;
    uint8_t drawCount;  // copied from the setup's card-draw count
    AList hand;         // const Card* of the cards held, oldest first
};

struct KVRCardShop {
    Disposable disposable;
};

// The cards that the four deposit types name, by deposit type value: the
// Ore Mine, the Mineral Mine, the Oil Derricks and the Geothermal Plant.
const Card* kvrDepositCard(uint32_t depositType);

// Tick list at 13.0.
void cardsInit(KVRCards* cards);
void cardsTick(void* cards);
// Cycle list at 1.0.
void cardShopInit(KVRCardShop* shop);
void cardShopCycle(void* shop);
// Stand-in: appends the card to the hand when the hand holds fewer than the
// scene's cardSlots; false when it is full.
bool kvrCardAdd(const Card* card);

// ---- [SECTION] structure cards (stand-in) ----

// The activation of a structure card: the structure-build tool comes with the
// player tools; until then it does nothing.
void structureBuildCardActivate(void* instance, Component* source);
// The card's extra-information window: the placement rule, the kind's
// requirement and hint in a plain window.
Component* structureBuildRestrictionWindowNew(const Card* card);

// ---- [SECTION] card pictures ----

// Bracket every card picture: a model w wide and h high fits an area of
// width x height pixels, seen from 60 + tilt[1] degrees above and turned by
// 45 + tilt[0] degrees.
void cardModelBegin(int32_t width, int32_t height, float w, float h, const float* tilt);
void cardModelEnd(void);
// A round plate of the given ARGB colour and radius in the ground plane.
void cardGroundRender(uint32_t colour, float radius);
