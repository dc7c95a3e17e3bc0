#include "menus/MainMenu.h"

#include <string.h>

#include "AssetCatalogues.h"
#include "Audio.h"
#include "Exception.h"
#include "Scene.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/GUI.h"
#include "gui/MessageBox.h"
#include "gui/Window.h"
#include "glfw2.h"

KVRGameConf mmStartGameConf(uint64_t seed) {
    KVRGameConf c;
    memset(&c, 0, sizeof c);
    c.seed = seed;
    c.width = c.height = 128;
    c.biomeSize = 256;
    c.mountainAmount = 100;
    c.archipelagoAmount = 10;
    c.plainsAmount = 100;
    c.noiseWidth = 32;
    c.mountainHeight = 48;
    c.roughness = 3;
    const KVRGameConfDeposit deposits[4] = {{1, 2}, {1, 2}, {0, 2}, {0, 2}};
    memcpy(c.deposits, deposits, sizeof deposits);
    c.maxStigma = 8;
    c.victoryConditions = 1;
    c.housingTarget = 1;
    c.victoryPickCycle = 9;
    c.housingFromCycle = 6;
    c.housingFirstTarget = 3;
    c.housingIncrement = 6;
    c.netZeroLimit = 5000000;
    c.endCycle = 15;
    c.reputation = 100;
    c.startingBonus = 1;
    c.gameMode = KVR_GAME_MODE_NORMAL;
    c.gameOverOnMaxStigma = 1;
    c.cardDraws = 1;
    c.contractlessExports = 1;
    c.startingCards = 1;
    c.contractOffers = 1;
    c.cardShop = 1;
    c.pauseMode = KVR_PAUSE_MODE_ALLOW_ACTIONS;
    c.victoryDifficulty = 100;
    c.biasValue = 200;
    c.placementBias = 1;
    c.startingStash.amount[1] = 5000000;   // metal
    c.startingStash.amount[3] = 100000;    // glass
    c.startingStash.amount[5] = 5000000;   // lumber
    c.startingStash.amount[7] = 200000;    // food
    c.startingStash.amount[9] = 5000000;   // fuel
    c.startingStash.amount[12] = 100000;   // explosives
    return c;
}

void mmStartGame(Button* button) {
    auto* menu = reinterpret_cast<TrainMenu*>(button->data);
    soundPlay(&sounds.enterMenu);
    // Not from inside the button's own update: the game disposes the menu,
    // this button and the desktop walking it.
    menu->startRequested = 1;
}

bool mainMenuStartGame(TrainMenu* menu) {
    KVRGameConf conf = mmStartGameConf(mapGenRandomSeed());
    return trainMenuStartGame(menu, &conf);
}

bool trainMenuStartGame(TrainMenu* menu, const KVRGameConf* conf) {
    bool started = false;
    TRY {
        sceneInit(conf);
        started = true;
    } CATCH(1) {
        // The message outlives this frame: the box borrows its text.
        exceptionPrint();
        messageBox(menu->desktop, "Error", "Could not start game with these settings", "OK", messageBoxClose,
                   nullptr, nullptr);
    } END_TRY
    if (started) dispose(&menu->disposable);
    return started;
}

void mainMenuInit(TrainMenu* menu) {
    menu->page = 1;
    menu->start = mainMenuStartGame;
    Window* window = windowNewL(LOC);
    TRY {
        FINALLY(EXC_ANY, disposeV, &window->component.disposable);
        windowSetTitle(window, "Main Menu");
        window->closeButton.action = nullptr;  // the page stays while the menu does
        ActionButton* start = actionButtonNewL(LOC, mmStartGame);
        barAdd(&window->frame, &start->button.label.component, 1.0);
        start->button.label.text = ptrProp("Start Game");
        start->button.label.component.sizeHint.value = propPackSize(160, 28);
        start->button.data = (uint64_t)(uintptr_t)menu;
    } END_TRY
    desktopAdd(menu->desktop, window);
    // Centred on the screen as it is now (the menu's frames resize it later).
    int width = 0, height = 0;
    glfwGetWindowSize(&width, &height);
    guiResize(&menu->desktop->component, width, height);
    desktopCenter(menu->desktop, window);
}
