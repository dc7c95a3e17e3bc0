// The map of one game: corner heights, one 32-bit word per tile, the
// structure covering each tile, and the lists other parts hang on it
// (signals, trains, bridges and tunnels, deposits, unlocked vehicle types).
// It is cut into chunks of 16 x 16 tiles whose dirty marks say which terrain
// meshes and tile layers need rebuilding.
//
// The data and its drawing stand apart: making, editing, ticking, loading
// and saving a map make no OpenGL call. A chunk's vertices are computed on
// the CPU when a draw meets it dirty; its buffer or display list is filled
// from them, they are freed, and the map computes them again from its tiles
// and heights when the chunk next changes. The buffers and lists are freed
// with the map. So a map lives without a display, and a drawn map keeps no
// copy of what the driver holds.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Disposable.h"
#include "Paths.h"
#include "ds/AList.h"
#include "ds/LHMap.h"
#include "ds/PList.h"
#include "Zef.h"
#include "math/Vector.h"
#include "tiles/TileLayers.h"

struct KVRPortal;
struct KVRStructure;
struct KVRView;

// ---- [SECTION] tile word ----

// Content byte (bits 16-23).
enum : uint32_t {
    TILE_TREE = 0x80,
    TILE_FIELD = 0x81,
    TILE_STREET = 0x82,
    TILE_MISC = 0x01,
    TILE_STRUCTURE = 0x40,
    TILE_TRACK = 0x20,
    TILE_HOOK = 0x10,
};

// Flag byte (bits 24-31).
enum : uint32_t {
    TILE_FOUNDATION = 0x01,
    TILE_LOCKED = 0x02,
    TILE_SHADE_AROUND = 0x04,
    TILE_SHADE = 0x08,
    TILE_DIRT = 0x10,
    TILE_RESERVED = 0x20,
    TILE_NO_TERRAIN = 0x40,
    TILE_CLEARABLE = 0x80,
};

// Rail bits (low byte of a track tile).
enum : uint32_t {
    RAIL_X = 0x01,
    RAIL_Y = 0x02,
    RAIL_CORNER_00 = 0x04,
    RAIL_CORNER_10 = 0x08,
    RAIL_CORNER_01 = 0x10,
    RAIL_CORNER_11 = 0x20,
    RAIL_PAIR_00_11 = RAIL_CORNER_00 | RAIL_CORNER_11,  // the two halves of a diagonal tile
    RAIL_PAIR_10_01 = RAIL_CORNER_10 | RAIL_CORNER_01,
    RAIL_HIGH_SPEED = 0x40,
    RAIL_ELECTRIFIED = 0x80,
};

typedef uint32_t KVRTileWord;

inline uint32_t kvrTileContent(KVRTileWord w) { return (w >> 16) & 0xFF; }
inline uint32_t kvrTileFlags(KVRTileWord w) { return w >> 24; }

// Stored byte for byte in the map file.
struct KVRDeposit {
    int16_t x, y;
    uint32_t type;       // DepositType
    uint64_t mined;  // thousandths taken so far; only the mines change it
};
static_assert(sizeof(KVRDeposit) == 16);

// Chunk flag bits.
enum : uint8_t {
    CHUNK_MESH_DIRTY = 0x01,
    CHUNK_LAYERS_DIRTY = 0x02,
    CHUNK_DRAWN = 0x04,
    CHUNK_UPLOAD = 0x08,  // the chunk's vertices changed since its buffer or list was made
};

enum : uint32_t { MAP_CHUNK = 16 };

// One terrain vertex as buffers and display lists take it (20 bytes).
struct KVRTerrainVertex {
    int16_t x, y, z, w;  // tiles, tiles, height steps, 1
    int8_t nx, ny, nz, pad;
    int16_t s, t;
    uint8_t r, g, b, a;
};
static_assert(sizeof(KVRTerrainVertex) == 20);

// The CPU side of one chunk mesh or skirt, and its OpenGL object once drawn.
// A chunk's vertices live from its build to its upload (empty, no storage,
// otherwise); a skirt, a few dozen vertices, keeps its own.
struct KVRMapMesh {
    PList vertices;   // KVRTerrainVertex
    uint32_t glName;  // buffer or display list; 0 until first drawn
    uint8_t stale;    // vertices changed since glName was filled
    V3 lo, hi;        // the box of the vertices (z in height units), set with glName
    float steepest;   // the largest rise over run of its triangles, set with glName
    uint32_t glCount; // vertices in glName
};

struct KVRMap {
    Disposable disposable;  // "KVRMap", kvrMapDispose
    uint32_t baseColours[5];  // ARGB: 0 sand, 1 grass, 2 rock, 3 snow, 4 dirt
    uint32_t colours[5];      // what the mesh uses: baseColours or their greys
    uint8_t treeDensity[4];
    uint8_t seaLevel;
    uint32_t width, height;  // in tiles
    uint8_t** heights;       // [y][x], (height + 1) rows of width + 1 corners
    KVRTileWord** tiles;     // [y][x]
    KVRStructure*** structureGrid;
    AList signalList;
    uint32_t chunkCols, chunkRows, chunkCount;
    KVRMapMesh* chunkMeshes;  // chunkRows x chunkCols
    KVRMapMesh* skirtRows;    // x = 0 skirt, one per chunk row
    KVRMapMesh* skirtCols;    // y = height skirt, one per chunk column
    uint8_t* chunkFlags;      // chunkRows x chunkCols
    KVRTileLayers layers;
    KVRPaths paths;
    PList landscapeJournal;  // {u16 x, u16 y, u16 previous height}
    PList seedlings;         // {i16 x, i16 y}
    uint32_t forestCounter;
    uint32_t nextTrainNumber;
    AList trains;
    LHMap unlockedTypes;
    AList* portalRows;     // height lists
    AList* portalColumns;  // width lists
    PList depositList;     // KVRDeposit
    uint64_t seed;
    uint8_t glMode;  // 1 buffers, 0 display lists: glVBOEnabled when the first chunk was drawn
    uint32_t terrainProgram;  // the one-pass terrain shader: 0 not yet made, KVR_MAP_NO_PROGRAM none
    Tex* terrainTexture;      // the ground's colour with its bump as alpha, made with the program; or null
};

// The terrain program could not be made: the terrain is drawn in two passes.
constexpr uint32_t KVR_MAP_NO_PROGRAM = 0xFFFFFFFFu;

// ---- [SECTION] construction ----

// An empty width x height map in caller storage, owned by parent (may be
// null). 0x80000000 "Out of memory" when an allocation fails.
void kvrMapInit0(KVRMap* map, Disposable* parent, uint32_t width, uint32_t height);
// A new game's map from its corner grid: (cornersX - 1) x (cornersY - 1)
// tiles, sea level 10, the game's colours, the initial forest, every chunk's
// layers built; the terrain meshes are left dirty for the first draw that
// shows them, as after a load.
void kvrMapInitHeights(KVRMap* map, Disposable* parent, uint32_t cornersX, uint32_t cornersY,
                       const uint8_t* heights, uint64_t seed);
// All of kvrMapInitHeights but the chunk rebuild (kvrMapRebuild next).
void kvrMapInitHeightsOnly(KVRMap* map, Disposable* parent, uint32_t cornersX, uint32_t cornersY,
                           const uint8_t* heights, uint64_t seed);
void kvrMapDispose(Disposable* d);

// The slope tables; filled once at start-up, idempotent.
void kvrMapInitNormals(void);
// The start-up pass's name for it.
ZEF_FUNC ZEF_ATTR(autoload) void kvrMapTablesInit(Disposable* mainDisp);

// ---- [SECTION] tiles ----

int kvrMapSetTile(KVRMap* map, int32_t x, int32_t y, KVRTileWord word, bool notifyPaths);
struct KVRRect {
    int32_t x, y, w, h;
};
void kvrMapSetArea(KVRMap* map, KVRRect rect, KVRTileWord word, KVRStructure* structure);
void kvrMapAddStructure(KVRMap* map, KVRPortal* portal);
void kvrMapRemovePortal(KVRMap* map, KVRPortal* portal);
// Non-zero: the base colours; zero: their greys. Dirties every mesh.
void kvrMapSetColors(KVRMap* map, int useBaseColours);
// The grey of an ARGB colour: 0.35 red + 0.48 green, opaque.
uint32_t kvrMapGrey(uint32_t argb);

inline KVRTileWord kvrMapTile(const KVRMap* map, int32_t x, int32_t y) { return map->tiles[y][x]; }
inline bool kvrMapContains(const KVRMap* map, int32_t x, int32_t y) {
    return (uint32_t)x < map->width && (uint32_t)y < map->height;
}
inline uint8_t* kvrMapChunkFlags(KVRMap* map, uint32_t cx, uint32_t cy) {
    return &map->chunkFlags[cy * map->chunkCols + cx];
}

// ---- [SECTION] queries ----

uint8_t kvrMapGetHeight(const KVRMap* map, int32_t x, int32_t y);
float kvrMapHeightAt(const KVRMap* map, V2 point);
void kvrMapGetTileInfo(const KVRMap* map, KVRTileInfo* info);
uint32_t kvrMapHeightBand(const KVRMap* map, uint32_t h);
uint8_t kvrSlopeShape(uint8_t h00, uint8_t h10, uint8_t h01, uint8_t h11);
// The shape's diagonal (0 along (x,y)-(x+1,y+1)) and its two triangle normals.
uint8_t kvrSlopeDiagonal(uint8_t shape);
const int8_t* kvrSlopeNormal(uint8_t shape, uint32_t triangle);

void kvrMapTick(KVRMap* map);

// ---- [SECTION] meshes ----

// The chunk's vertices (and the skirts along the near edges it touches)
// from the tiles and heights as they are; clears its dirty mark.
void kvrMapBuildMesh(KVRMap* map, uint32_t cx, uint32_t cy);
void kvrMapBuildLayers(KVRMap* map, uint32_t cx, uint32_t cy);
// Every chunk's mesh and layers built now.
void kvrMapRebuild(KVRMap* map);
// Marks every chunk's mesh and layers dirty: built when a view first draws
// them (kvrMapUpdateVisible, the sea's skirts), so a load builds none.
void kvrMapMarkAllDirty(KVRMap* map);
// The colour kvrMapVertex gives corner (x + dx, y + dy) of tile (x, y).
void kvrMapVertexColour(const KVRMap* map, int32_t x, int32_t y, int32_t dx, int32_t dy, uint8_t out[3]);

// ---- [SECTION] drawing (needs a context) ----

// The render and paint entries; the view is the scene's current view.
void kvrMapRenderBack(KVRMap* map);
void kvrMapRender(KVRMap* map);
void kvrMapRenderFront(KVRMap* map);
void kvrMapPaint(KVRMap* map);
// Marks visible chunks drawn (rebuilding dirty ones) and clears the mark of
// the others; the range of visible chunks comes back in out[4] (first
// column, first row, one past the last column and row). Needs no context.
bool kvrMapUpdateVisible(KVRMap* map, KVRView* view, uint32_t out[4]);
void kvrMapDrawStippleCur(KVRMap* map, int32_t x, int32_t y);
void kvrMapDrawTile(KVRMap* map, int32_t x, int32_t y);
void kvrMapDrawTileRect(KVRMap* map, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The glBegin/glEnd the tile quads go through; tests count them.
extern void (*kvrMapTileQuadHook)(int32_t x, int32_t y);
// The chunks in view that the last render left out as under a window.
extern uint32_t kvrChunksMasked;

// The skirts along the x = 0 edge (one per chunk row) and the y = height
// edge (one per chunk column), in height steps; the sea draws them.
void kvrMapDrawSkirtRow(KVRMap* map, uint32_t row);
void kvrMapDrawSkirtCol(KVRMap* map, uint32_t column);
// Deletes the chunk buffers or lists and the terrain program (made by the
// first draw); the chunks are marked dirty, so a later draw builds and sends
// them again.
void kvrMapFreeGL(KVRMap* map);
// The two textured terrain passes drawn as one (the default; false draws
// them one after the other, as the driver must without shaders). Both give
// the same picture.
extern bool kvrMapOnePass;
// The one pass samples one texture, the ground's colour with its bump as
// alpha (the default), rather than both; read when the program is made
// (kvrMapFreeGL makes it again). The same picture.
extern bool kvrMapPackedTerrain;
// Where every terrain fragment is surely minified (the view's scale and the
// steepest slope in view say so), the terrain textures are sampled with
// their minifying filter for magnification too: the same picture, and a
// software driver skips choosing a filter per fragment. False: never.
extern bool kvrMapMatchFilters;
// Whether the last terrain draw matched them.
extern bool kvrMapFiltersMatched;
// The fewest texels a terrain fragment can span in the current view (one
// pixel up the screen), given the steepest slope drawn and the smaller side
// of the terrain textures; 0 when no bound is known.
float kvrMapLeastTexelsPerPixel(const float modelView[16], const float projection[16], float viewportHeight,
                                float steepest, float texels);
// Whether no placement of the deposit's structure covering it passes the
// placement scan (structureBuildScan) on the scene's map as it is.
bool kvrMapDepositNeedsLandscaping(const KVRMap* map, const KVRDeposit* deposit);
// Red while landscaping is needed before the train core, else the type's.
uint32_t kvrMapMarkerColour(const KVRMap* map, const KVRDeposit* deposit, bool* landscaping);
// Whether a marker whose bottom centre projects to (sx, sy) is drawn.
bool kvrMapMarkerShown(const KVRView* view, float sx, float sy);

// ---- [SECTION] scene ----

// Puts the map in the game's tick, render and paint lists, and takes it out.
void kvrMapAttach(KVRMap* map);
void kvrMapDetach(KVRMap* map);
bool kvrMapHasTrainCore(void);

// ---- [SECTION] landscaping ----

// Result codes of landscaping: 0 done, 1 nothing would change, 2 outside the
// map, 3 below 0, 4 above 255, 5 railroad, 6 building, 7 locked land,
// 8 bridge, 9 tunnel, 10 too few explosives.
enum : int {
    LANDSCAPE_OK = 0,
    LANDSCAPE_NO_CHANGE = 1,
    LANDSCAPE_OUTSIDE = 2,
    LANDSCAPE_TOO_LOW = 3,
    LANDSCAPE_TOO_HIGH = 4,
    LANDSCAPE_RAIL = 5,
    LANDSCAPE_BUILDING = 6,
    LANDSCAPE_LOCKED = 7,
    LANDSCAPE_BRIDGE = 8,
    LANDSCAPE_TUNNEL = 9,
    LANDSCAPE_EXPLOSIVES = 10,
};

// Brings the corner rectangle (x0, y0)-(x1, y1), inclusive and in either
// order, to height. Mode 0 only checks, 1 applies for free, 2 applies and
// pays from the train core's explosives. *explosives is always set (in
// thousandths); on a refusal (outX, outY) names the tile or corner at fault
// and the heights are as they were.
int kvrMapLandscapeCheck(KVRMap* map, int32_t* outX, int32_t* outY, int32_t* explosives, int32_t x0, int32_t y0,
                         int32_t x1, int32_t y1, int32_t height, int mode);
// The up to four tiles around corner (cx, cy), first refusal reported.
int kvrMapCheckCorner(const KVRMap* map, int32_t* outX, int32_t* outY, int32_t cx, int32_t cy, int32_t height);
// May corner (cx, cy) of tile (x, y) take height e? 0, or 5 to 9.
int kvrMapCheckTileCorner(const KVRMap* map, int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t e);
// direction > 0 raise, < 0 lower, 0 flatten.
const char* kvrLandscapeErrorText(int direction, int code);
// The blast shown on tile (x, y) when a structure there is destroyed: one
// explosion particle over the tile's centre, half a unit above the ground.
void kvrMapExplodeTile(KVRMap* map, int32_t x, int32_t y);

// ---- [SECTION] picking ----

struct KVRCursor {
    int32_t x, y;
    uint16_t fracX, fracY;  // 1/65536 of a tile, 0x8000 the middle
};
enum : int32_t { KVR_CURSOR_NONE = (int32_t)0x80000000 };

// The tile under screen point p (pixels of the view, y down); 1 on a hit.
int kvrMapPick(const KVRMap* map, KVRCursor* out, const KVRView* view, int32_t px, int32_t py);
