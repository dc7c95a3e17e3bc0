// What the map needs of bridges and tunnels, and of signals, until those
// structures exist: a portal's two ends, direction, flags and its
// intersection test; a signal's per-tick step and drawing.
#pragma once

#include <stdint.h>

#include "Disposable.h"

struct KVRPortal;

// 0 no conflict, 1 the height would cut into the portal, 2 the point lies
// over the portal (darken the terrain there).
typedef int (*KVRPortalTest)(KVRPortal* portal, int32_t x, int32_t y, int32_t height);

struct KVRPortal {
    Disposable disposable;
    int32_t x0, y0, x1, y1;
    uint8_t direction;  // 0..3; 1 and 3 run along a column
    uint8_t flags;      // 0x04 tunnel, 0x08 affects the terrain around it
    KVRPortalTest test;
};

struct KVRSignal {
    int32_t x, y;
};

void kvrSignalStep(KVRSignal* signal);
void kvrSignalRender(KVRSignal* signal);
void kvrSignalArrow(KVRSignal* signal);
