// The second signals tutorial's tile tests and the highlight that runs along
// the refinery lanes while the player signals them.
#pragma once

#include <stdint.h>

// The lane animation counts 0 to this, four ticks a tile.
constexpr uint32_t SIGNALS2_LANE_LAST = 411;

struct Signals2Tile {
    int32_t x, y;
};

// Whether the tile word holds a signal (its content byte).
bool signals2IsSignalTile(uint32_t word);
// The signal bits (byte 1) of the tile, or -1 when it holds no signal or
// lies off the map.
int32_t signals2SignalBits(int32_t x, int32_t y);
// The animation counter one tick on: back to 0 past the last.
uint32_t signals2LaneStep(uint32_t hold);
// The tile lit at that count: down the x = 33 lane, round the loop past the
// refinery and back up the x = 34 lane.
Signals2Tile signals2LaneTile(uint32_t hold);
