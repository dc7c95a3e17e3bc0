#include "menus/ScoreScreen.h"

#include "Scene.h"
#include "gui/MessageBox.h"

void scoreScreenInit(void) {
    scene.ss.scoreScreenShowing = 1;
    messageBox(scene.desktop, "Game over", "The game has ended.", "OK", messageBoxClose, nullptr, nullptr);
}
