// Event cards: one-shot cards whose use window asks for a confirmation or a
// choice; the choice travels as a command that changes the game on every
// machine and consumes the card. This module holds what every such kind
// shares (the grey colour table, the use window, its choice buttons, the
// hand position a replacing card takes) and the five kinds that change one
// scene variable: Powerful Official (card slots), Freight Loading
// Optimisation (train loading speed), Short-Range Logistics (station range),
// Relaxed Zoning (industry distance) and PR Campaign (stigma for
// reputation).
//
// Every handler takes its card through kvrCardForCommand with its own kind,
// so a card that is gone gives 0x400 and a card of another kind, or one in
// the shop, is refused before anything changes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Zef.h"
#include "cards/Cards.h"
#include "gui/Button.h"
#include "gui/GUI.h"

struct Bar;
struct Component;
struct Window;

// ---- [SECTION] the shape every event card shares ----

// The colour table of the event cards' plain windows.
const GuiStyle* eventCardGreyStyle(void);


// A use window titled title, its content bar ready (kvrCardWindowSet names
// it after the card).
Window* cardUseWindowNewL(Location loc, const char* title);
// Puts the window on the scene's desktop next to source and makes it the
// card's use window (which closes the one open before). The window is
// disposed when this fails.
void cardUseWindowOpen(CardInstance* card, Window* window, Component* source);
// A choice button 24 pixels high: its data word is the choice, its text a
// value or a getter (text.data set by the caller), named name.
ActionButton* cardChoiceButtonNewL(Location loc, const char* name, Prop text, ButtonAction action, uint64_t choice);
// The card the use window of a clicked button belongs to (the window's user
// data), or null.
CardInstance* cardOfUseWindow(Component* inside);
// A use window's button sending its command: the card's identifier goes
// into *cardID (a field of record), the window closes, the record of the
// declaration is issued and the button sounds. Nothing when the card is gone.
void cardUseSend(Button* b, const ZefRecord* declaration, void* record, uint32_t* cardID);
template <class R>
void cardUseSend(Button* b, const ZefRecord* declaration, R record) {
    cardUseSend(b, declaration, &record, &record.cardID);
}

// The hand position a card that replaces card takes: its index in the hand,
// or the hand's length for a bonus card.
size_t cardHandPosition(const CardInstance* card);
// Copies of the kind held: in the hand, among the bonus cards and among the
// shop's deals.
size_t cardHeld(const Card* kind);

// ---- [SECTION] availability ----

bool addCardSlotAvailable(const Card* kind);
bool itlsAvailable(const Card* kind);
bool itsrAvailable(const Card* kind);
// Relaxed Zoning: the distance, less one per copy held, stays above 5
// (counted without wrapping below zero).
bool ridAvailable(const Card* kind);

// ---- [SECTION] use windows and pictures ----

void addCardSlotActivate(void* instance, Component* source);
void itlsActivate(void* instance, Component* source);
void itsrActivate(void* instance, Component* source);
void ridActivate(void* instance, Component* source);
void removeStigmaActivate(void* instance, Component* source);

void addCardSlotPaint(const Card* kind, Component* picture, const float* tilt);
void itlsPaint(const Card* kind, Component* picture, const float* tilt);
void itsrPaint(const Card* kind, Component* picture, const float* tilt);
void ridPaint(const Card* kind, Component* picture, const float* tilt);
void removeStigmaPaint(const Card* kind, Component* picture, const float* tilt);
// A catalogue model stood up on the card (raised 0.5, turned 157.5 degrees,
// upright), in white.
struct Model;
void cardStandingModelPaint(const Model* model, Component* picture, const float* tilt, float w, float h);

// The texts of the buttons, as they are drawn now.
const char* addCardSlotText(void);
const char* itlsText(void);
const char* itsrText(void);
const char* ridText(void);
// PR Campaign: whether the choice (-1, 0 or 1) is open now.
bool removeStigmaChoiceOpen(int8_t level);

// ---- [SECTION] commands ----

void netAddCardSlot(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netAddCardSlot) struct NetAddCardSlot {
    uint32_t cardID;
};
ZEF_RECORD_INFO(NetAddCardSlot);

void netIncreaseTrainLoadingSpeed(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netIncreaseTrainLoadingSpeed) struct NetIncreaseTrainLoadingSpeed {
    uint32_t cardID;
};
ZEF_RECORD_INFO(NetIncreaseTrainLoadingSpeed);

void netIncreaseTrainStationRange(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netIncreaseTrainStationRange) struct NetIncreaseTrainStationRange {
    uint32_t cardID;
};
ZEF_RECORD_INFO(NetIncreaseTrainStationRange);

// Lowers the distance by one, never below 0.
void netReduceIndustryDistance(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netReduceIndustryDistance) struct NetReduceIndustryDistance {
    uint32_t cardID;
};
ZEF_RECORD_INFO(NetReduceIndustryDistance);

// level -1 gains 25 reputation (shifted by the reputation exponent), 0
// removes one stigma, 1 removes two for 50 reputation; what it takes stops
// at 0 instead of wrapping.
void netRemoveStigma(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netRemoveStigma) struct NetRemoveStigma {
    uint32_t cardID;
    int8_t level;
};
ZEF_RECORD_INFO(NetRemoveStigma);
