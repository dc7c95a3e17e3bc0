/*
 * Runs a power plant that must stand on a geothermal deposit and yields more when its industry has
 * Food. Building and loading both go through geothermalNewL to geothermalInit, which registers the
 * plant's capacity, claims its tiles and joins the tick and render lists. From then on geoStep
 * sets the output each tick, reports it as generated power and now and then emits a puff of steam.
 * The output field is the shared state: the step writes it, the save keeps it and the window shows
 * it live.
 */
#include "structures/Geothermal.h"

#include <stdio.h>
#include <string.h>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "KVRIO.h"
#include "MapGen.h"
#include "NameGen.h"
#include "Particles.h"
#include "Scene.h"
#include "cards/CardViews.h"
#include "math/Math.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/Window.h"
#include "structures/Factory.h"
#include "structures/Industry.h"
#include "structures/PlantShared.h"
#include "tool/StructureBuild.h"

extern "C" const ZefVariable ZEF_DECL_geothermalCard;

namespace {

// Adapts geothermalNewL, which returns the derived type, to the KVRStructure pointer that
// kvrFactoryBuild's constructor argument returns.
KVRStructure* geoNew(Location loc, int32_t x, int32_t y, KVRIndustry* ind) {
    return &geothermalNewL(loc, x, y, ind)->base;
}
KVRStructure* geoBuild(int32_t x, int32_t y) { return kvrFactoryBuild(x, y, geoNew); }
void geoSelect(KVRStructure* s, uintptr_t, uintptr_t);
void geoCardPaint(const Card* card, Component* picture, const float* tilt);

const KVRStructureKind KIND = {
    .width = GEO_SIZE,
    .height = GEO_SIZE,
    .placement = SBT_NORMAL,
    .icon = &spr.icons.electricity[0],
    .requirement = "Must be placed on a Geothermal deposit.",
    .terrainCheck = structureBuildDepositTest,  // a geothermal deposit under the footprint
    .depositType = DEPOSIT_TYPE_GEOTHERMAL,
    .build = geoBuild,
    .read = geothermalRead,
    .hint = "Deliver food for 10x power generation.",
};

const char* const WORDS[] = {"Geothermal Plant", "Geothermal Power", "Geothermal", "Geothermal Energy",
                             "Power Station"};

// Takes back exactly what geothermalInit added, so the two calls must change together. The casts
// come before the minus signs so that unsigned constants could not wrap.
void geoDisposed(Listener*, void*, int) { kvrPlantInstalled(-(int64_t)GEO_WATTS, -(int64_t)GEO_FED_WATTS); }

}  // namespace

const Card geothermalCard = {
    .declaration = &ZEF_DECL_geothermalCard.head,
    .title = "Geothermal Plant",
    .description = "Generates power. Must be placed on a Geothermal deposit.",
    .type = CT_POWER_BUILD,
    .flags = CARD_STRUCTURE,
    .code = 1,
    .cost = 15,
    .paint = geoCardPaint,
    .activate = structureBuildCardActivate,
    .parameter = &KIND,
    .extraInfo = structureBuildRestrictionWindowNew,
};

// ---- [SECTION] life cycle ----

void geothermalInit(KVRGeothermal* g, int32_t x, int32_t y, KVRIndustry* ind) {
    memset(g, 0, sizeof *g);
    // Thrown before anything is registered, so a failure here leaves no capacity, tiles or list
    // entries to undo.
    if (!ind) THROW(EXC_ARGUMENT, "Geothermal Plant requires an industry");
    KVRStructure* s = &g->base;
    // The reader is named by a string, so renaming geothermalRead means changing it here too.
    kvrStructureInit(s, KVRRect{x, y, GEO_SIZE, GEO_SIZE}, kvrStructureTileTop(x, y),
                     kvrStructureReaderDecl("geothermalRead"), geothermalWrite);
    kvrPlantInstalled(GEO_WATTS, GEO_FED_WATTS);
    // Added straight after the capacity is counted, so that a disposal at any later point, even
    // during the rest of this set-up, is matched by a subtraction.
    listenerAdd(&s->disposable.listeners, nullptr, geoDisposed, nullptr, nullptr, 0, 0);
    kvrStructureNameGenN(s, &nameGenBritish, 5, WORDS);
    kvrIndustryCardAttach(ind, &geothermalCard, true);
    s->select = geoSelect;
    s->industry = ind;
    // Both lines add to what the industry already has instead of replacing it. Slot 7 is Food, the
    // plant's only input.
    ind->accept |= RES_FOOD;
    ind->capacity.amount[7] += 16000;
    ind->primary = s;
    bindDisposal(&ind->disposable, &s->disposable);
    s->flags = KVR_FLAGS_INDUSTRY;
    KVRMap* map = &scene.map;
    // Nothing here checks the coordinates, so the whole footprint must already lie on the map;
    // geothermalRead checks that before it constructs. Columns 0 and 1 get the western tile word
    // and the rest the eastern one.
    for (int32_t dy = 0; dy < GEO_SIZE; dy++)
        for (int32_t dx = 0; dx < GEO_SIZE; dx++) {
            map->structureGrid[y + dy][x + dx] = s;
            kvrMapSetTile(map, x + dx, y + dy, dx < 2 ? GEO_TILE_WORD_WEST : GEO_TILE_WORD_EAST, true);
        }
    instanceListAdd(&scene.tickList, &s->disposable, geoStep, 9.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.renderList, &s->disposable, geoRender, -15.0, INSTANCE_SEQUENCE_AUTO);
}

KVRGeothermal* geothermalNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry) {
    return kvrStructureNewL<KVRGeothermal>(loc, [&](KVRGeothermal* g) { geothermalInit(g, x, y, industry); });
}

// ---- [SECTION] saves ----

void geothermalWrite(KVRStructure* s, OutputStream* out) {
    // geothermalRead takes these four values in the same order; a change of layout needs a new
    // version number and a branch there.
    kvrIOWriteU(out, GEO_VERSION);
    kvrIOWriteI(out, s->rect.x);
    kvrIOWriteI(out, s->rect.y);
    kvrIOWriteU(out, reinterpret_cast<const KVRGeothermal*>(s)->output);
}

KVRStructure* geothermalRead(InputStream* in, KVRIndustry* ind) {
    const uint32_t version = kvrIOReadU(in);
    // Only newer versions are refused; any lower number is read with this same layout.
    if (version > GEO_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    const int32_t x = kvrIOReadI(in), y = kvrIOReadI(in);
    const uint32_t output = kvrIOReadU(in);
    if (!ind) THROW(EXC_FORMAT, "Geothermal Plant requires an industry");
    kvrStructureBoundsCheck(x, y, GEO_SIZE, GEO_SIZE);
    KVRGeothermal* g = geothermalNewL(LOC, x, y, ind);
    // Has to follow construction, because geothermalInit zeroes the record. It gives the window
    // the saved figure until the next geoStep works it out afresh.
    g->output = output;
    return &g->base;
}

// ---- [SECTION] tick ----

bool geoSteamDue(const KVRGeothermal* g, uint64_t ticks) {
    // Steam is due at most every 8th tick, and then only if someone can see it: with the
    // industry's window open, or with the plant in view at a zoom below 24.
    if (ticks % 8) return false;
    const KVRStructure* s = &g->base;
    if (s->industry && s->industry->window) return true;
    const KVRView* view = &scene.camera.view;
    return f64PropRead(&view->zoom) < 24.0 && kvrRectIsVisibleInView(view, s->rect, s->z, 1.0f);
}

void geoStep(void* self) {
    KVRGeothermal* g = static_cast<KVRGeothermal*>(self);
    const KVRStructure* s = &g->base;
    const bool fed = kvrIndustryFood(s->industry);
    g->output = fed ? GEO_FED_WATTS : GEO_WATTS;
    // Comes before the steam test's early return, so power is generated whether or not the plant
    // is on screen.
    kvrPlantGenerate(KVR_SOURCE_GEOTHERMAL, g->output);
    const uint64_t ticks = scene.cycle.ticks;
    if (!geoSteamDue(g, ticks)) return;
    static const float VENTS[6] = {1.63818f, -1.44182f, 1.54f, -1.54f, 1.44182f, -1.63818f};
    // The remainder is taken first and then divided, giving 0 to 5. Tick 64 leaves 16, so index 2
    // and offset 1.54. Each vent's turn comes round every 48 ticks.
    const float offset = VENTS[ticks % 48 / 8];
    const V3 at{s->rect.x + 2 - 0.928493f, s->rect.y + 2 + offset, s->z * 0.25f + 0.66f};
    // Cosmetic: the process-wide source, not the game's generator.
    KVRParticle* p = kvrParticleNewL(LOC, at, &spr.particles.smoke[ruxeRand() % 4]);
    p->fadeInTicks = 60;
    p->alphaStep = -1.0f / 120.0f;
    p->colour = 0x00FFFFFF;
    p->angle = (float)ruxeRand() / (float)RUXE_RAND_MAX * 360.0f;
    p->spin = ruxeRand() % 2 == 0 ? 0.125f : -0.125f;
    p->velocity = V4{0, 0, 0.005f, 0};
    p->scale = 0.1f;
    p->scaleMul = 0.9825f;
    p->scaleAdd = 0.015f;
    p->resort = 1;
}

// ---- [SECTION] drawing ----

namespace {

void drawPlant(bool mirrorPart2) {
    const Model* model = &models.structures.geothermalPowerPlant;
    modelVBOBegin(model);
    MtlState state = {};
    // Reads the mesh unchecked, so callers test for it first, as geoCardPaint and geoRender do.
    const uint32_t n = model->mesh->primitiveListCount;
    for (uint32_t i = 0; i < n; i++) {
        if (model->materials && model->materials[i]) mtlApply(model->materials[i], &state);
        const bool mirror = i == 2 && mirrorPart2;
        if (mirror) {
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
            // Together with the shift below this maps u to 0.0625 - u, so the strip from 0 to
            // 0.0625 is flipped onto itself instead of landing elsewhere in the texture.
            glScalef(-1, 1, 1);
            glTranslatef(-0.0625f, 0, 0);
            glMatrixMode(GL_MODELVIEW);
        }
        modelVBODraw(model, i);
        if (mirror) {
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
        }
    }
    if (n) mtlReset(&state);
    modelVBOEnd(model);
}

void geoCardPaint(const Card*, Component* picture, const float* tilt) {
    if (!models.structures.geothermalPowerPlant.mesh) return;
    cardModelBegin(picture->w, picture->h, 4.0f, 1.0f, tilt);
    glColor4f(1, 1, 1, 1);
    drawPlant(false);
    cardGroundRender(0xFF808080, 1.0f);
    cardModelEnd();
}

// ---- [SECTION] window ----

void geoWindowFill(Window* w, KVRStructure* s) {
    LinearGrid* grid = kvrPlantGridAdd(w);
    linearGridAdd(grid, &kvrPlantTextLabelNewL("Output without food")->component);
    // This figure and the 15MW one are fixed text, not derived from GEO_WATTS and GEO_FED_WATTS,
    // so they have to be edited along with those constants.
    linearGridAdd(grid, kvrPlantMonoPower(&kvrPlantTextLabelNewL("1.5MW", 1, "OutputWithoutFood")->component));
    linearGridAdd(grid, &kvrPlantTextLabelNewL("Output with food")->component);
    linearGridAdd(grid, kvrPlantMonoPower(&kvrPlantTextLabelNewL("15MW", 1, "OutputWithFood")->component));
    linearGridAdd(grid, &kvrPlantTextLabelNewL("Generating power")->component);
    KVRGeothermal* g = reinterpret_cast<KVRGeothermal*>(s);
    // Bound to the field's address rather than to a copy, so the label follows each geoStep; the
    // plant must outlive it.
    linearGridAdd(grid, kvrPlantMonoPower(kvrPlantPowerLabelNewL(uintPtrProp(&g->output), "Output")));
}

void geoSelect(KVRStructure* s, uintptr_t, uintptr_t) { kvrPlantWindowOpen(s, &kvrPowerStyle, geoWindowFill); }

}  // namespace

void geoRender(void* self) {
    const KVRGeothermal* g = static_cast<const KVRGeothermal*>(self);
    const KVRStructure* s = &g->base;
    if (!models.structures.geothermalPowerPlant.mesh || !kvrRectIsVisible(s->rect, s->z, 1.0f)) return;
    glPushMatrix();
    glTranslatef(s->rect.x + 2.0f, s->rect.y + 2.0f, s->z * 0.25f);
    glColor4f(1, 1, 1, 1);
    // Part 2 is mirrored for ticks 0 to 3 and plain for 4 to 7, an 8-tick cycle that makes it seem
    // to move. It follows game ticks, so it holds still when they do.
    drawPlant((scene.cycle.ticks & 4) == 0);
    glPopMatrix();
}
