// Industries: the economic unit behind one or more structures. One stock of
// the sixteen resources with capacities, what trains may unload and load,
// the card it was built from, its power settings, the recipes its window
// lists, its primary structure and its window.
//
// An industry is bound to the scene root and lives until its primary
// structure is disposed or the scene ends; disposing it disposes every
// structure bound to it. The production step kvrIndustryProcess is the one
// place where stock turns into products; every producing kind calls it once
// or twice per tick with its recipe as arguments. All of it is integer
// arithmetic on the main thread, in tick order.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "Map.h"
#include "Resources.h"
#include "Stream.h"
#include "Zef.h"
#include "ds/LHMap.h"
#include "ds/PList.h"
#include "gui/Prop.h"
#include "tool/IndustryView.h"

struct Bar;
struct Card;
struct Component;
struct KVRStructure;

// Amounts by resource ordinal (negative consumed, positive produced) per
// unit of production, and the watts one unit needs.
struct KVRRecipe {
    int32_t amount[KVR_RESOURCE_COUNT];
    int32_t watts;
};

struct KVRIndustry {
    Disposable disposable;  // bound to the scene root
    Stash stock;
    Stash capacity;         // each structure adds its share
    uint32_t accept;        // resource mask trains may unload
    uint32_t provide;       // resource mask trains may load
    const Card* card;
    const char* (*moveWarning)(KVRIndustry* industry);
    uint32_t id;            // from the scene's industry registry
    uint8_t powered;
    uint8_t limitable;
    uint8_t powerLimit;     // share of maxDemand in 255ths
    uint32_t stationCount;
    uint32_t carry;         // delivered watt-ticks not yet turned into production
    uint32_t drawn;         // watts requested by the last step
    uint32_t maxDemand;     // watts at full production
    uint32_t foodTimer;     // steps left on the last thousandth of Food
    PList recipes;          // KVRRecipe, shown by the industry window
    KVRStructure* primary;
    LHMap counters;         // string -> integer, not saved
    LHMap savedCounters;    // string -> integer, saved as u32
    Component* window;      // the open industry window
    Prop hint;              // its value is the hint text
};

enum : uint32_t { KVR_INDUSTRY_VERSION = 1 };

// ---- [SECTION] life cycle ----

// Zeroes and initialises: Disposable, an identifier, bound to the scene
// root, both counter maps (3 buckets, copied string keys), the recipe list,
// powerLimit 255.
void kvrIndustryInit(KVRIndustry* industry);
KVRIndustry* kvrIndustryNewL(Location loc);
void kvrIndustryDispose(Disposable* d);
// The structure becomes the industry's primary structure and goes with it.
void kvrIndustryAdopt(KVRIndustry* industry, KVRStructure* structure);
// Sets the hint to the card's kind's hint, appends the kind's display
// recipes; with setCard, stores the card.
void kvrIndustryCardAttach(KVRIndustry* industry, const Card* card, bool setCard);

// ---- [SECTION] production ----

// The production step: count (resource bit, delta) pairs follow as ints.
// Returns the units made (0 or negative when stock or space is short).
// A zero delta throws 0x1 "Production cannot be zero".
int kvrIndustryProcess(uint32_t count, KVRIndustry* industry, uint32_t wattsPerUnit, int32_t maxUnits, ...);
// The same with the pairs in an array: pairs[2 i] the bit, pairs[2 i + 1] the delta.
int kvrIndustryProcessA(uint32_t count, KVRIndustry* industry, uint32_t wattsPerUnit, int32_t maxUnits,
                        const int32_t* pairs);
// The food rule: true while the last thousandth eaten still feeds, else eats
// one when there is any.
bool kvrIndustryFood(KVRIndustry* industry);
// rule 0 most stock, 1 most free space, 2 lowest provided bit, 3 lowest
// accepted bit; 0 when none.
uint32_t kvrIndustryPickResource(const KVRIndustry* industry, uint32_t mask, uint32_t rule);
// The connectable industry within the station range of rectA nearest to
// rectB (the first of equals), or null; the squared gap in *out.
KVRIndustry* kvrIndustryNearest(KVRRect rectA, KVRRect rectB, uint32_t* out);

// ---- [SECTION] saves ----

// The industry's record of the map file, version 1.
void kvrIndustrySave(const KVRIndustry* industry, OutputStream* out);
// Into an industry fresh from kvrIndustryNewL; version 2 or more throws
// 0xF00 "Unsupported industry version %u", a negative stock amount 0xF00
// "Negative stock %i of %s".
void kvrIndustryLoad(KVRIndustry* industry, InputStream* in);

// ---- [SECTION] commands ----

// Sets an industry's power limit (the industry window's slider); 0x400 "The
// industry no longer exists." when it is gone; an industry that offers no
// limit (neither limitable nor a nuclear plant's) only writes a line.
void netPowerLimit(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netPowerLimit) struct NetPowerLimit {
    uint32_t industryID;
    uint8_t limit;
};
ZEF_RECORD_INFO(NetPowerLimit);

// ---- [SECTION] the window ----
// The window itself is tool/IndustryView's kvrIndustryWindowCreate.

// The select slot of the factories: raises the open window, else makes one
// in the orange style and adds it to the scene desktop at the mouse.
void kvrIndustryWindowOpen(KVRStructure* structure, uintptr_t a, uintptr_t b);
// Raises the industry's open window on the scene desktop: true; false when
// it has none.
bool kvrIndustryWindowRaise(KVRIndustry* industry);
// Makes window the industry's open window (forgotten when it closes), puts
// the rows the kind added below the view and adds it to the scene desktop
// at the mouse.
void kvrIndustryWindowShow(KVRIndustry* industry, Component* window);
// A kind's own window: the industry window, fill(window frame, context) adds
// the kind's rows (a failure disposes the window), then it becomes the
// industry's open window, on the scene desktop at the mouse.
void kvrIndustryWindowOpenWith(KVRIndustry* industry, void (*fill)(Bar* frame, void* context), void* context);
