// A player looks at what they have done: the real executable on a display
// of its own opens the achievements page ("Progress") and the tutorial list
// ("Scenarios") from the main menu by mouse, each in its own colours, and
// leaves each with Escape back to the main menu; the tutorial the player's
// file holds as completed is listed (its mark is in the picture).
#include <gtest/gtest.h>

#include <lodepng.h>
#include <sys/stat.h>

#include "PlayedGame.h"

namespace {

using namespace gameprocess;
using testdir::appFolder;
using testdir::selfDir;

void shot(Display* d, Window w, const std::string& name) {
    const Shot s = grab(d, w);
    const std::string path = selfDir() + "/progress-" + name + ".png";
    EXPECT_EQ(lodepng_encode24_file(path.c_str(), s.rgb.data(), s.width, s.height), 0u);
}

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
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
    const PrivateDisplay display;
    ASSERT_GT(display.pid, 0) << "Xvfb did not start";
    PlayedGame run;
    const std::string user = prepareRun(run, "progress");
    const std::string userDir = run.userDir, names = run.names;
    mkdir((appFolder() + "/user").c_str(), 0755);
    ASSERT_EQ(mkdir(userDir.c_str(), 0755), 0);
    writeCompleted(userDir, "KVR_SCENARIO_RULES");
    openTheMenu(run, user);
    if (HasFatalFailure()) return;
    Game& game = run.game;
    Display* d = run.d;
    const Window w = run.w;
    const auto output = [&] { return run.output(); };
    const auto listed = [&](const char* name) { return run.listed(name); };
    Shot s;

    // Progress: the achievements in the teal style, the three grids listed.
    ASSERT_TRUE(clickComponent(d, w, game, names, "mmProgress", 30, [&] { return listed("amBack"); })) << output();
    EXPECT_TRUE(waitForPicture(d, w, game, s, showsFaces<0x80C0A0>, 20)) << "no teal page on screen";
    EXPECT_TRUE(listed("amCategory0") && listed("amCategory1") && listed("KVR_ACHIEVEMENT_VIC_POWER"));
    shot(d, w, "achievements");
    sendKey(d, w, XK_Escape);
    ASSERT_TRUE(waitUntil([&] { return listed("mmQuit") && !listed("amBack"); }, 20s, 200ms)) << output();
    EXPECT_TRUE(waitForPicture(d, w, game, s, showsTheMainMenu, 20)) << "Escape left no main menu";

    // Scenarios: the nine tutorials in the violet style.
    ASSERT_TRUE(clickComponent(d, w, game, names, "mmScenarios", 30, [&] { return listed("smBack"); }))
        << output();
    EXPECT_TRUE(waitForPicture(d, w, game, s, showsFaces<0xAA99BB>, 20)) << "no violet page on screen";
    for (const char* t : {"KVR_SCENARIO_BASICS", "KVR_SCENARIO_RULES", "KVR_SCENARIO_SHUNTING"})
        EXPECT_TRUE(listed(t)) << t;
    shot(d, w, "scenarios");
    sendKey(d, w, XK_Escape);
    ASSERT_TRUE(waitUntil([&] { return listed("mmQuit") && !listed("smBack"); }, 20s, 200ms)) << output();
    EXPECT_TRUE(waitForPicture(d, w, game, s, showsTheMainMenu, 20)) << "Escape left no main menu";
    shot(d, w, "menu-again");

    ASSERT_TRUE(clickComponent(d, w, game, names, "mmQuit", 30, [&] { return game.reap(0); }));
    game.finish(60);
    EXPECT_EQ(game.exitStatus(), 0) << output();
    // Looking changed nothing the player keeps.
    EXPECT_EQ(readFile(userDir + "/scenarios.dat").size(), 4u + 2 * (8u + 18u));
    removeTree(userDir);
}

}  // namespace
