// The menu screen that hosts the front-end pages. For now it draws the
// front-end's backdrop and the game's title; the pages, the 3D backdrop and
// the page stack come with the front-end menus.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "format/BMFont.h"
#include "gui/Component.h"

struct Desktop;

struct TrainMenu {
    Disposable disposable;  // frees the record when disposed
    uint8_t inGame;         // hosted by a game window: no run handler of its own
    uint8_t page;           // 0 none, 1 the main menu
    uint32_t frames;        // frames drawn
    BmfText title;
    BmfText subtitle;
    Desktop* desktop;  // the screen's GUI root, over the backdrop
    uint8_t startRequested;  // the page's start runs after this frame's GUI pass
    // The page's way into a game (Enter or its button), or null; true when
    // a game started and the menu is gone.
    bool (*start)(TrainMenu* menu);
};

// The front-end backdrop's colours, 0xAARRGGBB: sky at the top, at the
// horizon, and the ground.
constexpr uint32_t TRAIN_MENU_SKY_TOP = 0xFF1F3B57;
constexpr uint32_t TRAIN_MENU_SKY_HORIZON = 0xFF6F8FA8;
constexpr uint32_t TRAIN_MENU_GROUND = 0xFF3D5A2A;

// Makes the menu screen; with inGame 0 it becomes the current run handler
// (bound to the application root, so closing the window quits). Builds no
// page: the caller calls a page builder next.
TrainMenu* trainMenuInit(uint8_t inGame);
// The menu screen's run handler: the GUI pass (resize, mouse, paint over the
// backdrop) of one frame, paced and presented. Enter, or a page button that
// asked for it, runs the page's start after the GUI pass; when that starts a
// game the menu is gone and the frame ends there.
void trainMenuRun(void* menu);
void trainMenuDispose(Disposable* d);
