/*
 * Builds the window of an industry out of parts that also work alone: the recipe table, the
 * resource panel and the power limit bar. Most numbers are props that read the industry whenever
 * they are shown, so they stay current without rebuilding; the resource panel replaces its rows
 * only when the accepted or provided resources change. The power slider does not write to the
 * industry but sends an action and shows the chosen value until that can have taken effect. Rows
 * that a particular kind of industry appends afterwards can be moved above the common ones by the
 * lift functions at the end.
 */
#include "tool/IndustryView.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "AssetCatalogues.h"
#include "KVRNet.h"
#include "Resources.h"
#include "Scene.h"
#include "Views.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/Filler.h"
#include "gui/Label.h"
#include "gui/Scroll.h"
#include "gui/Separator.h"
#include "gui/Window.h"
#include "math/Color.h"
#include "structures/Industry.h"
#include "structures/Structure.h"

namespace {

// Without a style the colour is opaque black, so the callers need no check of their own.
uint32_t styleColour(uint32_t slot) { return guiRoot.style ? guiRoot.style->colors[slot] : 0xFF000000u; }

// The middle of the footprint, not of a tile: a 3 by 2 rectangle at (10, 20) gives (11.5, 21). The
// height grows by a quarter per step of z, so z = 4 gives 1.666.
V3 centreOf(const KVRStructure* s) {
    return V3{(float)s->rect.x + (float)s->rect.w / 2.0f, (float)s->rect.y + (float)s->rect.h / 2.0f,
              s->z * 0.25f + 0.666f};
}

void indViewTarget(V3* out, const V3Prop* p) {
    // The target is looked up through the industry each time, so the view follows a change of
    // primary; with no primary it points at the origin.
    const KVRIndustry* ind = static_cast<const KVRIndustry*>(p->data);
    *out = ind->primary ? centreOf(ind->primary) : V3{0, 0, 0};
}

void indGoToAction(Button* b) { kvrCamGoToStructure(reinterpret_cast<KVRIndustry*>((uintptr_t)b->data)->primary); }

uint64_t indTitle(const Prop* p, const void*) {
    // Read on demand, so the title follows a change of name. The text pointer is returned as an
    // integer, the form in which a prop getter hands over its value.
    const KVRIndustry* ind = static_cast<const KVRIndustry*>(p->data);
    return (uintptr_t)(ind->primary ? ind->primary->disposable.name : "Industry");
}

IntLabel* iconNumber(int32_t value, const Sprite* icon, const char* tooltip) {
    // The value is fixed when the label is made, which fits recipe numbers; live values are bound
    // to a pointer or a getter instead.
    IntLabel* l = intLabelNewLExt(LOC, "", "");
    l->value = intProp(value);
    l->label.leftIcon = ptrProp(icon);
    l->label.component.tooltip = ptrProp(tooltip);
    return l;
}

// What the industry window remembers of its own rows: the first one below
// the view and the last one, so that a kind's rows can be lifted above them.
struct OwnRows {
    Component* first;
    Component* last;
};

}  // namespace

// ---- [SECTION] the process table ----

Component* kvrIndustryProcessTableNew(size_t count, const KVRRecipe* recipes) {
    // The grid has two columns and fills them in the order of adding, so each step must add one
    // cell for the inputs and one for the outputs or all later cells shift.
    LinearGrid* g = linearGridNewL(LOC, 2, 0);
    Component* gc = &g->component;
    TRY {
        FINALLY(EXC_ANY, disposeV, &gc->disposable);
        gc->disposable.name = "ProductionProcesses";
        linearGridSetWeights(g, 1.0);
        g->background = solidBackground(styleColour(GUI_STYLE_BUTTON));
        Label* in = labelNewL(LOC);
        in->text = ptrProp("Process Inputs");
        in->alignX = 0;
        in->insetLeft = 4;
        linearGridAdd(g, &in->component);
        Label* out = labelNewL(LOC);
        out->text = ptrProp("Process Outputs");
        out->alignX = 1;
        out->insetRight = 4;
        linearGridAdd(g, &out->component);
        for (size_t r = 0; r < count; r++) {
            const KVRRecipe& rec = recipes[r];
            // One separator per column, which makes a full line and keeps the next recipe starting
            // in the left column.
            for (int i = 0; i < 2; i++) linearGridAdd(g, &separatorNewLH(LOC, styleColour(GUI_STYLE_BUTTON))->component);
            for (int side = 0; side < 2; side++) {
                Bar* cell = barNewLH(LOC);
                cell->component.disposable.name = side ? "ProcessOutputs" : "ProcessInputs";
                linearGridAdd(g, &cell->component);
                cell->spacing = 4;
                if (side) cell->insets.right = 4, cell->alignX = 1;
                else cell->insets.left = 4, cell->alignX = 0;
                for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
                    // The sign tells the side: -3 is an input shown as 3, and 3 is an output. Zero
                    // is skipped on both sides.
                    const int32_t a = rec.amount[i];
                    if (side ? a <= 0 : a >= 0) continue;
                    const KVRResourceInfo* info = kvrResourceByIndex(i);
                    IntLabel* l = iconNumber(side ? a : -a, &spr.icons.resources[i], info ? info->displayName : "");
                    l->label.component.disposable.name = "ProcessAmount";
                    barAdd(cell, &l->label.component, 0);
                }
                // Power is listed once, with the inputs. The value is widened to 64 bits before
                // the multiplication, because 5,000,000 * 1000 would no longer fit in 32.
                if (!side && rec.watts != 0) {
                    IntLabel* e = iconNumber((int32_t)kvrEnergyFromTicks((uint64_t)(uint32_t)rec.watts * 1000),
                                             &spr.icons.electricity[0], "Power");
                    e->label.component.disposable.name = "ProcessEnergy";
                    e->suffix = "h";
                    e->label.text = Prop{0, e, kvrPowerLabelText};
                    barAdd(cell, &e->label.component, 0);
                }
            }
        }
    } END_TRY
    return gc;
}

// ---- [SECTION] the resource panel ----

void kvrResourceRowAdd(LinearGrid* g, KVRIndustry* ind, uint32_t i, const Prop* colour) {
    // Adds a separator line and then three cells: name, amount and capacity. The grid must
    // therefore have three columns, and the index must stay below 32 for the shift to be valid.
    const uint32_t bit = 1u << i;
    const bool accepts = (ind->accept & bit) != 0, provides = (ind->provide & bit) != 0;
    // Icon 4 is for a resource that goes both ways, 2 for one that is only accepted, and 3 for the
    // rest, including a resource with neither bit set.
    const uint32_t sprite = accepts && provides ? 4 : accepts ? 2 : 3;
    for (int k = 0; k < 3; k++) linearGridAdd(g, &separatorNewLH(LOC, styleColour(GUI_STYLE_LABEL_BG))->component);
    const KVRResourceInfo* info = kvrResourceByIndex(i);
    Bar* name = barNewLH(LOC);
    name->component.disposable.name = "ResourceName";
    name->insets.left = 3;
    name->spacing = 2;
    linearGridAdd(g, &name->component);
    Label* dir = labelNewL(LOC);
    dir->component.disposable.name = "ResourceDirection";
    dir->leftIcon = ptrProp(&spr.icons.loadUnload[sprite]);
    barAdd(name, &dir->component, 0);
    Label* res = labelNewL(LOC);
    res->leftIcon = ptrProp(&spr.icons.resources[i]);
    res->text = ptrProp(info ? info->displayName : "");
    res->alignX = 0;
    barAdd(name, &res->component, 1);
    IntLabel* amount = intLabelNewLExt(LOC, "", "/");
    amount->label.component.disposable.name = "ResourceAmount";
    // The amount ends in a slash and is aligned right against the left-aligned capacity, so the
    // two cells read as one, such as 12/50. The text for zero has to bring its own slash.
    amount->zeroText = "0/";
    // Bound to the industry's stock by address: the label follows every change without a rebuild,
    // but the industry must outlive the row.
    amount->value = int32PtrProp(&ind->stock.amount[i]);
    amount->label.text = Prop{0, amount, kvrAmountLabelText};
    amount->label.alignX = 1;
    linearGridAdd(g, &amount->label.component);
    IntLabel* cap = intLabelNewLExt(LOC, "", "");
    cap->label.component.disposable.name = "ResourceCapacity";
    cap->value = int32PtrProp(&ind->capacity.amount[i]);
    cap->label.text = Prop{0, cap, kvrAmountLabelText};
    cap->label.alignX = 0;
    cap->label.insetRight = 3;
    linearGridAdd(g, &cap->label.component);
    // One colour prop is copied to all three texts; null leaves them with the colours they were
    // created with.
    if (colour) res->textColour = amount->label.textColour = cap->label.textColour = *colour;
}

namespace {

void addResourceRows(KVRResourcePanel* p) {
    const uint32_t A = p->accept, P = p->provide;
    // Splits the resources into accepted only, both, and provided only, shown in that order. With
    // accept 011 and provide 110 the groups are 001, 010 and 100, so no resource gets two rows.
    const uint32_t groups[3] = {A & ~P, A & P, P & ~A};
    for (int group = 0; group < 3; group++)
        for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
            if (groups[group] & (1u << i)) kvrResourceRowAdd(&p->grid, p->industry, i, nullptr);
}

void trespUpdate(Component* c, GuiPoint p) {
    // The cast relies on the grid being the panel's first member and the component being the
    // grid's first.
    KVRResourcePanel* panel = reinterpret_cast<KVRResourcePanel*>(c);
    const KVRIndustry* ind = panel->industry;
    const uint32_t P = panel->mask & ind->provide, A = panel->mask & ind->accept;
    // Compares with the masks the present rows were built from, so rows are rebuilt only when the
    // set or direction of resources changes; amounts refresh through their props.
    if (P != panel->provide || A != panel->accept) {
        // An update may run under another style than the one the panel was created in, so the
        // stored one is put back while new labels are made.
        const GuiStyleScope scope(panel->style);
        panel->provide = P;
        panel->accept = A;
        linearGridClear(&panel->grid);
        addResourceRows(panel);
    }
    // Comes after a rebuild so that the new rows are laid out in the same pass.
    linearGridUpdate(c, p);
}

}  // namespace

// Expects a grid already set up with three columns. The accept and provide masks must be stored
// before the rows are added, because addResourceRows reads them from the panel and trespUpdate
// later compares against them.
void trespPopulateImpl(KVRResourcePanel* p, KVRIndustry* industry, uint32_t mask) {
    p->grid.background = solidBackground(styleColour(GUI_STYLE_LABEL_BG));
    linearGridSetWeight(&p->grid, 0, 1.0);
    // Keeps the style in force at creation for the rebuilds in trespUpdate.
    p->style = guiRoot.style;
    p->industry = industry;
    p->mask = mask;
    p->provide = mask & industry->provide;
    p->accept = mask & industry->accept;
    p->grid.component.update = trespUpdate;
    addResourceRows(p);
}

Component* kvrResourcePanelNewL(Location loc, KVRIndustry* industry, uint32_t mask) {
    KVRResourcePanel* p = zefNewL<KVRResourcePanel>(loc, [](KVRResourcePanel* x) { linearGridInit(&x->grid, 3, 0); });
    Component* c = &p->grid.component;
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->disposable);
        c->disposable.name = "ResourcePanel";
        trespPopulateImpl(p, industry, mask);
    } END_TRY
    return c;
}

// ---- [SECTION] power ----

uint32_t kvrIndustryLimitWatts(const KVRIndustry* ind) {
    // The limit is a share of 255: 255 allows the full demand, and 128 of 1000 gives 128000 / 255
    // = 501, rounded down. The product is taken in 64 bits because demands above about 16.8
    // million would overflow 32.
    return (uint32_t)((uint64_t)ind->powerLimit * ind->maxDemand / 255);
}

namespace {

// Remembers what the player picked, so the slider does not jump back to the old limit while the
// action is on its way.
struct LimitSlider {
    KVRIndustry* industry;
    int32_t chosen;
    // A value of the net timer, not a duration. It starts at 0, so an untouched slider shows the
    // industry's own limit.
    uint64_t shownUntil;
};

uint64_t indLimitWatts(const Prop* p, const void*) {
    return kvrIndustryLimitWatts(static_cast<const KVRIndustry*>(p->data));
}
uint64_t indLimitIcon(const Prop* p, const void*) {
    // The second icon marks a limit of 0, where the industry may draw nothing.
    return (uintptr_t)&spr.icons.electricity[static_cast<const KVRIndustry*>(p->data)->powerLimit > 0 ? 0 : 1];
}

uint64_t indLimitSliderGet(const Prop* p, const void*) {
    const LimitSlider* s = static_cast<const LimitSlider*>(p->data);
    // With the timer at 100 and a latency of 6, a change is held until 108: the chosen value shows
    // through 107, then the industry's limit takes over, whether or not it has changed.
    return (uint32_t)(scene.net.timer < s->shownUntil ? s->chosen : s->industry->powerLimit);
}

void indLimitSliderSet(Scroller* sc, int32_t value) {
    LimitSlider* s = static_cast<LimitSlider*>(sc->component.userData);
    // The action carries the limit in 8 bits, so an unclamped 256 would arrive as 0.
    value = value < 0 ? 0 : value > 255 ? 255 : value;
    s->chosen = value;
    // Renewed on every movement, so the hold counts from the last change and not from the start of
    // the drag.
    s->shownUntil = scene.net.timer + scene.net.latency + 2;
    // In a session the value goes once the button is let go.
    if (scene.net.mode != 0) {
        const MouseState m = guiMouseState(&sc->component, 0);
        // The choice has been stored by now, so the slider follows the mouse during the drag
        // although nothing is sent yet. Outside a session each movement is sent at once.
        if (m == MOUSE_HELD || m == MOUSE_PRESS) return;
    }
    // The industry is named by its id, since a pointer would mean nothing on another machine.
    kvrNetAction(&ZEF_TYPE_NetPowerLimit, NetPowerLimit{s->industry->id, (uint8_t)value});
}

}  // namespace

// The watts label reads the limit in force while the slider may still show the chosen one, so the
// two can differ briefly after a change. The slider's record is tied to the scroller's disposal
// and holds a plain pointer to the industry, so the bar must not outlive it.
Component* kvrIndustryPowerStateBarNew(KVRIndustry* ind) {
    Bar* bar = barNewLH(LOC);
    Component* bc = &bar->component;
    TRY {
        FINALLY(EXC_ANY, disposeV, &bc->disposable);
        bc->disposable.name = "PowerLimit";
        bar->background = solidBackground(styleColour(GUI_STYLE_BUTTON));
        Label* l = labelNewL(LOC);
        l->text = ptrProp("Limit");
        l->insetLeft = 3;
        barAdd(bar, &l->component, 0);
        IntLabel* allowed = intLabelNewLExt(LOC, "", "");
        allowed->label.component.disposable.name = "PowerLimitWatts";
        allowed->label.component.sizeHint.value = propPackSize(72, 0);
        allowed->label.alignX = 1;
        allowed->label.insetRight = 3;
        allowed->value = Prop{0, ind, indLimitWatts};
        allowed->label.text = Prop{0, allowed, kvrPowerLabelText};
        allowed->label.leftIcon = Prop{0, ind, indLimitIcon};
        barAdd(bar, &allowed->label.component, 0);
        Scroller* sc = scrollerNewLH(LOC);
        sc->component.disposable.name = "PowerLimitSlider";
        LimitSlider* s = static_cast<LimitSlider*>(ocallocL(LOC, sizeof(LimitSlider)));
        delOnDispose(&sc->component.disposable, s);
        s->industry = ind;
        sc->component.userData = s;
        sc->min = intProp(0);
        sc->max = intProp(255);
        sc->position = Prop{0, s, indLimitSliderGet};
        sc->setPosition = indLimitSliderSet;
        barAdd(bar, &sc->component, 1);
    } END_TRY
    return bc;
}

// ---- [SECTION] the window ----

void kvrIndustryWindowViewAdd(Window* w, KVRIndustry* ind) {
    Button* go = buttonNewL(LOC);
    go->label.component.disposable.name = "IndustryGoTo";
    go->label.leftIcon = ptrProp(&spr.icons.location[0]);
    go->label.background = Background{};
    go->action = indGoToAction;
    go->data = (uint64_t)(uintptr_t)ind;
    const size_t n = barCount(&w->titleRow);
    // Inserts before the last child of the title row: with 4 children the button gets index 3. The
    // check for an empty row keeps n - 1 from wrapping.
    barInsert(&w->titleRow, n ? n - 1 : 0, &go->label.component, 0.0);
    Bar* viewRow = barNewLH(LOC);
    viewRow->component.disposable.name = "IndustryViewRow";
    barAdd(&w->frame, &viewRow->component, 1.0);
    const V3 centre = ind->primary ? centreOf(ind->primary) : V3{0, 0, 0};
    // The centre computed above is the starting value; from then on indViewTarget supplies the
    // position.
    KVRView* view = kvrViewNewL(LOC, V3Prop{centre, ind, indViewTarget}, F64Prop{2.0, nullptr, nullptr});
    view->component.disposable.name = "IndustryView";
    view->component.sizeHint = valueProp(propPackSize(256, 128));
    barAdd(viewRow, &view->component, 1.0);
}

// Stacks the rows from top to bottom in the order they are added: view, description, recipes,
// resources, line, power. The first and last of the common rows are noted only once all are in, so
// anything added later counts as belonging to the kind. Many props hold plain pointers into the
// industry, which is why the window's disposal is bound to the industry's, and ind->window is
// cleared when the window goes first.
Component* kvrIndustryWindowCreate(KVRIndustry* ind) {
    Window* w = windowNewL(LOC);
    Component* c = &w->component;
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->disposable);
        c->disposable.name = "IndustryWindow";
        w->title.text = Prop{0, ind, indTitle};
        kvrIndustryWindowViewAdd(w, ind);
        OwnRows* own = static_cast<OwnRows*>(ocallocL(LOC, sizeof(OwnRows)));
        delOnDispose(&c->disposable, own);
        c->userData = own;
        if (ind->hint.value || ind->hint.getter) {
            // The hint may be a fixed text or a getter, and either is enough for a description;
            // the prop is copied whole, so a getter keeps working.
            Label* d = labelNewL(LOC);
            d->component.disposable.name = "Description";
            d->text = ind->hint;
            d->wrapWidth = 248;
            d->alignX = 0;
            d->background = solidBackground(styleColour(GUI_STYLE_LABEL_BG));
            barAdd(&w->frame, &d->component, 0);
        }
        if (ind->recipes.count)
            barAdd(&w->frame, kvrIndustryProcessTableNew(ind->recipes.count, pListAt<KVRRecipe>(&ind->recipes, 0)), 0);
        barAdd(&w->frame, kvrResourcePanelNewL(LOC, ind, KVR_RESOURCE_MASK_ALL), 0);
        Filler* line = fillerNewL(LOC);
        line->component.disposable.name = "IndustrySeparator";
        line->component.sizeHint = valueProp(propPackSize(1, 1));
        line->data = (void*)(uintptr_t)argbModL(styleColour(GUI_STYLE_LABEL_BG), 0.75f);
        line->paintCallback = [](Filler* f, void* data) {
            // The colour is carried in the data pointer itself, so there is nothing to allocate or
            // free; it is computed once and does not follow a later change of style.
            paintSolid(f->component.w, f->component.h, (uint32_t)(uintptr_t)data);
        };
        barAdd(&w->frame, &line->component, 0);
        if (ind->powered) {
            Bar* demand = barNewLH(LOC);
            demand->component.disposable.name = "PowerDemand";
            demand->background = solidBackground(styleColour(GUI_STYLE_BUTTON));
            barAdd(&w->frame, &demand->component, 0);
            Label* l = labelNewL(LOC);
            l->text = ptrProp("Power Demand");
            l->insetLeft = 3;
            l->alignX = 0;
            barAdd(demand, &l->component, 1);
            IntLabel* now = intLabelNewLExt(LOC, "", "/");
            now->label.component.disposable.name = "PowerDemandNow";
            // Bound by address, so the drawn power and the maximum below stay current; the slash
            // after the first number joins them into one reading.
            now->value = uintPtrProp(&ind->drawn);
            now->label.text = Prop{0, now, kvrPowerLabelText};
            now->label.alignX = 1;
            now->label.leftIcon = ptrProp(&spr.icons.electricity[0]);
            now->label.component.tooltip = ptrProp("Current power demand");
            barAdd(demand, &now->label.component, 1);
            IntLabel* max = intLabelNewLExt(LOC, "", "");
            max->label.component.disposable.name = "PowerDemandMax";
            max->value = uintPtrProp(&ind->maxDemand);
            max->label.text = Prop{0, max, kvrPowerLabelText};
            max->label.alignX = 0;
            max->label.insetRight = 3;
            max->label.component.tooltip = ptrProp("Maximum power demand");
            barAdd(demand, &max->label.component, 0);
        }
        if (ind->limitable) barAdd(&w->frame, kvrIndustryPowerStateBarNew(ind), 0);
        const size_t rows = barCount(&w->frame);
        own->first = rows > KVR_INDUSTRY_WINDOW_ROWS_AT ? barGet(&w->frame, KVR_INDUSTRY_WINDOW_ROWS_AT) : nullptr;
        own->last = barGet(&w->frame, rows - 1);
        ind->window = c;
        clearOnDispose(&ind->disposable, &c->disposable, &ind->window, sizeof ind->window);
        bindDisposal(&ind->disposable, &c->disposable);
    } END_TRY
    return c;
}

void kvrIndustryWindowLift(Window* w, size_t from) {
    PList* rows = &w->frame.children;
    // Nothing to do when no rows follow the given position, or when they already start where the
    // lifted rows would go.
    if (from >= rows->count || from <= KVR_INDUSTRY_WINDOW_ROWS_AT) return;
    BarChild* a = pListAt<BarChild>(rows, 0);
    // Rotating swaps the two blocks and keeps the order inside each. If the common rows start at
    // index 1, the children V A B K L with from = 3 become V K L A B.
    std::rotate(a + KVR_INDUSTRY_WINDOW_ROWS_AT, a + from, a + rows->count);
}

// To be called after the kind has appended its rows. A second call does no harm: once rows were
// lifted, a kind's row stands where the first common row was, and the check below returns.
void kvrIndustryWindowLiftKindRows(Component* window) {
    Window* w = reinterpret_cast<Window*>(window);
    const OwnRows* own = static_cast<const OwnRows*>(window->userData);
    // The record stays zeroed until the window is complete, so a missing last row means there is
    // nothing to measure against.
    if (!own || !own->last) return;
    // A kind that put its rows in place itself keeps them where they are.
    if (barCount(&w->frame) <= KVR_INDUSTRY_WINDOW_ROWS_AT || barGet(&w->frame, KVR_INDUSTRY_WINDOW_ROWS_AT) != own->first)
        return;
    for (size_t i = 0; i < barCount(&w->frame); i++)
        if (barGet(&w->frame, i) == own->last) {
            // All rows after the last common one belong to the kind. If there are none, the
            // position equals the row count and the lift returns unchanged.
            kvrIndustryWindowLift(w, i + 1);
            return;
        }
}
