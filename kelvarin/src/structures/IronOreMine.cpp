/*
 * Builds, loads, saves and draws a 4 x 4 mine that offers Ore to trains and takes in Food and
 * Fuel. Placing the card goes through KIND to iomBuild, loading a map goes through
 * ironOreMineRead, and both use ironOreMineNewL, which has ironOreMineInit fill the new structure.
 * That step ties mine, industry and map tiles together and enters the mine in the scene's tick and
 * render lists. The industry has to exist first, since the mine adds its capacities and resource
 * masks to it.
 */
#include "structures/IronOreMine.h"

#include <string.h>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "GL/Texture.h"
#include "KVRIO.h"
#include "NameGen.h"
#include "Scene.h"
#include "cards/CardViews.h"
#include "gui/Component.h"
#include "structures/Factory.h"
#include "structures/Industry.h"
#include "structures/Mine.h"
#include "tiles/TileLayers.h"
#include "tool/StructureBuild.h"

extern "C" const ZefVariable ZEF_DECL_ironOreMineCard;

namespace {

// The 4 x 4 shape is also written out as plain numbers below: sixteen cells in ironOreMineInit,
// the offset 2.0f in iomRender and the 4.0f and 2 in iomCardPaint. A change of size has to reach
// them all.
constexpr int32_t SIZE = 4;
constexpr uint32_t VERSION = 0;

void iomStep(void* self) { kvrMineFoodFuelStep(static_cast<KVRMine*>(self)); }
void iomRender(void* self);
void iomCardPaint(const Card* card, Component* picture, const float* tilt);
KVRStructure* iomBuild(int32_t x, int32_t y) { return kvrFactoryBuild(x, y, ironOreMineNewL); }

const char* const HINT =
    "Deliver Food for 10x production speed,\nand/or Fuel for 6x production speed.\nThe effects are multiplicative.";

const KVRStructureKind KIND = {
    .width = SIZE,
    .height = SIZE,
    .placement = SBT_MINE,
    .icon = &spr.icons.resources[0],
    .requirement = "Must be placed on an Ore deposit.",
    .depositIcon = &spr.icons.resources[0],
    .terrainCheck = structureBuildDepositTest,
    .depositType = 0,
    .build = iomBuild,
    .read = ironOreMineRead,
    .hint = HINT,
};

void iomTileLayers(KVRTileLayers* layers, const KVRTileInfo* tile, const KVRTileInfo*, uint32_t, KVRTileWord word) {
    // Bits 8 to 11 of the word hold the cell's index from ironOreMineInit, so each cell draws its
    // own piece of the picture. Word 0x12D00600 gives quad 6, the third column of the second row.
    kvrTileLayersPutQuad(layers, TLG_RAISED, tile, &spr.tiles.ironOreMine[(word >> 8) & 15], 0);
}

}  // namespace

const Card ironOreMineCard = {
    .declaration = &ZEF_DECL_ironOreMineCard.head,
    .title = "Ore Mine",
    .description = "Mines Ore. Must be placed on an Ore deposit.",
    .type = CT_INDUSTRY_BUILD,
    .flags = CARD_STRUCTURE,
    .code = 0,
    .cost = 10,
    .paint = iomCardPaint,
    .activate = structureBuildCardActivate,
    .parameter = &KIND,
    .extraInfo = structureBuildRestrictionWindowNew,
};

void ironOreMineInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* ind) {
    KVRMine* m = reinterpret_cast<KVRMine*>(s);
    memset(m, 0, sizeof *m);
    // Thrown before the mine is named, bound or listed anywhere, so a missing industry leaves no
    // trace in the scene.
    if (!ind) THROW(EXC_ARGUMENT, "Ore Mine requires an industry");
    // The mine sits at the lowest height under it. Both loops include their upper bound because 4
    // cells have 5 corner points along a side, 25 in all. 255 is the largest uint8_t, so it can't
    // win over a real height.
    uint8_t z = 255;
    for (int32_t cy = y; cy <= y + SIZE; cy++)
        for (int32_t cx = x; cx <= x + SIZE; cx++) {
            const uint8_t h = kvrMapGetHeight(&scene.map, cx, cy);
            z = h < z ? h : z;
        }
    kvrMineInit(m, KVRRect{x, y, SIZE, SIZE}, z, kvrStructureReaderDecl("ironOreMineRead"), ironOreMineWrite,
                &kvrOreMineLayers);
    static const char* const WORDS[] = {"Ore Mine", "Iron Ore", "Shaft Mining", "Ferrite Mines", "Ore"};
    kvrStructureNameGenN(s, &nameGenBritish, 5, WORDS);
    kvrIndustryCardAttach(ind, &ironOreMineCard, true);
    s->select = kvrMineSelect;
    s->tileLayers = iomTileLayers;
    kvrIndustryAdopt(ind, s);
    // Added rather than assigned, because other structures of the same industry add their own
    // share. Indexes 7 and 9 are the ordinals of Food and Fuel, the two resources accepted below.
    ind->capacity.amount[0] += 1000000;
    ind->capacity.amount[7] += 16000;
    ind->capacity.amount[9] += 50000;
    ind->accept |= RES_FOOD | RES_FUEL;
    ind->provide |= RES_ORE;
    s->flags = KVR_FLAGS_MINE;
    // Cells are numbered row by row and the number goes into bits 8 to 11 for iomTileLayers. The
    // four middle cells get a different base word from the twelve on the edge: i = 5 is column 1,
    // row 1 and becomes 0x12D00500, while i = 3 becomes 0x02D00300.
    for (uint32_t i = 0; i < 16; i++) {
        const int32_t col = (int32_t)(i % 4), row = (int32_t)(i / 4);
        const bool inner = col >= 1 && col <= 2 && row >= 1 && row <= 2;
        // The grid is indexed directly here, so a cell outside the map must be skipped or the
        // write would land outside the array.
        if (kvrMapContains(&scene.map, x + col, y + row)) scene.map.structureGrid[y + row][x + col] = s;
        kvrMapSetTile(&scene.map, x + col, y + row, i << 8 | (inner ? 0x12D00000u : 0x02D00000u), true);
    }
    instanceListAdd(&scene.tickList, &s->disposable, iomStep, 2.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.renderList, &s->disposable, iomRender, -18.0, INSTANCE_SEQUENCE_AUTO);
}

KVRStructure* ironOreMineNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry) {
    KVRMine* m = kvrStructureNewL<KVRMine>(loc, [&](KVRMine* b) { ironOreMineInit(&b->base, x, y, industry); });
    return &m->base;
}

KVRStructure* ironOreMineRead(InputStream* in, KVRIndustry* industry) {
    const uint32_t version = kvrIOReadU(in);
    // Only the exact version is read. A new field needs a new VERSION and a branch here that still
    // takes 0, or older maps stop loading.
    if (version != VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    int32_t xy[2];
    kvrMineReadPosition(in, industry, "Ore Mine", SIZE, xy);
    return ironOreMineNewL(LOC, xy[0], xy[1], industry);
}

void ironOreMineWrite(KVRStructure* s, OutputStream* out) { kvrMineWritePosition(s, out, VERSION); }

namespace {

void iomRender(void* self) {
    const KVRStructure* s = static_cast<const KVRStructure*>(self);
    if (!models.structures.ironOreMine.mesh || !kvrRectIsVisible(s->rect, s->z, 1.0f)) return;
    glColor4f(1, 1, 1, 1);
    glPushMatrix();
    // The model is centred on its origin, so it moves to the middle of the rectangle; heights
    // count in quarters. A mine at x 10, y 20, z 8 is drawn at 12, 22, 2.
    glTranslatef(s->rect.x + 2.0f, s->rect.y + 2.0f, s->z * 0.25f);
    kvrModelDrawLists(&models.structures.ironOreMine, nullptr, nullptr);
    glPopMatrix();
}

void iomCardPaint(const Card*, Component* picture, const float* tilt) {
    const Model* model = &models.structures.ironOreMine;
    if (!model->mesh) return;
    cardModelBegin(picture->w, picture->h, 4.0f, 1.0f, tilt);
    glColor4f(1, 1, 1, 1);
    kvrModelDrawLists(model, nullptr, nullptr);
    cardGroundRender(0xFF482C11, 4.0f);
    texBind(&tex.tiles.ironOreMine);
    glEnable(GL_TEXTURE_2D);
    // The texture coordinates stop 1/128 short of each edge, so that filtering doesn't blend in
    // texels from beyond the border.
    constexpr float A = 1.0f / 128, B = 127.0f / 128;
    glBegin(GL_QUADS);
    glTexCoord2f(A, A);
    glVertex3f(-2, -2, 0.025f);
    glTexCoord2f(B, A);
    glVertex3f(2, -2, 0.025f);
    glTexCoord2f(B, B);
    glVertex3f(2, 2, 0.025f);
    glTexCoord2f(A, B);
    glVertex3f(-2, 2, 0.025f);
    glEnd();
    cardModelEnd();
}

}  // namespace
