/*
 * Arranges child components in a row or a column, held as a list of child and weight pairs. Hit
 * testing, updating and painting each run the layout first, so they work with positions that match
 * the bar's current size and children. Adding a child also attaches a listener that takes the
 * child's entry and weight out again.
 */
#include "gui/Bar.h"

#include <math.h>
#include <string.h>

#include "Exception.h"
#include "Memory.h"
#include "gui/GUI.h"
#include "gui/PaintHold.h"

namespace {

size_t barCountOf(Component* k) { return reinterpret_cast<Bar*>(k)->children.count; }
Component* barChildOf(Component* k, size_t i) { return pListAt<BarChild>(&reinterpret_cast<Bar*>(k)->children, i)->child; }
// Lets the container helpers walk the children without knowing BarChild. Both casts rely on
// component being the first member of Bar.
const ContainerAccess BAR_ACCESS = {barCountOf, barChildOf};

// The preferred sizes of the children, read once per layout.
constexpr size_t STACK_CHILDREN = 64;

}  // namespace

void barInit(Bar* bar, uint8_t vertical) {
    memset(bar, 0, sizeof *bar);
    componentInit(&bar->component, barDispose, barChildAt, barUpdate, barPaint);
    bar->component.find = barFind;
    // The value is the packed minimum size, here 0. Data points back to the bar, so the bar must
    // stay at its address.
    bar->component.sizeHint = Prop{0, bar, barPreferredSize};
    bar->alignX = bar->alignY = 0.5f;
    bar->vertical = vertical;
    bar->fill = 1;
    TRY {
        FINALLY(EXC_ANY, disposeV, &bar->component.disposable);
        pListInit(&bar->children, 8, sizeof(BarChild));
    } END_TRY
}

void barInitH(Bar* bar) { barInit(bar, 0); }
void barInitV(Bar* bar) { barInit(bar, 1); }

void barAdd(Bar* bar, Component* child, double weight) {
    containerCheckAddL(LOC, &bar->component, child);
    BarChild entry{child, weight};
    pListAddV(&bar->children, 1, &entry);
    // weightTotal must stay the sum of the weights in the list, since barLayout divides by it.
    bar->weightTotal += weight;
    containerAttach(&bar->component, child, barRemover);
}

void barInsert(Bar* bar, size_t index, Component* child, double weight) {
    containerCheckAddL(LOC, &bar->component, child);
    // An index past the end appends: with 3 children, 9 becomes 3.
    if (index > bar->children.count) index = bar->children.count;
    BarChild entry{child, weight};
    pListInsertV(&bar->children, index, 1, &entry);
    bar->weightTotal += weight;
    containerAttach(&bar->component, child, barRemover);
}

void barRemover(Listener* key, void* source, int) {
    Bar* bar = static_cast<Bar*>(key->data);
    if (!disposableIsLive(&bar->component.disposable)) return;  // the list goes with the bar
    const size_t i = containerIndexOfL(LOC, &bar->component, &BAR_ACCESS, static_cast<Component*>(source));
    // The weight has to be read before pListRemove drops the entry.
    bar->weightTotal -= pListAt<BarChild>(&bar->children, i)->weight;
    pListRemove(&bar->children, i);
    containerRemoved(bar->iteration, i);
}

// The loop ends only because disposing a child runs barRemover, which shortens the list.
void barClear(Bar* bar) {
    while (bar->children.count) dispose(&barChildOf(&bar->component, bar->children.count - 1)->disposable);
}

size_t barCount(Bar* bar) { return bar->children.count; }
Component* barGet(Bar* bar, size_t index) { return barChildOf(&bar->component, index); }

void barDispose(Disposable* d) {
    Bar* bar = reinterpret_cast<Bar*>(d);
    pListUninit(&bar->children);
    containerStop(bar->iteration);
}

Component* barFind(Component* c, ComponentPredicate predicate, const void* arg) {
    return containerFind(c, &BAR_ACCESS, predicate, arg);
}

Component* barChildAt(Component* c, GuiPoint p) {
    Bar* bar = reinterpret_cast<Bar*>(c);
    barLayout(bar);
    return containerChildAt(c, &BAR_ACCESS, p, bar->opaque);
}

void barUpdate(Component* c, GuiPoint p) {
    Bar* bar = reinterpret_cast<Bar*>(c);
    barLayout(bar);
    // Passing the address of iteration lets barRemover and barDispose reach this loop when a
    // child's update removes a child or disposes the bar.
    containerUpdateChildren(c, &bar->iteration, &BAR_ACCESS, p);
}

void barPaint(Component* c) {
    Bar* bar = reinterpret_cast<Bar*>(c);
    barLayout(bar);
    paintBackgroundOf(c, &bar->background);
    containerPaintChildren(c, &BAR_ACCESS);
}

// Adds up the children along the axis and takes the largest across it. In a column with spacing 4
// and insets of 2 on every side, children of 30 x 10 and 50 x 20 give 50 + 4 = 54 wide and 10 + 20
// + 4 + 4 = 38 high.
uint64_t barPreferredSize(const Prop* p, const void*) {
    const Bar* bar = static_cast<const Bar*>(p->data);
    const int32_t mw = propSizeW(p->value), mh = propSizeH(p->value);
    const size_t n = bar->children.count;
    int64_t along = 0, across = 0;
    for (size_t i = 0; i < n; i++) {
        const GuiPoint pref = componentSizeHint(pListAt<BarChild>(&bar->children, i)->child);
        const int32_t a = bar->vertical ? pref.y : pref.x, b = bar->vertical ? pref.x : pref.y;
        along += a;
        if (b > across) across = b;
    }
    // Spacing lies between neighbours: none for an empty bar or a single child.
    if (n > 1) along += (int64_t)bar->spacing * (int64_t)(n - 1);
    int64_t w, h;
    if (bar->vertical) {
        w = across > mw ? across : mw;
        h = along;
    } else {
        w = mw + along;
        h = across;
    }
    w += bar->insets.left + bar->insets.right;
    h += bar->insets.top + bar->insets.bottom;
    if (h < mh) h = mh;
    return propPackSize((int32_t)w, (int32_t)h);
}

void barLayout(Bar* bar) {
    const size_t n = bar->children.count;
    if (n == 0) return;
    LayoutScratch<GuiPoint, STACK_CHILDREN> prefs(n);
    const Component& k = bar->component;
    const GuiInsets& in = bar->insets;
    const int32_t innerW = k.w - in.left - in.right, innerH = k.h - in.top - in.bottom;
    int64_t sum = 0;
    for (size_t i = 0; i < n; i++) {
        prefs[i] = componentSizeHint(pListAt<BarChild>(&bar->children, i)->child);
        sum += bar->vertical ? prefs[i].y : prefs[i].x;
    }
    const bool weighted = bar->weightTotal > 0;
    const int32_t inner = bar->vertical ? innerH : innerW;
    // Negative when the children do not fit; the weights then share out the shortage. With 100
    // inside, sizes 30 and 40 and spacing 10, 20 is free, and weights 1 and 3 place the children
    // at 0 to 35 and 45 to 100.
    const int32_t free = (int32_t)(inner - sum - (int64_t)bar->spacing * (int64_t)(n - 1));
    double pos = bar->vertical ? in.top : in.left;
    // Without weights the same 20 moves the whole block instead, by 10 at alignment 0.5.
    if (!weighted) pos += roundf((float)free * (bar->vertical ? bar->alignY : bar->alignX));
    for (size_t i = 0; i < n; i++) {
        const BarChild* e = pListAt<BarChild>(&bar->children, i);
        Component* c = e->child;
        const GuiPoint pref = prefs[i];
        double end = pos + (bar->vertical ? pref.y : pref.x);
        if (weighted) end += free * e->weight / bar->weightTotal;
        if (!bar->vertical) {
            // Rounding both edges, not the width, keeps errors from adding up: three equal shares
            // of 100 come out 33, 34 and 33 wide.
            const int32_t x0 = (int32_t)round(pos), x1 = (int32_t)round(end);
            c->x = x0;
            c->w = x1 - x0 > 0 ? x1 - x0 : 0;
            if (bar->fill) {
                c->y = in.top;
                c->h = innerH;
            } else {
                c->y = (int32_t)(in.top + roundf((float)(innerH - pref.y) * bar->alignY));
                c->h = pref.y;
            }
        } else {
            // A column truncates its positions.
            const int32_t y0 = (int32_t)pos, y1 = (int32_t)end;
            c->y = y0;
            c->h = y1 - y0 > 0 ? y1 - y0 : 0;
            if (bar->fill) {
                c->x = in.left;
                c->w = innerW;
            } else {
                c->x = (int32_t)(in.left + roundf((float)(innerW - pref.x) * bar->alignX));
                c->w = pref.x;
            }
        }
        pos = end + bar->spacing;
    }
}
