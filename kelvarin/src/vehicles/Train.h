// Trains: the rail vehicle types, the temperaments, the vehicle type map
// that files carry so that stored type numbers survive renumbering, and the
// train record with the queries routing and portals ask of a train's body.
#pragma once

#include <stdint.h>

#include "Audio.h"
#include "Disposable.h"
#include "Stream.h"
#include "Zef.h"
#include "ds/BitSet.h"
#include "ds/LHMap.h"
#include "ds/PList.h"

struct KVRPath;
struct KVRPortal;
struct KVRStructure;

// ---- [SECTION] reflected enums ----

// How far a train detours when its shortest route is blocked.
ZEF_ENUM typedef enum : int32_t {
    TEMPERAMENT_VOLATILE = 0,
    TEMPERAMENT_IMPATIENT = 1,
    TEMPERAMENT_BALANCED = 2,
    TEMPERAMENT_RIGID = 3,
    TEMPERAMENT_UNYIELDING = 4,
} TrainTemperament;
ZEF_ENUM_INFO(TrainTemperament);

ZEF_ENUM typedef enum : int32_t {
    RVT_MAMUT = 1,
    RVT_SKUGG = 2,
    RVT_DODO = 3,
    RVT_KOBOLD = 4,
    RVT_SPINGARU = 5,
    RVT_TRUKE = 6,
    RVT_GARBODANT = 7,
    RVT_JOTUN = 8,
    RVT_DRAUGR = 9,
    RVT_HERMES = 10,
    RVT_ZLOTNIK = 11,
    RVT_EMILIA = 12,
    RVT_CORNELIUS = 13,
    RVT_NAISERU = 14,
    RVT_FLATCAR = 15,
    RVT_HOPPER = 16,
    RVT_TANKER = 17,
    RVT_BOXCAR = 18,
    RVT_REEFER = 19,
    RVT_FLATCAR_SMALL = 20,
    RVT_HOPPER_SMALL = 21,
    RVT_TANKER_SMALL = 22,
    RVT_BOXCAR_SMALL = 23,
    RVT_REEFER_SMALL = 24,
    RVT_BOXCAR_TINY = 25,
    RVT_REEFER_TINY = 26,
    RVT_FLATCAR_COMPOSITE = 27,
    RVT_HOPPER_COMPOSITE = 28,
    RVT_TANKER_COMPOSITE = 29,
    RVT_BOXCAR_COMPOSITE = 30,
    RVT_REEFER_COMPOSITE = 31,
    RVT_FLATCAR_WOODEN = 32,
    RVT_HOPPER_WOODEN = 33,
    RVT_TANKER_WOODEN = 34,
    RVT_BOXCAR_WOODEN = 35,
    RVT_REEFER_WOODEN = 36,
} RailVehicleType;
ZEF_ENUM_INFO(RailVehicleType);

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
    Sound rolling;
    Sound start[TRAIN_ENGINE_CLASSES];
    Sound running[TRAIN_ENGINE_CLASSES];
    float gain0, pitch0, gain4, pitch4;  // smoothing of the running sounds of classes 0 and 4
    Sound brake;
    Sound engineStop;
    Sound steamPressure;
    float steamPressureLevel;
    uint8_t looping[8];  // steam pressure, rolling, running of classes 0..5
    uint8_t lastMotion;  // 0 standing, 1 moving, 2 braking
};

struct Train {
    Disposable disposable;  // "Train"
    PList vehicles;         // TrainVehicle, front first
    PList orders;           // TrainOrder
    uint32_t id;
    uint32_t orderIndex;
    KVRStructure* depot;  // whose rows hold the train; null out on the map
    KVRPath* path;        // null while wholly inside a depot
    uint64_t position;    // head's distance from the path's start
    uint8_t pathPartial;
    uint8_t repathFailed;
    uint8_t go;
    uint8_t turnRequested;
    uint8_t icons[3];
    uint8_t cargoMoved;
    uint32_t temperament;  // TrainTemperament
    uint32_t mode;         // TrainMode
    uint32_t state;        // TrainState
    uint32_t status;       // TrainStatus
    TrainOrder routedOrder;
    void* loadingKey;
    void* lastLoadingKey;
    uint16_t retryTicks;
    uint16_t attempts;
    uint16_t vehicleCursor;
    uint16_t transferPhase;
    Disposable* window;
    uint32_t windowSelectedOrder;
    uint32_t windowFlags;
    uint32_t brakeStep;
    uint32_t stopDistance;
    uint32_t speed;
    uint32_t bodyLength;
    uint32_t fullLength;
    uint32_t tareMass, fullMass, mass;
    uint32_t tractionByClass[TRAIN_ENGINE_CLASSES];
    uint32_t topSpeedByClass[TRAIN_ENGINE_CLASSES];
    uint32_t combustionTraction, electricTraction;
    uint32_t fuelNeed[TRAIN_FUELS];
    uint32_t fuelTopSpeed[TRAIN_FUELS];
    uint32_t electricNeed;
    uint32_t electricTopSpeed;
    uint32_t fuelMask;
    uint32_t topSpeed;
    uint32_t safeSpeed;
    uint32_t speedLimit;
    PList gears;  // TrainGear by ascending speed
    uint32_t vehiclesDone;
    uint32_t messageCooldown;
    uint64_t pathAllowance;
    uint64_t delivered;
    uint64_t fuelUsed[TRAIN_FUELS];
    uint64_t electricityUsed;
    TrainOrder shuntOrder;
    Train* shuntPartner;
    BitSet shuntVehicles;
    uint32_t shuntPlan;  // ShuntPlan
    TrainTraction traction;
    TrainSounds sounds;
};

// ---- [SECTION] body queries ----

// Whether a node of the train's body lies on the tile at that height byte.
bool trainCoversTileAt(const Train* train, int32_t col, int32_t row, uint8_t height);
// Whether a node of the body lies on the tile; a tunnel node followed by
// another tunnel node does not count.
bool trainCoversTile(const Train* train, int32_t col, int32_t row);
// Whether the train holds the portal and some node of its body lies in it.
bool trainInPortal(const Train* train, const KVRPortal* portal);

// ---- [SECTION] track changes ----

// The track at (col, row) changed under a train holding a slot there.
// Until trains move this only records the call.
void trainTrackChanged(Train* train, int32_t col, int32_t row);
struct TrainTrackChange {
    Train* train;
    int32_t col, row;
};
// The calls recorded so far, oldest first (at most 64 kept); cleared by tests.
extern TrainTrackChange trainTrackChanges[64];
extern uint32_t trainTrackChangeCount;
