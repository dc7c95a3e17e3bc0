// The Build Trains window: the rail vehicle types the player may build,
// filtered by engine kind, favourites or cargo, with the selected type's
// cost, model, description and figures; builds it into the Train Core's
// build row through NetTrainBuild, sets the temperament new trains get and
// marks favourites. At most one exists; filter mode, cargo mask and
// favourites (Faves) outlive it, the selected type lives in the Train Core.
#pragma once

#include <stdint.h>

#include "vehicles/VehicleSpec.h"

struct Button;
struct Component;
struct Window;

enum : uint32_t {
    TB_LOCK_TEMPERAMENT = 0x100000,  // bit of the scene's controlLocks
};

// Builds and shows the window anchored to the component, or raises the open
// one; null without a desktop. The caller binds it to its own window so that
// it closes with it.
Window* kvrTrainBuildWindowOpen(Component* anchor);
// The Train Core window's button: closes the open window, else opens one
// anchored to the button and bound to the button's window.
void kvrTrainBuildWindowToggle(Component* button);
// The open window, or null.
Window* kvrTrainBuildWindow(void);
// The open temperament chooser, or null.
Window* kvrTrainBuildChooser(void);
// What the window's rows, sheet and previews show.
const VehicleSelection* kvrTrainBuildSelection(void);

// Whether the list shows the type under the current filter and unlocks.
bool tbListed(const RailVehicleTypeInfo* type);
// The Build button and a double click on a row: the refusals the handler
// would give, shown at once, else NetTrainBuild into the selected row.
void tbBuild(void);
// The temperament button: opens or closes the chooser.
void temperamentToggle(Button* button);
// A filter button's background: its face, and while the filter mode is its
// value a two-unit strip along the bottom in the colour given.
void filterButtonBackground(Component* c, uint64_t colour);
