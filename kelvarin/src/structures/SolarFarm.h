// The solar farm: a 7 x 7 power plant whose output follows the sun level.
// It starts with one panel and grows to 49, one panel per delivered set of
// 6 Metal, 9 Glass and 3 Semiconductors; the panels stand in columns of
// seven centred in the square. Ticks at 9.0, before the dam.
//
// Kind record: u32 version 0, i32 x, i32 y, u32 panels.
#pragma once

#include <stdint.h>

#include "Stream.h"
#include "Zef.h"
#include "cards/Cards.h"
#include "structures/Structure.h"

enum : uint32_t {
    SOLAR_VERSION = 0,
    SOLAR_MAX_PANELS = 49,
    SOLAR_PANEL_WATTS = 1000,  // per unit of the sun level
    SOLAR_TILE_WORD = 0x02D00000,
    SOLAR_PANEL_BIT = 0x08000000,
};
constexpr int32_t SOLAR_SIZE = 7;

// The edge bits of the tile words of a square footprint (solar and wind farms).
enum : uint32_t {
    KVR_EDGE_LOW_X = 0x2000,
    KVR_EDGE_LOW_Y = 0x1000,
    KVR_EDGE_HIGH_X = 0x0800,
    KVR_EDGE_HIGH_Y = 0x4000,
};
// The edge bits of tile (dx, dy) of a size x size square.
uint32_t kvrFarmEdgeBits(int32_t dx, int32_t dy, int32_t size);
// The edge pieces of a farm's tile word, in the order side 4, 0, 2, 6.
void kvrFarmTileEdges(KVRTileLayers* layers, const KVRTileInfo* tile, KVRTileWord word);

struct KVRSolarFarm {
    KVRStructure base;
    uint32_t panels;  // 1 .. 49
};

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* solarFarmRead(InputStream* stream, KVRIndustry* industry);
ZEF_VAR extern const Card solarFarmCard;

KVRSolarFarm* solarFarmNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry, uint32_t panels);
void solarFarmInit(KVRSolarFarm* farm, int32_t x, int32_t y, KVRIndustry* industry, uint32_t panels);
void solarFarmWrite(KVRStructure* s, OutputStream* out);
void sfStep(void* farm);
void sfRender(void* farm);
void sfLayoutTiles(KVRSolarFarm* farm);
// Whether the layout of `panels` panels puts one in column col, row row (0..6).
bool sfPanelAt(uint32_t panels, int32_t col, int32_t row);

const char* sfDescriptionText(const KVRSolarFarm* farm, const char* own);
const char* sfStatusText(void);
const char* sfOutputText(const KVRSolarFarm* farm);
const char* sfMinOutputText(const KVRSolarFarm* farm);
const char* sfMaxOutputText(const KVRSolarFarm* farm);
const char* sfMoveWarning(KVRIndustry* industry);
