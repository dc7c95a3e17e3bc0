// Favourite rail vehicle types and the train build window's filter: the
// player's, not a game's. Read from "faves.dat" in the user directory at
// start-up, written back at exit.
#pragma once

#include <stdint.h>

#include "ds/BitSet.h"

// Bit v set: the RailVehicleType of value v is a favourite.
extern BitSet favouriteVehicleTypes;
// 0 all types, 1 favourites, 2 and 3 one engine class each, 4 by cargo.
extern int32_t trainBuildFilter;
// The resource bits of filter 4.
extern uint32_t trainBuildCargoMask;

enum : uint32_t { FAVES_VERSION = 2 };

// Reads "faves.dat" from the working directory (versions 0 to 2). Without a
// readable file the built-in favourites are added to whatever was read; a
// fault other than a missing file is reported on standard error. Only
// running out of memory passes on.
void kvrFavesInit(void);
// Writes "faves.dat" (version 2) and frees the set. A failed write is
// reported on standard error and does not stop the shutdown.
void kvrFavesUninit(void);
