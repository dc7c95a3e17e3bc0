// A new player's first game: the real executable on the test display shows
// the menu, a click on Start Game (in a second run Challenge Mode), found
// by its name in the list the game writes, starts the ready-made game,
// whose contracts window the player closes with its hotkey, whose first
// picture of the world is saved beside this program and
// checked by its pixels; the game then runs 600 frames and ends cleanly
// when the window is closed.
#include <gtest/gtest.h>

#include "MapGen.h"
#include "PlayedGame.h"
#include "menus/MainMenu.h"

namespace {

using namespace gameprocess;
using testdir::appFolder;

// Colour classes of the game's first picture.
bool greyish(uint32_t rgb, int spread) {
    int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    int hi = r > g ? (r > b ? r : b) : (g > b ? g : b), lo = r < g ? (r < b ? r : b) : (g < b ? g : b);
    return hi - lo <= spread;
}

struct WorldLook {
    double toolbar = 0, statusBar = 0;  // shares of the top and bottom rows in the bars' colour
    double terrain = 0;                 // share of the play area
    size_t markerPixels = 0;            // pixels in a deposit type's colour
    size_t seaPixels = 0;               // pixels inside a patch of the grey mirror the sea is in this phase
    bool zoomedOut = false;             // the clear colour beyond the map at both upper corners
    bool showsTheGame() const { return toolbar > 0.3 && statusBar > 0.5 && terrain > 0.5; }
    bool showsTheWorld() const {
        return toolbar > 0.3 && statusBar > 0.5 && terrain > 0.5 && markerPixels > 20 && zoomedOut;
    }
};

// The bars are the game style's light grey (the toolbar's buttons cover much
// of its top row); the terrain without a train
// core is grey with the sun's warm tint; the sea mirrors a grey sky, a
// neutral grey (rain cools the light a little and dims it, so neither tint
// is asked of it); the markers carry their deposit type's colour, or red
// where the site needs landscaping.
WorldLook look(const Shot& s) {
    WorldLook l;
    if (s.width < 200 || s.height < 200) return l;
    size_t top = 0, bottom = 0, n = 0;
    for (int x = 0; x < s.width; x++) {
        top += near(s.at(x, 3), 0xCCCCCC, 6);
        bottom += near(s.at(x, s.height - 3), 0xCCCCCC, 6);
        n++;
    }
    l.toolbar = (double)top / n;
    l.statusBar = (double)bottom / n;
    size_t terrain = 0, area = 0;
    for (int y = s.height / 8; y < s.height * 7 / 8; y++)
        for (int x = 0; x < s.width; x++) {
            uint32_t p = s.at(x, y);
            area++;
            int r = (p >> 16) & 0xFF;
            // Up to a light grey: bare ground in full sun reaches 0xB0.
            if (greyish(p, 16) && r >= 0x28 && r < 0xC8) terrain++;
            for (int32_t t = 0; t < 4; t++)
                if (near(p, zefAttr_DepositType(t)->colour, 24) && !greyish(p, 40)) l.markerPixels++;
            if (near(p, 0xFF0000, 40)) l.markerPixels++;
        }
    l.terrain = (double)terrain / area;
    auto mirror = [&](int x, int y) {
        uint32_t p = s.at(x, y);
        int r = (p >> 16) & 0xFF;
        return greyish(p, 4) && r >= 80 && r <= 140;
    };
    // A whole 3 x 3 patch, so that the grey edges of the plaza and the
    // pointer do not count.
    for (int y = s.height / 8 + 1; y < s.height * 7 / 8 - 1; y++)
        for (int x = 1; x < s.width - 1; x++) {
            bool patch = true;
            for (int dy = -1; dy <= 1 && patch; dy++)
                for (int dx = -1; dx <= 1 && patch; dx++) patch = mirror(x + dx, y + dy);
            l.seaPixels += patch;
        }
    const uint32_t clear = 0x404040;  // the scene's clear colour
    l.zoomedOut = near(s.at(4, s.height / 8), clear, 2) && near(s.at(s.width - 5, s.height / 8), clear, 2);
    return l;
}

std::string describe(const WorldLook& l) {
    return "toolbar " + std::to_string(l.toolbar) + ", status bar " + std::to_string(l.statusBar) + ", terrain " +
           std::to_string(l.terrain) + ", marker pixels " + std::to_string(l.markerPixels) + ", sea pixels " +
           std::to_string(l.seaPixels) + (l.zoomedOut ? ", zoomed out" : ", not zoomed out");
}

// Corners under water in the middle 48 x 48 tiles of the ready-made game of
// this seed: the part that the farthest zoom shows whatever the map.
size_t seaCorners(uint64_t seed) {
    const KVRGameConf conf = mmStartGameConf(seed);
    std::vector<uint8_t> heights((size_t)conf.width * conf.height);
    mapGenBitmap(heights.data(), &conf);
    mapGenSeaShelf(heights.data(), conf.width, conf.height);
    size_t n = 0;
    for (uint32_t y = conf.height / 2 - 24; y < conf.height / 2 + 24u; y++)
        for (uint32_t x = conf.width / 2 - 24; x < conf.width / 2 + 24u; x++)
            n += heights[(size_t)y * conf.width + x] < MAP_GEN_SEA_LEVEL;
    return n;
}

// What the first screen shows: the locomotive of the backdrop (its blue
// body and yellow rails left of the menu), the logo's white letters above
// the first button, and every button of the main menu where the game says
// it laid them out.
struct MenuLook {
    size_t body = 0, rails = 0, logo = 0;
    std::vector<std::string> missing;
};

MenuLook lookAtTheMenu(const Shot& s, const std::string& names) {
    MenuLook l;
    for (const char* b : {"mmScenarios", "mmStartGame", "mmChallenge", "mmCustomGame", "mmLoad", "mmJoin", "mmOptions",
                          "mmProgress", "mmQuit"}) {
        int r[4];
        if (!componentRect(names, b, r) || r[2] <= 0 || r[3] <= 0) l.missing.push_back(b);
    }
    int first[4];
    if (!componentRect(names, "mmScenarios", first)) return l;
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < first[0] - 8 && x < s.width; x++) {
            const uint32_t p = s.at(x, y);
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            l.body += b > r + 60 && b > g + 20;
            l.rails += r > 170 && g > 140 && b < 90;
        }
    for (int y = first[1] - 90 > 0 ? first[1] - 90 : 0; y < first[1] - 10; y++)
        for (int x = first[0]; x < first[0] + first[2] && x < s.width; x++) {
            const uint32_t p = s.at(x, y);
            l.logo += ((p >> 16) & 0xFF) > 0xE0 && ((p >> 8) & 0xFF) > 0xE0 && (p & 0xFF) > 0xE0;
        }
    return l;
}

// Which of the menu's ready-made games the player clicks.
enum class Start { StartGame, Challenge };

void playANewGame(Start how, const std::string& name) {
    PlayedGame run;             // on a display of its own: no other test moves its pointer
    run.game.randomMap = true;  // the world is checked for whatever map the seed gives
    if (!openTheRun(run, "newgame-" + name)) return;
    Shot shot;
    ASSERT_TRUE(waitForPicture(run.d, run.w, run.game, shot, showsTheMainMenu, 90)) << "no menu; " << run.output();
    run.keep(shot, "menu");

    {
        const MenuLook m = lookAtTheMenu(shot, run.names);
        EXPECT_TRUE(m.missing.empty()) << "buttons not laid out: " << m.missing.size();
        const size_t area = (size_t)shot.width * shot.height;
        EXPECT_GT(m.body, area / 20) << "the locomotive's body";
        EXPECT_GT(m.rails, area / 200) << "the locomotive's rails";
        EXPECT_GT(m.logo, 2000u) << "the logo's letters";
    }
    // The pointer resting on a button shows what the button does.
    if (how == Start::StartGame) {
        int r[4];
        ASSERT_TRUE(componentRect(run.names, "mmChallenge", r));
        XWarpPointer(run.d, 0, run.w, 0, 0, 0, 0, r[0] + r[2] / 2, r[1] + r[3] / 2);
        XSync(run.d, False);
        const auto showsATooltip = [](const Shot& s) {
            size_t n = 0;
            for (int y = 0; y < s.height; y++)
                for (int x = 0; x < s.width; x++) n += near(s.at(x, y), 0xFFFFBF, 6);
            return n > 1500;
        };
        EXPECT_TRUE(waitForPicture(run.d, run.w, run.game, shot, showsATooltip, 30)) << "no tooltip";
        run.keep(shot, "tooltip");
    }
    // The button the game names, wherever the layout put it.
    const char* button = how == Start::StartGame ? "mmStartGame" : "mmChallenge";
    // The game has begun once the menu has left the screen (the log line
    // reaches out.txt only at the next flush).
    const auto gameBegan = [&] {
        XRaiseWindow(run.d, run.w);
        XSync(run.d, False);
        return !showsTheMainMenu(grab(run.d, run.w)) ||
               readFile(run.userDir + "/out.txt").find("New game: seed ") != std::string::npos;
    };
    ASSERT_TRUE(run.clickUntil(button, gameBegan)) << button << " did nothing; " << run.output();
    // The game starts close over the middle of the map; the player zooms
    // all the way out to see the coast and the deposits.
    bool started = waitForPicture(
        run.d, run.w, run.game, shot, [](const Shot& s) { return look(s).showsTheGame(); }, 120);
    EXPECT_TRUE(started) << describe(look(shot)) << "\n" << run.output();
    const std::string out = readFile(run.userDir + "/out.txt");
    const size_t at = out.find("New game: seed ");
    ASSERT_NE(at, std::string::npos) << run.output();
    const std::string seed = out.substr(at + 15, out.find(',', at) - at - 15);
    const std::string mode = how == Start::Challenge ? "game mode 0" : "game mode 1";
    EXPECT_EQ(out.substr(out.find(',', out.find(',', at) + 1) + 2, mode.size()), mode) << out;
    // A new game opens its contracts window over the map; the player closes
    // it with its hotkey to look at the world.
    {
        int r[4];
        EXPECT_TRUE(waitUntil([&] { return componentRect(run.names, "ContractsWindow", r); }, 60s, 100ms))
            << run.output();
        bool closed = false;
        for (int attempt = 0; attempt < 4 && !closed; attempt++) {
            sendKey(run.d, run.w, XK_9);
            closed = waitUntil([&] { return !componentRect(run.names, "ContractsWindow", r); }, 10s, 100ms);
        }
        EXPECT_TRUE(closed) << run.output();
    }
    // Notches that reach a loaded game before it has seen the pointer over
    // the view are not the view's: the player scrolls again.
    bool world = false;
    for (int attempt = 0; started && !world && attempt < 3; attempt++) {
        sendWheel(run.d, run.w, shot.width / 2, shot.height / 2, 4);
        world = waitForPicture(
            run.d, run.w, run.game, shot, [](const Shot& s) { return look(s).showsTheWorld(); }, 30);
    }
    if (!shot.rgb.empty()) {
        run.keep(shot);
    }
    EXPECT_TRUE(world) << "seed " << seed << ": " << describe(look(shot)) << "\n" << run.output();
    // The sea the seed gives in the middle of the map must show, at a few
    // pixels a corner under water.
    const size_t sea = seaCorners(std::stoull(seed));
    if (world && sea >= 16) {
        EXPECT_GE(look(shot).seaPixels, sea * 4) << "seed " << seed << ", " << sea << " corners under water: "
                                                 << describe(look(shot));
    }

    // 600 frames of the game, then the window closes.
    waitUntil(
        [&] {
            return run.game.reap(0) ||
                   readFile(run.userDir + "/out.txt").find("Game running: 600 frames") != std::string::npos;
        },
        300s, 200ms);
    EXPECT_FALSE(run.game.exited) << run.output();
    // Back to the menu the way a player goes: the toolbar's Return to Main
    // Menu button, then Yes in its confirmation.
    if (how == Start::StartGame && !run.game.exited) {
        int r[4];
        const bool asked =
            run.clickUntil("ReturnToMainMenuButton", [&] { return componentRect(run.names, "ConfirmQuitYes", r); });
        EXPECT_TRUE(asked) << run.output();
        if (asked) {
            shot = grab(run.d, run.w);
            run.keep(shot, "confirm-quit");
        }
        const bool back = asked && run.clickUntil("ConfirmQuitYes", [&] {
            XRaiseWindow(run.d, run.w);
            return showsTheMainMenu(grab(run.d, run.w));
        });
        EXPECT_TRUE(back) << run.output();
        if (back) {
            ASSERT_TRUE(waitForPicture(run.d, run.w, run.game, shot, showsTheMainMenu, 30));
            run.keep(shot, "menu-again");
            // The names list follows the screen: the menu's buttons, no toolbar.
            EXPECT_TRUE(waitUntil([&] { return !componentRect(run.names, "ReturnToMainMenuButton", r); }, 20s, 200ms));
            EXPECT_TRUE(lookAtTheMenu(shot, run.names).missing.empty());
        }
    }
    run.stop();
    const std::string all = run.output();
    EXPECT_EQ(run.game.exitStatus(), 0) << all;
    EXPECT_NE(all.find("Game running: 600 frames"), std::string::npos) << all;
    EXPECT_NE(all.find("Menu screen closed after "), std::string::npos) << "the game replaced the menu\n" << all;
    EXPECT_NE(all.find("END (returnCode=0)"), std::string::npos) << all;
    EXPECT_EQ(all.find("Scene processing failure"), std::string::npos) << all;
    EXPECT_EQ(all.find(" after call to "), std::string::npos) << "an OpenGL error\n" << all;
    removeTree(run.userDir);
}

// Quit on the menu: the program ends with status 0 and has written the
// settings files.
TEST(NewGame, AClickOnQuitEndsTheProgramAndWritesTheSettings) {
    PlayedGame run;  // on a display of its own: no other test moves its pointer
    if (!openTheRun(run, "newgame-quit")) return;
    Shot shot;
    const bool menu = run.w && waitForPicture(run.d, run.w, run.game, shot, showsTheMainMenu, 90);
    EXPECT_TRUE(menu) << readFile(run.game.log);
    EXPECT_TRUE(menu && run.clickUntil("mmQuit", [&] { return run.game.reap(0); })) << readFile(run.game.log);
    run.game.finish(60);
    EXPECT_TRUE(run.game.exited);
    EXPECT_EQ(run.game.exitStatus(), 0) << readFile(run.game.log) << readFile(run.userDir + "/out.txt");
    EXPECT_EQ(readFile(run.userDir + "/options.txt").rfind("#Kelvarin Options", 0), 0u);
    EXPECT_EQ(readFile(run.userDir + "/keys.txt").rfind("#Kelvarin Hotkeys", 0), 0u);
    removeTree(run.userDir);
}

TEST(NewGame, AClickOnStartGameReachesTheWorld) { playANewGame(Start::StartGame, "click"); }

TEST(NewGame, AClickOnChallengeModeReachesTheWorld) { playANewGame(Start::Challenge, "challenge"); }

}  // namespace
