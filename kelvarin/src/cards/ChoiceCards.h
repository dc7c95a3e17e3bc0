// Event cards whose use window offers a choice and whose effect creates
// something: Export Negotiation puts an export contract of the player's
// choice in the place of the upcoming offers, Mining Survey places new
// deposits on the map, Industrial Aid turns itself into one of the two
// industry build cards the player has least of, and Resource Aid starts two
// import contracts of the player's choice for the next cycle.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Zef.h"
#include "cards/Cards.h"

struct Component;
struct Contract;

// The export contract kind of a resource ordinal (0..15), or null.
const Contract* exportContractOfOrdinal(uint32_t ordinal);

bool anyExportAvailable(const Card* kind);
// Resource Aid: no Limited Term, or it ends after the next cycle.
bool resourceAidAvailable(const Card* kind);

// Industrial Aid's two choices, as indices into the industry build list:
// fewest held (hand cards plus industries built of the kind), then lowest
// code. Returns how many there are (0 to 2).
size_t industrialAidChoices(uint32_t out[2]);

// Resource Aid's note for the two picks (resource bits), and its icon.
const char* resourceAidNote(uint32_t first, uint32_t second, const struct Sprite** icon);

void anyExportActivate(void* instance, Component* source);
Component* anyExportExtraInfo(const Card* kind);
void findDepositsActivate(void* instance, Component* source);
void industrialAidActivate(void* instance, Component* source);
Component* industrialAidExtraInfo(const Card* kind);
void resourceAidActivate(void* instance, Component* source);

void aexPaint(const Card* kind, Component* picture, const float* tilt);
void findDepositsPaint(const Card* kind, Component* picture, const float* tilt);
void industrialAidPaint(const Card* kind, Component* picture, const float* tilt);
void resourceAidPaint(const Card* kind, Component* picture, const float* tilt);

void netAnyExport(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netAnyExport) struct NetAnyExport {
    uint32_t cardID;
    uint8_t resourceIndex;
};
ZEF_RECORD_INFO(NetAnyExport);

void netFindDeposits(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netFindDeposits) struct NetFindDeposits {
    uint32_t cardID;
    uint8_t type;
};
ZEF_RECORD_INFO(NetFindDeposits);

// Only one of the two choices the game offers now is accepted.
void netIndustrialAid(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netIndustrialAid) struct NetIndustrialAid {
    uint32_t cardID;
    uint8_t pickedCardIndex;
};
ZEF_RECORD_INFO(NetIndustrialAid);

void netResourceAid(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netResourceAid) struct NetResourceAid {
    uint32_t cardID;
    uint8_t resIndex[2];
};
ZEF_RECORD_INFO(NetResourceAid);
