// A player joins a game through the internet server by mouse and keyboard:
// `kelvarin server` runs without a display, a stand-in host on loopback
// announces a game with a passcode, and the real game on a display of its
// own opens Join Game, Internet Server, finds the game in the list, picks
// it, types the passcode into the prompt and joins. The host answers the
// first request with the first piece of its state (the page shows the
// progress and is cancelled) and the second with a refusal (the page shows
// the error box); the direct-IP page opens from the select page.
//
// Then the whole road with three processes: the server, a game that hosts
// from its network window and announces itself under the initials the
// player picks there ("AB": its name's two words begin with them), and a
// second game that finds it in the internet list and joins with the
// passcode. Both play: each builds a train, the guest pauses the game for
// both and the host's pause button goes on again; the two games' digests
// agree over 600 ticks (the generated world's thousands of ticks from the
// guest's save and the long sessions are played in process, without
// windows). Then the guest leaves and the server ends on an interrupt.
#include <gtest/gtest.h>

#include <lodepng.h>

#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <thread>

#include "Disposable.h"
#include "KVRIO.h"
#include "KVRNet.h"
#include "Memory.h"
#include "net/KVRNetCommon.h"
#include "PlayedGame.h"
#include "TrainSteps.h"

namespace {

using namespace gameprocess;
using testdir::appFolder;
using testdir::selfDir;
using Bytes = std::vector<uint8_t>;


void netTables() {
    static Disposable root;
    static bool done = false;
    if (done) return;
    disposableInitL(LOC, &root, nullptr);
    kvrNetMessageTablesInit(&root);
    done = true;
}

template <class T>
Bytes encode(const ZefRecord* d, const T& record, uint32_t seq, uint8_t slot, uint8_t delay) {
    KVRNetMessage* m = kvrNetMessageNew(d, seq, slot, true, delay);
    memcpy(kvrNetPayload(m), &record, sizeof record);
    uint8_t b[KVR_NET_DATAGRAM_SIZE];
    MemoryBuffer mb{sizeof b, b};
    OutputStream out = fixedMemoryOutputStream(&mb);
    kvrNetMessageWrite(m, &out);
    kvrNetMessageFree(m);
    return Bytes(b, b + out.written);
}

// The game's host as the server sees it: announces, acknowledges what it
// hears, answers join requests, and keeps its connection alive.
struct StandInHost {
    uint32_t socket;
    KVRNetAddr server;
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> gameID{0};
    std::atomic<int> joins{0};
    std::mutex lock;
    std::vector<uint32_t> passcodes;
    uint32_t sequence = 10;
    std::thread thread;

    explicit StandInHost(uint16_t port) {
        socket = kvrSocketCreate();
        kvrSocketSetNonBlocking(socket);
        kvrSocketBindIPv4(socket, 0x7F000001, 0);
        server = kvrNetAddrIPv4(0x7F000001, port);
        thread = std::thread([this] { run(); });
    }
    ~StandInHost() {
        stop = true;
        thread.join();
        kvrSocketClose(socket);
    }
    void send(const Bytes& d) {
        KVRNetConnection c{};
        c.address = server;
        TRY {
            kvrNetConnectionTransmitBuffer(socket, false, &c, d.size(), d.data());
        } CATCH(EXC_IO) {
        } END_TRY
    }
    void ack(uint32_t word) {
        Bytes b{3, 'A', 'c', 'k', 1};
        for (int i = 0; i < 4; i++) b.push_back((uint8_t)(word >> (8 * i)));
        send(b);
    }
    void answerJoin(uint32_t joinerID) {
        if (++joins == 1) {
            // The first of three pieces of the game, for the guest in slot 1.
            NetSynN n{};
            n.joinerID = joinerID;
            n.count = 3;
            n.version = KVR_NET_VERSION;
            n.latency = 4;
            send(encode(&ZEF_TYPE_NetSynN, n, sequence++, 0, 1));
        } else {
            send(encode(&ZEF_TYPE_NetJoinErr, NetJoinErr{joinerID, KVR_NET_RESULT_WRONG_PASSCODE}, sequence++, 0, 127));
        }
    }
    void run() {
        NetAnnounce a{};
        a.netVersion = KVR_NET_VERSION;
        a.randomID = 4711;
        a.initialHostSeqNo = 1;
        a.initialResendDelay = 4;
        a.userCharacters[0] = 'A';
        a.userCharacters[1] = 'B';
        a.hasPasscode = true;
        const Bytes announce = encode(&ZEF_TYPE_NetAnnounce, a, sequence++, 0, 127);
        int ticks = 0;
        while (!stop) {
            if (ticks++ % 10 == 0) send(gameID ? Bytes{0} : announce);
            pollfd p{(int)socket, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            uint8_t b[2048];
            for (long n; (n = kvrSocketReceive(socket, b, sizeof b, nullptr)) >= 0;) {
                InputStream in = memoryInputStream((size_t)n, b);
                TRY {
                    while (in.remaining > 0) {
                        const uint8_t k = kvrIOReadU8(&in);
                        if (k == 0) continue;
                        char name[256];
                        kvrIOReadStrN(&in, k, name);
                        if (!strcmp(name, "Ack")) {
                            const uint8_t words = kvrIOReadU8(&in);
                            for (uint8_t i = 0; i < words; i++) kvrIOReadU(&in);
                            continue;
                        }
                        if (!strcmp(name, "Cur")) {
                            kvrNetReadCur(&in);
                            continue;
                        }
                        KVRNetMessage* m = kvrNetMessageRead(&in, name);
                        ack(m->sequenceWord);
                        if (!strcmp(name, "AnnounceOK")) gameID = static_cast<const NetAnnounceOK*>(kvrNetPayload(m))->gameID;
                        if (!strcmp(name, "Join")) {
                            const auto* j = static_cast<const NetJoin*>(kvrNetPayload(m));
                            {
                                std::lock_guard<std::mutex> g(lock);
                                passcodes.push_back(j->passcode);
                            }
                            answerJoin(j->joinerID);
                        }
                        kvrNetMessageFree(m);
                    }
                } CATCH(EXC_ANY) {
                } END_TRY
            }
        }
    }
};

uint16_t freePort() {
    const uint32_t s = kvrSocketCreate();
    kvrSocketBindIPv4(s, 0x7F000001, 0);
    const uint16_t port = kvrSocketLocalPort(s);
    kvrSocketClose(s);
    return port;
}

// The option lines that point a player's game at the server on loopback.
std::string serverOptions(uint16_t port) {
    return "internetServer = \"127.0.0.1\"\nserverPort = " + std::to_string(port) + "\n";
}

TEST(NewGame, JoinThroughTheInternetServerByMouseAndKeyboard) {
    netTables();
    const uint16_t port = freePort();
    const std::string serverDir = selfDir() + "/join-server";
    mkdir(serverDir.c_str(), 0755);
    Game server;
    server.start(serverDir, {"server", "port=" + std::to_string(port)}, serverDir + "/console.log", true);
    ASSERT_TRUE(waitUntil([&] { return readFile(serverDir + "/console.log").find("Server Port") != std::string::npos; },
                          20s, 20ms));
    StandInHost host(port);
    ASSERT_TRUE(waitUntil([&] { return host.gameID != 0; }, 20s, 20ms)) << readFile(serverDir + "/console.log");

    PlayedGame run;
    run.game.gameRate = true;  // the stand-in host answers in real time
    prepareRun(run, "join");
    writeOptions(run, serverOptions(port));
    if (!openTheRun(run)) return;

    // Join Game, then the direct-IP page and back, then the internet list.
    ASSERT_TRUE(run.press("mmJoin", "jsInternet")) << run.output();
    run.shot("select");
    ASSERT_TRUE(run.press("jsDirect", "jmAddress")) << run.output();
    ASSERT_TRUE(run.waitListed("jmJoin", true));
    run.shot("direct");
    // An emptied address dims Join, which still opens the prompt; the join
    // then fails with the error box.
    for (int i = 0; i < 12; i++) sendKey(run.d, run.w, XK_BackSpace);
    ASSERT_TRUE(run.press("jmJoin", "jmPasscodeWindow")) << run.output();
    ASSERT_TRUE(run.press("jmPasscodeOK", "jmError")) << run.output();
    run.shot("direct-error");
    ASSERT_TRUE(run.press("jmErrorOK", "jmAddress"));
    ASSERT_TRUE(run.waitListed("jmError", false));
    ASSERT_TRUE(run.press("jmBack", "jsInternet")) << run.output();
    ASSERT_TRUE(run.press("jsInternet", "jmStatus")) << run.output();
    ASSERT_TRUE(run.waitListed("jmGame0", true)) << run.output() << readFile(serverDir + "/console.log");
    ASSERT_TRUE(run.press("jmGame0", "jmGame0"));
    run.shot("list");

    // The prompt: Join opens it, Join again closes it, then opens it anew.
    ASSERT_TRUE(run.press("jmJoin", "jmPasscodeWindow")) << run.output();
    ASSERT_TRUE(run.press("jmJoin", "jmStatus"));
    ASSERT_TRUE(run.waitListed("jmPasscodeWindow", false));
    ASSERT_TRUE(run.press("jmJoin", "jmPasscodeWindow")) << run.output();
    sendText(run.d, run.w, "1234abcd");
    run.shot("passcode");
    // OK starts the join; the host sends the first piece of three.
    ASSERT_TRUE(run.press("jmPasscodeOK", "jmStatus"));
    ASSERT_TRUE(run.waitListed("jmPasscodeWindow", false));
    ASSERT_TRUE(waitUntil([&] { return host.joins >= 1; }, 20s, 50ms)) << readFile(serverDir + "/console.log");
    {
        std::lock_guard<std::mutex> g(host.lock);
        ASSERT_EQ(host.passcodes.size(), 1u);
        EXPECT_EQ(host.passcodes[0], 0x1234ABCDu);
    }
    // The piece reaches the guest: the page shows the progress.
    EXPECT_TRUE(waitUntil([&] { return run.output().find("Sending join request to 127.0.0.1") != std::string::npos; },
                          20s, 50ms));
    settle(run.d, run.w, 45, 1500ms);
    run.shot("synchronising");
    // Cancel; the page is idle: Join opens the prompt again.
    ASSERT_TRUE(run.press("jmJoin", "jmStatus"));
    settle(run.d, run.w, 15, 500ms);
    run.shot("cancelled");
    ASSERT_TRUE(run.press("jmJoin", "jmPasscodeWindow")) << run.output();
    // The second request is refused by the host: the error box.
    ASSERT_TRUE(run.press("jmPasscodeOK", "jmError")) << run.output() << readFile(serverDir + "/console.log");
    run.shot("error");
    ASSERT_TRUE(run.press("jmErrorOK", "jmJoin"));
    ASSERT_TRUE(run.waitListed("jmError", false));
    ASSERT_TRUE(run.press("jmBack", "jsBack"));
    ASSERT_TRUE(run.press("jsBack", "mmQuit"));
    ASSERT_TRUE(run.clickUntil("mmQuit", [&] { return run.game.reap(0); }));
    run.game.finish(60);
    EXPECT_EQ(run.game.exitStatus(), 0) << run.output();

    kill(server.pid, SIGINT);
    server.finish(10);
    EXPECT_EQ(server.exitStatus(), 0);
    const std::string log = readFile(serverDir + "/console.log");
    EXPECT_NE(log.find("Join request: "), std::string::npos) << log;
    EXPECT_NE(log.find("\nEND\n"), std::string::npos) << log;
    removeTree(run.userDir);
}

TEST(NewGame, AHostAndAGuestPlayThroughTheServerInLockstep) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
    const uint16_t port = freePort(), hostPort = freePort();
    const std::string serverDir = selfDir() + "/relay-server";
    mkdir(serverDir.c_str(), 0755);
    // The server has no display at all.
    const std::string display = getenv("DISPLAY");
    unsetenv("DISPLAY");
    Game server;
    server.start(serverDir, {"server", "port=" + std::to_string(port)}, serverDir + "/console.log", true);
    setenv("DISPLAY", display.c_str(), 1);
    auto serverLog = [&] { return readFile(serverDir + "/console.log"); };
    ASSERT_TRUE(waitUntil([&] { return serverLog().find("Server Port") != std::string::npos; }, 20s, 20ms));

    // The host, on a display of its own, hosts from its network window; out
    // over the map, and the Train Core placed: the game's clock runs from
    // then on.
    // Both games at the game's own pace: a peer busy loading a world is
    // waited for as many frames as a player's game waits.
    PlayedGame host;
    host.game.gameRate = true;
    startAGame(host, "relayhost",
               serverOptions(port) + "hostPort = " + std::to_string(hostPort) +
                   "\nhostAnnounce = true\nhostPasscode = " + std::to_string(0x1234ABCDu) +
                   "\nserverInitial0 = 'R'\nserverInitial1 = 'L'\n");
    if (testing::Test::HasFatalFailure()) return;
    placeTheCore(host);
    if (testing::Test::HasFatalFailure()) return;
    sendKey(host.d, host.w, XK_F1);  // the core window out of the way
    EXPECT_TRUE(host.waitListed("TrainCoreWindow", false));
    ASSERT_TRUE(host.press("NetworkButton", "NetHostButton")) << host.output();
    // The initials from the saved options are R and L; the player picks A and B.
    ASSERT_EQ(componentRects(host.names, "NetInitial0").size(), 26u);
    ASSERT_TRUE(host.toggle("NetInitial0", 0)) << host.output();
    ASSERT_TRUE(host.toggle("NetInitial1", 1)) << host.output();
    host.shot("initials");
    ASSERT_TRUE(host.clickUntil(
        "NetHostButton",
        [&] { return host.output().find("Game was successfully announced to the server") != std::string::npos; }))
        << host.output() << serverLog();
    host.shot("announced");
    {
        std::smatch name;
        const std::string log = serverLog();
        ASSERT_TRUE(std::regex_search(log, name, std::regex("New game announcement: (\\w+) (\\w+) [0-9]+")))
            << log;
        EXPECT_EQ(name[1].str()[0], 'a') << name[0];
        EXPECT_EQ(name[2].str()[0], 'b') << name[0];
    }

    // The guest, on another display, finds the game and joins with the passcode.
    PlayedGame guest;
    guest.game.gameRate = true;
    prepareRun(guest, "relayguest");
    writeOptions(guest, serverOptions(port));
    if (!openTheRun(guest)) return;
    ASSERT_TRUE(guest.press("mmJoin", "jsInternet")) << guest.output();
    ASSERT_TRUE(guest.press("jsInternet", "jmStatus")) << guest.output();
    ASSERT_TRUE(guest.waitListed("jmGame0", true)) << guest.output() << serverLog();
    ASSERT_TRUE(guest.press("jmGame0", "jmGame0"));
    guest.shot("list");
    ASSERT_TRUE(guest.press("jmJoin", "jmPasscodeWindow")) << guest.output();
    sendText(guest.d, guest.w, "1234abcd");
    // One click: a second one where OK was could land on Join, which cancels.
    ASSERT_TRUE(guest.press("jmPasscodeOK", "jmStatus"));
    ASSERT_TRUE(guest.waitListed("jmPasscodeWindow", false));
    ASSERT_TRUE(guest.waitListed("TrainCoreToggleButton", true, 90)) << guest.output() << serverLog();
    ASSERT_TRUE(waitUntil([&] { return guest.output().find("Sync complete") != std::string::npos; }, 60s, 100ms))
        << guest.output();
    Shot shot;
    ASSERT_TRUE(waitForPicture(guest.d, guest.w, guest.game, shot, showsTheGameScreen, 120)) << guest.output();
    ASSERT_TRUE(waitUntil([&] { return !worldDigests(guest).empty(); }, 30s, 100ms)) << guest.output();
    const unsigned long long joined = worldDigests(guest).begin()->first;
    guest.shot("joined");

    // Each builds a train; both see both.
    buildVehicles(guest, {"RVT_MAMUT"});
    if (testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(waitUntil([&] { return trainsSeen(host).size() == 1 || host.game.reap(0); }, 20s, 100ms))
        << describe(trainsSeen(host)) << host.output();
    buildVehicles(host, {"RVT_MAMUT"});
    if (testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(waitUntil([&] { return trainsSeen(guest).size() == 2 || guest.game.reap(0); }, 20s, 100ms))
        << describe(trainsSeen(guest)) << guest.output();

    // The guest pauses the game for both.
    const auto paused = [](const PlayedGame& r) { return readSceneView(r.names).paused == 1; };
    ASSERT_TRUE(guest.clickUntil("PauseButton", [&] { return paused(guest); })) << guest.output();
    EXPECT_TRUE(waitUntil([&] { return paused(host) || host.game.reap(0); }, 30s, 100ms)) << host.output();
    host.shot("paused");
    // The host's own button goes on for both.
    EXPECT_TRUE(host.clickUntil("PauseButton", [&] { return !paused(host); })) << host.output();
    EXPECT_TRUE(waitUntil([&] { return !paused(guest) || guest.game.reap(0); }, 30s, 100ms)) << guest.output();

    // Both play on after the join; their digests agree line by line.
    const unsigned long long last = joined + SESSION_TICKS;
    EXPECT_TRUE(waitUntil([&] { return (lastDigestTick(host) >= last && lastDigestTick(guest) >= last) ||
                                       host.game.reap(0) || guest.game.reap(0); },
                          300s, 500ms))
        << "host at " << lastDigestTick(host) << ", guest at " << lastDigestTick(guest) << ", from " << joined;
    ASSERT_FALSE(host.game.exited || guest.game.exited) << host.output() << guest.output();
    host.shot("played");
    guest.shot("played");
    EXPECT_GE(expectSameDigests(host, guest), (size_t)SESSION_TICKS / DIGEST_TICKS) << "ticks compared";

    // The guest closes its window: it leaves, the host sees it and plays on.
    guest.stop();
    EXPECT_EQ(guest.game.exitStatus(), 0) << guest.output();
    EXPECT_TRUE(waitUntil([&] { return host.output().find("Player 1 has left") != std::string::npos; }, 30s, 100ms))
        << host.output();
    host.stop();
    EXPECT_EQ(host.game.exitStatus(), 0) << host.output();

    kill(server.pid, SIGINT);
    server.finish(10);
    EXPECT_EQ(server.exitStatus(), 0);
    const std::string log = serverLog();
    for (const char* line : {"New game announcement: ", "Join request: ", "Syncs sent to joining player", "Sync complete",
                             "Broadcast struct NetDrop", "\nEND\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log.substr(0, 4000);
    const std::string all = host.output() + guest.output();
    EXPECT_NE(host.output().find("Processing request to join"), std::string::npos);
    EXPECT_EQ(all.find("out of sync"), std::string::npos) << all.substr(0, 6000);
    EXPECT_EQ(all.find("Scene processing failure"), std::string::npos) << all.substr(0, 6000);
    removeTree(host.userDir);
    removeTree(guest.userDir);
}

}  // namespace
