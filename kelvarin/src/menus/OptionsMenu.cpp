/*
 * Builds the options page, applies its settings as they change, and lets the player assign
 * hotkeys. The controls read and write kvrOptions directly through getters and setters, so they
 * need no refresh; the server address alone is edited in a buffer of the page and copied over by
 * optionsBack, which also writes the options and the keys to their files. A click on a hotkey
 * opens a dialog that takes over the key callback until it closes. Closing it, by whatever way,
 * runs hkDialogClosed, which gives the callback back and marks conflicting keys anew.
 */
#include "menus/OptionsMenu.h"

#include <stdio.h>
#include <string.h>

#include "AssetCatalogues.h"
#include "Audio.h"
#include "KVRKeys.h"
#include "Memory.h"
#include "Options.h"
#include "ResolutionPatcher.h"
#include "Scene.h"
#include "Struts.h"
#include "glfw2.h"
#include "gui/Bar.h"
#include "gui/Desktop.h"
#include "gui/Filler.h"
#include "gui/GUI.h"
#include "gui/Window.h"
#include "math/Color.h"
#include "menus/TrainMenu.h"
#include "res/Playlist.h"

// Set while an options page exists and cleared when it is disposed, so code here tests it before
// using the menu.
TrainMenu* omMenu;
// Held in a pointer so that the call omVsyncToggle makes can be redirected.
void (*omSwapInterval)(int interval) = glfwSwapInterval;

// ---- [SECTION] the settings ----

uint64_t omUiScalePercent(const Prop*, const void*) {
    // Cuts down to quarter steps: a scale of 1.25 gives 5 and so 125, and 1.3 gives 5.2, cut to 5,
    // and also 125.
    return (uint64_t)(uint32_t)((int32_t)(4 * kvrOptions.uiScale) * 25);
}

void omUiScaleSet(Scroller*, int32_t v) {
    kvrOptions.uiScaleSet = 1;
    // Rounds to the nearest 25 percent: 110 gives 122 / 25 = 4 and a scale of 1.0, 113 gives 125 /
    // 25 = 5 and 1.25. Integer division cuts towards zero, so a negative value needs its 12
    // subtracted.
    kvrOptions.uiScale = ((v >= 0 ? v + 12 : v - 12) / 25) * 0.25;
    // The interface keeps its scale while the thumb is dragged.
    if (mbState[MB_LEFT] & (INPUT_HELD | INPUT_PRESSED)) return;
    guiRoot.uiScale = kvrOptions.uiScale;
    kvrResolutionPatcherRefresh();
}

// Withdraws the player's choice, takes the scale kvrOptionsResetScale leaves in the options and
// applies it at once.
void omUiScaleAuto(Button*) {
    kvrOptions.uiScaleSet = 0;
    kvrOptionsResetScale();
    guiRoot.uiScale = kvrOptions.uiScale;
    kvrResolutionPatcherRefresh();
}

void omVsyncToggle(Button*) {
    kvrOptions.vsync = !kvrOptions.vsync;
    omSwapInterval(kvrOptions.vsync ? 1 : 0);
}

// The setting and the factor shown differ by one: 1 reads "2x" and 3 reads "4x", while 0 stays 0
// and is shown as "Off".
uint64_t omAntialiasingShown(const Prop*, const void*) {
    return (uint64_t)(uint32_t)(kvrOptions.antialiasing <= 0 ? 0 : kvrOptions.antialiasing + 1);
}

void omAntialiasingSet(Scroller*, int32_t v) { kvrOptions.antialiasing = v; }

uint64_t omSfxPercent(const Prop*, const void*) { return (uint64_t)(uint32_t)(int32_t)(kvrOptions.sfxVolume * 100); }

// The slider works in percent, the option and the sound code in fractions: 50 is stored as 0.5.
void omSfxVolumeSet(Scroller*, int32_t v) {
    kvrOptions.sfxVolume = (float)v / 100;
    soundGlobalVolume(kvrOptions.sfxVolume);
}

uint64_t omMusicPercent(const Prop*, const void*) {
    return (uint64_t)(uint32_t)(int32_t)(kvrOptions.musicVolume * 100);
}

void omMusicVolumeSet(Scroller*, int32_t v) {
    kvrOptions.musicVolume = (float)v / 100;
    musicVolume(kvrOptions.musicVolume);
}

void omShuffleToggle(Button*) {
    kvrOptions.musicShuffle = !kvrOptions.musicShuffle;
    // On the front end there is no running playlist.
    if (omMenu && omMenu->inGame) kvrPlaylistSetShuffle(&scene.playlist, kvrOptions.musicShuffle);
}

// The option counts 3600 units to the minute, so 18000 shows as 5; a remainder is dropped.
uint64_t omAutosaveMinutes(const Prop*, const void*) { return (uint64_t)(kvrOptions.autosaveInterval / 3600); }

// A negative position becomes 0, the disabled state; cast to unsigned it would turn into a huge
// interval.
void omAutosaveSet(Scroller*, int32_t v) { kvrOptions.autosaveInterval = v < 0 ? 0 : (uint32_t)v * 3600; }

// Stored for the options file and also copied to guiRoot, so that windows snap at the new distance
// right away.
void omWindowSnapSet(Scroller*, int32_t v) {
    kvrOptions.windowSnap = v;
    guiRoot.snapDistance = v;
}

// Text getters hand back a pointer packed into the integer a Prop carries. The literals outlive
// the page, and the label follows the option without being told.
uint64_t omVsyncText(const Prop*, const void*) {
    return (uint64_t)(uintptr_t)(kvrOptions.vsync ? "VSync On" : "VSync Off");
}

uint64_t omWindowModeText(const Prop*, const void*) {
    return (uint64_t)(uintptr_t)(kvrOptions.fullscreen ? "Fullscreen" : "Windowed");
}

uint64_t omShuffleText(const Prop*, const void*) {
    return (uint64_t)(uintptr_t)(kvrOptions.musicShuffle ? "Shuffle On" : "Shuffle Off");
}

namespace {

// Right only for buttons made by iconButton. Hotkey buttons keep their key slot in data and the
// page in data2.
OptionsPage* pageOf(Button* button) { return reinterpret_cast<OptionsPage*>(button->data); }

}  // namespace

// serverInput becomes null when the input is disposed, hence the test here and in the two actions
// below.
void omServerClear(Button* button) {
    if (TextInputLabel* input = pageOf(button)->serverInput) textInputLabelSet(input, "");
}

void omServerPaste(Button* button) {
    if (TextInputLabel* input = pageOf(button)->serverInput) textInputLabelPaste(input);
}

void omServerDefault(Button* button) {
    if (TextInputLabel* input = pageOf(button)->serverInput) textInputLabelSet(input, KVR_DEFAULT_LOBBY_HOST);
}

// Stands in for the input's own update, which it still calls at the end. A press inside takes the
// focus and one elsewhere drops it; while a dialog is open the focus is left alone.
void omServerInputUpdate(Component* c, GuiPoint p) {
    if (omMenu && !omMenu->dialog && (mbState[MB_LEFT] & INPUT_PRESSED)) {
        TextInputLabel* input = reinterpret_cast<TextInputLabel*>(c);
        if (guiPointerIn(c)) textInputLabelFocus(input);
        else textInputLabelUnfocus(input);
    }
    textInputLabelUpdate(c, p);
}

void optionsBack(Button* button) {
    auto* menu = reinterpret_cast<TrainMenu*>(button->data);
    const OptionsPage* page = reinterpret_cast<const OptionsPage*>(button->data2);
    // The page's buffer goes with the page, so the options need a copy. It is made before the old
    // string is freed, so a throw leaves the old one in place.
    char* server = strClnL(LOC, page->server);
    if (kvrOptions.internetServer) ofree(LOC, kvrOptions.internetServer);
    kvrOptions.internetServer = server;
    // Each file is replaced whole or not at all; the page stays to say so.
    const bool options = kvrOptionsWrite();
    // Both results go into variables first: joined with && in one expression, a failed options
    // file would keep the keys from being written.
    const bool keys = kvrKeysWrite();
    if (!options || !keys) {
        trainMenuErrorBox(menu);
        return;
    }
    // Last, because leaving the page disposes the button and the OptionsPage that were used above.
    trainMenuBack(button);
}

// ---- [SECTION] the hotkeys ----

namespace {

// The one dialog the menu screen shows at a time.
struct HotkeyDialog {
    Window* window;
    // Points straight into kvrKeys, so an assignment takes effect without a copy back.
    VK* slot;
    OptionsPage* page;
};
// A null window means that no hotkey dialog is open, and a null slot makes the key callback and
// the dialog's buttons do nothing.
HotkeyDialog hkDialog;

// The grid holds labels as well, so the flag is tested before the cast. The callback then tells
// hotkey buttons from other buttons.
bool isHotkeyButton(Component* c) {
    return (c->flags & COMPONENT_BUTTON) && reinterpret_cast<ActionButton*>(c)->callback == hkBtnAction;
}

VK* slotOf(Button* b) { return reinterpret_cast<VK*>(b->data); }

// Takes the slot's byte offset in kvrKeys and applies it to kvrKeysDefault, which has the same
// layout: a slot 8 bytes into one has its default 8 bytes into the other. The slot must lie inside
// kvrKeys.
const VK* defaultOf(const VK* slot) {
    return reinterpret_cast<const VK*>(reinterpret_cast<const char*>(&kvrKeysDefault) +
                                       (reinterpret_cast<const char*>(slot) - reinterpret_cast<const char*>(&kvrKeys)));
}

// The action's name with spaces, owned by the label that starts the row and shared by the row's
// two buttons.
const char* displayName(Button* b) { return static_cast<const char*>(b->label.component.userData); }

Component* gridChild(LinearGrid* grid, size_t i) { return static_cast<Component*>(grid->children.slots[i].v); }

// The record is not reset here; the window's listener does that, so it also happens when something
// else disposes the dialog.
void closeDialog(void) {
    if (hkDialog.window) dispose(&hkDialog.window->component.disposable);
}

void hkDialogClosed(Listener* key, void*, int) {
    // A window that is not the recorded one must not end the input of the dialog that is.
    if (hkDialog.window != key->data) return;
    glfwSetKeyCallback(inputVKCallback);
    OptionsPage* page = hkDialog.page;
    // The page is read first, because this wipes it. The marking comes last, when the slot has its
    // final key.
    hkDialog = HotkeyDialog{};
    if (page && page->hotkeyGrid) hkMarkConflicts(page->hotkeyGrid);
}

Label* addLabel(Bar* bar, const char* text) {
    Label* l = labelNewL(LOC);
    barAdd(bar, &l->component, 0.0);
    l->text = ptrProp(text);
    return l;
}

// Leaves data unset: the actions behind these buttons find the page through data2 or do not need
// it.
Button* smallButton(Bar* bar, const char* text, ButtonAction action, OptionsPage* page) {
    ActionButton* b = actionButtonNewL(LOC, action);
    barAdd(bar, &b->button.label.component, 1.0);
    b->button.label.text = ptrProp(text);
    b->button.label.component.sizeHint.value = propPackSize(24, 24);
    b->button.data2 = (uint64_t)(uintptr_t)page;
    return &b->button;
}

}  // namespace

Window* hkDialogWindow(void) { return hkDialog.window; }
VK* hkDialogSlot(void) { return hkDialog.slot; }

// Named keys lose their first three characters, so a name of the form VK_A would read A. The
// result for an unnamed key lies in a static buffer that the next unnamed key overwrites, so use
// it before calling again.
const char* hkKeyName(int32_t key) {
    // Just enough for the longest case: "Key " takes 4, the lowest 32-bit number 11, and the
    // terminator 1.
    static char other[16];
    if (key == 0) return "None";
    if (zefIndex_VK(key) >= 0) {
        const char* name = zefStr_VK(key);
        return strlen(name) > 3 ? name + 3 : name;
    }
    snprintf(other, sizeof other, "Key %i", (int)key);
    return other;
}

// Reads the slot on each call, so the button's text follows an assignment, a reset or a clear by
// itself.
uint64_t hkKeyText(const Prop* p, const void*) {
    return (uint64_t)(uintptr_t)hkKeyName(*slotOf(static_cast<Button*>(p->data)));
}

// Compares each hotkey button with those before it, so a pair is seen once. With the keys A, B, A
// the third button meets the first and both turn red, while B keeps its colours. The two slots of
// one action are compared like any others.
void hkMarkConflicts(LinearGrid* grid) {
    // The cells keep the page's colours whatever style the caller left
    // current (in the game's window, the game's own).
    GuiStyleScope style(&guiStyleOrange);
    const uint32_t face = guiRoot.style->colors[GUI_STYLE_BUTTON];
    const uint32_t text = guiRoot.style->colors[GUI_STYLE_BUTTON_TEXT];
    for (size_t i = 0; i < grid->children.count; i++) {
        Component* c = gridChild(grid, i);
        if (!isHotkeyButton(c)) continue;
        auto* b = reinterpret_cast<ActionButton*>(c);
        // Removes the marks of an earlier run. Buttons before this one have had their turn, so a
        // mark set on them below is not wiped again.
        b->faceNormal = face;
        b->button.label.textColour.value = text;
        const VK key = *slotOf(&b->button);
        // Unassigned slots share the key 0, which is no conflict.
        if (key == 0) continue;
        for (size_t j = 0; j < i; j++) {
            Component* o = gridChild(grid, j);
            if (!isHotkeyButton(o) || *slotOf(reinterpret_cast<Button*>(o)) != key) continue;
            auto* other = reinterpret_cast<ActionButton*>(o);
            b->faceNormal = other->faceNormal = 0xFFFF0000;
            b->button.label.textColour.value = other->button.label.textColour.value = 0xFFFFFFFF;
        }
    }
}

void hkBtnAction(Button* button) {
    // Without an options page there is no dialog desktop to put the window on.
    if (!omMenu) return;
    OptionsPage* page = reinterpret_cast<OptionsPage*>(button->data2);
    VK* slot = slotOf(button);
    Window* w = windowNewL(LOC);
    w->component.disposable.name = "hkDialog";
    windowSetTitle(w, "Hotkey Input");
    desktopAdd(&omMenu->dialogs, w);
    desktopCenter(&omMenu->dialogs, w);
    // An open dialog goes first, and with it its key callback.
    trainMenuSetDialog(omMenu, &w->component);
    Bar* content = barNewLV(LOC);
    barAdd(&w->frame, &content->component, 1.0);
    content->background = solidBackground(guiRoot.style->colors[GUI_STYLE_LABEL_BG]);
    // Lists the other buttons with the same key, three at most: with three conflicts the names
    // stand alone, with four or more "..." follows them. The heading appears only once a conflict
    // is found.
    if (*slot && page->hotkeyGrid) {
        LinearGrid* grid = page->hotkeyGrid;
        int found = 0;
        for (size_t i = 0; i < grid->children.count; i++) {
            Component* c = gridChild(grid, i);
            if (c == &button->label.component || !isHotkeyButton(c)) continue;
            Button* other = reinterpret_cast<Button*>(c);
            if (*slotOf(other) != *slot) continue;
            if (found == 0) addLabel(content, "Conflicts with:")->textColour = valueProp(0xFFFF0000);
            if (found == 3) {
                addLabel(content, "...")->textColour = valueProp(0xFFFF0000);
                break;
            }
            addLabel(content, displayName(other))->textColour = valueProp(0xFFFF0000);
            found++;
        }
    }
    Label* l = addLabel(content, "Press a key to assign to:");
    l->insetLeft = l->insetTop = l->insetRight = l->insetBottom = 8;
    addLabel(content, displayName(button))->font = &fonts.ubuntu16;
    l = addLabel(content, "Press Escape to cancel");
    l->insetLeft = l->insetTop = l->insetRight = l->insetBottom = 8;
    Bar* row = barNewLH(LOC);
    barAdd(content, &row->component, 0.0);
    smallButton(row, "Reset", hkReset, page)->label.component.disposable.name = "hkReset";
    smallButton(row, "Clear", hkClear, page)->label.component.disposable.name = "hkClear";
    // Takes the focus from the server field, so that the key meant for the hotkey does not end up
    // in the address.
    if (page->serverInput) textInputLabelUnfocus(page->serverInput);
    // From here on releases go to hkKeyCallback, which does not update vkState, so a key held now
    // would seem held until pressed again.
    memset(vkState, 0, sizeof vkState);
    // Must come after trainMenuSetDialog: disposing an earlier hotkey dialog runs hkDialogClosed,
    // which clears this record and restores the ordinary callback. Set any sooner, the new dialog
    // would lose both.
    hkDialog = HotkeyDialog{w, slot, page};
    listenerAdd(&w->component.disposable.listeners, nullptr, hkDialogClosed, w, nullptr, 0, 0);
    // Last, when the record and the listener that undoes this are in place.
    glfwSetKeyCallback(hkKeyCallback);
}

void hkKeyCallback(int key, int action) {
    if (!hkDialog.slot) return;
    // The press assigns and the release closes. If A and then B go down, the slot ends up with B;
    // letting go of A does nothing, and letting go of B closes the dialog. Escape is never
    // assigned, and its release closes as well.
    if (action == GLFW_PRESS) {
        if (key >= 0 && key < INPUT_KEY_COUNT && key != VK_ESC) *hkDialog.slot = (VK)key;
    } else if (action == GLFW_RELEASE) {
        if (key == VK_ESC || key == *hkDialog.slot) closeDialog();
    }
}

void hkReset(Button*) {
    if (!hkDialog.slot) return;
    *hkDialog.slot = *defaultOf(hkDialog.slot);
    // Closing also marks the conflicts anew, through hkDialogClosed, so neither this action nor
    // hkClear does it.
    closeDialog();
}

void hkClear(Button*) {
    if (!hkDialog.slot) return;
    *hkDialog.slot = VK(0);
    closeDialog();
}

// No dialog closes here, so the marks have to be renewed directly. The texts read their slots and
// need nothing.
void hkResetAll(Button* button) {
    kvrKeys = kvrKeysDefault;
    if (LinearGrid* grid = reinterpret_cast<OptionsPage*>(button->data2)->hotkeyGrid) hkMarkConflicts(grid);
}

void hkClearAll(Button* button) {
    // Zero is the unassigned key, so this empties both slots of each action at once.
    memset(&kvrKeys, 0, sizeof kvrKeys);
    if (LinearGrid* grid = reinterpret_cast<OptionsPage*>(button->data2)->hotkeyGrid) hkMarkConflicts(grid);
}

// ---- [SECTION] building the page ----

namespace {

// Helps to fill the grid row by row. The grid has three columns, so each setting must add exactly
// three cells, with filler() for one it has no use for; one cell too few or too many would shift
// the rows after it.
struct RowMaker {
    LinearGrid* grid;
    const char* tooltip;

    Label* rowLabel(const char* text, const char* tip) {
        // Remembered for the rest of the row: cell() puts the same tooltip on the controls added
        // after the label.
        tooltip = tip;
        Label* l = labelNewL(LOC);
        linearGridAdd(grid, &l->component);
        l->text = ptrProp(text);
        l->font = &fonts.ubuntu16;
        l->alignX = 0;
        l->component.tooltip = ptrProp(tip);
        return l;
    }
    void cell(Component* c) {
        linearGridAdd(grid, c);
        c->tooltip = ptrProp(tooltip);
    }
    void filler() {
        Filler* f = fillerNewL(LOC);
        linearGridAdd(grid, &f->component);
    }
    // Does not add the label to the grid, because the interface scale puts its value into a bar
    // beside a button. A null zero text is for values that have no special word for 0.
    IntLabel* valueLabel(const char* name, const char* suffix, const char* zero, Prop value) {
        IntLabel* l = intLabelNewL(LOC, suffix);
        l->label.component.disposable.name = name;
        l->zeroText = zero;
        l->value = value;
        l->label.font = &fonts.ubuntu16;
        l->label.component.sizeHint.value = propPackSize(64, 0);
        return l;
    }
    // The position comes from value and changes go to set, so the slider keeps no number that
    // could differ from the option.
    Scroller* slider(const char* name, int32_t lo, int32_t hi, int32_t thumb, Prop value, ScrollerSetPosition set) {
        Scroller* s = scrollerNewLH(LOC);
        cell(&s->component);
        s->component.disposable.name = name;
        s->min = intProp(lo);
        s->max = intProp(hi);
        s->page = intProp(thumb);
        s->position = value;
        s->setPosition = set;
        return s;
    }
};

// The getters used with it read the global options, so they need no data.
Prop getterProp(PropGetter g) { return Prop{0, nullptr, g}; }

ActionButton* iconButton(Bar* bar, const Sprite* icon, const char* tip, ButtonAction action, OptionsPage* page) {
    ActionButton* b = actionButtonNewL(LOC, action);
    barAdd(bar, &b->button.label.component, 0.0);
    b->button.label.leftIcon = ptrProp(icon);
    b->button.label.component.tooltip = ptrProp(tip);
    b->button.data = (uint64_t)(uintptr_t)page;
    return b;
}

void addSettings(LinearGrid* grid, OptionsPage* page) {
    RowMaker r{grid, nullptr};
    r.rowLabel("User Interface Scale", "Change if the normal button and text sizes are unusable on your screen.");
    {
        Bar* bar = barNewLH(LOC);
        r.cell(&bar->component);
        IntLabel* v = r.valueLabel("omUiScaleValue", "%", nullptr, getterProp(omUiScalePercent));
        barAdd(bar, &v->label.component, 1.0);
        // This label sits inside the bar and did not pass through cell(), so it gets the row's
        // tooltip by hand.
        v->label.component.tooltip = ptrProp(r.tooltip);
        ActionButton* b = iconButton(bar, &spr.icons.cog[0], "Guess the ui scale based on the current monitor",
                                     omUiScaleAuto, page);
        b->button.label.component.disposable.name = "omUiScaleAuto";
    }
    r.slider("omUiScaleSlider", 100, 200, 25, getterProp(omUiScalePercent), omUiScaleSet);

    r.rowLabel("Wait for vertical sync", "Turn on to reduce screen tearing, or off if you have performance problems.");
    r.filler();
    {
        ToggleButton* t = toggleButtonNewL(LOC);
        r.cell(&t->button.label.component);
        t->button.label.component.disposable.name = "omVsync";
        t->on = boolPtrProp(&kvrOptions.vsync);
        t->toggle = omVsyncToggle;
        t->button.label.text = getterProp(omVsyncText);
        t->button.label.font = &fonts.ubuntu16;
    }

    r.rowLabel("Window Mode*", "*You must restart the game for this to take effect.");
    r.filler();
    {
        // The button works on the option itself and has no action here, since a new window mode is
        // not applied before a restart.
        BoolButton* b = boolButtonNewL(LOC, &kvrOptions.fullscreen, 1, true);
        r.cell(&b->button.label.component);
        b->button.label.component.disposable.name = "omWindowMode";
        b->button.label.text = getterProp(omWindowModeText);
        b->button.label.font = &fonts.ubuntu16;
    }

    r.rowLabel("Antialiasing*",
               "Increase for better image quality, or decrease if you have performance problems.\n"
               "*You must restart the game for this to take effect.");
    r.cell(&r.valueLabel("omAntialiasingValue", "x", "Off", getterProp(omAntialiasingShown))->label.component);
    // Moves over the raw setting, not the factor shown beside it: position 3 stands next to "4x".
    r.slider("omAntialiasingSlider", 0, 8, 1, int32PtrProp(&kvrOptions.antialiasing), omAntialiasingSet);

    r.rowLabel("Sound Effects Volume", "Change how loud the sound effects are, or set to 0 to turn them off.");
    r.cell(&r.valueLabel("omSfxValue", "%", nullptr, getterProp(omSfxPercent))->label.component);
    r.slider("omSfxSlider", 0, 100, 10, getterProp(omSfxPercent), omSfxVolumeSet);

    r.rowLabel("Music Volume", "Change how loud the music is, or set to 0 to turn it off.");
    r.cell(&r.valueLabel("omMusicValue", "%", nullptr, getterProp(omMusicPercent))->label.component);
    r.slider("omMusicSlider", 0, 100, 10, getterProp(omMusicPercent), omMusicVolumeSet);

    r.rowLabel("Music Shuffle", "Whether to play music tracks in random order.");
    r.filler();
    {
        ToggleButton* t = toggleButtonNewL(LOC);
        r.cell(&t->button.label.component);
        t->button.label.component.disposable.name = "omShuffle";
        t->on = boolPtrProp(&kvrOptions.musicShuffle);
        t->toggle = omShuffleToggle;
        t->button.label.text = getterProp(omShuffleText);
        t->button.label.font = &fonts.ubuntu16;
    }

    r.rowLabel("Internet Server", "The server to use for internet games.");
    {
        Bar* bar = barNewLH(LOC);
        r.cell(&bar->component);
        bar->alignX = 1;
        ActionButton* clear =
            iconButton(bar, &spr.icons.x[0], "Clear the internet server address", omServerClear, page);
        clear->button.label.leftIconColour.value = guiRoot.style->colors[GUI_STYLE_BUTTON_TEXT];
        clear->button.label.insetLeft += 2;
        clear->button.label.insetRight += 2;
        clear->button.label.component.disposable.name = "omServerClear";
        iconButton(bar, &spr.icons.copypaste[1], "Paste the server address from the clipboard", omServerPaste, page)
            ->button.label.component.disposable.name = "omServerPaste";
        iconButton(bar, &spr.icons.cog[0], "Restore the default internet server address", omServerDefault, page)
            ->button.label.component.disposable.name = "omServerDefault";
    }
    {
        // Edits the page's buffer in place, so the option keeps its old address until optionsBack
        // copies the new one over.
        TextInputLabel* input = textInputLabelNewL(LOC, 255, page->server);
        r.cell(&input->label.component);
        input->label.component.disposable.name = "omServer";
        input->label.component.sizeHint.value = propPackSize(256, 0);
        input->label.component.update = omServerInputUpdate;
        page->serverInput = input;
        // Clears the pointer when the input goes, which the server buttons and hkBtnAction rely on
        // when they test it.
        clearOnDispose(nullptr, &input->label.component.disposable, &page->serverInput, sizeof page->serverInput);
    }

    r.rowLabel("Autosave Interval",
               "Change how many minutes between autosaves.\nDrag all the way left to disable autosaves.");
    r.cell(&r.valueLabel("omAutosaveValue", " min", "Disabled", getterProp(omAutosaveMinutes))->label.component);
    r.slider("omAutosaveSlider", 0, 60, 10, getterProp(omAutosaveMinutes), omAutosaveSet);

    r.rowLabel("Window Snap Distance", "How far window can jump to snap to another window while moving it.");
    r.cell(&r.valueLabel("omWindowSnapValue", " px", "Disabled", intPtrProp(&kvrOptions.windowSnap))->label.component);
    r.slider("omWindowSnapSlider", 0, 50, 10, intPtrProp(&kvrOptions.windowSnap), omWindowSnapSet);
}

Label* gridLabel(LinearGrid* grid, const char* text) {
    Label* l = labelNewL(LOC);
    linearGridAdd(grid, &l->component);
    l->text = ptrProp(text);
    l->alignX = 0;
    return l;
}

// "hk" + the action + the slot: the names the player's scripts find.
const char* buttonName(Component* owner, const char* field, int slot) {
    // Four more than the field's name: two for "hk", one for the digit and one for the terminator.
    // The slot must therefore be a single digit: "pause" and 0 give "hkpause0", 9 bytes.
    const size_t n = strlen(field) + 4;
    char* name = static_cast<char*>(omallocL(LOC, n));
    snprintf(name, n, "hk%s%d", field, slot);
    // The component refers to the name without a copy, so the memory is tied to that component.
    delOnDispose(&owner->disposable, name);
    return name;
}

void addHotkeys(LinearGrid* grid, OptionsPage* page) {
    for (const char* h : {"Function", "Hotkey", "Alternate"}) gridLabel(grid, h)->font = &fonts.ubuntu16;
    // The rows come from the type description of KVRKeys, so a new member gets its row without a
    // change here. A member must be a pair of keys, since two slots are taken from its address.
    const ZefNode* body = ZEF_TYPE_KVRKeys.body;
    for (uintptr_t i = 0; i < body->count; i++) {
        const ZefNode* member = &body->list[i];
        VK* pair = (VK*)zefGetPtr(&ZEF_TYPE_KVRKeys.head, &kvrKeys, (int32_t)member->identifier, (int32_t)-1);
        Label* l = gridLabel(grid, nullptr);
        char* name = strClnL(LOC, member->name);
        delOnDispose(&l->component.disposable, name);
        // Only the text shown gets spaces: "zoom_in" reads "zoom in", while the button names below
        // keep the underscore.
        for (char* p = name; *p; p++)
            if (*p == '_') *p = ' ';
        l->text = ptrProp(name);
        for (int slot = 0; slot < 2; slot++) {
            ActionButton* b = actionButtonNewL(LOC, hkBtnAction);
            Component* c = &b->button.label.component;
            linearGridAdd(grid, c);
            c->disposable.name = buttonName(c, member->name, slot);
            c->sizeHint.value = propPackSize(20, 20);
            c->userData = name;
            // The slot goes into data and the page into data2; slotOf and hkBtnAction depend on
            // this order.
            b->button.data = (uint64_t)(uintptr_t)(pair + slot);
            b->button.data2 = (uint64_t)(uintptr_t)page;
            b->button.label.text = Prop{0, &b->button, hkKeyText};
        }
    }
    // Needs the complete grid, since it compares the buttons with one another.
    hkMarkConflicts(grid);
}

// Asks for the content's full width but a fixed height of 320, so a long page scrolls instead of
// stretching the menu.
uint64_t contentHint(const Prop* p, const void*) {
    return propPackSize(componentSizeHint(static_cast<Component*>(p->data)).x, 320);
}

}  // namespace

void optionsMenuInit(TrainMenu* menu) {
    guiRoot.style = &guiStyleOrange;
    const uint32_t background = argbMix(guiRoot.style->colors[GUI_STYLE_LABEL_BG], 0x00000000, 0.5f);
    Bar* page = barNewLV(LOC);
    trainMenuSetPage(menu, &page->component, 1);
    page->component.disposable.name = "optionsMenu";
    page->background = solidBackground(background);
    page->insets = GuiInsets{8, 8, 8, 8};
    page->spacing = 8;
    // Set after trainMenuSetPage: if the page replaced there was an options page too, disposing it
    // would clear the pointer again.
    omMenu = menu;
    clearOnDispose(nullptr, &page->component.disposable, &omMenu, sizeof omMenu);

    Bar* content = barNewLV(LOC);
    content->insets = GuiInsets{8, 8, 8, 8};
    content->spacing = 8;
    LinearGrid* settings = linearGridNewL(LOC, 3, 0);
    barAdd(content, &settings->component, 0.0);
    linearGridSetWeight(settings, 2, 1.0);
    settings->background = solidBackground(background);
    settings->hgap = settings->vgap = 8;
    LinearGrid* hotkeys = linearGridNewL(LOC, 3, 0);
    barAdd(content, &hotkeys->component, 0.0);
    hotkeys->component.disposable.name = "hkGrid";
    linearGridSetWeight(hotkeys, 1, 1.0);
    linearGridSetWeight(hotkeys, 2, 1.0);
    hotkeys->background = solidBackground(background);

    // Zeroed, so copying at most one byte less than the buffer holds leaves the address
    // terminated. The settings grid owns this memory, not the page component.
    auto* state = static_cast<OptionsPage*>(ocallocL(LOC, sizeof(OptionsPage)));
    delOnDispose(&settings->component.disposable, state);
    // Start-up leaves a name in the options; the input holds 255 characters.
    if (kvrOptions.internetServer) strncpy(state->server, kvrOptions.internetServer, sizeof state->server - 1);
    // Stored before the hotkeys are added, because their buttons reach the grid through this
    // state.
    state->hotkeyGrid = hotkeys;
    clearOnDispose(nullptr, &hotkeys->component.disposable, &state->hotkeyGrid, sizeof state->hotkeyGrid);

    // The settings fill state->serverInput on the way, which the hotkey dialog uses later to take
    // the focus away.
    addSettings(settings, state);
    addHotkeys(hotkeys, state);
    Bar* row = barNewLH(LOC);
    barAdd(content, &row->component, 0.0);
    smallButton(row, "Reset all hotkeys", hkResetAll, state)->label.component.disposable.name = "hkResetAll";
    smallButton(row, "Clear all hotkeys", hkClearAll, state)->label.component.disposable.name = "hkClearAll";

    ScrollPane* pane = scrollPaneNewL(LOC, &content->component, SCROLL_PANE_VERTICAL);
    barAdd(page, &pane->component, 1.0);
    pane->view.component.sizeHint = Prop{0, &content->component, contentHint};

    Button* back = trainMenuButton(optionsBack, ptrProp(&spr.icons.backArrow[0]));
    barAdd(page, &back->label.component, 0.0);
    back->label.component.disposable.name = "omBack";
    back->label.text = ptrProp("Back");
    // optionsBack reads the menu from data and the page from data2, then hands the same button to
    // trainMenuBack, so data has to be the menu here as on the other pages.
    back->data = (uint64_t)(uintptr_t)menu;
    back->data2 = (uint64_t)(uintptr_t)state;
    back->label.component.update = escapeButtonUpdate;
}
