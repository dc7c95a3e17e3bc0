// The lockstep session with two and three machines in one process: the run
// step holding on a gap, the NetStp schedule, commands stamped and stored by
// the slot of the connection they came on, drops and kicks, a peer's broken
// stream, malformed datagrams, going on alone and the colour table.
#include <string.h>

#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "KVRIO.h"
#include "NetMachines.h"
#include "SceneFixture.h"
#include "math/Color.h"
#include "structures/Industry.h"

using netmachines::Machines;

namespace {

using Bytes = std::vector<uint8_t>;

class Lockstep : public scenetest::SceneGame {
protected:
    void SetUp() override {
        SceneGame::SetUp();
        netmachines::netTables();
        startGame(false);
    }
};

KVRNetMessage* queued(const AList* q, size_t k) { return static_cast<KVRNetMessage*>(q->slots[k].v); }

// A datagram holding one encoded message of the slot, with an acknowledgement first when given.
Bytes datagram(const ZefRecord* d, uint32_t seq, uint8_t slot, uint8_t delay, const void* payload = nullptr,
               bool sync = false) {
    KVRNetMessage* m = kvrNetMessageNew(d, seq, slot, sync, delay);
    if (payload) memcpy(kvrNetPayload(m), payload, d->size);
    MemoryBuffer buffer = {0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    kvrNetMessageWrite(m, &out);
    Bytes bytes((uint8_t*)buffer.data, (uint8_t*)buffer.data + out.written);
    ofree(LOC, buffer.data);
    kvrNetMessageFree(m);
    return bytes;
}

// A host alone with one remote player in a slot, on its own connection, at a tick.
struct HostWithGuest {
    KVRNet net;
    KVRNetPlayer* guest;
    KVRNetConnection* conn;
    HostWithGuest(uint8_t slot, uint64_t timer, uint32_t latency = 4) {
        kvrNetInit(&net);
        net.timer = timer;
        kvrNetSessionBegin(&net, KVR_NET_MODE_HOST, latency, 0, 0);
        guest = static_cast<KVRNetPlayer*>(ocallocL(LOC, sizeof(KVRNetPlayer)));
        kvrNetPlayerInit(guest, 0);
        kvrNetPlayerIdentify(guest, &net, slot);
        const KVRNetAddr a = kvrNetAddrIPv4(0x7F000001, 30000);
        conn = kvrNetConnectionFor(&net, &a);
        conn->state = KVR_NET_CONN_ACTIVE;
        conn->slot = slot;
        guest->connection = conn;
        kvrNetSetCurrent(&net);
    }
    ~HostWithGuest() {
        kvrNetSetCurrent(nullptr);
        kvrNetDispose(&net);
    }
    bool read(const Bytes& b) { return kvrNetReadDatagram(&net, conn, b.data(), b.size()); }
};

TEST_F(Lockstep, AGapInOneSlotHoldsTheTickAndRunsNothingTwice) {
    Machines m({0, 3}, 8, 1, 0);
    for (int f = 0; f < 40; f++) m.frameAll();
    EXPECT_GT(m.net(0)->timer, 20u);
    // Slot 3's datagrams stop reaching the host.
    m.filter = [&](const netmachines::Datagram& d) { return !kvrNetAddrEquals(&d.from, &m.machines[1]->address); };
    KVRNet* host = m.net(0);
    uint64_t held = 0;
    for (int f = 0; f < 40 && !held; f++) {
        if (!m.frame(0)) held = host->timer;
        m.deliver();
    }
    ASSERT_NE(held, 0u) << "the host holds once slot 3's commands run out";
    const uint32_t base = host->baseSeqNo;
    const size_t queuedHere = host->queue.count;
    for (int f = 0; f < 10; f++) {
        EXPECT_FALSE(m.frame(0));
        m.deliver();
    }
    EXPECT_EQ(host->timer, held);
    EXPECT_EQ(host->baseSeqNo, base) << "no command of slot 0 ran again";
    EXPECT_GE(host->queue.count, queuedHere);
    // Slot 3's commands arrive (resent, since none was acknowledged): the tick completes.
    m.filter = nullptr;
    for (int f = 0; f < 20; f++) m.frameAll();
    EXPECT_GT(host->timer, held);
    EXPECT_EQ(host->activeSlots.count, 2u);
}

TEST_F(Lockstep, AnIdlePlayersScheduleMovesByNetStp) {
    KVRNet net;
    kvrNetInit(&net);
    kvrNetSessionBegin(&net, KVR_NET_MODE_HOST, 15, 2, 0);
    std::vector<int> delays;
    for (int frame = 0; frame < 12; frame++) {
        const size_t before = net.queue.count;
        kvrNetSendStep(&net);
        if (net.queue.count > before) delays.push_back(queued(&net.queue, net.queue.count - 1)->delay);
        EXPECT_TRUE(kvrNetRunStep(&net));
    }
    EXPECT_EQ(delays, (std::vector<int>{15, 3, 3, 3}));
    EXPECT_EQ(net.lastScheduled, 9u + 15u);
    EXPECT_EQ(net.timer, 12u);
    kvrNetDispose(&net);
}

TEST_F(Lockstep, ThreeMachinesRunTheSameTicksAndADropLeavesEveryMachineAtOnce) {
    Machines m({0, 1, 2}, 6, 1, 0);
    for (int f = 0; f < 60; f++) m.frameAll();
    for (size_t i = 0; i < 3; i++) EXPECT_GT(m.net(i)->timer, 40u) << i;
    // The host drops the player of slot 2.
    kvrNetPlayerDrop(m.net(0), kvrNetSlotPlayer(m.net(0), 2), 3);
    EXPECT_EQ(m.connection(0, 2)->slot, KVR_NET_NO_SLOT);
    EXPECT_TRUE(m.connection(0, 2)->dropped);
    // The dropped machine stops; the others go on without it.
    m.filter = [&](const netmachines::Datagram& d) { return !kvrNetAddrEquals(&d.from, &m.machines[2]->address); };
    for (int f = 0; f < 60; f++) {
        m.frame(0);
        m.frame(1);
        m.deliver();
    }
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(m.net(i)->activeSlots.count, 2u) << i;
        EXPECT_EQ(kvrNetSlotPlayer(m.net(i), 2), nullptr) << i;
    }
    EXPECT_GT(m.net(1)->timer, 100u);
}

TEST_F(Lockstep, ADropAfterAGapLandsAtOffsetZeroAndSkipsWhatFollowed) {
    HostWithGuest h(1, 0);
    // Slot 1 holds [missing, m]: m is its second command.
    ASSERT_TRUE(h.read(datagram(&ZEF_TYPE_NetStp, 1, 1, 2)));
    AList* q = kvrNetSlotQueue(&h.net, 1);
    ASSERT_EQ(q->count, 2u);
    EXPECT_EQ(queued(q, 0), nullptr);
    kvrNetPlayerDrop(&h.net, h.guest, 2);
    ASSERT_EQ(q->count, 2u);
    const KVRNetMessage* drop = queued(q, 0);
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(drop->declaration, &ZEF_TYPE_NetDrop);
    EXPECT_EQ(drop->sequenceWord & KVR_NET_SEQUENCE_MASK, 0u);
    EXPECT_EQ(drop->delay, 0);
    EXPECT_EQ(static_cast<const NetDrop*>(kvrNetPayload(drop))->nextSeqNo, 3u);
    EXPECT_EQ(h.conn->messages.count, 1u) << "the drop goes to the dropped connection too";
    EXPECT_TRUE(h.conn->dropped);
    kvrNetSendStep(&h.net);  // the host's own schedule
    EXPECT_TRUE(kvrNetRunStep(&h.net));
    EXPECT_EQ(h.net.slots[1].base, 3u);
    EXPECT_EQ(q->count, 0u);
    EXPECT_EQ(kvrNetSlotPlayer(&h.net, 1), nullptr);
    EXPECT_EQ(h.net.activeSlots.count, 1u);
}

// A command whose due tick has passed is the peer's broken stream: the
// machine drops that player and goes on, rather than ending the frame.
TEST_F(Lockstep, AStrayPastMessageDropsItsPlayerAndTheGameGoesOn) {
    HostWithGuest h(1, 50);
    kvrNetSendStep(&h.net);
    ASSERT_TRUE(h.read(datagram(&ZEF_TYPE_NetStp, 0, 1, 3)));
    testing::internal::CaptureStderr();
    const Thrown t = captureThrow([&] { EXPECT_TRUE(kvrNetRunStep(&h.net)); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(t.thrown) << t.message;
    EXPECT_NE(err.find("Stray past message struct NetStp from 1: 3 / 50"), std::string::npos) << err;
    EXPECT_EQ(kvrNetSlotPlayer(&h.net, 1), nullptr);
    EXPECT_EQ(h.net.timer, 51u);
    // The local slot's own queue out of order is this machine's fault.
    queued(&h.net.queue, 0)->sequenceWord ^= 1;
    const Thrown local = captureThrow([&] {
        for (int i = 0; i < 8; i++) kvrNetRunStep(&h.net);
    });
    EXPECT_EQ(local.code, (uint32_t)KVR_NET_EXC_LOCKSTEP);
    EXPECT_EQ(local.message, "Bad sequence number for message struct NetStp from 0: 1 / 0");
}

// The scene's network step ends the session only on code 2 itself.
TEST_F(Lockstep, ALockstepFaultIsNotTakenForTheSessionsEnd) {
    struct Case {
        uint32_t code;
        bool ends;
    };
    for (const Case& c : {Case{15, false}, Case{KVR_NET_EXC_LOCKSTEP, false}, Case{2, true}}) {
        SCOPED_TRACE(c.code);
        static uint32_t code;
        code = c.code;
        scene.net.step = [](KVRNet*) -> bool { THROW(code, "step"); };
        scene.net.latency = 4;
        scene.net.endState = 5;  // go on alone
        testing::internal::CaptureStdout();
        const Thrown t = captureThrow([] { sceneRunNetStep(); });
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(t.thrown, !c.ends);
        EXPECT_EQ(scene.net.step == nullptr, c.ends);
        scene.net.step = nullptr;
        scene.net.latency = 0;
        scene.net.endState = 0;
    }
}

// Whose command it is comes from the connection it arrived on.
TEST_F(Lockstep, ACommandClaimingAnotherPlayersSlotIsRefusedWithoutAcknowledgement) {
    Machines m({0, 1, 2}, 6, 1, 0);
    struct Case {
        const char* what;
        size_t to, from;  // machines
        uint8_t claimed;
        bool stored;
    };
    for (const Case& c : {Case{"a guest claiming the host's slot", 0, 1, 0, false},
                          Case{"a guest claiming another guest's slot", 0, 1, 2, false},
                          Case{"the host relaying this guest's own slot", 1, 0, 1, false},
                          Case{"a guest's own command", 0, 1, 1, true},
                          Case{"the host relaying another guest's", 1, 0, 2, true}}) {
        SCOPED_TRACE(c.what);
        KVRNet* net = m.net(c.to);
        AList* q = kvrNetSlotQueue(net, c.claimed);
        const size_t before = q->count;
        const uint32_t seq = *kvrNetSlotBase(net, c.claimed) + (uint32_t)q->count;
        KVRNetConnection* from = m.connection(c.to, c.from);
        pListClear(&from->acks);
        testing::internal::CaptureStderr();
        const Bytes d = datagram(&ZEF_TYPE_NetStp, seq, c.claimed, 1);
        EXPECT_TRUE(kvrNetReadDatagram(net, from, d.data(), d.size()));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(q->count, before + (c.stored ? 1 : 0)) << err;
        EXPECT_EQ(from->acks.count, c.stored ? 1u : 0u);
        if (!c.stored) {
            EXPECT_FALSE(err.empty());
        }
    }
}

// Through its internet server a host hears only the players it reaches
// through it: not itself, not a player connected to it directly.
TEST_F(Lockstep, TheHostTakesFromTheServerOnlyThePlayersBehindIt) {
    Machines m({0, 1, 2}, 6, 1, 0);
    KVRNet* host = m.net(0);
    const KVRNetAddr relay = kvrNetAddrIPv4(0x7F000001, 29999);
    host->serverConnection = kvrNetConnectionFor(host, &relay);
    host->serverConnection->state = KVR_NET_CONN_ACTIVE;
    kvrNetSlotPlayer(host, 2)->connection = host->serverConnection;
    struct Case {
        const char* what;
        uint8_t claimed;
        bool stored;
    };
    for (const Case& c : {Case{"the host's own slot", 0, false}, Case{"a player connected directly", 1, false},
                          Case{"a player behind the server", 2, true}}) {
        SCOPED_TRACE(c.what);
        AList* q = kvrNetSlotQueue(host, c.claimed);
        const size_t before = q->count;
        const uint32_t seq = *kvrNetSlotBase(host, c.claimed) + (uint32_t)q->count;
        pListClear(&host->serverConnection->acks);
        testing::internal::CaptureStderr();
        const Bytes d = datagram(&ZEF_TYPE_NetStp, seq, c.claimed, 1);
        EXPECT_TRUE(kvrNetReadDatagram(host, host->serverConnection, d.data(), d.size()));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(q->count, before + (c.stored ? 1 : 0)) << err;
        EXPECT_EQ(host->serverConnection->acks.count, c.stored ? 1u : 0u);
    }
}

TEST_F(Lockstep, OnlyStoredCommandsAreAcknowledged) {
    HostWithGuest h(1, 0);
    struct Case {
        const char* what;
        uint32_t seq;
        bool acked;
        size_t queueAfter;
    };
    for (const Case& c : {Case{"the next one", 0, true, 1}, Case{"a repeat", 0, true, 1},
                          Case{"far ahead", 5000, false, 1}, Case{"the last one a queue holds", 4095, true, 4096},
                          Case{"one past it", 4096, false, 4096}}) {
        SCOPED_TRACE(c.what);
        pListClear(&h.conn->acks);
        testing::internal::CaptureStderr();
        h.read(datagram(&ZEF_TYPE_NetStp, c.seq, 1, 1));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(h.conn->acks.count, c.acked ? 1u : 0u);
        EXPECT_EQ(kvrNetSlotQueue(&h.net, 1)->count, c.queueAfter);
    }
}

// Every cut of a good datagram and a table of bad ones: a datagram is
// taken whole or dropped whole, and the session goes on.
TEST_F(Lockstep, AMalformedDatagramIsDroppedWholeAndNothingChanges) {
    HostWithGuest h(1, 0);
    h.conn->state = KVR_NET_CONN_ACTIVE;
    Bytes good = {3, 'A', 'c', 'k', 1, 9, 0, 0, 0};
    const Bytes cmd = datagram(&ZEF_TYPE_NetStp, 0, 1, 1);
    good.insert(good.end(), cmd.begin(), cmd.end());
    const uint8_t cur[] = {3, 'C', 'u', 'r', 0, 0, 0, 0x81, 4, 2, 0, 3, 0, 0xFF, 0xFF};
    good.insert(good.end(), cur, cur + sizeof cur);
    testing::internal::CaptureStderr();
    for (size_t cut = 1; cut < good.size(); cut++) {
        const Bytes part(good.begin(), good.begin() + (ptrdiff_t)cut);
        // A cut at an entry's end is a whole datagram of the entries before it.
        const bool whole = cut == 9 || cut == 9 + cmd.size();
        EXPECT_EQ(h.read(part), whole) << "cut at " << cut;
        if (!whole) {
            EXPECT_EQ(kvrNetSlotQueue(&h.net, 1)->count, 0u) << "cut at " << cut;
        } else {
            kvrNetMessageListClear(kvrNetSlotQueue(&h.net, 1));
            aListClear(kvrNetSlotQueue(&h.net, 1));
        }
    }
    Bytes longName = {200, 'x'};
    Bytes nameWithZero = {3, 'S', 0, 'p', 0, 0, 0, 0, 1};
    Bytes oversize(KVR_NET_DATAGRAM_SIZE + 1, 0);
    Bytes unknown = {4, 'N', 'o', 'n', 'e', 0, 0, 0, 1, 0};
    Bytes drawLine = datagram(&ZEF_TYPE_NetRBDrawLine, 0, 1, 1);
    drawLine.resize(drawLine.size() - 1);
    for (const Bytes& b : {longName, nameWithZero, oversize, unknown, drawLine}) EXPECT_FALSE(h.read(b));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Dropping a malformed datagram from 127.0.0.1:30000"), std::string::npos);
    EXPECT_EQ(h.guest->cursorX, -32768) << "a dropped datagram's cursor report is not taken";
    // The whole datagram is taken, its cursor report included.
    EXPECT_TRUE(h.read(good));
    EXPECT_EQ(h.guest->colour, 4);
    EXPECT_EQ(h.guest->cursorX, 2);
    EXPECT_EQ(h.guest->cursorY, 3);
    EXPECT_EQ(kvrNetSlotQueue(&h.net, 1)->count, 1u);
    kvrNetSendStep(&h.net);
    EXPECT_TRUE(kvrNetRunStep(&h.net));
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A cursor entry of the slot with the colour at (2, 3).
Bytes cursorEntry(uint8_t slot, uint8_t colour) {
    return {3, 'C', 'u', 'r', 0, 0, 0, (uint8_t)(0x80 | slot), colour, 2, 0, 3, 0, 0xFF, 0xFF};
}

// Entries crafted into one datagram: every entry is judged on its own and
// a refused one leaves the rest of the datagram to be read.
TEST_F(Lockstep, ARepeatAndACommandBehindTheBaseAreRefusedAndTheRestIsRead) {
    HostWithGuest h(1, 0);
    NetRBDrawLine line{};
    line.start = KVRCursor{2, 3, 0, 0};
    const Bytes draw = datagram(&ZEF_TYPE_NetRBDrawLine, 0, 1, 1, &line);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(h.read(draw + draw + datagram(&ZEF_TYPE_NetStp, 1, 1, 1)));
    std::string err = testing::internal::GetCapturedStderr();
    AList* q = kvrNetSlotQueue(&h.net, 1);
    ASSERT_EQ(q->count, 2u);
    EXPECT_EQ(queued(q, 0)->declaration, &ZEF_TYPE_NetRBDrawLine);
    EXPECT_EQ(queued(q, 1)->declaration, &ZEF_TYPE_NetStp);
    EXPECT_EQ(h.conn->acks.count, 3u) << "the repeat is acknowledged again";
    EXPECT_EQ(err, "") << "a repeat is normal traffic: counted, not logged";
    EXPECT_EQ(h.net.duplicates, 1u);

    // A repeat with other contents is its sender's fault: the first stays.
    NetRBDrawLine other = line;
    other.start.x = 9;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(h.read(datagram(&ZEF_TYPE_NetRBDrawLine, 0, 1, 1, &other)));
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Fault of player 1: struct NetRBDrawLine 0 repeated with other contents from 127.0.0.1:30000\n");
    EXPECT_EQ(static_cast<const NetRBDrawLine*>(kvrNetPayload(queued(q, 0)))->start.x, 2);

    // The slot's base moves on; a command from just before it is outdated,
    // and the entries after it in the same datagram still count.
    kvrNetMessageListClear(q);
    aListClear(q);
    *kvrNetSlotBase(&h.net, 1) = 10;
    pListClear(&h.conn->acks);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(h.read(datagram(&ZEF_TYPE_NetStp, 9, 1, 1) + datagram(&ZEF_TYPE_NetStp, 10, 1, 1) + cursorEntry(1, 6)));
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(h.net.outdated, 1u) << err;
    ASSERT_EQ(q->count, 1u);
    EXPECT_EQ(queued(q, 0)->sequenceWord & KVR_NET_SEQUENCE_MASK, 10u);
    EXPECT_EQ(h.guest->colour, 6);
    EXPECT_EQ(h.conn->acks.count, 2u) << "an outdated command is acknowledged: its sender stops resending";
}

// A peer's refusals are logged a few a second with its whole address and
// the rest counted; bytes it sent reach the log only escaped.
TEST_F(Lockstep, RefusalsAreRateLimitedAndNetworkBytesEscaped) {
    HostWithGuest h(1, 0);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 20; i++) h.read(datagram(&ZEF_TYPE_NetStp, (uint32_t)i, 2, 1));
    const Bytes rawName = {4, 'N', 0xFF, 0x1B, 'x', 0, 0, 0, 1, 0};
    h.read(rawName);
    const std::string err = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = err.find("Illegal message from player 2"); at != std::string::npos;
         at = err.find("Illegal message from player 2", at + 1))
        lines++;
    EXPECT_EQ(lines, (size_t)KVR_NET_REFUSAL_LINES) << err;
    EXPECT_NE(err.find("Illegal message from player 2 (connection slot 1) from 127.0.0.1:30000\n"), std::string::npos) << err;
    EXPECT_EQ(h.conn->suppressed, 21u - KVR_NET_REFUSAL_LINES) << "the malformed datagram counted too";
    // A new window logs again, the name's bytes escaped.
    h.conn->refusalWindow = 0;
    uint64_t later = 1000;
    const uint64_t* saved = kvrNetContext.frames;
    kvrNetContext.frames = &later;
    testing::internal::CaptureStderr();
    h.read(rawName);
    const std::string named = testing::internal::GetCapturedStderr();
    kvrNetContext.frames = saved;
    EXPECT_NE(named.find("N\\xFF\\x1Bx"), std::string::npos) << named;
    for (char ch : named) EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7F)) << (int)(uint8_t)ch;
}

// A drop from the host for a position already holding a command replaces it.
TEST_F(Lockstep, ADropFromTheHostReplacesTheCommandAtItsPlace) {
    Machines m({0, 1, 2}, 6, 1, 0);
    KVRNet* g = m.net(1);
    KVRNetConnection* toHost = m.connection(1, 0);
    const uint32_t base = *kvrNetSlotBase(g, 2);
    const NetDrop drop{KVR_NET_DROP_REASON_KICK, base + 1};
    testing::internal::CaptureStderr();
    const Bytes d = datagram(&ZEF_TYPE_NetStp, base, 2, 1) + datagram(&ZEF_TYPE_NetDrop, base, 2, 1, &drop);
    EXPECT_TRUE(kvrNetReadDatagram(g, toHost, d.data(), d.size()));
    const std::string err = testing::internal::GetCapturedStderr();
    AList* q = kvrNetSlotQueue(g, 2);
    ASSERT_EQ(q->count, 1u);
    ASSERT_EQ(queued(q, 0)->declaration, &ZEF_TYPE_NetDrop);
    EXPECT_EQ(queued(q, 0)->refCount, 1) << "the replaced command was let go";
    EXPECT_EQ(err.find("Discarding duplicate"), std::string::npos) << err;
    // It runs in its turn: the slot is gone on this machine.
    for (int f = 0; f < 30 && kvrNetSlotPlayer(g, 2); f++) m.frameAll();
    EXPECT_EQ(kvrNetSlotPlayer(g, 2), nullptr);
}

// The cursor entry's checks in their order; a good one is taken and passed
// on to every other connection.
TEST_F(Lockstep, ACursorIsCheckedThenTakenAndPassedOn) {
    Machines m({0, 1, 2}, 6, 1, 0);
    KVRNet* host = m.net(0);
    const KVRNetAddr relay = kvrNetAddrIPv4(0x7F000001, 29999);
    KVRNetConnection* server = kvrNetConnectionFor(host, &relay);
    server->state = KVR_NET_CONN_ACTIVE;
    host->serverConnection = server;
    const KVRNetAddr stranger = kvrNetAddrIPv4(0x7F000001, 29998);
    KVRNetConnection* fresh = kvrNetConnectionFor(host, &stranger);
    struct Case {
        const char* what;
        KVRNetConnection* from;
        uint8_t slot, colour;
        const char* error;  // null: taken
    };
    const Case cases[] = {
        // Heard from (reading marks it so) but no player: it speaks for nobody.
        {"before the join", fresh, 1, 4, "Illegal cursor for player 1 from connection 127"},
        {"another player's on a player's connection", m.connection(0, 1), 2, 4,
         "Illegal cursor for player 2 from connection 1"},
        {"slot 127", server, 127, 4, "Bad cursor player id 127"},
        {"a slot without player", server, 5, 4, "Cursor for nonexistent player 5"},
        {"colour 127", m.connection(0, 1), 1, 127, "Bad color index 127"},
        {"its own", m.connection(0, 1), 1, 126, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (KVRNetConnection* k : {m.connection(0, 1), m.connection(0, 2), server}) pListClear(&k->cursors);
        KVRNetPlayer* p = kvrNetSlotPlayer(host, 1);
        p->colour = 9;
        p->cursorX = -32768;
        const Bytes d = cursorEntry(c.slot, c.colour);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(kvrNetReadDatagram(host, c.from, d.data(), d.size()));
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.error) {
            EXPECT_NE(err.find(c.error), std::string::npos) << err;
            EXPECT_EQ(p->colour, 9);
            EXPECT_EQ(m.connection(0, 2)->cursors.count, 0u);
        } else {
            EXPECT_EQ(err, "");
            EXPECT_EQ(p->colour, 126);
            EXPECT_EQ(p->cursorX, 2);
            EXPECT_EQ(p->cursorY, 3);
            EXPECT_EQ(m.connection(0, 1)->cursors.count, 0u) << "not back to its sender";
            EXPECT_EQ(m.connection(0, 2)->cursors.count, 1u);
            EXPECT_EQ(server->cursors.count, 1u);
        }
    }
}

// What the host passes on to whom: a player's command to everybody else;
// a sync message addressed to a joiner only from the internet server, and
// only to a joiner it does not reach through that server.
TEST_F(Lockstep, TheHostRoutesCommandsToTheOthersAndSyncMessagesFromTheServerOnly) {
    Machines m({0, 1, 2, 3}, 6, 1, 0);
    KVRNet* host = m.net(0);
    const KVRNetAddr relay = kvrNetAddrIPv4(0x7F000001, 29999);
    KVRNetConnection* server = kvrNetConnectionFor(host, &relay);
    server->state = KVR_NET_CONN_ACTIVE;
    host->serverConnection = server;
    kvrNetSlotPlayer(host, 3)->connection = server;  // slot 3 plays through the server
    KVRNetConnection* c1 = m.connection(0, 1);
    KVRNetConnection* c2 = m.connection(0, 2);
    auto counts = [&] {
        return std::vector<size_t>{c1->messages.count, c2->messages.count, server->messages.count};
    };
    auto read = [&](KVRNetConnection* from, const Bytes& d) {
        testing::internal::CaptureStderr();
        EXPECT_TRUE(kvrNetReadDatagram(host, from, d.data(), d.size()));
        return testing::internal::GetCapturedStderr();
    };
    // A guest's command goes to everybody but its sender.
    std::vector<size_t> before = counts();
    read(c1, datagram(&ZEF_TYPE_NetStp, *kvrNetSlotBase(host, 1), 1, 1));
    EXPECT_EQ(counts(), (std::vector<size_t>{before[0], before[1] + 1, before[2] + 1}));
    // A guest does not pass on what its host sends.
    KVRNet* g = m.net(1);
    const size_t guestQueued = m.connection(1, 0)->messages.count;
    const Bytes relayed = datagram(&ZEF_TYPE_NetStp, *kvrNetSlotBase(g, 2), 2, 1);
    EXPECT_TRUE(kvrNetReadDatagram(g, m.connection(1, 0), relayed.data(), relayed.size()));
    EXPECT_EQ(m.connection(1, 0)->messages.count, guestQueued);

    struct Case {
        const char* what;
        KVRNetConnection* from;
        uint8_t target;
        std::vector<size_t> added;  // on c1, c2, server
        const char* error;
    };
    const Case cases[] = {
        {"from a player", c1, 2, {0, 0, 0}, "Host can only route sync messages from the server"},
        {"to a directly connected joiner", server, 2, {0, 1, 0}, nullptr},
        {"back to the server", server, 3, {0, 0, 0}, "Host cannot route sync messages back to the server"},
        {"to an empty slot", server, 9, {0, 0, 0}, nullptr},
        {"to slot 127", server, 127, {0, 0, 0}, nullptr},
    };
    uint32_t seq = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        before = counts();
        const std::string err = read(c.from, datagram(&ZEF_TYPE_NetSynG, seq++, 0, c.target, nullptr, true));
        const std::vector<size_t> after = counts();
        for (size_t k = 0; k < 3; k++) EXPECT_EQ(after[k], before[k] + c.added[k]) << k;
        if (c.error) {
            EXPECT_NE(err.find(c.error), std::string::npos) << err;
        } else {
            EXPECT_EQ(err.find("Failed to read net message"), std::string::npos) << err;
        }
    }
    EXPECT_EQ(queued(&c2->messages, c2->messages.count - 1)->declaration, &ZEF_TYPE_NetSynG);
}

TEST_F(Lockstep, GoingOnAloneRunsTheLocalCommandsInOrderAndSkipsAJoin) {
    KVRNet* net = &scene.net;
    kvrNetSessionBegin(net, KVR_NET_MODE_HOST, 5, 0, 0);
    net->mode = KVR_NET_MODE_GUEST;  // a guest's NetAddGuest would try the slot if it ran
    kvrNetAction(&ZEF_TYPE_NetPowerLimit, NetPowerLimit{777, 1});
    kvrNetAction(&ZEF_TYPE_NetAddGuest, NetAddGuest{200, 0, 0});
    kvrNetAction(&ZEF_TYPE_NetPowerLimit, NetPowerLimit{778, 1});
    ASSERT_EQ(net->queue.count, 3u);
    testing::internal::CaptureStderr();
    kvrNetResetToLocal(net);
    const std::string err = testing::internal::GetCapturedStderr();
    const size_t first = err.find("Nonexistent object ID 777"), second = err.find("Nonexistent object ID 778");
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_NE(second, std::string::npos) << err;
    EXPECT_LT(first, second);
    EXPECT_EQ(err.find("Bad slot index"), std::string::npos) << err;
    EXPECT_EQ(net->latency, 0u);
    EXPECT_EQ(net->mode, 0);
    EXPECT_EQ(net->localSlot, KVR_NET_NO_SLOT);
    EXPECT_EQ(net->queue.count, 0u);
}

TEST_F(Lockstep, IdentifyingKickingAndTheLatencyCommand) {
    HostWithGuest h(1, 0);
    KVRNetPlayer other;
    kvrNetPlayerInit(&other, 0);
    EXPECT_EQ(captureThrow([&] { kvrNetPlayerIdentify(h.guest, &h.net, 2); }).message, "Duplicate player identification 1 -> 2");
    EXPECT_EQ(captureThrow([&] { kvrNetPlayerIdentify(&other, &h.net, 1); }).message, "Slot 1 already occupied!");
    // A player relayed by the internet server is kicked there.
    const KVRNetAddr server = kvrNetAddrIPv4(0x7F000001, 1496);
    h.net.serverConnection = kvrNetConnectionFor(&h.net, &server);
    h.guest->connection = h.net.serverConnection;
    h.guest->joinerID = 4242;
    kvrNetPlayerKick(&h.net, h.guest, 1);
    ASSERT_EQ(h.net.serverConnection->messages.count, 1u);
    const KVRNetMessage* kick = queued(&h.net.serverConnection->messages, 0);
    EXPECT_EQ(kick->declaration, &ZEF_TYPE_NetKick);
    EXPECT_TRUE(kick->sequenceWord & KVR_NET_SYNC_BIT);
    EXPECT_EQ(kick->delay, 127);
    EXPECT_EQ(static_cast<const NetKick*>(kvrNetPayload(kick))->joinerID, 4242u);
    EXPECT_EQ(static_cast<const NetKick*>(kvrNetPayload(kick))->kickedPlayerID, 1);
    EXPECT_NE(kvrNetSlotPlayer(&h.net, 1), nullptr);
    EXPECT_EQ(kvrNetSlotQueue(&h.net, 1)->count, 0u) << "nothing changes here";
    h.net.mode = KVR_NET_MODE_GUEST;
    EXPECT_EQ(captureThrow([&] { kvrNetPlayerKick(&h.net, h.guest, 1); }).code, 0x10u);
    h.net.mode = KVR_NET_MODE_HOST;
    // The latency stays within 1-255.
    for (const uint8_t latency : {1, 255, 0}) {
        NetLatencyChange r{latency, 3};
        testing::internal::CaptureStderr();
        netLatencyChange(&r);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(h.net.latency, latency ? latency : 255u);
    }
    EXPECT_EQ(captureThrow([&] { kvrNetSessionBegin(&h.net, KVR_NET_MODE_HOST, 0, 0, 0); }).code, (uint32_t)EXC_ARGUMENT);
}

TEST(NetColours, TheTableHoldsHueRingsAndGreys) {
    netmachines::netTables();
    EXPECT_EQ(kvrNetColorTable[126], 0xFFFFFFFFu);
    EXPECT_EQ(kvrNetColorTable[120], 0xFF000000u);
    const float hsl[3] = {0.33f + 0.67f * powf(0.36f, 0.8f), 1.0f, 0.5f};
    float rgb[3];
    hsl2rgb(rgb, hsl);
    EXPECT_EQ(kvrNetColorTable[0], rgbf(rgb[0], rgb[1], rgb[2]));
}

}  // namespace
