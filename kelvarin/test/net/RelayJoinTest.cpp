// A game hosted and announced on the internet server, and a guest joining
// it through the server: the server's pass, the host and the guest in one
// process over loopback sockets, each machine's world kept as a save while
// the other's runs in the scene. The host has a command in flight when the
// guest comes, which only the packed commands (NetUPM) carry to the guest;
// both then play scripted commands to tick 3,000 and must reach the same
// world every 1,000 ticks. The same machinery runs a host and two guests
// joined by address, the second late and through a lossy relay, to the same
// world. Beside it, the host's side in pieces: the packing
// of commands, the server's NetJack, the announcement's answer and the
// passcode flag.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "Directories.h"
#include "KVRIO.h"
#include "NetMachines.h"
#include "RailFixture.h"
#include "cards/Cards.h"
#include "contracts/ContractTools.h"
#include "net/KVRNetRelay.h"
#include "net/KVRNetServer.h"
#include "net/KVRNetTransport.h"
#include "tool/Destruction.h"
#include "tool/RailConstruction.h"
#include "vehicles/TrainActions.h"

namespace {

constexpr uint32_t LATENCY = 8;
constexpr uint32_t PASSCODE = 0xBEEF;
constexpr uint64_t TICKS = 3000;

KVRNetMessage* at(const AList* l, size_t i) { return static_cast<KVRNetMessage*>(l->slots[i].v); }

// Each machine counts its own frames, as each game does: one counter
// shared by three machines would make every time-out fire three times early.
uint64_t frames[3] = {5000, 5000, 5000};

class RelayJoin : public railtest::RailGame {
protected:
    KVRNetServer server{};
    std::vector<std::string> serverLog;
    // Up to three machines, the first the host.
    KVRNet* nets[3] = {nullptr, nullptr, nullptr};
    std::vector<uint8_t> saved[3];
    int inScene = 0;
    bool hasWorld[3] = {true, false, false};
    bool ended[3] = {false, false, false};
    std::string endText[3];
    std::map<uint64_t, uint64_t> digests[3];
    uint64_t scripted[3] = {~0ull, ~0ull, ~0ull};
    // Set: runs before every frame of a machine (a relay of the test's own).
    std::function<void()> pump;
    bool (*savedLoad)(KVRNet*, InputStream*) = nullptr;
    static RelayJoin* self;

    static void collect(void* user, const char* line) { static_cast<RelayJoin*>(user)->serverLog.push_back(line); }
    // The joiner's game arrives while another machine's is in the scene: that one is kept first.
    static bool loadJoined(KVRNet* net, InputStream* in) {
        int i = 0;
        while (i < 3 && self->nets[i] != net) i++;
        if (i == 3) return self->savedLoad(net, in);
        self->saved[self->inScene] = railtest::saveToMemory();
        self->inScene = i;
        self->hasWorld[i] = true;
        return self->savedLoad(net, in);
    }

    void SetUp() override {
        RailGame::SetUp();
        netmachines::netTables();
        self = this;
        for (uint64_t& f : frames) f = 5000;
        kvrNetContext.frames = &frames[0];
        savedLoad = kvrNetJoinLoadGame;
        kvrNetJoinLoadGame = loadJoined;
        server.log = collect;
        server.logUser = this;
        kvrNetServerInitIPv4(&server, 0, KVR_NET_SERVER_SEND_INTERVAL);
    }
    void TearDown() override {
        for (KVRNet*& n : nets)
            if (n) {
                kvrNetDispose(n);
                delete n;
                n = nullptr;
            }
        kvrNetServerUninit(&server);
        kvrNetJoinLoadGame = savedLoad;
        kvrNetContext.frames = &scene.frames;
        kvrNetSetCurrent(nullptr);
        self = nullptr;
        RailGame::TearDown();
    }
    uint16_t serverPort() const { return kvrSocketLocalPort(server.socket); }
    KVRNet* newNet(int i) {
        nets[i] = new KVRNet;
        kvrNetInit(nets[i]);
        return nets[i];
    }
    bool logged(const std::string& part) const {
        for (const std::string& l : serverLog)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    void swapTo(int i) {
        if (inScene == i) return;
        saved[inScene] = railtest::saveToMemory();
        InputStream in = memoryInputStream(saved[i].size(), saved[i].data());
        sceneReplaceL(&in);
        inScene = i;
    }
    // Passes until the server's next send cycle has gone.
    void serverCycle() {
        for (uint32_t k = 0; k <= KVR_NET_SERVER_SEND_INTERVAL; k++) kvrNetServerRunIPv4(&server);
    }
    // Commands each player issues at some ticks, in its own world.
    void script(int i) {
        KVRNet* net = nets[i];
        const uint64_t t = net->timer;
        if (scripted[i] == t || net->guestReceivingState || net->shutdownLevel) return;
        scripted[i] = t;
        kvrNetSetCurrent(net);
        const Train* train = scene.map.trains.count ? static_cast<const Train*>(scene.map.trains.slots[i % scene.map.trains.count].v) : nullptr;
        const uint32_t id = train ? train->id : 0;
        static constexpr uint64_t phase[3] = {0, 250, 125};
        switch ((t + phase[i]) % 500) {
            case 50: kvrNetAction(&ZEF_TYPE_NetTrainGo, NetTrainGo{id, false}); break;
            case 90: kvrNetAction(&ZEF_TYPE_NetTrainGo, NetTrainGo{id, true}); break;
            case 130: kvrNetAction(&ZEF_TYPE_NetTrainIcon, NetTrainIcon{id, 0, (uint8_t)(t % 7)}); break;
            case 170: {
                NetRBDrawLine line{};
                line.start = KVRCursor{7, 12 + 2 * (int32_t)i, 0x8000, 0x8000};
                line.cur = KVRCursor{13, 12 + 2 * (int32_t)i, 0x8000, 0x8000};
                line.mode = RCM_MULTI;
                line.removeMode = (t / 500) % 2 == 1;
                kvrNetAction(&ZEF_TYPE_NetRBDrawLine, line);
                break;
            }
            case 210: kvrNetAction(&ZEF_TYPE_NetSellCard, NetSellCard{1}); break;
            case 250: kvrNetAction(&ZEF_TYPE_NetRerollContracts, NetRerollContracts{}); break;
            case 300:
                kvrNetAction(&ZEF_TYPE_NetDestroy, NetDestroy{KVRCursor{26, 28, 0, 0}, KVRCursor{28, 30, 0, 0}});
                break;
        }
        kvrNetSetCurrent(nullptr);
    }
    // Machine i's frames until it has held for a whole send cycle (its last
    // commands then went out) or the tick is reached; then the server relays.
    void turn(int i, uint64_t ticks) {
        KVRNet* net = nets[i];
        if (!net || ended[i]) return;
        if (hasWorld[i]) swapTo(i);
        int held = 0;
        kvrNetContext.frames = &frames[i];
        for (int f = 0; f < 60 && held < 3 && (net->timer < ticks || !hasWorld[i]); f++) {
            frames[i]++;
            if (pump) pump();
            if (hasWorld[i]) script(i);
            bool ran = false;
            const Thrown t = captureThrow([&] { ran = net->step(net); });
            if (t.thrown) {
                ended[i] = true;
                endText[i] = "code " + std::to_string(t.code) + ": " + t.message;
                break;
            }
            if (!ran) {
                held++;
                continue;
            }
            held = 0;
            sceneTick();
            if (net->timer % 1000 == 0) digests[i][net->timer] = worldfixture::worldDigest(false);
        }
        serverCycle();
    }
    // The rail world with its trains, enough in the core for every line the players lay.
    void startStocked() {
        startTrains();
        KVRIndustry* core = scene.trainCore->industry;
        for (uint32_t r = 0; r < KVR_RESOURCE_COUNT; r++) {
            core->stock.amount[r] = 200000;
            if (core->capacity.amount[r] < 1000000) core->capacity.amount[r] = 1000000;
        }
    }
    void round(uint64_t ticks) {
        for (int i = 0; i < 3; i++) turn(i, ticks);
    }
    // The line laid from (7, 8) to (13, 8) lies in each machine's world.
    void expectTrackInEveryWorld(std::vector<int> machines) {
        for (int i : machines) {
            swapTo(i);
            EXPECT_EQ((tile(10, 8) >> 16) & 0xFF, 0x20u) << "machine " << i << ": no track";
        }
    }
    // Machine i leaves and the others play on: what they wrote meanwhile.
    std::string leave(int i) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        kvrNetShutdown(nets[i], 1, KVR_NET_DROP_REASON_LEAVING);
        for (int r = 0; r < 100 && !ended[i]; r++) round(TICKS + 2000);
        for (int r = 0; r < 20; r++) round(TICKS + 2000);
        testing::internal::GetCapturedStderr();
        return testing::internal::GetCapturedStdout();
    }
};
RelayJoin* RelayJoin::self = nullptr;

TEST_F(RelayJoin, AGuestJoinsThroughTheServerAndBothReachTheSameWorld) {
    startStocked();
    netmachines::QuietApplicationDir quiet;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    KVRNet* h = newNet(0);
    h->passcode = PASSCODE;
    kvrNetContext.frames = &frames[0];
    kvrNetHostIPv4(h, 0, LATENCY, 2, LATENCY / 15);
    kvrNetAnnounceIPv4(h, "127.0.0.1", serverPort(), 'A', 'B');
    for (int r = 0; r < 50 && h->result != KVR_NET_RESULT_OK; r++) round(200);
    ASSERT_EQ(h->result, (uint32_t)KVR_NET_RESULT_OK) << testing::PrintToString(serverLog);
    EXPECT_EQ(h->gameID & 0x1F, 0u) << "first letter A";
    EXPECT_EQ((h->gameID >> 9) & 0x1F, 1u) << "second letter B";
    EXPECT_TRUE(h->gameID & KVR_NET_SYNC_BIT) << "the game asks for a passcode";

    // The host plays on alone a little, then lays track that is still in
    // flight when the guest's request arrives.
    for (int r = 0; r < 20 && h->timer < 120; r++) round(120);
    ASSERT_GE(h->timer, 120u);
    kvrNetSetCurrent(h);
    NetRBDrawLine line{};
    line.start = KVRCursor{7, 8, 0x8000, 0x8000};
    line.cur = KVRCursor{13, 8, 0x8000, 0x8000};
    line.mode = RCM_MULTI;
    ASSERT_EQ(tile(10, 8), 0u);
    kvrNetAction(&ZEF_TYPE_NetRBDrawLine, line);
    kvrNetSetCurrent(nullptr);
    const uint64_t joinedAt = h->timer;
    KVRNet* g = newNet(1);
    kvrNetContext.frames = &frames[1];
    kvrNetJoinIPv4(g, serverPort(), "127.0.0.1", h->gameID, PASSCODE);
    for (int r = 0; r < 400 && (h->timer < TICKS || g->timer < TICKS) && !ended[0] && !ended[1]; r++) round(TICKS);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    ASSERT_FALSE(ended[0] || ended[1]) << endText[0] << endText[1] << err.substr(0, 3000);
    ASSERT_FALSE(g->guestReceivingState) << testing::PrintToString(serverLog) << err.substr(0, 3000);
    EXPECT_NE(out.find("Game was successfully announced to the server"), std::string::npos);
    EXPECT_NE(out.find("Sync complete"), std::string::npos);
    for (const char* line : {"New game announcement: ", "Join request: ", "Syncs sent to joining player", "Sync complete"})
        EXPECT_TRUE(logged(line)) << line << testing::PrintToString(serverLog);
    // The guest came in at the host's tick, in slot 1, and each hears the other through the server.
    EXPECT_EQ(g->localSlot, 1);
    ASSERT_NE(kvrNetSlotPlayer(g, 0), nullptr);
    EXPECT_EQ(kvrNetSlotPlayer(g, 0)->connection, g->serverConnection);
    ASSERT_NE(kvrNetSlotPlayer(h, 1), nullptr);
    EXPECT_EQ(kvrNetSlotPlayer(h, 1)->connection, h->serverConnection);
    EXPECT_LE(joinedAt, 1000u);
    EXPECT_GE(h->timer, TICKS);
    EXPECT_GE(g->timer, TICKS);
    ASSERT_EQ(digests[0].size(), 3u);
    EXPECT_EQ(digests[0], digests[1]);
    EXPECT_GT(*kvrNetSlotBase(h, 1), 100u) << "the guest's commands ran at the host";
    EXPECT_EQ(err.find("out of sync"), std::string::npos) << err.substr(0, 3000);
    EXPECT_EQ(err.find("Bad rail line"), std::string::npos) << err.substr(0, 3000);
    // The track in flight at the join lies in both worlds.
    expectTrackInEveryWorld({1, 0});

    // The guest leaves; the host sees it leave and plays on.
    const std::string left = leave(1);
    EXPECT_TRUE(ended[1]);
    EXPECT_FALSE(ended[0]) << endText[0];
    EXPECT_EQ(kvrNetSlotPlayer(h, 1), nullptr);
    EXPECT_NE(left.find("Player 1 has left"), std::string::npos) << left.substr(0, 3000);
}

// A UDP relay of the test's own between a guest and the host: it loses a
// fifth of the datagrams, sends some twice and holds some back behind later ones.
struct LossyRelay {
    uint32_t socket;
    KVRNetAddr host, guest{};
    bool guestKnown = false;
    uint32_t seed = 12345;
    std::vector<std::pair<bool, std::vector<uint8_t>>> held;  // toward the host?, bytes
    explicit LossyRelay(uint16_t hostPort) : host(kvrNetAddrIPv4(0x7F000001, hostPort)) {
        socket = kvrSocketCreate();
        kvrSocketBindIPv4(socket, 0x7F000001, 0);
        kvrSocketSetNonBlocking(socket);
    }
    ~LossyRelay() { kvrSocketClose(socket); }
    uint32_t next() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; }
    void send(bool toHost, const std::vector<uint8_t>& b) {
        KVRNetConnection c{};
        c.address = toHost ? host : guest;
        TRY {
            kvrNetConnectionTransmitBuffer(socket, false, &c, b.size(), b.data());
        } CATCH(EXC_IO) {
        } END_TRY
    }
    void pump() {
        uint8_t buffer[2048];
        KVRNetAddr from;
        long n;
        while ((n = kvrSocketReceive(socket, buffer, sizeof buffer, &from)) >= 0) {
            const bool toHost = !kvrNetAddrEquals(&from, &host);
            if (toHost && !guestKnown) guest = from, guestKnown = true;
            const std::vector<uint8_t> b(buffer, buffer + n);
            const uint32_t r = next() % 100;
            if (r < 20) continue;                     // lost
            if (r < 30) held.push_back({toHost, b});  // later, behind others
            else send(toHost, b);
            if (r >= 90) send(toHost, b);  // twice
        }
        if (!held.empty() && next() % 3 == 0) {
            send(held.front().first, held.front().second);
            held.erase(held.begin());
        }
    }
};

// One host and two guests joined by address: the first at once, the second
// after 1,000 ticks with a line in flight and through the lossy relay. All
// three play scripted commands to tick 3,000 and reach the same world at
// every 1,000 ticks each of them ran; the first guest leaving is seen as
// leaving by the others.
TEST_F(RelayJoin, AHostAndTwoGuestsOneLateThroughALossyRelayReachTheSameWorld) {
    startStocked();
    netmachines::QuietApplicationDir quiet;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    KVRNet* h = newNet(0);
    h->passcode = 0;  // whatever the saved option holds
    kvrNetContext.frames = &frames[0];
    kvrNetHostIPv4(h, 0, LATENCY, 2, LATENCY / 15);
    const uint16_t hostPort = kvrSocketLocalPort(h->socket);
    KVRNet* g1 = newNet(1);
    kvrNetContext.frames = &frames[1];
    kvrNetJoinIPv4(g1, hostPort, "127.0.0.1", 0, 0);
    for (int r = 0; r < 400 && (h->timer < 1000 || g1->timer < 1000) && !ended[0] && !ended[1]; r++) round(1000);
    const bool first = !ended[0] && !ended[1] && g1->timer >= 1000;
    swapTo(0);
    const uint32_t freeTile = tile(10, 8);
    if (!first || freeTile != 0) {
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(first) << endText[0] << endText[1] << err.substr(0, 3000);
        ASSERT_EQ(freeTile, 0u);
    }

    // The host lays track that is still in flight when the late guest's request arrives.
    kvrNetSetCurrent(h);
    NetRBDrawLine line{};
    line.start = KVRCursor{7, 8, 0x8000, 0x8000};
    line.cur = KVRCursor{13, 8, 0x8000, 0x8000};
    line.mode = RCM_MULTI;
    kvrNetAction(&ZEF_TYPE_NetRBDrawLine, line);
    kvrNetSetCurrent(nullptr);
    LossyRelay relay(hostPort);
    pump = [&] { relay.pump(); };
    KVRNet* g2 = newNet(2);
    kvrNetContext.frames = &frames[2];
    kvrNetJoinIPv4(g2, kvrSocketLocalPort(relay.socket), "127.0.0.1", 0, 0);
    // A machine that reached the tick plays on (the lockstep holds it for
    // the others): it keeps resending what the relay lost.
    for (int r = 0; r < 1500 && (h->timer < TICKS || g1->timer < TICKS || g2->timer < TICKS) && !ended[0] && !ended[1] &&
                    !ended[2];
         r++)
        round(TICKS + 500);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    ASSERT_FALSE(ended[0] || ended[1] || ended[2]) << endText[0] << endText[1] << endText[2] << err.substr(0, 3000);
    ASSERT_FALSE(g2->guestReceivingState) << err.substr(0, 3000);
    EXPECT_NE(out.find("Processing request to join: 0 -> 2"), std::string::npos);
    EXPECT_EQ(g2->localSlot, 2);
    for (KVRNet* n : {h, g1, g2}) EXPECT_GE(n->timer, TICKS);
    ASSERT_EQ(digests[0].size(), 3u);
    EXPECT_EQ(digests[1], digests[0]);
    ASSERT_EQ(digests[2].size(), 2u) << "the late guest ran from its join on";
    for (const auto& [tick, digest] : digests[2]) EXPECT_EQ(digest, digests[0][tick]) << "tick " << tick;
    EXPECT_GT(*kvrNetSlotBase(h, 2), 50u) << "the late guest's commands ran at the host";
    EXPECT_GT(*kvrNetSlotBase(g2, 1), 50u) << "the first guest's reached the late one";
    EXPECT_EQ(err.find("out of sync"), std::string::npos) << err.substr(0, 3000);
    expectTrackInEveryWorld({2, 1, 0});

    // The first guest leaves: the others see it leave and play on.
    const std::string left = leave(1);
    EXPECT_TRUE(ended[1]);
    EXPECT_FALSE(ended[0] || ended[2]) << endText[0] << endText[2];
    EXPECT_EQ(kvrNetSlotPlayer(h, 1), nullptr);
    EXPECT_EQ(kvrNetSlotPlayer(g2, 1), nullptr);
    EXPECT_NE(left.find("Player 1 has left"), std::string::npos) << left.substr(0, 3000);
    pump = nullptr;
}

// ---- the host's side in pieces, without sockets ----

struct RelayHost : public ::testing::Test {
    KVRNet h;
    KVRNetConnection* server = nullptr;
    KVRNetPlayer* relayed = nullptr;  // slot 3, through the server
    KVRNetPlayer* direct = nullptr;   // slot 4, a connection of its own
    uint64_t now = 9000;
    void SetUp() override {
        netmachines::netTables();
        kvrNetContext.frames = &now;
        kvrNetInit(&h);
        h.passcode = 0;  // not the options' passcode, which other tests set
        kvrNetSessionBegin(&h, KVR_NET_MODE_HOST, LATENCY, 2, 0);
        const KVRNetAddr sa = kvrNetAddrIPv4(0x7F000001, 1496), da = kvrNetAddrIPv4(0x7F000001, 30000);
        server = kvrNetConnectionFor(&h, &sa);
        server->state = KVR_NET_CONN_ACTIVE;
        h.serverConnection = server;
        for (uint8_t s : {3, 4}) {
            KVRNetPlayer* p = static_cast<KVRNetPlayer*>(ocallocL(LOC, sizeof(KVRNetPlayer)));
            kvrNetPlayerInit(p, 0);
            kvrNetPlayerIdentify(p, &h, s);
            (s == 3 ? relayed : direct) = p;
        }
        relayed->connection = server;
        direct->connection = kvrNetConnectionFor(&h, &da);
        direct->connection->state = KVR_NET_CONN_ACTIVE;
        direct->connection->slot = 4;
    }
    void TearDown() override {
        kvrNetDispose(&h);
        kvrNetContext.frames = &scene.frames;
        kvrNetSetCurrent(nullptr);
    }
    void readSync(KVRNetConnection* from, KVRNetMessage* m) {
        m->refCount = 1;
        TRY {
            FINALLY(0, [](void* p) { kvrNetMessageUnref(static_cast<KVRNetMessage*>(p)); }, m);
            kvrNetReadSync(&h, from, m);
        } END_TRY
    }
    std::vector<KVRNetMessage*> queuedOn(KVRNetConnection* c, const ZefRecord* d) {
        std::vector<KVRNetMessage*> out;
        for (size_t i = 0; i < c->messages.count; i++)
            if (at(&c->messages, i)->declaration == d) out.push_back(at(&c->messages, i));
        return out;
    }
};

// The commands not yet run, the host's and a relayed player's, go whole in
// slot order; a message is closed only when the next command would not fit.
TEST_F(RelayHost, CommandsNotYetRunArePackedWholeInSlotOrder) {
    kvrNetSetCurrent(&h);
    std::vector<uint32_t> expected;
    for (int k = 0; k < 25; k++) {
        NetRBDrawLine line{};
        line.start = KVRCursor{k, 1, 0, 0};
        kvrNetAction(&ZEF_TYPE_NetRBDrawLine, line);
        expected.push_back(at(&h.queue, h.queue.count - 1)->sequenceWord);
    }
    kvrNetSetCurrent(nullptr);
    for (uint32_t k = 0; k < 15; k++) {
        // Short and long commands mixed.
        KVRNetMessage* m = k % 3 ? kvrNetMessageNew(&ZEF_TYPE_NetShunt, k, 3, false, 1)
                                 : kvrNetMessageNew(&ZEF_TYPE_NetStp, k, 3, false, 1);
        memset(kvrNetPayload(m), 0, m->declaration->size);
        ASSERT_TRUE(kvrNetReceiveCommand(&h, server, m));
        expected.push_back(m->sequenceWord);
    }
    const uint32_t firstControl = h.controlSequence;
    const size_t made = kvrNetPackCommands(&h, server, 77, 5);
    const std::vector<KVRNetMessage*> upms = queuedOn(server, &ZEF_TYPE_NetUPM);
    ASSERT_EQ(upms.size(), made);
    ASSERT_GE(made, 2u);
    std::vector<uint32_t> carried;
    for (size_t u = 0; u < upms.size(); u++) {
        const KVRNetMessage* m = upms[u];
        const NetUPM* p = static_cast<const NetUPM*>(kvrNetPayload(m));
        EXPECT_EQ(m->sequenceWord, KVR_NET_SYNC_BIT | (firstControl + (uint32_t)u)) << u;
        EXPECT_EQ(m->delay, 5);
        EXPECT_EQ(p->joinerID, 77u);
        ASSERT_LE(p->dataSz, KVR_NET_UPM_DATA);
        for (size_t b = p->dataSz; b < sizeof p->data; b++) ASSERT_EQ(p->data[b], 0) << "message " << u << " byte " << b;
        // Whole commands, one after another, exactly filling dataSz.
        InputStream in = memoryInputStream(p->dataSz, p->data);
        while (in.remaining > 0) {
            const uint8_t n = kvrIOReadU8(&in);
            char name[256];
            kvrIOReadStrN(&in, n, name);
            KVRNetMessage* inner = kvrNetMessageRead(&in, name);
            carried.push_back(inner->sequenceWord);
            kvrNetMessageFree(inner);
        }
        // Closed only when the next command's reported size would have
        // taken the bytes used past the data.
        const size_t reported = p->dataSz;
        if (u + 1 < upms.size()) {
            const size_t next = carried.size();
            ASSERT_LT(next, expected.size());
            const ZefRecord* d = next < 25 ? &ZEF_TYPE_NetRBDrawLine : (next - 25) % 3 ? &ZEF_TYPE_NetShunt : &ZEF_TYPE_NetStp;
            KVRNetMessage* probe = kvrNetMessageNew(d, 0, 0, false, 0);
            EXPECT_GT(reported + kvrNetMessageWrite(probe, nullptr), (size_t)KVR_NET_UPM_DATA) << "message " << u;
            kvrNetMessageFree(probe);
        }
    }
    EXPECT_EQ(carried, expected);
}

// The server's word on a relayed joiner keeps that player from timing out;
// nobody else can speak for it, and it names no player of its own connection.
TEST_F(RelayHost, NetJackRefreshesOnlyAPlayerTheServerRelays) {
    struct Case {
        const char* what;
        bool fromServer;
        uint8_t slot;
        uint64_t relayedHeard, directHeard;
    } cases[] = {
        {"the server names its player", true, 3, 9001, 0},
        {"the server names a direct player", true, 4, 0, 0},
        {"a direct guest names the relayed player", false, 3, 0, 0},
        {"a slot out of range", true, 127, 0, 0},
        {"the host's own slot", true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        relayed->lastHeard = direct->lastHeard = 0;
        now = 9001;
        testing::internal::CaptureStderr();
        readSync(c.fromServer ? server : direct->connection, kvrNetMessageNew(&ZEF_TYPE_NetJack, 40, 127, true, c.slot));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(relayed->lastHeard, c.relayedHeard) << c.what;
        EXPECT_EQ(direct->lastHeard, c.directHeard) << c.what;
        EXPECT_EQ(err.find("cannot process"), std::string::npos) << c.what << err;
        EXPECT_EQ(queuedOn(direct->connection, &ZEF_TYPE_NetJack).size(), 0u) << c.what << ": routed";
    }
}

// The server speaks only for the players it relays: a command or a cursor
// under any other slot (the host's own, a guest heard directly, a slot
// without a player, a player already let go) is dropped by the host.
TEST_F(RelayHost, ThroughTheServerOnlyTheRelayedPlayersSlotsCount) {
    KVRNetPlayer* gone = static_cast<KVRNetPlayer*>(ocallocL(LOC, sizeof(KVRNetPlayer)));
    kvrNetPlayerInit(gone, 0);
    kvrNetPlayerIdentify(gone, &h, 6);  // its connection already let go
    struct Case {
        const char* what;
        uint8_t slot;
        bool taken;
    } cases[] = {
        {"the relayed player", 3, true},   {"the host's own slot", 0, false}, {"a guest heard directly", 4, false},
        {"a slot without a player", 5, false}, {"a player let go", 6, false},
    };
    uint32_t seq = 0;
    for (const Case& c : cases) {
        KVRNetMessage* m = kvrNetMessageNew(&ZEF_TYPE_NetShunt, seq++, c.slot, false, 1);
        memset(kvrNetPayload(m), 0, m->declaration->size);
        m->refCount = 1;
        testing::internal::CaptureStderr();
        const bool taken = kvrNetReceiveCommand(&h, server, m);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(taken, c.taken) << c.what;
        EXPECT_EQ(queuedOn(direct->connection, &ZEF_TYPE_NetShunt).size(), c.taken ? 1u : 0u) << c.what << ": relayed";
        kvrNetMessageListClear(&direct->connection->messages);
        kvrNetMessageUnref(m);

        server->refusals = 0;  // each case on its own: refusal lines are rate-limited
        uint8_t d[KVR_NET_CURSOR_ENTRY_SIZE];
        MemoryBuffer mb{sizeof d, d};
        OutputStream out = fixedMemoryOutputStream(&mb);
        const KVRNetCursorEntry e{(uint32_t)(c.slot | 0x80) << KVR_NET_SLOT_SHIFT | seq, 2, 40, 41, 0};
        kvrNetWriteCur(&out, &e);
        KVRNetPlayer* p = c.slot == 0 ? nullptr : kvrNetSlotPlayer(&h, c.slot);
        if (p) p->cursorX = p->cursorY = 0;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(kvrNetReadDatagram(&h, server, d, sizeof d)) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        if (p) {
            EXPECT_EQ(p->cursorX, c.taken ? 40 : 0) << c.what;
        }
        EXPECT_EQ(direct->connection->cursors.count, c.taken ? 1u : 0u) << c.what << ": cursor relayed";
        if (!c.taken) {
            EXPECT_NE(err.find("ursor"), std::string::npos) << c.what << ": " << err;
        }
        pListClear(&direct->connection->cursors);
    }
}

// The answer counts only from the server, for this host's random ID, once.
TEST_F(RelayHost, TheAnnouncementsAnswerIsTakenOnlyFromTheServerForThisHost) {
    h.randomID = 4711;
    auto answer = [&](KVRNetConnection* from, uint32_t randomID, uint32_t gameID) {
        KVRNetMessage* m = kvrNetMessageNew(&ZEF_TYPE_NetAnnounceOK, 9, 127, true, 0);
        *static_cast<NetAnnounceOK*>(kvrNetPayload(m)) = NetAnnounceOK{randomID, gameID};
        readSync(from, m);
    };
    testing::internal::CaptureStdout();
    answer(direct->connection, 4711, 0x100);
    answer(server, 4712, 0x200);
    EXPECT_EQ(h.result, (uint32_t)KVR_NET_RESULT_NONE);
    EXPECT_EQ(h.gameID, 0u);
    answer(server, 4711, 0x80000300u);
    answer(server, 4711, 0x400);  // a second answer changes nothing
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(h.result, (uint32_t)KVR_NET_RESULT_OK);
    EXPECT_EQ(h.gameID, 0x80000300u);
    EXPECT_EQ(server->lastHeard, 9000u);
    EXPECT_NE(out.find("Game was successfully announced to the server"), std::string::npos);
}

// The server hears of the passcode only when the game turns open or closed.
TEST_F(RelayHost, PasscodeChangesReachTheServerWhenTheGameOpensOrCloses) {
    h.randomID = 99;
    const uint32_t codes[] = {0x1234, 0x5678, 0, 0, 0xABCD};
    for (uint32_t c : codes) kvrNetPasscodeSet(&h, c);
    const std::vector<KVRNetMessage*> changes = queuedOn(server, &ZEF_TYPE_NetPasscodeChange);
    ASSERT_EQ(changes.size(), 3u);
    const bool flags[] = {true, false, true};
    for (size_t i = 0; i < changes.size(); i++) {
        const NetPasscodeChange* p = static_cast<const NetPasscodeChange*>(kvrNetPayload(changes[i]));
        EXPECT_EQ(p->randomID, 99u);
        EXPECT_EQ(p->hasPasscode, flags[i]) << i;
        EXPECT_EQ(kvrNetMessageSlot(changes[i]), 0);
        EXPECT_EQ(changes[i]->delay, 127);
        EXPECT_TRUE(changes[i]->sequenceWord & KVR_NET_SYNC_BIT);
    }
    EXPECT_EQ(h.passcode, 0xABCDu);
    // Without a server nothing is queued anywhere.
    kvrNetHostDisconnectFromServer(&h);
    server = nullptr;
    kvrNetPasscodeSet(&h, 0);
    EXPECT_EQ(queuedOn(direct->connection, &ZEF_TYPE_NetPasscodeChange).size(), 0u);
}

// Announcing: only a host, the letters kept, the host's next command number
// as the server's start, an earlier server connection dropped first.
TEST_F(RelayHost, AnnouncingNeedsAHostAndReplacesTheServerConnection) {
    KVRNet alone;
    kvrNetInit(&alone);
    const Thrown t = captureThrow([&] { kvrNetAnnounceIPv4(&alone, "127.0.0.1", 1496, 'A', 'B'); });
    EXPECT_TRUE(t.thrown);
    EXPECT_EQ(t.code, (uint32_t)EXC_ARGUMENT);
    EXPECT_EQ(t.message, "Can only announce in host mode");
    kvrNetDispose(&alone);

    kvrNetSetCurrent(&h);
    kvrNetAction(&ZEF_TYPE_NetSellCard, NetSellCard{5});
    kvrNetSetCurrent(nullptr);
    h.passcode = 0;
    testing::internal::CaptureStdout();
    kvrNetAnnounceIPv4(&h, "127.0.0.1", 1497, 'Q', 'Z');
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Destroying old server connection 127.0.0.1:1496"), std::string::npos) << out;
    EXPECT_NE(out.find("Sending announcement to server at 127.0.0.1:1497"), std::string::npos) << out;
    ASSERT_NE(h.serverConnection, nullptr);
    EXPECT_EQ(kvrNetAddrPort(&h.serverConnection->address), 1497);
    EXPECT_EQ(h.serverConnection->state, KVR_NET_CONN_NEW);
    // The relayed player went with the old server connection.
    EXPECT_EQ(relayed->connection, nullptr);
    const std::vector<KVRNetMessage*> a = queuedOn(h.serverConnection, &ZEF_TYPE_NetAnnounce);
    ASSERT_EQ(a.size(), 1u);
    const NetAnnounce* p = static_cast<const NetAnnounce*>(kvrNetPayload(a[0]));
    EXPECT_EQ(p->netVersion, KVR_NET_VERSION);
    EXPECT_EQ(p->userCharacters[0], 'Q');
    EXPECT_EQ(p->userCharacters[1], 'Z');
    EXPECT_FALSE(p->hasPasscode);
    EXPECT_EQ(p->initialHostSeqNo, (h.baseSeqNo + (uint32_t)h.queue.count) & KVR_NET_SEQUENCE_MASK);
    EXPECT_EQ(a[0]->delay, 127);
    // A null name only drops the connection.
    kvrNetAnnounceIPv4(&h, nullptr, 0, 'A', 'A');
    EXPECT_EQ(h.serverConnection, nullptr);
    EXPECT_EQ(kvrNetAnnounceLetter('a'), 'Z');
    EXPECT_EQ(kvrNetAnnounceLetter('@'), 'A');
    EXPECT_EQ(kvrNetAnnounceLetter('M'), 'M');
}

}  // namespace
