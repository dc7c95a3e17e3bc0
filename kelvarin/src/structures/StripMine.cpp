/*
 * Defines one mine kind, from its card and kind record to its creation, saving and drawing. A
 * build through smBuild and a load through stripMineRead both lead to stripMineNewL, whose block
 * stripMineInit fills. Init sets up the mine part first and joins the tick and render lists last,
 * so smStep and smRender work on a finished structure. smRender draws the mesh fitted to the site,
 * while smCardPaint draws the shared model, since a card has no terrain under it.
 */
#include "structures/StripMine.h"

#include <string.h>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "KVRIO.h"
#include "NameGen.h"
#include "Scene.h"
#include "cards/CardViews.h"
#include "gui/Component.h"
#include "structures/Factory.h"
#include "structures/Industry.h"
#include "structures/Mine.h"
#include "tool/StructureBuild.h"

extern "C" const ZefVariable ZEF_DECL_stripMineCard;

namespace {

// Footprint side in tiles. The literals 3.0f and 6.0f in the drawing code below are its half and
// its whole, so they must change with it.
constexpr int32_t SIZE = 6;
// stripMineWrite stores this and stripMineRead accepts no other value, so raising it shuts out
// earlier records unless the reader learns to branch.
constexpr uint32_t VERSION = 0;
constexpr uint32_t TILE_WORD = 0x52C00000;

void smStep(void* self) { kvrMineFoodFuelStep(static_cast<KVRMine*>(self)); }
void smRender(void* self);
void smCardPaint(const Card* card, Component* picture, const float* tilt);
KVRStructure* smBuild(int32_t x, int32_t y) { return kvrFactoryBuild(x, y, stripMineNewL); }

const KVRStructureKind KIND = {
    .width = SIZE,
    .height = SIZE,
    .placement = SBT_MINE,
    .icon = &spr.icons.resources[2],
    .requirement = "Must be placed on a Mineral deposit.",
    .depositIcon = &spr.icons.resources[2],
    .terrainCheck = structureBuildDepositTest,
    .depositType = 1,
    .build = smBuild,
    .read = stripMineRead,
    .hint = "Deliver Food for 10x production speed,\nand/or Fuel for 6x production speed.\nThe effects are "
            "multiplicative.",
};

}  // namespace

const Card stripMineCard = {
    .declaration = &ZEF_DECL_stripMineCard.head,
    .title = "Mineral Mine",
    .description = "Mines Minerals. Must be placed on a mineral deposit.",
    .type = CT_INDUSTRY_BUILD,
    .flags = CARD_STRUCTURE,
    .code = 2,
    .cost = 10,
    .paint = smCardPaint,
    .activate = structureBuildCardActivate,
    .parameter = &KIND,
    .extraInfo = structureBuildRestrictionWindowNew,
};

void stripMineInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* ind) {
    KVRStripMine* sm = reinterpret_cast<KVRStripMine*>(s);
    KVRMine* m = &sm->mine;
    memset(sm, 0, sizeof *sm);
    // Thrown before kvrMineInit, while the record is still all zero, so newFinalizer only has to
    // free the block.
    if (!ind) THROW(EXC_ARGUMENT, "Mineral Mine requires an industry");
    uint8_t z = 255;
    // Both bounds are inclusive because heights belong to corners: 6 tiles have 7 corners a side,
    // 49 in all. The lowest becomes the base, so corners from 8 to 11 give z = 8 and the fitted
    // rim never dips below it.
    for (int32_t cy = y; cy <= y + SIZE; cy++)
        for (int32_t cx = x; cx <= x + SIZE; cx++) {
            const uint8_t h = kvrMapGetHeight(&scene.map, cx, cy);
            z = h < z ? h : z;
        }
    const KVRRect rect{x, y, SIZE, SIZE};
    kvrMineInit(m, rect, z, kvrStructureReaderDecl("stripMineRead"), stripMineWrite, &kvrMineralMineLayers);
    static const char* const WORDS[] = {"Mineral Mine", "Strip Mine", "Mineral Pit", "Minerals", "Hole"};
    kvrStructureNameGenN(s, &nameGenBritish, 5, WORDS);
    kvrIndustryCardAttach(ind, &stripMineCard, true);
    s->select = kvrMineSelect;
    kvrIndustryAdopt(ind, s);
    // Added rather than assigned, so capacity the industry already has is kept.
    ind->capacity.amount[2] += 1000000;
    ind->capacity.amount[9] += 50000;
    ind->capacity.amount[7] += 16000;
    ind->accept |= RES_FOOD | RES_FUEL;
    ind->provide |= RES_MINERALS;
    s->flags = KVR_FLAGS_MINE;
    // Reads s->rect and s->z, so it has to follow kvrMineInit.
    kvrStructureFitModel(s, &sm->fitted, models.structures.stripMine.mesh, 0);
    kvrMapSetArea(&scene.map, rect, TILE_WORD, s);
    instanceListAdd(&scene.tickList, &s->disposable, smStep, 2.0, INSTANCE_SEQUENCE_AUTO);
    // After the map's pass: the pit is drawn over the terrain it cuts into.
    instanceListAdd(&scene.renderList, &s->disposable, smRender, 2.0, INSTANCE_SEQUENCE_AUTO);
}

KVRStructure* stripMineNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry) {
    KVRStripMine* m =
        kvrStructureNewL<KVRStripMine>(loc, [&](KVRStripMine* b) { stripMineInit(&b->mine.base, x, y, industry); });
    return &m->mine.base;
}

KVRStructure* stripMineRead(InputStream* in, KVRIndustry* industry) {
    const uint32_t version = kvrIOReadU(in);
    // Checked before the position is read, so a record of another layout is refused, not misread.
    if (version != VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    int32_t xy[2];
    kvrMineReadPosition(in, industry, "Mineral Mine", SIZE, xy);
    return stripMineNewL(LOC, xy[0], xy[1], industry);
}

void stripMineWrite(KVRStructure* s, OutputStream* out) { kvrMineWritePosition(s, out, VERSION); }

namespace {

void smRender(void* self) {
    const KVRStripMine* sm = static_cast<const KVRStripMine*>(self);
    const KVRStructure* s = &sm->mine.base;
    if (!models.structures.stripMine.mesh || !kvrRectIsVisible(s->rect, s->z, 1.0f)) return;
    glColor4f(1, 1, 1, 1);
    glPushMatrix();
    // The model is centred on its origin, hence half the footprint; z = 8 lifts it to 2.0 world
    // units.
    glTranslatef(s->rect.x + 3.0f, s->rect.y + 3.0f, s->z * 0.25f);
    kvrModelDrawFitted(&models.structures.stripMine, &sm->fitted);
    glPopMatrix();
}

void smCardPaint(const Card*, Component* picture, const float* tilt) {
    const Model* model = &models.structures.stripMine;
    if (!model->mesh) return;
    cardModelBegin(picture->w, picture->h, 6.0f, 1.0f, tilt);
    glColor4f(1, 1, 1, 1);
    kvrModelDrawLists(model, nullptr, nullptr);
    glTranslatef(0, 0, -0.025f);
    cardGroundRender(0xFF241608, 6.0f);
    cardModelEnd();
}

}  // namespace
