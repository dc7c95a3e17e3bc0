// The menu screen and its main menu: the page and dialog rules, keys that
// are taken once, the frame that disposes the screen, the margins, the
// eleven children and their sounds, the ready-made setups byte for byte,
// the camera's glide and the logo's shine, and the dimming inside a game.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "SceneFixture.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/Separator.h"
#include "gui/Window.h"
#include "math/Color.h"
#include "menus/MainMenu.h"

namespace scenetest {
namespace {

// The two globals record what the sound hook receives. They sit at file scope because the hook is
// a plain function pointer with no context argument. SetUp zeroes only the count, so a test that
// reads lastPlayed clears it first.
int plays = 0;
Sound* lastPlayed = nullptr;
void countPlay(Sound* s) {
    plays++;
    lastPlayed = s;
}

// The fixture holds one current menu, and its helpers all work on it through the menu pointer.
// Whenever a game or a quit replaces the screen, the test must take the new menu from
// runHandler.context or set the pointer to null, since the old one is gone by then.
class Menu : public SceneGame {
protected:
    void (*savedPlay)(Sound*) = nullptr;
    TrainMenu* menu = nullptr;
    void SetUp() override {
        SceneGame::SetUp();
        // The real hook is saved before it is replaced, so that TearDown can put it back for later
        // tests.
        savedPlay = trainMenuPlay;
        trainMenuPlay = countPlay;
        plays = 0;
    }
    void TearDown() override {
        trainMenuPlay = savedPlay;
        // Mouse state is global. A button bit or a pointer position left over from one test would
        // act on whatever the next test lays out there.
        mbState[0] = 0;
        glfwSetMousePos(0, 0);
        SceneGame::TearDown();
    }
    // An argument of 0 makes the front-end menu, which also installs itself as the run handler; an
    // argument of 1 makes the in-game kind, which does not. The main page is a separate step on
    // top.
    void open() {
        menu = trainMenuInit(0);
        mainMenuInit(menu);
    }
    // Searches down from the menu's root by component name. The result belongs to the page shown
    // at that moment, so look it up again after a page change.
    Component* named(const char* name) {
        Component* root = &menu->stack.component;
        return root->find(root, componentNameIs, name);
    }
    // The cast holds because a Button begins with its label and the label with its component. The
    // kind is not checked, so pass only the names of buttons.
    Button* button(const char* name) { return reinterpret_cast<Button*>(named(name)); }
    bool menuLive() { return runHandler.run == trainMenuRun && runHandler.context == menu; }
    // A frame of the menu's own, and a click through its frames: press, then
    // release over the button (the first frame lays the page out).
    void run() {
        // NaN doubles as a marker: a frame that reaches the pacing puts a number here, while a
        // frame that ends early leaves the NaN. The test of the frame that starts a game depends
        // on this.
        rateLimiter.next = NAN;
        trainMenuRun(menu);
    }
    // The click takes two frames because the action runs on release, not on press. An ASSERT that
    // fails in here leaves only this helper, and the calling test goes on.
    void click(const char* name, bool layout = true) {
        mbState[0] = 0;
        if (layout) run();
        Button* b = button(name);
        ASSERT_NE(b, nullptr) << name;
        Component* c = &b->label.component;
        // The middle of the component in its own coordinates, carried over to GUI coordinates. It
        // is only meaningful once a frame has laid the page out, hence the layout frame above.
        const GuiPoint at = componentToGUI(c, GuiPoint{c->w / 2, c->h / 2});
        // The mouse is set in window pixels, so GUI units are scaled up: at a uiScale of 2, the
        // GUI point 100, 50 becomes pixel 200, 100.
        glfwSetMousePos((int)(at.x * guiRoot.uiScale), (int)(at.y * guiRoot.uiScale));
        mbState[0] = INPUT_PRESSED | INPUT_HELD;
        run();
        mbState[0] = INPUT_RELEASED;
        // This frame may dispose the menu and the button with it, as when a game starts, so
        // nothing after it touches either one.
        run();
        mbState[0] = 0;
    }
    // Ends a started game without going through the quit path, so no new menu appears. The cleared
    // handler and the null menu tell the test that it must call open() again before the next
    // click.
    void closeGame() {
        if (disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
        runHandler = KVRRunHandler{};
        menu = nullptr;
    }
};

struct Child {
    const char* name;  // null for a separator
    const char* text;
    const char* tooltip;
    const Sprite* icon;
    ButtonAction action;
};

// The rows stand in page order, because expectMainMenu pairs them with the bar's children by
// index. The icons are held as addresses and compared as pointers, so the pictures themselves
// don't matter.
const std::vector<Child>& mainMenuTable() {
    static const std::vector<Child> table = {
        {"mmScenarios", "Scenarios", "Play scenarios designed for learning the game.", &spr.icons.menuB[3],
         mmScenarios},
        {"mmStartGame", "Start Game", "Play a low stress game without time constraints.", &spr.icons.menuB[2],
         mmStartGame},
        {"mmChallenge", "Challenge Mode", "Play a difficult and intense real-time game lasting at most 140 minutes.",
         &spr.icons.menuA[0], mmChallenge},
        {"mmCustomGame", "Custom Game", "Play a game with custom rules.", &spr.icons.menuA[1], mmCustomGame},
        {"mmLoad", "Load Game", "Load a previously saved game.", &spr.icons.menuA[2], mmLoad},
        {"mmJoin", "Join Game", "Join a game hosted by another player.", &spr.icons.menuC[0], mmJoin},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {"mmOptions", "Options", "Configure various game settings.", &spr.icons.menuA[3], mmOptions},
        {"mmProgress", "Progress", "View your achievements.", &spr.icons.menuB[0], mmProgress},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {"mmQuit", "Quit", "Exit the game.", &spr.icons.menuB[1], mmQuit},
    };
    return table;
}

// The page's children against the table, and the page's own look.
void expectMainMenu(TrainMenu* menu, const std::string& when) {
    ASSERT_NE(menu->page, nullptr) << when;
    EXPECT_STREQ(menu->page->disposable.name, "mainMenu") << when;
    EXPECT_EQ(guiRoot.style, &guiStyleBlue) << when;
    Bar* page = reinterpret_cast<Bar*>(menu->page);
    const std::vector<Child>& table = mainMenuTable();
    // This has to be an ASSERT: the loop below indexes the bar's children by the table's size and
    // would run past a shorter bar.
    ASSERT_EQ(barCount(page), table.size()) << when;
    EXPECT_EQ(page->background.data, argbMix(0xFFBBCCDD, 0, 0.5f)) << when;  // the label background at half strength
    EXPECT_EQ(page->insets.left + page->insets.top + page->insets.right + page->insets.bottom, 32) << when;
    EXPECT_EQ(page->spacing, 8) << when;
    for (size_t i = 0; i < table.size(); i++) {
        const Child& c = table[i];
        Component* k = barGet(page, i);
        EXPECT_EQ(static_cast<const BarChild*>(page->children.data)[i].weight, 0.0) << when << " " << i;
        // A separator is no ActionButton, so the loop must move on before the cast below.
        if (!c.name) {
            EXPECT_STREQ(k->disposable.name, "Separator") << when << " " << i;
            EXPECT_EQ(reinterpret_cast<Separator*>(k)->colour, guiStyleBlue.colors[GUI_STYLE_BUTTON]);
            continue;
        }
        auto* b = reinterpret_cast<ActionButton*>(k);
        const Label& l = b->button.label;
        EXPECT_STREQ(k->disposable.name, c.name) << when;
        EXPECT_STREQ((const char*)l.text.value, c.text) << c.name;
        EXPECT_STREQ((const char*)k->tooltip.value, c.tooltip) << c.name;
        EXPECT_EQ((const Sprite*)l.leftIcon.value, c.icon) << c.name;
        EXPECT_EQ((const Sprite*)l.rightIcon.value, c.icon) << c.name;
        EXPECT_EQ(l.leftIconGap, -1) << c.name;
        EXPECT_EQ(l.rightIconGap, -1) << c.name;
        EXPECT_EQ(l.font, &fonts.ubuntu16) << c.name;
        EXPECT_EQ(l.insetLeft, 8) << c.name;
        EXPECT_EQ(l.insetTop, 4) << c.name;
        EXPECT_EQ(b->callback, c.action) << c.name;
        // Each action finds its menu through the button's data, except Quit, which carries 0.
        // After a game the comparison is with the new menu's address, so a button still bound to
        // the old screen would fail here.
        EXPECT_EQ(b->button.data, c.action == mmQuit ? 0u : (uint64_t)(uintptr_t)menu) << c.name;
        EXPECT_EQ(b->faceNormal, guiStyleBlue.colors[GUI_STYLE_BUTTON]) << c.name;
    }
}

}  // namespace

TEST_F(Menu, TheMainMenuHasItsElevenChildrenAgainAfterAGameInItsOwnStyle) {
    open();
    expectMainMenu(menu, "at start-up");
    EXPECT_STREQ((const char*)propReadPtr<const char>(&menu->versionLabel.label.text, &menu->versionLabel.label),
                 "Client Version 117");
    // A game, in another style, quit to the menu: the scene's quit path.
    testing::internal::CaptureStdout();
    click("mmStartGame");
    ASSERT_EQ(runHandler.run, sceneRun);
    // Red is set on purpose: the main page must bring the blue style back itself when it is built
    // again.
    guiRoot.style = &guiStyleRed;
    // The request takes effect in the next scene frame, so one frame is run by hand through the
    // handler, just as a main loop would call it.
    sceneRequestQuit();
    rateLimiter.next = NAN;
    runHandler.run(runHandler.context);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(disposableIsLive(&scene.disposable));
    ASSERT_EQ(runHandler.run, trainMenuRun);
    // The quit path built a fresh menu, and the pointer from before the game must not be used any
    // more.
    menu = static_cast<TrainMenu*>(runHandler.context);
    EXPECT_EQ(menu->inGame, 0);
    expectMainMenu(menu, "after a game");
}

TEST_F(Menu, EveryPageButtonClicksOnceAndOpensItsPage) {
    open();
    // The tutorial list and the achievements have their pages.
    for (const char* p : {"mmScenarios", "mmProgress"}) {
        plays = 0;
        click(p);
        EXPECT_EQ(plays, 1) << p;
        ASSERT_NE(menu->page, nullptr) << p;
        EXPECT_STREQ(menu->page->disposable.name, strcmp(p, "mmScenarios") == 0 ? "scenarioMenu" : "achievementsMenu");
        // The click replaced the page, and the next button can only be found by name on the main
        // one, so that is put back after each round.
        mainMenuInit(menu);
    }
    // Options has its page.
    plays = 0;
    click("mmOptions");
    EXPECT_EQ(plays, 1);
    ASSERT_NE(menu->page, nullptr);
    EXPECT_STREQ(menu->page->disposable.name, "optionsMenu");
    mainMenuInit(menu);
    // So has Load Game.
    plays = 0;
    click("mmLoad");
    EXPECT_EQ(plays, 1);
    ASSERT_NE(menu->page, nullptr);
    EXPECT_STREQ(menu->page->disposable.name, "loadMenu");
    mainMenuInit(menu);
    // So has Custom Game.
    plays = 0;
    click("mmCustomGame");
    EXPECT_EQ(plays, 1);
    ASSERT_NE(menu->page, nullptr);
    EXPECT_STREQ(menu->page->disposable.name, "customGameMenu");
    mainMenuInit(menu);
    // So has Join Game.
    plays = 0;
    click("mmJoin");
    EXPECT_EQ(plays, 1);
    ASSERT_NE(menu->page, nullptr);
    EXPECT_STREQ(menu->page->disposable.name, "joinSelectMenu");
    mainMenuInit(menu);
    // The ready-made games click once too.
    for (const char* name : {"mmStartGame", "mmChallenge"}) {
        // The first round uses the menu still open from above. closeGame() then sets the pointer
        // to null, so the second round opens a new one.
        if (!menu) open();
        plays = 0;
        // Output printed while a game starts is captured to keep it out of the test log.
        testing::internal::CaptureStdout();
        click(name);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(plays, 1) << name;
        EXPECT_EQ(runHandler.run, sceneRun) << name;
        closeGame();
    }
}

// The menu has one click, "enterMenu", and no music of its own: the music
// is the game's playlist, which starts with the game (sync off: at once)
// and stops when the game goes back to the menu.
TEST_F(Menu, TheMenuClicksEnterMenuAndItsMusicIsTheGamesOnly) {
    open();
    // Several frames are run, so that music started by a frame and not by the set-up would show as
    // well.
    for (int i = 0; i < 3; i++) run();
    EXPECT_FALSE(musicIsPlaying()) << "the front end plays no music";
    for (const char* name : {"mmOptions", "mmLoad"}) {
        lastPlayed = nullptr;
        click(name);
        EXPECT_EQ(lastPlayed, &sounds.enterMenu) << name;
        mainMenuInit(menu);
    }
    EXPECT_FALSE(musicIsPlaying());
    lastPlayed = nullptr;
    testing::internal::CaptureStdout();
    click("mmStartGame");
    ASSERT_EQ(runHandler.run, sceneRun);
    EXPECT_EQ(lastPlayed, &sounds.enterMenu);
    // This pause mode is the "sync off" case, in which the playlist starts at once. In another
    // mode the expectations below would not have to hold.
    ASSERT_EQ(scene.ss.pauseMode, KVR_PAUSE_MODE_ALLOW_ACTIONS);
    ASSERT_TRUE(disposableIsLive(&scene.playlist.disp));
    ASSERT_GT(scene.playlist.entries.count, 0u) << "music/syncOff.m3u8";
    EXPECT_EQ(scene.playlist.current, 0) << "the game starts its first entry";
    EXPECT_TRUE(musicIsPlaying());
    sceneRequestQuit();
    rateLimiter.next = NAN;
    runHandler.run(runHandler.context);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(runHandler.run, trainMenuRun);
    menu = static_cast<TrainMenu*>(runHandler.context);
    EXPECT_FALSE(musicIsPlaying()) << "the game's music went with it";
}

// Quit plays no click: the program ends under it. Its action takes the
// application root, and the menu bound to it, down with it.
TEST_F(Menu, QuitEndsTheProgramWithoutASound) {
    open();
    Disposable* screen = &menu->disposable;
    bool screenGone = false;
    // The menu's memory can't be read once it is disposed, so a listener reports the disposal
    // through a flag outside it. The lambda captures nothing, as the listener takes a plain
    // function, and reaches the flag through the key's data.
    listenerAdd(&screen->listeners, nullptr, [](Listener* key, void*, int) { *static_cast<bool*>(key->data) = true; },
                &screenGone, nullptr, 0, 0);
    click("mmQuit");
    EXPECT_EQ(plays, 0);
    EXPECT_FALSE(disposableIsLive(&mainDisp));
    EXPECT_TRUE(screenGone);
    // The handler still points at the disposed menu, so both it and the fixture's pointer are
    // cleared before anything can follow them.
    runHandler = KVRRunHandler{};
    menu = nullptr;
    // The fixture's own shutdown disposes the root again.
    disposableInitL(LOC, &mainDisp, nullptr);
    desktopMemoryInit(&mainDisp);
}

TEST_F(Menu, APointerOverAButtonShowsItsTooltip) {
    open();
    run();
    for (const Child& c : mainMenuTable()) {
        if (!c.name) continue;
        Component* k = named(c.name);
        const GuiPoint at = componentToGUI(k, GuiPoint{k->w / 2, k->h / 2});
        glfwSetMousePos(at.x, at.y);
        run();
        // The query is filled from the frame just run, so every move of the pointer needs its own
        // frame before the tooltip is read.
        TooltipQuery q{};
        ASSERT_TRUE(guiTooltipCurrent(&q)) << c.name;
        EXPECT_STREQ(q.text, c.tooltip) << c.name;
    }
    // The mouse buttons stayed at 0 through all these frames.
    EXPECT_EQ(plays, 0) << "hovering is no click";
}

TEST_F(Menu, TheFrameThatStartsAGamePaintsAndSwapsNothing) {
    open();
    run();
    Button* start = button("mmStartGame");
    Component* c = &start->label.component;
    const GuiPoint at = componentToGUI(c, GuiPoint{c->w / 2, c->h / 2});
    glfwSetMousePos(at.x, at.y);
    // Press and release are done by hand here instead of through click(), because the back buffer
    // has to be filled between the two frames.
    mbState[0] = INPUT_PRESSED | INPUT_HELD;
    run();
    // This is the counterpart to the check after the release: it shows that an ordinary frame does
    // replace the NaN set by run().
    EXPECT_FALSE(isnan(rateLimiter.next)) << "an ordinary frame is paced";
    // The back buffer in a colour the menu never paints.
    glViewport(0, 0, W, H);
    // glClear obeys the scissor box, so a box left on by the menu's painting would keep part of
    // the buffer from turning magenta.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    mbState[0] = INPUT_RELEASED;
    testing::internal::CaptureStdout();
    run();
    testing::internal::GetCapturedStdout();
    mbState[0] = 0;
    ASSERT_EQ(runHandler.run, sceneRun);
    EXPECT_TRUE(isnan(rateLimiter.next)) << "the frame went on to the pacing and the swap";
    std::vector<uint8_t> px;
    readBackFrame(px);
    size_t magenta = 0;
    // Four bytes a pixel, with the fourth left out of the comparison. Each match adds 1, so the
    // sum equals W * H only if no pixel was painted over.
    for (size_t i = 0; i < px.size(); i += 4) magenta += px[i] == 255 && px[i + 1] == 0 && px[i + 2] == 255;
    EXPECT_EQ(magenta, (size_t)W * H) << "the frame painted";
    closeGame();
}

TEST_F(Menu, EscapeIsTakenOnceAndBackLeavesThePage) {
    // Two buttons that answer Escape: the first in the tree takes it.
    open();
    // Static, because a lambda without captures can reach it that way and still serve as the
    // button's action. It is set to 0 separately, since a static would keep its count if the test
    // ran again in the same process.
    static int backs;
    backs = 0;
    Bar* page = barNewLV(LOC);
    // The last argument ends up in pageRow.fill.
    trainMenuSetPage(menu, &page->component, 1);
    EXPECT_EQ(menu->pageRow.fill, 1);
    for (int i = 0; i < 2; i++) {
        Button* b = trainMenuButton([](Button*) { backs++; }, ptrProp(nullptr));
        b->label.component.update = escapeButtonUpdate;
        barAdd(page, &b->label.component, 0.0);
    }
    vkState[VK_ESC] = INPUT_PRESSED | INPUT_HELD;
    run();
    EXPECT_EQ(backs, 1);
    // The first button clears the pressed bit and leaves the held bit. That is what keeps the
    // second button in the same frame, and both buttons in the next frame, from answering again.
    EXPECT_EQ(vkState[VK_ESC], INPUT_HELD);
    run();
    EXPECT_EQ(backs, 1) << "a held key is no second press";
    vkState[VK_ESC] = 0;
    // Back by Escape or by a click: the front-end shows the main menu, a
    // menu in a game window closes the window.
    for (bool inGame : {false, true})
        for (bool byKey : {false, true}) {
            const std::string what = std::string(inGame ? "in game" : "front-end") + (byKey ? ", Escape" : ", click");
            plays = 0;
            Window* host = nullptr;
            Window* hostLive = nullptr;  // cleared when the window goes
            if (inGame) {
                menu = trainMenuInit(1);
                EXPECT_EQ(runHandler.run, trainMenuRun) << "an in-game menu leaves the run handler alone";
                host = windowNewL(LOC);
                barAdd(&host->frame, &menu->stack.component, 1.0);
                // Ties the menu's life to the window's: closing the window disposes the menu
                // inside it.
                bindDisposal(&menu->disposable, &host->component.disposable);
                hostLive = host;
                // On disposal of the window, the bytes of hostLive are zeroed. The test can then
                // see that the window is gone without reading its freed memory through host.
                clearOnDispose(nullptr, &host->component.disposable, &hostLive, sizeof hostLive);
            }
            Bar* sub = barNewLV(LOC);
            trainMenuSetPage(menu, &sub->component, 0);
            Button* back = trainMenuButton(trainMenuBack, ptrProp(nullptr));
            back->label.component.disposable.name = "back";
            back->label.component.update = escapeButtonUpdate;
            // trainMenuBack is handed only the button, so the menu travels in the button's data.
            back->data = (uint64_t)(uintptr_t)menu;
            barAdd(sub, &back->label.component, 0.0);
            if (byKey) {
                vkState[VK_ESC] = INPUT_PRESSED | INPUT_HELD;
                // The update pass is called directly because run() drives the menu as a whole
                // screen, and an in-game menu is only a component in its window.
                guiMouseUpdate(&menu->stack.component, 0, 0);
                vkState[VK_ESC] = 0;
            } else {
                back->action(back);  // what the click runs
            }
            EXPECT_EQ(plays, 1) << what;
            if (inGame) {
                EXPECT_EQ(hostLive, nullptr) << what << ": the window is closed";
                // The in-game menu went with its window. The front-end menu was the run handler's
                // context all along and becomes the current one again.
                menu = static_cast<TrainMenu*>(runHandler.context);
            } else {
                ASSERT_NE(menu->page, nullptr);
                EXPECT_STREQ(menu->page->disposable.name, "mainMenu") << what;
                EXPECT_EQ(menu->pageRow.fill, 0) << what;
            }
        }
}

TEST_F(Menu, TheRightMarginKeepsTheColumnClearOfWideScreensEdges) {
    // All six rows fit 0.4 of the width less 512, with a floor of 12. A width of 1920 gives 768 -
    // 512 = 256, and 1315 gives 526 - 512 = 14. At 1310 the result is exactly 12, and at 1280 it
    // is 0, so the floor applies.
    struct Case {
        int32_t w, margin;
    } cases[] = {{1280, 12}, {1920, 256}, {1024, 12}, {1310, 12}, {1315, 14}, {2560, 512}};
    open();
    for (const Case& c : cases) {
        EXPECT_EQ(trainMenuMarginWidth(c.w), c.margin) << c.w;
        guiResize(&menu->stack.component, c.w, 800);
        // The new size reaches the children in the update pass, so their widths and positions are
        // read only after it.
        guiMouseUpdate(&menu->stack.component, 0, 0);
        EXPECT_EQ(menu->rightMargin.component.w, c.margin) << c.w;
        // The column's right edge meets the margin: at a width of 1920 it lies at 1920 - 256 =
        // 1664. The column keeps its own width, so a wider margin moves it and does not shrink it.
        EXPECT_EQ(menu->pageColumn.component.x + menu->pageColumn.component.w, c.w - c.margin) << c.w;
        EXPECT_EQ(menu->pageColumn.component.w, TRAIN_MENU_TITLE_W) << c.w;
    }
}

TEST_F(Menu, TheCameraGlidesToItsTargetsStopsOnThemAndStaysAboveTheFloor) {
    open();
    // The start: height 2.0 towards 0.5, x in -3.25 … -1.25, a target in 300 frames.
    EXPECT_EQ(menu->cameraPos.z, 2.0f);
    EXPECT_EQ(menu->cameraTarget.z, 0.5f);
    EXPECT_EQ(menu->cameraPos.y, 7.5f);
    // Both x values are drawn at random, so only their range can be checked.
    for (float x : {menu->cameraPos.x, menu->cameraTarget.x}) {
        EXPECT_GE(x, -3.25f);
        EXPECT_LE(x, -1.25f);
    }
    EXPECT_EQ(menu->targetCountdown, 300);
    const V4 first = menu->cameraTarget;
    // These calls use up the countdown of 300 and leave it at 0, so the first call of the next
    // loop is the one that draws.
    for (int i = 0; i < 300; i++) trainMenuCameraTarget(menu);
    EXPECT_EQ(memcmp(&menu->cameraTarget, &first, sizeof first), 0) << "no new target before 300 frames";
    for (int n = 0; n < 50; n++) {
        trainMenuCameraTarget(menu);
        EXPECT_GE(menu->targetCountdown, 60);
        EXPECT_LE(menu->targetCountdown, 119);
        EXPECT_GE(menu->cameraTarget.x, -3.25f);
        EXPECT_LE(menu->cameraTarget.x, -1.25f);
        EXPECT_GE(menu->cameraTarget.z, 0.35f);
        EXPECT_LE(menu->cameraTarget.z, 1.0f);
        EXPECT_EQ(menu->cameraTarget.y, 7.5f);
        EXPECT_EQ(menu->cameraTarget.w, 1.0f);
        // A countdown of 0 makes the next call draw again, which gives 50 draws without waiting 60
        // to 119 calls for each.
        menu->targetCountdown = 0;
    }
    // Each row is one step, in which the velocity changes by up to 1e-5 and is then added to the
    // position. In the third row a speed of 1e-3 needs about 0.05 to stop but has 2e-3 left, so it
    // brakes to 9.9e-4 and moves by that. In the fourth row 0.16 - 0.04999 would be 0.11001, so
    // the height is held at 0.15 while the velocity stays as it is.
    struct Case {
        const char* what;
        V4 pos, vel, target;
        V4 wantPos, wantVel;
    } cases[] = {
        {"from rest: 1e-5 towards the target", {0, 0, 1, 1}, {0, 0, 0, 0}, {1, 0, 1, 1}, {1e-5f, 0, 1, 1},
         {1e-5f, 0, 0, 0}},
        {"close and slow: snaps onto the target", {1, 2, 1, 1}, {0, 0, 0, 0}, {1 + 5e-6f, 2, 1, 1},
         {1 + 5e-6f, 2, 1, 1}, {0, 0, 0, 0}},
        {"about to overshoot: brakes by at most 1e-5", {0, 0, 1, 1}, {1e-3f, 0, 0, 0}, {2e-3f, 0, 1, 1},
         {1e-3f - 1e-5f, 0, 1, 1}, {1e-3f - 1e-5f, 0, 0, 0}},
        {"below the floor: held at 0.15", {0, 0, 0.16f, 1}, {0, 0, -0.05f, 0}, {0, 0, -1, 1},
         {0, 0, 0.15f, 1}, {0, 0, -0.05f + 1e-5f, 0}},
    };
    for (const Case& c : cases) {
        menu->cameraPos = c.pos;
        menu->cameraVel = c.vel;
        menu->cameraTarget = c.target;
        trainMenuCameraGlide(menu);
        // Position and velocity are each read as four floats starting at x, which relies on V4
        // keeping x, y, z and w side by side in that order.
        const float* got[2] = {&menu->cameraPos.x, &menu->cameraVel.x};
        const float* want[2] = {&c.wantPos.x, &c.wantVel.x};
        for (int v = 0; v < 2; v++)
            for (int i = 0; i < 4; i++) EXPECT_NEAR(got[v][i], want[v][i], 1e-7) << c.what << (v ? " vel " : " pos ") << i;
    }
    // Snapping is exact.
    menu->cameraPos = V4{1, 2, 1, 1};
    menu->cameraVel = V4{0, 0, 0, 0};
    menu->cameraTarget = V4{1 + 5e-6f, 2, 1, 1};
    trainMenuCameraGlide(menu);
    EXPECT_EQ(memcmp(&menu->cameraPos, &menu->cameraTarget, sizeof(V4)), 0);
    // From the start it comes down towards 0.5 and settles on a target,
    // never below the floor.
    trainMenuCameraSeed(menu);
    // Starts above the seeded height of 2.0, so the first step already sets it.
    float lowest = 10;
    // From rest, 300 gains of 1e-5 add up to at most 1e-5 * 300 * 301 / 2, about 0.45. The height
    // is therefore still well above 0.5 here, and the camera is seen on its way down.
    for (int i = 0; i < 300; i++) {
        trainMenuCameraGlide(menu);
        lowest = fminf(lowest, menu->cameraPos.z);
    }
    EXPECT_LT(menu->cameraPos.z, 2.0f);
    EXPECT_GT(menu->cameraPos.z, 0.5f);
    // Only the glide is called, never trainMenuCameraTarget, so the target stays where the seed
    // put it and the camera has time to settle there.
    for (int i = 0; i < 100000; i++) {
        trainMenuCameraGlide(menu);
        lowest = fminf(lowest, menu->cameraPos.z);
    }
    EXPECT_GE(lowest, 0.15f);
    EXPECT_NEAR(menu->cameraPos.z, 0.5f, 1e-3);
    EXPECT_NEAR(menu->cameraPos.x, menu->cameraTarget.x, 1e-3);
}

TEST_F(Menu, TheMatricesLookAtTheLocomotiveFromTheLeftOfThePage) {
    open();
    menu->cameraPos = V4{-2, 7.5f, 1, 1};
    trainMenuMatrices(menu, 1280, 720);
    // The eye at the view's origin, the centre straight ahead.
    const V4 eye = m4MulVec(V4{-2, 7.5f, 1, 1}, &menu->view);
    EXPECT_NEAR(eye.x, 0, 1e-5);
    EXPECT_NEAR(eye.y, 0, 1e-5);
    EXPECT_NEAR(eye.z, 0, 1e-5);
    // View first, then projection. The result is in clip space, so x, y and z are divided by w
    // before they are compared.
    const V4 centre = m4MulVec(m4MulVec(V4{0, 0, 1.25f, 1}, &menu->view), &menu->projection);
    // For 1280 by 720 this is 540 / 1280 - 1 = -0.578125, which is 270 pixels from the left edge.
    // The distance from the left depends on the height alone, 0.375 of it, so a wider window does
    // not move the locomotive away from that side.
    EXPECT_NEAR(centre.x / centre.w, 0.75f * 720 / 1280 - 1, 1e-5) << "shifted left";
    EXPECT_NEAR(centre.y / centre.w, 0, 1e-5);
    EXPECT_GT(centre.z / centre.w, -1);
    EXPECT_LT(centre.z / centre.w, 1);
}

TEST_F(Menu, TheLogoShineRunsOnceEvery600TitleFrames) {
    // The offset is the remainder of the frame count by 600, divided by 600. For 1350 frames the
    // remainder is 150, which gives 0.25; 599 is the last step before the offset returns to 0.
    struct Case {
        uint64_t frames;
        float offset;
    } cases[] = {{0, 0}, {150, 0.25f}, {300, 0.5f}, {599, 599 / 600.0f}, {600, 0}, {1350, 0.25f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(trainMenuShineOffset(c.frames), c.offset) << c.frames;
    open();
    for (int i = 0; i < 5; i++) run();
    EXPECT_EQ(menu->titleFrames, 5u) << "one a GUI update";
    EXPECT_EQ(menu->frameCount, 5u);
}

TEST_F(Menu, AMenuInAGameOnlyDimsWhatLiesBehindAndItsCameraStands) {
    // open() is not called, so the fixture's menu stays null and this one belongs to the test,
    // which disposes it at the end.
    TrainMenu* host = trainMenuInit(1);
    const V4 pos = host->cameraPos;
    glViewport(0, 0, W, H);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.8f, 0.4f, 1.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The buffer is not cleared between the rounds, so each painting darkens the result of the one
    // before.
    for (int i = 0; i < 3; i++) {
        guiResize(&host->stack.component, W, H);
        guiMouseUpdate(&host->stack.component, 0, 0);
        guiPaint(&host->stack.component);
    }
    std::vector<uint8_t> px;
    readBackFrame(px);
    // Three coats of a quarter of the light each.
    const double keep = 0.25 * 0.25 * 0.25;
    for (size_t at : {(size_t)0, (size_t)(W * H / 2 + W / 2), (size_t)W * H - 1}) {
        EXPECT_NEAR(px[at * 4], 0.8 * 255 * keep, 2) << at;
        EXPECT_NEAR(px[at * 4 + 1], 0.4 * 255 * keep, 2) << at;
        EXPECT_NEAR(px[at * 4 + 2], 255 * keep, 2) << at;
    }
    // Updating an in-game menu must neither move the camera nor count frames, or the view would
    // have changed over the three rounds.
    EXPECT_EQ(memcmp(&host->cameraPos, &pos, sizeof pos), 0);
    EXPECT_EQ(host->frameCount, 0u);
    dispose(&host->disposable);
}

TEST_F(Menu, TheReadyMadeSetupsAreTheirTablesByteForByte) {
    // Offsets and values of the table; every byte not named is 0.
    struct Byte {
        // One field of the setup: its offset in bytes, its value, and its width in bytes, stored
        // lowest byte first.
        size_t at;
        uint32_t value, size;
    };
    const std::vector<Byte> common = {
        {8, 128, 2},  {10, 128, 2}, {12, 256, 4},     {16, 100, 1}, {18, 10, 1},       {19, 100, 1},
        {20, 32, 2},  {22, 48, 1},  {23, 3, 1},       {24, 1, 1},   {25, 2, 1},        {26, 1, 1},
        {27, 2, 1},   {28, 0, 1},   {29, 2, 1},       {30, 0, 1},   {31, 2, 1},        {34, 1, 1},
        {35, 1, 1},   {38, 9, 1},   {40, 3, 2},       {44, 5000000, 4}, {48, 15, 2},   {50, 100, 2},
        {52, 1, 1},   {54, 1, 1},   {55, 1, 1},       {72, 1, 1},   {73, 1, 1},        {74, 1, 1},
        {75, 1, 1},   {78, 100, 2}, {80, 200, 4},     {84, 1, 1},
        {88 + 4 * 1, 5000000, 4},   {88 + 4 * 3, 100000, 4},   {88 + 4 * 5, 5000000, 4},
        {88 + 4 * 7, 200000, 4},    {88 + 4 * 9, 5000000, 4},  {88 + 4 * 12, 100000, 4},
    };
    // The offsets here are the same eight as in the challenge list, and none of them occurs in the
    // common one. The two games can therefore differ only in these fields, and the order in which
    // the lists are written makes no difference. Zeros are listed where the other game has a
    // value.
    const std::vector<Byte> start = {{32, 0, 1}, {33, 8, 1}, {36, 0, 1}, {37, 0, 1},
                                     {39, 6, 1}, {42, 6, 2}, {53, 1, 1}, {76, 1, 1}};
    const std::vector<Byte> challenge = {{32, 1, 1}, {33, 5, 1}, {36, 1, 1}, {37, 1, 1},
                                         {39, 5, 1}, {42, 9, 2}, {53, 0, 1}, {76, 2, 1}};
    struct Case {
        const char* name;
        KVRGameConf (*conf)(uint64_t);
        const std::vector<Byte>& own;
    } cases[] = {{"Start Game", mmStartGameConf, start}, {"Challenge Mode", mmChallengeConf, challenge}};
    for (const Case& c : cases) {
        // Starts as all zeros, so any byte that no list names, padding included, is expected to be
        // 0.
        uint8_t want[152] = {};
        const uint64_t seed = 0x0123456789ABCDEFull;
        memcpy(want, &seed, 8);  // little-endian on every machine the game runs on
        // Each value is split into bytes from the lowest up: 5000000 is 0x4C4B40, so its four
        // bytes are 40, 4B, 4C and 00.
        for (const std::vector<Byte>* list : {&common, &c.own})
            for (const Byte& b : *list)
                for (uint32_t i = 0; i < b.size; i++) want[b.at + i] = (uint8_t)(b.value >> (8 * i));
        const KVRGameConf got = c.conf(seed);
        // The table covers exactly 152 bytes: 88, then sixteen slots of four. A field added to the
        // setup stops the build here instead of going unchecked.
        static_assert(sizeof got == sizeof want);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&got);
        for (size_t i = 0; i < sizeof want; i++) EXPECT_EQ(bytes[i], want[i]) << c.name << " byte " << i;
    }
}

}  // namespace scenetest
