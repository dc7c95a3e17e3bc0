// Trains run by hand in the real executable: in a started game whose Train
// Core stands, the player builds an engine with three wagons in the core
// window and drags the last wagon below it (a second train), lays a
// straight of track out of a gate of the core and builds a station over
// its end with the Railroad Construction window, and a second station
// beside the core that joins the core's industry, opens the engine's train
// window from the core's list and, in its shunting panel, picks the other
// train in the list and sends the engine's wagons over with "Go (asap)".
// The orders panel opens with its Go to tool on (the button pressed; a click
// ends the tool, another starts it); a click on the station adds "Go to"
// it, a drag up from it is refused (a station of no industry loads
// nothing), a drag down from the core adds an unload order there and a drag
// up from the station beside the core a load order. The icon editor sets
// the three letters in turn and a fourth click the first again; the other
// train copies the orders with Copy From and a click on the engine in the
// list; Go starts the engine, which leaves the core and reaches the
// station. Trains are read from the names list's train lines; each step's
// picture is kept beside this program.
#include <gtest/gtest.h>

#include <lodepng.h>

#include <algorithm>
#include <vector>

#include "RailBuilderSteps.h"
#include "TrainSteps.h"

namespace {

using namespace gameprocess;

// Pixels of the train windows' button face when pressed (0xEEEEEE, the
// grey style's "on" face) and when not (0xAAAAAA) inside the rectangle.
struct Faces {
    int on = 0, off = 0;
};
Faces facesIn(const Shot& s, const int r[4]) {
    Faces f;
    for (int y = r[1] + 2; y < r[1] + r[3] - 2 && y < s.height; y++)
        for (int x = r[0] + 2; x < r[0] + r[2] - 2 && x < s.width; x++) {
            f.on += near(s.at(x, y), 0xEEEEEE, 4);
            f.off += near(s.at(x, y), 0xAAAAAA, 4);
        }
    return f;
}

Shot look(PlayedGame& run) {
    run.waitFrames(3);
    XRaiseWindow(run.d, run.w);
    XSync(run.d, False);
    return grab(run.d, run.w);
}

// A press on the named button that shows in its face: pressed (on) or not.
bool pressedLook(PlayedGame& run, const char* name, bool on) {
    int r[4];
    if (!componentRect(run.names, name, r)) return false;
    return waitUntil(
        [&] {
            const Faces f = facesIn(look(run), r);
            return on ? f.on > f.off * 2 : f.off > f.on * 2;
        },
        5s, 100ms);
}

// How many of the lanes out of a core placed at t (its footprint around the
// tile) run ten tiles over ground track may take, the last four at one
// height: the sites the run lays its line and station from.
int straightsOut(const SceneView& v, const SceneTile& t) {
    int n = 0;
    for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
        for (int lane = -1; lane <= 1; lane++) {
            bool ok = true;
            const SceneTile* last = nullptr;
            for (int i = 3; i < 13 && ok; i++) {
                const SceneTile* s = v.at(t.x + dx * i + dy * lane, t.y + dy * i + dx * lane);
                ok = trackGround(s, v.sea);
                if (ok && i >= 9) ok = s->low == s->high && (!last || (s->low == last->low));
                if (i >= 9) last = s;
            }
            n += ok;
        }
    return n;
}

TEST(NewGame, ThePlayerRunsATrainByOrdersGivenOnTheMap) {
    PlayedGame run;
    // A known map: a generated one can leave the core no straight line out
    // of its gates in view.
    startACustomGame(run, "trainrun", 0x5EED0001ull);
    if (testing::Test::HasFatalFailure()) {
        if (run.game.pid > 0) run.game.finish(0);
        return;
    }
    placeTheCore(run, straightsOut);
    if (testing::Test::HasFatalFailure()) return run.stop();

    // ---- two trains: an engine with three wagons, the last dragged below ----
    buildVehicles(run, {"RVT_MAMUT", "RVT_FLATCAR", "RVT_FLATCAR", "RVT_FLATCAR"});
    if (testing::Test::HasFatalFailure()) return run.stop();
    const int engine = coreListEngineType(), wagon = coreListWagonType();
    {
        int x, y, list[4];
        ASSERT_TRUE(coreListPoint(run, 0, engine, &x, &y));
        ASSERT_TRUE(componentRect(run.names, "TrainList", list));
        const int last = x - coreListVehicleWidth(engine) / 2 + coreListVehicleWidth(engine) +
                         coreListVehicleWidth(wagon) * 5 / 2;
        const int below = list[1] + coreListRowHeight() * (int)coreRowsSeen(run).size() + coreListRowHeight() / 2;
        sendDrag(run.d, run.w, last, y, last, below);
    }
    const auto split = [&] { return coreRowOf(run, engine) >= 0 && coreRowOf(run, wagon) >= 0; };
    ASSERT_TRUE(waitUntil(split, 10s, 100ms)) << describe(trainsSeen(run));
    run.shot("two-trains");
    ASSERT_EQ(trainsSeen(run).size(), 2u) << describe(trainsSeen(run));
    TrainSeen ore, other;
    for (const TrainSeen& t : trainsSeen(run)) (t.vehicles == 3 ? ore : other) = t;
    EXPECT_EQ(ore.vehicles, 3u) << describe(trainsSeen(run));
    EXPECT_EQ(other.vehicles, 1u) << describe(trainsSeen(run));
    EXPECT_EQ(ore.x, -1) << "in the core";
    sendKey(run.d, run.w, XK_F1);  // the windows out of the way of the map
    EXPECT_TRUE(run.waitListed("TrainCoreWindow", false)) << run.output();

    // ---- track out of the core and a station over its end ----
    // The core may stand at the view's edge: a Ctrl-click on its toolbar
    // button brings the camera over it, so its lines show on every side.
    {
        int core[4];
        ASSERT_TRUE(coreRect(run, core)) << run.output();
        const auto centred = [&] {
            const SceneView v = readSceneView(run.names);
            const SceneTile* t = v.at(core[0] + core[2] / 2, core[1] + core[3] / 2);
            return t && std::abs(t->px - run.width / 2) < run.width / 5 &&
                   std::abs(t->py - run.height / 2) < run.height / 5;
        };
        for (int tries = 0; tries < 3 && !centred(); tries++) {
            sendKeyEvent(run.d, run.w, XK_Control_L, KeyPress);
            run.waitFrames(2);
            run.click("TrainCoreToggleButton");
            run.waitFrames(2);
            sendKeyEvent(run.d, run.w, XK_Control_L, KeyRelease);
            waitUntil(centred, 5s, 100ms);
        }
        EXPECT_TRUE(centred()) << "the camera did not come over the core";
        EXPECT_FALSE(run.listed("TrainCoreWindow")) << "a Ctrl-click opens no window";
        run.moveTo(run.width / 2, 10);
        run.waitFrames(4);
    }
    // The game has the last word on the ground: a line whose track or
    // station it refuses gives way to the next.
    const std::vector<TrackLine> lines = linesFromTheCore(run, 16);
    std::vector<SceneTile> line;
    for (size_t i = 0; i < lines.size() && i < 4 && line.empty(); i++) {
        const std::vector<SceneTile>& tiles = lines[i].tiles;
        if (!layTrack(run, tiles)) continue;
        run.shot("track");
        if (buildStation(run, std::vector<SceneTile>(tiles.end() - 4, tiles.end()), lines[i].alongY)) line = tiles;
    }
    if (line.empty()) {
        run.shot("no-line");
        ADD_FAILURE() << lines.size() << " straights out of the core's gates, none taken";
        return run.stop();
    }
    run.moveTo(run.width / 2, 10);
    run.shot("station");
    // That station stands too far from the core to join its industry: no
    // cargo can be loaded there. A second one beside the core joins it and
    // takes its name.
    int core[4];
    ASSERT_TRUE(coreRect(run, core));
    Platform beside;
    {
        const std::vector<Platform> platforms = platformsBesideTheCore(run, line);
        const auto joined = [&](const Platform& p) {
            const SceneTile& a = p.tiles.front();
            for (const WorldLine& l : worldLines(run, "World.Train_Core_"))
                if (l.v[0] == std::min(a.x, p.tiles.back().x) && l.v[1] == std::min(a.y, p.tiles.back().y) &&
                    l.v[2] == (p.alongY ? 1 : 4) && l.v[3] == (p.alongY ? 4 : 1))
                    return true;
            return false;
        };
        for (size_t i = 0; i < platforms.size() && i < 6 && beside.tiles.empty(); i++)
            if (buildStation(run, platforms[i].tiles, platforms[i].alongY) &&
                waitUntil([&] { return joined(platforms[i]); }, 5s, 100ms))
                beside = platforms[i];
        ASSERT_FALSE(beside.tiles.empty()) << platforms.size() << " platforms beside the core, none joined to it\n"
                                           << readFile(run.names);
    }
    run.moveTo(run.width / 2, 10);
    run.shot("station-beside-the-core");
    sendKey(run.d, run.w, XK_F1);
    EXPECT_TRUE(run.waitListed("railConstructionWindow", false)) << run.output();

    // ---- the shunting panel: the engine train's wagons to the other ----
    openFromTheCoreList(run, coreRowOf(run, engine), engine);
    if (testing::Test::HasFatalFailure()) return run.stop();
    run.shot("train-window");
    ASSERT_TRUE(run.press("ShuntButton", "ShuntWindow")) << run.output();
    // The panel marks the carriages and starts its tool on picking the
    // other train: a click on it in the core's list.
    {
        int x, y;
        ASSERT_TRUE(coreListPoint(run, coreRowOf(run, wagon), wagon, &x, &y));
        ASSERT_FALSE(underAWindow(run, x, y)) << "the other train's row is under a window";
        run.clickAt(x, y);
    }
    run.moveTo(run.width / 2, 10);
    run.shot("shunt-picked");
    TrainSeen t;
    ASSERT_TRUE(run.clickUntil("SHUNT_PLAN_IMMEDIATELY", [&] { return !run.listed("ShuntWindow"); }))
        << "the panel stays: " << run.output();
    const bool shunted = waitUntil(
        [&] {
            TrainSeen a, b;
            return trainSeen(run, ore.id, &a) && trainSeen(run, other.id, &b) && a.vehicles == 1 && b.vehicles == 3;
        },
        30s, 200ms);
    EXPECT_TRUE(shunted) << describe(trainsSeen(run)) << run.output();
    run.shot("shunted");

    // ---- orders by the Go to tool on the map ----
    // The core window goes with its toolbar button: it may cover the core.
    EXPECT_TRUE(run.clickUntil("TrainCoreToggleButton", [&] { return !run.listed("TrainCoreWindow"); }));
    ASSERT_TRUE(run.press("OrdersButton", "TrainOrdersWindow")) << run.output();
    // A train without orders opens its panel with the Go to tool on: the
    // button shows pressed, and a click on it ends the tool (a second starts it).
    EXPECT_TRUE(pressedLook(run, "GoToButton", true)) << "the Go To button is not pressed";
    run.shot("orders-panel");
    ASSERT_TRUE(run.click("GoToButton"));
    EXPECT_TRUE(pressedLook(run, "GoToButton", false)) << "the click did not end the tool";
    ASSERT_TRUE(run.click("GoToButton"));
    EXPECT_TRUE(pressedLook(run, "GoToButton", true)) << "the click did not start the tool";
    // The core window and the panels may lie over the map's tiles now.
    const SceneView v = readSceneView(run.names);
    const SceneTile* target = nullptr;
    for (auto it = line.rbegin(); it != line.rend() && !target; ++it)
        if (const SceneTile* s = v.at(it->x, it->y); isStation(s) && run.clear(s->px, s->py)) target = s;
    ASSERT_NE(target, nullptr) << "the station is under the windows";
    const SceneTile station = *target;
    // A click on the station: "Go to" it.
    run.clickAt(station.px, station.py);
    EXPECT_TRUE(waitUntil([&] { return trainSeen(run, ore.id, &t) && t.orders == 1; }, 10s, 100ms))
        << describe(trainsSeen(run)) << run.output();
    EXPECT_FALSE(run.listed("TrainStationWindow")) << "the click went to the station, not the tool";
    // A drag up from it: load there, which a station of no industry refuses
    // with the reason, and the orders stay as they were.
    run.dragHeld(station.px, station.py, station.px, station.py - 30);
    run.release(station.px, station.py - 30);
    EXPECT_TRUE(run.waitListed("ErrorMessagePopup", true)) << "no refusal of a load at the lone station";
    run.shot("load-refused");
    {
        // The popup goes with a press on the train window's title, where a
        // press does nothing else.
        int r[4];
        ASSERT_TRUE(componentRect(run.names, "TrainWindow", r));
        for (int attempt = 0; attempt < 3 && run.listed("ErrorMessagePopup"); attempt++) {
            run.clickAt(r[0] + r[2] / 2, r[1] + 5);
            run.waitFrames(3);
        }
        EXPECT_FALSE(run.listed("ErrorMessagePopup"));
    }
    EXPECT_TRUE(trainSeen(run, ore.id, &t) && t.orders == 1) << describe(trainsSeen(run));
    // A drag down from a tile of the core: unload there.
    const SceneTile* coreTile = nullptr;
    for (int dy = 0; dy < 4 && !coreTile; dy++)
        for (int dx = 0; dx < 4 && !coreTile; dx++)
            if (const SceneTile* c = v.at(core[0] + dx, core[1] + dy);
                c && run.clear(c->px, c->py) && !underAWindow(run, c->px, c->py + 30))
                coreTile = c;
    ASSERT_NE(coreTile, nullptr) << "the core is under the windows";
    run.dragHeld(coreTile->px, coreTile->py, coreTile->px, coreTile->py + 30);
    run.shot("drag-unload");
    run.release(coreTile->px, coreTile->py + 30);
    EXPECT_TRUE(waitUntil([&] { return trainSeen(run, ore.id, &t) && t.orders == 2; }, 10s, 100ms))
        << describe(trainsSeen(run)) << run.output();
    // A drag up from the station beside the core: load there.
    const SceneTile* besideTile = nullptr;
    for (const SceneTile& b : beside.tiles)
        if (const SceneTile* s = v.at(b.x, b.y);
            !besideTile && s && run.clear(s->px, s->py) && !underAWindow(run, s->px, s->py - 30) && s->py - 30 > 48)
            besideTile = s;
    ASSERT_NE(besideTile, nullptr) << "the station beside the core is under the windows";
    run.dragHeld(besideTile->px, besideTile->py, besideTile->px, besideTile->py - 30);
    run.shot("drag-load");
    run.release(besideTile->px, besideTile->py - 30);
    EXPECT_TRUE(waitUntil([&] { return trainSeen(run, ore.id, &t) && t.orders == 3; }, 10s, 100ms))
        << describe(trainsSeen(run)) << run.output();
    EXPECT_FALSE(run.listed("ErrorMessagePopup")) << "the load was refused";
    // Each order as the tool gave it: its target's first tile and loading
    // mode (0 go to, 1 load, 2 unload).
    {
        const int bx = std::min(beside.tiles.front().x, beside.tiles.back().x),
                  by = std::min(beside.tiles.front().y, beside.tiles.back().y);
        int sx = station.x, sy = station.y;
        for (const WorldLine& l : worldLines(run, "World."))
            if (station.x >= l.v[0] && station.x < l.v[0] + l.v[2] && station.y >= l.v[1] && station.y < l.v[1] + l.v[3])
                sx = l.v[0], sy = l.v[1];
        const int expected[3][3] = {{sx, sy, 0}, {core[0], core[1], 2}, {bx, by, 1}};
        const std::vector<WorldLine> orders = worldLines(run, "TrainOrder." + std::to_string(ore.id) + ".");
        ASSERT_EQ(orders.size(), 3u) << readFile(run.names);
        for (int i = 0; i < 3; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(orders[i].v[0], expected[i][0]);
            EXPECT_EQ(orders[i].v[1], expected[i][1]);
            EXPECT_EQ(orders[i].v[2], expected[i][2]);
            EXPECT_EQ(orders[i].v[3], 0) << "no auto-stop";
        }
    }
    run.moveTo(run.width / 2, 10);
    run.shot("orders");

    // ---- the icon editor: three clicks set the letters in turn, a fourth the first again ----
    ASSERT_TRUE(run.press("IconEditButton", "TrainIconWindow")) << run.output();
    {
        int grid[4];
        ASSERT_TRUE(waitUntil([&] { return componentRect(run.names, "IconGrid", grid); }, 10s, 100ms));
        const int cw = grid[2] / 8, ch = grid[3] / 8;
        const auto glyph = [&](int i) { run.clickAt(grid[0] + cw * (i % 8) + cw / 2, grid[1] + ch * (i / 8) + ch / 2); };
        struct Step {
            int glyph;
            unsigned icons[3];
        } steps[] = {{10, {10, 64, 64}}, {11, {10, 11, 64}}, {12, {10, 11, 12}}, {20, {20, 11, 12}}};
        trainSeen(run, ore.id, &t);
        const unsigned before[3] = {t.icons[0], t.icons[1], t.icons[2]};
        for (Step& s : steps)
            for (int k = 0; k < 3; k++)
                if (s.icons[k] == 64) s.icons[k] = before[k];  // not set yet
        for (const Step& s : steps) {
            glyph(s.glyph);
            EXPECT_TRUE(waitUntil(
                [&] {
                    return trainSeen(run, ore.id, &t) && t.icons[0] == s.icons[0] && t.icons[1] == s.icons[1] &&
                           t.icons[2] == s.icons[2];
                },
                10s, 100ms))
                << "after glyph " << s.glyph << ": " << t.icons[0] << " " << t.icons[1] << " " << t.icons[2];
        }
    }
    run.moveTo(run.width / 2, 10);
    run.shot("icons");
    ASSERT_TRUE(run.press("IconEditButton", "TrainWindow"));
    EXPECT_TRUE(run.waitListed("TrainIconWindow", false)) << run.output();

    // ---- the other train copies the orders: Copy From, then a click on the first in the list ----
    sendKey(run.d, run.w, XK_F1);
    ASSERT_TRUE(run.waitListed("TrainWindow", false)) << run.output();
    openFromTheCoreList(run, coreRowOf(run, wagon), wagon);
    if (testing::Test::HasFatalFailure()) return run.stop();
    ASSERT_TRUE(run.press("OrdersButton", "TrainOrdersWindow")) << run.output();
    ASSERT_TRUE(run.click("CopyButton"));
    EXPECT_TRUE(pressedLook(run, "CopyButton", true)) << "the Copy From tool did not start";
    {
        int x, y;
        ASSERT_TRUE(coreListPoint(run, coreRowOf(run, engine), engine, &x, &y));
        ASSERT_FALSE(underAWindow(run, x, y)) << "the engine's row is under a window";
        run.clickAt(x, y);
    }
    EXPECT_TRUE(waitUntil([&] { return trainSeen(run, other.id, &t) && t.orders == 3; }, 10s, 100ms))
        << describe(trainsSeen(run)) << run.output();
    run.moveTo(run.width / 2, 10);
    run.shot("copied");

    // ---- Go: the train leaves the core and reaches the station ----
    sendKey(run.d, run.w, XK_F1);
    ASSERT_TRUE(run.waitListed("TrainWindow", false)) << run.output();
    openFromTheCoreList(run, coreRowOf(run, engine), engine);
    if (testing::Test::HasFatalFailure()) return run.stop();
    ASSERT_TRUE(run.click("GoButton"));
    EXPECT_TRUE(waitUntil([&] { return trainSeen(run, ore.id, &t) && t.go == 1; }, 10s, 100ms))
        << describe(trainsSeen(run));
    const bool left = waitUntil([&] { return trainSeen(run, ore.id, &t) && t.x >= 0; }, 60s, 200ms);
    EXPECT_TRUE(left) << describe(trainsSeen(run)) << run.output();
    run.shot("leaving");
    const SceneView now = readSceneView(run.names);
    const auto onThePlatform = [&] {
        for (const SceneTile& s : line)
            if (s.x == t.x && s.y == t.y) return isStation(now.at(s.x, s.y));
        return false;
    };
    const bool arrived = waitUntil([&] { return trainSeen(run, ore.id, &t) && onThePlatform(); }, 90s, 200ms);
    EXPECT_TRUE(arrived) << describe(trainsSeen(run)) << run.output();
    run.shot("at-the-station");

    closeTheRun(run);
}

}  // namespace
