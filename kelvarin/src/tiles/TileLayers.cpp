/*
 * Builds and draws what lies on the terrain of a tile map: textured quads, fences and trees, kept
 * apart by map chunk. A tile word enters through kvrTileLayersBuildTile; quads and fences become
 * triangles in a vertex builder found by group, texture and chunk, while trees become entries in
 * their chunk's tree list. Storage per chunk is row-major, at cy * chunkCols + cx. Putting a tree
 * only appends, so a chunk is cleared before its tiles are built again. The render functions read
 * the same storage: the groups in back and front passes, the trees through vertex buffers if
 * glVBOEnabled is set and through display lists otherwise.
 */
#include "tiles/TileLayers.h"

#include <GL/gl.h>
#include <math.h>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "GL/Texture.h"
#include "Map.h"
#include "Views.h"
#include "Memory.h"
#include "format/PNG.h"
#include "math/Math.h"
#include "res/Models.h"
#include "res/Textures.h"
#include "structures/Structure.h"

// ---- [SECTION] layers ----

static void checkChunk(const KVRTileLayers* layers, uint32_t cx, uint32_t cy) {
    if (cy >= layers->chunkRows || cx >= layers->chunkCols)
        exceptionThrow(LOC, 0, 0x1, 0, "Out of range: (%u, %u)/(%u, %u)", cx, cy, layers->chunkCols,
                       layers->chunkRows);
}

// Overwrites the whole struct without freeing anything, so layers already in use must go through
// kvrTileLayersUninit first.
void kvrTileLayersInit(KVRTileLayers* layers, uint32_t chunkCols, uint32_t chunkRows) {
    *layers = KVRTileLayers{};
    for (LHMap& g : layers->groups) lhMapInit(&g, 15, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    size_t n = (size_t)chunkCols * chunkRows;
    // A map without chunks still allocates one element, so the size asked for is never zero.
    layers->treeLists = (KVRTreeList*)ocallocL(LOC, sizeof(KVRTreeList) * (n ? n : 1));
    for (size_t i = 0; i < n; i++) {
        KVRTreeList* t = &layers->treeLists[i];
        // Room for one: a chunk's lists grow when its layers are first
        // built, so a loaded map pays nothing for chunks never drawn.
        pListInit(&t->trees, 1, sizeof(KVRTileTree));
        // The geometry lists fill only with vertex buffers; their buffers
        // come with the first draw, so a map is made without a context.
        pListInit(&t->positions, 1, 16);
        pListInit(&t->normals, 1, sizeof(KVRTreeNormal));
        pListInit(&t->indices, 1, sizeof(uint16_t));
        // Marks the chunk as not yet sent, which makes its first visible draw lay out and upload
        // whatever trees it has by then.
        t->upload = 1;
    }
    layers->chunkCols = chunkCols;
    layers->chunkRows = chunkRows;
    layers->treeModels[0] = &models.trees.pineSapling;
    layers->treeModels[1] = &models.trees.pine;
    layers->treeModels[2] = &models.trees.pineDead;
    // The sway is only drawn, so it needs no reproducible generator.
    for (auto& a : layers->sway)
        for (float& f : a) f = (float)(ruxeRand() / 32767.0 * 360.0);
}

// Frees the builders, tree lists and grey texture. The chunk counts must still be those given to
// init, because they size every loop here. A zeroed struct passes through untouched: null buckets,
// null treeLists and a null greyTree each skip their part.
void kvrTileLayersUninit(KVRTileLayers* layers) {
    size_t n = (size_t)layers->chunkCols * layers->chunkRows;
    for (LHMap& g : layers->groups) {
        if (!g.buckets) continue;  // never initialised
        for (LHMapEntry* e = g.oldest; e; e = e->newer) {
            KVRLayerGrid* grid = (KVRLayerGrid*)e->value.v;
            for (size_t i = 0; i < n; i++) dispose(&grid->builders[i].builder.disposable);
            ofree(LOC, grid->builders);
            ofree(LOC, grid);
        }
        lhMapUninit(&g);
    }
    if (layers->treeLists) {
        for (size_t i = 0; i < n; i++) {
            KVRTreeList* t = &layers->treeLists[i];
            pListUninit(&t->trees);
            pListUninit(&t->positions);
            pListUninit(&t->normals);
            pListUninit(&t->indices);
            // The three buffer names are generated together on a chunk's first draw, so the first
            // one stands for all. Deleting them needs the GL context; a chunk that was never drawn
            // makes no GL call here.
            if (t->buffers[0]) {
                glVBOExt.glDeleteBuffersARB(3, t->buffers);
                glCheckError(LOC, "glDeleteBuffersARB(3, %p)", (void*)t->buffers);
            }
        }
        ofree(LOC, layers->treeLists);
    }
    layers->treeLists = nullptr;
    if (layers->greyTree) dispose(&layers->greyTree->disposable);
    layers->greyTree = nullptr;
}

// Looks up without creating: the result is null for a group above 2, a chunk off the map, or a
// texture the group has not met yet.
VBOModelBuilder* kvrTileLayersFind(const KVRTileLayers* layers, uint32_t group, const Tex* tex, uint32_t cx,
                                   uint32_t cy) {
    if (group > 2 || cx >= layers->chunkCols || cy >= layers->chunkRows) return nullptr;
    LHMapEntry* e = lhMapGetEntry(&layers->groups[group], tex);
    if (!e) return nullptr;
    // Row-major: with 4 chunk columns, chunk (1, 2) is builder 2 * 4 + 1 = 9.
    return &((KVRLayerGrid*)e->value.v)->builders[(size_t)cy * layers->chunkCols + cx];
}

// Returns the builder for a texture in a chunk, creating it when needed. The first use of a
// texture in a group makes builders for all chunks at once, so later calls for other chunks find
// theirs. The chunk is checked and throws; group must be 0 to 2.
VBOModelBuilder* kvrTileLayersBuilder(KVRTileLayers* layers, uint32_t group, Tex* tex, uint32_t cx, uint32_t cy) {
    checkChunk(layers, cx, cy);
    if (VBOModelBuilder* b = kvrTileLayersFind(layers, group, tex, cx, cy)) return b;
    size_t n = (size_t)layers->chunkCols * layers->chunkRows;
    KVRLayerGrid* grid = (KVRLayerGrid*)ocallocL(LOC, sizeof(KVRLayerGrid));
    grid->builders = (VBOModelBuilder*)ocallocL(LOC, sizeof(VBOModelBuilder) * (n ? n : 1));
    for (size_t i = 0; i < n; i++) {
        MeshAttribute a[3] = {{VA_POSITION, 4, DT_SHORT, 0, nullptr},
                              {VA_TEXTURE_COORDINATE, 2, DT_FLOAT, 0, nullptr},
                              {VA_NORMAL, 4, DT_BYTE, 0, nullptr}};
        // Room for one quad: a layer has a builder in every chunk, and most
        // hold nothing of it.
        vboModelBuilderInitN(&grid->builders[i], PT_TRIANGLES, 6, 3, a);
    }
    // The grid enters the map only after all its builders are set up, so a lookup or a render pass
    // does not meet a half-made one.
    ASlot v{};
    v.v = grid;
    lhMapPut(&layers->groups[group], tex, v);
    return &grid->builders[(size_t)cy * layers->chunkCols + cx];
}

// Empties one chunk in every group and its tree list, keeping builders and GL buffers for reuse.
// The old positions may stay, since reposeTrees clears them before filling. Setting upload makes
// the next draw replace the old trees, or drop them if none were put back.
void kvrTileLayersClear(KVRTileLayers* layers, uint32_t cx, uint32_t cy) {
    checkChunk(layers, cx, cy);
    size_t i = (size_t)cy * layers->chunkCols + cx;
    for (LHMap& g : layers->groups)
        for (LHMapEntry* e = g.oldest; e; e = e->newer) vboMBClear(&((KVRLayerGrid*)e->value.v)->builders[i]);
    KVRTreeList* t = &layers->treeLists[i];
    pListClear(&t->trees);
    pListClear(&t->normals);
    pListClear(&t->indices);
    t->upload = 1;
}

namespace {

// Where position, normal and texture coordinate sit in a model vertex.
struct TreeLayout {
    // Offsets count floats from the start of a vertex, not bytes. These defaults hold for any
    // attribute the mesh does not list.
    uint32_t position = 0, normal = 3, uv = 6;
};

TreeLayout treeLayout(const OVO* mesh) {
    TreeLayout l;
    for (uint32_t i = 0; i < mesh->attributeCount; i++) {
        const OVOAttribute& a = mesh->attributes[i];
        if (a.attribute == VA_POSITION) l.position = a.offset;
        if (a.attribute == VA_NORMAL) l.normal = a.offset;
        if (a.attribute == VA_TEXTURE_COORDINATE) l.uv = a.offset;
    }
    return l;
}

// The fixed turn of a tree, from its tile's noise.
float treeAngle(int32_t h) { return (float)((1 - h / 1073741824.0) * M_PI); }
// Packs x into the low and y into the high 16 bits, so tile (3, 2) asks for the noise of 131075.
// The same tile gets the same value each time, which keeps the laid normals and the later poses at
// one angle. A noise of 536870912 makes treeAngle return (1 - 0.5) * pi, a quarter turn.
int32_t treeNoise(KVRTileTree t) { return iNoiseI((int32_t)(t.x | (uint32_t)t.y << 16)); }

// A normal component as a signed byte, whatever the model file holds.
int8_t normalByte(float f) {
    // Clamps before the cast, as converting an out-of-range float to int8_t is undefined. The
    // range is -127 to 127, and fractions are cut off: 0.5 gives 63.5 and then 63.
    float b = f * 127;
    if (!(b > -127)) return b < 0 ? -127 : 0;  // NaN too
    return (int8_t)(b > 127 ? 127 : b);
}

// Gives null for a kind above 2, a model without a mesh, or a mesh without vertices. layTree and
// reposeTrees both skip trees by this answer, which keeps their arrays in step: vertex k of the
// positions belongs to vertex k of the normals.
const OVO* treeMesh(const KVRTileLayers* layers, uint32_t kind) {
    const Model* m = kind < 3 ? layers->treeModels[kind] : nullptr;
    return m && m->mesh && m->mesh->vertexCount ? m->mesh : nullptr;
}

}  // namespace

namespace {

// The normals, texture coordinates and indices of one more tree.
void layTree(const KVRTileLayers* layers, KVRTreeList* t, KVRTileTree tree) {
    // With display lists nothing is laid out, since they are drawn straight from the tree entries.
    const OVO* mesh = glVBOEnabled ? treeMesh(layers, tree.kind) : nullptr;
    if (!mesh) return;
    // Indices go 16-bit: a tree stays under 256 vertices, a chunk under 256 trees.
    uint32_t base = (uint32_t)t->normals.count;
    // Shifts the mesh's own indices past the vertices laid before it. If two trees of 200 vertices
    // are in the list, base is 400 and index 5 becomes 405. base has to be read before this tree's
    // normals are added.
    for (uint32_t p = 0; p < mesh->primitiveListCount; p++) {
        const OVOPrimitiveList* list = &mesh->primitiveLists[p];
        // All indices of a chunk go out in one GL_TRIANGLES draw, so lists of another type cannot
        // be mixed in.
        if (list->type != PT_TRIANGLES) continue;
        uint16_t* out = (uint16_t*)pListTail(&t->indices, list->indexCount);
        for (uint32_t k = 0; k < list->indexCount; k++) out[k] = (uint16_t)(base + (list->indices[k] & 0xFFFF));
        pListAdded(&t->indices, list->indexCount);
    }
    TreeLayout l = treeLayout(mesh);
    float th = treeAngle(treeNoise(tree)), c = cosf(th), s = sinf(th);
    KVRTreeNormal* out = (KVRTreeNormal*)pListTail(&t->normals, mesh->vertexCount);
    for (uint32_t k = 0; k < mesh->vertexCount; k++) {
        const float* v = &mesh->vertices[(size_t)k * mesh->vertexSize];
        const float* n = v + l.normal;
        // The same turn as in kvrTileLayersTreeMatrix, without its scale and sway, so normals need
        // no update when a tree is posed anew. At a quarter turn the normal (1, 0, 0) becomes (0,
        // -1, 0), stored as 0, -127, 0.
        out[k] = KVRTreeNormal{normalByte(n[0] * c + n[1] * s), normalByte(n[1] * c - n[0] * s), normalByte(n[2]), 0,
                               v[l.uv], v[l.uv + 1]};
    }
    pListAdded(&t->normals, mesh->vertexCount);
}

}  // namespace

// Rebuilds both lists from the tree entries alone, so it can run again after the lists have been
// freed.
void kvrTileLayersLayTrees(const KVRTileLayers* layers, KVRTreeList* t) {
    pListClear(&t->normals);
    pListClear(&t->indices);
    const KVRTileTree* trees = (const KVRTileTree*)t->trees.data;
    for (size_t i = 0; i < t->trees.count; i++) layTree(layers, t, trees[i]);
}

// The tree's tile should lie in the given chunk: only the chunk itself is checked, and the tree is
// shown, hidden and cleared with it.
void kvrTileLayersPutTree(KVRTileLayers* layers, uint32_t cx, uint32_t cy, KVRTileTree tree) {
    checkChunk(layers, cx, cy);
    KVRTreeList* t = &layers->treeLists[(size_t)cy * layers->chunkCols + cx];
    pListAddV(&t->trees, 1, &tree);
    if (glVBOEnabled) t->upload = 1;
}

// ---- [SECTION] quads and fences ----

// The texture corner of each tile corner: entries r .. r+3 for (x,y),
// (x+1,y), (x+1,y+1), (x,y+1); 0-3 quarter turns, 7-10 mirrored.
static const float UV[14][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1},
                                {1, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}};

// Works out the four corners of a tile's quad with heights and texture coordinates. r picks the
// starting entry in UV: with r = 1, corner (x, y) takes entry 1 and lands at u + du, v.
void kvrTileLayersQuadCorners(const KVRTileInfo* info, const Sprite* s, uint32_t r, int32_t cx[4], int32_t cy[4],
                              uint8_t ch[4], float cu[4], float cv[4]) {
    // Corner order (x,y), (x+1,y), (x+1,y+1), (x,y+1).
    const int32_t dx[4] = {0, 1, 1, 0}, dy[4] = {0, 0, 1, 1};
    // Follows the corner order around the tile, so h11 comes before h01. kvrTileLayersPutEdge
    // numbers its corners differently.
    const uint8_t h[4] = {info->h00, info->h10, info->h11, info->h01};
    // The last corner reads entry r + 3, so 10 is the highest start that stays inside the 14
    // entries.
    if (r > 10) r = 0;
    for (int k = 0; k < 4; k++) {
        cx[k] = info->x + dx[k];
        cy[k] = info->y + dy[k];
        ch[k] = h[k];
        cu[k] = s->u + UV[r + k][0] * s->du;
        cv[k] = s->v + UV[r + k][1] * s->dv;
    }
}

// Shrinks z, cutting towards zero: 64 becomes 2. The render passes scale z by 1/512, and OpenGL
// transforms normals by the inverse, multiplying their z by 512. Even a z of 1 therefore outweighs
// an x or y of 127.
static void triNormal(const int8_t* t, int8_t out[4]) {
    out[0] = t[0];
    out[1] = t[1];
    out[2] = (int8_t)(t[2] / 32);
    out[3] = 0;
}

// Triangles of a quad as corner indices (0 (x,y), 1 (x+1,y), 2 (x+1,y+1), 3 (x,y+1)).
static const int QUAD_SPLIT[2][2][3] = {{{1, 2, 0}, {0, 2, 3}}, {{0, 1, 3}, {3, 1, 2}}};

// Bit 0 of parts selects the first triangle of the split and bit 1 the second; 3 puts both. The
// diagonal comes from splitShape but the normals from info->shape, so a quad can be cut along
// another shape's diagonal. lift is in vertex height units, 128 to a height step: height 3 with
// lift 32 gives 3 * 128 + 32 = 416.
void kvrTileLayersPutQuadPart(KVRTileLayers* layers, uint32_t group, const KVRTileInfo* info, const Sprite* s,
                              uint32_t r, int32_t lift, uint32_t parts, uint8_t splitShape) {
    VBOModelBuilder* b = kvrTileLayersBuilder(layers, group, s->tex, info->chunkX, info->chunkY);
    int32_t cx[4], cy[4];
    uint8_t ch[4];
    float cu[4], cv[4];
    kvrTileLayersQuadCorners(info, s, r, cx, cy, ch, cu, cv);
    // 0 cuts along corners 0 and 2, 1 along corners 1 and 3.
    int d = kvrSlopeDiagonal(splitShape) ? 1 : 0;
    for (uint32_t t = 0; t < 2; t++) {
        if (!(parts & (1u << t))) continue;
        int8_t n[4];
        triNormal(kvrSlopeNormal(info->shape, t), n);
        for (int k : QUAD_SPLIT[d][t])
            kvrTileLayersPutVertex(b, cx[k], cy[k], ch[k] * 128 + lift, cu[k], cv[k], n);
    }
}

void kvrTileLayersPutQuad(KVRTileLayers* layers, uint32_t group, const KVRTileInfo* info, const Sprite* sprite,
                          uint32_t rotation) {
    kvrTileLayersPutQuadPart(layers, group, info, sprite, rotation, 0, 3, info->shape);
}

// Puts a fence as an upright quad between two tile corners: even edges run along a side, odd ones
// along a diagonal. It stands 32 units high, a quarter of a height step, and follows the ground at
// both ends. The texture repeats four times along its length.
void kvrTileLayersPutEdge(KVRTileLayers* layers, const KVRTileInfo* info, uint32_t edge) {
    VBOModelBuilder* b = kvrTileLayersBuilder(layers, TLG_GROUND, &tex.tiles.fence, info->chunkX, info->chunkY);
    // P1 and P2 as corner indices (0 (x,y), 1 (x+1,y), 2 (x,y+1), 3 (x+1,y+1)) and the lower normal.
    static const int8_t E[8][4] = {{3, 1, -1, 0}, {3, 0, 0, 0}, {1, 0, 0, 1}, {1, 2, 0, 0},
                                   {2, 0, -1, 0}, {3, 0, 0, 0}, {3, 2, 0, 1}, {1, 2, 0, 0}};
    // Keeps the table lookup in range; an unknown edge is drawn as edge 0.
    if (edge > 7) edge = 0;
    const int8_t* e = E[edge];
    const uint8_t h[4] = {info->h00, info->h10, info->h01, info->h11};
    // Bit 0 of a corner number is the step in x and bit 1 the step in y, so corner 2 is (x, y+1).
    // The heights above are listed in that same order.
    int32_t x1 = info->x + (e[0] & 1), y1 = info->y + (e[0] >> 1);
    int32_t x2 = info->x + (e[1] & 1), y2 = info->y + (e[1] >> 1);
    int32_t z1 = h[e[0]] * 128, z2 = h[e[1]] * 128;
    const int8_t up[4] = {0, 0, 3, 0}, low[4] = {e[2], e[3], 0, 0};
    kvrTileLayersPutVertex(b, x1, y1, z1 + 32, 0, 0.125f, up);
    kvrTileLayersPutVertex(b, x1, y1, z1, 0, 0.875f, low);
    kvrTileLayersPutVertex(b, x2, y2, z2, 4, 0.875f, low);
    kvrTileLayersPutVertex(b, x1, y1, z1 + 32, 0, 0.125f, up);
    kvrTileLayersPutVertex(b, x2, y2, z2, 4, 0.875f, low);
    kvrTileLayersPutVertex(b, x2, y2, z2 + 32, 4, 0.125f, up);
}

// ---- [SECTION] one tile ----

void kvrTileLayersBuildTile(KVRTileLayers* layers, const KVRTileInfo* info, uint32_t w) {
    layers->tilesBuilt++;
    // L is the tile as it is to be drawn on: a foundation may level it, while info keeps the true
    // ground. Both are passed on where the difference matters.
    KVRTileInfo L = *info;
    uint32_t kind = kvrTileContent(w);
    uint32_t founded = 0;
    if (!(kind & TILE_TRACK)) {
        if (kvrTileFlags(w) & TILE_FOUNDATION) {
            // Levels the tile to its highest corner. Heights 2, 3, 2, 2 all become 3 and a
            // foundation fills the gap; corners that are already equal need none, and founded
            // stays 0.
            uint8_t m = info->h00;
            for (uint8_t h : {info->h10, info->h01, info->h11}) m = h > m ? h : m;
            if (info->h00 != m || info->h10 != m || info->h01 != m || info->h11 != m) {
                L.h00 = L.h10 = L.h01 = L.h11 = m;
                kvrTileLayersPutFoundation(layers, info, &L);
                founded = 1;
            }
            // Reached with all four corners of L equal, raised or not, so the shape is set in both
            // cases.
            L.shape = 15;
        }
        if (kind & TILE_HOOK) {
            // A loaded word may carry the hook bit with no structure on the tile.
            const KVRMap* map = layers->map;
            // The grid is indexed by row first, y before x.
            KVRStructure* s = map && map->structureGrid ? map->structureGrid[info->y][info->x] : nullptr;
            if (s && s->tileLayers) s->tileLayers(layers, info, &L, founded, w);
            if (kind > 0x81) return;
        } else if (kind == TILE_FIELD) {
            return kvrTileLayersPutField(layers, &L, w);
        } else if (kind == TILE_STREET) {
            return kvrTileLayersPutStreet(layers, &L);
        } else if (kind == TILE_MISC) {
            return kvrTileLayersPutMisc(layers, &L, w);
        }
        if (kind == TILE_TREE) {
            uint32_t stage = w & 0xFF;
            // The low byte of the word picks the model: 0 is the dead pine, 1 to 31 the sapling,
            // 32 and up the full pine. kvrTileLayersTreeMatrix reads the same byte for the size.
            KVRTileTree t{(uint16_t)info->x, (uint16_t)info->y, (uint16_t)(stage > 31 ? 1 : stage == 0 ? 2 : 0)};
            kvrTileLayersPutTree(layers, info->chunkX, info->chunkY, t);
        }
        return;
    }
    uint32_t done = 0;
    founded = kvrTileLayersPutRails(layers, info, &L, w, &done);
    (void)founded;  // the structures' own layer hooks draw nothing yet
}

// ---- [SECTION] drawing ----

void kvrTileLayersAnimate(KVRTileLayers* layers) {
    uint32_t wind = kvrViewWorld.wind;
    // Besides stopping the sway in light wind, this keeps the unsigned subtraction below from
    // wrapping round.
    if (wind <= 333) return;
    // Strength above the threshold: 0 at wind 333 and 1 at 1000.
    double U = (wind - 333) / 667.0;
    for (uint32_t i = 0; i < 16; i++) {
        // Each of the 16 rows reads the noise 137 frames on from the previous one, so the rows do
        // not move in step.
        double t = (double)(uint32_t)kvrViewWorld.frames + 137.0 * i + 19521;
        double n = linearCoherentNoise(t / 10, (int32_t)floor(t / 10) + 1);
        // Advances the angles by one step per call, so calling twice in a frame doubles the speed.
        // At full strength a noise of 0 adds 1.5 * 8.8 = 13.2 degrees. fmod keeps the values
        // small, where a float still resolves such steps.
        layers->sway[i][0] = (float)fmod(layers->sway[i][0] + (n + 1.5) * U * 8.8, 360);
        layers->sway[i][1] = (float)fmod(layers->sway[i][1] + (1 - n) * U * U * 35, 360);
    }
}

// Turns the stored angles into sideways shifts per unit of model height. With wind 1000 and a
// first angle of 90 degrees the lean is (0.25 + 1) * 0.185 = 0.23125; the second shift stays
// within 0.007. Up to wind 333 both are zero and trees stand upright.
void kvrTileLayersSwayTable(const KVRTileLayers* layers, uint32_t wind, float out[16][2]) {
    double U = wind > 333 ? (wind - 333) / 667.0 : 0;
    for (uint32_t k = 0; k < 16; k++) {
        if (wind <= 333) {
            out[k][0] = out[k][1] = 0;
            continue;
        }
        double a = layers->sway[k][0] * M_PI / 180, b = layers->sway[k][1] * M_PI / 180;
        out[k][0] = (float)((0.25 * sin(a) + U) * 0.185 * U);
        out[k][1] = (float)(sin(b) * 0.007 * U);
    }
}

// Builds the column-major matrix that places a tree at the middle of its tile, turned, scaled and
// leaning. The sway sits in the third column, so it shears the tree by height and leaves its foot
// in place.
void kvrTileLayersTreeMatrix(const KVRMap* map, const float sway[16][2], KVRTileTree t, float m[16]) {
    int32_t h = treeNoise(t);
    float th = treeAngle(h);
    KVRTileWord w = map->tiles[t.y][t.x];
    // Grows with the tile's low byte: 0 gives 1, 128 gives 1.125.
    float s = 1 + (float)(w & 0xFF) / 1024;
    // The mean of the corner heights divided by 4, matching the quads, whose 128 units per step
    // are scaled by 1/512. Corners all at 4 give z = 1 either way. The heights need one more row
    // and column than the tiles.
    float z = (float)(map->heights[t.y][t.x] + map->heights[t.y][t.x + 1] + map->heights[t.y + 1][t.x] +
                      map->heights[t.y + 1][t.x + 1]) / 16;
    float c = cosf(th), sn = sinf(th);
    // The two sway shifts use separate bits of the noise, so trees sharing one need not share the
    // other.
    const float r[16] = {s * c, -s * sn, 0, 0, s * sn, s * c, 0, 0, sway[h & 15][0], sway[(h >> 16) & 15][1], s, 0,
                         t.x + 0.5f, t.y + 0.5f, z, 1};
    for (int i = 0; i < 16; i++) m[i] = r[i];
}

// ---- [SECTION] trees ----

bool kvrTileLayersTreeRepose(uint64_t f, double zoom, uint32_t cx, uint32_t cy, bool changed) {
    // Spreads the work of posing over frames when zoomed out. Changed trees cannot wait, because
    // their new indices would refer to positions not yet made.
    if (changed) return true;
    // Chunks take turns in a 4 by 4 pattern, each once in 16 frames: chunk (5, 2) has 1 | 8 = 9
    // and is posed in frames 9, 25 and so on.
    if (zoom > 24) return (f & 15) == ((cx & 3) | ((4 * cy) & 12));
    // A 2 by 2 pattern with one turn in 8 frames; the turns are 0 to 3, so the other four frames
    // pose nothing.
    if (zoom > 12) return (f & 7) == ((cx & 1) | ((2 * cy) & 2));
    return true;
}

// Tests only the foot of the tree, with margins for the rest of it that scale with the zoom. For H
// = 600 and zoom 12, o is 50: x may be 17.5 outside either side, y may be 8.75 below zero or 30
// past H.
bool kvrTileLayersTreeShown(const KVRView* view, float sx, float sy) {
    float W = (float)view->component.w, H = (float)view->component.h;
    float o = (float)(H / f64PropRead(&view->zoom));
    return sx >= -0.35f * o && sx <= W + 0.35f * o && sy >= -0.175f * o && sy <= H + 0.6f * o;
}

// The grey copy is made on first need and belongs to the layers, which dispose of it in uninit;
// the coloured texture is shared and not theirs to free.
Tex* kvrTileLayersTreeTexture(KVRTileLayers* layers, bool hasTrainCore) {
    if (hasTrainCore) return &tex.trees.pine;
    if (layers->greyTree) return layers->greyTree;
    LodePNGImage* colour = &images.trees.pine;
    if (!colour->data) return &tex.trees.pine;  // nothing to copy from
    LodePNGImage* grey = pngNewLRaw(LOC, colour->width, colour->height, LCT_GREY, 8);
    // greyTree is set only once the upload has succeeded, so after an exception it is still null
    // and the next call tries again.
    TRY {
        FINALLY(0, disposeV, &grey->disposable);
        pngConvert(grey, colour);
        Tex* t = texNewL(LOC, TT_TEXTURE_2D, tex.trees.pine.sampler);
        TRY {
            FINALLY(EXC_ANY, disposeV, &t->disposable);
            texImagePNG(t, 0, grey);
        } END_TRY
        layers->greyTree = t;
    } END_TRY
    return layers->greyTree;
}

namespace {

// Every pixel's alpha at its full value; an image not held is not known to be.
bool imageOpaque(const LodePNGImage* image) {
    if (!image->data) return false;
    const LodePNGColorMode& c = image->color;
    // These types have no alpha channel; only a colour key can make a pixel transparent.
    if (c.colortype == LCT_GREY || c.colortype == LCT_RGB) return !c.key_defined;
    // Any other format counts as not opaque, which merely leaves blending on.
    if (c.colortype != LCT_RGBA || c.bitdepth != 8) return false;
    const size_t n = (size_t)image->width * image->height;
    for (size_t i = 0; i < n; i++)
        if (image->data[4 * i + 3] != 255) return false;
    return true;
}

// The grey copy has no alpha; the coloured texture is the pine image's.
bool treeTextureOpaque(KVRTileLayers* layers, const Tex* t) {
    if (t == layers->greyTree) return true;
    if (t != &tex.trees.pine) return false;
    // 0 means not yet looked at, 1 opaque, 2 not. The answer is kept because the scan may visit
    // every pixel of the image.
    if (!layers->treeOpacity) layers->treeOpacity = imageOpaque(&images.trees.pine) ? 1 : 2;
    return layers->treeOpacity == 1;
}

}  // namespace

// When false, the tree pass leaves the blend state as it finds it.
bool kvrTileLayersOpaqueTrees = true;

void kvrTileLayersRenderMeshLists(KVRTileLayers* layers) {
    glColor3ub(127, 127, 127);
    glEnable(GL_TEXTURE_2D);
    Tex* t = kvrTileLayersTreeTexture(layers, kvrViewWorld.hasTrainCore);
    texBind(t);
    // The colour and the lit material are opaque too: a blend would give
    // back the tree's own colour.
    const bool unblended = kvrTileLayersOpaqueTrees && glIsEnabled(GL_BLEND) && treeTextureOpaque(layers, t);
    // Blending is switched back on below only if it was on at the start, so the caller's state
    // survives.
    if (unblended) glDisable(GL_BLEND);
    kvrTileLayersRenderTreeLists(layers);
    if (unblended) glEnable(GL_BLEND);
}

namespace {

// Storage freed, the list empty and ready to grow again.
void freeList(PList* list) {
    // The element size has to outlive the reset, since the list is filled again later without
    // another init.
    const size_t size = list->elementSize;
    pListUninit(list);
    *list = PList{};
    list->elementSize = size;
}

// Sends a list to the buffer bound to target, growing it by doubling.
void sendList(GLenum target, uint64_t* capacity, const PList* list) {
    // Sizes are in bytes. New storage drops the old contents, which is harmless because the whole
    // list is sent from offset 0. With a capacity of 1000, a need of 1200 allocates 2000 and a
    // need of 2500 allocates 2500.
    uint64_t need = (uint64_t)list->count * list->elementSize;
    if (*capacity < need) {
        *capacity = need > 2 * *capacity ? need : 2 * *capacity;
        glVBOExt.glBufferDataARB(target, (GLsizeiptrARB)*capacity, nullptr, GL_STREAM_DRAW_ARB);
    }
    if (need) glVBOExt.glBufferSubDataARB(target, 0, (GLsizeiptrARB)need, list->data);
}

// Writes the world positions of a chunk's trees in the same order, and with the same trees
// skipped, as kvrTileLayersLayTrees, since the indices laid there point into this array.
void reposeTrees(const KVRTileLayers* layers, KVRTreeList* t, const float sway[16][2]) {
    pListClear(&t->positions);
    const KVRTileTree* trees = (const KVRTileTree*)t->trees.data;
    for (size_t i = 0; i < t->trees.count; i++) {
        const OVO* mesh = treeMesh(layers, trees[i].kind);
        if (!mesh) continue;
        float m[16];
        kvrTileLayersTreeMatrix(layers->map, sway, trees[i], m);
        TreeLayout l = treeLayout(mesh);
        float* out = (float*)pListTail(&t->positions, mesh->vertexCount);
        for (uint32_t k = 0; k < mesh->vertexCount; k++) {
            const float* p = &mesh->vertices[(size_t)k * mesh->vertexSize + l.position];
            // Multiplies by the column-major matrix. The fourth float only fills the 16-byte
            // stride, as the draw reads three.
            for (int r = 0; r < 3; r++) out[4 * k + r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
            out[4 * k + 3] = 1;
        }
        pListAdded(&t->positions, mesh->vertexCount);
    }
}

void drawTreeBuffers(const KVRTileLayers* layers, KVRTreeList* t, bool reposed) {
    // Names are made on the first draw, when a GL context is sure to be in use.
    if (!t->buffers[0]) {
        glVBOExt.glGenBuffersARB(3, t->buffers);
        glCheckError(LOC, "glGenBuffersARB(3, %p)", (void*)t->buffers);
    }
    glVBOExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, t->buffers[TREE_BUFFER_NORMALS]);
    glVBOExt.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, t->buffers[TREE_BUFFER_INDICES]);
    if (t->upload) {
        kvrTileLayersLayTrees(layers, t);
        sendList(GL_ARRAY_BUFFER_ARB, &t->capacities[TREE_BUFFER_NORMALS], &t->normals);
        sendList(GL_ELEMENT_ARRAY_BUFFER_ARB, &t->capacities[TREE_BUFFER_INDICES], &t->indices);
        // The count has to be noted before the list is freed; later draws have nothing else to
        // tell them how much to draw.
        t->sentIndices = (uint32_t)t->indices.count;
        t->upload = 0;
        freeList(&t->normals);
        freeList(&t->indices);
    }
    // A pointer call remembers the array buffer bound at that moment, so these two must come
    // before the positions are bound. An entry is 12 bytes: four for the normal, then two floats
    // at offset 4.
    glNormalPointer(GL_BYTE, 12, (const void*)0);
    glTexCoordPointer(2, GL_FLOAT, 12, (const void*)4);
    glVBOExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, t->buffers[TREE_BUFFER_POSITIONS]);
    // Without a new pose the buffer still holds the previous one, and that is drawn again.
    if (reposed) sendList(GL_ARRAY_BUFFER_ARB, &t->capacities[TREE_BUFFER_POSITIONS], &t->positions);
    glVertexPointer(3, GL_FLOAT, 16, (const void*)0);
    glDrawElements(GL_TRIANGLES, (GLsizei)t->sentIndices, GL_UNSIGNED_SHORT, (const void*)0);
}

}  // namespace

void kvrTileLayersRenderTreeLists(KVRTileLayers* layers) {
    layers->treesDrawn = 0;
    KVRView* view = kvrViewWorld.currentView;
    if (!view || !layers->map) return;
    bool vbo = glVBOEnabled;
    if (vbo) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    double zoom = f64PropRead(&view->zoom);
    float sway[16][2];
    kvrTileLayersSwayTable(layers, kvrViewWorld.wind, sway);
    const KVRMap* map = layers->map;
    for (uint32_t j = 0; j < layers->chunkRows; j++)
        for (uint32_t i = 0; i < layers->chunkCols; i++) {
            // j and i count in drawing order; r and c are the chunk they stand for, and only these
            // may index storage.
            const uint32_t r = kvrViewNearFirstRow(view, j, layers->chunkRows);
            const uint32_t c = kvrViewNearFirstColumn(view, i, layers->chunkCols);
            KVRTreeList* t = &layers->treeLists[(size_t)r * layers->chunkCols + c];
            if (!kvrViewChunkVisible(view, c, r)) {
                // Its buffer keeps the last pose; the next repose fills the list again.
                if (t->positions.data && t->buffers[0]) freeList(&t->positions);
                continue;
            }
            if (vbo) {
                // A pending upload counts as a change, so new indices and their positions reach
                // the buffers in the same draw.
                bool reposed = kvrTileLayersTreeRepose(kvrViewWorld.frames, zoom, c, r, t->upload);
                if (reposed) reposeTrees(layers, t, sway);
                if (t->upload && !t->trees.count) t->upload = 0, t->sentIndices = 0;  // no buffers for none
                if (!t->upload && !t->sentIndices) continue;
                drawTreeBuffers(layers, t, reposed);
                // Trees without a usable mesh leave no indices even after an upload, and are not
                // counted as drawn.
                if (!t->sentIndices) continue;
                // Counts the whole chunk, since trees are not tested one by one here; the display
                // list path below counts only those it draws.
                layers->treesDrawn += (uint32_t)t->trees.count;
                continue;
            }
            const KVRTileTree* trees = (const KVRTileTree*)t->trees.data;
            for (size_t i = 0; i < t->trees.count; i++) {
                const Model* model = layers->treeModels[trees[i].kind < 3 ? trees[i].kind : 0];
                if (!model->mesh || !model->listBase) continue;
                float m[16];
                kvrTileLayersTreeMatrix(map, sway, trees[i], m);
                V4 s = kvrViewToScreen(view, V4{m[12], m[13], m[14], 1});
                if (!kvrTileLayersTreeShown(view, s.x, s.y)) continue;
                glPushMatrix();
                glMultMatrixf(m);
                // The model has one display list per primitive list, numbered on from listBase.
                for (uint32_t k = 0; k < model->mesh->primitiveListCount; k++) glCallList(model->listBase + k);
                glPopMatrix();
                layers->treesDrawn++;
            }
        }
    if (vbo) {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        // With a buffer left bound, later code passing plain memory pointers would have them read
        // as offsets into it.
        glVBOExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        glVBOExt.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    glCheckError(LOC, "kvrTileLayersRenderTreeLists");
}

// Draws one group's textures, from the oldest entry to the newest, over chunks x0 to x1 - 1 and y0
// to y1 - 1, cut off at the map's edge. *alpha must mirror the GL alpha test on entry. It is
// carried from call to call to save needless switches, so the caller has to turn the test off at
// the end.
static void renderGroup(KVRTileLayers* layers, uint32_t g, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                        const uint8_t* flags, bool* alpha) {
    for (LHMapEntry* e = layers->groups[g].oldest; e; e = e->newer) {
        Tex* t = (Tex*)e->key;
        // Fences are too fine to see from far away.
        KVRView* view = kvrViewWorld.currentView;
        if (t == &tex.tiles.fence && view && view->zoom.value > 24) continue;
        bool at = texHasTag(t, ".at");
        if (at && !*alpha) glEnable(GL_ALPHA_TEST), *alpha = true;
        if (!at && *alpha) glDisable(GL_ALPHA_TEST), *alpha = false;
        texBind(t);
        KVRLayerGrid* grid = (KVRLayerGrid*)e->value.v;
        for (uint32_t r = y0; r < y1 && r < layers->chunkRows; r++)
            for (uint32_t c = x0; c < x1 && c < layers->chunkCols; c++) {
                size_t i = (size_t)r * layers->chunkCols + c;
                // flags is indexed over the whole map, not over the requested rectangle, so it
                // needs an entry for every chunk.
                if (!(flags[i] & CHUNK_DRAWN) || !grid->builders[i].builder.vertices.count) continue;
                vboMBRender(&grid->builders[i]);
            }
    }
}

void kvrTileLayersRenderBack(KVRTileLayers* layers, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                             const uint8_t* flags) {
    glColor3f(0.5f, 0.5f, 0.5f);
    kvrTileLayersRenderBackInColour(layers, x0, y0, x1, y1, flags);
}

// Draws the ground and raised groups in whatever colour is current; kvrTileLayersRenderBack sets
// half grey first.
void kvrTileLayersRenderBackInColour(KVRTileLayers* layers, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                     const uint8_t* flags) {
    glPushMatrix();
    glScalef(1, 1, 1.0f / 512);
    // The ground layers lie on the terrain itself, at its very depths: pulled
    // the least step towards the viewer they pass the depth test (GL_LEQUAL)
    // that the terrain filled, and stay under the raised group and under
    // what stands on them.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(0, -1);
    bool alpha = false;
    renderGroup(layers, TLG_GROUND, x0, y0, x1, y1, flags, &alpha);
    glDisable(GL_POLYGON_OFFSET_FILL);
    // Applied within the scaled space, so the raised group moves up by only 1/512 of a world unit.
    glTranslatef(0, 0, 1);
    if (layers->groups[TLG_RAISED].count) renderGroup(layers, TLG_RAISED, x0, y0, x1, y1, flags, &alpha);
    if (alpha) glDisable(GL_ALPHA_TEST);
    glPopMatrix();
}

// Draws the front group unlit, in a grey with alpha 0.66, which shows through only where the
// caller has blending on.
void kvrTileLayersRenderFront(KVRTileLayers* layers, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                              const uint8_t* flags) {
    glPushMatrix();
    glScalef(1, 1, 1.0f / 512);
    glColor4f(0.66f, 0.66f, 0.66f, 0.66f);
    glDisable(GL_LIGHTING);
    glEnable(GL_ALPHA_TEST);
    // Keeps every pixel that is not fully transparent. The limit is put back to 0.5 at the end,
    // because renderGroup switches the test on without setting a limit of its own.
    glAlphaFunc(GL_GREATER, 0);
    glEnable(GL_TEXTURE_2D);
    // In scaled units this is 127.68 / 512, about 0.2494, just under the 0.25 of one height step.
    glTranslatef(0, 0, 127.68f);
    bool alpha = true;
    for (LHMapEntry* e = layers->groups[TLG_FRONT].oldest; e; e = e->newer) {
        texBind((Tex*)e->key);
        KVRLayerGrid* grid = (KVRLayerGrid*)e->value.v;
        for (uint32_t r = y0; r < y1 && r < layers->chunkRows; r++)
            for (uint32_t c = x0; c < x1 && c < layers->chunkCols; c++) {
                size_t i = (size_t)r * layers->chunkCols + c;
                if ((flags[i] & CHUNK_DRAWN) && grid->builders[i].builder.vertices.count)
                    vboMBRender(&grid->builders[i]);
            }
    }
    (void)alpha;
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_LIGHTING);
    glAlphaFunc(GL_GREATER, 0.5f);
    glPopMatrix();
}
