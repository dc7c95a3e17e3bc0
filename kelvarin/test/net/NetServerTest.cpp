// The internet lobby and relay server in process, pass by pass: peers are
// addresses on 127.0.0.1 whose datagrams go straight to the server's
// reader, and whatever the server sends is caught on its way out. Port
// words, the game list, announcements and their IDs, join requests and
// refusals, the state transfer, sequence counting, relaying, kicks, drops,
// sweeps, and a table of malformed and spoofed entries that must change
// nothing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "KVRIO.h"
#include "KVRNet.h"
#include "Memory.h"
#include "NetMachines.h"
#include "net/KVRNetServer.h"
#include "net/KVRNetSync.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Sent {
    uint16_t port;
    Bytes bytes;
};

// The sink is a plain function without a user pointer, so the running test's list is reached
// through this global. It has to be set for as long as catchSent is installed, since catchSent
// does not check it.
std::vector<Sent>* sentTo = nullptr;

void catchSent(const KVRNetConnection* to, const uint8_t* bytes, size_t length) {
    sentTo->push_back({kvrNetAddrPort(&to->address), Bytes(bytes, bytes + length)});
}

// One entry of a received datagram.
struct Entry {
    std::string name;
    std::vector<uint32_t> acks;
    KVRNetCursorEntry cursor{};
    // Bit 31 is the sync bit, bits 24 to 30 are the sender's slot and the low 24 bits are the
    // number. An acknowledgement has to repeat the whole word, not the number alone.
    uint32_t sequenceWord = 0;
    uint8_t delay = 0;
    Bytes payload;  // the record at its in-memory layout
};

// Splits a datagram into its entries, which follow one another without a separator: a length byte,
// the name, then a body whose size depends on the name. The Games answer has no branch here, so
// the tests read that one as raw bytes.
std::vector<Entry> parse(const Bytes& d) {
    std::vector<Entry> out;
    InputStream in = memoryInputStream(d.size(), d.data());
    while (in.remaining > 0) {
        Entry e;
        const uint8_t n = kvrIOReadU8(&in);
        // A length of 0 is a keep-alive byte or padding. It has no body, so the next entry starts
        // right after it.
        if (n == 0) {
            e.name = "";
            out.push_back(e);
            continue;
        }
        // Holds the longest name a length byte can announce, 255 letters, and the terminator.
        char name[256];
        kvrIOReadStrN(&in, n, name);
        e.name = name;
        if (e.name == "Ack") {
            const uint8_t k = kvrIOReadU8(&in);
            for (uint8_t i = 0; i < k; i++) e.acks.push_back(kvrIOReadU(&in));
        } else if (e.name == "Cur") {
            e.cursor = kvrNetReadCur(&in);
        } else {
            // The name has already been consumed, so it is passed along for the reader to choose
            // the record's declaration. The payload is copied out before the message is freed.
            KVRNetMessage* m = kvrNetMessageRead(&in, name);
            e.sequenceWord = m->sequenceWord;
            e.delay = m->delay;
            const uint8_t* p = static_cast<const uint8_t*>(kvrNetPayload(m));
            e.payload.assign(p, p + m->declaration->size);
            kvrNetMessageFree(m);
        }
        out.push_back(e);
    }
    return out;
}

// Builds one message entry with the same writer the game uses. T must be the type that d declares,
// because sizeof record bytes are copied over a payload that was allocated for d. For sync
// messages from the host the tests put the targeted slot in delay.
template <class T>
Bytes encode(const ZefRecord* d, const T& record, uint32_t seq, uint8_t slot, bool sync, uint8_t delay = 0) {
    KVRNetMessage* m = kvrNetMessageNew(d, seq, slot, sync, delay);
    memcpy(kvrNetPayload(m), &record, sizeof record);
    // Starts without memory and lets the stream allocate as it writes. The length to copy is
    // out.written, and the block belongs to this function, so it is released after the copy.
    MemoryBuffer mb{0, nullptr};
    OutputStream out = memoryOutputStream(&mb);
    kvrNetMessageWrite(m, &out);
    const uint8_t* data = static_cast<const uint8_t*>(mb.data);
    Bytes b(data, data + out.written);
    ofree(LOC, mb.data);
    kvrNetMessageFree(m);
    return b;
}

int countOf(const std::vector<Entry>& es, const std::string& name) {
    int n = 0;
    for (const Entry& e : es) n += e.name == name;
    return n;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// "GetList", padded with keep-alive bytes to the size given.
Bytes getList(size_t size = 8) {
    Bytes b{7, 'G', 'e', 't', 'L', 'i', 's', 't'};
    b.resize(size < 8 ? 8 : size, 0);
    return b;
}

// An Ack entry with a single word, low byte first. For a sync message the caller has to include
// KVR_NET_SYNC_BIT, and for a guest's command the slot bits, or the word matches nothing.
Bytes ackOf(uint32_t word) {
    Bytes b{3, 'A', 'c', 'k', 1};
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(word >> (8 * i)));
    return b;
}

Bytes cursorOf(uint8_t slot) {
    MemoryBuffer mb{0, nullptr};
    OutputStream out = memoryOutputStream(&mb);
    KVRNetCursorEntry c{KVR_NET_SYNC_BIT | (uint32_t)slot << 24 | 5, 3, 10, 20, 0xFFFF};
    kvrNetWriteCur(&out, &c);
    const uint8_t* data = static_cast<const uint8_t*>(mb.data);
    Bytes b(data, data + out.written);
    ofree(LOC, mb.data);
    return b;
}

// A valid announcement whose parts the tests vary one at a time. The random ID tells a repeat from
// a new game: the same one again is a duplicate, another one replaces the host's game.
NetAnnounce announce(uint32_t randomID, char a = 'A', char b = 'B', bool passcode = false) {
    NetAnnounce r{};
    r.netVersion = KVR_NET_VERSION;
    r.randomID = randomID;
    r.initialHostSeqNo = 100;
    r.initialResendDelay = 4;
    r.userCharacters[0] = (uint8_t)a;
    r.userCharacters[1] = (uint8_t)b;
    r.hasPasscode = passcode;
    return r;
}

class Server : public ::testing::Test {
protected:
    KVRNetServer server{};
    std::vector<Sent> sent;
    std::vector<std::string> logLines;
    // Shared by host() and syncJoiner(), so that no two of the messages they send carry the same
    // number, even when a test has several hosts.
    uint32_t hostSeq = 1;

    static void collect(void* user, const char* line) { static_cast<Server*>(user)->logLines.push_back(line); }

    // The sink and the log are in place before the server starts, so nothing it sends or reports
    // goes astray. Port 0 takes a free port; the peers' datagrams do not pass through that socket.
    void SetUp() override {
        netmachines::netTables();
        sentTo = &sent;
        kvrNetDatagramSink = catchSent;
        server.log = collect;
        server.logUser = this;
        kvrNetServerInitIPv4(&server, 0, KVR_NET_SERVER_SEND_INTERVAL);
        server.joinersPerAddress = 1000;
        server.gamesPerAddress = 1000;
    }
    // The server goes first, while the sink and sentTo are still valid, so a datagram sent during
    // its shutdown still has a list to land in.
    void TearDown() override {
        kvrNetServerUninit(&server);
        kvrNetDatagramSink = nullptr;
        sentTo = nullptr;
    }

    static KVRNetAddr at(uint16_t port) { return kvrNetAddrIPv4(0x7F000001, port); }
    // Hands the datagram to the reader directly, so its effect on the server's state can be
    // checked as soon as this returns. Queued messages and acknowledgements go out later, in a
    // pass that sends.
    void from(uint16_t port, const Bytes& d) {
        const KVRNetAddr a = at(port);
        kvrNetServerDatagram(&server, &a, d.data(), d.size());
    }
    std::vector<uint16_t> talking;  // peers that send a keep-alive every pass
    // Runs the server n times. The keep-alives go in before each run, so peers listed in talking
    // do not fall to the sweep of silent connections however long a test lasts.
    void pass(int n = 1) {
        for (int i = 0; i < n; i++) {
            for (uint16_t p : talking) from(p, Bytes{0});
            kvrNetServerRunIPv4(&server);
        }
    }
    // Every peer acknowledges what is queued for it, as a peer that heard it would.
    void ackAll(std::initializer_list<uint16_t> ports) {
        // The words are collected before the first acknowledgement is sent, because each one
        // removes messages from the list being walked. A port the server does not know gives no
        // words and is passed over.
        for (uint16_t p : ports) {
            std::vector<uint32_t> words;
            KVRNetServerConnection* c = conn(p);
            for (size_t i = 0; c && i < c->common.messages.count; i++)
                words.push_back(static_cast<const KVRNetMessage*>(c->common.messages.slots[i].v)->sequenceWord);
            for (uint32_t w : words) from(p, ackOf(w));
        }
    }
    // Passes until the next send cycle has gone.
    void cycle() { pass((int)KVR_NET_SERVER_SEND_INTERVAL + 1); }
    // A message relayed to several members shares one resend countdown, so
    // each member gets it within a few cycles rather than in the first.
    void cycles() {
        for (int i = 0; i < 12; i++) cycle();
    }
    // Null when the server has no connection for the port. A pass can end connections, so look the
    // pointer up again after one instead of keeping it.
    KVRNetServerConnection* conn(uint16_t port) {
        const KVRNetAddr a = at(port);
        return kvrNetServerConnFind(&server, &a);
    }
    // Every entry sent to a port so far (and forgets them).
    std::vector<Entry> took(uint16_t port) {
        // Sorts the caught datagrams in two: those for the port are parsed and returned, the
        // others stay in sent in their order. Tests also call this just to throw away earlier
        // traffic before they count.
        std::vector<Entry> out;
        std::vector<Sent> rest;
        for (const Sent& s : sent) {
            if (s.port != port) {
                rest.push_back(s);
                continue;
            }
            for (Entry& e : parse(s.bytes)) out.push_back(e);
        }
        sent = rest;
        return out;
    }
    static int count(const std::vector<Entry>& es, const std::string& name) { return countOf(es, name); }
    static bool acked(const std::vector<Entry>& es, uint32_t word) {
        for (const Entry& e : es)
            for (uint32_t a : e.acks)
                if (a == word) return true;
        return false;
    }
    // Searches the lines collected since the start of the test or the last logLines.clear(). Clear
    // first where an earlier line could satisfy the search.
    bool logged(const std::string& part) const {
        for (const std::string& l : logLines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    // A host on the port with an announced game; returns its game ID.
    uint32_t host(uint16_t port, uint32_t randomID = 77, char a = 'A', char b = 'B') {
        // Announces as slot 0 with the next host number. A result of 0 is also a possible game ID
        // (letters A and A, both word indices 0, number 0), which is why the expectation below
        // looks at the connection and not at the ID.
        from(port, encode(&ZEF_TYPE_NetAnnounce, announce(randomID, a, b), hostSeq++, 0, true, 127));
        KVRNetServerConnection* c = conn(port);
        EXPECT_TRUE(c && c->game);
        return c && c->game ? c->game->gameID : 0;
    }
    // A guest on the port joins the game; returns its joiner ID.
    uint32_t join(uint16_t port, uint32_t gameID) {
        // The joiner ID goes out as 0 because the server assigns it. The result is 0 when the
        // request was turned down or the connection is already gone.
        NetJoin j{0, gameID, 0};
        from(port, encode(&ZEF_TYPE_NetJoin, j, 1, KVR_NET_NO_SLOT, true, 0));
        KVRNetServerConnection* c = conn(port);
        return c ? c->joinerID : 0;
    }
    // The host gives the joiner a slot and the whole state (one piece).
    uint32_t syncJoiner(uint16_t hostPort, uint32_t joinerID, uint8_t slot, uint16_t count = 1) {
        // Sends the closing SynN, whose count covers itself and the SynG pieces before it: 1 when
        // the state is a single piece, 11 after ten SynG. The slot travels in the delay byte.
        // Returns the sequence word the joiner has to acknowledge.
        NetSynN n{};
        n.joinerID = joinerID;
        n.count = count;
        n.version = KVR_NET_VERSION;
        const uint32_t seq = hostSeq++;
        from(hostPort, encode(&ZEF_TYPE_NetSynN, n, seq, 0, true, slot));
        return seq | KVR_NET_SYNC_BIT;
    }
    // A guest in the game with a slot that has acknowledged the whole state.
    uint32_t guest(uint16_t hostPort, uint16_t port, uint32_t gameID, uint8_t slot) {
        const uint32_t id = join(port, gameID);
        // No pass is needed in between: the state is queued for the joiner as soon as the server
        // reads it, and the acknowledgement of that queued message is what makes the connection
        // ACTIVE.
        from(port, ackOf(syncJoiner(hostPort, id, slot)));
        EXPECT_EQ(conn(port)->common.state, KVR_NET_CONN_ACTIVE);
        return id;
    }
    Bytes command(uint32_t seq, uint8_t slot) { return encode(&ZEF_TYPE_NetStp, NetStp{}, seq, slot, false, 1); }
    Bytes beacon(uint32_t seq, uint8_t slot) {
        return encode(&ZEF_TYPE_NetBeacon, NetBeacon{1, 2, 3}, seq, slot, false, 1);
    }
};

// ---- port words ----

TEST(ServerPort, WordsAfterServerSelectThePort) {
    // Null for log means that no line is expected. The table shows that the key ignores case, that
    // a later good word wins (2000 then 3000 gives 3000), and that a bad number is reported but
    // leaves the port chosen so far, so 2000 then abc stays 2000.
    struct Case {
        std::vector<std::string> words;
        int port;
        const char* log;
    } cases[] = {
        {{}, 1496, nullptr},
        {{"PORT=2000"}, 2000, nullptr},
        {{"port=2000"}, 2000, nullptr},
        {{"port="}, 1496, nullptr},
        {{"portx2000"}, 1496, nullptr},
        {{"port=abc"}, 1496, "Not a port number: abc"},
        {{"port=2000", "port=abc"}, 2000, "Not a port number: abc"},
        {{"port=70000"}, 1496, "Not a port number: 70000"},
        {{"port=0"}, 1496, "Not a port number: 0"},
        {{"port=-5"}, 1496, "Not a port number: -5"},
        {{"port=2000", "port=3000"}, 3000, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        KVRNetServer s{};
        s.log = [](void* u, const char* l) { static_cast<std::vector<std::string>*>(u)->push_back(l); };
        s.logUser = &lines;
        // The real words start at index 2, after the program's name and the word server. The
        // strings stay in c.words, which outlives the call.
        std::vector<char*> argv{(char*)"kelvarin", (char*)"server"};
        for (const std::string& w : c.words) argv.push_back((char*)w.c_str());
        EXPECT_EQ(kvrNetServerPortArg(&s, (int)argv.size(), argv.data()), c.port) << testing::PrintToString(c.words);
        if (c.log) {
            ASSERT_FALSE(lines.empty()) << testing::PrintToString(c.words);
            EXPECT_EQ(lines.back(), c.log);
        } else {
            EXPECT_TRUE(lines.empty()) << testing::PrintToString(c.words);
        }
    }
}

// ---- the game list ----

TEST_F(Server, GameListAnswersOnceAndEndsTheConnection) {
    // The announcement after the request in the same datagram is never read.
    from(3000, cat({getList(), encode(&ZEF_TYPE_NetAnnounce, announce(5), 1, 0, true, 127)}));
    // The answer leaves while the request is being read, without a pass. Its body is a 16-bit
    // count, low byte first, so an empty list ends in two zero bytes.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, (Bytes{5, 'G', 'a', 'm', 'e', 's', 0, 0}));
    EXPECT_EQ(conn(3000), nullptr);
    EXPECT_EQ(server.games.count, 0u);

    sent.clear();
    const uint32_t a = host(4000, 1), b = host(4001, 2, 'C', 'D');
    from(3001, getList());
    ASSERT_EQ(sent.size(), 1u);
    const Bytes& d = sent[0].bytes;
    // 6 bytes of length and name, 2 of count and 4 for each of two IDs make 16. The first ID
    // starts at byte 8 and the second at byte 12, in the order the games were announced.
    ASSERT_EQ(d.size(), 16u);
    EXPECT_EQ(d[6] | d[7] << 8, 2);
    std::vector<uint32_t> ids;
    for (int i = 0; i < 2; i++) ids.push_back(d[8 + 4 * i] | d[9 + 4 * i] << 8 | d[10 + 4 * i] << 16 | (uint32_t)d[11 + 4 * i] << 24);
    EXPECT_EQ(ids, (std::vector<uint32_t>{a, b}));
}

TEST_F(Server, GameListFitsOneSafeDatagram) {
    for (uint16_t i = 0; i < 200; i++) host((uint16_t)(10000 + i), 1000u + i, (char)('A' + i % 26), 'Q');
    ASSERT_EQ(server.games.count, 200u);
    sent.clear();
    from(3000, getList(KVR_NET_DATAGRAM_SIZE));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_LE(sent[0].bytes.size(), (size_t)KVR_NET_DATAGRAM_SIZE);
    // With 200 games open the count has to stop at the limit, and the count in the header has to
    // agree with the IDs that follow, which the size check confirms.
    EXPECT_EQ(sent[0].bytes[6] | sent[0].bytes[7] << 8, (int)KVR_NET_SERVER_LIST_MAX);
    EXPECT_EQ(sent[0].bytes.size(), 8 + 4u * KVR_NET_SERVER_LIST_MAX);
}

// The answer is never more than four times the datagram that asked, so a
// forged source gains nothing: a bare request of 8 bytes lists six games, a
// request padded to a whole datagram (the lobby client's) the full list.
TEST_F(Server, GameListAnswersInProportionToItsRequest) {
    for (uint16_t i = 0; i < 200; i++) host((uint16_t)(10000 + i), 1000u + i, (char)('A' + i % 26), 'Q');
    struct Case {
        size_t request;
        uint32_t games;
    };
    // Four times the request, less the 8 bytes of header, divided by 4 bytes per ID, is the
    // request's size minus 2: 8 bytes allow 32, so 8 + 4 * 6, six games. At 127 bytes that gives
    // 125, which is also the limit, so a larger request gains no more.
    for (const Case& k : {Case{8, 6}, Case{20, 18}, Case{64, 62}, Case{127, 125}, Case{KVR_NET_DATAGRAM_SIZE, 125}}) {
        SCOPED_TRACE(k.request);
        sent.clear();
        from(3000, getList(k.request));
        ASSERT_EQ(sent.size(), 1u);
        const Bytes& d = sent[0].bytes;
        printf("[ list ] request %zu bytes, answer %zu bytes (%.1fx)\n", k.request, d.size(),
               (double)d.size() / (double)k.request);
        EXPECT_LE(d.size(), 4 * k.request);
        EXPECT_EQ(d[6] | d[7] << 8, (int)k.games);
        EXPECT_EQ(d.size(), 8 + 4u * k.games);
        EXPECT_EQ(conn(3000), nullptr);
    }
}

TEST_F(Server, PasscodeChangeIsAckedAndShownInTheList) {
    const uint32_t id = host(4000, 9);
    // Bit 31 of a game's ID is its passcode flag, and it is clear after a plain announcement.
    EXPECT_EQ(id & KVR_NET_SYNC_BIT, 0u);
    const Bytes change = encode(&ZEF_TYPE_NetPasscodeChange, NetPasscodeChange{9, true}, 50, 0, true, 127);
    from(4000, change);
    cycle();
    EXPECT_TRUE(acked(took(4000), (50u | KVR_NET_SYNC_BIT)));
    from(3000, getList());
    const Bytes d = sent.back().bytes;
    // Byte 11 is the top byte of the first ID in the list, so its high bit is the passcode flag
    // that the change has just set.
    EXPECT_EQ(d[11] & 0x80, 0x80);
    // A change with another game's random ID changes nothing.
    from(4000, encode(&ZEF_TYPE_NetPasscodeChange, NetPasscodeChange{8, false}, 51, 0, true, 127));
    // The second change asks for the flag to be cleared. That it is still set shows the mismatched
    // random ID, 8 instead of 9, was noticed.
    EXPECT_NE(conn(4000)->game->gameID & KVR_NET_SYNC_BIT, 0u);
}

// ---- announcements ----

TEST_F(Server, FirstAnnouncementAnsweredRepeatAcked) {
    const Bytes a = encode(&ZEF_TYPE_NetAnnounce, announce(77), 1, 0, true, 127);
    from(4000, a);
    cycle();
    std::vector<Entry> got = took(4000);
    EXPECT_EQ(count(got, "AnnounceOK"), 1);
    // The first copy is answered by AnnounceOK and not by an acknowledgement as well. The same
    // bytes again get the acknowledgement, and the count at the end shows that no second game was
    // opened.
    EXPECT_FALSE(acked(got, 1u | KVR_NET_SYNC_BIT));
    from(4000, a);
    EXPECT_TRUE(logged("Duplicate game announcement"));
    cycle();
    got = took(4000);
    EXPECT_TRUE(acked(got, 1u | KVR_NET_SYNC_BIT));
    EXPECT_EQ(server.games.count, 1u);
}

TEST_F(Server, SameLettersGetDifferentIDs) {
    const uint32_t a = host(4000, 1, 'A', 'A'), b = host(4001, 2, 'A', 'A');
    EXPECT_NE(a, b);
    for (uint32_t id : {a, b}) {
        // The letter fields hold 0 for A in both IDs, so the difference between the two has to
        // come from the word indices or the number.
        EXPECT_EQ(id & 0x1F, 0u);
        EXPECT_EQ((id >> 9) & 0x1F, 0u);
    }
}

TEST_F(Server, AnnouncingAgainLeavesTheOldGame) {
    const uint32_t first = host(4000, 1);
    guest(4000, 5000, first, 1);
    took(5000);
    const uint32_t second = host(4000, 2);
    // Bit 31 is masked off so that a difference in the passcode flag alone would not pass for a
    // new game.
    EXPECT_NE(first & 0x7FFFFFFF, second & 0x7FFFFFFF);
    cycle();
    std::vector<Entry> got = took(5000);
    ASSERT_EQ(count(got, "Drop"), 1);
    for (const Entry& e : got)
        if (e.name == "Drop") {
                // The guest hears that slot 0 left, the host's slot: for the old game, announcing
                // another one is the host's departure.
                EXPECT_EQ((e.sequenceWord >> 24) & 0x7F, 0u);
            }
}

TEST_F(Server, WrongVersionAndBadLettersAreRefused) {
    NetAnnounce old = announce(3);
    // The version is checked before anything else matters here, and the refusal is sent while the
    // announcement is read, so it can be collected without a pass. The log line gives the accepted
    // range, 117 to 117.
    old.netVersion = 111;
    from(4000, encode(&ZEF_TYPE_NetAnnounce, old, 1, 0, true, 127));
    std::vector<Entry> got = took(4000);
    ASSERT_EQ(count(got, "JoinErr"), 1);
    EXPECT_TRUE(logged("Rejecting announcement with incompatible version 111 (min=117, max=117)"));
    // A lower-case a is 97, outside the capital letters that the game's name is built from. This
    // case is logged and opens no game.
    from(4001, encode(&ZEF_TYPE_NetAnnounce, announce(4, 'a', 'B'), 1, 0, true, 127));
    EXPECT_TRUE(logged("Ignoring announcement with bad user character tuple (97, 66)"));
    EXPECT_EQ(server.games.count, 0u);
}

// ---- joins ----

TEST_F(Server, RefusalsAreSentOnceAndConcludedInTheSamePass) {
    const uint32_t g = host(4000, 1);
    // A game whose host left while a guest still plays: no host.
    const uint32_t h = host(4001, 2, 'C', 'D');
    // The guest is what keeps the second game alive once its host drops out. Without a member the
    // game would be disposed, and the join would fail as a missing game instead of one without a
    // host.
    guest(4001, 5001, h, 1);
    from(4001, encode(&ZEF_TYPE_NetDrop, NetDrop{1, 0}, 0, 0, false, 0));
    ASSERT_NE(kvrNetServerGameFind(&server, h), nullptr);
    sent.clear();
    struct Case {
        uint16_t port;
        uint32_t gameID;
        uint8_t result;
    } cases[] = {
        {6000, 0x12345, KVR_NET_RESULT_GAME_DOES_NOT_EXIST},
        {4000, g, KVR_NET_RESULT_CANNOT_JOIN_YOUR_OWN_GAME},
        {6001, h, KVR_NET_RESULT_GAME_HAS_NO_HOST},
    };
    for (const Case& c : cases) {
        join(c.port, c.gameID);
        // Collected right after the request, with no pass between, which shows that the refusal
        // does not wait for a send cycle.
        std::vector<Entry> got = took(c.port);
        ASSERT_EQ(count(got, "JoinErr"), 1) << c.port;
        for (const Entry& e : got)
            if (e.name == "JoinErr") {
                EXPECT_EQ(reinterpret_cast<const NetJoinErr*>(e.payload.data())->resultCode, c.result);
            }
        logLines.clear();
        pass(9);
        EXPECT_TRUE(took(c.port).empty()) << "sent exactly once";
        // Port 4000 hosts a game of its own, so its connection outlives the refusal. The other two
        // had nothing but the refused join and are gone.
        if (c.port != 4000) {
            EXPECT_EQ(conn(c.port), nullptr);
        }
    }
}

// One address hosts only so many games and has only so many joins pending
// at once; another address is not held back, and a place that frees is
// taken by the next request.
TEST_F(Server, GamesAndPendingJoinsAreCappedPerAddress) {
    server.gamesPerAddress = 2;
    server.joinersPerAddress = 2;
    const KVRNetAddr other = kvrNetAddrIPv4(0x7F000002, 4000);
    auto fromOther = [&](const Bytes& d) { kvrNetServerDatagram(&server, &other, d.data(), d.size()); };
    const uint32_t g = host(4000, 1);
    host(4001, 2);
    // A host that announces again keeps its one game.
    from(4000, encode(&ZEF_TYPE_NetAnnounce, announce(1), hostSeq++, 0, true, 127));
    EXPECT_EQ(server.games.count, 2u);
    sent.clear();
    from(4002, encode(&ZEF_TYPE_NetAnnounce, announce(3), hostSeq++, 0, true, 127));
    EXPECT_TRUE(logged("Too many games from 127.0.0.1"));
    EXPECT_EQ(server.games.count, 2u);
    cycle();
    EXPECT_EQ(count(took(4002), "AnnounceOK"), 0);
    fromOther(encode(&ZEF_TYPE_NetAnnounce, announce(4), hostSeq++, 0, true, 127));
    EXPECT_EQ(server.games.count, 3u) << "another address";
    // The first host leaves: its place goes to the next announcement.
    from(4000, encode(&ZEF_TYPE_NetDrop, NetDrop{1, 0}, 100, 0, false, 0));
    // The place is free once the empty game has been disposed of, and that happens in a pass, not
    // while the drop is read.
    pass();
    ASSERT_EQ(kvrNetServerGameFind(&server, g), nullptr);
    host(4002, 3);
    EXPECT_EQ(server.games.count, 3u);

    const uint32_t g2 = conn(4001)->game->gameID;
    took(4001);
    EXPECT_NE(join(5000, g2), 0u);
    EXPECT_NE(join(5001, g2), 0u);
    logLines.clear();
    // The third request from the address is turned down without a joiner ID, so join() gives 0,
    // and the host is not told about it.
    EXPECT_EQ(join(5002, g2), 0u);
    EXPECT_TRUE(logged("Too many joins pending from 127.0.0.1"));
    cycle();
    EXPECT_EQ(count(took(4001), "Join"), 2) << "the host hears of the first two only";
    const KVRNetAddr otherGuest = kvrNetAddrIPv4(0x7F000002, 5000);
    const NetJoin j{0, g2, 0};
    const Bytes request = encode(&ZEF_TYPE_NetJoin, j, 1, KVR_NET_NO_SLOT, true, 0);
    kvrNetServerDatagram(&server, &otherGuest, request.data(), request.size());
    ASSERT_NE(kvrNetServerConnFind(&server, &otherGuest), nullptr);
    EXPECT_NE(kvrNetServerConnFind(&server, &otherGuest)->joinerID, 0u) << "another address";
    // A joiner with the whole state is no longer pending: the next one comes in.
    from(5000, ackOf(syncJoiner(4001, conn(5000)->joinerID, 1)));
    ASSERT_EQ(conn(5000)->common.state, KVR_NET_CONN_ACTIVE);
    EXPECT_NE(join(5002, g2), 0u);
}

TEST_F(Server, JoinReachesTheHostWithItsJoinerID) {
    const uint32_t g = host(4000, 1);
    cycle();
    took(4000);
    const uint32_t id = join(5000, g);
    EXPECT_NE(id, 0u);
    cycle();
    std::vector<Entry> got = took(4000);
    ASSERT_EQ(count(got, "Join"), 1);
    for (const Entry& e : got)
        if (e.name == "Join") {
                // The guest sent 0 in this field. The server puts its own ID into the copy for the
                // host, which names the joiner by it when it sends the state.
                EXPECT_EQ(reinterpret_cast<const NetJoin*>(e.payload.data())->joinerID, id);
            }
    // A repeat is acknowledged and changes nothing.
    join(5000, g);
    EXPECT_TRUE(logged("Duplicate join request"));
    EXPECT_EQ(conn(5000)->joinerID, id);
}

TEST_F(Server, StatePiecesAreSpreadAndRepeatsNotForwarded) {
    const uint32_t g = host(4000, 1);
    const uint32_t id = join(5000, g);
    took(5000);
    // Ten SynG pieces with indices 1 to 10. The count of 11 includes the SynN that closes the
    // state, so the joiner is not synced until that one has come too.
    for (uint16_t i = 0; i < 10; i++) {
        NetSynG p{};
        p.joinerID = id;
        p.index = (uint16_t)(i + 1);
        p.count = 11;
        from(4000, encode(&ZEF_TYPE_NetSynG, p, 200u + i, 0, true, 2));
    }
    NetSynG again{};
    again.joinerID = id;
    again.index = 3;
    again.count = 11;
    from(4000, encode(&ZEF_TYPE_NetSynG, again, 203, 0, true, 2));
    EXPECT_EQ(conn(5000)->common.messages.count, 10u) << "the repeat is not queued again";
    // Taken from the delay byte of the pieces: the first piece already settles which slot the
    // joiner gets.
    EXPECT_EQ(conn(5000)->slot, 2);
    EXPECT_FALSE(conn(5000)->synced);
    cycle();
    EXPECT_EQ(count(took(5000), "SynG"), 6) << "indices 1-6 first";
    cycle();
    EXPECT_EQ(count(took(5000), "SynG"), 4) << "then 7-10";
    syncJoiner(4000, id, 2, 11);
    EXPECT_TRUE(conn(5000)->synced);
    EXPECT_TRUE(logged("Syncs sent to joining player"));
}

TEST_F(Server, PackedMessagesAreNotQueuedTwice) {
    const uint32_t g = host(4000, 1);
    const uint32_t id = join(5000, g);
    took(5000);
    NetUPM u{};
    u.joinerID = id;
    // Three commands under two numbers, and the whole list is sent twice under different numbers
    // of its own. Only 10 and 11 may end up queued, so repeats are caught within one list and
    // between lists.
    Bytes inner = cat({beacon(10, 0), beacon(11, 0), beacon(10, 0)});
    ASSERT_LE(inner.size(), sizeof u.data);
    memcpy(u.data, inner.data(), inner.size());
    // The data array has a fixed size; this says how many of its bytes are in use, and reading
    // stops there.
    u.dataSz = (uint16_t)inner.size();
    from(4000, encode(&ZEF_TYPE_NetUPM, u, 300, 0, true, 1));
    from(4000, encode(&ZEF_TYPE_NetUPM, u, 301, 0, true, 1));
    EXPECT_EQ(conn(5000)->common.messages.count, 2u);
}

// ---- commands ----

TEST_F(Server, SequenceFlagsFollowOutOfOrderCommands) {
    const uint32_t g = host(4000, 1);
    guest(4000, 5000, g, 1);
    KVRNetServerSlot* slot = &conn(5000)->game->slots[1];
    const uint32_t base = slot->base;
    // Reads the list afresh on each call, since its memory and its length can change when a
    // command arrives. Entry k stands for number base + k, so base + 2 alone gives 0, 0, 1.
    auto flags = [&] {
        const uint8_t* f = static_cast<const uint8_t*>(slot->flags.data);
        return std::vector<uint8_t>(f, f + slot->flags.count);
    };
    from(5000, command(base + 2, 1));
    EXPECT_EQ(slot->base, base);
    EXPECT_EQ(flags(), (std::vector<uint8_t>{0, 0, 1}));
    from(5000, command(base + 1, 1));
    EXPECT_EQ(flags(), (std::vector<uint8_t>{0, 1, 1}));
    from(5000, command(base, 1));
    // Every number up to base + 2 has arrived: the base moves past them all.
    EXPECT_EQ(slot->base, base + 3);
    EXPECT_TRUE(flags().empty());
    // A repeat below the base is outdated: counted, not relayed.
    from(5000, command(base + 1, 1));
    EXPECT_EQ(server.outdated, 1u);
}

// A member that sends two commands under one number would let each
// machine's losses pick the one it runs: a repeat is relayed only with the
// first copy's bytes, and one with other contents is refused and logged.
TEST_F(Server, ARepeatedNumberIsRelayedOnlyWithTheFirstCopysBytes) {
    const uint32_t g = host(4000, 1);
    guest(4000, 5000, g, 1);
    guest(4000, 5001, g, 2);
    cycle();
    took(4000), took(5000), took(5001);
    // The number base + 2 leaves base and base + 1 open. The base cannot move past it yet, so the
    // server still holds the first copy to compare the later ones with.
    const uint32_t base = conn(5000)->game->slots[1].base;
    const uint32_t word = (base + 2) | 1u << 24;
    // Looks into a member's queue instead of at what was sent, so the result does not depend on
    // the send cycle. It returns the x of each queued message with this word.
    auto relayed = [&](uint16_t port) {
        std::vector<int16_t> xs;
        const KVRNetServerConnection* c = conn(port);
        for (size_t i = 0; i < c->common.messages.count; i++) {
            const auto* m = static_cast<const KVRNetMessage*>(c->common.messages.slots[i].v);
            if (m->sequenceWord == word) xs.push_back(static_cast<const NetBeacon*>(kvrNetPayload(m))->x);
        }
        return xs;
    };
    const Bytes first = encode(&ZEF_TYPE_NetBeacon, NetBeacon{111, 2, 3}, base + 2, 1, false, 1);
    const Bytes other = encode(&ZEF_TYPE_NetBeacon, NetBeacon{222, 2, 3}, base + 2, 1, false, 1);
    from(5000, first);
    from(5000, other);
    from(5000, first);
    for (uint16_t port : {4000, 5001}) {
        SCOPED_TRACE(port);
        const std::vector<int16_t> xs = relayed(port);
        ASSERT_FALSE(xs.empty());
        for (int16_t x : xs) EXPECT_EQ(x, 111);
    }
    EXPECT_TRUE(logged("Not relaying struct NetBeacon")) << "the other contents are logged";
    // A sender does not get its own command back.
    EXPECT_TRUE(relayed(5000).empty());
    // The numbers before it arrive: the base passes it and lets its copy go.
    from(5000, command(base, 1));
    from(5000, command(base + 1, 1));
    EXPECT_EQ(conn(5000)->game->slots[1].base, base + 3);
    EXPECT_EQ(conn(5000)->game->slots[1].held.count, 0u);
}

TEST_F(Server, CommandsAreRelayedToTheOthersAndOutdatedOnesAcked) {
    const uint32_t g = host(4000, 1);
    guest(4000, 5000, g, 1);
    guest(4000, 5001, g, 2);
    cycle();
    took(4000), took(5000), took(5001);
    const uint32_t base = conn(5000)->game->slots[1].base;
    from(5000, beacon(base, 1));
    // One cycle is not enough here, because the copies for the host and the other guest share a
    // countdown and may go out in different cycles.
    cycles();
    EXPECT_GE(count(took(4000), "Beacon"), 1);
    EXPECT_GE(count(took(5001), "Beacon"), 1);
    EXPECT_TRUE(acked(took(5000), base | 1u << 24));
    EXPECT_TRUE(logged("Broadcast struct NetBeacon"));
    // Empties the queues of the first beacon. Left unacknowledged, it would be resent and counted
    // as the one that must not be relayed.
    ackAll({4000, 5001});
    cycle();
    took(4000), took(5001);
    // Far ahead of the base: acknowledged, reported, not relayed.
    from(5000, beacon(base + 5000, 1));
    cycles();
    EXPECT_EQ(count(took(4000), "Beacon"), 0);
    // The sender still gets its acknowledgement, which stops it from resending a command that the
    // server will not use.
    EXPECT_TRUE(acked(took(5000), (base + 5000) | 1u << 24));
    EXPECT_EQ(server.outdated, 1u);
}

TEST_F(Server, CursorsGoToTheOthers) {
    const uint32_t g = host(4000, 1);
    guest(4000, 5000, g, 1);
    from(4000, cursorOf(0));
    from(5000, cursorOf(1));
    cycle();
    std::vector<Entry> toHost = took(4000), toGuest = took(5000);
    ASSERT_EQ(count(toHost, "Cur"), 1);
    ASSERT_EQ(count(toGuest, "Cur"), 1);
    for (const Entry& e : toHost)
        if (e.name == "Cur") {
                // The host hears of slot 1, the guest's cursor. Together with the counts of one on
                // both sides this shows that nobody gets their own report back.
                EXPECT_EQ((e.cursor.cursorWord >> 24) & 0x7F, 1u);
            }
}

TEST_F(Server, KickWithAnotherJoinerIDDoesNothing) {
    const uint32_t g = host(4000, 1);
    const uint32_t id = guest(4000, 5000, g, 1);
    // A kick names the slot and the joiner ID that holds it. With id + 1 it is about somebody
    // else, so the first attempt leaves the guest in place and this one removes it.
    from(4000, encode(&ZEF_TYPE_NetKick, NetKick{id + 1, 1, KVR_NET_DROP_REASON_KICK}, 400, 0, true, 127));
    EXPECT_EQ(conn(5000)->game, conn(4000)->game);
    from(4000, encode(&ZEF_TYPE_NetKick, NetKick{id, 1, KVR_NET_DROP_REASON_KICK}, 401, 0, true, 127));
    EXPECT_EQ(conn(5000)->game, nullptr);
    // Leaving the game does not end the connection or its state. The drop queued for the guest is
    // still to be delivered over it.
    EXPECT_EQ(conn(5000)->common.state, KVR_NET_CONN_ACTIVE);
    EXPECT_TRUE(logged("Kicked by the host"));
    cycles();
    EXPECT_GE(count(took(5000), "Drop"), 1) << "the kicked guest hears its drop";
    EXPECT_GE(count(took(4000), "Drop"), 1);
}

// A message held by more members than a byte counts is released once by each.
TEST_F(Server, OneMessageHeldByManyMembers) {
    const uint32_t g = host(4000, 1);
    for (uint16_t i = 0; i < 300; i++) join((uint16_t)(20000 + i), g);
    // The joiners have no state yet, but the host's command is queued for each of them all the
    // same, as one shared message with 300 references. That is more than the 255 an eight-bit
    // count could hold.
    const uint32_t base = conn(4000)->game->slots[0].base;
    from(4000, command(base, 0));
    const KVRNetMessage* m = static_cast<const KVRNetMessage*>(conn(20000)->common.messages.slots[0].v);
    EXPECT_EQ(m->refCount, 300u);
    // The word is the plain number, since the host's slot is 0. The last acknowledgement releases
    // the message, so m must not be read after this loop.
    for (uint16_t i = 0; i < 300; i++) from((uint16_t)(20000 + i), ackOf(base | 0u << 24));
    for (uint16_t i = 0; i < 300; i++) EXPECT_EQ(conn((uint16_t)(20000 + i))->common.messages.count, 0u);
}

// ---- sweeps ----

TEST_F(Server, SilentConnectionsAreDroppedAndEmptyGamesDisposed) {
    const uint32_t g = host(4000, 1);
    guest(4000, 5000, g, 1);
    join(5001, g);  // no slot yet
    // Keep the host talking; the guests stay silent.
    for (int i = 0; i < 92; i++) {
        // 92 passes take a connection without a slot beyond its limit of 90, while the guest with
        // a slot has to survive them. The second loop goes on to 902 passes in all, past the limit
        // of 900 for the guest.
        from(4000, Bytes{0});
        pass();
    }
    EXPECT_EQ(conn(5001), nullptr) << "without a slot: 90 passes";
    ASSERT_NE(conn(5000), nullptr);
    for (int i = 92; i < 902; i++) {
        from(4000, Bytes{0});
        pass();
    }
    EXPECT_EQ(conn(5000), nullptr) << "with a slot: 900 passes";
    EXPECT_TRUE(logged("Disconnected: "));
    cycle();
    EXPECT_GE(count(took(4000), "Drop"), 1);
}

TEST_F(Server, EmptyGameIsDisposedByName) {
    // A seed whose first two draws start both word indices at 0.
    unsigned seed = 1;
    // Repeats the two draws that pick the words, 13 choices for the first and 8 for the second,
    // until both come out 0. The count and order of the draws have to match those made for a new
    // game's ID.
    for (;; seed++) {
        srand(seed);
        const int a = (rand() >> 16) % 13, b = (rand() >> 16) % 8;
        if (a == 0 && b == 0) break;
    }
    // Seeds again, because the search has used up the two draws that the announcement is to see.
    srand(seed);
    const uint32_t g = host(4000, 1, 'A', 'A');
    // Letters A and A, word indices 0 and 0 and number 0 give the ID 0, which is a valid game. The
    // log writes the number plus one even for the first, hence alliance 1.
    EXPECT_EQ(g, 0u);
    from(4000, encode(&ZEF_TYPE_NetDrop, NetDrop{1, 0}, 0, 0, false, 0));
    pass();
    EXPECT_TRUE(logged("Disposing empty game absolute alliance 1"));
    EXPECT_EQ(server.games.count, 0u);
}

TEST_F(Server, EmptyDatagramIsConcluded) {
    // One keep-alive from an unknown address opens a connection that has no game and nothing
    // queued, so the next pass ends it.
    from(3000, Bytes{0});
    pass();
    EXPECT_TRUE(logged("127.0.0.1:3000: Concluding connection"));
    EXPECT_EQ(conn(3000), nullptr);
}

// ---- what must change nothing ----

TEST_F(Server, MalformedAndSpoofedEntriesChangeNothing) {
    const uint32_t g = host(4000, 1);
    guest(4000, 5000, g, 1);
    guest(4000, 5001, g, 2);
    const uint32_t joiner = join(5002, g);  // not synced
    // Every case below runs twelve send cycles. Without these keep-alives the silent peers, first
    // the joiner without a slot, would be swept away in the middle of the table.
    talking = {4000, 5000, 5001, 5002};
    ackAll({4000, 5000, 5001, 5002});
    cycle();
    took(4000), took(5000), took(5001), took(5002);
    const uint32_t base1 = conn(5000)->game->slots[1].base;
    const Bytes whole = beacon(base1, 1);
    NetSynN syn{};
    syn.joinerID = joiner;
    syn.count = 1;
    // Packed lists for the unsynced joiner: one smuggling a refusal (a sync
    // message would pass its joining state), one claiming more bytes than it has.
    NetUPM smuggled{};
    smuggled.joinerID = joiner;
    const Bytes refusal = encode(&ZEF_TYPE_NetJoinErr, NetJoinErr{joiner, 7}, 50, 127, true, 0);
    memcpy(smuggled.data, refusal.data(), refusal.size());
    smuggled.dataSz = (uint16_t)refusal.size();
    NetUPM unsigned0{};
    unsigned0.joinerID = joiner;
    const Bytes noSlot = beacon(51, 127);
    memcpy(unsigned0.data, noSlot.data(), noSlot.size());
    unsigned0.dataSz = (uint16_t)noSlot.size();
    NetUPM overlong = smuggled;
    const Bytes stp = command(52, 0);
    memcpy(overlong.data, stp.data(), stp.size());
    overlong.dataSz = (uint16_t)(sizeof overlong.data + 1);
    // Index 9 cannot belong to a state of 3 pieces.
    NetSynG badIndex{};
    badIndex.joinerID = joiner;
    badIndex.index = 9;
    badIndex.count = 3;
    struct Case {
        // Names the case in failure messages. In a row, port is the peer that sends the datagram,
        // and a null log means the lines are not checked.
        const char* what;
        uint16_t port;
        Bytes datagram;
        const char* log;
    } cases[] = {
        {"a command under another guest's slot", 5000, beacon(conn(5001)->game->slots[2].base, 2), "under slot 2 from slot 1"},
        {"a command under the host's slot", 5000, beacon(100, 0), "under slot 0 from slot 1"},
        {"a cursor under another slot", 5000, cursorOf(2), "Cursor of slot 2 from slot 1"},
        {"a drop of the host by a guest", 5000, encode(&ZEF_TYPE_NetDrop, NetDrop{1, 0}, base1, 0, false, 0),
         "under slot 0 from slot 1"},
        {"a command before joining", 7000, beacon(1, 127), "before joining a game"},
        {"a command from an unsynced joiner", 5002, beacon(1, 127), "for unsynced player"},
        {"a cursor before joining", 7001, cursorOf(127), "Cannot receive cursor info before Join"},
        {"state from a guest", 5000, encode(&ZEF_TYPE_NetSynN, syn, 9, 1, true, 3), "Only host can send NetSyn"},
        {"state for slot 127", 4000, encode(&ZEF_TYPE_NetSynN, syn, 9, 0, true, 127), "must be targeted"},
        {"state for the host's slot", 4000, encode(&ZEF_TYPE_NetSynN, syn, 9, 0, true, 0), "Slot 0 is taken"},
        {"a piece past its count", 4000, encode(&ZEF_TYPE_NetSynG, badIndex, 9, 0, true, 3), "State message 9 of 3"},
        {"a kick from a guest", 5000, encode(&ZEF_TYPE_NetKick, NetKick{1, 2, 2}, 9, 1, true, 0), "Only host can send NetKick"},
        {"a kick of slot 200", 4000, encode(&ZEF_TYPE_NetKick, NetKick{1, 200, 2}, 9, 0, true, 0), "Bad kicked player id: 200"},
        {"a refusal from a guest", 5000, encode(&ZEF_TYPE_NetJoinErr, NetJoinErr{joiner, 7}, 9, 1, true, 0),
         "Only host can send NetJoinErr"},
        {"a passcode change from a guest", 5000, encode(&ZEF_TYPE_NetPasscodeChange, NetPasscodeChange{1, true}, 9, 1, true, 0),
         "Only host can send NetPasswordChange"},
        {"a latency change from a guest", 5000, encode(&ZEF_TYPE_NetLatencyChange, NetLatencyChange{9, 9}, base1, 1, false, 0),
         "Only host can send NetLatencyChange"},
        {"a command with the sync bit", 5000, encode(&ZEF_TYPE_NetBeacon, NetBeacon{}, base1, 1, true, 0), "incorrect sync bit"},
        {"a sync record the server has no use for", 4000, encode(&ZEF_TYPE_NetAuxS4, NetAuxS4{}, 9, 0, true, 0),
         "Server does not handle struct NetAuxS4"},
        {"an unknown name", 5000, Bytes{4, 'N', 'o', 'p', 'e', 1, 2, 3, 4, 5}, "does not exist: Nope"},
        {"a message cut short", 5000, Bytes(whole.begin(), whole.end() - 2), ""},
        {"an Ack cut short", 5000, Bytes{3, 'A', 'c', 'k', 5, 1, 2}, ""},
        {"a name longer than the datagram", 5000, Bytes{200, 'A'}, ""},
        {"a packed list for an unknown joiner", 4000, encode(&ZEF_TYPE_NetUPM, NetUPM{}, 9, 0, true, 3), nullptr},
        {"a packed sync message", 4000, encode(&ZEF_TYPE_NetUPM, smuggled, 10, 0, true, 3), "only players' commands: JoinErr"},
        {"a packed command of no slot", 4000, encode(&ZEF_TYPE_NetUPM, unsigned0, 11, 0, true, 3),
         "only players' commands: Beacon"},
        {"a packed list longer than its data", 4000, encode(&ZEF_TYPE_NetUPM, overlong, 12, 0, true, 3),
         "NetUPM holds 494 bytes of 493"},
    };
    for (const Case& c : cases) {
        logLines.clear();
        // Each case on its own: a connection's refusal lines are rate-limited.
        for (uint16_t p : {4000, 5000, 5001, 5002})
            if (KVRNetServerConnection* k = conn(p)) k->common.refusals = 0;
        from(c.port, c.datagram);
        // Long enough for anything wrongly queued to go out, even behind a shared countdown,
        // before the ports are examined.
        cycles();
        ackAll({4000, 5000, 5001, 5002});
        for (uint16_t p : {4000, 5000, 5001, 5002}) {
            const std::vector<Entry> got = took(p);
            int others = 0;
            // Acknowledgements and keep-alives may flow as usual; any other entry means that the
            // datagram had an effect on a peer.
            for (const Entry& e : got) others += e.name != "Ack" && e.name != "";
            EXPECT_EQ(others, 0) << c.what << ": something reached " << p;
        }
        if (c.log) {
            EXPECT_TRUE(logged(c.log)) << c.what << "; log: " << testing::PrintToString(logLines);
        }
        EXPECT_EQ(conn(5000)->game, conn(4000)->game) << c.what;
        EXPECT_EQ(conn(5000)->slot, 1) << c.what;
        EXPECT_EQ(conn(4000)->game->slots[0].connection, conn(4000)) << c.what;
        // Slot 3 is the one that several state messages in the table aim at, so it has to stay
        // free after each of them.
        EXPECT_EQ(conn(4000)->game->slots[3].connection, nullptr) << c.what;
        EXPECT_EQ(conn(5000)->game->slots[1].base, base1) << c.what;
    }
}

}  // namespace

// ---- the lobby client against a stand-in server socket ----

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include "GameProcess.h"
#include "net/KVRNetLobby.h"

namespace {

// A socket on 127.0.0.1 that plays a server or a peer.
struct Peer {
    uint32_t socket = KVR_NET_NO_SOCKET;
    Peer() {
        socket = kvrSocketCreate();
        kvrSocketSetNonBlocking(socket);
        kvrSocketBindIPv4(socket, 0x7F000001, 0);
    }
    ~Peer() { kvrSocketClose(socket); }
    uint16_t port() const { return kvrSocketLocalPort(socket); }
    // The next datagram within the time (empty when none), and its sender.
    Bytes next(int ms = 3000, KVRNetAddr* fromOut = nullptr) {
        pollfd p{(int)socket, POLLIN, 0};
        // A timeout and a poll error are treated alike, as no datagram. The buffer below is larger
        // than any UDP datagram can be, so nothing is cut.
        if (poll(&p, 1, ms) <= 0) return {};
        uint8_t b[65536];
        KVRNetAddr from{};
        const long n = kvrSocketReceive(socket, b, sizeof b, &from);
        if (fromOut) *fromOut = from;
        return n < 0 ? Bytes{} : Bytes(b, b + n);
    }
    void sendTo(const KVRNetAddr& to, const Bytes& d) {
        // A bare connection with nothing but the address filled in is enough for a single raw
        // send, which queues nothing.
        KVRNetConnection c{};
        c.address = to;
        kvrNetConnectionTransmitBuffer(socket, false, &c, d.size(), d.data());
    }
    // Entries received until one named name arrives (or the time runs out).
    std::vector<Entry> until(const std::string& name, int ms = 5000) {
        std::vector<Entry> got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            // Waits in steps of 50 ms so that the deadline is looked at regularly. When the name
            // arrives, entries that came earlier or in the same datagram are returned too. After a
            // timeout the result lacks the name, so callers have to check.
            const Bytes d = next(50);
            if (d.empty()) continue;
            for (Entry& e : parse(d)) got.push_back(e);
            for (const Entry& e : got)
                if (e.name == name) return got;
        }
        return got;
    }
};

class Lobby : public ::testing::Test {
protected:
    KVRNetLobby lobby{};
    Peer server;
    void SetUp() override {
        netmachines::netTables();
        kvrNetLobbyInit(&lobby);
    }
    void TearDown() override { kvrNetLobbyDispose(&lobby); }
    // One exchange whose request the stand-in server answers with the bytes.
    void exchange(const Bytes& answer) {
        kvrNetLobbyRefresh(&lobby, "127.0.0.1", server.port());
        ASSERT_TRUE(kvrNetLobbyWaiting(&lobby));
        KVRNetAddr from{};
        ASSERT_EQ(server.next(3000, &from), getList(KVR_NET_DATAGRAM_SIZE));
        server.sendTo(from, answer);
        // At most 200 steps, well short of the 600 after which an unanswered exchange times out.
        // The short sleep gives the answer time to arrive between them.
        for (int i = 0; i < 200 && kvrNetLobbyWaiting(&lobby); i++) {
            kvrNetLobbyStep(&lobby);
            if (kvrNetLobbyWaiting(&lobby)) usleep(5000);
        }
        EXPECT_FALSE(kvrNetLobbyWaiting(&lobby));
        EXPECT_EQ(lobby.socket, KVR_NET_NO_SOCKET) << "one datagram ends the exchange";
    }
};

// Builds an answer whose count may disagree with its IDs: by default it is their number, otherwise
// the value given, low byte first. So 15999 goes out as 0x7F, 0x3E.
Bytes gamesAnswer(std::vector<uint32_t> ids, int count = -1) {
    const uint32_t n = count < 0 ? (uint32_t)ids.size() : (uint32_t)count;
    Bytes b{5, 'G', 'a', 'm', 'e', 's', (uint8_t)n, (uint8_t)(n >> 8)};
    for (uint32_t id : ids)
        for (int i = 0; i < 4; i++) b.push_back((uint8_t)(id >> (8 * i)));
    return b;
}

TEST_F(Lobby, NoAnswerRepeatsNineTimesThenTimesOut) {
    kvrNetLobbyRefresh(&lobby, "127.0.0.1", server.port());
    int requests = 0;
    for (int step = 1; step <= 600; step++) {
        // Still waiting at the start of step 600, so the time runs out in exactly that step and
        // not earlier.
        ASSERT_TRUE(kvrNetLobbyWaiting(&lobby)) << step;
        kvrNetLobbyStep(&lobby);
        while (!server.next(0).empty()) requests++;
        if (step < 600) {
            EXPECT_EQ(lobby.status, KVR_NET_LOBBY_ERR_OK) << step;
        }
    }
    while (!server.next(100).empty()) requests++;
    EXPECT_EQ(requests, 10) << "the first request and nine repeats";
    EXPECT_EQ(lobby.status, KVR_NET_LOBBY_ERR_TIMED_OUT);
    EXPECT_FALSE(kvrNetLobbyWaiting(&lobby));
    EXPECT_EQ(lobby.socket, KVR_NET_NO_SOCKET);
}

TEST_F(Lobby, AnswersAcceptedOrRefusedKeepingTheLastGoodList) {
    exchange(gamesAnswer({}));
    EXPECT_EQ(lobby.status, KVR_NET_LOBBY_ERR_OK);
    EXPECT_EQ(kvrNetLobbyCount(&lobby), 0u);
    exchange(gamesAnswer({0x80000001u, 0x2345}));
    EXPECT_EQ(lobby.status, KVR_NET_LOBBY_ERR_OK);
    ASSERT_EQ(kvrNetLobbyCount(&lobby), 2u);
    EXPECT_EQ(kvrNetLobbyGame(&lobby, 0), 0x80000001u);
    EXPECT_EQ(kvrNetLobbyGame(&lobby, 1), 0x2345u);
    Bytes wrongName = gamesAnswer({1});
    wrongName[1] = 'N';
    Bytes wrongKind = gamesAnswer({1});
    wrongKind[0] = 6;
    struct Case {
        const char* what;
        Bytes answer;
    } cases[] = {
        {"seven bytes", Bytes{5, 'G', 'a', 'm', 'e', 's', 0}},
        {"another first byte", wrongKind},
        {"another name", wrongName},
        {"a count above the limit", gamesAnswer({}, 15999)},
        {"a count the bytes do not hold", gamesAnswer({1, 2}, 3)},
        {"a large count with no IDs", gamesAnswer({}, 15998)},
    };
    for (const Case& c : cases) {
        // A refused answer changes the status and nothing else: the two games from the last good
        // exchange are still listed after each case.
        exchange(c.answer);
        EXPECT_EQ(lobby.status, KVR_NET_LOBBY_ERR_INVALID_RESPONSE) << c.what;
        ASSERT_EQ(kvrNetLobbyCount(&lobby), 2u) << c.what;
        EXPECT_EQ(kvrNetLobbyGame(&lobby, 1), 0x2345u) << c.what;
    }
}

TEST_F(Lobby, RefreshWhileWaitingReusesTheSocket) {
    kvrNetLobbyRefresh(&lobby, "127.0.0.1", server.port());
    const uint32_t socket = lobby.socket;
    // 100 of the 600 steps, so the exchange is still open when the second refresh comes. That one
    // keeps the socket and starts the countdown over.
    for (int i = 0; i < 100; i++) kvrNetLobbyStep(&lobby);
    kvrNetLobbyRefresh(&lobby, "127.0.0.1", server.port());
    EXPECT_EQ(lobby.socket, socket);
    EXPECT_EQ(lobby.framesLeft, (uint32_t)KVR_NET_LOBBY_FRAMES);
}

TEST_F(Lobby, UnresolvableNameTouchesNoSocket) {
    // Names under .invalid are reserved so that they do not resolve. The lookup comes before a
    // socket is made, so a failure leaves none to close.
    kvrNetLobbyRefresh(&lobby, "no-such-host.invalid", 1496);
    EXPECT_EQ(lobby.status, KVR_NET_LOBBY_ERR_HOST_NAME_LOOKUP);
    EXPECT_EQ(lobby.socket, KVR_NET_NO_SOCKET);
    EXPECT_FALSE(kvrNetLobbyWaiting(&lobby));
}

// ---- the server as its own process ----

// A port free a moment ago.
uint16_t freePort() {
    // The port is read before the peer's destructor closes its socket and frees it. Another
    // program could take it before the server does.
    Peer p;
    return p.port();
}

TEST(ServerProcess, AnnouncesListsJoinsRelaysAndEndsOnInterrupt) {
    netmachines::netTables();
    const uint16_t port = freePort();
    const std::string folder = testdir::selfDir() + "/server-process";
    mkdir(folder.c_str(), 0755);
    gameprocess::Game server;
    server.start(folder, {"server", "port=" + std::to_string(port)}, folder + "/console.log", true);
    ASSERT_TRUE(waitUntil([&] { return gameprocess::readFile(folder + "/console.log").find("Server Port") != std::string::npos; },
                          std::chrono::seconds(20), std::chrono::milliseconds(20)))
        << gameprocess::readFile(folder + "/console.log");
    const KVRNetAddr at = kvrNetAddrIPv4(0x7F000001, port);

    // A listing with no games (asked again while the server still opens its socket).
    Peer lister;
    Bytes answer;
    // UDP requests sent before the server has its socket are simply lost, so the question is
    // repeated, up to 40 times at 250 ms, about ten seconds.
    for (int i = 0; i < 40 && answer.empty(); i++) {
        lister.sendTo(at, getList());
        answer = lister.next(250);
    }
    EXPECT_EQ(answer, (Bytes{5, 'G', 'a', 'm', 'e', 's', 0, 0}));

    // A host announces "AB" and is answered with its game.
    Peer host, guest;
    host.sendTo(at, encode(&ZEF_TYPE_NetAnnounce, announce(42, 'A', 'B'), 1, 0, true, 127));
    uint32_t gameID = 0;
    for (const Entry& e : host.until("AnnounceOK"))
        if (e.name == "AnnounceOK") gameID = reinterpret_cast<const NetAnnounceOK*>(e.payload.data())->gameID;
    // Zero cannot be a good ID here, unlike in general: the second letter B puts a 1 at bit 9.
    ASSERT_NE(gameID, 0u);
    EXPECT_EQ(gameID & 0x1F, 0u);
    EXPECT_EQ((gameID >> 9) & 0x1F, 1u);
    // A new socket, because late answers to the repeated questions could still be waiting at the
    // first one and would be taken for this listing.
    Peer lister2;
    lister2.sendTo(at, getList());
    EXPECT_EQ(lister2.next(5000), gamesAnswer({gameID}));

    // A guest joins through the server; the host sees its request.
    guest.sendTo(at, encode(&ZEF_TYPE_NetJoin, NetJoin{0, gameID, 0}, 1, KVR_NET_NO_SLOT, true, 0));
    uint32_t joinerID = 0;
    for (const Entry& e : host.until("Join"))
        if (e.name == "Join") joinerID = reinterpret_cast<const NetJoin*>(e.payload.data())->joinerID;
    ASSERT_NE(joinerID, 0u);
    // The host's state reaches the guest, which then acknowledges it.
    NetSynN syn{};
    syn.joinerID = joinerID;
    syn.count = 1;
    host.sendTo(at, encode(&ZEF_TYPE_NetSynN, syn, 2, 0, true, 1));
    std::vector<Entry> got = guest.until("SynN");
    ASSERT_EQ(countOf(got, "SynN"), 1);
    guest.sendTo(at, ackOf(2u | KVR_NET_SYNC_BIT));
    // Commands and cursors of the guest's own slot reach the host; one
    // under the host's slot does not.
    guest.sendTo(at, cat({encode(&ZEF_TYPE_NetBeacon, NetBeacon{7, 8, 9}, 0, 0, false, 1), cursorOf(0)}));
    guest.sendTo(at, cat({encode(&ZEF_TYPE_NetBeacon, NetBeacon{1, 2, 3}, 0, 1, false, 1), cursorOf(1)}));
    got = host.until("Beacon");
    // The cursor may come in a later datagram than the beacon. This allows up to 20 further waits
    // of 200 ms before the count is checked.
    for (int i = 0; i < 20 && countOf(got, "Cur") == 0; i++)
        for (Entry& e : host.until("Cur", 200)) got.push_back(e);
    int beacons = 0;
    for (const Entry& e : got) {
        if (e.name == "Beacon") {
            beacons++;
            EXPECT_EQ((e.sequenceWord >> 24) & 0x7F, 1u);
        }
        if (e.name == "Cur") {
            EXPECT_EQ((e.cursor.cursorWord >> 24) & 0x7F, 1u);
        }
    }
    // At least one and not exactly one, because the host here does not acknowledge the beacon and
    // the server may send it again.
    EXPECT_GE(beacons, 1);
    EXPECT_GE(countOf(got, "Cur"), 1);

    kill(server.pid, SIGINT);
    server.finish(10);
    // A status of 0 shows that the interrupt was handled and the server ended in its own time. The
    // END line in its log supports that.
    EXPECT_EQ(server.exitStatus(), 0);
    const std::string log = gameprocess::readFile(folder + "/console.log");
    EXPECT_NE(log.find("KVRNet Server 117 - 117"), std::string::npos) << log;
    EXPECT_NE(log.find("New game announcement: "), std::string::npos) << log;
    EXPECT_NE(log.find("\nEND\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("GLFW"), std::string::npos) << log;
}

}  // namespace
