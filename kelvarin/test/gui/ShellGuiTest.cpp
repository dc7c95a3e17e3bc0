// What the application shell attaches to the GUI: hotkeys on buttons and
// tooltips, window-position memory on a desktop, and the error popup.
#include <gtest/gtest.h>
#include <limits.h>

#include "../shell/UserFolder.h"
#include "CaptureSupport.h"
#include "DesktopMemory.h"
#include "ErrorMessage.h"
#include "GuiSupport.h"
#include "KVRKeys.h"
#include "Memory.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/Label.h"
#include "gui/Window.h"

using namespace guitest;

namespace {

// Drives key bindings, remembered window rectangles and the error popup through the real GUI pass,
// with input written straight into the global key and mouse state. The hotkey tests press keys,
// run one pass and count the actions that ran. The window tests save a rectangle by closing a
// window or by an explicit update, then look up its record or reopen a window of the same name.
// The popup tests point the global message manager at objects owned by the fixture before any
// message is shown. Counters and gates are globals, so each test sets them back before it counts.
constexpr uint8_t PRESS = INPUT_HELD | INPUT_PRESSED, UP = 0;

// Walks each bucket's chain in the allocation table. Comparing the count before and after some
// work shows whether a block was left behind, without knowing which blocks the work makes.
size_t recordedBlocks() {
    size_t n = 0;
    for (size_t i = 0; i < memoryAllocationTableSize; i++)
        for (MemoryAllocationRecord* r = memoryAllocationTable[i]; r; r = r->next) n++;
    return n;
}

// The lambdas that SetUp puts in the key gate capture nothing and read these two, so a test
// changes the gate's answers just by assigning them between frames.
bool pausedNow = false, actionsWhilePaused = false;

int clicks = 0;
// The button passed in is ignored, so a test with two buttons tells them apart only by the key it
// pressed.
void countClick(Button*) { clicks++; }

// A frame of the given desktop-free root with a key pressed this frame.
void keyFrame(Component* root, int key) {
    // Cleared before so that the given key is the only one down, and again after the pass so that
    // the press does not last into a later frame. Key 0 stands for no key.
    memset(vkState, 0, sizeof vkState);
    if (key) vkState[key] = INPUT_HELD | INPUT_PRESSED;
    // The roots that get a size are 100 by 20, so a pointer at 500, 500 is over none of their
    // buttons and a counted click can only come from a key.
    guiMouseUpdate(root, 500, 500);
    memset(vkState, 0, sizeof vkState);
}

}  // namespace

class Hotkeys : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        kvrKeyGate = KVRKeyGate{nullptr, [] { return pausedNow; }, [] { return actionsWhilePaused; }};
        pausedNow = actionsWhilePaused = false;
        // A focus left over from elsewhere would hold back the letter keys and make a bound button
        // look dead.
        keyboardFocus = nullptr;
    }
    void TearDown() override {
        // The gate is global: an empty one goes back so that code run after this fixture does not
        // call its lambdas.
        kvrKeyGate = KVRKeyGate{};
        keyboardFocus = nullptr;
        GuiTest::TearDown();
    }
};

TEST_F(Hotkeys, BoundButtonActsOnItsKeyUnderTheGates) {
    Bar* root = barNewLH(LOC);
    guiResize(&root->component, 100, 20);
    // A binding takes a pair of keys, either of which triggers it. A 0 in the second place means
    // there is only one, and the tooltip then names one key.
    static const VK f2[2] = {VK_F2, (VK)0};
    static const VK e[2] = {VK_E, (VK)0};
    Button* byF2 = buttonNewL(LOC);
    Button* byE = buttonNewL(LOC);
    byF2->action = countClick;
    byE->action = countClick;
    barAdd(root, &byF2->label.component, 1);
    barAdd(root, &byE->label.component, 1);
    kvrKey2Button(byF2, f2);
    kvrKey2Button(byE, e);
    clicks = 0;
    keyFrame(&root->component, VK_F2);
    EXPECT_EQ(clicks, 1);
    keyFrame(&root->component, VK_E);
    EXPECT_EQ(clicks, 2);
    keyFrame(&root->component, 0);
    EXPECT_EQ(clicks, 2);
    // A text input holds the keyboard: only Escape and the function keys.
    Filler* input = sizedFiller(1, 1);
    // The input is not a child of the root; being the focused component is enough to hold back E
    // while F2 still gets through.
    keyboardFocus = &input->component;
    keyFrame(&root->component, VK_E);
    EXPECT_EQ(clicks, 2);
    keyFrame(&root->component, VK_F2);
    EXPECT_EQ(clicks, 3);
    // Cleared before the input is disposed, so the global never points at a dead component.
    keyboardFocus = nullptr;
    dispose(&input->component.disposable);
    // Paused: nothing, unless the pause mode allows actions.
    pausedNow = true;
    // The focus is already gone, so the pause alone keeps the count at 3.
    keyFrame(&root->component, VK_E);
    EXPECT_EQ(clicks, 3);
    // The pause itself stays on; only the gate's second answer changes, and the same key now
    // counts.
    actionsWhilePaused = true;
    keyFrame(&root->component, VK_E);
    EXPECT_EQ(clicks, 4);
    dispose(&root->component.disposable);
}

TEST_F(Hotkeys, TooltipSuffixAndNamedTrigger) {
    static const VK f2[2] = {VK_F2, (VK)0};
    static const VK wUp[2] = {VK_W, VK_UP};
    Bar* root = barNewLH(LOC);
    Button* b = buttonNewL(LOC);
    barAdd(root, &b->label.component, 1);
    b->label.component.tooltip = ptrProp("Save or load");
    b->label.component.disposable.name = "saveLoad";
    b->action = countClick;
    kvrKey2Button(b, f2);
    TooltipQuery q;
    // Asked through the component's own function pointer, the way to reach the line that the
    // binding adds below the stored tooltip.
    b->label.component.tooltipQuery(&q, &b->label.component);
    EXPECT_STREQ(q.text, "Save or load\n(Hotkey: F2)");
    Filler* f = sizedFiller(1, 1);
    barAdd(root, &f->component, 1);
    kvrKey2Component(&f->component, wUp);
    f->component.tooltipQuery(&q, &f->component);
    // No tooltip was set on this component, so the text is the added line alone and starts with
    // its line break.
    EXPECT_STREQ(q.text, "\n(Hotkey: W or UP)");

    clicks = 0;
    // Works by name from the root downwards, with no key state set and no GUI pass run.
    kvrKeyTriggerNamed(&root->component, "saveLoad");
    EXPECT_EQ(clicks, 1);
    // Names are compared with their case, and a name that matches nothing is ignored quietly, so
    // the count stays at 1 after both calls.
    kvrKeyTriggerNamed(&root->component, "saveload");
    kvrKeyTriggerNamed(&root->component, "missing");
    EXPECT_EQ(clicks, 1);
    dispose(&root->component.disposable);
}

// The tutorials trigger buttons by name: a component of that name that is
// not a button (a Label here, a record too short for a Button) is passed by.
TEST_F(Hotkeys, NamedTriggerActsOnlyOnButtons) {
    const struct Case {
        bool labelFirst, button;
        int clicks;
    } cases[] = {
        {true, false, 0},  // a label alone: nothing
        {true, true, 1},   // the label found first, the button after it runs
        {false, true, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "label first " << k.labelFirst << " button " << k.button);
        Bar* root = barNewLH(LOC);
        Label* label = labelNewL(LOC);
        label->component.disposable.name = "buildTrain";
        // The order of adding decides which of the two equal names the search meets first. In the
        // second case the label comes first and the search has to go on past it to reach the
        // button.
        if (k.labelFirst) barAdd(root, &label->component, 1);
        if (k.button) {
            ActionButton* b = actionButtonNewL(LOC, countClick);
            b->button.label.component.disposable.name = "buildTrain";
            barAdd(root, &b->button.label.component, 1);
        }
        if (!k.labelFirst) barAdd(root, &label->component, 1);
        clicks = 0;
        kvrKeyTriggerNamed(&root->component, "buildTrain");
        EXPECT_EQ(clicks, k.clicks);
        dispose(&root->component.disposable);
    }
}

namespace {

int updates = 0;
// Stands in for a button's own update and counts its calls, which shows whether a binding passed
// the frame on or used it up.
void countUpdate(Component*, GuiPoint) { updates++; }

}  // namespace

// Either pair of a button bound twice runs the action, once in a frame
// even when both are pressed; a frame without either runs the button's own
// update once.
TEST_F(Hotkeys, ButtonBoundToTwoPairsActsOnEitherOncePerFrame) {
    static const VK f2[2] = {VK_F2, (VK)0};
    static const VK eOrQ[2] = {VK_E, VK_Q};
    Bar* root = barNewLH(LOC);
    guiResize(&root->component, 100, 20);
    Button* b = buttonNewL(LOC);
    b->action = countClick;
    // Set before the two bindings, so the steps can show that it still runs behind both of them,
    // and once rather than once per binding.
    b->label.component.update = countUpdate;
    barAdd(root, &b->label.component, 1);
    kvrKey2Button(b, f2);
    kvrKey2Button(b, eOrQ);
    // The expected numbers are running totals, as the counters are not reset between steps.
    // Updates stay at 1 through the four frames with a key, because the action then takes the
    // place of the button's own update, and reach 2 in the last empty frame. F2 with E raises the
    // clicks from 3 to 4, not to 5.
    const struct Step {
        std::vector<int> keys;
        int clicks, updates;
    } steps[] = {
        {{}, 0, 1}, {{VK_F2}, 1, 1}, {{VK_Q}, 2, 1}, {{VK_E}, 3, 1}, {{VK_F2, VK_E}, 4, 1}, {{}, 4, 2},
    };
    clicks = updates = 0;
    for (const Step& step : steps) {
        memset(vkState, 0, sizeof vkState);
        for (int key : step.keys) vkState[key] = INPUT_HELD | INPUT_PRESSED;
        guiMouseUpdate(&root->component, 500, 500);
        EXPECT_EQ(clicks, step.clicks);
        EXPECT_EQ(updates, step.updates);
    }
    memset(vkState, 0, sizeof vkState);
    TooltipQuery q;
    b->label.component.tooltipQuery(&q, &b->label.component);
    // Each binding adds its own line, in the order in which the bindings were made.
    EXPECT_STREQ(q.text, "\n(Hotkey: F2)\n(Hotkey: E or Q)");
    dispose(&root->component.disposable);
}

namespace {

// Gives back the property's own data word as the text pointer. It yields the right text only if
// the binding hands the getter the owner's property and not one of its own.
uint64_t namedTip(const Prop* p, const void*) { return (uint64_t)(uintptr_t)p->data; }

}  // namespace

// The tooltip is the owner's to set after binding: a stored text or a
// getter that reads its own data word, and the key still works.
TEST_F(Hotkeys, ATooltipSetAfterTheBindingKeepsTheKeyAndItsText) {
    static const VK f2[2] = {VK_F2, (VK)0};
    Bar* root = barNewLH(LOC);
    Button* b = buttonNewL(LOC);
    b->action = countClick;
    barAdd(root, &b->label.component, 1);
    kvrKey2Button(b, f2);
    Component* c = &b->label.component;
    TooltipQuery q;
    c->tooltip = ptrProp("Save or load");
    c->tooltipQuery(&q, c);
    EXPECT_STREQ(q.text, "Save or load\n(Hotkey: F2)");
    // A computed tooltip replaces the stored one after the binding. The cast only drops const to
    // fit the field; the getter does not write to the text.
    c->tooltip = Prop{0, const_cast<char*>("Options"), namedTip};
    c->tooltipQuery(&q, c);
    EXPECT_STREQ(q.text, "Options\n(Hotkey: F2)");
    clicks = 0;
    keyFrame(&root->component, VK_F2);
    EXPECT_EQ(clicks, 1);
    dispose(&root->component.disposable);
}

TEST_F(Hotkeys, DisposingTheButtonFreesTheBinding) {
    static const VK f2[2] = {VK_F2, (VK)0};
    // Taken before the button exists, so the final comparison covers the button's own blocks as
    // well as those of both bindings.
    const size_t before = recordedBlocks();
    Button* b = buttonNewL(LOC);
    kvrKey2Button(b, f2);
    kvrKey2Component(&b->label.component, f2);  // a second binding over the first
    TooltipQuery q;
    b->label.component.tooltipQuery(&q, &b->label.component);
    EXPECT_STREQ(q.text, "\n(Hotkey: F2)\n(Hotkey: F2)");
    // Shows that the count does move; without this the equality at the end could hold even if
    // nothing had ever been recorded.
    EXPECT_GT(recordedBlocks(), before);
    dispose(&b->label.component.disposable);
    EXPECT_EQ(recordedBlocks(), before);
}

// ---- [SECTION] window memory ----

class WindowMemory : public UserFolder {
protected:
    FixedFont fixed;
    Disposable root;
    // Set to null by a test that disposes the desktop itself, which tells TearDown to leave it
    // alone.
    Desktop* desktop = nullptr;
    void SetUp() override {
        UserFolder::SetUp();
        guiInit(1.0, &fixed.font, &fixed.font);
        // Must be live before the desktop memory is initialised with it as owner.
        disposableInitL(LOC, &root, nullptr);
        desktopMemoryInit(&root);
        desktop = desktopNewL(LOC);
        guiResize(&desktop->component, 640, 480);
    }
    void TearDown() override {
        // The desktop and its windows go first, while the window memory owned by the root is still
        // there.
        if (desktop) dispose(&desktop->component.disposable);
        dispose(&root);
        dispose(&guiRoot.disposable);
        UserFolder::TearDown();
    }
    // The name is the key under which a window is remembered, so it is set before the window
    // reaches desktopAddMem. The 100 by 50 filler gives the window a preferred size to be centred
    // by.
    Window* named(const char* name) {
        Window* w = windowNewL(LOC);
        w->component.disposable.name = name;
        barAdd(&w->frame, &sizedFiller(100, 50)->component, 1.0);
        return w;
    }
};

TEST_F(WindowMemory, CentredFirstThenRestoredWhereItClosed) {
    Window* w = named("trainWindow");
    // The 3 asks for both position and size to be restored; further down, a 1 restores the
    // position only.
    desktopAddMem(desktop, w, 3, DESKTOP_PLACE_CENTER);
    const GuiPoint pref = componentSizeHint(&w->component);
    EXPECT_EQ(w->component.x, (640 - pref.x) / 2);
    EXPECT_EQ(w->component.y, (480 - pref.y) / 2);
    // Written by hand with no update call afterwards, so the record checked below can only come
    // from closing the window.
    w->component.x = 40;
    w->component.y = 60;
    w->component.w = 300;
    w->component.h = 200;
    dispose(&w->component.disposable);
    const WindowMem* mem = desktopMemFind("trainWindow");
    EXPECT_EQ(mem->x, 40);
    EXPECT_EQ(mem->y, 60);
    EXPECT_EQ(mem->width, 300);
    EXPECT_EQ(mem->height, 200);

    w = named("trainWindow");
    desktopAddMem(desktop, w, 3, DESKTOP_PLACE_CENTER);
    // Centring was asked for again, but a remembered rectangle wins over the placement.
    EXPECT_EQ(rectOf(&w->component), (Rect{40, 60, 300, 200}));
    dispose(&w->component.disposable);
    // Remembered beyond the desktop: clamped into it.
    desktopMemRemember("trainWindow", 900, 700, 2000, 2000);
    w = named("trainWindow");
    desktopAddMem(desktop, w, 3, DESKTOP_PLACE_CENTER);
    // Packing and the two layouts come before the clamp because the checks below use the height of
    // the title, which the layouts settle.
    windowPack(w, desktop);
    barLayout(&w->frame);
    barLayout(&w->titleRow);
    windowClamp(w, desktop);
    EXPECT_EQ(w->component.w, 640);
    EXPECT_EQ(w->component.h, 480);
    // At least one title height of the window must stay within reach: with a title 20 high, x may
    // be at most 620 and y at most 460, although 900 and 700 were remembered.
    EXPECT_LE(w->component.x + w->title.component.h, 640);
    EXPECT_LE(w->component.y + w->title.component.h, 480);
    // Only the position flag: the size stays.
    Window* v = named("other");
    desktopMemRemember("other", 10, 20, 400, 300);
    desktopAddMem(desktop, v, 1, DESKTOP_PLACE_CENTER);
    EXPECT_EQ(v->component.x, 10);
    // The remembered width of 400 is not applied, and adding a window does not pack it either, so
    // the width is still 0.
    EXPECT_EQ(v->component.w, 0);

    Window* unnamed = windowNewL(LOC);
    Thrown t = captureThrow([&] { desktopAddMem(desktop, unnamed, 3, 1); });
    EXPECT_EQ(t.code, 1u);
    EXPECT_EQ(t.message, "Cannot have desktop memory for unnamed window");
    // The refused window did not go to the desktop, so the test disposes it.
    dispose(&unnamed->component.disposable);
}

TEST_F(WindowMemory, UpdateRecordsOpenWindowsAndWritesTheFile) {
    Window* a = named("a");
    Window* b = named("b");
    desktopAddMem(desktop, a, 3, 0);
    desktopAdd(desktop, b);  // no record: not remembered
    a->component.x = 7;
    a->component.y = 8;
    desktopMemUpdate(desktop);
    EXPECT_EQ(desktopMemFind("a")->x, 7);
    // Looked up directly in the map, to see whether a record exists without asking desktopMemFind
    // for one.
    EXPECT_EQ(lhMapGetEntry(&windowMemory, "b"), nullptr);
    const std::vector<uint8_t> bytes = readBytes("desktopMemory.dat");
    // An ASSERT, so that the test stops before it indexes past the end of a short file.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes[4], 1);  // one record
    *validateWindowMem(b) = 1;
    // Only the open word of this record has been written, so x still holds INT_MIN, the value of a
    // position not yet recorded.
    EXPECT_EQ(desktopMemFind("b")->x, INT_MIN);
    EXPECT_EQ(desktopMemFind("b")->open, 1);
    // The desktop going first drops the close listener unfired.
    dispose(&desktop->component.disposable);
    // Keeps TearDown from disposing the desktop a second time.
    desktop = nullptr;
    EXPECT_EQ(desktopMemFind("a")->x, 7);
}

// ---- [SECTION] error popup ----

namespace {

int plays = 0;
void countPlay(Sound*) { plays++; }

}  // namespace

class ErrorPopup : public GuiTest {
protected:
    Desktop* desktop;
    InstanceList renderList;
    uint64_t ticks = 0;
    Stash stash{};
    void SetUp() override {
        GuiTest::SetUp();
        desktop = desktopNewL(LOC);
        guiResize(&desktop->component, 640, 480);
        instanceListInit(&renderList, 8);
        errorMessageManagerInit(&errorMessageManager);
        // The manager is global but from here on points into this fixture, including the stash
        // that the lacking message is worked out from.
        errorMessageManager.desktop = desktop;
        errorMessageManager.renderList = &renderList;
        errorMessageManager.ticks = &ticks;
        errorMessageManager.coreStash = &stash;
        errorMessageManager.play = countPlay;
        plays = 0;
    }
    void TearDown() override {
        // The manager goes first, while the desktop and render list it points at are still live.
        dispose(&errorMessageManager.disposable);
        dispose(&desktop->component.disposable);
        dispose(&renderList.disposable);
        GuiTest::TearDown();
    }
    // The button bits stay as set until the next call, so a test has to send an UP frame between
    // two separate clicks.
    void frame(uint8_t bits, GuiPoint p) {
        mbState[0] = bits;
        guiMouseUpdate(&desktop->component, p.x, p.y);
    }
    Window* popup() { return &errorMessageManager.popup; }
    // The popup is a member of the manager and its address never changes, so whether it is open is
    // asked of its disposable and not of a pointer.
    bool open() { return disposableIsLive(&popup()->component.disposable); }
};

TEST_F(ErrorPopup, SecondMessageReplacesTheFirstAndTheSoundPlaysTwice) {
    errorMessageShow("first %d", 1);
    errorMessageShowAt(3, 4, "second %s", "one");
    EXPECT_EQ(plays, 2);
    EXPECT_EQ(desktopCount(desktop), 1u);
    EXPECT_STREQ(errorMessageManager.message, "second one");
    // The marker of the message with a place belongs to the popup: one entry while it is open,
    // none once it is disposed.
    EXPECT_EQ(renderList.entries.count, 1u);
    EXPECT_EQ(desktop->flashFrames, 16);
    const GuiPoint pref = componentSizeHint(&popup()->component);
    EXPECT_EQ(popup()->component.x, (640 - pref.x) / 2);
    dispose(&popup()->component.disposable);
    EXPECT_EQ(renderList.entries.count, 0u);
    // Cut at 255 characters.
    std::string longText(400, 'x');
    errorMessageShow("%s", longText.c_str());
    EXPECT_EQ(strlen(errorMessageManager.message), 255u);
}

// The popup takes the default colours; the windows opened after it take
// the screen's own again.
TEST_F(ErrorPopup, TheScreensStyleStaysForTheWindowsOpenedLater) {
    // A copy that differs in a single colour, so that colour tells which style a window was built
    // with.
    GuiStyle game = guiDefaultStyle;
    game.colors[GUI_STYLE_WINDOW] = 0xFF123456;
    guiRoot.style = &game;
    errorMessageShow("No room");
    EXPECT_EQ(propReadColour(&popup()->titleColor), guiDefaultStyle.colors[GUI_STYLE_WINDOW]);
    // The default style is used only while the popup is being built; the screen's own pointer is
    // back when the call returns.
    EXPECT_EQ(guiRoot.style, &game);
    Window* later = windowNewL(LOC);
    EXPECT_EQ(propReadColour(&later->titleColor), 0xFF123456u);
    dispose(&later->component.disposable);
    // The style is a local of this test, so the global pointer must leave it before the test
    // returns.
    guiRoot.style = &guiDefaultStyle;
}

// Raised before the screen's first frame, on a desktop with no size yet:
// the first pass that finds the size centres it, the outline with it.
TEST_F(ErrorPopup, RaisedBeforeTheDesktopHasASizeItIsCentredOnceItHasOne) {
    Desktop* unsized = desktopNewL(LOC);
    errorMessageManager.desktop = unsized;
    errorMessageShow("The map could not be read");
    // The size arrives only after the popup is open, so no centre could be worked out when the
    // message was shown.
    guiResize(&unsized->component, 640, 480);
    mbState[0] = UP;
    guiMouseUpdate(&unsized->component, 5, 5);
    const Component& w = popup()->component;
    EXPECT_GT(w.w, 0);
    EXPECT_EQ(w.x, (640 - w.w) / 2);
    EXPECT_EQ(w.y, (480 - w.h) / 2);
    EXPECT_EQ(std::vector<int32_t>({unsized->flashX, unsized->flashY, unsized->flashW, unsized->flashH}),
              std::vector<int32_t>({w.x, w.y, w.w, w.h}));
    // Centred once: a later drag is the player's.
    popup()->component.x = 7;
    // A second pass on the same sized desktop: were the centring repeated each pass, x would not
    // stay at 7.
    guiMouseUpdate(&unsized->component, 5, 5);
    EXPECT_EQ(w.x, 7);
    dispose(&unsized->component.disposable);
    // TearDown disposes the manager, which must not still point at the desktop just disposed.
    errorMessageManager.desktop = desktop;
}

TEST_F(ErrorPopup, OnlyALaterClickOutsideClosesIt) {
    // The causing click: pressed in the frame the popup opens.
    mbState[0] = PRESS;
    errorMessageShow("No room");
    // The same press, reported to the popup for the first time and well outside it. Closing on it
    // would make the message vanish in the frame that raised it.
    frame(PRESS, GuiPoint{5, 5});
    EXPECT_TRUE(open());
    frame(UP, GuiPoint{5, 5});
    // Taken from the title's own coordinates, so the point stays inside wherever the popup was
    // centred.
    const GuiPoint inside = componentToGUI(&popup()->title.component, GuiPoint{2, 2});
    frame(PRESS, inside);
    EXPECT_TRUE(open());
    frame(UP, inside);
    // Pressed at the same point as the first time; it closes now because a release came in
    // between.
    frame(PRESS, GuiPoint{5, 5});
    EXPECT_FALSE(open());
    EXPECT_EQ(desktopCount(desktop), 0u);
    frame(UP, GuiPoint{5, 5});
}

TEST_F(ErrorPopup, LackingTexts) {
    const KVRResourceInfo* ore = kvrResourceByIndex(0);
    const KVRResourceInfo* metal = kvrResourceByIndex(1);
    const KVRResourceInfo* glass = kvrResourceByIndex(3);
    Stash need{};
    // Amounts are in thousandths: 2000 needed less 500 in stock lacks 1500, written as 1.500.
    need.amount[0] = 2000;
    stash.amount[0] = 500;
    char text[256];
    errorMessageLackingText(text, sizeof text, &stash, &need, "build the track");
    EXPECT_EQ(std::string(text), std::string("You are lacking 1.500 ") + ore->displayName + " to build the track");
    need.amount[1] = 2000;
    // A lack of 1500000 is written as 1500 without decimals, while 2000 keeps them as 2.000.
    // Commas part the entries except before the last, which gets "and".
    need.amount[3] = 1500000;
    errorMessageLackingText(text, sizeof text, &stash, &need, "build");
    EXPECT_EQ(std::string(text), std::string("You are lacking 1.500 ") + ore->displayName + ", 2.000 " +
                                     metal->displayName + " and 1500 " + glass->displayName + " to build");
    const int32_t tile[2] = {9, 10};
    // No stash is passed here; the manager has the fixture's through coreStash. The tile becomes
    // the message's subject.
    errorMessageLacking(tile, "build", &need);
    EXPECT_EQ(errorMessageManager.subjectX, 9);
    EXPECT_EQ(renderList.entries.count, 1u);
    char small[20];
    errorMessageLackingText(small, sizeof small, &stash, &need, "build");
    // A buffer of 20 holds 19 characters and the closing zero, so the text is cut in the middle of
    // the number.
    EXPECT_EQ(std::string(small), "You are lacking 1.5");
}
