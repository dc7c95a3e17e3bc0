// A new game begun by the player, by mouse and keyboard: from the menu's
// Start Game the Train Core toolbar button opens the core window with its
// placement tool; the tool's preview is red over a sloped site and a click
// there is refused; the core goes on a level open site the tiles list
// shows, where the preview is blue (the contracts or bonus question
// answered Yes); the Build button opens Build Trains, an engine and two
// wagons are chosen and built, and the train stands in the core window's
// list; a wagon dragged below it becomes a train of its own. The
// Landscaper raises a corner beside the core and lowers it again, and the
// storage tool places a storage building at the nearest place out from the
// core where its square turns blue (a storage building keeps the
// industries' distance). Tiles are found through the names list's world
// lines (the tile under the pointer, the structures' footprints, the core's
// rows), its tiles list and the tools' preview colours; each step's picture
// is kept beside this program.
#include <gtest/gtest.h>

#include <lodepng.h>

#include <math.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "CoreListLayout.h"

#include "PlayedGame.h"

namespace {

using namespace gameprocess;
using testdir::appFolder;
using testdir::selfDir;

struct Line {
    std::string name;
    int v[4];
};

std::vector<Line> lines(const std::string& path) {
    std::istringstream list(readFile(path));
    std::vector<Line> out;
    Line l;
    while (list >> l.name >> l.v[0] >> l.v[1] >> l.v[2] >> l.v[3]) out.push_back(l);
    return out;
}

struct CoreRun : PlayedGame {
    bool listed(const std::string& name, int r[4] = nullptr) const {
        int s[4];
        return componentRect(names, name, r ? r : s);
    }
    Shot shot(const std::string& name) const {
        settle(d, w, 10, 300ms);  // a frame or two after the last input
        XRaiseWindow(d, w);
        XSync(d, False);
        const Shot s = grab(d, w);
        const std::string path = selfDir() + "/core-" + name + ".png";
        EXPECT_EQ(lodepng_encode24_file(path.c_str(), s.rgb.data(), s.width, s.height), 0u) << path;
        return s;
    }
    // The point of the map under the pointer (tiles), once the game has seen
    // the pointer's move: the list changed from what it said before the
    // move (any move of a pixel changes the point's fraction), then two
    // looks a moment apart agree.
    bool pointerTile(const int before[4], double* x, double* y) {
        int r[4], last[4] = {INT32_MIN, 0, 0, 0};
        bool seen = false;
        const auto start = std::chrono::steady_clock::now();
        waitUntil(
            [&] {
                if (game.reap(0)) return true;
                if (!componentRect(names, "MapPointer", r)) return false;
                const bool moved = memcmp(r, before, sizeof r) != 0 || std::chrono::steady_clock::now() - start > 1500ms;
                seen = moved && memcmp(r, last, sizeof r) == 0;
                memcpy(last, r, sizeof r);
                return seen;
            },
            5s, 100ms);
        if (!seen) return false;
        *x = r[0] + (r[2] + 0.5) / 256.0;
        *y = r[1] + (r[3] + 0.5) / 256.0;
        return true;
    }
    bool probe(int sx, int sy, double* x, double* y) {
        int before[4] = {INT32_MIN, 0, 0, 0};
        componentRect(names, "MapPointer", before);
        XWarpPointer(d, 0, w, 0, 0, 0, 0, sx, sy);
        XSync(d, False);
        return pointerTile(before, x, y);
    }
    // The window point over the middle of tile (tx, ty): the pointer moves,
    // the game says which point of the map is under it, and the pointer is
    // moved by what two small moves beside it teach until it is on the tile.
    bool aimAt(int tx, int ty, int* sx, int* sy) {
        const double gx = tx + 0.5, gy = ty + 0.5;
        int px = width / 2, py = height / 2;
        for (int step = 0; step < 12; step++) {
            double x, y, ax, ay, bx, by;
            if (!probe(px, py, &x, &y)) return false;
            if ((int)floor(x) == tx && (int)floor(y) == ty && fabs(x - gx) < 0.35 && fabs(y - gy) < 0.35) {
                *sx = px, *sy = py;
                // A tile at the window's edge is not one the player would aim at.
                return px >= 20 && py >= 20 && px < width - 20 && py < height - 20;
            }
            const int hx = px + 12 < width - 2 ? 12 : -12, hy = py + 12 < height - 2 ? 12 : -12;
            if (!probe(px + hx, py, &ax, &ay) || !probe(px, py + hy, &bx, &by)) return false;
            // Map units a pixel along each window axis.
            const double j[2][2] = {{(ax - x) / hx, (bx - x) / hy}, {(ay - y) / hx, (by - y) / hy}};
            const double det = j[0][0] * j[1][1] - j[0][1] * j[1][0];
            if (fabs(det) < 1e-9) return false;
            double dx = (j[1][1] * (gx - x) - j[0][1] * (gy - y)) / det;
            double dy = (-j[1][0] * (gx - x) + j[0][0] * (gy - y)) / det;
            dx = std::clamp(dx, -400.0, 400.0), dy = std::clamp(dy, -300.0, 300.0);
            px = std::clamp(px + (int)lround(dx), 2, width - 3);
            py = std::clamp(py + (int)lround(dy), 2, height - 3);
        }
        return false;
    }
    // Whether a window, the toolbar or the status bar covers the point.
    bool covered(int x, int y) const {
        int bar[4];
        if (componentRect(names, "Toolbar", bar) && y < bar[1] + bar[3] + 4) return true;
        if (componentRect(names, "StatusBar", bar) && y > bar[1] - 4) return true;
        for (const Line& l : lines(names)) {
            const std::string& n = l.name;
            if (n.size() < 6 || n.compare(n.size() - 6, 6, "Window") != 0) continue;
            if (x >= l.v[0] - 4 && x < l.v[0] + l.v[2] + 4 && y >= l.v[1] - 4 && y < l.v[1] + l.v[3] + 4) return true;
        }
        return false;
    }
    // The footprint of the first structure whose name starts with prefix.
    bool structure(const std::string& prefix, int r[4]) const {
        for (const Line& l : lines(names))
            if (l.name.rfind(prefix, 0) == 0) {
                memcpy(r, l.v, sizeof l.v);
                return true;
            }
        return false;
    }
    size_t structures() const {
        size_t n = 0;
        for (const Line& l : lines(names)) n += l.name.rfind("World.", 0) == 0;
        return n;
    }
    // The core's rows: the vehicle count of each.
    std::vector<int> coreRows() const {
        std::vector<int> rows;
        int r[4];
        for (int i = 0; componentRect(names, "TrainCoreRow" + std::to_string(i), r); i++) rows.push_back(r[0]);
        return rows;
    }
    bool corners(int c[4]) const { return componentRect(names, "MapPointerCorners", c); }
};

// The placement preview around the pointer: pixels of the blue the tool
// paints where it would build and of its red where it would not.
struct Verdict {
    size_t blue = 0, red = 0;
};

Verdict footprintVerdict(const Shot& s, int cx, int cy, int reach = 120) {
    Verdict v;
    for (int y = std::max(0, cy - reach * 3 / 4); y < std::min(s.height, cy + reach * 3 / 4); y++)
        for (int x = std::max(0, cx - reach); x < std::min(s.width, cx + reach); x++) {
            const uint32_t p = s.at(x, y);
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            v.blue += b > r + 120 && b > g + 120;  // not the sea's lighter blue
            v.red += r > g + 110 && r > b + 110;
        }
    return v;
}

std::string describe(const std::vector<int>& rows) {
    std::string s;
    for (int n : rows) s += std::to_string(n) + " ";
    return s;
}

TEST(NewGame, ThePlayerPlacesTheCoreBuildsATrainAndShapesTheLand) {
    CoreRun run;
    // The names list's frame and tiles files of an earlier run go too.
    if (!openTheRun(run, "core")) return;
    Shot s;
    ASSERT_TRUE(run.clickUntil("mmStartGame", [&] { return run.listed("TrainCoreToggleButton"); })) << run.output();
    ASSERT_TRUE(waitForPicture(run.d, run.w, run.game, s, showsTheGameScreen, 120)) << run.output();
    // The windows a new game opens (contracts, cards) go with close-all.
    ASSERT_TRUE(run.waitListed("ContractsWindow", true, 60)) << run.output();
    sendKey(run.d, run.w, XK_F1);
    EXPECT_TRUE(run.waitListed("ContractsWindow", false, 15)) << run.output();

    // ---- the Train Core ----
    ASSERT_TRUE(run.clickUntil("TrainCoreToggleButton", [&] { return run.listed("CorePlacementWindow"); }))
        << run.output();
    EXPECT_TRUE(run.listed("TrainCoreWindow"));
    run.shot("window-and-tool");
    // Far enough out to see sites for a 4 x 4 building: a notch at a time
    // until a few hundred tiles show, as the shared opening does.
    size_t shown = 0;
    for (int notch = 0; notch < 12 && (shown = readSceneView(run.names).tiles.size()) < 2500; notch++) {
        sendWheel(run.d, run.w, run.width * 3 / 4, run.height * 2 / 3, 1);
        waitUntil([&] { return readSceneView(run.names).tiles.size() != shown; }, 3s, 100ms);
    }
    ASSERT_GE(shown, 2500u) << "zoomed out only to " << shown << " tiles";
    std::vector<std::pair<int, int>> points;  // where the storage tool looks
    for (int y = 80; y < run.height - 60; y += 50)
        for (int x = 40; x < run.width - 40; x += 60) points.push_back({x, y});
    ASSERT_TRUE(run.waitFrames(3)) << run.output();

    // A sloped site: the preview paints it red and the game refuses it.
    {
        const SceneView view = readSceneView(run.names);
        ASSERT_TRUE(view.read) << "no tiles list";
        const auto sloped = [&](const SceneTile& t) {
            if (t.word != 0 || t.high - t.low < 2 || t.low < view.sea || !run.clear(t.px, t.py)) return false;
            const int dx = t.px - run.width / 2, dy = t.py - run.height / 2;
            return dx * dx + dy * dy < run.height * run.height / 4;
        };
        // A tile's projected centre can lie on a higher tile in front of
        // it: the first sloped tile the game agrees is under the pointer.
        const SceneTile* slope = nullptr;
        std::string passed;
        for (size_t i = 0, tried = 0; i < view.tiles.size() && tried < 10 && !slope && !run.game.exited; i++) {
            const SceneTile& t = view.tiles[i];
            if (!sloped(t)) continue;
            tried++;
            run.moveTo(t.px, t.py);
            MapPoint p;
            if (waitUntil([&] { return mapPointer(run, p) && p.x == t.x && p.y == t.y; }, 3s, 50ms))
                slope = &t;
            else
                passed += " (" + std::to_string(t.x) + "," + std::to_string(t.y) + ")";
        }
        ASSERT_NE(slope, nullptr) << "no sloped tile near the middle under the pointer:" << passed;
        ASSERT_TRUE(run.waitFrames(3)) << run.output();  // the footprint follows the pointer
        const Shot v = run.shot("refused-preview");
        const PreviewColours c = previewColours(v, slope->px, slope->py, 24);
        EXPECT_GE(c.red, 100) << c.blue << " blue";
        EXPECT_LT(c.blue, c.red);
        run.clickAt(slope->px, slope->py);
        EXPECT_TRUE(waitUntil([&] { return run.listed("ErrorMessagePopup") || run.listed("YesButton"); }, 10s, 100ms));
        EXPECT_TRUE(run.listed("ErrorMessagePopup")) << "a sloped site was not refused";
        EXPECT_FALSE(run.listed("YesButton"));
        run.shot("refused");
        int none[4];
        EXPECT_FALSE(run.structure("World.Train_Core", none));
    }

    // The core on a level open site the tiles list shows, where the
    // preview is blue (the shared placement closes the refusal first).
    bool asked = false;
    placeTheCore(run, {}, &asked);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    int core[4] = {};
    std::pair<int, int> coreAt;  // where the core stands, in the window
    {
        int n = 0;
        for (const SceneTile& t : readSceneView(run.names).tiles)
            if (t.kind == "kvrTrainCoreRead") coreAt.first += t.px, coreAt.second += t.py, n++;
        ASSERT_GT(n, 0) << "the core is not in the tiles list";
        coreAt.first /= n, coreAt.second /= n;
    }
    const bool placed = run.structure("World.Train_Core", core);
    ASSERT_TRUE(placed) << run.output();
    EXPECT_EQ(core[2], 4);
    EXPECT_EQ(core[3], 4);
    // A new game has contracts to choose or a bonus card: one question came first.
    EXPECT_TRUE(asked);
    // The tool ends itself once the core stands.
    EXPECT_TRUE(run.waitListed("CorePlacementWindow", false, 10));
    run.shot("core-placed");

    // ---- a train: an engine and two wagons ----
    ASSERT_TRUE(run.listed("TrainCoreWindow"));
    ASSERT_TRUE(run.clickUntil("CoreBuildToggleButton", [&] { return run.listed("BuildTrainsWindow"); }))
        << run.output();
    const auto vehicles = [&] {
        const std::vector<int> rows = run.coreRows();
        int n = 0;
        for (int v : rows) n += v;
        return n;
    };
    struct Choice {
        const char* row;  // the type's name
        int vehicles;     // in the core afterwards
    } choices[] = {{"RVT_MAMUT", 1}, {"RVT_FLATCAR", 2}, {"RVT_FLATCAR", 3}};
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.row);
        int r[4];
        ASSERT_TRUE(waitUntil([&] { return run.listed(c.row, r); }, 10s, 100ms)) << "no row " << c.row;
        sendClick(run.d, run.w, r[0] + r[2] / 2, r[1] + r[3] / 2);
        EXPECT_TRUE(run.clickUntil("BuildButton", [&] { return vehicles() >= c.vehicles; }))
            << describe(run.coreRows());
    }
    run.shot("build-trains");
    std::vector<int> rows = run.coreRows();
    ASSERT_GE(rows.size(), 1u);
    EXPECT_EQ(rows[0], 3) << describe(rows);
    int ty[4];
    ASSERT_TRUE(run.listed("TrainCoreRow0", ty));
    EXPECT_EQ(ty[1], coreListEngineType());
    // The Build Trains window goes with its button; the train stands in the list.
    EXPECT_TRUE(run.clickUntil("CoreBuildToggleButton", [&] { return !run.listed("BuildTrainsWindow"); }));
    int list[4];
    ASSERT_TRUE(run.listed("TrainList", list));
    s = run.shot("train-listed");
    {
        // The vehicles' pictures in row 0: pixels unlike the list's ground.
        const int x0 = list[0] + coreListVehiclesX(), y0 = list[1];
        const uint32_t ground = s.at(list[0] + list[2] - 2, list[1] + coreListRowHeight() / 2);
        size_t drawn = 0;
        for (int y = y0; y < y0 + coreListRowHeight() && y < s.height; y++)
            for (int x = x0; x < x0 + coreListVehicleWidth(coreListEngineType()) && x < s.width; x++)
                drawn += !near(s.at(x, y), ground, 24);
        EXPECT_GT(drawn, 100u) << "the engine is not drawn in its row";
    }

    // ---- a wagon dragged below the train becomes a train of its own ----
    {
        const int y = list[1] + coreListRowHeight() / 2;
        const int x = list[0] + coreListVehiclesX() + coreListVehicleWidth(coreListEngineType()) +
                      coreListVehicleWidth(coreListWagonType()) * 3 / 2;
        const int below = list[1] + coreListRowHeight() * (int)rows.size() + coreListRowHeight() / 2;
        sendDrag(run.d, run.w, x, y, x, below);
        const bool moved = waitUntil(
            [&] {
                const std::vector<int> now = run.coreRows();
                return now.size() >= 2 && now[0] > 0 && now[0] < 3 && vehicles() == 3;
            },
            10s, 100ms);
        EXPECT_TRUE(moved) << describe(run.coreRows());
        run.shot("wagon-dragged");
    }

    // ---- the Landscaper: a corner raised, then lowered again ----
    // The toolbar button opens the window with Raise chosen.
    ASSERT_TRUE(run.clickUntil("LandscapingToggleButton", [&] { return run.listed("LandscapingWindow"); }))
        << run.output();
    // A tile a little away from the core, clear of the windows. The
    // Landscaper refuses a corner whose change would reach track or a
    // building: the next tile is tried then, as a player would.
    int lx = 0, ly = 0, sx = 0, sy = 0;
    int before[4], after[4];
    const auto sum = [](const int c[4]) { return c[0] + c[1] + c[2] + c[3]; };
    bool aimed = false, raised = false;
    for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{
             {-4, 1}, {core[2] + 3, 1}, {1, core[3] + 3}, {-6, 2}, {core[2] + 5, 2}, {2, core[3] + 5}}) {
        lx = core[0] + dx, ly = core[1] + dy;
        if (!run.aimAt(lx, ly, &sx, &sy) || run.covered(sx, sy) || !run.corners(before)) continue;
        aimed = true;
        // A click in the tile: its nearest corner is one of the tile's four.
        sendClick(run.d, run.w, sx, sy);
        // Raising one corner may lift its neighbours too where the slope asks it.
        raised = waitUntil([&] { return run.corners(after) && sum(after) > sum(before); }, 10s, 100ms);
        if (raised) break;
    }
    ASSERT_TRUE(aimed) << "no tile beside the core in view";
    EXPECT_TRUE(raised) << before[0] << before[1] << before[2] << before[3] << " -> " << after[0] << after[1]
                        << after[2] << after[3];
    run.shot("landscaper-raised");
    // Lower by its hotkey (X), which only ever selects the mode: a press that
    // did not arrive is pressed again. A slow frame can take the click before
    // the key and raise once more, so each try is judged against the heights
    // just before its click.
    bool lowered = false;
    for (int attempt = 0; attempt < 4 && !lowered && !run.game.exited; attempt++) {
        sendKey(run.d, run.w, XK_x);
        settle(run.d, run.w, 15, 500ms);
        int now[4];
        if (!run.corners(now)) continue;
        const int high = sum(now);
        sendClick(run.d, run.w, sx, sy);
        lowered = waitUntil([&] { return run.corners(after) && sum(after) < high; }, 5s, 100ms);
    }
    EXPECT_TRUE(lowered) << after[0] << after[1] << after[2] << after[3];
    run.shot("landscaper-lowered");
    sendKey(run.d, run.w, XK_F1);
    EXPECT_TRUE(run.waitListed("LandscapingWindow", false, 10));

    // ---- a storage building beside the Train Core ----
    // The toolbar button opens the window with storage buildings chosen.
    ASSERT_TRUE(run.clickUntil("StorageToggleButton", [&] { return run.listed("StorageWindow"); })) << run.output();
    const size_t count = run.structures();
    bool stored = false;
    std::string attempts;
    // A storage building is an industry of its own and keeps the industries'
    // distance: the player moves the pointer out from the core until the
    // tool's square turns blue.
    std::stable_sort(points.begin(), points.end(), [&](auto a, auto b) {
        const auto d = [&](std::pair<int, int> p) {
            const int dx = p.first - coreAt.first, dy = p.second - coreAt.second;
            return dx * dx + dy * dy;
        };
        return d(a) < d(b);
    });
    for (size_t i = 0; i < points.size() && !stored && !run.game.exited; i++) {
        const auto [px, py] = points[i];
        double tx, ty;
        if (run.covered(px, py) || !run.probe(px, py, &tx, &ty)) continue;
        settle(run.d, run.w, 6, 200ms);
        XRaiseWindow(run.d, run.w);
        XSync(run.d, False);
        const Verdict v = footprintVerdict(grab(run.d, run.w), px, py, 40);
        if (v.blue < 30 || v.red > 5) continue;
        attempts += "(" + std::to_string((int)tx) + "," + std::to_string((int)ty) + ") ";
        run.shot("storage-site");
        sendClick(run.d, run.w, px, py);
        stored = waitUntil([&] { return run.structures() > count; }, 3s, 100ms);
    }
    EXPECT_TRUE(stored) << attempts << "; no storage building stands; " << run.output();
    run.shot("storage-built");

    closeTheRun(run);
}

}  // namespace
