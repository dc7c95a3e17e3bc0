// The load and save page: the saves of the user directory's folder
// "saves" ("saves/<name>.sav"), newest first, a name field that a click on
// an entry fills, and Load, Save (inside a game only) and Delete. On the
// front end a load replaces the menu screen with the game; inside a game
// the running game is replaced, and a load that fails leaves it running as
// it was. Every save is written whole or not at all (the scene's writer),
// and a name becomes a path only when lmNameValid accepts it, so no typed
// or pasted name reaches another folder.
#pragma once

#include <stdint.h>

#include "gui/Bar.h"
#include "gui/Button.h"
#include "menus/TextInputLabel.h"

struct TrainMenu;

// One per page, freed with the page.
struct LoadMenu {
    TrainMenu* menu;            // the menu screen that shows the page
    Bar* list;                  // the save entries only
    TextInputLabel* nameInput;  // edits name
    char name[256];
};

// An entry's modification time when it could not be read: sorts first.
constexpr uint64_t LM_TIME_UNKNOWN = 0xFFFFFFFFFFFFFFFFull;

// Builds the page in guiStyleGrey and makes it the menu's page.
void loadMenuInit(TrainMenu* menu);

// A save name that may become "saves/<name>.sav": not empty, no "/" or
// "\\", no control character, not starting with ".".
bool lmNameValid(const char* name);
// Where the save of a valid name lives; false when the path does not fit.
bool lmSavePath(char* out, size_t size, const char* name);
// The longest save name (bytes) that can be written: "<name>.sav" within
// the file writer's limit. Longer ones are listed and load, but never save.
constexpr size_t LM_SAVE_NAME_MAX = 247;

// The buttons' actions; each finds the page through the button.
void fileLoadAction(Button* button);
void fileSaveAction(Button* button);
void fileDeleteAction(Button* button);
// Writes the running game as name, adds its entry when it is new and makes
// it the game's save name.
void fileSaveCommit(LoadMenu* lm, const char* name);
// The "OK" of the overwrite and delete confirmations.
void overwriteConfirm(Button* button);
void remConfirm(Button* button);

// Appends an entry (the caller sorts); its name is an owned copy.
Button* addFileButton(LoadMenu* lm, const char* name, uint64_t time);
// Newer first, then by name; only entries are ever compared.
bool lmEntryCompare(const Button* a, const Button* b);
void lmSortList(LoadMenu* lm);
// The entry's name (its component name) and time.
const char* lmEntryName(const Button* entry);
uint64_t lmEntryTime(const Button* entry);
// A click on an entry: its name into the field (emptied when it would not fit).
void lmEntrySelect(Button* entry);
