// The in-game error popup of the scene. Stand-in until the GUI's error
// popup manager exists: the last text is kept (and counted) for the game and
// printed to standard error; no window opens yet.
#pragma once

#include <stdint.h>

#include "Disposable.h"

enum : uint32_t { ERROR_POPUP_TEXT_SIZE = 128 };

struct ErrorMessageManager {
    Disposable disposable;
    char text[ERROR_POPUP_TEXT_SIZE];  // the last text shown
    uint32_t shown;                    // texts shown in this game
};

void errorMessageManagerInit(ErrorMessageManager* manager);
// Shows the text in the scene's popup.
void errorMessageShow(const char* text);
