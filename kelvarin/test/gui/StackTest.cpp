// ListContainer and CardStack: hit tests where children overlap, the
// default layout, and detaching a card.
#include <gtest/gtest.h>

#include "CaptureSupport.h"
#include "GuiSupport.h"
#include "gui/CardStack.h"
#include "gui/ListContainer.h"

using namespace guitest;

// Checks how two containers choose a child at a point, and what becomes of a card taken out of its
// stack. Both ask the later child first, but the card stack goes on to the one below when the
// answer is null, while the list container takes that null as final.
class Stacks : public GuiTest {};

TEST_F(Stacks, CardStackFallsThroughATransparentTopChild) {
    CardStack* cs = cardStackNewL(LOC);
    cs->insets = GuiInsets{2, 3, 4, 5};
    Filler* bottom = sizedFiller(40, 10);
    Filler* top = sizedFiller(20, 30);
    cardStackAdd(cs, &bottom->component);
    cardStackAdd(cs, &top->component);
    // The widest child and the tallest one count, each with the insets of its axis: 40 + 2 + 4 and
    // 30 + 3 + 5.
    EXPECT_EQ(componentSizeHint(&cs->component).x, 40 + 6);
    EXPECT_EQ(componentSizeHint(&cs->component).y, 30 + 8);
    cs->component.w = 100;
    cs->component.h = 50;
    // The size was assigned directly, so it is this hit test that lays the children out: both get
    // 100 - 6 by 50 - 8 at 2, 3.
    EXPECT_EQ(cardStackChildAt(&cs->component, GuiPoint{10, 10}), &top->component);
    EXPECT_EQ(rectOf(&bottom->component), (Rect{2, 3, 94, 42}));
    top->component.childAt = componentNoneAt;
    EXPECT_EQ(cardStackChildAt(&cs->component, GuiPoint{10, 10}), &bottom->component);
    EXPECT_EQ(cardStackChildAt(&cs->component, GuiPoint{0, 0}), nullptr);  // in the insets
    dispose(&cs->component.disposable);
}

TEST_F(Stacks, ListContainerLaterChildWinsEvenWithANullAnswer) {
    ListContainer* lc = listContainerNewL(LOC);
    Filler* a = sizedFiller(0, 0);
    Filler* b = sizedFiller(0, 0);
    listContainerAdd(lc, &a->component);
    listContainerAdd(lc, &b->component);
    a->component.x = 0;
    a->component.y = 0;
    a->component.w = a->component.h = 50;
    b->component.x = b->component.y = 25;
    b->component.w = b->component.h = 50;
    lc->component.w = lc->component.h = 100;
    // The default layout leaves the rectangles alone.
    listContainerUpdate(&lc->component, GuiPoint{0, 0});
    EXPECT_EQ(rectOf(&b->component), (Rect{25, 25, 50, 50}));
    EXPECT_EQ(listContainerChildAt(&lc->component, GuiPoint{30, 30}), &b->component);
    b->component.childAt = componentNoneAt;
    // The first child also covers this point but is not asked, because the later one's rectangle
    // contains it.
    EXPECT_EQ(listContainerChildAt(&lc->component, GuiPoint{30, 30}), nullptr);
    EXPECT_EQ(listContainerChildAt(&lc->component, GuiPoint{10, 10}), &a->component);
    EXPECT_EQ(listContainerChildAt(&lc->component, GuiPoint{90, 90}), nullptr);
    lc->opaque = 1;
    EXPECT_EQ(listContainerChildAt(&lc->component, GuiPoint{90, 90}), &lc->component);
    // Both children bear this name; the search gives the later one.
    EXPECT_EQ(listContainerFind(&lc->component, componentNameIs, "Filler"), &b->component);
    dispose(&lc->component.disposable);
}

TEST_F(Stacks, CardStackRemoveDetachesWithoutDisposing) {
    CardStack* cs = cardStackNewL(LOC);
    Filler* a = sizedFiller(10, 10);
    Filler* b = sizedFiller(10, 10);
    cardStackAdd(cs, &a->component);
    cardStackAdd(cs, &b->component);
    // With two children the valid indexes are 0 and 1, so 2 is the first to be refused.
    Thrown t = captureThrow([&] { cardStackRemove(cs, 2); });
    EXPECT_EQ(t.code, 0x400u);
    EXPECT_EQ(t.message, "No child at index 2 / 2");
    EXPECT_EQ(t.function, "cardStackRemove");
    EXPECT_EQ(cardStackRemove(cs, 1), &b->component);
    // The parent link is cleared on removal, which leaves the card free for another stack.
    EXPECT_EQ(b->component.parent, nullptr);
    EXPECT_EQ(cardStackCount(cs), 1u);
    dispose(&cs->component.disposable);
    // b outlives the stack and can be added elsewhere.
    EXPECT_TRUE(disposableIsLive(&b->component.disposable));
    CardStack* other = cardStackNewL(LOC);
    cardStackAdd(other, &b->component);
    EXPECT_EQ(b->component.parent, &other->component);
    dispose(&other->component.disposable);
}
