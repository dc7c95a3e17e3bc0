// Steps of a whole-game run with trains, each as a player does it by mouse
// and keyboard in a started game whose Train Core stands: the names list's
// world lines read back (structures, trains with their head tile and
// consist), a train built in the core window, a straight of track dragged
// out from a gate of the core, a station built over its end, a train's
// window opened from the core's list. Include after gtest.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "CoreListLayout.h"
#include "PlayedGame.h"

namespace gameprocess {

struct WorldLine {
    std::string name;
    int v[4];
};

inline std::vector<WorldLine> worldLines(const PlayedGame& run, const std::string& prefix) {
    std::istringstream list(readFile(run.names));
    std::vector<WorldLine> out;
    WorldLine l;
    while (list >> l.name >> l.v[0] >> l.v[1] >> l.v[2] >> l.v[3])
        if (l.name.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

// A train as the names list tells it: the head's tile (-1 inside a depot),
// motion state, orders, vehicles, go flag and icon letters.
struct TrainSeen {
    unsigned id = 0;
    int x = -1, y = -1;
    unsigned state = 0, orders = 0, vehicles = 0, go = 0;
    unsigned icons[3] = {0, 0, 0};
};

inline std::vector<TrainSeen> trainsSeen(const PlayedGame& run) {
    std::vector<TrainSeen> out;
    const std::vector<WorldLine> consists = worldLines(run, "TrainConsist.");
    for (const WorldLine& l : worldLines(run, "Train.")) {
        TrainSeen t;
        t.id = (unsigned)strtoul(l.name.c_str() + 6, nullptr, 10);
        t.x = l.v[0], t.y = l.v[1], t.state = (unsigned)l.v[2], t.orders = (unsigned)l.v[3];
        for (const WorldLine& c : consists)
            if (c.name == "TrainConsist." + std::to_string(t.id)) {
                t.vehicles = (unsigned)c.v[0], t.go = (unsigned)c.v[1];
                t.icons[0] = (unsigned)c.v[2], t.icons[1] = (unsigned)c.v[3] >> 8, t.icons[2] = c.v[3] & 0xFF;
            }
        out.push_back(t);
    }
    return out;
}

inline bool trainSeen(const PlayedGame& run, unsigned id, TrainSeen* out) {
    for (const TrainSeen& t : trainsSeen(run))
        if (t.id == id) return *out = t, true;
    return false;
}

inline std::string describe(const std::vector<TrainSeen>& trains) {
    std::string s;
    for (const TrainSeen& t : trains)
        s += "train " + std::to_string(t.id) + " at " + std::to_string(t.x) + "," + std::to_string(t.y) + " state " +
             std::to_string(t.state) + " orders " + std::to_string(t.orders) + " vehicles " +
             std::to_string(t.vehicles) + " go " + std::to_string(t.go) + "; ";
    return s;
}

// The vehicle counts of the core's rows.
inline std::vector<int> coreRows(const PlayedGame& run) {
    std::vector<int> rows;
    int r[4];
    for (int i = 0; componentRect(run.names, "TrainCoreRow" + std::to_string(i), r); i++) rows.push_back(r[0]);
    return rows;
}

inline int vehiclesInCore(const PlayedGame& run) {
    int n = 0;
    for (int v : coreRows(run)) n += v;
    return n;
}

// Vehicles of the named types built in the Build Trains window, which the
// core window's Build button opens; the window is closed again.
inline void buildVehicles(PlayedGame& run, const std::vector<const char*>& types) {
    if (!run.listed("TrainCoreWindow")) {
        ASSERT_TRUE(run.press("TrainCoreToggleButton", "TrainCoreWindow")) << run.output();
    }
    ASSERT_TRUE(run.press("CoreBuildToggleButton", "BuildTrainsWindow")) << run.output();
    for (const char* type : types) {
        SCOPED_TRACE(type);
        const int before = vehiclesInCore(run);
        int r[4];
        ASSERT_TRUE(waitUntil([&] { return componentRect(run.names, type, r); }, 10s, 100ms)) << "no row " << type;
        sendClick(run.d, run.w, r[0] + r[2] / 2, r[1] + r[3] / 2);
        ASSERT_TRUE(run.clickUntil("BuildButton", [&] { return vehiclesInCore(run) > before; })) << run.output();
    }
    run.shot("built");
    ASSERT_TRUE(run.clickUntil("CoreBuildToggleButton", [&] { return !run.listed("BuildTrainsWindow"); }));
}

inline bool coreRect(const PlayedGame& run, int r[4]) {
    const std::vector<WorldLine> core = worldLines(run, "World.Train_Core");
    if (core.empty()) return false;
    memcpy(r, core[0].v, sizeof core[0].v);
    return true;
}

// Ground that track may take: no building, track or street (a tree goes
// with the track), dry, at most a one-step slope.
inline bool trackGround(const SceneTile* t, int sea) {
    if (!t || t->kind != "-" || t->low < sea || t->high > t->low + 1) return false;
    const uint32_t c = content(t->word);
    return c == 0 || c == 0x80;
}

// A straight out of a gate of the core, along x or along y.
struct TrackLine {
    std::vector<SceneTile> tiles;  // from the core outwards
    bool alongY = false;
    int tier = 0;  // 0: the platform's tiles flat; 1: each sloped alike
};

// The straights out of the core's gates: rows 1 and 2 have gates on the
// east and west sides, columns 1 and 2 on the north and south sides,
// whichever way the core stands. The lines on track ground, in view and
// clear of the windows, that end in four tiles at one height (a station's
// platform: flat ones first, then ones sloped alike, which may slope across
// the track, as a platform may) at least two tiles out; the shortest first.
inline std::vector<TrackLine> linesFromTheCore(const PlayedGame& run, int longest) {
    std::vector<TrackLine> lines;
    int core[4];
    if (!coreRect(run, core)) return lines;
    const SceneView view = readSceneView(run.names);
    for (int tier : {0, 1})
        for (int alongY : {0, 1})
            for (int lane : {1, 2})
                for (int dir : {1, -1}) {
                    TrackLine line;
                    line.alongY = alongY != 0;
                    line.tier = tier;
                    const int first = dir > 0 ? (alongY ? core[1] + core[3] : core[0] + core[2])
                                              : (alongY ? core[1] : core[0]) - 1;
                    for (int i = 0; i < longest; i++) {
                        const int along = first + dir * i;
                        const SceneTile* s =
                            alongY ? view.at(core[0] + lane, along) : view.at(along, core[1] + lane);
                        if (!trackGround(s, view.sea) || !run.clear(s->px, s->py)) break;
                        line.tiles.push_back(*s);
                        const int n = (int)line.tiles.size();
                        if (n < 6) continue;
                        const SceneTile& end = line.tiles[n - 1];
                        bool fits = tier == 1 || end.low == end.high;
                        for (int k = n - 4; k < n; k++)
                            fits = fits && line.tiles[k].low == end.low && line.tiles[k].high == end.high;
                        if (fits) {
                            if (tier == 0 || end.low != end.high) lines.push_back(line);
                            break;
                        }
                    }
                }
    std::stable_sort(lines.begin(), lines.end(), [](const TrackLine& a, const TrackLine& b) {
        return a.tier != b.tier ? a.tier < b.tier : a.tiles.size() < b.tiles.size();
    });
    return lines;
}

// Track dragged from the first tile of the line to its last with the
// Railroad Construction window (its hotkey) in its track mode; the window
// stays open. The hotkey opens the window in that mode, where a click on the
// mode's button would end it; an open window may be in any mode, so a drag
// that lays nothing is made again after a click on the button. False when
// the game did not lay it.
inline bool layTrack(PlayedGame& run, const std::vector<SceneTile>& line) {
    bool click = true;
    if (!run.listed("railConstructionWindow")) {
        sendKey(run.d, run.w, XK_e);
        if (!run.waitListed("railConstructionWindow", true)) return false;
        click = false;
    }
    const SceneTile a = line.front(), b = line.back();
    const auto laid = [&] {
        const SceneView v = readSceneView(run.names);
        for (const SceneTile& t : line) {
            const SceneTile* now = v.at(t.x, t.y);
            if (!now || content(now->word) != TRACK) return false;
        }
        return true;
    };
    for (int attempt = 0; attempt < 2; attempt++) {
        if ((click || attempt) && (!run.click("RCM_MULTI") || !run.waitFrames())) return false;
        run.dragHeld(a.px, a.py, b.px, b.py);
        run.release(b.px, b.py);
        if (waitUntil(laid, attempt ? 10s : 3s, 100ms)) return true;
    }
    return false;
}

inline bool isStation(const SceneTile* t) { return t && t->kind.find("Station") != std::string::npos; }

// A station of the window's default four tiles, along x or y as the line
// runs, built with the window's station mode by a click at the middle of
// the platform, between its second and third tiles (the tool centres the
// platform on the pointer: a tile's centre is where it rounds either way).
// False when the game refused it.
inline bool buildStation(PlayedGame& run, const std::vector<SceneTile>& platform, bool alongY) {
    // After a first station the builder stays in station mode: its button
    // would close the window again.
    if (platform.size() != 4) return false;
    if (!run.listed("TrainStationConstructionWindow") && !run.press("RCM_STATION", "TrainStationConstructionWindow"))
        return false;
    if (!run.click(alongY ? "StationYButton" : "StationXButton") || !run.waitFrames()) return false;
    const auto along = [&](const SceneTile& t) { return alongY ? t.y : t.x; };
    int lo = along(platform[0]);
    for (const SceneTile& t : platform) lo = std::min(lo, along(t));
    const SceneView v = readSceneView(run.names);
    const SceneTile* second = alongY ? v.at(platform[0].x, lo + 1) : v.at(lo + 1, platform[0].y);
    const SceneTile* third = alongY ? v.at(platform[0].x, lo + 2) : v.at(lo + 2, platform[0].y);
    if (!second || !third) return false;
    const int x = (second->px + third->px) / 2, y = (second->py + third->py) / 2;
    run.moveTo(x, y);
    run.shot("station-preview");
    run.clickAt(x, y);
    const auto built = [&] {
        const SceneView now = readSceneView(run.names);
        for (const SceneTile& t : platform)
            if (!isStation(now.at(t.x, t.y))) return false;
        return true;
    };
    return waitUntil([&] { return built() || run.listed("ErrorMessagePopup"); }, 10s, 100ms) && built();
}

// Platforms of four tiles that touch a side of the core along two tiles or
// more (a station there joins the core's industry), along x above and below
// it, along y left and right of it: flat open ground in view, clear of the
// windows and off the tiles kept (a line out of a gate).
struct Platform {
    std::vector<SceneTile> tiles;
    bool alongY = false;
};
inline std::vector<Platform> platformsBesideTheCore(const PlayedGame& run, const std::vector<SceneTile>& kept) {
    std::vector<Platform> out;
    int core[4];
    if (!coreRect(run, core)) return out;
    const SceneView v = readSceneView(run.names);
    const auto keptTile = [&](int x, int y) {
        for (const SceneTile& k : kept)
            if (k.x == x && k.y == y) return true;
        return false;
    };
    for (int alongY : {0, 1})
        for (int side : {alongY ? core[0] - 1 : core[1] - 1, alongY ? core[0] + core[2] : core[1] + core[3]})
            for (int first = (alongY ? core[1] : core[0]) - 2; first <= (alongY ? core[1] + core[3] : core[0] + core[2]) - 2;
                 first++) {
                Platform p;
                p.alongY = alongY != 0;
                for (int i = 0; i < 4; i++) {
                    const int x = alongY ? side : first + i, y = alongY ? first + i : side;
                    const SceneTile* t = v.at(x, y);
                    if (!t || keptTile(x, y) || !run.clear(t->px, t->py) || t->word != 0 || t->low != t->high ||
                        t->low < v.sea || (!p.tiles.empty() && t->low != p.tiles[0].low))
                        break;
                    p.tiles.push_back(*t);
                }
                if (p.tiles.size() == 4) out.push_back(p);
            }
    return out;
}

// The core's rows as the names list tells them: vehicles and the first's type.
struct CoreRow {
    int vehicles, type;
};
inline std::vector<CoreRow> coreRowsSeen(const PlayedGame& run) {
    std::vector<CoreRow> rows;
    int r[4];
    for (int i = 0; componentRect(run.names, "TrainCoreRow" + std::to_string(i), r); i++) rows.push_back({r[0], r[1]});
    return rows;
}

// The first core row whose train starts with a vehicle of the type, -1 none.
inline int coreRowOf(const PlayedGame& run, int type) {
    const std::vector<CoreRow> rows = coreRowsSeen(run);
    for (size_t i = 0; i < rows.size(); i++)
        if (rows[i].vehicles > 0 && rows[i].type == type) return (int)i;
    return -1;
}

// Whether a window other than the core's own covers the point.
inline bool underAWindow(const PlayedGame& run, int x, int y) {
    std::istringstream list(readFile(run.names));
    std::string n;
    int r[4];
    while (list >> n >> r[0] >> r[1] >> r[2] >> r[3]) {
        const bool window = n.size() > 6 && n.rfind("Window") == n.size() - 6 && n != "TrainCoreWindow";
        if (window && x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3]) return true;
    }
    return false;
}

// The window point over the middle of the first vehicle (of the given type)
// of core row `row`, with the core window open.
inline bool coreListPoint(PlayedGame& run, int row, int type, int* x, int* y) {
    if (!run.listed("TrainCoreWindow") && !run.press("TrainCoreToggleButton", "TrainCoreWindow")) return false;
    int list[4];
    if (!waitUntil([&] { return componentRect(run.names, "TrainList", list); }, 10s, 100ms)) return false;
    *x = list[0] + coreListVehiclesX() + coreListVehicleWidth(type) / 2;
    *y = list[1] + coreListRowHeight() * row + coreListRowHeight() / 2;
    return true;
}

// The train window of the train in core row `row` (its first vehicle of
// the given type), opened by a click on that vehicle in the core window's list.
inline void openFromTheCoreList(PlayedGame& run, int row, int type) {
    int x, y;
    ASSERT_TRUE(coreListPoint(run, row, type, &x, &y)) << run.output();
    ASSERT_FALSE(underAWindow(run, x, y)) << "row " << row << " is under a window";
    for (int attempt = 0; attempt < 3 && !run.listed("TrainWindow"); attempt++) {
        run.clickAt(x, y);
        run.waitListed("TrainWindow", true, 5);
    }
    ASSERT_TRUE(run.listed("TrainWindow")) << run.output();
    // It opens at the pointer, over the list: dragged by its title to the
    // side of the screen away from the core, with room below for its panels
    // and above for its icon editor.
    int r[4], core[4];
    ASSERT_TRUE(componentRect(run.names, "TrainWindow", r));
    ASSERT_TRUE(coreRect(run, core));
    const SceneView view = readSceneView(run.names);
    const SceneTile* c = view.at(core[0] + 2, core[1] + 2);
    const bool left = c && c->px > run.width / 2;
    const int toX = left ? 12 : run.width - 12 - r[2], toY = 232;
    run.dragHeld(r[0] + 16, r[1] + 8, toX + 16, toY + 8);
    run.release(toX + 16, toY + 8);
    ASSERT_TRUE(waitUntil([&] { return componentRect(run.names, "TrainWindow", r) && abs(r[0] - toX) < 40; }, 10s,
                          100ms))
        << "the window stays at " << r[0] << "," << r[1];
}

}  // namespace gameprocess
