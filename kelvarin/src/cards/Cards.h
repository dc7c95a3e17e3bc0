// Cards: the constant descriptor of every card kind and the lists of all
// kinds, the card instances a game holds (the hand and the bonus cards),
// the mid-cycle bonus draw, the sale command and the "CARD" save section.
// How they are shown (faces, buttons, the fan, the windows, the toolbar)
// is cards/CardViews, included by the callers that show them; the card
// shop is cards/CardShop.
//
// Every card instance is a disposable bound to the scene root with an
// identifier from the scene's card registry; it leaves its list by being
// disposed (used, sold, discarded or with the scene), and every view and
// use window of it is bound to it, so they go with it. Using one bonus card
// disposes all of them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Disposable.h"
#include "Rand48.h"
#include "Stream.h"
#include "Zef.h"
#include "ds/AList.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/ListContainer.h"
#include "structures/Structure.h"

struct Component;
struct KVRStructureKind;
struct Window;

// No zefErrVal attribute: an unknown name gives 0.
ZEF_ENUM typedef enum : uint32_t {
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
} CardType;
ZEF_ENUM_INFO(CardType);

enum : uint32_t {
    CARD_TYPE_COUNT = 10,
    CARD_STRUCTURE = 0x8000,  // the parameter is a KVRStructureKind
};

// Where a card instance is.
enum : uint32_t {
    CARD_LOC_PROJECT = 0,  // shop standard project
    CARD_LOC_DEAL = 1,     // shop deal
    CARD_LOC_HAND = 2,
    CARD_LOC_BONUS = 3,
};

enum : uint32_t {
    CARD_WIDTH = 192,
    CARD_HEIGHT = 224,
    CARDS_VERSION = 3,
    CARD_LOCK_HAND = 0x20000,   // controlLocks: hand cards cannot be used
    CARD_LOCK_BONUS = 0x40000,  // controlLocks: bonus cards cannot be used
    CARD_DRAW_ATTEMPTS = 64,
};

struct Card;
// tilt: degrees about the two picture axes.
typedef void (*CardPaint)(const Card* card, Component* picture, const float* tilt);

// One constant per card kind; its address is the kind's identity, its
// declaration's name what saves store.
struct Card {
    const ZefType* declaration = {};
    const char* title = {};
    const char* description = {};
    uint32_t type = {};
    uint32_t flags = {};
    uint32_t code = {};  // high nibble the production stage, low nibble the place in it
    uint32_t cost = {};  // reputation: the shop price; a sale gives half, rounded up
    CardPaint paint = {};
    // (CardInstance*, the component the card was used from): opens the
    // card's use window and registers it with kvrCardWindowSet.
    void (*activate)(void* instance, Component* source) = {};
    const void* parameter = {};  // a KVRStructureKind for CARD_STRUCTURE cards
    bool (*available)(const Card* card) = {};  // null: always; draws skip kinds that answer false
    Component* (*extraInfo)(const Card* card) = {};  // the "?" window, or null for no "?" button
};

// The structure kind a structure card builds, or null.
inline const KVRStructureKind* cardStructureKind(const Card* card) {
    return card && (card->flags & CARD_STRUCTURE) ? static_cast<const KVRStructureKind*>(card->parameter) : nullptr;
}

// One card held in a game; frees itself when disposed.
struct CardInstance {
    Disposable disposable;  // hand and bonus cards: bound to the scene root
    const Card* card;
    uint32_t location;  // CARD_LOC_...
    uint32_t id;        // from the scene's card registry
    uint32_t price;     // shop cards only
};


// The scene's cards.
struct KVRCards {
    Disposable disposable;  // "Cards": disposes the cards left, frees both lists
    AList hand;             // CardInstance*, in display order
    AList bonus;            // CardInstance*
    KVRRand48 rand;
    uint32_t bonusDraws;    // the bonus draw runs each cycle only while set
};

// The scene's card shop (cards/CardShop.h).
struct KVRCardShop {
    Disposable disposable;  // "CardShop": its cards are bound to it; frees both lists
    AList projects;         // CardInstance* at CARD_LOC_PROJECT
    AList deals;            // CardInstance* at CARD_LOC_DEAL
    uint32_t kept;          // index of the kept deal, SHOP_KEPT_NONE for none
    uint32_t rerollCost;    // reputation asked for the next reroll
    uint32_t rerolls;       // paid rerolls in this game
    uint32_t purchases;     // cards bought in this game
    uint8_t enabled;        // the game set-up's shop option; not saved (a loaded game has it on)
    KVRRand48 rand;
};

// Every kind, built once at start-up from the declaration table.
struct AllCards {
    Disposable disposable;
    uint64_t typeCount;  // CARD_TYPE_COUNT
    uint64_t cardCount;
    const Card** all;      // in declaration-table order
    uint64_t* countPerType;
    const Card*** listPerType;  // each in declaration-table order
};
extern AllCards allCards;

// Autoload: builds allCards and binds it to the root.
ZEF_FUNC ZEF_ATTR(autoload) void allCardsInit(Disposable* mainDisp);

// The cards that the four deposit types name, by deposit type value: the
// Ore Mine, the Mineral Mine, the Oil Derricks and the Geothermal Plant.
const Card* kvrDepositCard(uint32_t depositType);

// ---- [SECTION] the hand and the bonus cards ----

// Both lists (room for 6), the tick entry at 13.0.
void cardsInit(KVRCards* cards);
// A new game: seeds the generator.
void cardsBegin(KVRCards* cards, uint64_t seed);
// The bonus draw, once in the middle of every cycle after the first.
void cardsTick(void* cards);
// Draws cardSlots bonus cards in place of the current ones and shows the
// bonus window.
void cardsDrawBonus(KVRCards* cards);
// A new card of the kind in the hand (bonus false) or among the bonus cards
// at position (at most the list's count); a view of it joins the list's open
// window.
CardInstance* cardInsertImpl(const Card* kind, size_t position, bool bonus);
// The hand's list (bonus false) or the bonus cards'.
AList* cardsListOf(bool bonus);
// Appends; callers that respect the hand's size check cardSlots first.
CardInstance* kvrCardAdd(const Card* kind, bool bonus = false);
// The card under id, or 0x400 "The card no longer exists.".
CardInstance* kvrCardInstanceByID(uint32_t id);
size_t kvrCardCountHand(const Card* kind);
size_t kvrCardCountAll(const Card* kind);
// The hand card at index, or null.
CardInstance* kvrCardHandAt(size_t index);
CardInstance* kvrCardBonusAt(size_t index);

// Usable from its face: a hand card once the Train Core stands and while
// hand cards are not locked; a bonus card while bonus cards are not locked;
// shop cards never.
bool kvrCardUsable(const CardInstance* card);
// Why a shown card cannot be used, or null.
const char* kvrCardRefusalText(const CardInstance* card);

// ---- [SECTION] commands ----

// Sells a hand card for half its cost (rounded up), shifted by the
// reputation exponent; any other card is refused (0xF00 "Cannot sell card
// not in hand: %s").
void netSellCard(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netSellCard) struct NetSellCard {
    uint32_t card;
};
ZEF_RECORD_INFO(NetSellCard);

// The card a card command names, checked as every card handler must: it
// exists (else 0x400), is of the kind (any kind for null) and lies in the
// hand or among the bonus cards; anything else is refused with a text
// (code 0xF00) that the dispatcher shows the issuer.
CardInstance* kvrCardForCommand(uint32_t id, const Card* kind);

// ---- [SECTION] saves ----

// The "CARD" section with its "BNUS" part.
void cardsSave(KVRCards* cards, OutputStream* out);
// Into a fresh cards object; every count is bounded before anything is
// made, every stored identifier checked (nonzero, not 0xFFFFFFFF, unique).
void cardsLoad(KVRCards* cards, InputStream* in);

// The kind a saved declaration name names, or null with the refusal's
// format (one %s for the name) in *why.
const Card* cardKindNamed(const char* name, const char** why);

// ---- [SECTION] structure cards ----

// Their activate slot (structureBuildCardActivate) and extra information
// (structureBuildRestrictionWindowNew) are the build tool's, in
// tool/StructureBuild.h.
