/*
 * Keeps a game's terrain as corner heights and tile words, and derives from them the vertices,
 * tile layers and pick results that drawing and the cursor need. Edits write the data at once and
 * set dirty bits on the 16 x 16 chunks whose look depends on it; kvrMapBuildMesh and
 * kvrMapBuildLayers later recompute a chunk and clear its bit. Four corner heights give a slope
 * shape, and the shape picks the diagonal and the normals of the tile's two triangles. kvrMapInit0
 * has to run before the other calls on a map, and kvrMapDispose releases what it allocated.
 */
#include "Map.h"

#include <math.h>
#include <string.h>

#include "Memory.h"
#include "Scene.h"
#include "Views.h"
#include "structures/Portal.h"
#include "structures/Signal.h"
#include "tiles/Forest.h"

// ---- [SECTION] slope tables ----

namespace {

// Indexed by the shape from kvrSlopeShape: 0 to 15 is a bit mask of raised corners, 16 to 19 a
// steep tile.
uint8_t slopeDiagonal[20];
// [shape][triangle][x, y, z]. The vectors are not of unit length: z is 127 throughout, and one
// step of slope adds 127 to x or y.
int8_t slopeNormals[20][2][3];
// Lets the two lookups fill the tables themselves when they are used before the start-up pass has
// run.
bool slopeReady;

}  // namespace

// Each triangle holds one edge along x and one along y, so its normal is minus those two height
// differences. Shape 1 (only corner 00 raised) has diagonal 1: the first triangle drops along both
// edges and gets (127, 127, 127), the second is level and gets (0, 0, 127).
void kvrMapInitNormals(void) {
    static const uint8_t diagonal[20] = {0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 0, 0, 1};
    memcpy(slopeDiagonal, diagonal, sizeof diagonal);
    for (int s = 0; s < 16; s++) {
        int c00 = s & 1, c10 = (s >> 1) & 1, c01 = (s >> 2) & 1, c11 = (s >> 3) & 1;
        int dxTop = c10 - c00, dxBottom = c11 - c01, dyLeft = c01 - c00, dyRight = c11 - c10;
        // The diagonal decides which y edge belongs to the first triangle: the left one for
        // diagonal 1, the right one for 0. This has to match the corner order in tileMesh, or the
        // lighting lands on the wrong triangle.
        int firstY = diagonal[s] ? dyLeft : dyRight;
        int secondY = diagonal[s] ? dyRight : dyLeft;
        int8_t first[3] = {(int8_t)(-127 * dxTop), (int8_t)(-127 * firstY), 127};
        int8_t second[3] = {(int8_t)(-127 * dxBottom), (int8_t)(-127 * secondY), 127};
        memcpy(slopeNormals[s][0], first, 3);
        memcpy(slopeNormals[s][1], second, 3);
    }
    // A steep tile falls away from one corner as a single plane, so both of its triangles share
    // one normal.
    static const int8_t steep[4][3] = {{127, 127, 127}, {-127, 127, 127}, {127, -127, 127}, {-127, -127, 127}};
    for (int s = 16; s < 20; s++) {
        memcpy(slopeNormals[s][0], steep[s - 16], 3);
        memcpy(slopeNormals[s][1], steep[s - 16], 3);
    }
    slopeReady = true;
}

void kvrMapTablesInit(Disposable*) { kvrMapInitNormals(); }

// A shape outside the table is treated as flat ground, shape 0.
uint8_t kvrSlopeDiagonal(uint8_t shape) {
    if (!slopeReady) kvrMapInitNormals();
    return slopeDiagonal[shape < 20 ? shape : 0];
}

const int8_t* kvrSlopeNormal(uint8_t shape, uint32_t triangle) {
    if (!slopeReady) kvrMapInitNormals();
    return slopeNormals[shape < 20 ? shape : 0][triangle & 1];
}

// Compares the corners with the lowest one. A corner two or more steps above it makes the tile
// steep, tested in the order 00, 10, 01, 11; otherwise each raised corner sets its bit. Heights 5,
// 5, 6, 5 give 4 (corner 01), and 7, 6, 6, 5 give 16.
uint8_t kvrSlopeShape(uint8_t h00, uint8_t h10, uint8_t h01, uint8_t h11) {
    int m = h00;
    if (h10 < m) m = h10;
    if (h01 < m) m = h01;
    if (h11 < m) m = h11;
    if (h00 >= m + 2) return 16;
    if (h10 >= m + 2) return 17;
    if (h01 >= m + 2) return 18;
    if (h11 >= m + 2) return 19;
    return (uint8_t)((h00 > m) | (h10 > m) << 1 | (h01 > m) << 2 | (h11 > m) << 3);
}

// Signed: heights more than ten steps below the sea level are band 0, not a
// wrapped-around band 3 (snow under deep water).
uint32_t kvrMapHeightBand(const KVRMap* map, uint32_t h) {
    // With the sea level at 10, heights 0 to 9 fall in band 0, 10 to 19 in band 1, 20 to 29 in
    // band 2 and everything from 30 up in band 3.
    int32_t band = ((int32_t)h - (int32_t)map->seaLevel + 10) / 10;
    if (band < 0) return 0;
    return band > 3 ? 3 : (uint32_t)band;
}

// ---- [SECTION] construction ----

namespace {

// Gives [y][x] access with a single allocation. The returned table is the start of the block, so
// one ofree of it releases the rows too.
template <typename T>
T** allocGrid(Location loc, uint32_t w, uint32_t h) {
    // Row table then rows, in one zeroed block.
    size_t rows = (size_t)h * sizeof(T*);
    // Rounds the row table up to 16 bytes so the cells start aligned: three 8-byte pointers take
    // 24 bytes and the cells begin at 32.
    size_t rowsPadded = (rows + 15) & ~(size_t)15;
    uint8_t* block = (uint8_t*)ocallocL(loc, rowsPadded + (size_t)w * h * sizeof(T));
    T** table = (T**)block;
    T* cells = (T*)(block + rowsPadded);
    for (uint32_t y = 0; y < h; y++) table[y] = cells + (size_t)y * w;
    return table;
}

// A chunk's list takes storage only while built (kvrMapBuildMesh); a
// skirt's is made here.
void meshInit(KVRMapMesh* m, size_t capacity) {
    // With capacity 0 the list stays as the zeroed allocation left it, and kvrMapBuildMesh takes
    // its null data as the sign to set it up.
    if (capacity) pListInit(&m->vertices, capacity, sizeof(KVRTerrainVertex));
    m->glName = 0;
    m->stale = 1;
}

}  // namespace

// Clears the caller's storage first, so nothing a map held before survives and it must not be
// initialised twice without a dispose between. Counts that can be zero are raised to one element
// for the allocations, which lets an empty map go through the same path.
void kvrMapInit0(KVRMap* map, Disposable* parent, uint32_t width, uint32_t height) {
    memset(map, 0, sizeof *map);
    disposableInitL(LOC, &map->disposable, kvrMapDispose);
    map->disposable.name = "KVRMap";
    if (parent) bindDisposal(parent, &map->disposable);
    for (int i = 0; i < 5; i++) map->baseColours[i] = map->colours[i] = 0xFFFFFFFF;
    map->baseColours[4] = map->colours[4] = 0xFF482C11;
    memset(map->treeDensity, 255, sizeof map->treeDensity);
    map->width = width;
    map->height = height;
    // Rounds up, so a partial chunk at the far edge counts: a width of 17 gives two columns, the
    // second one tile wide.
    map->chunkCols = (width + 15) / 16;
    map->chunkRows = (height + 15) / 16;
    map->chunkCount = map->chunkCols * map->chunkRows;
    map->heights = allocGrid<uint8_t>(LOC, width + 1, height + 1);
    map->tiles = allocGrid<KVRTileWord>(LOC, width, height);
    map->structureGrid = allocGrid<KVRStructure*>(LOC, width, height);
    aListInit(&map->signalList, 64);
    map->portalRows = (AList*)ocallocL(LOC, sizeof(AList) * (height ? height : 1));
    map->portalColumns = (AList*)ocallocL(LOC, sizeof(AList) * (width ? width : 1));
    for (uint32_t y = 0; y < height; y++) aListInit(&map->portalRows[y], 4);
    for (uint32_t x = 0; x < width; x++) aListInit(&map->portalColumns[x], 4);
    // CPU meshes only, empty until a chunk is first built; their buffers or
    // lists come with the first draw.
    map->chunkMeshes = (KVRMapMesh*)ocallocL(LOC, sizeof(KVRMapMesh) * (map->chunkCount ? map->chunkCount : 1));
    map->skirtRows = (KVRMapMesh*)ocallocL(LOC, sizeof(KVRMapMesh) * (map->chunkRows ? map->chunkRows : 1));
    map->skirtCols = (KVRMapMesh*)ocallocL(LOC, sizeof(KVRMapMesh) * (map->chunkCols ? map->chunkCols : 1));
    for (uint32_t i = 0; i < map->chunkCount; i++) meshInit(&map->chunkMeshes[i], 0);
    // A skirt has two vertices for each of the 17 corners along a chunk side, hence 34.
    for (uint32_t i = 0; i < map->chunkRows; i++) meshInit(&map->skirtRows[i], 34);
    for (uint32_t i = 0; i < map->chunkCols; i++) meshInit(&map->skirtCols[i], 34);
    kvrTileLayersInit(&map->layers, map->chunkCols, map->chunkRows);
    map->layers.map = map;
    kvrPathsInit(&map->paths, map);
    map->chunkFlags = (uint8_t*)ocallocL(LOC, map->chunkCount ? map->chunkCount : 1);
    pListInit(&map->landscapeJournal, 256, 6);
    pListInit(&map->seedlings, 32, 4);
    aListInit(&map->trains, 64);
    lhMapInit(&map->unlockedTypes, 4, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    pListInit(&map->depositList, 24, sizeof(KVRDeposit));
    map->glMode = 0xFF;
    // Comes last because it can put the map in the scene's tick and render lists, whose callbacks
    // expect every field above to be set.
    kvrMapAttach(map);
}

void kvrMapInitHeights(KVRMap* map, Disposable* parent, uint32_t cornersX, uint32_t cornersY,
                       const uint8_t* heights, uint64_t seed) {
    kvrMapInitHeightsOnly(map, parent, cornersX, cornersY, heights, seed);
    for (uint32_t cy = 0; cy < map->chunkRows; cy++)
        for (uint32_t cx = 0; cx < map->chunkCols; cx++) {
            kvrTileLayersClear(&map->layers, cx, cy);
            kvrMapBuildLayers(map, cx, cy);
            *kvrMapChunkFlags(map, cx, cy) |= CHUNK_MESH_DIRTY;
        }
}

// Takes corner counts and a row-by-row array of cornersX x cornersY heights; 257 corners make 256
// tiles.
void kvrMapInitHeightsOnly(KVRMap* map, Disposable* parent, uint32_t cornersX, uint32_t cornersY,
                           const uint8_t* heights, uint64_t seed) {
    kvrMapInit0(map, parent, cornersX - 1, cornersY - 1);
    static const uint8_t density[4] = {0, 128, 24, 8};
    memcpy(map->treeDensity, density, 4);
    map->seaLevel = 10;
    static const uint32_t base[4] = {0xFFE1B565, 0xFF3F5F3E, 0xFF808080, 0xFFD6EDEF};
    // Replaces the first four entries; the dirt colour stays as kvrMapInit0 set it. The mesh reads
    // colours, not baseColours, and kvrMapSetColors is what carries these over.
    memcpy(map->baseColours, base, sizeof base);
    map->seed = seed;
    for (uint32_t y = 0; y < cornersY; y++) memcpy(map->heights[y], heights + (size_t)y * cornersX, cornersX);
    // Planting follows once the heights, tree densities, sea level and seed are all in place.
    kvrForestPlant(map);
}

// Frees what the map owns but not the KVRMap itself, which is the caller's storage.
void kvrMapDispose(Disposable* d) {
    KVRMap* map = (KVRMap*)d;
    kvrMapDetach(map);
    // Has to precede the frees below, since it works on the chunk meshes and marks the chunks
    // dirty through chunkFlags.
    kvrMapFreeGL(map);
    ofree(LOC, map->heights);
    ofree(LOC, map->tiles);
    ofree(LOC, map->structureGrid);
    aListUninit(&map->signalList);
    for (uint32_t i = 0; i < map->chunkCount; i++) pListUninit(&map->chunkMeshes[i].vertices);
    for (uint32_t i = 0; i < map->chunkRows; i++) pListUninit(&map->skirtRows[i].vertices);
    for (uint32_t i = 0; i < map->chunkCols; i++) pListUninit(&map->skirtCols[i].vertices);
    ofree(LOC, map->chunkMeshes);
    ofree(LOC, map->skirtRows);
    ofree(LOC, map->skirtCols);
    ofree(LOC, map->chunkFlags);
    kvrTileLayersUninit(&map->layers);
    dispose(&map->paths.disposable);
    pListUninit(&map->landscapeJournal);
    pListUninit(&map->seedlings);
    aListUninit(&map->trains);
    lhMapUninit(&map->unlockedTypes);
    // The lists inside the arrays go before the arrays that hold them.
    for (uint32_t y = 0; y < map->height; y++) aListUninit(&map->portalRows[y]);
    for (uint32_t x = 0; x < map->width; x++) aListUninit(&map->portalColumns[x]);
    ofree(LOC, map->portalRows);
    ofree(LOC, map->portalColumns);
    pListUninit(&map->depositList);
    map->heights = nullptr;
    map->tiles = nullptr;
    map->structureGrid = nullptr;
}

// ---- [SECTION] tiles ----

namespace {

// Sets the bit on every chunk that the 3 x 3 tiles around (x, y) touch, clipped to the map. Tile
// (16, 5) reaches columns 15 to 17 and so marks chunk columns 0 and 1 of row 0; a tile inside a
// chunk marks just its own.
void markNeighbourhood(KVRMap* map, int32_t x, int32_t y, uint8_t bit) {
    int32_t xa = x > 0 ? x - 1 : 0, ya = y > 0 ? y - 1 : 0;
    int32_t xb = x + 1 < (int32_t)map->width ? x + 1 : (int32_t)map->width - 1;
    int32_t yb = y + 1 < (int32_t)map->height ? y + 1 : (int32_t)map->height - 1;
    for (int32_t cy = ya / 16; cy <= yb / 16; cy++)
        for (int32_t cx = xa / 16; cx <= xb / 16; cx++) *kvrMapChunkFlags(map, cx, cy) |= bit;
}

// Chooses the smallest set of chunks that a changed word can affect. A tree replaced by another
// tree word leaves the layers alone, so such changes cost no layer rebuild.
void markChanged(KVRMap* map, int32_t x, int32_t y, KVRTileWord old, KVRTileWord word) {
    if (!(kvrTileContent(old) == TILE_TREE && kvrTileContent(word) == TILE_TREE))
        markNeighbourhood(map, x, y, CHUNK_LAYERS_DIRTY);
    // The exclusive or keeps just the flags that differ. TILE_SHADE_AROUND and TILE_DIRT colour a
    // corner shared by four tiles, so neighbouring chunks can change too; TILE_SHADE and
    // TILE_NO_TERRAIN are read for the tile itself, so its own chunk is enough.
    uint32_t f = kvrTileFlags(old) ^ kvrTileFlags(word);
    if (f & (TILE_SHADE_AROUND | TILE_DIRT))
        markNeighbourhood(map, x, y, CHUNK_MESH_DIRTY);
    else if (f & (TILE_SHADE | TILE_NO_TERRAIN))
        *kvrMapChunkFlags(map, x / 16, y / 16) |= CHUNK_MESH_DIRTY;
}

// Dirties the meshes under the portal's bounding rectangle, whichever end comes first. Ends beyond
// the map are pulled to the nearest chunk: columns 40 and 5 cover chunk columns 0 to 2, and a
// negative column counts as chunk 0.
void markChunkRect(KVRMap* map, const KVRPortal* p) {
    auto clampC = [](int32_t v, uint32_t n) { return v < 0 ? 0 : (v / 16 >= (int32_t)n ? (int32_t)n - 1 : v / 16); };
    int32_t ca = clampC(p->p0.col < p->p1.col ? p->p0.col : p->p1.col, map->chunkCols);
    int32_t cb = clampC(p->p0.col < p->p1.col ? p->p1.col : p->p0.col, map->chunkCols);
    int32_t ra = clampC(p->p0.row < p->p1.row ? p->p0.row : p->p1.row, map->chunkRows);
    int32_t rb = clampC(p->p0.row < p->p1.row ? p->p1.row : p->p0.row, map->chunkRows);
    for (int32_t r = ra; r <= rb; r++)
        for (int32_t c = ca; c <= cb; c++) *kvrMapChunkFlags(map, c, r) |= CHUNK_MESH_DIRTY;
}

void portalDisposed(Listener* key, void* source, int) { kvrMapRemovePortal((KVRMap*)key->data, (KVRPortal*)source); }

}  // namespace

// Returns 0 outside the map and 1 otherwise, even if the word is already there; in that case
// nothing is dirtied and the paths are not told. The structure grid is left alone, unlike in
// kvrMapSetArea.
int kvrMapSetTile(KVRMap* map, int32_t x, int32_t y, KVRTileWord word, bool notifyPaths) {
    if (!kvrMapContains(map, x, y)) return 0;
    KVRTileWord old = map->tiles[y][x];
    if (old == word) return 1;
    map->tiles[y][x] = word;
    markChanged(map, x, y, old, word);
    // The call passes just the position, so the new word must already be stored.
    if (notifyPaths) kvrPathsTrackChanged(&map->paths, x, y);
    return 1;
}

// Clips the rectangle to the map and does nothing if no tile remains: x = -3 with w = 5 covers
// columns 0 and 1. The sums are 64-bit so that a large x plus w cannot overflow.
void kvrMapSetArea(KVRMap* map, KVRRect rect, KVRTileWord word, KVRStructure* structure) {
    int64_t xa = rect.x > 0 ? rect.x : 0, ya = rect.y > 0 ? rect.y : 0;
    int64_t xb = (int64_t)rect.x + rect.w, yb = (int64_t)rect.y + rect.h;
    if (xb > map->width) xb = map->width;
    if (yb > map->height) yb = map->height;
    if (xa >= xb || ya >= yb) return;
    for (int64_t y = ya; y < yb; y++)
        for (int64_t x = xa; x < xb; x++) {
            // Written before the comparison below, because a tile can change its structure while
            // its word stays the same.
            map->structureGrid[y][x] = structure;
            KVRTileWord old = map->tiles[y][x];
            if (old == word) continue;
            map->tiles[y][x] = word;
            markChanged(map, (int32_t)x, (int32_t)y, old, word);
        }
    // A second pass, so that the paths see the whole area in its final state rather than half
    // replaced. It reports every tile of the clipped area, changed or not.
    for (int64_t y = ya; y < yb; y++)
        for (int64_t x = xa; x < xb; x++) kvrPathsTrackChanged(&map->paths, (int32_t)x, (int32_t)y);
}

// Files the portal by its first end: an odd direction under its column, direction 0 or 2 under its
// row. portalDarkens searches just these lists, and flag 0x08 marks the portals it takes into
// account, so those need their chunks rebuilt.
void kvrMapAddStructure(KVRMap* map, KVRPortal* portal) {
    if (portal->base.flags & 0x08) markChunkRect(map, portal);
    if ((portal->direction & 1) && kvrMapContains(map, portal->p0.col, 0))
        aListAdd(&map->portalColumns[portal->p0.col], ASlot{.v = portal});
    else if (portal->direction <= 2 && !(portal->direction & 1) && kvrMapContains(map, 0, portal->p0.row))
        aListAdd(&map->portalRows[portal->p0.row], ASlot{.v = portal});
    // Disposing the portal leads to kvrMapRemovePortal, so the lists do not keep a pointer to a
    // dead one.
    listenerAdd(&portal->base.disposable.listeners, &map->disposable, portalDisposed, map, nullptr, 0, 0);
}

// Finds the list again from direction and p0, so neither may change while the portal is on the
// map. A portal missing from its list throws EXC_GAME_STATE.
void kvrMapRemovePortal(KVRMap* map, KVRPortal* portal) {
    markChunkRect(map, portal);
    AList* list = nullptr;
    if (portal->direction & 1) {
        if (kvrMapContains(map, portal->p0.col, 0)) list = &map->portalColumns[portal->p0.col];
    } else if (kvrMapContains(map, 0, portal->p0.row)) {
        list = &map->portalRows[portal->p0.row];
    }
    ptrdiff_t i = list ? aListIndexOfV(list, portal) : -1;
    if (i < 0)
        THROW(EXC_GAME_STATE, "Disposed portal at %i %i missing from portal list (dir=%u)", portal->p0.col, portal->p0.row,
              portal->direction);
    aListRemove(list, (size_t)i);
}

uint32_t kvrMapGrey(uint32_t argb) {
    uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF;
    // At most 0.83 x 255 rounded, which is 212, so the multiplication below copies the value into
    // three bytes without a carry. 0xFF808080 becomes 106 and gives 0xFF6A6A6A.
    uint32_t grey = (uint32_t)floor(0.35 * r + 0.48 * g + 0.5);
    return 0xFF000000u | grey * 0x010101u;
}

void kvrMapSetColors(KVRMap* map, int useBaseColours) {
    for (int i = 0; i < 5; i++) map->colours[i] = useBaseColours ? map->baseColours[i] : kvrMapGrey(map->baseColours[i]);
    // The colours are baked into the vertices, so a new palette shows only after each mesh is
    // rebuilt.
    for (uint32_t i = 0; i < map->chunkCount; i++) map->chunkFlags[i] |= CHUNK_MESH_DIRTY;
}

// ---- [SECTION] queries ----

uint8_t kvrMapGetHeight(const KVRMap* map, int32_t x, int32_t y) {
    // Width itself is a valid corner, since there is one more corner than tiles. Beyond the edge
    // the border height repeats, which spares callers that read neighbours a check of their own.
    x = x < 0 ? 0 : (x > (int32_t)map->width ? (int32_t)map->width : x);
    y = y < 0 ? 0 : (y > (int32_t)map->height ? (int32_t)map->height : y);
    return map->heights[y][x];
}

// Blends the four corners smoothly and converts steps to units at four steps per unit: halfway
// between heights 4 and 8 gives 6 steps, 1.5 units. The drawn tile is two flat triangles, so the
// results can differ: in the middle of a tile with only corner 00 raised, this is a quarter step
// higher.
float kvrMapHeightAt(const KVRMap* map, V2 p) {
    float fx = floorf(p.x), fy = floorf(p.y);
    int32_t ix = (int32_t)fx, iy = (int32_t)fy;
    float tx = p.x - fx, ty = p.y - fy;
    float a = kvrMapGetHeight(map, ix, iy) * (1 - tx) + kvrMapGetHeight(map, ix + 1, iy) * tx;
    float b = kvrMapGetHeight(map, ix, iy + 1) * (1 - tx) + kvrMapGetHeight(map, ix + 1, iy + 1) * tx;
    return (a * (1 - ty) + b * ty) * 0.25f;
}

// The caller sets info->x and info->y first; the heights and the shape are filled in from them.
void kvrMapGetTileInfo(const KVRMap* map, KVRTileInfo* info) {
    info->h00 = kvrMapGetHeight(map, info->x, info->y);
    info->h10 = kvrMapGetHeight(map, info->x + 1, info->y);
    info->h01 = kvrMapGetHeight(map, info->x, info->y + 1);
    info->h11 = kvrMapGetHeight(map, info->x + 1, info->y + 1);
    info->shape = kvrSlopeShape(info->h00, info->h10, info->h01, info->h11);
}

// The forest waits for a train core, while tile animation and signals run on every tick.
void kvrMapTick(KVRMap* map) {
    if (kvrMapHasTrainCore()) kvrForestStep(map);
    kvrTileLayersAnimate(&map->layers);
    for (size_t i = 0; i < map->signalList.count; i++) kvrSignalStep((KVRSignal*)map->signalList.slots[i].v);
}

// ---- [SECTION] meshes ----

namespace {

// A tile outside the map has no flags, so the corner tests work at the border too.
bool tileHas(const KVRMap* map, int32_t x, int32_t y, uint32_t flag) {
    return kvrMapContains(map, x, y) && (kvrTileFlags(map->tiles[y][x]) & flag);
}

bool aroundHas(const KVRMap* map, int32_t vx, int32_t vy, uint32_t flag) {
    return tileHas(map, vx - 1, vy - 1, flag) || tileHas(map, vx, vy - 1, flag) || tileHas(map, vx - 1, vy, flag) ||
           tileHas(map, vx, vy, flag);
}

// Asks the portals filed under this tile's row and column whether one lies above the tile at
// corner height e. Portals without flag 0x08 or without an intersects function are skipped.
bool portalDarkens(const KVRMap* map, int32_t x, int32_t y, int32_t e) {
    const AList* lists[2] = {kvrMapContains(map, 0, y) ? &map->portalRows[y] : nullptr,
                             kvrMapContains(map, x, 0) ? &map->portalColumns[x] : nullptr};
    for (const AList* list : lists) {
        if (!list) continue;
        for (size_t i = 0; i < list->count; i++) {
            KVRPortal* p = (KVRPortal*)list->slots[i].v;
            if ((p->base.flags & 0x08) && p->intersects && (p->intersects(p, x, y, (uint8_t)e) & PORTAL_ABOVE))
                return true;
        }
    }
    return false;
}

// Takes a tile and a corner offset rather than a corner alone, because the colour depends on the
// tile: one corner can be shaded in one tile and lit in the next.
KVRTerrainVertex vertexAt(const KVRMap* map, int32_t x, int32_t y, int32_t dx, int32_t dy, const int8_t* n) {
    KVRTerrainVertex v;
    v.x = (int16_t)(x + dx);
    v.y = (int16_t)(y + dy);
    v.z = kvrMapGetHeight(map, x + dx, y + dy);
    v.w = 1;
    v.nx = n[0];
    v.ny = n[1];
    v.nz = n[2];
    v.pad = 0;
    v.s = (int16_t)dx;
    v.t = (int16_t)dy;
    uint8_t c[3];
    kvrMapVertexColour(map, x, y, dx, dy, c);
    v.r = c[0];
    v.g = c[1];
    v.b = c[2];
    v.a = 255;
    return v;
}

void tileMesh(const KVRMap* map, PList* out, int32_t x, int32_t y) {
    uint8_t h00 = kvrMapGetHeight(map, x, y), h10 = kvrMapGetHeight(map, x + 1, y);
    uint8_t h01 = kvrMapGetHeight(map, x, y + 1), h11 = kvrMapGetHeight(map, x + 1, y + 1);
    uint8_t shape = kvrSlopeShape(h00, h10, h01, h11);
    // The first row splits the tile from (0,0) to (1,1), the second from (1,0) to (0,1). Vertices
    // 0 to 2 form triangle 0 and 3 to 5 triangle 1, which is what i / 3 selects below.
    static const int8_t corners[2][6][2] = {{{0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 0}},
                                            {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}}};
    const int8_t(*c)[2] = corners[kvrSlopeDiagonal(shape)];
    KVRTerrainVertex* v = (KVRTerrainVertex*)pListTail(out, 6);
    for (int i = 0; i < 6; i++) v[i] = vertexAt(map, x, y, c[i][0], c[i][1], kvrSlopeNormal(shape, i / 3));
    pListAdded(out, 6);
}

void skirtVertex(PList* out, int32_t x, int32_t y, int32_t z, int8_t nx, int8_t ny, int8_t nz) {
    KVRTerrainVertex v{(int16_t)x, (int16_t)y, (int16_t)z, 1, nx, ny, nz, 0, 0, 0, 64, 64, 64, 255};
    pListAddV(out, 1, &v);
}

}  // namespace

void kvrMapVertexColour(const KVRMap* map, int32_t x, int32_t y, int32_t dx, int32_t dy, uint8_t out[3]) {
    int32_t vx = x + dx, vy = y + dy;
    int32_t e = kvrMapGetHeight(map, vx, vy);
    uint32_t index, k;
    // Dirt on one of the four tiles around the corner overrides the height band. k is the strength
    // of the relief shading: 3 to 6 for bands 0 to 3, and 7 for dirt.
    if (aroundHas(map, vx, vy, TILE_DIRT)) {
        index = 4;
        k = 7;
    } else {
        index = kvrMapHeightBand(map, (uint32_t)e);
        k = index + 3;
    }
    // Positive on a bump and negative in a dip, so crests are brightened and hollows darkened. A
    // lone corner one step up on grass has curvature 4 and k 4, adding 16 per channel: (63, 95,
    // 62) becomes (79, 111, 78).
    int32_t curvature = 4 * e - kvrMapGetHeight(map, vx - 1, vy) - kvrMapGetHeight(map, vx + 1, vy) -
                        kvrMapGetHeight(map, vx, vy - 1) - kvrMapGetHeight(map, vx, vy + 1);
    uint32_t colour = map->colours[index];
    int32_t ch[3] = {(int32_t)((colour >> 16) & 0xFF), (int32_t)((colour >> 8) & 0xFF), (int32_t)(colour & 0xFF)};
    int num = 1, den = 1;
    // The tile's own shade or a portal above gives 3/4 and wins over the 7/8 of a nearby shading
    // tile; they do not multiply. The factor applies to the base colour before the relief is
    // added.
    if (tileHas(map, x, y, TILE_SHADE) || portalDarkens(map, x, y, e)) {
        num = 3;
        den = 4;
    } else if (aroundHas(map, vx, vy, TILE_SHADE_AROUND)) {
        num = 7;
        den = 8;
    }
    for (int i = 0; i < 3; i++) {
        int32_t c = (int32_t)k * curvature + ch[i] * num / den;
        out[i] = (uint8_t)(c < 0 ? 0 : (c > 255 ? 255 : c));
    }
}

// Recomputes the chunk from the current tiles and heights whether or not it is marked dirty. Tiles
// flagged TILE_NO_TERRAIN leave a hole.
void kvrMapBuildMesh(KVRMap* map, uint32_t cx, uint32_t cy) {
    uint32_t x0 = cx * 16, y0 = cy * 16;
    uint32_t x1 = x0 + 16 < map->width ? x0 + 16 : map->width;
    uint32_t y1 = y0 + 16 < map->height ? y0 + 16 : map->height;
    KVRMapMesh* mesh = &map->chunkMeshes[cy * map->chunkCols + cx];
    // The list has no storage before its first build or after an upload. Six vertices per tile is
    // the most it can hold, 1536 for a full chunk.
    if (!mesh->vertices.data)
        pListInit(&mesh->vertices, 6 * (size_t)(x1 - x0) * (y1 - y0), sizeof(KVRTerrainVertex));
    pListClear(&mesh->vertices);
    for (uint32_t y = y0; y < y1; y++)
        for (uint32_t x = x0; x < x1; x++)
            if (!(kvrTileFlags(map->tiles[y][x]) & TILE_NO_TERRAIN)) tileMesh(map, &mesh->vertices, x, y);
    mesh->stale = 1;
    // The skirt along x = 0 belongs to the chunks of the first column. It is a run of pairs,
    // bottom then ground, and includes the end corner y1 so that it meets the next chunk's skirt
    // without a gap.
    if (cx == 0) {
        KVRMapMesh* s = &map->skirtRows[cy];
        pListClear(&s->vertices);
        // Buffers store a z of 1 where display lists pass 0: both normalise
        // to the same direction.
        for (uint32_t y = y0; y <= y1; y++) {
            skirtVertex(&s->vertices, 0, y, 0, -128, 63, 1);
            skirtVertex(&s->vertices, 0, y, kvrMapGetHeight(map, 0, y), -128, 63, 1);
        }
        s->stale = 1;
    }
    // The last chunk row likewise carries the skirt along y = height, facing towards larger y.
    if (cy + 1 == map->chunkRows) {
        KVRMapMesh* s = &map->skirtCols[cx];
        pListClear(&s->vertices);
        for (uint32_t x = x0; x <= x1; x++) {
            skirtVertex(&s->vertices, x, map->height, 0, 0, 127, 63);
            skirtVertex(&s->vertices, x, map->height, kvrMapGetHeight(map, x, map->height), 0, 127, 63);
        }
        s->stale = 1;
    }
    *kvrMapChunkFlags(map, cx, cy) &= (uint8_t)~CHUNK_MESH_DIRTY;
}

// Does not empty the chunk's layers itself: callers run kvrTileLayersClear first, as kvrMapRebuild
// does. Tiles without content are skipped.
void kvrMapBuildLayers(KVRMap* map, uint32_t cx, uint32_t cy) {
    uint32_t x0 = cx * 16, y0 = cy * 16;
    uint32_t x1 = x0 + 16 < map->width ? x0 + 16 : map->width;
    uint32_t y1 = y0 + 16 < map->height ? y0 + 16 : map->height;
    for (uint32_t y = y0; y < y1; y++)
        for (uint32_t x = x0; x < x1; x++) {
            KVRTileWord w = map->tiles[y][x];
            if (!kvrTileContent(w)) continue;
            KVRTileInfo info{};
            info.chunkX = cx;
            info.chunkY = cy;
            info.x = (int32_t)x;
            info.y = (int32_t)y;
            kvrMapGetTileInfo(map, &info);
            kvrTileLayersBuildTile(&map->layers, &info, w);
        }
    *kvrMapChunkFlags(map, cx, cy) &= (uint8_t)~CHUNK_LAYERS_DIRTY;
}

void kvrMapRebuild(KVRMap* map) {
    for (uint32_t cy = 0; cy < map->chunkRows; cy++)
        for (uint32_t cx = 0; cx < map->chunkCols; cx++) {
            kvrMapBuildMesh(map, cx, cy);
            kvrTileLayersClear(&map->layers, cx, cy);
            kvrMapBuildLayers(map, cx, cy);
        }
}

void kvrMapMarkAllDirty(KVRMap* map) {
    for (uint32_t i = 0; i < map->chunkCount; i++) map->chunkFlags[i] |= CHUNK_MESH_DIRTY | CHUNK_LAYERS_DIRTY;
}

// ---- [SECTION] scene ----

namespace {

// Adapters from the untyped argument of the instance lists to the map functions.
void mapTick(void* m) { kvrMapTick((KVRMap*)m); }
void mapRenderBack(void* m) { kvrMapRenderBack((KVRMap*)m); }
void mapRender(void* m) { kvrMapRender((KVRMap*)m); }
void mapRenderFront(void* m) { kvrMapRenderFront((KVRMap*)m); }
void mapPaint(void* m) { kvrMapPaint((KVRMap*)m); }

}  // namespace

// The game's map takes its places in the scene's lists (and leaves them by
// itself when disposed); a map of a test stands alone.
void kvrMapAttach(KVRMap* map) {
    if (map == &scene.map && disposableIsLive(&scene.disposable)) {
        instanceListAdd(&scene.tickList, &map->disposable, mapTick, 0.0, INSTANCE_SEQUENCE_AUTO);
        // Three separate places in the render list leave room for other instances between the
        // map's passes.
        instanceListAdd(&scene.renderList, &map->disposable, mapRenderBack, -1000.0, INSTANCE_SEQUENCE_AUTO);
        instanceListAdd(&scene.renderList, &map->disposable, mapRender, 0.0, INSTANCE_SEQUENCE_AUTO);
        instanceListAdd(&scene.renderList, &map->disposable, mapRenderFront, 1001.0, INSTANCE_SEQUENCE_AUTO);
        instanceListAdd(&scene.paintList, &map->disposable, mapPaint, 999.0, INSTANCE_SEQUENCE_AUTO);
    }
    // The first map attached becomes the view world's map; later ones do not displace it until it
    // detaches.
    if (!kvrViewWorld.map) kvrViewWorld.map = map;
}

// The comparison keeps another map's registration intact when this one was never the current map.
void kvrMapDetach(KVRMap* map) {
    if (kvrViewWorld.map == map) kvrViewWorld.map = nullptr;
}

bool kvrMapHasTrainCore(void) {
    // The scene's train core is read only after the scene is known to be live.
    return kvrViewWorld.hasTrainCore || (disposableIsLive(&scene.disposable) && scene.trainCore);
}

// ---- [SECTION] picking ----

namespace {

// Clamps like kvrMapGetHeight but in 64 bits and without scaling, since the walk can run far
// outside the map. The border heights thus extend outwards as ground that a ray can hit.
double cornerHeight(const KVRMap* map, int64_t x, int64_t y) {
    x = x < 0 ? 0 : (x > map->width ? map->width : x);
    y = y < 0 ? 0 : (y > map->height ? map->height : y);
    return map->heights[y][x];
}

// The walk steps towards larger x and smaller y only, so the direction must
// point strictly that way: at the ±45° turns (and for any loaded angle) a
// component that should be tiny can round to 0 or to the wrong sign, and a
// walk that never crosses a boundary never ends.
double strictly(double v, double sign) {
    // strictly(0.5, -1) gives -1e-9, and so does a zero; a value already pointing the right way
    // passes unchanged.
    const double tiny = 1e-9;
    return v * sign > tiny ? v : sign * tiny;
}

}  // namespace

// Follows the view ray from tile edge to tile edge until it is below the ground, then interpolates
// back to the crossing. A miss returns 0 with KVR_CURSOR_NONE in out. A hit can name a tile
// outside the map, because the border heights continue there, so callers have to check the
// position.
int kvrMapPick(const KVRMap* map, KVRCursor* out, const KVRView* view, int32_t px, int32_t py) {
    *out = KVRCursor{KVR_CURSOR_NONE, KVR_CURSOR_NONE, 0, 0};
    int32_t vw = view->component.w, vh = view->component.h;
    if (vw <= 0 || vh <= 0) return 0;
    V3 eye = m4MulPos(&view->projectionInverse, V3{2.0f * px / vw - 1, 1 - 2.0f * py / vh, -1});
    V3 o = m4MulPos(&view->modelViewInverse, eye);
    const float* mi = view->modelViewInverse.m;
    // The third column of the inverse model-view matrix, negated, is the viewing direction. It is
    // the same for every pixel, as fits a parallel projection; a ray that does not descend is
    // refused below.
    double dx = strictly(-mi[8], 1), dy = strictly(-mi[9], -1), dz = -mi[10];
    if (!isfinite(o.x) || !isfinite(o.y) || !isfinite(o.z) || !isfinite(dz) || !(dz < 0)) return 0;
    double ox = o.x, oy = o.y;
    // The current tile is (i - 1, n), with fx and fy the position inside it: ox = 3.25 gives i = 4
    // and fx = 0.25.
    int64_t i = (int64_t)floor(ox) + 1, n = (int64_t)floor(oy);
    double fx = ox - floor(ox), fy = oy - floor(oy);
    // e is the ray's height and t the ground's at the latest edge, both in units; f and g keep the
    // same pair from the edge before.
    double e = o.z, f = 0, g = 0, t = 0;
    bool hitRow = false;
    // Every step crosses one boundary; a descending ray reaches the floor of
    // the height range (0) within a bounded number of them. The limit guards
    // against anything else.
    const uint32_t limit = 1u << 20;
    uint32_t step = 0;
    for (;; step++) {
        if (step >= limit) return 0;
        // Ray lengths to the next edge in y and in x. dy is negative and dx positive, so both come
        // out non-negative, and the nearer edge is crossed first.
        double ty = -fy / dy, tx = (1 - fx) / dx;
        if (ty <= tx) {
            // A start exactly on the edge gives length 0: the walk just moves to the next tile,
            // without a height test.
            if (ty > 0) {
                fx += ty * dx;
                t = (cornerHeight(map, i - 1, n) * (1 - fx) + cornerHeight(map, i, n) * fx) * 0.25;
                // Written negated so that a NaN, or a product too small to lower the ray, ends the
                // walk as well.
                if (!(ty * dz < 0)) return 0;
                e += ty * dz;
                if (t > e) {
                    fy = 0;
                    hitRow = true;
                    break;
                }
            }
            // Enters the tile above through its lower edge, so fy restarts at 1. The x branch
            // enters through the left edge, and fx restarts at 0.
            n -= 1;
            fy = 1;
            f = e;
            g = t;
        } else {
            if (tx > 0) {
                fy += tx * dy;
                t = (cornerHeight(map, i, n) * (1 - fy) + cornerHeight(map, i, n + 1) * fy) * 0.25;
                if (!(tx * dz < 0)) return 0;
                e += tx * dz;
                if (t > e) {
                    fx = 1;
                    break;
                }
            }
            i += 1;
            fx = 0;
            f = e;
            g = t;
        }
    }
    (void)hitRow;
    // Splits the last stretch by the ray's gaps to the ground at both ends, then turns that height
    // into a distance back along the ray. With f = 3, g = 2, t = 2.5, e = 1.5 the share is 0.5,
    // the ground is at 2.25, and s = 0.75 / dz, which is negative and so steps backwards.
    double s = ((f - g) / (f - g + t - e) * (t - g) + g - e) / dz;
    double gx = fx + s * dx, gy = fy + s * dy;
    auto frac = [](double v) {
        double c = v * 65535;
        // The negated test sends NaN to 0 as well as negative values, and rounding beyond the tile
        // is capped at 65535.
        return (uint16_t)(!(c > 0) ? 0 : (c > 65535 ? 65535 : c));
    };
    out->x = (int32_t)(i - 1);
    out->y = (int32_t)n;
    out->fracX = frac(gx);
    out->fracY = frac(gy);
    return 1;
}
