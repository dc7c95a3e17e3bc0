// The UDP layer over real loopback sockets: what one connection's
// transmission puts into datagrams (acknowledgements split across them, a
// keep-alive, what a joining peer gets, the resend schedule, cursor
// reports), acknowledgements releasing messages, binding a free port, and
// the names of game IDs.
#include <poll.h>
#include <string.h>

#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "KVRNet.h"
#include "NetMachines.h"
#include "SceneFixture.h"
#include "net/KVRNetCommon.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A sender and a receiver socket on 127.0.0.1, the connection addressed to the receiver.
class Loopback : public ::testing::Test {
protected:
    uint32_t sender = KVR_NET_NO_SOCKET, receiver = KVR_NET_NO_SOCKET;
    KVRNetConnection conn{};
    uint8_t buffer[KVR_NET_DATAGRAM_SIZE];

    void SetUp() override {
        netmachines::netTables();
        sender = kvrSocketCreate();
        receiver = kvrSocketCreate();
        // Without this the loop in received() would block on the read after the last datagram
        // instead of ending.
        kvrSocketSetNonBlocking(receiver);
        // Port 0 lets the system pick a free port. The bind has to come before kvrSocketLocalPort,
        // which reads back the port that conn is then addressed to, so runs side by side do not
        // collide.
        kvrSocketBindIPv4(receiver, 0x7F000001, 0);
        const KVRNetAddr to = kvrNetAddrIPv4(0x7F000001, kvrSocketLocalPort(receiver));
        kvrNetConnectionInit(&conn, &to);
    }
    void TearDown() override {
        kvrNetConnectionUninit(&conn);
        kvrSocketClose(sender);
        kvrSocketClose(receiver);
    }
    void transmit(bool keepAlive = false, uint32_t resendDelay = 0) {
        MemoryBuffer mb{KVR_NET_DATAGRAM_SIZE, buffer};
        OutputStream out = fixedMemoryOutputStream(&mb);
        kvrNetConnectionTransmit(&conn, sender, false, keepAlive, resendDelay, buffer, &out);
    }
    // Every datagram that arrived: waits for the first only when one is expected.
    std::vector<Bytes> received(bool expectSome = true) {
        std::vector<Bytes> out;
        if (expectSome) {
            pollfd p{(int)receiver, POLLIN, 0};
            poll(&p, 1, 5000);
        }
        uint8_t b[2048];
        for (long n; (n = kvrSocketReceive(receiver, b, sizeof b, nullptr)) >= 0;) out.emplace_back(b, b + n);
        return out;
    }
    // Queues a message under slot 1 with delay 0 and its payload left as kvrNetMessageNew made it.
    // The connection's list holds the message's one reference, so the returned pointer is good
    // until an acknowledgement or a clear releases it.
    KVRNetMessage* queue(const ZefRecord* d, uint32_t seq, bool sync) {
        KVRNetMessage* m = kvrNetMessageNew(d, seq, 1, sync, 0);
        kvrNetConnectionQueue(&conn, m);
        return m;
    }
    // How many queued messages the datagrams carried, by short name.
    static size_t countName(const std::vector<Bytes>& ds, const char* name) {
        // Looks at each offset for a length byte followed by the letters, so Kick is found as 4,
        // K, i, c, k. This is a scan, not a parse: payload bytes that happen to match would count
        // too. The loop bound keeps the last letter inside the datagram.
        size_t n = 0;
        for (const Bytes& d : ds)
            for (size_t i = 0; i + strlen(name) < d.size(); i++)
                if (d[i] == strlen(name) && !memcmp(&d[i + 1], name, strlen(name))) n++;
        return n;
    }
};

// Little-endian word at an offset; the caller checks that four bytes are there. The top byte is
// cast before the shift because as an int a value of 0x80 or more would be shifted into the sign
// bit.
uint32_t le32(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24; }

TEST_F(Loopback, ThreeHundredAcknowledgementsSplitInto125And125And50WithTheRestAfter) {
    for (uint32_t i = 0; i < 300; i++) pListAddV(&conn.acks, 1, &i);
    queue(&ZEF_TYPE_NetStp, 7, false);
    transmit();
    const std::vector<Bytes> ds = received();
    ASSERT_EQ(ds.size(), 3u);
    uint32_t next = 0;
    for (size_t d = 0; d < 3; d++) {
        const uint32_t k = d < 2 ? 125 : 50;
        ASSERT_GE(ds[d].size(), 5 + 4 * k);
        EXPECT_EQ(ds[d][0], 3);
        EXPECT_EQ(std::string(ds[d].begin() + 1, ds[d].begin() + 4), "Ack");
        EXPECT_EQ(ds[d][4], k);
        for (uint32_t w = 0; w < k; w++) EXPECT_EQ(le32(ds[d], 5 + 4 * w), next++);
        // A full datagram is 5 + 4 * 125 = 505 bytes: length byte, Ack, count, words. The last
        // holds 5 + 200 for its 50 words, then the Stp entry of 9 bytes: a length byte, three
        // letters, the four-byte sequence word and the delay byte. Stp adds no payload.
        EXPECT_EQ(ds[d].size(), d < 2 ? 505u : 5u + 200 + 1 + 3 + 4 + 1) << "datagram " << d;
    }
    EXPECT_EQ(countName(ds, "Stp"), 1u);
    EXPECT_EQ(conn.acks.count, 0u);
    EXPECT_EQ(conn.messages.count, 1u) << "a message stays until it is acknowledged";
}

TEST_F(Loopback, AnEmptyConnectionSendsNothingOrOneKeepAliveByte) {
    transmit(false);
    EXPECT_TRUE(received(false).empty());
    transmit(true);
    const std::vector<Bytes> ds = received();
    ASSERT_EQ(ds.size(), 1u);
    EXPECT_EQ(ds[0], Bytes{0});
}

TEST_F(Loopback, AJoiningPeerGetsOnlySyncMessagesAndCursorsWaitForAnActivePeer) {
    KVRNetMessage* command = queue(&ZEF_TYPE_NetStp, 1, false);
    queue(&ZEF_TYPE_NetKick, 2, true);
    const KVRNetCursorEntry cur{(5u | 0x80u) << 24, 3, 10, -4, 7};
    kvrNetConnectionPutCursor(&conn, &cur);
    for (uint32_t state : {KVR_NET_CONN_NEW, KVR_NET_CONN_HEARD, KVR_NET_CONN_JOINING}) {
        conn.state = state;
        // Each round starts with the countdowns at 0. Otherwise the Kick sent in the first state
        // would still be waiting out its resend interval and be missing from the next two.
        for (size_t i = 0; i < conn.messages.count; i++)
            static_cast<KVRNetMessage*>(conn.messages.slots[i].v)->resendCountdown = 0;
        transmit();
        const std::vector<Bytes> ds = received();
        EXPECT_EQ(countName(ds, "Cur"), 0u) << "state " << state;
        EXPECT_EQ(countName(ds, "Kick"), 1u) << "state " << state;
        EXPECT_EQ(countName(ds, "Stp"), state == KVR_NET_CONN_JOINING ? 0u : 1u) << "state " << state;
    }
    EXPECT_EQ(command->resendCountdown, 0) << "a skipped message keeps its countdown";
    EXPECT_EQ(conn.cursors.count, 1u);
    conn.state = KVR_NET_CONN_ACTIVE;
    transmit();
    const std::vector<Bytes> ds = received();
    ASSERT_EQ(countName(ds, "Cur"), 1u);
    EXPECT_EQ(countName(ds, "Stp"), 1u);
    EXPECT_EQ(conn.cursors.count, 0u);
    // The report reads back as it was put.
    const Bytes& d = ds[0];
    // Skips the length byte and the three letters, since kvrNetReadCur begins after the name. This
    // relies on the cursor report being the first entry of the first datagram.
    InputStream in = memoryInputStream(d.size() - 4, d.data() + 4);
    const KVRNetCursorEntry back = kvrNetReadCur(&in);
    EXPECT_EQ(back.cursorWord, cur.cursorWord);
    EXPECT_EQ(back.colour, 3);
    EXPECT_EQ(back.x, 10);
    EXPECT_EQ(back.y, -4);
    EXPECT_EQ(back.depotSlot, 7);
}

// Calls of transmit at which a message went out, over the first n calls.
TEST_F(Loopback, MessagesAreResentOnTheirScheduleWithoutAnEightBitWrap) {
    // The intervals in the table fit (resendDelay + 1) times a factor per kind: 1 for Stp, 2 for
    // Kick, 20 for SynG and SynN. So SynN at delay 12 waits 20 * 13 = 260 calls and Stp at delay
    // 255 waits 256, both more than eight bits can count.
    struct Case {
        const ZefRecord* kind;
        bool sync;
        uint32_t resendDelay;
        uint32_t every;  // calls between sends
    };
    for (const Case& c : {Case{&ZEF_TYPE_NetStp, false, 1, 2}, Case{&ZEF_TYPE_NetKick, true, 1, 4},
                          Case{&ZEF_TYPE_NetSynG, true, 1, 40}, Case{&ZEF_TYPE_NetSynN, true, 12, 260},
                          Case{&ZEF_TYPE_NetStp, false, 255, 256}}) {
        SCOPED_TRACE(c.kind->head.name + std::string(" delay ") + std::to_string(c.resendDelay));
        kvrNetMessageListClear(&conn.messages);
        KVRNetMessage* m = queue(c.kind, 9, c.sync);
        std::vector<uint32_t> sentAt;
        // One call past two intervals, so that the third send falls on the last call: for an
        // interval of 2, calls 0 to 4 send at 0, 2 and 4. The countdown checked after the loop is
        // therefore the one set by that send.
        for (uint32_t call = 0; call < 2 * c.every + 1; call++) {
            transmit(false, c.resendDelay);
            if (!received(false).empty()) sentAt.push_back(call);
        }
        EXPECT_EQ(sentAt, (std::vector<uint32_t>{0, c.every, 2 * c.every}));
        EXPECT_EQ(m->resendCountdown, c.every - 0u) << "just sent";
    }
}

TEST_F(Loopback, OneAcknowledgementReleasesEveryMessageWithItsWord) {
    KVRNetMessage* a = queue(&ZEF_TYPE_NetStp, 4, false);
    a->refCount++;  // held elsewhere too, as by a slot's queue
    queue(&ZEF_TYPE_NetStp, 4, false);
    queue(&ZEF_TYPE_NetStp, 5, false);
    const uint32_t word = a->sequenceWord, other = 0x12345678;
    // The body of an Ack entry after its name: a count of 2, then the words low byte first. The
    // first word matches nothing queued and must not keep the second from being applied.
    Bytes ack = {2};
    for (uint32_t w : {other, word})
        for (int i = 0; i < 4; i++) ack.push_back((uint8_t)(w >> (8 * i)));
    InputStream in = memoryInputStream(ack.size(), ack.data());
    EXPECT_TRUE(kvrNetConnectionReadAck(&conn, &in));
    ASSERT_EQ(conn.messages.count, 1u);
    EXPECT_EQ(static_cast<KVRNetMessage*>(conn.messages.slots[0].v)->sequenceWord & KVR_NET_SEQUENCE_MASK, 5u);
    EXPECT_EQ(a->refCount, 1) << "released once by this connection";
    // The same acknowledgement again releases nothing.
    in = memoryInputStream(ack.size(), ack.data());
    EXPECT_FALSE(kvrNetConnectionReadAck(&conn, &in));
    kvrNetMessageUnref(a);
}

TEST_F(Loopback, ACursorReportReplacesTheSameSlotsAndKeepsOthersInOrder) {
    auto cursor = [](uint32_t slot, int16_t x) { return KVRNetCursorEntry{(slot | 0x80u) << 24, 1, x, 0, 0xFFFF}; };
    for (const KVRNetCursorEntry& e : {cursor(5, 1), cursor(6, 2), cursor(5, 3)}) kvrNetConnectionPutCursor(&conn, &e);
    ASSERT_EQ(conn.cursors.count, 2u);
    const KVRNetCursorEntry* es = static_cast<const KVRNetCursorEntry*>(conn.cursors.data);
    EXPECT_EQ(es[0].x, 3);
    EXPECT_EQ(es[1].x, 2);
}

TEST_F(Loopback, AMessageAsLargeAsADatagramGoesAloneAndNoDatagramIsEmpty) {
    queue(&ZEF_TYPE_NetSynG, 1, true);
    queue(&ZEF_TYPE_NetSynG, 2, true);
    transmit();
    const std::vector<Bytes> ds = received();
    ASSERT_EQ(ds.size(), 2u);
    // Each SynG fills a datagram exactly, so the two cannot share one. Making room for the first
    // must not send the still empty buffer, which would show as a third datagram.
    for (const Bytes& d : ds) EXPECT_EQ(d.size(), (size_t)KVR_NET_DATAGRAM_SIZE);
}

TEST(NetSocket, BindingMovesPastAPortInUseAndWrapsToTheFirst) {
    // Ports taken here stay taken for the test; the first free one after each start is used.
    for (uint32_t start : {100u, 16383u}) {
        SCOPED_TRACE(start);
        std::vector<uint32_t> taken;
        const uint32_t first = start;
        // The start port and the one after it in use (by this test or by anyone).
        for (int k = 0; k < 2; k++) {
            const uint32_t s = kvrSocketCreate();
            // A port that someone else holds makes the bind throw, which is swallowed: the port is
            // in use either way. The socket is kept in taken even then, so that it is closed
            // below.
            TRY {
                kvrSocketBindIPv4(s, 0, (uint16_t)(KVR_NET_PORT_FIRST + (start + k) % KVR_NET_PORT_COUNT));
            } CATCH(EXC_IO) {
            } END_TRY
            taken.push_back(s);
        }
        const uint32_t s = kvrSocketCreate();
        kvrSocketBindPortFromIPv4(s, first);
        const uint32_t port = kvrSocketLocalPort(s);
        EXPECT_GE(port, (uint32_t)KVR_NET_PORT_FIRST);
        // Two ports on from the start in the wrapping order (a few more when others hold those).
        const uint32_t offset = (port - KVR_NET_PORT_FIRST + KVR_NET_PORT_COUNT - start) % KVR_NET_PORT_COUNT;
        // The offset is the distance from the start in wrapping order: with start 100, port
        // KVR_NET_PORT_FIRST + 102 gives 2. Adding the count before subtracting start keeps the
        // unsigned value from running below zero.
        EXPECT_GE(offset, 2u) << port;
        EXPECT_LT(offset, 64u) << port;
        kvrSocketClose(s);
        for (uint32_t t : taken) kvrSocketClose(t);
    }
    // The random start lands in the range.
    const uint32_t s = kvrSocketCreate();
    kvrSocketBindRandomPortIPv4(s);
    EXPECT_GE(kvrSocketLocalPort(s), KVR_NET_PORT_FIRST);
    kvrSocketClose(s);
}

TEST(NetSocket, FailuresAreInputOutputErrorsWithTheirTexts) {
    KVRNetAddr a{};
    const Thrown name = captureThrow([&] { kvrNetGetAddrInfoIPv4(&a, "no-such-host.invalid", 1495); });
    EXPECT_EQ(name.code, (uint32_t)EXC_IO);
    EXPECT_EQ(name.message.rfind("Failed to get host by name for no-such-host.invalid", 0), 0u) << name.message;
    memset(&a, 0, sizeof a);
    kvrNetGetAddrInfoIPv4(&a, "127.0.0.1", 1495);
    EXPECT_EQ(a.address, kvrNetAddrIPv4(0x7F000001, 0).address);
    EXPECT_EQ(kvrNetAddrPort(&a), 1495);
    // Descriptor 0 is a socket like any other: only KVR_NET_NO_SOCKET means none.
    KVRNetConnection c{};
    const KVRNetAddr to = kvrNetAddrIPv4(0x7F000001, 9);
    kvrNetConnectionInit(&c, &to);
    const uint8_t byte = 0;
    const Thrown send = captureThrow([&] { kvrNetConnectionTransmitBuffer(KVR_NET_NO_SOCKET, false, &c, 1, &byte); });
    EXPECT_EQ(send.code, (uint32_t)EXC_IO);
    EXPECT_EQ(send.message.rfind("Transmission failed with -1 != 1", 0), 0u) << send.message;
    EXPECT_EQ(c.failures, 1u);
    kvrNetConnectionUninit(&c);
}

// An ID packs, from bit 0: five bits for the first letter, four for its word, five for the second
// letter, three for its word, fourteen for a number. The number is shown plus one and left out
// when 0: 0x20000 is 1 at bit 17, hence alliance 2. Bit 31 does not affect the name. A letter of
// 26 or a first word index of 13 is out of range and reads Invalid.
TEST(NetGameName, NamesFromTheIDsWords) {
    struct Case {
        uint32_t id;
        const char* name;
    };
    for (const Case& c : {Case{0, "Absolute alliance"}, Case{0x20000, "Absolute alliance 2"},
                          Case{1 | 2 << 9, "Bacterial caboose"}, Case{26, "Invalid alliance"},
                          Case{13u << 5, "Invalid alliance"}, Case{26u << 9, "Absolute Invalid"},
                          Case{16383u << 17, "Absolute alliance 16384"}, Case{0x80000000u, "Absolute alliance"},
                          Case{25 | 12 << 5 | 25 << 9 | 7 << 14, "Zymoid zombies"},
                          Case{20 | 2 << 5, "Ubiquitous alliance"}, Case{2 | 7 << 5, "Brindle alliance"}}) {
        EXPECT_STREQ(kvrNetGameIDName(c.id), c.name) << std::hex << c.id;
    }
}

TEST(NetLobbyErr, TextsOfTheOutcomes) {
    EXPECT_STREQ(zefAttr_KVRNetLobbyErr(KVR_NET_LOBBY_ERR_OK)->text, "Server status OK.");
    EXPECT_STREQ(zefAttr_KVRNetLobbyErr(KVR_NET_LOBBY_ERR_SOCKET_CONNECT_FAILED)->text, "Failed to connect to the server.");
    EXPECT_EQ(zefAttr_KVRNetLobbyErr(9), nullptr);
    EXPECT_EQ(zefOrd_KVRNetLobbyErr("KVR_NET_LOBBY_ERR_TIMED_OUT"), 7);
}

}  // namespace
