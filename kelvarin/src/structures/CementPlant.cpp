/*
 * Describes a cement factory to the shared factory code and leaves nearly all the work to it. The
 * card points to KIND, whose cpBuild hands cementPlantNewL to kvrFactoryBuild; both a newly built
 * plant and one read from a save are given that constructor and the FACTORY table. FACTORY in turn
 * names cpStep and cpRender, so production and drawing are reached through the table and not by
 * direct calls. The production ratio stands both in RECIPES and in cpStep, and the two have to
 * agree.
 */
#include "structures/CementPlant.h"

#include "AssetCatalogues.h"
#include "structures/Factory.h"

extern "C" const ZefVariable ZEF_DECL_cementPlantCard;

namespace {

void cpStep(void* self);
void cpRender(void* self);
void cpCardPaint(const Card* card, Component* picture, const float* tilt);
KVRStructure* cpBuild(int32_t x, int32_t y) { return kvrFactoryBuild(x, y, cementPlantNewL); }

// One slot per resource, negative for what is used up and positive for what is made: 4 Minerals, 1
// Fuel and 1 Ore give 2 Cement, the amounts cpStep passes.
const KVRRecipe RECIPES[] = {
    {{-1, 0, -4, 0, 0, 0, 0, 0, 0, -1, 0, 2, 0, 0, 0, 0}, 0},
};

const KVRStructureKind KIND = {
    .width = KVR_FACTORY_SIZE,
    .height = KVR_FACTORY_SIZE,
    .placement = SBT_NORMAL,
    .icon = &spr.icons.resources[11],
    .build = cpBuild,
    .read = cementPlantRead,
    .hint = "Deliver Food for 10x production speed.",
    .recipeCount = sizeof RECIPES / sizeof RECIPES[0],
    .recipes = RECIPES,
};

}  // namespace

const Card cementPlantCard = {
    .declaration = &ZEF_DECL_cementPlantCard.head,
    .title = "Cement Plant",
    .description = "Produces Cement using Minerals, Ore and Fuel.",
    .type = CT_INDUSTRY_BUILD,
    .flags = CARD_STRUCTURE,
    .code = 0x31,
    .cost = 10,
    .paint = cpCardPaint,
    .activate = structureBuildCardActivate,
    .parameter = &KIND,
    .extraInfo = structureBuildRestrictionWindowNew,
};

namespace {

// Capacities are in thousandths and follow the recipe at 100 units per part, so Minerals with 4
// parts get 400000. The slot of 16000 has no part in the recipe.
const KVRFactoryKind FACTORY = {
    .title = "Cement Plant",
    .words = {"Cement Plant", "Cement Kilns", "Cement", "Concrete", "Binding Agents"},
    .readerName = "cementPlantRead",
    .card = &cementPlantCard,
    .capacity = {100000, 0, 400000, 0, 0, 0, 0, 16000, 0, 100000, 0, 200000, 0, 0, 0, 0},
    .accept = RES_ORE | RES_MINERALS | RES_FOOD | RES_FUEL,
    .provide = RES_CEMENT,
    .maxDemand = 0,
    .recordSize = sizeof(KVRStructure),
    .step = cpStep,
    .render = cpRender,
    .renderPriority = -10.0,
    .sound = nullptr,
};

void cpStep(void* self) {
    KVRStructure* s = static_cast<KVRStructure*>(self);
    KVRIndustry* ind = s->industry;
    // Food is no ingredient: it only picks the rate below, 80 against 8, which is the tenfold
    // speed the card's hint promises.
    const bool fed = kvrIndustryFood(ind);
    // The leading 4 matches the four pairs of resource and amount at the end, so a new ingredient
    // needs both a pair and a higher count.
    kvrIndustryProcess(4, ind, 0, fed ? 80 : 8, RES_CEMENT, 2, RES_MINERALS, -4, RES_FUEL, -1, RES_ORE, -1);
}

}  // namespace

namespace {

void cpRender(void* self) {
    const KVRStructure* s = static_cast<const KVRStructure*>(self);
    kvrFactoryRender(s, &models.structures.cementPlant, 1.0f);
}

void cpCardPaint(const Card*, Component* picture, const float* tilt) {
    kvrFactoryCardPaint(&models.structures.cementPlant, picture, tilt, 1.0f, nullptr);
}

}  // namespace

void cementPlantInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry) {
    kvrFactoryInit(s, &FACTORY, x, y, industry);
}

KVRStructure* cementPlantNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry) {
    KVRStructure* s = kvrStructureNewL<KVRStructure>(loc, [&](KVRStructure* b) { cementPlantInit(reinterpret_cast<KVRStructure*>(b), x, y, industry); });
    return reinterpret_cast<KVRStructure*>(s);
}

KVRStructure* cementPlantRead(InputStream* stream, KVRIndustry* industry) {
    return kvrFactoryRead(stream, industry, &FACTORY, cementPlantNewL);
}

void cementPlantWrite(KVRStructure* s, OutputStream* out) { kvrFactoryWrite(s, out); }
