#include "tiles/TileLayers.h"

void kvrTileLayersInit(KVRTileLayers* layers, uint32_t chunkCols, uint32_t chunkRows) {
    *layers = KVRTileLayers{chunkCols, chunkRows, 0};
}
void kvrTileLayersUninit(KVRTileLayers*) {}
void kvrTileLayersClear(KVRTileLayers*, uint32_t, uint32_t) {}
void kvrTileLayersBuildTile(KVRTileLayers* layers, const KVRTileInfo*, uint32_t) { layers->tilesBuilt++; }
void kvrTileLayersAnimate(KVRTileLayers*) {}
void kvrTileLayersRenderMeshLists(KVRTileLayers*) {}
void kvrTileLayersRenderBack(KVRTileLayers*, uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*) {}
void kvrTileLayersRenderFront(KVRTileLayers*, uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*) {}
