// Steps of the freight runs on a site FreightSite.h found: the straight's
// tiles in view, the pointer aimed so that a 4 x 4 footprint lands on given
// tiles, the camera panned with its keys, the structures and stocks of the
// names list, and an Any Industry card made an industry's card and placed.
// Include after gtest.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "CardsPlaySteps.h"
#include "FreightSite.h"
#include "TrainSteps.h"

namespace gameprocess {

// The straight's tile i as the tiles list shows it, false when out of view.
inline bool lineTile(const SceneView& v, const FreightSite& s, int i, SceneTile* out) {
    const SceneTile* t = v.at(s.start[0] + s.step[0] * i, s.start[1] + s.step[1] * i);
    if (!t) return false;
    *out = *t;
    return true;
}

inline std::vector<SceneTile> lineTiles(const SceneView& v, const FreightSite& s, int from, int count) {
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
inline bool aimAt(PlayedGame& run, int x0, int y0, int* px, int* py, std::string* why) {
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
inline bool panTo(PlayedGame& run, int x, int y, int px, int py) {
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
inline void rest(PlayedGame& run) {
    int r[4];
    const int x = componentRect(run.names, "PauseLabel", r) ? r[0] + r[2] + 24 : run.width / 2;
    run.moveTo(x, 12);
}

// Whether a structure of the names list stands at the 4 x 4 footprint.
inline bool standsAt(const PlayedGame& run, int x0, int y0) {
    for (const WorldLine& l : worldLines(run, "World."))
        if (l.v[0] == x0 && l.v[1] == y0 && l.v[2] == 4 && l.v[3] == 4) return true;
    return false;
}

// An industry's stock of the resource by its names line, 0 without one.
inline int stockOf(const PlayedGame& run, const int at[2], int resource) {
    const std::string name =
        "IndustryStock." + std::to_string(at[0]) + "." + std::to_string(at[1]) + "." + std::to_string(resource);
    for (const WorldLine& l : worldLines(run, name))
        if (l.name == name) return l.v[0];
    return 0;
}

// The structure card taken from the hand (its build tool current) placed
// with its 4 x 4 footprint at `at`: the pointer aimed, the preview's picture
// kept under the name, a click; false when nothing stands there after.
inline bool placeTakenAt(PlayedGame& run, const int at[2], const std::string& shot, std::string* why) {
    int x = 0, y = 0;
    if (!aimAt(run, at[0], at[1], &x, &y, why)) return false;
    run.waitFrames(4);
    run.shot(shot);
    for (int attempt = 0; attempt < 3 && !standsAt(run, at[0], at[1]); attempt++) {
        run.clickAt(x, y);
        waitUntil([&] { return standsAt(run, at[0], at[1]) || run.listed("ErrorMessagePopup"); }, 10s, 100ms);
        if (run.listed("ErrorMessagePopup")) {
            *why += " refused;";
            break;
        }
    }
    return standsAt(run, at[0], at[1]);
}

// An Any Industry card of the hand (the last) made the named industry's card
// in its selection window, then taken (its build tool current) and placed
// with its footprint at (x0, y0).
inline void makeAndPlace(PlayedGame& run, const char* title, const int at[2]) {
    using cardsplay::hand;
    const size_t cards = hand(run).size();
    cardsplay::chooseInLast(run, title);
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(cardsplay::useLast(run)) << "the new card was not taken";
    std::string why;
    ASSERT_TRUE(placeTakenAt(run, at, std::string("preview-") + title, &why))
        << title << " not built at " << at[0] << "," << at[1] << ":" << why << "\n" << run.output();
    EXPECT_TRUE(waitUntil([&] { return hand(run).size() == cards - 1; }, 10s, 200ms)) << hand(run).size() << " cards";
}

// The Train Core placed with its tool at the footprint whose first tile is
// at: every window closed first, the core window from the toolbar
// starts the tool (or its button does), a click places it (Yes where the
// game asks).
inline void placeTheCoreAt(PlayedGame& run, const int at[2]) {
    std::string why;
    sendKey(run.d, run.w, XK_F1);
    ASSERT_TRUE(run.waitFrames()) << run.output();
    ASSERT_TRUE(run.press("TrainCoreToggleButton", "CoreBuildToggleButton")) << run.output();
    if (!run.waitListed("CorePlacementWindow", true, 5)) {
        ASSERT_TRUE(run.press("CoreBuildToggleButton", "CorePlacementWindow")) << run.output();
    }
    ASSERT_TRUE(run.waitFrames()) << run.output();
    {
        int x = 0, y = 0;
        ASSERT_TRUE(aimAt(run, at[0], at[1], &x, &y, &why)) << "the core:" << why;
        run.waitFrames(4);
        run.shot("core-preview");
        run.clickAt(x, y);
        waitUntil([&] { return standsAt(run, at[0], at[1]) || run.listed("YesButton"); }, 10s, 100ms);
        if (run.listed("YesButton")) {
            run.shot("core-confirm");
            run.click("YesButton");
        }
        ASSERT_TRUE(waitUntil([&] { return standsAt(run, at[0], at[1]); }, 10s, 100ms))
            << readFile(run.names) << run.output();
        EXPECT_TRUE(run.waitListed("CorePlacementWindow", false)) << run.output();
    }
}


// A load order at the mine's station and an unload order at the mill's given
// to the train with the Go to tool of its orders panel (its train window
// open): a drag up from a platform tile loads there, a drag down unloads.
// A load of a resource (not `any`): its icon, `slot` of those the panel's
// strip shows for the train's cargo (in resource order, 12 pixels apart),
// clicked while the new load order is the one selected.
inline void giveTheOrders(PlayedGame& run, const FreightSite& site, unsigned id, int slot = -1) {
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
    if (slot >= 0) {
        int r[4];
        ASSERT_TRUE(waitUntil([&] { return componentRect(run.names, "LoadResource", r); }, 10s, 100ms));
        const std::string cargo = "TrainOrderCargo." + std::to_string(id) + ".0";
        const auto chosen = [&] {
            for (const WorldLine& l : worldLines(run, cargo))
                if (l.name == cargo) return l.v[0] != -1;
            return false;
        };
        for (int attempt = 0; attempt < 3 && !chosen(); attempt++) {
            run.clickAt(r[0] + 12 * slot + 6, r[1] + r[3] / 2);
            waitUntil(chosen, 5s, 100ms);
        }
        ASSERT_TRUE(chosen()) << "the load's resource was not set\n" << readFile(run.names);
        run.shot("load-resource");
    }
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
}


// The camera over the site: the load's windows closed, the view zoomed out a
// notch at a time until a few hundred tiles show, and panned until the
// site's middle stands right of the window's middle (and `up` pixels above
// it), clear of where the hand's window stands (bottom left).
inline void overTheSite(PlayedGame& run, const FreightSite& site, int up = 0) {
    sendKey(run.d, run.w, XK_F1);
    run.waitFrames(3);
    size_t shown = 0;
    for (int notch = 0; notch < 12 && (shown = readSceneView(run.names).tiles.size()) < 2500; notch++) {
        sendWheel(run.d, run.w, run.width * 3 / 4, run.height / 2, 1);
        waitUntil([&] { return readSceneView(run.names).tiles.size() != shown; }, 3s, 100ms);
    }
    ASSERT_GE(shown, 2500u) << "zoomed out only to " << shown << " tiles";
    const int mx = (site.core[0] + site.mill[0] + 4) / 2, my = (site.core[1] + site.mill[1] + 4) / 2;
    EXPECT_TRUE(panTo(run, mx, my, run.width * 2 / 3, run.height / 2 - up)) << "the camera did not get there";
    rest(run);
}

// The mine and the mill made from two of the three starting Any Industry
// cards and placed on the site: the bonus card's window closed with its
// key, the hand opened from the toolbar, and shut again after.
inline void theIndustriesFromCards(PlayedGame& run, const FreightSite& site) {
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
    if (testing::Test::HasFatalFailure()) return;
    rest(run);
    run.shot("mine");
    makeAndPlace(run, "Steel_Mill", site.mill);
    if (testing::Test::HasFatalFailure()) return;
    rest(run);
    run.shot("mill");
    sendKey(run.d, run.w, XK_F1);
    ASSERT_TRUE(run.waitListed("CardsWindow", false)) << run.output();
}


// Back to the main menu from the game (its button, then Yes), the menu's
// picture kept under the name, and Quit: the program ends with status 0,
// its output (returned through out) without a processing failure or an
// OpenGL error.
inline void quitToTheMenuAndQuit(PlayedGame& run, const std::string& shot, std::string* out) {
    ASSERT_TRUE(run.press("ReturnToMainMenuButton", "ConfirmQuitYes")) << run.output();
    ASSERT_TRUE(run.press("ConfirmQuitYes", "mmQuit")) << run.output();
    run.shot(shot);
    ASSERT_TRUE(run.clickUntil("mmQuit", [&] { return run.game.reap(0); }));
    run.game.finish(60);
    XCloseDisplay(run.d);
    run.d = nullptr;
    *out = run.output();
    EXPECT_EQ(run.game.exitStatus(), 0) << *out;
    EXPECT_EQ(out->find("Scene processing failure"), std::string::npos) << *out;
    EXPECT_EQ(out->find(" after call to "), std::string::npos) << "an OpenGL error\n" << *out;
}

}  // namespace gameprocess
