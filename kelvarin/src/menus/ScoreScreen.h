// The score screen at the end of a game: a page over the whole game view
// that states the outcome and its cause, the cycle reached, the game's
// achievements (a victory awards the victory achievements first), a table
// of resource statistics and a grid of game statistics, with two exits:
// keep playing without commitments (Postgame) or return to the main menu.
//
// While it shows the scene skips its ticks. The column slides open: width 0
// for the first 60 frames, when the scene is suspended and the second
// sound plays, then 640 units over the next 120.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "gui/Bar.h"

struct Component;
struct Button;

struct ScoreScreen {
    Disposable disposable;  // bound to the scene root; frees the record
    Bar page;               // opaque row on the game GUI's page stack, centring the column
    int32_t counter;        // -60 at the build, then +1 a frame up to 120
    Bar* column;            // header, body, buttons
    Bar* body;              // the scrolled rows: cycle, badges, tables
};

enum : int32_t {
    SCORE_SCREEN_COUNTER_START = -60,
    SCORE_SCREEN_COUNTER_END = 120,
    SCORE_SCREEN_WIDTH = 640,
};

// Builds and shows the screen and sets scoreScreenShowing. Throws 0x1 "No
// game over cause" when gameOver is not 1..4 (before anything is built), and
// 0x80000000 "Out of memory". A completed tutorial is recorded as completed;
// a victory earns the victory achievements and saves the stores.
ScoreScreen* scoreScreenInit(void);
// The open screen, or null.
ScoreScreen* scoreScreenCurrent(void);

void ssUpdate(Component* c, GuiPoint p);
// The column's width: max(0, counter * 640) / 120.
uint64_t ssColumnWidth(const Prop* p, const void* context);
int32_t ssColumnWidthAt(int32_t counter);
// The two buttons: the click, the screen closes, then keep playing through
// the command NetSandboxify, or the quit to the main menu.
void ssContinueAction(Button* button);
void ssReturnAction(Button* button);
// Earns achievement a for the player (in challenge mode when the game is
// one), without saving the stores yet, and shows its badge in the body.
void ssAchievement(ScoreScreen* screen, uint32_t a);
// The victory achievements, in their order (the first is the victory's own).
// Fills out with up to 12 values and returns how many.
uint32_t ssVictoryAchievements(uint32_t out[12]);
// "House variation": round(100 houses / (14 * the largest count of one
// type)), 0 without houses.
uint32_t ssHouseVariation(uint64_t houses, uint64_t largestTypeCount);

// Painters: the header's gradient (data: the GuiStyle) and the resource
// table's grid lines (the grid itself is the component).
void headerBG(Component* c, uint64_t style);
void resourceTableBackground(Component* c, uint64_t data);
