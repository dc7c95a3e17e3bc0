/*
 * Runs a factory that burns one of four inputs into Fuel, with a lit body, an animated flame and a
 * looping sound. Each tick fuelRefineryStep asks fuelRefineryRecipe for an input, processes it,
 * moves the activity level up or down and lets soundStep follow that level. Drawing keeps no state
 * of its own: both render callbacks ask for the recipe again, so the light and flame follow the
 * current stock. Recipe numbers index RECIPES and INPUTS alike, and fuelRefineryInit adds the
 * flame, sound and pause handling on top of the shared factory set-up.
 */
#include "structures/FuelRefinery.h"

#include <stdlib.h>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "GL/Mtllib.h"
#include "Scene.h"
#include "Views.h"
#include "math/Math.h"
#include "structures/Factory.h"
#include "structures/Industry.h"

extern "C" const ZefVariable ZEF_DECL_fuelRefineryCard;

namespace {

void frRender(void* self);
void frRenderFront(void* self);
void frCardPaint(const Card* card, Component* picture, const float* tilt);
KVRStructure* frBuild(int32_t x, int32_t y) { return kvrFactoryBuild(x, y, fuelRefineryNewL); }

// Slots in the stock, capacity and recipe arrays; the positions in RECIPES and FACTORY's capacity
// follow the same numbering.
constexpr int OIL = 8, PRODUCE = 6, LOGS = 4, WASTE = 14, FUEL = 9;

// The rows share their order and amounts with INPUTS, which is what the step really uses, so
// change both together. A fifth recipe would get index 4, which is KVR_REFINERY_IDLE.
const KVRRecipe RECIPES[] = {
    {{0, 0, 0, 0, 0, 0, 0, 0, -3, 3, 0, 0, 0, 0, 0, 0}, 0},
    {{0, 0, 0, 0, 0, 0, -4, 0, 0, 3, 0, 0, 0, 0, 0, 0}, 0},
    {{0, 0, 0, 0, -3, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0}, 0},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, -3, 0}, 0},
};

// By recipe: the input, its amount per unit and the Fuel made.
const struct {
    uint32_t input;
    int ordinal;
    int32_t amount, gain;
} INPUTS[] = {{RES_OIL, OIL, 3, 3}, {RES_PRODUCE, PRODUCE, 4, 3}, {RES_LOGS, LOGS, 3, 2}, {RES_WASTE, WASTE, 3, 1}};

const KVRStructureKind KIND = {
    .width = KVR_FACTORY_SIZE,
    .height = KVR_FACTORY_SIZE,
    .placement = SBT_NORMAL,
    .icon = &spr.icons.resources[FUEL],
    .build = frBuild,
    .read = fuelRefineryRead,
    .hint = "Refines any of Crude Oil, Produce, Logs or Waste into Fuel.\nDeliver Food for 10x production speed.",
    .recipeCount = sizeof RECIPES / sizeof RECIPES[0],
    .recipes = RECIPES,
};

}  // namespace

const Card fuelRefineryCard = {
    .declaration = &ZEF_DECL_fuelRefineryCard.head,
    .title = "Fuel Refinery",
    .description = "Refines any of Crude Oil, Produce, Logs or Waste into Fuel.",
    .type = CT_INDUSTRY_BUILD,
    .flags = CARD_STRUCTURE,
    .code = 48,
    .cost = 10,
    .paint = frCardPaint,
    .activate = structureBuildCardActivate,
    .parameter = &KIND,
    .extraInfo = structureBuildRestrictionWindowNew,
};

namespace {

// Food is accepted and stored, 16000 at most, although no recipe uses it: it only raises the
// step's unit limit. maxDemand and sound are left out and so are zero and null; the recipes draw
// no power, and soundStep handles the sound.
const KVRFactoryKind FACTORY = {
    .title = "Fuel Refinery",
    .words = {"Fuel Refinery", "Refinery", "Thermogenesis", "Combustibles", "Fuel"},
    .readerName = "fuelRefineryRead",
    .card = &fuelRefineryCard,
    .capacity = {0, 0, 0, 0, 1000000, 0, 1000000, 16000, 1000000, 1000000, 0, 0, 0, 0, 1000000, 0},
    .accept = RES_LOGS | RES_PRODUCE | RES_FOOD | RES_OIL | RES_WASTE,
    .provide = RES_FUEL,
    .recordSize = sizeof(KVRFuelRefinery),
    .step = fuelRefineryStep,
    .render = frRender,
    .renderPriority = -15.0,
};

bool working(const KVRStructure* s) { return fuelRefineryRecipe(s->industry) != KVR_REFINERY_IDLE; }

void frPauseListener(Listener* key, void*, int running) {
    // Clearing soundPlaying along with the stop lets a later soundStep start the loop again once
    // the game runs.
    KVRFuelRefinery* r = static_cast<KVRFuelRefinery*>(key->data);
    if (!running && r->soundPlaying) {
        soundStop(&r->sound);
        r->soundPlaying = 0;
    }
}

// The burner sound fades with the activity; centred while the window is open.
void soundStep(KVRFuelRefinery* r) {
    const KVRStructure* s = &r->base;
    if (r->activity > 0 && r->sound.data && scene.map.heights) {
        const bool windowOpen = s->industry->window != nullptr;
        const float x = s->rect.x + 2.0f, y = s->rect.y + 2.0f;
        const V4 at{x, y, kvrMapHeightAt(&scene.map, V2{x, y}), 1};
        const bool audible = kvrViewPlaceSound(windowOpen ? nullptr : &scene.camera.view, &r->sound, at,
                                               r->activity * 0.44f);
        // The loop is started or stopped only when audibility changes, so a playing clip is not
        // restarted every tick; in between, only its placement and volume are updated.
        if (audible && !r->soundPlaying) {
            // Cosmetic: the process-wide source.
            soundFrequency(&r->sound, 0.6f + (float)ruxeRand() / (float)RUXE_RAND_MAX * 0.1f);
            soundLoop(&r->sound);
            r->soundPlaying = 1;
        } else if (!audible && r->soundPlaying) {
            soundStop(&r->sound);
            r->soundPlaying = 0;
        }
    }
    // Stands outside the block above because that one is skipped at zero activity, which would
    // leave the loop running.
    if (r->activity <= 0 && r->soundPlaying) {
        soundStop(&r->sound);
        r->soundPlaying = 0;
    }
}

}  // namespace

uint32_t fuelRefineryRecipe(const KVRIndustry* ind) {
    // Picks the largest usable stock, comparing raw amounts rather than units. Oil must exceed
    // Produce to win; Logs and then Waste need only equal the current pick. With 900 each of Oil,
    // Produce and Logs and 2 Waste, Produce beats Oil, Logs beat Produce, and Waste is out because
    // a unit takes 3, so the result is 2.
    const int32_t* s = ind->stock.amount;
    auto usable = [&](uint32_t i) { return s[INPUTS[i].ordinal] >= INPUTS[i].amount; };
    uint32_t pick = KVR_REFINERY_IDLE;
    if (usable(0) && usable(1)) {
        pick = s[OIL] > s[PRODUCE] ? 0 : 1;
    } else if (usable(0) || usable(1)) {
        pick = usable(0) ? 0 : 1;
    }
    // On equal stocks the later input wins.
    for (uint32_t i : {2u, 3u})
        if (usable(i) && (pick == KVR_REFINERY_IDLE || s[INPUTS[i].ordinal] >= s[INPUTS[pick].ordinal])) pick = i;
    // Must come before the room test: the idle value 4 is past the end of INPUTS.
    if (pick == KVR_REFINERY_IDLE) return pick;
    // Only the chosen recipe is tested. With room for 2 Fuel and Oil chosen, which gains 3, the
    // result is idle even if Logs, gaining 2, would fit. The subtraction is done in 64 bits so
    // that it cannot overflow.
    const int64_t room = (int64_t)ind->capacity.amount[FUEL] - s[FUEL];
    return room >= INPUTS[pick].gain ? pick : KVR_REFINERY_IDLE;
}

void fuelRefineryStep(void* self) {
    KVRFuelRefinery* r = static_cast<KVRFuelRefinery*>(self);
    KVRIndustry* ind = r->base.industry;
    const uint32_t recipe = fuelRefineryRecipe(ind);
    if (recipe != KVR_REFINERY_IDLE) {
        // Food is asked about only when there is a recipe to run. On Oil, 20 units turn up to 60
        // Oil into 60 Fuel a tick, and 200 units up to 600.
        const int32_t maxUnits = kvrIndustryFood(ind) ? 200 : 20;
        kvrIndustryProcess(2, ind, 0, maxUnits, RES_FUEL, INPUTS[recipe].gain, INPUTS[recipe].input,
                           -INPUTS[recipe].amount);
        // Full activity takes about 12 working ticks from zero. The fall of 0.0825 leaves 0.01
        // after 12 idle ticks, and the 13th is clamped to 0.
        r->activity = r->activity + 1.0f / 12.0f < 1.0f ? r->activity + 1.0f / 12.0f : 1.0f;
    } else if (r->activity > 0) {
        r->activity = r->activity - 0.0825f > 0 ? r->activity - 0.0825f : 0;
    }
    // Runs last so that it sees this tick's activity and stops the loop on the very tick it
    // reaches 0.
    soundStep(r);
}

namespace {

void drawPart(const Model* model, uint32_t list, MtlState* state) {
    // A model with fewer parts than the caller asks for just draws less, and the materials array
    // is not read past its end.
    if (list >= model->mesh->primitiveListCount) return;
    if (model->materials && model->materials[list]) mtlApply(model->materials[list], state);
    modelVBODraw(model, list);
}

void frRender(void* self) {
    const KVRStructure* s = static_cast<const KVRStructure*>(self);
    const Model* model = &models.structures.fuelRefinery;
    if (!model->mesh || !kvrRectIsVisible(s->rect, s->z, 3.0f)) return;
    const bool lit = working(s);
    glColor4f(1, 1, 1, 1);
    glPushMatrix();
    glTranslatef(s->rect.x + 2.0f, s->rect.y + 2.0f, s->z * 0.25f);
    modelVBOBegin(model);
    MtlState state = {};
    for (uint32_t i = 0; i < 3; i++) drawPart(model, i, &state);
    if (lit) {
        // The lit variant is the next quarter of the part's texture.
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glTranslatef(0.25f, 0, 0);
        glMatrixMode(GL_MODELVIEW);
    }
    drawPart(model, 3, &state);
    if (lit) {
        // glPushMatrix above saved only the modelview matrix, so the texture shift has to be
        // undone by hand or it would carry over to whatever is drawn next.
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
    }
    mtlReset(&state);
    modelVBOEnd(model);
    glPopMatrix();
}

// The flame over the flare: 12 cells of a 4 x 3 sheet, 8 frames each.
void frRenderFront(void* self) {
    const KVRStructure* s = static_cast<const KVRStructure*>(self);
    const Model* model = &models.structures.fuelRefinery;
    if (!model->mesh || model->mesh->primitiveListCount < 5 || !working(s)) return;
    // 96 is 12 cells times 8 frames, so the row, n >> 5, stays within 0 to 2. For n = 45 the cell
    // is 5: column 1, row 1.
    const uint32_t n = (uint32_t)(scene.frames % 96);
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT);
    glPushMatrix();
    glTranslatef(s->rect.x + 2.0f, s->rect.y + 2.0f, s->z * 0.25f);
    glEnable(GL_TEXTURE_2D);
    texBind(&tex.particles.flame1);
    glColor4f(1, 1, 1, 1);
    glDisable(GL_LIGHTING);
    // The sheet's transparent surround must not hide what lies behind.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    // The scale is issued first, so it also shrinks the row offset: row 1 starts at 0.984375 / 3 =
    // 0.328125, not at a third.
    glScalef(1, 0.984375f, 1);
    glTranslatef((float)((n >> 3) & 3) * 0.25f, (float)((n >> 5) & 3) / 3.0f, 0);
    modelVBOBegin(model);
    modelVBODraw(model, 4);
    modelVBOEnd(model);
    // The attribute bits pushed above cover neither the texture matrix nor the matrix mode, so
    // both are put back here, before glPopMatrix has to act on the modelview stack.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

void frCardPaint(const Card*, Component* picture, const float* tilt) {
    // The flame belongs to the working refinery, not to its picture.
    kvrFactoryCardPaint(&models.structures.fuelRefinery, picture, tilt, 1.0f,
                        [](uint32_t list, const void*) { return list < 4; });
}

}  // namespace

void fuelRefineryInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry) {
    kvrFactoryInit(s, &FACTORY, x, y, industry);
    // The cast needs s to be the base of a KVRFuelRefinery, as fuelRefineryNewL provides; a plain
    // KVRStructure would be too small for the fields used below.
    KVRFuelRefinery* r = reinterpret_cast<KVRFuelRefinery*>(s);
    instanceListAdd(&scene.renderList, &s->disposable, frRenderFront, 999.0, INSTANCE_SEQUENCE_AUTO);
    if (sounds.burn.data) {
        soundInit2(&r->sound, &sounds.burn);
        // Ties the voice to the structure, so it goes when the refinery is disposed of.
        bindDisposal(&s->disposable, &r->sound.disp);
    }
    if (scene.runStateListeners)
        listenerAdd(scene.runStateListeners, &s->disposable, frPauseListener, r, nullptr, 0, 0);
}

KVRStructure* fuelRefineryNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry) {
    KVRFuelRefinery* r = kvrStructureNewL<KVRFuelRefinery>(
        loc, [&](KVRFuelRefinery* b) { fuelRefineryInit(&b->base, x, y, industry); });
    return &r->base;
}

KVRStructure* fuelRefineryRead(InputStream* stream, KVRIndustry* industry) {
    return kvrFactoryRead(stream, industry, &FACTORY, fuelRefineryNewL);
}

void fuelRefineryWrite(KVRStructure* s, OutputStream* out) { kvrFactoryWrite(s, out); }
