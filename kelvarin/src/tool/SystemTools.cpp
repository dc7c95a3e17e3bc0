#include "tool/SystemTools.h"

#include "AssetCatalogues.h"
#include "KVRKeys.h"
#include "Scene.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/GUI.h"
#include "gui/MessageBox.h"

namespace {

// Cleared when the box is disposed.
Window* quitConfirmation;

void restoreStyle(void* previous) { guiRoot.style = static_cast<GuiStyle*>(previous); }

void confirmQuitYes(Button* button) {
    sceneRequestQuit();
    messageBoxClose(button);
}

void returnToMainMenuAction(Button*) {
    if (quitConfirmation) {
        desktopRaise(scene.desktop, quitConfirmation);
        return;
    }
    GuiStyle* previous = guiRoot.style;
    guiRoot.style = &guiStyleRed;
    MessageBox box{};
    TRY {
        FINALLY(EXC_ANY, restoreStyle, previous);
        box = messageBox(scene.desktop, "Confirm Quit", "Quit and return to the Main Menu?", "Yes", confirmQuitYes,
                         "No", messageBoxClose);
    } END_TRY
    guiRoot.style = previous;
    // Named so that a player's script finds the answers.
    box.window->component.disposable.name = "ConfirmQuitWindow";
    box.first->label.component.disposable.name = "ConfirmQuitYes";
    box.second->label.component.disposable.name = "ConfirmQuitNo";
    quitConfirmation = box.window;
    clearOnDispose(nullptr, &box.window->component.disposable, &quitConfirmation, sizeof quitConfirmation);
}

uint64_t notQuitting(const Prop*, const void*) { return !sceneIsQuitting(); }

}  // namespace

bool kvrSystemPausingWindowOpen(void) { return quitConfirmation != nullptr; }

Window* kvrSystemQuitConfirmation(void) { return quitConfirmation; }

void kvrSystemBuildToolbar(Component* bar) {
    ActionButton* b = actionButtonNewL(LOC, returnToMainMenuAction);
    Component* c = &b->button.label.component;
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->disposable);
        c->disposable.name = "ReturnToMainMenuButton";
        b->button.label.leftIcon = ptrProp(&spr.icons.backArrow2[0]);
        c->tooltip = ptrProp("Return to Main Menu");
        b->enabled = Prop{0, b, notQuitting};
        kvrKey2Button(&b->button, kvrKeys.Return_To_Main_Menu);
    } END_TRY
    barAdd(reinterpret_cast<Bar*>(bar), c, 0.0);
}
