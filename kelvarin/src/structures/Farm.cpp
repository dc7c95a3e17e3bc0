/*
 * Grows Produce on map tiles claimed around a 3 x 3 building. farmInit sets up the record and its
 * lists, and fStep then runs fPass, which picks a fuelled or unfuelled mode and sends fFieldVisit
 * to one slot of the field list at a time; a visit claims, grows, harvests or drops a field.
 * Growth lives in the tile words of the map while the list holds only coordinates, so each side is
 * checked against the other before use. Two cursors walk the list, one paced by time and one paid
 * for with Waste, and both are saved with the phase.
 */
#include "structures/Farm.h"

#include <string.h>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "KVRIO.h"
#include "KVRPaint.h"
#include "NameGen.h"
#include "Scene.h"
#include "Views.h"
#include "cards/CardViews.h"
#include "gui/Bar.h"
#include "gui/Component.h"
#include "gui/Desktop.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/PaintUtil.h"
#include "gui/Window.h"
#include "math/Math.h"
#include "structures/Factory.h"
#include "structures/Industry.h"
#include "tiles/TileLayers.h"

extern "C" const ZefVariable ZEF_DECL_farmCard;

// Up to 1080 fields within 18 rings of the building, a period of 1080 passes and 2 Waste visits a
// pass. That is one timed visit in every pass.
const KVRFarmMode kvrFarmFuelled = {1080, 18, 1080, 2};
// 112 fields in 560 passes make one timed visit every 5 passes, which is where the hint's 5x for
// Fuel comes from; 1080 against 112 fields is its ~10x land use.
const KVRFarmMode kvrFarmUnfuelled = {112, 5, 560, 1};

namespace {

constexpr int32_t SIZE = 3;
constexpr uint32_t PRODUCE = 6, FUEL = 9, WASTE = 14;  // ordinals
constexpr uint32_t FOOTPRINT_WORD = 0x15D00000;

void fRender(void* self);
void farmCardPaint(const Card* card, Component* picture, const float* tilt);
KVRStructure* farmBuild(int32_t x, int32_t y) { return kvrFactoryBuild(x, y, farmNewL); }

// The ranges 5 and 18 given to structureBuildRangeRender are the ring counts of the two modes and
// have to follow them. No recipes are listed, because the farm changes its stocks itself in fPass
// and fFieldVisit.
const KVRStructureKind KIND = {
    .width = SIZE,
    .height = SIZE,
    .placement = SBT_NORMAL,
    .icon = &spr.icons.resources[PRODUCE],
    .build = farmBuild,
    .read = farmRead,
    .hint = "Deliver Fuel for 5x productivity, increasing land use by ~10x.\nDeliver Waste for ~3x productivity (no "
            "effect on land use).\nThe productivity effects are multiplicative.",
    .placingRender = [](void* tool) { structureBuildRangeRender(tool, 5, 18); },
};

void fTileLayers(KVRTileLayers* layers, const KVRTileInfo* tile, const KVRTileInfo*, uint32_t, KVRTileWord word) {
    // Bits 8 to 15 of the footprint's tile word hold the cell number 0 to 8 that farmInit stored,
    // so each of the nine tiles shows its own part of the ground picture. The modulo keeps other
    // values inside the nine sprites.
    kvrTileLayersPutQuad(layers, TLG_RAISED, tile, &spr.tiles.farmGround[((word >> 8) & 0xFF) % 9], 0);
}

KVRFarmField* fieldAt(KVRFarm* f, size_t slot) { return pListAt<KVRFarmField>(&f->fields, slot); }

// Clears the tiles that are still this farm's fields, then frees the list.
void fClearFields(Listener* key, void*, int) {
    // Runs as a listener on the farm's disposal. A tile that has since become something else is
    // left alone, and the list is freed even when the map has no tiles.
    KVRFarm* f = static_cast<KVRFarm*>(key->data);
    KVRMap* map = &scene.map;
    if (map->tiles)
        for (size_t i = 0; i < f->fields.count; i++) {
            const KVRFarmField* p = fieldAt(f, i);
            if (kvrMapContains(map, p->col, p->row) && kvrTileContent(map->tiles[p->row][p->col]) == TILE_FIELD)
                kvrMapSetTile(map, p->col, p->row, 0, true);
        }
    pListUninit(&f->fields);
}

// The fertility of a tile's land: the map's byte for the height band of its
// lowest corner.
uint32_t fertility(const KVRMap* map, int32_t col, int32_t row) {
    // Reads the corners at col + 1 and row + 1, so the height grid needs one more row and column
    // than the tiles, and callers must pass a tile inside the map.
    uint8_t low = map->heights[row][col];
    for (uint8_t h : {map->heights[row][col + 1], map->heights[row + 1][col], map->heights[row + 1][col + 1]})
        low = h < low ? h : low;
    return map->treeDensity[kvrMapHeightBand(map, low)];
}

}  // namespace

const Card farmCard = {
    .declaration = &ZEF_DECL_farmCard.head,
    .title = "Farm",
    .description = "Grows Produce on nearby tiles. Faster growth on fertile land. Can be boosted with Fuel and/or Waste.",
    .type = CT_INDUSTRY_BUILD,
    .flags = CARD_STRUCTURE,
    .code = 3,
    .cost = 10,
    .paint = farmCardPaint,
    .activate = structureBuildCardActivate,
    .parameter = &KIND,
    .extraInfo = structureBuildRestrictionWindowNew,
};

// ---- [SECTION] life cycle and records ----

void farmInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* ind) {
    // This cast, like those in farmRead and farmWrite, relies on base being the first member of
    // KVRFarm.
    KVRFarm* f = reinterpret_cast<KVRFarm*>(s);
    memset(f, 0, sizeof *f);
    if (!ind) THROW(EXC_ARGUMENT, "Farm requires an industry");
    kvrStructureInit(s, KVRRect{x, y, SIZE, SIZE}, kvrStructureTileTop(x, y), kvrStructureReaderDecl("farmRead"),
                     farmWrite);
    static const char* const WORDS[] = {"Farm", "Gardens", "Plantation", "Fields", "Homestead"};
    kvrStructureNameGenN(s, &nameGenBritish, 5, WORDS);
    kvrIndustryCardAttach(ind, &farmCard, true);
    s->select = farmSelect;
    s->tileLayers = fTileLayers;
    kvrIndustryAdopt(ind, s);
    ind->capacity.amount[PRODUCE] += 1000000;
    ind->capacity.amount[FUEL] += 50000;
    ind->capacity.amount[WASTE] += 50000;
    ind->accept |= RES_FUEL | RES_WASTE;
    ind->provide |= RES_PRODUCE;
    s->flags = KVR_FLAGS_INDUSTRY;
    // The list has to exist before the listener that frees it is added on the next line.
    pListInit(&f->fields, 100, sizeof(KVRFarmField));
    listenerAdd(&s->disposable.listeners, nullptr, fClearFields, f, nullptr, 0, 0);
    // Cells are numbered row by row into bits 8 to 15: i = 2, j = 1 gives 7, stored as 0x700.
    // fTileLayers reads the number back to pick the sprite.
    for (int32_t i = 0; i < SIZE; i++)
        for (int32_t j = 0; j < SIZE; j++) {
            if (kvrMapContains(&scene.map, x + j, y + i)) scene.map.structureGrid[y + i][x + j] = s;
            kvrMapSetTile(&scene.map, x + j, y + i, (uint32_t)(3 * i + j) << 8 | FOOTPRINT_WORD, true);
        }
    // Cosmetic: the process-wide source, not the game's generator.
    f->bladeAngle = (float)ruxeRand() / (float)RUXE_RAND_MAX * 360.0f;
    instanceListAdd(&scene.tickList, &s->disposable, fStep, 2.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.renderList, &s->disposable, fRender, -13.0, INSTANCE_SEQUENCE_AUTO);
}

KVRStructure* farmNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry) {
    KVRFarm* f = kvrStructureNewL<KVRFarm>(loc, [&](KVRFarm* b) { farmInit(&b->base, x, y, industry); });
    return &f->base;
}

namespace {

// What each version of the record brought.
enum : uint32_t {
    FARM_WASTE_CURSOR = 1,  // the waste cursor
};
// Stops the build when the record version is raised without a new entry in the enum above, so each
// version has a name to test in farmRead.
static_assert((uint32_t)KVR_FARM_VERSION == (uint32_t)FARM_WASTE_CURSOR);

}  // namespace

KVRStructure* farmRead(InputStream* in, KVRIndustry* industry) {
    const uint32_t version = kvrIOReadU(in);
    // Older versions are accepted: a version 0 record has no waste cursor, so nothing is read for
    // it and it starts at 0.
    if (version > KVR_FARM_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    const int32_t x = kvrIOReadI(in), y = kvrIOReadI(in);
    const uint32_t phase = kvrIOReadU(in), cursor = kvrIOReadU(in);
    const uint32_t wasteCursor = version >= FARM_WASTE_CURSOR ? kvrIOReadU(in) : 0;
    const uint32_t n = kvrIOReadU(in);
    // A count the bytes left cannot hold is a damaged record, not a reason
    // to allocate gigabytes.
    const uint64_t left = in->remaining;
    // The product is taken in 64 bits, so a huge count cannot wrap round to a small size and pass.
    if ((uint64_t)n * sizeof(KVRFarmField) > left)
        THROW(EXC_FORMAT, "Farm field count %u exceeds the record (%llu bytes left)", n, (unsigned long long)left);
    if (!industry) THROW(EXC_FORMAT, "Farm requires an industry");
    kvrStructureBoundsCheck(x, y, SIZE, SIZE);
    KVRStructure* s = farmNewL(LOC, x, y, industry);
    KVRFarm* f = reinterpret_cast<KVRFarm*>(s);
    // From here a failure disposes the farm again: the caller keeps nothing half read.
    TRY {
        FINALLY(EXC_ANY, disposeV, &s->disposable);
        for (uint32_t i = 0; i < n; i++) {
            KVRFarmField p;
            inputStreamReadFullyL(in, LOC, sizeof p, &p);
            // Every visit reads the field's tile word.
            if (!kvrMapContains(&scene.map, p.col, p.row))
                THROW(EXC_FORMAT, "Farm field %i, %i outside the map", p.col, p.row);
            pListAddV(&f->fields, 1, &p);
        }
    } END_TRY
    f->fieldPhase = phase;
    // Neither cursor needs a range check here: fPass sends one at or beyond the mode's limit back
    // to slot 0 before using it, and an oversized phase returns to 0 at the end of the next pass.
    f->fieldCursor = cursor;
    f->wasteCursor = wasteCursor;
    return s;
}

// The order must match farmRead exactly. Fields go out as raw KVRFarmField records, so a change to
// that struct's layout changes the save format and needs a new version.
void farmWrite(KVRStructure* s, OutputStream* out) {
    const KVRFarm* f = reinterpret_cast<const KVRFarm*>(s);
    kvrIOWriteU(out, KVR_FARM_VERSION);
    kvrIOWriteI(out, s->rect.x);
    kvrIOWriteI(out, s->rect.y);
    kvrIOWriteU(out, f->fieldPhase);
    kvrIOWriteU(out, f->fieldCursor);
    kvrIOWriteU(out, f->wasteCursor);
    kvrIOWriteU(out, (uint32_t)f->fields.count);
    if (f->fields.count) out->write(out, f->fields.count * sizeof(KVRFarmField), f->fields.data);
}

// ---- [SECTION] growth ----

void fFieldVisit(KVRFarm* f, uint32_t slot, uint32_t maxFields, uint32_t rings) {
    KVRMap* map = &scene.map;
    KVRIndustry* ind = f->base.industry;
    // A slot inside the list is an existing field to tend; one past its end is a chance to claim
    // new land, as long as it is below maxFields.
    if (slot < f->fields.count) {
        const KVRFarmField p = *fieldAt(f, slot);
        const KVRTileWord w = map->tiles[p.row][p.col];
        // Something else now stands on the tile. The slot is dropped and the tile left as it is,
        // and the visit is used up.
        if (kvrTileContent(w) != TILE_FIELD) {
            pListRemove(&f->fields, slot);
            return;
        }
        KVRTileWord next;
        const uint32_t growth = w & 0xFF;
        // Growth is the low byte of the tile word, and 255 means ripe. With a fertility of 60 a
        // field goes 60, 120, 180, 240, 255 in five visits, and the sixth harvests it.
        if (growth == 255) {
            int32_t& produce = ind->stock.amount[PRODUCE];
            // The sum is taken in 64 bits and cut to the capacity. A full store does not hold the
            // field back: it is harvested all the same and the excess is lost.
            const int64_t sum = (int64_t)produce + KVR_FARM_HARVEST;
            produce = (int32_t)(sum < ind->capacity.amount[PRODUCE] ? sum : ind->capacity.amount[PRODUCE]);
            next = slot > maxFields ? 0 : (w & 0xFFFF0000u) | (((w >> 8 & 0xFF) + 1) % 3) << 8;
        } else {
            const uint32_t g = growth + fertility(map, p.col, p.row);
            next = (w & ~0xFFu) | (g < 255 ? g : 255);
        }
        kvrMapSetTile(map, p.col, p.row, next, true);
        return;
    }
    if (slot >= maxFields) return;
    const int32_t x = f->base.rect.x, y = f->base.rect.y;
    // The map test has to come first, because the others index the map with col and row. Land of
    // zero fertility is refused, since a field there would never grow. The ring number modulo 3
    // sets the field's starting value in bits 8 to 15, which later harvests move on through 0, 1
    // and 2.
    auto claim = [&](int32_t col, int32_t row, uint32_t k) {
        if (!kvrMapContains(map, col, row) || kvrTileContent(map->tiles[row][col]) != 0 ||
            fertility(map, col, row) == 0)
            return false;
        const KVRFarmField p{(int16_t)col, (int16_t)row};
        pListAddV(&f->fields, 1, &p);
        kvrMapSetTile(map, col, row, KVR_FARM_FIELD | (k % 3) << 8, true);
        return true;
    };
    // Searches outward ring by ring, so the nearest usable tile wins, and one visit claims at most
    // one. The four loops cover the four sides without meeting a tile twice: for k = 0 they take 3
    // + 4 + 4 + 5 = 16 tiles, the full border of a 3 x 3 square. Five rings offer 160 tiles and
    // eighteen offer 1512, more than either mode's limit, which leaves room for blocked ones.
    for (int32_t k = 0; k < (int32_t)rings; k++) {
        const uint32_t ku = (uint32_t)k;
        for (int32_t row = y + 2 + k; row >= y - k; row--)
            if (claim(x + 3 + k, row, ku)) return;
        for (int32_t col = x + 3 + k; col >= x - k; col--)
            if (claim(col, y - 1 - k, ku)) return;
        for (int32_t row = y - 1 - k; row <= y + 2 + k; row++)
            if (claim(x - 1 - k, row, ku)) return;
        for (int32_t col = x - 1 - k; col <= x + 3 + k; col++)
            if (claim(col, y + 3 + k, ku)) return;
    }
}

uint32_t kvrFarmMaxFields(const KVRFarm* f) {
    const KVRIndustry* ind = f->base.industry;
    // Makes the same choice as fPass without spending anything, so the window shows the limit the
    // next pass will use. Fuel already paid for in carry counts too.
    return ind->carry || ind->stock.amount[FUEL] ? kvrFarmFuelled.maxFields : kvrFarmUnfuelled.maxFields;
}

void fPass(KVRFarm* f) {
    KVRIndustry* ind = f->base.industry;
    const KVRFarmMode* mode = &kvrFarmUnfuelled;
    // One Fuel lasts three passes: the one that takes it and two more held in carry. With a stock
    // of 1, the first pass leaves stock 0 and carry 2, the next two use up the carry, and the
    // fourth runs unfuelled.
    if (ind->carry > 0) {
        ind->carry--;
        mode = &kvrFarmFuelled;
    } else if (ind->stock.amount[FUEL] > 0) {
        ind->stock.amount[FUEL]--;
        ind->carry = 2;
        mode = &kvrFarmFuelled;
    }
    // The cursor has gone round, or the limit has shrunk below it after Fuel ran out. Slot 0 is
    // visited at once and the cursor left at 1.
    if (f->fieldCursor >= mode->maxFields) {
        f->fieldCursor = 0;
        fFieldVisit(f, 0, mode->maxFields, mode->rings);
        f->fieldCursor = 1;
    } else if ((uint64_t)f->fieldPhase * mode->maxFields / mode->period >= f->fieldCursor) {
        // Spreads the visits evenly over the period. Unfuelled, slot 4 waits until phase x 112 /
        // 560 reaches 4, which is phase 20, and slot 5 until phase 25. The product is taken in 64
        // bits because the phase may come from a save.
        fFieldVisit(f, f->fieldCursor, mode->maxFields, mode->rings);
        f->fieldCursor++;
    }
    // When Fuel runs out the extra fields go one at a time, the last in the list first, on every
    // eighth phase. Going from 1080 to 112 fields drops 968 and takes about 7700 passes, so a
    // short gap in Fuel costs little land.
    if (f->fieldPhase % 8 == 0 && f->fields.count > mode->maxFields) {
        const KVRFarmField p = *fieldAt(f, f->fields.count - 1);
        if (kvrTileContent(scene.map.tiles[p.row][p.col]) == TILE_FIELD) kvrMapSetTile(&scene.map, p.col, p.row, 0, true);
        pListRemove(&f->fields, f->fields.count - 1);
    }
    // Each unit of Waste buys one extra visit, through a cursor of its own so that the timed round
    // keeps its pace. The unit is spent before the visit, even if that visit finds no land to
    // claim.
    for (uint32_t visits = 0; ind->stock.amount[WASTE] > 0 && visits < mode->wasteVisits; visits++) {
        ind->stock.amount[WASTE]--;
        if (f->wasteCursor >= mode->maxFields) f->wasteCursor = 0;
        fFieldVisit(f, f->wasteCursor, mode->maxFields, mode->rings);
        f->wasteCursor++;
    }
    // Tested with >= because the period can drop from 1080 to 560 between passes, leaving the
    // phase already beyond the new end.
    if (++f->fieldPhase >= mode->period) f->fieldPhase = 0;
}

void fStep(void* self) {
    KVRFarm* f = static_cast<KVRFarm*>(self);
    f->bladeAngle += (float)scene.power.wind.level / 125.0f;
    // The blades turn on every tick, but the fields are worked on one tick in four, with four
    // passes together. The average stays at one pass a tick, so the modes' periods can be read as
    // ticks.
    if (scene.cycle.ticks % 4 != 2) return;
    for (int i = 0; i < 4; i++) fPass(f);
}

// ---- [SECTION] window ----

namespace {

uint64_t fieldCount(const Prop* p, const void*) { return (uint32_t)static_cast<const KVRFarm*>(p->data)->fields.count; }
uint64_t fieldMax(const Prop* p, const void*) { return kvrFarmMaxFields(static_cast<const KVRFarm*>(p->data)); }

}  // namespace

namespace {

void farmRows(Bar* frame, void* context) {
    KVRFarm* f = static_cast<KVRFarm*>(context);
    Bar* row = barNewLH(LOC);
    row->component.disposable.name = "FieldTiles";
    // The GUI may have no style set, in which case the row takes a fixed colour.
    row->background = solidBackground(guiRoot.style ? guiRoot.style->colors[GUI_STYLE_LABEL_BG] : 0xFF000000u);
    barAdd(frame, &row->component, 0);
    Label* caption = labelNewL(LOC);
    caption->text.value = (uint64_t)(uintptr_t)"Field Tiles:";
    barAdd(row, &caption->component, 1.0);
    IntLabel* count = intLabelNewL(LOC, "/");
    // The two numbers are props that call fieldCount and fieldMax with the farm as data, so they
    // are worked out from the live record instead of being copied when the window opens.
    count->value = Prop{0, f, fieldCount};
    count->label.component.disposable.name = "FieldCount";
    count->label.component.tooltip.value = (uint64_t)(uintptr_t)
        "The current number of productive field tiles for this farm.\nBlocking too many tiles near the farm will "
        "reduce this number,\nlowering production proportionally.";
    barAdd(row, &count->label.component, 0);
    IntLabel* max = intLabelNewL(LOC, "");
    max->value = Prop{0, f, fieldMax};
    max->label.component.disposable.name = "FieldMax";
    max->label.component.tooltip.value = (uint64_t)(uintptr_t)
        "The maximum number of productive field tiles for this farm.\nThis number is increased if the farm has Fuel.";
    barAdd(row, &max->label.component, 0);
}

}  // namespace

void farmSelect(KVRStructure* s, uintptr_t, uintptr_t) {
    // Without an industry there is nothing to show, and when kvrIndustryWindowRaise reports
    // success no second window is opened.
    if (!s->industry || kvrIndustryWindowRaise(s->industry)) return;
    kvrIndustryWindowOpenWith(s->industry, farmRows, s);
}

// ---- [SECTION] drawing ----

namespace {

// Lists 0 to 2 are drawn regardless of stock, and 3 to 6 are four piles that appear as Produce
// builds up, one for each 250000 begun. A stock of 1 shows one pile, 250001 shows two, and
// anything above 750000 shows all four.
bool fShown(uint32_t list, const void* context) {
    const int32_t produce = *static_cast<const int32_t*>(context);
    if (list < 3) return true;
    if (list >= 7 || produce <= 0) return false;
    const int64_t piles = ((int64_t)produce + 249999) / 250000;
    return (int64_t)(list - 3) < (piles > 4 ? 4 : piles);
}

// Changes the current matrix and does not restore it, so callers draw it last or pop afterwards.
// The blades' rotation is applied after the turbine is drawn and so turns the blades alone.
void drawWindmill(float angle) {
    glTranslatef(1.2f, 1.2f, 1.29f);
    glRotatef(180, 0, 0, -1);
    if (models.structures.farmTurbine.mesh) kvrModelDrawLists(&models.structures.farmTurbine, nullptr, nullptr);
    glRotatef(angle, 1, 0, 0);
    if (models.structures.farmBlades.mesh) kvrModelDrawLists(&models.structures.farmBlades, nullptr, nullptr);
}

void fRender(void* self) {
    const KVRFarm* f = static_cast<const KVRFarm*>(self);
    const KVRStructure* s = &f->base;
    glColor4f(1, 1, 1, 1);
    glPushMatrix();
    glTranslatef(s->rect.x + 1.5f, s->rect.y + 1.5f, s->z * 0.25f);
    if (models.structures.farm.mesh) kvrModelDrawLists(&models.structures.farm, fShown, &s->industry->stock.amount[PRODUCE]);
    drawWindmill(f->bladeAngle);
    glPopMatrix();
    const KVRView* v = &scene.camera.view;
    const KVRCursor& k = v->cursor;
    // The range outline appears only while the mouse is over the map view itself and the cursor is
    // on one of the farm's nine tiles.
    if (guiRoot.hovered == &v->component && k.x >= s->rect.x && k.x < s->rect.x + SIZE && k.y >= s->rect.y &&
        k.y < s->rect.y + SIZE) {
        glDisable(GL_TEXTURE_2D);
        glColor4f(0.75f, 0.75f, 0.75f, 1);
        kvrPaintLineBoundary(&s->rect, s->industry->stock.amount[FUEL] ? 18 : 5);
    }
}

void farmCardPaint(const Card*, Component* picture, const float* tilt) {
    if (!models.structures.farm.mesh) return;
    cardModelBegin(picture->w, picture->h, 3.0f, 1.0f, tilt);
    glColor4f(1, 1, 1, 1);
    kvrModelDrawLists(&models.structures.farm, nullptr, nullptr);
    // The ground plate has to come before the windmill, which leaves the matrix moved and turned.
    cardGroundRender(0xFF455941, 3.0f);
    glColor4f(1, 1, 1, 1);
    drawWindmill(0);
    cardModelEnd();
}

}  // namespace
