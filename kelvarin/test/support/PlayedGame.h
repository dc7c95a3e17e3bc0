// A started game that a whole-game run plays by its input: the real
// executable on the test's own display with the names and tiles lists, the
// game begun from the menu's Start Game, and the Train Core placed with its
// tool on a flat open site the camera shows. Include after gtest.
#pragma once

#include <lodepng.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "GameProcess.h"

namespace gameprocess {

using testdir::appFolder;
using testdir::selfDir;

struct PlayedGame {
    // The run's own X server, started by its opening (openTheRun). First, so
    // that it outlives the game and the connection to it.
    std::optional<PrivateDisplay> display;
    Game game;
    Display* d = nullptr;
    Window w = 0;
    std::string names, userDir, tag, user;
    int width = 0, height = 0;
    PlayedGame() = default;
    PlayedGame(const PlayedGame&) = delete;
    PlayedGame& operator=(const PlayedGame&) = delete;
    // A run that stops early still lets its display connection go.
    ~PlayedGame() {
        if (d) XCloseDisplay(d);
    }
    // The window closed as a player closes it, and the game's end waited for
    // (a run that stops early ends its game with this too).
    void stop() {
        sendClose(d, w);
        game.finish(60);
    }
    std::string output() const {
        return readFile(game.log) + "\nout.txt:\n" + readFile(userDir + "/out.txt") + "\nerr.txt:\n" +
               readFile(userDir + "/err.txt");
    }
    bool listed(const char* name) const {
        int r[4];
        return componentRect(names, name, r);
    }
    bool waitListed(const char* name, bool shown, double seconds = 20) {
        return waitUntil([&] { return listed(name) == shown || game.reap(0); },
                         std::chrono::duration<double>(seconds), 100ms) &&
               !game.exited;
    }
    // A picture kept beside the program as <tag>-<name>.png (<tag>.png
    // without a name), for a person to look at.
    void keep(const Shot& s, const std::string& name = "") const {
        const std::string path = selfDir() + "/" + tag + (name.empty() ? "" : "-" + name) + ".png";
        EXPECT_EQ(lodepng_encode24_file(path.c_str(), s.rgb.data(), s.width, s.height), 0u) << path;
    }
    // The window's picture, kept as <tag>-<name>.png.
    Shot shot(const std::string& name) const {
        XRaiseWindow(d, w);
        XSync(d, False);
        const Shot s = grab(d, w);
        keep(s, name);
        return s;
    }
    // The n-th line of out.txt that starts with prefix (the log reaches the
    // file at its flushes), the rest of the line; "" when it never came.
    std::string logLine(const std::string& prefix, size_t n) {
        std::string found;
        waitUntil(
            [&] {
                const std::string out = readFile(userDir + "/out.txt");
                size_t at = 0;
                for (size_t i = 0; i <= n; i++) {
                    at = out.find(prefix, i == 0 ? 0 : at + 1);
                    if (at == std::string::npos) return game.reap(0);
                }
                found = out.substr(at + prefix.size(), out.find('\n', at) - at - prefix.size());
                return true;
            },
            90s, 200ms);
        return found;
    }
    // One click on the named component (the display is this test's own).
    bool click(const char* name) {
        int r[4];
        if (!componentRect(names, name, r)) return false;
        sendClick(d, w, r[0] + r[2] / 2, r[1] + r[3] / 2);
        return true;
    }
    // A click on the named toggle button that shows in its face, again if
    // the face stayed as it was (a slow frame can miss a click). The pointer
    // rests on the button first, so its hover look is in both pictures.
    // Of several buttons of one name, the index picks one in list order.
    bool toggle(const char* name, size_t index = 0) {
        const std::vector<std::array<int, 4>> all = componentRects(names, name);
        if (index >= all.size()) return false;
        const std::array<int, 4> r = all[index];
        const int x = r[0] + r[2] / 2, y = r[1] + r[3] / 2;
        const auto face = [&] {
            XRaiseWindow(d, w);
            XSync(d, False);
            const Shot s = grab(d, w);
            std::vector<uint32_t> px;
            for (int j = r[1] + 2; j < r[1] + r[3] - 2 && j < s.height; j++)
                for (int i = r[0] + 2; i < r[0] + r[2] - 2 && i < s.width; i++) px.push_back(s.at(i, j));
            return px;
        };
        moveTo(x, y);
        waitFrames(3);
        const std::vector<uint32_t> before = face();
        for (int attempt = 0; attempt < 3 && !game.exited; attempt++) {
            sendClick(d, w, x, y);
            if (waitUntil([&] { return waitFrames(2) && face() != before; }, 5s, 100ms)) return true;
        }
        return false;
    }
    // A click on the named component once it stands still, again until
    // done() holds.
    bool clickUntil(const std::string& name, const std::function<bool()>& done) {
        return clickComponent(d, w, game, names, name, 30, done);
    }
    // A click on the named component once it stands still (its first frames
    // lay it out), again if shown did not appear.
    bool press(const char* name, const char* shown) {
        return clickComponent(d, w, game, names, name, 30, [&] { return listed(shown); }) && !game.exited;
    }
    // The frames the game screen has drawn (0 before its first).
    unsigned long long frames() const { return strtoull(readFile(names + ".frame").c_str(), nullptr, 10); }
    // Waits until the game has drawn n more frames: it has then read the
    // input sent before (a busy machine's frames can outlast any fixed pause).
    bool waitFrames(unsigned long long n = 2) {
        const unsigned long long from = frames();
        return waitUntil([&] { return frames() >= from + n || game.reap(0); }, 30s, 20ms) && !game.exited;
    }
    // The pointer moved to (x, y), seen by the game.
    void moveTo(int x, int y) {
        XWarpPointer(d, 0, w, 0, 0, 0, 0, x, y);
        XSync(d, False);
        waitFrames();
    }
    // A left press at (x0, y0) on the map, the pointer moved in steps to
    // (x1, y1) with the button held, each step seen by the game: what the
    // drag would do shows. release() ends it.
    void dragHeld(int x0, int y0, int x1, int y1) {
        moveTo(x0, y0);
        sendButton(d, w, ButtonPress, Button1, x0, y0);
        waitFrames();
        for (int i = 1; i <= 8; i++) moveTo(x0 + (x1 - x0) * i / 8, y0 + (y1 - y0) * i / 8);
    }
    void release(int x, int y) {
        moveTo(x, y);
        sendButton(d, w, ButtonRelease, Button1, x, y);
        waitFrames();
    }
    // A left click on the map at (x, y), each step seen by the game.
    void clickAt(int x, int y) {
        moveTo(x, y);
        sendButton(d, w, ButtonPress, Button1, x, y);
        waitFrames();
        sendButton(d, w, ButtonRelease, Button1, x, y);
        waitFrames();
    }
    // Whether a window point is clear of the bars and of every window and
    // dialog the names list holds, by a margin.
    bool clear(int x, int y) const {
        if (x < 24 || y < 48 || x >= width - 24 || y >= height - 48) return false;
        std::istringstream list(readFile(names));
        std::string n;
        int r[4];
        while (list >> n >> r[0] >> r[1] >> r[2] >> r[3]) {
            const bool covers = n.size() > 6 && (n.rfind("Window") == n.size() - 6 || n.rfind("Popup") == n.size() - 5);
            if (covers && x >= r[0] - 16 && x < r[0] + r[2] + 16 && y >= r[1] - 16 && y < r[1] + r[3] + 16)
                return false;
        }
        return true;
    }
};

// Open dry ground: no content, all four corners at one height above the sea.
inline bool openGround(const SceneTile* t, int height, int sea) {
    return t && t->word == 0 && t->low == height && t->high == height && height >= sea;
}

// A run's own player, with an empty folder, and its names list gone; the
// player's name.
inline std::string prepareRun(PlayedGame& run, const std::string& tag) {
    run.tag = tag;
    const std::string user = run.user = tag + "-" + std::to_string(getpid());
    run.userDir = appFolder() + "/user/" + user;
    removeTree(run.userDir);
    run.names = selfDir() + "/" + tag + "-names.txt";
    for (const char* suffix : {"", ".tiles", ".frame", ".digest", ".draw"}) remove((run.names + suffix).c_str());
    return user;
}

// The world's digests the game writes beside its names list, by tick: in a
// session every 100 ticks of the lockstep timer; alone every 100 ticks and
// at the tick a paused game stands at.
inline std::map<unsigned long long, std::string> worldDigests(const PlayedGame& run) {
    std::map<unsigned long long, std::string> out;
    std::istringstream in(readFile(run.names + ".digest"));
    std::string word, hash;
    unsigned long long tick;
    while (in >> word >> tick >> hash)
        if (word == "digest") out[tick] = hash;
    return out;
}

// A join run's session after the join: long enough for a few of both games'
// digest lines (one every DIGEST_TICKS) to pair up while the trains stand in
// the core; the thousands of ticks are played in process, without windows.
inline constexpr int SESSION_TICKS = 600;
inline constexpr int DIGEST_TICKS = 100;

// The tick of the latest digest line, 0 before the first.
inline unsigned long long lastDigestTick(const PlayedGame& run) {
    const auto d = worldDigests(run);
    return d.empty() ? 0 : d.rbegin()->first;
}

// Two games of one session: every tick both wrote a line for has the same
// digest in both. The number of ticks compared.
inline size_t expectSameDigests(const PlayedGame& a, const PlayedGame& b) {
    const auto da = worldDigests(a), db = worldDigests(b);
    size_t compared = 0;
    for (const auto& [tick, hash] : db) {
        const auto o = da.find(tick);
        if (o == da.end()) continue;
        compared++;
        EXPECT_EQ(o->second, hash) << "tick " << tick;
    }
    return compared;
}

// The game started as the run's player, its window found and its main menu
// seen, on the display the process has (callers check HasFatalFailure after).
inline void openTheMenu(PlayedGame& run) {
    run.game.names = run.names;
    run.game.start(appFolder(), {"nosteam", "user", run.user}, selfDir() + "/" + run.tag + "-console.log");
    if (testing::Test::HasFatalFailure()) return;
    run.d = XOpenDisplay(nullptr);
    ASSERT_NE(run.d, nullptr);
    waitUntil([&] { return (run.w = findWindow(run.d, run.game.pid)) != 0 || run.game.reap(0); }, 90s, 50ms);
    ASSERT_NE(run.w, 0u) << run.output();
    Shot shot;
    ASSERT_TRUE(waitForPicture(run.d, run.w, run.game, shot, showsTheMainMenu, 90)) << run.output();
    run.width = shot.width, run.height = shot.height;
}

// The run's X server started, unless it has one. Its failures are fatal:
// the helpers that open a run tell their callers by HasFatalFailure.
inline void startTheDisplay(PlayedGame& run) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
    if (!run.display) run.display.emplace();
    ASSERT_GT(run.display->pid, 0) << "Xvfb did not start";
}

// The opening every run shares: a prepared run (prepareRun, and whatever
// files it writes into the player's folder) on an X server of its own, the
// game started to its main menu. False, with a fatal failure recorded and
// the game ended, when a step failed: a fatal failure here returns only
// from here, so the caller returns on false.
[[nodiscard]] inline bool openTheRun(PlayedGame& run) {
    startTheDisplay(run);
    if (!testing::Test::HasFatalFailure()) openTheMenu(run);
    if (testing::Test::HasFatalFailure()) {
        if (run.game.pid > 0) run.game.finish(0);
        return false;
    }
    return true;
}
// The same for a run with nothing to write first.
[[nodiscard]] inline bool openTheRun(PlayedGame& run, const std::string& tag) {
    prepareRun(run, tag);
    return openTheRun(run);
}

// The player's options file: the header line and then the given lines.
inline void writeOptions(const PlayedGame& run, const std::string& lines) {
    mkdir((appFolder() + "/user").c_str(), 0755);
    mkdir(run.userDir.c_str(), 0755);
    std::ofstream(run.userDir + "/options.txt") << "#Kelvarin Options\n" << lines;
}

// A new game's first look: the contracts window it opens closed with its
// hotkey, and the view zoomed out.
inline void overTheNewGame(PlayedGame& run) {
    ASSERT_TRUE(run.waitListed("ContractsWindow", true, 60)) << run.output();
    sendKey(run.d, run.w, XK_9);
    ASSERT_TRUE(run.waitListed("ContractsWindow", false)) << run.output();
    // The game starts close over the map: a notch at a time out until a few
    // hundred tiles show (notches that come before the view has seen the
    // pointer are not its own: the player scrolls again).
    size_t shown = 0;
    for (int notch = 0; notch < 12 && (shown = readSceneView(run.names).tiles.size()) < 2500; notch++) {
        sendWheel(run.d, run.w, run.width * 3 / 4, run.height / 2, 1);
        waitUntil([&] { return readSceneView(run.names).tiles.size() != shown; }, 3s, 100ms);
    }
    ASSERT_GE(shown, 2500u) << "zoomed out only to " << shown << " tiles";
}

// Start Game clicked on the menu until the game lists shown, and the game
// screen on the window. False, with a fatal failure recorded, when either
// did not come.
[[nodiscard]] inline bool beginTheGame(PlayedGame& run, const char* shown) {
    const auto begin = [&] {
        ASSERT_TRUE(run.clickUntil("mmStartGame", [&] { return run.listed(shown); })) << run.output();
        Shot shot;
        ASSERT_TRUE(waitForPicture(run.d, run.w, run.game, shot, showsTheGameScreen, 120)) << run.output();
    };
    begin();
    return !testing::Test::HasFatalFailure();
}

// The game started from the menu, its contracts window closed and the view
// zoomed out; options, when given, are the lines of the player's options
// file.
inline void startAGame(PlayedGame& run, const std::string& tag, const std::string& options = "") {
    prepareRun(run, tag);
    if (!options.empty()) writeOptions(run, options);
    if (!openTheRun(run) || !beginTheGame(run, "TrainCoreToggleButton")) return;
    overTheNewGame(run);
}

// The point of the map the game says is under the pointer: tile (x, y)
// and the point in it (fx, fy in 1/256 of a tile), and the heights of the
// tile's corners. False when the pointer is off the map.
struct MapPoint {
    int x = 0, y = 0, fx = 0, fy = 0;
    int corners[4] = {};
};
inline bool mapPointer(const PlayedGame& run, MapPoint& p) {
    int r[4];
    if (!componentRect(run.names, "MapPointer", r) || !componentRect(run.names, "MapPointerCorners", p.corners))
        return false;
    p.x = r[0], p.y = r[1], p.fx = r[2], p.fy = r[3];
    return true;
}

// Pixels of the placement preview's blue and red within reach of (cx, cy).
struct PreviewColours {
    int blue = 0, red = 0;
};
inline PreviewColours previewColours(const Shot& s, int cx, int cy, int reach) {
    PreviewColours v;
    for (int y = std::max(0, cy - reach); y < std::min(s.height, cy + reach); y++)
        for (int x = std::max(0, cx - reach); x < std::min(s.width, cx + reach); x++) {
            const uint32_t p = s.at(x, y);
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            v.blue += b > r + 120 && b > g + 120;  // not the sea's lighter blue
            v.red += r > g + 110 && r > b + 110;
        }
    return v;
}

// The Train Core placed with its tool: every window closed first (F1), the
// core window opened from the toolbar starts it (or its button does), and a
// click on the middle of a flat open site in view places it (Yes where the
// game asks). The camera looks at the map from above a slope: a tile's
// projected centre can lie on a higher tile in front of it, so the pointer
// is moved there first and the game's own reading of the tile under it
// decides. Sites where the game points at another tile, where that tile's
// corners are not level, or where the preview shows red are passed over, as
// are sites the game refuses on release. A run that needs more of the
// ground around the core ranks the sites by prefer first (higher first).
// asked, when given, says whether the game asked its question first.
inline void placeTheCore(PlayedGame& run,
                         const std::function<int(const SceneView&, const SceneTile&)>& prefer = {},
                         bool* asked = nullptr) {
    sendKey(run.d, run.w, XK_F1);
    ASSERT_TRUE(run.waitFrames()) << run.output();
    ASSERT_TRUE(run.press("TrainCoreToggleButton", "CoreBuildToggleButton")) << run.output();
    // The window opened from the toolbar starts the tool itself while no core
    // stands; its button would end it again.
    if (!run.waitListed("CorePlacementWindow", true, 5)) {
        ASSERT_TRUE(run.press("CoreBuildToggleButton", "CorePlacementWindow")) << run.output();
    }
    ASSERT_TRUE(run.waitFrames()) << run.output();  // the windows laid out where they stay
    SceneView view = readSceneView(run.names);
    ASSERT_TRUE(view.read) << "no tiles list";
    // Open level 4 x 4 footprints clear of the zone the industries keep free
    // around them. The footprint is centred on the point under the pointer:
    // which of the four around a tile it is depends on the half of the tile
    // the point lies in. Tiles where more of the four are open come first,
    // among those the farthest from every structure: the game's own test
    // decides.
    const auto open4 = [&](const SceneView& v, int x0, int y0, int height) {
        for (int dy = 0; dy < 4; dy++)
            for (int dx = 0; dx < 4; dx++)
                if (!openGround(v.at(x0 + dx, y0 + dy), height, v.sea)) return false;
        return true;
    };
    struct Site {
        int open;
        long long room;
        const SceneTile* t;
    };
    std::vector<Site> sites;
    const auto findSites = [&] {
        sites.clear();
        std::vector<const SceneTile*> built;
        for (const SceneTile& t : view.tiles)
            if (t.kind != "-") built.push_back(&t);
        for (const SceneTile& t : view.tiles) {
            if (!run.clear(t.px, t.py)) continue;
            int open = 0;
            for (int dy = -2; dy <= -1; dy++)
                for (int dx = -2; dx <= -1; dx++) open += open4(view, t.x + dx, t.y + dy, t.low);
            if (!open) continue;
            // The zone is a square of eight tiles around every industry's tiles.
            long long room = 1 << 30;
            for (const SceneTile* b : built)
                room = std::min<long long>(room, std::max(abs(b->x - t.x), abs(b->y - t.y)));
            if (room >= 12) sites.push_back({open, room, &t});
        }
        std::stable_sort(sites.begin(), sites.end(), [](const Site& a, const Site& b) {
            return a.open != b.open ? a.open > b.open : a.room > b.room;
        });
        if (prefer) {
            std::vector<std::pair<int, Site>> ranked;
            for (const Site& site : sites) ranked.push_back({prefer(view, *site.t), site});
            std::stable_sort(ranked.begin(), ranked.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            for (size_t i = 0; i < ranked.size(); i++) sites[i] = ranked[i].second;
        }
    };
    findSites();
    // Some maps show no such site at the start: the camera is moved, as a
    // player would, with its keys held for a while, and the view read again.
    for (KeySym pan : {XK_d, XK_s, XK_a, XK_a, XK_w, XK_w}) {
        if (!sites.empty() || run.game.exited) break;
        sendKeyEvent(run.d, run.w, pan, KeyPress);
        run.waitFrames(12);
        sendKeyEvent(run.d, run.w, pan, KeyRelease);
        run.waitFrames(3);
        view = readSceneView(run.names);
        findSites();
    }
    ASSERT_FALSE(sites.empty()) << "no open level site in view";
    const auto placed = [&] {
        for (const SceneTile& t : readSceneView(run.names).tiles)
            if (t.kind == "kvrTrainCoreRead") return true;
        return false;
    };
    bool done = false;
    int clicked = 0;
    std::string passed;
    const auto answered = [&] { return placed() || run.listed("YesButton") || run.listed("ErrorMessagePopup"); };
    for (size_t i = 0; i < sites.size() && i < 60 && clicked < 8 && !done && !run.game.exited; i++) {
        const SceneTile& t = *sites[i].t;
        run.moveTo(t.px, t.py);
        // A slow build may list the tile of an earlier frame for a while.
        MapPoint p;
        const auto aimed = [&] { return mapPointer(run, p) && p.x == t.x && p.y == t.y; };
        if (!waitUntil(aimed, 3s, 50ms)) {
            passed += " (" + std::to_string(t.x) + "," + std::to_string(t.y) + ") points at (" + std::to_string(p.x) +
                      "," + std::to_string(p.y) + ");";
            continue;
        }
        // The footprint the game will test: x0 = x + fx / 256 - 2 rounded.
        const int* c = p.corners;
        const int x0 = p.x - 2 + (p.fx >= 128), y0 = p.y - 2 + (p.fy >= 128);
        if (c[0] != c[1] || c[0] != c[2] || c[0] != c[3] || c[0] != t.low || !open4(view, x0, y0, t.low)) {
            passed += " (" + std::to_string(t.x) + "," + std::to_string(t.y) + ") not level;";
            continue;
        }
        // The preview around the pointer: blue, no red.
        XRaiseWindow(run.d, run.w);
        XSync(run.d, False);
        const PreviewColours v = previewColours(grab(run.d, run.w), t.px, t.py, 24);
        if (v.blue < 100 || v.red > 10) {
            passed += " (" + std::to_string(t.x) + "," + std::to_string(t.y) + ") preview " + std::to_string(v.blue) +
                      " blue " + std::to_string(v.red) + " red;";
            continue;
        }
        // The press closes the last site's refusal; the release answers.
        clicked++;
        run.clickAt(t.px, t.py);
        waitUntil(answered, 10s, 100ms);
        run.shot("core-try-" + std::to_string(clicked));
        if (run.listed("YesButton")) {
            if (asked) *asked = true;
            run.shot("core-confirm");
            run.click("YesButton");
        }
        done = !run.listed("ErrorMessagePopup") && waitUntil(placed, 10s, 100ms);
        if (!done) passed += " (" + std::to_string(t.x) + "," + std::to_string(t.y) + ") refused on release;";
    }
    ASSERT_TRUE(done) << sites.size() << " sites:" << passed << "\n" << run.output();
    // The tool ends with the core standing.
    EXPECT_TRUE(run.waitListed("CorePlacementWindow", false)) << run.output();
    run.shot("core");
}

// The end of a run that played to its last step: the game ended by its
// window's close with status 0 and no scene or OpenGL failure in its output,
// and the player's folder removed.
inline void closeTheRun(PlayedGame& run) {
    run.stop();
    XCloseDisplay(run.d);  // before its server goes
    run.d = nullptr;
    const std::string all = run.output();
    EXPECT_EQ(run.game.exitStatus(), 0) << all;
    EXPECT_EQ(all.find("Scene processing failure"), std::string::npos) << all;
    EXPECT_EQ(all.find(" after call to "), std::string::npos) << "an OpenGL error\n" << all;
    removeTree(run.userDir);
}

// The port a hosting game says it bound, 0 before its line.
inline uint16_t hostedPort(const PlayedGame& run) {
    const std::string out = run.output(), line = "Hosting on port ";
    const size_t at = out.find(line);
    return at == std::string::npos ? 0 : (uint16_t)strtoul(out.c_str() + at + line.size(), nullptr, 10);
}

// The opening most runs share, on the run's own display: a game started
// from the menu under tag (startAGame, with those option lines), and with
// withCore its core placed. False, with the failure recorded and the game
// ended, when a step failed.
[[nodiscard]] inline bool openAGame(PlayedGame& run, const std::string& tag, bool withCore,
                                    const std::string& options = "") {
    startAGame(run, tag, options);
    if (testing::Test::HasFatalFailure()) {
        if (run.game.pid > 0) run.game.finish(0);
        return false;
    }
    if (!withCore) return true;
    placeTheCore(run);
    if (testing::Test::HasFatalFailure()) {
        run.stop();
        return false;
    }
    return true;
}

}  // namespace gameprocess
