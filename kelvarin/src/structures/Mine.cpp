/*
 * Splits a map deposit into shrinking layers and books what the industry produces against the
 * deposit's mined total. kvrMineInit binds the mine and replays the saved total through nextLayer.
 * From then on a production step asks the industry how much it made and hands that to
 * kvrMineExtract, which moves the deposit's total and the layer's remainder together. The two must
 * stay in step, because a rebuilt mine has only the deposit's total to start from. The window rows
 * read the mine live through property getters.
 */
#include "structures/Mine.h"

#include <string.h>

#include "Achievements.h"
#include "AssetCatalogues.h"
#include "EventLog.h"
#include "Exception.h"
#include "KVRIO.h"
#include "MapGen.h"
#include "Scene.h"
#include "gui/Desktop.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/PaintUtil.h"
#include "gui/Window.h"
#include "structures/Industry.h"
#include "tool/StructureBuild.h"

namespace {
// The map and the mine disagree: a fault of the file, told apart from its format errors.
constexpr uint32_t KVR_MINE_INCONSISTENT = 0x20000;
}  // namespace

// ---- [SECTION] layer tables ----

const KVRMineLayers kvrOreMineLayers = {DEPOSIT_TYPE_ORE, RES_ORE, 600, 4, 60000, 3, 4};
// The milder ratio gives more and slower-fading layers than ore: 800 x 80000 = 64000000 in the
// first, 640 x 64000 = 40960000 in the second.
const KVRMineLayers kvrMineralMineLayers = {DEPOSIT_TYPE_MINERAL, RES_MINERALS, 800, 4, 80000, 4, 5};
const KVRMineLayers kvrOilDerricksLayers = {DEPOSIT_TYPE_OIL, RES_OIL, 600, 4, 36000, 2, 3};

// ---- [SECTION] layers ----

namespace {

// Speed and duration both shrink, so a layer's content falls by about the square of the ratio: ore
// starts with 600 x 60000 = 36000000, then holds 450 x 45000 = 20250000. The replay in kvrMineInit
// comes through here too, so setting up a mine on a spent deposit also reaches the achievement
// call.
void nextLayer(KVRMine* m) {
    m->layer++;
    m->speed = m->speed * m->shrinkNum / m->shrinkDen;
    m->layerTicks = m->layerTicks * m->shrinkNum / m->shrinkDen;
    m->remaining = m->speed * m->layerTicks;
    if (m->speed < m->minSpeed) {
        m->speed = 0;
        sceneEarnAchievement(KVR_ACHIEVEMENT_MINED_OUT);
    }
}

}  // namespace

KVRDeposit* kvrMineDeposit(const KVRMine* m) { return pListAt<KVRDeposit>(&scene.map.depositList, (size_t)m->depositIndex); }

void kvrMineInit(KVRMine* m, KVRRect rect, uint8_t z, const ZefFunction* reader, KVRStructureWrite write,
                 const KVRMineLayers* t) {
    // Before anything registers: a mine without its deposit leaves nothing behind.
    const int64_t index = kvrDepositFindInRect(rect, t->depositType);
    if (index < 0)
        THROW(KVR_MINE_INCONSISTENT, "Missing %s for mine at %i, %i, %i, %i", zefStr_DepositType(t->depositType), rect.x, rect.y,
              rect.w, rect.h);
    kvrStructureInit(&m->base, rect, z, reader, write);
    m->depositIndex = index;
    m->resource = t->resource;
    m->shrinkNum = t->shrinkNum;
    m->shrinkDen = t->shrinkDen;
    m->minSpeed = t->minSpeed;
    m->speed = t->speed;
    m->layerTicks = t->layerTicks;
    m->layer = 1;
    m->layerCount = 1;
    if (m->speed >= m->minSpeed) {
        // A dry run of nextLayer's speeds, truncating in the same way so that the count agrees
        // with the layer the mine ends on. Ore runs 600, 450, 337 and on down to 4, then 3, which
        // is below 4 and makes layer 18 the last. The loop ends because shrinkNum is below
        // shrinkDen and minSpeed is above 0.
        uint32_t s = m->speed;
        for (uint16_t n = 2;; n++) {
            s = s * m->shrinkNum / m->shrinkDen;
            m->layerCount = n;
            if (s < m->minSpeed) break;
        }
    }
    m->remaining = m->speed * m->layerTicks;
    uint64_t mined = kvrMineDeposit(m)->mined;
    // Equality moves on as well, as it does in kvrMineExtract. An ore deposit with 40000000 mined
    // passes layer 1, carries 4000000 into layer 2 and has 16250000 of 20250000 left there.
    while (m->speed != 0 && mined >= m->remaining) {
        mined -= m->remaining;
        nextLayer(m);
    }
    // The exhausted layer is the last: a deposit that claims more than its
    // layers held (a damaged file) leaves nothing in it, never a remainder
    // wrapped round or a layer past the count.
    m->remaining = mined < m->remaining ? m->remaining - (uint32_t)mined : 0;
}

void kvrMineExtract(KVRMine* m, uint32_t amount) {
    // An exhausted deposit gives nothing more and stays at its last layer.
    if (m->speed == 0) return;
    KVRDeposit* d = kvrMineDeposit(m);
    if (amount < m->remaining) {
        d->mined += amount;
        m->remaining -= amount;
        return;
    }
    // What is booked is what the layer still held, so the total lands exactly on a layer boundary
    // and a later replay finds the same layer: with 100 left, an amount of 600 adds 100.
    d->mined += m->remaining;
    nextLayer(m);
}

// ---- [SECTION] production ----

void kvrMineFoodFuelStep(KVRMine* m) {
    KVRIndustry* ind = m->base.industry;
    const int32_t r = (int32_t)m->resource;
    const uint32_t b = m->speed;
    // With Food, a fifth of the speed needs no Fuel and the rest comes in four parts that cost one
    // Fuel each. Speed 600 asks for 120, then for four times 120, which makes 600. Negative
    // results count as nothing made.
    if (kvrIndustryFood(ind)) {
        int c = 0;
        if (b > 4) c = kvrIndustryProcess(1, ind, 0, (int32_t)(b / 5), r, 1);
        if (c < 0) c = 0;
        const int32_t per = (int32_t)((b - b / 5) / 4);
        if (per == 0) return kvrMineExtract(m, (uint32_t)c);
        int u = kvrIndustryProcess(2, ind, 0, 4, r, per, RES_FUEL, -1);
        if (u < 0) u = 0;
        kvrMineExtract(m, (uint32_t)(c + u * per));
        return;
    }
    // Without Food, speed 600 asks for 600 / 50 = 12 unfuelled and one fuelled part of 600 / 10 =
    // 60, so 72 in all. Below 10 even the fuelled part would round down to nothing.
    if (b <= 9) return kvrMineExtract(m, 0);
    int c = 0;
    if (b >= 50) c = kvrIndustryProcess(1, ind, 0, (int32_t)(b / 50), r, 1);
    if (c < 0) c = 0;
    int u = kvrIndustryProcess(2, ind, 0, 1, r, (int32_t)(b / 10), RES_FUEL, -1);
    if (u < 0) u = 0;
    kvrMineExtract(m, (uint32_t)(c + u * (int32_t)(b / 10)));
}

// ---- [SECTION] build and records ----

void kvrMineWritePosition(const KVRStructure* s, OutputStream* out, uint32_t version) {
    kvrIOWriteU(out, version);
    kvrIOWriteI(out, s->rect.x);
    kvrIOWriteI(out, s->rect.y);
}

void kvrMineReadPosition(InputStream* in, KVRIndustry* ind, const char* title, int32_t size, int32_t xy[2]) {
    xy[0] = kvrIOReadI(in);
    xy[1] = kvrIOReadI(in);
    // A record without its industry is a fault of the file.
    if (!ind) THROW(EXC_FORMAT, "%s requires an industry", title);
    kvrStructureBoundsCheck(xy[0], xy[1], size, size);
}

// ---- [SECTION] window ----

namespace {

const char* const LAYER_TIP =
    "The current layer.\nDeeper layers have less resources and slower production speed.\nProduction stops if all "
    "layers are exhausted.";
const char* const REMAINING_TIP = "How many resources remain before advancing to the next layer.";
const char* const SPEED_TIP = "The resource production speed on the current layer at ideal conditions.";

// Formats into the label's own buffer and returns its address as the 64-bit property value. The
// mine comes from value.data, which is why the layer row has a value property without a getter.
uint64_t layerText(const Prop* p, const void*) {
    IntLabel* l = static_cast<IntLabel*>(p->data);
    const KVRMine* m = static_cast<const KVRMine*>(l->value.data);
    snprintf(l->buffer, l->bufferSize, "%i/%i", m->layer, m->layerCount);
    return (uintptr_t)l->buffer;
}
uint64_t remainingValue(const Prop* p, const void*) { return static_cast<const KVRMine*>(p->data)->remaining; }
uint64_t speedValue(const Prop* p, const void*) {
    const uint32_t cycle = scene.cycle.cycleLength ? scene.cycle.cycleLength : SCENE_CYCLE_LENGTH;
    return (uint32_t)(static_cast<const KVRMine*>(p->data)->speed * cycle);
}
uint64_t speedColour(const Prop* p, const void*) {
    return static_cast<const KVRMine*>(p->data)->speed ? guiRoot.style ? guiRoot.style->colors[GUI_STYLE_LABEL_TEXT]
                                                                       : 0xFFFFFFFFu
                                                       : 0xFFFF0000u;
}

Component* captionNewL(const char* text, const char* tip) {
    Label* l = labelNewL(LOC);
    l->text.value = (uint64_t)(uintptr_t)text;
    l->component.tooltip.value = (uint64_t)(uintptr_t)tip;
    return &l->component;
}

IntLabel* valueNewL(const char* name, KVRMine* m, PropGetter value, PropGetter text, const char* suffix) {
    IntLabel* l = intLabelNewL0(LOC, 48);
    l->prefix = "";
    l->suffix = suffix;
    l->value = Prop{0, m, value};
    l->label.text = Prop{0, l, text};
    l->label.component.disposable.name = name;
    return l;
}

}  // namespace

namespace {

void mineRows(Bar* frame, void* context) {
    KVRMine* m = static_cast<KVRMine*>(context);
    LinearGrid* grid = linearGridNewL(LOC, 2, 0);
    barAdd(frame, &grid->component, 0);
    linearGridSetWeight(grid, 1, 1.0);
    grid->background = solidBackground(guiRoot.style ? guiRoot.style->colors[GUI_STYLE_LABEL_BG] : 0xFF000000u);
    // The resource is a single bit, so its number of trailing zeros is the index of its icon; for
    // 0 the result would be undefined.
    const uint32_t ordinal = (uint32_t)__builtin_ctz(m->resource);
    const Sprite* icon = &spr.icons.resources[ordinal];
    const char* name = zefAttr_KVRResource(m->resource) ? zefAttr_KVRResource(m->resource)->displayName : "";
    linearGridAdd(grid, captionNewL("Layer", LAYER_TIP));
    IntLabel* layer = valueNewL("MineLayer", m, nullptr, layerText, "");
    layer->value = Prop{0, m, nullptr};
    layer->label.component.tooltip.value = (uint64_t)(uintptr_t)LAYER_TIP;
    linearGridAdd(grid, &layer->label.component);
    linearGridAdd(grid, captionNewL("Remaining in layer", REMAINING_TIP));
    IntLabel* left = valueNewL("MineRemaining", m, remainingValue, kvrAmountLabelText, "");
    left->label.leftIcon = ptrProp(icon);
    left->label.component.tooltip.value = (uint64_t)(uintptr_t)name;
    linearGridAdd(grid, &left->label.component);
    linearGridAdd(grid, captionNewL("Max production speed", SPEED_TIP));
    IntLabel* speed = valueNewL("MineSpeed", m, speedValue, kvrAmountLabelText, "/cycle");
    speed->label.leftIcon = ptrProp(icon);
    speed->label.textColour = Prop{0, m, speedColour};
    speed->label.component.tooltip.value = (uint64_t)(uintptr_t)name;
    linearGridAdd(grid, &speed->label.component);
}

}  // namespace

// An open window is raised first, so a second selection does not build another. The structure
// travels as the rows' context and is cast to KVRMine there, which holds because base is the first
// member.
void kvrMineSelect(KVRStructure* s, uintptr_t, uintptr_t) {
    if (!s->industry || kvrIndustryWindowRaise(s->industry)) return;
    kvrIndustryWindowOpenWith(s->industry, mineRows, s);
}
