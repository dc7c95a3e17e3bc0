/*
 * Places, runs, saves and draws a hydroelectric plant whose lasting state is a reservoir level and
 * a turbine count. The side the water lies on is worked out from the terrain by damOrientation,
 * both for the placement check and in damInit, and is not saved. damInit hooks damStep and
 * damRender into the scene's lists; damStep then trades power through the totals in scene.power,
 * so its place in the tick order matters. The installed watts must follow the turbine count, which
 * is why damInit, damStep and damDisposed each adjust them. damPreviewMask applies the same
 * terrain rule as damOrientation to the whole map, and the two must change together.
 */
#include "structures/Dam.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <GL/gl.h>

#include <vector>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "KVRIO.h"
#include "NameGen.h"
#include "Scene.h"
#include "cards/CardViews.h"
#include "gui/Button.h"
#include "gui/Bar.h"
#include "gui/Component.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/Prop.h"
#include "gui/Window.h"
#include "structures/Factory.h"
#include "structures/Industry.h"
#include "structures/PlantShared.h"
#include "tool/IndustryView.h"

extern "C" const ZefVariable ZEF_DECL_damCard;

namespace {

// Slots 1 and 11 are the ones UPGRADE charges, and the room of 100000 in each is exactly the price
// of one turbine.
const KVRPlantShare SHARE = {{0, 100000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100000, 0, 0, 0, 0}, RES_METAL | RES_CEMENT};
const int32_t UPGRADE[KVR_RESOURCE_COUNT] = {0, DAM_UPGRADE_COST, 0, 0, 0, 0, 0, 0, 0, 0, 0, DAM_UPGRADE_COST};

KVRStructure* damBuild1(Location loc, int32_t x, int32_t y, KVRIndustry* ind) {
    // A dam built from the card starts with one turbine; only damRead passes another count.
    return &damNewL(loc, x, y, ind, 1)->base;
}
KVRStructure* damBuild(int32_t x, int32_t y) { return kvrFactoryBuild(x, y, damBuild1); }
void damSelect(KVRStructure* s, uintptr_t, uintptr_t);
void damCardPaint(const Card* card, Component* picture, const float* tilt);

const KVRStructureKind KIND = {
    .width = DAM_SIZE,
    .height = DAM_SIZE,
    .placement = SBT_IRREGULAR_WET,
    .icon = &spr.icons.electricity[0],
    .requirement = "Must be placed on a mountainside touching the sea.",
    .terrainCheck = damTerrainCheck,
    .build = damBuild,
    .read = damRead,
    .hint = "Stores power in a reservoir filled using rainfall and/or excess power. Generates power on demand. "
            "Deliver 100 Metal and 100 Cement to upgrade.",
};

// The restriction window's own toggle callback, which the dam's wraps.
ButtonAction testToggle;

// Switched on, test placement shows where a dam fits as the card does.
void damTestToggle(Button* b) {
    // The window's own callback runs first, and the preview is added only if the button then reads
    // as on.
    testToggle(b);
    if (propRead(&reinterpret_cast<ToggleButton*>(b)->on)) damGenPreview(scene.tool);
}

// The card's extra information: the restriction window of the build tool.
Component* damRestrictionWindowNew(const Card* card) {
    Component* w = structureBuildRestrictionWindowNew(card);
    auto* test = reinterpret_cast<ToggleButton*>(w->find(w, componentNameIs, "TestPlacement"));
    if (test) {
        // The old callback is saved before it is replaced, because damTestToggle calls on through
        // testToggle.
        testToggle = test->toggle;
        test->toggle = damTestToggle;
    }
    return w;
}

const char* const WORDS[] = {"Dam", "Hydroelectric", "Hydro Power", "Power Dam", "Reservoir"};

}  // namespace

const Card damCard = {
    .declaration = &ZEF_DECL_damCard.head,
    .title = "Dam",
    .description = "Power dam with pumped storage. Place on a mountainside touching the water. Deliver Cement and "
                   "Metal to upgrade.",
    .type = CT_POWER_BUILD,
    .flags = CARD_STRUCTURE,
    .code = 0,
    .cost = 15,
    .paint = damCardPaint,
    .activate = damCardActivate,
    .parameter = &KIND,
    .extraInfo = damRestrictionWindowNew,
};

// ---- [SECTION] orientation ----

namespace {

uint8_t corner(int32_t x, int32_t y) { return kvrMapGetHeight(&scene.map, x, y); }

// Three corners along x (dx 0) or y (dy 0) from (x, y), all of height h.
bool three(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t h) {
    for (int32_t i = 0; i < 3; i++)
        if (corner(x + i * dx, y + i * dy) != h) return false;
    return true;
}

}  // namespace

int32_t damOrientation(int32_t x, int32_t y) {
    // Water corners lie one step below sea level and mountain corners five above it. With a sea
    // level of 10 the two sides must be at exactly 9 and 15.
    const int32_t lo = scene.map.seaLevel - 1, hi = scene.map.seaLevel + 5;
    // A footprint of 6 tiles has corners 0 to 6 along each side, and only the middle ones, 2 to 4,
    // are tested. They bound the middle two rows of tiles; the outer rows may have any height.
    if (three(x + 6, y + 2, 0, 1, lo) && three(x, y + 2, 0, 1, hi)) return 0;
    if (three(x + 6, y + 2, 0, 1, hi) && three(x, y + 2, 0, 1, lo)) return 2;
    if (three(x + 2, y, 1, 0, lo) && three(x + 2, y + 6, 1, 0, hi)) return 1;
    if (three(x + 2, y, 1, 0, hi) && three(x + 2, y + 6, 1, 0, lo)) return 3;
    return -1;
}

const char* damTerrainCheck(const KVRStructureKind* kind, KVRRect rect) {
    // Null means the place is accepted; otherwise the kind's requirement text is returned as the
    // reason.
    return damOrientation(rect.x, rect.y) != -1 ? nullptr : kind->requirement;
}

// ---- [SECTION] life cycle ----

namespace {

void damDisposed(Listener*, void* source, int) {
    const KVRDam* dam = static_cast<const KVRDam*>(source);
    // Takes back the watts of the turbines present at disposal, so those added by upgrades are
    // covered as well as those damInit counted.
    kvrPlantInstalled(0, -(int64_t)dam->turbines * DAM_TURBINE_WATTS);
}

// The four tiles of the mountain-side corners, by orientation.
bool mountainCorner(int32_t orientation, int32_t dx, int32_t dy) {
    // The mountain is opposite the water: orientation 0 has water at high x, so its bare tiles are
    // at dx 0 and 1, in the first and last row. An orientation of -1 has no bare tiles.
    switch (orientation) {
    case 0: return dx <= 1 && (dy == 0 || dy == 5);
    case 2: return dx >= 4 && (dy == 0 || dy == 5);
    case 1: return dy >= 4 && (dx == 0 || dx == 5);
    case 3: return dy <= 1 && (dx == 0 || dx == 5);
    default: return false;
    }
}

}  // namespace

void damInit(KVRDam* dam, int32_t x, int32_t y, KVRIndustry* ind, uint32_t turbines) {
    // Clears the whole record, so the reservoir and the output start at zero and damRead can set
    // the stored energy only after this has run.
    memset(dam, 0, sizeof *dam);
    // Checked before the dam is registered anywhere or counted in the installed power.
    if (!ind) THROW(EXC_ARGUMENT, "Dam requires an industry");
    KVRStructure* s = &dam->base;
    const KVRRect rect{x, y, DAM_SIZE, DAM_SIZE};
    kvrStructureInit(s, rect, (uint8_t)(scene.map.seaLevel - 1), kvrStructureReaderDecl("damRead"), damWrite);
    dam->turbines = turbines;
    kvrPlantInstalled(0, (int64_t)turbines * DAM_TURBINE_WATTS);
    listenerAdd(&s->disposable.listeners, nullptr, damDisposed, nullptr, nullptr, 0, 0);
    kvrStructureNameGenN(s, &nameGenBritish, 5, WORDS);
    kvrIndustryCardAttach(ind, &damCard, true);
    s->select = damSelect;
    s->industry = ind;
    // A dam loaded with all five turbines needs no more deliveries and gets no share. damStep
    // releases the share on reaching five, so it is held just while an upgrade is possible.
    if (turbines < DAM_MAX_TURBINES) kvrPlantShareAdd(ind, &SHARE);
    // damMoveWarning finds the dam again through this pointer and casts it to KVRDam.
    ind->primary = s;
    ind->moveWarning = damMoveWarning;
    // Ties the dam's life to the industry's, so that it is disposed along with it.
    bindDisposal(&ind->disposable, &s->disposable);
    s->flags = KVR_FLAGS_INDUSTRY;
    // Must come before the model is fitted and the tiles are set, as both depend on it. Since the
    // save has no orientation, the map's heights must already be in place when a dam is loaded.
    dam->orientation = damOrientation(x, y);
    kvrStructureFitModel(s, &dam->fittedMesh, models.structures.dam.dam.mesh, dam->orientation);
    KVRMap* map = &scene.map;
    for (int32_t dy = 0; dy < DAM_SIZE; dy++)
        for (int32_t dx = 0; dx < DAM_SIZE; dx++) {
            // The grid is indexed by row first, y and then x. Each of the 36 tiles points back to
            // the same structure.
            map->structureGrid[y + dy][x + dx] = s;
            const bool bare = mountainCorner(dam->orientation, dx, dy);
            kvrMapSetTile(map, x + dx, y + dy, bare ? DAM_CORNER_TILE_WORD : DAM_TILE_WORD, true);
        }
    instanceListAdd(&scene.tickList, &s->disposable, damStep, 10.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.renderList, &s->disposable, damRender, 1.0, INSTANCE_SEQUENCE_AUTO);
}

KVRDam* damNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry, uint32_t turbines) {
    return kvrStructureNewL<KVRDam>(loc, [&](KVRDam* d) { damInit(d, x, y, industry, turbines); });
}

// ---- [SECTION] saves ----

void damWrite(KVRStructure* s, OutputStream* out) {
    const KVRDam* dam = reinterpret_cast<const KVRDam*>(s);
    // The order of these writes is the save format, and damRead has to take the fields in the same
    // order.
    kvrIOWriteU(out, DAM_VERSION);
    kvrIOWriteI(out, s->rect.x);
    kvrIOWriteI(out, s->rect.y);
    // The capacity of 1600000000000 does not fit in 32 bits, so the level goes out as two words,
    // the low one first.
    kvrIOWriteU(out, (uint32_t)dam->stored);
    kvrIOWriteU(out, (uint32_t)(dam->stored >> 32));
    kvrIOWriteU(out, dam->turbines);
}

namespace {

// What each version of the record brought.
enum : uint32_t {
    DAM_WIDE_RESERVOIR = 1,  // the reservoir's high word
};
// Stops the build when DAM_VERSION is raised without a matching entry here, a reminder that
// damRead needs a case for the new version.
static_assert((uint32_t)DAM_VERSION == (uint32_t)DAM_WIDE_RESERVOIR);

}  // namespace

KVRStructure* damRead(InputStream* in, KVRIndustry* ind) {
    const uint32_t version = kvrIOReadU(in);
    // Records newer than this code are refused, since their layout is unknown; older ones are read
    // on.
    if (version > DAM_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    const int32_t x = kvrIOReadI(in), y = kvrIOReadI(in);
    uint64_t stored = kvrIOReadU(in);
    // Version 0 has no high word. Reading one anyway would swallow the turbine count and shift
    // what follows.
    if (version == DAM_WIDE_RESERVOIR) stored |= (uint64_t)kvrIOReadU(in) << 32;
    const uint32_t turbines = kvrIOReadU(in);
    // More than the reservoir holds or a turbine count outside 1..5 would
    // break the pump's room and the installed totals.
    if (stored > DAM_CAPACITY) THROW(EXC_FORMAT, "Bad reservoir %llu", (unsigned long long)stored);
    if (turbines < 1 || turbines > DAM_MAX_TURBINES) THROW(EXC_FORMAT, "Bad turbine count %u", turbines);
    if (!ind) THROW(EXC_FORMAT, "Dam requires an industry");
    // Done before damNewL, because damInit reads corner heights and writes the structure grid at
    // these coordinates.
    kvrStructureBoundsCheck(x, y, DAM_SIZE, DAM_SIZE);
    KVRDam* dam = damNewL(LOC, x, y, ind, turbines);
    dam->stored = stored;
    return &dam->base;
}

// ---- [SECTION] tick ----

void damStep(void* self) {
    KVRDam* dam = static_cast<KVRDam*>(self);
    KVRIndustry* ind = dam->base.industry;
    KVRPower* p = &scene.power;
    // One turbine at most is added per tick, and only when the stock holds the full price of both
    // resources. The new turbine already counts in this tick's limits below.
    if (dam->turbines < DAM_MAX_TURBINES && kvrPlantStockHolds(ind, UPGRADE)) {
        kvrPlantStockTake(ind, UPGRADE);
        dam->turbines++;
        kvrPlantInstalled(0, DAM_TURBINE_WATTS);
        if (dam->turbines == DAM_MAX_TURBINES) kvrPlantShareRelease(ind, &SHARE);
    }
    // Rain goes in first and may lift the level above the capacity for a moment: at a rain level
    // of 100 it adds 800000 watt-ticks.
    uint64_t s = dam->stored + (uint64_t)p->rain.level * DAM_RAIN_WATT_TICKS;
    dam->output = 0;
    // What does not fit becomes supply at once, whether or not there is demand for it, and the
    // level is cut back to the capacity.
    if (s > DAM_CAPACITY) {
        const uint64_t spill = s - DAM_CAPACITY;
        p->supply += spill;
        p->kindSupply[KVR_SOURCE_DAM] += spill;
        dam->output = (int32_t)spill;
        s = DAM_CAPACITY;
    }
    const uint64_t turbineWatts = (uint64_t)dam->turbines * DAM_TURBINE_WATTS;
    // The dam can offer no more than its turbines pass or its reservoir holds. One turbine passes
    // 10000000 watts, but with 4000000 watt-ticks left only 4000000 count as capacity.
    const uint64_t available = s < turbineWatts ? s : turbineWatts;
    p->capacity += available;
    p->kindCapacity[KVR_SOURCE_DAM] += available;
    // Supply already includes the spill here. After a spill the reservoir is full, so a surplus
    // finds no room and nothing is pumped.
    if (p->supply > p->demand) {
        uint64_t pump = p->supply - p->demand;
        const uint64_t pumpWatts = (uint64_t)dam->turbines * DAM_PUMP_WATTS;
        // Pumping keeps three quarters of the power it draws, so the free space can take four
        // thirds of its size. With 10 watt-ticks free the room is 13.
        const uint64_t room = 4 * (DAM_CAPACITY - s) / 3;
        if (pump > pumpWatts) pump = pumpWatts;
        if (pump > room) pump = room;
        // Three quarters, rounded up. A pump of 13 stores 42 / 4 = 10, just the free space from
        // the example above; the rounding down of the room keeps this from passing the capacity.
        s += (3 * pump + 3) / 4;
        // Pumping is booked as demand, so a dam that steps later in the same tick sees only the
        // surplus that is left.
        p->demand += pump;
        p->kindDemand[0] += pump;
        dam->output -= (int32_t)pump;
    } else if (p->supply < p->demand) {
        // Covers the shortfall as far as water and turbines allow. If 25000000 watts are missing,
        // two turbines give 20000000 provided the reservoir holds that much. Unlike pumping,
        // generating has no loss.
        uint64_t out = p->demand - p->supply;
        if (out > s) out = s;
        if (out > turbineWatts) out = turbineWatts;
        p->supply += out;
        p->kindSupply[KVR_SOURCE_DAM] += out;
        s -= out;
        // Added and not assigned, because a spill earlier in this tick may already be counted in
        // the output.
        dam->output += (int32_t)out;
    }
    dam->stored = s;
}

// ---- [SECTION] drawing ----

uint32_t damWaterFrame(uint64_t ticks) { return (uint32_t)(ticks % 270 / 3); }

const Model* damWaterModel(uint64_t ticks) {
    const uint32_t frame = damWaterFrame(ticks);
    // The return below steps from the first frame by pointer, which works only while the 90 models
    // lie next to each other in memory.
    static_assert(offsetof(decltype(models.structures.dam), water_0089) -
                          offsetof(decltype(models.structures.dam), water_0000) ==
                      89 * sizeof(Model),
                  "the water frames are one run of models");
    return &models.structures.dam.water_0000 + frame;
}

void damRender(void* self) {
    const KVRDam* dam = static_cast<const KVRDam*>(self);
    const KVRStructure* s = &dam->base;
    if (!kvrRectIsVisible(s->rect, s->z, 2.75f)) return;
    glColor4f(1, 1, 1, 1);
    glPushMatrix();
    // Moves the origin to the middle of the 6 x 6 footprint, so that the rotation turns the model
    // in place. A height step is a quarter of a unit.
    glTranslatef(s->rect.x + 3.0f, s->rect.y + 3.0f, s->z * 0.25f);
    // The unturned model has its water toward high x. Turning about the negative z axis takes that
    // side to low y for orientation 1, low x for 2 and high y for 3, as damOrientation numbers
    // them.
    glRotatef((float)(dam->orientation * 90), 0, 0, -1);
    if (models.structures.dam.dam.mesh) kvrModelDrawFitted(&models.structures.dam.dam, &dam->fittedMesh);
    const Model* water = damWaterModel(scene.cycle.ticks);
    if (water->mesh) {
        glDisable(GL_LIGHTING);
        glEnable(GL_TEXTURE_2D);
        texBind(&tex.envi);
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        // The surface rises with the stored energy: -0.8 when empty, -0.4 when half full and 0
        // when full. This shift comes after the dam is drawn and so moves the water alone.
        glTranslatef(0, 0, (float)((double)dam->stored * 0.8 / (double)DAM_CAPACITY - 0.8));
        // The frame's first list alone, without its material: the
        // environment map on its ripples is the whole look of the water.
        modelVBOBegin(water);
        modelVBODraw(water, 0);
        modelVBOEnd(water);
        // Texture generation is switched off again, as it would otherwise replace the texture
        // coordinates of whatever is drawn next.
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_LIGHTING);
    }
    glPopMatrix();
}

namespace {

void damCardPaint(const Card*, Component* picture, const float* tilt) {
    // Leaves before cardModelBegin, so that no begin is left without its cardModelEnd.
    if (!models.structures.dam.dam.mesh) return;
    cardModelBegin(picture->w, picture->h, 6.0f, 2.0f, tilt);
    glColor4f(1, 1, 1, 1);
    glRotatef(90, 0, 0, 1);
    modelVBODrawAll(&models.structures.dam.dam);
    glTranslatef(0, 0, -0.025f);
    cardGroundRender(0xFF241608, 6.0f);
    cardModelEnd();
}

}  // namespace

// ---- [SECTION] placement preview ----

void damPreviewMask(const KVRMap* map, uint8_t* mask) {
    // Signed copies, so that the sums and differences with 6 below are worked out in signed
    // arithmetic.
    const int32_t w = (int32_t)map->width, h = (int32_t)map->height;
    const int32_t lo = map->seaLevel - 1, hi = map->seaLevel + 5;
    // The caller provides width x height bytes, one per tile in rows; they need not be cleared
    // beforehand.
    memset(mask, 0, (size_t)w * (size_t)h);
    auto mark = [&](int32_t x0, int32_t y0, int32_t cols, int32_t rows) {
        for (int32_t y = y0; y < y0 + rows; y++)
            for (int32_t x = x0; x < x0 + cols; x++) mask[(size_t)y * (size_t)w + (size_t)x] = 1;
    };
    // The test of three() again, but on the heights of the map passed in. Corners run from 0 to w
    // and 0 to h, one more than there are tiles.
    auto run = [&](int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t v) {
        for (int32_t i = 0; i < 3; i++)
            if (map->heights[y + i * dy][x + i * dx] != v) return false;
        return true;
    };
    // Water on one side of a corner column, the mountain six corners away.
    for (int32_t i = 0; i <= w; i++)
        for (int32_t k = 0; k + 2 <= h; k++) {
            // Corner k is the footprint's y + 2, so the marked rows k and k + 1 are its middle
            // two.
            if (!run(i, k, 0, 1, lo)) continue;
            // Mountain at lower x, which is orientation 0. With the water at corner column 10, the
            // mountain must be at column 4, and tiles 4 to 9 are marked.
            if (i >= 6 && run(i - 6, k, 0, 1, hi)) mark(i - 6, k, 6, 2);
            // Mountain at higher x, orientation 2. One strip of water can have a mountain on both
            // sides, so both cases are tried.
            if (i + 6 <= w && run(i + 6, k, 0, 1, hi)) mark(i, k, 6, 2);
        }
    // The same search with the axes swapped: the first case below is orientation 3, water at high
    // y, and the second is orientation 1.
    for (int32_t j = 0; j <= h; j++)
        for (int32_t p = 0; p + 2 <= w; p++) {
            if (!run(p, j, 1, 0, lo)) continue;
            if (j >= 6 && run(p, j - 6, 1, 0, hi)) mark(p, j - 6, 2, 6);
            if (j + 6 <= h && run(p, j + 6, 1, 0, hi)) mark(p, j, 2, 6);
        }
}

namespace {

// What a preview keeps: its display list, bound to the tool it hangs on.
struct DamPreview {
    // Has to stay the first member, since damPreviewDestroy casts the Disposable back to a
    // DamPreview.
    Disposable disposable;
    GLuint list;
};

void damPreviewDestroy(Disposable* d) {
    DamPreview* p = reinterpret_cast<DamPreview*>(d);
    // The list is still 0 if setting up failed before glGenLists, and then there is nothing to
    // delete.
    if (p->list) glDeleteLists(p->list, 1);
    p->list = 0;
}

void damPreviewRender(void* self) {
    const DamPreview* p = static_cast<const DamPreview*>(self);
    // Without the depth test the dots are not hidden by the terrain, whose surface they lie
    // exactly on.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    texBind(&tex.tileDots);
    glColor4f(1, 1, 1, 1);
    glCallList(p->list);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
}

void compile(const KVRMap* map, const uint8_t* mask) {
    glBegin(GL_TRIANGLES);
    for (uint32_t y = 0; y < map->height; y++)
        for (uint32_t x = 0; x < map->width; x++) {
            if (!mask[(size_t)y * map->width + x]) continue;
            // A tile needs the corners one past it in x and y, so the last tile reads row height
            // and column width of the corner grid.
            const uint8_t h00 = map->heights[y][x], h10 = map->heights[y][x + 1];
            const uint8_t h01 = map->heights[y + 1][x], h11 = map->heights[y + 1][x + 1];
            auto v = [&](uint32_t dx, uint32_t dy, uint8_t hh) {
                glTexCoord2f((float)dx, (float)dy);
                glVertex3f((float)(x + dx), (float)(y + dy), hh * 0.25f);
            };
            // Split along the terrain's own diagonal.
            if (kvrSlopeDiagonal(kvrSlopeShape(h00, h10, h01, h11)) == 0) {
                v(0, 0, h00), v(1, 0, h10), v(1, 1, h11);
                v(0, 0, h00), v(1, 1, h11), v(0, 1, h01);
            } else {
                v(0, 0, h00), v(1, 0, h10), v(0, 1, h01);
                v(1, 0, h10), v(1, 1, h11), v(0, 1, h01);
            }
        }
    glEnd();
}

}  // namespace

void damGenPreview(Disposable* tool) {
    // With no tool to own the preview, or no map loaded, nothing is made.
    if (!tool || !scene.map.heights) return;
    const KVRMap* map = &scene.map;
    // Needed only until the list is compiled. The list keeps the heights of that moment, so later
    // changes to the terrain do not show in it.
    std::vector<uint8_t> mask((size_t)map->width * map->height);
    damPreviewMask(map, mask.data());
    DamPreview* p = zefNewL<DamPreview>(LOC, [](DamPreview* b) {
        disposableInitL(LOC, &b->disposable, damPreviewDestroy);
        b->disposable.name = "damPreview";
    });
    // The preview is bound to the tool before its list is made and joins the render list last,
    // once there is something to draw. If a step throws, disposing the preview also deletes the
    // list if it already exists.
    TRY {
        FINALLY(EXC_ANY, disposeV, &p->disposable);
        bindDisposal(tool, &p->disposable);
        p->list = glGenLists(1);
        glNewList(p->list, GL_COMPILE);
        compile(map, mask.data());
        glEndList();
        instanceListAdd(&scene.renderList, &p->disposable, damPreviewRender, 1000.0, INSTANCE_SEQUENCE_AUTO);
    } END_TRY
}

void damCardActivate(void* instance, Component* source) {
    // Must run first: it sets up the tool that the preview is then attached to.
    structureBuildCardActivate(instance, source);
    damGenPreview(scene.tool);
}

// ---- [SECTION] window ----

namespace {

// Each text function that formats into this buffer overwrites the previous result, so a returned
// text must be used or copied before the next call.
char text[16];  // the window's one shared text buffer

// The cast relies on base being the first member of KVRDam.
const KVRDam* asDam(const KVRStructure* s) { return reinterpret_cast<const KVRDam*>(s); }
const char* upgrade(const KVRStructure* s) { return damUpgradeText(asDam(s)); }
const char* status(const KVRStructure* s) { return damStatusText(asDam(s)); }
const char* outputT(const KVRStructure* s) { return damOutputText(asDam(s)); }
const char* pump(const KVRStructure* s) { return damPumpText(asDam(s)); }
const char* maxOutput(const KVRStructure* s) { return damMaxOutputText(asDam(s)); }
const char* storedT(const KVRStructure* s) { return damStoredText(asDam(s)); }

void damWindowFill(Window* w, KVRStructure* s) {
    // The upgrade line heads the industry's own rows, where Metal and Cement show.
    Label* up = kvrPlantGetterLabelNewL(upgrade, s, 0, "Upgrade");
    up->background = solidBackground(guiRoot.style->colors[GUI_STYLE_LABEL_BG]);
    // Inserted at a fixed row of the industry window, so this index has to follow any change to
    // the rows above it.
    barInsert(&w->frame, KVR_INDUSTRY_WINDOW_ROWS_AT, &up->component, 0);
    LinearGrid* grid = kvrPlantGridAdd(w);
    const Sprite* power = &spr.icons.electricity[0];
    linearGridAdd(grid, &kvrPlantTextLabelNewL("Installed turbines")->component);
    // The "/5" is plain text and must be changed by hand along with DAM_MAX_TURBINES.
    linearGridAdd(grid, &kvrPlantCountLabelNewL(&reinterpret_cast<KVRDam*>(s)->turbines, "/5", "Installed")->component);
    linearGridAdd(grid, &kvrPlantTextLabelNewL("Max pump power")->component);
    linearGridAdd(grid, &kvrPlantGetterLabelNewL(pump, s, 1, "MaxPumpPower", power)->component);
    linearGridAdd(grid, &kvrPlantTextLabelNewL("Maximum output")->component);
    linearGridAdd(grid, &kvrPlantGetterLabelNewL(maxOutput, s, 1, "MaximumOutput", power)->component);
    linearGridAdd(grid, &kvrPlantGetterLabelNewL(status, s, 0, "Status")->component);
    linearGridAdd(grid, &kvrPlantGetterLabelNewL(outputT, s, 1, "Output", power)->component);
    linearGridAdd(grid, &kvrPlantTextLabelNewL("Stored in reservoir")->component);
    linearGridAdd(grid, &kvrPlantGetterLabelNewL(storedT, s, 1, "Stored", &spr.icons.water[0])->component);
}

void damSelect(KVRStructure* s, uintptr_t, uintptr_t) { kvrPlantWindowOpen(s, &kvrPowerStyle, damWindowFill); }

// "%.*f%sh" of watt-ticks as watt-hours.
int energyText(char* out, size_t size, uint64_t wattTicks) {
    // The unit is chosen from the converted value, and the number of decimals, the divisor and the
    // name all come from that same value so that they match.
    const uint64_t wh = kvrEnergyFromTicks(wattTicks);
    return snprintf(out, size, "%.*f%sh", kvrPowerUnitDecimals(wh), (double)wh / kvrPowerUnitDivisor(wh),
                    kvrPowerUnitName(wh));
}

}  // namespace

const char* damUpgradeText(const KVRDam* dam) {
    return dam->turbines < DAM_MAX_TURBINES ? "Deliver all resources to upgrade:" : "Fully upgraded";
}

const char* damStatusText(const KVRDam* dam) {
    return dam->output > 0 ? "Generating power" : dam->output < 0 ? "Storing excess power" : "Inactive";
}

const char* damOutputText(const KVRDam* dam) { return kvrPlantPowerText(text, sizeof text, dam->output, ""); }

const char* damPumpText(const KVRDam* dam) {
    // Negative because pumping draws power. The count is widened to a signed type before the
    // minus, as negating the unsigned field would wrap to a huge number.
    return kvrPlantPowerText(text, sizeof text, -(int64_t)dam->turbines * DAM_PUMP_WATTS, "");
}

const char* damMaxOutputText(const KVRDam* dam) {
    return kvrPlantPowerText(text, sizeof text, (int64_t)dam->turbines * DAM_TURBINE_WATTS, "");
}

const char* damStoredText(const KVRDam* dam) {
    const int n = energyText(text, sizeof text, dam->stored);
    if (n > 0 && (size_t)n < sizeof text) {
        // The slash takes the place of the first number's terminator, and the capacity is written
        // right after it, giving "stored/capacity" in one string.
        text[n] = '/';
        energyText(text + n + 1, sizeof text - (size_t)n - 1, DAM_CAPACITY);
    }
    return text;
}

const char* damMoveWarning(KVRIndustry* ind) {
    const KVRDam* dam = reinterpret_cast<const KVRDam*>(ind->primary);
    // A dam starts with one turbine, so there is progress to lose only from the second on. Null
    // means there is nothing to warn about, also when the industry has no primary structure.
    return dam && dam->turbines >= 2 ? "Your progress upgrading the dam will be lost." : nullptr;
}
