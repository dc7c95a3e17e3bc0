/*
 * Grows, kills and spreads the trees held in the map's tile words, and sows a starting forest. A
 * step visits at most one tile in each 16 x 16 block, at an offset taken from the tick's low byte.
 * Mature trees met there queue seeds in map->seedlings; the queue is planted after the scan and
 * then emptied, so a seed cannot change tiles the scan is still reading. Choices are drawn from
 * the map's seed while planting, and from the tick and map->forestCounter afterwards.
 */
#include "tiles/Forest.h"

#include "Map.h"
#include "Scene.h"
#include "math/Math.h"
#include "structures/Portal.h"

namespace {

bool isTree(KVRTileWord w) { return kvrTileContent(w) == TILE_TREE; }

uint8_t lowestCorner(const KVRMap* map, int32_t x, int32_t y) {
    uint8_t a = map->heights[y][x], b = map->heights[y][x + 1];
    uint8_t c = map->heights[y + 1][x], d = map->heights[y + 1][x + 1];
    uint8_t m = a < b ? a : b;
    m = m < c ? m : c;
    return m < d ? m : d;
}

uint32_t densityAt(const KVRMap* map, int32_t x, int32_t y) {
    return map->treeDensity[kvrMapHeightBand(map, lowestCorner(map, x, y))];
}

struct Lcg {
    uint64_t s;
    uint32_t next() {
        s = (s * 0x5DEECE66Dull + 11) & ((1ull << 48) - 1);
        return (uint32_t)(s >> 16);
    }
};

bool treeAt(const KVRMap* map, int32_t x, int32_t y) { return isTree(map->tiles[y][x]); }

// A portal in the way of a tree at (x, y).
bool portalRefuses(KVRMap* map, int32_t x, int32_t y, int32_t e) {
    AList* lists[2] = {&map->portalRows[y], &map->portalColumns[x]};
    for (AList* list : lists)
        for (size_t i = 0; i < list->count; i++) {
            KVRPortal* p = (KVRPortal*)list->slots[i].v;
            if ((p->base.flags & 0x08) && p->intersects && p->intersects(p, x, y, (uint8_t)e)) return true;
        }
    return false;
}

}  // namespace

uint32_t kvrForestOdd(uint32_t b) {
    return ((b >> 7) & 1) | ((b >> 5) & 1) << 1 | ((b >> 3) & 1) << 2 | ((b >> 1) & 1) << 3;
}

uint32_t kvrForestEven(uint32_t b) {
    return ((b >> 6) & 1) | ((b >> 4) & 1) << 1 | ((b >> 2) & 1) << 2 | (b & 1) << 3;
}

uint8_t kvrReverseByte(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; i++) r = (uint8_t)(r | ((b >> i) & 1) << (7 - i));
    return r;
}

void kvrForestPlant(KVRMap* map) {
    Lcg rng{((map->seed + 12301) ^ 0x5DEECE66Dull) & ((1ull << 48) - 1)};
    int32_t w = (int32_t)map->width, h = (int32_t)map->height;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            // The scan goes row by row, so just the left tile and the three above can hold a tree
            // from this pass; checking them keeps planted trees from touching, even at a corner.
            bool blocked;
            if (y == 0) {
                blocked = x > 0 && treeAt(map, x - 1, 0);
            } else if (x == 0) {
                blocked = treeAt(map, 0, y - 1) || (w > 1 && treeAt(map, 1, y - 1));
            } else {
                blocked = treeAt(map, x - 1, y) || treeAt(map, x - 1, y - 1) || treeAt(map, x, y - 1) ||
                          (x + 1 < w && treeAt(map, x + 1, y - 1));
            }
            if (blocked) continue;
            uint32_t d = densityAt(map, x, y);
            // Ten random bits, 0 to 1023, against the density: d = 128 plants one tile in eight.
            // Its stage limit is 255 - 16129 / 255 = 192, so stages 0 to 191. The second draw is
            // taken for planted trees alone, so changing the draws shifts every later tile.
            if (((rng.next() >> 16) & 0x3FF) >= d) continue;
            // d > 0 here, so the limit is at least 1.
            map->tiles[y][x] = KVR_TREE_WORD | (rng.next() >> 16) % kvrTreeStageLimit(d);
        }
}

int kvrTreeCrowd(KVRMap* map, int32_t x, int32_t y) {
    KVRTileWord w = map->tiles[y][x];
    if (!isTree(w)) return 0;
    // Stage 9 drops to 1, not to 0, the stage that a step removes. From 32 up the tree is
    // unharmed. The result is 1 even when the tree was just cleared.
    uint32_t stage = w & 0xFF;
    if (stage < 9)
        kvrMapSetTile(map, x, y, 0, true);
    else if (stage < 32)
        kvrMapSetTile(map, x, y, KVR_TREE_WORD | (stage - 8), true);
    return 1;
}

int kvrTreeCrowdAt(KVRMap* map, int32_t x, int32_t y) {
    return kvrMapContains(map, x, y) ? kvrTreeCrowd(map, x, y) : 0;
}

void kvrForestSpreadSeed(KVRMap* map, int32_t x, int32_t y) {
    uint32_t h = (uint32_t)iNoiseI((int32_t)map->forestCounter);
    map->forestCounter++;
    // Three bits give -4 to 4 without 0: 3 becomes 3 - 3 - 1 = -1, and 4 becomes 1. A seed
    // therefore never lands in its parent's row or column.
    int32_t dx = (int32_t)(h & 7) - 3 - ((h & 4) ? 0 : 1);
    int32_t dy = (int32_t)((h >> 3) & 7) - 3 - ((h & 0x20) ? 0 : 1);
    int32_t tx = x + dx, ty = y + dy;
    if (!kvrMapContains(map, tx, ty)) return;
    if (kvrTileContent(map->tiles[ty][tx]) & 0x7F) return;
    uint8_t e = lowestCorner(map, tx, ty);
    if (((h >> 6) & 0x7F) >= map->treeDensity[kvrMapHeightBand(map, e)]) return;
    if (portalRefuses(map, tx, ty, e)) return;
    int16_t seed[2] = {(int16_t)tx, (int16_t)ty};
    pListAddV(&map->seedlings, 1, seed);
}

void kvrForestStepAt(KVRMap* map, uint64_t t) {
    // Reversed bits scatter the visits: t = 0, 1, 2, 3 give row and column (0, 0), (8, 8), (8, 0),
    // (0, 8). Over 256 ticks in a row each offset pair comes up exactly once.
    int32_t rowOff = (int32_t)kvrForestOdd((uint32_t)((t + 1) & 0xFF));
    int32_t colOff = (int32_t)kvrForestEven((uint32_t)(t & 0xFF));
    int32_t partnerCol = (int32_t)kvrForestOdd((uint32_t)((t >> 8) & 0xFF));
    int32_t partnerRow = (int32_t)kvrForestEven((uint32_t)(((t >> 8) + 1) & 0xFF));
    // The partner offset changes every 256 ticks. When both parts are 0, as for t = 256 to 511, a
    // tree would pair with itself, so no seeds are thrown.
    bool pairing = partnerCol || partnerRow;
    uint32_t grows = (uint32_t)iNoiseI((int32_t)(uint32_t)t) & 0x7F;
    int32_t w = (int32_t)map->width, h = (int32_t)map->height;
    for (int32_t y = rowOff; y < h; y += 16)
        for (int32_t x = colOff; x < w; x += 16) {
            KVRTileWord word = map->tiles[y][x];
            if (!isTree(word)) continue;
            uint32_t s = word & 0xFF;
            if (pairing && s > 31) {
                int32_t px = x + partnerCol, py = y + partnerRow;
                if (kvrMapContains(map, px, py) && (map->tiles[py][px] & 0xFF) > 31) {
                    kvrForestSpreadSeed(map, x, y);
                    kvrForestSpreadSeed(map, px, py);
                }
            }
            if (s == 0) {
                kvrMapSetTile(map, x, y, 0, true);
                continue;
            }
            uint32_t d = densityAt(map, x, y);
            if (grows < d) {
                // Reaching the limit wraps the stage to 0, and the next visit, 256 ticks later,
                // clears the tile.
                uint32_t n = (s + 1) & 0xFF;
                if (n >= kvrTreeStageLimit(d)) n = 0;
                kvrMapSetTile(map, x, y, KVR_TREE_WORD | n, true);
            }
        }
    for (size_t i = 0; i < map->seedlings.count; i++) {
        const int16_t* seed = pListAt<int16_t>(&map->seedlings, 0) + 2 * i;
        int32_t sx = seed[0], sy = seed[1];
        // All eight neighbours are crowded even after the first hit, so a refused seed still sets
        // back the young trees around it. Of two adjacent seeds, the second clears the first, then
        // at stage 1, and is refused too.
        int crowded = 0;
        for (int32_t oy = -1; oy <= 1; oy++)
            for (int32_t ox = -1; ox <= 1; ox++)
                if ((ox || oy) && kvrMapContains(map, sx + ox, sy + oy)) crowded |= kvrTreeCrowd(map, sx + ox, sy + oy);
        if (!crowded) kvrMapSetTile(map, sx, sy, KVR_TREE_WORD | 1, true);
    }
    pListClear(&map->seedlings);
}

void kvrForestStep(KVRMap* map) { kvrForestStepAt(map, scene.cycle.ticks); }
