// What the train window and its two panels share inside the vehicles
// module: the window's own record and small builders.
#pragma once

#include <stdint.h>

#include "gui/Button.h"
#include "gui/Prop.h"
#include "gui/TextState.h"

struct Bar;
struct BMFont;
struct KVRStructure;
struct Train;
struct Window;

enum : uint32_t {
    TUI_STATUS_WIDTH = 30,  // characters of a status text shown at once
    TUI_STATUS_MAX = 80,    // a longer text is cut
};

// One per train window, freed with it; the window's userData. Each
// sub-window slot is cleared when that window goes.
struct TrainUI {
    Train* train;
    Window* window;
    Window* orders;
    Window* info;
    Window* shunt;
    Window* icon;
    uint32_t iconEditSlot;
};

uint32_t tuiStyleColour(uint32_t slot);
// The window state of the train's open window, or null.
TrainUI* tuiOf(const Train* train);
bool tuiLocked(uint32_t bit);
// "the " when the structure's name wants an article.
const char* tuiArticle(const KVRStructure* s);
// Lays the text out in ts and draws it with its top left at (x, y).
void tuiDrawText(TextState* ts, BMFont* font, const char* text, int32_t x, int32_t y, uint32_t colour,
                 GuiPoint* size);
ToggleButton* tuiToggle(Bar* into, const char* name, Prop icon, Prop tooltip, Prop on, Prop enabled,
                        ButtonAction click, void* data, double weight);
ActionButton* tuiAction(Bar* into, const char* name, const char* text, Prop tooltip, Prop enabled,
                        ButtonAction click, void* data, double weight);
// Unless Ctrl is held, closes the sub-windows other than keep.
void tuiCloseOthers(TrainUI* ui, Window* keep);
// A sub-window of the train window stored in *slot (cleared when it goes),
// closed with the train window and hung below it.
Window* tuiSubWindowL(TrainUI* ui, Window** slot, const char* name);
// What a map tool finds on a tile: the first train other than own whose body
// covers it, and whether own is there too. Off the map finds nothing.
struct TrainSearch {
    const Train* own;
    Train* other;
    bool ownSeen;
};
TrainSearch tuiTrainsAt(const Train* own, int32_t x, int32_t y);
