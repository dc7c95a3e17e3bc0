// Window-position memory: where each named GUI window was last placed, how
// large it was and whether it was open, per player, across games and runs.
// Kept in "desktopMemory.dat" in the user directory: read at start-up,
// written when a game is saved and at exit.
#pragma once

#include <limits.h>
#include <stdint.h>

#include "Disposable.h"
#include "Zef.h"
#include "ds/LHMap.h"

// One window's record; x or y INT_MIN and width or height 0 or less mean
// "not remembered". open belongs to the window's owner.
struct WindowMem {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    uint8_t open;
};

enum : uint32_t {
    DESKTOP_MEMORY_VERSION = 0,
    WINDOW_MEM_NAME_MAX = 255,  // bytes of a window name in the file
};

// Window name (own copies) -> WindowMem block, in insertion order (the file's order).
extern LHMap windowMemory;
// Bound to the application root; its disposal writes the file and frees the map.
extern Disposable desktopMemory;

// Sets up desktopMemory (bound to mainDisp) and windowMemory and reads the file
// from the working directory. A missing file is silent; a bad one is
// reported on standard error, keeping the records read before the fault.
ZEF_FUNC ZEF_ATTR(autoload) void desktopMemoryInit(Disposable* mainDisp);
void desktopMemoryDispose(Disposable* d);
// Writes the file from the map; a failure is reported on standard error.
void desktopMemWrite(void);

// The record of a window name, created {INT_MIN, INT_MIN, 0, 0, 0} when
// missing. An empty name or one longer than 255 bytes throws 1.
WindowMem* desktopMemFind(const char* name);
// The open flag of the name's record (created when missing): the body of
// validateWindowMem once windows exist.
uint8_t* validateWindowMemName(const char* name);
// Copies a window's geometry into its record (the open flag is kept): the
// body of desktopMemWindowClosed and of desktopMemUpdate's walk.
void desktopMemRemember(const char* name, int32_t x, int32_t y, int32_t width, int32_t height);

// What desktopAddMem does with a record, on a window rectangle {x, y, width,
// height}: flags bit 1 restores a remembered size, limited to the GUI's size
// guiWidth x guiHeight; flags bit 0 restores a remembered position. Returns
// true when the position was restored (the caller then keeps the window
// inside the desktop), false when the caller places it by its placement.
bool desktopMemApply(const WindowMem* mem, uint32_t flags, int32_t guiWidth, int32_t guiHeight, int32_t rect[4]);

// ---- [SECTION] windows ----

struct Desktop;
struct Window;

enum : uint32_t {
    DESKTOP_MEM_POSITION = 1,
    DESKTOP_MEM_SIZE = 2,
};
enum : int32_t {
    DESKTOP_PLACE_CENTER = 1,
    DESKTOP_PLACE_CASCADE = 2,
    DESKTOP_PLACE_AT_MOUSE = 3,
};

// Adds a named window to the desktop at its remembered size and place
// (flags DESKTOP_MEM_...); without a remembered place, placement says where
// (DESKTOP_PLACE_..., anything else leaves it). The record follows the
// window when it closes. An unnamed window throws 1.
void desktopAddMem(Desktop* desktop, Window* window, uint32_t flags, int32_t placement);
// Records the geometry of every open window that has a record, then
// writes the file.
void desktopMemUpdate(Desktop* desktop);
// desktopMemUpdate's first half: the records only, no file written.
void desktopMemRefresh(Desktop* desktop);
// The open flag of the window's record, created when missing.
uint8_t* validateWindowMem(Window* window);
// The listener desktopAddMem puts on a window: records its geometry.
void desktopMemWindowClosed(Listener* key, void* source, int argument);
