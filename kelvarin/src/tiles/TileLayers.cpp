#include "tiles/TileLayers.h"

#include <GL/gl.h>
#include <math.h>

#include "Exception.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "GL/Texture.h"
#include "Map.h"
#include "Views.h"
#include "Memory.h"
#include "math/Math.h"
#include "res/Textures.h"
#include "structures/Structure.h"

// ---- [SECTION] layers ----

static void checkChunk(const KVRTileLayers* layers, uint32_t cx, uint32_t cy) {
    if (cy >= layers->chunkRows || cx >= layers->chunkCols)
        exceptionThrow(LOC, 0, 0x1, 0, "Out of range: (%u, %u)/(%u, %u)", cx, cy, layers->chunkCols,
                       layers->chunkRows);
}

void kvrTileLayersInit(KVRTileLayers* layers, uint32_t chunkCols, uint32_t chunkRows) {
    *layers = KVRTileLayers{};
    for (LHMap& g : layers->groups) lhMapInit(&g, 15, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    size_t n = (size_t)chunkCols * chunkRows;
    layers->treeLists = (KVRTreeList*)ocallocL(LOC, sizeof(KVRTreeList) * (n ? n : 1));
    for (size_t i = 0; i < n; i++) pListInit(&layers->treeLists[i].trees, 64, sizeof(KVRTileTree));
    layers->chunkCols = chunkCols;
    layers->chunkRows = chunkRows;
    // The sway is only drawn, so it needs no reproducible generator.
    for (auto& a : layers->sway)
        for (float& f : a) f = (float)(ruxeRand() / 32767.0 * 360.0);
}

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
        for (size_t i = 0; i < n; i++) pListUninit(&layers->treeLists[i].trees);
        ofree(LOC, layers->treeLists);
    }
    layers->treeLists = nullptr;
}

VBOModelBuilder* kvrTileLayersFind(const KVRTileLayers* layers, uint32_t group, const Tex* tex, uint32_t cx,
                                   uint32_t cy) {
    if (group > 2 || cx >= layers->chunkCols || cy >= layers->chunkRows) return nullptr;
    LHMapEntry* e = lhMapGetEntry(&layers->groups[group], tex);
    if (!e) return nullptr;
    return &((KVRLayerGrid*)e->value.v)->builders[(size_t)cy * layers->chunkCols + cx];
}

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
        vboModelBuilderInitN(&grid->builders[i], PT_TRIANGLES, 96, 3, a);
    }
    ASlot v{};
    v.v = grid;
    lhMapPut(&layers->groups[group], tex, v);
    return &grid->builders[(size_t)cy * layers->chunkCols + cx];
}

void kvrTileLayersClear(KVRTileLayers* layers, uint32_t cx, uint32_t cy) {
    checkChunk(layers, cx, cy);
    size_t i = (size_t)cy * layers->chunkCols + cx;
    for (LHMap& g : layers->groups)
        for (LHMapEntry* e = g.oldest; e; e = e->newer) vboMBClear(&((KVRLayerGrid*)e->value.v)->builders[i]);
    pListClear(&layers->treeLists[i].trees);
}

void kvrTileLayersPutTree(KVRTileLayers* layers, uint32_t cx, uint32_t cy, KVRTileTree tree) {
    checkChunk(layers, cx, cy);
    pListAddV(&layers->treeLists[(size_t)cy * layers->chunkCols + cx].trees, 1, &tree);
}

// ---- [SECTION] quads and fences ----

// The texture corner of each tile corner: entries r .. r+3 for (x,y),
// (x+1,y), (x+1,y+1), (x,y+1); 0-3 quarter turns, 7-10 mirrored.
static const float UV[14][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1},
                                {1, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}};

void kvrTileLayersQuadCorners(const KVRTileInfo* info, const Sprite* s, uint32_t r, int32_t cx[4], int32_t cy[4],
                              uint8_t ch[4], float cu[4], float cv[4]) {
    // Corner order (x,y), (x+1,y), (x+1,y+1), (x,y+1).
    const int32_t dx[4] = {0, 1, 1, 0}, dy[4] = {0, 0, 1, 1};
    const uint8_t h[4] = {info->h00, info->h10, info->h11, info->h01};
    if (r > 10) r = 0;
    for (int k = 0; k < 4; k++) {
        cx[k] = info->x + dx[k];
        cy[k] = info->y + dy[k];
        ch[k] = h[k];
        cu[k] = s->u + UV[r + k][0] * s->du;
        cv[k] = s->v + UV[r + k][1] * s->dv;
    }
}

static void triNormal(const int8_t* t, int8_t out[4]) {
    out[0] = t[0];
    out[1] = t[1];
    out[2] = (int8_t)(t[2] / 32);
    out[3] = 0;
}

// Triangles of a quad as corner indices (0 (x,y), 1 (x+1,y), 2 (x+1,y+1), 3 (x,y+1)).
static const int QUAD_SPLIT[2][2][3] = {{{1, 2, 0}, {0, 2, 3}}, {{0, 1, 3}, {3, 1, 2}}};

void kvrTileLayersPutQuadPart(KVRTileLayers* layers, uint32_t group, const KVRTileInfo* info, const Sprite* s,
                              uint32_t r, int32_t lift, uint32_t parts, uint8_t splitShape) {
    VBOModelBuilder* b = kvrTileLayersBuilder(layers, group, s->tex, info->chunkX, info->chunkY);
    int32_t cx[4], cy[4];
    uint8_t ch[4];
    float cu[4], cv[4];
    kvrTileLayersQuadCorners(info, s, r, cx, cy, ch, cu, cv);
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

void kvrTileLayersPutEdge(KVRTileLayers* layers, const KVRTileInfo* info, uint32_t edge) {
    VBOModelBuilder* b = kvrTileLayersBuilder(layers, TLG_GROUND, &tex.tiles.fence, info->chunkX, info->chunkY);
    // P1 and P2 as corner indices (0 (x,y), 1 (x+1,y), 2 (x,y+1), 3 (x+1,y+1)) and the lower normal.
    static const int8_t E[8][4] = {{3, 1, -1, 0}, {3, 0, 0, 0}, {1, 0, 0, 1}, {1, 2, 0, 0},
                                   {2, 0, -1, 0}, {3, 0, 0, 0}, {3, 2, 0, 1}, {1, 2, 0, 0}};
    if (edge > 7) edge = 0;
    const int8_t* e = E[edge];
    const uint8_t h[4] = {info->h00, info->h10, info->h01, info->h11};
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
    KVRTileInfo L = *info;
    uint32_t kind = kvrTileContent(w);
    uint32_t founded = 0;
    if (!(kind & TILE_TRACK)) {
        if (kvrTileFlags(w) & TILE_FOUNDATION) {
            uint8_t m = info->h00;
            for (uint8_t h : {info->h10, info->h01, info->h11}) m = h > m ? h : m;
            if (info->h00 != m || info->h10 != m || info->h01 != m || info->h11 != m) {
                L.h00 = L.h10 = L.h01 = L.h11 = m;
                kvrTileLayersPutFoundation(layers, info, &L);
                founded = 1;
            }
            L.shape = 15;
        }
        if (kind & TILE_HOOK) {
            // A loaded word may carry the hook bit with no structure on the tile.
            const KVRMap* map = layers->map;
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
    if (wind <= 333) return;
    double U = (wind - 333) / 667.0;
    for (uint32_t i = 0; i < 16; i++) {
        double t = (double)(uint32_t)kvrViewWorld.frames + 137.0 * i + 19521;
        double n = linearCoherentNoise(t / 10, (int32_t)floor(t / 10) + 1);
        layers->sway[i][0] = (float)fmod(layers->sway[i][0] + (n + 1.5) * U * 8.8, 360);
        layers->sway[i][1] = (float)fmod(layers->sway[i][1] + (1 - n) * U * U * 35, 360);
    }
}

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

void kvrTileLayersTreeMatrix(const KVRMap* map, const float sway[16][2], KVRTileTree t, float m[16]) {
    int32_t h = iNoiseI((int32_t)(t.x | (uint32_t)t.y << 16));
    float th = (float)((1 - h / 1073741824.0) * M_PI);
    KVRTileWord w = map->tiles[t.y][t.x];
    float s = 1 + (float)(w & 0xFF) / 1024;
    float z = (float)(map->heights[t.y][t.x] + map->heights[t.y][t.x + 1] + map->heights[t.y + 1][t.x] +
                      map->heights[t.y + 1][t.x + 1]) / 16;
    float c = cosf(th), sn = sinf(th);
    const float r[16] = {s * c, -s * sn, 0, 0, s * sn, s * c, 0, 0, sway[h & 15][0], sway[(h >> 16) & 15][1], s, 0,
                         t.x + 0.5f, t.y + 0.5f, z, 1};
    for (int i = 0; i < 16; i++) m[i] = r[i];
}

void kvrTileLayersRenderMeshLists(KVRTileLayers*) {}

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
                if (!(flags[i] & CHUNK_DRAWN) || !grid->builders[i].builder.vertices.count) continue;
                vboMBRender(&grid->builders[i]);
            }
    }
}

void kvrTileLayersRenderBack(KVRTileLayers* layers, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                             const uint8_t* flags) {
    glColor3f(0.5f, 0.5f, 0.5f);
    glPushMatrix();
    glScalef(1, 1, 1.0f / 512);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1, 1);
    bool alpha = false;
    renderGroup(layers, TLG_GROUND, x0, y0, x1, y1, flags, &alpha);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glTranslatef(0, 0, 1);
    if (layers->groups[TLG_RAISED].count) renderGroup(layers, TLG_RAISED, x0, y0, x1, y1, flags, &alpha);
    if (alpha) glDisable(GL_ALPHA_TEST);
    glPopMatrix();
}

void kvrTileLayersRenderFront(KVRTileLayers* layers, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                              const uint8_t* flags) {
    glPushMatrix();
    glScalef(1, 1, 1.0f / 512);
    glColor4f(0.66f, 0.66f, 0.66f, 0.66f);
    glDisable(GL_LIGHTING);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0);
    glEnable(GL_TEXTURE_2D);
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
