// A player's first whole game of freight, by mouse and keyboard in the real
// executable. The new game comes from the game's own code in a process of
// its own (FreightSite.h): the ready-made Start Game of a known seed with an
// ore deposit under a site where a straight out of a gate of the Train Core
// passes an Ore Mine and then a Steel Mill, saved before the core is placed
// (a generated map's few ore deposits lie on hills, where that rarely fits).
// From the main menu, Load Game picks it; the camera is panned with its keys
// over the site; the core placed with its tool; two of the starting Any
// Industry cards made an Ore Mine card and a Steel Mill card in their
// selection windows and placed with their tools, the mine on the deposit;
// the straight laid with the Railroad Construction window and a station over
// it beside each industry, which it joins; an engine with a hopper built in
// the core, its orders given with the Go to tool on the map (a drag up from
// the mine's station: load there; a drag down from the mill's: unload), Go.
// The mine's ore reaches the mill: the names list's stock lines say so and
// the mill's window, opened by a click on the mill, shows it. Then the game
// is paused, saved with the quick-save key, quit to the menu and the program
// quit; started again, a new game from Start Game and the quick-load key
// (given F9 in the hotkeys file) bring the quick save back: the same tick,
// the world's digest equal to the one the first process wrote, the train
// where it stood with its orders, the mill's stock; unpaused, the train runs
// on (turned round by its window's button where the line ends). Each step's
// picture is kept beside this program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <vector>

#include "FreightRunSteps.h"

namespace {

using namespace gameprocess;

constexpr uint64_t SEED = 0x40C5E001ull;
constexpr const char* SAVE = "firstfreight";
constexpr int ORE = 0;  // the resource's ordinal

// The game of the seed with its site, made and saved by a child process in
// the player's folder.
bool makeTheGame(const PlayedGame& run, FreightSite* site, std::string* why) {
    const std::string file = run.userDir + "/site.txt";
    mkdir((appFolder() + "/user").c_str(), 0755);
    mkdir(run.userDir.c_str(), 0755);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const int code = freightSiteMake(run.userDir.c_str(), SEED, SAVE, site);
        if (code == 0) freightSiteWrite(*site, file.c_str());
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    *why = "status " + std::to_string(status) + " (2 no world, 3 no site, 4 the mine refused)";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && freightSiteRead(site, file.c_str());
}

TEST(NewGame, AFirstGameOfFreightFromTheMenuToItsQuickSaveLoadedAgain) {
    PlayedGame run;
    prepareRun(run, "freightrun");
    FreightSite site;
    std::string why;
    ASSERT_TRUE(makeTheGame(run, &site, &why)) << "the game was not made: " << why;
    if (!openTheRun(run)) return;

    // ---- Load Game: the new game picked and loaded, the view zoomed out ----
    ASSERT_TRUE(run.press("mmLoad", SAVE)) << run.output();
    ASSERT_TRUE(run.press(SAVE, "lmLoad"));
    ASSERT_TRUE(run.press("lmLoad", "TrainCoreToggleButton")) << run.output();
    ASSERT_TRUE(waitUntil([&] { return readSceneView(run.names).read; }, 30s, 100ms)) << run.output();
    overTheSite(run, site);
    if (testing::Test::HasFatalFailure()) return run.stop();
    run.shot("start");

    // ---- the Train Core at the straight's end ----
    placeTheCoreAt(run, site.core);
    if (testing::Test::HasFatalFailure()) return run.stop();
    int core[4];
    ASSERT_TRUE(coreRect(run, core));
    EXPECT_EQ(core[0], site.core[0]);
    EXPECT_EQ(core[1], site.core[1]);
    rest(run);
    run.shot("core");

    // ---- the mine and the mill from two Any Industry cards ----
    theIndustriesFromCards(run, site);
    if (testing::Test::HasFatalFailure()) return run.stop();

    // ---- the straight and a station beside each industry ----
    const bool alongY = site.step[1] != 0;
    {
        const SceneView v = readSceneView(run.names);
        const std::vector<SceneTile> line = lineTiles(v, site, 0, site.length);
        ASSERT_EQ(line.size(), (size_t)site.length) << "the straight is out of view";
        for (const SceneTile& t : line) ASSERT_TRUE(run.clear(t.px, t.py)) << t.x << "," << t.y << " is covered";
        if (!layTrack(run, line)) {
            run.shot("no-track");
            std::string seen;
            for (const SceneTile& t : lineTiles(readSceneView(run.names), site, 0, site.length))
                seen += " " + std::to_string(t.x) + "," + std::to_string(t.y) + ":" + std::to_string(t.word >> 16);
            FAIL() << "the straight was not laid:" << seen;
        }
        rest(run);
        run.shot("track");
        ASSERT_TRUE(buildStation(run, lineTiles(v, site, site.mineStation, 4), alongY)) << run.output();
        ASSERT_TRUE(buildStation(run, lineTiles(v, site, site.millStation, 4), alongY)) << run.output();
    }
    rest(run);
    run.shot("stations");
    sendKey(run.d, run.w, XK_F1);
    EXPECT_TRUE(run.waitListed("railConstructionWindow", false)) << run.output();

    // ---- a train built in the core, its orders by the Go to tool ----
    buildVehicles(run, {"RVT_MAMUT", "RVT_HOPPER"});
    if (testing::Test::HasFatalFailure()) return run.stop();
    const int engine = coreListEngineType();
    openFromTheCoreList(run, coreRowOf(run, engine), engine);
    if (testing::Test::HasFatalFailure()) return run.stop();
    ASSERT_EQ(trainsSeen(run).size(), 1u) << describe(trainsSeen(run));
    const unsigned id = trainsSeen(run)[0].id;
    EXPECT_TRUE(run.clickUntil("TrainCoreToggleButton", [&] { return !run.listed("TrainCoreWindow"); }));
    giveTheOrders(run, site, id);
    if (testing::Test::HasFatalFailure()) return run.stop();
    TrainSeen t;
    rest(run);
    run.shot("orders");

    // ---- Go: the ore reaches the mill ----
    ASSERT_TRUE(run.click("GoButton"));
    EXPECT_TRUE(waitUntil([&] { return trainSeen(run, id, &t) && t.go == 1; }, 10s, 100ms))
        << describe(trainsSeen(run));
    EXPECT_TRUE(waitUntil([&] { return trainSeen(run, id, &t) && t.x >= 0; }, 60s, 200ms))
        << describe(trainsSeen(run)) << run.output();
    sendKey(run.d, run.w, XK_F1);
    run.waitFrames(3);
    rest(run);
    run.shot("running");
    // The mill's window, opened by a click on the mill, shows its stock.
    const SceneView view = readSceneView(run.names);
    const SceneTile* millTile = view.at(site.mill[0] + 2, site.mill[1] + 2);
    ASSERT_NE(millTile, nullptr) << "the mill is out of view";
    const int mx = millTile->px, my = millTile->py;
    for (int attempt = 0; attempt < 4 && !run.listed("IndustryWindow"); attempt++) {
        run.clickAt(mx, my);
        run.waitListed("IndustryWindow", true, 5);
    }
    ASSERT_TRUE(run.listed("IndustryWindow")) << run.output();
    const auto panels = [&] {
        rest(run);
        run.waitFrames(4);
        const Shot s = cardsplay::look(run);
        std::vector<uint32_t> px;
        for (const std::array<int, 4>& r : componentRects(run.names, "ResourcePanel"))
            for (int y = std::max(0, r[1]); y < r[1] + r[3] && y < s.height; y++)
                for (int x = std::max(0, r[0]); x < r[0] + r[2] && x < s.width; x++) px.push_back(s.at(x, y));
        return px;
    };
    const std::vector<uint32_t> empty = panels();
    ASSERT_FALSE(empty.empty()) << "no stock panel in the mill's window";
    run.shot("mill-window");
    EXPECT_TRUE(waitUntil([&] { return stockOf(run, site.mine, ORE) > 0; }, 60s, 200ms)) << "the mine makes no ore";
    const bool delivered = waitUntil([&] { return stockOf(run, site.mill, ORE) > 0 || run.game.reap(0); }, 120s, 250ms);
    ASSERT_TRUE(delivered) << describe(trainsSeen(run)) << "\n" << readFile(run.names) << run.output();
    {
        std::vector<uint32_t> now;
        size_t changed = 0;
        waitUntil(
            [&] {
                now = panels();
                changed = 0;
                for (size_t i = 0; i < now.size() && i < empty.size(); i++) changed += !near(now[i], empty[i], 30);
                return changed > 20 || run.game.exited;
            },
            15s, 200ms);
        EXPECT_GT(changed, 20u) << "the mill's window shows no new stock";
    }
    run.shot("delivered");

    // ---- paused, the quick-save key, quit to the menu and the program ----
    ASSERT_TRUE(run.click("PauseButton"));
    ASSERT_TRUE(waitUntil([&] { return readSceneView(run.names).paused == 1; }, 15s, 100ms)) << run.output();
    run.waitFrames(3);
    const unsigned long long saved = readSceneView(run.names).ticks;
    // The world's digest at the tick the game stands at.
    std::string digest;
    EXPECT_TRUE(waitUntil([&] { return worldDigests(run).count(saved) != 0; }, 10s, 100ms)) << saved;
    if (worldDigests(run).count(saved)) digest = worldDigests(run).at(saved);
    TrainSeen before;
    ASSERT_TRUE(trainSeen(run, id, &before)) << describe(trainsSeen(run));
    const std::vector<WorldLine> ordersBefore = worldLines(run, "TrainOrder." + std::to_string(id) + ".");
    const int millOre = stockOf(run, site.mill, ORE);
    const std::string file = run.userDir + "/saves/quicksave.sav";
    remove(file.c_str());
    sendKey(run.d, run.w, XK_F5);
    struct stat st{};
    EXPECT_TRUE(waitUntil([&] { return stat(file.c_str(), &st) == 0 && st.st_size > 0; }, 20s, 100ms)) << file;
    run.shot("quicksaved");
    std::string first;
    quitToTheMenuAndQuit(run, "menu", &first);
    ASSERT_FALSE(testing::Test::HasFatalFailure());

    // ---- started again: the quick-load key in a new game brings it back ----
    // The quick load has no key of its own at first: the player gives it F9
    // in the hotkeys file the game wrote when it quit.
    {
        const std::string keysPath = run.userDir + "/keys.txt";
        std::istringstream in(readFile(keysPath));
        std::string keys, line;
        while (std::getline(in, line))
            if (line.rfind("Quick_Load", 0) != 0) keys += line + "\n";
        keys += "Quick_Load = VK_F9, 0\n";
        std::ofstream(keysPath) << keys;
    }
    for (const char* suffix : {"", ".tiles", ".frame", ".digest", ".draw"}) remove((run.names + suffix).c_str());
    run.game.exited = false;
    openTheMenu(run);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_TRUE(beginTheGame(run, "TrainCoreToggleButton"));
    run.shot("restarted");
    sendKey(run.d, run.w, XK_F9);
    ASSERT_TRUE(waitUntil([&] { return readSceneView(run.names).ticks == saved && trainSeen(run, id, &t); }, 30s,
                          100ms))
        << run.output();
    const SceneView loaded = readSceneView(run.names);
    EXPECT_EQ(loaded.ticks, saved);
    EXPECT_EQ(loaded.paused, 1);
    EXPECT_EQ(t.x, before.x);
    EXPECT_EQ(t.y, before.y);
    EXPECT_EQ(t.vehicles, before.vehicles);
    EXPECT_EQ(t.go, 1u);
    const std::vector<WorldLine> ordersAfter = worldLines(run, "TrainOrder." + std::to_string(id) + ".");
    ASSERT_EQ(ordersAfter.size(), ordersBefore.size());
    for (size_t i = 0; i < ordersAfter.size(); i++)
        for (int k = 0; k < 4; k++) EXPECT_EQ(ordersAfter[i].v[k], ordersBefore[i].v[k]) << "order " << i;
    EXPECT_EQ(stockOf(run, site.mill, ORE), millOre);
    // The same world, bit for bit, in the other process.
    EXPECT_TRUE(waitUntil([&] { return worldDigests(run).count(saved) != 0; }, 10s, 100ms)) << saved;
    EXPECT_FALSE(digest.empty());
    if (worldDigests(run).count(saved)) {
        EXPECT_EQ(worldDigests(run).at(saved), digest);
    }
    rest(run);
    run.waitFrames(6);
    run.shot("loaded");
    // Unpaused, the train runs on. It delivered at the mill's end of the line,
    // where nothing turns it round: when it does not leave by itself, the
    // player clicks it on the map and turns it with its window's button.
    ASSERT_TRUE(run.click("PauseButton"));
    EXPECT_TRUE(waitUntil([&] { return readSceneView(run.names).ticks > saved; }, 15s, 100ms)) << run.output();
    const auto movedOn = [&] {
        return trainSeen(run, id, &t) && (t.x != before.x || t.y != before.y || t.state != before.state);
    };
    if (!waitUntil(movedOn, 20s, 250ms)) {
        sendKey(run.d, run.w, XK_F1);
        run.waitFrames(3);
        for (int attempt = 0; attempt < 4 && !run.listed("TrainWindow"); attempt++) {
            const SceneView v = readSceneView(run.names);
            const SceneTile* at = v.at(before.x, before.y);
            ASSERT_NE(at, nullptr) << "the train is out of view";
            run.clickAt(at->px, at->py);
            run.waitListed("TrainWindow", true, 5);
        }
        ASSERT_TRUE(run.listed("TrainWindow")) << run.output();
        run.shot("train-window");
        ASSERT_TRUE(run.click("TurnButton"));
    }
    EXPECT_TRUE(waitUntil(movedOn, 120s, 250ms)) << describe(trainsSeen(run)) << run.output();
    EXPECT_TRUE(waitUntil([&] { return trainSeen(run, id, &t) && t.x >= 0 && (t.x != before.x || t.y != before.y); },
                          120s, 250ms))
        << "the train did not leave its tile: " << describe(trainsSeen(run));
    run.shot("running-again");

    closeTheRun(run);
}

}  // namespace
