// Trains: the rail vehicle types, the temperaments, the vehicle type map
// that files carry so that stored type numbers survive renumbering, and the
// train record with the queries routing and portals ask of a train's body.
#pragma once

#include <stdint.h>

#include "AssetCatalogues.h"
#include "Audio.h"
#include "Resources.h"
#include "Disposable.h"
#include "Stream.h"
#include "Zef.h"
#include "ds/BitSet.h"
#include "ds/LHMap.h"
#include "ds/PList.h"
#include "structures/Structure.h"

struct KVRPath;
struct KVRPortal;
struct KVRStructure;

// ---- [SECTION] reflected enums ----

// How far a train detours when its shortest route is blocked. Per value:
// the button letter, the label, the base allowance, the growth cap, the
// growth per wait, and the sentence completing "will %s if the path is
// blocked".
ZEF_ENUM typedef enum : int32_t {
    TEMPERAMENT_VOLATILE = 0 ZEF_VALUES("V", "Volatile", 65535, 0, 0, "take any alternative path immediately"),
    TEMPERAMENT_IMPATIENT = 1 ZEF_VALUES("I", "Impatient", 8, 65535, 64, "be quick to consider significant detours"),
    TEMPERAMENT_BALANCED = 2 ZEF_VALUES("B", "Balanced", 8, 30, 8, "consider moderate detours after some time"),
    TEMPERAMENT_RIGID = 3 ZEF_VALUES("R", "Rigid", 8, 0, 0, "never take significant detours"),
    TEMPERAMENT_UNYIELDING = 4 ZEF_VALUES("U", "Unyielding", 0, 0, 0, "reject anything but the shortest path"),
} TrainTemperament;
ZEF_ENUM_INFO(TrainTemperament, const char* letter; const char* label; uint16_t baseAllowance; uint16_t growthCap;
              uint8_t growthPerWait; const char* sentence;);

// The detour a blocked train may take beyond the cheapest route, in cost
// units, after waitCount failed attempts: (min(cap x 16, waits x growth) +
// base x 16) << 16, without wrapping and at most 0xFFF00000 (a Volatile
// train's, about 4095 tiles).
constexpr uint64_t TRAIN_DETOUR_MAX = 0xFFF00000ull;
uint64_t trainTemperamentTerm(int32_t temperament, uint16_t waitCount);

// The build cost of a vehicle type, by resource ordinal (thousandths).
struct RVTCost {
    uint32_t amounts[KVR_RESOURCE_COUNT];
};
// Only these five resources appear in vehicle prices.
constexpr RVTCost rvtCost(uint32_t metal, uint32_t glass, uint32_t semiconductors, uint32_t plastics,
                          uint32_t lumber) {
    RVTCost c{};
    c.amounts[__builtin_ctz(RES_METAL)] = metal;
    c.amounts[__builtin_ctz(RES_GLASS)] = glass;
    c.amounts[__builtin_ctz(RES_SEMICONDUCTORS)] = semiconductors;
    c.amounts[__builtin_ctz(RES_PLASTICS)] = plastics;
    c.amounts[__builtin_ctz(RES_LUMBER)] = lumber;
    return c;
}
// The ordinal of a resource bit.
constexpr uint32_t rvtOrd(uint32_t resource) { return (uint32_t)__builtin_ctz(resource); }

enum : uint32_t {
    RVT_NO_MOTOR = 0,
    RVT_COMBUSTION = 1,
    RVT_ELECTRIC = 2,
    RVT_WAGON_CLASS = 6,   // engineClass of a carriage
    RVT_BLUEPRINT = 1,     // flags: offered only while unlocked
};

// The 36 rail vehicle types. Per value: title, description, build cost,
// flags, model, length (16.16 in eighths of a tile: twice it is the length
// in track units), tare (kg), top speed and safe speed (m/s; safe -1 = no
// limit), engine class (6 = carriage), motor, fuel ordinal, running cost
// (thousandths of fuel per tick, or watts), traction (kN), cargo mask and
// capacity (thousandths).
ZEF_ENUM typedef enum : int32_t {
    RVT_MAMUT = 1 ZEF_VALUES("Mamut",
        "Powerful combustion engine designed for heavy trains and/or uneven terrain. Can carry a support resource.",
        rvtCost(120000, 250, 0, 0, 0), 0, &models.trains.mamut, 0x40000, 120000, 30, 50, 0, RVT_COMBUSTION, rvtOrd(RES_FUEL), 8, 400,
        RES_FOOD | RES_FUEL | RES_GOODS, 16000),
    RVT_SKUGG = 2 ZEF_VALUES("Skugg",
        "Slow combustion engine designed for pulling heavy trains over short distances or steep slopes.",
        rvtCost(100000, 0, 0, 0, 0), 0, &models.trains.skugg, 0x26666, 100000, 14, 30, 0, RVT_COMBUSTION, rvtOrd(RES_FUEL), 4, 1366,
        0, 0),
    RVT_DODO = 3 ZEF_VALUES("Dodo",
        "Heavy, but efficient combustion engine designed for midsized trains on flat railway lines.",
        rvtCost(160000, 150, 0, 0, 0), 0, &models.trains.dodo, 0x55555, 160000, 35, 45, 0, RVT_COMBUSTION, rvtOrd(RES_FUEL), 5, 120,
        0, 0),
    RVT_KOBOLD = 4 ZEF_VALUES("Kobold",
        "Fast low-power combustion engine designed for pulling lightweight trains or co-operation with medium-speed engines.",
        rvtCost(60000, 150, 0, 15000, 0), 0, &models.trains.kobold, 0x40000, 65000, 50, 75, 4, RVT_COMBUSTION, rvtOrd(RES_FUEL), 2, 43,
        0, 0),
    RVT_SPINGARU = 5 ZEF_VALUES("Spingaroo",
        "Super fast combustion engine designed for maximum top speed on high-speed rail.",
        rvtCost(90000, 150, 0, 10000, 0), 0, &models.trains.spingaru, 0x40000, 100000, 70, 80, 4, RVT_COMBUSTION, rvtOrd(RES_FUEL), 10, 210,
        0, 0),
    RVT_TRUKE = 6 ZEF_VALUES("Truketog",
        "Experimental explosion engine.",
        rvtCost(250000, 0, 0, 0, 0), RVT_BLUEPRINT, &models.trains.truke, 0x40000, 250000, 110, 115, 2, RVT_COMBUSTION, rvtOrd(RES_EXPLOSIVES), 2, 260,
        0, 0),
    RVT_GARBODANT = 7 ZEF_VALUES("Garbodant",
        "Steam engine converted to run on biomass.",
        rvtCost(140000, 150, 0, 0, 0), RVT_BLUEPRINT, &models.trains.garbodant, 0x55555, 140000, 30, 50, 3, RVT_COMBUSTION, rvtOrd(RES_WASTE), 14, 90,
        0, 0),
    RVT_JOTUN = 8 ZEF_VALUES("Jotun",
        "Experimental wood gas engine.",
        rvtCost(125000, 250, 0, 0, 0), RVT_BLUEPRINT, &models.trains.jotun, 0x55555, 125000, 35, 55, 0, RVT_COMBUSTION, rvtOrd(RES_LOGS), 7, 75,
        0, 0),
    RVT_DRAUGR = 9 ZEF_VALUES("Draugr",
        "Enzymatic fuel cell engine of incomprehensible construction.",
        rvtCost(100000, 150, 300, 15000, 0), RVT_BLUEPRINT, &models.trains.draugr, 0x55555, 115000, 60, 80, 4, RVT_COMBUSTION, rvtOrd(RES_FOOD), 4, 46,
        0, 0),
    RVT_HERMES = 10 ZEF_VALUES("Hermes",
        "Powerful low-tech electric engine designed to meet the demands of most use cases.",
        rvtCost(160000, 250, 300, 0, 0), 0, &models.trains.hermes, 0x40000, 160000, 35, 60, 5, RVT_ELECTRIC, 0, 4000000, 615,
        0, 0),
    RVT_ZLOTNIK = 11 ZEF_VALUES("Zlotnik",
        "Unusually slow electric engine designed for low-frequency operations. Can carry a support resource.",
        rvtCost(80000, 250, 0, 0, 0), 0, &models.trains.zlotnik, 0x40000, 80000, 7, 35, 5, RVT_ELECTRIC, 0, 500000, 1500,
        RES_FOOD | RES_FUEL | RES_GOODS, 16000),
    RVT_EMILIA = 12 ZEF_VALUES("Emilia",
        "Exceptionally power hungry super high traction electric engine designed for the heaviest of heavy duties.",
        rvtCost(225000, 250, 2000, 0, 0), 0, &models.trains.emilia, 0x55555, 225000, 40, 50, 5, RVT_ELECTRIC, 0, 8000000, 2666,
        0, 0),
    RVT_CORNELIUS = 13 ZEF_VALUES("Cornelius",
        "Fast featherweight electric engine designed for pulling light trains to distant locations.",
        rvtCost(30000, 250, 150, 10000, 0), 0, &models.trains.cornelius, 0x26666, 40000, 55, 75, 1, RVT_ELECTRIC, 0, 1000000, 75,
        0, 0),
    RVT_NAISERU = 14 ZEF_VALUES("Naiseru",
        "Powerful high-speed electric engine designed for running heavy trains on high-speed rail.",
        rvtCost(80000, 150, 300, 20000, 0), 0, &models.trains.naiseru, 0x40000, 100000, 66, 75, 1, RVT_ELECTRIC, 0, 3200000, 500,
        0, 0),
    RVT_FLATCAR = 15 ZEF_VALUES("Flatcar",
        "Carriage suitable for Metal, Logs or Lumber.",
        rvtCost(30000, 0, 0, 0, 0), 0, &models.trains.flatCar, 0x40000, 30000, 0, -1, 6, RVT_NO_MOTOR, 0, 0, 0,
        RES_METAL | RES_LOGS | RES_LUMBER, 50000),
    RVT_HOPPER = 16 ZEF_VALUES("Hopper",
        "Carriage suitable for Ore, Minerals, Waste or Plastics.",
        rvtCost(30000, 0, 0, 0, 0), 0, &models.trains.hopper, 0x40000, 30000, 0, -1, 6, RVT_NO_MOTOR, 0, 0, 0,
        RES_ORE | RES_MINERALS | RES_WASTE | RES_PLASTICS, 50000),
    RVT_TANKER = 17 ZEF_VALUES("Tanker",
        "Carriage suitable for Oil, Fuel or Cement.",
        rvtCost(30000, 0, 0, 0, 0), 0, &models.trains.tanker, 0x40000, 30000, 0, -1, 6, RVT_NO_MOTOR, 0, 0, 0,
        RES_OIL | RES_FUEL | RES_CEMENT, 50000),
    RVT_BOXCAR = 18 ZEF_VALUES("Boxcar",
        "Carriage suitable for Glass, Semiconductors, Explosives or Goods.",
        rvtCost(30000, 0, 0, 0, 0), 0, &models.trains.boxcar, 0x40000, 30000, 0, -1, 6, RVT_NO_MOTOR, 0, 0, 0,
        RES_GLASS | RES_SEMICONDUCTORS | RES_EXPLOSIVES | RES_GOODS, 50000),
    RVT_REEFER = 19 ZEF_VALUES("Reefer",
        "Carriage suitable for Produce or Food.",
        rvtCost(35000, 0, 0, 0, 0), 0, &models.trains.refrigeratedCar, 0x40000, 35000, 0, -1, 6, RVT_NO_MOTOR, 0, 0, 0,
        RES_PRODUCE | RES_FOOD, 45000),
    RVT_FLATCAR_SMALL = 20 ZEF_VALUES("Small Flatcar",
        "Small carriage suitable for Metal, Logs or Lumber.",
        rvtCost(10000, 0, 0, 0, 0), 0, &models.trains.flatCarSmall, 0x26666, 10000, 0, -1, 6, RVT_NO_MOTOR, 0, 0, 0,
        RES_METAL | RES_LOGS | RES_LUMBER, 16000),
    RVT_HOPPER_SMALL = 21 ZEF_VALUES("Small Hopper",
        "Small carriage suitable for Ore, Minerals, Waste or Plastics.",
        rvtCost(10000, 0, 0, 0, 0), 0, &models.trains.hopperSmall, 0x26666, 10000, 0, -1, 6, RVT_NO_MOTOR, 0, 0, 0,
        RES_ORE | RES_MINERALS | RES_WASTE | RES_PLASTICS, 16000),
    RVT_TANKER_SMALL = 22 ZEF_VALUES("Small Tanker",
        "Small carriage suitable for Oil, Fuel or Cement.",
        rvtCost(10000, 0, 0, 0, 0), 0, &models.trains.tankerSmall, 0x26666, 10000, 0, -1, 6, RVT_NO_MOTOR, 0, 0, 0,
        RES_OIL | RES_FUEL | RES_CEMENT, 16000),
    RVT_BOXCAR_SMALL = 23 ZEF_VALUES("Small Boxcar",
        "Small carriage suitable for Glass, Semiconductors, Explosives or Goods.",
        rvtCost(10000, 0, 0, 0, 0), 0, &models.trains.boxcarSmall, 0x26666, 10000, 0, -1, 6, RVT_NO_MOTOR, 0, 0, 0,
        RES_GLASS | RES_SEMICONDUCTORS | RES_EXPLOSIVES | RES_GOODS, 16000),
    RVT_REEFER_SMALL = 24 ZEF_VALUES("Small Reefer",
        "Small carriage suitable for Produce or Food.",
        rvtCost(12000, 0, 0, 0, 0), 0, &models.trains.refrigeratedCarSmall, 0x26666, 12000, 0, -1, 6, RVT_NO_MOTOR, 0, 0, 0,
        RES_PRODUCE | RES_FOOD, 15000),
    RVT_BOXCAR_TINY = 25 ZEF_VALUES("Tiny Boxcar",
        "Tiny carriage suitable for Glass, Semiconductors, Explosives or Goods.",
        rvtCost(6000, 0, 0, 0, 0), 0, &models.trains.boxcarTiny, 0x13333, 6000, 0, -1, 6, RVT_NO_MOTOR, 0, 0, 0,
        RES_GLASS | RES_SEMICONDUCTORS | RES_EXPLOSIVES | RES_GOODS, 7000),
    RVT_REEFER_TINY = 26 ZEF_VALUES("Tiny Reefer",
        "Tiny carriage suitable for Produce or Food.",
        rvtCost(6000, 0, 0, 0, 0), 0, &models.trains.reeferTiny, 0x13333, 6000, 0, -1, 6, RVT_NO_MOTOR, 0, 0, 0,
        RES_PRODUCE | RES_FOOD, 5000),
    RVT_FLATCAR_COMPOSITE = 27 ZEF_VALUES("Composite Flatcar",
        "High efficiency carriage suitable for Metal, Logs or Lumber.",
        rvtCost(2000, 0, 0, 5000, 0), RVT_BLUEPRINT, &models.trains.flatCarComposite, 0x40000, 7000, 0, -1, 6, RVT_NO_MOTOR, 0, 0, 0,
        RES_METAL | RES_LOGS | RES_LUMBER, 50000),
    RVT_HOPPER_COMPOSITE = 28 ZEF_VALUES("Composite Hopper",
        "High efficiency carriage suitable for Ore, Minerals, Waste or Plastics.",
        rvtCost(2000, 0, 0, 5000, 0), RVT_BLUEPRINT, &models.trains.hopperComposite, 0x40000, 7000, 0, -1, 6, RVT_NO_MOTOR, 0, 0, 0,
        RES_ORE | RES_MINERALS | RES_WASTE | RES_PLASTICS, 50000),
    RVT_TANKER_COMPOSITE = 29 ZEF_VALUES("Composite Tanker",
        "High efficiency carriage suitable for Oil, Fuel or Cement.",
        rvtCost(2000, 0, 0, 5000, 0), RVT_BLUEPRINT, &models.trains.tankerComposite, 0x40000, 7000, 0, -1, 6, RVT_NO_MOTOR, 0, 0, 0,
        RES_OIL | RES_FUEL | RES_CEMENT, 50000),
    RVT_BOXCAR_COMPOSITE = 30 ZEF_VALUES("Composite Boxcar",
        "High efficiency carriage suitable for Glass, Semiconductors, Explosives or Goods.",
        rvtCost(2000, 0, 0, 5000, 0), RVT_BLUEPRINT, &models.trains.boxcarComposite, 0x40000, 7000, 0, -1, 6, RVT_NO_MOTOR, 0, 0, 0,
        RES_GLASS | RES_SEMICONDUCTORS | RES_EXPLOSIVES | RES_GOODS, 50000),
    RVT_REEFER_COMPOSITE = 31 ZEF_VALUES("Composite Reefer",
        "High efficiency carriage suitable for Produce or Food.",
        rvtCost(4000, 0, 0, 5000, 0), RVT_BLUEPRINT, &models.trains.reeferComposite, 0x40000, 9000, 0, -1, 6, RVT_NO_MOTOR, 0, 0, 0,
        RES_PRODUCE | RES_FOOD, 45000),
    RVT_FLATCAR_WOODEN = 32 ZEF_VALUES("Wooden Flatcar",
        "Sub-standard carriage suitable for Metal, Logs or Lumber.",
        rvtCost(10000, 0, 0, 0, 25000), RVT_BLUEPRINT, &models.trains.flatCarWooden, 0x40000, 35000, 0, 35, 6, RVT_NO_MOTOR, 0, 0, 0,
        RES_METAL | RES_LOGS | RES_LUMBER, 50000),
    RVT_HOPPER_WOODEN = 33 ZEF_VALUES("Wooden Hopper",
        "Sub-standard carriage suitable for Ore, Minerals, Waste or Plastics.",
        rvtCost(10000, 0, 0, 0, 25000), RVT_BLUEPRINT, &models.trains.hopperWooden, 0x40000, 35000, 0, 35, 6, RVT_NO_MOTOR, 0, 0, 0,
        RES_ORE | RES_MINERALS | RES_WASTE | RES_PLASTICS, 50000),
    RVT_TANKER_WOODEN = 34 ZEF_VALUES("Wooden Tanker",
        "Sub-standard carriage suitable for Oil, Fuel or Cement.",
        rvtCost(10000, 0, 0, 0, 25000), RVT_BLUEPRINT, &models.trains.tankerWooden, 0x40000, 35000, 0, 35, 6, RVT_NO_MOTOR, 0, 0, 0,
        RES_OIL | RES_FUEL | RES_CEMENT, 50000),
    RVT_BOXCAR_WOODEN = 35 ZEF_VALUES("Wooden Boxcar",
        "Sub-standard carriage suitable for Glass, Semiconductors, Explosives or Goods.",
        rvtCost(10000, 0, 0, 0, 25000), RVT_BLUEPRINT, &models.trains.boxcarWooden, 0x40000, 35000, 0, 35, 6, RVT_NO_MOTOR, 0, 0, 0,
        RES_GLASS | RES_SEMICONDUCTORS | RES_EXPLOSIVES | RES_GOODS, 50000),
    RVT_REEFER_WOODEN = 36 ZEF_VALUES("Wooden Reefer",
        "Sub-standard carriage suitable for Produce or Food.",
        rvtCost(12000, 0, 0, 0, 25000), RVT_BLUEPRINT, &models.trains.reeferWooden, 0x40000, 37000, 0, 35, 6, RVT_NO_MOTOR, 0, 0, 0,
        RES_PRODUCE | RES_FOOD, 45000),
} RailVehicleType;
ZEF_ENUM_INFO(RailVehicleType, const char* title; const char* description; RVTCost buildCost; uint32_t flags;
              Model* model; uint32_t length; uint32_t tare; int32_t topSpeed; int32_t safeSpeed;
              uint32_t engineClass; uint32_t motor; uint32_t fuel; uint32_t consumption; uint32_t traction;
              uint32_t cargoMask; uint32_t capacity;);
typedef ZefEnumValue_RailVehicleType RailVehicleTypeInfo;

enum : uint32_t { RVT_COUNT = 36 };

// ---- [SECTION] vehicle type map ----

// Longest identifier a stored map may hold.
enum : uint32_t { VEHICLE_TYPE_NAME_MAX = 64 };

// u32 count, then per type in declaration order its value (i32) and its
// identifier (u32 length and bytes).
void vehicleTypeMapWrite(OutputStream* out);
// Reads that format into map (64-bit keys, LH_MAP_VAL_STR values, the
// caller's): stored value -> identifier; a repeated value keeps the later
// identifier. A length above 64 throws EXC_FORMAT (0xF00) "Bad rail vehicle name length %u";
// entries read before a failure stay.
void vehicleTypeMapRead(LHMap* map, InputStream* in);

// ---- [SECTION] train record ----

// 12 bytes, stored byte for byte in the train's save record.
struct TrainVehicle {
    uint32_t type;    // RailVehicleType
    uint32_t cargo;   // the one resource bit carried, 0 empty
    uint16_t amount;  // kilograms
    uint16_t mark;    // amount when the train last began transferring elsewhere
};
static_assert(sizeof(TrainVehicle) == 12, "saved byte for byte");

struct TrainOrder {
    KVRStructure* target;  // null once the structure is gone
    uint16_t loadingMode;  // 0 go to, 1 load, 2 unload
    int32_t resourceMask;  // -1 any resource
    uint8_t waiting;       // periods of 60 ticks to wait for cargo, 255 no limit
    uint8_t loadAmount;    // vehicles to fill or empty, minus one
    uint8_t selfDestruct;
    uint8_t autoStop;  // 0 none, 1 once, 2 every time; the shunt order's return flag
    uint8_t waitForAnyAmount;
};

typedef enum : uint32_t {
    SHUNT_PLAN_NONE = 0,
    SHUNT_PLAN_IMMEDIATELY = 1,
    SHUNT_PLAN_AFTER_OTHER = 2,
    SHUNT_PLAN_END_OF_ORDERS = 3,
} ShuntPlan;

typedef enum : uint32_t {
    TRAIN_MODE_ORDERS = 0,
    TRAIN_MODE_RETURN = 1,
    TRAIN_MODE_SHUNT = 2,
} TrainMode;

typedef enum : uint32_t {
    TRAIN_STATE_STOPPED = 0,
    TRAIN_STATE_LOADING = 1,
    TRAIN_STATE_MOVING = 2,
    TRAIN_STATE_BRAKING = 3,
    TRAIN_STATE_STOPPING = 4,
    TRAIN_STATE_TURNING = 5,
} TrainState;

typedef enum : uint32_t {
    TRAIN_STATUS_NONE = 0,
    TRAIN_STATUS_ENTERING_DEPOT = 1,
    TRAIN_STATUS_INVALID_ORDER = 2,
    TRAIN_STATUS_NO_ORDERS = 3,
    TRAIN_STATUS_ARRIVING = 4,
    TRAIN_STATUS_BLOCKED = 5,
    TRAIN_STATUS_NO_PATH = 6,
    TRAIN_STATUS_TRACK_CHANGED = 7,
    TRAIN_STATUS_TRANSFER_FAILED = 8,
    TRAIN_STATUS_WAITING_CARGO = 9,
    TRAIN_STATUS_NO_ENERGY = 10,
    TRAIN_STATUS_WAITING_PARTNER = 11,
    TRAIN_STATUS_ALREADY_THERE = 12,
} TrainStatus;

enum : uint32_t {
    TRAIN_FUELS = 16,
    TRAIN_ENGINE_CLASSES = 6,
    TRAIN_VEHICLES_MAX = 255,
};

// One gear: a speed the engines can be geared to, and what they give and use there.
struct TrainGear {
    uint32_t speed;  // units per tick
    uint32_t traction;
    uint32_t fuelTraction[TRAIN_FUELS];
    uint32_t electricTraction;
    uint32_t fuelConsumption[TRAIN_FUELS];
    uint32_t electricConsumption;  // watts
};

// What the traction step leaves for this tick.
struct TrainTraction {
    uint32_t speedTarget;
    uint32_t fuelDraw[TRAIN_FUELS];
    uint32_t electricDraw;
    uint8_t electrified;
    uint8_t noHairpin;
    uint8_t highSpeed;
    uint8_t coasting;
    uint8_t fuelAvailable[TRAIN_FUELS];
    uint8_t anyFuel;
    uint8_t fresh;
};

struct TrainSounds {
    // Read for every train every tick, heard or not: first, right after the
    // traction, so that they share its cache line rather than take one more.
    float steamPressureLevel;
    uint8_t looping[8];  // steam pressure, rolling, running of classes 0..5
    uint8_t lastMotion;  // 0 standing, 1 moving, 2 braking
    Sound rolling;
    Sound start[TRAIN_ENGINE_CLASSES];
    Sound running[TRAIN_ENGINE_CLASSES];
    float gain0, pitch0, gain4, pitch4;  // smoothing of the running sounds of classes 0 and 4
    Sound brake;
    Sound engineStop;
    Sound steamPressure;
};

struct Train {
    Disposable disposable;  // "Train"
    // What every train's tick reads comes first, up to the head of the
    // sounds: at thousands of trains the tick waits on each cache line of
    // the record it touches. What the window, the save and the rarer states
    // use follows the sounds.
    KVRPath* path;        // null while wholly inside a depot
    uint64_t position;    // head's distance from the path's start
    PList vehicles;       // TrainVehicle, front first
    PList gears;          // TrainGear by ascending speed
    PList orders;         // TrainOrder
    KVRStructure* depot;  // whose rows hold the train; null out on the map
    Disposable* window;
    uint32_t orderIndex;
    uint32_t mode;         // TrainMode
    uint32_t state;        // TrainState
    uint32_t status;       // TrainStatus
    uint32_t speed;
    uint32_t bodyLength;
    uint32_t fullLength;
    uint32_t mass;
    uint32_t brakeStep;
    uint32_t stopDistance;
    uint32_t speedLimit;
    uint32_t fuelMask;
    uint32_t electricTraction;
    uint32_t electricNeed;
    uint32_t electricTopSpeed;
    uint32_t messageCooldown;
    uint32_t vehiclesDone;
    uint8_t pathPartial;
    uint8_t repathFailed;
    uint8_t go;
    uint8_t turnRequested;
    uint8_t cargoMoved;
    uint16_t retryTicks;
    uint16_t attempts;
    uint16_t vehicleCursor;
    uint16_t transferPhase;
    TrainOrder routedOrder;
    TrainOrder shuntOrder;
    void* loadingKey;
    void* lastLoadingKey;
    uint32_t tractionByClass[TRAIN_ENGINE_CLASSES];
    uint32_t fuelNeed[TRAIN_FUELS];
    uint32_t fuelTopSpeed[TRAIN_FUELS];
    TrainTraction traction;
    TrainSounds sounds;  // its head next to the traction (see TrainSounds)
    uint32_t id;
    uint8_t icons[3];
    uint32_t temperament;  // TrainTemperament
    uint32_t selectedOrder;
    uint32_t windowFlags;
    uint32_t tareMass, fullMass;
    uint32_t topSpeedByClass[TRAIN_ENGINE_CLASSES];
    uint32_t combustionTraction;
    uint32_t topSpeed;
    uint32_t safeSpeed;
    uint64_t pathAllowance;
    uint64_t delivered;
    uint64_t fuelUsed[TRAIN_FUELS];
    uint64_t electricityUsed;
    Train* shuntPartner;
    BitSet shuntVehicles;
    uint32_t shuntPlan;  // ShuntPlan
    uint32_t storedRow;  // while a map file is read: the depot row its record names, plus one; 0 none
};

// ---- [SECTION] life cycle ----

// What every depot (the Train Core, a turntable) begins with: its structure
// record (flags bit 0 marks a depot) and its rows of trains.
// The Train Core and turntables keep their trains in rows (structures/TrainCore.h).
struct KVRDepot;
enum : uint8_t { TRAIN_DEPOT_FLAG = 0x01 };

// The selected row of the Train Core window, -1 for none; it follows its
// row when trains come and go.
extern int32_t coreSelectedRow;

// A new train in the scene, registered and counted; with a depot it stands
// in a row of it (front: row 0, replacing an empty build row).
Train* trainNewL(Location loc, KVRStructure* depot, uint8_t front);
void trainInit(Train* train, KVRStructure* depot, uint8_t front);
void trainDispose(Disposable* d);
// The disposal listener that takes the train (extra1) out of the row list or
// list of all trains (data); 0x20000 "Train missing from list" when absent.
void trainRemover(Listener* key, void* source, int argument);
// Moves the train between depots' rows; null takes it out onto the map.
void trainSetDepot(Train* train, KVRStructure* depot);
// A copy of the consist (without cargo), temperament and orders, paid from
// the Train Core; null, with the lacking message for the issuer, when the
// Train Core cannot pay. A null depot throws 1 "Cannot clone train into null depot".
Train* trainClone(Train* train, KVRStructure* depot, uint8_t issuer);
// After the map file is read: listens again for its order targets, shunt
// depot and shunt partner; a train whose path has fewer than two nodes goes
// back into a depot.
void trainLoadFinish(Train* train);
// After the records of the map file are read, before trainLoadFinish: the
// trains of each depot stand in the rows their records name (the others
// after them, in list order); an empty build row of the Train Core stays first.
void trainLoadRows(const AList* trains);
// Writes "A train was destroyed in the blast" about the train's head tile,
// its depot or tile (0, 0), and disposes it; 0, so that a per-tile query
// goes on with the next train.
int trainBlastDestroy(Train* train);
// The icon a train's letter code shows (train lists, icon editor, window
// title): 0..15 the resources, '0'..'7' the status icons, 64..73 the digits,
// the other codes up to 63 a fixed set of icons, anything else the
// "unavailable" icon.
const Sprite* trainIconSprite(uint8_t letter);
// 2 without an engine, 1 when it has orders mode but no orders, else 0.
uint32_t trainStartProblem(const Train* train);
// Drawing and sound (TrainDraw.cpp). The render-list entry (-10.0): the
// vehicles along the path, the sweat drop, the dashed reserved route.
void trainRender(void* train);
// The last step of the tick: the train's sounds placed by the main view,
// explosion bursts and steam puffs. Changes only the sound fields.
void trainSound(Train* train);
// On the scene's run-state listeners: 0 stops every looping sound (their
// flags stay set), 1 loops each of them again.
void trainPauseListener(Listener* key, void* source, int running);

// ---- [SECTION] orders ----

// The current order by mode: the Train Core's built-in order when
// returning, the shunt order when shunting, else the order at orderIndex
// (null past the end); another mode throws 0x20000 "Unknown train mode %i".
TrainOrder* trainOrderGetCurrent(Train* train);
// Order i, or null at or beyond the count.
TrainOrder* trainOrderAt(const Train* train, uint32_t i);
// The vehicles an order fills or empties: min(loadAmount + 1, vehicle count).
uint32_t trainOrderLoadAmount(const Train* train, uint8_t loadAmount);
// Inserts {target, loadingMode, any resource, waiting 3, every vehicle}.
void trainOrderInsert(Train* train, uint32_t index, KVRStructure* target, uint16_t loadingMode);
// Inserts a copy at index (clamped to the count), watching its target; the
// current order stays the same order.
void trainOrderInsertFull(Train* train, uint32_t index, const TrainOrder* order);
// Removes order i; unless keepIndex the current order stays the same order
// (the next one when i was current). A target no order names any longer is
// no longer watched.
void trainOrderDelete(Train* train, uint32_t i, uint8_t keepIndex);
void trainOrdersClear(Train* train);
// target's orders become a copy of source's; the current order is the first.
void trainOrdersCopy(Train* target, const Train* source);
// Finishes the current order of the list: auto-stop, self-destruct, the
// next order, and at the end of the list the end-of-orders shunt.
void trainOrderDone(Train* train);
// Watching order targets for disposal (trainOrderTargetGone), one listener
// per target however many orders name it, and whether an order names one.
void trainWatchTarget(Train* train, KVRStructure* target);
void trainUnwatchTarget(Train* train, KVRStructure* target);
bool trainNamesTarget(const Train* train, const KVRStructure* target);
// An entry about the train in the scene's event log.
void trainEventF(Train* train, uint32_t quality, const char* format, ...) RUXE_PRINTF(3, 4);

// ---- [SECTION] routing and motion ----

// Results of trainRepath.
enum : uint32_t {
    TRAIN_REPATH_FOUND = 0,      // a path was found and installed
    TRAIN_REPATH_ALREADY = 1,    // already at the target
    TRAIN_REPATH_BLOCKED = 2,    // blocked even with the detour allowance
    TRAIN_REPATH_NO_ROUTE = 3,   // no route exists
    TRAIN_REPATH_OWN_DEPOT = 4,  // driving into its own depot at the path's end
    TRAIN_REPATH_NO_ORDER = 5,   // no current order, or its target is gone
    TRAIN_REPATH_WAITING = 6,    // counting down to the next try
    TRAIN_REPATH_CURRENT = 7,    // the path already serves the current order
};
enum : uint32_t {
    TRAIN_RETRY_TICKS = 60,          // a failed search is repeated this often
    TRAIN_MESSAGE_COOLDOWN = 1800,   // ticks between a train's repeated complaints
    TRAIN_TURN_TICKS = 30,           // per vehicle
    TRAIN_ONE_TILE = 0x100000,
    TRAIN_HEAVY_MASS = 999999,   // kg: above it a fast train earns Kinetic Fury
    TRAIN_HEAVY_SPEED = 87379,   // units per tick, just under 75 m/s
};
// Searches a route for the current order when it changed or the last search
// failed (every 60 ticks); one of TRAIN_REPATH_*.
uint32_t trainRepath(Train* train);

// The distance a train at speed v covers while braking about 512 a tick.
constexpr uint32_t trainBrakeDistance(uint32_t v) { return v * (((v + 511) >> 9) + 1) >> 1; }
// The tick step (tick list 3.0): the state machine, then the motion.
void trainUpdate(void* train);
// Stops after moving the given distance; without go the route's hold ahead is let go.
void trainHalt(Train* train, uint32_t distance);
// Brakes to a stop d ahead within about e ticks (state BRAKING or STOPPING).
void trainBrakeWithin(Train* train, uint32_t d);
// Plans again at the end of the reserved stretch; brakes within d unless the
// way on is reserved.
void trainReplanAndBrake(Train* train, uint32_t d);
// The track at (col, row) changed under a train holding a slot there: the
// route is cut short after the head and planned again.
void trainTrackChanged(Train* train, int32_t col, int32_t row);
// The bridge or tunnel the train holds is going while the train is not on
// it: the route ends at the portal's first node, everything held from there
// on is let go and the train plans again (a moving one when the track change
// of the portal's end tiles reaches it, a standing or loading one at its next
// step). The portal is left held by nobody.
void trainPortalGone(Train* train, KVRPortal* portal);
// The depot whose gate ends the reserved part of the path, or null.
KVRStructure* trainDepotAhead(Train* train);
// Lets go of the reservation beyond the node after the head.
void trainReleaseAhead(Train* train);
// Reserves on to the next signal and holds the signal the head passes.
void trainReserveAhead(Train* train);
// The point distance along the path in 1/1024 tile and the heading code of
// its step; -1 on a portal node or past the last step.
int32_t trainPathPoint(const Train* train, uint64_t distance, int32_t out[2]);
// Whether the head, moved to distance, would come within a quarter tile of
// its own sixth or a later vehicle.
bool trainSelfBlocked(const Train* train, uint64_t distance);
// Reverses a standing train that asked to turn.
void trainTurn(Train* train);
// A stopped train with go set: arrives, starts loading, or departs.
void trainTryDepart(Train* train);
// A stopped train with go set and no turn asked: shunting, arrival, return
// to the Train Core, departure. 0 when the train was disposed.
int trainStandingStep(Train* train);

// ---- [SECTION] loading and shunting ----

// The stop begins: the order becomes the routed one, the counters start
// afresh and the train is LOADING.
void trainStartLoading(Train* train, const TrainOrder* order);

// The loading state's work for one tick: waiting, the end of the stop,
// and the transfers between the vehicles and the target's industry.
void trainLoadingUpdate(Train* train);
// Chooses the next vehicle and resource to transfer, or ends the stop
// (the order done, the train STOPPED).
void trainLoadStep(Train* train, TrainOrder* order);
// Stores the shunt partner, depot, vehicle set and plan, watching partner
// and depot for disposal; SHUNT_PLAN_IMMEDIATELY with a depot sets go and
// the shunt mode. Without a depot a shunting train goes back to the mode its
// return flag (shuntOrder.autoStop) names.
void trainShuntSet(Train* train, Train* partner, KVRStructure* depot, const BitSet* vehicles, uint32_t plan);
// The exchange of vehicles in the shunt depot (with the partner, or a split
// into a new last row); 0 when it disposed train.
int trainDoShuntTransfer(Train* train);

// ---- [SECTION] save record ----

// The record the map file keeps of each train (after its "LOCO" tag).
// Objects are named by numbers: structures by their 1-based place in the
// map file's structure order, trains by theirs in the map's train list, 0
// for none; vehicle types by their value in the file's vehicle type map.
enum : uint32_t {
    TRAIN_RECORD_VERSION = 14,
    TRAIN_RECORD_HEADER = 88,
    TRAIN_RECORD_BLOCK = 168,
};
// Writes the current version. The numbering maps have the objects
// themselves as keys (LH_MAP_KEY_REF) and their numbers as ASlot.i. The
// train's row in its depot, plus one, is kept in the record's two spare
// bytes: the low byte at header offset 47 (the active order's unused byte),
// the high byte at block offset 31 (0 for rows past 65534 and for trains
// out on the map).
void trainWrite(const Train* train, const LHMap* structureNumbers, const LHMap* trainNumbers, OutputStream* out);
// Reads a record of any version up to the current one into train, a zeroed
// block that is not yet initialised; the caller keeps the block (adopting it
// once the read succeeds). types: stored value -> identifier; structures
// and trains: the lists the numbers index (entry 0 none; trains holds every
// train block of the map, read or not). Every fault of the record throws
// EXC_FORMAT (0xF00), a short stream EXC_END_OF_STREAM; a fault after the
// train was initialised disposes it first. So does a record no running game
// holds, with a text naming the train by its identifier: no vehicle or more
// than 255, a vehicle carrying more than one resource, one its type cannot
// carry or more than its capacity, a status past the table, itself as its
// shunt partner, a head more than a tile beyond where its tail leaves the
// path, under way without a path, or braking over more than a tile.
void trainRead(Train* train, const LHMap* types, const AList* structures, const AList* trains, InputStream* in);
// The disposal listener on order targets (data: the train): every order
// naming the disposed structure loses its target.
void trainOrderTargetGone(Listener* key, void* source, int argument);
// The disposal listener on the shunt depot and the shunt partner (data: the
// train): the shunt order is dropped.
void trainShuntCancel(Listener* key, void* source, int argument);

// ---- [SECTION] consist ----

// The four vehicle type map entries of files from before the map was
// stored: stored value -> identifier, put into map (64-bit keys, text values).
void vehicleTypeMapBuiltIn(LHMap* map);
// A stored type number through a stored map to the current value: no entry
// throws EXC_FORMAT "Rail vehicle type %u not in map", an identifier this
// program lacks "Rail vehicle type %s does not exist".
RailVehicleType vehicleTypeTranslateL(const LHMap* map, uint32_t stored);

// m/s to track units per tick, as (v << 20) * 2443359173 >> 41 on 32 bits.
constexpr uint32_t trainSpeedUnits(uint32_t metresPerSecond) {
    return (uint32_t)(((uint64_t)(uint32_t)(metresPerSecond << 20) * 2443359173ull) >> 41);
}

inline TrainVehicle* trainVehicleAt(const Train* train, uint32_t i) {
    return pListAt<TrainVehicle>(&train->vehicles, i);
}
inline uint32_t trainVehicleCount(const Train* train) { return (uint32_t)train->vehicles.count; }
inline uint32_t trainGearCount(const Train* train) { return (uint32_t)train->gears.count; }
inline TrainGear* trainGearAt(const Train* train, uint32_t i) { return pListAt<TrainGear>(&train->gears, i); }

// Lengths, masses, speeds, traction, fuel needs and the gear table, all from
// the vehicle list.
void trainUpdateStats(Train* train);
// 0 when the train already has 255 vehicles; engines go to the front,
// everything else to the end.
int trainAddVehicle(Train* train, RailVehicleType type);
// Moves vehicle si (or, with multi, the run from si to the end) of source to
// index ti of target. 0 when target would reach 256 vehicles; an emptied
// source train is disposed.
int trainMoveVehicles(Train* target, uint32_t ti, Train* source, uint32_t si, uint8_t multi);
void trainRemoveVehicles(Train* train, uint32_t index, uint8_t multi);

// ---- [SECTION] traction ----

enum : uint32_t {
    TRAIN_HIGH_SPEED_BONUS = 5825,   // 5 m/s
    TRAIN_HAIRPIN_CAP = 17476,       // 15 m/s
    TRAIN_LOW_SPEED_CAP = 46603,     // 40 m/s off high-speed track
    TRAIN_SLOPE_FACTOR = 2571632,
    TRAIN_SLOPE_DIVISOR = 9000,
    TRAIN_COASTING_LOSS = 128,
    TRAIN_POWER_DEMAND_KIND = 1,     // "Electric Locomotives"
};

// The speed the train may have at the end of this tick, the gear, and what
// the engines draw for it, into train->traction.
void trainTraction(Train* train);
// trainTraction once per tick (a train without gears gets a zero block).
void trainTractionFresh(Train* train);
// Burns this tick's draw: fuel from the Train Core first, then from the
// train's own wagons front to back; electricity into the power demand.
void trainUseEnergy(Train* train);
// For the train window: the speed it can climb at, in m/s, and the mass it
// could still pull up a slope, in kilograms.
double trainClimbSpeed(const Train* train);
double trainSpareMass(const Train* train);

// ---- [SECTION] body queries ----

// Whether a node of the train's body lies on the tile at that height byte.
bool trainCoversTileAt(const Train* train, int32_t col, int32_t row, uint8_t height);
// Whether a node of the body lies on the tile; a tunnel node followed by
// another tunnel node does not count.
bool trainCoversTile(const Train* train, int32_t col, int32_t row);
// The tile of the body's head: the first one the body covers. A head that
// stands on the edge between two tiles is on the one behind it (a train
// stopped at the end of its block), whatever way it runs. False without a
// path.
bool trainHeadTile(const Train* train, int32_t* col, int32_t* row);
// Whether the train holds the portal and some node of its body lies in it
// or on one of its end tiles.
bool trainInPortal(const Train* train, const KVRPortal* portal);

// ---- [SECTION] positions ----

// The point distance along the path (a node stands for the midpoint of the
// side its path enters the tile through, at its height byte / 4), or the
// centre of the depot the train stands in without a path. A train entering
// its depot keeps its path until its tail is in, so its points stay on it.
void trainPositionAt(float out[3], const Train* train, uint64_t distance);
// The same as (x, y, z, 1).
void trainPointAt(float out[4], const Train* train, uint64_t distance);
// The point and the heading code of its step (0 +x, 1 +x-y, 2 -y, 3 -x-y,
// 4 -x, 5 -x+y, 6 +y, 7 +x+y), 0xFFFFFFFF at the end of the path or in a
// depot without a path. visibility (may be null) becomes 0 inside a tunnel
// or between the ends of a bridge or tunnel, else 1.
uint32_t trainPoseAt(const Train* train, uint64_t distance, float out[3], float* visibility);
// The height at distance; false in a depot without a path and beyond the
// path's last node.
bool trainHeightAt(const Train* train, uint64_t distance, float* height);
