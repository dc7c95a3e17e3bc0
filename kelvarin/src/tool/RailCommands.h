// Rail commands, the half of rail construction that changes the game: the
// settings record, the locks, the rail prices, the tile routine and the
// walks, and the handlers of the rail commands (declared in
// tool/RailConstruction.h, the interface other modules include). This
// header holds only the few helpers the tool in RailConstruction.cpp
// shares with them; they read the scene and change nothing.
#pragma once

#include <stdint.h>

#include "structures/Portal.h"

struct KVRIndustry;
struct KVRStructure;

// The industry whose stash pays for rail: the Train Core's (null before
// the core is placed).
KVRIndustry* rcPayer(void);

// A tile of a loaded map; coordinates are wide so a step past an edge is
// tested before it is narrowed.
bool rcOnMap(int64_t x, int64_t y);

// The structure on a tile; the tile must be on the map.
KVRStructure* rcStructureOn(int32_t x, int32_t y);

bool rcIsStation(const KVRStructure* structure);

KVRPortalEnd rcPortalEnd(int32_t x, int32_t y);

// Adds a structure to the scene's rail scratch set, the structures a line
// met, in the order first met.
void rcVisit(KVRStructure* structure);
