/*
 * Gives the power plants their common pieces: terrain check, concrete, smoke and card picture; the
 * bookkeeping of scene power totals and industry capacities; and the plant windows. Installed
 * totals and capacity shares are running sums, so what a plant puts in it must take out by the
 * same amounts. In a window the figures come from Props that call a getter with the structure when
 * the text is read. kvrPlantWindowOpen builds the window and runs a fill callback;
 * kvrPlantFarmWindowFill does that work for the farms, wrapping the description and then filling
 * the grid pair by pair.
 */
#include "structures/PlantShared.h"

#include <GL/gl.h>
#include <stdio.h>

#include "AssetCatalogues.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "cards/CardViews.h"
#include "cards/Cards.h"
#include "Particles.h"
#include "Scene.h"
#include "Views.h"
#include "gui/Bar.h"
#include "gui/Desktop.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/Window.h"
#include "math/Math.h"
#include "structures/Industry.h"
#include "structures/Structure.h"
#include "tiles/TileLayers.h"
#include "tool/IndustryView.h"

// ---- [SECTION] ground and smoke ----

const char* kvrSeaLevelCheck(const KVRStructureKind* kind, KVRRect r) {
    const KVRMap* map = &scene.map;
    if (r.x < 0 || r.y < 0 || r.w < 0 || r.h < 0 || (int64_t)r.x + r.w > map->width ||
        (int64_t)r.y + r.h > map->height)
        return nullptr;
    uint8_t top = 0;
    // Both loops include the far edge because heights belong to tile corners: a 4 x 4 plant reads
    // 5 x 5 of them.
    for (int32_t y = r.y; y <= r.y + r.h; y++)
        for (int32_t x = r.x; x <= r.x + r.w; x++)
            if (map->heights[y][x] > top) top = map->heights[y][x];
    // Only the highest corner counts. With the sea at 10, corners of 8 and 10 pass, while a single
    // 11, or all corners below 10, is refused.
    return top == map->seaLevel ? nullptr : kind->requirement;
}

void kvrPlantConcreteTileLayers(KVRTileLayers* layers, const KVRTileInfo* tile, const KVRTileInfo*, uint32_t flag,
                                KVRTileWord word) {
    if (flag == 0 && (word & 0xFF00u) == 0) kvrTileLayersPutQuad(layers, TLG_GROUND, tile, &spr.tiles.concrete[0], 0);
}

bool kvrPlantSmokeShown(const KVRStructure* s) {
    if (s->industry && s->industry->window) return true;
    const KVRView* view = &scene.camera.view;
    return f64PropRead(&view->zoom) < 24.0 && kvrRectIsVisibleInView(view, s->rect, s->z, 1.0f);
}

KVRParticle* kvrPlantSmokePuff(V3 at) {
    // Cosmetic: the process-wide source, never the game's generator.
    KVRParticle* p = kvrParticleNewL(LOC, at, &spr.particles.smoke[ruxeRand() % 4]);
    p->fadeInTicks = 60;
    p->alphaStep = -1.0f / 120.0f;
    p->colour = 0x00FFFFFF;
    p->angle = (float)ruxeRand() / 32767.0f * 360.0f;
    p->spin = ruxeRand() % 2 == 0 ? 0.125f : -0.125f;
    p->velocity = V4{0, 0, 0.01f, 0};
    p->scale = 1.0f;
    p->scaleMul = 0.9825f;
    p->scaleAdd = 1.0f / 30.0f;
    p->resort = 1;
    return p;
}

void kvrPlantCardPaint(const Model* model, Component* picture, const float* tilt) {
    if (!model->mesh) return;
    cardModelBegin(picture->w, picture->h, 4.0f, 2.0f, tilt);
    glColor3f(0.5f, 0.5f, 0.5f);
    modelVBODrawAll(model);
    // Lowers the ground plate by 1/128 so that it lies just under the model's own zero height.
    glTranslatef(0, 0, -0.0078125f);
    cardGroundRender(0xFF455941, 4.0f);
    cardModelEnd();
}

// ---- [SECTION] windows ----

Component* kvrPlantPowerLabelNewL(Prop watts, const char* name) {
    IntLabel64* l = intLabel64NewL0(LOC, 16);
    l->value = watts;
    l->label.text = Prop{0, l, kvrPowerLabelText64};
    l->label.alignX = 1;
    l->label.leftIcon = ptrProp(&spr.icons.electricity[0]);
    l->label.component.disposable.name = name;
    return &l->label.component;
}

// ---- [SECTION] generation, installed totals, capacity shares ----

void kvrPlantGenerate(uint32_t source, uint64_t watts) {
    // Output is fixed, so the same watts count as supply and as available capacity. The totals
    // accumulate, so call this once per plant in a tick.
    KVRPower* p = &scene.power;
    p->supply += watts;
    p->capacity += watts;
    p->kindSupply[source] += watts;
    p->kindCapacity[source] += watts;
}

// A negative argument becomes 2^64 less its size, and the unsigned sum wraps round to the
// difference: 500 with -200 gives 300. Taking out more than was put in would leave a huge total.
void kvrPlantInstalled(int64_t min, int64_t max) {
    scene.power.installedMin += (uint64_t)min;
    scene.power.installedMax += (uint64_t)max;
}

void kvrPlantShareAdd(KVRIndustry* ind, const KVRPlantShare* share) {
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) ind->capacity.amount[i] += share->capacity[i];
    ind->accept |= share->accept;
}

// Undoes one kvrPlantShareAdd. With a share of 1000, a capacity of 1500 falls to 500 and the
// resource stays accepted; a capacity of 1000 falls to 0 and its accept bit is cleared. Resources
// without a share are skipped, so their accept bit stays even at capacity 0.
void kvrPlantShareRelease(KVRIndustry* ind, const KVRPlantShare* share) {
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
        if (!share->capacity[i]) continue;
        int32_t& c = ind->capacity.amount[i];
        c = c > share->capacity[i] ? c - share->capacity[i] : 0;
        if (c == 0) ind->accept &= ~(1u << i);
    }
}

bool kvrPlantStockHolds(const KVRIndustry* ind, const int32_t* amount) {
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
        if (ind->stock.amount[i] < amount[i]) return false;
    return true;
}

// Takes without checking: call kvrPlantStockHolds with the same amounts first, or the stock can go
// negative.
void kvrPlantStockTake(KVRIndustry* ind, const int32_t* amount) {
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) ind->stock.amount[i] -= amount[i];
}

char* kvrPlantPowerText(char* buffer, size_t size, int64_t watts, const char* gap) {
    // Negating in unsigned arithmetic also works for the lowest int64 value, which has no positive
    // counterpart. The magnitude only picks decimals, divisor and unit; the printed figure keeps
    // its sign.
    const uint64_t m = watts < 0 ? (uint64_t)0 - (uint64_t)watts : (uint64_t)watts;
    snprintf(buffer, size, "%.*f%s%s", kvrPowerUnitDecimals(m), (double)watts / kvrPowerUnitDivisor(m), gap,
             kvrPowerUnitName(m));
    return buffer;
}

// ---- [SECTION] the windows ----

GuiStyle kvrPowerStyle = {{0xFFC0C080, 0xFFFFFFFF, 0xFFC0C080, 0xFFFFFFCC, 0xFFCCCCAA, 0xFF000000, 0xFFCCCCBB,
                           0xFF000000}};

namespace {

// A getter cell's Prop: value the getter to call, data the structure.
uint64_t getterText(const Prop* p, const void*) {
    // The getter's text is used after it returns, so it must point to storage that outlives the
    // call, not to a local buffer.
    auto get = reinterpret_cast<const char* (*)(const KVRStructure*)>(p->value);
    return (uint64_t)(uintptr_t)get(static_cast<const KVRStructure*>(p->data));
}

struct Description {
    const KVRStructure* s;
    Prop own;
    const char* (*text)(const KVRStructure*, const char*);
};

uint64_t descriptionText(const Prop* p, const void* context) {
    const Description* d = static_cast<const Description*>(p->data);
    return (uint64_t)(uintptr_t)d->text(d->s, reinterpret_cast<const char*>(propRead(&d->own, context)));
}

}  // namespace

void kvrPlantWindowOpen(KVRStructure* s, GuiStyle* style, void (*fill)(Window*, KVRStructure*)) {
    KVRIndustry* ind = s->industry;
    if (!ind || kvrIndustryWindowRaise(ind)) return;
    Component* c = nullptr;
    {
        const GuiStyleScope scope(style);
        c = kvrIndustryWindowCreate(ind);
        // Creation and fill both run while the plant's style is current. If fill throws, the
        // half-built window is disposed and is not shown.
        TRY {
            FINALLY(EXC_ANY, disposeV, &c->disposable);
            fill(reinterpret_cast<Window*>(c), s);
        } END_TRY
    }
    kvrIndustryWindowShow(ind, c);
}

LinearGrid* kvrPlantGridAdd(Window* w) {
    LinearGrid* grid = linearGridNewL(LOC, 2, 0);
    grid->component.disposable.name = "PlantGrid";
    barAdd(&w->frame, &grid->component, 0);
    grid->background = solidBackground(guiRoot.style->colors[GUI_STYLE_BUTTON]);
    linearGridSetWeight(grid, 0, 1);
    return grid;
}

Label* kvrPlantTextLabelNewL(const char* text, float alignX, const char* name) {
    Label* l = labelNewL(LOC);
    // Only the pointer is stored here, so the text must outlive the label.
    l->text.value = (uint64_t)(uintptr_t)text;
    l->alignX = alignX;
    if (name) l->component.disposable.name = name;
    return l;
}

Label* kvrPlantGetterLabelNewL(const char* (*get)(const KVRStructure*), const KVRStructure* s, float alignX,
                               const char* name, const Sprite* icon) {
    Label* l = kvrPlantTextLabelNewL(nullptr, alignX, name);
    l->text = Prop{(uint64_t)(uintptr_t)get, const_cast<KVRStructure*>(s), getterText};
    if (icon) l->leftIcon = ptrProp(icon);
    return l;
}

Label* kvrPlantCountLabelNewL(uint32_t* count, const char* suffix, const char* name) {
    IntLabel* l = intLabelNewLExt(LOC, "", suffix);
    l->value = uintPtrProp(count);
    l->label.alignX = 1;
    l->label.component.disposable.name = name;
    return &l->label;
}

Component* kvrPlantMonoPower(Component* c) {
    Label* l = reinterpret_cast<Label*>(c);
    l->alignX = 1;
    l->font = &fonts.ubuntu12M;
    l->leftIcon = ptrProp(&spr.icons.electricity[0]);
    return c;
}

void kvrPlantFarmWindowFill(Window* w, KVRStructure* s, const KVRPlantFarmRows* rows, uint32_t* installed) {
    kvrPlantDescriptionWrap(w, s, rows->description);
    LinearGrid* grid = kvrPlantGridAdd(w);
    const Sprite* power = &spr.icons.electricity[0];
    // Cells take the two columns in the order they are added, so a row's text and its value must
    // stay next to each other; one cell left out would shift the rest.
    linearGridAdd(grid, &kvrPlantTextLabelNewL(rows->installed)->component);
    linearGridAdd(grid, &kvrPlantCountLabelNewL(installed, rows->suffix, "Installed")->component);
    linearGridAdd(grid, &kvrPlantTextLabelNewL("Minimum output")->component);
    linearGridAdd(grid, &kvrPlantGetterLabelNewL(rows->minimum, s, 1, "MinimumOutput", power)->component);
    linearGridAdd(grid, &kvrPlantTextLabelNewL("Maximum output")->component);
    linearGridAdd(grid, &kvrPlantGetterLabelNewL(rows->maximum, s, 1, "MaximumOutput", power)->component);
    linearGridAdd(grid, &kvrPlantGetterLabelNewL(rows->status, s, 0, "Status")->component);
    linearGridAdd(grid, &kvrPlantGetterLabelNewL(rows->output, s, 1, "Output", power)->component);
}

// Saves the label's own text Prop in a heap record, freed with the component, then puts
// descriptionText in its place. The record must be filled before the replacement: otherwise own
// would be descriptionText itself and reading it would never end. Wrapping twice nests, the second
// text getting the first's result as own.
void kvrPlantDescriptionWrap(Window* w, const KVRStructure* s, const char* (*text)(const KVRStructure*, const char*)) {
    Component* c = w->component.find(&w->component, componentNameIs, "Description");
    if (!c) return;
    Label* l = reinterpret_cast<Label*>(c);
    Description* d = static_cast<Description*>(ocallocL(LOC, sizeof(Description)));
    delOnDispose(&c->disposable, d);
    *d = Description{s, l->text, text};
    l->text = Prop{0, d, descriptionText};
}
