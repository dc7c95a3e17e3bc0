// The sections of this file:
// [SECTION] the settings
// [SECTION] presets and start
// [SECTION] the preview
// [SECTION] building the page

#include "menus/CustomGameMenu.h"

#include <GL/gl.h>
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "GL/Texture.h"
#include "Memory.h"
#include "Resources.h"
#include "Stream.h"
#include "Struts.h"
#include "gui/Bar.h"
#include "gui/Desktop.h"
#include "gui/Filler.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/PaintUtil.h"
#include "gui/Scroll.h"
#include "gui/Separator.h"
#include "gui/Window.h"
#include "math/Color.h"
#include "menus/MainMenu.h"
#include "menus/TrainMenu.h"
#include "menus/Uint64Input.h"
#include "tk/Input.h"

namespace {

// The one setup the page edits. Sliders, toggles and labels point straight into its bytes, so
// loading a preset overwrites it in place and the widgets show the new values without being
// rebuilt. It outlives the page.
KVRGameConf menuSetup;

// Given to the page when it is built and compared when its state is looked up, so it must differ
// from the names of the menu's other pages.
constexpr const char* PAGE_NAME = "customGameMenu";

uint8_t* setupByte(size_t offset) { return reinterpret_cast<uint8_t*>(&menuSetup) + offset; }

// The setup's bytes at offset as one u64 (the preview's keys).
uint64_t setupWord(size_t offset) {
    // Copied rather than read through a cast pointer, so neither the alignment nor the type of the
    // fields at offset matters.
    uint64_t v;
    memcpy(&v, setupByte(offset), sizeof v);
    return v;
}

// Valid only for buttons whose userData was set to the page state: the seed button, the keypad
// keys and the preset buttons. The start button carries the state in its data instead.
CustomGameMenuState* stateOf(Button* button) {
    return static_cast<CustomGameMenuState*>(button->label.component.userData);
}

}  // namespace

KVRGameConf* cgmSetup(void) { return &menuSetup; }

CustomGameMenuState* cgmStateOf(TrainMenu* menu) {
    Component* page = menu ? menu->page : nullptr;
    // The name is compared before userData is cast, since another page may keep something else
    // there. No menu, no page, an unnamed page and a different page all give null.
    if (!page || !page->disposable.name || strcmp(page->disposable.name, PAGE_NAME) != 0) return nullptr;
    return static_cast<CustomGameMenuState*>(page->userData);
}

// ---- [SECTION] the settings ----

int32_t cgmAmountOfPosition(int32_t p) {
    // Nine steps to each power of ten: position 9 is 9000, 10 is 10000, 18 is 90000, 19 is 100000
    // and 36 is 9000000. From 37 on the result stays at 10000000.
    if (p <= 0) return 0;
    if (p <= 9) return p * 1000;
    if (p <= 18) return (p - 9) * 10000;
    if (p <= 27) return (p - 18) * 100000;
    if (p <= 36) return (p - 27) * 1000000;
    return 10000000;
}

int32_t cgmPositionOfAmount(int32_t a) {
    // Rounds down where the scale has no exact step: 25000 gives 25000 / 10000 + 9 = 11, which
    // stands for 20000. Positions produced by cgmAmountOfPosition come back unchanged.
    if (a < 0) return 0;
    if (a < 10000) return a / 1000;
    if (a < 100000) return a / 10000 + 9;
    if (a < 1000000) return a / 100000 + 18;
    if (a <= 9999999) return a / 1000000 + 27;
    return 37;
}

uint64_t cgmPauseModeText(const Prop*, const void*) {
    // A loaded mode is clamped already; the text never asks for another.
    const int mode = std::min<int>(menuSetup.pauseMode, KVR_PAUSE_MODE_COOLDOWN);
    return (uint64_t)(uintptr_t)kvrPauseModeName(mode);
}

// Goes 0, 1, 2 and back to 0. The modulus has to grow together with the pause modes, or a new one
// could not be reached from the button.
void cgmPauseModeCycle(Button*) { menuSetup.pauseMode = (uint8_t)((menuSetup.pauseMode + 1) % 3); }

namespace {

// Slider accessors: the position Prop's data is the field, its value the step.
uint64_t u8Position(const Prop* p, const void*) {
    // The step must not be 0. The division rounds down and leaves the field alone: a loaded
    // mountain height of 42 with step 4 shows position 10 and stays 42 until a drag stores a
    // multiple of 4.
    return (uint64_t)(uint32_t)(*static_cast<uint8_t*>(p->data) / (uint32_t)p->value);
}
uint64_t u16Position(const Prop* p, const void*) {
    return (uint64_t)(uint32_t)(*static_cast<uint16_t*>(p->data) / (uint32_t)p->value);
}
uint64_t i32Position(const Prop* p, const void*) {
    return (uint64_t)(uint32_t)(*static_cast<int32_t*>(p->data) / (int32_t)p->value);
}
uint64_t u32Position(const Prop* p, const void*) {
    return (uint64_t)(uint32_t)(*static_cast<uint32_t*>(p->data) / (uint32_t)p->value);
}
// The amount scale has its own steps, so the Prop's value is ignored and only the field behind its
// data counts.
uint64_t amountPosition(const Prop* p, const void*) {
    return (uint64_t)(uint32_t)cgmPositionOfAmount(*static_cast<int32_t*>(p->data));
}
// Writes the field behind the Prop and not the Prop, whose getter and step are needed for the next
// drag. The cast cuts off high bits, so a row's highest position times its step must fit the
// field: mountain height reaches 16 x 4 = 64, the biome amounts 255 x 1 = 255.
void u8Store(Scroller* s, int32_t v) {
    *static_cast<uint8_t*>(s->position.data) = (uint8_t)(v * (int32_t)s->position.value);
}
void u16Store(Scroller* s, int32_t v) {
    *static_cast<uint16_t*>(s->position.data) = (uint16_t)(v * (int32_t)s->position.value);
}
void i32Store(Scroller* s, int32_t v) {
    *static_cast<int32_t*>(s->position.data) = v * (int32_t)s->position.value;
}
// The product is formed in int32 first. The largest one the rows below can make is 100 x 100000 =
// 10000000, for the net zero limit.
void u32Store(Scroller* s, int32_t v) {
    *static_cast<uint32_t*>(s->position.data) = (uint32_t)(v * (int32_t)s->position.value);
}
// The counterpart of amountPosition; the two must be set on a slider together, or dragging would
// write a position as if it were an amount.
void amountStore(Scroller* s, int32_t v) { *static_cast<int32_t*>(s->position.data) = cgmAmountOfPosition(v); }

uint64_t u32Value(const Prop* p, const void*) { return *static_cast<uint32_t*>(p->data); }

// Toggles: on while the byte is 1; the text while it is not 0.
struct ToggleTexts {
    const char* off;
    const char* on;
};
uint64_t toggleOn(const Prop* p, const void*) { return *static_cast<uint8_t*>(p->data) == 1; }
void toggleFlip(Button* button) {
    // The field is found through the button's own on Prop, so one function serves all the settings
    // toggles; their on Prop must therefore hold the field's address as its data.
    uint8_t* field = static_cast<uint8_t*>(reinterpret_cast<ToggleButton*>(button)->on.data);
    *field ^= 1;
}
uint64_t toggleText(const Prop* p, const void*) {
    const ToggleTexts* t = static_cast<const ToggleTexts*>(p->data);
    // The pair of texts already takes the Prop's pointer, so the address of the field travels in
    // its number.
    const uint8_t value = *reinterpret_cast<const uint8_t*>(p->value);
    return (uint64_t)(uintptr_t)(value ? t->on : t->off);
}

uint64_t depositMaxValue(const Prop* p, const void*) {
    const KVRGameConfDeposit* d = static_cast<const KVRGameConfDeposit*>(p->data);
    // depositMax counts the deposits on top of the minimum: a minimum of 3 with depositMax 5 shows
    // 8, and raising the minimum to 4 shows 9.
    return (uint64_t)(uint32_t)(d->depositMin + d->depositMax);
}

uint64_t seedButtonText(const Prop* p, const void*) {
    CustomGameMenuState* state = static_cast<CustomGameMenuState*>(p->data);
    // Formatted into the page state so that the returned pointer stays good after the call; the
    // next read overwrites it. The seed is padded to twelve hex digits: 0xAB shows as
    // 0x0000000000AB.
    snprintf(state->seedText, sizeof state->seedText, "0x%.12llX", (unsigned long long)menuSetup.seed);
    return (uint64_t)(uintptr_t)state->seedText;
}

uint64_t seedWindowOpen(const Prop* p, const void*) {
    // The pointer is nulled when the input is disposed, so the toggle goes off whichever way the
    // window closes.
    return static_cast<CustomGameMenuState*>(p->data)->seedInput != nullptr;
}

// Chooses the value reader, the position getter and the store for a row in one go. It must agree
// with the field's declared type, because the field is reached through a cast pointer that nothing
// checks.
enum class Width { U8, U16, I32, U32 };

// Appends the page's rows to the three-column settings grid.
struct Rows {
    // Cells land in the grid in the order they are added, three to a line. A row that needs fewer
    // has to pad with fillers, or every row after it shifts.
    LinearGrid* grid;
    CustomGameMenuState* state;

    void cell(Component* c) { linearGridAdd(grid, c); }
    void filler() { cell(&fillerNewL(LOC)->component); }
    Label* label(const char* text, const Sprite* icon, bool tinted, const char* tooltip) {
        Label* l = labelNewL(LOC);
        cell(&l->component);
        l->text = ptrProp(text);
        l->leftIcon = ptrProp(icon);
        l->leftIconGap = 3;
        // The colour is copied from the style that is current now, so the page's style has to be
        // set before any row is built.
        if (tinted) l->leftIconColour = valueProp(guiRoot.style->colors[GUI_STYLE_LABEL_TEXT]);
        l->alignX = 0;
        l->component.tooltip = ptrProp(tooltip);
        return l;
    }
    void headline(const char* text, const Sprite* icon) {
        Label* l = label(text, icon, false, nullptr);
        l->font = &fonts.ubuntu16;
        l->insetBottom = 8;
        // The heading takes the first cell; these two complete its line.
        filler();
        filler();
    }
    void separate() {
        // One separator for each column makes up a full grid line.
        for (int i = 0; i < 3; i++)
            cell(&separatorNewLH(LOC, guiRoot.style->colors[GUI_STYLE_BUTTON])->component);
    }
    IntLabel* valueLabel(const char* name, const char* prefix, Prop value, int32_t width, const char* tooltip) {
        IntLabel* v = intLabelNewLExt(LOC, prefix, "");
        cell(&v->label.component);
        v->label.component.disposable.name = name;
        v->label.font = &fonts.ubuntu12M;
        // A fixed preferred width keeps the slider column from moving while a drag changes the
        // number of digits.
        v->label.component.sizeHint.value = propPackSize(width, 0);
        v->label.component.tooltip = ptrProp(tooltip);
        v->value = value;
        return v;
    }
    // position and store have to be a pair: the getter divides the field by the same step the
    // store multiplies by. lo, hi and thumb are counted in positions, not in stored units.
    Scroller* slider(const char* name, int32_t lo, int32_t hi, int32_t thumb, Prop position,
                     ScrollerSetPosition store, const char* tooltip) {
        Scroller* s = scrollerNewLH(LOC);
        cell(&s->component);
        s->component.disposable.name = name;
        s->component.tooltip = ptrProp(tooltip);
        s->min = intProp(lo);
        s->max = intProp(hi);
        s->page = intProp(thumb);
        s->position = position;
        s->setPosition = store;
        return s;
    }
    // A slider row over the field at offset: label, stored value, slider of
    // positions lo..hi that stores position x step.
    struct Made {
        // Handed back so that a caller can adapt a finished row, as the stash rows do with the
        // slider's scale and the label's text.
        Label* label;
        IntLabel* value;
        Scroller* slider;
    };
    Made prop(const char* name, const char* text, const Sprite* icon, bool tinted, Width width, size_t offset,
              int32_t step, int32_t lo, int32_t hi, const char* tooltip) {
        Made m;
        m.label = label(text, icon, tinted, tooltip);
        void* field = setupByte(offset);
        // The step rides in the Prop's value and the field's address in its data; the switch adds
        // the getter that knows the field's type.
        Prop value{}, position{(uint64_t)(uint32_t)step, field, nullptr};
        ScrollerSetPosition store = nullptr;
        switch (width) {
            case Width::U8:
                value = u8PtrProp(static_cast<uint8_t*>(field));
                position.getter = u8Position;
                store = u8Store;
                break;
            case Width::U16:
                value = u16PtrProp(static_cast<uint16_t*>(field));
                position.getter = u16Position;
                store = u16Store;
                break;
            case Width::I32:
                value = int32PtrProp(static_cast<int32_t*>(field));
                position.getter = i32Position;
                store = i32Store;
                break;
            case Width::U32:
                value = Prop{0, field, u32Value};
                position.getter = u32Position;
                store = u32Store;
                break;
        }
        char* valueName = nameWith(name, "Value");
        m.value = valueLabel(valueName, "", value, 48, tooltip);
        // The thumb takes roughly a fifth of the range: 0 to 37 gives 39 / 5 = 7, and 1 to 16
        // gives 17 / 5 = 3. As the track covers max plus page, a wide thumb still reaches hi.
        m.slider = slider(name, lo, hi, (hi - lo + 2) / 5, position, store, tooltip);
        return m;
    }
    void toggle(const char* name, const char* text, const Sprite* icon, bool tinted, size_t offset,
                const ToggleTexts* texts, const char* tooltip) {
        label(text, icon, tinted, tooltip);
        // A toggle shows its value in its own text, so the middle column stays empty.
        filler();
        ToggleButton* t = toggleButtonNewL(LOC);
        cell(&t->button.label.component);
        t->button.label.component.disposable.name = name;
        t->button.label.component.tooltip = ptrProp(tooltip);
        t->on = Prop{0, setupByte(offset), toggleOn};
        t->toggle = toggleFlip;
        t->button.label.text = Prop{(uint64_t)(uintptr_t)setupByte(offset), const_cast<ToggleTexts*>(texts),
                                    toggleText};
    }
    // name + suffix, freed with the grid.
    char* nameWith(const char* name, const char* suffix) {
        const size_t n = strlen(name) + strlen(suffix) + 1;
        char* s = static_cast<char*>(omallocL(LOC, n));
        snprintf(s, n, "%s%s", name, suffix);
        // Components keep only the pointer to their name, so a built name needs an owner that
        // lives as long as the row. Callers must not free it.
        delOnDispose(&grid->component.disposable, s);
        return s;
    }
};

const char* const RESOURCE_TOOLTIP = "The amount of this resource in the Train Core at the start of the game.";

// Component names of the sixteen starting-stash sliders.
const char* const RESOURCE_NAMES[KVR_RESOURCE_COUNT] = {
    "cgmOre",   "cgmMetal",          "cgmMinerals", "cgmGlass",      "cgmLogs",  "cgmLumber",
    "cgmProduce", "cgmFood",         "cgmOil",      "cgmFuel",       "cgmSemiconductors", "cgmCement",
    "cgmExplosives", "cgmGoods",     "cgmWaste",    "cgmPlastics"};

void addDeposits(Rows& r) {
    static const Sprite* const icons[4] = {&spr.icons.resources[0], &spr.icons.resources[2],
                                           &spr.icons.resources[8], &spr.icons.thermal[0]};
    static const char* const mins[4] = {"cgmDepositMin0", "cgmDepositMin1", "cgmDepositMin2", "cgmDepositMin3"};
    static const char* const maxes[4] = {"cgmDepositMax0", "cgmDepositMax1", "cgmDepositMax2", "cgmDepositMax3"};
    const char* const atLeast = "At least this many deposits of this type will be revealed at the start of the game.";
    const char* const atMost = "At most this many deposits of this type will be revealed at the start of the game.";
    // Each type takes two lines, its label beside the Min pair and then a filler beside the Max
    // pair, followed by a separator line.
    for (uint32_t t = 0; t < 4; t++) {
        KVRGameConfDeposit* d = &menuSetup.deposits[t];
        r.label(zefAttr_DepositType((int32_t)t)->displayName, icons[t], false,
                "The number of deposits of this type to be revealed at the start of the game.");
        r.valueLabel(r.nameWith(mins[t], "Value"), "Min ", u8PtrProp(&d->depositMin), 40, atLeast);
        r.slider(mins[t], 0, 8, 2, Prop{1, &d->depositMin, u8Position}, u8Store, atLeast);
        r.filler();
        // The label shows the sum while the slider beside it moves only the part above the
        // minimum. The shown maximum can therefore never fall below the minimum, whichever slider
        // is dragged.
        r.valueLabel(r.nameWith(maxes[t], "Value"), "Max ", Prop{0, d, depositMaxValue}, 40, atMost);
        r.slider(maxes[t], 0, 8, 2, Prop{1, &d->depositMax, u8Position}, u8Store, atMost);
        r.separate();
    }
}

// The amount rows show displayed units; the stash rows use the 38-step scale.
void showAsAmount(IntLabel* v) { v->label.text = Prop{0, v, kvrAmountLabelText}; }

void addResources(Rows& r) {
    for (uint32_t k = 0; k < KVR_RESOURCE_COUNT; k++) {
        int32_t* amount = &menuSetup.startingStash.amount[k];
        // Made as an ordinary int32 row first; its positions 0 to 37 are places on the amount
        // scale and not amounts, so the slider's getter and store are exchanged below.
        Rows::Made m = r.prop(RESOURCE_NAMES[k], kvrResourceByIndex(k)->displayName, &spr.icons.resources[k], false,
                              Width::I32, offsetof(KVRGameConf, startingStash) + k * sizeof(int32_t), 1, 0, 37,
                              RESOURCE_TOOLTIP);
        showAsAmount(m.value);
        // Getter and store are replaced together. With the row's own store, a drag to position 20
        // would write 20 units instead of 200000.
        m.slider->position = Prop{0, amount, amountPosition};
        m.slider->setPosition = amountStore;
    }
}

// ---- the seed window ----

void seedCursorLeft(Button* b) {
    // seedInput is null once the window has gone, so a late press does nothing.
    if (Uint64Input* in = stateOf(b)->seedInput) uint64InputMoveCursor(in, -1);
}
void seedCursorRight(Button* b) {
    if (Uint64Input* in = stateOf(b)->seedInput) uint64InputMoveCursor(in, 1);
}
// Written in place, where the seed button reads its text and where the preview's next check finds
// the change.
void seedRandom(Button*) { menuSetup.seed = mapGenRandomSeed(); }
void seedOK(Button* b) {
    TrainMenu* menu = stateOf(b)->menu;
    // Disposing the window is all that is needed: the input was given the address of the seed
    // itself, and seedInput is cleared as the input goes.
    if (menu->dialog) dispose(&menu->dialog->disposable);
}

ActionButton* keypadButton(Uint64Input* input, CustomGameMenuState* state, uint64_t word, ButtonAction action,
                           const char* name) {
    ActionButton* b = actionButtonNewL(LOC, action);
    linearGridAdd(&input->keypad, &b->button.label.component);
    b->button.label.component.disposable.name = name;
    // The key actions find the page through this pointer by way of stateOf; the button's data only
    // numbers the key.
    b->button.label.component.userData = state;
    b->button.data = word;
    return b;
}

void iconKey(ActionButton* b, const Sprite* icon) {
    Label* l = &b->button.label;
    l->leftIcon = ptrProp(icon);
    l->leftIconColour.value = guiRoot.style->colors[GUI_STYLE_BUTTON_TEXT];
    l->insetLeft = l->insetRight = 12;
    l->insetTop = l->insetBottom = 9;
}

}  // namespace

void seedInputToggle(Button* button) {
    CustomGameMenuState* state = stateOf(button);
    TrainMenu* menu = state->menu;
    // A window copies its colours from the current style while it is built, so grey is set first.
    // Both ways out of this function put green back for the page behind it.
    guiRoot.style = &guiStyleGrey;
    // A live input means the window is open, so this press closes it; disposing the dialog also
    // clears seedInput.
    if (state->seedInput) {
        if (menu->dialog) dispose(&menu->dialog->disposable);
        guiRoot.style = &guiStyleGreen;
        return;
    }
    Window* w = windowNewL(LOC);
    // A throw while the window is being filled disposes it along with what was added so far. The
    // clearOnDispose tie nulls state->seedInput when the input goes, and it names the page as well
    // because the state that holds the pointer is freed with the page.
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        w->component.disposable.name = "cgmSeedWindow";
        w->component.userData = state;
        Uint64Input* input = uint64InputNewL(LOC, 12, &menuSetup.seed);
        barAdd(&w->frame, &input->bar.component, 0.0);
        input->bar.component.disposable.name = "cgmSeedInput";
        uint64InputFocus(input);
        state->seedInput = input;
        clearOnDispose(menu->page ? &menu->page->disposable : nullptr, &input->bar.component.disposable,
                       &state->seedInput, sizeof state->seedInput);
        iconKey(keypadButton(input, state, 0, seedCursorLeft, "cgmSeedLeft"), &spr.icons.scrollArrows[0]);
        iconKey(keypadButton(input, state, 1, seedCursorRight, "cgmSeedRight"), &spr.icons.scrollArrows[1]);
        iconKey(keypadButton(input, state, 2, seedRandom, "cgmSeedRandom"), &spr.icons.die[0]);
        ActionButton* ok = keypadButton(input, state, 3, seedOK, "cgmSeedOK");
        ok->button.label.text = ptrProp("OK");
        ok->button.label.font = &fonts.ubuntu16;
        ok->button.label.insetTop = ok->button.label.insetBottom = 9;
        // Enter pressed in this frame closes the window.
        ok->button.label.component.update = enterButtonUpdate;
        desktopAdd(&menu->dialogs, w);
        desktopCenter(&menu->dialogs, w);
    } END_TRY
    trainMenuSetDialog(menu, &w->component);
    guiRoot.style = &guiStyleGreen;
}

// ---- [SECTION] presets and start ----

namespace {

struct PresetRow {
    const char* name;
    const char* description;
};

// Indexed by slot, as are LOAD_NAMES, SAVE_NAMES and presetExists, so the rows have to stand in
// the order of the CGM_PRESET constants.
const PresetRow PRESET_ROWS[CGM_PRESET_COUNT] = {
    {"Last Used", "The custom game settings you played with last time"},
    {"Normal", "Settings for learning the game, casual play, or testing new strategies"},
    {"Challenge", "Default settings for a challenging game experience"},
    {"User A", "User defined preset"},
    {"User B", "User defined preset"},
    {"User C", "User defined preset"},
    {"User D", "User defined preset"},
};

// These slots are made by code and have no file of their own, so they exist at all times and
// saving to them is refused.
bool builtIn(uint32_t slot) { return slot == CGM_PRESET_NORMAL || slot == CGM_PRESET_CHALLENGE; }

// What every loaded setup becomes: a custom game with a mode its button can name.
void settle(KVRGameConf* conf) {
    conf->gameMode = KVR_GAME_MODE_CUSTOM;
    // A mode beyond the known ones is turned into cooldown instead of being refused, so the rest
    // of the setup can still be used.
    if (conf->pauseMode > KVR_PAUSE_MODE_COOLDOWN) conf->pauseMode = KVR_PAUSE_MODE_COOLDOWN;
}

void failureBox(CustomGameMenuState* state, const char* what) {
    fprintf(stderr, "%s\n", what);
    // Prints the exception being handled, so this function belongs inside a CATCH block.
    exceptionPrint();
    fflush(stderr);
    trainMenuErrorBox(state->menu);
}

uint64_t loadTooltip(const Prop* p, const void*) {
    // The flag is read again for each request, so the text changes as soon as a first save has
    // filled the slot.
    const uint8_t* exists = static_cast<const uint8_t*>(p->data);
    return (uint64_t)(uintptr_t)(*exists ? "Load this preset" : "Nothing is saved in this preset");
}

const char* const LOAD_NAMES[CGM_PRESET_COUNT] = {"cgmLoad0", "cgmLoad1", "cgmLoad2", "cgmLoad3",
                                                  "cgmLoad4", "cgmLoad5", "cgmLoad6"};
const char* const SAVE_NAMES[CGM_PRESET_COUNT] = {"cgmSave0", "cgmSave1", "cgmSave2", "cgmSave3",
                                                  "cgmSave4", "cgmSave5", "cgmSave6"};

ActionButton* presetButton(LinearGrid* grid, CustomGameMenuState* state, uint32_t slot, ButtonAction action,
                           const char* text, const Sprite* icon, const char* name) {
    ActionButton* b = actionButtonNewL(LOC, action);
    linearGridAdd(grid, &b->button.label.component);
    Label* l = &b->button.label;
    l->component.disposable.name = name;
    // presetLoadAction and presetSaveAction need both words: the page state from userData and the
    // slot from the button's data.
    l->component.userData = state;
    l->text = ptrProp(text);
    l->leftIcon = ptrProp(icon);
    l->leftIconGap = 3;
    b->button.data = slot;
    return b;
}

void addPresetGrid(Bar* column, CustomGameMenuState* state) {
    // Three columns: the name, Load and Save, one line for each slot.
    LinearGrid* grid = linearGridNewL(LOC, 3, 1);
    barAdd(column, &grid->component, 0.0);
    grid->component.disposable.name = "cgmPresets";
    grid->fillLines = 1;
    grid->insets = GuiInsets{8, 8, 8, 8};
    grid->hgap = grid->vgap = 8;
    for (uint32_t slot = 0; slot < CGM_PRESET_COUNT; slot++) {
        Label* name = labelNewL(LOC);
        linearGridAdd(grid, &name->component);
        name->text = ptrProp(PRESET_ROWS[slot].name);
        name->component.tooltip = ptrProp(PRESET_ROWS[slot].description);
        name->component.sizeHint.value = propPackSize(64, 0);
        ActionButton* load =
            presetButton(grid, state, slot, presetLoadAction, "Load", &spr.icons.load[0], LOAD_NAMES[slot]);
        // Bound to the byte and not to its present value, so a successful save into an empty slot
        // enables Load without rebuilding the grid.
        load->enabled = u8PtrProp(&state->presetExists[slot]);
        load->button.label.component.tooltip = Prop{0, &state->presetExists[slot], loadTooltip};
        ActionButton* save =
            presetButton(grid, state, slot, presetSaveAction, "Save", &spr.icons.save[0], SAVE_NAMES[slot]);
        if (builtIn(slot)) {
            state->presetExists[slot] = 1;
            save->button.label.component.tooltip = ptrProp("This preset cannot be overwritten");
            save->enabled = valueProp(0);
        } else {
            // The disk is asked once, while the page is built. After that only a successful save
            // sets the flag, so a file that vanishes meanwhile shows up as a load error.
            state->presetExists[slot] = fileExists(cgmPresetPath(slot)) ? 1 : 0;
            save->button.label.component.tooltip = ptrProp("Overwrite this preset");
        }
    }
}

}  // namespace

const char* cgmPresetPath(uint32_t slot) {
    // The user slots take the file numbers from 0 up. Every other slot falls through to the
    // last-used file, the built-in ones too, so callers must sort those out before they ask for a
    // path.
    if (slot >= CGM_PRESET_USER_A && slot < CGM_PRESET_COUNT) return kvrGameConfPath(slot - CGM_PRESET_USER_A);
    return kvrGameConfPath(KVR_GAME_CONF_USER_PRESETS);
}

KVRGameConf cgmBuiltIn(uint32_t slot, uint64_t seed) {
    // Any slot but Challenge gives the start-game settings; the mode they come with is then
    // replaced, since the page starts custom games only.
    KVRGameConf c = slot == CGM_PRESET_CHALLENGE ? mmChallengeConf(seed) : mmStartGameConf(seed);
    c.gameMode = KVR_GAME_MODE_CUSTOM;
    return c;
}

void presetLoad(CustomGameMenuState*, uint32_t slot) {
    KVRGameConf conf;
    if (builtIn(slot)) {
        // A fresh seed on each load, so loading the same built-in preset twice normally gives two
        // different maps.
        conf = cgmBuiltIn(slot, mapGenRandomSeed());
    } else {
        // Read and checked apart: a refused file leaves the page's setup.
        InputStream in = fileInputStream(cgmPresetPath(slot));
        // The stream is closed whether the load returns or throws.
        TRY {
            FINALLY(0, inputStreamCloseV, &in);
            kvrGameConfLoad(&conf, &in);
        } END_TRY
        kvrGameConfValidate(&conf);
    }
    // Reached only with a complete setup: a throw above leaves the function before the assignment,
    // and menuSetup keeps its old contents.
    settle(&conf);
    menuSetup = conf;
}

void presetLoadAction(Button* button) {
    CustomGameMenuState* state = stateOf(button);
    // Both a file that cannot be read and one the validator refuses end up in the box; the page
    // goes on with the setup it had.
    TRY {
        presetLoad(state, (uint32_t)button->data);
    } CATCH(EXC_IO_OR_FORMAT) {
        failureBox(state, "Failed to load custom game config");
    } END_TRY
}

void presetSaveAction(Button* button) {
    CustomGameMenuState* state = stateOf(button);
    const uint32_t slot = (uint32_t)button->data;
    // The Save button of a built-in slot is disabled, but the check is needed here as well:
    // cgmPresetPath would map such a slot to the last-used file, which would then be overwritten.
    if (builtIn(slot) || slot >= CGM_PRESET_COUNT) return;
    // Validated before writing, so a refused setup does not replace the file, and the flag is set
    // only once the save has returned.
    TRY {
        kvrGameConfValidate(&menuSetup);
        kvrGameConfSave(&menuSetup, cgmPresetPath(slot));
        state->presetExists[slot] = 1;
    } CATCH(EXC_IO_OR_FORMAT) {
        failureBox(state, "Failed to write custom game config");
    } END_TRY
}

void cgmStart(Button* button) {
    // The start button holds the page state in its data, so stateOf would not find it here.
    CustomGameMenuState* state = reinterpret_cast<CustomGameMenuState*>(button->data);
    TrainMenu* menu = state->menu;
    trainMenuClick();
    // A setup the game would refuse is refused here, before the last good
    // one on disk could be replaced.
    bool valid = false;
    TRY {
        kvrGameConfValidate(&menuSetup);
        // A preset may hold a map up to the file format's limit, tens of
        // gigabytes of world; this page starts only what its sliders make.
        if (menuSetup.width > CGM_MAP_MAX || menuSetup.height > CGM_MAP_MAX)
            THROW(EXC_FORMAT, "The map is too large: %u x %u points; a custom game has at most %u x %u.",
                  (unsigned)menuSetup.width, (unsigned)menuSetup.height, (unsigned)CGM_MAP_MAX,
                  (unsigned)CGM_MAP_MAX);
        valid = true;
    } CATCH(EXC_IO_OR_FORMAT) {
        failureBox(state, "Failed start custom game");
    } END_TRY
    if (!valid) return;
    // Failing to remember the settings is no reason to keep the player from the game, so it is
    // only logged and the start goes on.
    TRY {
        kvrGameConfSave(&menuSetup, cgmPresetPath(CGM_PRESET_LAST_USED));
    } CATCH(EXC_IO) {
        fprintf(stderr, "Failed to write last used game config\n");
        exceptionPrint();
        fflush(stderr);
    } END_TRY
    // The game gets its own copy: the page and its setup may change later.
    const KVRGameConf conf = menuSetup;
    trainMenuStartGame(menu, &conf);
}

// ---- [SECTION] the preview ----

void cgmPreviewColour(uint8_t v, float rgb[3]) {
    if (v < MAP_GEN_SEA_LEVEL) {
        rgb[0] = 0.0f, rgb[1] = 0.5f, rgb[2] = 1.0f;
        return;
    }
    // Land starts as a grey ramp that turns white at 52: height 31 gives 21 / 42 = 0.5 in all
    // three channels. From there green falls, to 0.5 at 94 and 0 at 136, which makes magenta, and
    // above 136 blue falls too, leaving nearly pure red at 255.
    const float r = (float)std::min((v - 10) / 42.0, 1.0);
    const double g = std::max(std::min((double)r, r - (v - 52) / 84.0), 0.0);
    const double b = std::max(std::min((double)r, r - (v - 136) / 120.0), 0.0);
    rgb[0] = r, rgb[1] = (float)g, rgb[2] = (float)b;
}

namespace {

bool previewFits(const KVRGameConf* c) {
    return c->width <= CGM_PREVIEW_MAX && c->height <= CGM_PREVIEW_MAX;
}

bool previewable(const KVRGameConf* c) {
    // The size goes first, being the cheaper test. Validation reports by throwing, which is turned
    // into a plain false here, since an impossible setup is an ordinary case for the preview.
    if (!previewFits(c)) return false;
    bool valid = false;
    TRY {
        kvrGameConfValidate(c);
        valid = true;
    } CATCH(EXC_TEXT) {
    } END_TRY
    return valid;
}

// The smallest power of two that holds n (at most CGM_PREVIEW_MAX).
uint32_t textureSide(uint32_t n) {
    // 300 gives 512, 256 stays 256, and 0 gives 1. The doubling ends only because callers have
    // already limited n to CGM_PREVIEW_MAX.
    uint32_t side = 1;
    while (side < n) side <<= 1;
    return side;
}

// The heights as one texel a map point in the corner of a square texture,
// and into the current list the map-sized quad that shows them. One quad
// keeps each paint cheap where a point a map point (a quarter of a million
// at 512 x 512) takes a software renderer a tenth of a second a frame.
void compilePreview(CustomGameMenuState* state, const uint8_t* heights, uint32_t w, uint32_t h) {
    // The longer edge decides: a map of 192 x 96 gets a texture of 256 x 256, and the texels
    // beyond the map stay zero.
    const uint32_t side = textureSide(std::max(w, h));
    std::vector<uint8_t> texels((size_t)side * side * 3);
    for (uint32_t i = 0; i < h; i++)
        for (uint32_t k = 0; k < w; k++) {
            float rgb[3];
            cgmPreviewColour(heights[(size_t)i * w + k], rgb);
            // A texture row is side texels long while a row of heights is w long, so the two
            // indexes use different strides.
            uint8_t* t = &texels[((size_t)i * side + k) * 3];
            for (int c = 0; c < 3; c++) t[c] = (uint8_t)lrintf(rgb[c] * 255.0f);
        }
    Tex* tex = state->previewTexture;
    texImage(tex, 0, TF_RGB, TexVec{(uint16_t)side, (uint16_t)side}, 0, 1, TF_RGB, DT_UNSIGNED_BYTE, texels.data());
    // The share of the texture the map covers: 192 x 96 in 256 gives u = 0.75 and v = 0.375, which
    // keeps the unused texels out of the quad.
    const float u = (float)w / (float)side, v = (float)h / (float)side;
    // Compiling only records, and using the same list number again replaces the earlier map. The
    // list holds neither the texture binding nor the colour, so whoever calls it must set both
    // first.
    glNewList(state->previewList, GL_COMPILE);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, v);
    glVertex2f(0, (float)h);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(u, v);
    glVertex2f((float)w, (float)h);
    glTexCoord2f(u, 0);
    glVertex2f((float)w, 0);
    glEnd();
    glEndList();
    glCheckError(LOC, "glEndList()");
}

uint64_t previewNote(const Prop* p, const void*) {
    const CustomGameMenuState* state = static_cast<const CustomGameMenuState*>(p->data);
    // No text while a map is shown. Otherwise the size test, repeated on the current settings,
    // picks between the two reasons.
    if (state->previewShown) return 0;
    return (uint64_t)(uintptr_t)(previewFits(&menuSetup) ? "No preview: these settings make no map."
                                                         : "No preview for maps larger than 512 x 512.");
}

}  // namespace

void genPreview(CustomGameMenuState* state) {
    // All the work and the keys stored at the end use this snapshot, so the keys describe exactly
    // the map that was made.
    const KVRGameConf conf = menuSetup;
    const uint32_t w = conf.width, h = conf.height;
    const bool shown = previewable(&conf);
    uint8_t* heights = nullptr;
    if (shown) {
        // Allocated only when there is something to draw, one byte for each map point. The size is
        // computed in size_t, and previewable has already bounded both factors.
        heights = static_cast<uint8_t*>(omallocL(LOC, (size_t)w * h));
    }
    TRY {
        FINALLY(0, deferredDel, heights);
        if (shown) {
            mapGenBitmap(heights, &conf);
            mapGenSeaShelf(heights, w, h);
        }
        if (shown) compilePreview(state, heights, w, h);
    } END_TRY
    state->previewShown = shown;
    // The keys are stored even when nothing is shown; otherwise an impossible setup would be tried
    // again at every check.
    state->previewSeed = conf.seed;
    // Bytes 8 to 15 and 16 to 23 of the setup, the same two words previewUpdate compares. Moving
    // fields in KVRGameConf means changing both places and the unpacking of previewSize.
    memcpy(&state->previewSize, reinterpret_cast<const uint8_t*>(&conf) + 8, 8);
    memcpy(&state->previewTerrain, reinterpret_cast<const uint8_t*>(&conf) + 16, 8);
    state->previewBuilds++;
}

void previewUpdate(Component* c, GuiPoint) {
    CustomGameMenuState* state = static_cast<CustomGameMenuState*>(c->userData);
    // The settings are compared once in CGM_PREVIEW_FRAMES updates: the counter restarts one short
    // of it, and the update that finds it at 0 does the check.
    if (state->previewCountdown != 0) {
        state->previewCountdown--;
        return;
    }
    state->previewCountdown = CGM_PREVIEW_FRAMES - 1;
    // Nothing is made while a slider may be dragged.
    if (mbState[MB_LEFT] & (INPUT_HELD | INPUT_PRESSED)) return;
    // Only the seed and these two words are compared, so a change to a setting outside them, such
    // as the starting stash, does not rebuild the map.
    if (menuSetup.seed != state->previewSeed || setupWord(8) != state->previewSize ||
        setupWord(16) != state->previewTerrain)
        genPreview(state);
}

uint64_t previewSizeHint(const Prop* p, const void*) {
    const CustomGameMenuState* state = static_cast<const CustomGameMenuState*>(p->data);
    if (!state->previewShown) return propPackSize(0, 0);
    // The low 16 bits are the width and the next 16 the height: 256 x 192 is stored as 0x00C00100
    // there. The size comes from the last map built and not from the sliders, so the layout stays
    // still during a drag.
    return propPackSize((int32_t)(state->previewSize & 0xFFFF), (int32_t)((state->previewSize >> 16) & 0xFFFF));
}

void previewPaint(Component* c) {
    CustomGameMenuState* state = static_cast<CustomGameMenuState*>(c->userData);
    if (!state->previewShown) return;
    const int32_t w = (int32_t)(state->previewSize & 0xFFFF), h = (int32_t)((state->previewSize >> 16) & 0xFFFF);
    glDisable(GL_TEXTURE_2D);
    glPushMatrix();
    // Halved in integers, which keeps the map on whole units: a component 301 wide with a map 256
    // wide starts at 22.
    glTranslatef((float)((c->w - w) / 2), (float)((c->h - h) / 2), 0);
    glColor3f(0, 0, 0);
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2f(0, (float)h);
    glVertex2f(0, 0);
    glVertex2f((float)w, (float)h);
    glVertex2f((float)w, 0);
    glEnd();
    // The black rectangle was drawn without texturing. The compiled list needs texturing on, the
    // map's texture bound and a white colour, since another colour would tint the texels.
    glEnable(GL_TEXTURE_2D);
    texBind(state->previewTexture);
    glColor3f(1, 1, 1);
    glCallList(state->previewList);
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
    glCheckError(LOC, "glPopMatrix()");
}

void cgmDisposed(Listener* key, void*, int) {
    CustomGameMenuState* state = static_cast<CustomGameMenuState*>(key->data);
    // Both handles are tested because the page can be disposed before they are made: the listener
    // is added first, and the state starts zeroed. The state itself goes last, as the lines above
    // still read it.
    if (state->previewList) glDeleteLists(state->previewList, 1);
    if (state->previewTexture) dispose(&state->previewTexture->disposable);
    ofree(LOC, state);
}

// ---- [SECTION] building the page ----

namespace {

const ToggleTexts BIAS = {"Placement Bias Off", "Placement Bias On"};
const ToggleTexts CARDS = {"Start without cards", "Start with 3x Any Industry"};
const ToggleTexts BONUS = {"Start without bonus", "Start with Resource Aid"};
const ToggleTexts EXPORTS = {"Optional Contracts", "Mandatory Contracts"};
const ToggleTexts CONTRACTLESS = {"Disallowed", "Allowed"};
const ToggleTexts TERM = {"No Limited Term", "Limited Term"};
const ToggleTexts HOUSING = {"No Housing Target", "Housing Target"};
const ToggleTexts PLEDGE = {"No Net Zero Pledge", "Net Zero Pledge"};
const ToggleTexts VICTORY = {"No Victory Conditions", "Victory Conditions"};
const ToggleTexts GAME_OVER = {"No Game Over", "Game Over"};

constexpr const char* SEED_TOOLTIP =
    "An arbitrary number which influences all random aspects of the game, including the map generator.";
constexpr const char* PAUSE_TOOLTIP =
    "Whether to allow performing ingame actions (such as building rails or issuing train orders) while the game "
    "is paused.\nIn cooldown mode, actions are not allowed, and at least 10 seconds must pass between each pause.";

#define AT(field) offsetof(KVRGameConf, field)

void addSettings(Rows& r) {
    const auto& ic = spr.icons;
    r.headline("Landscape Settings", &ic.landscaping[3]);
    r.label("Seed", &ic.mapGenConf[0], true, SEED_TOOLTIP);
    r.filler();
    {
        // Unlike the settings toggles this one flips no byte: it is on while the seed window is
        // open, and pressing it opens or closes that window. userData has to be set for stateOf to
        // work.
        ToggleButton* t = toggleButtonNewL(LOC);
        r.cell(&t->button.label.component);
        Label* l = &t->button.label;
        l->component.disposable.name = "cgmSeed";
        l->component.userData = r.state;
        l->component.tooltip = ptrProp(SEED_TOOLTIP);
        l->font = &fonts.ubuntu12M;
        l->component.sizeHint.value = propPackSize(192, 0);
        l->text = Prop{0, r.state, seedButtonText};
        t->on = Prop{0, r.state, seedWindowOpen};
        t->toggle = seedInputToggle;
    }
    r.separate();
    // The slider counts in steps of CGM_MAP_STEP points, so its lowest position, 2, stands for
    // twice that step. The upper limit is the same CGM_MAP_MAX that cgmStart checks.
    r.prop("cgmMapWidth", "Map Width", &ic.mapGenConf[1], true, Width::U16, AT(width), CGM_MAP_STEP, 2,
           CGM_MAP_MAX / CGM_MAP_STEP, "The number of points along the west-east axis of the map.");
    r.prop("cgmMapHeight", "Map Height", &ic.mapGenConf[2], true, Width::U16, AT(height), CGM_MAP_STEP, 2,
           CGM_MAP_MAX / CGM_MAP_STEP,
           "The number of points along the north-south axis of the map.");
    // Positions 1 to 32 times 32 give sizes from 32 to 1024.
    r.prop("cgmBiomeSize", "Biome Size", &ic.mapGenConf[8], true, Width::U32, AT(biomeSize), 32, 1, 32,
           "The minimum size, in tiles, of the biomes below.");
    r.separate();
    r.prop("cgmMountainAmount", "Mountain Amount", &ic.mapGenConf[4], true, Width::U8, AT(mountainAmount), 1, 0,
           255, "The relative probability that a biome is a mountain. You can set the mountain height below.");
    r.prop("cgmOceanAmount", "Ocean Amount", &ic.mapGenConf[5], true, Width::U8, AT(oceanAmount), 1, 0, 255,
           "The relative probability that a biome is a sea (entirely underwater).");
    r.prop("cgmArchipelagoAmount", "Archipelago Amount", &ic.mapGenConf[6], true, Width::U8, AT(archipelagoAmount),
           1, 0, 255, "The relative probability that a biome is an archipelago (partially underwater).");
    // Starts at 1 while the three amounts above start at 0, so the four weights cannot all be
    // dragged to 0.
    r.prop("cgmPlainsAmount", "Plains Amount", &ic.mapGenConf[7], true, Width::U8, AT(plainsAmount), 1, 1, 255,
           "The relative probability that a biome is a plain (slightly above sea level).");
    r.separate();
    r.prop("cgmMountainHeight", "Mountain Height", &ic.mapGenConf[10], true, Width::U8, AT(mountainHeight), 4, 1,
           16, "The maximum height above sea level of a mountain biome.");
    r.prop("cgmNoiseWidth", "Noise Width", &ic.mapGenConf[3], true, Width::U16, AT(noiseWidth), 4, 1, 16,
           "The distance between height variations within a biome. Lower values make more jagged terrain.");
    r.prop("cgmRoughness", "Roughness", &ic.mapGenConf[9], true, Width::U8, AT(roughness), 1, 1, 32,
           "The amount of height variation within a biome. Higher values make more hilly terrain");
    r.separate();
    r.toggle("cgmPlacementBias", "Placement Bias", &ic.die[0], true, AT(placementBias), &BIAS,
             "Whether to adjust deposit generation and port placement based on the map.");
    // Stores 0 to 1000 in tens.
    r.prop("cgmBiasValue", "Bias value", &ic.scales[0], false, Width::U32, AT(biasValue), 10, 0, 100,
           "The value to subtract from the map badness when applying bias.\nDecreasing this value puts the bias "
           "more in your favour, and vice versa.");
    r.separate();
    r.headline("Deposits", &ic.displayDeposits[0]);
    addDeposits(r);
    r.headline("Starting Loadout", &ic.trainCore[0]);
    // Stores 0 to 500 in fives.
    r.prop("cgmReputation", "Reputation", &ic.reputation[0], false, Width::U16, AT(reputation), 5, 0, 100,
           "The amount of reputation you have at the start of the game.");
    addResources(r);
    r.toggle("cgmStartingCards", "Starting Cards", &ic.cards12[0], false, AT(startingCards), &CARDS,
             "Choose whether to start the game with or without industry cards.");
    r.toggle("cgmStartingBonus", "Starting Bonus", &ic.crate[0], false, AT(startingBonus), &BONUS,
             "Choose whether to start the game with or without a bonus card.");
    r.separate();
    r.headline("Commitments", &ic.contracts[0]);
    r.toggle("cgmExportContracts", "Export Contracts", &ic.exports[0], false, AT(mandatoryContracts), &EXPORTS,
             "With mandatory contracts you must activate at least one export contract each cycle.");
    r.toggle("cgmContractlessExports", "Contractless Exports", &ic.port12[0], false, AT(contractlessExports),
             &CONTRACTLESS,
             "Whether to allow exporting resources without a contract, but for a reduced reputation gain.");
    r.separate();
    r.toggle("cgmLimitedTerm", "Limited Term", &ic.hourglass[0], false, AT(limitedTerm), &TERM,
             "Whether to start with a contract which ends the game at a specific cycle.");
    r.prop("cgmEndCycle", "End Cycle", &ic.calendar[0], false, Width::U16, AT(endCycle), 1, 2, 60,
           "If enabled, the Limited Term contract ends the game at the start of this cycle.");
    r.separate();
    r.toggle("cgmHousingTarget", "Housing Target", &ic.housing[0], false, AT(housingTarget), &HOUSING,
             "Whether to start with a contract which requires houses to be constructed in the Town.");
    r.prop("cgmHousingFromCycle", "From Cycle", &ic.calendar[0], false, Width::U8, AT(housingFromCycle), 1, 2, 10,
           "If enabled, the first Housing Target check happens at the start of this cycle.");
    // Stores 3 to 900 houses in threes, as does the increment below.
    r.prop("cgmHousingFirstTarget", "First Target", &ic.housing[0], false, Width::U16, AT(housingFirstTarget), 3, 1,
           300, "If enabled, the first Housing Target check requires at least this many houses.");
    r.prop("cgmHousingIncrement", "Increment", &ic.housing[0], false, Width::U16, AT(housingIncrement), 3, 1, 300,
           "If enabled, the Housing Target increases by this many houses every cycle after the first check.");
    r.separate();
    r.toggle("cgmNetZeroPledge", "Net Zero Pledge", &ic.petroleumLimit[0], false, AT(netZeroPledge), &PLEDGE,
             "Whether to start with a contract to limit the amount of petroleum you can produce.");
    {
        Rows::Made m = r.prop("cgmNetZeroLimit", "Limit", &ic.resources[8], false, Width::U32, AT(netZeroLimit),
                              100000, 1, 100,
                              "If enabled, Net Zero Pledge punishes you for producing or importing this amount of "
                              "petroleum.");
        // Only the label's text changes; the slider stays linear, from 100000 to 10000000 in steps
        // of 100000, unlike the stash sliders with their own scale.
        showAsAmount(m.value);
    }
    r.separate();
    r.toggle("cgmVictoryConditions", "Victory Conditions", &ic.victoryConditions12[0], false, AT(victoryConditions),
             &VICTORY, "Whether to allow ending the game by activating and completing a Victory Condition contract.");
    r.prop("cgmVictoryPickCycle", "Pick 1 Before Cycle", &ic.calendar[0], false, Width::U8, AT(victoryPickCycle), 1,
           1, 30, "If Victory Conditions are enabled, one must be selected before the start of this cycle.");
    r.prop("cgmVictoryDifficulty", "Victory Difficulty %", &ic.x[0], true, Width::U16, AT(victoryDifficulty), 10, 1,
           100, "Difficulty scale factor for the victory conditions.");
    r.separate();
    r.toggle("cgmGameOverOnMaxStigma", "Game Over on Max Stigma", &ic.death[0], false, AT(gameOverOnMaxStigma),
             &GAME_OVER, "Whether the game ends when reaching a certain amount of stigma.");
    r.prop("cgmMaxStigma", "Maximum Stigma", &ic.reputation[1], false, Width::U8, AT(maxStigma), 1, 1, 100,
           "If enabled, the game ends if you get this amount of stigma.");
    r.separate();
    r.label("Timekeeping Mode", &ic.pause12[0], false, PAUSE_TOOLTIP);
    r.filler();
    {
        // An ordinary button that steps on, since three modes do not fit a toggle. Its text is
        // read from the setup, so loading a preset changes it too.
        ActionButton* b = actionButtonNewL(LOC, cgmPauseModeCycle);
        r.cell(&b->button.label.component);
        b->button.label.component.disposable.name = "cgmPauseMode";
        b->button.label.component.tooltip = ptrProp(PAUSE_TOOLTIP);
        b->button.label.text = Prop{0, nullptr, cgmPauseModeText};
    }
}

#undef AT

// The settings pane shows the column's width and scrolls its height.
uint64_t settingsHint(const Prop* p, const void*) {
    // The width is the column's own, so nothing is cut off sideways where only a vertical bar
    // exists. The fixed 240 keeps the long column from asking for its full height.
    return propPackSize(componentSizeHint(static_cast<Component*>(p->data)).x, 240);
}

void loadLastUsed(CustomGameMenuState* state) {
    TRY {
        presetLoad(state, CGM_PRESET_LAST_USED);
    } CATCH(EXC_IO_OR_FORMAT) {
        // A missing file is the ordinary case before the first game and passes silently; other
        // failures are logged.
        if (exceptionCurrent()->code != EXC_NOT_FOUND) {
            fprintf(stderr, "Failed to load last used game config\n");
            exceptionPrint();
            fflush(stderr);
        }
        // Normal is built in and reads no file, so the page has a complete setup whatever went
        // wrong with the last one.
        presetLoad(state, CGM_PRESET_NORMAL);
    } END_TRY
}

}  // namespace

void customGameMenuInit(TrainMenu* menu) {
    // Set before anything is built, because colours are copied out of the current style into the
    // page and its rows.
    guiRoot.style = &guiStyleGreen;
    const uint32_t background = argbMix(guiRoot.style->colors[GUI_STYLE_LABEL_BG], 0x00000000, 0.5f);
    Bar* page = barNewLV(LOC);
    // The menu receives the page while it is still empty; everything below is added to a page
    // already in place.
    trainMenuSetPage(menu, &page->component, 1);
    page->component.disposable.name = PAGE_NAME;
    page->background = solidBackground(background);
    page->insets = GuiInsets{8, 8, 8, 8};
    page->spacing = 8;

    // Zeroed memory matters: cgmDisposed tells by the null handles what has not been made yet.
    auto* state = static_cast<CustomGameMenuState*>(ocallocL(LOC, sizeof(CustomGameMenuState)));
    // Until the listener is in place nobody else would free the state, so a throw here does. From
    // then on it is freed with the page, and freeing it elsewhere would do so twice.
    TRY {
        FINALLY(EXC_ANY, deferredDel, state);
        listenerAdd(&page->component.disposable.listeners, nullptr, cgmDisposed, state, nullptr, 0, 0);
    } END_TRY
    state->menu = menu;
    // Where cgmStateOf looks for the state once the page's name has matched.
    page->component.userData = state;

    // Before the preview, which is made from the loaded setup, and before the rows are built.
    loadLastUsed(state);
    state->previewList = glGenLists(1);
    glCheckError(LOC, "glGenLists(1)");
    // glGenLists reports failure by returning 0, a number that is never a valid list.
    if (!state->previewList) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    state->previewTexture = texNewL(LOC, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
    state->previewCountdown = CGM_PREVIEW_FRAMES;
    // Made at once instead of waiting for the countdown, so the map's size is already known at the
    // first layout.
    genPreview(state);

    Bar* column = barNewLV(LOC);
    column->background = solidBackground(background);
    {
        Label* presets = labelNewL(LOC);
        barAdd(column, &presets->component, 0.0);
        presets->text = ptrProp("Presets");
        presets->font = &fonts.ubuntu16;
        presets->leftIcon = ptrProp(&spr.icons.rails[0]);
        presets->leftIconGap = 3;
        presets->alignX = 0;
        presets->insetLeft = presets->insetTop = presets->insetRight = presets->insetBottom = 8;
    }
    addPresetGrid(column, state);
    LinearGrid* settings = linearGridNewL(LOC, 3, 0);
    barAdd(column, &settings->component, 0.0);
    settings->component.disposable.name = "cgmSettings";
    settings->component.userData = state;
    settings->insets = GuiInsets{8, 8, 8, 8};
    settings->hgap = settings->vgap = 8;
    settings->alignY = 0;
    // Only the third column, with the sliders and buttons, takes spare width; labels and values
    // keep their preferred size.
    linearGridSetWeight(settings, 2, 1.0);
    Rows rows{settings, state};
    addSettings(rows);

    ScrollPane* settingsPane = scrollPaneNewL(LOC, &column->component, SCROLL_PANE_VERTICAL);
    // The weights 1.0 here and 0.5 for the preview share out the page's spare height two to one,
    // while the button row with 0 gets just what it asks for.
    barAdd(page, &settingsPane->component, 1.0);
    // Replaces the view's hint. The column is borrowed here to be measured, and as the view's
    // content it lives as long as the view does.
    settingsPane->view.component.sizeHint = Prop{0, &column->component, settingsHint};

    Bar* previewBox = barNewLV(LOC);
    previewBox->alignX = 0.5f;
    {
        Label* note = labelNewL(LOC);
        barAdd(previewBox, &note->component, 0.0);
        note->component.disposable.name = "cgmPreviewNote";
        note->text = Prop{0, state, previewNote};
        note->insetLeft = note->insetTop = note->insetRight = note->insetBottom = 4;
    }
    auto* preview = static_cast<Component*>(ocallocL(LOC, sizeof(Component)));
    // A throw during the init frees the block. The component is named as its own block only
    // afterwards, so that disposing it releases the memory from then on.
    TRY {
        FINALLY(EXC_ANY, deferredDel, preview);
        componentInit(preview, nullptr, componentSelfAt, previewUpdate, previewPaint);
    } END_TRY
    preview->disposable.selfBlock = preview;
    preview->disposable.name = "cgmPreview";
    preview->userData = state;
    // Read from the state at each layout, so a preview of another size, or none at all, changes
    // the row without further calls.
    preview->sizeHint = Prop{0, state, previewSizeHint};
    // The preview keeps the map's own size, centred in its row.
    Bar* row = barNewLH(LOC);
    barAdd(previewBox, &row->component, 1.0);
    row->fill = 1;
    barAdd(row, &fillerNewL(LOC)->component, 1.0);
    barAdd(row, preview, 0.0);
    barAdd(row, &fillerNewL(LOC)->component, 1.0);
    ScrollPane* previewPane =
        scrollPaneNewL(LOC, &previewBox->component, SCROLL_PANE_VERTICAL | SCROLL_PANE_HORIZONTAL);
    previewPane->component.disposable.name = "cgmPreviewPane";
    barAdd(page, &previewPane->component, 0.5);

    Bar* buttons = barNewLH(LOC);
    barAdd(page, &buttons->component, 0.0);
    Button* start = trainMenuButton(cgmStart, ptrProp(&spr.icons.go[1]));
    barAdd(buttons, &start->label.component, 1.0);
    start->label.component.disposable.name = "cgmStart";
    start->label.text = ptrProp("Start");
    // cgmStart reads the page state from here, whereas trainMenuBack is given the menu itself in
    // the button below.
    start->data = (uint64_t)(uintptr_t)state;
    Button* back = trainMenuButton(trainMenuBack, ptrProp(&spr.icons.backArrow[0]));
    barAdd(buttons, &back->label.component, 1.0);
    back->label.component.disposable.name = "cgmBack";
    back->label.text = ptrProp("Back");
    back->data = (uint64_t)(uintptr_t)menu;
    back->label.component.update = escapeButtonUpdate;
}
