/*
 * Defines a factory that turns 2 Ore into 1 Metal, mostly as tables handed to the shared
 * kvrFactory functions. The card leads to KIND, whose build callback passes steelMillNewL on, and
 * the loader passes the same constructor, so both set the mill up through steelMillInit and
 * FACTORY. The step reports what was produced to the sound helper, and rendering reads soundTime
 * from the same record to pick the furnace mesh.
 */
#include "structures/SteelMill.h"

#include "AssetCatalogues.h"
#include "structures/Factory.h"

extern "C" const ZefVariable ZEF_DECL_steelMillCard;

namespace {

void smStep(void* self);
void smRender(void* self);
void smCardPaint(const Card* card, Component* picture, const float* tilt);
KVRStructure* smBuild(int32_t x, int32_t y) { return kvrFactoryBuild(x, y, steelMillNewL); }

// The figures -2, 1 and 75000 stand again as literals in smStep's kvrIndustryProcess call; change
// both together, or the listed recipe and the running one differ.
const KVRRecipe RECIPES[] = {
    {{-2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 75000},
};

const KVRStructureKind KIND = {
    .width = KVR_FACTORY_SIZE,
    .height = KVR_FACTORY_SIZE,
    .placement = SBT_NORMAL,
    .icon = &spr.icons.resources[1],
    .build = smBuild,
    .read = steelMillRead,
    .hint = "Deliver Food for 10x production speed.\nBeware the full speed Power demand",
    .recipeCount = sizeof RECIPES / sizeof RECIPES[0],
    .recipes = RECIPES,
};

}  // namespace

const Card steelMillCard = {
    .declaration = &ZEF_DECL_steelMillCard.head,
    .title = "Steel Mill",
    .description = "Refines Ore into Metal using large amounts of Power.",
    .type = CT_INDUSTRY_BUILD,
    .flags = CARD_STRUCTURE,
    .code = 0x10,
    .cost = 10,
    .paint = smCardPaint,
    .activate = structureBuildCardActivate,
    .parameter = &KIND,
    .extraInfo = structureBuildRestrictionWindowNew,
};

namespace {

// Capacities go by resource ordinal: 1000000 Ore, 500000 Metal, 16000 Food. maxDemand equals the
// 75000 of the recipe times the fed rate of 600, so it must follow either of them.
const KVRFactoryKind FACTORY = {
    .title = "Steel Mill",
    .words = {"Steel Mill", "Steelworks", "Ironworks", "Foundry", "Blast Furnace"},
    .readerName = "steelMillRead",
    .card = &steelMillCard,
    .capacity = {1000000, 500000, 0, 0, 0, 0, 0, 16000, 0, 0, 0, 0, 0, 0, 0, 0},
    .accept = RES_ORE | RES_FOOD,
    .provide = RES_METAL,
    .maxDemand = 45000000,
    .recordSize = sizeof(KVRSoundFactory),
    .step = smStep,
    .render = smRender,
    .renderPriority = -26.0,
    .sound = &sounds.arcFurnace,
};

void smStep(void* self) {
    KVRStructure* s = static_cast<KVRStructure*>(self);
    KVRIndustry* ind = s->industry;
    // Asked before processing because the answer sets this step's rate: 600 when fed, 60 when not,
    // the tenfold speed the hint names.
    const bool fed = kvrIndustryFood(ind);
    const int produced = kvrIndustryProcess(2, ind, 75000, fed ? 600 : 60, RES_METAL, 1, RES_ORE, -2);
    kvrFactorySoundStep(reinterpret_cast<KVRSoundFactory*>(s), produced, 0.975f, 0.05f, 0.33f);
}

}  // namespace

// The odd test makes the glow alternate tick by tick: 223 gives 3, 222 gives 2.
uint32_t steelMillFurnaceMesh(uint16_t soundTime) { return soundTime >= 31 && soundTime <= 224 && (soundTime & 1) ? 3 : 2; }

namespace {

bool smShown(uint32_t list, const void* context) {
    const KVRSoundFactory* f = static_cast<const KVRSoundFactory*>(context);
    // Lists 0 and 1 are drawn at all times, plus exactly one of the furnace lists 2 and 3.
    return list < 2 || list == steelMillFurnaceMesh(f->soundTime);
}

bool smCardShown(uint32_t list, const void*) { return list <= 2; }

}  // namespace

namespace {

void smRender(void* self) {
    const KVRStructure* s = static_cast<const KVRStructure*>(self);
    kvrFactoryRenderLists(s, &models.structures.steelMill, 2.5f, smShown, s);
}

void smCardPaint(const Card*, Component* picture, const float* tilt) {
    kvrFactoryCardPaint(&models.structures.steelMill, picture, tilt, 2.0f, smCardShown);
}

}  // namespace

void steelMillInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry) {
    kvrFactoryInit(s, &FACTORY, x, y, industry);
}

KVRStructure* steelMillNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry) {
    // The record must be a KVRSoundFactory, since smStep and smShown cast the structure pointer
    // back to that type.
    KVRSoundFactory* s = kvrStructureNewL<KVRSoundFactory>(loc, [&](KVRSoundFactory* b) { steelMillInit(reinterpret_cast<KVRStructure*>(b), x, y, industry); });
    return reinterpret_cast<KVRStructure*>(s);
}

KVRStructure* steelMillRead(InputStream* stream, KVRIndustry* industry) {
    return kvrFactoryRead(stream, industry, &FACTORY, steelMillNewL);
}

void steelMillWrite(KVRStructure* s, OutputStream* out) { kvrFactoryWrite(s, out); }
