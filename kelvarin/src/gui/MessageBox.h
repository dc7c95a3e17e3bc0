// The standard dialog: a Window centred on a Desktop with a title, a
// message and up to two buttons. It is not modal; the buttons' actions
// close it (messageBoxClose for "OK" and "Cancel").
#pragma once

#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/Label.h"
#include "gui/Window.h"

struct MessageBox {
    Window* window;
    Label* message;
    Bar* buttonBar;
    Button* first;   // or null
    Button* second;  // or null
};

// The texts are borrowed. A null action leaves its button out.
MessageBox messageBox(Desktop* desktop, const char* title, const char* message, const char* firstText,
                      ButtonAction firstAction, const char* secondText, ButtonAction secondAction);
// Disposes the window that holds the clicked button.
void messageBoxClose(Button* button);
