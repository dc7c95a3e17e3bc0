// A saved game with a town that has built houses, for the runs that load it
// by input: made apart from them because the game's headers and the X11
// headers of a run cannot share a file.
#pragma once

#include <stdint.h>

// The ready-made Start Game of the seed, the Train Core placed by its
// command, the town stocked with Glass and Metal for `houses` houses and
// stepped until its own building has put them up, the camera over the town
// hall, saved by the scene's save as "saves/<name>.sav" in userDir. Runs the
// start-up's table loads: call it in a process of its own. 0 when saved; 2
// no folder, 3 no town hall, 4 no site for the core, 5 the houses not built.
int houseSaveMake(const char* userDir, uint64_t seed, const char* name, uint64_t houses);
