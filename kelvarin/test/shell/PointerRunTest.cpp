// A player's input after a toolbar button opened a window: in a started
// game each window opens from its button at the first click, the pointer
// then moved to a button at the other end of the toolbar shows that
// button's tooltip there (the game followed the move), and the window's
// hotkey closes it, opens it and close-all closes it again: the same key
// pressed many times in a run reaches the game every time.
#include <gtest/gtest.h>

#include <lodepng.h>

#include "PlayedGame.h"

namespace {

using namespace gameprocess;
using testdir::appFolder;
using testdir::selfDir;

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
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
    const PrivateDisplay display;
    ASSERT_GT(display.pid, 0) << "Xvfb did not start";
    PlayedGame run;
    const std::string user = prepareRun(run, "pointer");
    const std::string userDir = run.userDir, names = run.names;
    openTheMenu(run, user);
    if (HasFatalFailure()) return;
    Game& game = run.game;
    Display* d = run.d;
    const Window w = run.w;
    const auto output = [&] { return run.output(); };
    Shot shot;
    int r[4];
    ASSERT_TRUE(clickComponent(d, w, game, names, "mmStartGame", 30,
                               [&] { return componentRect(names, "PowerMonitorToggle", r); }))
        << output();
    ASSERT_TRUE(waitForPicture(d, w, game, shot, showsTheGameScreen, 120)) << output();
    // Its own display: no other program moves the pointer, so one click
    // must do.
    const auto listed = [&](const char* name) { return componentRect(names, name, r); };
    const auto click = [&](const char* name) {
        int b[4];
        if (!componentRect(names, name, b)) return false;
        sendClick(d, w, b[0] + b[2] / 2, b[1] + b[3] / 2);
        return true;
    };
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
        ASSERT_TRUE(click(s.button));
        EXPECT_TRUE(waitUntil([&] { return listed(s.window) || game.reap(0); }, 15s, 100ms)) << output();
        // The game draws the tooltip only where it sees the pointer.
        int far[4];
        ASSERT_TRUE(componentRect(names, s.far, far));
        XWarpPointer(d, 0, w, 0, 0, 0, 0, far[0] + far[2] / 2, far[1] + far[3] / 2);
        XSync(d, False);
        static int farRect[4];
        memcpy(farRect, far, sizeof far);
        const bool tip = waitForPicture(
            d, w, game, shot, [](const Shot& p) { return tooltipPixelsBelow(p, farRect) > 300; }, 15);
        {
            const std::string path = selfDir() + "/pointer-" + std::string(s.button) + "-" + s.far + ".png";
            EXPECT_EQ(lodepng_encode24_file(path.c_str(), shot.rgb.data(), shot.width, shot.height), 0u);
        }
        EXPECT_TRUE(tip) << "no tooltip at " << s.far;
        // Its hotkey closes it and opens it again; close-all closes it.
        sendKey(d, w, s.hotkey);
        EXPECT_TRUE(waitUntil([&] { return !listed(s.window) || game.reap(0); }, 15s, 100ms)) << "hotkey, open";
        sendKey(d, w, s.hotkey);
        EXPECT_TRUE(waitUntil([&] { return listed(s.window) || game.reap(0); }, 15s, 100ms)) << "hotkey, closed";
        sendKey(d, w, XK_F1);
        EXPECT_TRUE(waitUntil([&] { return !listed(s.window) || game.reap(0); }, 15s, 100ms)) << "close all";
        if (game.exited) break;
    }

    sendClose(d, w);
    game.finish(60);
    const std::string all = output();
    EXPECT_EQ(game.exitStatus(), 0) << all;
    EXPECT_EQ(all.find("Scene processing failure"), std::string::npos) << all;
    removeTree(userDir);
}

}  // namespace
