// Two players in one game by mouse and keyboard, each a real executable on
// a display of its own: the host starts a game, places the Train Core and
// hosts from the network window (its passcode from the saved option); the
// guest opens Join Game, Direct IP, types the host's address and a wrong
// passcode, which the host refuses, then the right one, and plays in the
// host's game (the page has no port field: both players' options name the
// port). The host sees the guest's cursor on its map in the guest's colour
// and the train the guest builds in its own core list, both by the picture
// and by the game's lists; the two games' digests agree over 600 ticks.
// Then the host is killed outright: the guest waits out the time-out, tells
// why and plays on alone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <math.h>

#include <map>
#include <thread>

#include "CoreListLayout.h"
#include "TrainSteps.h"
#include "net/KVRNetJoin.h"

namespace {

using namespace gameprocess;

constexpr uint32_t PASSCODE = 0x1234ABCD;
constexpr unsigned long long SILENCE_FRAMES = 900;

// Another player's cursor as the names list tells it.
struct CursorSeen {
    int x = 0, y = 0, colour = -1;
    uint32_t rgb = 0;
};
bool cursorSeen(const PlayedGame& run, int slot, CursorSeen* c) {
    for (const WorldLine& l : worldLines(run, "NetCursor." + std::to_string(slot)))
        return *c = CursorSeen{l.v[0], l.v[1], l.v[2], (uint32_t)l.v[3]}, true;
    return false;
}

// Whether a pixel is tinted the way of the colour: the cursor's thin
// stippled line is blended with the ground, so the pixel's own hue (what it
// has beyond its grey) is measured along the colour's.
bool tinted(uint32_t pixel, uint32_t rgb) {
    double p[3], c[3], pm = 0, cm = 0;
    for (int k = 0; k < 3; k++) {
        p[k] = (pixel >> (16 - 8 * k)) & 0xFF, c[k] = (rgb >> (16 - 8 * k)) & 0xFF;
        pm += p[k] / 3, cm += c[k] / 3;
    }
    double dot = 0, length = 0;
    for (int k = 0; k < 3; k++) dot += (p[k] - pm) * (c[k] - cm), length += (c[k] - cm) * (c[k] - cm);
    return length > 0 && dot / sqrt(length) > 50;
}

// Pixels tinted by the colour around a window point.
size_t colourNear(const Shot& s, int cx, int cy, int reach, uint32_t rgb) {
    size_t n = 0;
    for (int y = std::max(0, cy - reach); y < std::min(s.height, cy + reach); y++)
        for (int x = std::max(0, cx - reach); x < std::min(s.width, cx + reach); x++) n += tinted(s.at(x, y), rgb);
    return n;
}

// Pixels of core list row 0 unlike the list's ground, where an engine
// would be drawn.
size_t rowZeroDrawn(const PlayedGame& run, const Shot& s) {
    int list[4];
    if (!componentRect(run.names, "TrainList", list)) return 0;
    const int x0 = list[0] + coreListVehiclesX(), y0 = list[1];
    const uint32_t ground = s.at(list[0] + list[2] - 2, list[1] + coreListRowHeight() / 2);
    size_t drawn = 0;
    for (int y = y0; y < y0 + coreListRowHeight() && y < s.height; y++)
        for (int x = x0; x < x0 + coreListVehicleWidth(coreListEngineType()) && x < s.width; x++)
            drawn += !near(s.at(x, y), ground, 24);
    return drawn;
}

// A game still running when the run stops early is killed with it.
struct KillOnExit {
    Game& game;
    ~KillOnExit() {
        if (game.pid > 0 && !game.reap(0)) {
            kill(game.pid, SIGKILL);
            game.reap(10);
        }
    }
};

Shot look(const PlayedGame& run) {
    XRaiseWindow(run.d, run.w);
    XSync(run.d, False);
    return grab(run.d, run.w);
}

// Tiles that both games show clear of their windows and bars, nearest the
// host's view middle first, with each game's pixel of the tile.
struct SharedTile {
    int x, y, hostX, hostY, guestX, guestY;
};
std::vector<SharedTile> sharedTiles(const PlayedGame& host, const PlayedGame& guest) {
    std::vector<SharedTile> out;
    const SceneView h = readSceneView(host.names), g = readSceneView(guest.names);
    for (const SceneTile& t : h.tiles) {
        const SceneTile* o = g.at(t.x, t.y);
        if (o && t.low >= h.sea && host.clear(t.px, t.py) && guest.clear(o->px, o->py))
            out.push_back({t.x, t.y, t.px, t.py, o->px, o->py});
    }
    return out;
}

TEST(NewGame, TwoPlayersJoinByAddressPlayTogetherAndTheGuestOutlivesTheHost) {
    // Each stage's time, for the log of a slow run.
    const auto start = std::chrono::steady_clock::now();
    const auto stage = [&](const char* what) {
        printf("%6.1f s: %s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), what);
        fflush(stdout);
    };

    // ---- the host: a game, the Train Core, hosting from the network window ----
    // Both games at the game's own pace: a peer busy loading a world is
    // waited for as many frames as a player's game waits.
    PlayedGame host;
    host.game.gameRate = true;
    const KillOnExit hostKilled{host.game};
    // Not announced: the run needs no lobby server.
    // Port 0: the host binds whichever port is free and says which.
    startAGame(host, "join2-host",
               "hostPort = 0\nhostAnnounce = false\nhostPasscode = " + std::to_string(PASSCODE) + "\n");
    if (testing::Test::HasFatalFailure()) return;
    placeTheCore(host);
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(host.press("NetworkButton", "NetHostButton")) << host.output();
    uint16_t port = 0;
    ASSERT_TRUE(host.clickUntil("NetHostButton", [&] { return (port = hostedPort(host)) != 0; })) << host.output();
    const std::string options = "hostPort = " + std::to_string(port) + "\n";
    host.shot("hosting");
    stage("hosting");

    // ---- the guest: Join Game, Direct IP, the address and the passcode ----
    PlayedGame guest;
    guest.game.gameRate = true;
    const KillOnExit guestKilled{guest.game};
    prepareRun(guest, "join2-guest");
    writeOptions(guest, options);
    if (!openTheRun(guest)) return;
    ASSERT_TRUE(guest.press("mmJoin", "jsDirect")) << guest.output();
    ASSERT_TRUE(guest.press("jsDirect", "jmAddress")) << guest.output();
    ASSERT_TRUE(guest.waitListed("jmJoin", true)) << guest.output();
    for (int i = 0; i < 12; i++) sendKey(guest.d, guest.w, XK_BackSpace);
    sendText(guest.d, guest.w, "127.0.0.1");
    guest.shot("address");
    // A wrong passcode first: the host refuses, the page shows the error.
    ASSERT_TRUE(guest.press("jmJoin", "jmPasscodeWindow")) << guest.output();
    sendText(guest.d, guest.w, "1234abce");
    ASSERT_TRUE(guest.press("jmPasscodeOK", "jmError")) << guest.output() << host.output();
    guest.shot("refused");
    ASSERT_TRUE(guest.press("jmErrorOK", "jmJoin")) << guest.output();
    ASSERT_TRUE(guest.waitListed("jmError", false)) << guest.output();
    // The host takes a refused address's next guess only after its cooldown
    // of frames (counted from a frame before the guest saw the error).
    ASSERT_TRUE(host.waitFrames(KVR_NET_JOIN_COOLDOWN + 2)) << host.output();
    ASSERT_TRUE(guest.press("jmJoin", "jmPasscodeWindow")) << guest.output();
    sendText(guest.d, guest.w, "1234abcd");
    guest.shot("passcode");
    ASSERT_TRUE(guest.press("jmPasscodeOK", "TrainCoreToggleButton")) << guest.output() << host.output();
    Shot s;
    ASSERT_TRUE(waitForPicture(guest.d, guest.w, guest.game, s, showsTheGameScreen, 60)) << guest.output();
    ASSERT_TRUE(waitUntil([&] { return !worldDigests(guest).empty(); }, 30s, 100ms)) << guest.output();
    const unsigned long long joined = worldDigests(guest).begin()->first;
    guest.shot("joined");
    stage("joined");
    // The log goes to its file in blocks.
    EXPECT_TRUE(waitUntil([&] { return guest.output().find("Sync complete") != std::string::npos; }, 30s, 200ms))
        << guest.output();
    EXPECT_NE(guest.output().find("Sending join request to 127.0.0.1:" + std::to_string(port)), std::string::npos)
        << guest.output();
    EXPECT_NE(host.output().find("Attempt to join with incorrect passcode " + std::to_string(PASSCODE + 1)),
              std::string::npos)
        << host.output();
    // The host's player list holds both.
    EXPECT_TRUE(waitUntil([&] { return componentRects(host.names, "NetPlayerRow").size() == 2; }, 20s, 100ms))
        << host.output();
    host.shot("two-players");
    stage("both listed");

    // ---- the guest's cursor on the host's map ----
    sendKey(host.d, host.w, XK_F1);
    sendKey(guest.d, guest.w, XK_F1);
    ASSERT_TRUE(host.waitListed("NetworkWindow", false)) << host.output();
    ASSERT_TRUE(guest.waitFrames()) << guest.output();
    const std::vector<SharedTile> tiles = sharedTiles(host, guest);
    ASSERT_GE(tiles.size(), 2u) << "no tile both games show";
    // Two tiles far apart: the cursor on the first, then on the second.
    const SharedTile& a = tiles[tiles.size() / 4];
    const SharedTile* b = nullptr;
    for (const SharedTile& t : tiles)
        if (!b && abs(t.x - a.x) + abs(t.y - a.y) >= 16 && abs(t.hostX - a.hostX) + abs(t.hostY - a.hostY) > 200) b = &t;
    ASSERT_NE(b, nullptr) << "no second tile far from the first";
    size_t at[2][2] = {};  // [cursor on a, on b][pixels at a, at b]
    for (int k = 0; k < 2; k++) {
        const SharedTile& t = k == 0 ? a : *b;
        guest.moveTo(t.guestX, t.guestY);
        MapPoint p;
        // The list of a drawn frame after the move: the tile aimed at or one beside it.
        ASSERT_TRUE(waitUntil([&] { return mapPointer(guest, p) && abs(p.x - t.x) <= 1 && abs(p.y - t.y) <= 1; }, 10s,
                              100ms))
            << "the guest points at " << p.x << "," << p.y << ", not at " << t.x << "," << t.y;
        CursorSeen c;
        ASSERT_TRUE(waitUntil([&] { return cursorSeen(host, 1, &c) && c.x == p.x && c.y == p.y; }, 20s, 100ms))
            << "the host lists the guest's cursor at " << c.x << "," << c.y << ", the guest points at " << p.x
            << "," << p.y;
        EXPECT_EQ(c.colour, 1);
        const SceneView hostView = readSceneView(host.names);
        const SceneTile* ht = hostView.at(p.x, p.y);
        ASSERT_NE(ht, nullptr) << "the host does not show the tile " << p.x << "," << p.y;
        ASSERT_TRUE(host.waitFrames(10)) << host.output();
        const Shot shot = look(host);
        host.shot(k == 0 ? "cursor-a" : "cursor-b");
        const SharedTile& other = k == 0 ? *b : a;
        at[k][k] = colourNear(shot, ht->px, ht->py, 20, c.rgb);
        at[k][1 - k] = colourNear(shot, other.hostX, other.hostY, 20, c.rgb);
        printf("cursor on tile %d,%d (pixel %d,%d): %zu tinted pixels there, %zu at the other tile\n", p.x, p.y,
               ht->px, ht->py, at[k][k], at[k][1 - k]);
    }
    EXPECT_GE(at[0][0], 30u) << "the guest's cursor colour at the first tile";
    EXPECT_GE(at[1][1], 30u) << "the guest's cursor colour at the second tile";
    EXPECT_LT(at[1][0] * 3, at[0][0]) << "the colour stays at the first tile after the cursor left";
    EXPECT_LT(at[0][1] * 3, at[1][1]) << "the colour was at the second tile before the cursor came";
    stage("cursor seen");

    // ---- a train the guest builds, in the host's core list ----
    ASSERT_TRUE(host.press("TrainCoreToggleButton", "TrainList")) << host.output();
    ASSERT_TRUE(host.waitFrames(10)) << host.output();
    const size_t before = rowZeroDrawn(host, look(host));
    buildVehicles(guest, {"RVT_MAMUT"});
    if (testing::Test::HasFatalFailure()) return;
    const int engine = coreListEngineType();
    ASSERT_TRUE(waitUntil([&] { return coreRowOf(host, engine) == 0 && trainsSeen(host).size() == 1; }, 20s, 100ms))
        << describe(trainsSeen(host)) << host.output();
    ASSERT_TRUE(host.waitFrames(10)) << host.output();
    const size_t after = rowZeroDrawn(host, look(host));
    host.shot("guest-train");
    guest.shot("guest-train");
    EXPECT_LT(before, 20u) << "row 0 was drawn before the train";
    EXPECT_GT(after, 100u) << "the guest's engine is not drawn in the host's list";
    ASSERT_EQ(trainsSeen(guest).size(), 1u) << describe(trainsSeen(guest));
    EXPECT_EQ(trainsSeen(guest)[0].id, trainsSeen(host)[0].id);

    stage("train seen");
    // ---- 600 ticks together: equal digests ----
    const unsigned long long last = joined + SESSION_TICKS;
    ASSERT_TRUE(waitUntil(
        [&] {
            return (lastDigestTick(host) >= last && lastDigestTick(guest) >= last) || host.game.reap(0) ||
                   guest.game.reap(0);
        },
        150s, 500ms))
        << "host at " << lastDigestTick(host) << ", guest at " << lastDigestTick(guest) << ", from " << joined;
    ASSERT_FALSE(host.game.exited) << host.output();
    ASSERT_FALSE(guest.game.exited) << guest.output();
    EXPECT_GE(expectSameDigests(host, guest), (size_t)SESSION_TICKS / DIGEST_TICKS) << "ticks compared";
    for (const PlayedGame* r : {&host, &guest}) EXPECT_EQ(r->output().find("out of sync"), std::string::npos) << r->output();

    stage("digests compared");
    // ---- the host killed: the guest waits out the silence and goes on alone ----
    const unsigned long long killedAt = guest.frames();
    kill(host.game.pid, SIGKILL);
    ASSERT_TRUE(host.game.reap(10));
    const std::string silent = "The host or internet server is not responding.";
    unsigned long long toldAt = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (guest.output().find(silent) == std::string::npos) return guest.game.reap(0);
            toldAt = guest.frames();
            return true;
        },
        90s, 100ms))
        << guest.output();
    ASSERT_FALSE(guest.game.exited) << guest.output();
    EXPECT_GE(toldAt, killedAt + SILENCE_FRAMES - 30) << "told after " << toldAt - killedAt << " frames";
    ASSERT_TRUE(waitUntil([&] { return guest.output().find("Network shutdown complete: This client was dropped") !=
                                       std::string::npos; },
                          10s, 100ms))
        << guest.output();
    // The event log shows why; the game goes on: its ticks advance.
    sendKey(guest.d, guest.w, XK_F9);
    ASSERT_TRUE(guest.waitFrames(10)) << guest.output();
    guest.shot("host-gone");
    const unsigned long long ticks = readSceneView(guest.names).ticks;
    EXPECT_TRUE(waitUntil([&] { return readSceneView(guest.names).ticks > ticks + 30 || guest.game.reap(0); }, 20s,
                          100ms) &&
                !guest.game.exited)
        << guest.output();
    EXPECT_TRUE(waitForPicture(guest.d, guest.w, guest.game, s, showsTheGameScreen, 20)) << guest.output();
    stage("guest alone");
    guest.stop();
    const std::string out = guest.output();
    EXPECT_EQ(guest.game.exitStatus(), 0) << out;
    for (const std::string& all : {out, host.output()}) {
        EXPECT_EQ(all.find("Scene processing failure"), std::string::npos) << all;
        EXPECT_EQ(all.find("Failed to host game"), std::string::npos) << all;
    }
    // A failed run keeps the players' folders with their logs.
    if (!testing::Test::HasFailure()) {
        removeTree(host.userDir);
        removeTree(guest.userDir);
    }
}

}  // namespace
