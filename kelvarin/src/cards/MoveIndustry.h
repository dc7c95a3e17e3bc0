// Move Industry: an event card that dismantles one ordinary industry or
// power plant and puts its build card in the hand in the place of the used
// card. Using it makes a map tool current; a click on a building is
// checked there (refusals are local messages), asks for confirmation when
// stored resources or the industry's own warning say something would be
// lost, and sends NetMoveIndustry.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "Zef.h"
#include "cards/Cards.h"

struct Component;
struct KVRIndustry;
struct Window;

// The tool: lives until the card goes, another tool is made current or a
// card is used again.
struct MoveIndustryTool {
    Disposable disposable;
    CardInstance* card;
    int32_t cursor[3];   // tile x, y and the packed fraction under the mouse
    uint8_t hover;       // the mouse is over the map in this frame
    Window* confirmation;  // the open "Confirm use of Move Industry" box, or null
};

void miActivate(void* instance, Component* source);
void miPaint(const Card* kind, Component* picture, const float* tilt);
// The current Move Industry tool, or null.
MoveIndustryTool* moveIndustryTool(void);
// A click on tile (x, y): the refusals (x against the map's width, y
// against its height), the free-slot test, then the command at once or the
// confirmation box.
void moveIndustryClick(MoveIndustryTool* tool, int32_t x, int32_t y);
// The confirmation text for an industry ("" when none is needed).
const char* moveIndustryWarning(KVRIndustry* industry, char* buffer, size_t size);

// No core: 0x1; a vanished industry or card: 0x400; an industry without a
// build card: printed, nothing changes.
void netMoveIndustry(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netMoveIndustry) struct NetMoveIndustry {
    uint32_t cardID;
    uint32_t industry;
};
ZEF_RECORD_INFO(NetMoveIndustry);
