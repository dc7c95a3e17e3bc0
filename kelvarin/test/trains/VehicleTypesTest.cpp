// The rail vehicle type and temperament tables, the vehicle type map of old
// files, and the temperament's detour term.
#include <gtest/gtest.h>

#include <string.h>

#include "CaptureSupport.h"
#include "vehicles/Train.h"

namespace {

// Looks up the row of a type. A missing row is reported but does not stop the test, so the null
// comes back to the caller.
const RailVehicleTypeInfo* rvt(RailVehicleType t) {
    const RailVehicleTypeInfo* a = zefAttr_RailVehicleType(t);
    EXPECT_NE(a, nullptr) << t;
    return a;
}

}  // namespace

TEST(VehicleTypes, SpotRowsOfEnginesAndWagons) {
    struct Case {
        RailVehicleType type;
        const char* title;
        const Model* model;
        uint32_t length, tare;
        // Wagons have a top speed of 0. A safe speed of -1 means the wagon sets no limit of its
        // own, so a train of them keeps its engine's; the wooden ones do limit it, to 35.
        int32_t top, safe;
        uint32_t engineClass, motor, fuel, consumption, traction, cargoMask, capacity, flags;
        // The build cost, in the one column for each resource that the rows below use; it is
        // spread over the 16 amounts before comparing.
        uint32_t metal, glass, semis, plastics, lumber;
    } cases[] = {
        {RVT_MAMUT, "Mamut", &models.trains.mamut, 0x40000, 120000, 30, 50, 0, RVT_COMBUSTION, 9, 8, 400,
         RES_FOOD | RES_FUEL | RES_GOODS, 16000, 0, 120000, 250, 0, 0, 0},
        {RVT_TRUKE, "Truketog", &models.trains.truke, 0x40000, 250000, 110, 115, 2, RVT_COMBUSTION, 12, 2, 260, 0, 0, 1,
         250000, 0, 0, 0, 0},
        {RVT_DRAUGR, "Draugr", &models.trains.draugr, 0x55555, 115000, 60, 80, 4, RVT_COMBUSTION, 7, 4, 46, 0, 0, 1, 100000,
         150, 300, 15000, 0},
        {RVT_HERMES, "Hermes", &models.trains.hermes, 0x40000, 160000, 35, 60, 5, RVT_ELECTRIC, 0, 4000000, 615, 0, 0, 0,
         160000, 250, 300, 0, 0},
        {RVT_CORNELIUS, "Cornelius", &models.trains.cornelius, 0x26666, 40000, 55, 75, 1, RVT_ELECTRIC, 0, 1000000, 75, 0, 0,
         0, 30000, 250, 150, 10000, 0},
        {RVT_FLATCAR, "Flatcar", &models.trains.flatCar, 0x40000, 30000, 0, -1, 6, RVT_NO_MOTOR, 0, 0, 0,
         RES_METAL | RES_LOGS | RES_LUMBER, 50000, 0, 30000, 0, 0, 0, 0},
        {RVT_REEFER_SMALL, "Small Reefer", &models.trains.refrigeratedCarSmall, 0x26666, 12000, 0, -1, 6, RVT_NO_MOTOR, 0, 0,
         0, RES_PRODUCE | RES_FOOD, 15000, 0, 12000, 0, 0, 0, 0},
        {RVT_BOXCAR_TINY, "Tiny Boxcar", &models.trains.boxcarTiny, 0x13333, 6000, 0, -1, 6, RVT_NO_MOTOR, 0, 0, 0,
         RES_GLASS | RES_SEMICONDUCTORS | RES_EXPLOSIVES | RES_GOODS, 7000, 0, 6000, 0, 0, 0, 0},
        {RVT_REEFER_COMPOSITE, "Composite Reefer", &models.trains.reeferComposite, 0x40000, 9000, 0, -1, 6, RVT_NO_MOTOR, 0,
         0, 0, RES_PRODUCE | RES_FOOD, 45000, 1, 4000, 0, 0, 5000, 0},
        {RVT_FLATCAR_WOODEN, "Wooden Flatcar", &models.trains.flatCarWooden, 0x40000, 35000, 0, 35, 6, RVT_NO_MOTOR, 0, 0, 0,
         RES_METAL | RES_LOGS | RES_LUMBER, 50000, 1, 10000, 0, 0, 0, 25000},
        {RVT_REEFER_WOODEN, "Wooden Reefer", &models.trains.reeferWooden, 0x40000, 37000, 0, 35, 6, RVT_NO_MOTOR, 0, 0, 0,
         RES_PRODUCE | RES_FOOD, 45000, 1, 12000, 0, 0, 0, 25000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const RailVehicleTypeInfo* a = rvt(c.type);
        // Ends the test on a missing row, since the checks below read through the pointer.
        ASSERT_NE(a, nullptr);
        EXPECT_STREQ(a->title, c.title);
        EXPECT_EQ(a->model, c.model);
        EXPECT_EQ(a->length, c.length);
        EXPECT_EQ(a->tare, c.tare);
        EXPECT_EQ(a->topSpeed, c.top);
        EXPECT_EQ(a->safeSpeed, c.safe);
        EXPECT_EQ(a->engineClass, c.engineClass);
        EXPECT_EQ(a->motor, c.motor);
        EXPECT_EQ(a->fuel, c.fuel);
        EXPECT_EQ(a->consumption, c.consumption);
        EXPECT_EQ(a->traction, c.traction);
        EXPECT_EQ(a->cargoMask, c.cargoMask);
        EXPECT_EQ(a->capacity, c.capacity);
        EXPECT_EQ(a->flags, c.flags);
        // Starts as all zeros and is compared in full, so a cost in a resource the case does not
        // list fails too.
        uint32_t want[16] = {};
        want[1] = c.metal;
        want[3] = c.glass;
        want[10] = c.semis;
        want[15] = c.plastics;
        want[5] = c.lumber;
        for (int r = 0; r < 16; r++) EXPECT_EQ(a->buildCost.amounts[r], want[r]) << r;
    }
    EXPECT_STREQ(rvt(RVT_MAMUT)->description,
                 "Powerful combustion engine designed for heavy trains and/or uneven terrain. Can carry a support "
                 "resource.");
    EXPECT_STREQ(rvt(RVT_BOXCAR_WOODEN)->description,
                 "Sub-standard carriage suitable for Glass, Semiconductors, Explosives or Goods.");
}

TEST(VehicleTypes, WholeTableShape) {
    // 14 engines (9 combustion, 5 electric) then 22 carriages; every model slot exists.
    uint32_t combustion = 0, electric = 0, wagons = 0;
    // Type numbers start at 1 and run without a gap to 36. A new type has to move this bound, and
    // a new engine also the 15 below and the counts at the end.
    for (int32_t v = 1; v <= 36; v++) {
        const RailVehicleTypeInfo* a = zefAttr_RailVehicleType(v);
        ASSERT_NE(a, nullptr) << v;
        EXPECT_NE(a->model, nullptr) << v;
        // Both sides are truth values, so this checks two things at once: numbers 1 to 14 have a
        // motor, and 15 to 36 have none. The next check ties the wagon class to the same border.
        EXPECT_EQ(a->motor == RVT_NO_MOTOR, v >= 15) << v;
        EXPECT_EQ(a->engineClass == RVT_WAGON_CLASS, v >= 15) << v;
        // A comparison adds 1 or 0, so each row falls into one of the three sums, and 9 + 5 + 22
        // accounts for all 36.
        combustion += a->motor == RVT_COMBUSTION;
        electric += a->motor == RVT_ELECTRIC;
        wagons += a->motor == RVT_NO_MOTOR;
    }
    EXPECT_EQ(combustion, 9u);
    EXPECT_EQ(electric, 5u);
    EXPECT_EQ(wagons, 22u);
}

TEST(VehicleTypes, Reflection) {
    EXPECT_EQ(zefOrd_RailVehicleType("RVT_FLATCAR_SMALL"), 20);
    // An unknown name gives 0, which cannot be mistaken for a type because the numbers begin at 1.
    EXPECT_EQ(zefOrd_RailVehicleType("RVT_NOTHING"), 0);
    // Numbers just outside the range, 0 and 37, give a fixed text here and a null row below, so
    // only the row lookup needs a null check.
    EXPECT_STREQ(zefStr_RailVehicleType(0), "Invalid RailVehicleType");
    EXPECT_STREQ(zefStr_RailVehicleType(37), "Invalid RailVehicleType");
    EXPECT_STREQ(zefStr_RailVehicleType(36), "RVT_REEFER_WOODEN");
    EXPECT_EQ(zefAttr_RailVehicleType(0), nullptr);
    EXPECT_EQ(zefAttr_RailVehicleType(37), nullptr);
    // Temperaments report an unknown value as -1 instead of 0. The value 4 is the last one
    // accepted, and 5 is the first refused.
    EXPECT_EQ(zefIndex_TrainTemperament(5), -1);
    EXPECT_EQ(zefIndex_TrainTemperament(4), 4);
    EXPECT_STREQ(zefStr_TrainTemperament(7), "Invalid TrainTemperament");
    EXPECT_EQ(zefAttr_TrainTemperament(5), nullptr);
}

TEST(Temperaments, RowsAndDetourTerm) {
    struct Case {
        TrainTemperament t;
        const char *letter, *label;
        // The allowance at no waiting, and the most that waiting can add to it.
        uint16_t base, cap;
        uint8_t growth;
        const char* sentence;
    } cases[] = {
        {TEMPERAMENT_VOLATILE, "V", "Volatile", 65535, 0, 0, "take any alternative path immediately"},
        {TEMPERAMENT_IMPATIENT, "I", "Impatient", 8, 65535, 64, "be quick to consider significant detours"},
        {TEMPERAMENT_BALANCED, "B", "Balanced", 8, 30, 8, "consider moderate detours after some time"},
        {TEMPERAMENT_RIGID, "R", "Rigid", 8, 0, 0, "never take significant detours"},
        {TEMPERAMENT_UNYIELDING, "U", "Unyielding", 0, 0, 0, "reject anything but the shortest path"},
    };
    for (const Case& c : cases) {
        const ZefEnumValue_TrainTemperament* a = zefAttr_TrainTemperament(c.t);
        ASSERT_NE(a, nullptr);
        EXPECT_STREQ(a->letter, c.letter);
        EXPECT_STREQ(a->label, c.label);
        EXPECT_EQ(a->baseAllowance, c.base);
        EXPECT_EQ(a->growthCap, c.cap);
        EXPECT_EQ(a->growthPerWait, c.growth);
        EXPECT_STREQ(a->sentence, c.sentence);
    }
    struct Term {
        TrainTemperament t;
        // How long the train has waited, as a count. It only matters for a temperament with
        // growth: Rigid has the same term after 500 waits as Balanced has at 0.
        uint16_t waits;
        uint64_t term;
    } terms[] = {
        {TEMPERAMENT_BALANCED, 0, 8388608u},
        {TEMPERAMENT_BALANCED, 100, 39845888u},
        {TEMPERAMENT_VOLATILE, 0, 4293918720u},  // the cap, 0xFFF00000
        {TEMPERAMENT_UNYIELDING, 500, 0u},
        {TEMPERAMENT_RIGID, 500, 8388608u},
    };
    // The term is the allowance times 2^20. Balanced starts at 8 x 1048576 = 8388608; after 100
    // waits the growth has reached its cap of 30, giving 38 x 1048576 = 39845888. Volatile's 65535
    // would go far beyond 32 bits and is held at 4095 x 1048576.
    for (const Term& c : terms) EXPECT_EQ(trainTemperamentTerm(c.t, c.waits), c.term) << c.t << " " << c.waits;
}

TEST(VehicleTypeMap, BuiltInMapOfOldFiles) {
    LHMap map;
    // Keys are 64-bit numbers and values are strings: the map leads from a stored number to a
    // type's name, not directly to its present number.
    lhMapInit(&map, 16, &LH_MAP_KEY_64, &LH_MAP_VAL_STR);
    vehicleTypeMapBuiltIn(&map);
    struct Case {
        // The number as an old file holds it. In these rows engines count from 1 and wagons from
        // 4097, unlike today's single run of 1 to 36.
        uint32_t stored;
        RailVehicleType now;
    } cases[] = {{1, RVT_MAMUT}, {2, RVT_SKUGG}, {3, RVT_HERMES}, {4097, RVT_FLATCAR},
                 {4101, RVT_BOXCAR_SMALL}, {4103, RVT_REEFER_SMALL}};
    // Translation takes two steps, stored number to name and name to present type, so renumbering
    // the types does not disturb old files as long as the names stay.
    for (const Case& c : cases) EXPECT_EQ(vehicleTypeTranslateL(&map, c.stored), c.now) << c.stored;
    // The first step fails: 10 has no entry, so the message can only give the number.
    EXPECT_EQ(captureThrow([&] { vehicleTypeTranslateL(&map, 10); }).message, "Rail vehicle type 10 not in map");
    // The map takes its key by address, so the variable must have the full 64-bit width of the
    // map's keys.
    uint64_t key = 77;
    lhMapPut(&map, &key, ASlot{const_cast<char*>("RVT_GONE")});
    // Now the second step fails: 77 is found, but its name matches no present type. The message
    // therefore gives the name, and the error is one of format.
    const auto t = captureThrow([&] { vehicleTypeTranslateL(&map, 77); });
    EXPECT_EQ(t.code, EXC_FORMAT);
    EXPECT_EQ(t.message, "Rail vehicle type RVT_GONE does not exist");
    lhMapUninit(&map);
}
