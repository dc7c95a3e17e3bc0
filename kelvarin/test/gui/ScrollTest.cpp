// Scrolling: the thumb geometry and its drag, the wheel and the arrow steps,
// the view's fit, the pane layouts, a pane disposed by its own content, and
// a slider over the whole positive int range.
#include <gtest/gtest.h>
#include <math.h>

#include "GuiSupport.h"
#include "gui/Button.h"
#include "gui/ListContainer.h"
#include "gui/Scroll.h"

using namespace guitest;

namespace {

constexpr uint8_t PRESS = INPUT_HELD | INPUT_PRESSED, DOWN = INPUT_HELD, UP = 0;

// A view 100 x 100 over content 100 x 400 at (0, 0), and beside it a
// vertical ScrollBar placed so that its Scroller spans y 0 to 100.
struct Scrolled {
    // The root holds the view and the bar, and the view holds the content, so disposing the root
    // releases them all.
    ListContainer* root;
    ScrollView* view;
    ScrollBar* bar;
    Component* content;
    // The default content height leaves 400 - 100 = 300 to scroll.
    Scrolled(int32_t contentH = 400) {
        root = listContainerNewL(LOC);
        content = &sizedFiller(100, contentH)->component;
        view = scrollViewNewL(LOC, content);
        listContainerAdd(root, &view->component);
        view->component.w = view->component.h = 100;
        bar = scrollBarNewLV(LOC, view);
        listContainerAdd(root, &bar->bar.component);
        // The arrow buttons sit at the two ends of the bar. Starting it one button height above 0
        // and making it two button heights longer leaves exactly y 0 to 100 for the Scroller: with
        // a height of 16 the bar would run from -16 to 116.
        const int32_t bh = componentSizeHint(&bar->first.label.component).y;
        Component& b = bar->bar.component;
        b.x = 100;
        b.y = -bh;
        b.w = 12;
        b.h = 100 + 2 * bh;
        // 112 is the view's 100 plus the bar's 12. The sizes and positions above are set first, so
        // that the resize and the first frame see them.
        guiResize(&root->component, 112, 100);
        frame(UP, GuiPoint{50, 50});
    }
    ~Scrolled() { dispose(&root->component.disposable); }
    // Sets only button 0. The wheel is left alone, so a value in mouseWheel acts again in every
    // further frame until it is changed.
    void frame(uint8_t bits, GuiPoint p) {
        mbState[0] = bits;
        guiMouseUpdate(&root->component, p.x, p.y);
    }
    // Scrolling down moves the content up, so an offset of 150 is a content y of -150.
    int32_t offset() { return -content->y; }
    void setOffset(int32_t o) {
        content->y = -o;
        // Fitting brings an offset that is out of range back into it, so the offset read
        // afterwards may differ from the one asked for.
        scrollViewFit(view);
    }
};

}  // namespace

class Scrolling : public GuiTest {
protected:
    void TearDown() override {
        // mouseWheel is a global; a value left in it would scroll the views of later tests.
        mouseWheel = 0;
        GuiTest::TearDown();
    }
};

TEST_F(Scrolling, ThumbFollowsTheOffset) {
    Scrolled s;
    s.setOffset(150);
    EXPECT_EQ(s.bar->scroller.component.h, 100);
    EXPECT_EQ(propReadInt32(&s.bar->scroller.page), 100);
    EXPECT_EQ(propReadInt32(&s.bar->scroller.max), 300);
    int32_t a, b;
    scrollerThumb(&s.bar->scroller, &a, &b);
    // The page and the maximum add up to 400 units on a track of 100. The thumb starts at 150 *
    // 100 / 400 = 37.5 and ends at 250 * 100 / 400 = 62.5, and both round up.
    EXPECT_EQ(a, 38);
    EXPECT_EQ(b, 63);
}

TEST_F(Scrolling, PressOutsideTheThumbCentresItAndDragsArePinned) {
    Scrolled s;
    s.setOffset(150);
    // y 80 lies outside the thumb, which spans 38 to 63, so the grab point becomes the thumb's
    // middle.
    s.frame(PRESS, GuiPoint{105, 80});
    // The grab is kept as value times track length, here 5000, which avoids rounding to whole
    // pixels. The drag below then gives (80 * 400 - 5000) / 100 = 270.
    EXPECT_EQ(s.bar->scroller.grab, (250 * 100 - 150 * 100) / 2);
    EXPECT_EQ(s.offset(), 150);  // nothing moves in the press frame
    s.frame(DOWN, GuiPoint{105, 80});
    EXPECT_EQ(s.offset(), 270);  // the thumb's middle under the mouse
    // The mouse may leave the bar during a drag. The offset stops at 0 or 300 and the capture goes
    // on.
    s.frame(DOWN, GuiPoint{105, -60});
    EXPECT_EQ(s.offset(), 0);
    s.frame(DOWN, GuiPoint{105, 400});
    EXPECT_EQ(s.offset(), 300);
    s.frame(UP, GuiPoint{105, 400});
    // A press inside the thumb keeps the thumb where it is under the mouse.
    s.setOffset(150);
    // 50 is inside the thumb, and 50 * 400 - 150 * 100 is again a grab of 5000. Moving to 60 gives
    // (60 * 400 - 5000) / 100 = 190, so ten pixels scroll by 40.
    s.frame(PRESS, GuiPoint{105, 50});
    s.frame(DOWN, GuiPoint{105, 50});
    EXPECT_EQ(s.offset(), 150);
    s.frame(DOWN, GuiPoint{105, 60});
    EXPECT_EQ(s.offset(), 190);
    s.frame(UP, GuiPoint{105, 60});
}

TEST_F(Scrolling, WheelAndArrowStepsAreClamped) {
    Scrolled s;
    s.setOffset(10);
    mouseWheel = 1;  // away from the user: shows what lies above
    s.frame(UP, GuiPoint{50, 50});
    EXPECT_EQ(s.offset(), 0);
    mouseWheel = -1;
    s.frame(UP, GuiPoint{50, 50});
    // One notch of the wheel is 20 units. The step up from 10 was therefore cut short at 0.
    EXPECT_EQ(s.offset(), 20);
    s.setOffset(295);
    // mouseWheel is still -1 from above, so this frame scrolls again: 295 + 20 is limited to 300.
    s.frame(UP, GuiPoint{50, 50});
    EXPECT_EQ(s.offset(), 300);
    mouseWheel = 0;

    s.setOffset(290);
    // The step functions take the arrow button itself, as a button's action does, and can be
    // called without a frame.
    scrollBarStepForward(&s.bar->second);
    EXPECT_EQ(s.offset(), 300);
    // A step at the very end changes nothing.
    scrollBarStepForward(&s.bar->second);
    EXPECT_EQ(s.offset(), 300);
    s.setOffset(10);
    scrollBarStepBack(&s.bar->first);
    EXPECT_EQ(s.offset(), 0);
}

TEST_F(Scrolling, SmallContentIsStretchedAndCannotBeDragged) {
    Scrolled s(40);
    // The content of 40 is stretched to the view's 100, which leaves a maximum of 0.
    EXPECT_EQ(s.content->h, 100);
    EXPECT_EQ(propReadInt32(&s.bar->scroller.max), 0);
    s.frame(PRESS, GuiPoint{105, 50});
    // With nothing to scroll, a press on the bar must not capture the mouse.
    EXPECT_EQ(guiRoot.captured, nullptr);
    scrollBarStepForward(&s.bar->second);
    EXPECT_EQ(s.offset(), 0);
    s.frame(UP, GuiPoint{105, 50});
    // Resizing keeps the offset in range.
    Scrolled t;
    t.setOffset(300);
    // The taller view leaves only 400 - 200 = 200 to scroll, so the old offset of 300 has to
    // shrink. The content's bottom edge then meets the view's, with no gap below it.
    t.view->component.h = 200;
    scrollViewFit(t.view);
    EXPECT_EQ(t.offset(), 200);
    EXPECT_EQ(t.content->y + t.content->h, 200);
}

// Lays out a pane of 200 x 100 with bars 16 thick, hence the 184 and 84 in the table. A bar that
// is not asked for gets no thickness. A grip in a vertical pane shortens the vertical bar to 84
// but leaves the view at its full height of 100. The flags value 3 turns on both bars.
TEST_F(Scrolling, PaneLayouts) {
    const struct Case {
        uint32_t flags;
        bool grip;
        Rect view, vertical, horizontal, corner;
    } cases[] = {
        {SCROLL_PANE_VERTICAL, false, {0, 0, 184, 100}, {184, 0, 16, 100}, {0, 100, 184, 0}, {184, 100, 16, 0}},
        {SCROLL_PANE_VERTICAL, true, {0, 0, 184, 100}, {184, 0, 16, 84}, {0, 84, 184, 16}, {184, 84, 16, 16}},
        {SCROLL_PANE_HORIZONTAL, false, {0, 0, 200, 84}, {200, 0, 0, 84}, {0, 84, 200, 16}, {200, 84, 0, 16}},
        {3, false, {0, 0, 184, 84}, {184, 0, 16, 84}, {0, 84, 184, 16}, {184, 84, 16, 16}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << k.flags << " grip " << k.grip);
        ScrollPane* p = scrollPaneNewL(LOC, &sizedFiller(500, 500)->component, k.flags);
        ScrollBar* bars[] = {&p->verticalBar, &p->horizontalBar};
        for (ScrollBar* b : bars) {
            // Without icons the arrow buttons do not affect the bar's thickness, and the fixed
            // hint of 16 below settles it.
            b->first.label.leftIcon = ptrProp(nullptr);
            b->second.label.leftIcon = ptrProp(nullptr);
            b->scroller.component.sizeHint.value = b->scroller.vertical ? propPackSize(16, 0) : propPackSize(0, 16);
        }
        Filler* grip = nullptr;
        if (k.grip) {
            grip = sizedFiller(16, 16);
            // The name is what scrollPaneFind looks for further down.
            grip->component.disposable.name = "Grip";
            scrollPaneSetCorner(p, &grip->component);
        }
        p->component.w = 200;
        p->component.h = 100;
        scrollPaneLayout(p);
        EXPECT_EQ(rectOf(&p->view.component), k.view);
        EXPECT_EQ(rectOf(&p->verticalBar.bar.component), k.vertical);
        EXPECT_EQ(rectOf(&p->horizontalBar.bar.component), k.horizontal);
        EXPECT_EQ(rectOf(p->corner), k.corner);
        if (grip) {
            // (190, 90) lies within the corner, which starts at (184, 84) and is 16 on each side.
            EXPECT_EQ(scrollPaneChildAt(&p->component, GuiPoint{190, 90}), &grip->component);
            EXPECT_EQ(scrollPaneFind(&p->component, componentNameIs, "Grip"), &grip->component);
        }
        dispose(&p->component.disposable);  // the grip goes with it (the leak check tells)
    }
}

namespace {

int barUpdatesAfter = 0;
// Stands in for the update of both bars, to show whether a pass over the pane's children got as
// far as them.
void countingBarUpdate(Component*, GuiPoint) { barUpdatesAfter++; }

}  // namespace

// A click on the content disposes the whole pane while the pane is still updating its children.
// The pass must stop there, since the bars it would visit next are part of the pane.
TEST_F(Scrolling, ChildActionDisposingThePaneEndsThePass) {
    Button* close = buttonNewL(LOC);
    close->action = [](Button* b) {
        Component* c = &b->label.component;
        while (c->parent) c = c->parent;  // the pane is the root here
        dispose(&c->disposable);
    };
    close->label.component.sizeHint.value = propPackSize(100, 100);
    ScrollPane* p = scrollPaneNewL(LOC, &close->label.component, 3);
    p->verticalBar.bar.component.update = countingBarUpdate;
    p->horizontalBar.bar.component.update = countingBarUpdate;
    guiResize(&p->component, 200, 200);
    // Zeroed after the resize, so that only the two frames below count.
    barUpdatesAfter = 0;
    mbState[0] = PRESS;
    guiMouseUpdate(&p->component, 10, 10);
    // In the press frame the pane is still alive, and each bar is updated once.
    EXPECT_EQ(barUpdatesAfter, 2);
    mbState[0] = UP;
    guiMouseUpdate(&p->component, 10, 10);  // the click disposes the pane
    // Still 2: neither bar was reached after the click. The action has already disposed the pane,
    // so the test must not do so again.
    EXPECT_EQ(barUpdatesAfter, 2);
}

TEST_F(Scrolling, SliderOverTheWholePositiveRange) {
    ListContainer* root = listContainerNewL(LOC);
    Scroller* s = scrollerNewLH(LOC);
    listContainerAdd(root, &s->component);
    s->component.w = 1000;
    s->component.h = 12;
    s->min = intProp(0);
    s->max = intProp(INT32_MAX);
    // With a page of 0 the thumb stands for a single position, so its start can be compared with
    // the exact value.
    s->page = intProp(0);
    guiResize(&root->component, 1000, 12);
    const int32_t positions[] = {0, 10000000, 123456789, 2000000000, INT32_MAX};
    for (int32_t pos : positions) {
        s->position = intProp(pos);
        int32_t a, b;
        scrollerThumb(s, &a, &b);
        // Computed in double, as 1000 times such a position does not fit in 32 bits. For 123456789
        // the exact place is about 57.5, so 57 and 58 both pass.
        const double exact = 1000.0 * pos / INT32_MAX;
        EXPECT_LE(fabs(a - exact), 1.0) << pos;
    }
    // Dragged to x 750 the value is within one track unit of three quarters.
    s->position = intProp(0);
    mbState[0] = PRESS;
    guiMouseUpdate(&root->component, 0, 5);
    mbState[0] = DOWN;
    guiMouseUpdate(&root->component, 750, 5);
    // One unit of the 1000-wide track is worth about 2.1 million, which is the tolerance here.
    EXPECT_NEAR((double)propReadInt32(&s->position), 0.75 * INT32_MAX, INT32_MAX / 1000.0);
    // Shrunk to nothing while held: it holds still.
    const int32_t before = propReadInt32(&s->position);
    // A track without length cannot turn a mouse position into a value, so the old value must
    // stay.
    s->component.w = 0;
    // Calls the update directly, so that the Scroller gets its turn even though it has no area
    // left to hit.
    s->component.update(&s->component, GuiPoint{300, 5});
    EXPECT_EQ(propReadInt32(&s->position), before);
    mbState[0] = UP;
    s->component.update(&s->component, GuiPoint{300, 5});
    EXPECT_EQ(propReadInt32(&s->position), before);
    dispose(&root->component.disposable);
}
