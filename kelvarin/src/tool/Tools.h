// What the game scene calls of the player tools and the system toolbar.
// Stand-in: the toolbar builders other than the system's, the docks' and
// the town's add no buttons, the event-log window does
// not open, and the build scan tests a footprint against a ground grid that
// the map will replace.
#pragma once

#include <stdint.h>

#include "Map.h"
#include "tool/SystemTools.h"

struct Component;
struct KVREventLogEntry;

// Toolbar builders, called in this order by the game screen.
void kvrStorageBuildToolbar(Component* container);
void kvrCoreToolsBuildToolbar(Component* container);
void kvrAllTrainsBuildToolbar(Component* container);
void kvrPowerBuildToolbar(Component* container);
// The Export Dock and Import Dock toggles ("ExportDockToggleButton",
// "ImportDockToggleButton") and the town's ("TownToggleButton"), each with
// its hotkey; on while the window is open.
void kvrPortBuildToolbar(Component* container);
void kvrTownBuildToolbar(Component* container);
void kvrRailConstructionBuildToolbar(Component* container);
void kvrLandscapingBuildToolbar(Component* container);
void kvrCardsBuildToolbar(Component* container);
void kvrCardShopBuildToolbar(Component* container);
void kvrEventLogBuildToolbar(Component* container);
void kvrTileInfoBuildToolbar(Component* container);

// Opens the event-log window at an entry (or none).
void kvrEventLogShow(KVREventLogEntry* entry);

// The ground the build scan reads until the map exists: corner heights
// ((width + 1) x (height + 1), row-major) and the sea level, in quarter units.
struct KVRBuildGround {
    int32_t width, height;
    const uint8_t* corners;
    uint8_t seaLevel;
};
extern KVRBuildGround kvrBuildGround;


// 0 when a structure of that footprint can stand there: inside the map, every
// corner above the sea, no live structure overlapping, and corner heights
// differing by at most one step; else 1.
// The irregular kinds (6, 7, 8) on the game's map follow their own rules:
// 6 occupancy only, 7 also every corner at or above the sea, 8 also the
// highest corner of every tile in height band 2 or above.
int structureBuildScan(KVRRect rect, int a, uint32_t placement, const void* none, int b);
// The footprint centred on the cursor (bit 0 of orientation swaps width and
// height); x is KVR_CURSOR_NONE when the cursor is off the map.
KVRRect structureBuildRectAt(KVRCursor cursor, int32_t width, int32_t height, uint32_t orientation);
