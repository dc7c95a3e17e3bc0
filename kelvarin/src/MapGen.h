// The game setup record (one KVRGameConf describes every new game), its
// validation, the per-user preset files that store it, the random seed of a
// new game, and the height bitmap that the map of a new game is built from.
//
// The bitmap depends on the setup record alone and on the exact order of
// its float operations: peers of a session build the same world from the
// same record, so every build (normal and sanitizer) gives the same bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Exception.h"
#include "Resources.h"
#include "Stream.h"
#include "Zef.h"

// ---- [SECTION] setup record ----

enum KVRGameMode : uint8_t {
    KVR_GAME_MODE_CHALLENGE = 0,
    KVR_GAME_MODE_NORMAL = 1,
    KVR_GAME_MODE_CUSTOM = 2,  // set by loading any preset into the custom game
    KVR_GAME_MODE_SCENARIO = 3,
    KVR_GAME_MODE_POSTGAME = 4,  // the game goes on after its end screen
};

enum KVRPauseMode : uint8_t {
    KVR_PAUSE_MODE_NO_ACTIONS = 0,
    KVR_PAUSE_MODE_ALLOW_ACTIONS = 1,
    KVR_PAUSE_MODE_COOLDOWN = 2,
};

// Revealed at the start per deposit type: depositMin + a draw in 0..depositMax.
struct KVRGameConfDeposit {
    uint8_t depositMin;
    uint8_t depositMax;
};

// The first KVR_GAME_CONF_HEAD_SIZE bytes are stored raw in the preset
// files: every offset below is part of that format (asserted after).
struct KVRGameConf {
    uint64_t seed;  // the generators use the low 48 bits
    uint16_t width, height;  // tiles, 1..16384
    uint32_t biomeSize;      // tiles per biome, >= 1
    // Relative probabilities of the four biomes; not all 0.
    uint8_t mountainAmount, oceanAmount, archipelagoAmount, plainsAmount;
    uint16_t noiseWidth;  // gradient noise cell in tiles, >= 1
    uint8_t mountainHeight;  // height steps across a mountain biome
    uint8_t roughness;       // noise scale in height steps
    KVRGameConfDeposit deposits[4];  // by DepositType: ore, minerals, oil, geothermal
    uint8_t mandatoryContracts;  // an export contract must be activated each cycle
    uint8_t maxStigma;
    uint8_t victoryConditions;
    uint8_t housingTarget;
    uint8_t netZeroPledge;
    uint8_t limitedTerm;
    // The commitment values below are checked whether or not theirs is on.
    uint8_t victoryPickCycle;   // >= 1
    uint8_t housingFromCycle;   // >= 2
    uint16_t housingFirstTarget;  // >= 1
    uint16_t housingIncrement;    // >= 1
    uint32_t netZeroLimit;        // >= 1
    uint16_t endCycle;            // >= 2
    uint16_t reputation;
    uint8_t startingBonus;
    uint8_t gameMode;  // KVRGameMode
    uint8_t gameOverOnMaxStigma;
    uint8_t cardDraws;  // default 1
    uint8_t cycleTimerDisabled;
    uint8_t fixedStart;  // the docks and the town hall stand at the positions below
    uint8_t exportDockDir, importDockDir;
    uint16_t exportDockX, exportDockY;
    uint16_t importDockX, importDockY;
    uint16_t townHallX, townHallY;
    uint8_t contractlessExports;  // default 1
    uint8_t startingCards;        // default 1
    uint8_t contractOffers;       // default 1
    uint8_t cardShop;
    uint8_t pauseMode;  // KVRPauseMode
    uint8_t quietStart;
    uint16_t victoryDifficulty;  // percent, >= 10
    uint32_t biasValue;
    uint8_t placementBias;
    uint8_t padding[3];  // zero
    Stash startingStash;  // each amount 0..10000000
};

enum : uint32_t {
    KVR_GAME_CONF_VERSION = 4,
    KVR_GAME_CONF_HEAD_SIZE = 88,
    KVR_GAME_CONF_MAP_MAX = 16384,
    KVR_GAME_CONF_STASH_MAX = 10000000,
};

static_assert(sizeof(KVRGameConf) == 152, "the setup record is 152 bytes");
static_assert(offsetof(KVRGameConf, width) == 8 && offsetof(KVRGameConf, height) == 10);
static_assert(offsetof(KVRGameConf, biomeSize) == 12 && offsetof(KVRGameConf, mountainAmount) == 16);
static_assert(offsetof(KVRGameConf, oceanAmount) == 17 && offsetof(KVRGameConf, archipelagoAmount) == 18);
static_assert(offsetof(KVRGameConf, plainsAmount) == 19 && offsetof(KVRGameConf, noiseWidth) == 20);
static_assert(offsetof(KVRGameConf, mountainHeight) == 22 && offsetof(KVRGameConf, roughness) == 23);
static_assert(offsetof(KVRGameConf, deposits) == 24 && sizeof(KVRGameConfDeposit) == 2);
static_assert(offsetof(KVRGameConf, mandatoryContracts) == 32 && offsetof(KVRGameConf, maxStigma) == 33);
static_assert(offsetof(KVRGameConf, victoryConditions) == 34 && offsetof(KVRGameConf, housingTarget) == 35);
static_assert(offsetof(KVRGameConf, netZeroPledge) == 36 && offsetof(KVRGameConf, limitedTerm) == 37);
static_assert(offsetof(KVRGameConf, victoryPickCycle) == 38 && offsetof(KVRGameConf, housingFromCycle) == 39);
static_assert(offsetof(KVRGameConf, housingFirstTarget) == 40 && offsetof(KVRGameConf, housingIncrement) == 42);
static_assert(offsetof(KVRGameConf, netZeroLimit) == 44 && offsetof(KVRGameConf, endCycle) == 48);
static_assert(offsetof(KVRGameConf, reputation) == 50 && offsetof(KVRGameConf, startingBonus) == 52);
static_assert(offsetof(KVRGameConf, gameMode) == 53 && offsetof(KVRGameConf, gameOverOnMaxStigma) == 54);
static_assert(offsetof(KVRGameConf, cardDraws) == 55 && offsetof(KVRGameConf, cycleTimerDisabled) == 56);
static_assert(offsetof(KVRGameConf, fixedStart) == 57 && offsetof(KVRGameConf, exportDockDir) == 58);
static_assert(offsetof(KVRGameConf, importDockDir) == 59 && offsetof(KVRGameConf, exportDockX) == 60);
static_assert(offsetof(KVRGameConf, exportDockY) == 62 && offsetof(KVRGameConf, importDockX) == 64);
static_assert(offsetof(KVRGameConf, importDockY) == 66 && offsetof(KVRGameConf, townHallX) == 68);
static_assert(offsetof(KVRGameConf, townHallY) == 70 && offsetof(KVRGameConf, contractlessExports) == 72);
static_assert(offsetof(KVRGameConf, startingCards) == 73 && offsetof(KVRGameConf, contractOffers) == 74);
static_assert(offsetof(KVRGameConf, cardShop) == 75 && offsetof(KVRGameConf, pauseMode) == 76);
static_assert(offsetof(KVRGameConf, quietStart) == 77 && offsetof(KVRGameConf, victoryDifficulty) == 78);
static_assert(offsetof(KVRGameConf, biasValue) == 80 && offsetof(KVRGameConf, placementBias) == 84);
static_assert(offsetof(KVRGameConf, padding) == 85 && offsetof(KVRGameConf, startingStash) == 88);
// The head is stored as the record's own bytes.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "preset files hold the record's bytes as they are");

// Returns when the record is valid; otherwise throws 0x200 with the first
// failing rule: "Illegal map width %u", "Illegal map height %u", "Illegal
// biome size %u", "Illegal noise width %u", "Sum of biome probabilities is
// zero", "Illegal commitment value(s)", "Bad resource count for %s: %i".
void kvrGameConfValidate(const KVRGameConf* conf);

// "Challenge Mode", "Normal Mode", "Custom Game", "Scenario", "Postgame";
// another value throws 1 "No such game mode: %i".
inline const char* kvrGameModeName(int mode) {
    switch (mode) {
        case KVR_GAME_MODE_CHALLENGE: return "Challenge Mode";
        case KVR_GAME_MODE_NORMAL: return "Normal Mode";
        case KVR_GAME_MODE_CUSTOM: return "Custom Game";
        case KVR_GAME_MODE_SCENARIO: return "Scenario";
        case KVR_GAME_MODE_POSTGAME: return "Postgame";
    }
    THROW(EXC_ARGUMENT, "No such game mode: %i", mode);
}

// "No actions while paused", "Allow actions while paused", "Pause with
// cooldown"; another value throws 1 "No such pause mode: %i".
inline const char* kvrPauseModeName(int mode) {
    switch (mode) {
        case KVR_PAUSE_MODE_NO_ACTIONS: return "No actions while paused";
        case KVR_PAUSE_MODE_ALLOW_ACTIONS: return "Allow actions while paused";
        case KVR_PAUSE_MODE_COOLDOWN: return "Pause with cooldown";
    }
    THROW(EXC_ARGUMENT, "No such pause mode: %i", mode);
}

// A fresh seed from two draws r1, r2 of ruxeRand (0..32767 each):
// (r1 << 31 | r2), formed in 64 bits, keeping the low 48 bits.
uint64_t mapGenRandomSeed(void);
// The seed of a ready-made new game (Start Game, Challenge): the one that
// KVR_TEST_SEED names when set to a number of at most 48 bits, so that a
// program playing the game by its input meets the map it was written for;
// else mapGenRandomSeed.
uint64_t mapGenNewGameSeed(void);

// ---- [SECTION] preset files ----

// The presets "conf/user0.dat" to "conf/user3.dat" and the last custom game
// "conf/lastUsed.dat", in the user directory.
enum : uint32_t { KVR_GAME_CONF_USER_PRESETS = 4 };

// u32 version 4, the 88-byte head, then the starting stash (stash form).
void kvrGameConfWrite(const KVRGameConf* conf, OutputStream* out);
// Reads versions 0..4: the 56, 72, 80, 80 or 88 bytes of that version's
// head over a cleared record with the defaults (cardDraws, contractless
// exports, startingCards, contractOffers 1; victoryDifficulty 100 after a
// head of version 0..2), then the stash. An unreadable version word throws
// 0xF0 "The file is empty" (caused by the stream's failure); a newer one
// 0xF00 "Unsupported version %u"; a cut head or stash the stream's 0x20,
// the record partly filled. Does not validate.
void kvrGameConfLoad(KVRGameConf* conf, InputStream* in);
// Writes the record to path whole or not at all (temporary file, fsync,
// rename), creating the folder "conf" of the working directory first.
// Failures throw 0xF0 and leave the previous file as it was.
void kvrGameConfSave(const KVRGameConf* conf, const char* path);
// The path of user preset slot 0..3 ("conf/user%u.dat") or of the last
// used settings ("conf/lastUsed.dat") for any other slot.
const char* kvrGameConfPath(uint32_t slot);

// ---- [SECTION] height bitmap ----

// Heights are in steps of 0.25 world units; 9 and below is under water.
enum : uint8_t { MAP_GEN_SEA_LEVEL = 10 };

// Fills out (width * height bytes, rows from 0) from a validated record.
// Temporary grids come from the engine allocator and are freed before the
// return; running out throws 0x80000000 "Out of memory".
void mapGenBitmap(uint8_t* out, const KVRGameConf* conf);
// Raises shallow water beside land (9 next to the coast down to 1 nine
// cells out) and then clamps the rises, in place.
void mapGenSeaShelf(uint8_t* bitmap, uint32_t width, uint32_t height);
// The map's score for the placement bias: deep water, high land and rugged
// terrain raise it. Needs the record's width and height only.
uint64_t mapGenBadness(const KVRGameConf* conf, const uint8_t* bitmap);
// Four passes each (rows west to east, rows east to west, columns south to
// north, columns north to south); ClampRises lowers a cell above its
// predecessor + 1, LimitSlopes raises one below its predecessor - 1.
void mapGenClampRises(uint8_t* bitmap, uint32_t width, uint32_t height);
void mapGenLimitSlopes(uint8_t* bitmap, uint32_t width, uint32_t height);

// ---- [SECTION] deposits ----

// The deposit kinds. Per value: the marker colour (ARGB) and the display
// name; the icon is spr.icons.deposits[value] and the card of the structure
// that exploits it is kvrDepositCard(value) (cards/Cards.h), whose structure
// kind gives the footprint.
ZEF_ENUM typedef enum : uint32_t {
    DEPOSIT_TYPE_ORE = 0 ZEF_VALUES(0xFFC1AAAA, "Ore"),
    DEPOSIT_TYPE_MINERAL = 1 ZEF_VALUES(0xFFADB7C7, "Minerals"),
    DEPOSIT_TYPE_OIL = 2 ZEF_VALUES(0xFF969696, "Crude Oil"),
    DEPOSIT_TYPE_GEOTHERMAL = 3 ZEF_VALUES(0xFFD18231, "Geothermal Energy"),
} DepositType;
ZEF_ENUM_INFO(DepositType, uint32_t colour; const char* displayName;);
typedef ZefEnumValue_DepositType KVRDepositTypeInfo;

// ---- [SECTION] deposit placement ----

struct KVRMap;
struct PList;

// The placement generator: a draw sets state = state * multiplier +
// increment (mod 2^48) and yields state >> 16.
struct MapGenRandom {
    uint64_t state, multiplier, increment;
};
MapGenRandom mapGenRandomSeeded(uint64_t seed);  // ((seed mod 2^48) XOR 0x5DEECE66D), 0x5DEECE66D, 11
uint64_t mapGenDraw(MapGenRandom* rng);

// Accepts (non-zero) or refuses a site for a deposit of a type; user is the map.
typedef uint8_t (*MapGenSitePredicate)(PList* list, int32_t x, int32_t y, uint32_t type, void* user);

// Up to 128 random sites inside the map's margin for the type's footprint;
// the first the predicate accepts gets a deposit, appended to list, and its
// answer is returned. 0 when none was accepted or the map is too small.
uint8_t mapGenPlaceRandom(PList* list, uint32_t width, uint32_t height, MapGenRandom* rng, uint32_t type,
                          MapGenSitePredicate predicate, void* user);
// Some placement of the type's footprint over (x, y) is above the sea and
// slopes at most one step.
bool mapGenSiteIsFlat(const KVRMap* map, int32_t x, int32_t y, uint32_t type);
uint8_t mapGenSiteFree(PList* list, int32_t x, int32_t y, uint32_t type, void* user);
uint8_t mapGenSiteSpaced(PList* list, int32_t x, int32_t y, uint32_t type, void* user);
uint8_t mapGenSiteBad(PList* list, int32_t x, int32_t y, uint32_t type, void* user);
uint8_t mapGenSiteGood(PList* list, int32_t x, int32_t y, uint32_t type, void* user);

// The placement bias at work: the generator, what is left to place per
// type, and the bonus (positive: extra deposits on good sites).
struct SceneDepositState {
    MapGenRandom rng;
    int32_t counts[4];
    int32_t depositBonus;
    KVRMap* map;
};
void sceneDepositPlaceBiased(uint32_t type, SceneDepositState* state);

// The port and deposit bonuses of a new game, logged when the bias is on.
void sceneStartBonuses(const KVRGameConf* conf, const uint8_t* bitmap, int32_t* portBonus, int32_t* depositBonus);
// The deposits of a new game on its map, from the generator at seed + 8.
void sceneDepositsPlace(KVRMap* map, const KVRGameConf* conf, int32_t depositBonus);
