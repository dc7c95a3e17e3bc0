// A player sets the game up by mouse and keyboard: the real executable on a
// display of its own opens the options page from the main menu, the sound
// effects slider is dragged, the interface scale switched, the quick save
// key rebound in the hotkey dialog by pressing another key, the page left
// through Back and the game quit: options.txt and keys.txt hold the new
// settings, and started again the game quick-saves with the new key.
#include <gtest/gtest.h>

#include <lodepng.h>

#include "PlayedGame.h"

namespace {

using namespace gameprocess;
// A game of the run's player under a tag of its own (names list, log and
// pictures "options-<tag>-..."), its names list gone; the player's folder
// stays for the next start.
void prepareOptionsGame(PlayedGame& run, const std::string& user, const std::string& userDir, const std::string& tag) {
    run.tag = "options-" + tag;
    run.user = user;
    run.userDir = userDir;
    run.names = selfDir() + "/" + run.tag + "-names.txt";
    for (const char* suffix : {"", ".tiles", ".frame", ".digest", ".draw"}) remove((run.names + suffix).c_str());
}

// Where the hotkey dialog is, and whether a picture shows its panel (the
// page style's label colour over a third of it at least).
int dialogBox[4];
bool showsTheDialog(const Shot& s) {
    const int* b = dialogBox;
    size_t n = 0;
    for (int y = b[1]; y < b[1] + b[3] && y < s.height; y++)
        for (int x = b[0]; x < b[0] + b[2] && x < s.width; x++) n += near(s.at(x, y), 0xDDCCBB, 4);
    return n * 3 > (size_t)b[2] * b[3];
}

bool inside(const int in[4], const int out[4]) {
    return in[0] >= out[0] && in[1] >= out[1] && in[0] + in[2] <= out[0] + out[2] && in[1] + in[3] <= out[1] + out[3];
}

TEST(NewGame, OptionsSetByMouseAndKeyHoldForTheNextStart) {
    const std::string user = "options-" + std::to_string(getpid());
    const std::string userDir = appFolder() + "/user/" + user;
    removeTree(userDir);
    PlayedGame run;
    prepareOptionsGame(run, user, userDir, "first");
    if (!openTheRun(run)) return;

    ASSERT_TRUE(run.clickUntil("mmOptions", [&] { return run.listed("omBack"); })) << run.output();
    // The sound effects at full volume; the slider dragged to a third.
    int r[4];
    // Its place once the page has laid itself out (a slow game lists the
    // first layout for a while), and the drag from there.
    ASSERT_TRUE(stableRect(run.d, run.w, run.game, run.names, "omSfxSlider", r, 20)) << run.output();
    ASSERT_GT(r[2], 50) << "the slider is too narrow to drag";
    run.shot("page");
    sendDrag(run.d, run.w, r[0] + r[2] - 4, r[1] + r[3] / 2, r[0] + r[2] / 3, r[1] + r[3] / 2);
    // The interface scale: a click in the middle of its track, 150 %.
    ASSERT_TRUE(componentRect(run.names, "omUiScaleSlider", r));
    const int before = r[3];
    sendClick(run.d, run.w, r[0] + r[2] / 2, r[1] + r[3] / 2);
    ASSERT_TRUE(waitUntil([&] { return componentRect(run.names, "omUiScaleSlider", r) && r[3] > before; }, 20s,
                          200ms))
        << "the interface kept its scale";
    run.shot("scaled");
    // The quick save key's button, scrolled into the pane's view.
    int view[4], button[4];
    for (int i = 0; i < 20; i++) {
        ASSERT_TRUE(componentRect(run.names, "ScrollView", view));
        ASSERT_TRUE(componentRect(run.names, "hkQuick_Save0", button));
        if (inside(button, view)) break;
        const std::string list = readFile(run.names);
        sendWheel(run.d, run.w, view[0] + view[2] / 2, view[1] + view[3] / 2, 2);
        waitUntil([&] { return readFile(run.names) != list; }, 5s, 100ms);
    }
    ASSERT_TRUE(inside(button, view)) << "the hotkeys never scrolled into view";
    ASSERT_TRUE(run.clickUntil("hkQuick_Save0", [&] { return run.listed("hkDialog"); })) << run.output();
    // The dialog on screen: its panel in the page style's label colour.
    ASSERT_TRUE(componentRect(run.names, "hkDialog", dialogBox));
    Shot picture;
    EXPECT_TRUE(waitForPicture(run.d, run.w, run.game, picture, showsTheDialog, 20)) << "no dialog on screen";
    run.shot("dialog");
    sendKey(run.d, run.w, XK_F8);
    EXPECT_TRUE(waitUntil([&] { return !run.listed("hkDialog"); }, 20s, 200ms)) << "the dialog stayed";
    run.shot("rebound");
    ASSERT_TRUE(run.clickUntil("omBack", [&] { return run.listed("mmQuit"); })) << run.output();
    ASSERT_TRUE(run.clickUntil("mmQuit", [&] { return run.game.reap(0); }));
    run.game.finish(60);
    EXPECT_EQ(run.game.exitStatus(), 0) << run.output();

    const std::string options = readFile(run.userDir + "/options.txt"), keys = readFile(run.userDir + "/keys.txt");
    EXPECT_NE(options.find("uiScale = 1.5\n"), std::string::npos) << options;
    EXPECT_NE(options.find("uiScaleSet = true\n"), std::string::npos) << options;
    const size_t at = options.find("sfxVolume = ");
    ASSERT_NE(at, std::string::npos) << options;
    const double sfx = atof(options.c_str() + at + 12);
    EXPECT_GT(sfx, 0.15) << options;
    EXPECT_LT(sfx, 0.5) << options;
    EXPECT_NE(keys.find("Quick_Save = VK_F8, 0\n"), std::string::npos) << keys;

    // Started again on the same display, F8 saves the game quickly. (Start-up
    // fits the scale to the display: this one's 1280 x 720 takes none above
    // 100 %.)
    PlayedGame again;
    prepareOptionsGame(again, user, userDir, "second");
    openTheMenu(again);
    if (HasFatalFailure()) return;
    const std::string save = run.userDir + "/saves/quicksave.sav";
    remove(save.c_str());
    ASSERT_TRUE(again.clickUntil("mmStartGame", [&] { return again.listed("ReturnToMainMenuButton"); }))
        << again.output();
    bool saved = false;
    for (int attempt = 0; attempt < 3 && !saved; attempt++) {
        sendKey(again.d, again.w, XK_F8);
        saved = waitUntil([&] { return access(save.c_str(), F_OK) == 0; }, 20s, 200ms);
    }
    EXPECT_TRUE(saved) << again.output();
    again.shot("game");
    again.stop();
    EXPECT_EQ(again.game.exitStatus(), 0) << again.output();
    removeTree(userDir);
}

}  // namespace
