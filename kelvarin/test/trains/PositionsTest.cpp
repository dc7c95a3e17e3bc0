// Where a point of a train is: along its path between the side midpoints the
// nodes stand for, its heading code, its visibility under ground and under
// bridges, or the centre of its depot.
#include <gtest/gtest.h>

#include <vector>

#include "Map.h"
#include "Paths.h"
#include "TestTrain.h"
#include "structures/Portal.h"
#include "vehicles/Train.h"

#include "../map/MapSupport.h"

namespace {

// Builds one path node, narrowing the coordinates to the node's 16-bit fields. Height is in
// quarter units: the default 20 gives z 5.0, the same as the 16 x 16 test map. The side picks the
// midpoint the node stands for: on tile (4, 5), side 2 is the west midpoint (4.0, 5.5), and on (5,
// 5) side 0 is the east one (6.0, 5.5).
KVRPathNode at(int32_t col, int32_t row, uint8_t fromEdge, uint8_t height = 20, uint8_t kind = 0) {
    return KVRPathNode{(int16_t)col, (int16_t)row, height, 0, fromEdge, kind};
}

struct PoseCase {
    const char* what;
    std::vector<KVRPathNode> nodes;
    uint64_t distance;
    // Expected point, with z in whole units: halfway between heights 20 and 24 is 22, so z is 5.5.
    float x, y, z;
    // Eighths of a turn, with 0 east, 4 west and 6 south; 0xFFFFFFFF means no step is left to take
    // a direction from, at the path's end or beyond it.
    uint32_t heading;
    float visibility;
    // What trainHeightAt must return. Exactly at the end is still on the path; half a tile past it
    // is not, though the point stays held at the last node.
    bool onPath;
};

}  // namespace

TEST(TrainPositions, PointsHeadingsAndVisibility) {
    TestMap m(16, 16, 20);
    // A bridge along row 8 from column 9 to 14 at height 28. Tile 11 lies beneath it and is
    // hidden, while the end tile 9 stays visible.
    KVRPortal bridge{};
    disposableInitL(LOC, &bridge.base.disposable, nullptr);
    bridge.base.flags = (uint8_t)PORTAL_FLAGS_BRIDGE;
    bridge.p0 = {9, 8};
    bridge.p1 = {14, 8};
    bridge.direction = 0;
    bridge.height = 28;
    bridge.intersects = kvrBridgeIntersects;
    kvrMapAddStructure(&m.map, &bridge);
    const PoseCase cases[] = {
        {"on a node", {at(4, 5, 2), at(5, 5, 2)}, 0, 4.0f, 5.5f, 5.0f, 0, 1, true},
        {"half a straight step", {at(4, 5, 2), at(5, 5, 2)}, 0x80000, 4.5f, 5.5f, 5.0f, 0, 1, true},
        {"climbing", {at(4, 5, 2, 20), at(5, 5, 2, 24)}, 0x80000, 4.5f, 5.5f, 5.5f, 0, 1, true},
        {"westward", {at(5, 5, 0), at(4, 5, 0)}, 0, 6.0f, 5.5f, 5.0f, 4, 1, true},
        {"a curve to the north", {at(5, 5, 2), at(5, 4, 3)}, 0, 5.0f, 5.5f, 5.0f, 1, 1, true},
        {"southward", {at(5, 4, 1), at(5, 5, 1)}, 0, 5.5f, 4.0f, 5.0f, 6, 1, true},
        {"end of the path", {at(4, 5, 2), at(5, 5, 2)}, 0x100000, 5.0f, 5.5f, 5.0f, 0xFFFFFFFFu, 1, true},
        {"beyond the end", {at(4, 5, 2), at(5, 5, 2)}, 0x180000, 5.0f, 5.5f, 5.0f, 0xFFFFFFFFu, 1, false},
        {"into a tunnel", {at(4, 5, 2), at(5, 5, 2, 20, PATH_NODE_TUNNEL)}, 0, 4.0f, 5.5f, 5.0f, 0, 0, true},
        {"under a bridge", {at(11, 8, 2), at(12, 8, 2)}, 0, 11.0f, 8.5f, 5.0f, 0, 0, true},
        {"at a bridge's end", {at(9, 8, 2), at(10, 8, 2)}, 0, 9.0f, 8.5f, 5.0f, 0, 1, true},
    };
    for (const PoseCase& c : cases) {
        SCOPED_TRACE(c.what);
        Train* t = testtrain::testTrainNewL(&m.map.paths, c.nodes, 0, 0);
        // Visibility starts at -1, which no case expects, so a call that leaves it unwritten
        // fails.
        float p[3], v = -1;
        EXPECT_EQ(trainPoseAt(t, c.distance, p, &v), c.heading);
        EXPECT_FLOAT_EQ(p[0], c.x);
        EXPECT_FLOAT_EQ(p[1], c.y);
        EXPECT_FLOAT_EQ(p[2], c.z);
        EXPECT_EQ(v, c.visibility);
        float q[4];
        trainPointAt(q, t, c.distance);
        EXPECT_FLOAT_EQ(q[0], c.x);
        EXPECT_FLOAT_EQ(q[1], c.y);
        EXPECT_FLOAT_EQ(q[3], 1.0f);
        float h = -1;
        EXPECT_EQ(trainHeightAt(t, c.distance, &h), c.onPath);
        // The height is written even when the return value is false, so the case beyond the end
        // checks it too.
        EXPECT_FLOAT_EQ(h, c.z);
        dispose(&t->disposable);
    }
    dispose(&bridge.base.disposable);
}

// The head's tile is the first its body covers: a head on the edge between
// two tiles (a train stopped at its block's end) is on the tile behind it,
// whichever way it runs, though its point rounds down to the tile ahead
// running east or south.
TEST(TrainPositions, TheHeadsTileIsTheFirstTheBodyCovers) {
    TestMap m(16, 16, 20);
    struct HeadCase {
        const char* what;
        std::vector<KVRPathNode> nodes;
        uint64_t position;
        int32_t col, row;
    };
    // One straight tile is 0x100000 long. Running east, that position is x 5.0, which rounds down
    // to column 5, yet the body lies behind it and column 4 is expected. At 0x180000 the head is
    // at x 5.5, inside column 5. At position 0 there is no earlier node, so the first node's own
    // tile is the answer.
    const HeadCase cases[] = {
        {"eastward on a node", {at(4, 5, 2), at(5, 5, 2), at(6, 5, 2)}, 0x100000, 4, 5},
        {"westward on a node", {at(6, 5, 0), at(5, 5, 0), at(4, 5, 0)}, 0x100000, 6, 5},
        {"southward on a node", {at(5, 4, 1), at(5, 5, 1), at(5, 6, 1)}, 0x100000, 5, 4},
        {"northward on a node", {at(5, 6, 3), at(5, 5, 3), at(5, 4, 3)}, 0x100000, 5, 6},
        {"half a step on", {at(4, 5, 2), at(5, 5, 2), at(6, 5, 2)}, 0x180000, 5, 5},
        {"at the path's first node", {at(4, 5, 2), at(5, 5, 2), at(6, 5, 2)}, 0, 4, 5},
    };
    for (const HeadCase& c : cases) {
        SCOPED_TRACE(c.what);
        Train* t = testtrain::testTrainNewL(&m.map.paths, c.nodes, c.position, 0x80000);
        int32_t col = -1, row = -1;
        EXPECT_TRUE(trainHeadTile(t, &col, &row));
        EXPECT_EQ(col, c.col);
        EXPECT_EQ(row, c.row);
        EXPECT_TRUE(trainCoversTile(t, col, row));
        dispose(&t->disposable);
    }
    Train* standing = testtrain::testTrainNewL(nullptr, {}, 0, 0);
    int32_t col = -1, row = -1;
    EXPECT_FALSE(trainHeadTile(standing, &col, &row)) << "no path, no head on the map";
    dispose(&standing->disposable);
}

TEST(TrainPositions, InADepot) {
    KVRStructure depot{};
    // The centre is 10 + 3 / 2 = 11.5 by 20 + 4 / 2 = 22, and z is 30 / 4 = 7.5.
    depot.rect = KVRRect{10, 20, 3, 4};
    depot.z = 30;
    Train* t = testtrain::testTrainNewL(nullptr, {}, 0, 0);
    t->depot = &depot;
    float p[4], h = 0, v = -1;
    trainPositionAt(p, t, 0);
    EXPECT_FLOAT_EQ(p[0], 11.5f);
    EXPECT_FLOAT_EQ(p[1], 22.0f);
    EXPECT_FLOAT_EQ(p[2], 7.5f);
    trainPointAt(p, t, 0);
    EXPECT_FLOAT_EQ(p[3], 1.0f);
    EXPECT_FALSE(trainHeightAt(t, 0, &h));
    EXPECT_FLOAT_EQ(h, 7.5f);
    EXPECT_EQ(trainPoseAt(t, 0, p, &v), 0xFFFFFFFFu);
    // The depot was set through this field alone, without giving the train a row, so it is cleared
    // the same way before the train is disposed.
    t->depot = nullptr;
    dispose(&t->disposable);
}
