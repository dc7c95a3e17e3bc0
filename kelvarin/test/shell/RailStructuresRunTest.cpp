// The rail structures built as a player builds them, in the real executable:
// a custom game from a User A setup (a known seed, Cement in the stash), the
// Train Core placed with its tool, a Steel Mill made from an Any Industry
// card of the starting hand and placed with its tool, then from the Railroad
// Construction window (its toolbar button, then the keys) a station beside
// the mill, which joins it, a turntable, a tunnel into a slope and a bridge
// over low ground, each previewed in blue with its price before the click
// and refused in red with the reason beside the tile where the site does not
// fit; the turntable, the tunnel and the bridge removed again with the
// remove toggle; a tree and the station demolished, the core's demolition
// refused (a new town has no houses yet: it builds them from what it is
// supplied). Sites come from the ".tiles" list, the built structures are
// read back from it, and each step's picture is kept beside this program.
#include <gtest/gtest.h>

#include <lodepng.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "CardsPlaySteps.h"
#include "RailBuilderSteps.h"
#include "TrainSteps.h"

namespace {

using namespace gameprocess;

// A map whose first view holds a slope that a tunnel can take.
constexpr uint64_t SEED = 0x5EED0001ull;

struct Structures {
    PlayedGame run;
    SceneView view() const { return readSceneView(run.names); }
    std::string kindAt(int x, int y) const {
        const SceneView v = view();
        const SceneTile* t = v.at(x, y);
        return t ? t->kind : "";
    }
    bool becomes(int x, int y, const std::string& kind) {
        return waitUntil([&] { return kindAt(x, y) == kind || run.game.reap(0); }, 15s, 100ms) &&
               kindAt(x, y) == kind;
    }
    // The refusal popup that a release on a refused site brings goes with
    // a press outside it: on the construction window's title, where the
    // press does nothing else.
    void popupSeenAndClosed(const std::string& name) {
        EXPECT_TRUE(run.waitListed("ErrorMessagePopup", true)) << name << "\n" << run.output();
        run.shot(name + "-popup");
        int r[4];
        if (!componentRect(run.names, "railConstructionWindow", r)) return;
        for (int attempt = 0; attempt < 3 && run.listed("ErrorMessagePopup"); attempt++) {
            run.clickAt(r[0] + r[2] / 2, r[1] + 5);
            run.waitFrames(3);
        }
        EXPECT_FALSE(run.listed("ErrorMessagePopup")) << name;
    }
    // The tool's blue preview near (px, py) in box b, and its price beside the pointer.
    bool previewsBlue(const Shot& plain, Box b, int px, int py, Shot& s) {
        return waitForShot(run, s, [&](const Shot& now) {
            return newPixels(now, plain, b, buildBlue) > 12 && showsPrice(now, plain, px, py);
        });
    }
    // Pressed and held on tile t: the red preview there and the refusal above it.
    void refusedAt(const SceneTile& t, const std::string& name) {
        SCOPED_TRACE(name);
        const Shot plain = plainShot(run);
        run.dragHeld(t.px, t.py, t.px, t.py);
        Shot s;
        EXPECT_TRUE(waitForShot(run, s, [&](const Shot& now) {
            return newPixels(now, plain, around(t.px, t.py, 30, 20), refusedRed) > 8 &&
                   showsRefusal(now, plain, t.px, t.py);
        })) << "no red preview with its refusal at " << t.x << " " << t.y;
        run.shot(name + "-refused");
        run.release(t.px, t.py);
        popupSeenAndClosed(name);
    }
    // The pointer over the toolbar, and the frames after it drawn, for a
    // picture of what was built.
    void lookAway() {
        run.moveTo(run.width / 2, 10);
        run.waitFrames(12);
    }
    void mode(KeySym key, const char* window) {
        sendKey(run.d, run.w, key);
        if (window) {
            EXPECT_TRUE(run.waitListed(window, true)) << window << "\n" << run.output();
        }
        run.waitFrames(3);
    }
};

TEST(NewGame, ThePlayerBuildsRailStructuresAndDemolishesByMouseAndKeyboard) {
    Structures g;
    PlayedGame& run = g.run;
    startACustomGame(run, "structures", SEED);
    if (testing::Test::HasFatalFailure()) {
        if (run.game.pid > 0) run.game.finish(0);
        return;
    }
    // The setup loaded is the one written: its seed begins the game.
    const std::string seedLine = "New game: seed " + std::to_string(SEED) + ",";
    EXPECT_TRUE(waitUntil([&] { return readFile(run.userDir + "/out.txt").find(seedLine) != std::string::npos; },
                          30s, 200ms))
        << run.output();
    placeTheCore(run);
    if (testing::Test::HasFatalFailure()) {
        run.stop();
        return;
    }
    sendKey(run.d, run.w, XK_F1);
    EXPECT_TRUE(run.waitListed("TrainCoreWindow", false));
    int core[4];
    ASSERT_TRUE(worldRect(run, "Train_Core", core)) << run.output();

    // The window from its toolbar button; the keys pick the modes after.
    ASSERT_TRUE(run.click("RailConstructionToggleButton"));
    ASSERT_TRUE(run.waitListed("railConstructionWindow", true)) << run.output();

    // ---- a Steel Mill from an Any Industry card of the starting hand ----
    int mill[4] = {0, 0, 0, 0};
    std::string millName;
    {
        std::set<std::string> before;
        for (const WorldLine& l : worldLines(run, "World.")) before.insert(l.name);
        ASSERT_TRUE(run.press("CardsToggleButton", "CardsFan")) << run.output();
        ASSERT_TRUE(waitUntil([&] { return !cardsplay::hand(run).empty(); }, 30s, 200ms)) << "no cards in hand";
        cardsplay::chooseInLast(run, "Steel_Mill");
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        ASSERT_TRUE(cardsplay::useLast(run)) << "the mill's card was not taken";
        std::string kind;
        cardsplay::placeTaken(run, 4, kind);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        for (const WorldLine& l : worldLines(run, "World."))
            if (l.v[2] == 4 && l.v[3] == 4 && !before.count(l.name)) {
                millName = l.name;
                std::copy(l.v, l.v + 4, mill);
            }
        ASSERT_FALSE(millName.empty()) << readFile(run.names);
        ASSERT_TRUE(run.click("CardsToggleButton"));
        EXPECT_TRUE(run.waitListed("CardsFan", false)) << run.output();
        g.lookAway();
        run.shot("mill");
    }

    // ---- a station of four tiles along x beside the mill ----
    SceneTile station;  // the tile clicked: the station takes x - 1 .. x + 2
    g.mode(XK_n, "TrainStationConstructionWindow");
    {
        const SceneView v = g.view();
        std::vector<SceneTile> sites;
        for (int y : {mill[1] - 1, mill[1] + mill[3], mill[1] - 2, mill[1] + mill[3] + 1})
            for (int x = mill[0] - 1; x <= mill[0] + mill[2]; x++) {
                const SceneTile* t = v.at(x, y);
                if (!t || !run.clear(t->px, t->py)) continue;
                bool ok = true;
                for (int i = -1; i <= 2 && ok; i++) ok = flatOpen(v, x + i, y, t->low);
                if (ok) sites.push_back(*t);
            }
        SceneTile s;
        ASSERT_TRUE(firstPointed(run, sites, s)) << "no open row beside the mill at " << mill[0] << " " << mill[1];
        station = s;
        // A footprint of even length begins by the half of the tile the
        // pointer is in: aimed a fifth of the way to the next tile along x,
        // the station begins one tile before this one.
        int ax = s.px, ay = s.py;
        if (const SceneTile* next = v.at(s.x + 1, s.y)) ax += (next->px - s.px) / 5, ay += (next->py - s.py) / 5;
        const Shot plain = plainShot(run);
        run.moveTo(ax, ay);
        Shot shot;
        EXPECT_TRUE(g.previewsBlue(plain, around(s.px, s.py, 60, 30), s.px, s.py, shot)) << "station preview";
        run.shot("station-preview");
        run.clickAt(ax, ay);
        EXPECT_TRUE(g.becomes(s.x - 1, s.y, "kvrTrainStationRead")) << run.output();
        EXPECT_EQ(g.kindAt(s.x + 2, s.y), "kvrTrainStationRead");
        EXPECT_EQ(g.kindAt(s.x - 2, s.y), "-");
        EXPECT_EQ(g.kindAt(s.x + 3, s.y), "-");
        // Joined to the mill's industry, whose name it takes.
        const std::string prefix = millName + "_";
        bool joined = false;
        std::istringstream list(readFile(run.names));
        std::string name;
        int r[4];
        while (list >> name >> r[0] >> r[1] >> r[2] >> r[3])
            joined |= name != millName && name.rfind(prefix, 0) == 0 && r[0] == s.x - 1 && r[1] == s.y && r[2] == 4 &&
                      r[3] == 1;
        EXPECT_TRUE(joined) << millName << "\n" << readFile(run.names);
        g.lookAway();
        run.shot("station-built");
        // Over the core's own tiles the footprint is refused.
        const SceneTile* c = v.at(core[0] + 1, core[1] + 1);
        ASSERT_NE(c, nullptr);
        g.refusedAt(*c, "station");
        EXPECT_EQ(g.kindAt(core[0] + 1, core[1] + 1), "kvrTrainCoreRead");
    }

    // ---- a turntable, then removed with the remove toggle ----
    g.mode(XK_o, "TurntableWindow");
    {
        const SceneView v = g.view();
        // One tile's thin outline can vanish into light rock: the next open
        // tile is tried where the blue is not seen.
        const std::vector<SceneTile> open = openTiles(run, v, 1, core[0] + core[2] / 2, core[1] + core[3] / 2, 6);
        const Shot plain = plainShot(run);
        SceneTile t;
        Shot shot;
        bool pointed = false, blue = false;
        int looked = 0;
        for (size_t i = 0; i < open.size() && i < 30 && !blue && looked < 4 && !run.game.exited; i++) {
            if (!pointsAt(run, open[i])) continue;
            t = open[i], pointed = true, looked++;
            blue = g.previewsBlue(plain, around(t.px, t.py, 30, 20), t.px, t.py, shot);
        }
        ASSERT_TRUE(pointed) << "no open tile for a turntable";
        EXPECT_TRUE(blue) << "turntable preview";
        run.shot("turntable-preview");
        run.clickAt(t.px, t.py);
        EXPECT_TRUE(g.becomes(t.x, t.y, "kvrTurntableRead")) << run.output();
        g.lookAway();
        run.shot("turntable-built");
        const SceneTile* c = v.at(core[0] + 2, core[1] + 1);
        ASSERT_NE(c, nullptr);
        g.refusedAt(*c, "turntable");

        ASSERT_TRUE(run.toggle("RemoveToggleButton"));
        run.waitFrames(3);
        const SceneView now = g.view();
        const SceneTile* built = now.at(t.x, t.y);
        ASSERT_NE(built, nullptr);
        const Shot before = plainShot(run);
        run.moveTo(built->px, built->py);
        EXPECT_TRUE(waitForShot(run, shot, [&](const Shot& s) {
            return newPixels(s, before, around(built->px, built->py, 30, 20), removeOrange) > 8 &&
                   showsPrice(s, before, built->px, built->py);
        })) << "no removal preview with its refund";
        run.shot("turntable-remove-preview");
        run.clickAt(built->px, built->py);
        EXPECT_TRUE(g.becomes(t.x, t.y, "-")) << run.output();
        g.lookAway();
        run.shot("turntable-removed");
        ASSERT_TRUE(run.toggle("RemoveToggleButton"));
        run.waitFrames(3);
    }

    // ---- a tunnel into a slope ----
    g.mode(XK_b, nullptr);
    {
        const SceneView v = g.view();
        const Shot plain = plainShot(run);
        const std::vector<SceneTile> candidates = slopes(run, v);
        const SceneTile* entrance = nullptr;
        Shot shot;
        for (size_t i = 0; i < candidates.size() && i < 80 && !entrance && !run.game.exited; i++) {
            const SceneTile& t = candidates[i];
            if (!pointsAt(run, t)) continue;
            run.waitFrames(2);
            XRaiseWindow(run.d, run.w);
            XSync(run.d, False);
            shot = grab(run.d, run.w);
            if (newPixels(shot, plain, around(t.px, t.py, 20, 14), buildBlue) > 12) entrance = &t;
        }
        ASSERT_NE(entrance, nullptr) << "no slope in view that a tunnel takes, of " << candidates.size();
        const SceneTile t = *entrance;
        EXPECT_TRUE(g.previewsBlue(plain, around(t.px, t.py, 20, 14), t.px, t.py, shot)) << "tunnel price";
        run.shot("tunnel-preview");
        run.clickAt(t.px, t.py);
        EXPECT_TRUE(g.becomes(t.x, t.y, "kvrTunnelRead")) << t.x << " " << t.y << "\n" << run.output();
        g.lookAway();
        run.shot("tunnel-built");
        // Flat ground has no slope to enter.
        const SceneView now = g.view();
        SceneTile c;
        ASSERT_TRUE(firstPointed(run, openTiles(run, now, 0, t.x, t.y, 3), c));
        g.refusedAt(c, "tunnel");
        EXPECT_EQ(g.kindAt(c.x, c.y), "-");

        // Removed again with the remove toggle: a click on its portal.
        ASSERT_TRUE(run.toggle("RemoveToggleButton"));
        run.waitFrames(3);
        const SceneView shown = g.view();  // the tile points into it
        const SceneTile* built = shown.at(t.x, t.y);
        ASSERT_NE(built, nullptr);
        const SceneTile portal = *built;
        const Shot before = plainShot(run);
        run.moveTo(portal.px, portal.py);
        EXPECT_TRUE(waitForShot(run, shot, [&](const Shot& s) {
            return newPixels(s, before, around(portal.px, portal.py, 30, 20), removeOrange) > 8 &&
                   showsPrice(s, before, portal.px, portal.py);
        })) << "no tunnel removal preview with its refund";
        run.shot("tunnel-remove-preview");
        run.clickAt(portal.px, portal.py);
        EXPECT_TRUE(g.becomes(t.x, t.y, "-")) << run.output();
        g.lookAway();
        run.shot("tunnel-removed");
        ASSERT_TRUE(run.toggle("RemoveToggleButton"));
        run.waitFrames(3);
    }

    // ---- a bridge along x over low ground ----
    g.mode(XK_v, nullptr);
    {
        const SceneView v = g.view();
        SceneTile a, b;
        bool aimed = false;
        const std::vector<Span> spans = bridgeSpans(run, v);
        for (size_t i = 0; i < spans.size() && i < 30 && !aimed; i++)
            if (pointsAt(run, spans[i].a) && pointsAt(run, spans[i].b)) a = spans[i].a, b = spans[i].b, aimed = true;
        ASSERT_TRUE(aimed) << "no span for a bridge in view, of " << spans.size();
        const Shot plain = plainShot(run);
        run.dragHeld(a.px, a.py, b.px, b.py);
        Shot shot;
        const Box span{std::min(a.px, b.px) - 10, std::min(a.py, b.py) - 15, std::max(a.px, b.px) + 10,
                       std::max(a.py, b.py) + 15};
        EXPECT_TRUE(g.previewsBlue(plain, span, b.px, b.py, shot))
            << "bridge preview from " << a.x << " " << a.y << " to " << b.x;
        run.shot("bridge-preview");
        run.release(b.px, b.py);
        EXPECT_TRUE(g.becomes(a.x, a.y, "kvrBridgeRead")) << run.output();
        EXPECT_EQ(g.kindAt(b.x, b.y), "kvrBridgeRead");
        g.lookAway();
        run.shot("bridge-built");
        // A bridge cannot start and end on one tile.
        const SceneView now = g.view();
        SceneTile c;
        ASSERT_TRUE(firstPointed(run, openTiles(run, now, 0, a.x, a.y, 3), c));
        g.refusedAt(c, "bridge");
        EXPECT_EQ(g.kindAt(c.x, c.y), "-");

        // Removed again with the remove toggle: dragged over as it was built.
        ASSERT_TRUE(run.toggle("RemoveToggleButton"));
        run.waitFrames(3);
        const SceneView after = g.view();
        const SceneTile* ea = after.at(a.x, a.y);
        const SceneTile* eb = after.at(b.x, b.y);
        ASSERT_TRUE(ea && eb);
        const SceneTile from = *ea, to = *eb;
        const Shot before = plainShot(run);
        run.dragHeld(from.px, from.py, to.px, to.py);
        // The refund's tag stands where the drag's end leaves room for it, not
        // always beside the pointer: the orange deck proves the preview.
        const auto previewed = [&](const Shot& s) { return newPixels(s, before, span, removeOrange) > 8; };
        bool shown = waitForShot(run, shot, previewed, 5s);
        if (!shown) {
            // The preview follows the held pointer's moves: a nudge redraws it.
            run.moveTo(to.px + 3, to.py);
            run.moveTo(to.px, to.py);
            shown = waitForShot(run, shot, previewed, 5s);
        }
        EXPECT_TRUE(shown) << "no bridge removal preview";
        run.shot("bridge-remove-preview");
        run.release(to.px, to.py);
        EXPECT_TRUE(g.becomes(a.x, a.y, "-")) << run.output();
        EXPECT_EQ(g.kindAt(b.x, b.y), "-");
        g.lookAway();
        run.shot("bridge-removed");
        ASSERT_TRUE(run.toggle("RemoveToggleButton"));
        run.waitFrames(3);
    }

    // ---- demolition: a tree, the station, and the core refused ----
    g.mode(XK_f, nullptr);
    {
        const SceneView v = g.view();
        std::vector<SceneTile> trees;
        for (const SceneTile& t : v.tiles)
            if (content(t.word) == TREE && run.clear(t.px, t.py)) trees.push_back(t);
        SceneTile t;
        ASSERT_TRUE(firstPointed(run, trees, t)) << "no tree in view, of " << trees.size();
        const Shot plain = plainShot(run);
        run.dragHeld(t.px, t.py, t.px, t.py);
        Shot shot;
        EXPECT_TRUE(waitForShot(run, shot, [&](const Shot& s) {
            return newPixels(s, plain, around(t.px, t.py, 30, 20), refusedRed) > 8 &&
                   showsPrice(s, plain, t.px, t.py);
        })) << "no demolition preview on the tree";
        run.shot("tree-preview");
        run.release(t.px, t.py);
        EXPECT_TRUE(waitUntil(
            [&] {
                const SceneView n = g.view();
                const SceneTile* s = n.at(t.x, t.y);
                return s && s->word == 0;
            },
            15s, 100ms))
            << run.output();
        g.lookAway();
        run.shot("tree-demolished");

        // The station: a building with a removal, dragged over from end to end.
        const SceneView now = g.view();
        const SceneTile *s0 = now.at(station.x - 1, station.y), *s1 = now.at(station.x + 2, station.y);
        ASSERT_TRUE(s0 && s1);
        const SceneTile a = *s0, b = *s1;
        const Shot before = plainShot(run);
        run.dragHeld(a.px, a.py, b.px, b.py);
        EXPECT_TRUE(waitForShot(run, shot, [&](const Shot& s) {
            return newPixels(s, before, Box{std::min(a.px, b.px) - 10, std::min(a.py, b.py) - 15,
                                            std::max(a.px, b.px) + 10, std::max(a.py, b.py) + 15},
                             refusedRed) > 20 &&
                   showsPrice(s, before, b.px, b.py);
        })) << "no demolition preview over the station";
        run.shot("station-demolition-preview");
        run.release(b.px, b.py);
        EXPECT_TRUE(g.becomes(a.x, a.y, "-")) << run.output();
        EXPECT_EQ(g.kindAt(b.x, b.y), "-");
        g.lookAway();
        run.shot("station-demolished");

        // The core has no removal: the release is refused and it stays.
        const SceneTile* c = now.at(core[0] + 1, core[1] + 2);
        ASSERT_NE(c, nullptr);
        const Shot plain2 = plainShot(run);
        run.dragHeld(c->px, c->py, c->px, c->py);
        EXPECT_TRUE(waitForShot(run, shot, [&](const Shot& s) {
            return newPixels(s, plain2, around(c->px, c->py, 30, 20), refusedRed) > 8;
        })) << "no demolition preview over the core";
        run.shot("core-demolition-preview");
        run.release(c->px, c->py);
        g.popupSeenAndClosed("core-demolition");
        EXPECT_EQ(g.kindAt(c->x, c->y), "kvrTrainCoreRead");
    }

    closeTheRun(run);
}

}  // namespace
