// The system end of the game's toolbar: the two-part container's layout,
// the pause button with its cooldown, lock, label and command, the four
// system windows that close each other, close-all, and the command that
// keeps a finished game going.
#include <functional>
#include <string>

#include "KVRNetMessage.h"
#include "SceneFixture.h"
#include "ToolbarUtil.h"
#include "gui/Bar.h"
#include "gui/CardStack.h"
#include "gui/Desktop.h"
#include "gui/Label.h"
#include "gui/Window.h"
#include "tool/SystemTools.h"

using namespace scenetest;

namespace {

// A leaf of a given preferred size.
Label* sized(const char* name, int32_t w, int32_t h) {
    // The location and name come from the caller; the hint is a constant property, so the
    // preferred size never depends on a layout.
    Label* l = labelNewL(LOC);
    l->component.disposable.name = name;
    l->component.sizeHint = valueProp(propPackSize(w, h));
    return l;
}

// Each case lays out parts of preferred widths a and b in a width W. While W is larger than a + b,
// the fixed part keeps its width and the flexible one takes the rest: 400 with B fixed at 50
// leaves 350 for A. Once W is no more than the sum, the fixed part drops to width 0 and the
// flexible part gets all of it, even where that exceeds its preferred width, as with 400 against
// 300.
TEST(ToolbarPair, TheFixedPartKeepsItsWidthUntilBothNoLongerFit) {
    struct Case {
        int32_t a, b, W;
        uint8_t fixedA;
        int32_t ax, aw, bx, bw;
    } cases[] = {
        {100, 50, 400, 0, 0, 350, 350, 50},  // B fixed at the right end
        {100, 50, 400, 1, 0, 100, 100, 300},  // A fixed at the left end
        {100, 50, 150, 0, 0, 150, 0, 0},      // exactly full: only the flexible part
        {100, 50, 150, 1, 0, 0, 0, 150},
        {300, 200, 400, 0, 0, 400, 0, 0},     // too narrow
    };
    for (const Case& k : cases) {
        Label* a = sized("a", k.a, 10);
        Label* b = sized("b", k.b, 20);
        ToolbarPair* pair = toolbarPairNewL(LOC, &a->component, &b->component, k.fixedA);
        const std::string what = std::to_string(k.a) + "+" + std::to_string(k.b) + " in " + std::to_string(k.W) +
                                 (k.fixedA ? ", A fixed" : ", B fixed");
        // The pair asks for the sum of the widths but only the larger of the two heights, 20
        // rather than 10.
        EXPECT_EQ(componentSizeHint(&pair->component).x, k.a + k.b) << what;
        EXPECT_EQ(componentSizeHint(&pair->component).y, 20) << what;
        // Before a layout, a search finds both.
        EXPECT_EQ(pair->component.find(&pair->component, componentNameIs, "b"), &b->component) << what;
        // The test takes the parent's place here: the pair needs its own size before it can divide
        // it.
        pair->component.w = k.W;
        pair->component.h = 24;
        oslLayout(pair);
        EXPECT_EQ(a->component.x, k.ax) << what;
        EXPECT_EQ(a->component.w, k.aw) << what;
        EXPECT_EQ(b->component.x, k.bx) << what;
        EXPECT_EQ(b->component.w, k.bw) << what;
        // A hidden part is neither found nor hit.
        EXPECT_EQ(pair->component.find(&pair->component, componentNameIs, "b") != nullptr, k.bw > 0) << what;
        EXPECT_EQ(pair->component.find(&pair->component, componentNameIs, "a") != nullptr, k.aw > 0) << what;
        // W - 1 is the last column inside the pair, so the hit must fall on whichever part reaches
        // the right edge: B while it has a width, otherwise A.
        Component* hit = pair->component.childAt(&pair->component, GuiPoint{k.W - 1, 5});
        EXPECT_EQ(hit, k.bw > 0 ? &b->component : &a->component) << what;
        // A part disposed on its own leaves the pair; the pair then goes alone.
        dispose(&a->component.disposable);
        // Disposing A has to clear the pair's pointer to it, or the layout and the disposal that
        // follow would use a dead component.
        EXPECT_EQ(pair->partA, nullptr) << what;
        oslLayout(pair);
        dispose(&pair->component.disposable);
    }
}

class SystemTools : public SceneGame {
protected:
    // The mode is set on the running game. In mode 0 a click anywhere continues a paused game, in
    // mode 1 it does not and no pane appears, and mode 2 brings in the cooldown.
    void start(uint8_t pauseMode) {
        startGame(true);
        scene.ss.pauseMode = pauseMode;
    }
    Component* named(const char* name) {
        Component* root = &scene.toolbar->component;
        return root->find(root, componentNameIs, name);
    }
    // The cast is unchecked, so the name must belong to a button; an unknown name gives null.
    Button* button(const char* name) { return reinterpret_cast<Button*>(named(name)); }
    // Runs the action directly, without mouse input and without asking whether the button is
    // enabled. A refused press must therefore be refused by the action or the command behind it.
    void click(const char* name) {
        Button* b = button(name);
        // The assertion returns from this helper only; the calling test goes on after a failure.
        ASSERT_NE(b, nullptr) << name;
        b->action(b);
    }
    // Shown means being one of the cards on the root stack, compared by address; a pane that
    // merely exists does not count.
    bool paneShown() {
        CardStack* root = scene.gui;
        for (size_t i = 0; i < cardStackCount(root); i++)
            if (cardStackGet(root, i) == &scene.pausePane->component) return true;
        return false;
    }
    std::string label() {
        Label* l = reinterpret_cast<Label*>(named("PauseLabel"));
        const char* t = l ? propReadPtr<const char>(&l->text, l) : nullptr;
        return t ? t : "<none>";
    }
    // The pause command as it arrives in a session from the player in slot.
    void pauseFrom(uint8_t slot, uint8_t pause) {
        // The sender's slot is put into the message itself and the action is run at once, so
        // another player's command needs no connection. The message stays the caller's and is
        // freed after the run.
        KVRNetMessage* m = kvrNetMessageNew(&ZEF_TYPE_NetPause, 0, slot, false, 0);
        static_cast<NetPause*>(kvrNetPayload(m))->pause = pause;
        kvrNetActionRun(m);
        kvrNetMessageFree(m);
    }
};

TEST_F(SystemTools, TheToolbarHoldsTheSevenSystemComponentsInOrder) {
    start(0);
    Bar* bar = scene.toolbar;
    const char* names[] = {"ReturnToMainMenuButton", "PauseButton",   "CloseAllWindowsButton", "SaveLoadButton",
                           "OptionsButton",          "NetworkButton", "PauseLabel"};
    for (size_t i = 0; i < 7; i++) EXPECT_STREQ(barGet(bar, i)->disposable.name, names[i]) << i;
    const char* tips[] = {"Return to Main Menu", "Pause", "Close all windows", "Save/Load", "Options", "Network"};
    for (size_t i = 0; i < 6; i++) {
        Component* c = barGet(bar, i);
        // The text starts as null, so a component that answers nothing fails the assertion below.
        TooltipQuery q{};
        c->tooltipQuery(&q, c);
        ASSERT_NE(q.text, nullptr) << i;
        // A result of 0 means that the text starts with the expected words; more may follow them.
        EXPECT_EQ(std::string(q.text).rfind(tips[i], 0), 0u) << q.text;
    }
    EXPECT_EQ(componentSizeHint(named("PauseLabel")).x, 128);
}

TEST_F(SystemTools, CooldownModeAllowsAnUnpauseAtOnceButNoNewPauseFor600Frames) {
    start(2);
    EXPECT_TRUE(pauseButtonEnabled());
    EXPECT_STREQ(pauseButtonTooltip(), "Pause");
    click("PauseButton");
    EXPECT_EQ(scene.ss.paused, 1);
    // The cooldown starts with the pause, not with the unpause, yet the button stays enabled until
    // the game goes on.
    EXPECT_EQ(scene.pauseCooldown, KVR_PAUSE_COOLDOWN);
    EXPECT_TRUE(paneShown());
    EXPECT_EQ(label(), "Paused");
    EXPECT_TRUE(pauseButtonEnabled()) << "unpausing is never held back";
    click("PauseButton");
    EXPECT_EQ(scene.ss.paused, 0);
    EXPECT_FALSE(paneShown());
    EXPECT_FALSE(pauseButtonEnabled());
    EXPECT_STREQ(pauseButtonTooltip(), "Pause is on cooldown (10)");
    // The click bypasses the enabled state, so this shows that the press itself is refused during
    // the cooldown.
    click("PauseButton");
    EXPECT_EQ(scene.ss.paused, 0) << "a refused pause";
    // The full cooldown read as 10 above and 60 frames read as 1, which fits 60 frames to the
    // second.
    scene.pauseCooldown = 60;
    EXPECT_STREQ(pauseButtonTooltip(), "Pause is on cooldown (1)");
    // One frame before the end, so that a single frame runs it out.
    scene.pauseCooldown = 1;
    frame();
    EXPECT_EQ(scene.pauseCooldown, 0u);
    EXPECT_TRUE(pauseButtonEnabled());
    // The lock holds both ways.
    scene.ss.controlLocks |= KVR_LOCK_PAUSE;
    // The cooldown has just run out and the game is not paused, so the disabled button and its
    // other tooltip can only come from the lock.
    EXPECT_FALSE(pauseButtonEnabled());
    EXPECT_STREQ(pauseButtonTooltip(), "Pause is disabled");
}

TEST_F(SystemTools, ThePauseKeyAndAClickAnywhereContinueTheGame) {
    start(0);
    // Binds the key here so that the test does not depend on the default bindings.
    kvrKeys.Pause_Toggle[0] = VK_P;
    press(VK_P);
    frame();
    // With the key up again, the click below is the only input that can end the pause.
    releaseAll();
    EXPECT_EQ(scene.ss.paused, 1);
    frame();
    EXPECT_TRUE(scene.skipTick) << "no tick while paused";
    // Writing the released state for one frame stands for a click. It is cleared by hand
    // afterwards so that it does not outlast the frame.
    mbState[0] = INPUT_RELEASED;
    frame();
    mbState[0] = 0;
    EXPECT_EQ(scene.ss.paused, 0) << "the click anywhere";
}

TEST_F(SystemTools, WithActionsAllowedTheWindowsPauseButNoPaneOrClickDoes) {
    start(1);
    click("PauseButton");
    EXPECT_EQ(scene.ss.paused, 1);
    EXPECT_FALSE(paneShown());
    mbState[0] = INPUT_RELEASED;
    frame();
    mbState[0] = 0;
    EXPECT_EQ(scene.ss.paused, 1) << "a click does not continue";
    // This second press continues the game, so that from here on only an open window can give the
    // label its text.
    click("PauseButton");
    EXPECT_EQ(label(), "");
    struct Case {
        const char* text;
        std::function<void()> open;
    } cases[] = {
        {"Paused (Options)", [] { optionsAction(); }},
        {"Paused (Save/Load)", [] { saveLoadAction(); }},
        {"Paused (Network)", [] { networkButtonAction(); }},
        {"Paused (Quit)", [this] { click("ReturnToMainMenuButton"); }},
    };
    // Each window is opened in a game that is not paused and closed before the next one, so the
    // label can name this window alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        c.open();
        EXPECT_TRUE(kvrSystemPausingWindowOpen());
        EXPECT_EQ(label(), c.text);
        frame();
        EXPECT_TRUE(scene.skipTick);
        // In a session the window neither pauses nor names itself.
        scene.net.latency = 2;
        EXPECT_EQ(label(), "");
        // Set back before the window closes; otherwise the empty label below would be the
        // session's doing and say nothing about the closing.
        scene.net.latency = 0;
        closeAllWindowsAction(nullptr);
        EXPECT_EQ(label(), "");
    }
}

TEST_F(SystemTools, OnlyTheIssuersMachineStartsTheCooldown) {
    start(2);
    scene.net.mode = 1;
    // This machine is slot 0, so a command from slot 3 is another player's and one from slot 0 its
    // own.
    scene.net.localSlot = 0;
    struct Case {
        uint8_t slot;
        uint32_t cooldown;
    } cases[] = {{3, 0}, {0, KVR_PAUSE_COOLDOWN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        // Cleared for each case, so that a cooldown found afterwards was started by this command.
        scene.pauseCooldown = 0;
        pauseFrom(c.slot, 1);
        // Every machine pauses; the cooldown is the issuer's alone.
        EXPECT_EQ(scene.ss.paused, 1);
        EXPECT_EQ(scene.pauseCooldown, c.cooldown);
        pauseFrom(c.slot, 0);
        EXPECT_EQ(scene.ss.paused, 0);
        // After the unpause the button is held back only where the cooldown runs: enabled again
        // for slot 3's command, disabled for slot 0's.
        EXPECT_EQ(pauseButtonEnabled(), c.cooldown == 0);
    }
    // Leaves the session again before the fixture is torn down.
    scene.net.mode = 0;
    scene.net.localSlot = KVR_NET_NO_SLOT;
}

TEST_F(SystemTools, TheFourSystemWindowsCloseEachOther) {
    start(0);
    optionsAction();
    ASSERT_NE(kvrSystemOptionsWindow(), nullptr);
    EXPECT_STREQ(kvrSystemOptionsWindow()->component.disposable.name, "OptionsWindow");
    saveLoadAction();
    EXPECT_EQ(kvrSystemOptionsWindow(), nullptr);
    ASSERT_NE(kvrSystemSaveLoadWindow(), nullptr);
    EXPECT_STREQ(kvrSystemSaveLoadWindow()->component.disposable.name, "SaveLoadWindow");
    saveLoadAction();
    EXPECT_EQ(kvrSystemSaveLoadWindow(), nullptr) << "the second press closes it";
    networkButtonAction();
    ASSERT_NE(kvrSystemNetworkWindow(), nullptr);
    click("ReturnToMainMenuButton");
    EXPECT_EQ(kvrSystemNetworkWindow(), nullptr);
    Window* box = kvrSystemQuitConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(box->title.text.value ? (const char*)box->title.text.value : "", "Confirm Quit");
    // Counted with the box already open: the second press must leave both the count and the box
    // the same and move the box to the last place, which is the top.
    const size_t windows = desktopCount(scene.desktop);
    click("ReturnToMainMenuButton");
    EXPECT_EQ(kvrSystemQuitConfirmation(), box) << "raised, not a second one";
    EXPECT_EQ(desktopCount(scene.desktop), windows);
    EXPECT_EQ(desktopGet(scene.desktop, windows - 1), box);
    // The confirmation is one of the four, so opening the options closes it as well.
    optionsAction();
    EXPECT_EQ(kvrSystemQuitConfirmation(), nullptr);
    // Close all windows takes every window of the desktop.
    saveLoadAction();
    // A plain window that is none of the four, to show that close-all goes by the desktop and not
    // by the system windows.
    Window* other = windowNewL(LOC);
    desktopAdd(scene.desktop, other);
    click("CloseAllWindowsButton");
    EXPECT_EQ(desktopCount(scene.desktop), 0u);
    EXPECT_FALSE(kvrSystemPausingWindowOpen());
}

TEST_F(SystemTools, TheNetworkButtonRestsDuringATutorial) {
    start(0);
    auto* net = reinterpret_cast<ToggleButton*>(named("NetworkButton"));
    ASSERT_NE(net, nullptr);
    // The property is read anew each time, so the changed scenario shows without a frame in
    // between.
    EXPECT_TRUE(propRead(&net->enabled, net));
    scene.scenario.scenario = 1;
    EXPECT_FALSE(propRead(&net->enabled, net));
    scene.scenario.scenario = 0;
}

TEST_F(SystemTools, ThePauseCommandRefusesWhatNoButtonSends) {
    start(0);
    testing::internal::CaptureStderr();
    // The commands are sent without the button, so the range and the lock have to be checked where
    // the command runs. The 2 is refused by its range; the 1 is a valid state and is refused by
    // the lock alone.
    kvrNetAction(&ZEF_TYPE_NetPause, NetPause{2});
    EXPECT_EQ(scene.ss.paused, 0);
    scene.ss.controlLocks |= KVR_LOCK_PAUSE;
    kvrNetAction(&ZEF_TYPE_NetPause, NetPause{1});
    EXPECT_EQ(scene.ss.paused, 0) << "the lock is the game's, on every machine";
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Pause state out of range: 2"), std::string::npos) << err;
    EXPECT_NE(err.find("Pausing is locked"), std::string::npos) << err;
}

TEST_F(SystemTools, KeepPlayingGoesOnOnlyFromTheScoreScreen) {
    start(0);
    kvrNetAction(&ZEF_TYPE_NetSandboxify, NetSandboxify{});
    EXPECT_NE(scene.ss.gameMode, 4) << "no score screen, nothing";
    // Only this flag differs between the two commands, so it alone decides whether the second one
    // takes effect.
    scene.ss.scoreScreenShowing = 1;
    kvrNetAction(&ZEF_TYPE_NetSandboxify, NetSandboxify{});
    EXPECT_EQ(scene.ss.scoreScreenShowing, 0);
    EXPECT_EQ(scene.ss.gameMode, 4);
    // The game started in mode 0, so the command itself has switched the pause mode.
    EXPECT_EQ(scene.ss.pauseMode, 1);
}

}  // namespace
