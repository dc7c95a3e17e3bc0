// A player looks at what they have done: the real executable on a display
// of its own opens the achievements page ("Progress") and the tutorial list
// ("Scenarios") from the main menu by mouse, each in its own colours, and
// leaves each with Escape back to the main menu; the tutorial the player's
// file holds as completed is listed (its mark is in the picture).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "PlayedGame.h"

namespace {

using namespace gameprocess;
using testdir::appFolder;

// A page's button faces in its style's colour over a good part of the window.
template <uint32_t FACE>
bool showsFaces(const Shot& s) {
    size_t n = 0;
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < s.width; x++) n += near(s.at(x, y), FACE, 4);
    return n > 10000;
}

// "scenarios.dat" holding one completed tutorial: version 0 and the block
// (count, identifier) twice.
void writeCompleted(const std::string& dir, const std::string& id) {
    std::string block;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) block.push_back((char)(v >> (8 * i)));
    };
    u32(1);
    u32((uint32_t)id.size());
    block += id;
    const std::string file = std::string(4, '\0') + block + block;
    FILE* f = fopen((dir + "/scenarios.dat").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
}

TEST(NewGame, ProgressAndScenariosOpenByMouseAndCloseWithEscape) {
    PlayedGame run;
    prepareRun(run, "progress");
    mkdir((appFolder() + "/user").c_str(), 0755);
    ASSERT_EQ(mkdir(run.userDir.c_str(), 0755), 0);
    writeCompleted(run.userDir, "KVR_SCENARIO_RULES");
    if (!openTheRun(run)) return;
    Shot s;

    // Progress: the achievements in the teal style, the three grids listed.
    ASSERT_TRUE(run.clickUntil("mmProgress", [&] { return run.listed("amBack"); })) << run.output();
    EXPECT_TRUE(waitForPicture(run.d, run.w, run.game, s, showsFaces<0x80C0A0>, 20)) << "no teal page on screen";
    EXPECT_TRUE(run.listed("amCategory0") && run.listed("amCategory1") && run.listed("KVR_ACHIEVEMENT_VIC_POWER"));
    run.shot("achievements");
    sendKey(run.d, run.w, XK_Escape);
    ASSERT_TRUE(waitUntil([&] { return run.listed("mmQuit") && !run.listed("amBack"); }, 20s, 200ms)) << run.output();
    EXPECT_TRUE(waitForPicture(run.d, run.w, run.game, s, showsTheMainMenu, 20)) << "Escape left no main menu";

    // Scenarios: the nine tutorials in the violet style.
    ASSERT_TRUE(run.clickUntil("mmScenarios", [&] { return run.listed("smBack"); })) << run.output();
    EXPECT_TRUE(waitForPicture(run.d, run.w, run.game, s, showsFaces<0xAA99BB>, 20)) << "no violet page on screen";
    for (const char* t : {"KVR_SCENARIO_BASICS", "KVR_SCENARIO_RULES", "KVR_SCENARIO_SHUNTING"})
        EXPECT_TRUE(run.listed(t)) << t;
    run.shot("scenarios");
    sendKey(run.d, run.w, XK_Escape);
    ASSERT_TRUE(waitUntil([&] { return run.listed("mmQuit") && !run.listed("smBack"); }, 20s, 200ms)) << run.output();
    EXPECT_TRUE(waitForPicture(run.d, run.w, run.game, s, showsTheMainMenu, 20)) << "Escape left no main menu";
    run.shot("menu-again");

    ASSERT_TRUE(run.clickUntil("mmQuit", [&] { return run.game.reap(0); }));
    run.game.finish(60);
    EXPECT_EQ(run.game.exitStatus(), 0) << run.output();
    // Looking changed nothing the player keeps.
    EXPECT_EQ(readFile(run.userDir + "/scenarios.dat").size(), 4u + 2 * (8u + 18u));
    removeTree(run.userDir);
}

}  // namespace
