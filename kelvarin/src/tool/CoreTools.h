// The Train Core's tools: the "Train Core" toolbar button and its hotkeys,
// the placement tool with its orientation window and its confirmation
// dialogs, the NetCorePlacement command that places the core (and so ends
// the game's placement phase: the first cycle begins on the next tick), and
// the "Train Core" window with the resources, the solar power, the button
// that places the core or opens the Build Trains window, the Clone Train
// tool, the dismantling area and the list of the trains in the core.
#pragma once

#include <stdint.h>

#include "KVRNetMessage.h"
#include "Map.h"
#include "Zef.h"

struct Button;
struct Component;
struct TrainList;
struct Window;

// ---- [SECTION] command ----

void netCorePlacement(void* payload);

// Places the Train Core on a 4 x 4 footprint.
ZEF_RECORD ZEF_ATTR(netAction, netCorePlacement) struct NetCorePlacement {
    Rectangle rect;  // the footprint {x, y, 4, 4}
    bool yAligned;   // the track runs along y
};
ZEF_RECORD_INFO(NetCorePlacement);

// ---- [SECTION] tools ----

// Core tool modes.
enum : int32_t {
    CT_MODE_NONE = 0,
    CT_MODE_PLACE_X = 1,  // placement, track along x
    CT_MODE_PLACE_Y = 2,  // placement, track along y
    CT_MODE_CLONE = 3,
};

enum : uint32_t {
    CT_LOCK_PLACEMENT = 0x80,  // controlLocks: the core cannot be placed
    CT_LOCK_TRAINS = 0x100,    // controlLocks: trains cannot be built or cloned
};

// The current core tool mode.
int32_t ctMode(void);
// Starts the placement tool; its "Core Placement" window hangs from anchor
// (null: from nothing).
void corePlacementEnable(Component* anchor);
// The open "Confirm Train Core placement" dialog, or null.
Window* ctConfirmationDialog(void);
// The Clone Train button: ends a running clone tool, else starts one (a
// click on a train in the view or in a list clones it; Ctrl keeps the tool).
void cbToggle(Button* button);

// ---- [SECTION] window and toolbar ----

// Builds the "Train Core" window and returns its "CoreBuildToggleButton";
// fromToolbar: hung from the scene's toolbar.
Button* ctOpenWindow(bool fromToolbar);
// The open core window, or null.
Window* ctWindow(void);
// The list of the core's trains in the open window, or null.
TrainList* ctTrainList(void);
// The "TrainCoreToggleButton".
void kvrCoreToolsBuildToolbar(Component* container);
