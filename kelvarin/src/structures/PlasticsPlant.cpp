/*
 * Defines a factory that turns Logs, Produce and Fuel into Plastics and Waste, mostly as constant
 * tables handed to the shared kvrFactory and kvrIndustry functions. The card points to KIND, whose
 * build and read entries both lead to plasticsPlantNewL; that runs plasticsPlantInit, which ties
 * the structure to FACTORY. FACTORY supplies the step and render callbacks, so the production rule
 * itself sits in ppStep.
 */
#include "structures/PlasticsPlant.h"

#include "AssetCatalogues.h"
#include "structures/Factory.h"

extern "C" const ZefVariable ZEF_DECL_plasticsPlantCard;

namespace {

void ppStep(void* self);
void ppRender(void* self);
void ppCardPaint(const Card* card, Component* picture, const float* tilt);
KVRStructure* ppBuild(int32_t x, int32_t y) { return kvrFactoryBuild(x, y, plasticsPlantNewL); }

// One slot per resource ordinal, negative for what a run consumes and positive for what it yields.
// ppStep passes the same amounts and the same 10000 by hand, so a change to one must be made in
// both.
const KVRRecipe RECIPES[] = {
    {{0, 0, 0, 0, -1, 0, -1, 0, 0, -2, 0, 0, 0, 0, 1, 1}, 10000},
};

const KVRStructureKind KIND = {
    .width = KVR_FACTORY_SIZE,
    .height = KVR_FACTORY_SIZE,
    .placement = SBT_NORMAL,
    .icon = &spr.icons.resources[15],
    .build = ppBuild,
    .read = plasticsPlantRead,
    .hint = "Deliver Food for 10x production speed.\nCannot produce if Waste is full.",
    .recipeCount = sizeof RECIPES / sizeof RECIPES[0],
    .recipes = RECIPES,
};

}  // namespace

const Card plasticsPlantCard = {
    .declaration = &ZEF_DECL_plasticsPlantCard.head,
    .title = "Plastics Plant",
    .description = "Produces Plastics using Logs, Produce, Fuel and Power.",
    .type = CT_INDUSTRY_BUILD,
    .flags = CARD_STRUCTURE,
    .code = 0x23,
    .cost = 10,
    .paint = ppCardPaint,
    .activate = structureBuildCardActivate,
    .parameter = &KIND,
    .extraInfo = structureBuildRestrictionWindowNew,
};

namespace {

// Capacity is indexed like the recipe. The input used two at a time has room for 1000000 against
// 500000 for the others, so full stocks of all three inputs last equally long.
const KVRFactoryKind FACTORY = {
    .title = "Plastics plant",
    .words = {"Plastics Plant", "Polymers", "Plastics", "Synthetics", "Plastics Factory"},
    .readerName = "plasticsPlantRead",
    .card = &plasticsPlantCard,
    .capacity = {0, 0, 0, 0, 500000, 0, 500000, 16000, 0, 1000000, 0, 0, 0, 0, 500000, 500000},
    .accept = RES_LOGS | RES_PRODUCE | RES_FOOD | RES_FUEL,
    .provide = RES_WASTE | RES_PLASTICS,
    .maxDemand = 500000,
    .recordSize = sizeof(KVRStructure),
    .step = ppStep,
    .render = ppRender,
    .renderPriority = -21.0,
    .sound = nullptr,
};

void ppStep(void* self) {
    KVRStructure* s = static_cast<KVRStructure*>(self);
    KVRIndustry* ind = s->industry;
    // Food is not in the recipe; it only picks the rate, 50 against 5, which is the tenfold speed
    // of the hint.
    const bool fed = kvrIndustryFood(ind);
    // The leading 5 counts the resource and amount pairs that follow and must change with them.
    kvrIndustryProcess(5, ind, 10000, fed ? 50 : 5, RES_PLASTICS, 1, RES_PRODUCE, -1, RES_FUEL, -2, RES_LOGS, -1,
                       RES_WASTE, 1);
}

}  // namespace

namespace {

void ppRender(void* self) {
    const KVRStructure* s = static_cast<const KVRStructure*>(self);
    kvrFactoryRender(s, &models.structures.plasticsPlant, 1.0f);
}

void ppCardPaint(const Card*, Component* picture, const float* tilt) {
    kvrFactoryCardPaint(&models.structures.plasticsPlant, picture, tilt, 1.0f, nullptr);
}

}  // namespace

void plasticsPlantInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry) {
    kvrFactoryInit(s, &FACTORY, x, y, industry);
}

KVRStructure* plasticsPlantNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry) {
    KVRStructure* s = kvrStructureNewL<KVRStructure>(loc, [&](KVRStructure* b) { plasticsPlantInit(reinterpret_cast<KVRStructure*>(b), x, y, industry); });
    return reinterpret_cast<KVRStructure*>(s);
}

KVRStructure* plasticsPlantRead(InputStream* stream, KVRIndustry* industry) {
    return kvrFactoryRead(stream, industry, &FACTORY, plasticsPlantNewL);
}

void plasticsPlantWrite(KVRStructure* s, OutputStream* out) { kvrFactoryWrite(s, out); }
