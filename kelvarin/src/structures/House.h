// Houses: the town's 1x1 structures, built by the town hall's step on free
// tiles around it and paid from the town's building materials. Each house
// raises the town's power demand and its Food, Goods and Waste capacities
// and counts towards the town's size and variety; losing one angers the
// citizens. Up close a house draws as its model, from afar (camera at rest)
// as a billboard standing diagonally across its tile.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "GL/Texture.h"
#include "Resources.h"
#include "Stream.h"
#include "Zef.h"
#include "structures/Structure.h"

struct KVRIndustry;
struct Model;
struct LodePNGImage;
struct Sprite;

// The fourteen house types; the letters after G (Glass) name the other
// materials (C Cement, M Metal, W Lumber), the digit one of two looks.
typedef enum : uint32_t {
    HOUSE_TYPE_GC0, HOUSE_TYPE_GC1, HOUSE_TYPE_GM0, HOUSE_TYPE_GM1, HOUSE_TYPE_GW0,
    HOUSE_TYPE_GW1, HOUSE_TYPE_GCW0, HOUSE_TYPE_GCW1, HOUSE_TYPE_GCM0, HOUSE_TYPE_GCM1,
    HOUSE_TYPE_GMW0, HOUSE_TYPE_GMW1, HOUSE_TYPE_GCMW0, HOUSE_TYPE_GCMW1,
} HouseType;

enum : uint32_t {
    KVR_HOUSE_TYPE_COUNT = 14,
    KVR_HOUSE_VERSION = 0,
    KVR_HOUSE_WORD = 0x09C00000,
    KVR_HOUSE_WATTS = 30000,
    KVR_HOUSE_ANGER = 0x40000,  // 6.25 % for a house lost
};

#define KVR_HOUSE_COUNT "houseCount"
#define KVR_HOUSE_DIVERSITY "houseDiversity"

struct KVRHouseType {
    int32_t value;
    const char* name;  // also the key of the type's counter
    Stash cost;
    const Model* model;
    Tex* texture;
    const Sprite* billboard;  // four regions, one per rotation
    const LodePNGImage* image;
    const LodePNGImage* billboardImage;
    Tex textures[4];    // the house texture in the four colour schemes
    Tex billboards[4];  // the billboard in the same schemes
};

extern KVRHouseType kvrHouseTypes[KVR_HOUSE_TYPE_COUNT];

// value < 14 gives the value, else -1; the name or "Invalid HouseType"; the
// value of a name, 0 for an unknown one.
int32_t houseTypeValidate(uint32_t value);
const char* houseTypeToString(uint32_t value);
uint32_t houseTypeFromString(const char* name);

struct KVRHouse {
    KVRStructure base;
    uint32_t type;
    uint32_t colour;
    uint32_t rotation;
    uint32_t displayLists;
};

KVRHouse* houseNewL(Location loc, int32_t x, int32_t y, uint32_t type, uint32_t colour, uint32_t rotation,
                    KVRIndustry* industry);
void houseInit(KVRHouse* house, int32_t x, int32_t y, uint32_t type, uint32_t colour, uint32_t rotation,
               KVRIndustry* industry);
void houseRender(void* house);
uint32_t houseDemolish(KVRStructure* house, Stash* quote);
void houseExplode(KVRStructure* house);
void houseWrite(KVRStructure* house, OutputStream* out);
// Refuses a version other than 0, and a type above 13 or a colour or
// rotation above 3 with 0xF00 (they index the tables).
ZEF_FUNC ZEF_ATTR(structure) KVRStructure* houseRead(InputStream* stream, KVRIndustry* industry);
// The four colour schemes of every house texture and billboard, from the
// palette asset (nine bytes an entry).
ZEF_FUNC ZEF_ATTR(autoload) void houseColorInit(Disposable* mainDisp);

// (2 * sum * present) / (14 * maxCount) over the type counters, 0 for none.
uint64_t kvrHouseDiversity(const uint64_t counts[KVR_HOUSE_TYPE_COUNT]);
