// Error popups: a refused action during a game shows its message in a small
// window on the desktop, plays the error sound and may mark the map tile it
// is about with a pulsing red overlay. One popup at a time: a new message
// replaces the old. The click that caused the message never closes it; the
// next left click outside it does. The popup takes the default colours; the
// screen's current style is left as it was for the windows opened later.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include "Audio.h"
#include "Disposable.h"
#include "Resources.h"
#include "ds/InstanceList.h"
#include "gui/Desktop.h"
#include "gui/Window.h"

struct KVRMap;

struct ErrorMessageManager {
    Disposable disposable;
    Window popup;  // starts disposed, so that the first message finds nothing to close
    uint8_t armed;  // a frame without a left press has passed since it opened
    char message[256];
    int32_t subjectX, subjectY;  // the marked tile
    // What the popup needs of the game scene, set by its owner: the desktop
    // it opens on, the render list the marker joins, the tick counter that
    // pulses it and the train core's stash (null without a train core).
    Desktop* desktop;
    InstanceList* renderList;
    const uint64_t* ticks;
    const Stash* coreStash;
    void (*play)(Sound* sound);  // errorMessagePlay; tests count the plays
};

// The running game's manager: the scene's own (scene.errors).
extern ErrorMessageManager& errorMessageManager;

// The Disposable (no dispose callback) and the popup in its disposed state.
void errorMessageManagerInit(ErrorMessageManager* manager);
// printf rules, cut to 255 characters; no marker.
void errorMessageShow(const char* format, ...) RUXE_PRINTF(1, 2);
// The same with the tile (x, y) marked.
void errorMessageShowAt(int32_t x, int32_t y, const char* format, ...) RUXE_PRINTF(3, 4);
// "You are lacking " + the shortfalls of the core's stash against required
// + " to " + action; marked when tile is not null ({x, y}).
void errorMessageLacking(const int32_t* tile, const char* action, const Stash* required);
// Builds the lacking text into out (cut to size); the body of
// errorMessageLacking.
void errorMessageLackingText(char* out, size_t size, const Stash* have, const Stash* required, const char* action);
// Plays a loaded sound (nothing before the audio is up).
void errorMessagePlay(Sound* sound);
// The tile the marker stands on: false before the map exists or when the
// marked point lies off the map (a peer's record may name any point).
bool errorMarkerTile(const ErrorMessageManager* manager, const KVRMap* map, int32_t tile[2]);
// The render-list action that draws the marker on that tile, if any.
void errorManagerRender(void* popup);
// The popup's per-frame update: the window's, then the outside-click check.
void errorPopupUpdate(Component* c, GuiPoint p);

