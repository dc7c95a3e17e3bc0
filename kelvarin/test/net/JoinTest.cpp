// Joining a running session: a host and a guest in one process over real
// loopback sockets (the guest joins by address, receives the session, the
// players and the game in chunks, and both run in lockstep), the host's
// answer counted message by message, a table of hostile join messages the
// joiner refuses with their texts, the passcode and its cooldown, the ways
// a session ends for its players (leaving, kicks, silences), the shutdown's
// wait for its drop and its levels, and the steps draining their sockets
// and giving up on a silent peer.
#include <string.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "KVRIO.h"
#include "NetMachines.h"
#include "RailFixture.h"
#include "net/KVRNetTransport.h"

namespace {

using Bytes = std::vector<uint8_t>;

KVRNetMessage* at(const AList* l, size_t i) { return static_cast<KVRNetMessage*>(l->slots[i].v); }

// Reads a made message as the reader does: held with one reference while it is read.
void readSync(KVRNet* net, KVRNetConnection* from, KVRNetMessage* m) {
    m->refCount = 1;
    TRY {
        FINALLY(0, [](void* p) { kvrNetMessageUnref(static_cast<KVRNetMessage*>(p)); }, m);
        kvrNetReadSync(net, from, m);
    } END_TRY
}

// A stranger's join goes on once it acknowledges the host's one answer.
void answerChallenge(KVRNet* h, KVRNetConnection* c) {
    if (!c->challenge) return;
    Bytes ack{3, 'A', 'c', 'k', 1};
    for (int i = 0; i < 4; i++) ack.push_back((uint8_t)(c->challenge >> (8 * i)));
    kvrNetReadDatagram(h, c, ack.data(), ack.size());
}

// Datagrams a test's sessions sent through the codec's sink.
std::vector<Bytes> sunk;
void sink(const KVRNetConnection*, const uint8_t* bytes, size_t length) { sunk.emplace_back(bytes, bytes + length); }

// One frame counter for every session of a test.
uint64_t frames = 1000;

class Join : public railtest::RailGame {
protected:
    std::vector<KVRNet*> nets;
    void (*savedSave)(OutputStream*) = nullptr;
    bool (*savedLoad)(KVRNet*, InputStream*) = nullptr;

    void SetUp() override {
        RailGame::SetUp();
        netmachines::netTables();
        startEmpty();
        kvrNetContext.frames = &frames;
        savedSave = kvrNetJoinSaveGame;
        savedLoad = kvrNetJoinLoadGame;
    }
    void TearDown() override {
        for (KVRNet* n : nets) {
            kvrNetDispose(n);
            delete n;
        }
        kvrNetJoinSaveGame = savedSave;
        kvrNetJoinLoadGame = savedLoad;
        kvrNetDatagramSink = nullptr;
        kvrNetContext.frames = &scene.frames;
        kvrNetSetCurrent(nullptr);
        RailGame::TearDown();
    }
    KVRNet* newNet() {
        KVRNet* n = new KVRNet;
        kvrNetInit(n);
        nets.push_back(n);
        return n;
    }
    KVRNet* host(uint32_t latency = 6, uint32_t passcode = 0) {
        KVRNet* h = newNet();
        h->passcode = passcode;
        kvrNetHostIPv4(h, 0, latency, 2, latency / 15);
        return h;
    }
    KVRNet* guest(KVRNet* h, uint32_t passcode = 0) {
        KVRNet* g = newNet();
        kvrNetJoinIPv4(g, kvrSocketLocalPort(h->socket), "127.0.0.1", 0, passcode);
        return g;
    }
    // One frame of each session that still runs; a session that ended
    // (code 2) keeps its message and steps no more.
    struct Ended {
        bool ended = false;
        std::string message;
    };
    std::vector<Ended> ends;
    void frame(const std::vector<KVRNet*>& sessions) {
        frames++;
        if (ends.size() < sessions.size()) ends.resize(sessions.size());
        for (size_t i = 0; i < sessions.size(); i++) {
            if (ends[i].ended || !sessions[i]) continue;
            const Thrown t = captureThrow([&] { sessions[i]->step(sessions[i]); });
            // Anything but the session's end (code 2) is told with its code.
            if (t.thrown) ends[i] = Ended{true, t.code == 2 ? t.message : "code " + std::to_string(t.code) + ": " + t.message};
        }
    }
    // Frames until the condition holds; false after the limit.
    template <class F>
    bool until(const std::vector<KVRNet*>& sessions, int limit, F done) {
        for (int i = 0; i < limit; i++) {
            if (done()) return true;
            frame(sessions);
        }
        return done();
    }
};

// The bytes of the save the host sends, as the joiner's loader reads them.
Bytes loadedBytes;
bool (*realLoad)(KVRNet*, InputStream*) = nullptr;
bool keepAndLoad(KVRNet* net, InputStream* in) {
    loadedBytes.resize(in->remaining);
    inputStreamReadFullyL(in, LOC, loadedBytes.size(), loadedBytes.data());
    InputStream again = memoryInputStream(loadedBytes.size(), loadedBytes.data());
    return realLoad(net, &again);
}

Bytes sceneBytes() {
    MemoryBuffer b = {0, nullptr};
    OutputStream out = memoryOutputStream(&b);
    sceneSave(&out);
    Bytes bytes((uint8_t*)b.data, (uint8_t*)b.data + out.written);
    ofree(LOC, b.data);
    return bytes;
}

// A guest joins by address, gets the game through the save loader, and
// both machines then run the same commands at the same ticks.
TEST_F(Join, AGuestJoinsByAddressAndRunsInLockstepWithTheHost) {
    KVRNet* h = host();
    // The host's game has run and has commands in flight when the guest comes.
    for (int i = 0; i < 40; i++) frame({h});
    kvrNetSetCurrent(h);
    kvrNetAction(&ZEF_TYPE_NetSellCard, NetSellCard{9999});
    kvrNetSetCurrent(nullptr);
    const Bytes expected = sceneBytes();
    realLoad = savedLoad;
    kvrNetJoinLoadGame = keepAndLoad;
    KVRNet* g = guest(h);
    testing::internal::CaptureStdout();
    const bool synced = until({h, g}, 600, [&] { return !g->guestReceivingState && !h->hostSendingState; });
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(synced) << ends[0].message << ends[1].message << out;
    EXPECT_NE(out.find("Processing request to join: 0 -> 1"), std::string::npos);
    EXPECT_NE(out.find("Sync complete"), std::string::npos);
    EXPECT_EQ(g->result, (uint32_t)KVR_NET_RESULT_OK);
    EXPECT_EQ(g->localSlot, 1);
    EXPECT_EQ(g->latency, 6u);
    // The whole save, padded with zeros to whole chunks.
    ASSERT_GE(loadedBytes.size(), expected.size());
    EXPECT_EQ(loadedBytes.size() % KVR_NET_CHUNK, 0u);
    EXPECT_EQ(Bytes(loadedBytes.begin(), loadedBytes.begin() + (long)expected.size()), expected);
    EXPECT_EQ(Bytes(loadedBytes.begin() + (long)expected.size(), loadedBytes.end()),
              Bytes(loadedBytes.size() - expected.size(), 0));

    // Both issue commands; after every tick each machine completes, the
    // commands run per slot so far must be the same on both.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::map<uint64_t, std::array<uint32_t, 2>> ran[2];
    for (int f = 0; f < 3000 && (h->timer < 1500 || g->timer < 1500); f++) {
        if (f % 37 == 0) {
            kvrNetSetCurrent(f % 74 ? h : g);
            kvrNetAction(&ZEF_TYPE_NetSellCard, NetSellCard{(uint32_t)(9000 + f)});
            kvrNetSetCurrent(nullptr);
        }
        const uint64_t before[2] = {h->timer, g->timer};
        frame({h, g});
        if (ends[0].ended || ends[1].ended) break;
        // Only a completed tick: a held one may have run some slots' commands.
        int i = 0;
        for (KVRNet* n : {h, g}) {
            if (n->timer != before[i]) ran[i][n->timer] = {*kvrNetSlotBase(n, 0), *kvrNetSlotBase(n, 1)};
            i++;
        }
    }
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    size_t checked = 0;
    for (const auto& [tick, bases] : ran[1])
        if (ran[0].count(tick)) {
            EXPECT_EQ(ran[0][tick], bases) << "tick " << tick;
            checked++;
        }
    EXPECT_FALSE(ends[0].ended || ends[1].ended) << ends[0].message << ends[1].message;
    EXPECT_GE(h->timer, 1500u);
    EXPECT_GE(g->timer, 1500u);
    EXPECT_GT(checked, 1000u);
    EXPECT_GT(*kvrNetSlotBase(h, 1), 10u) << "the guest's commands ran at the host";
    EXPECT_EQ(err.find("out of sync"), std::string::npos) << err;
}

// A save of 1,000 bytes in a game of two players joined by a third: the
// session, three players (the joiner's own slot among them) and three
// chunks, the last holding 20 bytes of save; their first sends spread seven
// a step.
TEST_F(Join, TheHostAnswersTwoPlayersAndAThousandByteSaveWithSevenMessages) {
    netmachines::Machines m({0, 1}, 4, 0, 0);
    KVRNet* h = m.net(0);
    kvrNetJoinSaveGame = [](OutputStream* out) {
        for (int i = 0; i < 1000; i++) kvrIOWriteU8(out, (uint8_t)(i % 251 + 1));
    };
    const KVRNetAddr a = kvrNetAddrIPv4(0x7F000001, 31000);
    KVRNetConnection* c = kvrNetConnectionFor(h, &a);
    c->state = KVR_NET_CONN_HEARD;
    KVRNetMessage* j = kvrNetMessageNew(&ZEF_TYPE_NetJoin, 0, 127, true, 0);
    testing::internal::CaptureStdout();
    readSync(h, c, j);
    EXPECT_EQ(c->slot, KVR_NET_NO_SLOT) << "nothing taken before the answer is acknowledged";
    EXPECT_EQ(c->messages.count, 0u);
    EXPECT_FALSE(h->hostSendingState);
    answerChallenge(h, c);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(c->state, (uint32_t)KVR_NET_CONN_JOINING);
    EXPECT_TRUE(h->hostSendingState);
    // Seven sync messages, then the NetAddGuest not yet run.
    ASSERT_EQ(c->messages.count, 8u);
    for (size_t i = 0; i < 7; i++) {
        const KVRNetMessage* s = at(&c->messages, i);
        EXPECT_EQ(s->delay, 2) << i;
        EXPECT_TRUE(s->sequenceWord & KVR_NET_SYNC_BIT);
        EXPECT_EQ(s->resendCountdown, i == 0 ? 1 : i / 7 + 1);
    }
    const NetSynN* n = static_cast<const NetSynN*>(kvrNetPayload(at(&c->messages, 0)));
    EXPECT_EQ(n->count, 7);
    EXPECT_EQ(n->version, 117);
    for (size_t i = 1; i <= 3; i++) {
        ASSERT_EQ(at(&c->messages, i)->declaration, &ZEF_TYPE_NetSynP);
        const NetSynP* p = static_cast<const NetSynP*>(kvrNetPayload(at(&c->messages, i)));
        EXPECT_EQ(p->index, i);
        EXPECT_EQ(p->id, i - 1);
    }
    for (size_t i = 4; i <= 6; i++) {
        ASSERT_EQ(at(&c->messages, i)->declaration, &ZEF_TYPE_NetSynG);
        EXPECT_EQ(static_cast<const NetSynG*>(kvrNetPayload(at(&c->messages, i)))->index, i);
    }
    const NetSynG* last = static_cast<const NetSynG*>(kvrNetPayload(at(&c->messages, 6)));
    EXPECT_EQ(last->data[19], (uint8_t)(999 % 251 + 1));
    EXPECT_EQ(Bytes(last->data + 20, last->data + 490), Bytes(470, 0));
    EXPECT_EQ(at(&c->messages, 7)->declaration, &ZEF_TYPE_NetAddGuest);
    // Only the joiner gets the game; the other guest gets the NetAddGuest.
    EXPECT_EQ(m.connection(0, 1)->messages.count, 1u);

    // A repeated request from the joined connection changes nothing.
    KVRNetMessage* again = kvrNetMessageNew(&ZEF_TYPE_NetJoin, 1, 127, true, 0);
    readSync(h, c, again);
    EXPECT_EQ(c->messages.count, 8u);
    EXPECT_EQ(h->activeSlots.count, 3u);
}

// The passcode: a host without one takes any; with one, a wrong guess is
// answered once with the result 7 and nothing is kept for it, and the
// address then waits before even a right one is compared.
TEST_F(Join, AWrongPasscodeIsAnsweredAndItsAddressWaits) {
    kvrNetJoinSaveGame = [](OutputStream* out) { kvrIOWriteU8(out, 1); };
    kvrNetDatagramSink = sink;
    struct Case {
        uint32_t hostPasscode, given;
        uint64_t after;  // frames after an earlier wrong guess; 0 none
        bool joins;
    };
    const Case cases[] = {
        {0, 1234, 0, true},
        {0xBEEF, 0xBEEF, 0, true},
        {0xBEEF, 0xBEEE, 0, false},
        {0xBEEF, 0xBEEF, 30, false},
        {0xBEEF, 0xBEEF, 61, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.hostPasscode << " " << k.given << " " << k.after);
        KVRNet* h = newNet();
        kvrNetSessionBegin(h, KVR_NET_MODE_HOST, 4, 0, 0);
        h->passcode = k.hostPasscode;
        const KVRNetAddr a = kvrNetAddrIPv4(0x7F000002, 31001);
        KVRNetConnection* c = kvrNetConnectionFor(h, &a);
        c->state = KVR_NET_CONN_HEARD;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        if (k.after) {
            KVRNetMessage* wrong = kvrNetMessageNew(&ZEF_TYPE_NetJoin, 0, 127, true, 0);
            static_cast<NetJoin*>(kvrNetPayload(wrong))->passcode = k.hostPasscode + 1;
            readSync(h, c, wrong);
            frames += k.after;
        }
        sunk.clear();
        KVRNetMessage* j = kvrNetMessageNew(&ZEF_TYPE_NetJoin, 1, 127, true, 0);
        static_cast<NetJoin*>(kvrNetPayload(j))->passcode = k.given;
        readSync(h, c, j);
        answerChallenge(h, c);
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c->slot != KVR_NET_NO_SLOT, k.joins);
        if (!k.joins) {
            EXPECT_NE(err.find("Attempt to join with incorrect passcode"), std::string::npos);
            EXPECT_EQ(c->messages.count, 0u) << "the refusal is not resent";
            EXPECT_EQ(c->acks.count, 0u);
            ASSERT_EQ(sunk.size(), 1u) << "sent once";
            InputStream in = memoryInputStream(sunk[0].size(), sunk[0].data());
            const uint8_t n = kvrIOReadU8(&in);
            char name[256];
            inputStreamReadFullyL(&in, LOC, n, name);
            name[n] = 0;
            ASSERT_STREQ(name, "JoinErr");
            KVRNetMessage* e = kvrNetMessageRead(&in, name);
            EXPECT_EQ(static_cast<const NetJoinErr*>(kvrNetPayload(e))->resultCode, 7);
            kvrNetMessageFree(e);
        }
    }
    kvrNetDatagramSink = nullptr;
}

// The joiner's side of hostile or broken joins: each ends the join with
// its text (the guest step then ends the session with it), never with an
// exception out of the reader, and the blank game stays as it was.
struct SyncMsg {
    const ZefRecord* kind;
    uint16_t index, count;
    uint8_t id;            // NetSynP: the slot
    uint8_t target = 1;    // the delay byte
    uint16_t version = 117;
    uint8_t latency = 4;
    uint32_t joinerID = 0;
};

KVRNetMessage* make(const SyncMsg& s, uint32_t seq, const Bytes& save) {
    KVRNetMessage* m = kvrNetMessageNew(s.kind, seq, 0, true, s.target);
    void* p = kvrNetPayload(m);
    if (s.kind == &ZEF_TYPE_NetSynN) {
        NetSynN* n = static_cast<NetSynN*>(p);
        n->joinerID = s.joinerID;
        n->count = s.count;
        n->version = s.version;
        n->latency = s.latency;
        n->interval = 1;
    } else if (s.kind == &ZEF_TYPE_NetSynP) {
        NetSynP* n = static_cast<NetSynP*>(p);
        n->joinerID = s.joinerID;
        n->index = s.index;
        n->count = s.count;
        n->id = s.id;
        n->baseTime = 50;
    } else {
        NetSynG* n = static_cast<NetSynG*>(p);
        n->joinerID = s.joinerID;
        n->index = s.index;
        n->count = s.count;
        const size_t from = (size_t)(s.id) * KVR_NET_CHUNK;
        if (from < save.size()) memcpy(n->data, save.data() + from, std::min<size_t>(KVR_NET_CHUNK, save.size() - from));
    }
    return m;
}

TEST_F(Join, TheJoinerRefusesHostileJoinMessagesWithTheirTexts) {
    const Bytes good = sceneBytes();
    const SyncMsg N{&ZEF_TYPE_NetSynN, 0, 4, 0};
    const SyncMsg P0{&ZEF_TYPE_NetSynP, 1, 4, 0};
    const SyncMsg P1{&ZEF_TYPE_NetSynP, 2, 4, 1};
    const SyncMsg G{&ZEF_TYPE_NetSynG, 3, 4, 0};
    auto with = [](SyncMsg s, auto f) {
        f(s);
        return s;
    };
    struct Case {
        const char* what;
        std::vector<SyncMsg> messages;
        const char* error;  // null: the join completes
        uint32_t result;
        Bytes save;
    };
    const Bytes garbage(KVR_NET_CHUNK, 0x5A);
    const std::vector<Case> cases = {
        {"whole, out of order", {G, P1, N, P0}, nullptr, KVR_NET_RESULT_OK, good},
        {"old version", {with(N, [](SyncMsg& s) { s.version = 116; })},
         "The host is running an incompatible network code version 116 (yours is 117)", KVR_NET_RESULT_INCOMPATIBLE, good},
        {"count 0", {with(N, [](SyncMsg& s) { s.count = 0; })}, "NetSynN count cannot be 0", KVR_NET_RESULT_INVALID, good},
        {"latency 0", {with(N, [](SyncMsg& s) { s.latency = 0; })}, "NetSynN latency cannot be 0", KVR_NET_RESULT_INVALID,
         good},
        {"slot 127", {N, with(P0, [](SyncMsg& s) { s.id = 127; })}, "NetSynP slot out of bounds: 127",
         KVR_NET_RESULT_INVALID, good},
        {"index past count", {N, with(P1, [](SyncMsg& s) { s.index = 4; })}, "Busted NetSynP index 4 / 4",
         KVR_NET_RESULT_INVALID, good},
        {"another count", {N, with(P0, [](SyncMsg& s) { s.count = 60000; })},
         "NetSynP 1/60000 does not belong to this join (4 messages)", KVR_NET_RESULT_INVALID, good},
        {"another joiner", {N, with(G, [](SyncMsg& s) { s.joinerID = 9; })},
         "NetSynG 3/4 does not belong to this join (4 messages)", KVR_NET_RESULT_INVALID, good},
        {"target slot 0", {with(N, [](SyncMsg& s) { s.target = 0; })}, "NetSynN for bad player slot 0",
         KVR_NET_RESULT_INVALID, good},
        {"a slot twice", {N, P0, with(P1, [](SyncMsg& s) { s.id = 0; })}, "NetSynP names slot 0 twice",
         KVR_NET_RESULT_INVALID, good},
        {"own slot missing", {N, P0, with(P1, [](SyncMsg& s) { s.id = 5; }), G}, "The join names no slot for this player",
         KVR_NET_RESULT_INVALID, good},
        {"host missing", {N, with(P0, [](SyncMsg& s) { s.id = 4; }), P1, G}, "The join names no host",
         KVR_NET_RESULT_INVALID, good},
        {"no chunk", {N, P0, P1, with(P1, [](SyncMsg& s) { s.index = 3; s.id = 2; })}, "The join holds no saved game",
         KVR_NET_RESULT_INVALID, good},
        {"chunk among players", {N, with(G, [](SyncMsg& s) { s.index = 1; }), with(P0, [](SyncMsg& s) { s.index = 2; }),
          with(P1, [](SyncMsg& s) { s.index = 3; })},
         "The join's message 2 is out of its place", KVR_NET_RESULT_INVALID, good},
        {"a save that cannot be read", {N, P0, P1, G}, "The host sent a saved game that cannot be read",
         KVR_NET_RESULT_INVALID, garbage},
    };
    const uint16_t chunks = (uint16_t)((good.size() + KVR_NET_CHUNK - 1) / KVR_NET_CHUNK);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        KVRNet* g = newNet();
        kvrNetSessionBegin(g, KVR_NET_MODE_GUEST, 1, 0, 0);
        g->guestReceivingState = 1;
        const KVRNetAddr a = kvrNetAddrIPv4(0x7F000001, 32000);
        g->serverConnection = kvrNetConnectionFor(g, &a);
        const uint32_t before = scene.frames;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool thrown = false;
        uint32_t seq = 0;
        for (SyncMsg s : k.messages) {
            // The whole join carries the fixture game, which spans several chunks.
            const bool whole = k.result == KVR_NET_RESULT_OK;
            if (whole) s.count = (uint16_t)(3 + chunks);
            std::vector<SyncMsg> parts = {s};
            if (whole && s.kind == &ZEF_TYPE_NetSynG)
                for (uint16_t c = 1; c < chunks; c++) parts.push_back(with(s, [&](SyncMsg& t) { t.index = 3 + c; t.id = (uint8_t)c; }));
            for (const SyncMsg& part : parts) {
                KVRNetMessage* m = make(part, seq++, k.save);
                const Thrown t = captureThrow([&] { readSync(g, g->serverConnection, m); });
                thrown = thrown || t.thrown;
            }
        }
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(thrown);
        EXPECT_EQ(g->result, k.result);
        if (k.error) {
            EXPECT_TRUE(g->joinFailed);
            EXPECT_STREQ(g->joinError, k.error) << err;
            EXPECT_EQ(g->syncMessages.count, 0u);
            EXPECT_EQ(scene.frames, before) << "the blank game stays";
        } else {
            EXPECT_FALSE(g->joinFailed) << g->joinError;
            EXPECT_FALSE(g->guestReceivingState);
            EXPECT_EQ(g->localSlot, 1);
            EXPECT_EQ(g->timer, 50u);
        }
        // A failed join ends the session with its text at the next guest step.
        if (k.error) {
            g->socket = kvrSocketCreate();
            kvrSocketSetNonBlocking(g->socket);
            const Thrown t = captureThrow([&] { kvrNetGuestIPv4Step(g); });
            EXPECT_EQ(t.code, 2u);
            EXPECT_EQ(t.message, k.error);
        }
    }
}

// The ways a session ends for its players, over loopback sockets.
TEST_F(Join, LeavingKicksAndSilencesReachThePlayersWithTheirTexts) {
    kvrNetJoinSaveGame = [](OutputStream* out) { sceneSave(out); };
    struct Case {
        const char* what;
        void (*act)(KVRNet* h, KVRNet* g);
        bool stepHost, stepGuest;  // after the act
        bool hostEnds, guestEnds;
        const char* guestMessage;
        const char* hostOut;   // in the host's standard output
        const char* guestOut;  // in the guest's
        uint32_t guestReason;
    };
    const Case cases[] = {
        {"the guest leaves", [](KVRNet*, KVRNet* g) { kvrNetShutdown(g, 1, KVR_NET_DROP_REASON_LEAVING); }, true, true,
         false, true, "Shutdown", "Player 1 has left", "Network shutting down: KVR_NET_DROP_REASON_LEAVING",
         KVR_NET_DROP_REASON_LEAVING},
        {"the host kicks the guest",
         [](KVRNet* h, KVRNet*) { kvrNetPlayerKick(h, kvrNetSlotPlayer(h, 1), KVR_NET_DROP_REASON_KICK); }, true, true,
         false, true, "Shutdown", "Player 1 was kicked", "You were kicked from the network game.", KVR_NET_DROP_REASON_KICK},
        {"the host leaves", [](KVRNet* h, KVRNet*) { kvrNetShutdown(h, 1, KVR_NET_DROP_REASON_LEAVING); }, true, true, true,
         true, "Shutdown", "Network shutting down", "The host left the network game.", KVR_NET_DROP_REASON_NO_HOST},
        {"the host falls silent", [](KVRNet*, KVRNet*) {}, false, true, false, true,
         "This client was dropped: KVR_NET_DROP_REASON_NONE", "", "The host or internet server is not responding.", 0},
        {"the guest falls silent", [](KVRNet*, KVRNet*) {}, true, false, false, false, "",
         "Kicking p2p player 1 for disconnecting", "", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ends.clear();
        KVRNet* h = host();
        KVRNet* g = guest(h);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(until({h, g}, 600, [&] { return !g->guestReceivingState && !h->hostSendingState; }));
        for (int i = 0; i < 30; i++) frame({h, g});
        testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        k.act(h, g);
        std::vector<KVRNet*> sessions = {k.stepHost ? h : nullptr, k.stepGuest ? g : nullptr};
        for (int i = 0; i < 1000; i++) frame(sessions);
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(ends[0].ended, k.hostEnds) << ends[0].message;
        EXPECT_EQ(ends[1].ended, k.guestEnds) << ends[1].message;
        if (k.guestEnds) {
            EXPECT_EQ(ends[1].message, k.guestMessage);
        }
        EXPECT_NE(out.find(k.hostOut), std::string::npos) << out;
        EXPECT_NE(out.find(k.guestOut), std::string::npos) << out;
        EXPECT_EQ(g->dropReason, k.guestReason);
        if (!k.hostEnds && k.stepHost) {
            EXPECT_EQ(kvrNetSlotPlayer(h, 1), nullptr) << "the guest's slot is free";
            EXPECT_EQ(h->connections.count, 0u) << "its connection is gone";
        }
    }
}

// The end of a session waits for its drop to be acknowledged: the step
// holds for at most 90 frames, then ends the session (code 2) with the
// level that says what follows; a second call only raises the level.
TEST_F(Join, AShutdownWaitsUpToNinetyFramesForItsDropAndEndsAtItsLevel) {
    kvrNetJoinSaveGame = [](OutputStream* out) { sceneSave(out); };
    struct Case {
        const char* what;
        std::vector<uint32_t> levels;  // the calls, in order
        bool peer;                     // a joined guest
        bool answers;                  // the guest goes on stepping
        int held;                      // frames the host's step holds before the end
        uint32_t endState;
    };
    const Case cases[] = {
        {"alone", {3}, false, false, 0, 3},
        {"to the menu, the guest silent", {3}, true, false, 90, 3},
        {"quitting, the guest silent", {2}, true, false, 90, 2},
        {"leaving then quitting", {1, 2}, true, false, 90, 2},
        {"leaving, the guest answers", {1}, true, true, -1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ends.clear();
        KVRNet* h = host();
        KVRNet* g = nullptr;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool synced = true;
        if (k.peer) {
            g = guest(h);
            synced = until({h, g}, 600, [&] { return !g->guestReceivingState && !h->hostSendingState; });
            for (int i = 0; i < 10; i++) frame({h, g});
        }
        for (uint32_t level : k.levels) kvrNetShutdown(h, level, KVR_NET_DROP_REASON_LEAVING);
        // One drop, whatever the number of calls.
        size_t drops = 0;
        if (h->connections.buckets)
            for (LHMapEntry* e = h->connections.oldest; e; e = e->newer) {
                const KVRNetConnection* conn = static_cast<const KVRNetConnection*>(e->value.v);
                for (size_t i = 0; i < conn->messages.count; i++)
                    drops += at(&conn->messages, i)->declaration == &ZEF_TYPE_NetDrop;
            }
        int held = 0;
        bool ticked = false;
        Thrown end{};
        for (int f = 0; f < 200 && !end.thrown; f++) {
            frames++;
            if (k.answers) captureThrow([&] { g->step(g); });
            end = captureThrow([&] { ticked = h->step(h) || ticked; });
            if (!end.thrown) held++;
        }
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(synced);
        EXPECT_FALSE(ticked) << "the game holds while the session ends";
        EXPECT_EQ(drops, k.peer ? 1u : 0u);
        EXPECT_EQ(end.code, 2u);
        EXPECT_EQ(end.message, "Shutdown");
        if (k.held >= 0) {
            EXPECT_EQ(held, k.held);
        } else {
            EXPECT_LT(held, 60) << "the acknowledged drop ends the wait early";
        }
        EXPECT_EQ(h->endState, k.endState);
        EXPECT_EQ(h->shutdownLevel, k.endState);
    }
}

// The scene's network step ends a hosted session by its level: back to the menu.
TEST_F(Join, AHostedGameLeftForTheMenuQuitsTheScene) {
    testing::internal::CaptureStdout();
    kvrNetHostIPv4(&scene.net, 0, 6, 2, 0);
    sceneRunNetStep();
    kvrNetShutdown(&scene.net, 3, KVR_NET_DROP_REASON_LEAVING);
    sceneRunNetStep();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Network shutdown complete: Shutdown"), std::string::npos) << out;
    EXPECT_TRUE(sceneIsQuitting());
    kvrNetResetToLocal(&scene.net);
}

// A step reads every datagram waiting on its socket: keep-alives from four
// strangers make four connections and destroy them in the same step. A
// silent peer is given up after more than 900 frames: the guest ends its
// session, the host drops the guest (whose connection, as silent, goes with
// it); a kicked player's connection waits for the drop's acknowledgement
// no more than 90 frames.
TEST_F(Join, TheStepsDrainTheirSocketsAndGiveUpOnSilence) {
    kvrNetJoinSaveGame = [](OutputStream* out) { sceneSave(out); };
    auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
        return n;
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The host falls silent for its guest.
    KVRNet* h1 = host();
    KVRNet* g1 = guest(h1);
    const bool synced1 = until({h1, g1}, 600, [&] { return !g1->guestReceivingState && !h1->hostSendingState; });
    frame({nullptr, g1});  // what the host sent last is read
    const uint64_t guestHeard = g1->serverConnection->lastHeard;
    frames = guestHeard + 900;
    const Thrown at900 = captureThrow([&] { g1->step(g1); });
    frames = guestHeard + 901;
    const Thrown at901 = captureThrow([&] { g1->step(g1); });

    // Two guests fall silent for their host.
    ends.clear();
    KVRNet* h = host();
    KVRNet* g2 = guest(h);
    const bool synced2 = until({h, g2}, 600, [&] { return !g2->guestReceivingState && !h->hostSendingState; });
    KVRNet* g3 = guest(h);
    const bool synced3 = until({h, g2, g3}, 600, [&] { return !g3->guestReceivingState && !h->hostSendingState; });
    for (int i = 0; i < 10; i++) frame({h, g2, g3});
    std::vector<uint32_t> strangers;
    for (int i = 0; i < 4; i++) {
        strangers.push_back(kvrSocketCreate());
        kvrSocketBindIPv4(strangers.back(), 0x7F000001, 0);
        KVRNetConnection to{};
        to.address = kvrNetAddrIPv4(0x7F000001, kvrSocketLocalPort(h->socket));
        const uint8_t keepAlive = 0;
        kvrNetConnectionTransmitBuffer(strangers.back(), false, &to, 1, &keepAlive);
    }
    const size_t connections = h->connections.count;
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    frame({h});  // the guests' last datagrams are read here too
    const std::string drained = testing::internal::GetCapturedStdout();
    for (uint32_t s : strangers) kvrSocketClose(s);
    const size_t afterDrain = h->connections.count;

    testing::internal::CaptureStdout();
    const uint64_t kickedHeard = kvrNetSlotPlayer(h, 2)->connection->lastHeard;
    kvrNetPlayerKick(h, kvrNetSlotPlayer(h, 2), KVR_NET_DROP_REASON_KICK);
    frames = kickedHeard + 90;
    h->step(h);
    const size_t lingering = h->connections.count;
    frames = kickedHeard + 91;
    h->step(h);
    const size_t afterLinger = h->connections.count;
    const uint64_t heard = kvrNetSlotPlayer(h, 1)->lastHeard;
    frames = heard + 900;
    h->step(h);
    const bool keptAt900 = kvrNetSlotPlayer(h, 1) != nullptr && h->connections.count == 1;
    frames = heard + 901;
    h->step(h);
    for (int i = 0; i < 20; i++) frame({h});  // the drop runs
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();

    ASSERT_TRUE(synced1 && synced2 && synced3);
    EXPECT_FALSE(at900.thrown) << at900.message;
    EXPECT_EQ(at901.code, 2u);
    EXPECT_EQ(at901.message, "This client was dropped: KVR_NET_DROP_REASON_NONE");
    EXPECT_EQ(count(drained, "New connection from 127.0.0.1:"), 4u) << drained;
    EXPECT_EQ(count(drained, "Destroying failed connection 127.0.0.1:"), 4u) << drained;
    EXPECT_EQ(afterDrain, connections);
    EXPECT_EQ(lingering, 2u);
    EXPECT_EQ(afterLinger, 1u);
    EXPECT_TRUE(keptAt900);
    EXPECT_NE(out.find("Kicking p2p player 1 for disconnecting"), std::string::npos) << out;
    EXPECT_EQ(count(out, "Destroying dropped p2p connection 127.0.0.1:"), 2u) << out;
    EXPECT_EQ(h->connections.count, 0u);
    EXPECT_EQ(kvrNetSlotPlayer(h, 1), nullptr);
    EXPECT_EQ(kvrNetSlotPlayer(h, 2), nullptr);
    EXPECT_FALSE(ends[0].ended) << ends[0].message << " the host plays on alone";
}

// A stranger on a socket of its own: sends raw datagrams to a host and
// reads what comes back, acknowledging as the case says.
struct Stranger {
    uint32_t socket;
    KVRNetConnection to{};
    size_t bytesSent = 0, bytesBack = 0, datagramsBack = 0;
    explicit Stranger(uint16_t hostPort) {
        socket = kvrSocketCreate();
        kvrSocketBindIPv4(socket, 0x7F000001, 0);
        kvrSocketSetNonBlocking(socket);
        to.address = kvrNetAddrIPv4(0x7F000001, hostPort);
    }
    ~Stranger() { kvrSocketClose(socket); }
    void send(const Bytes& b) {
        kvrNetConnectionTransmitBuffer(socket, false, &to, b.size(), b.data());
        bytesSent += b.size();
    }
    // Every datagram waiting: counted, and the sequence words of its messages.
    std::vector<uint32_t> drain() {
        std::vector<uint32_t> words;
        uint8_t b[2048];
        long n;
        while ((n = kvrSocketReceive(socket, b, sizeof b, nullptr)) >= 0) {
            bytesBack += (size_t)n;
            datagramsBack++;
            InputStream in = memoryInputStream((size_t)n, b);
            while (in.remaining > 0) {
                const uint8_t k = kvrIOReadU8(&in);
                if (k == 0) continue;
                char name[256];
                inputStreamReadFullyL(&in, LOC, k, name);
                name[k] = 0;
                if (!strcmp(name, "Ack")) {
                    const uint8_t w = kvrIOReadU8(&in);
                    uint8_t skip[1020];
                    inputStreamReadFullyL(&in, LOC, 4u * w, skip);
                } else if (!strcmp(name, "Cur")) {
                    kvrNetReadCur(&in);
                } else {
                    KVRNetMessage* m = kvrNetMessageRead(&in, name);
                    words.push_back(m->sequenceWord);
                    kvrNetMessageFree(m);
                }
            }
        }
        return words;
    }
};

Bytes encoded(const KVRNetMessage* m) {
    MemoryBuffer b = {0, nullptr};
    OutputStream out = memoryOutputStream(&b);
    kvrNetMessageWrite(m, &out);
    Bytes bytes((uint8_t*)b.data, (uint8_t*)b.data + out.written);
    ofree(LOC, b.data);
    return bytes;
}

Bytes joinDatagram(uint32_t seq, uint32_t passcode) {
    KVRNetMessage* m = kvrNetMessageNew(&ZEF_TYPE_NetJoin, seq, KVR_NET_NO_SLOT, true, 0);
    static_cast<NetJoin*>(kvrNetPayload(m))->passcode = passcode;
    const Bytes b = encoded(m);
    kvrNetMessageFree(m);
    return b;
}

Bytes ackDatagram(uint32_t word) {
    Bytes b{3, 'A', 'c', 'k', 1};
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(word >> (8 * i)));
    return b;
}

// Stranger datagrams against a real host on 127.0.0.1, each case on a host
// of its own with a game of about 40 chunks: what each leaves behind after
// 600 frames (connections, queued messages, slots), the bytes the host sent
// back, and the frames its lockstep held. A stranger that never answers gets
// no more bytes than it sent and holds nothing; one that acknowledges the
// first answer and then nothing holds the game no more than three seconds.
TEST_F(Join, AStrangersDatagramsLeaveTheHostAsItWas) {
    kvrNetJoinSaveGame = [](OutputStream* out) {
        for (int i = 0; i < 20000; i++) kvrIOWriteU8(out, (uint8_t)(i * 7));
    };
    struct Case {
        const char* what;
        uint32_t hostPasscode;
        int joins;          // requests sent, one a frame (0: one sync message)
        uint32_t passcode;  // in the requests
        bool answersFirst;  // acknowledges the first message the host sends, then nothing
        int maxHeld;
    };
    const Case cases[] = {
        {"nothing", 0, -1, 0, false, 0},
        {"a sync message", 0, 0, 0, false, 0},
        {"a join to a host without a passcode", 0, 1, 0, false, 0},
        {"a join with the passcode", 0xBEEF, 1, 0xBEEF, false, 0},
        {"a join with a wrong passcode", 0xBEEF, 1, 1234, false, 0},
        {"thirty refused joins", 0xBEEF, 30, 1234, false, 0},
        {"a join that acknowledges only the first answer", 0, 1, 0, true, 200},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ends.clear();
        KVRNet* h = host(6, k.hostPasscode);
        Stranger st(kvrSocketLocalPort(h->socket));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int held = 0;
        bool answered = false;
        for (int f = 0; f < 600; f++) {
            if (k.joins == 0 && f == 0) {
                KVRNetMessage* m = kvrNetMessageNew(&ZEF_TYPE_NetAnnounceOK, 5, 0, true, 0);
                st.send(encoded(m));
                kvrNetMessageFree(m);
            }
            if (f < k.joins) st.send(joinDatagram((uint32_t)f, k.passcode));
            const uint64_t before = h->timer;
            frame({h});
            if (h->timer == before) held++;
            const std::vector<uint32_t> words = st.drain();
            if (k.answersFirst && !answered && !words.empty()) {
                st.send(ackDatagram(words[0]));
                answered = true;
            }
        }
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        size_t queued = 0;
        for (LHMapEntry* e = h->connections.oldest; e; e = e->newer)
            queued += static_cast<KVRNetConnection*>(e->value.v)->messages.count;
        printf("[ stranger ] %-48s connections %zu, queued %zu, slots %zu, sent %zu bytes, back %zu bytes in %zu, "
               "held %d of 600 frames\n",
               k.what, h->connections.count, queued, h->activeSlots.count - 1, st.bytesSent, st.bytesBack,
               st.datagramsBack, held);
        EXPECT_FALSE(ends[0].ended) << ends[0].message;
        EXPECT_EQ(h->connections.count, 0u);
        EXPECT_EQ(queued, 0u);
        EXPECT_EQ(h->activeSlots.count, 1u) << "only the host's own slot";
        EXPECT_LE(held, k.maxHeld);
        if (!k.answersFirst) {
            EXPECT_LE(st.bytesBack, st.bytesSent);
        }
    }
}

// The host's random ID is not the start time's generator: hosts started
// after the same seed draw different IDs.
TEST_F(Join, AHostsRandomIDDoesNotFollowTheSeed) {
    uint32_t ids[2];
    for (uint32_t& id : ids) {
        srand(1234);
        id = host()->randomID;
    }
    EXPECT_NE(ids[0], ids[1]);
}

// The session's pace is the host's: a guest's latency change is refused on every machine.
TEST_F(Join, OnlyTheHostChangesTheLatency) {
    netmachines::Machines m({0, 1}, 4, 0, 0);
    testing::internal::CaptureStderr();
    m.issue(1, &ZEF_TYPE_NetLatencyChange, NetLatencyChange{20, 1});
    for (int i = 0; i < 20; i++) m.frameAll();
    EXPECT_EQ(m.net(0)->latency, 4u);
    EXPECT_EQ(m.net(1)->latency, 4u);
    m.issue(0, &ZEF_TYPE_NetLatencyChange, NetLatencyChange{20, 1});
    for (int i = 0; i < 20; i++) m.frameAll();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(m.net(0)->latency, 20u);
    EXPECT_EQ(m.net(1)->latency, 20u);
}

// Port 0 leaves the choice to the system: the host says which port it took,
// and a second host asking for that one is refused.
TEST_F(Join, AHostOnPortZeroTellsThePortItBound) {
    testing::internal::CaptureStdout();
    KVRNet* h = host();
    const std::string out = testing::internal::GetCapturedStdout();
    const uint16_t port = kvrSocketLocalPort(h->socket);
    EXPECT_NE(port, 0);
    EXPECT_NE(out.find("Hosting on port " + std::to_string(port) + "\n"), std::string::npos) << out;
    KVRNet* other = newNet();
    bool refused = false;
    testing::internal::CaptureStdout();
    TRY {
        kvrNetHostIPv4(other, port, 6, 2, 0);
    } CATCH(EXC_IO) {
        refused = strstr(exceptionCurrent()->message, "Failed to bind host socket on port") != nullptr;
    } END_TRY
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(refused);
}

}  // namespace
