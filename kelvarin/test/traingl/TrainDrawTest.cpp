// Trains drawn by the game's own frame in the drawing mode KVR_TEST_VBO
// names (ctest runs both): a train leaving a depot, the sweat drop of a
// hairpin, the dashes of the reserved route, a turning train and the cargo
// parts of a vehicle's model, each checked by its pixels against a frame
// without it. Drawing leaves what the simulation decides untouched.
#include <algorithm>
#include <array>

#include "TrainGame.h"

using namespace traingl;

namespace {

class TrainDraw : public TrainGame {};

std::array<float, 3> pointAt(const Train* t, uint64_t distance) {
    std::array<float, 3> p{};
    trainPositionAt(p.data(), t, distance);
    return p;
}

}  // namespace

TEST_F(TrainDraw, ATrainLeavingADepotShowsOnlyTheVehiclesOnTheTrack) {
    testdir::DriverBlocks blocks;
    startPaused();
    Train* t = trains.loop;
    look(8.0f, 2.5f, 4);
    t->position = 0;  // every vehicle still inside
    const std::vector<uint8_t> none = shot(0);
    // The third vehicle's front and centre are on the path, its rear is not.
    t->position = centreBehind(t, 2) + 0x20000;
    const std::vector<uint8_t> leaving = shot(0);
    save("train-leaving");
    for (uint32_t i = 0; i < 3; i++) {
        const std::array<float, 3> c = pointAt(t, t->position - centreBehind(t, i));
        const int changed = differing(none, leaving, c.data(), 6);
        if (i < 2)
            EXPECT_GT(changed, 40) << "vehicle " << i;
        else
            EXPECT_EQ(changed, 0) << "vehicle " << i;
    }
    // Once wholly out all four show.
    t->position = 0x280000;
    const std::vector<uint8_t> out = shot(0);
    for (uint32_t i = 0; i < 4; i++) {
        const std::array<float, 3> c = pointAt(t, t->position - centreBehind(t, i));
        EXPECT_GT(differing(none, out, c.data(), 6), 40) << "vehicle " << i;
    }
}

// Entering the Train Core along the lane: the train belongs to the core as
// soon as its head passes its path's end inside the gate, but every vehicle
// whose front has not yet reached that end still shows on the track.
TEST_F(TrainDraw, ATrainEnteringADepotShowsTheVehiclesStillOnTheTrack) {
    testdir::DriverBlocks blocks;
    startPaused();
    Train* t = trains.loop;
    dispose(&t->path->disposable);
    const int16_t lane = worldfixture::CORE_Y + 1;
    t->path = kvrPathNewL0(LOC, &scene.map.paths, t, 11);
    for (int16_t x = LOOP_X0 + 1; x <= worldfixture::CORE_X + 1; x++) {
        const KVRPathNode n{x, lane, kvrPathNodeHeight(&scene.map, x, lane, 2), 0, 2, 0};
        kvrPathAppend(t->path, &n);
    }
    const uint64_t end = kvrPathLength(t->path);
    look(12.0f, lane + 0.5f, 4);
    t->position = 0;  // every vehicle still behind the path's start
    const std::vector<uint8_t> none = shot(0);
    // The head just in, where the whole train vanished once: the vehicles
    // out on the lane, clear of the core's walls, must show.
    t->position = end + 0x10000;
    std::vector<std::array<float, 3>> out;
    for (uint32_t i = 1; i < 4; i++) {
        const std::array<float, 3> c = pointAt(t, t->position - centreBehind(t, i));
        if (c[0] < worldfixture::CORE_X - 0.25f) out.push_back(c);
    }
    ASSERT_GE(out.size(), 2u);
    trainSetDepot(t, scene.trainCore);
    ASSERT_EQ(t->status, (uint32_t)TRAIN_STATUS_ENTERING_DEPOT);
    const std::vector<uint8_t> entering = shot(0);
    save("train-entering");
    for (const std::array<float, 3>& c : out) EXPECT_GT(differing(none, entering, c.data(), 6), 40) << c[0];
    // Wholly in, without a path, it is gone from the track.
    dispose(&t->path->disposable);
    t->path = nullptr;
    const std::vector<uint8_t> in = shot(0);
    for (const std::array<float, 3>& c : out) EXPECT_EQ(differing(none, in, c.data(), 6), 0) << c[0];
}

TEST_F(TrainDraw, TheSweatDropShowsAtTheHairpinCapOnlyWhenNearEnough) {
    testdir::DriverBlocks blocks;
    startPaused();
    Train* t = trains.loop;
    t->traction.noHairpin = 0;
    t->state = TRAIN_STATE_MOVING;
    const std::array<float, 3> head = pointAt(t, t->position - centreBehind(t, 0));
    struct {
        double zoom;
        bool shown;
    } cases[] = {{8, true}, {6, true}, {9, false}};
    for (auto& c : cases) {
        look(head[0], head[1], c.zoom);
        t->speed = 17475;
        const std::vector<uint8_t> below = shot(0);
        t->speed = 17476;
        const std::vector<uint8_t> at = shot(0);
        if (c.zoom == 8) save("train-sweat-drop");
        // Anywhere over the vehicle's upper half and to its side.
        const float above[3] = {head[0], head[1], head[2] + 0.3f};
        const int changed = differing(below, at, above, 40, 8);
        if (c.shown)
            EXPECT_GT(changed, 12) << "zoom " << c.zoom;
        else
            EXPECT_EQ(changed, 0) << "zoom " << c.zoom;
    }
    // Braking at that speed, or with no hairpin under it, shows none.
    look(head[0], head[1], 6);
    t->speed = 17475;
    const std::vector<uint8_t> plain = shot(0);
    t->speed = 17476;
    const float above[3] = {head[0], head[1], head[2] + 0.3f};
    t->state = TRAIN_STATE_BRAKING;
    EXPECT_EQ(differing(plain, shot(0), above, 40, 8), 0);
    t->state = TRAIN_STATE_MOVING;
    t->traction.noHairpin = 1;
    EXPECT_EQ(differing(plain, shot(0), above, 40, 8), 0);
}

TEST_F(TrainDraw, TheReservedRouteDashesMoveOnePhaseEveryFourTicks) {
    testdir::DriverBlocks blocks;
    startPaused();
    Train* t = trains.loop;
    t->position = 0;  // the route alone: no vehicle over it
    look(9.0f, 2.5f, 2);
    const uint32_t from = t->path->reservedFrom, to = t->path->reservedTo;
    // The route's pixels at a tick: where the frame differs from one
    // without a reservation at the same tick (other things animate too).
    auto dashes = [&](uint64_t tick) {
        const std::vector<uint8_t> with = shot(tick);
        t->path->reservedTo = t->path->reservedFrom = 0;
        const std::vector<uint8_t> without = shot(tick);
        t->path->reservedFrom = from;
        t->path->reservedTo = to;
        std::vector<bool> on(with.size() / 4);
        for (size_t i = 0; i < on.size(); i++)
            for (int c = 0; c < 3; c++) on[i] = on[i] || abs(with[i * 4 + c] - without[i * 4 + c]) > 4;
        return on;
    };
    const std::vector<bool> first = dashes(0);
    shot(0);
    save("train-route");
    const size_t drawn = (size_t)std::count(first.begin(), first.end(), true);
    EXPECT_GT(drawn, 60u);
    struct {
        uint64_t tick;
        bool same;
    } cases[] = {{1, true}, {3, true}, {4, false}, {8, false}, {28, false}, {32, true}, {35, true}, {36, false}};
    for (auto& c : cases) {
        const std::vector<bool> now = dashes(c.tick);
        size_t moved = 0;
        for (size_t i = 0; i < now.size(); i++) moved += now[i] != first[i];
        if (c.same)
            EXPECT_EQ(moved, 0u) << "tick " << c.tick;
        else
            EXPECT_GT(moved, drawn / 8) << "tick " << c.tick;
    }
}

TEST_F(TrainDraw, ATurningTrainMovesItsVehiclesOneByOne) {
    testdir::DriverBlocks blocks;
    startPaused();
    Train* t = trains.loop;
    t->state = TRAIN_STATE_TURNING;
    look(8.5f, 2.5f, 4);
    const uint32_t n = trainVehicleCount(t);
    // Vehicle k's new place is where vehicle n - 1 - k stood before.
    std::vector<std::array<float, 3>> places;
    for (uint32_t i = 0; i < n; i++) places.push_back(pointAt(t, t->position - centreBehind(t, i)));
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t k = 0; k <= n; k++) {
        t->vehicleCursor = (uint16_t)k;
        t->transferPhase = 0;
        frames.push_back(shot(0));
    }
    save("train-turned");
    for (uint32_t k = 0; k < n; k++)
        for (uint32_t i = 0; i < n; i++) {
            const bool moved = i == k || i == n - 1 - k;
            const int changed = differing(frames[k], frames[k + 1], places[i].data(), 5);
            if (moved)
                EXPECT_GT(changed, 10) << "cursor " << k << " place " << i;
            else
                EXPECT_EQ(changed, 0) << "cursor " << k << " place " << i;
        }
    // Half way through its turn the vehicle is off both places, in the air between them.
    t->vehicleCursor = 0;
    t->transferPhase = 15;
    const std::vector<uint8_t> half = shot(0);
    save("train-turning");
    std::array<float, 3> between{};
    for (int c = 0; c < 3; c++) between[c] = (places[0][c] + places[n - 1][c]) * 0.5f;
    between[2] += 0.25f;
    EXPECT_GT(differing(frames[0], half, between.data(), 8), 10);
    EXPECT_NE(memcmp(half.data(), frames[1].data(), half.size()), 0);
}

TEST_F(TrainDraw, AVehicleShowsOnlyThePartsOfItsCargo) {
    testdir::DriverBlocks blocks;
    startPaused();
    Train* t = trains.loop;
    const std::array<float, 3> head = pointAt(t, t->position - centreBehind(t, 0));
    look(head[0], head[1], 1.5);
    auto shotWith = [&](uint32_t cargo) {
        trainVehicleAt(t, 0)->cargo = cargo;
        return shot(0);
    };
    const std::vector<uint8_t> empty = shotWith(0), food = shotWith(RES_FOOD);
    save("train-food");
    const std::vector<uint8_t> fuel = shotWith(RES_FUEL), goods = shotWith(RES_GOODS);
    // Each cargo changes the picture, and no two cargoes look alike.
    EXPECT_GT(differing(empty, food, head.data(), 60), 100);
    EXPECT_GT(differing(empty, fuel, head.data(), 60), 100);
    EXPECT_GT(differing(empty, goods, head.data(), 60), 100);
    EXPECT_GT(differing(food, fuel, head.data(), 60), 100);
    EXPECT_GT(differing(food, goods, head.data(), 60), 100);
    // Where the fuel or goods parts would show, the food frame keeps what
    // the empty vehicle shows or the food colour: never theirs.
    const GuiPoint c = at(head[0], head[1], head[2]);
    int foodLike = 0, foreign = 0;
    for (int dy = -60; dy <= 60; dy++)
        for (int dx = -60; dx <= 60; dx++) {
            const int px = c.x + dx, py = c.y + dy;
            if (px < 0 || py < 0 || px >= W || py >= H) continue;
            const size_t o = ((size_t)py * W + px) * 4;
            auto near = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
                return abs(a[o] - b[o]) <= 8 && abs(a[o + 1] - b[o + 1]) <= 8 && abs(a[o + 2] - b[o + 2]) <= 8;
            };
            const bool fuelShows = !near(fuel, empty), goodsShows = !near(goods, empty);
            if (!fuelShows && !goodsShows) continue;
            if (near(food, empty) || (!near(food, fuel) && !near(food, goods)))
                foodLike++;
            else
                foreign++;
        }
    EXPECT_GT(foodLike, 100);
    EXPECT_LT(foreign, foodLike / 50 + 3);
}

TEST_F(TrainDraw, DrawingChangesNothingTheSimulationDecides) {
    testdir::DriverBlocks blocks;
    startPaused();
    Train* t = trains.loop;
    t->traction.noHairpin = 0;
    t->speed = 20000;
    look(9.0f, 2.5f, 4);
    const uint64_t ticks = scene.cycle.ticks;
    const uint64_t before = worldfixture::worldDigest(false);
    for (uint64_t tick : {0u, 4u, 15u}) shot(tick);
    t->state = TRAIN_STATE_TURNING;
    t->transferPhase = 12;
    shot(5);
    t->state = TRAIN_STATE_MOVING;
    t->transferPhase = 0;
    scene.cycle.ticks = ticks;
    EXPECT_EQ(worldfixture::worldDigest(false), before);
}
