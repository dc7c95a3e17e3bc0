// Desktop: the root component of every screen. It holds the floating
// Windows in stacking order (index 0 at the bottom), raises a window when a
// mouse button goes down on it, flashes a window's outline when code raises
// it, and places windows (at the mouse, cascaded, centred).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Zef.h"
#include "ds/AList.h"
#include "gui/Component.h"

struct Window;

ZEF_NEWL struct Desktop {
    Component component;  // flags COMPONENT_DESKTOP
    AList windows;        // of Window*, bottom first
    ptrdiff_t* iteration;  // the running update walk's index, or null
    int32_t flashX, flashY, flashW, flashH;  // outline drawn after a raise
    int32_t flashFrames;   // update passes left of the flash
    Window* flashWindow;   // the window last raised while it is on the desktop, or null
    int32_t cascadeCount;
};

enum : int32_t { DESKTOP_FLASH_FRAMES = 16 };

void desktopInit(Desktop* d);
RUXE_API Desktop* desktopNewL(Location loc);

// Puts the window on top; it is disposed with the desktop.
void desktopAdd(Desktop* d, Window* window);
// Flashes the window's outline and moves it on top; false (and no flash)
// when it is not on d.
bool desktopRaise(Desktop* d, Window* window);
size_t desktopCount(Desktop* d);
Window* desktopGet(Desktop* d, size_t index);

// Placement: under the mouse with the mouse in the title bar; at the next
// cascade step; centred.
void desktopPlaceAtMouse(Desktop* d, Window* window);
void desktopCascade(Desktop* d, Window* window);
// On a desktop with no size yet (a window raised before the screen's first
// frame) the window is centred again by the first windowPack that finds the
// size, and a raise outline of it moves with it.
void desktopCenter(Desktop* d, Window* window);

void desktopDispose(Disposable* d);
// Drops a disposed window, also while the desktop itself is going; code
// EXC_MISSING_CHILD "Missing child" when it is not on the desktop.
void desktopRemover(Listener* key, void* source, int argument);
Component* desktopFind(Component* c, ComponentPredicate predicate, const void* arg);
Component* desktopChildAt(Component* c, GuiPoint p);
void desktopUpdate(Component* c, GuiPoint p);
void desktopPaint(Component* c);
