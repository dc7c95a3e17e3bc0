// The Train Core list's layout for the whole-game run, whose X headers
// cannot meet the game's (both declare Window).
#include "CoreListLayout.h"

#include "vehicles/Train.h"
#include "vehicles/TrainList.h"

// The core's list has a depot and a selection: go/stop, shift and the
// marker come before the icon glyphs.
int coreListVehiclesX() { return 3 * TL_BUTTON_WIDTH + TL_ICONS_WIDTH; }
int coreListRowHeight() { return TL_ROW_HEIGHT; }
int coreListVehicleWidth(int type) { return trainListVehicleWidth((uint32_t)type); }
int coreListEngineType() { return RVT_MAMUT; }
int coreListWagonType() { return RVT_FLATCAR; }
