// The three meta cards (Any Resource, Any Power Plant, Any Industry) turn
// into an ordinary card of the player's choice: an import card, a power
// plant build card or an industry build card. Their window lists every kind
// of the target list in columns by production stage, each column in
// ascending card code; a click sends NetMetaAny with the list and the
// kind's index in it, and the handler puts the new card in the meta card's
// place in the hand.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Zef.h"
#include "cards/Cards.h"

struct Component;

// The indices of list type's kinds column by column: columns[c] holds the
// kinds of stage c sorted by code; returns the number of columns (at most
// 16). counts[c] is the length of column c.
uint32_t metaCardColumns(uint32_t type, uint32_t columns[16][64], uint32_t counts[16]);
// Whether the card kind is one of the three meta cards.
bool metaCardIs(const Card* kind);
// The picture's texture offset: one full width every 512 scene frames,
// which advance in a game alone as in a session.
float metaCardScroll(void);

void resourceMetaActivate(void* instance, Component* source);
void powerMetaActivate(void* instance, Component* source);
void industryMetaActivate(void* instance, Component* source);
Component* powerMetaExtraInfo(const Card* kind);
Component* industryMetaExtraInfo(const Card* kind);
void resourceMetaPaint(const Card* kind, Component* picture, const float* tilt);
void powerMetaPaint(const Card* kind, Component* picture, const float* tilt);
void industryMetaPaint(const Card* kind, Component* picture, const float* tilt);

// type is a list of ordinary cards (0, 2 or 4) and index a place in it;
// anything else is printed and ignored, the card kept.
void netMetaAny(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netMetaAny) struct NetMetaAny {
    uint32_t cardID;
    uint8_t type;
    uint8_t index;
};
ZEF_RECORD_INFO(NetMetaAny);
