// The main menu page of the menu screen.
#pragma once

#include "menus/TrainMenu.h"

// Puts the main menu page into the menu screen, replacing its page.
void mainMenuInit(TrainMenu* menu);
