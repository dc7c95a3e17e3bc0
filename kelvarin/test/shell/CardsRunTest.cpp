// The hand by input: in a new Start Game the player clicks the Cards button
// of the toolbar, found by its name in the list the game writes; the hand
// window opens with the three starting Any Industry cards beside the bonus
// window of the starting Resource Aid, and a second click closes it. The
// card shop by input: its toolbar button opens it with the three standard
// projects and five deals; a click on a deal's name shows its card in the
// preview; a buy before the Train Core stands is refused and buys nothing.
// The pictures are kept beside this program.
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

TEST(NewGame, TheShopOpensFromItsToolbarButtonAndPreviewsADeal) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
    const PrivateDisplay display;
    ASSERT_GT(display.pid, 0) << "Xvfb did not start";
    const std::string user = "newgame-shop-" + std::to_string(getpid());
    const std::string userDir = appFolder() + "/user/" + user;
    removeTree(userDir);
    const std::string names = selfDir() + "/newgame-shop-names.txt";
    remove(names.c_str());
    setenv("KVR_GUI_NAMES", names.c_str(), 1);
    Game game;
    game.start(appFolder(), {"nosteam", "user", user}, selfDir() + "/newgame-shop-console.log");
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
                               [&] { return listed(names, "CardShopToggleButton") > 0; }))
        << output();
    ASSERT_TRUE(waitForPicture(d, w, game, shot, showsTheGameScreen, 120)) << output();
    // The contracts window of a new game covers the shop's corner: its hotkey closes it.
    int r[4];
    if (waitUntil([&] { return componentRect(names, "ContractsWindow", r); }, 30s, 100ms))
        for (int attempt = 0; attempt < 4 && componentRect(names, "ContractsWindow", r); attempt++) {
            sendKey(d, w, XK_9);
            waitUntil([&] { return !componentRect(names, "ContractsWindow", r); }, 10s, 100ms);
        }
    ASSERT_TRUE(clickComponent(d, w, game, names, "CardShopToggleButton", 30,
                               [&] { return listed(names, "CardShopWindow") > 0; }))
        << output();
    EXPECT_TRUE(waitUntil([&] { return listed(names, "ShopCardRow") == 8; }, 30s, 200ms))
        << listed(names, "ShopCardRow") << " rows\n" << output();
    // A deal's name shows its card in the preview.
    const size_t faces = listed(names, "CardComponent");
    const bool previewed = clickComponent(d, w, game, names, "ShopCardName", 30,
                                          [&] { return listed(names, "CardComponent") > faces; });
    EXPECT_TRUE(previewed) << output();
    std::this_thread::sleep_for(1s);
    XRaiseWindow(d, w);
    XSync(d, False);
    shot = grab(d, w);
    {
        const std::string path = selfDir() + "/newgame-shop.png";
        EXPECT_EQ(lodepng_encode24_file(path.c_str(), shot.rgb.data(), shot.width, shot.height), 0u);
    }
    // The window is drawn in the shop's green where the game laid it out.
    ASSERT_TRUE(componentRect(names, "CardShopWindow", r));
    size_t green = 0;
    for (int y = r[1]; y < r[1] + r[3] && y < shot.height; y++)
        for (int x = r[0]; x < r[0] + r[2] && x < shot.width; x++) green += near(shot.at(x, y), 0x80C0A0, 8);
    EXPECT_GT(green, 2000u);
    // Without a Train Core the purchase is refused on the command road.
    EXPECT_TRUE(clickComponent(d, w, game, names, "ShopBuyButton", 30, [&] {
        return readFile(userDir + "/err.txt").find("The core has not been placed.") != std::string::npos;
    })) << output();
    EXPECT_TRUE(clickComponent(d, w, game, names, "CardShopToggleButton", 30,
                               [&] { return listed(names, "CardShopWindow") == 0; }))
        << output();
    sendClose(d, w);
    game.finish(60);
    XCloseDisplay(d);
    const std::string all = output() + readFile(userDir + "/out.txt");
    EXPECT_EQ(game.exitStatus(), 0) << all;
    EXPECT_EQ(all.find("Scene processing failure"), std::string::npos) << all;
    EXPECT_EQ(all.find("Bought "), std::string::npos) << all;
    removeTree(userDir);
}

}  // namespace
