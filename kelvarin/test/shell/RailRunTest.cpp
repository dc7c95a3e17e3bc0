// Laying track as a player does, in the real executable: in a started game
// the Train Core is placed with its own tool on a flat open site found among
// the tiles the camera shows, the Railroad Construction window opens from
// its toolbar button and with its hotkey, a line of track is dragged (the
// preview with its price while the button is held, then the laid track),
// a drag onto a house is refused there (the text at the house while the
// button is held, the popup after), and signals are dragged along the
// new straight, then again following the track every second tile. Map tiles
// are found by what is on them and clicked where the game's camera shows
// their centres (the ".tiles" list beside the names).
#include <gtest/gtest.h>

#include <lodepng.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PlayedGame.h"

namespace {

using namespace gameprocess;

// A straight run of n open tiles at one height along x, in view and clear
// of the windows, away from the core and its buffer.
bool findStraight(PlayedGame& run, int n, std::vector<SceneTile>& line) {
    const SceneView view = readSceneView(run.names);
    for (const SceneTile& t : view.tiles) {
        line.clear();
        for (int i = 0; i < n; i++) {
            const SceneTile* s = view.at(t.x + i, t.y);
            if (!openGround(s, t.low, view.sea) || !openGround(view.at(t.x + i, t.y - 1), t.low, view.sea) ||
                !run.clear(s->px, s->py))
                break;
            line.push_back(*s);
        }
        if ((int)line.size() == n) return true;
    }
    return false;
}

TEST(NewGame, ThePlayerLaysTrackAndSignalsByMouseAndKeyboard) {
    PlayedGame run;
    if (!openAGame(run, "railrun", true)) return;
    sendKey(run.d, run.w, XK_F1);  // the core window and the bonus cards out of the way
    EXPECT_TRUE(run.waitListed("TrainCoreWindow", false));

    // The toolbar button opens the window and closes it; so does the hotkey.
    ASSERT_TRUE(run.click("RailConstructionToggleButton"));
    EXPECT_TRUE(run.waitListed("railConstructionWindow", true)) << run.output();
    run.shot("window");
    ASSERT_TRUE(run.click("RailConstructionToggleButton"));
    EXPECT_TRUE(run.waitListed("railConstructionWindow", false)) << run.output();
    sendKey(run.d, run.w, XK_e);
    ASSERT_TRUE(run.waitListed("railConstructionWindow", true)) << run.output();

    // A line dragged along x: the preview and its price while held, then laid.
    std::vector<SceneTile> line;
    ASSERT_TRUE(findStraight(run, 6, line)) << "no open straight in view";
    const SceneTile a = line.front(), b = line.back();
    XRaiseWindow(run.d, run.w);
    XSync(run.d, False);
    const Shot before = grab(run.d, run.w);
    run.dragHeld(a.px, a.py, b.px, b.py);
    // The preview drawn over the line's middle.
    const SceneTile mid = line[2];
    const auto changed = [&] {
        const Shot now = grab(run.d, run.w);
        int n = 0;
        for (int dy = -6; dy <= 6; dy++)
            for (int dx = -6; dx <= 6; dx++)
                n += !near(now.at(mid.px + dx, mid.py + dy), before.at(mid.px + dx, mid.py + dy), 30);
        return n > 20;
    };
    EXPECT_TRUE(waitUntil(changed, 10s, 100ms)) << "no preview on the line";
    run.shot("preview");
    for (const SceneTile& t : readSceneView(run.names).tiles) {
        if (t.y == a.y && t.x >= a.x && t.x <= b.x) {
            EXPECT_EQ(content(t.word), 0u) << "laid while held, " << t.x;
        }
    }
    run.release(b.px, b.py);
    const auto laid = [&] {
        const SceneView v = readSceneView(run.names);
        for (int x = a.x; x <= b.x; x++) {
            const SceneTile* t = v.at(x, a.y);
            if (!t || content(t->word) != TRACK) return false;
        }
        return true;
    };
    EXPECT_TRUE(waitUntil(laid, 15s, 100ms)) << run.output();
    run.moveTo(run.width / 2, 10);  // the pointer off the track for the picture
    run.shot("laid");

    // A drag onto a building (a house, or the town hall of a town that has
    // none yet): refused, the building stays.
    {
        const SceneView v = readSceneView(run.names);
        const SceneTile* house = nullptr;
        for (const char* kind : {"houseRead", "townHallRead"})
            for (const SceneTile& t : v.tiles)
                if (!house && t.kind == kind && run.clear(t.px, t.py)) house = &t;
        if (!house) {
            ADD_FAILURE() << "no house in view";
        } else {
            const SceneTile h = *house;
            const Shot plain = grab(run.d, run.w);
            run.dragHeld(h.px, h.py, h.px, h.py);
            // While held the refusal stands above the tile: a dark band
            // across the tile's middle with light letters on it, which fill
            // a small part of it (glyphs drawn without their texture are
            // light blocks that fill most of it).
            int changed = 0, light = 0, all = 0;
            const auto told = [&] {
                const Shot now = grab(run.d, run.w);
                changed = light = all = 0;
                for (int y = h.py - 24; y <= h.py - 14; y++)
                    for (int x = h.px - 40; x <= h.px + 40; x++) {
                        all++;
                        changed += !near(now.at(x, y), plain.at(x, y), 30);
                        light += near(now.at(x, y), 0xFFFFFF, 60);
                    }
                return changed * 2 > all && light > 10;
            };
            EXPECT_TRUE(waitUntil(told, 10s, 100ms)) << "no refusal at the house";
            EXPECT_LT(light * 2, all) << "the refusal's letters are blocks: " << light << " of " << all << " light";
            run.shot("refusing");
            run.release(h.px, h.py);
            EXPECT_TRUE(run.waitListed("ErrorMessagePopup", true)) << run.output();
            run.shot("refused");
            const SceneView now = readSceneView(run.names);
            const SceneTile* after = now.at(h.x, h.y);
            ASSERT_NE(after, nullptr);
            EXPECT_EQ(after->word, h.word);
            EXPECT_EQ(after->kind, h.kind);
        }
    }

    // Signals along the straight: the signal mode from its button in the window.
    ASSERT_TRUE(run.click("RCM_SIGNAL"));
    EXPECT_TRUE(run.waitListed("SignalsWindow", true)) << run.output();
    {
        // The line may now lie under the signal options.
        const SceneView v = readSceneView(run.names);
        const SceneTile *s0 = v.at(a.x, a.y), *s1 = v.at(b.x, b.y);
        ASSERT_TRUE(s0 && s1);
        run.dragHeld(s0->px, s0->py, s1->px, s1->py);
        run.release(s1->px, s1->py);
    }
    const auto signals = [&] {
        const SceneView v = readSceneView(run.names);
        int n = 0;
        for (int x = a.x; x <= b.x; x++)
            if (const SceneTile* t = v.at(x, a.y)) n += content(t->word) == SIGNAL;
        return n;
    };
    EXPECT_TRUE(waitUntil([&] { return signals() >= 1; }, 15s, 100ms)) << run.output();
    EXPECT_EQ(signals(), 2) << "a signal every 4th tile of six";
    run.moveTo(run.width / 2, 10);
    run.shot("signals");

    // Again along the straight, following the track and every second tile:
    // the drag leaves the start tile eastward and the route runs on towards
    // the pointer, keeping step with the signals already there.
    ASSERT_TRUE(run.toggle("SignalPathfindingToggleButton")) << run.output();
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(run.click("SignalSpacingDown"));
        run.waitFrames(3);
    }
    {
        // Closer, for the pictures to show the signals, unless the line
        // would leave the view or lie under a window.
        const auto zoom = [&](int notches) {
            const SceneView v = readSceneView(run.names);
            const SceneTile* m = v.at(mid.x, mid.y);
            if (!m) return;
            const size_t shown = v.tiles.size();
            sendWheel(run.d, run.w, m->px, m->py, notches);
            waitUntil([&] { return readSceneView(run.names).tiles.size() != shown; }, 5s, 100ms);
            run.waitFrames(3);
        };
        const auto ends = [&](SceneTile& s0, SceneTile& s1) {
            const SceneView v = readSceneView(run.names);
            const SceneTile *t0 = v.at(a.x, a.y), *t1 = v.at(b.x, b.y);
            if (!t0 || !t1 || !run.clear(t0->px, t0->py) || !run.clear(t1->px, t1->py)) return false;
            s0 = *t0;
            s1 = *t1;
            return true;
        };
        SceneTile s0, s1;
        zoom(-2);
        if (!ends(s0, s1)) zoom(2);
        ASSERT_TRUE(ends(s0, s1)) << "the line left the view";
        run.dragHeld(s0.px, s0.py, s1.px, s1.py);
        run.waitFrames(3);
        run.shot("following");
        run.release(s1.px, s1.py);
    }
    const auto signalsAt = [&] {
        const SceneView v = readSceneView(run.names);
        std::string at;
        for (int x = a.x; x <= b.x; x++)
            if (const SceneTile* t = v.at(x, a.y); t && content(t->word) == SIGNAL) at += std::to_string(x - a.x) + " ";
        return at;
    };
    EXPECT_TRUE(waitUntil([&] { return signals() >= 3; }, 15s, 100ms)) << run.output();
    EXPECT_EQ(signalsAt(), "0 2 4 ") << "a signal every second tile of six";
    run.moveTo(run.width / 2, 10);
    run.waitFrames(5);
    run.shot("followed");

    closeTheRun(run);
}

}  // namespace
