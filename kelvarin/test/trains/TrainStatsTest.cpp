// Figures of a consist recomputed from its vehicles: gears, speeds, lengths,
// masses, and the limits of adding and moving vehicles.
#include <gtest/gtest.h>

#include <vector>

#include "TestTrain.h"
#include "vehicles/Train.h"

namespace {

// A train standing in no depot with exactly the vehicles given.
struct Consist {
    // The consist owns the train and its destructor disposes it, so gears and vehicles taken from
    // it are only used while the consist lives.
    Train* t;
    explicit Consist(std::initializer_list<RailVehicleType> types) {
        t = testtrain::testTrainNewL(nullptr, {}, 0, 0);
        // Emptied before the adding starts, so the figures and the vehicle limit depend on the
        // listed types alone.
        pListClear(&t->vehicles);
        for (RailVehicleType v : types) EXPECT_EQ(trainAddVehicle(t, v), 1);
        trainUpdateStats(t);
    }
    ~Consist() { dispose(&t->disposable); }
    std::vector<uint32_t> gearSpeeds() const {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < trainGearCount(t); i++) out.push_back(trainGearAt(t, i)->speed);
        return out;
    }
    std::vector<uint32_t> types() const {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < trainVehicleCount(t); i++) out.push_back(trainVehicleAt(t, i)->type);
        return out;
    }
};

}  // namespace

// The conversion rounds down. One m/s is about 1165.084 units, so 35 m/s comes to 40777.95 and
// 40777 is expected, not 40778.
TEST(TrainStats, SpeedUnits) {
    EXPECT_EQ(trainSpeedUnits(25), 29127u);
    EXPECT_EQ(trainSpeedUnits(110), 128159u);
    EXPECT_EQ(trainSpeedUnits(50), 58254u);
    EXPECT_EQ(trainSpeedUnits(35), 40777u);
}

TEST(TrainStats, GearsOfTwoEngines) {
    // 110 m/s geared down by 4 gives 32040; by 16 it would be 8010, below the
    // slower engine's 16311 (14 m/s), which ends that engine's series.
    Consist c({RVT_TRUKE, RVT_SKUGG});
    // Gears are sorted from slowest to fastest, which the indexes 0, 1 and 2 below rely on. 128159
    // / 4 is 32039.75, so the geared speed of 32040 is not simply cut down.
    EXPECT_EQ(c.gearSpeeds(), (std::vector<uint32_t>{16311, 32040, 128159}));
    const TrainGear* slow = trainGearAt(c.t, 0);
    const TrainGear* mid = trainGearAt(c.t, 1);
    const TrainGear* fast = trainGearAt(c.t, 2);
    // Truketog (260 kN, explosives) at ratio 4, 4, 1; the Skugg (1366 kN, fuel)
    // only at its own speed, idling at half its consumption above it.
    EXPECT_EQ(slow->traction, 4u * 260 + 1366);
    // The same traction split by fuel, indexed by resource number: 1040 on 12 and 1366 on 9 add up
    // to the 2406 of the whole gear.
    EXPECT_EQ(slow->fuelTraction[12], 4u * 260);
    EXPECT_EQ(slow->fuelTraction[9], 1366u);
    EXPECT_EQ(mid->traction, 4u * 260);
    EXPECT_EQ(fast->traction, 260u);
    EXPECT_EQ(mid->fuelConsumption[9], 2u);
    EXPECT_EQ(slow->fuelConsumption[9], 4u);
    EXPECT_EQ(fast->fuelConsumption[12], 2u);
    EXPECT_EQ(c.t->fuelMask, (1u << 9) | (1u << 12));
    // The need is the full consumption of 4 from the Skugg's own gear, not the idling 2 of the
    // faster ones.
    EXPECT_EQ(c.t->fuelNeed[9], 4u);
    // This is the engine's own top speed in m/s, not cut to the consist's safe speed of 30.
    EXPECT_EQ(c.t->fuelTopSpeed[12], 110u);
    // Traction here and by class is ungeared: the Truketog counts once with 260, not with the 1040
    // it pulls at ratio 4.
    EXPECT_EQ(c.t->combustionTraction, 260u + 1366);
    EXPECT_EQ(c.t->tractionByClass[0], 1366u);
    EXPECT_EQ(c.t->tractionByClass[2], 260u);
    // Top speed is capped by the safe speed of the slowest vehicle (Skugg 30).
    EXPECT_EQ(c.t->topSpeed, 30u);
    EXPECT_EQ(c.t->safeSpeed, 30u);
    EXPECT_EQ(c.t->speedLimit, trainSpeedUnits(30));
    // Each class takes the lower of its engine's top speed and the safe speed: 110 is cut to 30
    // for the Truketog, while the Skugg's 14 is below the cap and stays.
    EXPECT_EQ(c.t->topSpeedByClass[2], trainSpeedUnits(30));
    EXPECT_EQ(c.t->topSpeedByClass[0], trainSpeedUnits(14));
}

TEST(TrainStats, SafeSpeedLengthAndMass) {
    struct Case {
        const char* what;
        std::initializer_list<RailVehicleType> types;
        // A vehicle takes 0x80000 of length, twice the 0x40000 in its type row, with 0x10000
        // between neighbours, so three vehicles have two gaps. The full mass adds each capacity to
        // the tare: a wooden flatcar gives 35000 + 50000 = 85000.
        uint32_t safe, topSpeed, length, tare, full;
        size_t gears;
    } cases[] = {
        {"wagons only", {RVT_FLATCAR, RVT_HOPPER}, 0, 0, 2 * 0x80000 + 0x10000, 60000, 160000, 0},
        {"no vehicles", {}, 0, 0, 0, 0, 0, 0},
        {"Mamut and two wooden flatcars", {RVT_MAMUT, RVT_FLATCAR_WOODEN, RVT_FLATCAR_WOODEN}, 35, 30,
         3 * 0x80000 + 2 * 0x10000, 190000, 120000 + 16000 + 2 * 85000, 1},
        {"Mamut and two flatcars", {RVT_MAMUT, RVT_FLATCAR, RVT_FLATCAR}, 50, 30, 3 * 0x80000 + 2 * 0x10000,
         180000, 136000 + 2 * 80000, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Consist c(k.types);
        EXPECT_EQ(c.t->safeSpeed, k.safe);
        // Wagons alone set no safe speed, so both it and the limit are 0 there.
        EXPECT_EQ(c.t->speedLimit, k.safe ? trainSpeedUnits(k.safe) : 0u);
        EXPECT_EQ(c.t->topSpeed, k.topSpeed);
        EXPECT_EQ(c.t->fullLength, k.length);
        EXPECT_EQ(c.t->bodyLength, k.length);
        EXPECT_EQ(c.t->tareMass, k.tare);
        EXPECT_EQ(c.t->mass, k.tare);
        EXPECT_EQ(c.t->fullMass, k.full);
        EXPECT_EQ(trainGearCount(c.t), k.gears);
    }
}

TEST(TrainStats, CargoCountsInTheMass) {
    Consist c({RVT_MAMUT, RVT_TANKER});
    trainVehicleAt(c.t, 1)->cargo = RES_FUEL;
    trainVehicleAt(c.t, 1)->amount = 20000;
    // Cargo written straight into a vehicle reaches the train's mass only through this call. The
    // amount is added one for one to the tare.
    trainUpdateStats(c.t);
    EXPECT_EQ(c.t->mass, 120000u + 30000 + 20000);
}

TEST(TrainStats, EnginesGoToTheFront) {
    Consist c({RVT_FLATCAR, RVT_MAMUT, RVT_HOPPER, RVT_HERMES});
    // An engine is inserted at the very front and a wagon at the end, so the engine added last
    // leads: Hermes comes before Mamut.
    EXPECT_EQ(c.types(), (std::vector<uint32_t>{RVT_HERMES, RVT_MAMUT, RVT_FLATCAR, RVT_HOPPER}));
}

TEST(TrainStats, AtMost255Vehicles) {
    Consist a({});
    for (int i = 0; i < 255; i++) ASSERT_EQ(trainAddVehicle(a.t, RVT_FLATCAR_SMALL), 1);
    EXPECT_EQ(trainAddVehicle(a.t, RVT_FLATCAR_SMALL), 0);
    EXPECT_EQ(trainVehicleCount(a.t), 255u);

    // Moving a run that would make 256 is refused and nothing moves.
    Consist full({});
    for (int i = 0; i < 254; i++) trainAddVehicle(full.t, RVT_HOPPER);
    Consist b({RVT_MAMUT, RVT_FLATCAR, RVT_TANKER});
    // With the last argument 1 the move takes the vehicle at the source index and all behind it,
    // here flatcar and tanker: 254 + 2 = 256.
    EXPECT_EQ(trainMoveVehicles(full.t, 0, b.t, 1, 1), 0);
    EXPECT_EQ(trainVehicleCount(full.t), 254u);
    EXPECT_EQ(trainVehicleCount(b.t), 3u);
    // One vehicle still fits.
    EXPECT_EQ(trainMoveVehicles(full.t, 254, b.t, 2, 0), 1);
    EXPECT_EQ(trainVehicleCount(full.t), 255u);
    EXPECT_EQ(trainVehicleAt(full.t, 254)->type, (uint32_t)RVT_TANKER);
    EXPECT_EQ(b.types(), (std::vector<uint32_t>{RVT_MAMUT, RVT_FLATCAR}));
}

TEST(TrainStats, MovesWithinOneTrain) {
    struct Case {
        const char* what;
        // Both indexes count in the train as it stands before the move. In "one backward" the
        // flatcar at 1 goes before the tanker at 4, and so ends up at index 3.
        uint32_t ti, si;
        uint8_t multi;
        std::vector<uint32_t> after;
    } cases[] = {
        {"one forward", 1, 3, 0, {RVT_MAMUT, RVT_BOXCAR, RVT_FLATCAR, RVT_HOPPER, RVT_TANKER}},
        {"one backward", 4, 1, 0, {RVT_MAMUT, RVT_HOPPER, RVT_BOXCAR, RVT_FLATCAR, RVT_TANKER}},
        {"run forward", 1, 3, 1, {RVT_MAMUT, RVT_BOXCAR, RVT_TANKER, RVT_FLATCAR, RVT_HOPPER}},
        {"run not before itself", 3, 1, 1, {RVT_MAMUT, RVT_FLATCAR, RVT_HOPPER, RVT_BOXCAR, RVT_TANKER}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Consist c({RVT_MAMUT, RVT_FLATCAR, RVT_HOPPER, RVT_BOXCAR, RVT_TANKER});
        // A run aimed at a place inside itself still returns 1, although the order stays as it
        // was.
        EXPECT_EQ(trainMoveVehicles(c.t, k.ti, c.t, k.si, k.multi), 1);
        EXPECT_EQ(c.types(), k.after);
    }
}

TEST(TrainStats, RemovingVehicles) {
    Consist c({RVT_MAMUT, RVT_FLATCAR, RVT_HOPPER, RVT_BOXCAR});
    // An index past the end removes nothing.
    trainRemoveVehicles(c.t, 9, 0);
    EXPECT_EQ(trainVehicleCount(c.t), 4u);
    trainRemoveVehicles(c.t, 1, 0);
    EXPECT_EQ(c.types(), (std::vector<uint32_t>{RVT_MAMUT, RVT_HOPPER, RVT_BOXCAR}));
    // With the last argument 1 everything from the index to the end goes, here hopper and boxcar.
    trainRemoveVehicles(c.t, 1, 1);
    EXPECT_EQ(c.types(), (std::vector<uint32_t>{RVT_MAMUT}));
    // Removing refreshes the figures by itself, with no update call here: 120000 tare plus 16000
    // capacity is left.
    EXPECT_EQ(c.t->fullMass, 136000u);
}
