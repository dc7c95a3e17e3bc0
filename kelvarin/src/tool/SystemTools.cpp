/*
 * Handles the system commands of the running game: quitting to the main menu, pausing, closing
 * windows, and the save/load, options and network windows. Four file-level pointers record which
 * system window is open; the actions read them to decide between opening and closing, and the
 * toolbar and pause label read them to show the state. An action that opens a window closes the
 * other system windows first. Pausing takes a longer path: button or hotkey issues a NetPause
 * action, and netPause alone writes the paused state. The toolbar's properties are getters that
 * look at the scene afresh, so no code here has to refresh a button.
 */
#include "tool/SystemTools.h"

#include <stdio.h>

#include "AssetCatalogues.h"
#include "DesktopMemory.h"
#include "Exception.h"
#include "KVRKeys.h"
#include "KVRNet.h"
#include "Scene.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/MessageBox.h"
#include "gui/Window.h"
#include "menus/LoadMenu.h"
#include "menus/OptionsMenu.h"
#include "menus/TrainMenu.h"
#include "tk/Input.h"
#include "tool/NetworkTools.h"

// ---- [SECTION] the four system windows ----

namespace {

// Each cleared when its window is disposed.
Window* quitConfirmation;
Window* saveLoadWindow;
Window* optionsWindow;
Window* networkWindow;

// Takes null, because the window pointers are null while their windows are closed and the actions
// pass them unchecked.
void disposeIfOpen(Window* w) {
    if (w) dispose(&w->component.disposable);
}

// Closes the box with the same function that the No button uses, so both answers take the
// confirmation away; only this one asks the scene to quit first.
void confirmQuitYes(Button* button) {
    sceneRequestQuit();
    messageBoxClose(button);
}

// A system window holding a front-end page in an in-game menu screen: the
// window and the menu go together, and the page's dialogs show above the
// game.
Window* openPage(Window** ref, void (*pageInit)(TrainMenu*), const char* name, const char* title,
                 uint32_t memFlags) {
    // Declared outside the style scope because the pointer is still needed once the game's own
    // style is back.
    Window* w = nullptr;
    {
        // The page makes its own style current; the game's comes back after.
        const GuiStyleScope scope(guiRoot.style);
        // The menu exists before its window, so for a moment it needs a guard of its own: a
        // failure in windowNewL would otherwise leave it without an owner. Once the two are bound
        // to each other, guarding the window is enough for both.
        TrainMenu* menu = trainMenuInit(1);
        TRY {
            FINALLY(EXC_ANY, disposeV, &menu->disposable);
            w = windowNewL(LOC);
            bindDisposal(&w->component.disposable, &menu->disposable);
            bindDisposal(&menu->disposable, &w->component.disposable);
        } END_TRY
        TRY {
            // From here the window takes the menu with it.
            FINALLY(EXC_ANY, disposeV, &w->component.disposable);
            w->component.disposable.name = name;
            windowSetTitle(w, title);
            pageInit(menu);
            barAdd(&w->frame, &menu->stack.component, 1.0);
            cardStackAdd(scene.gui, &menu->dialogs.component);
        } END_TRY
    }
    *ref = w;
    // Set up before the desktop receives the window, so that a disposal from here on empties the
    // caller's pointer. Without it the toggle would look lit and the next action would dispose a
    // dead window.
    clearOnDispose(nullptr, &w->component.disposable, ref, sizeof *ref);
    desktopAddMem(scene.desktop, w, memFlags, DESKTOP_PLACE_CASCADE);
    return w;
}

}  // namespace

Window* kvrSystemQuitConfirmation(void) { return quitConfirmation; }
Window* kvrSystemSaveLoadWindow(void) { return saveLoadWindow; }
Window* kvrSystemOptionsWindow(void) { return optionsWindow; }
Window* kvrSystemNetworkWindow(void) { return networkWindow; }

// Tests the same four pointers that pauseLabelText turns into a reason; a further system window
// would have to be added to both.
bool kvrSystemPausingWindowOpen(void) { return optionsWindow || saveLoadWindow || networkWindow || quitConfirmation; }

void returnToMainMenuAction(Button*) {
    // A second press brings the waiting question to the front instead of stacking another. It also
    // means that the code below runs only without a confirmation, so just the other three windows
    // need closing.
    if (quitConfirmation) {
        desktopRaise(scene.desktop, quitConfirmation);
        return;
    }
    disposeIfOpen(networkWindow);
    disposeIfOpen(saveLoadWindow);
    disposeIfOpen(optionsWindow);
    MessageBox box{};
    {
        // The red style covers only the making of the box; the previous one returns at the end of
        // the block, which is why box is declared above it.
        const GuiStyleScope scope(&guiStyleRed);
        box = messageBox(scene.desktop, "Confirm Quit", "Quit and return to the Main Menu?", "Yes", confirmQuitYes,
                         "No", messageBoxClose);
    }
    // Named so that a player's script finds the answers.
    box.window->component.disposable.name = "ConfirmQuitWindow";
    box.first->label.component.disposable.name = "ConfirmQuitYes";
    box.second->label.component.disposable.name = "ConfirmQuitNo";
    quitConfirmation = box.window;
    // However the box goes away, this empties the pointer. If it stayed set, the next press would
    // try to raise a window that no longer exists.
    clearOnDispose(nullptr, &box.window->component.disposable, &quitConfirmation, sizeof quitConfirmation);
}

void closeAllWindowsAction(Button*) {
    Desktop* d = scene.desktop;
    if (!d) return;
    // The desktop keeps the index right as windows leave, and sets it to
    // the stop mark if it is disposed itself during the walk.
    ptrdiff_t index = 0;
    // The desktop has a single slot for a running walk, so the one already there is remembered in
    // case this action runs inside another walk.
    ptrdiff_t* outer = d->iteration;
    d->iteration = &index;
    struct Walk {
        Desktop* d;
        ptrdiff_t* index;
        ptrdiff_t* outer;
    } walk{d, &index, outer};
    TRY {
        FINALLY(EXC_ANY, [](void* p) {
            Walk* w = static_cast<Walk*>(p);
            // The stop mark means that the desktop itself was disposed, so its field must not be
            // written any more.
            if (*w->index != CONTAINER_STOP) w->d->iteration = w->outer;
        }, &walk);
        while (index != CONTAINER_STOP && (size_t)index < desktopCount(d)) {
            Window* w = desktopGet(d, (size_t)index);
            // Steps before the disposal so that the removed window lies behind the index. With the
            // first of three windows, index goes 0 to 1, the removal shifts the others down, and
            // the desktop's correction brings it back to 0, the next window. A window that refuses
            // to leave is passed over instead of being tried forever.
            index++;
            dispose(&w->component.disposable);
        }
    } END_TRY
}

void saveLoadAction(void) {
    // Read before the disposals, since closing the window empties the pointer. Without this copy a
    // press on an open window would close it and open it again at once.
    const bool wasOpen = saveLoadWindow != nullptr;
    disposeIfOpen(quitConfirmation);
    disposeIfOpen(networkWindow);
    disposeIfOpen(saveLoadWindow);
    disposeIfOpen(optionsWindow);
    if (wasOpen) return;
    openPage(&saveLoadWindow, loadMenuInit, "SaveLoadWindow", "Save/Load", 3);
}

void optionsAction(void) {
    // Remembered first for the same reason as in saveLoadAction: the disposal below wipes out the
    // answer.
    const bool wasOpen = optionsWindow != nullptr;
    disposeIfOpen(quitConfirmation);
    disposeIfOpen(networkWindow);
    disposeIfOpen(saveLoadWindow);
    disposeIfOpen(optionsWindow);
    if (wasOpen) return;
    openPage(&optionsWindow, optionsMenuInit, "OptionsWindow", "Kelvarin Options", 1);
}

void networkButtonAction(void) {
    const bool wasOpen = networkWindow != nullptr;
    disposeIfOpen(quitConfirmation);
    disposeIfOpen(networkWindow);
    disposeIfOpen(saveLoadWindow);
    disposeIfOpen(optionsWindow);
    if (wasOpen) return;
    // Gets the address of the pointer, not its value, as this window is built elsewhere and not by
    // openPage.
    netWindowOpen(&networkWindow);
}

// ---- [SECTION] pause ----

namespace {

bool pauseLocked(void) { return (scene.ss.controlLocks & KVR_LOCK_PAUSE) != 0; }
// The cooldown counts only in pause mode 2 and only while the game runs, so it can hold back a new
// pause but never a resume.
bool inCooldown(void) { return !scene.ss.paused && scene.ss.pauseMode == 2 && scene.pauseCooldown != 0; }

void issuePause(uint8_t pause) { kvrNetAction(&ZEF_TYPE_NetPause, NetPause{pause}); }

}  // namespace

// Serves as the button's enabled property and is asked again by the click and the hotkey, because
// the hotkey does not go through the button's enabled state.
bool pauseButtonEnabled(void) { return !pauseLocked() && !inCooldown(); }

const char* pauseButtonTooltip(void) {
    // Static because the tooltip property hands out the bare pointer, which has to outlive the
    // call. The next call during a cooldown overwrites it.
    static char text[32];
    if (pauseLocked()) return "Pause is disabled";
    if (!inCooldown()) return "Pause";
    // Rounds up in steps of 60 frames so that a running cooldown never reads 0: 600 frames give
    // 10, 61 give 2 and 1 gives 1.
    snprintf(text, sizeof text, "Pause is on cooldown (%u)", (scene.pauseCooldown + 59) / 60);
    return text;
}

const char* pauseLabelText(void) {
    // A pause by command wins over a window's reason. The window texts need pause mode 1 and zero
    // latency; otherwise an open window leaves the label empty.
    if (scene.ss.paused) return "Paused";
    if (scene.ss.pauseMode != 1 || scene.net.latency != 0) return "";
    if (optionsWindow) return "Paused (Options)";
    if (saveLoadWindow) return "Paused (Save/Load)";
    if (networkWindow) return "Paused (Network)";
    if (quitConfirmation) return "Paused (Quit)";
    return "";
}

void netPause(void* payload) {
    const NetPause* r = static_cast<const NetPause*>(payload);
    // Both refusals come before the first write, so a rejected action leaves the scene as it was.
    // The lock is tested here as well as on the button, since the action may be issued elsewhere.
    if (r->pause > 1) THROW(EXC_ARGUMENT, "Pause state out of range: %u", r->pause);
    // The lock is game state, the same on every machine.
    if (pauseLocked()) THROW(EXC_ARGUMENT, "Pausing is locked");
    if (r->pause) {
        // Only the machine where the issuer is local starts counting, so one player's pause does
        // not use up another's. Resuming leaves the counter alone.
        if (kvrNetLocalIssuer) scene.pauseCooldown = KVR_PAUSE_COOLDOWN;
        scene.ss.paused = 1;
        sceneSetRunning(0);
        // Mode 1 pauses without the pane, while resuming hides it in every mode.
        if (scene.ss.pauseMode != 1) sceneShowPausePane(true);
    } else {
        scene.ss.paused = 0;
        sceneSetRunning(1);
        sceneShowPausePane(false);
    }
}

void netSandboxify(void*) {
    // Clearing the flag makes a repeated command end here, so the game is set going just once.
    if (!scene.ss.scoreScreenShowing) return;
    scene.ss.scoreScreenShowing = 0;
    sceneKeepPlaying();
    sceneSetRunning(1);
}

// ---- [SECTION] the toolbar ----

namespace {

uint64_t notQuitting(const Prop*, const void*) { return !sceneIsQuitting(); }
uint64_t pauseEnabledProp(const Prop*, const void*) { return pauseButtonEnabled(); }
// Property getters return a 64-bit value, so text pointers travel through uintptr_t.
uint64_t pauseTooltipProp(const Prop*, const void*) { return (uint64_t)(uintptr_t)pauseButtonTooltip(); }
uint64_t pausedProp(const Prop*, const void*) { return scene.ss.paused != 0; }
uint64_t pauseLabelProp(const Prop*, const void*) { return (uint64_t)(uintptr_t)pauseLabelText(); }
uint64_t noScenario(const Prop*, const void*) { return scene.scenario.scenario == 0; }
uint64_t saveLoadOpen(const Prop*, const void*) { return saveLoadWindow != nullptr; }
uint64_t optionsOpen(const Prop*, const void*) { return optionsWindow != nullptr; }
uint64_t networkOpen(const Prop*, const void*) { return networkWindow != nullptr; }

void pauseButtonAction(Button*) {
    if (pauseButtonEnabled()) issuePause(!scene.ss.paused);
}

void pauseButtonUpdate(Component* c, GuiPoint p) {
    // The hotkey is polled here and not bound to the button, and it is ignored while the score
    // screen shows.
    if (!scene.ss.scoreScreenShowing && kvrKeyPressed(kvrKeys.Pause_Toggle)) {
        if (pauseButtonEnabled()) issuePause(!scene.ss.paused);
        return;
    }
    // A click anywhere continues the game, unless it is this button's own.
    if (scene.ss.paused && (mbState[0] & INPUT_RELEASED) && scene.ss.pauseMode != 1 && !pauseLocked() &&
        !(guiRoot.captured == c && guiRoot.hovered == c)) {
        // A release over this button is left to buttonUpdate below, whose toggle already resumes
        // the game; handling it here too would take the click from the button.
        issuePause(0);
        return;
    }
    buttonUpdate(c, p);
}

void saveLoadToggle(Button*) { saveLoadAction(); }
void optionsToggle(Button*) { optionsAction(); }
void networkToggle(Button*) { networkButtonAction(); }

// Until barAdd takes it the button has no owner, so a failure while it is being set up disposes
// it. Null keys leave the hotkey to the caller, as the pause button needs.
Component* addButton(Component* bar, Button* b, const Sprite* face, Prop tooltip, const VK* keys) {
    Component* c = &b->label.component;
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->disposable);
        b->label.leftIcon = ptrProp(face);
        c->tooltip = tooltip;
        if (keys) kvrKey2Button(b, keys);
    } END_TRY
    barAdd(reinterpret_cast<Bar*>(bar), c, 0.0);
    return c;
}

ToggleButton* windowToggle(Component* bar, const char* name, const char* tooltip, const Sprite* face,
                           ButtonAction toggle, PropGetter on, const VK* keys) {
    ToggleButton* b = toggleButtonNewL(LOC);
    b->button.label.component.disposable.name = name;
    b->toggle = toggle;
    // The lit state comes from the window pointer and not from clicks, so it stays right when the
    // window is closed by its own frame or by another action.
    b->on = Prop{0, b, on};
    addButton(bar, &b->button, face, ptrProp(tooltip), keys);
    return b;
}

}  // namespace

void kvrSystemBuildToolbar(Component* bar) {
    {
        const GuiStyleScope scope(&guiStyleGrey);
        ActionButton* back = actionButtonNewL(LOC, returnToMainMenuAction);
        back->button.label.component.disposable.name = "ReturnToMainMenuButton";
        back->enabled = Prop{0, back, notQuitting};
        addButton(bar, &back->button, &spr.icons.backArrow2[0], ptrProp("Return to Main Menu"),
                  kvrKeys.Return_To_Main_Menu);

        // The pause button polls its own hotkey: the key names go into its
        // tooltip only.
        ToggleButton* pause = toggleButtonNewL(LOC);
        Component* pc = &pause->button.label.component;
        pc->disposable.name = "PauseButton";
        pause->enabled = Prop{0, pause, pauseEnabledProp};
        pause->on = Prop{0, pause, pausedProp};
        pause->toggle = pauseButtonAction;
        addButton(bar, &pause->button, &spr.icons.pause[0], Prop{0, pause, pauseTooltipProp}, nullptr);
        // Replaces the standard update with one that ends in buttonUpdate, so ordinary clicks
        // still work.
        pc->update = pauseButtonUpdate;
        kvrKey2Component(pc, kvrKeys.Pause_Toggle);

        ActionButton* closeAll = actionButtonNewL(LOC, closeAllWindowsAction);
        closeAll->button.label.component.disposable.name = "CloseAllWindowsButton";
        addButton(bar, &closeAll->button, &spr.icons.unavailable[0], ptrProp("Close all windows"),
                  kvrKeys.Close_All_Windows);

        windowToggle(bar, "SaveLoadButton", "Save/Load", &spr.icons.saveLoad2[0], saveLoadToggle, saveLoadOpen,
                     kvrKeys.Save_Load_Window_Toggle);
        windowToggle(bar, "OptionsButton", "Options", &spr.icons.options2[0], optionsToggle, optionsOpen,
                     kvrKeys.Options_Window_Toggle);
        ToggleButton* net = windowToggle(bar, "NetworkButton", "Network", &spr.icons.network2[0], networkToggle,
                                         networkOpen, kvrKeys.Network_Window_Toggle);
        // The network window can be opened from this button only while no scenario is set.
        net->enabled = Prop{0, net, noScenario};

        Label* label = labelNewL(LOC);
        label->component.disposable.name = "PauseLabel";
        label->text = Prop{0, label, pauseLabelProp};
        // A fixed size, so the label keeps its room on the bar while its text is empty.
        label->component.sizeHint = valueProp(propPackSize(128, 16));
        label->insetLeft = 4;
        barAdd(reinterpret_cast<Bar*>(bar), &label->component, 0.0);
    }
}
