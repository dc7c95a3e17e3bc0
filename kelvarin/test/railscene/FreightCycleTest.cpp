// One cycle of freight, played through the game's own frame: the shared
// world saved to a file and loaded through the scene load, its two trains
// built, ordered and started by commands, 36,000 ticks run without frame
// pacing (every 600th frame and the last drawn). Ore reaches the Steel Mill,
// Goods the town, both trains come round again and again, none stays
// blocked, pathless or without energy for long, no reservation goes wrong,
// and the last picture shows both trains where they stand.
#include <string>

#include "CaptureSupport.h"
#include "RailFixture.h"
#include "SceneDraw.h"

using namespace railtest;
using namespace scenedraw;

namespace {

class FreightCycle : public RailGame {
protected:
    static void SetUpTestSuite() { loadModels(); }
    static void TearDownTestSuite() { unloadModels(); }
};

constexpr int CYCLE_TICKS = 36000, DRAW_EVERY = 600, STUCK_LIMIT = 600;

KVRTrainStation* stationAt(int32_t x, int32_t y) {
    return reinterpret_cast<KVRTrainStation*>(scene.map.structureGrid[y][x]);
}

// Per train: the longest run of ticks it spent blocked, without a path or
// without energy, and how often its orders came round to the first again.
struct Watch {
    uint32_t run = 0, worst = 0, trips = 0, lastIndex = 0;
    void see(const Train* t) {
        const bool stuck = t->status == TRAIN_STATUS_BLOCKED || t->status == TRAIN_STATUS_NO_PATH ||
                           t->status == TRAIN_STATUS_NO_ENERGY;
        run = stuck ? run + 1 : 0;
        worst = run > worst ? run : worst;
        if (t->orderIndex == 0 && lastIndex + 1 == t->orders.count && t->orders.count > 1) trips++;
        lastIndex = t->orderIndex;
    }
};

// The middle of a train's body in the world.
V3 middleOf(const Train* t) {
    float p[3];
    trainPositionAt(p, t, t->position - t->bodyLength / 2);
    return V3{p[0], p[1], p[2]};
}

}  // namespace

TEST_F(FreightCycle, OneCycleOfFreightIsDelivered) {
    testdir::DriverBlocks blocks;
    startRail();
    sceneSaveFileL("freight");
    ASSERT_TRUE(sceneLoadFile("freight", "Failed to read freight save\n"));
    // The loaded world's stations; the fixed supply, which no save keeps, again.
    worldfixture::World& w = world;
    w.mineStation = stationAt(worldfixture::MINE_STATION_X, worldfixture::MINE_STATION_Y);
    w.millStation = stationAt(worldfixture::MILL_STATION_X, worldfixture::MILL_STATION_Y);
    w.townStation = stationAt(worldfixture::TOWN_STATION_X, worldfixture::TOWN_STATION_Y);
    ASSERT_TRUE(w.mineStation && w.millStation && w.townStation);
    worldfixture::worldAddSupply(&w);
    const worldfixture::WorldTrains trains = worldfixture::worldBuildTrains(&w);
    Train* const all[2] = {trains.loop, trains.shunter};
    scene.camera.view.target.value = V3{17, 15, worldfixture::LAND * 0.25f};
    scene.camera.view.zoom.value = 22;
    Watch watch[2];
    testing::internal::CaptureStderr();
    for (int tick = 1; tick <= CYCLE_TICKS; tick++) {
        if (tick % DRAW_EVERY == 0)
            present();
        else
            sceneTick();
        for (int i = 0; i < 2; i++) watch[i].see(all[i]);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Incorrect reservation"), std::string::npos) << err;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    save("freight-cycle");

    EXPECT_GE(trains.loop->delivered, 200000u) << "Ore at the Steel Mill";
    EXPECT_GE(trains.shunter->delivered, 50000u) << "Goods in the town";
    for (int i = 0; i < 2; i++) {
        EXPECT_GE(watch[i].trips, 3u) << "train " << all[i]->id;
        EXPECT_LE(watch[i].worst, (uint32_t)STUCK_LIMIT) << "train " << all[i]->id;
    }

    // Where each train stands the picture differs from the bare ground the
    // same frame shows once the trains are gone.
    const std::vector<uint8_t> withTrains = painted;
    V3 places[2];
    for (int i = 0; i < 2; i++) {
        ASSERT_NE(all[i]->path, nullptr) << "train " << all[i]->id << " is out on the map";
        places[i] = middleOf(all[i]);
    }
    for (Train* t : all) dispose(&t->disposable);
    scene.ss.paused = 0;
    present();
    for (int i = 0; i < 2; i++) {
        const GuiPoint p = at(places[i].x, places[i].y, places[i].z);
        int differing = 0;
        for (int dy = -4; dy <= 4; dy++)
            for (int dx = -4; dx <= 4; dx++) {
                const int x = p.x + dx, y = p.y + dy;
                if (x < 0 || y < 0 || x >= W || y >= H) continue;
                const size_t o = ((size_t)y * W + x) * 4;
                int d = 0;
                for (int c = 0; c < 3; c++) d += abs((int)withTrains[o + c] - (int)painted[o + c]);
                differing += d > 60;
            }
        EXPECT_GE(differing, 8) << "train " << i << " at " << p.x << ", " << p.y;
    }
}
