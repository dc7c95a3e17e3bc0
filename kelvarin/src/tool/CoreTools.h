// The Train Core's tools: the "Train Core" toolbar button and its hotkeys,
// the placement tool with its orientation window and its confirmation
// dialogs, the NetCorePlacement command that places the core (and so ends
// the game's placement phase: the first cycle begins on the next tick), and
// the "Train Core" window with the resources, the solar power and the
// button that places the core or opens the Build Trains window.
//
// Stand-ins: the core window has no Clone Train button, no dismantling area
// and no train list yet.
#pragma once

#include <stdint.h>

#include "KVRNetMessage.h"
#include "Map.h"
#include "Zef.h"

struct Button;
struct Component;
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

// ---- [SECTION] window and toolbar ----

// Builds the "Train Core" window and returns its "CoreBuildToggleButton";
// fromToolbar: hung from the scene's toolbar.
Button* ctOpenWindow(bool fromToolbar);
// The open core window, or null.
Window* ctWindow(void);
// The "TrainCoreToggleButton".
void kvrCoreToolsBuildToolbar(Component* container);
