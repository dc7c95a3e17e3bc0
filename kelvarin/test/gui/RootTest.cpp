// The GUI root: the mouse capture state machine as a table and as frame
// sequences, the GUI size, tooltip placement and the default tooltip.
#include <gtest/gtest.h>

#include "GuiSupport.h"
#include "gui/Bar.h"

using namespace guitest;

namespace {

// A row of two fillers: A at x 0..49, B at x 50..99, both 20 high.
struct TwoFillers {
    Bar* row;
    // The row holds both fillers, so the destructor disposes only the row. A test that disposes
    // one of them itself must not use that pointer again.
    Filler *a, *b;
    TwoFillers() {
        row = barNewLH(LOC);
        a = sizedFiller(50, 20);
        b = sizedFiller(50, 20);
        barAdd(row, &a->component, 0);
        barAdd(row, &b->component, 0);
        // The two 50-wide fillers use up the whole width of 100, so the boundary lies between x 49
        // and x 50.
        guiResize(&row->component, 100, 20);
    }
    ~TwoFillers() {
        if (row) dispose(&row->component.disposable);
    }
    // One frame: the buttons' bits, then the mouse at x.
    void frame(uint8_t button0, int32_t x, uint8_t button1 = 0) {
        // The button bits have to be in place before guiMouseUpdate runs, because the frame is
        // worked out from them. The fixed y of 10 is halfway down the row, so only x decides which
        // filler is hit.
        mbState[0] = button0;
        mbState[1] = button1;
        guiMouseUpdate(&row->component, x, 10);
    }
};

// CLICK carries no held bit: the button went down and came up again between two polls.
constexpr uint8_t PRESS = INPUT_HELD | INPUT_PRESSED, DOWN = INPUT_HELD, UP = 0, CLICK = INPUT_PRESSED | INPUT_RELEASED;

}  // namespace

// Groups the capture tests and adds nothing to GuiTest. The underscore keeps the name apart from
// the MouseState type that the table uses.
class MouseState_ : public GuiTest {};

// Calls guiMouseState directly on hand-made root state, with no guiMouseUpdate in between. The
// mask holds one bit per button: a press of button 0 while button 1 holds c turns mask 2 into 3,
// and the release of button 0 from mask 1 leaves 0 and no captured component. A button that is
// merely down never starts a capture, so a drag begun elsewhere only hovers.
TEST_F(MouseState_, TableOfButtonCaptureAndHover) {
    TwoFillers t;
    Component* c = &t.a->component;
    Component* other = &t.b->component;
    // Who holds the capture before the call. BY_C means through button 0, the one being asked
    // about, and BY_C_OTHER_BUTTON means through button 1.
    enum Holder { BY_C, BY_C_OTHER_BUTTON, BY_OTHER, NONE };
    const struct Case {
        uint8_t s;  // button 0's bits
        Holder holder;
        // False means that nothing is hovered, not that the other filler is.
        bool hovered;
        MouseState want;
        Component* capturedAfter;
        uint32_t maskAfter;
    } cases[] = {
        // Active: down or pressed this frame.
        {DOWN, BY_C, true, MOUSE_HELD, c, 1},
        {DOWN, BY_C, false, MOUSE_HELD, c, 1},
        {PRESS, BY_OTHER, true, MOUSE_NONE, other, 1},
        {PRESS, BY_OTHER, false, MOUSE_NONE, other, 1},
        {DOWN, NONE, true, MOUSE_HOVER, nullptr, 0},
        {DOWN, NONE, false, MOUSE_NONE, nullptr, 0},
        {PRESS, NONE, true, MOUSE_PRESS, c, 1},
        {PRESS, NONE, false, MOUSE_NONE, nullptr, 0},
        {CLICK, NONE, true, MOUSE_PRESS, c, 1},
        {PRESS, BY_C_OTHER_BUTTON, true, MOUSE_PRESS, c, 3},
        {DOWN, BY_C_OTHER_BUTTON, true, MOUSE_HOVER, c, 2},
        {PRESS, BY_C_OTHER_BUTTON, false, MOUSE_NONE, c, 2},
        // Inactive: up (a release bit alone does not count).
        {UP, BY_C, true, MOUSE_RELEASE, nullptr, 0},
        {INPUT_RELEASED, BY_C, false, MOUSE_RELEASE, nullptr, 0},
        {UP, BY_C_OTHER_BUTTON, false, MOUSE_HOVER, c, 2},
        {UP, BY_OTHER, true, MOUSE_NONE, other, 1},
        {UP, NONE, true, MOUSE_HOVER, nullptr, 0},
        {UP, NONE, false, MOUSE_NONE, nullptr, 0},
    };
    // Each case sets the button bits, the hovered component, the captured component and the mask
    // anew, so no case depends on what an earlier one left behind.
    for (const Case& k : cases) {
        mbState[0] = k.s;
        guiRoot.hovered = k.hovered ? c : nullptr;
        switch (k.holder) {
        case BY_C: guiRoot.captured = c, guiRoot.captureMask = 1; break;
        case BY_C_OTHER_BUTTON: guiRoot.captured = c, guiRoot.captureMask = 2; break;
        case BY_OTHER: guiRoot.captured = other, guiRoot.captureMask = 1; break;
        case NONE: guiRoot.captured = nullptr, guiRoot.captureMask = 0; break;
        }
        // The index into the table, counted from 0, to find the failing row.
        const int line = (int)(&k - cases);
        // This call must come before the two checks below, since asking for the state is what
        // takes or drops the capture.
        EXPECT_EQ(guiMouseState(c, 0), k.want) << "case " << line;
        EXPECT_EQ(guiRoot.captured, k.capturedAfter) << "case " << line;
        EXPECT_EQ(guiRoot.captureMask, k.maskAfter) << "case " << line;
    }
}

TEST_F(MouseState_, PressOnAMoveOntoBRelease) {
    TwoFillers t;
    Component *a = &t.a->component, *b = &t.b->component;
    t.a->component.tooltip = ptrProp("A tip");
    t.b->component.tooltip = ptrProp("B tip");
    TooltipQuery q;
    // The press lands on a, but the capture starts only when a is asked for its state. From then
    // on b reads MOUSE_NONE and no tooltip is current.
    t.frame(PRESS, 10);
    EXPECT_EQ(guiMouseState(a, 0), MOUSE_PRESS);
    EXPECT_EQ(guiMouseState(b, 0), MOUSE_NONE);
    EXPECT_FALSE(guiTooltipCurrent(&q));
    // x 30 is still over a, while 60 and 90 are over b. The capture keeps a held in all three
    // frames.
    for (int x : {30, 60, 90}) {
        t.frame(DOWN, x);
        EXPECT_EQ(guiMouseState(a, 0), MOUSE_HELD) << x;
        EXPECT_EQ(guiMouseState(b, 0), MOUSE_NONE) << x;
        EXPECT_TRUE(guiHasMouse(a)) << x;
        EXPECT_FALSE(guiTooltipCurrent(&q)) << x;
    }
    t.frame(INPUT_RELEASED, 90);
    // b is asked before a on purpose: a's capture lasts until a itself has seen the release. Asked
    // afterwards, b could already report a hover in this same frame, as the next test shows.
    EXPECT_EQ(guiMouseState(b, 0), MOUSE_NONE);
    EXPECT_EQ(guiMouseState(a, 0), MOUSE_RELEASE);
    t.frame(UP, 90);
    EXPECT_EQ(guiMouseState(a, 0), MOUSE_NONE);
    EXPECT_EQ(guiMouseState(b, 0), MOUSE_HOVER);
    // An assertion that stops the test, because q.text is only worth reading once the query has
    // succeeded.
    ASSERT_TRUE(guiTooltipCurrent(&q));
    EXPECT_STREQ(q.text, "B tip");
}

// Follows the mask through a two-button drag: 1 after the first press, 3 after the second, 2 when
// button 0 comes up and 0 when button 1 does. The component stays captured until the last bit is
// gone.
TEST_F(MouseState_, SecondButtonJoinsTheCaptureUntilBothAreUp) {
    TwoFillers t;
    Component *a = &t.a->component, *b = &t.b->component;
    t.frame(PRESS, 10);
    EXPECT_EQ(guiMouseState(a, 0), MOUSE_PRESS);
    t.frame(DOWN, 10, PRESS);
    EXPECT_EQ(guiMouseState(a, 0), MOUSE_HELD);
    EXPECT_EQ(guiMouseState(a, 1), MOUSE_PRESS);
    EXPECT_EQ(guiRoot.captureMask, 3u);
    t.frame(UP, 60, DOWN);
    EXPECT_EQ(guiMouseState(a, 0), MOUSE_RELEASE);
    EXPECT_EQ(guiMouseState(a, 1), MOUSE_HELD);
    EXPECT_EQ(guiRoot.captured, a);
    // Button 0 is up and the mouse is over b, yet b gets nothing, as button 1 still holds a.
    EXPECT_EQ(guiMouseState(b, 0), MOUSE_NONE);
    t.frame(UP, 60, UP);
    EXPECT_EQ(guiMouseState(a, 1), MOUSE_RELEASE);
    EXPECT_EQ(guiRoot.captured, nullptr);
    EXPECT_EQ(guiMouseState(b, 0), MOUSE_HOVER);
}

TEST_F(MouseState_, ClickWithinOnePollIsPressThenRelease) {
    TwoFillers t;
    Component* a = &t.a->component;
    // The button is already up in this frame, but the press must still be reported and captured.
    // The release follows one frame later, from the capture alone, so a fast click is not lost.
    t.frame(CLICK, 10);
    EXPECT_EQ(guiMouseState(a, 0), MOUSE_PRESS);
    t.frame(UP, 10);
    EXPECT_EQ(guiMouseState(a, 0), MOUSE_RELEASE);
    t.frame(UP, 10);
    EXPECT_EQ(guiMouseState(a, 0), MOUSE_HOVER);
}

TEST_F(MouseState_, DisposingTheCapturedComponentEndsTheDrag) {
    TwoFillers t;
    Component* b = &t.b->component;
    t.frame(PRESS, 10);
    EXPECT_EQ(guiMouseState(&t.a->component, 0), MOUSE_PRESS);
    // Disposal has to clear the root's captured and hovered pointers, or the next frame would work
    // with a component that is gone.
    dispose(&t.a->component.disposable);
    EXPECT_EQ(guiRoot.captured, nullptr);
    EXPECT_EQ(guiRoot.captureMask, 0u);
    EXPECT_EQ(guiRoot.hovered, nullptr);
    // With a width of 50 in a row of 100, b now spans x 25 to 74.
    t.frame(DOWN, 50);  // b, alone, is centred in the row now
    // The button is still down, but b was never pressed, so the drag does not pass on to it.
    EXPECT_EQ(guiMouseState(b, 0), MOUSE_HOVER);
}

TEST_F(MouseState_, ButtonsAboveSevenNeverCapture) {
    TwoFillers t;
    Component* a = &t.a->component;
    t.frame(UP, 10);
    EXPECT_EQ(guiMouseState(a, 8), MOUSE_HOVER);
    // 40 also exceeds the 32 bits of a uint32_t mask, where a shift by that much would be
    // undefined in C++.
    EXPECT_EQ(guiMouseState(a, 40), MOUSE_HOVER);
    EXPECT_EQ(guiRoot.captured, nullptr);
    // With the hover cleared by hand the answer becomes MOUSE_NONE, so for these buttons hovering
    // alone decides.
    guiRoot.hovered = nullptr;
    EXPECT_EQ(guiMouseState(a, 8), MOUSE_NONE);
}

TEST_F(MouseState_, ReleaseCaptureAndScaledLengths) {
    TwoFillers t;
    Component* a = &t.a->component;
    t.frame(PRESS, 10, PRESS);
    // Called for their effect: each call adds its own button's bit to the capture.
    guiMouseState(a, 0);
    guiMouseState(a, 1);
    EXPECT_TRUE(guiHasCapture(a, 1));
    // Drops only button 1's bit. The component stays captured through button 0 until that is
    // released too.
    guiReleaseCapture(a, 1);
    EXPECT_FALSE(guiHasCapture(a, 1));
    EXPECT_EQ(guiRoot.captured, a);
    guiReleaseCapture(a, 0);
    EXPECT_EQ(guiRoot.captured, nullptr);
    guiRoot.uiScale = 1.5;
    EXPECT_EQ(guiScaled(3), 5);   // 4.5 rounds away from zero
    // 0.1 * 1.5 = 0.15 would round to 0, which would make a thin line vanish.
    EXPECT_EQ(guiScaled(0.1), 1);  // never below a pixel
}

// ---- [SECTION] size and tooltips ----

TEST_F(GuiTest, ResizeDerivesTheGuiSizeAndTheRootRectangle) {
    Filler* root = fillerNewL(LOC);
    // The scale must be set before the resize, which divides by it: 1001 / 1.5 = 667.3 gives 667
    // and 601 / 1.5 = 400.7 gives 401, each rounded to the nearest.
    guiRoot.uiScale = 1.5;
    guiResize(&root->component, 1001, 601);
    EXPECT_EQ(guiRoot.width, 667);
    EXPECT_EQ(guiRoot.height, 401);
    EXPECT_EQ(guiRoot.pixelWidth, 1001);
    EXPECT_EQ(rectOf(&root->component), (Rect{0, 0, 667, 401}));
    // The mouse point is scaled the same way (149 / 1.5 = 99.3, 150 / 1.5 = 100).
    guiMouseUpdate(&root->component, 149, 150);
    EXPECT_EQ(guiRoot.hovered, &root->component);
    dispose(&root->component.disposable);
}

TEST_F(GuiTest, DefaultTooltipHangsCentredBelow) {
    Filler* f = fillerNewL(LOC);
    f->component.w = 101;
    f->component.h = 20;
    TooltipQuery q;
    // Without a tooltip the query yields a null text, which is how a caller can tell that there is
    // nothing to show.
    componentTooltipQuery(&q, &f->component);
    EXPECT_EQ(q.text, nullptr);
    f->component.tooltip = ptrProp("Hi");
    componentTooltipQuery(&q, &f->component);
    EXPECT_STREQ(q.text, "Hi");
    // Half of the odd width 101 is cut down to 50. The y of 20 is the component's height, so the
    // anchor lies on its bottom edge, in its own coordinates.
    EXPECT_EQ(q.anchor.x, 50);
    EXPECT_EQ(q.anchor.y, 20);
    EXPECT_FLOAT_EQ(q.alignX, 0.5f);
    EXPECT_FLOAT_EQ(q.alignY, 0.0f);
    dispose(&f->component.disposable);
}

TEST_F(GuiTest, TooltipsStayInsideTheGui) {
    // A null root sets just the GUI size. Nothing is laid out, so the positions set by hand below
    // stay as they are.
    guiResize(nullptr, 200, 100);
    Bar* outer = barNewLH(LOC);
    Filler* f = fillerNewL(LOC);
    barAdd(outer, &f->component, 0);
    outer->component.x = 0;
    const struct {
        int32_t x, y, w, h;  // the component, in root coordinates
        int32_t tw, th;
        GuiPoint want;
    } cases[] = {
        {80, 20, 40, 10, 30, 12, {85, 30}},   // centred below
        {80, 85, 40, 10, 30, 12, {85, 73}},   // off the bottom: above, flush with the top
        {180, 20, 20, 10, 30, 12, {170, 30}},  // off the right: ends at the edge
        {0, 20, 10, 10, 30, 12, {0, 30}},     // off the left: starts at 0
    };
    // In the first case the middle is 80 + 20 = 100, less half the tooltip's 30 gives x 85. In the
    // second the tooltip would end at 95 + 12 = 107, past 100, so it moves above to 85 - 12 = 73.
    // In the third x 175 would end at 205, so it is pulled back to 170.
    for (const auto& k : cases) {
        // Splitting y between parent and child makes the placement add up the offsets on the way
        // to the root.
        outer->component.y = k.y - 5;  // the component sits 5 below its container's origin
        f->component.x = k.x;
        f->component.y = 5;
        f->component.w = k.w;
        f->component.h = k.h;
        TooltipQuery q;
        f->component.tooltip = ptrProp("tip");
        componentTooltipQuery(&q, &f->component);
        const GuiPoint at = guiTooltipPlace(&f->component, &q, k.tw, k.th);
        EXPECT_EQ(at.x, k.want.x) << k.x << "," << k.y;
        EXPECT_EQ(at.y, k.want.y) << k.x << "," << k.y;
    }
    dispose(&outer->component.disposable);
}

TEST_F(GuiTest, AnEmptyWindowPaintsNothing) {
    Probe p;
    Filler* f = probeFiller(&p, 1, 1);
    // Static, so that the lambda needs no capture and still converts to a plain function pointer.
    // It is zeroed separately because it outlives a run of the test.
    static int paints;
    paints = 0;
    f->component.paint = [](Component*) { paints++; };
    // One size has no width and the other no height; either alone must be enough to skip painting.
    for (GuiPoint size : {GuiPoint{0, 240}, GuiPoint{320, 0}}) {
        guiResize(&f->component, size.x, size.y);
        guiPaint(&f->component);  // returns before any OpenGL call
    }
    EXPECT_EQ(paints, 0);
    dispose(&f->component.disposable);
}
