// The Desktop (raise on press, disposal during the walk, the flash, the
// placements), windows (title drag with snapping, anchored popups, the
// resizer) and the message box.
#include <gtest/gtest.h>

#include "CaptureSupport.h"
#include "GuiSupport.h"
#include "gui/Desktop.h"
#include "gui/MessageBox.h"
#include "gui/Window.h"

using namespace guitest;

namespace {

constexpr uint8_t PRESS = INPUT_HELD | INPUT_PRESSED, DOWN = INPUT_HELD, UP = 0;

// A desktop of 640 x 480 and helpers that make windows and run frames.
struct Screen {
    Desktop* desktop;
    Screen(int32_t w = 640, int32_t h = 480) {
        desktop = desktopNewL(LOC);
        guiResize(&desktop->component, w, h);
    }
    ~Screen() {
        if (desktop) dispose(&desktop->component.disposable);
    }
    // A window at (x, y) whose content is one filler of w x h.
    Window* window(int32_t x, int32_t y, int32_t w, int32_t h, Component** content = nullptr) {
        Window* win = windowNewL(LOC);
        windowSetTitle(win, "Win");
        Filler* f = sizedFiller(w, h);
        barAdd(&win->frame, &f->component, 1.0);
        if (content) *content = &f->component;
        desktopAdd(desktop, win);
        win->component.x = x;
        win->component.y = y;
        windowPack(win, desktop);
        barLayout(&win->frame);
        barLayout(&win->titleRow);
        return win;
    }
    void frame(uint8_t bits, GuiPoint p, uint32_t button = 0) {
        mbState[button] = bits;
        guiMouseUpdate(&desktop->component, p.x, p.y);
    }
    Window* top() { return desktopGet(desktop, desktopCount(desktop) - 1); }
};

// The middle of a window's title label in GUI coordinates.
GuiPoint titlePoint(Window* win) {
    Component& t = win->title.component;
    return componentToGUI(&t, GuiPoint{t.w / 2, t.h / 2});
}

// Presses the title, moves the mouse by (dx, dy) while held, releases.
void dragTitle(Screen& s, Window* win, int32_t dx, int32_t dy) {
    const GuiPoint at = titlePoint(win);
    s.frame(PRESS, at);
    s.frame(DOWN, GuiPoint{at.x + dx, at.y + dy});
    s.frame(UP, GuiPoint{at.x + dx, at.y + dy});
}

}  // namespace

// ---- [SECTION] Desktop ----

class Desktop_ : public GuiTest {};

TEST_F(Desktop_, PressOfAnyButtonRaisesTheLowerWindowAndTheWidgetGetsItsPress) {
    for (uint32_t button = 0; button < 3; button++) {
        SCOPED_TRACE(button);
        Screen s;
        Component* lowContent;
        Window* low = s.window(10, 10, 100, 80, &lowContent);
        Window* high = s.window(60, 30, 100, 80);
        MouseState seen = MOUSE_NONE;
        int updatesOfLowAfterHigh = 0;
        bool highUpdated = false;
        lowContent->update = [](Component* c, GuiPoint) {
            auto* probe = static_cast<std::function<void(Component*)>*>(c->userData);
            (*probe)(c);
        };
        std::function<void(Component*)> probe = [&](Component* c) {
            seen = guiMouseState(c, button);
            if (highUpdated) updatesOfLowAfterHigh++;
        };
        lowContent->userData = &probe;
        // Press on the low window's content where the high one does not cover it.
        const GuiPoint p = componentToGUI(lowContent, GuiPoint{5, lowContent->h - 5});
        s.frame(PRESS, p, button);
        EXPECT_EQ(s.top(), low);
        EXPECT_EQ(seen, MOUSE_PRESS);
        EXPECT_EQ(guiRoot.captured, lowContent);
        // A press on the top window changes nothing.
        s.frame(UP, p, button);
        s.frame(PRESS, p, button);
        EXPECT_EQ(s.top(), low);
        EXPECT_EQ(desktopGet(s.desktop, 0), high);
        s.frame(UP, p, button);
    }
}

TEST_F(Desktop_, WindowsDisposedDuringTheWalk) {
    // A window that disposes itself: the walk goes on with the next.
    {
        Screen s;
        Component *c0, *c1, *c2;
        s.window(0, 0, 50, 50, &c0);
        Window* middle = s.window(100, 0, 50, 50, &c1);
        s.window(200, 0, 50, 50, &c2);
        Probe p1, p2;
        c1->userData = &p1;
        c1->update = probeUpdate;
        c2->userData = &p2;
        c2->update = probeUpdate;
        p1.onUpdate = [&] { dispose(&middle->component.disposable); };
        s.frame(UP, GuiPoint{400, 400});
        EXPECT_EQ(desktopCount(s.desktop), 2u);
        EXPECT_EQ(p1.updates, 1);
        EXPECT_EQ(p2.updates, 1);
        EXPECT_EQ(s.desktop->iteration, nullptr);
    }
    // One that disposes the whole desktop: the walk ends, nothing is touched.
    {
        Screen s;
        Component *c0, *c1;
        s.window(0, 0, 50, 50, &c0);
        s.window(100, 0, 50, 50, &c1);
        Probe p0, p1;
        c0->userData = &p0;
        c0->update = probeUpdate;
        c1->userData = &p1;
        c1->update = probeUpdate;
        Desktop* d = s.desktop;
        p0.onUpdate = [&] {
            dispose(&d->component.disposable);
            s.desktop = nullptr;
        };
        s.frame(UP, GuiPoint{400, 400});
        EXPECT_EQ(s.desktop, nullptr);
        EXPECT_EQ(p1.updates, 0);
    }
}

TEST_F(Desktop_, RaiseFlashesForSixteenPasses) {
    Screen s;
    Window* a = s.window(10, 20, 100, 80);
    s.window(200, 20, 100, 80);
    EXPECT_TRUE(desktopRaise(s.desktop, a));
    EXPECT_EQ(s.top(), a);
    EXPECT_EQ(s.desktop->flashFrames, 16);
    EXPECT_EQ(s.desktop->flashX, 10);
    EXPECT_EQ(s.desktop->flashY, 20);
    // Black while (frames >> 2) & 1 is 0: 16, 11..8 and 3..1.
    std::string phases;
    for (int pass = 0; pass < 16; pass++) {
        phases += (s.desktop->flashFrames >> 2) & 1 ? 'W' : 'B';
        s.frame(UP, GuiPoint{600, 400});
    }
    EXPECT_EQ(phases, "BWWWWBBBBWWWWBBB");
    EXPECT_EQ(s.desktop->flashFrames, 0);
    s.frame(UP, GuiPoint{600, 400});
    EXPECT_EQ(s.desktop->flashFrames, 0);

    Window* stray = windowNewL(LOC);
    EXPECT_FALSE(desktopRaise(s.desktop, stray));
    EXPECT_EQ(s.desktop->flashFrames, 0);
    dispose(&stray->component.disposable);
}

TEST_F(Desktop_, UpperWindowTakesThePointEvenWhereItsHitTestIsNull) {
    Screen s;
    s.window(0, 0, 200, 200);
    Component* content;
    Window* upper = s.window(50, 50, 100, 100, &content);
    content->childAt = componentNoneAt;
    const GuiPoint p = componentToGUI(content, GuiPoint{10, 10});
    EXPECT_EQ(desktopChildAt(&s.desktop->component, p), &upper->component);
    EXPECT_EQ(desktopChildAt(&s.desktop->component, GuiPoint{600, 400}), nullptr);
}

TEST_F(Desktop_, Placements) {
    Screen s;
    Window* win = s.window(0, 0, 200, 100);
    const int32_t w = win->component.w, h = win->component.h;
    desktopCenter(s.desktop, win);
    EXPECT_EQ(win->component.x, (640 - w) / 2);
    EXPECT_EQ(win->component.y, (480 - h) / 2);
    desktopCascade(s.desktop, win);
    EXPECT_EQ(win->component.x, 16 * (1 % ((640 - w) / 16)));
    EXPECT_EQ(win->component.y, 16);
    desktopCascade(s.desktop, win);
    EXPECT_EQ(win->component.x, 32);
    EXPECT_EQ(win->component.y, 32);
    // A desktop one window wide leaves x alone.
    Screen narrow(w + 15, 480);
    Window* n = narrow.window(3, 0, 200, 100);
    desktopCascade(narrow.desktop, n);
    EXPECT_EQ(n->component.x, 3);
    EXPECT_EQ(n->component.y, 16);
    // At the mouse (the pointer is kept inside the GUI): the window is then
    // kept on the desktop.
    desktopPlaceAtMouse(s.desktop, win);
    const GuiPoint m = guiGetMousePos(true);
    const int32_t th = componentSizeHint(&win->titleRow.component).y;
    int32_t x = m.x - w / 2, y = m.y - th / 2;
    x = x < 0 ? 0 : x > 640 - w ? 640 - w : x;
    y = y < 0 ? 0 : y > 480 - h ? 480 - h : y;
    EXPECT_EQ(win->component.x, x);
    EXPECT_EQ(win->component.y, y);
}

// ---- [SECTION] Window ----

class Window_ : public GuiTest {};

TEST_F(Window_, TitleDragSnapsToTheDesktopEdges) {
    const struct Case {
        int32_t snap, dropX;
        int32_t wantX;
    } cases[] = {
        {8, 5, 0},
        {8, 9, 9},
        {8, -3, 0},
        {0, 5, 5},
        {7, 7, 0},
        {7, 8, 8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "snap " << k.snap << " drop " << k.dropX);
        guiRoot.snapDistance = k.snap;
        Screen s;
        Window* win = s.window(100, 100, 100, 80);
        dragTitle(s, win, k.dropX - 100, 0);
        EXPECT_EQ(win->component.x, k.wantX);
        EXPECT_EQ(win->component.y, 100);
    }
    // The right and bottom edges snap too; snap 0 only clamps.
    guiRoot.snapDistance = 8;
    {
        Screen s;
        Window* win = s.window(100, 100, 100, 80);
        const int32_t w = win->component.w, h = win->component.h;
        dragTitle(s, win, 640 - w - 100 - 4, 480 - h - 100 + 6);
        EXPECT_EQ(win->component.x, 640 - w);
        EXPECT_EQ(win->component.y, 480 - h);
    }
    guiRoot.snapDistance = 0;
    {
        Screen s;
        Window* win = s.window(100, 100, 100, 80);
        const int32_t th = win->title.component.h;
        dragTitle(s, win, 1000, 1000);
        EXPECT_EQ(win->component.x, 640 - th);
        EXPECT_EQ(win->component.y, 480 - th);
        dragTitle(s, win, -2000, -2000);
        EXPECT_EQ(win->component.x, th - win->title.component.w);
        EXPECT_EQ(win->component.y, 0);
    }
}

TEST_F(Window_, TitleDragSnapsEdgeToEdge) {
    guiRoot.snapDistance = 8;
    Screen s;
    Window* other = s.window(300, 100, 100, 80);
    Window* win = s.window(50, 103, 100, 80);
    const int32_t w = win->component.w;
    // Right edge 5 short of the other's left edge; tops 3 apart.
    dragTitle(s, win, (300 - w - 5) - 50, 0);
    EXPECT_EQ(win->component.x, 300 - w);
    EXPECT_EQ(win->component.y, 100);
    // Left edge near the other's right edge.
    dragTitle(s, win, (300 + other->component.w + 6) - win->component.x, 0);
    EXPECT_EQ(win->component.x, 300 + other->component.w);
    // Far below on y: no snapping on either axis.
    dragTitle(s, win, (300 - w - 5) - win->component.x, 300);
    EXPECT_EQ(win->component.x, 300 - w - 5);
    EXPECT_EQ(win->component.y, 400);
}

TEST_F(Window_, AnchoredPopupHoldsUntilPulledBeyondTheSnapDistance) {
    guiRoot.snapDistance = 8;
    Screen s;
    Component* anchor;
    Window* holder = s.window(100, 380, 200, 60, &anchor);
    Window* popup = s.window(0, 0, 120, 50);
    windowSetAnchor(popup, anchor);
    windowPack(popup, s.desktop);
    windowPack(holder, s.desktop);
    // The holder sits near the bottom: below it there is no room, above there is.
    EXPECT_EQ(popup->component.y, holder->component.y - popup->component.h);
    EXPECT_EQ(popup->component.x, (int32_t)((float)(anchor->w - popup->component.w) * 0.0f +
                                           (float)(componentFromDescendant(&holder->component, anchor, {0, 0}).x +
                                                   holder->component.x)));
    const GuiPoint at = titlePoint(popup);
    const int32_t y0 = popup->component.y, x0 = popup->component.x;
    s.frame(PRESS, at);
    s.frame(DOWN, GuiPoint{at.x + 8, at.y - 8});
    EXPECT_EQ(popup->anchor, anchor);
    EXPECT_EQ(popup->component.x, x0);
    EXPECT_EQ(popup->component.y, y0);
    s.frame(DOWN, GuiPoint{at.x + 9, at.y});
    EXPECT_EQ(popup->anchor, nullptr);
    EXPECT_EQ(popup->component.x, x0 + 9);
    s.frame(UP, GuiPoint{at.x + 9, at.y});
    // Placed below when there is room.
    Window* high = s.window(100, 50, 200, 60, &anchor);
    Window* below = s.window(0, 0, 120, 50);
    windowSetAnchor(below, anchor);
    windowPack(below, s.desktop);
    EXPECT_EQ(below->component.y, high->component.y + high->component.h);
}

// The anchor may go before the window: the window stays where it hung,
// unanchored, and the passes go on. The window going first, a torn-off
// window and a re-anchored one leave no tie behind on the old anchor.
TEST_F(Window_, AnAnchorThatGoesLeavesItsWindowUnanchored) {
    Screen s;
    Component* anchor;
    Window* holder = s.window(100, 50, 200, 60, &anchor);
    Window* popup = s.window(0, 0, 120, 50);
    windowSetAnchor(popup, anchor);
    s.frame(UP, GuiPoint{600, 400});
    const GuiPoint hung{popup->component.x, popup->component.y};
    dispose(&holder->component.disposable);
    EXPECT_EQ(popup->anchor, nullptr);
    s.frame(UP, GuiPoint{600, 400});
    EXPECT_EQ(popup->component.x, hung.x);
    EXPECT_EQ(popup->component.y, hung.y);
    dispose(&popup->component.disposable);

    // The window first: disposing the anchor later touches nothing.
    Filler* lone = sizedFiller(10, 10);
    Window* first = s.window(0, 0, 120, 50);
    windowSetAnchor(first, &lone->component);
    dispose(&first->component.disposable);
    dispose(&lone->component.disposable);

    // Anchored anew, then the old anchor goes: the new one holds.
    Filler* a = sizedFiller(10, 10);
    Filler* b = sizedFiller(10, 10);
    Window* moved = s.window(0, 0, 120, 50);
    windowSetAnchor(moved, &a->component);
    windowSetAnchor(moved, &b->component);
    dispose(&a->component.disposable);
    EXPECT_EQ(moved->anchor, &b->component);
    windowSetAnchor(moved, nullptr);
    dispose(&b->component.disposable);
    EXPECT_EQ(moved->anchor, nullptr);
    dispose(&moved->component.disposable);
}

TEST_F(Window_, ResizerStopsAtThePreferredSizeAndTheDesktopEdge) {
    Screen s;
    Window* win = s.window(100, 100, 100, 80);
    WindowResizer* grip = windowResizerNewL(LOC);
    barAdd(&win->frame, &grip->label.component, 0.0);
    windowPack(win, s.desktop);
    const GuiPoint pref = componentSizeHint(&win->frame.component);
    ASSERT_EQ(win->component.w, pref.x);
    s.frame(UP, GuiPoint{0, 0});  // lays the frame out
    const GuiPoint at = componentToGUI(&grip->label.component, GuiPoint{1, 1});
    s.frame(PRESS, at);
    s.frame(DOWN, GuiPoint{at.x + 50, at.y + 30});
    EXPECT_EQ(win->component.w, pref.x + 50);
    EXPECT_EQ(win->component.h, pref.y + 30);
    s.frame(DOWN, GuiPoint{at.x - 500, at.y - 500});
    EXPECT_EQ(win->component.w, pref.x);
    EXPECT_EQ(win->component.h, pref.y);
    s.frame(DOWN, GuiPoint{at.x + 5000, at.y + 5000});
    EXPECT_EQ(win->component.w, 640 - 100);
    EXPECT_EQ(win->component.h, 480 - 100);
    EXPECT_EQ(win->component.x, 100);
    EXPECT_EQ(win->component.y, 100);
    s.frame(UP, GuiPoint{at.x, at.y});

    WindowResizer* loose = windowResizerNewL(LOC);
    Thrown t = captureThrow([&] { loose->label.component.update(&loose->label.component, GuiPoint{0, 0}); });
    EXPECT_EQ(t.code, 1u);
    EXPECT_EQ(t.message, "Window resizer is not in a window");
    dispose(&loose->label.component.disposable);
}

TEST_F(Window_, CloseButtonDisposesTheWindowDuringThePass) {
    Screen s;
    Window* a = s.window(0, 0, 100, 80);
    Component* c;
    s.window(300, 0, 100, 80, &c);
    Probe p;
    c->userData = &p;
    c->update = probeUpdate;
    s.frame(UP, GuiPoint{0, 0});
    const GuiPoint at = componentToGUI(&a->closeButton.label.component, GuiPoint{1, 1});
    s.frame(PRESS, at);
    s.frame(UP, at);
    EXPECT_EQ(desktopCount(s.desktop), 1u);
    EXPECT_EQ(p.updates, 3);
}

// ---- [SECTION] message box ----

class MessageBox_ : public GuiTest {};

// Made on a desktop without a size (before the screen's first frame): the
// first pass with a size centres it, and only that one.
TEST_F(MessageBox_, MadeBeforeTheDesktopHasASizeItIsCentredOnceItHasOne) {
    Screen s(0, 0);
    MessageBox box = messageBox(s.desktop, "Error", "Something failed", "OK", messageBoxClose, nullptr, nullptr);
    guiResize(&s.desktop->component, 640, 480);
    s.frame(UP, GuiPoint{0, 0});
    const Component& w = box.window->component;
    EXPECT_EQ(w.x, (640 - w.w) / 2);
    EXPECT_EQ(w.y, (480 - w.h) / 2);
    dragTitle(s, box.window, 30, 20);
    EXPECT_EQ(w.x, (640 - w.w) / 2 + 30);
    s.frame(UP, GuiPoint{0, 0});
    EXPECT_EQ(w.x, (640 - w.w) / 2 + 30);
    // Placed at the cascade before the size: that placement stands.
    Screen t(0, 0);
    Window* cascaded = t.window(0, 0, 100, 50);
    desktopCenter(t.desktop, cascaded);
    desktopCascade(t.desktop, cascaded);
    cascaded->component.x = 5;
    guiResize(&t.desktop->component, 640, 480);
    t.frame(UP, GuiPoint{0, 0});
    EXPECT_EQ(cascaded->component.x, 5);
}

TEST_F(MessageBox_, NoneOneAndTwoActionsCentredWhenMade) {
    for (int actions = 0; actions <= 2; actions++) {
        SCOPED_TRACE(actions);
        Screen s;
        MessageBox box = messageBox(s.desktop, "Error", "Something failed", "OK",
                                    actions >= 1 ? messageBoxClose : nullptr, "Cancel",
                                    actions >= 2 ? messageBoxClose : nullptr);
        EXPECT_EQ(box.first != nullptr, actions >= 1);
        EXPECT_EQ(box.second != nullptr, actions >= 2);
        EXPECT_EQ(barCount(box.buttonBar), (size_t)actions);
        const GuiPoint pref = componentSizeHint(&box.window->component);
        EXPECT_EQ(box.window->component.x, (640 - pref.x) / 2);
        EXPECT_EQ(box.window->component.y, (480 - pref.y) / 2);
        s.frame(UP, GuiPoint{0, 0});
        if (actions == 1) {
            EXPECT_EQ(box.first->label.component.w, box.buttonBar->component.w);
            EXPECT_GE(box.first->label.component.w, 64);
        }
        if (actions == 2) {
            EXPECT_NEAR(box.first->label.component.w, box.second->label.component.w, 1);
        }
        if (actions >= 1) {
            const GuiPoint at = componentToGUI(&box.first->label.component, GuiPoint{2, 2});
            s.frame(PRESS, at);
            s.frame(UP, at);
            EXPECT_EQ(desktopCount(s.desktop), 0u);
        } else {
            const GuiPoint at = componentToGUI(&box.window->closeButton.label.component, GuiPoint{1, 1});
            s.frame(PRESS, at);
            s.frame(UP, at);
            EXPECT_EQ(desktopCount(s.desktop), 0u);
        }
    }
}
