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
#include "Observation.h"
#include "CoreSite.h"
#include "SceneFixture.h"
#include "tool/CoreTools.h"
#include "tool/StructureBuild.h"
#include "vehicles/TrainActions.h"

namespace scenetest {
namespace {

constexpr uint64_t SEED = 4711;
constexpr int SESSION_TICKS = 3000;
constexpr uint32_t NEW_ROW = 0xFFFFFFFFu;  // the core's next free row

std::vector<uint64_t> play() {
    std::vector<uint64_t> digests;
    for (int t = 1; t <= SESSION_TICKS; t++) {
        sceneTick();
        if (t % SCENE_DIGEST_TICKS == 0) digests.push_back(kvrObsSessionDigest());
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

    ASSERT_EQ(host.size(), (size_t)SESSION_TICKS / SCENE_DIGEST_TICKS);
    EXPECT_NE(host.front(), host.back()) << "the world stood still";
    for (size_t i = 0; i < host.size(); i++)
        EXPECT_EQ(guest[i], host[i]) << "tick " << (i + 1) * SCENE_DIGEST_TICKS << " after the join";
}

}  // namespace
}  // namespace scenetest
