// The content of one tile in its layers: levelled tiles and their retaining
// walls, rails with their cables and overhead line, fields, streets, lanes.
#include <algorithm>

#include "GL/Texture.h"
#include "Map.h"
#include "res/Textures.h"
#include "tiles/TileLayers.h"

void kvrTileLayersPutQuadPart(KVRTileLayers* layers, uint32_t group, const KVRTileInfo* info, const Sprite* s,
                              uint32_t r, int32_t lift, uint32_t parts, uint8_t splitShape);

// ---- [SECTION] vertices ----

int16_t kvrLayerZ(int32_t z) { return (int16_t)std::clamp(z, -32768, 32767); }

void kvrTileLayersPutVertex(VBOModelBuilder* b, int32_t x, int32_t y, int32_t z, float u, float v, const int8_t* n) {
    // Heights count 128 to a level, so level 255 is 32640 and still fits 16 bits. A catenary strip
    // of 180 on top would reach 32820, which kvrLayerZ holds at 32767 instead of letting it wrap.
    // x and y are cast without a clamp and must fit already.
    KVRLayerVertex vx{(int16_t)x, (int16_t)y, kvrLayerZ(z), 1, u, v, n[0], n[1], n[2], 0};
    vboMBVertexA(b, &vx);
}

// Corner height by offset.
static uint8_t cornerH(const KVRTileInfo* t, int32_t dx, int32_t dy) {
    return dy ? (dx ? t->h11 : t->h01) : (dx ? t->h10 : t->h00);
}
static void setCorner(KVRTileInfo* t, int32_t dx, int32_t dy, uint8_t h) {
    (dy ? (dx ? t->h11 : t->h01) : (dx ? t->h10 : t->h00)) = h;
}
static void setAll(KVRTileInfo* t, uint8_t h) { t->h00 = t->h10 = t->h01 = t->h11 = h; }
static uint8_t highest(const KVRTileInfo* t) { return std::max({t->h00, t->h10, t->h01, t->h11}); }
static bool levelAt(const KVRTileInfo* t, uint8_t h) {
    return t->h00 == h && t->h10 == h && t->h01 == h && t->h11 == h;
}

// ---- [SECTION] quads ----

void kvrTileLayersPutRailQuad(KVRTileLayers* layers, const KVRTileInfo* info, const Sprite* s, uint32_t r) {
    uint32_t group = texHasTag(s->tex, ".cbl") ? TLG_FRONT : TLG_RAISED;
    VBOModelBuilder* b = kvrTileLayersBuilder(layers, group, s->tex, info->chunkX, info->chunkY);
    int32_t cx[4], cy[4];
    uint8_t ch[4];
    float cu[4], cv[4];
    kvrTileLayersQuadCorners(info, s, r, cx, cy, ch, cu, cv);
    // Every vertex takes the height of h00 and ch is ignored, so the tile must be level before the
    // call; the junction branch of kvrTileLayersPutRails flattens L first.
    int32_t z = info->h00 * 128;
    static const int T[2][3] = {{0, 1, 3}, {3, 1, 2}};
    for (uint32_t t = 0; t < 2; t++) {
        const int8_t* tn = kvrSlopeNormal(0, t);
        const int8_t n[3] = {tn[0], tn[1], (int8_t)(tn[2] / 32)};
        for (int k : T[t]) kvrTileLayersPutVertex(b, cx[k], cy[k], z, cu[k], cv[k], n);
    }
}

void kvrTileLayersPutLiftedQuad(KVRTileLayers* layers, const KVRTileInfo* info, uint8_t lift, const Sprite* s,
                                uint32_t r) {
    kvrTileLayersPutQuadPart(layers, TLG_RAISED, info, s, r, lift, 3, info->shape);
}

void kvrTileLayersPutHalfQuad(KVRTileLayers* layers, uint32_t group, const KVRTileInfo* info, const Sprite* s,
                              uint32_t r, uint32_t side) {
    kvrTileLayersPutQuadPart(layers, group, info, s, r, 0, side ? 1 : 2, info->shape);
}

// ---- [SECTION] foundations and walls ----

void kvrTileLayersPutFoundation(KVRTileLayers* layers, const KVRTileInfo* I, const KVRTileInfo* L) {
    // The top lies at the levelled heights of L but is split by the shape of the terrain I. Walls
    // follow on the sides facing -x and +y; the other two sides of the tile get none.
    kvrTileLayersPutQuadPart(layers, TLG_GROUND, L, &spr.tiles.retainingWall[0], 0, 0, 3, I->shape);
    kvrTileLayersPutWallX(layers, I, L);
    kvrTileLayersPutWallY1(layers, I, L);
}

static void putWall(KVRTileLayers* layers, const KVRTileInfo* I, const KVRTileInfo* L, int32_t ax, int32_t ay,
                    int32_t bx, int32_t by, int8_t nx, int8_t ny) {
    // Each triangle closes the gap at one corner. With a going from 3 to 5 and b at 5 in both, the
    // first alone is put, with z values 640, 384 and 640; the second would have no area. When both
    // corners rise, the two make a full quad.
    uint8_t aLow = cornerH(I, ax, ay), aTop = cornerH(L, ax, ay);
    uint8_t bLow = cornerH(I, bx, by), bTop = cornerH(L, bx, by);
    if (aLow >= aTop && bLow >= bTop) return;
    const Sprite* s = &spr.tiles.retainingWall[1];
    VBOModelBuilder* b = kvrTileLayersBuilder(layers, TLG_GROUND, s->tex, I->chunkX, I->chunkY);
    const int8_t n[3] = {nx, ny, 0};
    int32_t X0 = I->x + ax, Y0 = I->y + ay, X1 = I->x + bx, Y1 = I->y + by;
    if (aLow < aTop) {
        kvrTileLayersPutVertex(b, X0, Y0, aTop * 128, s->u, s->v, n);
        kvrTileLayersPutVertex(b, X0, Y0, aLow * 128, s->u, s->v + s->dv, n);
        kvrTileLayersPutVertex(b, X1, Y1, bLow * 128, s->u + s->du, s->v + s->dv, n);
    }
    if (bLow < bTop) {
        kvrTileLayersPutVertex(b, X1, Y1, bLow * 128, s->u + s->du, s->v + s->dv, n);
        kvrTileLayersPutVertex(b, X1, Y1, bTop * 128, s->u + s->du, s->v, n);
        kvrTileLayersPutVertex(b, X0, Y0, aTop * 128, s->u, s->v, n);
    }
}

// The five walls share one rule: going from the first corner to the second by (dx, dy), the normal
// is (-dy, dx). For DiagA the step (1, 1) gives (-1, 1). DiagB and DiagC are the same edge walked
// in opposite directions, so swapping the ends of a wall turns its triangles away from its normal.
void kvrTileLayersPutWallX(KVRTileLayers* l, const KVRTileInfo* I, const KVRTileInfo* L) {
    putWall(l, I, L, 0, 0, 0, 1, -1, 0);
}
void kvrTileLayersPutWallY1(KVRTileLayers* l, const KVRTileInfo* I, const KVRTileInfo* L) {
    putWall(l, I, L, 0, 1, 1, 1, 0, 1);
}
void kvrTileLayersPutWallDiagA(KVRTileLayers* l, const KVRTileInfo* I, const KVRTileInfo* L) {
    putWall(l, I, L, 0, 0, 1, 1, -1, 1);
}
void kvrTileLayersPutWallDiagB(KVRTileLayers* l, const KVRTileInfo* I, const KVRTileInfo* L) {
    putWall(l, I, L, 0, 1, 1, 0, 1, 1);
}
void kvrTileLayersPutWallDiagC(KVRTileLayers* l, const KVRTileInfo* I, const KVRTileInfo* L) {
    putWall(l, I, L, 1, 0, 0, 1, -1, -1);
}

void kvrTileLayersPutWallCap(KVRTileLayers* layers, const KVRTileInfo*, uint32_t cx, uint32_t cy, uint8_t level,
                             const int32_t p[6]) {
    const Sprite* s = &spr.tiles.retainingWall[0];
    VBOModelBuilder* b = kvrTileLayersBuilder(layers, TLG_GROUND, s->tex, cx, cy);
    const int8_t n[3] = {0, 0, 3};
    kvrTileLayersPutVertex(b, p[0], p[1], level * 128, s->u, s->v, n);
    kvrTileLayersPutVertex(b, p[2], p[3], level * 128, s->u + s->du, s->v, n);
    kvrTileLayersPutVertex(b, p[4], p[5], level * 128, s->u + s->du / 2, s->v + s->dv / 2, n);
}

uint32_t kvrTileLayersLevelTile(KVRTileLayers* layers, const KVRTileInfo* I, KVRTileInfo* L, uint8_t h) {
    setAll(L, h);
    if (levelAt(I, h)) return 0;
    kvrTileLayersPutFoundation(layers, I, L);
    return 1;
}

// ---- [SECTION] rails ----

static const Sprite* railFamily(uint32_t n, bool highSpeed) {
    const Sprite* t[5] = {spr.tiles.tracks0, spr.tiles.tracks1, spr.tiles.tracks2, spr.tiles.tracks3,
                          spr.tiles.tracks4};
    const Sprite* h[5] = {spr.tiles.hsr0, spr.tiles.hsr1, spr.tiles.hsr2, spr.tiles.hsr3, spr.tiles.hsr4};
    return highSpeed ? h[n] : t[n];
}
static const Sprite* cableFamily(uint32_t n) {
    const Sprite* c[5] = {spr.tiles.cable0, spr.tiles.cable1, spr.tiles.cable2, spr.tiles.cable3,
                          spr.tiles.cable4};
    return c[n];
}

// Rail bits -> family number, index and rotation; family 0 marks values
// drawn by the straight and diagonal cases (or not at all).
struct RailSprite {
    uint8_t family, index, rotation;
};
// The default covers 0, the single pieces 1, 2, 4, 8, 16 and 32, and the parallel pairs 24 and 36.
// Rotation goes up to 10, as for b = 34, so it must not be cut to two bits.
static constexpr RailSprite railTable(uint32_t b) {
    switch (b) {
    case 3: return {1, 0, 0};   case 5: return {1, 3, 0};   case 6: return {1, 3, 8};
    case 7: return {3, 2, 0};   case 9: return {1, 3, 7};   case 10: return {1, 3, 3};
    case 11: return {3, 2, 3};  case 12: return {1, 1, 0};  case 13: return {4, 0, 0};
    case 14: return {2, 2, 3};  case 15: return {3, 3, 0};  case 17: return {1, 3, 9};
    case 18: return {1, 3, 1};  case 19: return {3, 2, 1};  case 20: return {1, 1, 1};
    case 21: return {2, 2, 0};  case 22: return {4, 0, 1};  case 23: return {3, 3, 1};
    case 25: return {4, 1, 7};  case 26: return {4, 1, 1};  case 27: return {4, 3, 1};
    case 28: return {2, 1, 0};  case 29: return {3, 1, 7};  case 30: return {3, 1, 1};
    case 31: return {3, 0, 1};  case 33: return {1, 3, 2};  case 34: return {1, 3, 10};
    case 35: return {3, 2, 2};  case 37: return {4, 1, 0};  case 38: return {4, 1, 8};
    case 39: return {4, 3, 8};  case 40: return {1, 1, 3};  case 41: return {2, 2, 2};
    case 42: return {4, 0, 3};  case 43: return {3, 3, 3};  case 44: return {2, 1, 3};
    case 45: return {3, 1, 0};  case 46: return {3, 1, 10}; case 47: return {3, 0, 0};
    case 48: return {1, 1, 2};  case 49: return {4, 0, 2};  case 50: return {2, 2, 1};
    case 51: return {3, 3, 2};  case 52: return {2, 1, 1};  case 53: return {3, 1, 2};
    case 54: return {3, 1, 8};  case 55: return {3, 0, 2};  case 56: return {2, 1, 2};
    case 57: return {3, 1, 9};  case 58: return {3, 1, 3};  case 59: return {3, 0, 9};
    case 60: return {2, 0, 0};  case 61: return {2, 3, 0};  case 62: return {2, 3, 1};
    case 63: return {4, 2, 0};
    default: return {0, 0, 0};
    }
}

// tri names the three corners the piece needs at one height, and cap the same three in the order
// the wall cap draws them. Pieces 4 and 32 lie on either side of the diagonal from (1, 0) to (0,
// 1) and carry shape 15; 8 and 16 use the other diagonal and shape 0.
struct DiagPiece {
    uint8_t bit;
    int8_t tri[6], cap[6];
    void (*walls[2])(KVRTileLayers*, const KVRTileInfo*, const KVRTileInfo*);
    uint8_t shape, rotation, side;
};
static const DiagPiece DIAG[4] = {
    {4, {0, 0, 1, 0, 0, 1}, {1, 0, 0, 1, 0, 0}, {kvrTileLayersPutWallX, kvrTileLayersPutWallDiagB}, 15, 0, 1},
    {8, {1, 0, 1, 1, 0, 0}, {1, 1, 0, 0, 1, 0}, {kvrTileLayersPutWallDiagA, nullptr}, 0, 3, 1},
    {16, {0, 0, 1, 1, 0, 1}, {0, 0, 1, 1, 0, 1}, {kvrTileLayersPutWallX, kvrTileLayersPutWallY1}, 0, 1, 0},
    {32, {0, 1, 1, 0, 1, 1}, {0, 1, 1, 0, 1, 1}, {kvrTileLayersPutWallY1, kvrTileLayersPutWallDiagC}, 15, 2, 0},
};

static uint32_t putDiagonal(KVRTileLayers* layers, const KVRTileInfo* I, KVRTileInfo* L, const DiagPiece& p,
                            bool hs, bool el) {
    uint32_t levelled = 0;
    uint8_t h[3];
    for (int k = 0; k < 3; k++) h[k] = cornerH(I, p.tri[2 * k], p.tri[2 * k + 1]);
    // The fourth corner has no say: for piece 4 with h00 = 2, h10 = 3, h01 = 2 and h11 = 6 the
    // level is 3. If the three already agree, L keeps its heights and no cap or wall is put.
    uint8_t level = std::max({h[0], h[1], h[2]});
    if (h[0] != level || h[1] != level || h[2] != level) {
        setAll(L, level);
        int32_t pts[6];
        for (int k = 0; k < 3; k++) pts[2 * k] = I->x + p.cap[2 * k], pts[2 * k + 1] = I->y + p.cap[2 * k + 1];
        kvrTileLayersPutWallCap(layers, I, I->chunkX, I->chunkY, level, pts);
        for (auto* w : p.walls)
            if (w) w(layers, I, L);
        levelled = 1;
    }
    L->shape = p.shape;
    kvrTileLayersPutHalfQuad(layers, TLG_RAISED, L, &railFamily(0, hs)[1], p.rotation, p.side);
    if (el) kvrTileLayersPutHalfQuad(layers, TLG_FRONT, L, &cableFamily(0)[1], p.rotation, p.side);
    return levelled;
}

// L must arrive as a copy of I, since a straight on suitable ground draws on it unchanged. It
// leaves with the heights the rails lie on, which the catenary reads. *done is 1 after the early
// exit for kind 0x62 or once the closing step has put the catenary, otherwise 0.
uint32_t kvrTileLayersPutRails(KVRTileLayers* layers, const KVRTileInfo* I, KVRTileInfo* L, uint32_t w,
                               uint32_t* done) {
    uint32_t b = w & 0x3F, kind = kvrTileContent(w), flags = kvrTileFlags(w);
    bool hs = w & RAIL_HIGH_SPEED, el = w & RAIL_ELECTRIFIED, bit8 = w & 0x100;
    uint32_t levelled = 0;
    *done = 0;
    if (b == RAIL_X || b == RAIL_Y) {
        // Side A holds the corners at x (b = 1) or y (b = 2), side B the far ones.
        int32_t a0x = 0, a0y = 0, a1x = b == 1 ? 0 : 1, a1y = b == 1 ? 1 : 0;
        int32_t b0x = b == 1 ? 1 : 0, b0y = b == 1 ? 0 : 1, b1x = 1, b1y = 1;
        uint8_t hA = std::max(cornerH(I, a0x, a0y), cornerH(I, a1x, a1y));
        uint8_t hB = std::max(cornerH(I, b0x, b0y), cornerH(I, b1x, b1y));
        auto setSides = [&](uint8_t ha, uint8_t hb) {
            setCorner(L, a0x, a0y, ha), setCorner(L, a1x, a1y, ha);
            setCorner(L, b0x, b0y, hb), setCorner(L, b1x, b1y, hb);
        };
        bool noTerrain = flags & TILE_NO_TERRAIN;
        if (kind == 0x62 && !noTerrain) {
            // The foundation needs both side heights in L, so it comes before setAll. After that L
            // is flat at the height of one side, B with bit 0x100 and A without it, and the
            // catenary leaves out the edge strips of the other side.
            if (hA != hB) {
                setSides(hA, hB);
                kvrTileLayersPutFoundation(layers, I, L);
            }
            setAll(L, bit8 ? hB : hA);
            if (el) kvrTileLayersPutCatenary(layers, L, w);
            *done = 1;
            return 0;
        }
        if (kind == 0x68 || kind == 0x62) {
            // The two kinds read the bit in opposite ways: with hA = 2, hB = 5 and bit 0x100
            // clear, 0x62 lies at 2 and 0x68 at 5.
            uint8_t h = kind == 0x62 ? (bit8 ? hB : hA) : (bit8 ? hA : hB);
            setAll(L, h);
            if ((flags & TILE_FOUNDATION) && !levelAt(I, h)) kvrTileLayersPutFoundation(layers, I, L);
            L->shape = 15;
        } else if (cornerH(I, a0x, a0y) != cornerH(I, a1x, a1y) || cornerH(I, b0x, b0y) != cornerH(I, b1x, b1y)) {
            // Across the track both corners must match, while along it the tile may still climb: b
            // = 1 with h00 = 2, h01 = 3 and h10 = h11 = 4 becomes 3, 3 on side A and 4, 4 on side
            // B.
            setSides(hA, hB);
            // The shape has a bit for each higher corner, 1 for h00, 2 for h10, 4 for h01 and 8
            // for h11: side B higher at b = 1 is 2 + 8 = 10. Equal sides take 15.
            L->shape = hA < hB ? (b == 1 ? 10 : 12) : hA > hB ? (b == 1 ? 5 : 3) : 15;
            kvrTileLayersPutFoundation(layers, I, L);
            levelled = 1;
        }
        uint32_t r = b == 1 ? 0 : 1;
        kvrTileLayersPutQuad(layers, TLG_RAISED, L, &railFamily(0, hs)[0], r);
        if (el) kvrTileLayersPutQuad(layers, TLG_FRONT, L, &cableFamily(0)[0], r);
    } else if (b == 4 || b == 8 || b == 16 || b == 32 || b == 36 || b == 24) {
        // The pairs 36 (4 and 32) and 24 (8 and 16) are two tracks on opposite halves, so each
        // piece is levelled alone and the two may lie at different heights.
        bool first = true;
        for (const DiagPiece& p : DIAG) {
            if (!(b & p.bit)) continue;
            if (!first) *L = *I;  // the second piece starts again from the terrain
            levelled |= putDiagonal(layers, I, L, p, hs, el);
            first = false;
        }
    } else {
        // A junction has one flat sprite for the whole tile, so the ground is raised to its
        // highest corner. b = 0 comes here too and gets the level tile without a sprite.
        uint8_t m = highest(I);
        setAll(L, m);
        L->shape = 15;
        if (!levelAt(I, m)) {
            kvrTileLayersPutFoundation(layers, I, L);
            levelled = 1;
        }
        RailSprite s = railTable(b);
        if (s.family) {
            kvrTileLayersPutRailQuad(layers, L, &railFamily(s.family, hs)[s.index], s.rotation);
            if (el) kvrTileLayersPutRailQuad(layers, L, &cableFamily(s.family)[s.index], s.rotation);
        }
    }
    // Kind 0x62 gets here only with TILE_NO_TERRAIN or when b is not a single straight; the early
    // exit has dealt with the rest, so no catenary is put twice.
    if (el && (kind == 0x20 || kind == 0x61 || kind == 0x62)) {
        kvrTileLayersPutCatenary(layers, L, w);
        *done = 1;
    }
    return levelled;
}

// ---- [SECTION] catenary ----

void kvrTileLayersPutCatenaryStrip(VBOModelBuilder* b, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                   uint8_t height, int32_t stripHeight, uint32_t winding, int8_t nx, int8_t ny,
                                   float repeat, const Sprite* s) {
    // stripHeight is added in vertex units, so 180 is about 1.4 levels. repeat widens u alone,
    // which gives the longer diagonal strip two runs of the sprite.
    int32_t z0 = height * 128, z1 = z0 + stripHeight;
    float u0 = s->u, u1 = s->u + s->du * repeat, vt = s->v, vb = s->v + s->dv;
    const int8_t up[3] = {0, 0, 3}, low[3] = {nx, ny, 0};
    // The two orders face opposite ways. A caller that runs from x + 1 back to x passes winding 1
    // to keep the face as it was, and just the texture is mirrored.
    if (winding == 0) {
        kvrTileLayersPutVertex(b, x0, y0, z0, u0, vb, low);
        kvrTileLayersPutVertex(b, x0, y0, z1, u0, vt, up);
        kvrTileLayersPutVertex(b, x1, y1, z0, u1, vb, low);
        kvrTileLayersPutVertex(b, x1, y1, z0, u1, vb, low);
        kvrTileLayersPutVertex(b, x0, y0, z1, u0, vt, up);
        kvrTileLayersPutVertex(b, x1, y1, z1, u1, vt, up);
    } else {
        kvrTileLayersPutVertex(b, x0, y0, z1, u0, vt, up);
        kvrTileLayersPutVertex(b, x0, y0, z0, u0, vb, low);
        kvrTileLayersPutVertex(b, x1, y1, z0, u1, vb, low);
        kvrTileLayersPutVertex(b, x0, y0, z1, u0, vt, up);
        kvrTileLayersPutVertex(b, x1, y1, z0, u1, vb, low);
        kvrTileLayersPutVertex(b, x1, y1, z1, u1, vt, up);
    }
}

// Outside the map, or with no map, the word is 0, which a tile inside can also hold, so callers
// must test inside as well as the word.
static KVRTileWord neighbour(const KVRMap* map, int32_t x, int32_t y, bool* inside) {
    *inside = map && x >= 0 && y >= 0 && (uint32_t)x < map->width && (uint32_t)y < map->height;
    return *inside ? map->tiles[y][x] : 0;
}

static bool continues(const KVRMap* map, int32_t x, int32_t y, uint32_t pieces) {
    bool in;
    KVRTileWord n = neighbour(map, x, y, &in);
    return in && (kvrTileContent(n) & TILE_TRACK) && (n & RAIL_ELECTRIFIED) && (n & pieces);
}

static bool class60(const KVRMap* map, int32_t x, int32_t y) {
    bool in;
    uint32_t k = kvrTileContent(neighbour(map, x, y, &in));
    return in && ((k & ~0x08u) == 0x60 || k == 0xE0);
}

void kvrTileLayersPutCatenary(KVRTileLayers* layers, const KVRTileInfo* L, uint32_t w) {
    const KVRMap* map = layers->map;
    int32_t x = L->x, y = L->y;
    bool c62 = kvrTileContent(w) == 0x62, bit8 = w & 0x100;
    // Portals are not on the map yet: no tile has one.
    bool rowPortal = false, colPortal = false, portal = rowPortal || colPortal;
    // Each mask lists the neighbour's pieces that reach the shared edge: the left tile needs 1, 8
    // or 32, which touch its right edge, and the one above 2, 16 or 32. The tile's own pieces are
    // sorted the same way below, so 0x15 is what touches its left edge.
    bool left = continues(map, x - 1, y, 0x29), up = continues(map, x, y - 1, 0x32);
    bool right = continues(map, x + 1, y, 0x15), down = continues(map, x, y + 1, 0x0E);
    const Sprite* s = &spr.tiles.catenary[0];
    VBOModelBuilder* b = kvrTileLayersBuilder(layers, TLG_GROUND, s->tex, L->chunkX, L->chunkY);
    if ((w & 4) && !portal && (left || up))
        kvrTileLayersPutCatenaryStrip(b, x, y, x + 1, y + 1, L->h00, 180, 0, -1, 1, 2, s);
    // A strip stands on this edge where the line ends, or where a straight runs on into a tile
    // outside class60. Kind 0x62 with bit 0x100 skips it because L then lies at the height of the
    // far side.
    if ((w & 0x15) && !rowPortal && !(c62 && bit8) && (!left || (!(w & 0x14) && !class60(map, x - 1, y))))
        kvrTileLayersPutCatenaryStrip(b, x, y, x, y + 1, L->h00, 180, 0, -1, 0, 1, s);
    if ((w & 0x0E) && !colPortal && !(c62 && bit8) && (!up || (!(w & 0x0C) && !class60(map, x, y - 1))))
        kvrTileLayersPutCatenaryStrip(b, x + 1, y, x, y, L->h10, 180, 1, 0, 1, 1, s);
    if ((w & 0x32) && !colPortal && !down && !(c62 && !bit8))
        kvrTileLayersPutCatenaryStrip(b, x + 1, y + 1, x, y + 1, L->h11, 180, 1, 0, 1, 1, s);
    if ((w & 0x29) && !rowPortal && !(c62 && !bit8) && (!right || (!(w & 0x28) && !class60(map, x + 1, y))))
        kvrTileLayersPutCatenaryStrip(b, x + 1, y, x + 1, y + 1, L->h10, 180, 0, -1, 0, 1, s);
    if ((w & 8) && !portal && right && up) {
        // Piece 8 needs both neighbours. It gets a flat roof of two triangles one whole level up,
        // not at 180, and two upright triangles that meet at the corner (x + 1, y).
        int32_t h = L->h10, top = (h + 1) * 128, base = h * 128;
        Tex* t = &tex.tiles.catenaryTop;
        VBOModelBuilder* g1 = kvrTileLayersBuilder(layers, TLG_RAISED, t, L->chunkX, L->chunkY);
        const int8_t n1[3] = {0, 0, 3};
        kvrTileLayersPutVertex(g1, x, y + 1, top, 0, 2, n1);
        kvrTileLayersPutVertex(g1, x, y, top, 12, 0.875f, n1);
        kvrTileLayersPutVertex(g1, x + 1, y, top, 0, 0.375f, n1);
        kvrTileLayersPutVertex(g1, x + 1, y, top, 0, 0.375f, n1);
        kvrTileLayersPutVertex(g1, x + 1, y + 1, top, 12, 0.875f, n1);
        kvrTileLayersPutVertex(g1, x, y + 1, top, 0, 2, n1);
        VBOModelBuilder* g0 = kvrTileLayersBuilder(layers, TLG_GROUND, t, L->chunkX, L->chunkY);
        const int8_t n0[3] = {-1, 1, 0};
        kvrTileLayersPutVertex(g0, x + 1, y, base, 0.1875f, 0.35f, n0);
        kvrTileLayersPutVertex(g0, x + 1, y, top, 0.1875f, 0.025f, n0);
        kvrTileLayersPutVertex(g0, x + 1, y + 1, base, 12, 0.35f, n0);
        kvrTileLayersPutVertex(g0, x + 1, y, top, 0.1875f, 0.025f, n0);
        kvrTileLayersPutVertex(g0, x + 1, y, base, 0.1875f, 0.35f, n0);
        kvrTileLayersPutVertex(g0, x, y, base, 12, 0.35f, n0);
    }
}

// ---- [SECTION] fields, streets, lanes ----

static bool kindAt(const KVRMap* map, int32_t x, int32_t y, uint32_t kind) {
    bool in;
    KVRTileWord n = neighbour(map, x, y, &in);
    return in && kvrTileContent(n) == kind;
}

void kvrTileLayersPutField(KVRTileLayers* layers, const KVRTileInfo* info, uint32_t w) {
    kvrTileLayersPutQuad(layers, TLG_GROUND, info, &spr.tiles.tilledSoil[0], 0);
    uint32_t r = 2 * (info->y & 1) + (info->x & 1);
    // Growth below 85 shows bare soil, 85 to 169 the shared sprite lifted by 8, and 170 up the
    // crop's own sprite lifted by 16. A crop of 3 or more at that growth fails both tests and
    // shows soil alone.
    uint32_t growth = w & 0xFF, crop = (w >> 8) & 0xFF;
    // Only crops 0 to 2 have a ripe sprite; a loaded word may hold any byte.
    if (growth > 169 && crop < 3) kvrTileLayersPutLiftedQuad(layers, info, 16, &spr.tiles.crops[1 + crop], r);
    else if (growth >= 85 && growth <= 169) kvrTileLayersPutLiftedQuad(layers, info, 8, &spr.tiles.crops[0], r);
    const KVRMap* m = layers->map;
    int32_t x = info->x, y = info->y;
    if (!kindAt(m, x - 1, y, TILE_FIELD)) kvrTileLayersPutEdge(layers, info, 4);
    if (!kindAt(m, x, y - 1, TILE_FIELD)) kvrTileLayersPutEdge(layers, info, 2);
    if (!kindAt(m, x + 1, y, TILE_FIELD)) kvrTileLayersPutEdge(layers, info, 0);
    if (!kindAt(m, x, y + 1, TILE_FIELD)) kvrTileLayersPutEdge(layers, info, 6);
}

void kvrTileLayersPutStreet(KVRTileLayers* layers, const KVRTileInfo* info) {
    // Indexed by the mask of street neighbours, 1 left, 2 above, 4 right and 8 below; an entry is
    // a sprite and its rotation. Left and right make 5, so sprite 0 unturned; left, above and
    // below make 11, so sprite 3 unturned. A new bit order in mask means reordering the table.
    static const uint8_t T[16][2] = {{5, 0}, {2, 0}, {2, 3}, {1, 0}, {2, 2}, {0, 0}, {1, 3}, {3, 3},
                                     {2, 1}, {1, 1}, {0, 1}, {3, 0}, {1, 2}, {3, 1}, {3, 2}, {4, 0}};
    const KVRMap* m = layers->map;
    int32_t x = info->x, y = info->y;
    uint32_t mask = (kindAt(m, x - 1, y, TILE_STREET) ? 1 : 0) | (kindAt(m, x, y - 1, TILE_STREET) ? 2 : 0) |
                    (kindAt(m, x + 1, y, TILE_STREET) ? 4 : 0) | (kindAt(m, x, y + 1, TILE_STREET) ? 8 : 0);
    kvrTileLayersPutQuad(layers, TLG_RAISED, info, &spr.tiles.street[T[mask][0]], T[mask][1]);
}

void kvrTileLayersPutMisc(KVRTileLayers* layers, const KVRTileInfo* info, uint32_t w) {
    // Values 0 to 3 turn one sprite by v. 4 to 7 turn by v - 4 and pick the sprite by position
    // from a 4 x 4 block: x = 6, y = 5 gives 4 * 1 + 2 = 6. From 8 up nothing is put.
    uint32_t v = w & 0xFFFF;
    if (v < 4) kvrTileLayersPutQuad(layers, TLG_RAISED, info, &spr.tiles.reservedPath[0], v);
    else if (v < 8)
        kvrTileLayersPutQuad(layers, TLG_GROUND, info, &spr.tiles.radioactive[4 * (info->y & 3) + (info->x & 3)],
                             v - 4);
}

const char* kvrTileMiscName(uint8_t low, uint8_t byte1) {
    // The order must match the ranges in kvrTileLayersPutMisc, which reads the same 16 bits as one
    // number. byte1 = 1 with low = 0 is 256, past the table, and gets the general name.
    static const char* const N[8] = {"East Shipping Lane", "North Shipping Lane", "West Shipping Lane",
                                     "South Shipping Lane", "Radioactive Debris", "Radioactive Debris",
                                     "Radioactive Debris", "Radioactive Debris"};
    uint32_t v = byte1 * 256u + low;
    return v < 8 ? N[v] : "Miscellaneous";
}
