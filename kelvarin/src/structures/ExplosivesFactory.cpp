/*
 * Makes Explosives from Minerals and Fuel together with either Plastics or Logs. It supplies the
 * constants, the step and the model, and the shared factory code does the founding, setup, saving
 * and drawing from the FACTORY record. The card's KIND reaches that code through efBuild and
 * explosivesFactoryRead, which both pass explosivesFactoryNewL as the maker. On a tick, efStep
 * picks a recipe from the Plastics stock and a speed from kvrIndustryFood, then leaves the
 * exchange to kvrIndustryProcess.
 */
#include "structures/ExplosivesFactory.h"

#include "AssetCatalogues.h"
#include "structures/Factory.h"

extern "C" const ZefVariable ZEF_DECL_explosivesFactoryCard;

namespace {

void efStep(void* self);
void efRender(void* self);
void efCardPaint(const Card* card, Component* picture, const float* tilt);
KVRStructure* efBuild(int32_t x, int32_t y) { return kvrFactoryBuild(x, y, explosivesFactoryNewL); }

// Inputs are negative and outputs positive, indexed by resource ordinal, with the power per unit
// last. The first row is the Logs recipe and the second the Plastics one; efStep repeats the same
// numbers in its calls, so an edit here needs one there.
const KVRRecipe RECIPES[] = {
    {{0, 0, -5, 0, -4, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0}, 10000},
    {{0, 0, -15, 0, 0, 0, 0, 0, 0, -1, 0, 0, 3, 0, 0, -1}, 200000},
};

const KVRStructureKind KIND = {
    .width = KVR_FACTORY_SIZE,
    .height = KVR_FACTORY_SIZE,
    .placement = SBT_NORMAL,
    .icon = &spr.icons.resources[12],
    .build = efBuild,
    .read = explosivesFactoryRead,
    .hint = "Deliver Food for 10x production speed.",
    .recipeCount = sizeof RECIPES / sizeof RECIPES[0],
    .recipes = RECIPES,
};

}  // namespace

const Card explosivesFactoryCard = {
    .declaration = &ZEF_DECL_explosivesFactoryCard.head,
    .title = "Explosives Factory",
    .description = "Produces Explosives using Minerals, Fuel, Power, and either Logs or Plastics.",
    .type = CT_INDUSTRY_BUILD,
    .flags = CARD_STRUCTURE,
    .code = 0x22,
    .cost = 10,
    .paint = efCardPaint,
    .activate = structureBuildCardActivate,
    .parameter = &KIND,
    .extraInfo = structureBuildRestrictionWindowNew,
};

namespace {

// The capacities hold 100000 units of the Plastics recipe: 1500000 / 15 Minerals, 100000 Fuel,
// 100000 Plastics and room for 300000 / 3 Explosives. maxDemand is that recipe at full speed, 50 x
// 200000 = 10000000.
const KVRFactoryKind FACTORY = {
    .title = "Explosives Factory",
    .words = {"Explosives Factory", "Explosives", "Blastworks", "Dynamite", "Explosives Plant"},
    .readerName = "explosivesFactoryRead",
    .card = &explosivesFactoryCard,
    .capacity = {0, 0, 1500000, 0, 1200000, 0, 0, 16000, 0, 100000, 0, 0, 300000, 0, 0, 100000},
    .accept = RES_MINERALS | RES_LOGS | RES_FOOD | RES_FUEL | RES_PLASTICS,
    .provide = RES_EXPLOSIVES,
    .maxDemand = 10000000,
    .recordSize = sizeof(KVRStructure),
    .step = efStep,
    .render = efRender,
    .renderPriority = -12.0,
    .sound = nullptr,
};

// The 4 that opens each kvrIndustryProcess call is the number of resource and amount pairs after
// it, so adding an input means raising it. A full-speed Plastics step asks for 50 units: 750
// Minerals, 50 Fuel and 50 Plastics for 150 Explosives.
void efStep(void* self) {
    KVRStructure* s = static_cast<KVRStructure*>(self);
    KVRIndustry* ind = s->industry;
    // Food raises the units asked for from 5 to 50, the 10x promised by the hint, in whichever
    // recipe is chosen.
    const bool fed = kvrIndustryFood(ind);
    // Any Plastics in stock choose the Plastics recipe, even when it then lacks another input.
    if (ind->stock.amount[15] != 0)
        kvrIndustryProcess(4, ind, 200000, fed ? 50 : 5, RES_EXPLOSIVES, 3, RES_FUEL, -1, RES_PLASTICS, -1,
                           RES_MINERALS, -15);
    else
        kvrIndustryProcess(4, ind, 10000, fed ? 50 : 5, RES_EXPLOSIVES, 1, RES_FUEL, -1, RES_LOGS, -4, RES_MINERALS, -5);
}

}  // namespace

namespace {

void efRender(void* self) {
    const KVRStructure* s = static_cast<const KVRStructure*>(self);
    kvrFactoryRender(s, &models.structures.explosivesFactory, 1.0f);
}

void efCardPaint(const Card*, Component* picture, const float* tilt) {
    kvrFactoryCardPaint(&models.structures.explosivesFactory, picture, tilt, 1.0f, nullptr);
}

}  // namespace

void explosivesFactoryInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry) {
    kvrFactoryInit(s, &FACTORY, x, y, industry);
}

KVRStructure* explosivesFactoryNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry) {
    KVRStructure* s = kvrStructureNewL<KVRStructure>(loc, [&](KVRStructure* b) { explosivesFactoryInit(reinterpret_cast<KVRStructure*>(b), x, y, industry); });
    return reinterpret_cast<KVRStructure*>(s);
}

KVRStructure* explosivesFactoryRead(InputStream* stream, KVRIndustry* industry) {
    return kvrFactoryRead(stream, industry, &FACTORY, explosivesFactoryNewL);
}

void explosivesFactoryWrite(KVRStructure* s, OutputStream* out) { kvrFactoryWrite(s, out); }
