/*
 * Arranges child components in a grid, measuring them afresh and writing their rectangles whenever
 * the grid is hit-tested, updated or painted. GridMeasure asks each child for its size hint and
 * keeps the largest extent per line and per cell index; the preferred size adds these up, and the
 * layout spreads the room the component has beyond them. Children enter the list by adding or
 * inserting and leave it through a listener that runs on their disposal. The update loop and that
 * listener share the iteration pointer.
 */
#include "gui/LinearGrid.h"

#include <string.h>

#include "Exception.h"
#include "Memory.h"
#include "gui/PaintHold.h"

namespace {

size_t gridCountOf(Component* k) { return reinterpret_cast<LinearGrid*>(k)->children.count; }
Component* gridChildOf(Component* k, size_t i) {
    return static_cast<Component*>(reinterpret_cast<LinearGrid*>(k)->children.slots[i].v);
}
const ContainerAccess GRID_ACCESS = {gridCountOf, gridChildOf};

constexpr size_t STACK_LINES = 64;

// Line and cell extents of the children, and the counts they come from.
struct GridMeasure {
    // These two stand before the scratch arrays because members are initialised in declaration
    // order and the arrays take their lengths from them.
    size_t lines, cells;
    LayoutScratch<int32_t, STACK_LINES> lineSize, cellSize;
    int64_t lineSum = 0, cellSum = 0;
    // Lines round up and cells stop at the child count: 7 children at 3 per line give (7 + 2) / 3
    // = 3 lines and 3 cells, 2 children give 1 line and 2 cells, and none give 0 of both. The
    // divisor is never 0 because linearGridInit raises count to at least 1.
    explicit GridMeasure(const LinearGrid* grid)
        : lines((grid->children.count + grid->count - 1) / grid->count),
          cells(grid->children.count < grid->count ? grid->children.count : grid->count),
          lineSize(lines),
          cellSize(cells) {
        const size_t n = grid->children.count, count = grid->count;
        for (size_t i = 0; i < n; i++) {
            const GuiPoint pref = componentSizeHint(static_cast<Component*>(grid->children.slots[i].v));
            const int32_t along = grid->vertical ? pref.y : pref.x, across = grid->vertical ? pref.x : pref.y;
            int32_t& line = lineSize[i / count];
            int32_t& cell = cellSize[i % count];
            if (across > line) line = across;
            if (along > cell) cell = along;
        }
        for (size_t l = 0; l < lines; l++) lineSum += lineSize[l];
        for (size_t c = 0; c < cells; c++) cellSum += cellSize[c];
    }
};

}  // namespace

void linearGridInit(LinearGrid* grid, uint16_t count, uint8_t vertical) {
    // Clearing first leaves children.slots and weights null, which linearGridDispose tests when an
    // allocation below fails and the half-built grid is disposed.
    memset(grid, 0, sizeof *grid);
    if (count < 1) count = 1;
    componentInit(&grid->component, linearGridDispose, linearGridChildAt, linearGridUpdate, linearGridPaint);
    grid->component.find = linearGridFind;
    // The property keeps the grid's address, so an initialised grid must not be moved in memory.
    // The value 0 sets no minimum size.
    grid->component.sizeHint = Prop{0, grid, linearGridPreferredSize};
    grid->vertical = vertical;
    grid->alignX = grid->alignY = 0.5f;
    grid->count = count;
    TRY {
        FINALLY(EXC_ANY, disposeV, &grid->component.disposable);
        grid->weights = static_cast<double*>(ocallocL(LOC, count * sizeof(double)));
        aListInit(&grid->children, 8);
    } END_TRY
}

void linearGridAdd(LinearGrid* grid, Component* child) {
    // The check runs before the list is touched, and the listener is attached last, when the child
    // already has an index for the remover to find.
    containerCheckAddL(LOC, &grid->component, child);
    aListAdd(&grid->children, ASlot{.v = child});
    containerAttach(&grid->component, child, linearGridRemover);
}

void linearGridInsert(LinearGrid* grid, size_t index, Component* child) {
    containerCheckAddL(LOC, &grid->component, child);
    if (index > grid->children.count) index = grid->children.count;
    aListInsert(&grid->children, index, ASlot{.v = child});
    containerAttach(&grid->component, child, linearGridRemover);
}

void linearGridRemover(Listener* key, void* source, int) {
    LinearGrid* grid = static_cast<LinearGrid*>(key->data);
    // A grid that is no longer live may have released its list, so it must not be searched.
    if (!disposableIsLive(&grid->component.disposable)) return;
    const size_t i = containerIndexOfL(LOC, &grid->component, &GRID_ACCESS, static_cast<Component*>(source));
    aListRemove(&grid->children, i);
    containerRemoved(grid->iteration, i);
}

// The loop ends because disposing a child runs linearGridRemover, which shortens the list. Going
// from the last child leaves no later slots to shift.
void linearGridClear(LinearGrid* grid) {
    while (grid->children.count) dispose(&gridChildOf(&grid->component, grid->children.count - 1)->disposable);
}

void linearGridSetWeight(LinearGrid* grid, uint16_t index, double weight) {
    if (index >= grid->count) return;
    // Keeps the total in step without a loop: weights 1 and 1 total 2, and setting the second to 3
    // adds 3 - 1, giving 4.
    grid->weightTotal += weight - grid->weights[index];
    grid->weights[index] = weight;
}

void linearGridSetWeights(LinearGrid* grid, double weight) {
    for (uint16_t i = 0; i < grid->count; i++) grid->weights[i] = weight;
    grid->weightTotal = grid->count * weight;
}

void linearGridDispose(Disposable* d) {
    LinearGrid* grid = reinterpret_cast<LinearGrid*>(d);
    if (grid->children.slots) aListUninit(&grid->children);
    if (grid->weights) ofree(LOC, grid->weights);
    grid->weights = nullptr;
    containerStop(grid->iteration);
}

Component* linearGridFind(Component* c, ComponentPredicate predicate, const void* arg) {
    return containerFind(c, &GRID_ACCESS, predicate, arg);
}

Component* linearGridChildAt(Component* c, GuiPoint p) {
    LinearGrid* grid = reinterpret_cast<LinearGrid*>(c);
    linearGridLayout(grid);
    return containerChildAt(c, &GRID_ACCESS, p, grid->opaque);
}

void linearGridUpdate(Component* c, GuiPoint p) {
    LinearGrid* grid = reinterpret_cast<LinearGrid*>(c);
    linearGridLayout(grid);
    containerUpdateChildren(c, &grid->iteration, &GRID_ACCESS, p);
}

void linearGridPaint(Component* c) {
    LinearGrid* grid = reinterpret_cast<LinearGrid*>(c);
    linearGridLayout(grid);
    paintBackgroundOf(c, &grid->background);
    containerPaintChildren(c, &GRID_ACCESS);
}

// A horizontal grid with cell widths 20 and 30, hgap 4 and side insets of 2 wants 20 + 30 + 4 + 2
// + 2 = 58. The size in p->value is a minimum for each axis.
uint64_t linearGridPreferredSize(const Prop* p, const void*) {
    const LinearGrid* grid = static_cast<const LinearGrid*>(p->data);
    GridMeasure m(grid);
    const int32_t cellGap = grid->vertical ? grid->vgap : grid->hgap;
    const int32_t lineGap = grid->vertical ? grid->hgap : grid->vgap;
    // No children: both extents 0, with no gaps.
    const int64_t along = m.cells ? m.cellSum + (int64_t)cellGap * (int64_t)(m.cells - 1) : 0;
    const int64_t across = m.lines ? m.lineSum + (int64_t)lineGap * (int64_t)(m.lines - 1) : 0;
    const GuiInsets& in = grid->insets;
    int64_t w = (grid->vertical ? across : along) + in.left + in.right;
    int64_t h = (grid->vertical ? along : across) + in.top + in.bottom;
    if (w < propSizeW(p->value)) w = propSizeW(p->value);
    if (h < propSizeH(p->value)) h = propSizeH(p->value);
    return propPackSize((int32_t)w, (int32_t)h);
}

void linearGridLayout(LinearGrid* grid) {
    const size_t n = grid->children.count;
    if (n == 0) return;
    GridMeasure m(grid);
    const Component& k = grid->component;
    const GuiInsets& in = grid->insets;
    const bool v = grid->vertical;
    const int32_t cellGap = v ? grid->vgap : grid->hgap, lineGap = v ? grid->hgap : grid->vgap;
    const int32_t innerW = k.w - in.left - in.right, innerH = k.h - in.top - in.bottom;
    const int32_t innerCell = v ? innerH : innerW, innerLine = v ? innerW : innerH;
    // Negative when the children want more than there is: weights then shrink the cells, while
    // centring moves the start before the inset. With at least one child here, neither count minus
    // 1 can wrap round.
    const int64_t freeCell = innerCell - m.cellSum - (int64_t)cellGap * (int64_t)(m.cells - 1);
    const int64_t freeLine = innerLine - m.lineSum - (int64_t)lineGap * (int64_t)(m.lines - 1);
    double cellStart = v ? in.top : in.left;
    if (grid->weightTotal <= 0) cellStart += (float)freeCell * (v ? grid->alignY : grid->alignX);
    double lineStart = v ? in.left : in.top;
    if (!grid->fillLines) lineStart += (float)freeLine * (v ? grid->alignX : grid->alignY);
    for (size_t l = 0; l < m.lines; l++) {
        double lineEnd = lineStart + m.lineSize[l];
        if (grid->fillLines) lineEnd += (double)freeLine / (double)m.lines;
        const int32_t linePos = (int32_t)lineStart;
        // Both edges are truncated before subtracting, so rounding does not build up: lines ending
        // at 3.33, 6.67 and 10, without gaps, get extents 3, 3 and 4. A negative extent becomes 0.
        const int32_t lineExtent = (int32_t)lineEnd - linePos > 0 ? (int32_t)lineEnd - linePos : 0;
        double pos = cellStart;
        for (size_t c = 0; c < grid->count; c++) {
            const size_t i = l * grid->count + c;
            if (i >= n) break;
            double cellEnd = pos + m.cellSize[c];
            // The total covers all count weights, so with fewer children than count the share of
            // the unused cells stays empty.
            if (grid->weightTotal > 0) cellEnd += (double)freeCell * grid->weights[c] / grid->weightTotal;
            const int32_t cellPos = (int32_t)pos;
            const int32_t cellExtent = (int32_t)cellEnd - cellPos > 0 ? (int32_t)cellEnd - cellPos : 0;
            Component* child = gridChildOf(&grid->component, i);
            if (v) {
                child->x = linePos;
                child->w = lineExtent;
                child->y = cellPos;
                child->h = cellExtent;
            } else {
                child->x = cellPos;
                child->w = cellExtent;
                child->y = linePos;
                child->h = lineExtent;
            }
            pos = cellEnd + cellGap;
        }
        lineStart = lineEnd + lineGap;
    }
}
