// What the power plants share. The thermal and fuel plants: the sea-level
// terrain check of the steam and nuclear plants, the concrete under them,
// their smoke puff with the rule of when it is worth emitting. Every plant:
// its window's style, opening, grid and cells. The generating plants: their
// part of the tick's power totals, the installed output totals they keep,
// the capacity share an expandable plant lends its industry, and the power
// texts of their windows.
//
// Source slots of the per-source statistics: 0 the dam, 1 solar (the solar
// farms and the Train Core), 2 wind, 3 geothermal.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Map.h"
#include "Resources.h"
#include "gui/Prop.h"
#include "math/Vector.h"

struct Component;
struct GuiStyle;
struct Label;
struct LinearGrid;
struct Window;
struct KVRIndustry;
struct KVRParticle;
struct KVRStructure;
struct KVRStructureKind;
struct KVRTileInfo;
struct KVRTileLayers;
struct Model;
struct Sprite;

// Null when the rectangle leaves the map or its highest corner lies at sea
// level, else the kind's requirement text.
const char* kvrSeaLevelCheck(const KVRStructureKind* kind, KVRRect rect);
// Concrete on the base layer of tiles without a piece index.
void kvrPlantConcreteTileLayers(KVRTileLayers* layers, const KVRTileInfo* tile, const KVRTileInfo* level,
                                uint32_t flag, KVRTileWord word);
// True when a puff would be seen: the industry's window is open, or the main
// view is near enough (zoom below 24) and shows the footprint.
bool kvrPlantSmokeShown(const KVRStructure* plant);
// One rising puff of smoke at a world position; the caller may adjust it.
KVRParticle* kvrPlantSmokePuff(V3 at);

// The card picture of a 4 x 4 plant: its model in grey on a green ground plate.
void kvrPlantCardPaint(const Model* model, Component* picture, const float* tilt);

// A right-aligned row value: watts (u64 Prop) as a power text with the
// electricity icon, named name.
Component* kvrPlantPowerLabelNewL(Prop watts, const char* name);

// ---- [SECTION] generation, installed totals, capacity shares ----

enum : uint32_t {
    KVR_SOURCE_DAM = 0,
    KVR_SOURCE_SOLAR = 1,
    KVR_SOURCE_WIND = 2,
    KVR_SOURCE_GEOTHERMAL = 3,
};

// A plant of fixed output this tick: watts to the generation and
// available-capacity totals and to the source's two statistics.
void kvrPlantGenerate(uint32_t source, uint64_t watts);
// Adds to (or, negative, takes from) the installed minimum and maximum totals.
void kvrPlantInstalled(int64_t min, int64_t max);

// The capacities an expandable plant lends its industry while it can still
// grow, and the accepted resources that go with them.
struct KVRPlantShare {
    int32_t capacity[KVR_RESOURCE_COUNT];
    uint32_t accept;
};
void kvrPlantShareAdd(KVRIndustry* industry, const KVRPlantShare* share);
// At full size: the plant takes back its own share and stops accepting a
// resource only where nothing else (a storage unit) still gives it room, so
// that what other structures lent the industry stays theirs.
void kvrPlantShareRelease(KVRIndustry* industry, const KVRPlantShare* share);
// Whether the stock holds amount[i] of every resource (amounts >= 0).
bool kvrPlantStockHolds(const KVRIndustry* industry, const int32_t* amount);
void kvrPlantStockTake(KVRIndustry* industry, const int32_t* amount);

// A signed watt value as "%.*f<gap><unit>" with the decimals, divisor and
// unit of its magnitude; gap is "" or " ".
char* kvrPlantPowerText(char* buffer, size_t size, int64_t watts, const char* gap);

// ---- [SECTION] the windows ----

// The power plants' window style, the power cards' khaki (frame 0xFFC0C080).
extern GuiStyle kvrPowerStyle;

// A plant's window: raises the industry's open window; else builds the
// industry window with style current, fill adds the kind's rows (a failure
// disposes the window), and the window goes to the scene desktop at the mouse.
void kvrPlantWindowOpen(KVRStructure* s, GuiStyle* style, void (*fill)(Window* w, KVRStructure* s));

// The figures of a plant's window: a two-column grid "PlantGrid" appended to
// the window's bar, on the style's button face, column 0 taking the spare width.
LinearGrid* kvrPlantGridAdd(Window* w);
// A cell with a fixed text, aligned left (0) or right (1), optionally named.
Label* kvrPlantTextLabelNewL(const char* text, float alignX = 0, const char* name = nullptr);
// A cell whose text is get(s), asked on every paint, with icon (or none)
// before it.
Label* kvrPlantGetterLabelNewL(const char* (*get)(const KVRStructure* s), const KVRStructure* s, float alignX,
                               const char* name, const Sprite* icon = nullptr);
// A right-aligned cell of a u32 count with its suffix ("3/5").
Label* kvrPlantCountLabelNewL(uint32_t* count, const char* suffix, const char* name);
// A power cell as the thermal and fuel plants show it: right-aligned in the
// monospaced font with the electricity icon; returns c.
Component* kvrPlantMonoPower(Component* c);
// The solar and wind farms' rows: under their description, which says when
// they are fully expanded, the units installed of the most, the least and
// most output and what they generate now.
struct KVRPlantFarmRows {
    const char* installed;  // the first row's text
    const char* suffix;     // "/" and the most units
    const char* (*description)(const KVRStructure* s, const char* own);
    const char* (*minimum)(const KVRStructure* s);
    const char* (*maximum)(const KVRStructure* s);
    const char* (*status)(const KVRStructure* s);
    const char* (*output)(const KVRStructure* s);
};
void kvrPlantFarmWindowFill(Window* w, KVRStructure* s, const KVRPlantFarmRows* rows, uint32_t* installed);
// Gives the window's "Description" the text text(s, its own text), asked on
// every paint; nothing when the window has no description.
void kvrPlantDescriptionWrap(Window* w, const KVRStructure* s,
                             const char* (*text)(const KVRStructure* s, const char* own));
