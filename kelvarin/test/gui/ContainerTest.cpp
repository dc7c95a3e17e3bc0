// The container protocol (disposal during the update loop, the remover, the
// add checks, find), the coordinate conversions, and the layouts of Bar,
// LinearGrid, Filler and Separator as tables.
#include <gtest/gtest.h>

#include "CaptureSupport.h"
#include "GuiSupport.h"
#include "gui/Bar.h"
#include "gui/LinearGrid.h"
#include "gui/Separator.h"

using namespace guitest;

// ---- [SECTION] the protocol ----

TEST_F(GuiTest, ChildDisposingItselfAndItsPredecessorSkipsNoSibling) {
    // All four children have weight 0 and take 10 of the 40 units each. The probes live on the
    // stack and outlive their fillers, so their counters can still be read after disposal.
    Bar* bar = barNewLV(LOC);
    Probe p[4];
    for (Probe& q : p) barAdd(bar, &probeFiller(&q, 10, 10)->component, 0);
    // While child 2 is being updated it removes child 1 and then itself, so child 3 moves from
    // index 3 to index 1. A walk that simply went on to index 3 would run past the end and never
    // update it.
    p[2].onUpdate = [&] {
        dispose(&p[1].filler->component.disposable);
        dispose(&p[2].filler->component.disposable);
    };
    guiResize(&bar->component, 10, 40);
    bar->component.update(&bar->component, GuiPoint{0, 0});
    EXPECT_EQ(p[0].updates, 1);
    // Child 1 had its update before child 2 disposed it, so its count is 1 and not 0.
    EXPECT_EQ(p[1].updates, 1);
    EXPECT_EQ(p[2].updates, 1);
    EXPECT_EQ(p[3].updates, 1);
    ASSERT_EQ(barCount(bar), 2u);
    EXPECT_EQ(barGet(bar, 1), &p[3].filler->component);
    // The bar holds a pointer to the walk in progress. It has to be null again once update
    // returns, or a later removal would adjust a walk that no longer exists.
    EXPECT_EQ(bar->iteration, nullptr);
    // The next frame walks what is left, once each.
    bar->component.update(&bar->component, GuiPoint{0, 0});
    EXPECT_EQ(p[0].updates, 2);
    EXPECT_EQ(p[3].updates, 2);
    dispose(&bar->component.disposable);
}

TEST_F(GuiTest, ChildDisposingItsContainerEndsTheLoop) {
    // Both containers must obey the same rule, so the body runs once with a Bar and once with a
    // LinearGrid, and the loop variable is printed with a failure to tell them apart.
    for (int grid = 0; grid < 2; grid++) {
        Probe p[3];
        Component* k;
        if (grid) {
            LinearGrid* g = linearGridNewL(LOC, 2, 0);
            for (Probe& q : p) linearGridAdd(g, &probeFiller(&q, 10, 10)->component);
            k = &g->component;
        } else {
            Bar* b = barNewLH(LOC);
            for (Probe& q : p) barAdd(b, &probeFiller(&q, 10, 10)->component, 1);
            k = &b->component;
        }
        // The container goes away in the middle of its own update, and its children go with it,
        // including the one whose callback is running. The loop must notice this before it reads
        // the next child, which is why the third probe stays at 0. Nothing is disposed after the
        // checks because k is already gone.
        p[1].onUpdate = [&] { dispose(&k->disposable); };
        guiResize(k, 40, 40);
        k->update(k, GuiPoint{0, 0});  // the sanitizer build checks that k is not touched again
        EXPECT_EQ(p[0].updates, 1) << grid;
        EXPECT_EQ(p[1].updates, 1) << grid;
        EXPECT_EQ(p[2].updates, 0) << grid;
    }
}

TEST_F(GuiTest, RemoverWithoutTheChildAndSelfAdds) {
    Bar* bar = barNewLH(LOC);
    LinearGrid* grid = linearGridNewL(LOC, 3, 0);
    Filler* stray = fillerNewL(LOC);
    // The listener is built by hand on the stack and passed straight to barRemover. This reaches
    // the case where the source is not among the children, since stray was never added to either
    // container.
    Listener barKey{&bar->component.disposable, barRemover, bar, nullptr, 0, 0};
    Thrown t = captureThrow([&] { barRemover(&barKey, stray, 0); });
    EXPECT_EQ(t.code, 0x20000u);
    EXPECT_EQ(t.message, "Missing child");
    EXPECT_EQ(t.function, "barRemover");
    Listener gridKey{&grid->component.disposable, linearGridRemover, grid, nullptr, 0, 0};
    t = captureThrow([&] { linearGridRemover(&gridKey, stray, 0); });
    EXPECT_EQ(t.code, 0x20000u);
    EXPECT_EQ(t.function, "linearGridRemover");
    // Each row pairs a call that adds a container to itself with the function name the error must
    // carry. The lambdas capture by reference, so bar and grid must stay alive until the loop
    // below has run them.
    const struct {
        std::function<void()> add;
        const char* function;
    } selfAdds[] = {
        {[&] { barAdd(bar, &bar->component, 1); }, "barAdd"},
        {[&] { barInsert(bar, 0, &bar->component, 1); }, "barInsert"},
        {[&] { linearGridAdd(grid, &grid->component); }, "linearGridAdd"},
        {[&] { linearGridInsert(grid, 0, &grid->component); }, "linearGridInsert"},
    };
    for (const auto& s : selfAdds) {
        t = captureThrow(s.add);
        // Self-adds report code 1, unlike the 0x20000 that the removers report for a missing
        // child.
        EXPECT_EQ(t.code, 1u) << s.function;
        EXPECT_EQ(t.message, "Cannot add component to itself") << s.function;
        EXPECT_EQ(t.function, s.function);
    }
    // The check has to come before any change: both rejected calls passed weight 1, so a late
    // check would leave children behind or a total above 0.
    EXPECT_EQ(barCount(bar), 0u);
    EXPECT_EQ(bar->weightTotal, 0.0);
    // stray never got a parent, so no container disposes it.
    dispose(&stray->component.disposable);
    dispose(&grid->component.disposable);
    dispose(&bar->component.disposable);
}

TEST_F(GuiTest, DisposalRemoversInsertAndClear) {
    Bar* bar = barNewLH(LOC);
    Filler *a = sizedFiller(1, 1), *b = sizedFiller(1, 1), *c = sizedFiller(1, 1);
    barAdd(bar, &a->component, 1);
    barAdd(bar, &c->component, 3);
    // Inserting at index 1 puts b between a and c, and the total becomes 1 + 2 + 3 = 6.
    barInsert(bar, 1, &b->component, 2);
    EXPECT_EQ(barGet(bar, 1), &b->component);
    EXPECT_EQ(b->component.parent, &bar->component);
    EXPECT_EQ(bar->weightTotal, 6.0);
    // The child is disposed directly, not removed through the bar. The bar must still drop it and
    // take its weight off the total: 6 - 2 = 4.
    dispose(&b->component.disposable);
    EXPECT_EQ(barCount(bar), 2u);
    EXPECT_EQ(bar->weightTotal, 4.0);
    // Both remaining children are named "Filler", so this also fixes the search order: the first
    // child in order wins.
    EXPECT_EQ(bar->component.find(&bar->component, componentNameIs, "Filler"), &a->component);
    barClear(bar);
    EXPECT_EQ(barCount(bar), 0u);
    // Disposing a container disposes its children.
    Filler* d = sizedFiller(1, 1);
    barAdd(bar, &d->component, 0);
    Disposable* child = &d->component.disposable;
    bool gone = false;
    // The lambda captures nothing and gets at the flag through the listener's data pointer, so
    // gone must outlive the child.
    listenerAdd(&child->listeners, nullptr, [](Listener* k, void*, int) { *static_cast<bool*>(k->data) = true; },
                &gone, nullptr, 0, 0);
    dispose(&bar->component.disposable);
    EXPECT_TRUE(gone);
}

TEST_F(GuiTest, CoordinateConversions) {
    Bar* outer = barNewLV(LOC);
    Bar* inner = barNewLH(LOC);
    Filler* leaf = fillerNewL(LOC);
    Filler* stray = fillerNewL(LOC);
    barAdd(outer, &inner->component, 0);
    barAdd(inner, &leaf->component, 0);
    // Positions are set by hand and no layout runs, so the sums below are exact. Each position is
    // relative to the parent.
    outer->component.x = 100, outer->component.y = 200;
    inner->component.x = 10, inner->component.y = 20;
    leaf->component.x = 1, leaf->component.y = 2;
    const GuiPoint p{5, 6};
    // The offsets add up along the parent chain: x is 5 + 1 + 10 + 100 = 116 and y is 6 + 2 + 20 +
    // 200 = 228.
    GuiPoint g = componentToGUI(&leaf->component, p);
    EXPECT_EQ(g.x, 116);
    EXPECT_EQ(g.y, 228);
    g = componentFromGUI(&leaf->component, g);
    EXPECT_EQ(g.x, 5);
    EXPECT_EQ(g.y, 6);
    // The walk stops at outer and leaves out outer's own position: x is 5 + 1 + 10 = 16 and y is 6
    // + 2 + 20 = 28.
    g = componentFromDescendant(&outer->component, &leaf->component, p);
    EXPECT_EQ(g.x, 16);
    EXPECT_EQ(g.y, 28);
    g = componentToDescendant(&outer->component, &leaf->component, g);
    EXPECT_EQ(g.x, 5);
    EXPECT_EQ(g.y, 6);
    // A component counts as its own descendant here; the point comes back unchanged instead of
    // raising the error tested below.
    g = componentFromDescendant(&leaf->component, &leaf->component, p);
    EXPECT_EQ(g.x, 5);
    EXPECT_EQ(g.y, 6);
    EXPECT_TRUE(componentIsAncestor(&outer->component, &leaf->component));
    EXPECT_FALSE(componentIsAncestor(&leaf->component, &outer->component));
    EXPECT_EQ(componentWindow(&leaf->component), nullptr);
    // The window lookup goes by this flag, not by type: a plain Bar becomes the leaf's window as
    // soon as it is set.
    inner->component.flags |= COMPONENT_WINDOW;
    EXPECT_EQ(componentWindow(&leaf->component), &inner->component);
    // stray has no parent, so following its parents never reaches outer.
    Thrown t = captureThrow([&] { componentFromDescendant(&outer->component, &stray->component, p); });
    EXPECT_EQ(t.code, 1u);
    EXPECT_EQ(t.message, "src must be a descendant of dst");
    EXPECT_EQ(t.function, "componentFromDescendant");
    // The arguments are swapped on purpose: outer is the ancestor of leaf, not its descendant.
    t = captureThrow([&] { componentToDescendant(&leaf->component, &outer->component, p); });
    EXPECT_EQ(t.code, 1u);
    EXPECT_EQ(t.message, "dst must be a descendant of src");
    EXPECT_EQ(t.function, "componentToDescendant");
    dispose(&stray->component.disposable);
    dispose(&outer->component.disposable);
}

// ---- [SECTION] Bar ----

namespace {

// One row of the layout table. The rectangles in want are relative to the bar and follow the order
// in which the children are added.
struct BarCase {
    const char* name;
    uint8_t vertical;
    int32_t w, h;
    int32_t spacing;
    float align;
    std::vector<std::pair<GuiPoint, double>> children;  // preferred size, weight
    std::vector<Rect> want;
};

}  // namespace

TEST_F(GuiTest, BarLayouts) {
    // Free space is what remains after preferred sizes and spacing, and weights share it out. The
    // weighted row has 100 - 50 - 10 = 40 free, split 1:3 into 10 and 30, giving widths 30 and 60.
    // The squeezed row has -20 free, so each child shrinks by 10. In the truncating column the
    // edges 0, 0.5 and 1 truncate to 0, 0 and 1, so the heights are 0 and 1.
    const BarCase cases[] = {
        {"weighted row", 0, 100, 10, 10, 0.5f, {{{20, 5}, 1}, {{30, 5}, 3}}, {{0, 0, 30, 10}, {40, 0, 60, 10}}},
        {"aligned row", 0, 100, 10, 10, 0.5f, {{{20, 5}, 0}, {{30, 5}, 0}}, {{20, 0, 20, 10}, {50, 0, 30, 10}}},
        {"truncating column", 1, 10, 1, 0, 0.5f, {{{0, 0}, 1}, {{0, 0}, 1}}, {{0, 0, 10, 0}, {0, 0, 10, 1}}},
        {"squeezed row", 0, 20, 10, 0, 0.5f, {{{20, 5}, 1}, {{20, 5}, 1}}, {{0, 0, 10, 10}, {10, 0, 10, 10}}},
        {"left of the start", 0, 20, 10, 0, 0.5f, {{{20, 5}, 0}, {{20, 5}, 0}}, {{-10, 0, 20, 10}, {10, 0, 20, 10}}},
        {"column block at the bottom", 1, 10, 50, 2, 1.0f, {{{4, 10}, 0}, {{4, 10}, 0}},
         {{0, 28, 10, 10}, {0, 40, 10, 10}}},
    };
    for (const BarCase& k : cases) {
        Bar* bar = barNewL(LOC, k.vertical);
        bar->spacing = k.spacing;
        // Without weights the alignment places the whole block. The aligned row has 40 free and
        // starts at 20; with -20 free the start becomes -10; the column at 1.0 starts at 50 - 22 =
        // 28.
        bar->alignX = bar->alignY = k.align;
        for (const auto& [pref, weight] : k.children) barAdd(bar, &sizedFiller(pref.x, pref.y)->component, weight);
        bar->component.w = k.w;
        bar->component.h = k.h;
        barLayout(bar);
        for (size_t i = 0; i < k.want.size(); i++) EXPECT_EQ(rectOf(barGet(bar, i)), k.want[i]) << k.name << " " << i;
        dispose(&bar->component.disposable);
    }
}

TEST_F(GuiTest, BarWithoutFillAlignsAcross) {
    Bar* row = barNewLH(LOC);
    row->fill = 0;
    row->alignY = 1.0f;
    // The order is left, top, right, bottom: 40 - 2 - 4 leaves 34 across and 30 - 3 - 5 leaves 22
    // down.
    row->insets = GuiInsets{2, 3, 4, 5};
    barAdd(row, &sizedFiller(10, 6)->component, 0);
    row->component.w = 40, row->component.h = 30;
    barLayout(row);
    // Inner 34 × 22; the block of 10 centred: 2 + 12; at the bottom: 3 + 16.
    EXPECT_EQ(rectOf(barGet(row, 0)), (Rect{14, 19, 10, 6}));
    dispose(&row->component.disposable);
}

TEST_F(GuiTest, BarPreferredSizes) {
    // The insets set below add 3 to the width and 7 to the height. A minimum width adds to the
    // children of a row, 5 + 60 + 16 + 3, but is a floor under the widest child of a column,
    // max(30, 20) + 3. A minimum height of 40 is a floor for the total, so the empty bars want 40
    // and not 47.
    const struct {
        const char* name;
        uint8_t vertical;
        int n;  // children of 20 × 10
        GuiPoint minimum;
        GuiPoint want;
    } cases[] = {
        {"empty row", 0, 0, {0, 0}, {3, 7}},
        {"empty column", 1, 0, {0, 0}, {3, 7}},
        {"empty row with a minimum", 0, 0, {30, 40}, {33, 40}},
        {"empty column with a minimum", 1, 0, {30, 40}, {33, 40}},
        {"one child", 0, 1, {0, 0}, {23, 17}},
        {"row of three", 0, 3, {5, 0}, {5 + 60 + 16 + 3, 17}},
        {"column of three", 1, 3, {30, 0}, {33, 30 + 16 + 7}},
    };
    for (const auto& k : cases) {
        Bar* bar = barNewL(LOC, k.vertical);
        // Spacing counts only between children: three children have two gaps, 16 in all, and an
        // empty bar has none.
        bar->spacing = 8;
        bar->insets = GuiInsets{1, 3, 2, 4};
        bar->component.sizeHint.value = propPackSize(k.minimum.x, k.minimum.y);
        for (int i = 0; i < k.n; i++) barAdd(bar, &sizedFiller(20, 10)->component, 0);
        const GuiPoint pref = componentSizeHint(&bar->component);
        EXPECT_EQ(pref.x, k.want.x) << k.name;
        EXPECT_EQ(pref.y, k.want.y) << k.name;
        dispose(&bar->component.disposable);
    }
}

TEST_F(GuiTest, BarHitTestAndOpacity) {
    Bar* row = barNewLH(LOC);
    Filler* a = sizedFiller(20, 10);
    Filler* hole = sizedFiller(20, 10);
    // This child never claims a point, which shows what the bar answers when a child is there but
    // declines.
    hole->component.childAt = componentNoneAt;
    barAdd(row, &a->component, 0);
    barAdd(row, &hole->component, 0);
    // With alignX 0 the children cover x from 0 to 19 and from 20 to 39, and the rest of the row
    // is empty. No barLayout call follows, so the hits below depend on childAt working with
    // children placed for this size.
    row->alignX = 0;
    row->component.w = 100, row->component.h = 10;
    Component* k = &row->component;
    EXPECT_EQ(k->childAt(k, GuiPoint{5, 5}), &a->component);
    EXPECT_EQ(k->childAt(k, GuiPoint{25, 5}), nullptr);
    EXPECT_EQ(k->childAt(k, GuiPoint{60, 5}), nullptr);
    // An opaque bar answers with itself wherever no child claims the point, but a child that does
    // claim it still comes first, up to its last pixel at (19, 9).
    row->opaque = 1;
    EXPECT_EQ(k->childAt(k, GuiPoint{25, 5}), k);
    EXPECT_EQ(k->childAt(k, GuiPoint{60, 5}), k);
    EXPECT_EQ(k->childAt(k, GuiPoint{19, 9}), &a->component);
    dispose(&row->component.disposable);
}

// ---- [SECTION] LinearGrid ----

TEST_F(GuiTest, LinearGridLayouts) {
    struct GridCase {
        const char* name;
        // The number of cells in one line: columns in a horizontal grid, rows in a vertical one,
        // where the children fill downwards first.
        uint16_t count;
        uint8_t vertical, fillLines;
        int32_t w, h;
        std::vector<GuiPoint> prefs;
        std::function<void(LinearGrid*)> setup;
        std::vector<Rect> want;
    };
    // With weight on index 1, the free width 40 - 15 = 25 all goes to the middle column, 5 + 25 =
    // 30. Two rows of 10 in a height of 10 leave -10, and half of that puts the block at y = -5.
    // With fillLines the edges 0, 6.67, 13.33 and 20 truncate to 0, 6, 13 and 20, so the heights
    // are 6, 7 and 7. The vertical grid is 10 × 14 in 20 × 20 and starts at (5, 3).
    const GridCase cases[] = {
        {"five in rows of two", 2, 0, 0, 30, 30, {{10, 5}, {4, 5}, {6, 5}, {8, 5}, {3, 5}}, nullptr,
         // columns 10 and 8 wide, rows 5 high; free 12 × 15 halved into the block's start
         {{6, 7, 10, 5}, {16, 7, 8, 5}, {6, 12, 10, 5}, {16, 12, 8, 5}, {6, 17, 10, 5}}},
        {"weight on index 1", 3, 0, 0, 40, 10, {{5, 10}, {5, 10}, {5, 10}, {5, 10}},
         [](LinearGrid* g) { linearGridSetWeight(g, 1, 1); },
         {{0, -5, 5, 10}, {5, -5, 30, 10}, {35, -5, 5, 10}, {0, 5, 5, 10}}},
        {"fillLines over three rows", 1, 0, 1, 10, 20, {{10, 2}, {10, 2}, {10, 2}},
         nullptr,  // free 14: 4.67 each, carried by the running position
         {{0, 0, 10, 6}, {0, 6, 10, 7}, {0, 13, 10, 7}}},
        {"vertical grid", 2, 1, 0, 20, 20, {{4, 6}, {4, 8}, {6, 6}}, nullptr,
         {{5, 3, 4, 6}, {5, 9, 4, 8}, {9, 3, 6, 6}}},
    };
    for (const GridCase& k : cases) {
        LinearGrid* g = linearGridNewL(LOC, k.count, k.vertical);
        g->fillLines = k.fillLines;
        for (GuiPoint p : k.prefs) linearGridAdd(g, &sizedFiller(p.x, p.y)->component);
        if (k.setup) k.setup(g);
        g->component.w = k.w;
        g->component.h = k.h;
        linearGridLayout(g);
        for (size_t i = 0; i < k.want.size(); i++)
            EXPECT_EQ(rectOf(static_cast<Component*>(g->children.slots[i].v)), k.want[i]) << k.name << " " << i;
        dispose(&g->component.disposable);
    }
}

TEST_F(GuiTest, LinearGridSizesWeightsAndHits) {
    LinearGrid* g = linearGridNewL(LOC, 3, 0);
    g->hgap = 2, g->vgap = 3;
    g->insets = GuiInsets{1, 1, 1, 1};
    EXPECT_EQ(componentSizeHint(&g->component).x, 2);  // empty: insets only, no gaps
    EXPECT_EQ(componentSizeHint(&g->component).y, 2);
    for (GuiPoint p : {GuiPoint{5, 4}, GuiPoint{7, 6}, GuiPoint{2, 2}, GuiPoint{9, 1}})
        linearGridAdd(g, &sizedFiller(p.x, p.y)->component);
    // Columns 9, 7, 2 with two gaps; rows 6 and 1 with one gap.
    EXPECT_EQ(componentSizeHint(&g->component).x, 9 + 7 + 2 + 4 + 2);
    EXPECT_EQ(componentSizeHint(&g->component).y, 6 + 1 + 3 + 2);
    // In a grid the minimum is a floor for the whole width, insets included: the result is 50, not
    // 52.
    g->component.sizeHint.value = propPackSize(50, 0);
    EXPECT_EQ(componentSizeHint(&g->component).x, 50);
    // Setting a weight twice replaces the first value, so the total is 1 and not 5.
    linearGridSetWeight(g, 2, 4);
    linearGridSetWeight(g, 2, 1);
    EXPECT_EQ(g->weightTotal, 1.0);
    // This sets the weight of all three columns at once: 3 × 2 = 6.
    linearGridSetWeights(g, 2);
    EXPECT_EQ(g->weightTotal, 6.0);
    g->component.w = 26, g->component.h = 12;
    Component* k = &g->component;
    linearGridLayout(g);
    Component* first = static_cast<Component*>(g->children.slots[0].v);
    // The point is read from the first child's own corner, so the check holds however the free
    // width is rounded.
    EXPECT_EQ(k->childAt(k, GuiPoint{first->x, first->y}), first);
    // The insets are 1 wide, so (0, 0) lies outside every cell and only an opaque grid claims it.
    EXPECT_EQ(k->childAt(k, GuiPoint{0, 0}), nullptr);
    g->opaque = 1;
    EXPECT_EQ(k->childAt(k, GuiPoint{0, 0}), k);
    dispose(&g->component.disposable);
}

// ---- [SECTION] Filler and Separator ----

TEST_F(GuiTest, SeparatorsAndFillersInBars) {
    Bar* column = barNewLV(LOC);
    Separator* h = separatorNewLH(LOC, 0xFF808080);
    barAdd(column, &h->component, 0);
    column->component.w = 50, column->component.h = 30;
    barLayout(column);
    // The column stretches the separator across its full width, while its height stays at its own
    // 2.
    EXPECT_EQ(h->component.w, 50);
    EXPECT_EQ(h->component.h, 2);
    EXPECT_STREQ(h->component.disposable.name, "Separator");
    EXPECT_EQ(h->sunken, 1);
    Bar* row = barNewLH(LOC);
    Separator* v = separatorNewLV(LOC, 0xFF808080);
    Filler* f = fillerNewL(LOC);
    barAdd(row, &v->component, 0);
    // Only the filler has a weight, so it takes all that the separator leaves: 50 - 2 = 48.
    barAdd(row, &f->component, 1);
    row->component.w = 50, row->component.h = 30;
    barLayout(row);
    EXPECT_EQ(rectOf(&v->component), (Rect{0, 0, 2, 30}));
    EXPECT_EQ(rectOf(&f->component), (Rect{2, 0, 48, 30}));
    // A Filler takes the mouse even without a painter.
    EXPECT_EQ(row->component.childAt(&row->component, GuiPoint{30, 10}), &f->component);
    EXPECT_STREQ(f->component.disposable.name, "Filler");
    dispose(&row->component.disposable);
    dispose(&column->component.disposable);
}
