// The menu screen: the host of every front-end page. Outside a game it is
// the program's screen, with its own run handler, the 3D backdrop (a
// locomotive in a room under a gliding camera), the logo above the page
// column and the version label; inside a game (in-game flag set) a game
// window holds its page row and the game GUI its dialog desktop, and its
// backdrop only dims what lies behind.
//
// A page is one column built by a page builder and handed to
// trainMenuSetPage, which disposes the page shown before; a page's modal
// dialog goes to trainMenuSetDialog and goes with the page.
#pragma once

#include <stdint.h>

#include "Audio.h"
#include "Disposable.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/CardStack.h"
#include "gui/Component.h"
#include "gui/Desktop.h"
#include "gui/Filler.h"
#include "gui/Label.h"
#include "math/Matrix.h"

struct TrainMenu {
    Disposable disposable;  // trainMenuDispose; frees the record
    CardStack stack;        // version label, page row, dialog desktop (in game: the page row)
    Bar pageRow;            // margins and the page column (in game: the column alone)
    Filler leftMargin;      // weight 1
    Filler rightMargin;     // its width from trainMenuMarginHint
    Bar pageColumn;         // the title, then the page (in game: the page alone)
    Component title;        // the logo
    Component* page;        // the current page, or null
    Desktop dialogs;        // the pages' dialog windows
    IntLabel versionLabel;  // "Client Version 117"
    Component* dialog;      // the current dialog, or null
    uint64_t titleFrames;   // GUI updates of the title
    int32_t targetCountdown;  // frames until the camera picks a new target
    uint32_t frameCount;      // frames run by trainMenuRun
    uint8_t inGame;
    uint8_t* disposedFlag;  // while trainMenuRun updates the GUI: its local "disposed" byte
    V4 cameraPos, cameraTarget, cameraVel;
    M4 projection, view;
};

constexpr int32_t TRAIN_MENU_VERSION = 117;
constexpr int32_t TRAIN_MENU_TITLE_W = 624, TRAIN_MENU_TITLE_H = 72;
// The backdrop's clear colour.
constexpr uint32_t TRAIN_MENU_CLEAR = 0xFF404040;

// What the menu buttons play; tests count the plays. Plays a loaded sound
// (nothing before the audio is up).
extern void (*trainMenuPlay)(Sound* sound);
// The click of a menu button (the "enterMenu" sound) through trainMenuPlay.
void trainMenuClick(void);

// A new menu screen; with inGame 0 it becomes the current run handler
// (bound to the application root, so closing the window quits). Builds no
// page: the caller calls a page builder next.
TrainMenu* trainMenuInit(uint8_t inGame);
// Disposes the current page (and with it its dialog), puts page into the
// page column with weight 1 and makes it current; fill 1 stretches the
// column to the row's height, 0 centres it at its preferred height.
void trainMenuSetPage(TrainMenu* menu, Component* page, uint8_t fill);
// Disposes the current dialog and makes dialog current, bound to the
// current page. The caller has put it on the dialog desktop.
void trainMenuSetDialog(TrainMenu* menu, Component* dialog);
// The standard menu button: an action button in ubuntu16 with insets 8 at
// the sides and the icon at both of its edges.
Button* trainMenuButton(ButtonAction action, Prop icon);
// Back buttons: the click, then in game the menu goes (and with it its
// window), else the main menu replaces the page.
void trainMenuBack(Button* button);
// Update slots of buttons that answer Enter or Escape: the key's press of
// this frame is taken (no other control sees it) and the action runs;
// otherwise the ordinary button update.
void enterButtonUpdate(Component* c, GuiPoint p);
void escapeButtonUpdate(Component* c, GuiPoint p);
// The frame of the list pages (achievements, tutorials): a column handed to
// trainMenuSetPage with fill 1 and named name, holding a scrolled inner
// column, which is returned for the caller to fill, and below it the Back
// button (named backName) that answers Escape.
Bar* trainMenuListPage(TrainMenu* menu, const char* name, const char* backName);
// The message box a failed menu action shows on the dialog desktop: red,
// titled "Error", the current exception as printed with its causes, "OK".
// Call inside the CATCH after the exception has been printed.
void trainMenuErrorBox(TrainMenu* menu);

// The right margin's preferred width in GUI units for a page stack w units
// wide: max((2 w - 2560) / 5, 12).
int32_t trainMenuMarginWidth(int32_t w);
uint64_t trainMenuMarginHint(const Prop* p, const void* context);

// The run handler: one frame of the screen (see TrainMenu.cpp).
void trainMenuRun(void* menu);
void trainMenuDispose(Disposable* d);

// ---- the backdrop ----

// The start of the camera: position and target at height 2.0 and 0.5 with
// random x, no velocity, a new target in 300 frames.
void trainMenuCameraSeed(TrainMenu* menu);
// Counts down to the next target and draws it (every 60 to 119 frames).
void trainMenuCameraTarget(TrainMenu* menu);
// One step of the glide towards the target, never below height 0.15.
void trainMenuCameraGlide(TrainMenu* menu);
// The view and projection for a window of w × h pixels.
void trainMenuMatrices(TrainMenu* menu, int32_t w, int32_t h);
// The page stack's background: the 3D scene and its glows, or in game a
// dimming rectangle.
void trainMenuBG(Component* stack, uint64_t menu);
// The title's paint slot: the logo with its running shine.
void titlePaint(Component* title);
void titleUpdate(Component* title, GuiPoint p);
// The shine's texture offset at a count of title frames.
float trainMenuShineOffset(uint64_t titleFrames);
