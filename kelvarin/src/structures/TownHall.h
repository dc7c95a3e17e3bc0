// The town hall: the 2x2 primary structure of the town's industry, placed
// once per game. Its tick books the houses' power, feeds them from Food,
// raises or calms the citizens' anger, turns full anger into stigma and now
// and then builds a house on a ring of tiles around itself; once per cycle
// it turns the houses and Goods into reputation.
//
// The counters the town keeps in its industry's counter map: "houseCount",
// "houseDiversity" and one per house type, kept by the houses.
#pragma once

#include <stdint.h>

#include "Stream.h"
#include "Zef.h"
#include "structures/Structure.h"

struct KVRIndustry;

// The town's own 48-bit generator: next = (multiplier * state + addend) mod
// 2^48, drawn value next >> 16.
struct KVRTownRng {
    uint64_t state, multiplier, addend;
};

struct KVRTownHall {
    KVRStructure base;
    KVRTownRng rng;
    uint32_t houseTimer;  // ticks until the next house attempt
    uint32_t ringRadius;  // 1..100
    uint32_t anger;       // 0x400000 = 100 %
    uint16_t angerCooldown;
    uint8_t maxAngerPercent;
    uint64_t cumulativeAnger;
};

enum : uint32_t {
    KVR_TOWN_HALL_VERSION = 3,
    KVR_TOWN_ANGER_FULL = 0x400000,
    KVR_TOWN_HALL_WORD = 0x01D00000,
    KVR_TOWN_GROUND_WORD = 0x00820000,
    KVR_TOWN_GROUND = 0x82,  // the content byte of town ground
    KVR_TOWN_FOOD_PERIOD = 150,
    KVR_TOWN_ANGER_COOLDOWN = 900,
    KVR_TOWN_MAX_RADIUS = 100,
};

constexpr uint64_t KVR_TOWN_MULTIPLIER = 0x5DEECE66Dull;
constexpr uint64_t KVR_TOWN_ADDEND = 11;

// The drawn value of the town's generator (advances it).
uint32_t kvrTownDraw(KVRTownRng* rng);

KVRTownHall* townHallNewL(Location loc, int32_t x, int32_t y, const KVRTownRng* rng, KVRIndustry* industry);
void thInit(KVRTownHall* hall, int32_t x, int32_t y, const KVRTownRng* rng, KVRIndustry* industry);
// A new random game's hall: the flattest 2x2 block far from the edge, water
// and structures; code 1 "No eligible town cells" when there is none.
KVRStructure* townHallSpawn(uint64_t seed);
// The hall at (x, y); code 1 "At %i, %i: Building overlaps with %s" or
// "At %i, %i: Unsuitable terrain".
KVRStructure* townHallSpawnFixed(int32_t x, int32_t y, uint64_t seed);
// The plaza around a freshly spawned hall.
void thGround(int32_t x, int32_t y);

void thStep(void* hall);
void thCycle(void* hall);
// The reputation the town yields this cycle.
uint32_t kvrTownReputationRate(const KVRIndustry* industry);
void thRender(void* hall);

void thWrite(KVRStructure* hall, OutputStream* out);
ZEF_FUNC ZEF_ATTR(structure) KVRStructure* townHallRead(InputStream* stream, KVRIndustry* industry);

// The scene's town hall, or null.
KVRTownHall* kvrTownHall(void);

// Tile w (0 .. 8r + 3) of the ring of radius r around the hall at (x, y):
// the right column upwards, the upper row leftwards, the left column
// downwards, the lower row rightwards.
void kvrTownRingTile(int32_t x, int32_t y, int32_t r, int32_t w, int32_t* col, int32_t* row);
// Whether the tile is a house site; a refused tile of plain land becomes town
// ground so that the search never tries it again.
bool kvrTownHouseSite(KVRMap* map, int32_t col, int32_t row);
// A counter of the town's industry (0 when missing) and its setter.
uint64_t kvrTownCounter(const KVRIndustry* industry, const char* name);
void kvrTownCounterSet(KVRIndustry* industry, const char* name, uint64_t value);
// The anger a destroyed house brings: 6.25 %, and the message once per cooldown.
void kvrTownAngerHouseLost(KVRTownHall* hall);
// An event log line about the hall (the camera can go to it).
void kvrTownLogF(KVRTownHall* hall, uint32_t quality, const char* format, ...) RUXE_PRINTF(3, 4);
// (anger * 100 + 0x200000) >> 22: the rounded percentage.
uint32_t kvrTownAngerPercent(uint32_t anger);

// ---- [SECTION] the town window ----

struct Component;
struct LinearGrid;

// The town window "TownWindow" of the town industry, not yet on a desktop;
// it becomes the industry's window until it is disposed.
Component* townWindowCreate(KVRIndustry* industry);
// One resource row of a three-column grid: name with its icon and flow
// marker, amount and capacity; the Waste row turns red over capacity, the
// Food row below 5 while the town has houses.
struct KVRTownRow {
    KVRIndustry* industry;
    LinearGrid* grid;
};
void addResource(uint32_t resource, KVRTownRow row);
// What the town's and the docks' windows share. A click on a structure
// (select): raises the industry's open window, else create(industry) opens
// one at the mouse. A toolbar toggle or hotkey: with either Ctrl key held the
// camera goes to the primary structure; else the open window closes, or
// create(industry) opens one where the window memory last had it.
typedef Component* (*KVRWindowCreate)(KVRIndustry* industry);
void kvrTownWindowSelectWith(KVRIndustry* industry, KVRWindowCreate create);
void kvrTownWindowToggleWith(KVRIndustry* industry, KVRWindowCreate create);

// The select slot of the hall and the houses: raises the open town window,
// else opens one at the mouse.
void kvrTownWindowSelect(KVRStructure* structure, uintptr_t a, uintptr_t b);
// The toolbar toggle and its hotkey: nothing without a hall; with either
// Ctrl key held the camera goes to the hall; else the window closes or opens.
void kvrTownToggle(void);
// The reputation tooltip's two terms: from house diversity and count, and
// from goods.
uint32_t kvrTownReputationFromHouses(const KVRIndustry* industry);
uint32_t kvrTownReputationFromGoods(const KVRIndustry* industry);
