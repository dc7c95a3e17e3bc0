// The sync check: the schedule of categories and chunks, the hashes of
// empty lists, and the comparison of a tick's checks with its reports, its
// event log line once per player and its dumps.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KVRNet.h"
#include "NetMachines.h"
#include "RailFixture.h"
#include "net/KVRNetSync.h"

namespace {

// Builds a host session with two guests on an empty map and feeds the sync code hand-made checks.
// Tests either ask the schedule and hash functions directly or go through compare(), which queues
// one check per slot, runs the comparison and returns its standard error output. The out-of-sync
// flags and the event log last from one compare() to the next within a test, so the order of calls
// matters: a player's first report behaves differently from later ones.
class SyncCheck : public railtest::RailGame {
protected:
    KVRNet net;
    // Holds the guests only, so the index is the slot minus one: players[0] is slot 1. The host,
    // slot 0, is net.localPlayer.
    std::vector<KVRNetPlayer*> players;
    void SetUp() override {
        RailGame::SetUp();
        netmachines::netTables();
        startEmpty();  // the shared world's 32 x 32 map, no trains
        kvrNetInit(&net);
        kvrNetSessionBegin(&net, KVR_NET_MODE_HOST, 8, 0, 0);
        for (uint8_t s : {1, 2}) {
            KVRNetPlayer* p = static_cast<KVRNetPlayer*>(ocallocL(LOC, sizeof(KVRNetPlayer)));
            kvrNetPlayerInit(p, 0);
            kvrNetPlayerIdentify(p, &net, s);
            players.push_back(p);
        }
    }
    void TearDown() override {
        // The session goes before the base fixture's world, the reverse of the order in SetUp.
        kvrNetDispose(&net);
        RailGame::TearDown();
    }
    // The checks of one tick, one per slot in ascending order, compared; what standard error got.
    std::string compare(const std::vector<std::pair<uint8_t, uint64_t>>& checks) {
        for (size_t i = 0; i < checks.size(); i++) {
            // The position in the vector becomes the sending slot, so checks[0] is the host's.
            KVRNetMessage* m = kvrNetMessageNew(&ZEF_TYPE_NetSynChk, 0, (uint8_t)i, false, 0);
            *static_cast<NetSynChk*>(kvrNetPayload(m)) = NetSynChk{checks[i].first, checks[i].second};
            kvrNetMessageListPush(&net.syncChecks, m);
        }
        // Capture starts only after the queue is built and must be closed by the getter below,
        // since googletest allows one standard error capture at a time.
        testing::internal::CaptureStderr();
        kvrNetSyncCompareTick(&net);
        // The comparison has to drain the queue, or these checks would mix with those of the next
        // call.
        EXPECT_EQ(net.syncChecks.count, 0u);
        return testing::internal::GetCapturedStderr();
    }
    size_t eventLines(const char* text) {
        size_t n = 0;
        for (size_t i = 0; i < scene.eventLog.entries.count; i++)
            if (strstr(static_cast<const KVREventLogEntry*>(scene.eventLog.entries.slots[i].v)->text, text)) n++;
        return n;
    }
};

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // Stepping by one character counts overlapping matches too: "aa" is found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

TEST_F(SyncCheck, EveryCategoryAndEveryChunkComeRoundInTurn) {
    const uint32_t savedChunks = scene.map.chunkCount;
    // Only the schedule's arithmetic reads this made-up count here. The checks below are
    // non-fatal, so the restore at the end is reached even when one fails.
    scene.map.chunkCount = 40;
    // Two full rounds of 53 ticks: tick 60 gives r = 7 and so category 7, tick 66 gives r = 13 and
    // so chunk 0, and tick 105 gives chunk 39.
    for (uint64_t tick = 0; tick < 2 * (13 + 40); tick++) {
        // 99 lies outside the chunks 0 to 39, so a chunk left unwritten cannot pass.
        uint32_t chunk = 99;
        const uint8_t category = kvrNetSyncCategory(tick, &chunk);
        const uint64_t r = tick % 53;
        if (r < 13) {
            EXPECT_EQ(category, r) << tick;
        } else {
            EXPECT_EQ(category, KVR_SYNC_MAP_CHUNK) << tick;
            EXPECT_EQ(chunk, r - 13) << tick;
        }
    }
    uint32_t chunk;
    EXPECT_EQ(kvrNetSyncCategory(13, &chunk), KVR_SYNC_MAP_CHUNK);
    EXPECT_EQ(chunk, 0u) << "chunk 0 is checked too";
    EXPECT_EQ(kvrNetSyncCategory(53, &chunk), KVR_SYNC_GAME_STATUS);
    scene.map.chunkCount = savedChunks;
}

TEST_F(SyncCheck, EmptyListsHashTo5381AndAChunkNamesItsPlace) {
    // Fatal checks, because the hashes below equal the empty value only while these lists are
    // empty.
    ASSERT_EQ(scene.map.trains.count, 0u);
    ASSERT_EQ(scene.cards.hand.count, 0u);
    for (uint8_t c : {KVR_SYNC_CARDS, KVR_SYNC_TRAIN_VEHICLES, KVR_SYNC_TRAIN_ORDERS, KVR_SYNC_TRAIN_PATHS,
                      KVR_SYNC_TRAIN_CARGO, KVR_SYNC_TRAIN_STATUS})
        EXPECT_EQ(kvrNetSyncValue(c, 0), 5381u) << (int)c;
    ASSERT_GE(scene.map.chunkCount, 2u);
    const uint64_t first = kvrNetSyncValue(KVR_SYNC_MAP_CHUNK, 1);
    // The low 32 bits carry the chunk's place, which leaves the high half to tell contents apart.
    EXPECT_EQ(first & 0xFFFFFFFF, 1u) << "row 0, column 1";
    // One tile word changed changes that chunk's hash and no other.
    const uint64_t other = kvrNetSyncValue(KVR_SYNC_MAP_CHUNK, 0);
    // Column MAP_CHUNK of row 0 is the first tile of chunk 1. The same XOR further down puts the
    // word back.
    scene.map.tiles[0][MAP_CHUNK] ^= 0x10;
    EXPECT_NE(kvrNetSyncValue(KVR_SYNC_MAP_CHUNK, 1), first);
    EXPECT_EQ(kvrNetSyncValue(KVR_SYNC_MAP_CHUNK, 0), other);
    scene.map.tiles[0][MAP_CHUNK] ^= 0x10;
    // The game status is the scene state's bytes.
    const uint64_t status = kvrNetSyncValue(KVR_SYNC_GAME_STATUS, 0);
    scene.ss.treesCut++;
    EXPECT_NE(kvrNetSyncValue(KVR_SYNC_GAME_STATUS, 0), status);
    scene.ss.treesCut--;
}

TEST_F(SyncCheck, TheDivergingPlayerIsNamedOnceInTheEventLog) {
    struct Case {
        const char* what;
        // One {category, value} pair per slot, starting with the host.
        std::vector<std::pair<uint8_t, uint64_t>> checks;
        std::vector<int> named;  // slots reported
    };
    // When two of three agree, the odd one is named, even if it is the host. With 1, 2 and 3
    // nobody agrees, so the guests are measured against the host.
    for (const Case& c : {Case{"all alike", {{6, 1}, {6, 1}, {6, 1}}, {}},
                          Case{"a guest differs", {{6, 1}, {6, 2}, {6, 1}}, {1}},
                          Case{"the host differs from both guests", {{6, 2}, {6, 1}, {6, 1}}, {0}},
                          Case{"each differs: the host is the reference", {{6, 1}, {6, 2}, {6, 3}}, {1, 2}},
                          Case{"a category unknown to the comparer", {{6, 1}, {14, 2}, {6, 1}}, {}},
                          Case{"a type mismatch", {{6, 1}, {7, 1}, {6, 1}}, {1}}}) {
        SCOPED_TRACE(c.what);
        const std::string err = compare(c.checks);
        for (int s = 0; s < 3; s++) {
            const std::string line = "Player " + std::to_string(s) + " out of sync";
            const bool named = std::find(c.named.begin(), c.named.end(), s) != c.named.end();
            // Tested both ways: a slot missing from the list must not be reported either.
            EXPECT_EQ(err.find(line) != std::string::npos, named) << err;
        }
    }
    // Player 1 was already named in three of the cases, so its single event log entry below shows
    // that repeats reach standard error only.
    EXPECT_NE(compare({{6, 1}, {7, 1}}).find("Type mismatch"), std::string::npos);
    // The event log names each player once, however often it diverges.
    for (int s = 0; s < 3; s++)
        EXPECT_EQ(eventLines(("Player " + std::to_string(s) + " out of sync").c_str()), 1u) << s;
    // The host agreed again in the cases after its own divergence, so the flag is not cleared by a
    // matching tick.
    EXPECT_TRUE(net.localPlayer.outOfSync);
    EXPECT_TRUE(players[0]->outOfSync);
}

TEST_F(SyncCheck, TheDumpsFollowTheFirstReportOfAPlayer) {
    // With only two checks that differ, the host's is the reference; the line prints the player's
    // pair first.
    const std::string status = compare({{0, 1}, {0, 2}});
    EXPECT_NE(status.find("Player 1 out of sync (0: 2) != (0: 1), net.timer=0: Game status\n"), std::string::npos)
        << status;
    EXPECT_NE(status.find("scene.ss:\nreputation="), std::string::npos);
    EXPECT_NE(status.find("\npauseMode="), std::string::npos);
    EXPECT_EQ(count(compare({{0, 1}, {0, 2}}), "scene.ss:"), 0u) << "only the first report dumps";
    // Player 2 has not been reported yet in this test, so its dump still appears although player
    // 1's is used up.
    const std::string storage = compare({{6, 1}, {6, 1}, {6, 2}});
    EXPECT_NE(storage.find("Industry Storage:\n"), std::string::npos) << storage;
    net.timer = 77;
    // Clearing the flag makes player 1's next divergence count as a first report again; otherwise
    // no chunk would be dumped.
    players[0]->outOfSync = 0;
    const uint64_t chunk = kvrNetSyncValue(KVR_SYNC_MAP_CHUNK, 1);
    // Bit 40 is in the high half, so both values still name chunk 1 (x=1, y=0) and only the hash
    // part differs.
    const std::string dump = compare({{13, chunk}, {13, chunk ^ (1ull << 40)}});
    EXPECT_NE(dump.find("Chunk (x=1, y=0, net.timer=77):\n0x"), std::string::npos) << dump;
    EXPECT_EQ(count(dump, "\n"), 1u + 1u + MAP_CHUNK) << "the report, the heading and a line per row";
}

}  // namespace
