// A player sets up a custom game by mouse and keyboard: the real executable
// on a display of its own opens Custom Game from the main menu, the map
// width, ocean and mountain sliders are clicked to new places while the
// terrain preview follows (each picture kept beside this program), a seed
// is typed into the seed window and confirmed with Enter, the setup is
// saved as User A and started. Back in the menu the player loads the Normal
// preset, then User A again, and starts once more: both games have the
// typed seed and the same world digest in the log.
#include <gtest/gtest.h>

#include <lodepng.h>

#include <functional>

#include "PlayedGame.h"

namespace {

using namespace gameprocess;
constexpr uint64_t TYPED_SEED = 0xC0FFEE123456ull;

// The pixels of the preview pane, and how many of them are the preview's
// water colour (0, 0.5, 1) or land that is not the page's green.
struct PreviewLook {
    std::vector<uint32_t> pixels;
    size_t water = 0, land = 0;
};

PreviewLook lookAtPreview(const Shot& s, const int r[4]) {
    PreviewLook l;
    for (int y = r[1]; y < r[1] + r[3] && y < s.height; y++)
        for (int x = r[0]; x < r[0] + r[2] && x < s.width; x++) {
            const uint32_t p = s.at(x, y);
            l.pixels.push_back(p);
            if (near(p, 0x0080FF, 8)) l.water++;
            else if (((p >> 8) & 0xFF) <= ((p >> 16) & 0xFF) + 8) l.land++;  // greys, whites, magentas
        }
    return l;
}

// A click at a share of a slider's track.
void clickTrack(PlayedGame& run, const char* slider, double share) {
    int r[4];
    ASSERT_TRUE(componentRect(run.names, slider, r)) << slider;
    sendClick(run.d, run.w, r[0] + (int)(r[2] * share), r[1] + r[3] / 2);
}

TEST(NewGame, ACustomGameFromItsPageAndAgainFromAUserPresetMakesOneWorld) {
    PlayedGame run;
    if (!openTheRun(run, "custom")) return;
    Shot s;

    ASSERT_TRUE(run.clickUntil("mmCustomGame", [&] { return run.listed("cgmStart"); })) << run.output();
    int pane[4], preview[4];
    run.shot("page-first");
    ASSERT_TRUE(waitUntil([&] { return componentRect(run.names, "cgmPreview", preview) && preview[2] == 128; }, 20s,
                          200ms))
        << "the page opens on the Normal setup's 128 x 128 preview";
    ASSERT_TRUE(componentRect(run.names, "cgmPreviewPane", pane));
    PreviewLook before = lookAtPreview(run.shot("page"), pane);
    EXPECT_GT(before.land, 128u * 64) << "the Normal setup's land shows in the preview";

    // A wider map: the preview grows with it once the button is up.
    clickTrack(run, "cgmMapWidth", 0.75);
    ASSERT_TRUE(waitUntil([&] { return componentRect(run.names, "cgmPreview", preview) && preview[2] > 200; }, 20s,
                          200ms))
        << "the preview kept its width " << preview[2];
    const int width = preview[2];
    // More ocean, then higher mountains: each changes the picture.
    PreviewLook wide = lookAtPreview(run.shot("wide"), pane);
    clickTrack(run, "cgmOceanAmount", 0.9);
    PreviewLook ocean;
    EXPECT_TRUE(waitUntil(
        [&] {
            ocean = lookAtPreview(run.shot("ocean"), pane);
            return ocean.water > wide.water + 1000;
        },
        20s, 300ms))
        << "water " << wide.water << " -> " << ocean.water;
    clickTrack(run, "cgmMountainAmount", 0.95);
    PreviewLook mountains;
    EXPECT_TRUE(waitUntil(
        [&] {
            mountains = lookAtPreview(run.shot("mountains"), pane);
            return mountains.pixels != ocean.pixels;
        },
        20s, 300ms))
        << "the mountains did not change the preview";

    // The seed, typed digit by digit into its window and confirmed with Enter.
    ASSERT_TRUE(run.clickUntil("cgmSeed", [&] { return run.listed("cgmSeedWindow"); })) << run.output();
    run.shot("seed-window");
    for (char c : std::string("c0ffee123456")) sendKey(run.d, run.w, XStringToKeysym(std::string(1, c).c_str()));
    sendKey(run.d, run.w, XK_Return);
    EXPECT_TRUE(waitUntil([&] { return !run.listed("cgmSeedWindow"); }, 20s, 200ms)) << "Enter left the window";
    run.shot("seed-typed");

    const std::string userA = run.userDir + "/conf/user0.dat";
    ASSERT_TRUE(run.clickUntil("cgmSave3", [&] { return access(userA.c_str(), F_OK) == 0; })) << run.output();
    ASSERT_TRUE(run.clickUntil("cgmStart", [&] { return run.listed("ReturnToMainMenuButton"); })) << run.output();
    const std::string first = run.logLine("New world: digest ", 0);
    const std::string firstGame = run.logLine("New game: seed ", 0);
    EXPECT_EQ(firstGame.substr(0, firstGame.find(',')), std::to_string(TYPED_SEED)) << run.output();
    EXPECT_NE(firstGame.find(std::to_string(width) + " x "), std::string::npos) << firstGame;
    EXPECT_NE(firstGame.find("game mode 2"), std::string::npos) << firstGame;
    EXPECT_TRUE(waitForPicture(run.d, run.w, run.game, s, showsTheGameScreen, 60)) << "no game on screen";
    run.shot("first-game");

    // Back to the menu; Normal replaces the setup, User A brings it back.
    ASSERT_TRUE(run.clickUntil("ReturnToMainMenuButton", [&] { return run.listed("ConfirmQuitYes"); })) << run.output();
    ASSERT_TRUE(run.clickUntil("ConfirmQuitYes", [&] { return run.listed("mmCustomGame"); })) << run.output();
    ASSERT_TRUE(run.clickUntil("mmCustomGame", [&] { return run.listed("cgmStart"); })) << run.output();
    ASSERT_TRUE(run.clickUntil("cgmLoad1", [&] {
        return componentRect(run.names, "cgmPreview", preview) && preview[2] == 128;
    })) << "Normal's 128 x 128 map";
    ASSERT_TRUE(run.clickUntil("cgmLoad3", [&] {
        return componentRect(run.names, "cgmPreview", preview) && preview[2] == width;
    })) << "User A's map";
    run.shot("user-a");
    ASSERT_TRUE(run.clickUntil("cgmStart", [&] { return run.listed("ReturnToMainMenuButton"); })) << run.output();
    const std::string second = run.logLine("New world: digest ", 1);
    const std::string secondGame = run.logLine("New game: seed ", 1);
    EXPECT_FALSE(first.empty()) << run.output();
    EXPECT_EQ(second, first) << run.output();
    EXPECT_EQ(secondGame, firstGame);

    closeTheRun(run);
}

}  // namespace
