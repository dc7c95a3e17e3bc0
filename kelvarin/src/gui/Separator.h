// Separator: a two-unit, two-tone line between groups of widgets; sunken,
// the first half (top or left) is the darker one, an engraved line.
#pragma once

#include <stdint.h>

#include "Zef.h"
#include "gui/Component.h"

ZEF_RECORD struct Separator {
    Component component;  // name "Separator"; size hint (2, 0) vertical, (0, 2) horizontal
    uint8_t vertical;
    uint8_t sunken;
    uint32_t colour;  // ARGB
};
ZEF_RECORD_INFO(Separator);

void separatorInit(Separator* s, uint8_t vertical, uint32_t colour);
void separatorInitH(Separator* s, uint32_t colour);
void separatorInitV(Separator* s, uint32_t colour);
RUXE_API Separator* separatorNewL(Location loc, uint8_t vertical, uint32_t colour);
RUXE_API Separator* separatorNewLH(Location loc, uint32_t colour);
RUXE_API Separator* separatorNewLV(Location loc, uint32_t colour);
void separatorPaint(Component* c);
