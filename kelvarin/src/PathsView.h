// The path-failure view (PathsView.cpp): what the last route search of the
// routing state expanded, shown on the map by the train window after a
// search that found no route. Render list 100.0.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "tiles/TileLayers.h"

struct KVRPaths;
struct Sprite;

struct PathFailureVisualizer {
    Disposable disposable;  // pfvDispose
    uint32_t list;          // the compiled arrows
    KVRTileInfo marker;     // where the blocked route begins; x = y = -1 without one
    int32_t orientation;    // the fromEdge of that node, -1 without marker
    uint32_t arrows;        // arrows compiled into the list
};

// Compiles the arrows of every closed search node on a track tile of the
// current generation, right after the failed search and before any other.
// A marker (null or x = y = -1 for none; orientation the blocking node's
// fromEdge) makes the arrows pulse and marks its tile.
PathFailureVisualizer* pathFailureVisualizerNewL(Location loc, KVRPaths* paths, const KVRTileInfo* marker,
                                                 int32_t orientation);
void pathFailureVisualizerInit(PathFailureVisualizer* view, KVRPaths* paths, const KVRTileInfo* marker,
                               int32_t orientation);
void pfvDispose(Disposable* d);
// Two textured triangles over the tile, split as its slope shape splits the
// terrain, with the sprite at orientation 0..10 (tile-sprite table).
void pfvDrawTile(const KVRTileInfo* tile, const Sprite* sprite, uint32_t orientation);
