// Steps of a whole-game run with the Railroad Construction tool: a custom
// game begun from a User A setup written beforehand (a known seed, and a
// stash that can pay for every structure), sites for the structures found
// in the ".tiles" list, and what the pictures show: the tool's blue or red
// preview at a tile, the price tag beside the pointer, the refusal beside a
// tile while the button is held. Include after gtest.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MapGen.h"
#include "PlayedGame.h"
#include "UserFile.h"
#include "menus/MainMenu.h"

namespace gameprocess {

// Start Game's setup with the given seed as a custom game, with Cement in
// the stash (a tunnel and a station take it).
inline KVRGameConf customConf(uint64_t seed) {
    KVRGameConf conf = mmStartGameConf(seed);
    conf.gameMode = KVR_GAME_MODE_CUSTOM;
    conf.startingStash.amount[11] = 5000000;  // cement
    return conf;
}

// The setup stored as the player's User A preset.
inline void writeUserPreset(const std::string& userDir, const KVRGameConf& conf) {
    mkdir((appFolder() + "/user").c_str(), 0755);
    mkdir(userDir.c_str(), 0755);
    mkdir((userDir + "/conf").c_str(), 0755);
    const std::string path = userDir + "/conf/user0.dat";
    userFileWrite(
        path.c_str(), 0644,
        [](OutputStream* out, void* c) { kvrGameConfWrite(static_cast<const KVRGameConf*>(c), out); },
        const_cast<KVRGameConf*>(&conf));
}

// The game begun from the Custom Game page with User A loaded, its contracts
// window closed and the view zoomed out until a few hundred tiles show.
inline void startACustomGame(PlayedGame& run, const std::string& tag, uint64_t seed) {
    prepareRun(run, tag);
    writeUserPreset(run.userDir, customConf(seed));
    if (!openTheRun(run)) return;
    Shot shot;
    ASSERT_TRUE(run.press("mmCustomGame", "cgmStart")) << run.output();
    // One click loads it (the log's seed line says it did).
    ASSERT_TRUE(run.clickUntil("cgmLoad3", [] { return true; }));
    run.waitFrames(4);
    ASSERT_TRUE(run.press("cgmStart", "TrainCoreToggleButton")) << run.output();
    ASSERT_TRUE(waitForPicture(run.d, run.w, run.game, shot, showsTheGameScreen, 120)) << run.output();
    overTheNewGame(run);
}

// ---- what a picture shows ----

struct Box {
    int x0, y0, x1, y1;  // inclusive
};

inline Box around(int x, int y, int rx, int ry) { return {x - rx, y - ry, x + rx, y + ry}; }

// Pixels of the box that pass now and did not in the picture before.
template <class Test>
int newPixels(const Shot& now, const Shot& before, Box b, Test&& test) {
    int n = 0;
    for (int y = std::max(0, b.y0); y <= std::min(now.height - 1, b.y1); y++)
        for (int x = std::max(0, b.x0); x <= std::min(now.width - 1, b.x1); x++)
            n += test(now.at(x, y)) && !test(before.at(x, y));
    return n;
}

inline int channel(uint32_t p, int shift) { return (int)((p >> shift) & 0xFF); }
// The tool's build colour (0.125, 0.25, 1) on the ground, not the sea's lighter blue.
inline bool buildBlue(uint32_t p) {
    return channel(p, 0) > channel(p, 16) + 120 && channel(p, 0) > channel(p, 8) + 110;
}
inline bool refusedRed(uint32_t p) {
    return channel(p, 16) > channel(p, 8) + 110 && channel(p, 16) > channel(p, 0) + 110;
}
// The remove colour (1, 0.5, 0).
inline bool removeOrange(uint32_t p) {
    return channel(p, 16) > channel(p, 8) + 50 && channel(p, 8) > channel(p, 0) + 50;
}
inline bool darkText(uint32_t p) { return channel(p, 16) < 60 && channel(p, 8) < 60 && channel(p, 0) < 60; }

// The price tag left of the pointer at (px, py): its amounts in dark letters.
inline bool showsPrice(const Shot& now, const Shot& before, int px, int py) {
    return newPixels(now, before, Box{px - 320, py - 14, px - 8, py + 18}, darkText) > 12;
}

// The refusal that stands above a tile while the button is held: a dark band
// across the tile's middle with light letters on it, which fill a small
// part of it (glyphs drawn without their texture are light blocks).
inline bool showsRefusal(const Shot& now, const Shot& before, int px, int py) {
    int changed = 0, light = 0, all = 0;
    for (int y = py - 24; y <= py - 14; y++)
        for (int x = px - 40; x <= px + 40; x++) {
            if (x < 0 || y < 0 || x >= now.width || y >= now.height) continue;
            all++;
            changed += !near(now.at(x, y), before.at(x, y), 30);
            light += near(now.at(x, y), 0xFFFFFF, 60);
        }
    return all > 0 && changed * 2 > all && light > 10 && light * 2 < all;
}

// Grabs until the picture passes or the time is up; the last picture in shot.
template <class Passes>
bool waitForShot(PlayedGame& run, Shot& shot, Passes&& passes, std::chrono::duration<double> limit = 10s) {
    bool ok = false;
    waitUntil(
        [&] {
            if (run.game.reap(0)) return true;
            XRaiseWindow(run.d, run.w);
            XSync(run.d, False);
            shot = grab(run.d, run.w);
            return ok = passes(shot);
        },
        limit, 100ms);
    return ok;
}

// The picture with the pointer over the toolbar, where no tool draws.
inline Shot plainShot(PlayedGame& run) {
    run.moveTo(run.width / 2, 10);
    run.waitFrames(3);
    XRaiseWindow(run.d, run.w);
    XSync(run.d, False);
    return grab(run.d, run.w);
}

// ---- sites in the tiles list ----

// The footprint of a named structure in the names list ("World.<name>").
inline bool worldRect(const PlayedGame& run, const std::string& name, int r[4]) {
    return componentRect(run.names, "World." + name, r);
}

inline bool flatOpen(const SceneView& v, int x, int y, int height) {
    return openGround(v.at(x, y), height, v.sea);
}

// A tile whose kind the list names, clear of the windows.
inline const SceneTile* tileOfKind(const PlayedGame& run, const SceneView& v, const std::string& kind) {
    for (const SceneTile& t : v.tiles)
        if (t.kind == kind && run.clear(t.px, t.py)) return &t;
    return nullptr;
}

// Open flat tiles clear of the windows, with open ground all round each
// for a margin, beyond distance `beyond` of (nx, ny), the nearest first.
inline std::vector<SceneTile> openTiles(const PlayedGame& run, const SceneView& v, int margin, int nx, int ny,
                                        int beyond) {
    std::vector<SceneTile> out;
    const auto d2 = [&](const SceneTile& t) {
        return (long long)(t.x - nx) * (t.x - nx) + (long long)(t.y - ny) * (t.y - ny);
    };
    for (const SceneTile& t : v.tiles) {
        if (!openGround(&t, t.low, v.sea) || !run.clear(t.px, t.py) || d2(t) <= (long long)beyond * beyond) continue;
        bool ok = true;
        for (int dy = -margin; dy <= margin && ok; dy++)
            for (int dx = -margin; dx <= margin && ok; dx++) {
                const SceneTile* s = v.at(t.x + dx, t.y + dy);
                ok = s && s->word == 0 && s->low >= v.sea;
            }
        if (ok) out.push_back(t);
    }
    std::stable_sort(out.begin(), out.end(), [&](const SceneTile& a, const SceneTile& b) { return d2(a) < d2(b); });
    return out;
}

// The pointer moved over the tile's projected centre, and whether the game
// reads that tile under it: seen from above a slope, the centre of a tile
// can lie on a higher tile in front of it.
inline bool pointsAt(PlayedGame& run, const SceneTile& t) {
    run.moveTo(t.px, t.py);
    MapPoint p;
    return mapPointer(run, p) && p.x == t.x && p.y == t.y;
}

// The first of the tiles the pointer reads as itself (up to `tries` looked at).
inline bool firstPointed(PlayedGame& run, const std::vector<SceneTile>& tiles, SceneTile& out, size_t tries = 30) {
    for (size_t i = 0; i < tiles.size() && i < tries && !run.game.exited; i++)
        if (pointsAt(run, tiles[i])) {
            out = tiles[i];
            return true;
        }
    return false;
}

// Whether a structure stands within d tiles of (x, y).
inline bool builtNear(const SceneView& v, int x, int y, int d) {
    for (int dy = -d; dy <= d; dy++)
        for (int dx = -d; dx <= d; dx++)
            if (const SceneTile* s = v.at(x + dx, y + dy); s && s->kind != "-") return true;
    return false;
}

// Bridge spans along x: two open flat tiles at one height with 1..5 tiles
// between them lower than that height or level with it (no structure on
// them), the deepest valley first. Both ends clear of the windows and of
// what stands.
struct Span {
    SceneTile a, b;
    int depth;
};
inline std::vector<Span> bridgeSpans(const PlayedGame& run, const SceneView& v) {
    std::vector<Span> out;
    for (const SceneTile& t : v.tiles) {
        if (!openGround(&t, t.low, v.sea) || !run.clear(t.px, t.py) || builtNear(v, t.x, t.y, 2)) continue;
        const int h = t.low;
        for (int n = 2; n <= 6; n++) {
            const SceneTile* e = v.at(t.x + n, t.y);
            if (!e || !run.clear(e->px, e->py) || !flatOpen(v, t.x + n, t.y, h) || builtNear(v, e->x, e->y, 2))
                continue;
            bool ok = true;
            int depth = 0;
            for (int i = 1; i < n && ok; i++) {
                const SceneTile* m = v.at(t.x + i, t.y);
                ok = m && !(content(m->word) & STRUCTURE) && m->high <= h && m->low >= v.sea;
                if (ok) depth = std::max(depth, h - m->low);
            }
            if (ok) out.push_back({t, *e, depth});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Span& a, const Span& b) { return a.depth > b.depth; });
    return out;
}

// Tiles of open sloped ground clear of the windows and of what stands, the
// nearest to the middle of the window first (the list's order): where a
// tunnel may begin.
inline std::vector<SceneTile> slopes(const PlayedGame& run, const SceneView& v) {
    std::vector<SceneTile> out;
    for (const SceneTile& t : v.tiles)
        if (t.word == 0 && t.low < t.high && t.low >= v.sea && run.clear(t.px, t.py) && !builtNear(v, t.x, t.y, 3))
            out.push_back(t);
    return out;
}

}  // namespace gameprocess
