// A Start Game world in the state a session's guest joins: the core placed,
// an engine built by each of two players, then 3,000 ticks played once
// straight on and once from the bytes of its save (what the guest receives
// and plays on from). Every 100 ticks both reach the digest the session's
// peers compare, so a part of the generated world that the save leaves out
// or that drifts over time shows here without two processes.
#include <gtest/gtest.h>

#include <vector>

#include "../world/WorldConfs.h"
#include "KVRNet.h"
#include "CoreSite.h"
#include "SceneFixture.h"
#include "net/KVRNetSync.h"
#include "tool/CoreTools.h"
#include "tool/StructureBuild.h"
#include "vehicles/TrainActions.h"

namespace scenetest {
namespace {

constexpr uint64_t SEED = 4711;
constexpr int SESSION_TICKS = 3000;
constexpr int DIGEST_TICKS = 100;  // as the game's digest lines
constexpr uint32_t NEW_ROW = 0xFFFFFFFFu;  // the core's next free row

// The digest of the game's lines: the world's and every sync value.
uint64_t sessionDigest() {
    uint64_t h = 0xcbf29ce484222325ull;
    const auto add = [&](uint64_t v) {
        for (int i = 0; i < 8; i++) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 0x100000001b3ull;
    };
    add(sceneWorldDigest());
    for (uint8_t c = 0; c < KVR_SYNC_MAP_CHUNK; c++) add(kvrNetSyncValue(c, 0));
    for (uint32_t k = 0; k < scene.map.chunkCount; k++) add(kvrNetSyncValue(KVR_SYNC_MAP_CHUNK, k));
    return h;
}

std::vector<uint64_t> play() {
    std::vector<uint64_t> digests;
    for (int t = 1; t <= SESSION_TICKS; t++) {
        sceneTick();
        if (t % DIGEST_TICKS == 0) digests.push_back(sessionDigest());
    }
    return digests;
}

TEST_F(SceneGame, AStartGameWorldPlaysTheSameThreeThousandTicksFromItsSave) {
    KVRGameConf conf = worldStartGameConf(SEED);
    testing::internal::CaptureStdout();
    sceneInit(&conf);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(disposableIsLive(&scene.disposable));
    const KVRRect site = firstCoreSite();
    ASSERT_EQ(site.w, 4);
    kvrNetAction(&ZEF_TYPE_NetCorePlacement, NetCorePlacement{{site.x, site.y, site.w, site.h}, false});
    ASSERT_TRUE(scene.trainCore);
    for (int player = 0; player < 2; player++) {
        kvrNetAction(&ZEF_TYPE_NetTrainBuild, NetTrainBuild{RVT_MAMUT, NEW_ROW});
        for (int i = 0; i < 50; i++) sceneTick();
    }
    ASSERT_EQ(scene.map.trains.count, 2u);
    const std::vector<uint8_t> joined = smallgame::savedBytes();

    const std::vector<uint64_t> host = play();
    InputStream in = memoryInputStream(joined.size(), joined.data());
    testing::internal::CaptureStdout();
    sceneReplaceL(&in);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(scene.map.trains.count, 2u);
    const std::vector<uint64_t> guest = play();

    ASSERT_EQ(host.size(), (size_t)SESSION_TICKS / DIGEST_TICKS);
    EXPECT_NE(host.front(), host.back()) << "the world stood still";
    for (size_t i = 0; i < host.size(); i++)
        EXPECT_EQ(guest[i], host[i]) << "tick " << (i + 1) * DIGEST_TICKS << " after the join";
}

}  // namespace
}  // namespace scenetest
