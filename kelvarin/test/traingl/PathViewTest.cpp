// The path-failure view over the rail world's loop: made right after a
// search that found no route, as the train window makes it; its arrows
// come only from closed nodes of tiles of the current generation; steady
// yellow without a marker, a 90-tick orange pulse with one, and the red
// marker on the node where the blocked route begins.
#include <gtest/gtest.h>

#include "PathsView.h"
#include "TrainGame.h"

using namespace traingl;

namespace {

bool goalTile(int32_t col, int32_t row, const KVRStructure*) { return col == 14 && row == LOOP_Y0; }
bool nowhere(int32_t, int32_t, const KVRStructure*) { return false; }

class PathView : public TrainGame {
protected:
    PathFailureVisualizer* view = nullptr;
    void TearDown() override {
        if (view) dispose(&view->disposable);
        TrainGame::TearDown();
    }
    // A search up the loop's west side toward the row the loop train holds,
    // for a diesel of its own (null: a search of no train).
    KVRPathResult search(KVRPathGoal goal, Train* train) {
        const KVRPathNode start{(int16_t)LOOP_X0, 12, kvrPathNodeHeight(&scene.map, LOOP_X0, 12, 3), 0, 3, 0};
        KVRPathResult r{};
        testing::internal::CaptureStdout();
        kvrPathSearch(&r, &scene.map.paths, train, 1, &start, false, -1, goal, nullptr, ~0ull,
                      PATH_MODE_NORMAL);
        testing::internal::GetCapturedStdout();
        return r;
    }
    static KVRTileInfo tileOf(int32_t col, int32_t row) {
        KVRTileInfo t{};
        t.x = col;
        t.y = row;
        kvrMapGetTileInfo(&scene.map, &t);
        return t;
    }
};

auto yellow = [](int r, int g, int b) { return r > 170 && g > 170 && b < 110; };
auto orange = [](int r, int g, int b) { return r > 170 && g > 70 && g < 160 && b < 70; };
auto red = [](int r, int g, int b) { return r > 150 && g < 50 && b < 50; };

}  // namespace

TEST_F(PathView, ArrowsComeOnlyFromClosedNodesOfTheLastSearch) {
    testdir::DriverBlocks blocks;
    startPaused();
    look(9.0f, 6.0f, 5);
    const std::vector<uint8_t> bare = shot(0);
    ASSERT_EQ(search(nowhere, nullptr).code, (uint32_t)PATH_NONE);
    KVRPaths* paths = &scene.map.paths;
    view = pathFailureVisualizerNewL(LOC, paths, nullptr, -1);
    const uint32_t all = view->arrows;
    EXPECT_GT(all, 20u);
    const std::vector<uint8_t> first = shot(0);
    save("path-failure");
    // The explored track shows steady yellow arrows; the grass beside it does not change.
    const float track[3] = {LOOP_X0 + 0.5f, 8.5f, GROUND_Z}, grass[3] = {3.5f, 8.5f, GROUND_Z};
    EXPECT_GT(count(track[0], track[1], track[2], 12, yellow), 15);
    EXPECT_EQ(differing(bare, first, grass, 12), 0);
    // Without a marker the colour does not pulse.
    for (uint64_t tick : {22u, 45u, 67u, 89u}) EXPECT_EQ(differing(first, shot(tick), track, 12, 2), 0) << tick;
    dispose(&view->disposable);
    view = nullptr;
    EXPECT_EQ(differing(bare, shot(0), track, 12, 2), 0);

    // A tile of an older generation keeps its nodes' data but shows nothing;
    // a closed node on a tile without track shows nothing either.
    const int32_t col = LOOP_X0, row = 8;
    uint32_t closedThere = 0;
    for (uint32_t s = 0; s < 8; s++) closedThere += !(kvrPathsSearchNode(paths, col, row, s)->flags & SN_OPEN);
    ASSERT_GT(closedThere, 0u);
    paths->generations[row][col] = (uint8_t)(paths->generation - 1);
    KVRSearchNode& onGrass = kvrPathsTouchTile(paths, 3, 8)[0];
    const KVRSearchNode keep = onGrass;
    onGrass.flags = 0;
    view = pathFailureVisualizerNewL(LOC, paths, nullptr, -1);
    EXPECT_EQ(view->arrows, all - closedThere);
    EXPECT_EQ(count(track[0], track[1], track[2], 12, yellow), 0);
    onGrass = keep;
}

TEST_F(PathView, AnEarlierBlockedSearchMakesThemPulseAndMarksWhereTheBlockBegins) {
    testdir::DriverBlocks blocks;
    startPaused();
    look(8.0f, 4.0f, 4);
    Train* diesel = trainNewL(LOC, scene.trainCore, 0);
    trainAddVehicle(diesel, RVT_MAMUT);
    const KVRPathResult blocked = search(goalTile, diesel);
    ASSERT_EQ(blocked.code, (uint32_t)PATH_BLOCKED);
    const KVRSearchNode* b = kvrPathsFindBlockage(&scene.map.paths, &blocked);
    ASSERT_NE(b, nullptr);
    const int32_t bc = b->col, br = b->row, be = b->fromEdge;
    ASSERT_EQ(search(nowhere, diesel).code, (uint32_t)PATH_NONE);
    const KVRTileInfo marker = tileOf(bc, br);
    view = pathFailureVisualizerNewL(LOC, &scene.map.paths, &marker, be);
    EXPECT_EQ(view->orientation, be);
    const float track[3] = {LOOP_X0 + 0.5f, 6.5f, GROUND_Z}, mark[3] = {bc + 0.5f, br + 0.5f, GROUND_Z};
    // The arrows: bright orange at a quarter of the period, gone at three quarters, again 90 ticks on.
    const std::vector<uint8_t> bright = shot(22);
    save("path-failure-marked");
    EXPECT_GT(count(track[0], track[1], track[2], 12, orange), 15);
    const std::vector<uint8_t> dark = shot(67);
    EXPECT_EQ(count(track[0], track[1], track[2], 12, orange), 0);
    EXPECT_EQ(count(track[0], track[1], track[2], 12, yellow), 0);
    EXPECT_GT(differing(bright, dark, track, 12), 15);
    EXPECT_EQ(differing(bright, shot(22 + 90), track, 12, 2), 0);
    // The marker: red at the top of its 40-tick swing, dark at its bottom.
    shot(15);
    save("path-failure-marker");
    EXPECT_GT(count(mark[0], mark[1], mark[2], 14, red), 20);
    shot(0);
    EXPECT_EQ(count(mark[0], mark[1], mark[2], 14, red), 0);
    // Nowhere else.
    shot(15);
    EXPECT_EQ(count(20.5f, 2.5f, GROUND_Z, 14, red), 0);
}
