/*
 * Turns the grid's spare power into Fuel from a 3 x 3 building. The card's kind record leads to
 * efpBuild, which founds an industry and puts the plant on it, while a save leads to
 * electrofuelPlantRead; both paths end in electrofuelPlantInit, which sets up the industry and
 * enters the plant in the tick and render lists. efpStep compares supply with demand in
 * scene.power and leaves its unit count in the record, where the window picks it up through
 * efpPowerUsage. Founding, writing and ground tiles are borrowed from the shared factory code.
 */
#include "structures/ElectrofuelPlant.h"

#include <string.h>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "KVRIO.h"
#include "NameGen.h"
#include "Scene.h"
#include "cards/CardViews.h"
#include "gui/Desktop.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/Window.h"
#include "structures/Factory.h"
#include "structures/Industry.h"
#include "structures/PlantShared.h"

extern "C" const ZefVariable ZEF_DECL_electrofuelPlantCard;

namespace {

constexpr uint32_t FUEL = 9;
constexpr KVRTileWord TILE_WORD = 0x45D00000;

void efpRender(void* plant);
void efpCardPaint(const Card* card, Component* picture, const float* tilt);

// Index 9 is FUEL and the last value is the power of one unit, so this states the same exchange
// that efpStep passes to kvrIndustryProcess: 1 Fuel for 1200000 W. The two have to be changed
// together.
const KVRRecipe RECIPES[] = {
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, (int32_t)EFP_UNIT_WATTS},
};

const KVRStructureKind KIND = {
    .width = EFP_SIZE,
    .height = EFP_SIZE,
    .placement = SBT_NORMAL,
    .icon = &spr.icons.electrofuel[0],
    .build = efpBuild,
    .read = electrofuelPlantRead,
    .recipeCount = sizeof RECIPES / sizeof RECIPES[0],
    .recipes = RECIPES,
};

const char* const WORDS[] = {"Electrofuel Plant", "Electrofuel", "E-fuel Plant", "E-fuel Facility", "E-fuel"};

}  // namespace

const Card electrofuelPlantCard = {
    .declaration = &ZEF_DECL_electrofuelPlantCard.head,
    .title = "Electrofuel Plant",
    .description = "Converts excess power into fuel.",
    .type = CT_INDUSTRY_BUILD,
    .flags = CARD_STRUCTURE,
    .code = 51,
    .cost = 10,
    .paint = efpCardPaint,
    .activate = structureBuildCardActivate,
    .parameter = &KIND,
    .extraInfo = structureBuildRestrictionWindowNew,
};

// ---- [SECTION] life cycle ----

void electrofuelPlantInit(KVRElectrofuelPlant* p, int32_t x, int32_t y, KVRIndustry* ind) {
    memset(p, 0, sizeof *p);
    if (!ind) THROW(EXC_ARGUMENT, "Electrofuel Plant requires an industry");
    KVRStructure* s = &p->base;
    KVRMap* map = &scene.map;
    // Two opposite corners are enough to prove that the whole square lies on the map. The far
    // corner is at +2, since a 3-wide footprint at x covers x to x + 2.
    if (!kvrMapContains(map, x, y) || !kvrMapContains(map, x + EFP_SIZE - 1, y + EFP_SIZE - 1))
        THROW(EXC_ARGUMENT, "Electrofuel Plant outside the map at %i %i", x, y);
    const KVRRect rect{x, y, EFP_SIZE, EFP_SIZE};
    kvrStructureInit(s, rect, kvrStructureTileTop(x, y), kvrStructureReaderDecl("electrofuelPlantRead"),
                     electrofuelPlantWrite);
    kvrStructureNameGenN(s, &nameGenBritish, sizeof WORDS / sizeof WORDS[0], WORDS);
    kvrIndustryCardAttach(ind, &electrofuelPlantCard, true);
    s->select = efpSelect;
    s->tileLayers = kvrFactoryTileLayers;
    s->industry = ind;
    ind->primary = s;
    bindDisposal(&ind->disposable, &s->disposable);
    ind->powered = 1;
    ind->limitable = 1;
    // The allowance is the unit cap times the unit power, 150 x 1200000 = 180000000, so a change
    // to one of these constants needs the others to follow.
    ind->maxDemand = EFP_ALLOWANCE;
    ind->capacity.amount[FUEL] += EFP_FUEL_CAPACITY;
    ind->provide |= RES_FUEL;
    s->flags = KVR_FLAGS_INDUSTRY;
    kvrMapSetArea(map, rect, TILE_WORD, s);
    instanceListAdd(&scene.tickList, &s->disposable, efpStep, 11.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.renderList, &s->disposable, efpRender, -11.0, INSTANCE_SEQUENCE_AUTO);
}

KVRElectrofuelPlant* electrofuelPlantNewL(Location loc, int32_t x, int32_t y, KVRIndustry* ind) {
    return kvrStructureNewL<KVRElectrofuelPlant>(loc,
                                                 [&](KVRElectrofuelPlant* p) { electrofuelPlantInit(p, x, y, ind); });
}

// electrofuelPlantNewL returns the plant's own type, so a lambda hands back its base instead; it
// captures nothing and therefore converts to the function pointer kvrFactoryBuild takes. If it
// throws, kvrFactoryBuild disposes the new industry.
KVRStructure* efpBuild(int32_t x, int32_t y) {
    return kvrFactoryBuild(x, y, [](Location loc, int32_t x, int32_t y, KVRIndustry* ind) {
        return &electrofuelPlantNewL(loc, x, y, ind)->base;
    });
}

// ---- [SECTION] saves ----

void electrofuelPlantWrite(KVRStructure* s, OutputStream* out) { kvrFactoryWrite(s, out); }

KVRStructure* electrofuelPlantRead(InputStream* in, KVRIndustry* ind) {
    const uint32_t version = kvrIOReadU(in);
    // The record is written by kvrFactoryWrite, which stores KVR_FACTORY_VERSION. EFP_VERSION must
    // stay equal to it, now 0 for both, or the plant would refuse its own saves.
    if (version != EFP_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    int32_t xy[2];
    inputStreamReadFullyL(in, LOC, sizeof xy, xy);
    // electrofuelPlantInit tests this too, but as EXC_ARGUMENT; testing here first reports a bad
    // save as a format error.
    if (!ind) THROW(EXC_FORMAT, "Electrofuel Plant requires an industry");
    kvrStructureBoundsCheck(xy[0], xy[1], EFP_SIZE, EFP_SIZE);
    return &electrofuelPlantNewL(LOC, xy[0], xy[1], ind)->base;
}

// ---- [SECTION] the step ----

void efpStep(void* self) {
    KVRElectrofuelPlant* p = static_cast<KVRElectrofuelPlant*>(self);
    const KVRPower* power = &scene.power;
    // More than one whole unit must be spare: a surplus of exactly 1200000 W does not run the
    // plant. Passing this test also means supply exceeds demand, so the subtraction below cannot
    // go under zero.
    if (power->demand + EFP_UNIT_WATTS >= power->supply) return;
    const uint64_t surplus = (power->supply - power->demand) / EFP_UNIT_WATTS;
    // The cap is applied at 64 bits, before the value is narrowed. With supply 10000000 and demand
    // 5000000, the surplus of 5000000 holds 4 whole units, which ask for 4800000 W and leave the
    // remainder unused.
    p->units = surplus < EFP_UNITS_MAX ? (uint32_t)surplus : (uint32_t)EFP_UNITS_MAX;
    kvrIndustryProcess(1, p->base.industry, EFP_UNIT_WATTS, (int32_t)p->units, RES_FUEL, 1);
}

// The largest result is 150 x 1200000 = 180000000, which fits in 32 bits.
uint32_t efpPowerUsage(const KVRElectrofuelPlant* p) { return p->units * EFP_UNIT_WATTS; }

// ---- [SECTION] drawing ----

namespace {

void efpRender(void* self) {
    const KVRStructure* s = static_cast<const KVRStructure*>(self);
    if (!models.structures.electrofuelPlant.mesh || !kvrRectIsVisible(s->rect, s->z, 1.0f)) return;
    glColor3f(1, 1, 1);
    glPushMatrix();
    // The model is placed by its centre, 1.5 tiles into the 3 x 3 footprint, and one step of z is
    // a quarter of a world unit.
    glTranslatef(s->rect.x + 1.5f, s->rect.y + 1.5f, s->z * 0.25f);
    modelVBODrawAll(&models.structures.electrofuelPlant);
    glPopMatrix();
}

void efpCardPaint(const Card*, Component* picture, const float* tilt) {
    if (!models.structures.electrofuelPlant.mesh) return;
    cardModelBegin(picture->w, picture->h, 3.0f, 1.0f, tilt);
    glColor3f(1, 1, 1);
    modelVBODrawAll(&models.structures.electrofuelPlant);
    cardGroundRender(0xFF808080, 3.0f);
    cardModelEnd();
}

// ---- [SECTION] the window ----

uint64_t usageValue(const Prop* p, const void*) {
    // The window stores a KVRStructure pointer in the prop, and this casts it from void* to the
    // full plant. That holds only while base is the first member of KVRElectrofuelPlant.
    return efpPowerUsage(static_cast<const KVRElectrofuelPlant*>(p->data));
}


}  // namespace

void efpSelect(KVRStructure* s, uintptr_t, uintptr_t) {
    kvrPlantWindowOpen(s, &guiStyleOrange, [](Window* w, KVRStructure* p) {
        KVRIndustry* ind = p->industry;
        LinearGrid* grid = kvrPlantGridAdd(w);
        linearGridSetWeights(grid, 1);
        grid->insets.left = grid->insets.right = 3;
        linearGridAdd(grid, &kvrPlantTextLabelNewL("Minimum Input Power")->component);
        // This text is fixed, so it has to be edited by hand when EFP_UNIT_WATTS changes, whereas
        // the maximum below is read from the industry.
        linearGridAdd(grid, kvrPlantMonoPower(&kvrPlantTextLabelNewL("1.2MW", 1, "MinimumInputPower")->component));
        linearGridAdd(grid, &kvrPlantTextLabelNewL("Maximum Input Power")->component);
        Component* most = kvrPlantPowerLabelNewL(uintPtrProp(&ind->maxDemand), "MaximumInputPower");
        linearGridAdd(grid, kvrPlantMonoPower(most));
        linearGridAdd(grid, &kvrPlantTextLabelNewL("Power Usage")->component);
        linearGridAdd(grid, kvrPlantMonoPower(kvrPlantPowerLabelNewL(Prop{0, p, usageValue}, "PowerUsage")));
    });
}
