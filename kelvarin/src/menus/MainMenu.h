// The main menu page of the menu screen. For now it holds the one ready-made
// game, "Start Game", as a button (Enter does the same); the other ways into
// the game come with the front-end pages.
#pragma once

#include <stdint.h>

#include "MapGen.h"
#include "menus/TrainMenu.h"

struct Button;

// Puts the main menu page into the menu screen, replacing its page.
void mainMenuInit(TrainMenu* menu);
// The "Start Game" setup: a 128 x 128 map with a low-stress rule set and
// the given seed.
KVRGameConf mmStartGameConf(uint64_t seed);
// The Start Game button: asks the menu to start the game once its GUI pass
// is over (the game replaces and disposes the menu).
void mmStartGame(Button* button);
// Starts the Start Game setup with a fresh seed through sceneInit and
// disposes the menu. A setup the map cannot carry (code 1) shows its
// message in a message box and the menu stays; other failures pass on.
// Returns whether the game started.
bool mainMenuStartGame(TrainMenu* menu);
// The same for any validated setup.
bool trainMenuStartGame(TrainMenu* menu, const KVRGameConf* conf);
