/*
 * Builds a dialog window from a title, a message label and a row of buttons, then adds it to the
 * desktop and centres it. The window is held by an exception handler while its parts are being
 * made.
 */
#include "gui/MessageBox.h"

#include "Exception.h"
#include "gui/GUI.h"

namespace {

// A null action yields null, which ends up in the first or second field of the box, so callers
// must test those before use.
Button* addButton(Bar* row, const char* text, ButtonAction action) {
    if (!action) return nullptr;
    ActionButton* b = actionButtonNewL(LOC, action);
    barAdd(row, &b->button.label.component, 1.0);
    b->button.label.component.sizeHint.value = propPackSize(64, 0);
    b->button.label.text = ptrProp(text);
    return &b->button;
}

}  // namespace

MessageBox messageBox(Desktop* desktop, const char* title, const char* message, const char* firstText,
                      ButtonAction firstAction, const char* secondText, ButtonAction secondAction) {
    MessageBox box{};
    box.window = windowNewL(LOC);
    // If making any part raises an exception, the unfinished window is disposed and never reaches
    // the desktop.
    TRY {
        FINALLY(EXC_ANY, disposeV, &box.window->component.disposable);
        windowSetTitle(box.window, title);
        box.message = labelNewL(LOC);
        barAdd(&box.window->frame, &box.message->component, 1.0);
        box.message->text = ptrProp(message);
        box.message->insetLeft = 6;
        box.message->insetTop = 3;
        box.message->insetRight = 6;
        box.message->insetBottom = 3;
        box.message->background = solidBackground(guiRoot.style->colors[GUI_STYLE_LABEL_BG]);
        box.buttonBar = barNewLH(LOC);
        barAdd(&box.window->frame, &box.buttonBar->component, 1.0);
        box.first = addButton(box.buttonBar, firstText, firstAction);
        box.second = addButton(box.buttonBar, secondText, secondAction);
    } END_TRY
    desktopAdd(desktop, box.window);
    desktopCenter(desktop, box.window);
    return box;
}

void messageBoxClose(Button* button) {
    // A button that is in no window is left alone.
    if (Component* w = componentWindow(&button->label.component)) dispose(&w->disposable);
}
