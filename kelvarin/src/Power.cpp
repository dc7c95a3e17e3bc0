/*
 * Balances one game's power, moves its weather levels and drives the ambient sounds from them. The
 * clear tick empties the per-kind arrays, and the later balance tick turns the running totals into
 * the level and steps the weather. Rain, wind and sun draw from one shared generator, so the order
 * of draws is part of the game's state. The sound functions work on the global sounds and do
 * nothing until all three have data.
 */
#include "Power.h"

#include <math.h>
#include <string.h>

#include "AssetCatalogues.h"
#include "Audio.h"
#include "Exception.h"
#include "KVRIO.h"
#include "Scene.h"
#include "Struts.h"

namespace {

constexpr uint64_t LCG_MULTIPLIER = 0x5DEECE66Dull, LCG_MASK = (1ull << 48) - 1;
constexpr uint32_t TAG_POWR = KVR_TAG('P', 'O', 'W', 'R');

// Returns the upper 32 of the 48 state bits, since the low bits of such a generator repeat after
// short periods. The product may wrap at 64 bits without harm, because the mask keeps only the low
// 48.
uint64_t draw(KVRPower* p) {
    p->generator[0] = (p->generator[0] * p->generator[1] + p->generator[2]) & LCG_MASK;
    return p->generator[0] >> 16;
}

// Gains are cubes of the level against a per-sound scale.
float gain(uint32_t level, double scale) { return (float)pow((double)level / scale, 3.0); }

// The sun level drives the birds. The scales lie above the highest level of 1000, so the loops
// stay quiet: rain at 1000 gives (1000 / 3000)^3 = 0.037.
void setGains(const KVRPower* p) {
    soundVolume(&sounds.rain, gain(p->rain.level, 3000.0));
    soundVolume(&sounds.wind, gain(p->wind.level, 2500.0));
    soundVolume(&sounds.birds, gain(p->sun.level, 3500.0));
}

bool soundsLoaded() { return sounds.rain.data && sounds.wind.data && sounds.birds.data; }

void loopSounds() {
    if (!soundsLoaded()) return;
    soundLoop(&sounds.wind);
    soundLoop(&sounds.rain);
    soundLoop(&sounds.birds);
}

void stopSounds() {
    if (!soundsLoaded()) return;
    soundStop(&sounds.wind);
    soundStop(&sounds.rain);
    soundStop(&sounds.birds);
}

// Both ends can be drawn: 200..300 takes the draw modulo 101. The + 1 also keeps the divisor at 1
// when min equals max.
void newTarget(KVRPower* p, KVRAmbientRange* r) { r->target = r->min + (uint32_t)(draw(p) % (r->max - r->min + 1)); }

void stepLevel(KVRAmbientRange* r) {
    if (r->level < r->target) r->level++;
    else if (r->level > r->target) r->level--;
}

// stepLevel only moves between level and target, so once both lie inside the range the level
// cannot leave it.
void checkRange(const KVRAmbientRange* r, const char* name) {
    const bool ok = r->min <= r->max && r->max <= KVR_POWER_RANGE_MAX && r->level >= r->min &&
                    r->level <= r->max && r->target >= r->min && r->target <= r->max;
    if (!ok) THROW(EXC_FORMAT, "Bad %s range %u..%u (level %u, target %u)", name, r->min, r->max, r->level, r->target);
}

void readRange(InputStream* in, KVRAmbientRange* r) {
    r->min = kvrIOReadU(in);
    r->max = kvrIOReadU(in);
    r->level = kvrIOReadU(in);
    r->target = kvrIOReadU(in);
}

void writeU64(OutputStream* out, uint64_t v) {
    kvrIOWriteU(out, (uint32_t)v);
    kvrIOWriteU(out, (uint32_t)(v >> 32));
}

uint64_t readU64(InputStream* in) {
    // The low word is read in its own statement because the operands of | have no fixed evaluation
    // order; two reads in one expression could swap the halves.
    const uint64_t lo = kvrIOReadU(in);
    return lo | (uint64_t)kvrIOReadU(in) << 32;
}

}  // namespace

void kvrPowerInit(KVRPower* power) {
    // Must come before disposableInitL, whose work it would wipe. Until kvrPowerSeed or
    // kvrPowerLoad runs, the zeroed generator yields only 0.
    memset(power, 0, sizeof *power);
    disposableInitL(LOC, &power->disposable, kvrPowerStopSounds);
    power->disposable.name = "Power";
    listenerAdd(scene.runStateListeners, &power->disposable, kvrPowerRunState, power, nullptr, 0, 0);
    instanceListAdd(&scene.tickList, &power->disposable, kvrPowerClearTick, 0.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.tickList, &power->disposable, kvrPowerBalanceTick, 13.0, INSTANCE_SEQUENCE_AUTO);
}

void kvrPowerSeed(KVRPower* p, uint64_t seed) {
    p->generator[0] = (seed & LCG_MASK) ^ LCG_MULTIPLIER;
    p->generator[1] = LCG_MULTIPLIER;
    p->generator[2] = 11;
    // The minimum is at most 500 and the maximum at most 1000: with min 200 the second draw is
    // modulo 801, giving 200..1000. Reordering any draw in this function changes the weather a
    // seed produces.
    KVRAmbientRange& rain = p->rain;
    rain.min = (uint32_t)(draw(p) % 501);
    rain.max = rain.min + (uint32_t)(draw(p) % (1001 - rain.min));
    rain.level = rain.target = rain.min + (uint32_t)(draw(p) % (rain.max - rain.min + 1));
    KVRAmbientRange& wind = p->wind;
    wind.min = (uint32_t)(draw(p) % 251);
    wind.max = wind.min + (uint32_t)(draw(p) % (1001 - wind.min));
    wind.level = wind.target = wind.min + (uint32_t)(draw(p) % (wind.max - wind.min + 1));
    // The sun range hangs on the rain: with rain.max 700 it starts at 300 and m is 0..700, so
    // sun.max cannot pass 1000.
    const uint32_t m = (uint32_t)(draw(p) % (rain.max + 1));
    KVRAmbientRange& sun = p->sun;
    sun.min = 1000 - rain.max;
    sun.max = sun.min + m;
    sun.level = sun.target = sun.min + (uint32_t)(draw(p) % (m + 1));
}

uint8_t kvrPowerLevel(uint64_t demand, uint64_t supply, uint64_t capacity) {
    if (demand == 0) return capacity > 0 ? 255 : 0;
    const uint64_t met = supply < demand ? supply : demand;
    // Rounds up, so a trickle still counts: demand 1000 with 1 met gives 1254 / 1000 = 1. Demand
    // fully met gives 255999 / 1000 = 255, which still fits the byte.
    return (uint8_t)((demand + met * 255 - 1) / demand);
}

void kvrPowerClearTick(void* object) {
    KVRPower* p = static_cast<KVRPower*>(object);
    memset(p->kindDemand, 0, sizeof p->kindDemand);
    memset(p->kindSupply, 0, sizeof p->kindSupply);
    memset(p->kindCapacity, 0, sizeof p->kindCapacity);
}

void kvrPowerBalanceTick(void* object) {
    KVRPower* p = static_cast<KVRPower*>(object);
    auto roll = [](uint64_t* now, uint64_t* last, uint64_t* max) {
        *last = *now;
        if (*now > *max) *max = *now;
        *now = 0;
    };
    // Rolling comes before kvrPowerLevel, which needs this pass's totals in the last fields. It
    // also zeroes the running totals for the next pass.
    roll(&p->demand, &p->lastDemand, &p->maxDemand);
    roll(&p->supply, &p->lastSupply, &p->maxSupply);
    roll(&p->capacity, &p->lastCapacity, &p->maxCapacity);
    p->level = kvrPowerLevel(p->lastDemand, p->lastSupply, p->lastCapacity);

    // Each level gets a new target at its own point of a 3600-tick cycle, 1200 ticks apart, and
    // then moves towards it by one per call.
    const uint64_t t = scene.cycle.ticks % 3600;
    if (t == 600) newTarget(p, &p->rain);
    else if (t == 1800) newTarget(p, &p->wind);
    else if (t == 3000) newTarget(p, &p->sun);
    stepLevel(&p->rain);
    stepLevel(&p->wind);
    stepLevel(&p->sun);
    if (soundsLoaded()) setGains(p);
}

void kvrPowerUpdateSounds(KVRPower* power) {
    if (!soundsLoaded()) return;
    setGains(power);
    loopSounds();
}

void kvrPowerRunState(Listener*, void*, int running) {
    if (running) loopSounds();
    else stopSounds();
}

void kvrPowerStopSounds(Disposable*) { stopSounds(); }

// The running totals and per-kind arrays are not written, and neither is level, which kvrPowerLoad
// derives again from the last totals. The order of the fields here is the order in which the load
// reads them.
void kvrPowerSave(const KVRPower* p, OutputStream* out) {
    kvrIOWriteU(out, TAG_POWR);
    kvrIOWriteU(out, KVR_POWER_VERSION);
    for (uint64_t g : p->generator) writeU64(out, g);
    for (const KVRAmbientRange* r : {&p->rain, &p->wind, &p->sun}) {
        kvrIOWriteU(out, r->min);
        kvrIOWriteU(out, r->max);
        kvrIOWriteU(out, r->level);
        kvrIOWriteU(out, r->target);
    }
    for (uint64_t v : {p->lastDemand, p->lastSupply, p->lastCapacity, p->maxDemand, p->maxSupply, p->maxCapacity})
        writeU64(out, v);
}

namespace {

// What each version of the state brought.
enum : uint32_t {
    POWER_MAXIMA = 1,  // the highest demand, supply and capacity seen
};
static_assert((uint32_t)KVR_POWER_VERSION == (uint32_t)POWER_MAXIMA);

}  // namespace

void kvrPowerLoad(KVRPower* p, InputStream* in) {
    kvrIOExpectU(in, "Power State", TAG_POWR);
    const uint32_t version = kvrIOReadU(in);
    if (version > KVR_POWER_VERSION) THROW(EXC_FORMAT, "Unsupported power state version %u", version);
    // Generator and ranges go into locals first, so a bad range throws before the record is
    // touched.
    uint64_t generator[3];
    for (uint64_t& g : generator) g = readU64(in);
    KVRAmbientRange ranges[3];
    for (KVRAmbientRange& r : ranges) readRange(in, &r);
    checkRange(&ranges[0], "rain");
    checkRange(&ranges[1], "wind");
    checkRange(&ranges[2], "sun");
    memcpy(p->generator, generator, sizeof generator);
    p->rain = ranges[0];
    p->wind = ranges[1];
    p->sun = ranges[2];
    p->lastDemand = readU64(in);
    p->lastSupply = readU64(in);
    p->lastCapacity = readU64(in);
    // Version 0 has no maxima in the stream, so the record keeps those it already held.
    if (version >= POWER_MAXIMA) {
        p->maxDemand = readU64(in);
        p->maxSupply = readU64(in);
        p->maxCapacity = readU64(in);
    }
    p->level = kvrPowerLevel(p->lastDemand, p->lastSupply, p->lastCapacity);
}
