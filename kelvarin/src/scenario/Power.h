// The Electric power tutorial's placement of the Wind Station, the one
// piece of its script that builds on the map (kvrScenarioBeginPower is
// declared with the other tutorials in scenario/Scenario.h).
#pragma once

#include <stdint.h>

#include "Map.h"

// Whether a one-tile Wind Station at (col, row), along y, and its turntable
// at (col, row + step) may be built: both tiles on the map, the station's
// ends level, nothing the rail builder would refuse on either tile.
bool powerWindSiteFree(int32_t col, int32_t row, int32_t step);
// The station's tile beside a wind farm's rectangle and the way (+1 or -1)
// from it to its turntable: a farm below row 31 searches from the row above
// it southwards, any other from the row below it northwards; the column west
// of the farm first, then the one east of it. False when nowhere will do:
// nothing is built over the edge of the map or over what stands there.
bool powerWindSiteFind(KVRRect farm, int32_t* col, int32_t* row, int32_t* step);
