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

#include "CardsPlaySteps.h"
#include "FreightSite.h"
#include "TrainSteps.h"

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

// The straight's tile i as the tiles list shows it, false when out of view.
bool lineTile(const SceneView& v, const FreightSite& s, int i, SceneTile* out) {
    const SceneTile* t = v.at(s.start[0] + s.step[0] * i, s.start[1] + s.step[1] * i);
    if (!t) return false;
    *out = *t;
    return true;
}

std::vector<SceneTile> lineTiles(const SceneView& v, const FreightSite& s, int from, int count) {
    std::vector<SceneTile> out;
    SceneTile t;
    for (int i = from; i < from + count; i++)
        if (lineTile(v, s, i, &t)) out.push_back(t);
    return out;
}

// The point to aim at for a 4 x 4 footprint whose first tile is (x0, y0):
// a quarter of the way from the middle of tile (x0 + 2, y0 + 2) towards that
// of (x0 + 1, y0 + 1), where the footprint centred on the pointer rounds to
// (x0, y0). The game's reading of the tile and the point under the pointer
// decides; near points are tried where it rounds elsewhere.
bool aimAt(PlayedGame& run, int x0, int y0, int* px, int* py, std::string* why) {
    const SceneView v = readSceneView(run.names);
    const SceneTile* a = v.at(x0 + 2, y0 + 2);
    const SceneTile* b = v.at(x0 + 1, y0 + 1);
    if (!a || !b) {
        *why = "the footprint is out of view";
        return false;
    }
    const int cx = a->px + (b->px - a->px) / 4, cy = a->py + (b->py - a->py) / 4;
    for (int k = 0; k < 9; k++) {
        const int x = cx + (k % 3 - 1) * 3, y = cy + (k / 3 - 1) * 3;
        if (!run.clear(x, y)) continue;
        run.moveTo(x, y);
        MapPoint p;
        const auto origin = [](int tile, int frac) { return (tile * 256 + frac - 2 * 256 + 128) >> 8; };
        if (waitUntil([&] { return mapPointer(run, p) && origin(p.x, p.fx) == x0 && origin(p.y, p.fy) == y0; }, 2s,
                      50ms)) {
            *px = x, *py = y;
            return true;
        }
        *why += " (" + std::to_string(x) + "," + std::to_string(y) + ") reads " + std::to_string(p.x) + "+" +
                std::to_string(p.fx) + "," + std::to_string(p.y) + "+" + std::to_string(p.fy) + ";";
    }
    return false;
}

// The camera moved with its keys, as a player pans, until tile (x, y) shows
// near window point (px, py): each key held for a few frames at a time, the
// one that brings the tile nearer kept. False when it did not get there.
bool panTo(PlayedGame& run, int x, int y, int px, int py) {
    const auto error = [&](int* ex, int* ey) {
        const SceneView v = readSceneView(run.names);
        const SceneTile* t = v.at(x, y);
        if (!t) return false;
        *ex = t->px - px, *ey = t->py - py;
        return true;
    };
    int ex = 0, ey = 0;
    for (int step = 0; step < 40 && !run.game.exited; step++) {
        if (!error(&ex, &ey)) return false;
        if (abs(ex) < 60 && abs(ey) < 60) return true;
        // The view follows the key: d shows what lies right, s what lies below.
        const KeySym key = abs(ex) >= abs(ey) ? (ex > 0 ? XK_d : XK_a) : (ey > 0 ? XK_s : XK_w);
        sendKeyEvent(run.d, run.w, key, KeyPress);
        run.waitFrames(4);
        sendKeyEvent(run.d, run.w, key, KeyRelease);
        run.waitFrames(3);
    }
    // The view glides on for a while after a key: it has stopped when the
    // tile stands still over some frames.
    int lx = 1 << 20, ly = 0;
    waitUntil(
        [&] {
            run.waitFrames(6);
            const bool still = error(&ex, &ey) && ex == lx && ey == ly;
            lx = ex, ly = ey;
            return still || run.game.exited;
        },
        15s, 50ms);
    return error(&ex, &ey) && abs(ex) < 100 && abs(ey) < 100;
}

// The pointer on the toolbar's empty stretch right of the pause label, where
// no tool draws and no tooltip opens.
void rest(PlayedGame& run) {
    int r[4];
    const int x = componentRect(run.names, "PauseLabel", r) ? r[0] + r[2] + 24 : run.width / 2;
    run.moveTo(x, 12);
}

// Whether a structure of the names list stands at the 4 x 4 footprint.
bool standsAt(const PlayedGame& run, int x0, int y0) {
    for (const WorldLine& l : worldLines(run, "World."))
        if (l.v[0] == x0 && l.v[1] == y0 && l.v[2] == 4 && l.v[3] == 4) return true;
    return false;
}

// An industry's stock of the resource by its names line, 0 without one.
int stockOf(const PlayedGame& run, const int at[2], int resource) {
    const std::string name =
        "IndustryStock." + std::to_string(at[0]) + "." + std::to_string(at[1]) + "." + std::to_string(resource);
    for (const WorldLine& l : worldLines(run, name))
        if (l.name == name) return l.v[0];
    return 0;
}

// An Any Industry card of the hand (the last) made the named industry's card
// in its selection window, then taken (its build tool current) and placed
// with its footprint at (x0, y0).
void makeAndPlace(PlayedGame& run, const char* title, const int at[2]) {
    using cardsplay::hand;
    const size_t cards = hand(run).size();
    cardsplay::chooseInLast(run, title);
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(cardsplay::useLast(run)) << "the new card was not taken";
    std::string why;
    int x = 0, y = 0;
    ASSERT_TRUE(aimAt(run, at[0], at[1], &x, &y, &why)) << title << ":" << why;
    run.waitFrames(4);
    run.shot(std::string("preview-") + title);
    for (int attempt = 0; attempt < 3 && !standsAt(run, at[0], at[1]); attempt++) {
        run.clickAt(x, y);
        waitUntil([&] { return standsAt(run, at[0], at[1]) || run.listed("ErrorMessagePopup"); }, 10s, 100ms);
        if (run.listed("ErrorMessagePopup")) break;
    }
    ASSERT_TRUE(standsAt(run, at[0], at[1])) << title << " not built at " << at[0] << "," << at[1] << "\n"
                                             << run.output();
    EXPECT_TRUE(waitUntil([&] { return hand(run).size() == cards - 1; }, 10s, 200ms)) << hand(run).size() << " cards";
}

TEST(NewGame, AFirstGameOfFreightFromTheMenuToItsQuickSaveLoadedAgain) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
    PlayedGame run;
    const std::string user = prepareRun(run, "freightrun");
    FreightSite site;
    std::string why;
    ASSERT_TRUE(makeTheGame(run, &site, &why)) << "the game was not made: " << why;
    const PrivateDisplay display;
    ASSERT_GT(display.pid, 0) << "Xvfb did not start";
    openTheMenu(run, user);
    if (testing::Test::HasFatalFailure()) {
        if (run.game.pid > 0) run.game.finish(0);
        return;
    }
    const auto end = [&] {
        sendClose(run.d, run.w);
        run.game.finish(60);
    };

    // ---- Load Game: the new game picked and loaded, the view zoomed out ----
    ASSERT_TRUE(run.press("mmLoad", SAVE)) << run.output();
    ASSERT_TRUE(run.press(SAVE, "lmLoad"));
    ASSERT_TRUE(run.press("lmLoad", "TrainCoreToggleButton")) << run.output();
    ASSERT_TRUE(waitUntil([&] { return readSceneView(run.names).read; }, 30s, 100ms)) << run.output();
    sendKey(run.d, run.w, XK_F1);  // whatever windows the load brought
    run.waitFrames(3);
    size_t shown = 0;
    for (int notch = 0; notch < 12 && (shown = readSceneView(run.names).tiles.size()) < 2500; notch++) {
        sendWheel(run.d, run.w, run.width * 3 / 4, run.height / 2, 1);
        waitUntil([&] { return readSceneView(run.names).tiles.size() != shown; }, 3s, 100ms);
    }
    ASSERT_GE(shown, 2500u) << "zoomed out only to " << shown << " tiles";
    // The site's middle right of the middle of the window, clear of where
    // the hand's window stands (bottom left).
    {
        const int mx = (site.core[0] + site.mill[0] + 4) / 2, my = (site.core[1] + site.mill[1] + 4) / 2;
        EXPECT_TRUE(panTo(run, mx, my, run.width * 2 / 3, run.height / 2)) << "the camera did not get there";
    }
    rest(run);
    run.shot("start");

    // ---- the Train Core at the straight's end ----
    sendKey(run.d, run.w, XK_F1);
    ASSERT_TRUE(run.waitFrames()) << run.output();
    ASSERT_TRUE(run.press("TrainCoreToggleButton", "CoreBuildToggleButton")) << run.output();
    if (!run.waitListed("CorePlacementWindow", true, 5)) {
        ASSERT_TRUE(run.press("CoreBuildToggleButton", "CorePlacementWindow")) << run.output();
    }
    ASSERT_TRUE(run.waitFrames()) << run.output();
    {
        int x = 0, y = 0;
        ASSERT_TRUE(aimAt(run, site.core[0], site.core[1], &x, &y, &why)) << "the core:" << why;
        run.waitFrames(4);
        run.shot("core-preview");
        run.clickAt(x, y);
        waitUntil([&] { return standsAt(run, site.core[0], site.core[1]) || run.listed("YesButton"); }, 10s, 100ms);
        if (run.listed("YesButton")) {
            run.shot("core-confirm");
            run.click("YesButton");
        }
        ASSERT_TRUE(waitUntil([&] { return standsAt(run, site.core[0], site.core[1]); }, 10s, 100ms))
            << readFile(run.names) << run.output();
        EXPECT_TRUE(run.waitListed("CorePlacementWindow", false)) << run.output();
    }
    int core[4];
    ASSERT_TRUE(coreRect(run, core));
    EXPECT_EQ(core[0], site.core[0]);
    EXPECT_EQ(core[1], site.core[1]);
    rest(run);
    run.shot("core");

    // ---- the mine and the mill from two Any Industry cards ----
    for (int attempt = 0; attempt < 4 && run.listed("EventCardsWindow"); attempt++) {
        sendKey(run.d, run.w, XK_7);
        run.waitListed("EventCardsWindow", false, 10);
    }
    ASSERT_FALSE(run.listed("EventCardsWindow"));
    sendKey(run.d, run.w, XK_F1);
    ASSERT_TRUE(run.waitListed("TrainCoreWindow", false)) << run.output();
    ASSERT_TRUE(run.press("CardsToggleButton", "CardsFan")) << run.output();
    ASSERT_TRUE(waitUntil([&] { return cardsplay::hand(run).size() == 3; }, 30s, 200ms))
        << cardsplay::hand(run).size() << " cards";
    makeAndPlace(run, "Ore_Mine", site.mine);
    if (testing::Test::HasFatalFailure()) return end();
    rest(run);
    run.shot("mine");
    makeAndPlace(run, "Steel_Mill", site.mill);
    if (testing::Test::HasFatalFailure()) return end();
    rest(run);
    run.shot("mill");
    sendKey(run.d, run.w, XK_F1);
    ASSERT_TRUE(run.waitListed("CardsWindow", false)) << run.output();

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
    if (testing::Test::HasFatalFailure()) return end();
    const int engine = coreListEngineType();
    openFromTheCoreList(run, coreRowOf(run, engine), engine);
    if (testing::Test::HasFatalFailure()) return end();
    ASSERT_EQ(trainsSeen(run).size(), 1u) << describe(trainsSeen(run));
    const unsigned id = trainsSeen(run)[0].id;
    EXPECT_TRUE(clickComponent(run.d, run.w, run.game, run.names, "TrainCoreToggleButton", 30,
                               [&] { return !run.listed("TrainCoreWindow"); }));
    ASSERT_TRUE(run.press("OrdersButton", "TrainOrdersWindow")) << run.output();
    TrainSeen t;
    // A platform tile clear of the windows with room above or below it.
    const auto platformTile = [&](int from, int dy) {
        const SceneView v = readSceneView(run.names);
        for (const SceneTile& p : lineTiles(v, site, from, 4))
            if (run.clear(p.px, p.py) && !underAWindow(run, p.px, p.py + dy) && p.py + dy > 48 &&
                p.py + dy < run.height - 48)
                return p;
        return SceneTile{};
    };
    const SceneTile load = platformTile(site.mineStation, -30);
    ASSERT_FALSE(load.kind.empty()) << "the mine's station is under the windows";
    run.dragHeld(load.px, load.py, load.px, load.py - 30);
    run.shot("drag-load");
    run.release(load.px, load.py - 30);
    EXPECT_TRUE(waitUntil([&] { return trainSeen(run, id, &t) && t.orders == 1; }, 10s, 100ms))
        << describe(trainsSeen(run)) << run.output();
    EXPECT_FALSE(run.listed("ErrorMessagePopup")) << "the load was refused: the station joined no industry";
    const SceneTile unload = platformTile(site.millStation, 30);
    ASSERT_FALSE(unload.kind.empty()) << "the mill's station is under the windows";
    run.dragHeld(unload.px, unload.py, unload.px, unload.py + 30);
    run.shot("drag-unload");
    run.release(unload.px, unload.py + 30);
    EXPECT_TRUE(waitUntil([&] { return trainSeen(run, id, &t) && t.orders == 2; }, 10s, 100ms))
        << describe(trainsSeen(run)) << run.output();
    const std::vector<WorldLine> orders = worldLines(run, "TrainOrder." + std::to_string(id) + ".");
    ASSERT_EQ(orders.size(), 2u) << readFile(run.names);
    EXPECT_EQ(orders[0].v[2], 1) << "not a load order";
    EXPECT_EQ(orders[1].v[2], 2) << "not an unload order";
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
    ASSERT_TRUE(run.press("ReturnToMainMenuButton", "ConfirmQuitYes")) << run.output();
    ASSERT_TRUE(run.press("ConfirmQuitYes", "mmQuit")) << run.output();
    run.shot("menu");
    ASSERT_TRUE(clickComponent(run.d, run.w, run.game, run.names, "mmQuit", 30, [&] { return run.game.reap(0); }));
    run.game.finish(60);
    XCloseDisplay(run.d);
    run.d = nullptr;
    const std::string first = run.output();
    EXPECT_EQ(run.game.exitStatus(), 0) << first;
    EXPECT_EQ(first.find("Scene processing failure"), std::string::npos) << first;
    EXPECT_EQ(first.find(" after call to "), std::string::npos) << "an OpenGL error\n" << first;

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
    for (const char* suffix : {"", ".tiles", ".frame", ".digest"}) remove((run.names + suffix).c_str());
    run.game.exited = false;
    openTheMenu(run, user);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    {
        Shot shot;
        ASSERT_TRUE(run.press("mmStartGame", "TrainCoreToggleButton")) << run.output();
        ASSERT_TRUE(waitForPicture(run.d, run.w, run.game, shot, showsTheGameScreen, 120)) << run.output();
    }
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

    end();
    XCloseDisplay(run.d);  // before its server goes
    run.d = nullptr;
    const std::string all = run.output();
    EXPECT_EQ(run.game.exitStatus(), 0) << all;
    EXPECT_EQ(all.find("Scene processing failure"), std::string::npos) << all;
    EXPECT_EQ(all.find(" after call to "), std::string::npos) << "an OpenGL error\n" << all;
    removeTree(run.userDir);
}

}  // namespace
