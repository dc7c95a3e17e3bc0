// The sections of this file:
// [SECTION] generator and counters
// [SECTION] life cycle
// [SECTION] steps
// [SECTION] saves
// [SECTION] the town window

#include "structures/TownHall.h"

#include <stdarg.h>
#include <string.h>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "EventLog.h"
#include "Exception.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "KVRIO.h"
#include "Memory.h"
#include "DesktopMemory.h"
#include "Scene.h"
#include "Views.h"
#include "gui/Bar.h"
#include "gui/Desktop.h"
#include "gui/GUI.h"
#include "gui/LinearGrid.h"
#include "gui/Separator.h"
#include "gui/Window.h"
#include "structures/House.h"
#include "structures/Portal.h"
#include "tiles/TileLayers.h"
#include "tk/Input.h"
#include "tool/Tools.h"

namespace {

// The town generator keeps 48 bits of state. Seeds and every new state are masked with this, so
// that state >> 16 in kvrTownDraw fits exactly in 32 bits.
constexpr uint64_t LOW48 = (1ull << 48) - 1;

// Highest of the tile's four corner heights. Heights belong to grid corners, so tile (x, y) also
// reads column x + 1 and row y + 1, and both must exist in the height table.
uint8_t cornerMax(const KVRMap* m, int32_t x, int32_t y) {
    uint8_t a = m->heights[y][x], b = m->heights[y][x + 1], c = m->heights[y + 1][x], d = m->heights[y + 1][x + 1];
    uint8_t r = a > b ? a : b;
    r = r > c ? r : c;
    return r > d ? r : d;
}

// Lowest of the four corners. With cornerMax it gives the slope: corners 4, 4, 5, 7 have max 7,
// min 4 and so a drop of 3.
uint8_t cornerMin(const KVRMap* m, int32_t x, int32_t y) {
    uint8_t a = m->heights[y][x], b = m->heights[y][x + 1], c = m->heights[y + 1][x], d = m->heights[y + 1][x + 1];
    uint8_t r = a < b ? a : b;
    r = r < c ? r : c;
    return r < d ? r : d;
}

// Bits 8 and 9 of the tile word select which quarter of the hall is drawn. thInit puts them there
// by adding 256 * q to the word, so the two places must change together.
void thTileLayers(KVRTileLayers* layers, const KVRTileInfo* tile, const KVRTileInfo*, uint32_t flag,
                  KVRTileWord word) {
    if (flag != 0) return;
    kvrTileLayersPutQuad(layers, TLG_RAISED, tile, &spr.tiles.townHall[(word >> 8) & 3], 0);
}

// A bridge of the row's or the column's list that passes over the tile.
bool bridgeOver(const KVRMap* map, int32_t col, int32_t row, int32_t height) {
    // The portal tables may be missing, and then the list is null and skipped. Both directions are
    // looked at because a bridge is filed under either a row or a column.
    const AList* lists[2] = {map->portalRows ? &map->portalRows[row] : nullptr,
                             map->portalColumns ? &map->portalColumns[col] : nullptr};
    for (const AList* list : lists) {
        if (!list) continue;
        for (size_t i = 0; i < list->count; i++) {
            KVRPortal* p = static_cast<KVRPortal*>(list->slots[i].v);
            // Tunnels are left out because they don't block the surface. The intersects callback
            // is optional and gets the height as a byte.
            if (!kvrPortalIsTunnel(p) && p->intersects && p->intersects(p, col, row, (uint8_t)height)) return true;
        }
    }
    return false;
}

// Counts how many of the eight surrounding tiles are open for the purpose of house spacing. Tiles
// off the map and tiles holding rail structures count as open, so neither the map edge nor the
// railway keeps houses away.
int32_t freeNeighbours(const KVRMap* map, int32_t col, int32_t row) {
    int32_t n = 0;
    for (int32_t dy = -1; dy <= 1; dy++)
        for (int32_t dx = -1; dx <= 1; dx++) {
            if (!dx && !dy) continue;
            const int32_t x = col + dx, y = row + dy;
            if (!kvrMapContains(map, x, y)) {
                n++;
                continue;
            }
            const KVRStructure* s = map->structureGrid[y][x];
            if (!s || (s->flags & KVR_STRUCT_RAIL)) n++;
        }
    return n;
}

}  // namespace

// Tells whether a house may stand on the tile, but is not a pure query: a refused tile can be
// turned into town ground on the way out. Calling it therefore changes the map.
bool kvrTownHouseSite(KVRMap* map, int32_t col, int32_t row) {
    if (!kvrMapContains(map, col, row)) return false;
    const KVRTileWord word = map->tiles[row][col];
    const uint32_t content = kvrTileContent(word);
    // Tiles already marked as town ground are refused before the costlier checks.
    if (content == KVR_TOWN_GROUND) return false;
    const uint8_t top = cornerMax(map, col, row);
    // One corner at or above sea level is enough for a site. The neighbour test wants 7 of 8 open,
    // so a house may touch at most one other non-rail structure, diagonals included; this keeps
    // gaps between the houses.
    bool site = top >= map->seaLevel && !(content & (TILE_TRACK | TILE_STRUCTURE)) && !(word & (1u << 29)) &&
                !bridgeOver(map, col, row, top) && freeNeighbours(map, col, row) >= 7;
    // Only an empty tile with all four corners at or above sea level becomes ground. That is
    // stricter than the site test, which looks at the highest corner alone, so a refused shore
    // tile stays as it is.
    if (!site && content == 0 && cornerMin(map, col, row) >= map->seaLevel)
        kvrMapSetTile(map, col, row, KVR_TOWN_GROUND_WORD, true);
    return site;
}

// Walks the square ring at distance r around the 2 x 2 hall whose top-left tile is (x, y). Four
// sides of 2r + 1 tiles make 8r + 4 positions, and w must lie in 0 to 8r + 3. For r = 1, w = 0 is
// (x + 2, y + 1), w = 3 is (x + 1, y - 1), w = 6 is (x - 1, y) and w = 11 is (x + 2, y + 2).
void kvrTownRingTile(int32_t x, int32_t y, int32_t r, int32_t w, int32_t* col, int32_t* row) {
    if (w <= 2 * r) {
        *col = x + r + 1, *row = y + r - w;
    } else if (w <= 4 * r + 1) {
        *col = x + 3 * r + 1 - w, *row = y - r;
    } else if (w <= 6 * r + 2) {
        *col = x - r, *row = y - 5 * r - 1 + w;
    } else {
        *col = x + w - 7 * r - 2, *row = y + r + 1;
    }
}

namespace {

// One try at building a house, called by thStep when the house timer has run out. It leaves one of
// three states: no site, so the ring grows and the next step tries again; a site but too little
// material, so it waits 30 steps; or a house, followed by a wait of 300.
void houseAttempt(KVRTownHall* hall) {
    KVRMap* map = &scene.map;
    KVRIndustry* ind = hall->base.industry;
    const int32_t x = hall->base.rect.x, y = hall->base.rect.y, r = (int32_t)hall->ringRadius;
    // This is the wait that stays in force when a site was found but the stock falls short; the
    // other two outcomes overwrite it.
    hall->houseTimer = 30;
    // The type is drawn before the site, and colour and rotation only after payment. The order and
    // number of draws decide all later results of the saved generator, so moving one changes how a
    // given seed plays out.
    const uint32_t type = kvrTownDraw(&hall->rng) % KVR_HOUSE_TYPE_COUNT;
    const uint32_t ring = 8 * (uint32_t)r + 4;
    const uint32_t w = kvrTownDraw(&hall->rng) % ring;
    int32_t col = 0, row = 0;
    kvrTownRingTile(x, y, r, (int32_t)w, &col, &row);
    bool found = kvrTownHouseSite(map, col, row);
    if (!found) {
        // The second chance is the next tile along the ring, wrapping at the end: with r = 1 the
        // ring has 12 tiles, and w = 11 is followed by 0.
        kvrTownRingTile(x, y, r, (int32_t)((w + 1) % ring), &col, &row);
        found = kvrTownHouseSite(map, col, row);
    }
    if (!found) {
        // The search moves outwards by one ring per failed step and starts over at 1 after the
        // largest radius, since sites nearer the hall may have opened up meanwhile.
        hall->ringRadius = hall->ringRadius >= KVR_TOWN_MAX_RADIUS ? 1 : hall->ringRadius + 1;
        hall->houseTimer = 0;
        return;
    }
    const Stash* cost = &kvrHouseTypes[type].cost;
    if (!kvrStashHas(&ind->stock, cost)) {
        hall->ringRadius = 1;
        return;
    }
    // Payment comes after the site and the stock are both settled, so a failed attempt costs
    // nothing.
    kvrStashSub(&ind->stock, cost);
    const uint32_t colour = kvrTownDraw(&hall->rng) & 3;
    const uint32_t rotation = kvrTownDraw(&hall->rng) & 3;
    houseNewL(Location{"thStep", __FILE__, __LINE__}, col, row, type, colour, rotation, ind);
    hall->houseTimer = 300;
    hall->ringRadius = 1;
}

// Number of binary digits of n: 0 gives 0, 1 gives 1, 5 gives 3 and 10 gives 4. The anger and
// reputation formulas use it so that they grow slowly with the number of houses.
uint32_t log2Plus1(uint64_t n) {
    uint32_t l = 0;
    while (n) {
        l++;
        n >>= 1;
    }
    return l;
}

// Gives ofree the one-pointer signature that the cleanup handler in townHallSpawn needs.
void freeGrid(void* p) { ofree(LOC, p); }

}  // namespace

// ---- [SECTION] generator and counters ----

void kvrTownLogF(KVRTownHall* hall, uint32_t quality, const char* format, ...) {
    KVREventSubject subject = {};
    // The entry names the hall as its subject, which ties the message to the building.
    subject.object = &hall->base.disposable;
    va_list args;
    va_start(args, format);
    kvrEventLogVA(&scene.eventLog, quality, KVR_EVENT_SUBJECT_BUILDING, &subject, format, args);
    va_end(args);
}

// A linear congruential step modulo 2^48. The upper 32 bits are returned because the low bits of
// such a generator repeat with short periods. Unsigned overflow in the product is harmless, as
// only the low 48 bits are kept.
uint32_t kvrTownDraw(KVRTownRng* rng) {
    rng->state = (rng->multiplier * rng->state + rng->addend) & LOW48;
    return (uint32_t)(rng->state >> 16);
}

// The cast relies on the KVRStructure base being at the very start of KVRTownHall. Without a hall
// the result is null, which townIndustry checks for.
KVRTownHall* kvrTownHall(void) { return reinterpret_cast<KVRTownHall*>(scene.townHall); }

// A name that was never stored reads as 0, so a new town needs no setup of its house counters.
uint64_t kvrTownCounter(const KVRIndustry* industry, const char* name) {
    const LHMapEntry* e = lhMapGetEntry(&industry->counters, name);
    return e ? (uint64_t)e->value.i : 0;
}

void kvrTownCounterSet(KVRIndustry* industry, const char* name, uint64_t value) {
    lhMapPut(&industry->counters, name, ASlot{.i = (int64_t)value});
}

// Anger is fixed point with 1 << 22 standing for 100 percent, and 0x200000 is half a unit for
// rounding. Anger of 0x200000 gives 50. The product is widened to 64 bits because anger * 100 can
// exceed 32.
uint32_t kvrTownAngerPercent(uint32_t anger) { return (uint32_t)(((uint64_t)anger * 100 + 0x200000) >> 22); }

// A lost house adds 0x40000, a sixteenth of the full 1 << 22, so a calm town goes from 0 to 6
// percent. Turning full anger into stigma is left to thStep.
void kvrTownAngerHouseLost(KVRTownHall* hall) {
    hall->anger += 0x40000;
    hall->cumulativeAnger += 0x40000;
    const uint32_t p = kvrTownAngerPercent(hall->anger);
    // The peak is kept in one byte, hence the limit of 255.
    if (p > hall->maxAngerPercent) hall->maxAngerPercent = (uint8_t)(p > 255 ? 255 : p);
}

// ---- [SECTION] life cycle ----

void thInit(KVRTownHall* hall, int32_t x, int32_t y, const KVRTownRng* rng, KVRIndustry* ind) {
    // Clearing comes first, so that every field not named below starts at zero, including the
    // house timer: the first active step may already try to build.
    memset(hall, 0, sizeof *hall);
    if (!ind) THROW(EXC_ARGUMENT, "The town hall requires an industry");
    KVRStructure* s = &hall->base;
    const KVRRect rect{x, y, 2, 2};
    kvrStructureInit(s, rect, kvrStructureTileTop(x, y), kvrStructureReaderDecl("townHallRead"), thWrite);
    s->destroy = nullptr;
    scene.townHall = s;
    s->disposable.name = "Town";
    s->select = kvrTownWindowSelect;
    s->tileLayers = thTileLayers;
    s->industry = ind;
    // The window code reaches the hall through this pointer and angerValue casts it back to
    // KVRTownHall, so the primary of a town's industry has to be the hall.
    ind->primary = s;
    bindDisposal(&ind->disposable, &s->disposable);
    static const struct {
        KVRResource res;
        int32_t amount;
    } CAPACITY[] = {{RES_GLASS, 40000},  {RES_METAL, 200000}, {RES_LUMBER, 400000},
                    {RES_CEMENT, 200000}, {RES_FOOD, 50000},   {RES_GOODS, 50000}};
    int32_t* cap = ind->capacity.amount;
    // The resource constants are single bits, and the count of trailing zeros turns each into its
    // index in the amount array. Amounts are added, so capacity already present is kept.
    for (const auto& c : CAPACITY) cap[__builtin_ctz(c.res)] += c.amount;
    // Waste room is derived from the goods and food capacity and so must follow the loop. Starting
    // from an empty capacity it is 2 * 50000 / 25 + 50000 / 5 = 4000 + 10000 = 14000.
    cap[__builtin_ctz(RES_WASTE)] += 2 * cap[__builtin_ctz(RES_GOODS)] / 25 + cap[__builtin_ctz(RES_FOOD)] / 5;
    ind->accept |= RES_METAL | RES_GLASS | RES_LUMBER | RES_FOOD | RES_CEMENT | RES_GOODS;
    ind->provide |= RES_WASTE;
    ind->powered = 1;
    s->flags = KVR_FLAGS_TOWN_HALL;
    hall->rng = *rng;
    hall->ringRadius = 1;
    KVRMap* map = &scene.map;
    for (uint32_t q = 0; q < 4; q++) {
        // Quarters run row by row: q = 0 is the top left, 1 the top right, 2 the bottom left and 3
        // the bottom right. The same q goes into the tile word for thTileLayers.
        const int32_t col = x + (int32_t)(q % 2), row = y + (int32_t)(q / 2);
        if (!kvrMapContains(map, col, row) || col <= 0 || row <= 0) continue;
        map->structureGrid[row][col] = s;
        kvrMapSetTile(map, col, row, KVR_TOWN_HALL_WORD + 256 * q, true);
    }
    // The callbacks get the disposable's address as self and cast it straight to KVRTownHall, so
    // the disposable must stay at the start of the structure and the structure at the start of the
    // hall.
    instanceListAdd(&scene.cycleList, &s->disposable, thCycle, 2.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.tickList, &s->disposable, thStep, 2.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.renderList, &s->disposable, thRender, -45.0, INSTANCE_SEQUENCE_AUTO);
}

KVRTownHall* townHallNewL(Location loc, int32_t x, int32_t y, const KVRTownRng* rng, KVRIndustry* industry) {
    return kvrStructureNewL<KVRTownHall>(loc, [&](KVRTownHall* h) { thInit(h, x, y, rng, industry); });
}

namespace {

// A fresh industry for a spawned hall; a failed hall takes it with it.
KVRStructure* spawnAt(int32_t x, int32_t y, const KVRTownRng* rng) {
    KVRIndustry* ind = kvrIndustryNewL(LOC);
    KVRTownHall* hall = nullptr;
    TRY {
        FINALLY(EXC_ANY, disposeV, &ind->disposable);
        hall = townHallNewL(LOC, x, y, rng, ind);
    } END_TRY
    thGround(x, y);
    return &hall->base;
}

}  // namespace

// Picks a flat, open spot away from the map edge. Every tile gets a penalty, the penalties spread
// to their surroundings, each possible 2 x 2 footprint takes its worst tile, and one of the
// footprints with the lowest score is drawn at random.
KVRStructure* townHallSpawn(uint64_t seed) {
    KVRMap* map = &scene.map;
    const int32_t W = (int32_t)map->width, H = (int32_t)map->height;
    // One draw from this generator picks the spot, and the hall then goes on from the advanced
    // state. The same seed on the same map therefore gives the same town.
    KVRTownRng rng = {(seed ^ KVR_TOWN_MULTIPLIER) & LOW48, KVR_TOWN_MULTIPLIER, KVR_TOWN_ADDEND};
    // The edge penalty is a third of the shorter side, kept within 1 to 255 to fit a byte. A 90 x
    // 60 map gives 20, so the edge is felt up to 19 tiles inwards.
    int32_t cap = (W < H ? W : H) / 3;
    cap = cap < 1 ? 1 : cap > 255 ? 255 : cap;
    // The extra byte keeps the request above zero even for an empty map.
    uint8_t* g = static_cast<uint8_t*>(omalloc(LOC, (size_t)W * (size_t)H + 1));
    if (!g) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    KVRStructure* result = nullptr;
    TRY {
        FINALLY(0, freeGrid, g);
        auto at = [&](int32_t x, int32_t y) -> uint8_t& { return g[(size_t)y * (size_t)W + (size_t)x]; };
        for (int32_t y = 0; y < H; y++)
            for (int32_t x = 0; x < W; x++) {
                uint32_t v;
                if (x == 0 || y == 0 || x == W - 1 || y == H - 1) {
                    // Border tiles come first, which also keeps the corner lookups below away from
                    // the last row and column.
                    v = (uint32_t)cap;
                } else if (map->structureGrid[y][x] || cornerMax(map, x, y) < map->seaLevel) {
                    // Occupied tiles and tiles wholly below sea level get a fixed 10, the same as
                    // a slope of two height levels.
                    v = 10;
                } else {
                    // Saturated: a wrapped score would make a cliff look flat.
                    v = 5u * (uint32_t)(cornerMax(map, x, y) - cornerMin(map, x, y));
                    if (v > 255) v = 255;
                }
                at(x, y) = (uint8_t)v;
            }
        auto spread = [](uint8_t& v, uint8_t from) {
            // A penalty loses one point per tile of distance, and a cell keeps the larger of its
            // own value and what reaches it. A 10 gives its neighbours at least 9, the next ones
            // at least 8.
            if (from > 0 && v < from - 1) v = (uint8_t)(from - 1);
        };
        for (int32_t y = 0; y < H; y++) {
            // A forward and a backward sweep are both needed, since one sweep carries a penalty in
            // one direction only.
            for (int32_t x = 1; x < W; x++) spread(at(x, y), at(x - 1, y));
            for (int32_t x = W - 2; x >= 0; x--) spread(at(x, y), at(x + 1, y));
        }
        for (int32_t x = 0; x < W; x++) {
            // The column sweeps start from the finished rows, which takes penalties round corners:
            // the diagonal neighbour of a 10 gets at least 8. Running them before the rows are
            // done would lose part of that.
            for (int32_t y = 1; y < H; y++) spread(at(x, y), at(x, y - 1));
            for (int32_t y = H - 2; y >= 0; y--) spread(at(x, y), at(x, y + 1));
        }
        // Only cells whose top-left corner is dry are counted and drawn from.
        uint32_t m = 256, c = 0;
        for (int32_t y = 0; y <= H - 3; y++)
            for (int32_t x = 0; x <= W - 3; x++) {
                // The loops stop at W - 3 and H - 3, so a footprint never touches the last column
                // or row.
                uint8_t v = at(x, y);
                if (at(x + 1, y) > v) v = at(x + 1, y);
                if (at(x, y + 1) > v) v = at(x, y + 1);
                if (at(x + 1, y + 1) > v) v = at(x + 1, y + 1);
                // Overwriting in place works because the scan goes right and down: the three other
                // cells read here have not been replaced yet.
                at(x, y) = v;
                if (map->heights[y][x] < map->seaLevel) continue;
                if (v < m) {
                    // The minimum starts at 256, above any byte, so the first dry cell always sets
                    // it. A new minimum restarts the count, an equal score adds to it.
                    m = v;
                    c = 1;
                } else if (v == m) {
                    c++;
                }
            }
        if (c == 0) THROW(1, "No eligible town cells");
        uint32_t k = kvrTownDraw(&rng) % c;
        int32_t fx = -1, fy = -1;
        for (int32_t y = 0; y <= H - 3 && fx < 0; y++)
            for (int32_t x = 0; x <= W - 3; x++) {
                // The filter has to match the counting pass exactly. The draw k lies below the
                // count c, so a difference would let the scan end without a cell.
                if (map->heights[y][x] < map->seaLevel || at(x, y) != m) continue;
                // Counts down over the matching cells: k = 2 skips two of them and takes the
                // third.
                if (k-- == 0) {
                    fx = x, fy = y;
                    break;
                }
            }
        if (fx < 0) THROW(EXC_UNREACHABLE, "Unreachable");
        result = spawnAt(fx, fy, &rng);
    } END_TRY
    return result;
}

// Places the hall at a given spot or throws with the tile that prevents it. No draw is spent on
// the position, so the hall's generator starts directly from the seed.
KVRStructure* townHallSpawnFixed(int32_t x, int32_t y, uint64_t seed) {
    KVRMap* map = &scene.map;
    if (x < 0 || y < 0 || !kvrMapContains(map, x + 1, y + 1))
        THROW(1, "At %i, %i: Unsuitable terrain", x, y);
    // The height of the corner shared by all four hall tiles is the reference. The other corners
    // may be level with it or one lower, never higher: with 6 in the middle, 5 and 6 pass while 4
    // and 7 are refused.
    const int32_t b = map->heights[y + 1][x + 1];
    for (int32_t row = y; row <= y + 1; row++)
        for (int32_t col = x; col <= x + 1; col++) {
            const KVRStructure* s = map->structureGrid[row][col];
            if (s) THROW(1, "At %i, %i: Building overlaps with %s", col, row, s->disposable.name);
            if (cornerMin(map, col, row) < b - 1 || cornerMax(map, col, row) > b)
                THROW(1, "At %i, %i: Unsuitable terrain", col, row);
        }
    const KVRTownRng rng = {(seed ^ KVR_TOWN_MULTIPLIER) & LOW48, KVR_TOWN_MULTIPLIER, KVR_TOWN_ADDEND};
    return spawnAt(x, y, &rng);
}

void thGround(int32_t x, int32_t y) {
    KVRMap* map = &scene.map;
    // Covers the 4 x 4 block around the hall without its own four tiles, which is the ring of
    // radius 1. Tiles with a corner below sea level are left alone.
    for (int32_t row = y - 1; row <= y + 2; row++)
        for (int32_t col = x - 1; col <= x + 2; col++) {
            const bool hallTile = col >= x && col <= x + 1 && row >= y && row <= y + 1;
            if (hallTile || !kvrMapContains(map, col, row) || col <= 0 || row <= 0) continue;
            if (cornerMin(map, col, row) >= map->seaLevel) kvrMapSetTile(map, col, row, KVR_TOWN_GROUND_WORD, true);
        }
}

// ---- [SECTION] steps ----

void thStep(void* self) {
    KVRTownHall* hall = static_cast<KVRTownHall*>(self);
    // Without a train core the town stands still: no demand, no hunger and no building.
    if (!scene.trainCore) return;
    KVRIndustry* ind = hall->base.industry;
    const uint64_t hc = kvrTownCounter(ind, KVR_HOUSE_COUNT);
    // Larger towns get angrier, but only with the number of binary digits: 10 houses weigh 4 and
    // 100 houses weigh 7.
    const uint32_t L = log2Plus1(hc);
    scene.power.demand += ind->drawn;
    scene.power.kindDemand[2] += ind->drawn;
    const uint8_t s = scene.power.level;
    int32_t* stock = ind->stock.amount;
    int32_t& food = stock[__builtin_ctz(RES_FOOD)];
    int32_t& waste = stock[__builtin_ctz(RES_WASTE)];
    uint32_t f = 0;
    if (ind->foodTimer != 0) {
        ind->foodTimer--;
    } else {
        // Meals happen once per period. The timer is reset before the meal is worked out, and the
        // steps in between leave f without a food share.
        ind->foodTimer = KVR_TOWN_FOOD_PERIOD;
        const uint64_t need = 5 * hc;
        uint64_t fed;
        if (food >= 0 && (uint64_t)food >= need) {
            fed = hc;
        } else {
            // Each house eats 5 units. If food runs short, as many houses as possible get a full
            // meal and the rest get none; a stock of zero or less feeds nobody.
            fed = food > 0 ? (uint64_t)food / 5 : 0;
        }
        food -= (int32_t)(5 * fed);
        // Only houses that were fed leave waste, one unit each.
        waste += (int32_t)fed;
        // The unfed share scaled by 8192 and town size. With 10 houses and 30 food, 6 are fed and
        // f = 4 * 4 * 8192 / 10 = 13107. A town without houses must skip the division.
        f = hc ? (uint32_t)(((hc - fed) * L * 8192) / hc) : 0;
    }
    const int32_t wasteCap = ind->capacity.amount[__builtin_ctz(RES_WASTE)];
    // Each started 100 units of waste above capacity adds one point: 1 over gives 1, 101 over
    // gives 2.
    if (waste > wasteCap) f += (uint32_t)(((int64_t)waste - wasteCap + 99) / 100);
    // Power counts as sufficient from level 192. Below that, each missing level adds L points:
    // level 182 with 10 houses gives 10 * 4 = 40, which the tolerance still absorbs.
    if (s <= 191) f += (192u - s) * L;
    if (f <= 128) {
        const uint32_t d = 128 - f;
        // A calm step takes off what is left of the 128, stopping at 0 because anger is unsigned.
        // The cumulative figure is not lowered.
        hall->anger = d >= hall->anger ? 0 : hall->anger - d;
        // The cooldown runs down on calm steps only, so a town that stays angry is reported once
        // and not over and over.
        if (hall->angerCooldown > 0) hall->angerCooldown--;
    } else {
        hall->cumulativeAnger += f - 128;
        hall->anger += f - 128;
        // The peak is taken before stigma removes whole units below, so it can exceed 100 percent.
        const uint32_t p = kvrTownAngerPercent(hall->anger);
        if (p > hall->maxAngerPercent) hall->maxAngerPercent = (uint8_t)(p > 255 ? 255 : p);
        if (hall->angerCooldown == 0) {
            kvrTownLogF(hall, KVREVQ_ANGRY, "Anger is growing in the Town");
            hall->angerCooldown = KVR_TOWN_ANGER_COOLDOWN;
        }
    }
    if (hall->anger > KVR_TOWN_ANGER_FULL - 1) {
        // Each full 1 << 22 of anger becomes one unit of stigma, multiplied by two to the power of
        // the scene's exponent: n = 1 with exponent 3 adds 8. The remainder stays as anger.
        const uint32_t n = hall->anger >> 22;
        const uint32_t m = n << scene.stigmaExponent;
        scene.ss.gainedStigma += m;
        scene.ss.stigma += m;
        // A death stigma of 0 means there is no limit, and a game that is already over is not
        // ended a second time.
        if (scene.ss.deathStigma != 0 && scene.ss.stigma >= scene.ss.deathStigma && !scene.ss.gameOver)
            sceneSetGameOver(3);
        kvrTownLogF(hall, KVREVQ_STIGMA, "Stigma increased by %u due to angry citizens", m);
        hall->anger -= n << 22;
    }
    // The attempt falls on the step after the timer reaches 0, so a value of 30 lets 30 steps pass
    // first.
    if (hall->houseTimer > 0) {
        hall->houseTimer--;
        return;
    }
    houseAttempt(hall);
}

// Example: 10 houses with a diversity of 3 give (12 + 19) * 4 / 15 = 8, rounded down. The
// diversity counter is only read here.
uint32_t kvrTownReputationFromHouses(const KVRIndustry* ind) {
    const uint32_t hc = (uint32_t)kvrTownCounter(ind, KVR_HOUSE_COUNT);
    const uint32_t dv = (uint32_t)kvrTownCounter(ind, KVR_HOUSE_DIVERSITY);
    return hc ? ((4 * dv + 19) * log2Plus1(hc)) / 15 : 0;
}

// One point per 10000 goods, limited to one per three houses. Ten houses with 25000 goods give
// min(3, 2) = 2.
uint32_t kvrTownReputationFromGoods(const KVRIndustry* ind) {
    const uint32_t hc = (uint32_t)kvrTownCounter(ind, KVR_HOUSE_COUNT);
    const uint32_t goods = (uint32_t)ind->stock.amount[__builtin_ctz(RES_GOODS)];
    return hc / 3 < goods / 10000 ? hc / 3 : goods / 10000;
}

uint32_t kvrTownReputationRate(const KVRIndustry* ind) {
    if (kvrTownCounter(ind, KVR_HOUSE_COUNT) == 0) return 0;
    return kvrTownReputationFromHouses(ind) + kvrTownReputationFromGoods(ind);
}

// Settles the end of a cycle: the town pays reputation and uses up goods.
void thCycle(void* self) {
    KVRTownHall* hall = static_cast<KVRTownHall*>(self);
    KVRIndustry* ind = hall->base.industry;
    const uint32_t hc = (uint32_t)kvrTownCounter(ind, KVR_HOUSE_COUNT);
    int32_t& goods = ind->stock.amount[__builtin_ctz(RES_GOODS)];
    const uint32_t g = (uint32_t)goods;
    // This must stay the same formula as in kvrTownReputationFromGoods, so that the goods taken
    // match the points paid for them.
    const uint32_t m = hc / 3 < g / 10000 ? hc / 3 : g / 10000;
    // The rate reads the goods stock and so has to be worked out before the goods are taken away.
    // The window shows this same value as its forecast.
    const uint32_t r = kvrTownReputationRate(ind);
    scene.ss.reputation += r;
    scene.ss.gainedReputation += r;
    goods -= (int32_t)(10000 * m);
    ind->stock.amount[__builtin_ctz(RES_WASTE)] += (int32_t)((2 * m) / 25);
}

void thRender(void* self) {
    KVRTownHall* hall = static_cast<KVRTownHall*>(self);
    const KVRStructure* s = &hall->base;
    if (!models.structures.townHall.mesh || !kvrRectIsVisible(s->rect, s->z, 1.0f)) return;
    glColor4f(1, 1, 1, 1);
    glPushMatrix();
    // Moves the model to the middle of the 2 x 2 footprint; one height level is a quarter of a
    // world unit, as in centreOf.
    glTranslatef(s->rect.x + 1.0f, s->rect.y + 1.0f, s->z * 0.25f);
    modelVBODrawAll(&models.structures.townHall);
    glPopMatrix();
}

// ---- [SECTION] saves ----

void thWrite(KVRStructure* s, OutputStream* out) {
    const KVRTownHall* hall = reinterpret_cast<const KVRTownHall*>(s);
    kvrIOWriteU(out, KVR_TOWN_HALL_VERSION);
    kvrIOWriteI(out, s->rect.x);
    kvrIOWriteI(out, s->rect.y);
    const uint64_t rng[3] = {hall->rng.state, hall->rng.multiplier, hall->rng.addend};
    out->write(out, sizeof rng, rng);
    kvrIOWriteU(out, hall->houseTimer);
    kvrIOWriteU(out, hall->ringRadius);
    kvrIOWriteU(out, hall->anger);
    kvrIOWriteU(out, hall->angerCooldown);
    kvrIOWriteU8(out, hall->maxAngerPercent);
    out->write(out, sizeof hall->cumulativeAnger, &hall->cumulativeAnger);
}

namespace {

// What each version of the record brought.
enum : uint32_t {
    HALL_SPARE_WORD = 0,   // a word where the cooldown is now, read and dropped
    HALL_COOLDOWN = 1,     // the anger cooldown
    HALL_CUMULATIVE = 2,   // the cumulative anger
    HALL_MAX_PERCENT = 3,  // the highest anger percent, stored rather than derived
};
// Raising the version stops the build here until this list is extended. The reader needs the
// attention too, because it tests for HALL_MAX_PERCENT with equality.
static_assert((uint32_t)KVR_TOWN_HALL_VERSION == (uint32_t)HALL_MAX_PERCENT);

}  // namespace

// Reads the whole record first, then checks it, and only then builds the hall, so that a bad
// record throws before the scene is touched. Ground around the hall is not laid again as it is for
// a spawned one.
KVRStructure* townHallRead(InputStream* in, KVRIndustry* ind) {
    const uint32_t version = kvrIOReadU(in);
    if (version > KVR_TOWN_HALL_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    const int32_t x = kvrIOReadI(in), y = kvrIOReadI(in);
    uint64_t words[3];
    inputStreamReadFullyL(in, LOC, sizeof words, words);
    const uint32_t houseTimer = kvrIOReadU(in), ringRadius = kvrIOReadU(in), anger = kvrIOReadU(in);
    uint32_t cooldown = 0;
    uint8_t maxPercent = 0;
    uint64_t cumulative = 0;
    if (version == HALL_SPARE_WORD) {
        (void)kvrIOReadU(in);
    } else {
        cooldown = kvrIOReadU(in);
        // The percent byte sits between the cooldown and the cumulative anger. Version 2 records
        // go straight from one to the other.
        if (version == HALL_MAX_PERCENT) maxPercent = kvrIOReadU8(in);
        if (version >= HALL_CUMULATIVE) inputStreamReadFullyL(in, LOC, sizeof cumulative, &cumulative);
    }
    // Older records have no peak, so the current anger stands in for it. The formula is
    // kvrTownAngerPercent with everything multiplied by four: anger of 0x200000 gives 50 both
    // ways.
    if (version < HALL_MAX_PERCENT) maxPercent = (uint8_t)(((uint64_t)anger * 400 + 0x800000) >> 24);
    if (!ind) THROW(EXC_FORMAT, "The town hall requires an industry");
    if (scene.townHall) THROW(EXC_FORMAT, "Second town hall");
    // A radius outside 1..100 would walk the ring far off the map.
    if (ringRadius < 1 || ringRadius > KVR_TOWN_MAX_RADIUS) THROW(EXC_FORMAT, "Bad ring radius %u", ringRadius);
    // The bounds are checked before construction, since thInit writes to the map grids.
    kvrStructureBoundsCheck(x, y, 2, 2);
    const KVRTownRng rng = {words[0], words[1], words[2]};
    KVRTownHall* hall = townHallNewL(LOC, x, y, &rng, ind);
    // These assignments must follow construction, which clears the hall and sets the radius to 1.
    hall->houseTimer = houseTimer;
    hall->ringRadius = ringRadius;
    hall->anger = anger;
    hall->angerCooldown = (uint16_t)cooldown;
    hall->maxAngerPercent = maxPercent;
    hall->cumulativeAnger = cumulative;
    return &hall->base;
}

// ---- [SECTION] the town window ----

namespace {

constexpr uint32_t RED = 0xFFFF0000;
constexpr int32_t ICON_WIDTH = 12;

KVRIndustry* townIndustry() {
    KVRTownHall* hall = kvrTownHall();
    return hall ? hall->base.industry : nullptr;
}

bool hasHouses(const KVRIndustry* ind) { return kvrTownCounter(ind, KVR_HOUSE_COUNT) > 0; }

V3 centreOf(const KVRStructure* s) {
    return V3{(float)s->rect.x + (float)s->rect.w / 2.0f, (float)s->rect.y + (float)s->rect.h / 2.0f,
              s->z * 0.25f + 0.666f};
}

void viewTarget(V3* out, const V3Prop* p) {
    const KVRIndustry* ind = static_cast<const KVRIndustry*>(p->data);
    *out = ind->primary ? centreOf(ind->primary) : V3{0, 0, 0};
}

// The button carries the industry, and the primary is looked up at the time of the click.
void locateClick(Button* b) { kvrCamGoToStructure(reinterpret_cast<KVRIndustry*>((uintptr_t)b->data)->primary); }

uint64_t titleText(const Prop* p, const void*) {
    const KVRIndustry* ind = static_cast<const KVRIndustry*>(p->data);
    return (uintptr_t)(ind->primary ? ind->primary->disposable.name : "Town");
}

// The colour of a resource row's cells: Prop value the default colour, data
// the industry; the resource ordinal rides in the label's userData.
uint64_t rowColour(const Prop* p, const void* context) {
    const KVRIndustry* ind = static_cast<const KVRIndustry*>(p->data);
    const Component* c = static_cast<const Component*>(context);
    // Without a component there is no ordinal, and the resource count serves as a value that
    // matches no resource, leaving the default colour.
    const uint32_t r = c ? (uint32_t)(uintptr_t)c->userData : KVR_RESOURCE_COUNT;
    if (r == __builtin_ctz(RES_WASTE) && ind->stock.amount[r] > ind->capacity.amount[r]) return RED;
    // Five units are one house's meal in thStep, so red means that not even one house could be
    // fed. A town without houses eats nothing and gets no warning.
    if (r == __builtin_ctz(RES_FOOD) && hasHouses(ind) && ind->stock.amount[r] < 5) return RED;
    return p->value;
}

uint64_t powerColour(const Prop* p, const void*) {
    // The same limit as in thStep, where levels below 192 start to cause anger.
    return hasHouses(static_cast<const KVRIndustry*>(p->data)) && scene.power.level < 192 ? RED : p->value;
}

uint64_t houseCountValue(const Prop* p, const void*) {
    return (uint32_t)kvrTownCounter(static_cast<const KVRIndustry*>(p->data), KVR_HOUSE_COUNT);
}

uint64_t reputationValue(const Prop* p, const void*) {
    return kvrTownReputationRate(static_cast<const KVRIndustry*>(p->data));
}

uint64_t angerValue(const Prop* p, const void*) {
    const KVRIndustry* ind = static_cast<const KVRIndustry*>(p->data);
    const KVRTownHall* hall = reinterpret_cast<const KVRTownHall*>(ind->primary);
    return hall ? hall->anger : 0;
}

// "Anger: " + the rounded percentage + "%".
uint64_t angerText(const Prop* p, const void*) {
    // The property's data is the label itself. Its value must yield the raw fixed-point anger,
    // which is turned into a percentage only here; the progress bar needs the raw number for
    // comparison with its maximum.
    IntLabel* l = static_cast<IntLabel*>(p->data);
    const uint32_t anger = (uint32_t)propRead(&l->value, l);
    snprintf(l->buffer, l->bufferSize, "%s%u%s", l->prefix, kvrTownAngerPercent(anger), l->suffix);
    return (uintptr_t)l->buffer;
}

// One buffer serves every call, so a returned tooltip holds only until the next one is built.
char reputationTip[256];

uint64_t reputationTooltip(const Prop* p, const void*) {
    const KVRIndustry* ind = static_cast<const KVRIndustry*>(p->data);
    snprintf(reputationTip, sizeof reputationTip,
             "Reputation that will be gained from the town at the end of this cycle.\n"
             "(%u from house diversity and count, %u from goods.)\n"
             "This amount is not affected by reputation multipliers (Campaign Promises).",
             kvrTownReputationFromHouses(ind), kvrTownReputationFromGoods(ind));
    return (uintptr_t)reputationTip;
}

Label* textLabel(const char* text) {
    Label* l = labelNewL(LOC);
    l->text = ptrProp(text);
    return l;
}

Label* wrappedLabel(const char* text) {
    Label* l = textLabel(text);
    l->wrapWidth = 248;
    l->alignX = 0;
    return l;
}

Component* separator() {
    return &separatorNewLH(LOC, guiRoot.style->colors[GUI_STYLE_WINDOW])->component;
}

LinearGrid* resourceGrid(const char* name) {
    LinearGrid* g = linearGridNewL(LOC, 3, 0);
    g->component.disposable.name = name;
    // The weight goes to the first column, the one with the resource names.
    linearGridSetWeight(g, 0, 1.0);
    return g;
}

void colourCell(Label* l, KVRIndustry* ind, uint32_t r) {
    // rowColour finds the resource through this field, so setting the colour property without it
    // would test the wrong row.
    l->component.userData = (void*)(uintptr_t)r;
    // The label's present colour is kept as the property's value, which rowColour returns when
    // there is nothing to warn about.
    l->textColour = Prop{l->textColour.value, ind, rowColour};
}

// Both tests are needed before using the pointer as an open window: it may be null, or the window
// may no longer be live.
bool windowOpen(const KVRIndustry* ind) { return ind->window && disposableIsLive(&ind->window->disposable); }

}  // namespace

// Appends one row in column order: name, amount, capacity. The amounts are bound to the industry's
// own arrays, so an open window follows the stock without being rebuilt.
void addResource(uint32_t r, KVRTownRow row) {
    KVRIndustry* ind = row.industry;
    LinearGrid* grid = row.grid;
    // One separator for each of the three columns makes a line across the full grid.
    for (int i = 0; i < 3; i++) linearGridAdd(grid, separator());
    // The name: a flow marker (both, provides only, accepts only) or the
    // room of one, then the resource's icon and display name.
    Bar* name = barNewLH(LOC);
    const uint32_t bit = 1u << r;
    const bool accepts = ind->accept & bit, provides = ind->provide & bit;
    Label* marker = labelNewL(LOC);
    marker->component.disposable.name = "FlowMarker";
    if (accepts || provides) {
        const Sprite* icon = accepts && provides ? &spr.icons.loadUnload[2]
                             : provides          ? &spr.icons.loadUnload[1]
                                                 : &spr.icons.loadUnload[0];
        marker->leftIcon = ptrProp(icon);
        marker->insetRight = 6;
    } else {
        // A row without a marker icon is indented by the icon's width plus its gap, so that the
        // resource names stay aligned.
        marker->insetLeft = ICON_WIDTH + 6;
    }
    barAdd(name, &marker->component, 0.0);
    const KVRResourceInfo* info = kvrResourceByIndex(r);
    Label* label = textLabel(info ? info->displayName : "");
    label->component.disposable.name = "ResourceName";
    label->leftIcon = ptrProp(&spr.icons.resources[r]);
    label->alignX = 0;
    colourCell(label, ind, r);
    barAdd(name, &label->component, 1.0);
    linearGridAdd(grid, &name->component);
    IntLabel* amount = intLabelNewLExt(LOC, "", "/");
    amount->label.component.disposable.name = "Amount";
    amount->zeroText = "0/";
    amount->value = int32PtrProp(&ind->stock.amount[r]);
    amount->label.text = Prop{0, amount, kvrAmountLabelText};
    amount->label.alignX = 1;
    colourCell(&amount->label, ind, r);
    linearGridAdd(grid, &amount->label.component);
    IntLabel* capacity = intLabelNewLExt(LOC, "", "");
    capacity->label.component.disposable.name = "Capacity";
    capacity->value = int32PtrProp(&ind->capacity.amount[r]);
    capacity->label.text = Prop{0, capacity, kvrAmountLabelText};
    capacity->label.alignX = 0;
    colourCell(&capacity->label, ind, r);
    linearGridAdd(grid, &capacity->label.component);
}

// Builds the whole window inside TRY, with the window itself under a cleanup handler, so a failure
// halfway disposes it. The industry learns of the window only once it is complete.
Component* townWindowCreate(KVRIndustry* ind) {
    Window* w = windowNewL(LOC);
    Component* c = &w->component;
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->disposable);
        c->disposable.name = "TownWindow";
        w->title.text = Prop{0, ind, titleText};
        Button* locate = buttonNewL(LOC);
        locate->label.component.disposable.name = "Locate";
        locate->label.leftIcon = ptrProp(&spr.icons.location[0]);
        locate->label.background = Background{};
        locate->action = locateClick;
        locate->data = (uint64_t)(uintptr_t)ind;
        barInsert(&w->titleRow, barCount(&w->titleRow) ? barCount(&w->titleRow) - 1 : 0, &locate->label.component,
                  0.0);
        const V3 centre = ind->primary ? centreOf(ind->primary) : V3{0, 0, 0};
        KVRView* view = kvrViewNewL(LOC, V3Prop{centre, ind, viewTarget}, F64Prop{2.0, nullptr, nullptr});
        view->component.disposable.name = "TownView";
        view->component.sizeHint = valueProp(propPackSize(256, 128));
        barAdd(&w->frame, &view->component, 0.0);

        Bar* panel = barNewLV(LOC);
        panel->component.disposable.name = "TownPanel";
        panel->background = solidBackground(guiRoot.style->colors[GUI_STYLE_LABEL_BG]);
        barAdd(&w->frame, &panel->component, 1.0);
        barAdd(panel,
               &wrappedLabel("Deliver 1 glass and 10-20 of at least one other building material to build a house.")
                    ->component,
               1.0);
        LinearGrid* materials = resourceGrid("BuildingMaterialGrid");
        for (KVRResource r : {RES_GLASS, RES_CEMENT, RES_METAL, RES_LUMBER})
            addResource(__builtin_ctz(r), KVRTownRow{ind, materials});
        barAdd(panel, &materials->component, 0.0);
        barAdd(panel, separator(), 0.0);
        barAdd(panel,
               &wrappedLabel("Once built, houses want goods, require Food and Power, and produce Waste which must be "
                             "removed.")
                    ->component,
               1.0);
        LinearGrid* consumption = resourceGrid("ConsumptionGrid");
        for (KVRResource r : {RES_GOODS, RES_FOOD, RES_WASTE})
            addResource(__builtin_ctz(r), KVRTownRow{ind, consumption});
        barAdd(panel, &consumption->component, 0.0);
        barAdd(panel, separator(), 0.0);

        Bar* power = barNewLH(LOC);
        power->component.disposable.name = "PowerDemand";
        Label* caption = textLabel("Power Demand");
        caption->component.disposable.name = "PowerCaption";
        caption->alignX = 0;
        caption->textColour = Prop{caption->textColour.value, ind, powerColour};
        barAdd(power, &caption->component, 1.0);
        IntLabel* demand = intLabelNewLExt(LOC, "", "");
        demand->label.component.disposable.name = "PowerValue";
        demand->zeroText = "None";
        demand->value = uintPtrProp(&ind->drawn);
        demand->label.text = Prop{0, demand, kvrPowerLabelText};
        demand->label.alignX = 1;
        demand->label.component.tooltip = ptrProp("Current power demand");
        demand->label.textColour = Prop{demand->label.textColour.value, ind, powerColour};
        barAdd(power, &demand->label.component, 1.0);
        barAdd(panel, &power->component, 0.0);
        barAdd(panel, separator(), 0.0);

        IntLabel* houses = intLabelNewLExt(LOC, "Number of houses: ", "");
        houses->label.component.disposable.name = "HouseCount";
        houses->value = Prop{0, ind, houseCountValue};
        houses->label.leftIcon = ptrProp(&spr.icons.housing[0]);
        houses->label.alignX = 0;
        barAdd(panel, &houses->label.component, 0.0);
        ProgressLabel* anger = progressLabelNewLExt(LOC, "Anger: ", "%");
        anger->intLabel.label.component.disposable.name = "AngerMeter";
        anger->intLabel.value = Prop{0, ind, angerValue};
        anger->max = valueProp(KVR_TOWN_ANGER_FULL);
        anger->intLabel.label.text = Prop{0, &anger->intLabel, angerText};
        anger->intLabel.label.leftIcon = ptrProp(&spr.icons.anger[0]);
        anger->intLabel.label.component.tooltip =
            ptrProp("Houses generate anger if food and power requirements are not met, or if waste is "
                    "overflowing.\nYour stigma increases when anger reaches 100%.");
        barAdd(panel, &anger->intLabel.label.component, 1.0);
        IntLabel* reputation = intLabelNewLExt(LOC, "+", " at end of cycle");
        reputation->label.component.disposable.name = "ReputationCounter";
        reputation->value = Prop{0, ind, reputationValue};
        reputation->label.leftIcon = ptrProp(&spr.icons.reputation[0]);
        reputation->label.alignX = 0;
        reputation->label.component.tooltip = Prop{0, ind, reputationTooltip};
        barAdd(panel, &reputation->label.component, 1.0);
        barAdd(panel, separator(), 0.0);
    } END_TRY
    // The industry's disposal disposes its open window (kvrIndustryDispose).
    ind->window = c;
    // Ties the pointer to the window's life, so that closing the window clears ind->window and the
    // next selection creates a new one.
    clearOnDispose(&ind->disposable, &c->disposable, &ind->window, sizeof ind->window);
    return c;
}

// Selecting the hall never closes its window: an open one is raised, otherwise a new one appears
// at the mouse. The creator is a parameter, so other windows can share this behaviour.
void kvrTownWindowSelectWith(KVRIndustry* ind, KVRWindowCreate create) {
    if (!ind || !scene.desktop) return;
    if (windowOpen(ind)) {
        // The stored pointer is the window's component, and the cast back is valid only while that
        // component is the first member of Window. The same goes for what create returns.
        desktopRaise(scene.desktop, reinterpret_cast<Window*>(ind->window));
        return;
    }
    desktopAddMem(scene.desktop, reinterpret_cast<Window*>(create(ind)), 0, DESKTOP_PLACE_AT_MOUSE);
}

// Unlike selection, this closes a window that is open. With Ctrl held it moves the camera to the
// building and leaves the window as it is.
void kvrTownWindowToggleWith(KVRIndustry* ind, KVRWindowCreate create) {
    if (!ind) return;
    if (kvrCtrlHeld()) {
        kvrCamGoToStructure(ind->primary);
        return;
    }
    if (windowOpen(ind)) {
        dispose(&ind->window->disposable);
        return;
    }
    // The desktop is needed for opening only, so this check comes after the closing branch.
    if (!scene.desktop) return;
    desktopAddMem(scene.desktop, reinterpret_cast<Window*>(create(ind)), DESKTOP_MEM_POSITION, DESKTOP_PLACE_CASCADE);
}

void kvrTownWindowSelect(KVRStructure* s, uintptr_t, uintptr_t) { kvrTownWindowSelectWith(s->industry, townWindowCreate); }

// Before a town hall exists, townIndustry gives null and the toggle does nothing.
void kvrTownToggle(void) { kvrTownWindowToggleWith(townIndustry(), townWindowCreate); }
