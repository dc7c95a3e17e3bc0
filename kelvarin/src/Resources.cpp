#include "Resources.h"

#include <stdio.h>

#include "KVRIO.h"

const KVRResourceInfo* kvrResourceByIndex(uint32_t ordinal) {
    return (const KVRResourceInfo*)ZEF_TYPE_KVRResource.values[ordinal];
}

// ---- [SECTION] stashes ----

bool kvrStashHas(const Stash* a, const Stash* b) {
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
        if (a->amount[i] < b->amount[i]) return false;
    return true;
}

// Wraps as the stored i32 would, without signed overflow.
void kvrStashSub(Stash* a, const Stash* b) {
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
        a->amount[i] = (int32_t)((uint32_t)a->amount[i] - (uint32_t)b->amount[i]);
}

// Differences in 64 bits: two i32 amounts may differ by more than an i32.
void kvrStashSubClamp(Stash* a, const Stash* cap, const Stash* b) {
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
        int64_t d = (int64_t)a->amount[i] - b->amount[i];
        if (d < 0) d = 0;
        if (d > cap->amount[i]) d = cap->amount[i];
        a->amount[i] = (int32_t)d;
    }
}

int kvrStashCheck(const Stash* a, const Stash* cap, const Stash* b) {
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
        int64_t d = (int64_t)a->amount[i] - b->amount[i];
        if (d < 0) return 1;
        if (d > cap->amount[i]) return 2;
    }
    return 0;
}

void kvrStashWrite(const Stash* stash, OutputStream* out) {
    uint32_t mask = 0;
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
        if (stash->amount[i] > 0) mask |= 1u << i;
    kvrIOWriteU(out, mask);
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
        if (mask & 1u << i) kvrIOWriteI(out, stash->amount[i]);
}

void kvrStashRead(Stash* stash, InputStream* in) {
    uint32_t mask = kvrIOReadU(in);
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) stash->amount[i] = 0;
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
        if (mask & 1u << i) stash->amount[i] = kvrIOReadI(in);
}

// ---- [SECTION] amount texts ----

int kvrAmountDecimals(int32_t amount) {
    if (amount > 999999) return 0;
    if (amount > 99999) return 1;
    if (amount < 10000) return 3;
    return 2;
}

void kvrAmountScale(KVRAmountScale* out, int32_t amount) {
    static constexpr KVRAmountScale SCALES[4] = {{0, 1000, 1.0}, {1, 100, 10.0}, {2, 10, 100.0}, {3, 1, 1000.0}};
    *out = SCALES[kvrAmountDecimals(amount)];
}

double kvrAmountShown(int32_t amount) {
    KVRAmountScale s;
    kvrAmountScale(&s, amount);
    return (double)(amount / (int32_t)s.step) / s.divisor;
}

char* kvrAmountText(char* buffer, size_t size, const char* prefix, int32_t amount, const char* suffix) {
    if (size == 0) return buffer;
    snprintf(buffer, size, "%s%.*f%s", prefix ? prefix : "", kvrAmountDecimals(amount), kvrAmountShown(amount),
             suffix ? suffix : "");
    return buffer;
}

char* kvrAmountUnitsText(char* buffer, size_t size, const char* prefix, uint64_t value, const char* suffix) {
    if (size == 0) return buffer;
    snprintf(buffer, size, "%s%llu%s", prefix ? prefix : "", (unsigned long long)(value / 1000),
             suffix ? suffix : "");
    return buffer;
}

// ---- [SECTION] power and energy texts ----

namespace {

struct PowerUnit {
    uint64_t below;  // the band holds wattages below this
    double divisor;
    const char* name;
};

constexpr PowerUnit POWER_UNITS[] = {
    {UINT64_C(1000), 1.0, "W"},
    {UINT64_C(1000000), 1e3, "kW"},
    {UINT64_C(1000000000), 1e6, "MW"},
    {UINT64_C(1000000000000), 1e9, "GW"},
    {UINT64_MAX, 1e12, "TW"},
};

const PowerUnit& powerUnit(uint64_t watts) {
    size_t i = 0;
    while (i + 1 < sizeof POWER_UNITS / sizeof POWER_UNITS[0] && watts >= POWER_UNITS[i].below) i++;
    return POWER_UNITS[i];
}

}  // namespace

double kvrPowerUnitDivisor(uint64_t watts) { return powerUnit(watts).divisor; }

const char* kvrPowerUnitName(uint64_t watts) { return powerUnit(watts).name; }

int kvrPowerUnitDecimals(uint64_t watts) {
    if (watts < 1000) return 0;
    // Compared on the wattage itself against 10 and 100 of the unit.
    uint64_t unit = (uint64_t)powerUnit(watts).divisor;
    if (watts < unit * 10) return 2;
    if (watts < unit * 100) return 1;
    return 0;
}

char* kvrPowerText64(char* buffer, size_t size, const char* prefix, uint64_t watts, const char* suffix) {
    if (size == 0) return buffer;
    snprintf(buffer, size, "%s%.*f%s%s", prefix ? prefix : "", kvrPowerUnitDecimals(watts),
             (double)watts / kvrPowerUnitDivisor(watts), kvrPowerUnitName(watts), suffix ? suffix : "");
    return buffer;
}

// Every u32 wattage lies below ten GW, where the u64 rules give the same
// unit and decimals as the u32 label's own table.
char* kvrPowerText(char* buffer, size_t size, const char* prefix, uint32_t watts, const char* suffix) {
    return kvrPowerText64(buffer, size, prefix, watts, suffix);
}

uint64_t kvrEnergyFromTicks(uint64_t x) {
    return (uint64_t)((unsigned __int128)x * 4383u / 216000u);
}
