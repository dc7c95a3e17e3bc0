// The speed a train may reach this tick: slope, gears, fuel and electricity,
// the caps of the track under it, and the energy it then burns.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "Map.h"
#include "Paths.h"
#include "Scene.h"
#include "TestTrain.h"
#include "structures/Portal.h"
#include "vehicles/Train.h"

#include "../map/MapSupport.h"

namespace {

constexpr uint8_t GROUND = 20;

KVRPathNode at(int32_t col, int32_t row, uint8_t fromEdge, uint8_t height = GROUND, uint8_t kind = 0) {
    return KVRPathNode{(int16_t)col, (int16_t)row, height, 0, fromEdge, kind};
}

// A flat map whose row 5 is track with the given rail bits, a Train Core
// industry holding the stock given, and the power level.
struct TractionWorld : TestMap {
    KVRIndustry core{};
    TractionWorld(uint32_t railBits = 0, uint8_t level = 255) : TestMap(16, 16, GROUND) {
        clearTiles();
        for (int32_t c = 0; c < 16; c++) map.tiles[5][c] = 0x00200000u | RAIL_X | railBits;
        scene.coreIndustry = &core;
        scene.power.level = level;
        scene.power.demand = 0;
        memset(scene.power.kindDemand, 0, sizeof scene.power.kindDemand);
    }
    ~TractionWorld() {
        scene.coreIndustry = nullptr;
        scene.power.level = 0;
    }
    // A train of these vehicles on nodes, its head at position, moving at speed.
    Train* train(std::initializer_list<RailVehicleType> types, const std::vector<KVRPathNode>& nodes,
                 uint64_t position, uint32_t speed) {
        Train* t = testtrain::testTrainNewL(&map.paths, nodes, position, 0);
        pListClear(&t->vehicles);
        for (RailVehicleType v : types) trainAddVehicle(t, v);
        t->speed = speed;
        return t;
    }
};

std::vector<KVRPathNode> eastward(int32_t a, int32_t b, uint8_t height = GROUND, uint8_t kind = 0) {
    std::vector<KVRPathNode> out;
    for (int32_t c = a; c <= b; c++) out.push_back(at(c, 5, 2, height, kind));
    return out;
}

}  // namespace

TEST(Traction, OneHeightStepOverOneTile) {
    // Without fuel no gear pulls: the answer is baseSpeed less the coasting loss.
    struct Case {
        const char* what;
        uint8_t tail, head;
        uint32_t target;
    } cases[] = {
        {"uphill", GROUND, GROUND + 1, 10000 - 285 - 128},
        {"downhill", GROUND + 1, GROUND, 10000 + 285 - 128},
        {"flat", GROUND, GROUND, 10000 - 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TractionWorld w;
        std::vector<KVRPathNode> nodes = {at(4, 5, 2, c.tail), at(5, 5, 2, c.head), at(6, 5, 2, c.head)};
        Train* t = w.train({RVT_MAMUT}, nodes, 0x100000, 10000);
        t->bodyLength = 0x100000;
        trainTraction(t);
        EXPECT_EQ(t->traction.speedTarget, c.target);
        EXPECT_EQ(t->traction.anyFuel, 0);
        dispose(&t->disposable);
    }
}

TEST(Traction, SpeedCapsOfTheTrackUnderTheTrain) {
    // A Mamut's safe 50 m/s is 58254 units; far faster, it is held to the cap.
    struct Case {
        const char* what;
        uint32_t railBits;
        std::vector<KVRPathNode> nodes;
        uint64_t position;
        uint32_t target;
        uint8_t noHairpin, highSpeed;
    } cases[] = {
        {"plain track", 0, eastward(2, 6), 3 * 0x100000, 46603, 1, 0},
        {"high-speed track", RAIL_HIGH_SPEED, eastward(2, 6), 3 * 0x100000, 58254, 1, 1},
        // Entering through side 2, then 1, then 0: the first and the third point opposite ways.
        {"hairpin", RAIL_HIGH_SPEED, {at(4, 5, 0), at(5, 5, 1), at(6, 5, 2)}, 2 * 741455, 17476, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TractionWorld w(c.railBits);
        Train* t = w.train({RVT_MAMUT}, c.nodes, c.position, 90000);
        EXPECT_EQ(t->speedLimit, 58254u);
        t->bodyLength = 3 * 0x100000;
        trainTraction(t);
        EXPECT_EQ(t->traction.speedTarget, c.target);
        EXPECT_EQ(t->traction.noHairpin, c.noHairpin);
        EXPECT_EQ(t->traction.highSpeed, c.highSpeed);
        dispose(&t->disposable);
    }
}

TEST(Traction, FuelInTheCoreOrOnlyInTheTrain) {
    struct Case {
        const char* what;
        int32_t coreFuel;
        uint16_t carried;
        uint8_t available, any;
    } cases[] = {
        {"core holds the need", 8, 0, 1, 1},
        {"only the wagons hold it", 0, 5000, 1, 0},
        {"core and wagons together", 3, 5, 1, 0},
        {"nowhere", 3, 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TractionWorld w;
        w.core.stock.amount[9] = c.coreFuel;
        Train* t = w.train({RVT_MAMUT, RVT_TANKER}, eastward(2, 6), 3 * 0x100000, 0);
        trainVehicleAt(t, 1)->cargo = RES_FUEL;
        trainVehicleAt(t, 1)->amount = c.carried;
        trainUpdateStats(t);
        trainTraction(t);
        EXPECT_EQ(t->traction.fuelAvailable[9], c.available);
        EXPECT_EQ(t->traction.anyFuel, c.any);
        if (c.available) {
            // Pulling from a standstill beats the coasting answer, and below the
            // stored top speed the gear's own consumption is drawn.
            EXPECT_GT(t->traction.speedTarget, 0u);
            EXPECT_EQ(t->traction.fuelDraw[9], 8u);
        } else {
            EXPECT_EQ(t->traction.speedTarget, 0u);  // never a wrap to the cap
            EXPECT_EQ(t->traction.fuelDraw[9], 0u);
        }
        // Only fuel the core covers is burnt.
        const uint16_t before = trainVehicleAt(t, 1)->amount;
        trainUseEnergy(t);
        EXPECT_EQ(trainVehicleAt(t, 1)->amount, before);
        EXPECT_EQ(t->fuelUsed[9], c.any ? 8u : 0u);
        dispose(&t->disposable);
    }
}

TEST(Traction, ElectricTractionNeedsPowerAndWire) {
    struct Case {
        const char* what;
        uint32_t railBits;
        uint8_t level;
        uint8_t electrified;
    } cases[] = {
        {"electrified and powered", RAIL_ELECTRIFIED, 255, 1},
        {"no power at all", RAIL_ELECTRIFIED, 0, 0},
        {"no wire", 0, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TractionWorld w(c.railBits, c.level);
        Train* t = w.train({RVT_HERMES, RVT_FLATCAR}, eastward(2, 6), 3 * 0x100000, 1000);
        trainTraction(t);
        EXPECT_EQ(t->traction.electrified, c.electrified);
        if (c.electrified) {
            EXPECT_GT(t->traction.speedTarget, 1000u);
            // The stored top speed (35) is compared with units per tick, so at
            // 1000 units the engines draw half their need.
            EXPECT_EQ(t->traction.electricDraw, 2000000u);
        } else {
            EXPECT_EQ(t->traction.speedTarget, 1000u - 128);
            EXPECT_EQ(t->traction.electricDraw, 0u);
        }
        trainUseEnergy(t);
        EXPECT_EQ(scene.power.demand, c.electrified ? 2000000u : 0u);
        EXPECT_EQ(scene.power.kindDemand[TRAIN_POWER_DEMAND_KIND], c.electrified ? 2000000u : 0u);
        EXPECT_EQ(t->electricityUsed, c.electrified ? 2000000u : 0u);
        dispose(&t->disposable);
    }
}

TEST(Traction, ATrainOnOneBridgeTakesItsFlags) {
    struct Case {
        uint8_t electrified, highSpeed;
    } cases[] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (int)c.electrified << (int)c.highSpeed);
        // The track under the bridge says the opposite; only the bridge counts.
        TractionWorld w((c.electrified ? 0u : (uint32_t)RAIL_ELECTRIFIED) | (c.highSpeed ? 0u : (uint32_t)RAIL_HIGH_SPEED));
        KVRPortal p{};
        disposableInitL(LOC, &p.base.disposable, nullptr);
        p.base.flags = (uint8_t)PORTAL_FLAGS_BRIDGE;
        p.p0 = {3, 5};
        p.p1 = {9, 5};
        p.direction = 0;
        p.height = 28;
        p.electrified = c.electrified;
        p.highSpeed = c.highSpeed;
        p.intersects = kvrBridgeIntersects;
        kvrMapAddStructure(&w.map, &p);
        Train* t = w.train({RVT_HERMES}, eastward(4, 8, 28, PATH_NODE_BRIDGE), 3 * 0x100000, 0);
        trainTraction(t);
        EXPECT_EQ(t->traction.highSpeed, c.highSpeed);
        EXPECT_EQ(t->traction.electrified, c.electrified);
        dispose(&t->disposable);
        dispose(&p.base.disposable);
    }
}

TEST(Traction, FuelComesFromTheCoreThenTheWagonsFrontToBack) {
    TractionWorld w;
    Train* t = w.train({RVT_MAMUT, RVT_TANKER, RVT_FLATCAR, RVT_TANKER, RVT_TANKER}, eastward(2, 6),
                       3 * 0x100000, 0);
    const TrainVehicle cargo[] = {{RVT_TANKER, RES_FUEL, 4, 4}, {RVT_FLATCAR, RES_METAL, 9, 9},
                                  {RVT_TANKER, RES_FUEL, 10, 6}, {RVT_TANKER, RES_FUEL, 10, 10}};
    for (int i = 0; i < 4; i++) *trainVehicleAt(t, 1 + i) = cargo[i];
    struct Step {
        int32_t core;
        uint32_t draw;
        int32_t coreAfter;
        uint16_t amounts[4];
    } steps[] = {
        {20, 8, 12, {4, 9, 10, 10}},  // the core alone
        {3, 10, 0, {0, 9, 7, 10}},    // core 3, first tanker 4 (emptied), second gives 3
    };
    for (const Step& s : steps) {
        w.core.stock.amount[9] = s.core;
        t->traction = TrainTraction{};
        t->traction.anyFuel = 1;
        t->traction.fuelAvailable[9] = 1;
        t->traction.fuelDraw[9] = s.draw;
        trainUseEnergy(t);
        EXPECT_EQ(w.core.stock.amount[9], s.coreAfter);
        for (int i = 0; i < 4; i++) EXPECT_EQ(trainVehicleAt(t, 1 + i)->amount, s.amounts[i]) << i;
    }
    const TrainVehicle* emptied = trainVehicleAt(t, 1);
    EXPECT_EQ(emptied->cargo, 0u);
    EXPECT_EQ(emptied->mark, 0u);
    EXPECT_EQ(trainVehicleAt(t, 2)->cargo, (uint32_t)RES_METAL);  // not fuel: untouched
    EXPECT_EQ(t->fuelUsed[9], 18u);
    EXPECT_EQ(scene.ss.combustionUsed, 1);
    scene.ss.combustionUsed = 0;
    dispose(&t->disposable);
}

TEST(Traction, FreshOncePerTickAndZeroWithoutGears) {
    TractionWorld w;
    Train* t = w.train({RVT_FLATCAR}, eastward(2, 6), 3 * 0x100000, 500);
    t->traction.speedTarget = 99;
    trainTractionFresh(t);
    EXPECT_EQ(t->traction.speedTarget, 0u);
    EXPECT_EQ(t->traction.fresh, 1);
    t->traction.speedTarget = 99;
    trainTractionFresh(t);
    EXPECT_EQ(t->traction.speedTarget, 99u);
    dispose(&t->disposable);
}

TEST(Traction, WindowFigures) {
    TractionWorld w;
    Train* t = w.train({RVT_MAMUT, RVT_FLATCAR}, {}, 0, 0);
    // 400 kN over a full mass of 216000 kg gives 1.85 < 2.4525; geared by 4 it climbs.
    EXPECT_DOUBLE_EQ(trainClimbSpeed(t), (double)((34952 + 3) / 4) * 900.0 / (1 << 20));
    EXPECT_DOUBLE_EQ(trainSpareMass(t), 216000.0 - 400.0 * 1000.0 / 2.4525);
    dispose(&t->disposable);
}
