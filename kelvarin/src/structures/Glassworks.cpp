/*
 * Runs a factory that turns five Minerals into one Glass, mostly as data handed to the shared
 * factory code. The card leads to KIND, whose build and read callbacks both go through
 * glassworksNewL and glassworksInit, which hands FACTORY to kvrFactoryInit. From then on gwStep
 * moves the stocks and gwRender draws the model. Both routes of a step work on the same industry
 * stock, so what the first consumes is gone for the second.
 */
#include "structures/Glassworks.h"

#include "AssetCatalogues.h"
#include "structures/Factory.h"

extern "C" const ZefVariable ZEF_DECL_glassworksCard;

namespace {

void gwStep(void* self);
void gwRender(void* self);
void gwCardPaint(const Card* card, Component* picture, const float* tilt);
KVRStructure* gwBuild(int32_t x, int32_t y) { return kvrFactoryBuild(x, y, glassworksNewL); }

constexpr uint32_t POWER_WATTS = 250000;

// Columns are resource ordinals: 2 is Minerals, 3 Glass, 9 Fuel; the last number is the watts per
// unit. gwStep does not read this table but passes the same amounts itself, so a change belongs in
// both places.
const KVRRecipe RECIPES[] = {
    {{0, 0, -5, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0}, 0},
    {{0, 0, -5, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, (int32_t)POWER_WATTS},
};

const KVRStructureKind KIND = {
    .width = KVR_FACTORY_SIZE,
    .height = KVR_FACTORY_SIZE,
    .placement = SBT_NORMAL,
    .icon = &spr.icons.resources[3],
    .build = gwBuild,
    .read = glassworksRead,
    .hint = "Requires Fuel or Power or both.\nDeliver Food for 10x production speed.",
    .recipeCount = sizeof RECIPES / sizeof RECIPES[0],
    .recipes = RECIPES,
};

}  // namespace

const Card glassworksCard = {
    .declaration = &ZEF_DECL_glassworksCard.head,
    .title = "Glassworks",
    .description = "Refines Minerals into Glass using Fuel and/or Power.",
    .type = CT_INDUSTRY_BUILD,
    .flags = CARD_STRUCTURE,
    .code = 18,
    .cost = 10,
    .paint = gwCardPaint,
    .activate = structureBuildCardActivate,
    .parameter = &KIND,
    .extraInfo = structureBuildRestrictionWindowNew,
};

namespace {

const KVRFactoryKind FACTORY = {
    .title = "Glassworks",
    .words = {"Glassworks", "Glass", "Glass Factory", "Glass Production", "Glassmakers"},
    .readerName = "glassworksRead",
    .card = &glassworksCard,
    .capacity = {0, 0, 500000, 100000, 0, 0, 0, 16000, 0, 100000, 0, 0, 0, 0, 0, 0},
    .accept = RES_MINERALS | RES_FOOD | RES_FUEL,
    .provide = RES_GLASS,
    .maxDemand = 5000000,
    .recordSize = sizeof(KVRSoundFactory),
    .step = gwStep,
    .render = gwRender,
    .renderPriority = -16.0,
    .sound = &sounds.lava,
};

void gwStep(void* self) {
    KVRStructure* s = static_cast<KVRStructure*>(self);
    KVRIndustry* ind = s->industry;
    // Food multiplies both routes by 20, though the hint says 10.
    const int32_t maxUnits = kvrIndustryFood(ind) ? 20 : 1;
    // The fuel route needs no watts and so resets ind->drawn to 0; it has to run before the power
    // route, whose draw it would otherwise wipe.
    const int a = kvrIndustryProcess(3, ind, 0, maxUnits, RES_GLASS, 1, RES_MINERALS, -5, RES_FUEL, -1);
    // 5000000 W of maxDemand at 250000 W a unit allow 20 units at the full power limit, which
    // equals the fed maxUnits.
    const int b = kvrIndustryProcess(2, ind, POWER_WATTS, maxUnits, RES_GLASS, 1, RES_MINERALS, -5);
    // A route returns a negative count when Glass is well above its capacity, so each is held at 0
    // before the sum.
    kvrFactorySoundStep(reinterpret_cast<KVRSoundFactory*>(s), (a > 0 ? a : 0) + (b > 0 ? b : 0), 0.975f, 0.05f,
                        0.33f);
}

void gwRender(void* self) {
    kvrFactoryRender(static_cast<const KVRStructure*>(self), &models.structures.glassworks, 1.0f);
}

void gwCardPaint(const Card*, Component* picture, const float* tilt) {
    kvrFactoryCardPaint(&models.structures.glassworks, picture, tilt, 1.0f, nullptr);
}

}  // namespace

void glassworksInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry) {
    kvrFactoryInit(s, &FACTORY, x, y, industry);
}

KVRStructure* glassworksNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry) {
    // Allocates the larger KVRSoundFactory because gwStep casts the structure back to that type.
    KVRSoundFactory* s = kvrStructureNewL<KVRSoundFactory>(
        loc, [&](KVRSoundFactory* b) { glassworksInit(&b->base, x, y, industry); });
    return &s->base;
}

KVRStructure* glassworksRead(InputStream* stream, KVRIndustry* industry) {
    return kvrFactoryRead(stream, industry, &FACTORY, glassworksNewL);
}

void glassworksWrite(KVRStructure* s, OutputStream* out) { kvrFactoryWrite(s, out); }
