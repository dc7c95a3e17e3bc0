// The Landscaper: raises, lowers and flattens the terrain over a rectangle
// of height-grid corners, paying Explosives from the Train Core (two a
// height unit changed), and offers demolition as its fourth mode. The
// rectangle runs from the corner nearest the press to the corner nearest
// the pointer, at most 16 corners away on each axis; the NetLandscape
// handler clamps a record's rectangle the same way.
#pragma once

#include <stdint.h>

#include "KVRNetMessage.h"
#include "Map.h"
#include "Zef.h"

struct Button;
struct Component;
struct Window;

enum : int32_t {
    LS_MODE_NONE = 0,
    LS_MODE_RAISE = 1,
    LS_MODE_LOWER = 2,
    LS_MODE_FLATTEN = 3,
    LS_MODE_DESTROY = 4,
    LS_REACH = 16,  // corners from the start corner, per axis
};

enum : uint32_t {
    LS_LOCK_TOOL = 0x10,     // controlLocks: the Landscaper
    LS_LOCK_DESTROY = 0x8,   // controlLocks: demolition
};

// The height step of a mode: +1, -1 or 0.
int32_t lsStep(int32_t mode);
// The height-grid corner nearest a cursor point.
Point lsNearestCorner(KVRCursor c);
// end clamped into start ± LS_REACH on each axis.
Point lsClampCorner(Point start, Point end);

// ---- [SECTION] command ----

void netLandscape(void* payload);

// Brings the corners of the rectangle p0-p1 to height z.
ZEF_RECORD ZEF_ATTR(netAction, netLandscape) struct NetLandscape {
    Point p0;  // the start corner
    Point p1;  // the opposite corner
    uint8_t z;     // the target height
    uint8_t zAdd;  // the mode's step: 1, 0xFF (-1) or 0
};
ZEF_RECORD_INFO(NetLandscape);

// ---- [SECTION] tool and window ----

int32_t lsMode(void);
// Makes the Landscaper current in a mode; the same mode again cancels it.
void lsModeSelect(int32_t mode);
// The "Landscaping" window hung from anchor (null: from nothing).
Window* lsOpenWindow(Component* anchor);
Window* lsWindow(void);
// The "LandscapingToggleButton".
void kvrLandscapingBuildToolbar(Component* container);
