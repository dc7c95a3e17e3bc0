/*
 * Defines a factory that turns Produce into Food and Waste while drawing power. The card leads to
 * KIND, whose build and read entries both pass foodFactoryNewL to the shared factory code; that
 * runs foodFactoryInit with the FACTORY table. FACTORY in turn supplies the step and render
 * callbacks. The recipe stands both in RECIPES and in ffStep, and the two must agree.
 */
#include "structures/FoodFactory.h"

#include "AssetCatalogues.h"
#include "structures/Factory.h"

extern "C" const ZefVariable ZEF_DECL_foodFactoryCard;

namespace {

void ffStep(void* self);
void ffRender(void* self);
void ffCardPaint(const Card* card, Component* picture, const float* tilt);
KVRStructure* ffBuild(int32_t x, int32_t y) { return kvrFactoryBuild(x, y, foodFactoryNewL); }

// Positions are resource ordinals: 4 Produce (slot 6) become 3 Food (slot 7) and 1 Waste (slot
// 14). The trailing 10000 matches the figure ffStep passes.
const KVRRecipe RECIPES[] = {
    {{0, 0, 0, 0, 0, 0, -4, 3, 0, 0, 0, 0, 0, 0, 1, 0}, 10000},
};

const KVRStructureKind KIND = {
    .width = KVR_FACTORY_SIZE,
    .height = KVR_FACTORY_SIZE,
    .placement = SBT_NORMAL,
    .icon = &spr.icons.resources[7],
    .build = ffBuild,
    .read = foodFactoryRead,
    .hint = "Requires power.\nCannot produce if Waste is full.",
    .recipeCount = sizeof RECIPES / sizeof RECIPES[0],
    .recipes = RECIPES,
};

}  // namespace

const Card foodFactoryCard = {
    .declaration = &ZEF_DECL_foodFactoryCard.head,
    .title = "Food Factory",
    .description = "Refines Produce into Food and generates Waste. Requires Power.",
    .type = CT_INDUSTRY_BUILD,
    .flags = CARD_STRUCTURE,
    .code = 0x13,
    .cost = 10,
    .paint = ffCardPaint,
    .activate = structureBuildCardActivate,
    .parameter = &KIND,
    .extraInfo = structureBuildRestrictionWindowNew,
};

namespace {

// The capacities keep the recipe's 4:3:1 ratio: a full Produce store of 800000 is 200000 units,
// which make 600000 Food and 200000 Waste, just filling both. maxDemand is ffStep's 10000 times
// its 100 units.
const KVRFactoryKind FACTORY = {
    .title = "Food Factory",
    .words = {"Food Factory", "Foods", "Food Processing", "Cannery", "Kitchen"},
    .readerName = "foodFactoryRead",
    .card = &foodFactoryCard,
    .capacity = {0, 0, 0, 0, 0, 0, 800000, 600000, 0, 0, 0, 0, 0, 0, 200000, 0},
    .accept = RES_PRODUCE,
    .provide = RES_FOOD | RES_WASTE,
    .maxDemand = 1000000,
    .recordSize = sizeof(KVRStructure),
    .step = ffStep,
    .render = ffRender,
    .renderPriority = -14.0,
    .sound = nullptr,
};

void ffStep(void* self) {
    KVRStructure* s = static_cast<KVRStructure*>(self);
    KVRIndustry* ind = s->industry;
    // Food is its product, not its fuel: no food rule.
    kvrIndustryProcess(3, ind, 10000, 100, RES_FOOD, 3, RES_PRODUCE, -4, RES_WASTE, 1);
}

}  // namespace

namespace {

void ffRender(void* self) {
    const KVRStructure* s = static_cast<const KVRStructure*>(self);
    kvrFactoryRender(s, &models.structures.foodFactory, 1.0f);
}

void ffCardPaint(const Card*, Component* picture, const float* tilt) {
    kvrFactoryCardPaint(&models.structures.foodFactory, picture, tilt, 1.0f, nullptr);
}

}  // namespace

void foodFactoryInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry) {
    kvrFactoryInit(s, &FACTORY, x, y, industry);
}

KVRStructure* foodFactoryNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry) {
    KVRStructure* s = kvrStructureNewL<KVRStructure>(loc, [&](KVRStructure* b) { foodFactoryInit(reinterpret_cast<KVRStructure*>(b), x, y, industry); });
    return reinterpret_cast<KVRStructure*>(s);
}

KVRStructure* foodFactoryRead(InputStream* stream, KVRIndustry* industry) {
    return kvrFactoryRead(stream, industry, &FACTORY, foodFactoryNewL);
}

void foodFactoryWrite(KVRStructure* s, OutputStream* out) { kvrFactoryWrite(s, out); }
