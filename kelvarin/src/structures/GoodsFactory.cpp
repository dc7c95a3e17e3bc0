/*
 * Defines a factory that makes three Goods from three Lumber and two Metal and leaves Waste
 * behind. The build card carries KIND, whose callbacks create or load the structure through
 * goodsFactoryNewL; goodsFactoryInit then attaches FACTORY, and with it gfStep and gfRender. Each
 * step runs an unpowered and then a powered route on one stock, and both halt when an input runs
 * out or an output is full.
 */
#include "structures/GoodsFactory.h"

#include "AssetCatalogues.h"
#include "structures/Factory.h"

extern "C" const ZefVariable ZEF_DECL_goodsFactoryCard;

namespace {

void gfStep(void* self);
void gfRender(void* self);
void gfCardPaint(const Card* card, Component* picture, const float* tilt);
KVRStructure* gfBuild(int32_t x, int32_t y) { return kvrFactoryBuild(x, y, goodsFactoryNewL); }

// Index 1 is Metal, 5 Lumber, 13 Goods and 14 Waste. Production takes its amounts from the calls
// in gfStep, not from here.
const KVRRecipe RECIPES[] = {
    {{0, -2, 0, 0, 0, -3, 0, 0, 0, 0, 0, 0, 0, 3, 2, 0}, 0},
};

const KVRStructureKind KIND = {
    .width = KVR_FACTORY_SIZE,
    .height = KVR_FACTORY_SIZE,
    .placement = SBT_NORMAL,
    .icon = &spr.icons.resources[13],
    .build = gfBuild,
    .read = goodsFactoryRead,
    .hint = "Provide Food for 10x production speed,\nand/or Power for 10x production speed.\nThe effects are multiplicative.\nCannot produce if Waste is full.",
    .recipeCount = sizeof RECIPES / sizeof RECIPES[0],
    .recipes = RECIPES,
};

}  // namespace

const Card goodsFactoryCard = {
    .declaration = &ZEF_DECL_goodsFactoryCard.head,
    .title = "Goods Factory",
    .description = "Produces Goods using Lumber and Metal.",
    .type = CT_INDUSTRY_BUILD,
    .flags = CARD_STRUCTURE,
    .code = 0x32,
    .cost = 10,
    .paint = gfCardPaint,
    .activate = structureBuildCardActivate,
    .parameter = &KIND,
    .extraInfo = structureBuildRestrictionWindowNew,
};

namespace {

// Apart from Food, each stock has room for 200000 units: 600000 / 3 for Lumber and Goods, 400000 /
// 2 for Metal and Waste.
const KVRFactoryKind FACTORY = {
    .title = "Goods Factory",
    .words = {"Goods Factory", "Goods", "Factory", "Merchandise", "Commodities"},
    .readerName = "goodsFactoryRead",
    .card = &goodsFactoryCard,
    .capacity = {0, 400000, 0, 0, 0, 600000, 0, 16000, 0, 0, 0, 0, 0, 600000, 400000, 0},
    .accept = RES_METAL | RES_LUMBER | RES_FOOD,
    .provide = RES_GOODS | RES_WASTE,
    .maxDemand = 450000,
    .recordSize = sizeof(KVRStructure),
    .step = gfStep,
    .render = gfRender,
    .renderPriority = -17.0,
    .sound = nullptr,
};

void gfStep(void* self) {
    KVRStructure* s = static_cast<KVRStructure*>(self);
    KVRIndustry* ind = s->industry;
    // Asked once and kept, since each kvrIndustryFood call uses up a tick of feeding.
    const bool fed = kvrIndustryFood(ind);
    // Has to precede the powered call, because a route without watts resets ind->drawn to 0. Unfed
    // and fully powered, the two routes make 1 + 9 = 10 units, or 30 Goods; fed, they make 10 + 90
    // = 100.
    kvrIndustryProcess(4, ind, 0, fed ? 10 : 1, RES_GOODS, 3, RES_LUMBER, -3, RES_METAL, -2, RES_WASTE, fed ? 2 : 1);
    // The first pair names the category under which the power demand is booked, so Goods has to
    // stay in front. 90 units at 5000 W come to the 450000 W of maxDemand.
    kvrIndustryProcess(4, ind, 5000, fed ? 90 : 9, RES_GOODS, 3, RES_LUMBER, -3, RES_METAL, -2, RES_WASTE, 2);
}

}  // namespace

namespace {

void gfRender(void* self) {
    const KVRStructure* s = static_cast<const KVRStructure*>(self);
    kvrFactoryRender(s, &models.structures.goodsFactory, 1.0f);
}

void gfCardPaint(const Card*, Component* picture, const float* tilt) {
    kvrFactoryCardPaint(&models.structures.goodsFactory, picture, tilt, 1.0f, nullptr);
}

}  // namespace

void goodsFactoryInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry) {
    kvrFactoryInit(s, &FACTORY, x, y, industry);
}

KVRStructure* goodsFactoryNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry) {
    KVRStructure* s = kvrStructureNewL<KVRStructure>(loc, [&](KVRStructure* b) { goodsFactoryInit(reinterpret_cast<KVRStructure*>(b), x, y, industry); });
    return reinterpret_cast<KVRStructure*>(s);
}

KVRStructure* goodsFactoryRead(InputStream* stream, KVRIndustry* industry) {
    return kvrFactoryRead(stream, industry, &FACTORY, goodsFactoryNewL);
}

void goodsFactoryWrite(KVRStructure* s, OutputStream* out) { kvrFactoryWrite(s, out); }
