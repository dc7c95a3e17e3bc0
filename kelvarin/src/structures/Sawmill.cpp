/*
 * Turns 4 Logs into 3 Lumber and 1 Waste by plugging one recipe, a build card and a drawing rule
 * into the shared factory code. The card leads through KIND to smBuild and a save leads to
 * sawmillRead; both pass sawmillNewL on, whose sawmillInit hands FACTORY to kvrFactoryInit.
 * FACTORY names the step and render functions, which work on the industry's stock.
 */
#include "structures/Sawmill.h"

#include "AssetCatalogues.h"
#include "structures/Factory.h"

extern "C" const ZefVariable ZEF_DECL_sawmillCard;

namespace {

void smStep(void* self);
void smRender(void* self);
void smCardPaint(const Card* card, Component* picture, const float* tilt);
KVRStructure* smBuild(int32_t x, int32_t y) { return kvrFactoryBuild(x, y, sawmillNewL); }

// Positions are resource numbers: 4 is Logs, 5 Lumber and 14 Waste. smStep spells out the same
// amounts for itself, so a change here must be made there too.
const KVRRecipe RECIPES[] = {
    {{0, 0, 0, 0, -4, 3, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0},
};

const KVRStructureKind KIND = {
    .width = KVR_FACTORY_SIZE,
    .height = KVR_FACTORY_SIZE,
    .placement = SBT_NORMAL,
    .icon = &spr.icons.resources[5],
    .build = smBuild,
    .read = sawmillRead,
    .hint = "Provide Food for 10x production speed,\nPower for about 6.66x production speed.\nThe effects are multiplicative.\nCannot produce if Waste is full.",
    .recipeCount = sizeof RECIPES / sizeof RECIPES[0],
    .recipes = RECIPES,
};

}  // namespace

const Card sawmillCard = {
    .declaration = &ZEF_DECL_sawmillCard.head,
    .title = "Sawmill",
    .description = "Refines Logs into Lumber.",
    .type = CT_INDUSTRY_BUILD,
    .flags = CARD_STRUCTURE,
    .code = 0x11,
    .cost = 10,
    .paint = smCardPaint,
    .activate = structureBuildCardActivate,
    .parameter = &KIND,
    .extraInfo = structureBuildRestrictionWindowNew,
};

namespace {

// Each store holds 200000 batches of the recipe: 800000 / 4 Logs, 600000 / 3 Lumber and 200000 / 1
// Waste.
const KVRFactoryKind FACTORY = {
    .title = "Sawmill",
    .words = {"Sawmill", "Lumber Mill", "Lumber Yard", "Buzzsaw", "Lumber"},
    .readerName = "sawmillRead",
    .card = &sawmillCard,
    .capacity = {0, 0, 0, 0, 800000, 600000, 0, 16000, 0, 0, 0, 0, 0, 0, 200000, 0},
    .accept = RES_LOGS | RES_FOOD,
    .provide = RES_LUMBER | RES_WASTE,
    .maxDemand = 85000,
    .recordSize = sizeof(KVRSoundFactory),
    .step = smStep,
    .render = smRender,
    .renderPriority = -23.0,
    .sound = &sounds.sawmill,
};

void smStep(void* self) {
    KVRStructure* s = static_cast<KVRStructure*>(self);
    KVRIndustry* ind = s->industry;
    const bool fed = kvrIndustryFood(ind);
    int produced = kvrIndustryProcess(3, ind, 0, fed ? 30 : 3, RES_LUMBER, 3, RES_LOGS, -4, RES_WASTE, 1);
    // The call above runs without power; this one adds batches at 500 W each. Fed, its limit of
    // 170 batches x 500 W gives the 85000 of maxDemand, so the three numbers change together.
    produced += kvrIndustryProcess(3, ind, 500, fed ? 170 : 30, RES_LUMBER, 3, RES_LOGS, -4, RES_WASTE, 1);
    kvrFactorySoundStep(reinterpret_cast<KVRSoundFactory*>(s), produced, 0.95f, 0.1f, 0.5f);
}

}  // namespace

uint32_t sawmillPileCount(int32_t amount) {
    if (amount <= 0) return 0;
    // Rounds up, so 1 gives one pile, 250000 still one and 250001 two. The sum is 64-bit because
    // an amount near the int32_t maximum would overflow.
    const int64_t piles = ((int64_t)amount + 249999) / 250000;
    return piles > 4 ? 4 : (uint32_t)piles;
}

namespace {

// Meshes 0 and 1 always, then 2..5 Lumber piles and 6..9 Log piles.
bool smShown(uint32_t list, const void* context) {
    const Stash* stock = static_cast<const Stash*>(context);
    if (list < 2) return true;
    if (list < 6) return list - 2 < sawmillPileCount(stock->amount[5]);
    if (list < 10) return list - 6 < sawmillPileCount(stock->amount[4]);
    return false;
}

}  // namespace

namespace {

void smRender(void* self) {
    const KVRStructure* s = static_cast<const KVRStructure*>(self);
    // The context is the whole industry's stock, so the piles also show Logs and Lumber that other
    // structures on it brought in.
    kvrFactoryRenderLists(s, &models.structures.sawmill, 1.0f, smShown, &s->industry->stock);
}

void smCardPaint(const Card*, Component* picture, const float* tilt) {
    kvrFactoryCardPaint(&models.structures.sawmill, picture, tilt, 1.0f, nullptr);
}

}  // namespace

void sawmillInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry) {
    kvrFactoryInit(s, &FACTORY, x, y, industry);
}

KVRStructure* sawmillNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry) {
    KVRSoundFactory* s = kvrStructureNewL<KVRSoundFactory>(loc, [&](KVRSoundFactory* b) { sawmillInit(reinterpret_cast<KVRStructure*>(b), x, y, industry); });
    return reinterpret_cast<KVRStructure*>(s);
}

KVRStructure* sawmillRead(InputStream* stream, KVRIndustry* industry) {
    return kvrFactoryRead(stream, industry, &FACTORY, sawmillNewL);
}

void sawmillWrite(KVRStructure* s, OutputStream* out) { kvrFactoryWrite(s, out); }
