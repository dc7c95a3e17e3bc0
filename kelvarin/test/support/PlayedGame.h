// A started game that a whole-game run plays by its input: the real
// executable on the test's own display with the names and tiles lists, the
// game begun from the menu's Start Game, and the Train Core placed with its
// tool on a flat open site the camera shows. Include after gtest.
#pragma once

#include <lodepng.h>

#include <algorithm>
#include <vector>

#include "GameProcess.h"

namespace gameprocess {

using testdir::appFolder;
using testdir::selfDir;

inline constexpr uint32_t TRACK = 0x20, SIGNAL = 0x61;  // content bytes of the tile word

inline uint32_t content(uint32_t word) { return (word >> 16) & 0xFF; }

struct PlayedGame {
    Game game;
    Display* d = nullptr;
    Window w = 0;
    std::string names, userDir, tag;
    int width = 0, height = 0;
    PlayedGame() = default;
    PlayedGame(const PlayedGame&) = delete;
    PlayedGame& operator=(const PlayedGame&) = delete;
    // A run that stops early still lets its display connection go.
    ~PlayedGame() {
        if (d) XCloseDisplay(d);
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
    void shot(const std::string& name) const {
        XRaiseWindow(d, w);
        XSync(d, False);
        const Shot s = grab(d, w);
        const std::string path = selfDir() + "/" + tag + "-" + name + ".png";
        EXPECT_EQ(lodepng_encode24_file(path.c_str(), s.rgb.data(), s.width, s.height), 0u) << path;
    }
    // One click on the named component (the display is this test's own).
    bool click(const char* name) {
        int r[4];
        if (!componentRect(names, name, r)) return false;
        sendClick(d, w, r[0] + r[2] / 2, r[1] + r[3] / 2);
        return true;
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

// The game started from the menu, its contracts window closed.
inline void startAGame(PlayedGame& run, const std::string& tag) {
    run.tag = tag;
    const std::string user = tag + "-" + std::to_string(getpid());
    run.userDir = appFolder() + "/user/" + user;
    removeTree(run.userDir);
    run.names = selfDir() + "/" + tag + "-names.txt";
    remove(run.names.c_str());
    remove((run.names + ".tiles").c_str());
    remove((run.names + ".frame").c_str());
    setenv("KVR_GUI_NAMES", run.names.c_str(), 1);
    run.game.start(appFolder(), {"nosteam", "user", user}, selfDir() + "/" + tag + "-console.log");
    unsetenv("KVR_GUI_NAMES");
    if (testing::Test::HasFatalFailure()) return;
    run.d = XOpenDisplay(nullptr);
    ASSERT_NE(run.d, nullptr);
    waitUntil([&] { return (run.w = findWindow(run.d, run.game.pid)) != 0 || run.game.reap(0); }, 90s, 50ms);
    ASSERT_NE(run.w, 0u) << run.output();
    Shot shot;
    ASSERT_TRUE(waitForPicture(run.d, run.w, run.game, shot, showsTheMainMenu, 90)) << run.output();
    run.width = shot.width, run.height = shot.height;
    ASSERT_TRUE(clickComponent(run.d, run.w, run.game, run.names, "mmStartGame", 30,
                               [&] { return run.listed("TrainCoreToggleButton"); }))
        << run.output();
    ASSERT_TRUE(waitForPicture(run.d, run.w, run.game, shot, showsTheGameScreen, 120)) << run.output();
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

// The Train Core placed with its tool: the core window opened from the
// toolbar starts it (or its button does), and a click on the middle of a flat open 6 x 6 site in view places it
// (Yes where the game asks). Sites the game refuses are passed over.
inline void placeTheCore(PlayedGame& run) {
    ASSERT_TRUE(run.press("TrainCoreToggleButton", "CoreBuildToggleButton")) << run.output();
    // The window opened from the toolbar starts the tool itself while no core
    // stands; its button would end it again.
    if (!run.waitListed("CorePlacementWindow", true, 5)) {
        ASSERT_TRUE(run.press("CoreBuildToggleButton", "CorePlacementWindow")) << run.output();
    }
    const SceneView view = readSceneView(run.names);
    ASSERT_TRUE(view.read) << "no tiles list";
    // Open 6 x 6 blocks clear of the zone the industries keep free around
    // them, the flattest first and among those the farthest from every
    // structure: the game's own test decides.
    std::vector<const SceneTile*> built;
    for (const SceneTile& t : view.tiles)
        if (t.kind != "-") built.push_back(&t);
    struct Site {
        int slope;
        long long room;
        const SceneTile* t;
    };
    std::vector<Site> sites;
    for (const SceneTile& t : view.tiles) {
        bool ok = run.clear(t.px, t.py);
        int low = 255, high = 0;
        for (int dy = -3; dy <= 2 && ok; dy++)
            for (int dx = -3; dx <= 2 && ok; dx++) {
                const SceneTile* s = view.at(t.x + dx, t.y + dy);
                ok = s && s->word == 0 && s->low >= view.sea;
                if (ok) low = std::min(low, s->low), high = std::max(high, s->high);
            }
        if (!ok) continue;
        // The zone is a square of eight tiles around every industry's tiles.
        long long room = 1 << 30;
        for (const SceneTile* b : built) room = std::min<long long>(room, std::max(abs(b->x - t.x), abs(b->y - t.y)));
        if (room >= 12) sites.push_back({high - low, room, &t});
    }
    std::stable_sort(sites.begin(), sites.end(), [](const Site& a, const Site& b) {
        return a.slope != b.slope ? a.slope < b.slope : a.room > b.room;
    });
    ASSERT_FALSE(sites.empty()) << "no open site in view";
    const auto placed = [&] {
        for (const SceneTile& t : readSceneView(run.names).tiles)
            if (t.kind == "kvrTrainCoreRead") return true;
        return false;
    };
    bool done = false;
    const auto answered = [&] { return placed() || run.listed("YesButton") || run.listed("ErrorMessagePopup"); };
    for (size_t i = 0; i < sites.size() && i < 8 && !done; i++) {
        // The press closes the last site's refusal; the release answers.
        run.clickAt(sites[i].t->px, sites[i].t->py);
        waitUntil(answered, 10s, 100ms);
        run.shot("core-try-" + std::to_string(i));
        if (run.listed("YesButton")) {
            run.shot("core-confirm");
            run.click("YesButton");
        }
        done = !run.listed("ErrorMessagePopup") && waitUntil(placed, 10s, 100ms);
    }
    ASSERT_TRUE(done) << sites.size() << " sites; " << run.output();
    // The tool ends with the core standing.
    EXPECT_TRUE(run.waitListed("CorePlacementWindow", false)) << run.output();
    run.shot("core");
}

}  // namespace gameprocess
