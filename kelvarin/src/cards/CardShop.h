// The card shop: where the player buys cards with reputation. Three
// standard projects ("Any Industry", "Any Power Plant", "Any Resource" at
// two or three times their cost) stay for the whole game; five deals are
// drawn from the shop's own generator and replaced at every cycle boundary
// after the first, all but the one deal the player keeps. A paid reroll
// replaces them at once; its price doubles with each use in a cycle and
// drops back to 10 at the boundary. Buying puts a new card of the kind in
// the hand; a bought deal leaves the shop, a project stays.
//
// Shop cards are ordinary card instances (locations CARD_LOC_PROJECT and
// CARD_LOC_DEAL) bound to the shop object, with identifiers from the
// scene's card registry like hand cards. The shop state is saved as the
// "SHOP" section after "CARD"; the window ("CardShopWindow") is local.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Stream.h"
#include "Zef.h"
#include "cards/Cards.h"

struct Component;
struct Window;

enum : uint32_t {
    SHOP_VERSION = 4,
    SHOP_KEPT_NONE = 0xFFFFFFFFu,
    SHOP_DEALS = 5,
    SHOP_REROLL_COST = 10,
    SHOP_SHOPPER_PURCHASES = 60,
    SHOP_LIST_PROJECTS = 0,
    SHOP_LIST_DEALS = 1,
};

// Capacities 2 and 5, none kept, reroll cost 10, enabled; the cycle entry
// at 1.0.
void cardShopInit(KVRCardShop* shop);
// A new game: seeds the generator with seed (the game's + 2) and, when the
// set-up's shop option is on, makes the three projects and five deals.
void cardShopBegin(KVRCardShop* shop, uint64_t seed, bool enabled);
// A shop card of the kind at position (at most the list's count) of the
// projects (list 0) or the deals (list 1), priced at the kind's cost; the
// kept mark follows the deal it is on.
CardInstance* shopCardCreate(KVRCardShop* shop, uint32_t list, size_t position, const Card* kind);
// A new deal at position: every ordinary kind weighs 5, every rare one 1;
// exclusive events, kinds not available and kinds already dealt are
// skipped; after 64 refused draws, Public Address.
CardInstance* shopDrawDeal(KVRCardShop* shop, size_t position);
// Every deal but the kept one replaced, then (while enabled) topped up to 5.
void cardShopRestock(KVRCardShop* shop);
// Cycle list at 1.0: restocks when the cycle number is above 1; the reroll
// cost goes back to 10 in any case.
void shopCycle(void* shop);
CardInstance* cardShopProjectAt(const KVRCardShop* shop, size_t index);
CardInstance* cardShopDealAt(const KVRCardShop* shop, size_t index);
// Deals of that kind in the shop (for kvrCardCountAll).
size_t cardShopCountDeals(const KVRCardShop* shop, const Card* kind);

// ---- [SECTION] what the buttons say ----

// Why the card cannot be bought now, or null.
const char* cardShopBuyRefusal(const CardInstance* card);
// The buy buttons' tooltip: the refusal, or "Buy this card.".
const char* cardShopBuyTooltip(const CardInstance* card);
bool cardShopRerollEnabled(void);
const char* cardShopRerollTooltip(void);

// ---- [SECTION] commands ----

// Buys a shop card into the hand for its price. No Train Core: 0x1; a
// vanished card: 0x400; a card outside the shop: refused (0xF00); a
// disabled shop, too little reputation or a full hand: nothing changes and
// the issuer sees why. The 60th purchase earns Shopper.
void netBuyCard(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netBuyCard) struct NetBuyCard {
    uint32_t card;
};
ZEF_RECORD_INFO(NetBuyCard);

// Marks a deal as the kept one (keep true) or takes the mark off it.
void netKeepCard(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netKeepCard) struct NetKeepCard {
    uint32_t card;
    bool keep;
};
ZEF_RECORD_INFO(NetKeepCard);

// Spends the reroll cost on new deals (all but the kept one); the cost
// doubles, saturating at 0xFFFFFFFF.
void netShopReroll(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netShopReroll) struct NetShopReroll {
};
ZEF_RECORD_INFO(NetShopReroll);

// ---- [SECTION] saves ----

void cardShopSave(KVRCardShop* shop, OutputStream* out);
// Into a fresh shop; versions 0 to 4. Counts are bounded and every stored
// identifier is checked (nonzero, not 0xFFFFFFFF, unique, not taken) before
// a card is made. A section of version 0 without the generator words (the
// stand-in section of this game's first builds) loads as an empty shop;
// then the words read are given back: returns how many bytes (0 or 24)
// and copies them to back.
size_t cardShopLoad(KVRCardShop* shop, InputStream* in, uint8_t back[24]);

// ---- [SECTION] window ----

// Opens the shop window ("CardShopWindow") or closes it.
void shopToggleAction(void);
Component* kvrCardShopWindow(void);
// The card shown in the preview, or null.
CardInstance* kvrCardShopPreviewed(void);
// Shows the card in the preview, or closes the preview when it shows it.
void kvrCardShopPreviewToggle(CardInstance* card);
void shopCompactToggle(void);
