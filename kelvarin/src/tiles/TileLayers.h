// The sprite layers drawn over the terrain of each chunk (rail, fields,
// streets, trees). For now a set of empty calls with their final shapes, so
// that the map already clears, builds and draws its chunks' layers through
// them; the layers themselves come with the tile-layer builders.
#pragma once

#include <stdint.h>

struct KVRMap;

// What a layer builder learns of one tile.
struct KVRTileInfo {
    uint32_t chunkX, chunkY;
    int32_t x, y;
    uint8_t h00, h10, h01, h11;
    uint8_t shape;
};

struct KVRTileLayers {
    uint32_t chunkCols, chunkRows;
    uint64_t tilesBuilt;  // tiles handed to kvrTileLayersBuildTile so far
};

void kvrTileLayersInit(KVRTileLayers* layers, uint32_t chunkCols, uint32_t chunkRows);
void kvrTileLayersUninit(KVRTileLayers* layers);
void kvrTileLayersClear(KVRTileLayers* layers, uint32_t chunkX, uint32_t chunkY);
void kvrTileLayersBuildTile(KVRTileLayers* layers, const KVRTileInfo* info, uint32_t word);
void kvrTileLayersAnimate(KVRTileLayers* layers);
void kvrTileLayersRenderMeshLists(KVRTileLayers* layers);
void kvrTileLayersRenderBack(KVRTileLayers* layers, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                             const uint8_t* chunkFlags);
void kvrTileLayersRenderFront(KVRTileLayers* layers, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                              const uint8_t* chunkFlags);
