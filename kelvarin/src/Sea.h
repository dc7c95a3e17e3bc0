// The animated sea: one 32 x 32-cell wave patch precomputed for 120 frames,
// periodic in space and time, drawn repeated across the map at one rest
// height, with walls closing the water at the west and south map edges and
// the terrain's skirts along those edges.
#pragma once

#include <stdint.h>

#include "Disposable.h"

struct KVRMap;
struct KVRView;
struct Tex;

enum : uint32_t {
    SEA_FRAMES = 120,
    SEA_CELLS = 32,  // a surface patch's cells along each side
    SEA_SURFACE_VERTICES = 2112,
    SEA_WALL_VERTICES = 35,
    SEA_VERTICES = SEA_SURFACE_VERTICES + 2 * SEA_WALL_VERTICES,
};

struct KVRSeaVertex {
    float x, y, z;
    int16_t nx, ny, nz, pad;
};
static_assert(sizeof(KVRSeaVertex) == 20);

struct KVRSea {
    Disposable disposable;  // "KVRSea", kvrSeaDispose
    float level;            // rest height in height steps
    float time;             // animation frame, [0, 120)
    uint32_t buffers[SEA_FRAMES];
    uint32_t listBase;
    Tex* greyTexture;       // grey copy of the environment map, owned by the sea
    uint8_t made;           // the frames' buffers or lists and the grey copy exist
};

struct KVRSeaWave {
    double nx, ny, height;
};

KVRSeaWave seaWave(int32_t x, int32_t y, int32_t frame);
// One frame's vertices (surface strip, west fan, south fan) at level steps.
void kvrSeaFillFrame(float level, uint32_t frame, KVRSeaVertex out[SEA_VERTICES]);
// Patches across the map and the scale of a patch to map tiles.
void kvrSeaTiling(uint32_t width, uint32_t height, uint32_t* nx, uint32_t* ny, float* sx, float* sy);
// The buffer mapping, a slot so that a failing driver can be simulated.
extern void* (*kvrSeaMapBuffer)(uint32_t target, uint32_t access);

// The record only: starting or loading a game makes no OpenGL call.
void kvrSeaInit(KVRSea* sea, Disposable* parent, float level);
// The frames' buffers (display lists without them) and the grey copy of the
// sky, once; the first render makes them.
void kvrSeaMake(KVRSea* sea);
void kvrSeaDispose(Disposable* d);
// Whether the storage holds a live sea (a zeroed record does not: its
// disposable reads as live).
bool kvrSeaIsBuilt(const KVRSea* sea);
// Whether a patch of the sea surface is hidden under the land wherever it
// lies: every terrain corner over it is half a step or more above the rest
// height (a quarter step above the highest wave), its chunks are drawn, and
// no tile near it lacks terrain (the sea could show through the hole). The
// patch spans tiles [x0, x1) x [y0, y1).
bool kvrSeaPatchUnderLand(KVRMap* map, float level, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
// The patches in view that the last render left out as under the land,
// and the rows of cells left out of the patches it drew.
extern uint32_t kvrSeaPatchesHidden, kvrSeaRowsHidden;
// The tiles [rect[0], rect[2]) x [rect[1], rect[3]) under row `row` (two
// rows of cells) of the surface patch in column c and row r of the patches
// of a W x H map.
void kvrSeaPatchRows(uint32_t W, uint32_t H, uint32_t c, uint32_t r, uint32_t row, uint32_t rect[4]);
// Moves the animation on by a third of a frame once the train core exists.
void seaTick(KVRSea* sea, bool hasTrainCore);
void kvrSeaRender(KVRSea* sea);
// The environment map the water mirrors: the grey copy until the train core
// is placed.
Tex* kvrSeaTexture(const KVRSea* sea, bool hasTrainCore);
// Which map-edge skirts the render draws: rows[k] for the x = 0 skirt of
// chunk row k, cols[k] for the y = height skirt of chunk column k (arrays of
// the map's chunk rows and columns).
void kvrSeaSkirtsShown(const KVRMap* map, const KVRView* view, uint8_t* rows, uint8_t* cols);
