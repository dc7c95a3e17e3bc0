/*
 * Makes 1 Semiconductors and 3 Waste from 4 Logs, 5 Minerals, 1 Ore and power, as a kind of the
 * shared factory code. Building from the card and reading a save both go through
 * semiconductorFactoryNewL to semiconductorFactoryInit, where FACTORY is handed over with its step
 * and render functions. The step then works on the industry's stock, and the structure keeps no
 * record fields beyond the common ones.
 */
#include "structures/SemiconductorFactory.h"

#include "AssetCatalogues.h"
#include "structures/Factory.h"

extern "C" const ZefVariable ZEF_DECL_semiconductorFactoryCard;

namespace {

void sfStep(void* self);
void sfRender(void* self);
void sfCardPaint(const Card* card, Component* picture, const float* tilt);
KVRStructure* sfBuild(int32_t x, int32_t y) { return kvrFactoryBuild(x, y, semiconductorFactoryNewL); }

// Positions are resource numbers: 0 Ore, 2 Minerals, 4 Logs, 10 Semiconductors and 14 Waste, then
// the watts per batch. sfStep repeats these amounts and the 160000 in its call, so both must
// change together.
const KVRRecipe RECIPES[] = {
    {{-1, 0, -5, 0, -4, 0, 0, 0, 0, 0, 1, 0, 0, 0, 3, 0}, 160000},
};

const KVRStructureKind KIND = {
    .width = KVR_FACTORY_SIZE,
    .height = KVR_FACTORY_SIZE,
    .placement = SBT_NORMAL,
    .icon = &spr.icons.resources[10],
    .build = sfBuild,
    .read = semiconductorFactoryRead,
    .hint = "Deliver Food for 10x production speed.\nCannot produce if Waste is full.",
    .recipeCount = sizeof RECIPES / sizeof RECIPES[0],
    .recipes = RECIPES,
};

}  // namespace

const Card semiconductorFactoryCard = {
    .declaration = &ZEF_DECL_semiconductorFactoryCard.head,
    .title = "Semiconductor Factory",
    .description = "Produces Semiconductors using Ore, Minerals, Logs and Power.",
    .type = CT_INDUSTRY_BUILD,
    .flags = CARD_STRUCTURE,
    .code = 0x21,
    .cost = 10,
    .paint = sfCardPaint,
    .activate = structureBuildCardActivate,
    .parameter = &KIND,
    .extraInfo = structureBuildRestrictionWindowNew,
};

namespace {

// Apart from Food, each store holds 200000 batches: 1000000 / 5 Minerals, 800000 / 4 Logs, 600000
// / 3 Waste, and 200000 each of Ore and Semiconductors. With sound null, recordSize is that of a
// plain KVRStructure.
const KVRFactoryKind FACTORY = {
    .title = "Semiconductor Factory",
    .words = {"Semiconductor Factory", "Semiconductors", "Electronics", "Silicon", "Semiconductor Plant"},
    .readerName = "semiconductorFactoryRead",
    .card = &semiconductorFactoryCard,
    .capacity = {200000, 0, 1000000, 0, 800000, 0, 0, 16000, 0, 0, 200000, 0, 0, 0, 600000, 0},
    .accept = RES_ORE | RES_MINERALS | RES_LOGS | RES_FOOD,
    .provide = RES_SEMICONDUCTORS | RES_WASTE,
    .maxDemand = 2400000,
    .recordSize = sizeof(KVRStructure),
    .step = sfStep,
    .render = sfRender,
    .renderPriority = -24.0,
    .sound = nullptr,
};

void sfStep(void* self) {
    KVRStructure* s = static_cast<KVRStructure*>(self);
    KVRIndustry* ind = s->industry;
    const bool fed = kvrIndustryFood(ind);
    // The leading 5 counts the resource and amount pairs that follow and must match them. Fed, 15
    // batches x 160000 W make the 2400000 of maxDemand; unfed, the limit is one batch.
    kvrIndustryProcess(5, ind, 160000, fed ? 15 : 1, RES_SEMICONDUCTORS, 1, RES_LOGS, -4, RES_MINERALS, -5, RES_ORE,
                       -1, RES_WASTE, 3);
}

}  // namespace

namespace {

void sfRender(void* self) {
    const KVRStructure* s = static_cast<const KVRStructure*>(self);
    kvrFactoryRender(s, &models.structures.semiconductorFactory, 1.0f);
}

void sfCardPaint(const Card*, Component* picture, const float* tilt) {
    kvrFactoryCardPaint(&models.structures.semiconductorFactory, picture, tilt, 1.0f, nullptr);
}

}  // namespace

void semiconductorFactoryInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry) {
    kvrFactoryInit(s, &FACTORY, x, y, industry);
}

KVRStructure* semiconductorFactoryNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry) {
    KVRStructure* s = kvrStructureNewL<KVRStructure>(loc, [&](KVRStructure* b) { semiconductorFactoryInit(reinterpret_cast<KVRStructure*>(b), x, y, industry); });
    return reinterpret_cast<KVRStructure*>(s);
}

KVRStructure* semiconductorFactoryRead(InputStream* stream, KVRIndustry* industry) {
    return kvrFactoryRead(stream, industry, &FACTORY, semiconductorFactoryNewL);
}

void semiconductorFactoryWrite(KVRStructure* s, OutputStream* out) { kvrFactoryWrite(s, out); }
