// Import cards: one per cargo resource, each giving a fixed amount of its
// resource in one of two ways chosen in the card's "Choose delivery"
// window: an air drop straight into the Train Core's storage now (what does
// not fit is lost), or an import contract (contracts/ImportContracts.h)
// that places three times as much (for Logs and Waste a little less) at the
// Import Dock during the cycle after the next.
#pragma once

#include <stdint.h>

#include "Zef.h"
#include "cards/Cards.h"

struct Component;
struct ImportParams;

// What an air drop of the kind puts into the Train Core now (0 when full).
int32_t importAirDropAmount(const ImportParams* p);
// The two button texts of the window, as drawn now.
const char* importAirDropText(const ImportParams* p);
const char* importDockText(const ImportParams* p);
// The Import Dock choice is open: no Limited Term, or it ends after the
// cycle after the next.
bool importDockOpen(void);

void importCardActivate(void* instance, Component* source);
void importCardPaint(const Card* kind, Component* picture, const float* tilt);

// contract true: an import contract for the cycle after the next; false: the
// air drop. A card that is not an import card is refused.
void netImport(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netImport) struct NetImport {
    uint32_t cardID;
    bool contract;
};
ZEF_RECORD_INFO(NetImport);

// cardID names an import contract (not a card): its renew flag becomes value.
void netImportRenew(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netImportRenew) struct NetImportRenew {
    uint32_t cardID;
    bool value;
};
ZEF_RECORD_INFO(NetImportRenew);
