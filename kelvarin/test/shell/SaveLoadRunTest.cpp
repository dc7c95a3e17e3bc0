// Saving, quitting and loading as a player does, in the real executable: in
// a started game with the Train Core placed the pause button stops the
// ticks and the pause label says so, the Save/Load window saves under a
// typed name and, asked again, overwrites it after the confirmation, the
// game is quit to the main menu, Load Game picks the save from its list and
// the game is back at the tick it was saved at, and the save is deleted
// from the in-game page. The ticks are read from the ".tiles" list the game
// screen writes beside the names.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "PlayedGame.h"

namespace {

using namespace gameprocess;

// Pixels of the rectangle that differ between two pictures.
int changedIn(const Shot& a, const Shot& b, const int r[4]) {
    int n = 0;
    for (int y = r[1]; y < r[1] + r[3]; y++)
        for (int x = r[0]; x < r[0] + r[2]; x++) n += !near(a.at(x, y), b.at(x, y), 30);
    return n;
}

// The file's modification time in nanoseconds, 0 when it is not there.
long long modified(const std::string& path) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return 0;
    return (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

TEST(NewGame, ThePlayerPausesSavesQuitsLoadsAndDeletesByMouseAndKeyboard) {
    PlayedGame run;
    if (!openAGame(run, "saverun", true)) return;
    sendKey(run.d, run.w, XK_F1);  // the core window out of the way
    EXPECT_TRUE(run.waitListed("TrainCoreWindow", false));
    const auto ticks = [&] { return readSceneView(run.names).ticks; };
    const unsigned long long started = ticks();
    ASSERT_TRUE(waitUntil([&] { return ticks() > started + 5; }, 20s, 100ms)) << "the ticks do not run";

    // Pause: the label says so and the ticks stand still.
    int label[4];
    ASSERT_TRUE(componentRect(run.names, "PauseLabel", label));
    const Shot running = grab(run.d, run.w);
    ASSERT_TRUE(run.click("PauseButton"));
    ASSERT_TRUE(waitUntil([&] { return readSceneView(run.names).paused == 1; }, 15s, 100ms)) << run.output();
    EXPECT_TRUE(waitUntil([&] { return changedIn(running, grab(run.d, run.w), label) > 20; }, 10s, 100ms))
        << "no pause label";
    run.shot("paused");
    const unsigned long long saved = ticks();
    EXPECT_FALSE(waitUntil([&] { return ticks() != saved; }, 2s, 100ms)) << "the ticks went on while paused";

    // Save under a typed name, then again under the same name: the page asks first.
    const std::string name = "savedbyinput";
    const std::string file = run.userDir + "/saves/" + name + ".sav";
    ASSERT_TRUE(run.press("SaveLoadButton", "lmName")) << run.output();
    // The field holds the game's name (a town's, at most 24 letters): as
    // many Backspaces take it away, then the new name is typed.
    for (int i = 0; i < 24; i++) sendKey(run.d, run.w, XK_BackSpace);
    sendText(run.d, run.w, name);
    run.shot("named");
    ASSERT_TRUE(run.press("lmSave", name.c_str())) << "not listed after saving; " << run.output();
    EXPECT_TRUE(waitUntil([&] { return modified(file) != 0; }, 10s, 100ms)) << file;
    run.shot("saved");
    const long long first = modified(file);
    ASSERT_TRUE(run.press("lmSave", "lmDialogOK")) << run.output();
    run.shot("overwrite");
    EXPECT_EQ(modified(file), first) << "written before the confirmation";
    ASSERT_TRUE(run.press("lmDialogOK", "lmName")) << run.output();
    EXPECT_TRUE(run.waitListed("lmDialog", false));
    EXPECT_TRUE(waitUntil([&] { return modified(file) != first; }, 10s, 100ms)) << "not overwritten";
    EXPECT_EQ(ticks(), saved);

    // Quit to the main menu: the window goes, the confirmation answers.
    ASSERT_TRUE(run.press("ReturnToMainMenuButton", "ConfirmQuitYes")) << run.output();
    EXPECT_FALSE(run.listed("SaveLoadWindow"));
    run.shot("quit");
    ASSERT_TRUE(run.press("ConfirmQuitYes", "mmLoad")) << run.output();

    // Load Game lists the save: picked and loaded, the game stands where it was saved.
    ASSERT_TRUE(run.press("mmLoad", name.c_str())) << run.output();
    run.shot("loadpage");
    remove((run.names + ".tiles").c_str());
    ASSERT_TRUE(run.press(name.c_str(), "lmLoad"));
    ASSERT_TRUE(run.press("lmLoad", "TrainCoreToggleButton")) << run.output();
    ASSERT_TRUE(waitUntil([&] { return readSceneView(run.names).read; }, 30s, 100ms)) << run.output();
    const SceneView loaded = readSceneView(run.names);
    EXPECT_EQ(loaded.ticks, saved);
    EXPECT_EQ(loaded.paused, 1);
    bool core = false;
    for (const SceneTile& t : loaded.tiles) core = core || t.kind == "kvrTrainCoreRead";
    EXPECT_TRUE(core) << "no Train Core in view after loading";
    run.waitFrames();
    run.shot("loaded");

    // Delete it from the in-game page, after its confirmation.
    ASSERT_TRUE(run.press("SaveLoadButton", name.c_str())) << run.output();
    ASSERT_TRUE(run.press(name.c_str(), "lmDelete"));
    ASSERT_TRUE(run.press("lmDelete", "lmDialogOK")) << run.output();
    run.shot("delete");
    ASSERT_TRUE(run.press("lmDialogOK", "lmName")) << run.output();
    EXPECT_TRUE(waitUntil([&] { return modified(file) == 0; }, 10s, 100ms)) << "still there: " << file;
    EXPECT_TRUE(run.waitListed(name.c_str(), false)) << "still listed";
    run.shot("deleted");

    closeTheRun(run);
}

}  // namespace
