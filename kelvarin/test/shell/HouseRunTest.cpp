// Town houses demolished as a player does it, in the real executable. A
// new town builds houses only from the building materials it is supplied,
// so this program first makes the game the player would have by then, in a
// process of its own: the ready-made Start Game with a known seed, the Train
// Core placed by its command, the town stocked with Glass and Metal and
// stepped until its own building has put up three houses, the camera over
// the town hall, and the game saved by the scene's own save. The run then
// loads that save from the main menu's Load Game page and, in the Railroad
// Construction window's destroy mode, drags over one house, then over a
// rectangle from another house to a tree: each time the red preview with
// the refund at the pointer, then on release the house gone from the map,
// from the picture and from the town's count, its tiles cleared, and its
// Metal refunded into the core's stash. Each step's picture is kept beside
// this program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

#include "HouseSave.h"
#include "RailBuilderSteps.h"

namespace {

using namespace gameprocess;

constexpr uint64_t SEED = 0x40C5E001ull;
constexpr const char* SAVE = "threehouses";
constexpr uint64_t HOUSES = 3;
constexpr uint32_t METAL = 1;  // the stash slot

// The names list's lines that begin with the prefix.
std::vector<std::pair<std::string, std::array<int, 4>>> lines(const PlayedGame& run, const std::string& prefix) {
    std::vector<std::pair<std::string, std::array<int, 4>>> out;
    std::istringstream list(readFile(run.names));
    std::string name;
    std::array<int, 4> v;
    while (list >> name >> v[0] >> v[1] >> v[2] >> v[3])
        if (name.rfind(prefix, 0) == 0) out.push_back({name, v});
    return out;
}

// The first value of the names list's line of that name, -1 without one.
int value(const PlayedGame& run, const std::string& name) {
    for (const auto& l : lines(run, name))
        if (l.first == name) return l.second[0];
    return -1;
}

int townHouses(const PlayedGame& run) { return value(run, "Town"); }

int coreMetal(const PlayedGame& run) { return value(run, "CoreStock" + std::to_string(METAL)); }

bool houseAt(const PlayedGame& run, int x, int y) {
    for (const auto& l : lines(run, "World.House"))
        if (l.second[0] == x && l.second[1] == y) return true;
    return false;
}

// Pixels of the box that differ between two pictures.
int changed(const Shot& a, const Shot& b, Box box) {
    int n = 0;
    for (int y = std::max(0, box.y0); y < std::min(a.height, box.y1); y++)
        for (int x = std::max(0, box.x0); x < std::min(a.width, box.x1); x++) n += !near(a.at(x, y), b.at(x, y), 30);
    return n;
}

TEST(NewGame, ThePlayerLoadsATownAndDemolishesItsHouses) {
    PlayedGame run;
    prepareRun(run, "houserun");
    {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(houseSaveMake(run.userDir.c_str(), SEED, SAVE, HOUSES));
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the save was not made: status " << status << " (3 no hall, 4 no core site, 5 houses not built)";
    }
    if (!openTheRun(run)) return;

    // ---- Load Game: the save listed, picked and loaded ----
    ASSERT_TRUE(run.press("mmLoad", SAVE)) << run.output();
    run.shot("loadpage");
    ASSERT_TRUE(run.press(SAVE, "lmLoad"));
    ASSERT_TRUE(run.press("lmLoad", "TrainCoreToggleButton")) << run.output();
    ASSERT_TRUE(waitUntil([&] { return readSceneView(run.names).read && townHouses(run) >= 0; }, 30s, 100ms))
        << run.output();
    sendKey(run.d, run.w, XK_F1);  // whatever windows the load brought
    run.waitFrames(3);
    EXPECT_EQ(townHouses(run), (int)HOUSES);
    const auto houses = lines(run, "World.House");
    ASSERT_EQ(houses.size(), HOUSES) << readFile(run.names);
    run.moveTo(run.width / 2, 10);
    run.waitFrames(6);
    run.shot("loaded");

    // ---- the destroy mode of the Railroad Construction window ----
    sendKey(run.d, run.w, XK_e);
    ASSERT_TRUE(run.waitListed("railConstructionWindow", true)) << run.output();
    sendKey(run.d, run.w, XK_f);
    run.waitFrames(3);
    const SceneView v = readSceneView(run.names);
    std::vector<SceneTile> sites;
    for (const auto& h : houses)
        if (const SceneTile* t = v.at(h.second[0], h.second[1]); t && run.clear(t->px, t->py)) sites.push_back(*t);
    // The nearest to the middle of the window first: the price tag stands
    // left of the pointer.
    const auto fromMiddle = [&](const SceneTile& t) { return abs(t.px - run.width / 2) + abs(t.py - run.height / 2); };
    std::stable_sort(sites.begin(), sites.end(),
                     [&](const SceneTile& a, const SceneTile& b) { return fromMiddle(a) < fromMiddle(b); });
    SceneTile house;
    ASSERT_TRUE(firstPointed(run, sites, house)) << "no house in view clear of the windows, of " << sites.size();
    EXPECT_EQ(house.kind, "houseRead");
    const int metal = coreMetal(run);
    const Shot plain = plainShot(run);
    run.dragHeld(house.px, house.py, house.px, house.py);
    Shot shot;
    EXPECT_TRUE(waitForShot(run, shot, [&](const Shot& s) {
        // The outline runs along the tile's edges, which are far from its
        // middle this close to the town.
        return newPixels(s, plain, around(house.px, house.py, 140, 80), refusedRed) > 20 &&
               showsPrice(s, plain, house.px, house.py);
    })) << "no demolition preview with its refund over the house";
    run.shot("house-preview");
    run.release(house.px, house.py);
    EXPECT_TRUE(waitUntil([&] { return !houseAt(run, house.x, house.y) || run.game.reap(0); }, 15s, 100ms))
        << run.output();
    EXPECT_FALSE(houseAt(run, house.x, house.y));
    EXPECT_TRUE(waitUntil([&] { return townHouses(run) == (int)HOUSES - 1; }, 5s, 100ms)) << townHouses(run);
    // A Glass and Metal house refunds the Metal it took (10 units).
    EXPECT_EQ(coreMetal(run), metal + 10000);
    {
        const SceneView now = readSceneView(run.names);
        const SceneTile* t = now.at(house.x, house.y);
        EXPECT_TRUE(t && t->word == 0) << "the tile is not cleared";
    }
    run.moveTo(run.width / 2, 10);
    run.waitFrames(12);
    const Shot after = plainShot(run);
    EXPECT_GT(changed(plain, after, around(house.px, house.py - 10, 20, 24)), 60) << "the house is still drawn";
    run.shot("house-demolished");
    // The other houses stand.
    EXPECT_EQ(lines(run, "World.House").size(), HOUSES - 1);

    // ---- a rectangle from another house to a tree: both go ----
    {
        const SceneView now = readSceneView(run.names);
        // Rectangles of grass, trees and the house alone (the hall and its
        // streets kept out), from a house in view to a tree up to three
        // tiles away along both axes.
        const auto plainGround = [&](int x0, int y0, int x1, int y1, int hx, int hy) {
            for (int y = std::min(y0, y1); y <= std::max(y0, y1); y++)
                for (int x = std::min(x0, x1); x <= std::max(x0, x1); x++) {
                    const SceneTile* t = now.at(x, y);
                    if (!t || (!(x == hx && y == hy) && content(t->word) != 0 && content(t->word) != TREE))
                        return false;
                }
            return true;
        };
        struct Rect {
            SceneTile house, tree;
        };
        std::vector<Rect> rects;
        for (const auto& h : lines(run, "World.House")) {
            const SceneTile* a = now.at(h.second[0], h.second[1]);
            if (!a || !run.clear(a->px, a->py)) continue;
            for (int dy = -3; dy <= 3; dy++)
                for (int dx = -3; dx <= 3; dx++) {
                    const SceneTile* b = now.at(a->x + dx, a->y + dy);
                    if ((dx || dy) && b && content(b->word) == TREE && run.clear(b->px, b->py) &&
                        plainGround(a->x, a->y, b->x, b->y, a->x, a->y))
                        rects.push_back({*a, *b});
                }
        }
        Rect r{};
        bool aimed = false;
        for (size_t i = 0; i < rects.size() && i < 30 && !aimed; i++)
            aimed = pointsAt(run, rects[i].house) && pointsAt(run, rects[i].tree) && (r = rects[i], true);
        ASSERT_TRUE(aimed) << "no house with a tree near it in view, of " << rects.size();
        const int metalBefore = coreMetal(run);
        const Shot before = plainShot(run);
        run.dragHeld(r.house.px, r.house.py, r.tree.px, r.tree.py);
        const Box span{std::min(r.house.px, r.tree.px) - 20, std::min(r.house.py, r.tree.py) - 20,
                       std::max(r.house.px, r.tree.px) + 20, std::max(r.house.py, r.tree.py) + 20};
        EXPECT_TRUE(waitForShot(run, shot, [&](const Shot& s) { return newPixels(s, before, span, refusedRed) > 20; }))
            << "no demolition preview over the rectangle";
        run.shot("rectangle-preview");
        run.release(r.tree.px, r.tree.py);
        EXPECT_TRUE(waitUntil([&] { return !houseAt(run, r.house.x, r.house.y) || run.game.reap(0); }, 15s, 100ms))
            << run.output();
        EXPECT_TRUE(waitUntil([&] { return townHouses(run) == (int)HOUSES - 2; }, 5s, 100ms)) << townHouses(run);
        EXPECT_EQ(coreMetal(run), metalBefore + 10000);
        const SceneView after = readSceneView(run.names);
        for (int y = std::min(r.house.y, r.tree.y); y <= std::max(r.house.y, r.tree.y); y++)
            for (int x = std::min(r.house.x, r.tree.x); x <= std::max(r.house.x, r.tree.x); x++) {
                const SceneTile* t = after.at(x, y);
                EXPECT_TRUE(t && t->word == 0) << "not cleared: " << x << " " << y;
            }
        run.moveTo(run.width / 2, 10);
        run.waitFrames(12);
        run.shot("rectangle-demolished");
        EXPECT_EQ(lines(run, "World.House").size(), HOUSES - 2);
    }

    closeTheRun(run);
}

}  // namespace
