/*
 * Builds, places, steps, draws and saves the two docks. New docks come through portSpawn or
 * portSpawnFixed, which shape the land, write the lane tiles and then let placeNew make an
 * industry with its dock; saved ones come through portRead. Both routes end in portInit, which
 * enters the dock in the scene's tick and render lists and in scene.exportDock or
 * scene.importDock, the shared pointers by which docks are looked up. Each tick portStep books
 * exports without a contract and recomputes the freighters that portRender draws.
 */
#include "structures/Port.h"

#include <math.h>
#include <string.h>

#include <GL/gl.h>

#include "Achievements.h"
#include "AssetCatalogues.h"
#include "EventLog.h"
#include "Exception.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "KVRIO.h"
#include "Scene.h"
#include "gui/Bar.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/Window.h"
#include "structures/Industry.h"

namespace {

constexpr uint64_t LOW48 = (1ull << 48) - 1;
// The middle of the 48-bit range, so that portSpawn's side comes out either way about equally
// often.
constexpr uint64_t SIDE_SPLIT = 0x800000000000ull;
// A resource mask has one bit per ordinal, so the position of the bit is the index into the amount
// arrays.
constexpr uint32_t ORD_WASTE = __builtin_ctz(RES_WASTE);

// One rectangle of tiles [x0, x1) x [y0, y1) brought to a height.
struct ShapeOp {
    int32_t x0, y0, x1, y1;
    int32_t height;
    int verb;  // for the refusal text: -1 lower, 0 flatten
};

// The lane, the corner, the land square and the strip of a dock, in that order.
void shapeOps(int32_t x, int32_t y, uint32_t direction, ShapeOp ops[4]) {
    const KVRMap* m = &scene.map;
    const int32_t W = (int32_t)m->width, H = (int32_t)m->height, sea = m->seaLevel;
    // Relative to sea level, in step order. The land square and the strip go to sea + 1, the
    // height portInit gives the dock itself.
    static const int32_t HEIGHT[4] = {-3, -2, 1, 1};
    static const int VERB[4] = {-1, -1, 0, 0};
    int32_t r[4][4];
    switch (direction) {
        case 0: {
            // For a dock at (10, 20) with W = 64 the lane is [14, 64) x [21, 23), the corner the
            // single tile (13, 24), the land square [4, 10) x [19, 25) behind the dock and the
            // strip [10, 12) x [19, 20). The other cases are the same layout in quarter turns, so
            // a change here has to be turned into each of them.
            const int32_t t[4][4] = {{x + 4, y + 1, W, y + 3}, {x + 3, y + 4, x + 4, y + 5},
                                     {x - 6, y - 1, x, y + 5}, {x, y - 1, x + 2, y}};
            memcpy(r, t, sizeof r);
            break;
        }
        case 1: {
            const int32_t t[4][4] = {{x + 1, 0, x + 3, y}, {x + 4, y, x + 5, y + 1},
                                     {x - 1, y + 4, x + 5, y + 10}, {x - 1, y + 2, x, y + 4}};
            memcpy(r, t, sizeof r);
            break;
        }
        case 2: {
            const int32_t t[4][4] = {{0, y + 1, x, y + 3}, {x, y - 1, x + 1, y},
                                     {x + 4, y - 1, x + 10, y + 5}, {x + 2, y + 4, x + 4, y + 5}};
            memcpy(r, t, sizeof r);
            break;
        }
        default: {
            const int32_t t[4][4] = {{x + 1, y + 4, x + 3, H}, {x - 1, y + 3, x, y + 4},
                                     {x - 1, y - 6, x + 5, y}, {x + 4, y, x + 5, y + 2}};
            memcpy(r, t, sizeof r);
            break;
        }
    }
    for (int i = 0; i < 4; i++) ops[i] = ShapeOp{r[i][0], r[i][1], r[i][2], r[i][3], sea + HEIGHT[i], VERB[i]};
}

void writeLane(int32_t x, int32_t y, uint32_t direction) {
    KVRMap* m = &scene.map;
    ShapeOp ops[4];
    shapeOps(x, y, direction, ops);
    const ShapeOp& lane = ops[0];
    for (int32_t row = lane.y0; row < lane.y1; row++)
        for (int32_t col = lane.x0; col < lane.x1; col++)
            if (kvrMapContains(m, col, row)) kvrMapSetTile(m, col, row, direction | KVR_PORT_LANE_WORD, true);
}

void portDisposed(Listener*, void* source, int) {
    KVRStructure* s = static_cast<KVRStructure*>(source);
    // The comparison matters: portInit sets the scene pointer last, so a dock disposed before that
    // must not clear a slot held by another dock.
    if (scene.exportDock == s) scene.exportDock = nullptr;
    if (scene.importDock == s) scene.importDock = nullptr;
}

// A fresh industry for a placed dock; a failed dock takes it with it.
KVRPort* placeNew(int32_t x, int32_t y, uint32_t direction, bool isImport) {
    KVRIndustry* ind = kvrIndustryNewL(LOC);
    KVRPort* dock = nullptr;
    TRY {
        FINALLY(EXC_ANY, disposeV, &ind->disposable);
        dock = portNewL(LOC, x, y, direction, isImport, ind);
    } END_TRY
    return dock;
}

float cosDegrees(float d) { return cosf(d * (float)(M_PI / 180.0)); }

// Turns a tick count into an angle for the freighters' smooth curves: 0 up to tick zero, then one
// degree per divisor ticks, held at 180. With a divisor of 3 the half turn takes 540 ticks.
float clampTurn(float v, float divisor) {
    v = v > 0 ? v / divisor : 0;
    return v < 180 ? v : 180;
}

}  // namespace

// ---- [SECTION] life cycle ----

void portInit(KVRPort* dock, int32_t x, int32_t y, uint32_t direction, bool isImport, KVRIndustry* ind) {
    // Zeroing also leaves both freighters FREIGHTER_HIDDEN and the export totals at 0.
    memset(dock, 0, sizeof *dock);
    if (!ind) THROW(EXC_ARGUMENT, "A dock requires an industry");
    if (direction > 3) THROW(EXC_ARGUMENT, "Invalid cardinal direction %i", (int)direction);
    KVRMap* map = &scene.map;
    // kvrMapContains is asked about the far corner only, so the near corner is compared with zero
    // separately.
    if (x < 0 || y < 0 || !kvrMapContains(map, x + 3, y + 3)) THROW(EXC_ARGUMENT, "Dock outside the map at %i %i", x, y);
    KVRStructure* s = &dock->base;
    const KVRRect rect{x, y, 4, 4};
    kvrStructureInit(s, rect, (uint8_t)(map->seaLevel + 1), kvrStructureReaderDecl("portRead"), portWrite);
    s->destroy = nullptr;
    listenerAdd(&s->disposable.listeners, nullptr, portDisposed, nullptr, nullptr, 0, 0);
    s->industry = ind;
    dock->direction = direction;
    dock->isImport = isImport ? 1 : 0;
    s->disposable.name = isImport ? "Import Dock" : "Export Dock";
    s->select = portSelect;
    ind->primary = s;
    bindDisposal(&ind->disposable, &s->disposable);
    s->flags = KVR_FLAGS_DOCK;
    const int32_t W = (int32_t)map->width, H = (int32_t)map->height, z = s->z;
    int32_t f, e;
    // f is the distance from the dock's centre, two tiles in from its corner, to the edge it
    // faces: W = 64 and x = 50 give 12.
    switch (direction) {
        case 0: f = W - x - 2, e = 2; break;
        case 1: f = y + 2, e = 2; break;
        case 2: f = x + 2, e = (z + 1) / 2; break;
        default: f = H - y - 2, e = (z + 1) / 2; break;
    }
    for (KVRFreighter* ship : {&dock->arriving, &dock->departing}) {
        ship->edgeDistance = (uint8_t)f;
        ship->overrun = (uint8_t)e;
    }
    if (!isImport)
        for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
            // Waste gets neither acceptance nor room from this loop, while portStep exports only
            // resources with a capacity above zero.
            if (i == ORD_WASTE) continue;
            ind->accept |= 1u << i;
            // Six shipments of room, added to whatever the industry already has. portStep sends
            // off half the capacity at a time, which is three shipments if there was none before.
            ind->capacity.amount[i] += 6 * (int32_t)kvrResourceByIndex(i)->shipment;
        }
    kvrMapSetArea(map, rect, KVR_PORT_WORD, s);
    instanceListAdd(&scene.tickList, &s->disposable, portStep, 6.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.renderList, &s->disposable, portRender, -22.0 - 0.5 * dock->isImport,
                    INSTANCE_SEQUENCE_AUTO);
    (isImport ? scene.importDock : scene.exportDock) = s;
}

KVRPort* portNewL(Location loc, int32_t x, int32_t y, uint32_t direction, bool isImport, KVRIndustry* industry) {
    return kvrStructureNewL<KVRPort>(loc, [&](KVRPort* d) { portInit(d, x, y, direction, isImport, industry); });
}

// The casts hold because base is the first member of KVRPort; the scene keeps plain KVRStructure
// pointers.
KVRPort* kvrExportDock(void) { return reinterpret_cast<KVRPort*>(scene.exportDock); }
KVRPort* kvrImportDock(void) { return reinterpret_cast<KVRPort*>(scene.importDock); }

// ---- [SECTION] placement ----

int portShape(int32_t x, int32_t y, uint32_t direction, int mode, int maxResult, int32_t* outX, int32_t* outY,
              int* step) {
    ShapeOp ops[4];
    shapeOps(x, y, direction, ops);
    // maxResult decides how strict the pass is. portSpawnImpl tests with mode 0 and a limit of 0,
    // then applies with mode 1 and 255, so that results up to 255 do not stop the remaining steps.
    // portSpawnFixed applies with a limit of 1, which lets a step that is already done pass but
    // stops at a refusal.
    for (int i = 0; i < 4; i++) {
        int32_t explosives = 0;
        const ShapeOp& o = ops[i];
        const int r = kvrMapLandscapeCheck(&scene.map, outX, outY, &explosives, o.x0, o.y0, o.x1, o.y1, o.height, mode);
        if (r > maxResult) {
            if (step) *step = ops[i].verb;
            return r;
        }
    }
    return 0;
}

bool portSpawnImpl(KVRTownRng* rng, bool isImport, uint32_t direction, bool side, bool testFirst) {
    KVRMap* m = &scene.map;
    const int32_t W = (int32_t)m->width, H = (int32_t)m->height, sea = m->seaLevel;
    const bool across = direction == 0 || direction == 2;
    // L runs along the chosen edge and D inland from it, so the choice of Y below is written once
    // for all four directions.
    const int32_t L = across ? H : W, D = across ? W : H;
    // The corner of the edge line at index i along it.
    auto edge = [&](int32_t i) -> uint8_t {
        // Heights belong to tile corners, one more per side than there are tiles, so the indices W
        // and H are valid here.
        switch (direction) {
            case 0: return m->heights[i][W];
            case 1: return m->heights[0][i];
            case 2: return m->heights[i][0];
            default: return m->heights[H][i];
        }
    };
    int32_t Y = 0;
    // The limit keeps the moduli below above zero: at L = 19, L / 2 - 9 would be 0. A shorter edge
    // keeps Y = 0 and makes no draw here.
    if (L > 19) {
        const uint32_t r = kvrTownDraw(rng);
        if (side == (direction >= 2)) {
            // With L = 64, n falls in 8 to 30, and the scan walks back to 8 in search of the
            // lowest corner. The strict comparison keeps the one nearest to n on a tie.
            const int32_t n = 8 + (int32_t)(r % (uint32_t)(L / 2 - 9));
            Y = n;
            for (int32_t i = n - 1; i >= 8; i--)
                if (edge(i) < edge(Y)) Y = i;
        } else {
            // The other half of the edge: with L = 64, n falls in 30 to 52 and the scan runs up to
            // 52. Stopping at L - 12 leaves eight tiles beyond the four-tile dock.
            const int32_t n = L / 2 - 2 + (int32_t)(r % (uint32_t)(L - L / 2 - 9));
            Y = n;
            for (int32_t i = n + 1; i <= L - 12; i++)
                if (edge(i) < edge(Y)) Y = i;
        }
    }
    const int32_t d = (int32_t)(kvrTownDraw(rng) % 5);
    // The dock starts 4 to 8 tiles in from the edge, or right at the edge when the map is too
    // shallow: d = 3 needs a D of at least 24.
    const int32_t off = D < 2 * d + 18 ? 0 : d + 4;
    auto wet = [&](int32_t col, int32_t row) {
        // Corners off the map count as dry, which ends the search instead of reading outside the
        // heights.
        return col >= 0 && row >= 0 && col <= W && row <= H && m->heights[row][col] < sea;
    };
    int32_t p;
    if (direction == 1 || direction == 2) {
        p = off;
        // The dock moves inland while the corners at p + 3 are all below sea level. D - 10 keeps
        // room for its four tiles and the six of the land square behind it.
        const int32_t bound = D / 2 < D - 10 ? D / 2 : D - 10;
        while (p < bound) {
            bool allWet = true;
            for (int32_t k = 0; k < 4 && allWet; k++)
                allWet = direction == 1 ? wet(Y + k, p + 3) : wet(p + 3, Y + k);
            if (!allWet) break;
            p++;
        }
    } else {
        // p is the dock's low corner, so at the far edge its own four tiles come off as well: D =
        // 64 and off = 7 start at 53, with tiles 57 to 63 left for the lane.
        p = D - off - 4;
        const int32_t bound = D - D / 2 > 10 ? D - D / 2 : 10;
        while (p >= bound) {
            bool allWet = true;
            for (int32_t k = 0; k < 4 && allWet; k++) allWet = direction == 0 ? wet(p + k, Y) : wet(Y, p + k);
            if (!allWet) break;
            p--;
        }
    }
    const int32_t x = across ? p : Y, y = across ? Y : p;
    if (x < 0 || y < 0 || !kvrMapContains(m, x + 3, y + 3)) return false;
    int32_t ox = 0, oy = 0;
    if (testFirst) {
        // Eight tiles around the 4x4 footprint, cut off at the map's limits, must be free of
        // structures. This also keeps the import dock away from the export dock placed before it.
        const int32_t c0 = x - 8 > 0 ? x - 8 : 0, c1 = x + 12 < W ? x + 12 : W;
        const int32_t r0 = y - 8 > 0 ? y - 8 : 0, r1 = y + 12 < H ? y + 12 : H;
        for (int32_t row = r0; row < r1; row++)
            for (int32_t col = c0; col < c1; col++)
                if (m->structureGrid[row][col]) return false;
        // A step that is impossible, or already done (1), fails the try.
        if (portShape(x, y, direction, 0, 0, &ox, &oy, nullptr) != 0) return false;
    }
    portShape(x, y, direction, 1, 255, &ox, &oy, nullptr);
    writeLane(x, y, direction);
    placeNew(x, y, direction, isImport);
    return true;
}

void portSpawn(uint64_t seed, int32_t bias) {
    KVRTownRng rng = {(seed ^ KVR_TOWN_MULTIPLIER) & LOW48, KVR_TOWN_MULTIPLIER, KVR_TOWN_ADDEND};
    uint32_t direction = kvrTownDraw(&rng) & 3;
    // The result is dropped; the draw advances the state from which side is then read.
    kvrTownDraw(&rng);
    bool side = rng.state <= SIDE_SPLIT;
    portSpawnImpl(&rng, false, direction, side, false);
    // T and U are opposite quarter turns, exchanged by side. From direction 0 with side true and a
    // positive bias, T is 3 and the tries go to edges 3, 0, 3, 1, 2, 1, 2 with side flipped on the
    // odd tries, so edge 0 is tried only with the side the export dock did not use.
    const uint32_t T = side ? 3 : 1, U = 4 - T;
    const uint32_t up[7] = {T, U, T, 2, U, T, U}, down[7] = {2, T, U, U, 2, U, U}, level[7] = {T, 2, U, T, T, 2, U};
    // A negative bias begins on the edge opposite the export dock, the other two on a neighbouring
    // edge.
    const uint32_t* a = bias > 0 ? up : bias < 0 ? down : level;
    for (int i = 1; i <= 7; i++) {
        direction = (direction + a[i - 1]) & 3;
        const bool flip = bias > 0 ? (i & 1) : bias < 0 ? !(i & 1) : (i == 3 || i > 5);
        if (flip) side = !side;
        // A failed try leaves the land alone but has used up draws, so the sites of later tries
        // depend on it.
        if (portSpawnImpl(&rng, true, direction, side, true)) return;
    }
    THROW(1, "Failed to spawn import/export docks");
}

KVRPort* portSpawnFixed(int32_t x, int32_t y, uint32_t direction, bool isImport) {
    KVRMap* m = &scene.map;
    // Preset positions come from files: a footprint off the map is refused
    // like any other unsuitable site.
    if (x < 0 || y < 0 || !kvrMapContains(m, x + 3, y + 3))
        THROW(1, "At %i, %i: %s", x, y, kvrLandscapeErrorText(0, LANDSCAPE_OUTSIDE));
    // The grid is read directly, so this relies on the bounds check above.
    for (int32_t row = y; row < y + 4; row++)
        for (int32_t col = x; col < x + 4; col++)
            if (const KVRStructure* s = m->structureGrid[row][col])
                THROW(1, "At %i, %i: Building overlaps with %s", col, row, s->disposable.name);
    // This has to precede portShape: shapeOps treats an unknown direction as 3, and the land would
    // be changed before portInit refused the value.
    if (direction > 3) THROW(1, "Invalid cardinal direction %i", (int)direction);
    int32_t ox = 0, oy = 0;
    int verb = 0;
    const int r = portShape(x, y, direction, 1, 1, &ox, &oy, &verb);
    if (r > 1) THROW(1, "At %i, %i: %s", ox, oy, kvrLandscapeErrorText(verb, r));
    writeLane(x, y, direction);
    return placeNew(x, y, direction, isImport);
}

// ---- [SECTION] steps ----

void portExport(KVRPort*, uint32_t i, uint32_t n) {
    KVRPort* dock = kvrExportDock();
    if (!dock || i >= KVR_RESOURCE_COUNT) return;
    dock->exportTotals[i] += n;
    // The stock is lowered without a check, so the caller must know that n is there; portStep
    // passes half the capacity only after finding that much in stock.
    dock->base.industry->stock.amount[i] -= (int32_t)n;
    // First true at a total of 10000000. The achievement bit keeps later exports from earning it
    // again.
    if (i == ORD_WASTE && dock->exportTotals[i] > KVR_PORT_WASTE_EXPORTER &&
        !bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_WASTE_EXPORTER))
        sceneEarnAchievement(KVR_ACHIEVEMENT_WASTE_EXPORTER);
}

uint8_t portFreighterState(float t, uint8_t f) {
    // The ship counts as crossing within 1.66 tiles of the edge on either side: with f = 12 it is
    // inside below 10.34 and beyond from 13.66.
    if (t < (float)f - 1.66f) return FREIGHTER_INSIDE;
    if (t < (float)f + 1.66f) return FREIGHTER_CROSSING;
    return FREIGHTER_BEYOND;
}

void portFreighters(KVRPort* dock) {
    const KVRCycleCounters& c = scene.cycle;
    const float ticks = (float)c.cycleTicks;
    KVRFreighter* out = &dock->departing;
    // The ship starts one tile from the dock's centre and sails a tile every 300 ticks. With an
    // edge distance of 12 and an overrun of 2 it vanishes at tick 3900, when t reaches 14.
    float t = ticks / 300.0f + 1.0f;
    if ((float)(out->edgeDistance + out->overrun) > t && (dock->isImport || c.cycleNumber > 1)) {
        out->state = portFreighterState(t, out->edgeDistance);
        out->position = t;
        // Slides sideways from 0 to 0.5 between ticks 600 and 1140, easing in and out through the
        // cosine.
        out->lateral = 0.25f - 0.25f * cosDegrees(clampTurn(ticks - 600.0f, 3.0f));
        // Swings from 0 to 180 degrees between ticks 300 and 1380, so the ship turns round while
        // it is already under way.
        out->heading = 90.0f - 90.0f * cosDegrees(clampTurn(ticks - 300.0f, 6.0f));
    } else {
        out->state = FREIGHTER_HIDDEN;
    }
    // No ship arrives in cycle 0; on a new dock the arriving freighter stays hidden, as portInit
    // zeroed it.
    if (c.cycleNumber == 0) return;
    KVRFreighter* in = &dock->arriving;
    // The departure in reverse: t falls to 1 as ticks reach cycleLength, which brings the ship in
    // at the end of the cycle. The heading is not set here and keeps the 0 from portInit.
    t = ((float)c.cycleLength - ticks) / 300.0f + 1.0f;
    if ((float)(in->edgeDistance + in->overrun) > t) {
        in->state = portFreighterState(t, in->edgeDistance);
        in->position = t;
        in->lateral = 0.25f * cosDegrees(clampTurn((float)c.nextCycleLength - ticks - 600.0f, 3.0f)) - 0.25f;
    } else {
        in->state = FREIGHTER_HIDDEN;
    }
}

void portStep(void* self) {
    KVRPort* dock = static_cast<KVRPort*>(self);
    KVRIndustry* ind = dock->base.industry;
    if (!dock->isImport && scene.contracts.contractlessExports)
        for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
            const int32_t c = ind->capacity.amount[i];
            // A capacity of 600000 exports 300000 as soon as the stock reaches that, and anything
            // above it stays for the next time. Resources without capacity are passed over.
            if (c <= 0 || ind->stock.amount[i] < c / 2) continue;
            // The mask keeps the shift below 32, where it is defined for a 32-bit value.
            const uint32_t gain = 1u << (scene.reputationExponent & 31);
            scene.ss.reputation += gain;
            scene.ss.gainedReputation += gain;
            portExport(dock, i, (uint32_t)(c / 2));
            ContractStats& stats = scene.contracts.stats;
            stats.completedExports |= 1u << i;
            if ((stats.completedExports & KVR_RESOURCE_MASK_ALL) == KVR_RESOURCE_MASK_ALL &&
                !bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_ALL_EXPORTS))
                sceneEarnAchievement(KVR_ACHIEVEMENT_ALL_EXPORTS);
        }
    portFreighters(dock);
}

// ---- [SECTION] drawing ----

namespace {

void dockFrame(const KVRPort* dock) {
    const KVRStructure* s = &dock->base;
    // Puts the origin at the centre of the 4x4 footprint and turns +x outward along the lane, so
    // the drawing code needs no cases for direction. It changes the current matrix, so callers
    // push first and pop afterwards.
    glTranslatef((float)s->rect.x + 2.0f, (float)s->rect.y + 2.0f, s->z * 0.25f);
    glRotatef(90.0f * (float)dock->direction, 0, 0, -1);
}

void drawShip(bool loaded) {
    if (models.freighter.mesh) modelVBODrawAll(&models.freighter);
    if (loaded && models.freight.mesh) modelVBODrawAll(&models.freight);
}

}  // namespace

void drawFreighter(KVRPort* dock, const KVRFreighter* ship, bool loaded) {
    // Expects a visible ship. The clip plane is switched on for every state other than
    // FREIGHTER_INSIDE but off again only for states above it, so portRender filters out
    // FREIGHTER_HIDDEN beforehand.
    glPushMatrix();
    dockFrame(dock);
    if (ship->state > FREIGHTER_INSIDE) {
        // Keeps what lies inside the map edge.
        const GLdouble plane[4] = {-1, 0, 0, (GLdouble)ship->edgeDistance};
        // glClipPlane transforms the plane by the matrix current at the call, so it must come
        // after dockFrame and before the ship's own translation; otherwise the cut would move with
        // the ship instead of staying at the map edge.
        glClipPlane(GL_CLIP_PLANE0, plane);
    }
    glTranslatef(ship->position, ship->lateral, -0.5f);
    glRotatef(ship->heading, 0, 0, 1);
    if (ship->state == FREIGHTER_INSIDE) {
        glColor4f(1, 1, 1, 1);
        drawShip(loaded);
    } else {
        // The whole hull into the depth buffer, so that the sea beyond the
        // edge does not show through; then the part inside the map in colour.
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Pushes the depth pass slightly back, so that the colour pass over the same triangles
        // still passes the depth test.
        glPolygonOffset(1, 1);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        drawShip(loaded);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Enabled only after the depth pass, which needs the hull uncut.
        glEnable(GL_CLIP_PLANE0);
        glDisable(GL_POLYGON_OFFSET_FILL);
        // A ship wholly beyond the edge has no part to show and ends with the depth pass.
        if (ship->state == FREIGHTER_CROSSING) {
            glColor4f(1, 1, 1, 1);
            drawShip(loaded);
        }
    }
    glPopMatrix();
    if (ship->state > FREIGHTER_INSIDE) glDisable(GL_CLIP_PLANE0);
}

void portRender(void* self) {
    KVRPort* dock = static_cast<KVRPort*>(self);
    const KVRStructure* s = &dock->base;
    if (kvrRectIsVisible(s->rect, s->z, 2.0f)) {
        glColor4f(1, 1, 1, 1);
        glPushMatrix();
        dockFrame(dock);
        if (models.structures.port.mesh) modelVBODrawAll(&models.structures.port);
        const Model* kind = dock->isImport ? &models.structures.import : &models.structures.export;
        if (kind->mesh) modelVBODrawAll(kind);
        glPopMatrix();
    }
    // The ships are drawn outside the visibility test because they may be far down the lane while
    // the dock is out of view. Cargo shows on the way out of the export dock and on the way into
    // the import dock.
    if (dock->departing.state != FREIGHTER_HIDDEN) drawFreighter(dock, &dock->departing, !dock->isImport);
    if (dock->arriving.state != FREIGHTER_HIDDEN) drawFreighter(dock, &dock->arriving, dock->isImport);
}

// ---- [SECTION] the dock window ----

namespace {

uint64_t hintText(const Prop* p, const void*) {
    const KVRIndustry* ind = static_cast<const KVRIndustry*>(p->data);
    // The text travels as an address in the integer result, which works because the hints are
    // string literals and outlive the call.
    return (uintptr_t)kvrPortWindowHint(reinterpret_cast<const KVRPort*>(ind->primary));
}

}  // namespace

const char* kvrPortWindowHint(const KVRPort* dock) {
    // A null dock gets the export text, so an industry without a primary structure still has a
    // hint.
    if (!dock || !dock->isImport)
        return scene.contracts.contractlessExports
                   ? "Deliver resources here to satisfy export contracts. Reputation can be gained from exporting "
                     "resources other than Waste without a contract, but it takes a larger amount."
                   : "Deliver resources here to satisfy export contracts.";
    const KVRIndustry* ind = dock->base.industry;
    // Any non-zero capacity is taken as the sign of an import contract in effect; portInit gives
    // an import dock none.
    for (int32_t c : ind->capacity.amount)
        if (c != 0) return "Retrieve resources from import contracts here before the end of the cycle.";
    return "Resources from import contracts will appear here. None are currently in effect.";
}

Component* portWindowCreate(KVRIndustry* ind) {
    const KVRPort* dock = reinterpret_cast<const KVRPort*>(ind->primary);
    Component* c = kvrIndustryWindowCreate(ind);
    Window* w = reinterpret_cast<Window*>(c);
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->disposable);
        c->disposable.name = dock && dock->isImport ? "ImportDockWindow" : "ExportDockWindow";
        Label* hint = labelNewL(LOC);
        hint->component.disposable.name = "DockHint";
        hint->text = Prop{0, ind, hintText};
        hint->wrapWidth = 248;
        hint->alignX = 0;
        hint->background = solidBackground(guiRoot.style->colors[GUI_STYLE_LABEL_BG]);
        const size_t n = barCount(&w->frame);
        barInsert(&w->frame, n < 2 ? n : 2, &hint->component, 0.0);
    } END_TRY
    // The industry's disposal disposes its open window (kvrIndustryDispose).
    ind->window = c;
    // Covers the opposite order, in which the window goes first: the industry's pointer is then
    // cleared and does not dangle.
    clearOnDispose(&ind->disposable, &c->disposable, &ind->window, sizeof ind->window);
    return c;
}

// Uses the same creator as kvrPortToggle, so a click on the dock and its button open the same kind
// of window.
void portSelect(KVRStructure* s, uintptr_t, uintptr_t) { kvrTownWindowSelectWith(s->industry, portWindowCreate); }

void kvrPortToggle(bool isImport) {
    KVRPort* dock = isImport ? kvrImportDock() : kvrExportDock();
    if (dock) kvrTownWindowToggleWith(dock->base.industry, portWindowCreate);
}

// ---- [SECTION] saves ----

void portWrite(KVRStructure* s, OutputStream* out) {
    const KVRPort* dock = reinterpret_cast<const KVRPort*>(s);
    // portRead takes the fields in exactly this order, so a change to either needs a new version.
    // The totals go out as raw memory, which makes the record's length depend on
    // KVR_RESOURCE_COUNT. The freighters are left out because portFreighters recomputes them.
    kvrIOWriteU(out, KVR_PORT_VERSION);
    kvrIOWriteU(out, dock->direction);
    kvrIOWriteU(out, dock->isImport);
    kvrIOWriteI(out, s->rect.x);
    kvrIOWriteI(out, s->rect.y);
    out->write(out, sizeof dock->exportTotals, dock->exportTotals);
}

namespace {

// What each version of the record brought.
enum : uint32_t {
    PORT_EXPORT_ONLY = 0,    // every dock an export dock
    PORT_IMPORT_FLAG = 1,    // the import flag
    PORT_EXPORT_TOTALS = 2,  // the totals exported
};
// Raising the version breaks the build here on purpose of the reader: portRead loads the totals
// only when the version equals PORT_EXPORT_TOTALS, and that test has to be revisited.
static_assert((uint32_t)KVR_PORT_VERSION == (uint32_t)PORT_EXPORT_TOTALS);

}  // namespace

KVRStructure* portRead(InputStream* in, KVRIndustry* ind) {
    const uint32_t version = kvrIOReadU(in);
    if (version > KVR_PORT_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    const uint32_t direction = kvrIOReadU(in);
    uint32_t isImport = 0;
    int32_t x, y;
    if (version == PORT_EXPORT_ONLY) {
        x = kvrIOReadI(in), y = kvrIOReadI(in);
    } else {
        isImport = kvrIOReadU(in);
        x = kvrIOReadI(in), y = kvrIOReadI(in);
    }
    // Records older than the totals keep these zeros.
    uint64_t totals[KVR_RESOURCE_COUNT] = {};
    if (version == PORT_EXPORT_TOTALS) inputStreamReadFullyL(in, LOC, sizeof totals, totals);
    // Both index the drawing and the scene's two dock pointers.
    if (direction > 3) THROW(EXC_FORMAT, "Bad dock direction %u", direction);
    if (isImport > 1) THROW(EXC_FORMAT, "Bad dock kind %u", isImport);
    if (!ind) THROW(EXC_FORMAT, "A dock requires an industry");
    // portInit would overwrite the scene's pointer to the first dock, so a second one of the same
    // kind is refused before anything is built.
    if (isImport ? scene.importDock : scene.exportDock) THROW(EXC_FORMAT, "Second %s dock", isImport ? "import" : "export");
    kvrStructureBoundsCheck(x, y, 4, 4);
    KVRPort* dock = portNewL(LOC, x, y, direction, isImport != 0, ind);
    // The copy has to follow portNewL, since portInit zeroes the whole dock.
    memcpy(dock->exportTotals, totals, sizeof totals);
    return &dock->base;
}
