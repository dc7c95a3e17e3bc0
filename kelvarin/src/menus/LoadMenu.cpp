/*
 * Builds the menu page that loads, saves and deletes games, and carries out what its buttons ask.
 * loadMenuInit makes one LoadMenu, whose name buffer is shared by the text field, the entries and
 * the button actions; the entries come from listSaves, sorted by lmSortList. An action first
 * checks that name, turns it into a path, and then either does its work or opens a dialog through
 * lmBox. A confirmation carries its own copy of the name, which the confirm action must take
 * before it closes the dialog. In a game a successful load also frees the page, so fileLoadAction
 * copies what it needs beforehand.
 */
#include "menus/LoadMenu.h"

#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <vector>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "Memory.h"
#include "Scene.h"
#include "SceneSave.h"
#include "Stream.h"
#include "Struts.h"
#include "UserFile.h"
#include "gui/Desktop.h"
#include "gui/GUI.h"
#include "gui/MessageBox.h"
#include "gui/PaintUtil.h"
#include "gui/Scroll.h"
#include "gui/Window.h"
#include "math/Color.h"
#include "menus/TrainMenu.h"

// ---- [SECTION] names and paths ----

bool lmNameValid(const char* name) {
    // Refusing a leading dot also rules out "." and "..", and an empty name ends here, before the
    // loop.
    if (!name[0] || name[0] == '.') return false;
    for (const char* p = name; *p; p++) {
        // Unsigned, so that bytes of 0x80 and above, as in UTF-8 names, do not turn negative and
        // fall under the 0x20 test.
        const unsigned char c = (unsigned char)*p;
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// snprintf returns the length it wanted, without the terminator, so a result equal to size already
// means a cut path. With 512 bytes, "saves/" and ".sav" take 10 and a name of up to 501 bytes
// fits. An error, being negative, becomes a huge size_t and gives false too.
bool lmSavePath(char* out, size_t size, const char* name) {
    return (size_t)snprintf(out, size, "saves/%s.sav", name) < size;
}

// sizeof ".sav" is 5 with its terminator, so the sum is 247 + 4 = 251. If the writer's limit
// changes, the build stops here until LM_SAVE_NAME_MAX follows.
static_assert(LM_SAVE_NAME_MAX + sizeof ".sav" - 1 == USER_FILE_NAME_MAX);

namespace {

// Also the size of most message texts: a name from the field has at most 255 bytes, which leaves
// room for the words around it.
constexpr size_t PATH_SIZE = 512;

// For the buttons whose data holds the page: the entries, the Load, Save and Delete row, and a
// dialog's first button. Back holds the menu instead and must not come here.
LoadMenu* pageOf(Button* b) { return reinterpret_cast<LoadMenu*>(b->data); }

// A box on the menu's dialog desktop that becomes its dialog; the text is
// copied and goes with the box. With a second action it is a confirmation
// whose first button carries a copy of name (its component name).
MessageBox lmBox(LoadMenu* lm, GuiStyle* style, const char* title, const char* text, ButtonAction ok,
                 ButtonAction cancel, const char* name) {
    TrainMenu* menu = lm->menu;
    // Several callers pass a buffer on their stack, while the box shows the text long after they
    // return. Until the window owns the copy, a throw while the box is built has to free it.
    char* copy = strClnL(LOC, text);
    MessageBox box{};
    TRY {
        const GuiStyleScope scope(style);
        FINALLY(EXC_ANY, deferredDel, copy);
        box = messageBox(&menu->dialogs, title, copy, "OK", ok, cancel ? "Cancel" : nullptr, cancel);
    } END_TRY
    delOnDispose(&box.window->component.disposable, copy);
    box.window->component.disposable.name = "lmDialog";
    box.message->component.disposable.name = "lmDialogText";
    box.first->label.component.disposable.name = "lmDialogOK";
    // The confirm actions get this button and find the page through it, just as the page's own
    // buttons do.
    box.first->data = (uint64_t)(uintptr_t)lm;
    if (box.second) box.second->label.component.disposable.name = "lmDialogCancel";
    // Stays unset without a name; takeName reads a zero here as "no name".
    if (name) box.first->data2 = (uint64_t)(uintptr_t)box.window;
    if (name) {
        // The name rides on the window, freed with it.
        char* owned = strClnL(LOC, name);
        delOnDispose(&box.window->component.disposable, owned);
        box.window->component.userData = owned;
    }
    // Comes last, when the texts and the name already belong to the window, so that disposing the
    // dialog frees them with it.
    trainMenuSetDialog(menu, &box.window->component);
    return box;
}

// "<what> <path>" and a line break, then the newest failure as printed.
void failureBox(LoadMenu* lm, const char* title, const char* what, const char* path) {
    // open_memstream allocates this buffer and completes it at fclose; freeing it is up to this
    // function. If the stream cannot be opened it stays null, and the box shows what alone.
    char* printed = nullptr;
    size_t size = 0;
    if (FILE* f = open_memstream(&printed, &size)) {
        fprintf(f, "%s%s\n", what, path);
        exceptionFilePrint(f);
        fclose(f);
    }
    // Trailing line breaks would show as empty lines in the box: "a\nb\n\n" becomes "a\nb". The n
    // test ends the loop on a text made of nothing else.
    size_t n = printed ? strlen(printed) : 0;
    while (n && printed[n - 1] == '\n') printed[--n] = 0;
    // The handler frees the buffer when the box throws, the call below when it does not. lmBox has
    // its own copy by then.
    TRY {
        FINALLY(EXC_ANY, free, printed);
        lmBox(lm, &guiStyleRed, title, printed ? printed : what, messageBoxClose, nullptr, nullptr);
    } END_TRY
    free(printed);
}

// Also shown when the path did not fit, since callers test both conditions together.
void refusedName(LoadMenu* lm, const char* title, const char* name) {
    char text[PATH_SIZE];
    snprintf(text, sizeof text, "Not a valid save name: \"%s\"", name);
    lmBox(lm, &guiStyleRed, title, text, messageBoxClose, nullptr, nullptr);
}

// A name the file system cannot take with the writer's temporary beside it:
// refused before anything is written, the reason first so that it shows.
bool refusedLongName(LoadMenu* lm, const char* name) {
    // Counted in bytes, not characters: 247 bytes pass, 248 are refused, and a letter that takes
    // two bytes in UTF-8 counts twice.
    const size_t length = strlen(name);
    if (length <= LM_SAVE_NAME_MAX) return false;
    char text[PATH_SIZE];
    snprintf(text, sizeof text, "The save name is too long: %zu bytes, at most %zu can be saved.", length,
             LM_SAVE_NAME_MAX);
    lmBox(lm, &guiStyleRed, "Save Error", text, messageBoxClose, nullptr, nullptr);
    return true;
}

// The dialog's name copy into out (the dialog may go next).
void takeName(Button* button, char* out, size_t size) {
    // Must run before closeDialog, which frees the window and the name on it. A missing name gives
    // an empty string, which lmNameValid then refuses, so nothing is written or deleted for it.
    Window* w = reinterpret_cast<Window*>(button->data2);
    const char* name = w ? static_cast<const char*>(w->component.userData) : nullptr;
    snprintf(out, size, "%s", name ? name : "");
}

// Does nothing without an open dialog, so actions may call it unconditionally. When called from a
// dialog's own button, that button is gone afterwards.
void closeDialog(TrainMenu* menu) {
    if (menu->dialog) dispose(&menu->dialog->disposable);
}

}  // namespace

// ---- [SECTION] entries ----

const char* lmEntryName(const Button* entry) { return entry->label.component.disposable.name; }
uint64_t lmEntryTime(const Button* entry) { return entry->data2; }

// Time 200 comes before time 100, and equal times fall back to byte order, "a" before "b". As the
// largest value, LM_TIME_UNKNOWN needs no case of its own to come first.
bool lmEntryCompare(const Button* a, const Button* b) {
    if (lmEntryTime(a) != lmEntryTime(b)) return lmEntryTime(a) > lmEntryTime(b);
    return strcmp(lmEntryName(a), lmEntryName(b)) < 0;
}

// Sorts the bar's child records in place, so what the bar keeps with a child moves along with it.
// The casts need every child to be a Button; that is why the listing's error label goes into the
// page and not into this list.
void lmSortList(LoadMenu* lm) {
    PList* children = &lm->list->children;
    BarChild* first = static_cast<BarChild*>(children->data);
    std::stable_sort(first, first + children->count, [](const BarChild& a, const BarChild& b) {
        return lmEntryCompare(reinterpret_cast<const Button*>(a.child), reinterpret_cast<const Button*>(b.child));
    });
}

// Writes straight into the buffer the text field edits, so the field shows the new name without
// being told; only its cursor has to be moved to the new end.
void lmEntrySelect(Button* entry) {
    LoadMenu* lm = pageOf(entry);
    const char* name = lmEntryName(entry);
    const size_t n = strlen(name);
    // The copy includes the terminator, so 255 bytes is the longest name that fits the 256.
    if (n < sizeof lm->name) memcpy(lm->name, name, n + 1);
    else lm->name[0] = 0;
    lm->nameInput->cursor = strlen(lm->name);
}

namespace {

// No selection is stored: an entry counts as selected while its name equals the field's text, so
// typing a listed name selects it just as a click does.
uint64_t lmEntrySelected(const Prop* p, const void*) {
    Button* b = static_cast<Button*>(p->data);
    return strcmp(lmEntryName(b), pageOf(b)->name) == 0;
}

void lmEntryPaint(Component* c, uint64_t) {
    const bool captured = guiRoot.captured == c, hovered = guiRoot.hovered == c;
    Button* b = reinterpret_cast<Button*>(c);
    // The first match wins: captured, then hovered, then selected. A captured entry the pointer
    // has left turns darker (0xFF111111) than one it is still over (0xFF444444).
    uint32_t colour = 0xFF000000;
    if (captured) colour = hovered ? 0xFF444444 : 0xFF111111;
    else if (hovered) colour = 0xFF333333;
    else if (strcmp(lmEntryName(b), pageOf(b)->name) == 0) colour = 0xFF222222;
    solidBackgroundPaint(c, colour);
}

}  // namespace

Button* addFileButton(LoadMenu* lm, const char* name, uint64_t time) {
    // Not in the list yet, so a throw while the name is copied has to dispose the button here.
    // Afterwards the list takes it over.
    ToggleButton* t = toggleButtonNewL(LOC);
    Button* b = &t->button;
    Component* c = &b->label.component;
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->disposable);
        c->disposable.name = strClnL(LOC, name);
        c->disposable.nameOwned = 1;
    } END_TRY
    b->label.text = ptrProp(c->disposable.name);
    // The label's text is the component name itself, so lmEntryName returns exactly what the user
    // sees, and one string serves both.
    b->label.textColour = valueProp(0xFFC0C0C0);
    b->label.alignX = 0;
    b->label.background = Background{0, lmEntryPaint};
    b->data = (uint64_t)(uintptr_t)lm;
    // The sort key, read back by lmEntryTime.
    b->data2 = time;
    t->on = Prop{0, b, lmEntrySelected};
    t->toggle = lmEntrySelect;
    barAdd(lm->list, c, 0.0);
    return b;
}

// ---- [SECTION] loading ----

namespace {

// The front end's load: no game runs, so a failure only disposes the
// half-built one.
void readNewGame(InputStream* in, const char* name) {
    // Outside the TRY: a throw from here goes straight to the caller, while one from sceneLoad
    // disposes the scene first and is then passed on to fileLoadAction, which reports it.
    sceneInit0(name);
    TRY {
        sceneLoad(in);
    } CATCH(EXC_ANY) {
        dispose(&scene.disposable);
        RETHROW();
    } END_TRY
}

}  // namespace

void fileLoadAction(Button* button) {
    LoadMenu* lm = pageOf(button);
    TrainMenu* menu = lm->menu;
    // An open dialog does not block the load: it is closed and the load goes on with the name in
    // the field.
    if (menu->dialog) {
        trainMenuPlay(&sounds.click);
        closeDialog(menu);
    }
    trainMenuClick();
    // Copied: in a game a successful load disposes this page.
    char name[sizeof lm->name];
    memcpy(name, lm->name, sizeof name);
    char path[PATH_SIZE];
    if (!lmNameValid(name) || !lmSavePath(path, sizeof path, name)) {
        refusedName(lm, "Load Error", name);
        return;
    }
    // Kept in a local because the menu may be gone by the time the flag is needed: it decides how
    // a failed start is reported and whether the menu still has to be disposed at the end.
    const bool inGame = menu->inGame;
    // A game being read or started may make another style current; the menu gets its own back when
    // that fails.
    GuiStyle* style = guiRoot.style;
    InputStream in = {};
    // Lives in the outer block because sceneStartOrRestore needs it after the inner block has
    // closed the stream. On the front end it stays empty.
    SceneCopy copy = {};
    bool read = false;
    TRY {
        FINALLY(0, sceneCopyFree, &copy);
        TRY {
            in = fileInputStream(path);
            FINALLY(0, inputStreamCloseV, &in);
            // In a game the running one stands aside and comes back on any
            // failure; on success it is disposed, and this page with it. Its
            // copy brings it back should the loaded game refuse to start.
            if (inGame) {
                // Taken before the replace, since after a successful one there is no old game left
                // to copy.
                sceneCopyTakeL(&copy);
                sceneReplaceReadL(&in, name);
            } else {
                readNewGame(&in, name);
            }
            read = true;
        } CATCH(EXC_ANY) {
            guiRoot.style = style;
            fputs("Failed to load game", stderr);
            exceptionFilePrint(stderr);
            fflush(stderr);
            failureBox(lm, "Load Error", "Failed to load ", path);
        } END_TRY
        if (!read) return;
        if (!sceneStartOrRestore(&copy)) {
            // In a game this page went with the game it belonged to.
            if (inGame) {
                errorMessageShow("%s", exceptionCurrent()->message);
            } else {
                // On the front end the page is still there, so the failure can be shown as a box
                // on it.
                guiRoot.style = style;
                failureBox(lm, "Load Error", "Failed to load ", path);
            }
            return;
        }
    } END_TRY
    if (!inGame) dispose(&menu->disposable);
}

// ---- [SECTION] saving ----

void fileSaveCommit(LoadMenu* lm, const char* name) {
    // Played here because both ways to a save end here, the direct one and the confirmed one;
    // fileSaveAction itself plays nothing.
    trainMenuClick();
    char path[PATH_SIZE];
    // Checked again although fileSaveAction did so, because this function takes its name from any
    // caller. The path serves only the failure message; the writer gets the name.
    if (!lmNameValid(name) || !lmSavePath(path, sizeof path, name)) {
        refusedName(lm, "Save Error", name);
        return;
    }
    if (refusedLongName(lm, name)) return;
    TRY {
        // Whole or not at all: a failed overwrite keeps the old file.
        sceneSaveFileL(name);
    } CATCH(EXC_IO_OR_FORMAT) {
        // Returning from here leaves the list and scene.saveName as they were. Failures outside
        // EXC_IO_OR_FORMAT are not caught and pass to the caller.
        fputs("Failed to save game\n", stderr);
        exceptionFilePrint(stderr);
        fflush(stderr);
        failureBox(lm, "Save Error", "Failed to save ", path);
        return;
    } END_TRY
    bool listed = false;
    // The decrement inside the test lets an unsigned index count down to 0 and ends at once on an
    // empty list.
    for (size_t i = barCount(lm->list); i-- > 0;)
        if (strcmp(lmEntryName(reinterpret_cast<Button*>(barGet(lm->list, i))), name) == 0) {
            listed = true;
            break;
        }
    if (!listed) {
        // The current time stands in for the file's modification time, which puts the new entry
        // ahead of the older ones when the list is sorted.
        addFileButton(lm, name, (uint64_t)time(nullptr));
        lmSortList(lm);
    }
    // The game is now this save, whether it was listed or not.
    char* copy = strClnL(LOC, name);
    // The old name goes only after the copy exists, so a throw from strClnL keeps it, and name may
    // even point at scene.saveName.
    ofree(LOC, scene.saveName);
    scene.saveName = copy;
}

void fileSaveAction(Button* button) {
    LoadMenu* lm = pageOf(button);
    closeDialog(lm->menu);
    char path[PATH_SIZE];
    if (!lmNameValid(lm->name) || !lmSavePath(path, sizeof path, lm->name)) {
        refusedName(lm, "Save Error", lm->name);
        return;
    }
    // Tested before the file is looked up, so the user is not asked to confirm an overwrite that
    // would be refused afterwards.
    if (refusedLongName(lm, lm->name)) return;
    if (!fileExists(path)) {
        fileSaveCommit(lm, lm->name);
        return;
    }
    char text[PATH_SIZE];
    snprintf(text, sizeof text, "This will overwrite %s", lm->name);
    // The dialog gets its own copy of the name, so OK overwrites the save the text speaks of even
    // if the field has changed since.
    lmBox(lm, &guiStyleGrey, "Overwrite Save", text, overwriteConfirm, messageBoxClose, lm->name);
}

// The page and the name are fetched first, because closing the dialog frees both the button and
// the name it leads to.
void overwriteConfirm(Button* button) {
    LoadMenu* lm = pageOf(button);
    char name[sizeof lm->name];
    takeName(button, name, sizeof name);
    closeDialog(lm->menu);
    fileSaveCommit(lm, name);
}

// ---- [SECTION] deleting ----

void fileDeleteAction(Button* button) {
    // There is no length limit as in saving: a name too long to be written can still be listed,
    // and so deleted.
    LoadMenu* lm = pageOf(button);
    char path[PATH_SIZE];
    if (!lmNameValid(lm->name) || !lmSavePath(path, sizeof path, lm->name)) {
        refusedName(lm, "Delete Error", lm->name);
        return;
    }
    // Larger than a path, because the second message puts words in front of a whole one.
    char text[PATH_SIZE + 64];
    if (fileExists(path)) {
        snprintf(text, sizeof text, "This will permanently delete %s", lm->name);
        lmBox(lm, &guiStyleGrey, "Delete Save", text, remConfirm, messageBoxClose, lm->name);
    } else {
        snprintf(text, sizeof text, "The save file does not exist: %s", path);
        lmBox(lm, &guiStyleRed, "Delete Error", text, messageBoxClose, nullptr, nullptr);
    }
}

void remConfirm(Button* button) {
    LoadMenu* lm = pageOf(button);
    char name[sizeof lm->name];
    takeName(button, name, sizeof name);
    closeDialog(lm->menu);
    char path[PATH_SIZE];
    if (!lmNameValid(name) || !lmSavePath(path, sizeof path, name)) {
        refusedName(lm, "Delete Error", name);
        return;
    }
    // If fileDelete throws, the entries stay. If it reports that there was no such file, the stale
    // entry is removed first and the THROW then reaches the same error box as a real failure.
    TRY {
        const bool existed = fileDelete(path);
        for (size_t i = barCount(lm->list); i-- > 0;) {
            // Counting down keeps the indices still to come valid when disposing an entry takes it
            // out of the list.
            Component* c = barGet(lm->list, i);
            if (strcmp(lmEntryName(reinterpret_cast<Button*>(c)), name) == 0) dispose(&c->disposable);
        }
        if (!existed) THROW(EXC_NOT_FOUND, "%s: %s", path, "No such file or directory");
    } CATCH(EXC_IO) {
        char text[PATH_SIZE + 64];
        snprintf(text, sizeof text, "Failed to delete save file %s", exceptionCurrent()->message);
        lmBox(lm, &guiStyleRed, "Delete Error", text, messageBoxClose, nullptr, nullptr);
    } END_TRY
}

// ---- [SECTION] the page ----

namespace {

// Tests only that something is typed; whether the name is valid is judged on the click, where the
// reason can be shown.
uint64_t lmNameEntered(const Prop* p, const void*) { return static_cast<LoadMenu*>(p->data)->name[0] != 0; }

// scene.net.mode counts only inside a game; on the front end a name is enough.
uint64_t lmLoadEnabled(const Prop* p, const void*) {
    const LoadMenu* lm = static_cast<LoadMenu*>(p->data);
    return lm->name[0] != 0 && (!lm->menu->inGame || scene.net.mode == 0);
}

// The page's dispose listener: the LoadMenu was handed to listenerAdd as its data and is freed
// along with the page.
void loadMenuClosed(Listener* key, void*, int) { ofree(LOC, key->data); }

// Reads "saves": every regular file named "<name>.sav" whose name may
// become a path again; a failure other than a missing folder goes into
// errorText.
void listSaves(LoadMenu* lm, char** errorText) {
    // Entries added before a failure stay in the list, so an error text and entries can appear
    // together. The text is allocated here and belongs to the caller.
    DirHandle* dir = nullptr;
    TRY {
        dir = dirOpen("saves");
        FINALLY(0, [](void* d) { dirClose(static_cast<DirHandle*>(d)); }, dir);
        for (const char* entry; (entry = dirRead(dir));) {
            // For "a.sav" n is 5 and the name is "a". Requiring more than 4 keeps entry + n - 4
            // inside the string and skips a file called just ".sav".
            const size_t n = strlen(entry);
            // Matched exactly, so the path built from the name is this file.
            if (n <= 4 || strcmp(entry + n - 4, ".sav") != 0) continue;
            char name[sizeof lm->name];
            // A name that does not fit the field's buffer could never be selected, so it is left
            // out: 255 bytes pass, 256 do not.
            if (n - 4 >= sizeof name) continue;
            memcpy(name, entry, n - 4);
            name[n - 4] = 0;
            char path[PATH_SIZE];
            if (!lmNameValid(name) || !lmSavePath(path, sizeof path, name)) continue;
            if (fileGetKind(path) != FILE_KIND_FILE) continue;
            // An unreadable time does not drop the save: the inner TRY keeps that failure from
            // ending the whole listing.
            uint64_t modified = LM_TIME_UNKNOWN;
            TRY {
                modified = (uint64_t)fileGetModified(path);
            } CATCH(EXC_IO) {
                modified = LM_TIME_UNKNOWN;
            } END_TRY
            addFileButton(lm, name, modified);
        }
    } CATCH(EXC_LOW) {
        // Without "saves" (exactly not found) the list is empty: the first
        // save makes it. Every other input and output class shares bits
        // with that code, so it is told apart here.
        if (exceptionCurrent()->code != EXC_NOT_FOUND) *errorText = strClnL(LOC, exceptionCurrent()->message);
    } END_TRY
}

// The name and text are kept as pointers, not copied, so callers must pass strings that outlive
// the button, such as literals.
Button* rowButton(Bar* row, const char* name, const char* text, const Sprite* icon, ButtonAction action,
                  LoadMenu* lm, PropGetter enabled, double weight) {
    ActionButton* b = actionButtonNewL(LOC, action);
    Label* l = &b->button.label;
    barAdd(row, &l->component, weight);
    l->component.disposable.name = name;
    l->text = ptrProp(text);
    l->leftIcon = ptrProp(icon);
    l->leftIconGap = 4;
    l->font = &fonts.ubuntu16;
    b->button.data = (uint64_t)(uintptr_t)lm;
    // The getter receives the page as its data and looks at the current name, so the button
    // follows the typing.
    b->enabled = Prop{0, lm, enabled};
    return &b->button;
}

}  // namespace

void loadMenuInit(TrainMenu* menu) {
    // Set before anything is built, since the page's background below is mixed from the current
    // style's colours.
    guiRoot.style = &guiStyleGrey;
    Bar* page = barNewLV(LOC);
    trainMenuSetPage(menu, &page->component, 1);
    page->component.disposable.name = "loadMenu";
    page->background = solidBackground(argbMix(guiRoot.style->colors[GUI_STYLE_LABEL_BG], 0x00000000, 0.5f));
    page->insets = GuiInsets{8, 8, 8, 8};
    page->spacing = 8;
    // Zeroed, so the name is empty until an entry, the keyboard or the game's save name fills it.
    // The listener right after ties its memory to the page.
    auto* lm = static_cast<LoadMenu*>(ocallocL(LOC, sizeof(LoadMenu)));
    lm->menu = menu;
    listenerAdd(&page->component.disposable.listeners, nullptr, loadMenuClosed, lm, nullptr, 0, 0);

    Bar* list = barNewLV(LOC);
    lm->list = list;
    list->component.disposable.name = "lmList";
    list->background = solidBackground(0xFF000000);
    list->insets = GuiInsets{4, 4, 4, 4};
    list->spacing = 4;
    list->alignY = 0;
    list->fill = 1;
    char* errorText = nullptr;
    // The list belongs to no parent until the scroll pane takes it, so a failure up to that point
    // must dispose it here.
    TRY {
        FINALLY(EXC_ANY, disposeV, &list->component.disposable);
        listSaves(lm, &errorText);
        lmSortList(lm);
    } END_TRY
    // The listing's failure stands above the list, not among its entries.
    if (errorText) {
        // Added to the page before the scroll pane, which puts it above; the label then owns the
        // message.
        Label* error = labelNewL(LOC);
        barAdd(page, &error->component, 0.0);
        error->component.disposable.name = "lmListError";
        error->text = ptrProp(errorText);
        error->textColour = valueProp(0xFFFF0000);
        delOnDispose(&error->component.disposable, errorText);
    }
    ScrollPane* pane = scrollPaneNewL(LOC, &list->component, SCROLL_PANE_VERTICAL);
    barAdd(page, &pane->component, 1.0);
    pane->component.sizeHint = valueProp(propPackSize(256, 256));

    // Edits lm->name in place; one byte is held back for the terminator, so 255 can be typed.
    TextInputLabel* input = textInputLabelNewL(LOC, sizeof lm->name - 1, lm->name);
    lm->nameInput = input;
    input->fileName = 1;
    input->label.component.disposable.name = "lmName";
    barAdd(page, &input->label.component, 0.0);
    textInputLabelFocus(input);

    Bar* row = barNewLH(LOC);
    barAdd(page, &row->component, 0.0);
    row->spacing = 8;
    Button* load = rowButton(row, "lmLoad", "Load", &spr.icons.load[0], fileLoadAction, lm, lmLoadEnabled, 1.0);
    // In a game the Load button keeps its ordinary update, so enterButtonUpdate works on the front
    // end alone.
    if (!menu->inGame) load->label.component.update = enterButtonUpdate;
    if (menu->inGame)
        rowButton(row, "lmSave", "Save", &spr.icons.save[0], fileSaveAction, lm, lmNameEntered, 1.0);
    rowButton(row, "lmDelete", "Delete", &spr.icons.unavailable[0], fileDeleteAction, lm, lmNameEntered, 0.0);

    // Offers the name the game was last saved or loaded under, so that saving again needs no
    // typing; it is null for a game without one.
    if (menu->inGame && scene.saveName) textInputLabelSet(input, scene.saveName);

    Bar* backRow = barNewLH(LOC);
    barAdd(page, &backRow->component, 0.0);
    Button* back = trainMenuButton(trainMenuBack, ptrProp(&spr.icons.backArrow[0]));
    barAdd(backRow, &back->label.component, 1.0);
    back->label.component.disposable.name = "lmBack";
    back->label.text = ptrProp("Back");
    // trainMenuBack gets the menu here, not the LoadMenu that the buttons of the row above carry.
    back->data = (uint64_t)(uintptr_t)menu;
    back->label.component.update = escapeButtonUpdate;
    if (menu->inGame) {
        WindowResizer* resizer = windowResizerNewL(LOC);
        barAdd(backRow, &resizer->label.component, 0.0);
    }
}
