/*
 * Places the four by four home depot on the map, accounts for its solar power, saves, loads and
 * draws it and lists its twelve rail gates. kvrTrainCoreInit enters the core in the scene, the map
 * grid and the tick and render lists; coreDisposed later takes its power share back. The gate
 * table in coreGates and the words of kvrCoreTileWord describe the same layout and have to change
 * together. Loading runs the same init as a new core, after which kvrTrainCoreRead corrects the
 * rows and the build type.
 */
#include "structures/TrainCore.h"

#include <GL/gl.h>
#include <string.h>

#include "GL/ARB_vertex_buffer_object.h"
#include "KVRIO.h"
#include "Map.h"
#include "Scene.h"
#include "AssetCatalogues.h"
#include "res/Models.h"
#include "structures/Industry.h"

void kvrCheckCorePlaced(void) {
    if (!scene.trainCore) THROW(EXC_ARGUMENT, "The core has not been placed.");
}

// ---- [SECTION] tiles and gates ----

uint32_t kvrCoreTileWord(uint8_t orientation, int32_t dx, int32_t dy) {
    // Along x the gates are the west and east columns (orientation 0) plus the
    // middle of the north and south rows; orientation 1 the other way round.
    const bool edgeX = dx == 0 || dx == 3, edgeY = dy == 0 || dy == 3;
    if (!edgeX && !edgeY) return 0x0DC00080u;
    // Just the four corner tiles depend on the orientation: (0, 0) is an x lane with 0x0DE80181
    // for orientation 0 and a y lane with 0x0DE80182 for orientation 1, while (1, 0) is a y lane
    // in both.
    const bool xLane = orientation == 0 ? edgeX : !edgeY;
    if (xLane) return dx == 0 ? 0x0DE80181u : 0x0DE80081u;
    return dy == 0 ? 0x0DE80182u : 0x0DE80082u;
}

uint32_t coreGates(KVRStructure* s, KVRPathNode* out) {
    if (!out) return CORE_GATES;
    const KVRTrainCore* core = reinterpret_cast<const KVRTrainCore*>(s);
    // Column, row and direction of a gate, relative to the core's first tile. The two lists differ
    // in the corner entries alone, the first two and the last two. For a core at (10, 20) with
    // orientation 0 the second entry {3, 0, 2} becomes the node (13, 20) with direction 2.
    static constexpr int8_t GATES[2][CORE_GATES][3] = {
        {{0, 0, 0}, {3, 0, 2}, {0, 1, 0}, {3, 1, 2}, {1, 0, 3}, {1, 3, 1},
         {0, 2, 0}, {3, 2, 2}, {2, 0, 3}, {2, 3, 1}, {0, 3, 0}, {3, 3, 2}},
        {{0, 0, 3}, {0, 3, 1}, {0, 1, 0}, {3, 1, 2}, {1, 0, 3}, {1, 3, 1},
         {0, 2, 0}, {3, 2, 2}, {2, 0, 3}, {2, 3, 1}, {3, 0, 3}, {3, 3, 1}},
    };
    for (uint32_t i = 0; i < CORE_GATES; i++) {
        const int8_t* g = GATES[core->orientation & 1][i];
        out[i] = KVRPathNode{(int16_t)(s->rect.x + g[0]), (int16_t)(s->rect.y + g[1]), s->z, 0, (uint8_t)g[2], 0};
    }
    return CORE_GATES;
}

// ---- [SECTION] life cycle ----

namespace {

void coreDisposed(Listener*, void* source, int) {
    KVRTrainCore* core = static_cast<KVRTrainCore*>(source);
    aListUninit(&core->depot.rows);
    const KVRAmbientRange& sun = scene.power.sun;
    // Mirrors the additions in kvrTrainCoreInit; the sums cancel as long as the sun's min and max
    // are the same at both times.
    scene.power.installedMin -= (uint64_t)CORE_SOLAR_WATTS * sun.min;
    scene.power.installedMax -= (uint64_t)CORE_SOLAR_WATTS * sun.max;
    if (scene.trainCore == &core->depot.base) scene.trainCore = nullptr;
}

}  // namespace

void kvrTrainCoreInit(KVRTrainCore* core, int32_t x, int32_t y, uint8_t orientation, KVRIndustry* industry) {
    memset(core, 0, sizeof *core);
    KVRStructure* s = &core->depot.base;
    KVRMap* map = &scene.map;
    // Two opposite corners settle it for the whole square. The test runs before the structure is
    // set up, so a refused position leaves the scene and the map as they were.
    if (!kvrMapContains(map, x, y) || !kvrMapContains(map, x + 3, y + 3))
        THROW(EXC_ARGUMENT, "Train core outside the map at %i %i", x, y);
    kvrStructureInit(s, KVRRect{x, y, 4, 4}, kvrStructureTileTop(x, y), kvrStructureReaderDecl("kvrTrainCoreRead"),
                     coreWrite);
    s->destroy = nullptr;
    listenerAdd(&s->disposable.listeners, nullptr, coreDisposed, nullptr, nullptr, 0, 0);
    s->industry = industry;
    if (industry) {
        industry->primary = s;
        bindDisposal(&industry->disposable, &s->disposable);
    }
    s->flags = KVR_FLAGS_TRAIN_CORE;
    s->disposable.name = "Train Core";
    if (industry) {
        for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) industry->capacity.amount[i] += CORE_CAPACITY;
        industry->accept = 0xFFFFFFFFu;
        industry->stationCount++;
    }
    scene.coreIndustry = industry;
    scene.trainCore = s;
    const KVRAmbientRange& sun = scene.power.sun;
    scene.power.installedMin += (uint64_t)CORE_SOLAR_WATTS * sun.min;
    scene.power.installedMax += (uint64_t)CORE_SOLAR_WATTS * sun.max;
    kvrMapSetColors(map, 1);
    scene.overlay = scene.playerOverlay | scene.toolOverlay;
    core->returnOrder = TrainOrder{s, 0, 0, 0, 0, 1, 1, 0};
    aListInit(&core->depot.rows, 16);
    // The null slot is the empty build row that coreWrite looks for and that kvrTrainCoreRead
    // removes again when the record has none.
    aListAdd(&core->depot.rows, ASlot{nullptr});
    core->orientation = orientation & 1;
    core->buildType = 1;
    for (int32_t dy = 3; dy >= 0; dy--)
        for (int32_t dx = 3; dx >= 0; dx--) {
            map->structureGrid[y + dy][x + dx] = s;
            kvrMapSetTile(map, x + dx, y + dy, kvrCoreTileWord(core->orientation, dx, dy), true);
        }
    s->select = coreOpenWindow;
    core->depot.gates = coreGates;
    instanceListAdd(&scene.tickList, &s->disposable, coreTick, 9.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.renderList, &s->disposable, coreRender, -42.0, INSTANCE_SEQUENCE_AUTO);
}

KVRTrainCore* kvrTrainCoreNewL(Location loc, int32_t x, int32_t y, uint8_t orientation, KVRIndustry* industry) {
    return kvrStructureNewL<KVRTrainCore>(
        loc, [&](KVRTrainCore* c) { kvrTrainCoreInit(c, x, y, orientation, industry); });
}

// ---- [SECTION] saves ----

void coreWrite(KVRStructure* s, OutputStream* out) {
    const KVRTrainCore* core = reinterpret_cast<const KVRTrainCore*>(s);
    kvrIOWriteU(out, CORE_VERSION);
    kvrIOWriteI(out, s->rect.x);
    kvrIOWriteI(out, s->rect.y);
    const AList& rows = core->depot.rows;
    const bool emptyBuildRow = rows.count && !rows.slots[0].v;
    // Bit 0 is the orientation and bit 1 the empty build row: orientation 1 with an empty row
    // gives 3.
    kvrIOWriteU(out, (core->orientation & 1u) | (emptyBuildRow ? 2u : 0u));
    kvrIOWriteU(out, core->buildType);
}

namespace {

// What each version of the record brought.
enum : uint32_t {
    CORE_BUILD_TYPE = 2,  // the vehicle type the depot builds
};
// Stops the build when CORE_VERSION is raised without a named entry above.
static_assert((uint32_t)CORE_VERSION == (uint32_t)CORE_BUILD_TYPE);

}  // namespace

KVRStructure* kvrTrainCoreRead(InputStream* in, KVRIndustry* industry) {
    const uint32_t version = kvrIOReadU(in);
    if (version > CORE_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    int32_t at[2];
    inputStreamReadFullyL(in, LOC, sizeof at, at);
    const uint32_t flags = kvrIOReadU(in);
    uint32_t buildType = 1;
    // Versions 0 and 1 end before this field and keep type 1. An unknown type also falls back to 1
    // instead of failing the load.
    if (version == CORE_BUILD_TYPE) {
        buildType = kvrIOReadU(in);
        if (zefIndex_RailVehicleType((int32_t)buildType) < 0) buildType = 1;
    }
    // Has to come before the constructor, which would overwrite scene.trainCore and add the solar
    // share a second time.
    if (scene.trainCore) THROW(EXC_FORMAT, "Second train core");
    kvrStructureBoundsCheck(at[0], at[1], 4, 4);
    KVRTrainCore* core = kvrTrainCoreNewL(LOC, at[0], at[1], (uint8_t)(flags & 1), industry);
    if (!(flags & 2)) aListClear(&core->depot.rows);
    core->buildType = buildType;
    return &core->depot.base;
}

// ---- [SECTION] tick, drawing, window ----

void coreTick(void*) {
    // The cast makes the product 64 bits wide. Level 1000 gives 2500 * 1000 = 2500000, added to
    // supply and capacity alike.
    const uint64_t g = (uint64_t)CORE_SOLAR_WATTS * scene.power.sun.level;
    scene.power.supply += g;
    scene.power.capacity += g;
    scene.power.kindSupply[1] += g;
    scene.power.kindCapacity[1] += g;
}

void coreRender(void* v) {
    const KVRTrainCore* core = static_cast<const KVRTrainCore*>(v);
    const KVRStructure* s = &core->depot.base;
    if (!kvrRectIsVisible(s->rect, s->z, 1.0f)) return;
    glColor3f(0.75f, 0.75f, 0.75f);
    glPushMatrix();
    glTranslatef(s->rect.x + 2.0f, s->rect.y + 2.0f, s->z * 0.25f);
    // The model's own direction is that of orientation 1; the turn happens about the core's
    // centre, two tiles in from its corner.
    if (core->orientation == 0) glRotatef(90, 0, 0, 1);
    if (models.structures.trainCore.mesh) modelVBODrawAll(&models.structures.trainCore);
    glPopMatrix();
}

void coreOpenWindow(KVRStructure*, uintptr_t, uintptr_t) { kvrCoreWindowShow(); }

