// The hand by input: in a new Start Game the player clicks the Cards button
// of the toolbar, found by its name in the list the game writes; the hand
// window opens with the three starting Any Industry cards beside the bonus
// window of the starting Resource Aid, and a second click closes it. The
// pictures are kept beside this program.
#include <gtest/gtest.h>

#include <lodepng.h>

#include "GameProcess.h"

namespace {

using namespace gameprocess;
using testdir::appFolder;
using testdir::selfDir;

// How many listed components have the name.
size_t listed(const std::string& listPath, const std::string& name) {
    std::istringstream list(readFile(listPath));
    std::string n;
    int x, y, w, h;
    size_t count = 0;
    while (list >> n >> x >> y >> w >> h) count += n == name;
    return count;
}

TEST(NewGame, TheHandOpensFromItsToolbarButton) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
    const PrivateDisplay display;
    ASSERT_GT(display.pid, 0) << "Xvfb did not start";
    const std::string user = "newgame-cards-" + std::to_string(getpid());
    const std::string userDir = appFolder() + "/user/" + user;
    removeTree(userDir);
    const std::string names = selfDir() + "/newgame-cards-names.txt";
    remove(names.c_str());
    setenv("KVR_GUI_NAMES", names.c_str(), 1);
    Game game;
    game.start(appFolder(), {"nosteam", "user", user}, selfDir() + "/newgame-cards-console.log");
    unsetenv("KVR_GUI_NAMES");
    if (testing::Test::HasFatalFailure()) return;
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    auto output = [&] { return readFile(game.log) + "\nerr.txt:\n" + readFile(userDir + "/err.txt"); };
    Window w = 0;
    waitUntil([&] { return (w = findWindow(d, game.pid)) != 0 || game.reap(0); }, 90s, 50ms);
    ASSERT_NE(w, 0u) << output();
    Shot shot;
    ASSERT_TRUE(waitForPicture(d, w, game, shot, showsTheMainMenu, 90)) << output();
    ASSERT_TRUE(clickComponent(d, w, game, names, "mmStartGame", 30,
                               [&] { return listed(names, "CardsToggleButton") > 0; }))
        << output();
    ASSERT_TRUE(waitForPicture(d, w, game, shot, showsTheGameScreen, 120)) << output();
    // The starting bonus card's window is open from the start.
    EXPECT_TRUE(waitUntil([&] { return listed(names, "EventCardsWindow") > 0; }, 30s, 200ms)) << output();
    ASSERT_TRUE(clickComponent(d, w, game, names, "CardsToggleButton", 30,
                               [&] { return listed(names, "CardsWindow") > 0; }))
        << output();
    EXPECT_TRUE(waitUntil([&] { return listed(names, "CardComponent") >= 4; }, 30s, 200ms)) << output();
    int r[4];
    ASSERT_TRUE(componentRect(names, "CardsWindow", r));
    // Two looks a second apart, so the faces have settled.
    std::this_thread::sleep_for(1s);
    XRaiseWindow(d, w);
    XSync(d, False);
    shot = grab(d, w);
    {
        const std::string path = selfDir() + "/newgame-cards-hand.png";
        EXPECT_EQ(lodepng_encode24_file(path.c_str(), shot.rgb.data(), shot.width, shot.height), 0u);
    }
    // The window holds the three cards' faces in the Any Industry colours.
    size_t face = 0;
    for (int y = r[1]; y < r[1] + r[3] && y < shot.height; y++)
        for (int x = r[0]; x < r[0] + r[2] && x < shot.width; x++) face += near(shot.at(x, y), 0x808080, 4) ||
                                                                            near(shot.at(x, y), 0xC0A080, 8);
    EXPECT_GT(face, 3000u);
    EXPECT_TRUE(clickComponent(d, w, game, names, "CardsToggleButton", 30,
                               [&] { return listed(names, "CardsWindow") == 0; }))
        << output();
    sendClose(d, w);
    game.finish(60);
    XCloseDisplay(d);
    const std::string all = output() + readFile(userDir + "/out.txt");
    EXPECT_EQ(game.exitStatus(), 0) << all;
    EXPECT_EQ(all.find("Scene processing failure"), std::string::npos) << all;
    removeTree(userDir);
}

}  // namespace
