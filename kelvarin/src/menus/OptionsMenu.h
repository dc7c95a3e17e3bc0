// The options page: the player's settings (KVROptions) edited in place,
// most of them taking effect at once, and below them the hotkey list, where
// each of the two keys of every action can be rebound through a small
// dialog that captures the next key press, reset or cleared. Leaving the
// page through "Back" (or Escape) stores the internet server name and writes
// "options.txt" and "keys.txt"; a write that fails keeps the player on the
// page with the error box, the file on disk as it was and the settings in
// memory.
#pragma once

#include <stdint.h>

#include "gui/Button.h"
#include "gui/LinearGrid.h"
#include "gui/Scroll.h"
#include "menus/TextInputLabel.h"
#include "tk/Input.h"

struct TrainMenu;
struct Window;

// The menu screen that shows the page, or null; the hotkey dialog finds the
// dialog desktop through it.
extern TrainMenu* omMenu;

// What the page's controls share, owned by the settings grid.
struct OptionsPage {
    char server[256];             // the server input's buffer
    TextInputLabel* serverInput;  // cleared when it goes
    LinearGrid* hotkeyGrid;       // cleared when it goes
};

// Builds the page in guiStyleOrange and makes it the menu's page.
void optionsMenuInit(TrainMenu* menu);
// "Back": the server name stored, both files written, then the menu's Back.
void optionsBack(Button* button);

// ---- [SECTION] the settings ----

// Where the vertical sync toggle sends its new interval (glfwSwapInterval;
// tests watch it).
extern void (*omSwapInterval)(int interval);

// The values the controls show and the setters the sliders call.
uint64_t omUiScalePercent(const Prop* p, const void* context);
void omUiScaleSet(Scroller* s, int32_t value);
void omUiScaleAuto(Button* button);
void omVsyncToggle(Button* button);
uint64_t omAntialiasingShown(const Prop* p, const void* context);
void omAntialiasingSet(Scroller* s, int32_t value);
uint64_t omSfxPercent(const Prop* p, const void* context);
void omSfxVolumeSet(Scroller* s, int32_t value);
uint64_t omMusicPercent(const Prop* p, const void* context);
void omMusicVolumeSet(Scroller* s, int32_t value);
void omShuffleToggle(Button* button);
uint64_t omAutosaveMinutes(const Prop* p, const void* context);
void omAutosaveSet(Scroller* s, int32_t value);
void omWindowSnapSet(Scroller* s, int32_t value);
uint64_t omVsyncText(const Prop* p, const void* context);
uint64_t omWindowModeText(const Prop* p, const void* context);
uint64_t omShuffleText(const Prop* p, const void* context);
// The server row's buttons (their data is the OptionsPage).
void omServerClear(Button* button);
void omServerPaste(Button* button);
void omServerDefault(Button* button);
// A left press on the server input focuses it, elsewhere unfocuses it
// (not while a dialog is open); then the input's own update.
void omServerInputUpdate(Component* c, GuiPoint p);

// ---- [SECTION] the hotkeys ----

// A hotkey button: an ActionButton whose data is its VK slot in kvrKeys,
// data2 the OptionsPage and userData the action's display name.
// "None", the key's name without "VK_", or "Key %i".
uint64_t hkKeyText(const Prop* p, const void* context);
const char* hkKeyName(int32_t key);
// Every hotkey button of the grid in the style's colours, and in red with
// white text where its key (not 0) is bound to another button too.
void hkMarkConflicts(LinearGrid* grid);
void hkBtnAction(Button* button);
void hkKeyCallback(int key, int action);
void hkReset(Button* button);
void hkClear(Button* button);
void hkResetAll(Button* button);
void hkClearAll(Button* button);
// The open dialog's window and slot, or null.
Window* hkDialogWindow(void);
VK* hkDialogSlot(void);
