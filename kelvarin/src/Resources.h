// The sixteen cargo resources, the Stash (one signed amount per resource,
// in thousandths of a shown unit: 300000 shows as "300"), the compact form
// in which every file stores a stash, and the short texts of amounts,
// electric power and energy that labels show.
//
// The resource widgets (icon strip, price tag, mini label) join this module
// with the GUI toolkit.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Stream.h"
#include "Zef.h"

// ---- [SECTION] reflected enum ----

// One bit per resource; a set of resources is a mask of them. The ordinal
// (the bit number, 16 for RES_NONE) indexes every per-resource array. Per
// value: the standard shipment (thousandths) and the display name. No
// zefErrVal attribute: zefOrd_KVRResource gives RES_NONE for an unknown name.
ZEF_ENUM typedef enum : uint32_t {
    RES_ORE = 0x1 ZEF_VALUES(300000, "Ore"),
    RES_METAL = 0x2 ZEF_VALUES(50000, "Metal"),
    RES_MINERALS = 0x4 ZEF_VALUES(300000, "Minerals"),
    RES_GLASS = 0x8 ZEF_VALUES(20000, "Glass"),
    RES_LOGS = 0x10 ZEF_VALUES(90000, "Logs"),
    RES_LUMBER = 0x20 ZEF_VALUES(60000, "Lumber"),
    RES_PRODUCE = 0x40 ZEF_VALUES(55000, "Produce"),
    RES_FOOD = 0x80 ZEF_VALUES(40000, "Food"),
    RES_OIL = 0x100 ZEF_VALUES(150000, "Crude Oil"),
    RES_FUEL = 0x200 ZEF_VALUES(60000, "Fuel"),
    RES_SEMICONDUCTORS = 0x400 ZEF_VALUES(3000, "Semiconductors"),
    RES_CEMENT = 0x800 ZEF_VALUES(30000, "Cement"),
    RES_EXPLOSIVES = 0x1000 ZEF_VALUES(10000, "Explosives"),
    RES_GOODS = 0x2000 ZEF_VALUES(20000, "Goods"),
    RES_WASTE = 0x4000 ZEF_VALUES(90000, "Waste"),
    RES_PLASTICS = 0x8000 ZEF_VALUES(10000, "Plastics"),
    RES_NONE = 0x0 ZEF_VALUES(0, "None"),
} KVRResource;
// The row of zefAttr_KVRResource: value, name (the identifier, "RES_ORE"),
// shipment, displayName ("Ore").
ZEF_ENUM_INFO(KVRResource, uint32_t shipment; const char* displayName;);
typedef ZefEnumValue_KVRResource KVRResourceInfo;

enum : uint32_t {
    KVR_RESOURCE_COUNT = 16,
    KVR_RESOURCE_MASK_ALL = 0xFFFF,
};

// The row at ordinal 0..16; the argument is not checked.
const KVRResourceInfo* kvrResourceByIndex(uint32_t ordinal);

// ---- [SECTION] stashes ----

// Amounts in thousandths by ordinal; signed: only the operations that say so
// keep them at or above zero.
struct Stash {
    int32_t amount[KVR_RESOURCE_COUNT];
};
static_assert(sizeof(Stash) == 64, "a stash is sixteen i32");

// True when a[i] >= b[i] for every resource (signed).
bool kvrStashHas(const Stash* a, const Stash* b);
// a[i] -= b[i]; no clamping; a may be b. Wraps like the stored i32 would.
void kvrStashSub(Stash* a, const Stash* b);
// a[i] = min(cap[i], max(0, a[i] - b[i])); a may be cap or b.
void kvrStashSubClamp(Stash* a, const Stash* cap, const Stash* b);
// The first resource (ordinal order) with d = a[i] - b[i] decides: d < 0
// gives 1 (short), d > cap[i] gives 2 (over capacity); 0 when none fails.
int kvrStashCheck(const Stash* a, const Stash* cap, const Stash* b);

// The stored form: a u32 mask of the resources whose amount is above zero
// (bits 16..31 clear), then each such amount as an i32 in ordinal order.
void kvrStashWrite(const Stash* stash, OutputStream* out);
// Reads the stored form; amounts whose bit is clear become 0 and bits 16..31
// are ignored. A short stream throws 0x20 with the stash partly filled.
void kvrStashRead(Stash* stash, InputStream* in);

// ---- [SECTION] amount texts ----

// How an amount is shown: integer division by step first (towards zero),
// then division by divisor in double, printed with decimals ("%.*f"), so the
// shown value is truncated.
struct KVRAmountScale {
    uint16_t decimals;
    uint16_t step;
    double divisor;
};

// 0 above 999999, 1 above 99999, 3 below 10000, else 2 (negatives: 3).
int kvrAmountDecimals(int32_t amount);
void kvrAmountScale(KVRAmountScale* out, int32_t amount);
// The shown value of an amount under its scale.
double kvrAmountShown(int32_t amount);
// "%s%.*f%s": prefix, the truncated amount, suffix (either may be NULL),
// cut to size bytes with the terminator. Returns buffer.
char* kvrAmountText(char* buffer, size_t size, const char* prefix, int32_t amount, const char* suffix);
// "%s%llu%s" with the whole units (value / 1000, truncated).
char* kvrAmountUnitsText(char* buffer, size_t size, const char* prefix, uint64_t value, const char* suffix);

// ---- [SECTION] power and energy texts ----

// 1 below 1000 W, 1e3 below 1e6, 1e6 below 1e9, 1e9 below 1e12, else 1e12.
double kvrPowerUnitDivisor(uint64_t watts);
// "W", "kW", "MW", "GW", "TW" by the same bands.
const char* kvrPowerUnitName(uint64_t watts);
// 0 below 1000 W; otherwise 2 below ten of its unit, 1 below a hundred, else 0.
int kvrPowerUnitDecimals(uint64_t watts);
// "%s%.*f%s%s" of a u32 wattage: prefix, number, unit, suffix. Above 1e9 it
// stays in "GW" with 2 decimals (a u32 cannot reach a TW).
char* kvrPowerText(char* buffer, size_t size, const char* prefix, uint32_t watts, const char* suffix);
// The same for a u64 wattage, with the three unit functions above ("TW" too).
char* kvrPowerText64(char* buffer, size_t size, const char* prefix, uint64_t watts, const char* suffix);
// Watt-ticks to watt-hours: x * 4383 / 216000 (216000 ticks in an hour at 60
// a second), the product taken in 128 bits so that large totals stay right.
uint64_t kvrEnergyFromTicks(uint64_t x);
