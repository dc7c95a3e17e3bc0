// Structures and industries. Stand-in: the records carry the fields the
// game scene, the map and the cards read; the structure kinds, their ticks,
// windows, readers and writers come with the structure framework.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "Resources.h"

struct KVRIndustry;

// The descriptor of a structure kind: footprint first, then placement kind.
struct KVRStructureKind {
    uint32_t width, height;  // tiles
    uint32_t placement;
    const char* name;
};

struct KVRStructure {
    Disposable disposable;  // its name is the kind's type name
    uint32_t id;            // from the scene's structureIDs
    uint8_t flags;          // 0x08: off the terrain grid
    uint8_t category;       // 0x20: name label while hovered
    KVRIndustry* industry;  // owner, or null
    int32_t x, y, width, height;  // tiles
    uint8_t heightLevel;          // quarter units
    const KVRStructureKind* kind;
    void (*click)(KVRStructure* s, int32_t x, int32_t y);
};

struct KVRIndustry {
    Disposable disposable;
    Stash amounts;     // first after the header: the player's resources for the core industry
    Stash capacities;
    uint32_t id;       // from the scene's industryIDs
    KVRStructure* primary;
};

// A new industry, bound to the scene and registered in its industryIDs.
KVRIndustry* kvrIndustryNewL(Location loc);
// A new structure of a kind on a rectangle, bound to the scene and
// registered in its structureIDs.
KVRStructure* kvrStructureNewL(Location loc, const KVRStructureKind* kind, int32_t x, int32_t y);
