#include "menus/MainMenu.h"

void mainMenuInit(TrainMenu* menu) {
    // The page's buttons arrive with the front-end menus; the screen shows
    // the title until then.
    menu->page = 1;
}
