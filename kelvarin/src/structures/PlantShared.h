// What the thermal and fuel plants share: the sea-level terrain check of
// the steam and nuclear plants, the concrete under them, their smoke puff
// with the rule of when it is worth emitting, and their windows' opening and
// power rows.
#pragma once

#include <stdint.h>

#include "Map.h"
#include "gui/Prop.h"
#include "math/Vector.h"

struct Component;
struct KVRIndustry;
struct KVRStructure;
struct KVRStructureKind;
struct KVRTileInfo;
struct KVRTileLayers;
struct Model;

// Null when the rectangle leaves the map or its highest corner lies at sea
// level, else the kind's requirement text.
const char* kvrSeaLevelCheck(const KVRStructureKind* kind, KVRRect rect);
// Concrete on the base layer of tiles without a piece index.
void kvrPlantConcreteTileLayers(KVRTileLayers* layers, const KVRTileInfo* tile, const KVRTileInfo* level,
                                uint32_t flag, KVRTileWord word);
// True when a puff would be seen: the industry's window is open, or the main
// view is near enough (zoom below 24) and shows the footprint.
bool kvrPlantSmokeShown(const KVRStructure* plant);
// One rising puff of smoke at a world position.
void kvrPlantSmokePuff(V3 at);

// The card picture of a 4 x 4 plant: its model in grey on a green ground plate.
void kvrPlantCardPaint(const Model* model, Component* picture, const float* tilt);

// True when the industry's window is open; it is raised on the desktop.
bool kvrPlantWindowRaise(KVRIndustry* industry);
// Makes window the industry's window (forgotten when it closes) and adds it
// to the scene's desktop at the mouse.
void kvrPlantWindowShow(KVRIndustry* industry, Component* window);
// A right-aligned row value: watts (u64 Prop) as a power text with the
// electricity icon, named name.
Component* kvrPlantPowerLabelNewL(Prop watts, const char* name);
