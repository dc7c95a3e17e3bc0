/*
 * Builds the menu's first page and starts the two ready-made games from it. mainMenuInit fills the
 * page from small tables of Entry records, and addButton stores the TrainMenu in each button but
 * Quit, which is how the actions find it. The page actions play the click and call the init
 * function of another page. The ready-made games go from a setup function through startReadyMade
 * to trainMenuStartGame, which disposes the menu only once the game has started.
 */
#include "menus/MainMenu.h"

#include "menus/TrainMenu.h"
#include "menus/AchievementsMenu.h"
#include "menus/CustomGameMenu.h"
#include "menus/JoinMenu.h"
#include "menus/LoadMenu.h"
#include "menus/OptionsMenu.h"
#include "menus/ScenarioMenu.h"

#include <stdio.h>
#include <string.h>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "Main.h"
#include "Scene.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/GUI.h"
#include "gui/MessageBox.h"
#include "gui/Separator.h"
#include "gui/Window.h"
#include "math/Color.h"

KVRGameConf mmStartGameConf(uint64_t seed) {
    // Zeroed first, so whatever is not named below is 0, among it the switches that
    // mmChallengeConf turns on.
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
    // Copied by the size of this array, so c.deposits must have room for at least these four
    // pairs.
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

// Starts from the other setup and replaces some values, so a change in mmStartGameConf reaches
// this mode too unless it is overridden here. maxStigma goes from 8 to 5 and housingIncrement from
// 6 to 9, while endCycle stays 15.
KVRGameConf mmChallengeConf(uint64_t seed) {
    KVRGameConf c = mmStartGameConf(seed);
    c.mandatoryContracts = 1;
    c.maxStigma = 5;
    c.netZeroPledge = 1;
    c.limitedTerm = 1;
    c.housingFromCycle = 5;
    c.housingIncrement = 9;
    c.gameMode = KVR_GAME_MODE_CHALLENGE;
    c.pauseMode = KVR_PAUSE_MODE_COOLDOWN;
    return c;
}

bool trainMenuStartGame(TrainMenu* menu, const KVRGameConf* conf) {
    bool started = false;
    // Remembered because sceneInit may make another style current before it fails.
    GuiStyle* style = guiRoot.style;
    TRY {
        sceneInit(conf);
        started = true;
    } CATCH(EXC_ANY) {
        // The program goes on: the menu stays, in its own colours, and tells why.
        guiRoot.style = style;
        fprintf(stderr, "Could not start the game\n");
        exceptionPrint();
        trainMenuErrorBox(menu);
    } END_TRY
    if (started) dispose(&menu->disposable);
    // After true the menu is freed, and with it the button whose action led here, so callers must
    // not touch either. The dispose stands outside the TRY so that a throw from it is not reported
    // as a failed start.
    return started;
}

namespace {

TrainMenu* menuOf(Button* button) { return reinterpret_cast<TrainMenu*>(button->data); }

// Takes the setup as a function because the seed is drawn here, anew on every click. Nothing may
// use the button after the last call, since a successful start frees it.
void startReadyMade(Button* button, KVRGameConf (*confOf)(uint64_t)) {
    trainMenuClick();
    const KVRGameConf conf = confOf(mapGenNewGameSeed());
    trainMenuStartGame(menuOf(button), &conf);
}

// The buttons keep the pointers in here but not the record, so the tables may be locals while the
// strings and sprites must live on.
struct Entry {
    const char* name;  // the component name
    const char* text;
    const char* tooltip;
    const Sprite* icon;
    ButtonAction action;
};

void addButton(Bar* page, TrainMenu* menu, const Entry& e) {
    Button* b = trainMenuButton(e.action, ptrProp(e.icon));
    barAdd(page, &b->label.component, 0.0);
    b->label.component.disposable.name = e.name;
    b->label.text = ptrProp(e.text);
    b->label.component.tooltip = ptrProp(e.tooltip);
    // mmQuit ignores its button and needs no menu; the other actions cast data back to TrainMenu
    // without a check.
    if (e.action != mmQuit) b->data = (uint64_t)(uintptr_t)menu;
}

void addSeparator(Bar* page) {
    Separator* s = separatorNewLH(LOC, guiRoot.style->colors[GUI_STYLE_BUTTON]);
    barAdd(page, &s->component, 0.0);
}

}  // namespace

void mmStartGame(Button* button) { startReadyMade(button, mmStartGameConf); }
void mmChallenge(Button* button) { startReadyMade(button, mmChallengeConf); }

// This action and the page actions below work in the same order: the click, then the new page as
// the last step. The new page replaces this one and its buttons, so nothing may use button after
// the init call.
void mmScenarios(Button* button) {
    trainMenuClick();
    scenarioMenuInit(menuOf(button));
}
void mmCustomGame(Button* button) {
    trainMenuClick();
    customGameMenuInit(menuOf(button));
}
void mmLoad(Button* button) {
    trainMenuClick();
    loadMenuInit(menuOf(button));
}
void mmJoin(Button* button) {
    trainMenuClick();
    joinSelectMenuInit(menuOf(button));
}
void mmOptions(Button* button) {
    trainMenuClick();
    optionsMenuInit(menuOf(button));
}
void mmProgress(Button* button) {
    trainMenuClick();
    achievementsMenuInit(menuOf(button));
}

// Disposes the root of the application rather than the menu, so it works without a menu in the
// button's data.
void mmQuit(Button*) { dispose(&mainDisp); }

void mainMenuInit(TrainMenu* menu) {
    // Comes first, because the background, the buttons and the separators take their colours from
    // the current style.
    guiRoot.style = &guiStyleBlue;
    Bar* page = barNewLV(LOC);
    trainMenuSetPage(menu, &page->component, 0);
    page->component.disposable.name = "mainMenu";
    page->background = solidBackground(argbMix(guiRoot.style->colors[GUI_STYLE_LABEL_BG], 0x00000000, 0.5f));
    page->insets = GuiInsets{8, 8, 8, 8};
    page->spacing = 8;
    const Entry first[] = {
        {"mmScenarios", "Scenarios", "Play scenarios designed for learning the game.", &spr.icons.menuB[3],
         mmScenarios},
        {"mmStartGame", "Start Game", "Play a low stress game without time constraints.", &spr.icons.menuB[2],
         mmStartGame},
        {"mmChallenge", "Challenge Mode", "Play a difficult and intense real-time game lasting at most 140 minutes.",
         &spr.icons.menuA[0], mmChallenge},
        {"mmCustomGame", "Custom Game", "Play a game with custom rules.", &spr.icons.menuA[1], mmCustomGame},
        {"mmLoad", "Load Game", "Load a previously saved game.", &spr.icons.menuA[2], mmLoad},
        {"mmJoin", "Join Game", "Join a game hosted by another player.", &spr.icons.menuC[0], mmJoin},
    };
    const Entry second[] = {
        {"mmOptions", "Options", "Configure various game settings.", &spr.icons.menuA[3], mmOptions},
        {"mmProgress", "Progress", "View your achievements.", &spr.icons.menuB[0], mmProgress},
    };
    const Entry quit = {"mmQuit", "Quit", "Exit the game.", &spr.icons.menuB[1], mmQuit};
    // The order of the tables is the order on the page, in three groups with a separator between
    // them: the ways into a game, options and progress, and quit.
    for (const Entry& e : first) addButton(page, menu, e);
    addSeparator(page);
    for (const Entry& e : second) addButton(page, menu, e);
    addSeparator(page);
    addButton(page, menu, quit);
}
