/*
 * Runs a square farm that generates power from the wind and grows by one turbine whenever its
 * industry's stock holds the price of one. A new build and a loaded save both pass through
 * windFarmInit, which derives the efficiency and ground heights from the terrain, reports the
 * installed power and joins the tick and render lists. The turbine count then decides everything
 * else: columnSlots turns it into positions, from which both the models and the tile shadows
 * follow. Whatever changes the count must therefore also update the installed power, the tiles
 * and, at the maximum, the industry's stock share, as wfStep does. The rest serves the build card,
 * its efficiency label at the cursor and the farm's window.
 */
#include "structures/WindFarm.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "KVRIO.h"
#include "NameGen.h"
#include "Scene.h"
#include "cards/CardViews.h"
#include "gui/GUI.h"
#include "gui/TextState.h"
#include "gui/Window.h"
#include "structures/Factory.h"
#include "structures/Industry.h"
#include "structures/PlantShared.h"
#include "structures/SolarFarm.h"
#include "tiles/TileLayers.h"
#include "tool/StructureBuild.h"

extern "C" const ZefVariable ZEF_DECL_windFarmCard;

namespace {

// Amounts are in thousandths, so 100000 is the 100 Metal and 15000 the 15 Plastics named in the
// hint of KIND. A change here has to be carried into that hint and into SHARE, which holds double.
const int32_t TURBINE_COST[KVR_RESOURCE_COUNT] = {0, 100000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15000};
// While it can grow the industry holds two turbines' worth.
const KVRPlantShare SHARE = {{0, 200000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30000}, RES_METAL | RES_PLASTICS};

// The factory's constructor callback: a farm built by hand starts with one turbine.
KVRStructure* wfNew1(Location loc, int32_t x, int32_t y, KVRIndustry* ind) {
    return &windFarmNewL(loc, x, y, ind, 1)->base;
}
KVRStructure* wfBuild(int32_t x, int32_t y) { return kvrFactoryBuild(x, y, wfNew1); }
void wfSelect(KVRStructure* s, uintptr_t, uintptr_t);
void wfCardPaint(const Card* card, Component* picture, const float* tilt);

// Bits 8 to 10 of the tile word hold the shadow number that wfLayoutTiles put there. 0 means none,
// and 1 to 6 pick sprites 0 to 5.
void wfTileLayers(KVRTileLayers* layers, const KVRTileInfo* tile, const KVRTileInfo*, uint32_t, KVRTileWord word) {
    kvrFarmTileEdges(layers, tile, word);
    const uint32_t shadow = (word >> 8) & 7;
    if (shadow) kvrTileLayersPutQuad(layers, TLG_RAISED, tile, &spr.tiles.windGenShadows[shadow - 1], 0);
}

const KVRStructureKind KIND = {
    .width = WIND_SIZE,
    .height = WIND_SIZE,
    .placement = SBT_MOUNTAINTOP,
    .icon = &spr.icons.electricity[0],
    .build = wfBuild,
    .read = windFarmRead,
    .hint = "Deliver 100 Metal and 15 Plastics to expand.",
};

const char* const WORDS[] = {"Wind Farm", "Wind Turbines", "Wind Power", "Wind Park", "Wind Power Plant"};

// The installed figures of one turbine of the farm.
int64_t perMin(const KVRWindFarm* f) { return (int64_t)f->efficiency * scene.power.wind.min; }
int64_t perMax(const KVRWindFarm* f) { return (int64_t)f->efficiency * scene.power.wind.max; }

// Takes back what windFarmInit and wfStep reported. The efficiency is set once, at init, so the
// product matches their sum. The count is widened to a signed type before the minus, as negating
// it unsigned would wrap.
void wfDisposed(Listener*, void* source, int) {
    const KVRWindFarm* f = static_cast<const KVRWindFarm*>(source);
    kvrPlantInstalled(-(int64_t)f->turbines * perMin(f), -(int64_t)f->turbines * perMax(f));
}

// Where slot (row r, column i) stands: on the corner line below tile row r.
V2 slotAt(KVRRect rect, int32_t r, int32_t i) {
    // Odd rows are shifted by half a tile, which staggers the turbines: row 1, column 2 stands at
    // x + 2.75, y + 2.
    return V2{rect.x + i + 0.25f + (r % 2 ? 0.5f : 0.0f), (float)(rect.y + r + 1)};
}

}  // namespace

const Card windFarmCard = {
    .declaration = &ZEF_DECL_windFarmCard.head,
    .title = "Wind Farm",
    .description = "Generates power from wind. Deliver Metal and Plastics to expand.",
    .type = CT_POWER_BUILD,
    .flags = CARD_STRUCTURE,
    .code = 1,
    .cost = 15,
    .paint = wfCardPaint,
    .activate = wfCardActivate,
    .parameter = &KIND,
    .extraInfo = structureBuildRestrictionWindowNew,
};

// ---- [SECTION] efficiency and layout ----

int32_t wfEfficiencyAt(int32_t x, int32_t y) {
    // Sums the 7 by 7 corners of a 6 by 6 tile site. There is one more corner than tiles along
    // each axis, so the bound on x + 5 also covers the corner at x + 6. A site leaving the map
    // yields 0.
    const KVRMap* map = &scene.map;
    if (x < 0 || y < 0 || x + 5 >= (int32_t)map->width || y + 5 >= (int32_t)map->height) return 0;
    int32_t sum = 0;
    for (int32_t j = y; j <= y + 6; j++)
        for (int32_t i = x; i <= x + 6; i++) sum += map->heights[j][i];
    // The base of 980 is 49 corners at height 20, which gives 1500. At height 24 the sum is 1176,
    // and 196 * 15 / 36 = 81 makes it 1581.
    return 1500 + ((sum - 980) * 15) / 36;
}

namespace {

// The used columns and, for column col, the first slot and count of its turbines.
bool columnSlots(uint32_t turbines, int32_t col, int32_t* first, int32_t* count) {
    // Five turbines fill a column, and the used columns sit in the middle of the six. Seven
    // turbines need c = 2 columns starting at e = 2, so columns 2 and 3.
    const int32_t c = (int32_t)((turbines + 4) / 5);
    const int32_t e = (6 - c) / 2;
    if (col < e || col >= e + c) return false;
    // The unfinished column is the one added last, on the left for an odd number of columns and on
    // the right for an even one. Columns are thus taken in the order 2, 3, 1, 4, 0, 5, and growth
    // never moves a turbine that already stands.
    const int32_t partial = c % 2 ? e : e + c - 1;
    const int32_t b = (int32_t)(turbines % 5);
    if (col != partial || b == 0) {
        *first = 0;
        *count = WIND_ROWS;
    } else {
        *first = (6 - b) / 2;
        *count = b;
    }
    return true;
}

}  // namespace

bool wfTurbineAt(uint32_t turbines, int32_t col, int32_t slot) {
    int32_t first, count;
    return columnSlots(turbines, col, &first, &count) && slot >= first && slot < first + count;
}

// A turbine stands on the line between two tile rows, so n turbines shade n + 1 rows: the first
// and last have a neighbour on one side only and get end pieces. With 7 turbines, column 3 has s =
// 2 and n = 2, giving 5, 3 and 4 for rows 2, 3 and 4. Odd and even rows differ because of the
// stagger in slotAt.
uint32_t wfShadowAt(uint32_t turbines, int32_t col, int32_t row) {
    int32_t s, n;
    if (!columnSlots(turbines, col, &s, &n) || row < s || row > s + n) return 0;
    const bool odd = row % 2;
    if (row == s) return odd ? 1 : 5;
    if (row == s + n) return odd ? 2 : 4;
    return odd ? 3 : 6;
}

// Called at init and again after each new turbine, since one more turbine changes the shadows of
// its column. The shadow has to stay at bit 8, where wfTileLayers looks for it.
void wfLayoutTiles(KVRWindFarm* f) {
    KVRStructure* s = &f->base;
    KVRMap* map = &scene.map;
    for (int32_t dx = 0; dx < WIND_SIZE; dx++)
        for (int32_t dy = 0; dy < WIND_SIZE; dy++) {
            const int32_t x = s->rect.x + dx, y = s->rect.y + dy;
            map->structureGrid[y][x] = s;
            const uint32_t word =
                WIND_TILE_WORD | kvrFarmEdgeBits(dx, dy, WIND_SIZE) | wfShadowAt(f->turbines, dx, dy) << 8;
            kvrMapSetTile(map, x, y, word, true);
        }
}

// ---- [SECTION] life cycle ----

void windFarmInit(KVRWindFarm* f, int32_t x, int32_t y, KVRIndustry* ind, uint32_t turbines) {
    memset(f, 0, sizeof *f);
    // Thrown before the farm is registered anywhere, so nothing has to be undone.
    if (!ind) THROW(EXC_ARGUMENT, "Wind Farm requires an industry");
    KVRStructure* s = &f->base;
    const KVRRect rect{x, y, WIND_SIZE, WIND_SIZE};
    // The ground under all slots is sampled here, including those still empty, so later turbines
    // need no further lookup. wfRender uses the same index.
    for (int32_t r = 0; r < WIND_ROWS; r++)
        for (int32_t i = 0; i < WIND_COLUMNS; i++)
            f->groundHeights[r * WIND_COLUMNS + i] = kvrMapHeightAt(&scene.map, slotAt(rect, r, i));
    kvrStructureInit(s, rect, kvrMapGetHeight(&scene.map, x + 3, y + 3), kvrStructureReaderDecl("windFarmRead"),
                     windFarmWrite);
    // Both fields must be set before the installed power is reported, because perMin and perMax
    // read the efficiency. The disposal listener follows the report, so it has an amount to take
    // back.
    f->efficiency = wfEfficiencyAt(x, y);
    f->turbines = turbines;
    kvrPlantInstalled((int64_t)turbines * perMin(f), (int64_t)turbines * perMax(f));
    listenerAdd(&s->disposable.listeners, nullptr, wfDisposed, nullptr, nullptr, 0, 0);
    kvrStructureNameGenN(s, &nameGenBritish, 5, WORDS);
    kvrIndustryCardAttach(ind, &windFarmCard, true);
    // wfMoveWarning finds the farm through this field.
    ind->primary = s;
    s->select = wfSelect;
    s->tileLayers = wfTileLayers;
    ind->moveWarning = wfMoveWarning;
    s->industry = ind;
    bindDisposal(&ind->disposable, &s->disposable);
    s->flags = KVR_FLAGS_INDUSTRY;
    // A farm loaded at full size never asks for the share, just as wfStep releases it on reaching
    // the maximum.
    if (turbines < WIND_MAX_TURBINES) kvrPlantShareAdd(ind, &SHARE);
    wfLayoutTiles(f);
    instanceListAdd(&scene.tickList, &s->disposable, wfStep, 9.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.renderList, &s->disposable, wfRender, -27.0, INSTANCE_SEQUENCE_AUTO);
}

KVRWindFarm* windFarmNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry, uint32_t turbines) {
    return kvrStructureNewL<KVRWindFarm>(loc, [&](KVRWindFarm* f) { windFarmInit(f, x, y, industry, turbines); });
}

// ---- [SECTION] saves ----

void windFarmWrite(KVRStructure* s, OutputStream* out) {
    kvrIOWriteU(out, WIND_VERSION);
    kvrIOWriteI(out, s->rect.x);
    kvrIOWriteI(out, s->rect.y);
    kvrIOWriteU(out, reinterpret_cast<const KVRWindFarm*>(s)->turbines);
}

KVRStructure* windFarmRead(InputStream* in, KVRIndustry* ind) {
    const uint32_t version = kvrIOReadU(in);
    if (version != WIND_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    const int32_t x = kvrIOReadI(in), y = kvrIOReadI(in);
    const uint32_t turbines = kvrIOReadU(in);
    // A count outside 1..30 has no layout and would never stop accepting.
    if (turbines < 1 || turbines > WIND_MAX_TURBINES) THROW(EXC_FORMAT, "Bad turbine count %u", turbines);
    if (!ind) THROW(EXC_FORMAT, "Wind Farm requires an industry");
    // Checked before construction, because wfLayoutTiles writes to the grid without a bounds test
    // of its own.
    kvrStructureBoundsCheck(x, y, WIND_SIZE, WIND_SIZE);
    return &windFarmNewL(LOC, x, y, ind, turbines)->base;
}

// ---- [SECTION] tick ----

void wfStep(void* self) {
    KVRWindFarm* f = static_cast<KVRWindFarm*>(self);
    KVRIndustry* ind = f->base.industry;
    // At most one turbine is added per step, however much stock there is; the rest waits for the
    // next one. The maximum is tested first, so a full farm takes no stock.
    if (f->turbines < WIND_MAX_TURBINES && kvrPlantStockHolds(ind, TURBINE_COST)) {
        kvrPlantStockTake(ind, TURBINE_COST);
        f->turbines++;
        kvrPlantInstalled(perMin(f), perMax(f));
        wfLayoutTiles(f);
        if (f->turbines == WIND_MAX_TURBINES) kvrPlantShareRelease(ind, &SHARE);
    }
    // The count is read after any growth, so a new turbine generates in the same step. The factors
    // are widened to 64 bits before multiplying.
    const uint32_t wind = scene.power.wind.level;
    kvrPlantGenerate(KVR_SOURCE_WIND, (uint64_t)wind * (uint64_t)(uint32_t)f->efficiency * f->turbines);
    // Each 200 of wind level turn the blades one degree per step, so a level of 1000 gives 5
    // degrees.
    f->rotorAngle += fmodf((float)wind / 200.0f, 360.0f);
}

// ---- [SECTION] drawing ----

namespace {

void windGenDraw(float x, float y, float z, float angle) {
    glPushMatrix();
    glTranslatef(x, y, z);
    if (models.structures.windTurbine.mesh) modelVBODrawAll(&models.structures.windTurbine);
    // Moves from the foot to the hub before turning, so the blades spin about the hub and not
    // about the foot of the tower.
    glTranslatef(-0.1525f, 0, 2.06667f);
    glRotatef(angle, -1, 0, 0);
    if (models.structures.windTurbineBlades.mesh) modelVBODrawAll(&models.structures.windTurbineBlades);
    glPopMatrix();
}

}  // namespace

void wfRender(void* self) {
    const KVRWindFarm* f = static_cast<const KVRWindFarm*>(self);
    const KVRStructure* s = &f->base;
    if (!kvrRectIsVisible(s->rect, s->z, 1.0f)) return;
    glColor4f(1, 1, 1, 1);
    for (int32_t i = WIND_COLUMNS - 1; i >= 0; i--)
        for (int32_t r = WIND_ROWS - 1; r >= 0; r--) {
            if (!wfTurbineAt(f->turbines, i, r)) continue;
            const V2 at = slotAt(s->rect, r, i);
            // The offsets keep neighbours out of step: row 2, column 1 runs 2 * 60 + 30 = 150
            // degrees ahead of the turbine in row 0, column 0.
            windGenDraw(at.x, at.y, f->groundHeights[r * WIND_COLUMNS + i], r * 60.0f + f->rotorAngle + i * 30.0f);
        }
}

namespace {

void wfCardPaint(const Card*, Component* picture, const float* tilt) {
    cardModelBegin(picture->w, picture->h, 1.0f, 3.0f, tilt);
    glColor4f(1, 1, 1, 1);
    windGenDraw(0, 0, 0, 0);
    cardGroundRender(0xFF808080, 1.0f);
    cardModelEnd();
}

// ---- [SECTION] the efficiency label ----

// The label's laid-out text, kept by the tool it hangs on.
struct WfLabel {
    // Must stay the first member, as wfLabelDispose casts the disposable back to the label.
    Disposable disposable;
    TextState text;
};

void wfLabelDispose(Disposable* d) { textStateDestroy(&reinterpret_cast<WfLabel*>(d)->text); }

void wfEfficiencyPaint(void* self) {
    WfLabel* l = static_cast<WfLabel*>(self);
    // Room enough for any value: ten digits, the percent sign, a space, the word and the
    // terminator take 23 bytes.
    char buffer[24];
    if (!wfEfficiencyLabel(scene.camera.view.cursor, buffer, sizeof buffer)) return;
    textStateValidate(&l->text, &fonts.ubuntu12S, buffer, 0, 0, 0, 0);
    const GuiPoint mouse = guiGetMousePos(false);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glPushMatrix();
    // Shifting by the text's width puts the label to the left of the pointer, so this must follow
    // the layout step.
    glTranslatef((float)(mouse.x - l->text.width), (float)mouse.y, 0);
    bmfTextRender(&l->text.layout);
    glPopMatrix();
}

}  // namespace

// Returns false and leaves the buffer untouched when the cursor is on no tile or the site fails
// the build scan, so a percentage appears just where the farm could stand.
bool wfEfficiencyLabel(KVRCursor cursor, char* buffer, size_t size) {
    const KVRRect r = structureBuildRectAt(cursor, WIND_SIZE, WIND_SIZE, 0);
    if (r.x == KVR_CURSOR_NONE || structureBuildScan(&r, 0, SBT_MOUNTAINTOP, nullptr, false) != SBR_OK) return false;
    const int32_t e = wfEfficiencyAt(r.x, r.y);
    // Multiplied by 100 before the division, as dividing first would lose the fraction.
    snprintf(buffer, size, "%u%% Efficiency", (uint32_t)(e * 100 / WIND_FULL_EFFICIENCY));
    return true;
}

void wfCardActivate(void* instance, Component* source) {
    structureBuildCardActivate(instance, source);
    // The label hangs on the tool that the activation leaves current; with no tool there is
    // nothing to label.
    Disposable* tool = scene.tool;
    if (!tool) return;
    WfLabel* l = zefNewL<WfLabel>(LOC, [](WfLabel* b) {
        disposableInitL(LOC, &b->disposable, wfLabelDispose);
        b->disposable.name = "windFarmLabel";
    });
    // Covers the gap until the label has an owner: if binding or listing it throws, it is
    // disposed.
    TRY {
        FINALLY(EXC_ANY, disposeV, &l->disposable);
        bindDisposal(tool, &l->disposable);
        instanceListAdd(&scene.paintList, &l->disposable, wfEfficiencyPaint, 99.0, INSTANCE_SEQUENCE_AUTO);
    } END_TRY
}

// ---- [SECTION] window ----

namespace {

char text[12];  // the window's one shared text buffer

const KVRWindFarm* asFarm(const KVRStructure* s) { return reinterpret_cast<const KVRWindFarm*>(s); }
const char* description(const KVRStructure* s, const char* own) { return wfDescriptionText(asFarm(s), own); }
const char* status(const KVRStructure*) { return wfStatusText(); }
const char* outputT(const KVRStructure* s) { return wfOutputText(asFarm(s)); }
const char* minT(const KVRStructure* s) { return wfMinOutputText(asFarm(s)); }
const char* maxT(const KVRStructure* s) { return wfMaxOutputText(asFarm(s)); }

void wfSelect(KVRStructure* s, uintptr_t, uintptr_t) {
    kvrPlantWindowOpen(s, &kvrPowerStyle, [](Window* w, KVRStructure* f) {
        // "/30" is plain text and has to be kept in step with WIND_MAX_TURBINES. The count is
        // passed by address, not as a number.
        static const KVRPlantFarmRows ROWS = {"Installed turbines", "/30", description, minT, maxT, status, outputT};
        kvrPlantFarmWindowFill(w, f, &ROWS, &reinterpret_cast<KVRWindFarm*>(f)->turbines);
    });
}

}  // namespace

const char* wfDescriptionText(const KVRWindFarm* f, const char* own) {
    return f->turbines >= WIND_MAX_TURBINES ? "Fully expanded" : own;
}

const char* wfStatusText(void) { return scene.power.wind.level ? "Generating power" : "Inactive"; }

// The same product that wfStep generates, so the window agrees with the tick. All three power
// texts are written to the one buffer, so each must be used before the next is asked for.
const char* wfOutputText(const KVRWindFarm* f) {
    return kvrPlantPowerText(text, sizeof text, (int64_t)f->efficiency * f->turbines * scene.power.wind.level, " ");
}

const char* wfMinOutputText(const KVRWindFarm* f) {
    return kvrPlantPowerText(text, sizeof text, (int64_t)f->turbines * perMin(f), " ");
}

const char* wfMaxOutputText(const KVRWindFarm* f) {
    return kvrPlantPowerText(text, sizeof text, (int64_t)f->turbines * perMax(f), " ");
}

// One turbine is what a fresh build gives, so there is progress to lose only from the second on.
// Null means no warning, also when the industry has no primary structure.
const char* wfMoveWarning(KVRIndustry* ind) {
    const KVRWindFarm* f = reinterpret_cast<const KVRWindFarm*>(ind->primary);
    return f && f->turbines >= 2 ? "Your progress expanding the wind farm will be lost." : nullptr;
}
