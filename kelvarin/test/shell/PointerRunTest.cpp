// A player's input after a toolbar button opened a window: in a started
// game each window opens from its button at the first click, the pointer
// then moved to a button at the other end of the toolbar shows that
// button's tooltip there (the game followed the move), and the window's
// hotkey closes it, opens it and close-all closes it again: the same key
// pressed many times in a run reaches the game every time.
#include <gtest/gtest.h>

#include "PlayedGame.h"

namespace {

using namespace gameprocess;
using testdir::appFolder;

// Pixels of the tooltip colour in the band below the toolbar button r,
// where its tooltip stands.
size_t tooltipPixelsBelow(const Shot& s, const int r[4]) {
    size_t n = 0;
    const int cx = r[0] + r[2] / 2;
    for (int y = r[1] + r[3] / 2; y < r[1] + r[3] + 60 && y < s.height; y++)
        for (int x = cx - 250 > 0 ? cx - 250 : 0; x < cx + 250 && x < s.width; x++)
            n += near(s.at(x, y), 0xFFFFBF, 6);
    return n;
}

TEST(NewGame, InputReachesTheGameAfterAToolbarWindowOpens) {
    PlayedGame run;
    if (!openTheRun(run, "pointer") || !beginTheGame(run, "PowerMonitorToggle")) return;
    Shot shot;
    // Its own display: no other program moves the pointer, so one click
    // must do.
    struct Step {
        const char* button;
        const char* window;
        KeySym hotkey;
        const char* far;  // a button at the other end of the toolbar
    } steps[] = {
        {"PowerMonitorToggle", "PowerMonitorWindow", XK_2, "TileInfoToggle"},
        {"AllTrainsToggleButton", "YourTrainsWindow", XK_1, "ReturnToMainMenuButton"},
        {"EventLogToggle", "EventLogWindow", XK_F9, "TileInfoToggle"},
        {"SaveLoadButton", "SaveLoadWindow", XK_F2, "TileInfoToggle"},
        {"OptionsButton", "OptionsWindow", XK_F3, "TileInfoToggle"},
        {"PowerMonitorToggle", "PowerMonitorWindow", XK_2, "ReturnToMainMenuButton"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.button);
        ASSERT_TRUE(run.click(s.button));
        EXPECT_TRUE(waitUntil([&] { return run.listed(s.window) || run.game.reap(0); }, 15s, 100ms)) << run.output();
        // The game draws the tooltip only where it sees the pointer.
        int far[4];
        ASSERT_TRUE(componentRect(run.names, s.far, far));
        XWarpPointer(run.d, 0, run.w, 0, 0, 0, 0, far[0] + far[2] / 2, far[1] + far[3] / 2);
        XSync(run.d, False);
        static int farRect[4];
        memcpy(farRect, far, sizeof far);
        const bool tip = waitForPicture(
            run.d, run.w, run.game, shot, [](const Shot& p) { return tooltipPixelsBelow(p, farRect) > 300; }, 15);
        run.keep(shot, std::string(s.button) + "-" + s.far);
        EXPECT_TRUE(tip) << "no tooltip at " << s.far;
        // Its hotkey closes it and opens it again; close-all closes it.
        sendKey(run.d, run.w, s.hotkey);
        EXPECT_TRUE(waitUntil([&] { return !run.listed(s.window) || run.game.reap(0); }, 15s, 100ms)) << "hotkey, open";
        sendKey(run.d, run.w, s.hotkey);
        EXPECT_TRUE(waitUntil([&] { return run.listed(s.window) || run.game.reap(0); }, 15s, 100ms))
            << "hotkey, closed";
        sendKey(run.d, run.w, XK_F1);
        EXPECT_TRUE(waitUntil([&] { return !run.listed(s.window) || run.game.reap(0); }, 15s, 100ms)) << "close all";
        if (run.game.exited) break;
    }

    run.stop();
    const std::string all = run.output();
    EXPECT_EQ(run.game.exitStatus(), 0) << all;
    EXPECT_EQ(all.find("Scene processing failure"), std::string::npos) << all;
    removeTree(run.userDir);
}

}  // namespace
