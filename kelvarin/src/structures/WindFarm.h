// The wind farm: a 6 x 6 power plant on high ground whose output follows the
// wind level and an efficiency fixed at placement by the height of the
// ground. It grows from 1 to 30 turbines, one per delivery of 100 Metal and
// 15 Plastics; the turbines stand on a staggered grid of five rows of six.
// Ticks at 9.0, before the dam.
//
// Kind record: u32 version 0, i32 x, i32 y, u32 turbines. The efficiency
// and the ground heights are recomputed from the terrain.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Map.h"
#include "Stream.h"
#include "Zef.h"
#include "cards/Cards.h"
#include "structures/Structure.h"

enum : uint32_t {
    WIND_VERSION = 0,
    WIND_MAX_TURBINES = 30,
    WIND_TILE_WORD = 0x02D00000,
    WIND_FULL_EFFICIENCY = 1500,  // shown as 100 %
};
constexpr int32_t WIND_SIZE = 6;
constexpr int32_t WIND_ROWS = 5;
constexpr int32_t WIND_COLUMNS = 6;

struct KVRWindFarm {
    KVRStructure base;
    int32_t efficiency;                           // watts per turbine per unit of the wind level
    uint32_t turbines;                            // 1 .. 30
    float groundHeights[WIND_ROWS * WIND_COLUMNS];  // under each slot, row by row
    float rotorAngle;                             // degrees, not saved
};

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* windFarmRead(InputStream* stream, KVRIndustry* industry);
ZEF_VAR extern const Card windFarmCard;

KVRWindFarm* windFarmNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry, uint32_t turbines);
void windFarmInit(KVRWindFarm* farm, int32_t x, int32_t y, KVRIndustry* industry, uint32_t turbines);
void windFarmWrite(KVRStructure* s, OutputStream* out);
void wfStep(void* farm);
void wfRender(void* farm);
void wfLayoutTiles(KVRWindFarm* farm);

// The efficiency of a farm with top-left tile (x, y); 0 outside the map.
int32_t wfEfficiencyAt(int32_t x, int32_t y);
// Whether the layout of `turbines` turbines puts one in column col (0..5), slot (row) 0..4.
bool wfTurbineAt(uint32_t turbines, int32_t col, int32_t slot);
// The shadow number (0..6) of tile row `row` in column col.
uint32_t wfShadowAt(uint32_t turbines, int32_t col, int32_t row);
// The label painted while placing at a cursor; false when none is painted
// (off the map, or the placement scan refuses the spot).
bool wfEfficiencyLabel(KVRCursor cursor, char* buffer, size_t size);
// The card's activation: the build tool, then the label on the current tool.
void wfCardActivate(void* instance, Component* source);

const char* wfDescriptionText(const KVRWindFarm* farm, const char* own);
const char* wfStatusText(void);
const char* wfOutputText(const KVRWindFarm* farm);
const char* wfMinOutputText(const KVRWindFarm* farm);
const char* wfMaxOutputText(const KVRWindFarm* farm);
const char* wfMoveWarning(KVRIndustry* industry);
