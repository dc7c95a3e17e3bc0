/*
 * Runs a farm that grows from 1 to 49 panels on its own industry and generates in proportion to
 * the sun's level. Creation registers the installed output, the stock share and the tile layout;
 * each step then spends delivered goods on panels, updates those three and reports generation.
 * Disposal takes the installed output back. The panel count is the one saved value, and sfPanelAt
 * derives from it which tiles carry a panel, for both the tile words and the drawing.
 */
#include "structures/SolarFarm.h"

#include <stdio.h>
#include <string.h>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "KVRIO.h"
#include "NameGen.h"
#include "Scene.h"
#include "cards/CardViews.h"
#include "gui/Window.h"
#include "structures/Factory.h"
#include "structures/Industry.h"
#include "structures/PlantShared.h"
#include "tiles/TileLayers.h"

extern "C" const ZefVariable ZEF_DECL_solarFarmCard;

// ---- [SECTION] farm tiles ----

uint32_t kvrFarmEdgeBits(int32_t dx, int32_t dy, int32_t size) {
    uint32_t bits = 0;
    if (dx == 0) bits |= KVR_EDGE_LOW_X;
    if (dy == 0) bits |= KVR_EDGE_LOW_Y;
    if (dx == size - 1) bits |= KVR_EDGE_HIGH_X;
    if (dy == size - 1) bits |= KVR_EDGE_HIGH_Y;
    return bits;
}

// The edge numbers count eighths of a turn: 0 is high x, 2 low y, 4 low x and 6 high y. A corner
// tile has two bits set and gets both edges.
void kvrFarmTileEdges(KVRTileLayers* layers, const KVRTileInfo* tile, KVRTileWord word) {
    if (word & KVR_EDGE_LOW_X) kvrTileLayersPutEdge(layers, tile, 4);
    if (word & KVR_EDGE_HIGH_X) kvrTileLayersPutEdge(layers, tile, 0);
    if (word & KVR_EDGE_LOW_Y) kvrTileLayersPutEdge(layers, tile, 2);
    if (word & KVR_EDGE_HIGH_Y) kvrTileLayersPutEdge(layers, tile, 6);
}

namespace {

// Panel costs per panel in thousandths: 6 Metal, 9 Glass, 3 Semiconductors.
constexpr uint32_t METAL = 1, GLASS = 3, SEMICONDUCTORS = 10;
const int32_t PANEL_COST[KVR_RESOURCE_COUNT] = {0, 6000, 0, 9000, 0, 0, 0, 0, 0, 0, 3000};
// While it can grow the industry holds two panels' worth.
const KVRPlantShare SHARE = {{0, 12000, 0, 18000, 0, 0, 0, 0, 0, 0, 6000}, RES_METAL | RES_GLASS | RES_SEMICONDUCTORS};
// Ties the positions used in the two tables above to the resource mask bits; a renumbered resource
// stops the build here instead of charging the wrong goods.
static_assert(RES_METAL == 1u << METAL && RES_GLASS == 1u << GLASS && RES_SEMICONDUCTORS == 1u << SEMICONDUCTORS);

// Fits the constructor to the signature kvrFactoryBuild takes; a newly built farm starts with one
// panel.
KVRStructure* sfNew1(Location loc, int32_t x, int32_t y, KVRIndustry* ind) {
    return &solarFarmNewL(loc, x, y, ind, 1)->base;
}
KVRStructure* sfBuild(int32_t x, int32_t y) { return kvrFactoryBuild(x, y, sfNew1); }
void sfSelect(KVRStructure* s, uintptr_t, uintptr_t);
void sfCardPaint(const Card* card, Component* picture, const float* tilt);
void sfTileLayers(KVRTileLayers* layers, const KVRTileInfo* tile, const KVRTileInfo*, uint32_t, KVRTileWord word) {
    kvrFarmTileEdges(layers, tile, word);
}

const KVRStructureKind KIND = {
    .width = SOLAR_SIZE,
    .height = SOLAR_SIZE,
    .placement = SBT_IRREGULAR,
    .icon = &spr.icons.electricity[0],
    .build = sfBuild,
    .read = solarFarmRead,
    .hint = "Deliver 6 Metal, 9 Glass, and 3 Semiconductors to expand.",
};

const char* const WORDS[] = {"Solar Farm", "Solar Panels", "Solar Power", "Solar Park", "Solar Power Plant"};

// Widened before multiplying, so the products with a panel count are 64-bit as well.
uint64_t sunMin() { return (uint64_t)scene.power.sun.min * SOLAR_PANEL_WATTS; }
uint64_t sunMax() { return (uint64_t)scene.power.sun.max * SOLAR_PANEL_WATTS; }

void sfDisposed(Listener*, void* source, int) {
    const KVRSolarFarm* f = static_cast<const KVRSolarFarm*>(source);
    // Takes back what solarFarmInit and each growth in sfStep added. The totals cancel only while
    // scene.power.sun.min and max keep their values during the farm's life.
    kvrPlantInstalled(-(int64_t)(f->panels * sunMin()), -(int64_t)(f->panels * sunMax()));
}

}  // namespace

const Card solarFarmCard = {
    .declaration = &ZEF_DECL_solarFarmCard.head,
    .title = "Solar Farm",
    .description = "Generates power from sunlight. Deliver Metal, Glass, and Semiconductors to expand.",
    .type = CT_POWER_BUILD,
    .flags = CARD_STRUCTURE,
    .code = 1,
    .cost = 15,
    .paint = sfCardPaint,
    .activate = structureBuildCardActivate,
    .parameter = &KIND,
    .extraInfo = structureBuildRestrictionWindowNew,
};

// ---- [SECTION] layout ----

bool sfPanelAt(uint32_t panels, int32_t col, int32_t row) {
    // Columns of seven, rounded up and centred in the eight: 10 panels need c = 2 columns starting
    // at d = 3. At 49, c = 7 and d = 0, so column 7 and row 7 stay empty.
    const int32_t c = (int32_t)((panels + 6) / 7);
    const int32_t d = (8 - c) / 2;
    if (col < d || col >= d + c || row < 0 || row > 6) return false;
    // The unfilled column is the left one for an odd c and the right one for an even c. New
    // columns thus appear on alternate sides and the full ones never move as the farm grows.
    const int32_t partial = c % 2 ? d : d + c - 1;
    const int32_t b = (int32_t)(panels % 7);
    if (col != partial || b == 0) return true;
    // Centres the b panels in the column: 10 panels leave b = 3, so first = 2 and rows 2 to 4 are
    // filled. A single panel lands on tile (3, 3).
    const int32_t first = (8 - b) / 2;
    return row >= first && row < first + b;
}

void sfLayoutTiles(KVRSolarFarm* f) {
    KVRStructure* s = &f->base;
    KVRMap* map = &scene.map;
    for (int32_t dx = 0; dx < SOLAR_SIZE; dx++)
        for (int32_t dy = 0; dy < SOLAR_SIZE; dy++) {
            const int32_t x = s->rect.x + dx, y = s->rect.y + dy;
            map->structureGrid[y][x] = s;
            // The whole word is rebuilt each time, so one function serves both the first layout
            // and every later growth.
            const uint32_t word = SOLAR_TILE_WORD | kvrFarmEdgeBits(dx, dy, SOLAR_SIZE) |
                                  (sfPanelAt(f->panels, dx, dy) ? (uint32_t)SOLAR_PANEL_BIT : 0u);
            kvrMapSetTile(map, x, y, word, true);
        }
}

// ---- [SECTION] life cycle ----

void solarFarmInit(KVRSolarFarm* f, int32_t x, int32_t y, KVRIndustry* ind, uint32_t panels) {
    memset(f, 0, sizeof *f);
    if (!ind) THROW(EXC_ARGUMENT, "Solar Farm requires an industry");
    KVRStructure* s = &f->base;
    // The height comes from tile (3, 3), where the first panel stands.
    kvrStructureInit(s, KVRRect{x, y, SOLAR_SIZE, SOLAR_SIZE}, kvrStructureTileTop(x + 3, y + 3),
                     kvrStructureReaderDecl("solarFarmRead"), solarFarmWrite);
    f->panels = panels;
    kvrPlantInstalled((int64_t)(panels * sunMin()), (int64_t)(panels * sunMax()));
    // Added right after the installed output is counted: sfDisposed subtracts it, so disposal
    // before that point must not run it.
    listenerAdd(&s->disposable.listeners, nullptr, sfDisposed, nullptr, nullptr, 0, 0);
    kvrStructureNameGenN(s, &nameGenBritish, 5, WORDS);
    kvrIndustryCardAttach(ind, &solarFarmCard, true);
    ind->moveWarning = sfMoveWarning;
    s->select = sfSelect;
    s->tileLayers = sfTileLayers;
    s->industry = ind;
    ind->primary = s;
    bindDisposal(&ind->disposable, &s->disposable);
    s->flags = KVR_FLAGS_INDUSTRY;
    // A farm read back fully grown takes no share, just as sfStep releases it on reaching the
    // maximum.
    if (panels < SOLAR_MAX_PANELS) kvrPlantShareAdd(ind, &SHARE);
    sfLayoutTiles(f);
    // At 9.0 the solar output is counted before the Steam Power Plant ticks at 12.0 and fills the
    // remaining gap.
    instanceListAdd(&scene.tickList, &s->disposable, sfStep, 9.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.renderList, &s->disposable, sfRender, -25.0, INSTANCE_SEQUENCE_AUTO);
}

KVRSolarFarm* solarFarmNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry, uint32_t panels) {
    return kvrStructureNewL<KVRSolarFarm>(loc, [&](KVRSolarFarm* f) { solarFarmInit(f, x, y, industry, panels); });
}

// ---- [SECTION] saves ----

void solarFarmWrite(KVRStructure* s, OutputStream* out) {
    kvrIOWriteU(out, SOLAR_VERSION);
    kvrIOWriteI(out, s->rect.x);
    kvrIOWriteI(out, s->rect.y);
    kvrIOWriteU(out, reinterpret_cast<const KVRSolarFarm*>(s)->panels);
}

KVRStructure* solarFarmRead(InputStream* in, KVRIndustry* ind) {
    const uint32_t version = kvrIOReadU(in);
    if (version != SOLAR_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    const int32_t x = kvrIOReadI(in), y = kvrIOReadI(in);
    const uint32_t panels = kvrIOReadU(in);
    // A count outside 1..49 has no layout and would never stop accepting.
    if (panels < 1 || panels > SOLAR_MAX_PANELS) THROW(EXC_FORMAT, "Bad panel count %u", panels);
    if (!ind) THROW(EXC_FORMAT, "Solar Farm requires an industry");
    // Needed before creation, because sfLayoutTiles writes all 64 grid cells without checking
    // them.
    kvrStructureBoundsCheck(x, y, SOLAR_SIZE, SOLAR_SIZE);
    return &solarFarmNewL(LOC, x, y, ind, panels)->base;
}

// ---- [SECTION] tick ----

void sfStep(void* self) {
    KVRSolarFarm* f = static_cast<KVRSolarFarm*>(self);
    KVRIndustry* ind = f->base.industry;
    bool grown = false;
    // Several panels can be added in one tick: 12000 Metal, 18000 Glass and 6000 Semiconductors
    // pay for two. Goods beyond the last affordable panel stay in stock.
    while (f->panels < SOLAR_MAX_PANELS && kvrPlantStockHolds(ind, PANEL_COST)) {
        kvrPlantStockTake(ind, PANEL_COST);
        f->panels++;
        kvrPlantInstalled((int64_t)sunMin(), (int64_t)sunMax());
        // Reached once at most, since the loop stops at the maximum; it gives back the share taken
        // in solarFarmInit.
        if (f->panels == SOLAR_MAX_PANELS) kvrPlantShareRelease(ind, &SHARE);
        grown = true;
    }
    if (grown) sfLayoutTiles(f);
    // Panels added in this same tick already count.
    kvrPlantGenerate(KVR_SOURCE_SOLAR, (uint64_t)f->panels * scene.power.sun.level * SOLAR_PANEL_WATTS);
}

// ---- [SECTION] drawing ----

void sfRender(void* self) {
    const KVRSolarFarm* f = static_cast<const KVRSolarFarm*>(self);
    const KVRStructure* s = &f->base;
    const Model* model = &models.structures.solarFarm;
    if (!model->mesh || !kvrRectIsVisible(s->rect, s->z, 1.0f)) return;
    glColor4f(1, 1, 1, 1);
    for (int32_t col = SOLAR_SIZE - 1; col >= 0; col--)
        for (int32_t row = SOLAR_SIZE - 1; row >= 0; row--) {
            if (!sfPanelAt(f->panels, col, row)) continue;
            const int32_t x = s->rect.x + col, y = s->rect.y + row;
            glPushMatrix();
            // Each panel stands on the top of its own tile, so the farm follows uneven ground;
            // heights are in quarter units.
            glTranslatef(x + 0.5f, y + 0.5f, kvrStructureTileTop(x, y) * 0.25f);
            modelVBODrawAll(model);
            glPopMatrix();
        }
}

namespace {

void sfCardPaint(const Card*, Component* picture, const float* tilt) {
    const Model* model = &models.structures.solarFarm;
    if (!model->mesh) return;
    cardModelBegin(picture->w, picture->h, 1.0f, 0.5f, tilt);
    glColor4f(1, 1, 1, 1);
    glTranslatef(0, 0, 0.25f);
    modelVBODrawAll(model);
    // Undoes the lift of 0.25 so that the ground is drawn below the panel.
    glTranslatef(0, 0, -0.25f);
    cardGroundRender(0xFF455941, 1.0f);
    cardModelEnd();
}

// ---- [SECTION] window ----

char text[12];  // the window's one shared text buffer

const KVRSolarFarm* asFarm(const KVRStructure* s) { return reinterpret_cast<const KVRSolarFarm*>(s); }
const char* description(const KVRStructure* s, const char* own) { return sfDescriptionText(asFarm(s), own); }
const char* status(const KVRStructure*) { return sfStatusText(); }
const char* outputT(const KVRStructure* s) { return sfOutputText(asFarm(s)); }
const char* minT(const KVRStructure* s) { return sfMinOutputText(asFarm(s)); }
const char* maxT(const KVRStructure* s) { return sfMaxOutputText(asFarm(s)); }

void sfSelect(KVRStructure* s, uintptr_t, uintptr_t) {
    kvrPlantWindowOpen(s, &kvrPowerStyle, [](Window* w, KVRStructure* f) {
        // The window gets a pointer to the live panel count. The "/49" is plain text and has to
        // follow SOLAR_MAX_PANELS.
        static const KVRPlantFarmRows ROWS = {"Installed panels", "/49", description, minT, maxT, status, outputT};
        kvrPlantFarmWindowFill(w, f, &ROWS, &reinterpret_cast<KVRSolarFarm*>(f)->panels);
    });
}

}  // namespace

const char* sfDescriptionText(const KVRSolarFarm* f, const char* own) {
    return f->panels > SOLAR_MAX_PANELS - 1 ? "Fully expanded" : own;
}

// Depends on the sun alone, so all farms show the same status.
const char* sfStatusText(void) { return scene.power.sun.level ? "Generating power" : "Inactive"; }

const char* sfOutputText(const KVRSolarFarm* f) {
    // The same product that sfStep generates, widened first to avoid 32-bit overflow.
    return kvrPlantPowerText(text, sizeof text, (int64_t)f->panels * scene.power.sun.level * SOLAR_PANEL_WATTS, " ");
}

const char* sfMinOutputText(const KVRSolarFarm* f) {
    return kvrPlantPowerText(text, sizeof text, (int64_t)(f->panels * sunMin()), " ");
}

const char* sfMaxOutputText(const KVRSolarFarm* f) {
    return kvrPlantPowerText(text, sizeof text, (int64_t)(f->panels * sunMax()), " ");
}

const char* sfMoveWarning(KVRIndustry* ind) {
    const KVRSolarFarm* f = reinterpret_cast<const KVRSolarFarm*>(ind->primary);
    // One panel is what a new farm starts with, so there is progress to lose only from the second
    // on. An industry without a primary structure gives no warning.
    return f && f->panels >= 2 ? "Your progress expanding the solar farm will be lost." : nullptr;
}
