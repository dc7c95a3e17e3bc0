// What the game scene calls of the player tools and the system toolbar.
#pragma once

#include <stdint.h>

#include "Map.h"
#include "gui/Button.h"
#include "tk/Input.h"
#include "tool/CoreTools.h"
#include "tool/SystemTools.h"

struct Component;
struct GuiStyle;
struct KVREventLogEntry;
struct ToggleButton;

// The modifiers the tools read while dragging or clicking: any state of the
// key in this poll counts, so a key let go in the same poll as the release
// still decides that release.
bool kvrShiftHeld(void);
bool kvrCtrlHeld(void);

// A toolbar toggle with its name, face, tooltip and hotkey (keys may be
// null), made in the given style (null: the current one) and added to the
// bar with weight 0. An on Prop with a getter and no data reads the button.
ToggleButton* kvrToolbarToggle(Component* bar, const char* name, Prop face, const char* tooltip,
                               ButtonAction toggle, Prop on, const VK* keys, GuiStyle* style = nullptr);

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
