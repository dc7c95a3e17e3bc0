// Filler: a leaf that takes up room in a Bar or grid (by its weight or its
// size hint), takes the mouse, and paints whatever its owner's callback does.
#pragma once

#include "Zef.h"
#include "gui/Component.h"

struct Filler;
typedef void (*FillerPaint)(Filler* filler, void* data);

ZEF_RECORD struct Filler {
    Component component;  // name "Filler"
    void* data;
    FillerPaint paintCallback;  // or null
};
ZEF_RECORD_INFO(Filler);

void fillerInit(Filler* f);
RUXE_API Filler* fillerNewL(Location loc);
void fillerPaint(Component* c);
