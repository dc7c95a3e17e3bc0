// Raising, lowering and flattening corner rectangles. Every corner changed
// goes into the map's journal first, so a refusal anywhere (or a mere check)
// puts the heights back exactly, newest change first.
#include <stdio.h>
#include <stdint.h>
#include <stdlib.h>

#include "Map.h"
#include "AssetCatalogues.h"
#include "Particles.h"
#include "Scene.h"
#include "structures/Portal.h"
#include "structures/Structure.h"

namespace {

// One undoable height change: the corner and the height it had just before. The field previous is
// wider than the 8-bit heights, so undo narrows it back without loss.
struct JournalEntry {
    uint16_t x, y, previous;
};
static_assert(sizeof(JournalEntry) == 6);

int32_t imax(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t imin(int32_t a, int32_t b) { return a < b ? a : b; }

// e must be M - 1 beside a level side and M beside a sloped one.
bool sideOk(int32_t a, int32_t b, int32_t e) {
    // A side at 3 and 3 accepts only e = 2; a side at 2 and 3 accepts only e = 3, which levels it
    // when the lower corner is the one moved.
    int32_t m = imax(a, b);
    return a == b ? e == m - 1 : e == m;
}
bool near(int32_t e, int32_t m) { return e == m || e == m - 1; }

// Returns 0 or LANDSCAPE_RAIL for moving corner (cx, cy) of tile (x, y) to e. It reads the heights
// as they stand, so it must run before the new height is written. The low six bits of w select the
// sides tested: 0x15 the left, 0x29 the right, 0x0E the top, 0x32 the bottom.
int trackCheck(const KVRMap* map, int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t e, KVRTileWord w) {
    uint32_t r = w & 0x3F;
    int32_t h00 = map->heights[y][x], h10 = map->heights[y][x + 1];
    int32_t h01 = map->heights[y + 1][x], h11 = map->heights[y + 1][x + 1];
    int32_t topMax = imax(h00, h10), bottomMax = imax(h01, h11);
    int32_t leftMax = imax(h00, h01), rightMax = imax(h10, h11);
    bool ramp = kvrTileContent(w) == 0x68;
    bool rampUp = (w >> 8) & 1;
    // With the highest corner at 5, e = 4 goes on to the side tests, while e = 3 is refused unless
    // exempt.
    if (e < imax(topMax, bottomMax) - 1) {
        const KVRStructure* s = map->structureGrid[y][x];
        bool diagonal = (cx == x && cy == y) || (cx == x + 1 && cy == y + 1);
        bool anti = (cx == x + 1 && cy == y) || (cx == x && cy == y + 1);
        // The exemption compares all six bits, so 0x04 is exempt at its diagonal corners but 0x05
        // is not. An exempt corner still has to pass the side tests below.
        bool exempt = (s && (s->flags & 0x08)) || (diagonal && (r == 0x04 || r == 0x20 || r == 0x24)) ||
                      (anti && (r == 0x08 || r == 0x10 || r == 0x18));
        if (!exempt) return LANDSCAPE_RAIL;
    }
    if (cx == x && (r & 0x15)) {
        // With bit 8 clear, a left corner of a ramp is measured against the right side instead of
        // its own. The top or bottom side then decides alone, and the return skips the ordinary
        // tests.
        if (ramp && !rampUp && near(e, rightMax)) {
            if (cy == y && (r & 0x0E) && !near(e, bottomMax) && !sideOk(h00, h10, e)) return LANDSCAPE_RAIL;
            if (cy == y + 1 && (r & 0x32) && !sideOk(h01, h11, e)) return LANDSCAPE_RAIL;
            return 0;
        }
        if (!sideOk(h00, h01, e)) return LANDSCAPE_RAIL;
    }
    if (cx == x + 1 && (r & 0x29)) {
        // The mirror case for bit 8 set. The extra allowance moves too: here the bottom side gets
        // it, measured against topMax.
        if (ramp && rampUp && near(e, leftMax)) {
            if (cy == y + 1 && (r & 0x32) && !near(e, topMax) && !sideOk(h01, h11, e)) return LANDSCAPE_RAIL;
            if (cy == y && (r & 0x0E) && !sideOk(h00, h10, e)) return LANDSCAPE_RAIL;
            return 0;
        }
        if (!sideOk(h10, h11, e)) return LANDSCAPE_RAIL;
    }
    if (cy == y && (r & 0x0E) && !(ramp && !rampUp && near(e, bottomMax)) && !sideOk(h00, h10, e))
        return LANDSCAPE_RAIL;
    if (cy == y + 1 && (r & 0x32) && !(ramp && rampUp && near(e, topMax)) && !sideOk(h01, h11, e))
        return LANDSCAPE_RAIL;
    return 0;
}

void undo(KVRMap* map) {
    // Newest first matters when a corner was recorded twice: after 5 to 6 to 7 the entries hold 5
    // and 6, and only the backward order ends at 5.
    for (size_t i = map->landscapeJournal.count; i-- > 0;) {
        const JournalEntry* j = pListAt<JournalEntry>(&map->landscapeJournal, i);
        map->heights[j->y][j->x] = (uint8_t)j->previous;
    }
    pListClear(&map->landscapeJournal);
}

void record(KVRMap* map, int32_t x, int32_t y, int32_t height) {
    // The old height has to be saved before the write below replaces it.
    JournalEntry j{(uint16_t)x, (uint16_t)y, map->heights[y][x]};
    pListAddV(&map->landscapeJournal, 1, &j);
    map->heights[y][x] = (uint8_t)height;
}

void clearAround(KVRMap* map, int32_t x, int32_t y) {
    // The four tiles that share this corner. On the map's edge some of them do not exist, hence
    // the test in the loop.
    const int32_t around[4][2] = {{x - 1, y}, {x - 1, y - 1}, {x, y - 1}, {x, y}};
    for (const auto& t : around) {
        if (!kvrMapContains(map, t[0], t[1])) continue;
        if (kvrTileFlags(map->tiles[t[1]][t[0]]) & TILE_CLEARABLE) kvrMapSetTile(map, t[0], t[1], 0, true);
        *kvrMapChunkFlags(map, (uint32_t)t[0] / MAP_CHUNK, (uint32_t)t[1] / MAP_CHUNK) |=
            CHUNK_MESH_DIRTY | CHUNK_LAYERS_DIRTY;
    }
}

}  // namespace

// Returns 0 or the first reason why this one tile forbids its corner (cx, cy) to stand at e.
// Nothing is changed, and tile and corner must lie on the map, as neither is tested here.
int kvrMapCheckTileCorner(const KVRMap* map, int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t e) {
    KVRTileWord w = map->tiles[y][x];
    uint32_t flags = kvrTileFlags(w);
    if (kvrTileContent(w) & TILE_TRACK) {
        int code = trackCheck(map, x, y, cx, cy, e, w);
        // Track that permits the move does not settle it: the lock and the portals are still
        // asked.
        if (code) return code;
    } else if (flags & TILE_FOUNDATION) {
        int32_t h[4] = {map->heights[y][x], map->heights[y][x + 1], map->heights[y + 1][x], map->heights[y + 1][x + 1]};
        int32_t m = imax(imax(h[0], h[1]), imax(h[2], h[3]));
        int atTop = 0;
        for (int32_t v : h) atTop += v == m;
        // The highest level must keep a corner. With heights 4, 3, 3, 3 the 4 may not move; with
        // 4, 4, 3, 3 either 4 may drop to 3.
        bool only = map->heights[cy][cx] == m && atTop == 1;
        if (e > m || e < m - 1 || only) return LANDSCAPE_BUILDING;
    }
    if (flags & TILE_LOCKED) return LANDSCAPE_LOCKED;
    const AList* lists[2] = {&map->portalRows[y], &map->portalColumns[x]};
    for (const AList* list : lists)
        for (size_t i = 0; i < list->count; i++) {
            KVRPortal* p = (KVRPortal*)list->slots[i].v;
            if (p->intersects && (p->intersects(p, x, y, (uint8_t)e) & PORTAL_SAME_LEVEL))
                return kvrPortalIsTunnel(p) ? LANDSCAPE_TUNNEL : LANDSCAPE_BRIDGE;
        }
    return 0;
}

// Asks each tile on the map that meets at the corner. The first refusal wins and its tile goes to
// outX and outY, which are left untouched when the result is 0.
int kvrMapCheckCorner(const KVRMap* map, int32_t* outX, int32_t* outY, int32_t cx, int32_t cy, int32_t height) {
    const int32_t tiles[4][2] = {{cx, cy}, {cx - 1, cy}, {cx, cy - 1}, {cx - 1, cy - 1}};
    for (const auto& t : tiles) {
        if (!kvrMapContains(map, t[0], t[1])) continue;
        int code = kvrMapCheckTileCorner(map, t[0], t[1], cx, cy, height);
        if (code) {
            *outX = t[0];
            *outY = t[1];
            return code;
        }
    }
    return 0;
}

// Mode 0 only checks and prices, mode 2 also takes the price from the core industry's stock, and
// other modes change the land without payment. The journal must be empty on entry.
int kvrMapLandscapeCheck(KVRMap* map, int32_t* outX, int32_t* outY, int32_t* explosives, int32_t x0, int32_t y0,
                         int32_t x1, int32_t y1, int32_t height, int mode) {
    int32_t w = (int32_t)map->width, h = (int32_t)map->height;
    // Corners run from 0 to width and height inclusive, one more than the tiles. A rectangle
    // partly off the map is clipped; one wholly off it is refused below.
    int32_t xmin = imax(imin(x0, x1), 0), ymin = imax(imin(y0, y1), 0);
    int32_t xmax = imin(imax(x0, x1), w), ymax = imin(imax(y0, y1), h);
    *explosives = 0;
    if (xmax < 0 || ymax < 0) {
        *outX = xmax;
        *outY = ymax;
        return LANDSCAPE_OUTSIDE;
    }
    if (xmin > w || ymin > h) {
        *outX = xmin;
        *outY = ymin;
        return LANDSCAPE_OUTSIDE;
    }
    if (height < 0 || height > 255) {
        *outX = xmin;
        *outY = ymin;
        return height < 0 ? LANDSCAPE_TOO_LOW : LANDSCAPE_TOO_HIGH;
    }
    PList* journal = &map->landscapeJournal;
    int64_t steps = 0;
    int code = 0;
    for (int32_t y = ymin; y <= ymax && !code; y++)
        for (int32_t x = xmin; x <= xmax && !code; x++) {
            int32_t prev = map->heights[y][x];
            if (prev == height) continue;
            // Checked before it is recorded, because the check compares the new height with the
            // current ones. Later corners then see the earlier changes.
            code = kvrMapCheckCorner(map, outX, outY, x, y, height);
            if (code) break;
            record(map, x, y, height);
            steps += abs(prev - height);
        }
    if (!code && journal->count == 0) code = LANDSCAPE_NO_CHANGE;
    // Smooth outwards until no changed corner stands more than a step from a neighbour.
    for (size_t i = 0; !code && i < journal->count; i++) {
        // The journal doubles as the work queue: corners recorded below are visited later by this
        // same loop. The entry is copied so that nothing points into the list while record appends
        // to it.
        JournalEntry j = *pListAt<JournalEntry>(journal, i);
        int32_t cw = map->heights[j.y][j.x];
        const int32_t around[4][2] = {{j.x - 1, j.y}, {j.x, j.y - 1}, {j.x + 1, j.y}, {j.x, j.y + 1}};
        for (const auto& n : around) {
            if (n[0] < 0 || n[1] < 0 || n[0] > w || n[1] > h) continue;
            int32_t nh = map->heights[n[1]][n[0]];
            if (abs(nh - cw) <= 1) continue;
            // Moves the neighbour just far enough: beside a 10, a 6 rises to 9 and a 13 falls to
            // 11. The result lies between two existing heights, so it stays within 0 to 255.
            int32_t to = nh < cw - 1 ? cw - 1 : cw + 1;
            code = kvrMapCheckCorner(map, outX, outY, n[0], n[1], to);
            if (code) break;
            record(map, n[0], n[1], to);
            steps += abs(nh - to);
        }
    }
    // In 64 bits: a large rectangle's price passes what an i32 holds, and
    // no stash can hold more than that, so such a price is lacking.
    const int64_t price = steps * 2000;
    *explosives = price > INT32_MAX ? INT32_MAX : (int32_t)price;
    // The heights go back, but the price stays in explosives for the caller.
    if (!code && mode == 0) {
        undo(map);
        return 0;
    }
    if (!code && mode == 2) {
        Stash* stash = scene.coreIndustry ? &scene.coreIndustry->stock : nullptr;
        int32_t* held = stash ? &stash->amount[12] : nullptr;  // explosives' ordinal
        // The last test that can refuse, so nothing is taken for a change that is then undone.
        // Past it the price fits 32 bits, and explosives holds it exactly.
        if (!held || price > INT32_MAX || *held < price) {
            *outX = xmin;
            *outY = ymin;
            code = LANDSCAPE_EXPLOSIVES;
        } else {
            *held -= *explosives;
            scene.ss.landscapingCount += (uint32_t)steps;
        }
    }
    if (code) {
        undo(map);
        return code;
    }
    // Tiles are cleared only once nothing can refuse any more, since undo restores heights but not
    // tiles.
    for (size_t i = 0; i < journal->count; i++) {
        const JournalEntry* j = pListAt<JournalEntry>(journal, i);
        clearAround(map, j->x, j->y);
    }
    pListClear(journal);
    return 0;
}

// Returns a text from a static table filled on the first call, so the caller must not free it. The
// codes index reasons directly, so their order must match: direction -1 with code 2 gives "Cannot
// lower the terrain here because it is outside the map".
const char* kvrLandscapeErrorText(int direction, int code) {
    static const char* const verbs[3] = {"lower", "flatten", "raise"};
    static const char* const reasons[11] = {
        nullptr,
        "",
        " because it is outside the map",
        " because the land is already at minimum height",
        " because the land is already at maximum height",
        " because it would damage the railroad",
        " because it would damage the building",
        " because the land under the building cannot be changed",
        " because it would damage the bridge",
        " because it would damage the tunnel",
        nullptr,
    };
    static char texts[3][11][96];
    static bool built = false;
    if (!built) {
        // Codes 0 and 10 are left out because their reasons are null; 10 gets its own wording
        // below.
        for (int v = 0; v < 3; v++)
            for (int c = 1; c < 10; c++)
                snprintf(texts[v][c], sizeof texts[v][c], "Cannot %s the terrain here%s", verbs[v], reasons[c]);
        for (int v = 0; v < 3; v++)
            snprintf(texts[v][10], sizeof texts[v][10], "Cannot %s the terrain because you do not have enough explosives",
                     verbs[v]);
        built = true;
    }
    int v = direction > 0 ? 2 : direction < 0 ? 0 : 1;
    // Unknown codes, 0 included, fall back to the text that gives no reason.
    if (code < 1 || code > 10) code = 1;
    return texts[v][code];
}

// ---- [SECTION] tile explosions ----

void kvrMapExplodeTile(KVRMap* map, int32_t x, int32_t y) {
    // The middle of the tile: tile (3, 7) gives 3.5 and 7.5. The ground height is taken at that
    // point, and the particle starts half a unit above it.
    const float cx = (float)x + 0.5f, cy = (float)y + 0.5f;
    KVRParticle* p =
        kvrParticleNewL(LOC, V3{cx, cy, kvrMapHeightAt(map, V2{cx, cy}) + 0.5f}, spr.particles.explosion1);
    p->loop = 0;
    p->scale = 0.5f;
    p->frameSpeed = 0.2f;
    p->frameCount = 9;  // plays once, about 45 ticks
}
