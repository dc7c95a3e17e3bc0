// What the game scene calls of the player tools and the system toolbar.
// Stand-in: the toolbar builders other than the system's, the core's, the docks' and
// the town's add no buttons, and the event-log window does not open.
#pragma once

#include <stdint.h>

#include "Map.h"
#include "tool/CoreTools.h"
#include "tool/SystemTools.h"

struct Component;
struct KVREventLogEntry;

// Toolbar builders, called in this order by the game screen.
void kvrStorageBuildToolbar(Component* container);
// The Export Dock and Import Dock toggles ("ExportDockToggleButton",
// "ImportDockToggleButton") and the town's ("TownToggleButton"), each with
// its hotkey; on while the window is open.
void kvrPortBuildToolbar(Component* container);
void kvrTownBuildToolbar(Component* container);
void kvrRailConstructionBuildToolbar(Component* container);
void kvrLandscapingBuildToolbar(Component* container);
void kvrCardsBuildToolbar(Component* container);
void kvrCardShopBuildToolbar(Component* container);
void kvrContractsBuildToolbar(Component* container);
