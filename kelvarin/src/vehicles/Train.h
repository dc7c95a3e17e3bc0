// Trains: the rail vehicle types, the temperaments, and the vehicle type map
// that files carry so that stored type numbers survive renumbering.
#pragma once

#include <stdint.h>

#include "Stream.h"
#include "Zef.h"
#include "ds/LHMap.h"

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
