// The electric power balance and the ambient weather of one game. Consumers
// and producers add to the running totals during their ticks (between the
// tick list's priorities 0.0 and 13.0); the balance tick at 13.0 turns the
// totals into one satisfaction level 0..255 that every consumer applies in
// the next tick. The same record moves the rain, wind and sun levels slowly
// towards targets drawn from the game's own generator, and sets the volume of
// the three ambient loops from them.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "Stream.h"

// A level wandering towards its target inside [min, max], all in 0..1000.
struct KVRAmbientRange {
    uint32_t min, max, level, target;
};

enum : uint32_t {
    KVR_POWER_DEMAND_KINDS = 24,
    KVR_POWER_PLANT_KINDS = 6,
    KVR_POWER_VERSION = 1,
    KVR_POWER_RANGE_MAX = 1000,
};

struct KVRPower {
    Disposable disposable;  // dispose callback kvrPowerStopSounds
    uint64_t generator[3];  // 48-bit LCG: state, multiplier, increment
    KVRAmbientRange rain, wind, sun;
    uint64_t demand, supply, capacity;
    uint64_t lastDemand, lastSupply, lastCapacity;
    uint64_t maxDemand, maxSupply, maxCapacity;
    uint64_t kindDemand[KVR_POWER_DEMAND_KINDS];
    uint64_t kindSupply[KVR_POWER_PLANT_KINDS];
    uint64_t kindCapacity[KVR_POWER_PLANT_KINDS];
    uint8_t level;
    uint64_t installedMin, installedMax;  // output the plants can give, kept by the plants; not saved
};

// Zeroes the record, makes it a disposable and puts its two ticks into the
// scene's tick list (0.0 clear, 13.0 balance) and its run-state listener into
// the scene's listeners.
void kvrPowerInit(KVRPower* power);
// Seeds the generator with seed (the game seed + 3) and draws the three ranges.
void kvrPowerSeed(KVRPower* power, uint64_t seed);
// ceil(min(supply, demand) * 255 / demand); with no demand 255 when anything
// could be supplied, else 0.
uint8_t kvrPowerLevel(uint64_t demand, uint64_t supply, uint64_t capacity);
void kvrPowerClearTick(void* power);
void kvrPowerBalanceTick(void* power);
// Sets the three ambient gains from the levels and loops the sounds.
void kvrPowerUpdateSounds(KVRPower* power);
void kvrPowerRunState(Listener* key, void* source, int running);
void kvrPowerStopSounds(Disposable* d);
// The "POWR" section, version 1.
void kvrPowerSave(const KVRPower* power, OutputStream* out);
// Reads versions 0 and 1. A range must satisfy 0 <= min <= max <= 1000 with
// its level and target inside it, else 0xF00 "Bad %s range" (a range drawn
// from later would divide by zero or leave the map's weather scale).
void kvrPowerLoad(KVRPower* power, InputStream* in);
