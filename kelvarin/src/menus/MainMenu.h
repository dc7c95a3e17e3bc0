// The main menu: the first page of the menu screen and the page every Back
// button of the front-end returns to. It lists the ways into the game: the
// tutorials, the two ready-made games (Start Game and Challenge Mode, which
// start straight from here with a fixed setup and a fresh seed), a custom
// game, loading, joining, the options, the achievements, and quitting.
#pragma once

#include <stdint.h>

#include "MapGen.h"
struct TrainMenu;

struct Button;

// Makes guiStyleBlue current and puts the main menu page into the menu
// screen, replacing its page.
void mainMenuInit(TrainMenu* menu);
// The setups of the two ready-made games with the given seed: a 128 x 128
// map; Start Game is low-stress and without time constraints, Challenge
// Mode has mandatory contracts, the net zero pledge, a limited term and a
// pause with cooldown.
KVRGameConf mmStartGameConf(uint64_t seed);
KVRGameConf mmChallengeConf(uint64_t seed);
// The ready-made games: the click, the setup with a fresh seed through
// sceneInit, then the menu goes. A start that fails leaves the menu with
// an error box (trainMenuErrorBox) and the game not started.
void mmStartGame(Button* button);
void mmChallenge(Button* button);
// Starts a game from a setup from the menu: true when it started (the menu
// is disposed), false when it failed (the menu shows why).
bool trainMenuStartGame(TrainMenu* menu, const KVRGameConf* conf);
// Pages of their own: each plays the click and builds its page (mmOptions:
// the options page); until a page is built its button shows a message box
// that says so.
void mmScenarios(Button* button);
void mmCustomGame(Button* button);
void mmLoad(Button* button);
void mmJoin(Button* button);
void mmOptions(Button* button);
void mmProgress(Button* button);
// Ends the program: disposes the application root. No sound.
void mmQuit(Button* button);
