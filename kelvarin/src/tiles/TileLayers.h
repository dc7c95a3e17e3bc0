// What lies on the terrain because of a tile word: rails and cables,
// retaining walls, fields, streets, shipping lanes, structures' ground and the
// trees. Per chunk of 16 x 16 tiles, flat geometry sits in one model builder
// per texture and group; groups draw their layers in the order their
// textures were first used.
//
// Layer vertices are i16 (x, y, z, 1): tile corners, z = height x 128 plus a
// lift, drawn with z scaled by 1/512. z is clamped to 32767, so the tallest
// catenary and gantry on height 255 stay above ground.
#pragma once

#include <stdint.h>

#include "ds/LHMap.h"
#include "ds/PList.h"
#include "GL/VBOModelBuilder.h"

struct KVRMap;
struct KVRView;
struct Model;
struct Sprite;
struct Tex;

// What a layer builder learns of one tile.
struct KVRTileInfo {
    uint32_t chunkX, chunkY;
    int32_t x, y;
    uint8_t h00, h10, h01, h11;  // corners (x,y), (x+1,y), (x,y+1), (x+1,y+1)
    uint8_t shape;
};

enum : uint32_t { TLG_GROUND = 0, TLG_RAISED = 1, TLG_FRONT = 2 };

struct KVRLayerVertex {
    int16_t x, y, z, w;
    float u, v;
    int8_t nx, ny, nz, pad;
};
static_assert(sizeof(KVRLayerVertex) == 20);

struct KVRTileTree {
    uint16_t x, y, kind;  // kind 0 sapling, 1 pine, 2 dead
};

// The geometry of a chunk's trees (only with vertex buffers): the models'
// normals, texture coordinates and indices, turned by each tree's fixed
// angle; positions are re-posed on the processor at draw time, because the
// trees sway. Normals and indices are laid down from the trees just before
// they are sent and freed after (the buffers hold them); the positions are
// freed while the chunk is out of view.
struct KVRTreeNormal {
    int8_t nx, ny, nz, pad;
    float u, v;
};
static_assert(sizeof(KVRTreeNormal) == 12);

enum : uint32_t { TREE_BUFFER_POSITIONS = 0, TREE_BUFFER_NORMALS = 1, TREE_BUFFER_INDICES = 2 };

struct KVRTreeList {
    PList trees;            // KVRTileTree
    uint32_t buffers[3];    // made by the first draw with vertex buffers
    uint64_t capacities[3]; // bytes reserved in each buffer
    PList positions;        // {f32 x, y, z, w}
    PList normals;          // KVRTreeNormal
    PList indices;          // u16
    uint8_t upload;         // the trees changed since their normals and indices were sent
    uint32_t sentIndices;   // indices in the index buffer
};

// One layer: rows x columns builders, row after row.
struct KVRLayerGrid {
    VBOModelBuilder* builders;
};

struct KVRTileLayers {
    uint32_t chunkCols, chunkRows;
    LHMap groups[3];         // Tex* -> KVRLayerGrid*
    KVRTreeList* treeLists;  // rows x columns
    const KVRMap* map;       // neighbours and structures; null reads every neighbour as outside
    float sway[16][2];       // degrees
    uint64_t tilesBuilt;     // tiles handed to kvrTileLayersBuildTile so far
    Model* treeModels[3];    // by tree kind: sapling, pine, dead pine
    Tex* greyTree;           // grey copy of the pine texture, made by the first tree draw
    uint8_t treeOpacity;     // the pine image: 0 not yet looked at, 1 opaque, 2 not (or not held)
    uint32_t treesDrawn;     // trees the last tree draw put on screen
};

void kvrTileLayersInit(KVRTileLayers* layers, uint32_t chunkCols, uint32_t chunkRows);
void kvrTileLayersUninit(KVRTileLayers* layers);
// 0x1 "Out of range: (%u, %u)/(%u, %u)" outside the chunk grid.
VBOModelBuilder* kvrTileLayersBuilder(KVRTileLayers* layers, uint32_t group, Tex* tex, uint32_t chunkX,
                                      uint32_t chunkY);
// The builder when the layer exists, else null; never creates it.
VBOModelBuilder* kvrTileLayersFind(const KVRTileLayers* layers, uint32_t group, const Tex* tex, uint32_t chunkX,
                                   uint32_t chunkY);
void kvrTileLayersClear(KVRTileLayers* layers, uint32_t chunkX, uint32_t chunkY);
// The corners (x,y), (x+1,y), (x+1,y+1), (x,y+1) of the tile with their
// heights and the sprite's texture corners at orientation r (0-3 quarter
// turns, 7-10 mirrored).
void kvrTileLayersQuadCorners(const KVRTileInfo* info, const Sprite* s, uint32_t r, int32_t cx[4], int32_t cy[4],
                              uint8_t ch[4], float cu[4], float cv[4]);
void kvrTileLayersPutQuad(KVRTileLayers* layers, uint32_t group, const KVRTileInfo* info, const Sprite* sprite,
                          uint32_t rotation);
void kvrTileLayersPutEdge(KVRTileLayers* layers, const KVRTileInfo* info, uint32_t edge);
void kvrTileLayersPutTree(KVRTileLayers* layers, uint32_t chunkX, uint32_t chunkY, KVRTileTree tree);
// Lays down the normals and indices of the list's trees afresh (vertex
// buffers only); the tree draw does it before it sends them.
void kvrTileLayersLayTrees(const KVRTileLayers* layers, KVRTreeList* list);
void kvrTileLayersBuildTile(KVRTileLayers* layers, const KVRTileInfo* info, uint32_t word);
// Advances the sway angles by the wind of kvrViewWorld; still at 333 or less.
void kvrTileLayersAnimate(KVRTileLayers* layers);
// The 16 lean vectors of the trees for a wind of 0..1000.
void kvrTileLayersSwayTable(const KVRTileLayers* layers, uint32_t wind, float out[16][2]);
// The column-major matrix that places a tree entry on its tile at draw time:
// turned by its tile's noise, grown by the stage the map holds now, leaning
// by its sway entry.
void kvrTileLayersTreeMatrix(const KVRMap* map, const float sway[16][2], KVRTileTree tree, float m[16]);
// Whether a chunk's tree positions are worked out again in this frame: always
// after a change and close up; at zoom above 12 in one frame of 8, above 24
// in one of 16, spread over the chunks by column and row.
bool kvrTileLayersTreeRepose(uint64_t frame, double zoom, uint32_t chunkX, uint32_t chunkY, bool changed);
// Whether the display-list path draws a tree standing at the screen point
// (the box reaches further below the view, where the tall trees stand).
bool kvrTileLayersTreeShown(const KVRView* view, float sx, float sy);
// The texture the trees are drawn with: the grey copy until the train core
// is placed (made here the first time it is asked for).
Tex* kvrTileLayersTreeTexture(KVRTileLayers* layers, bool hasTrainCore);
void kvrTileLayersRenderMeshLists(KVRTileLayers* layers);
// Trees of an opaque texture drawn without blending: the same picture, and
// a software driver does not read the colour buffer back. False: always
// blended.
extern bool kvrTileLayersOpaqueTrees;
void kvrTileLayersRenderTreeLists(KVRTileLayers* layers);
void kvrTileLayersRenderBack(KVRTileLayers* layers, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                             const uint8_t* chunkFlags);
// The same in the current colour, which tints the layers' textures: the
// Rail Builder's preview in its build, remove or refused colour.
void kvrTileLayersRenderBackInColour(KVRTileLayers* layers, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                     const uint8_t* chunkFlags);
void kvrTileLayersRenderFront(KVRTileLayers* layers, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                              const uint8_t* chunkFlags);

// ---- [SECTION] content builders (TileContent.cpp) ----

int16_t kvrLayerZ(int32_t z);
void kvrTileLayersPutVertex(VBOModelBuilder* b, int32_t x, int32_t y, int32_t z, float u, float v, const int8_t* n);
void kvrTileLayersPutRailQuad(KVRTileLayers* layers, const KVRTileInfo* info, const Sprite* sprite,
                              uint32_t rotation);
void kvrTileLayersPutLiftedQuad(KVRTileLayers* layers, const KVRTileInfo* info, uint8_t lift, const Sprite* sprite,
                                uint32_t rotation);
void kvrTileLayersPutHalfQuad(KVRTileLayers* layers, uint32_t group, const KVRTileInfo* info, const Sprite* sprite,
                              uint32_t rotation, uint32_t side);
void kvrTileLayersPutFoundation(KVRTileLayers* layers, const KVRTileInfo* terrain, const KVRTileInfo* level);
void kvrTileLayersPutWallX(KVRTileLayers* layers, const KVRTileInfo* terrain, const KVRTileInfo* level);
void kvrTileLayersPutWallY1(KVRTileLayers* layers, const KVRTileInfo* terrain, const KVRTileInfo* level);
void kvrTileLayersPutWallDiagA(KVRTileLayers* layers, const KVRTileInfo* terrain, const KVRTileInfo* level);
void kvrTileLayersPutWallDiagB(KVRTileLayers* layers, const KVRTileInfo* terrain, const KVRTileInfo* level);
void kvrTileLayersPutWallDiagC(KVRTileLayers* layers, const KVRTileInfo* terrain, const KVRTileInfo* level);
void kvrTileLayersPutWallCap(KVRTileLayers* layers, const KVRTileInfo* terrain, uint32_t chunkX, uint32_t chunkY,
                             uint8_t level, const int32_t points[6]);
uint32_t kvrTileLayersLevelTile(KVRTileLayers* layers, const KVRTileInfo* terrain, KVRTileInfo* level,
                                uint8_t height);
void kvrTileLayersPutCatenaryStrip(VBOModelBuilder* b, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                   uint8_t height, int32_t stripHeight, uint32_t winding, int8_t nx, int8_t ny,
                                   float repeat, const Sprite* sprite);
void kvrTileLayersPutCatenary(KVRTileLayers* layers, const KVRTileInfo* level, uint32_t word);
// Levels the tile and lays the rail pieces; returns whether a foundation was
// built. Sets *done when the tile gets no structure hook.
uint32_t kvrTileLayersPutRails(KVRTileLayers* layers, const KVRTileInfo* terrain, KVRTileInfo* level,
                               uint32_t word, uint32_t* done);
void kvrTileLayersPutField(KVRTileLayers* layers, const KVRTileInfo* info, uint32_t word);
void kvrTileLayersPutStreet(KVRTileLayers* layers, const KVRTileInfo* info);
void kvrTileLayersPutMisc(KVRTileLayers* layers, const KVRTileInfo* info, uint32_t word);
const char* kvrTileMiscName(uint8_t low, uint8_t byte1);
