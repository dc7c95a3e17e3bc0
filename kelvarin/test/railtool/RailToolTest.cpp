// The Rail Builder as a tool: selecting and cancelling modes, the mouse
// protocol of the views, the window and options windows, the toolbar
// button and hotkeys, the lock classes, and the settings record's save.
#include <string>

#include "RailToolFixture.h"
#include "Views.h"
#include "gui/Button.h"
#include "gui/Window.h"

namespace {

using namespace railtool;

using Tiles = std::map<std::pair<int32_t, int32_t>, uint32_t>;

// Searches the component tree from the GUI root down for a component with this name. Tests look
// buttons up this way, so renaming a button in the GUI breaks them.
Component* named(const char* name) {
    Component* root = reinterpret_cast<Component*>(scene.gui);
    return root->find(root, componentNameIs, name);
}

// Counts every entry for the object instead of stopping at the first, so a tool registered twice
// in a list shows as 2.
size_t entriesOf(InstanceList* list, Disposable* object) {
    size_t n = 0;
    for (uint32_t i = 0; i < list->entries.count; i++)
        n += pListAt<InstanceEntry>(&list->entries, i)->object == object;
    return n;
}

// Adds two views to the rail fixture and plays the part of the frame loop: a test sets a mouse
// state and a cursor through report, and the tool receives them through the scene's view input
// list.
class RailToolInput : public RailTool {
protected:
    KVRView viewA{}, viewB{};
    void TearDown() override {
        // report already resets this pointer after its walk, so this covers a walk that did not
        // run to its end. The views are members of this fixture, and the scene must not keep a
        // pointer to one while it is torn down.
        scene.currentView = nullptr;
        RailTool::TearDown();
    }
    // One frame of the tool: its step, then a view's report.
    void report(KVRView* view, uint32_t state, KVRCursor c) {
        // The step comes before the input and may end the tool, as it does for a locked mode, so
        // both pointers are read afresh for each report.
        if (scene.tool && scene.toolStep) scene.toolStep(scene.tool);
        view->leftState = state;
        view->cursor = c;
        // The walk passes no view along. The listeners learn which one is reporting from
        // currentView, so state and cursor must be filled in before the walk starts.
        scene.currentView = view;
        instanceListWalk(&scene.viewInputList);
        scene.currentView = nullptr;
    }
};

// ---- modes ----

TEST_F(RailToolInput, SelectingTheActiveModeAgainCancelsTheTool) {
    // Selecting is a toggle: the first call creates the tool and takes the cursor, the second call
    // with the same mode undoes both and sets the mode back to 0.
    rbModeSelect(RCM_MULTI);
    ASSERT_NE(rbCurrent(), nullptr);
    EXPECT_EQ(scene.railSettings.mode, (uint32_t)RCM_MULTI);
    EXPECT_EQ(scene.toolOwnsCursor, 1);
    rbModeSelect(RCM_MULTI);
    EXPECT_EQ(scene.tool, nullptr);
    EXPECT_EQ(scene.railSettings.mode, 0u);
    EXPECT_EQ(scene.toolOwnsCursor, 0);
}

TEST_F(RailToolInput, ASecondModeLeavesOneToolWithTheNewMode) {
    rbModeSelect(RCM_MULTI);
    // Kept only to compare addresses. The second selection replaces this tool, so the pointer must
    // not be followed afterwards.
    Disposable* first = scene.tool;
    rbModeSelect(RCM_DIAGR);
    ASSERT_NE(scene.tool, nullptr);
    EXPECT_NE(scene.tool, first);
    EXPECT_EQ(scene.railSettings.mode, (uint32_t)RCM_DIAGR);
    // The new tool has to be in each of the three lists exactly once: input, render and paint.
    EXPECT_EQ(entriesOf(&scene.viewInputList, scene.tool), 1u);
    EXPECT_EQ(entriesOf(&scene.renderList, scene.tool), 1u);
    EXPECT_EQ(entriesOf(&scene.paintList, scene.tool), 1u);
    // The total is checked too, because an entry left behind by the first tool would not be
    // counted by entriesOf for the new one.
    EXPECT_EQ(scene.viewInputList.entries.count, 1u);
}

TEST_F(RailToolInput, NoMouseStateLeavesTheToolInactive) {
    rbModeSelect(RCM_MULTI);
    RailBuilder* rb = rbCurrent();
    // Hovering without a press already evaluates a piece under the cursor, so accepted holds a
    // non-zero tile count before anything is laid.
    report(&viewA, MOUSE_HOVER, at(3, 4));
    EXPECT_EQ(rb->active, 1);
    EXPECT_GT(rb->accepted.tilesBuilt, 0u);
    const uint64_t built = rb->accepted.tilesBuilt;
    // A view reporting no mouse state only clears active. The last accepted result stays as it
    // was, so active has to be read before the numbers are relied on.
    report(&viewA, MOUSE_NONE, at(3, 4));
    EXPECT_EQ(rb->active, 0);
    EXPECT_EQ(rb->accepted.tilesBuilt, built);
}

TEST_F(RailToolInput, ADragGoesOnOnlyInTheViewWhereItBegan) {
    rbModeSelect(RCM_MULTI);
    // A snapshot of the tile words. The later checks compare the whole map with it, so a stray
    // change on any tile is noticed, not only one along the line.
    const Tiles before = words();
    report(&viewA, MOUSE_PRESS, at(2, 4));
    report(&viewA, MOUSE_HELD, at(4, 4));
    EXPECT_EQ(rbCurrent()->valid, 1);
    // The press and the hold came from viewA. A release from viewB makes the drag invalid instead
    // of finishing it, and no tile changes.
    report(&viewB, MOUSE_RELEASE, at(5, 4));
    EXPECT_EQ(rbCurrent()->valid, 0);
    EXPECT_EQ(changed(before).size(), 0u);
    // The same drag released in its own view lays the line.
    report(&viewA, MOUSE_PRESS, at(2, 4));
    report(&viewA, MOUSE_RELEASE, at(5, 4));
    // A horizontal drag from x = 2 to x = 5 includes both ends: tiles 2, 3, 4 and 5 make four.
    EXPECT_EQ(changed(before).size(), 4u);
}

TEST_F(RailToolInput, ReleasingWithShiftIssuesNothing) {
    rbModeSelect(RCM_MULTI);
    const Tiles before = words();
    report(&viewA, MOUSE_PRESS, at(2, 4));
    // Shift goes down after the press, so it is the key's state at the release that decides.
    vkState[VK_LSHIFT] = INPUT_HELD;
    report(&viewA, MOUSE_RELEASE, at(5, 4));
    EXPECT_EQ(changed(before).size(), 0u);
    vkState[VK_LSHIFT] = 0;
    // The right key counts as well, and so does INPUT_RELEASED: in the frame in which the key
    // comes up, the drag is still held back.
    vkState[VK_RSHIFT] = INPUT_RELEASED;
    report(&viewA, MOUSE_PRESS, at(2, 4));
    report(&viewA, MOUSE_RELEASE, at(5, 4));
    EXPECT_EQ(changed(before).size(), 0u);
    vkState[VK_RSHIFT] = 0;
    // Ctrl removes instead.
    report(&viewA, MOUSE_PRESS, at(2, 4));
    report(&viewA, MOUSE_RELEASE, at(5, 4));
    EXPECT_EQ(changed(before).size(), 4u);
    // With Ctrl the same drag takes the four tiles away again. The comparison is still with the
    // first snapshot, so the words must return to exactly what they were, not merely lose their
    // track.
    vkState[VK_LCTRL] = INPUT_HELD;
    report(&viewA, MOUSE_PRESS, at(2, 4));
    report(&viewA, MOUSE_RELEASE, at(5, 4));
    vkState[VK_LCTRL] = 0;
    EXPECT_EQ(changed(before).size(), 0u);
}

TEST_F(RailToolInput, ClosingEitherWindowCancelsTheTool) {
    rcwOpen(nullptr);
    ASSERT_NE(rcWindow, nullptr);
    // These three modes each open an options window of their own beside the rail window.
    for (uint32_t mode : {RCM_SIGNAL, RCM_STATION, RCM_TURNTABLE}) {
        rbModeSelect(mode);
        RailBuilder* rb = rbCurrent();
        ASSERT_NE(rb, nullptr);
        ASSERT_NE(rb->options, nullptr) << mode;
        // Disposing the options window ends the tool and clears the mode, while the rail window
        // stays open for the next pass of the loop.
        dispose(&rb->options->component.disposable);
        EXPECT_EQ(scene.tool, nullptr) << mode;
        EXPECT_EQ(scene.railSettings.mode, 0u) << mode;
        EXPECT_NE(rcWindow, nullptr) << mode;
    }
    // Cancelling the tool closes only its options window.
    rbModeSelect(RCM_SIGNAL);
    Window* options = rbCurrent()->options;
    // The closing is checked by counting the desktop's windows, since the options pointer may no
    // longer be followed once the tool is gone.
    const size_t windows = desktopCount(scene.desktop);
    sceneSetTool(nullptr);
    EXPECT_EQ(desktopCount(scene.desktop), windows - 1);
    EXPECT_NE(rcWindow, nullptr);
    (void)options;
    rbModeSelect(RCM_MULTI);
    // Closing the rail window must also clear the global rcWindow, or the next opening would find
    // a stale pointer.
    dispose(&rcWindow->component.disposable);
    EXPECT_EQ(rcWindow, nullptr);
    EXPECT_EQ(scene.tool, nullptr);
    EXPECT_EQ(scene.railSettings.mode, 0u);
}

TEST_F(RailToolInput, ALockedModeGoesInItsNextStep) {
    // Each row gives a mode, the signal kind, the locks set after the mode was selected, and
    // whether the tool outlives its next step. For signals the kind picks the lock that matters:
    // kind 0 falls to the one-way lock, kind 1 to the two-way lock. Destroying ignores the track
    // lock and heeds only its own.
    struct Case {
        uint32_t mode;
        uint8_t signal2;
        uint32_t locks;
        bool stays;
    } cases[] = {
        {RCM_MULTI, 0, RC_LOCK_ONE_WAY | RC_LOCK_DESTROY, true}, {RCM_MULTI, 0, RC_LOCK_TRACK, false},
        {RCM_SIGNAL, 0, RC_LOCK_TWO_WAY, true},                  {RCM_SIGNAL, 0, RC_LOCK_ONE_WAY, false},
        {RCM_SIGNAL, 1, RC_LOCK_TWO_WAY, false},                 {RCM_DESTROY, 0, RC_LOCK_TRACK, true},
        {RCM_DESTROY, 0, RC_LOCK_DESTROY, false},
    };
    for (const Case& c : cases) {
        // The locks are cleared so that the mode can be selected at all, and the tool is dropped
        // because the first RCM_MULTI row leaves one standing: selecting RCM_MULTI again for the
        // second row would cancel it.
        scene.ss.controlLocks = 0;
        sceneSetTool(nullptr);
        scene.railSettings.signal2 = c.signal2;
        rbModeSelect(c.mode);
        scene.railSettings.signal2 = c.signal2;  // the signal window picks a kind when it opens
        scene.ss.controlLocks = c.locks;
        // Setting a lock does nothing to a running tool by itself; the step is what looks at the
        // locks and ends it.
        rbStep(scene.tool);
        EXPECT_EQ(scene.tool != nullptr, c.stays) << c.mode << " " << c.locks;
    }
    scene.ss.controlLocks = 0;
}

// ---- locks ----

TEST(RailLocks, EachLockClassAgainstTheControlLocks) {
    // Classes 1 and 3 to 5 each close on a single lock, and class 2 closes only when both signal
    // locks are set. Class 6 ignores the locks and depends on the mode, class 7 on the mode and
    // the upgrades lock. Class 8 stands for an unknown class and is closed. The row with
    // 0xFFFFFFFE sets every bit but the lowest and leaves class 1 open, so no other lock may
    // affect it.
    struct Case {
        uint32_t lockClass, locks, mode;
        bool open;
    } cases[] = {
        {0, 0xFFFFFFFF, 0, true},
        {1, 0, 0, true},          {1, RC_LOCK_TRACK, 0, false},    {1, 0xFFFFFFFE, 0, true},
        {2, RC_LOCK_ONE_WAY, 0, true}, {2, RC_LOCK_TWO_WAY, 0, true}, {2, RC_LOCK_ONE_WAY | RC_LOCK_TWO_WAY, 0, false},
        {3, RC_LOCK_TWO_WAY, 0, true}, {3, RC_LOCK_ONE_WAY, 0, false},
        {4, RC_LOCK_ONE_WAY, 0, true}, {4, RC_LOCK_TWO_WAY, 0, false},
        {5, 7, 0, true},          {5, RC_LOCK_DESTROY, 0, false},
        {6, 0, RCM_NONE, false},  {6, 0, RCM_MULTI, true},  {6, 0, RCM_TUNNEL, true},  {6, 0, RCM_CONVERT, false},
        {6, 0xFFFFFFFF, RCM_SIGNAL, true},
        {7, 0, RCM_DIAGL, true},  {7, 0, RCM_TURNTABLE, false}, {7, 0, RCM_SIGNAL, false}, {7, 0, RCM_STATION, true},
        {7, 0, RCM_CONVERT, true}, {7, 0, RCM_DESTROY, false}, {7, RC_LOCK_UPGRADES, RCM_MULTI, false},
        {8, 0, RCM_MULTI, false},
    };
    // The function takes locks and mode as arguments, so this test needs no scene.
    for (const Case& c : cases)
        EXPECT_EQ(rcLockClassOpen(c.lockClass, c.locks, c.mode), c.open)
            << c.lockClass << " " << std::hex << c.locks << " " << c.mode;
}

// ---- toolbar and hotkeys ----

TEST_F(RailTool, TheToolbarButtonOpensAndClosesTheWindow) {
    Component* c = named("RailConstructionToggleButton");
    ASSERT_NE(c, nullptr);
    // Beside the town's, in the toolbar's order.
    Bar* bar = reinterpret_cast<Bar*>(c->parent);
    // The button must not be the first in the bar, as the check on its left neighbour reads index
    // i - 1.
    for (size_t i = 0; i < barCount(bar); i++)
        if (barGet(bar, i) == c) {
            ASSERT_GT(i, 0u);
            EXPECT_STREQ(barGet(bar, i - 1)->disposable.name, "TownToggleButton");
        }
    ToggleButton* b = reinterpret_cast<ToggleButton*>(c);
    // enabled and on are properties evaluated at each read, with the button as their context, so
    // they follow the locks and the window without any refresh.
    EXPECT_TRUE(propRead(&b->enabled, b));
    // Calls the button's action directly, as a click would. Opening the window also selects
    // RCM_MULTI, so a tool is active from the start.
    b->button.action(&b->button);
    ASSERT_NE(rcWindow, nullptr);
    EXPECT_STREQ(rcWindow->component.disposable.name, "railConstructionWindow");
    EXPECT_EQ(scene.railSettings.mode, (uint32_t)RCM_MULTI);
    EXPECT_TRUE(propRead(&b->on, b));
    for (const char* name : {"RCM_MULTI", "RCM_VERT", "RCM_DIAGR", "RCM_HOR", "RCM_DIAGL", "RCM_DESTROY",
                             "RemoveToggleButton", "ElectrifiedToggleButton", "HighSpeedToggleButton", "RCM_CONVERT",
                             "RCM_BRIDGE", "RCM_TUNNEL", "RCM_STATION", "RCM_TURNTABLE", "RCM_SIGNAL"})
        EXPECT_NE(rcWindow->component.find(&rcWindow->component, componentNameIs, name), nullptr) << name;
    b->button.action(&b->button);
    EXPECT_EQ(rcWindow, nullptr);
    EXPECT_EQ(scene.tool, nullptr);
    // Every rail control locked: the button is off.
    scene.ss.controlLocks = 0xF;
    EXPECT_FALSE(propRead(&b->enabled, b));
    scene.ss.controlLocks = 0;
}

TEST_F(RailTool, EachHotkeySelectsItsMode) {
    RailConstructionSettings& s = scene.railSettings;
    // field names a second setting the hotkey must also set, with its expected value; it is null
    // where the mode is all there is to check.
    struct Case {
        const char* name;
        const VK* keys;
        uint32_t mode;
        uint32_t RailConstructionSettings::*field;
        uint32_t value;
    } cases[] = {
        {"build", kvrKeys.Rail_Build, RCM_MULTI, nullptr, 0},
        {"vertical", kvrKeys.Rail_Build_Vertical, RCM_VERT, nullptr, 0},
        {"right", kvrKeys.Rail_Build_Right, RCM_DIAGR, nullptr, 0},
        {"horizontal", kvrKeys.Rail_Build_Horizontal, RCM_HOR, nullptr, 0},
        {"left", kvrKeys.Rail_Build_Left, RCM_DIAGL, nullptr, 0},
        {"destroy", kvrKeys.Rail_Destroy, RCM_DESTROY, nullptr, 0},
        {"upgrade", kvrKeys.Rail_Toggle_Upgrade, RCM_CONVERT, nullptr, 0},
        {"bridge", kvrKeys.Rail_Build_Bridge, RCM_BRIDGE, nullptr, 0},
        {"tunnel", kvrKeys.Rail_Build_Tunnel, RCM_TUNNEL, nullptr, 0},
        {"station left", kvrKeys.Rail_Build_Station_Left, RCM_STATION, &RailConstructionSettings::yAligned, 0},
        {"station right", kvrKeys.Rail_Build_Station_Right, RCM_STATION, &RailConstructionSettings::yAligned, 1},
        {"turntable up left", kvrKeys.Rail_Build_Turntable_Up_Left, RCM_TURNTABLE,
         &RailConstructionSettings::turntableDir, 1},
        {"turntable down right", kvrKeys.Rail_Build_Turntable_Down_Right, RCM_TURNTABLE,
         &RailConstructionSettings::turntableDir, 3},
        {"one-way signals", kvrKeys.Rail_Build_Signal_One_Way, RCM_SIGNAL, nullptr, 0},
        {"build again", kvrKeys.Rail_Build, RCM_MULTI, nullptr, 0},
    };
    // The order of the rows matters, since state carries over. The two station rows and the two
    // turntable rows follow each other: the second key of a pair changes the direction and keeps
    // the mode, although selecting the same mode through rbModeSelect would cancel it.
    for (const Case& c : cases) {
        press(c.keys[0]);
        EXPECT_TRUE(rcHotkeys()) << c.name;
        // Releasing everything keeps this key out of the next rcHotkeys call, which would
        // otherwise see two hotkeys at once.
        releaseAll();
        EXPECT_EQ(s.mode, c.mode) << c.name;
        if (c.field) {
            EXPECT_EQ(s.*(c.field), c.value) << c.name;
        }
    }
    EXPECT_NE(rcWindow, nullptr);
    // Back-traversable signals: the signal mode with the other kind.
    press(kvrKeys.Rail_Build_Signal_Back_Traversable[0]);
    rcHotkeys();
    releaseAll();
    EXPECT_EQ(s.mode, (uint32_t)RCM_SIGNAL);
    EXPECT_EQ(s.signal2, 1);
    // The toggles flip their flag; outside the modes they apply to they
    // switch to the upgrade mode first.
    press(kvrKeys.Rail_Toggle_Electrified[0]);
    rcHotkeys();
    releaseAll();
    EXPECT_EQ(s.mode, (uint32_t)RCM_CONVERT);
    EXPECT_EQ(s.electrified, 1);
    press(kvrKeys.Rail_Toggle_High_Speed[0]);
    rcHotkeys();
    releaseAll();
    EXPECT_EQ(s.mode, (uint32_t)RCM_CONVERT);
    EXPECT_EQ(s.highSpeed, 1);
    // Build while building closes the window and leaves no tool.
    press(kvrKeys.Rail_Build[0]);
    rcHotkeys();
    releaseAll();
    press(kvrKeys.Rail_Build[0]);
    rcHotkeys();
    releaseAll();
    EXPECT_EQ(rcWindow, nullptr);
    EXPECT_EQ(scene.tool, nullptr);
    EXPECT_EQ(s.mode, 0u);
    // A locked selection still sets the direction that follows it.
    scene.ss.controlLocks = RC_LOCK_TRACK;
    // The table left the direction at 3, so the 2 below can only come from this key, even though
    // the lock kept the mode at 0.
    press(kvrKeys.Rail_Build_Turntable_Down_Left[0]);
    rcHotkeys();
    releaseAll();
    EXPECT_EQ(s.mode, 0u);
    EXPECT_EQ(s.turntableDir, 2u);
    // The signal window picks the kind that is not locked.
    scene.ss.controlLocks = RC_LOCK_ONE_WAY;
    // Asks for the one-way kind, which is the locked one; opening the signal window has to change
    // it to 1.
    s.signal2 = 0;
    rbModeSelect(RCM_SIGNAL);
    EXPECT_EQ(s.signal2, 1);
    scene.ss.controlLocks = 0;
}

// ---- settings ----


std::vector<uint8_t> saved(const RailConstructionSettings& s) {
    // The stream allocates the buffer's memory and the caller has to free it, so the bytes are
    // copied into the vector before the release.
    MemoryBuffer buffer{};
    OutputStream out = memoryOutputStream(&buffer);
    rcsSave(&s, &out);
    // A four-byte version comes first, then the record as it lies in memory: 4 + 28 = 32 bytes. An
    // offset in the saved block is therefore the field's offset in the struct plus 4.
    const size_t n = 4 + sizeof s;
    std::vector<uint8_t> bytes((uint8_t*)buffer.data, (uint8_t*)buffer.data + n);
    ofree(LOC, buffer.data);
    return bytes;
}

RailConstructionSettings loaded(const std::vector<uint8_t>& bytes) {
    // Starts from the defaults, as a fresh game does, before the load overwrites them.
    RailConstructionSettings s;
    rcsInit(&s);
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    rcsLoad(&s, &in);
    return s;
}

TEST(RailSettings, AFreshGameAndItsSaveKeepEverythingButTheMode) {
    RailConstructionSettings s;
    rcsInit(&s);
    EXPECT_EQ(s.mode, 0u);
    EXPECT_EQ(s.signalSpacing, 4u);
    EXPECT_EQ(s.turntableDir, 3u);
    EXPECT_EQ(s.autoConnect, 1u);
    EXPECT_EQ(s.length, 4u);
    EXPECT_EQ(s.removeMode | s.highSpeed | s.electrified | s.signal2, 0);
    EXPECT_EQ(s.yAligned, 0u);
    // Apart from one flag, every value differs from its default, for instance spacing 7 instead of
    // 4 and length 8 instead of 4, so a field that was not saved or loaded would show.
    s = RailConstructionSettings{RCM_SIGNAL, 1, 1, 0, 1, 7, 1, 0, 1, 8};
    const std::vector<uint8_t> bytes = saved(s);
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(bytes[0] | bytes[1] | bytes[2] | bytes[3], 0);  // version 0
    const RailConstructionSettings r = loaded(bytes);
    RailConstructionSettings expected = s;
    // The tool itself is not saved, so a loaded game must begin without a mode; every other byte
    // has to come back unchanged.
    expected.mode = 0;
    EXPECT_EQ(memcmp(&r, &expected, sizeof r), 0);
}

TEST(RailSettings, LoadingMasksAndClampsEachField) {
    // Masking comes before clamping. Spacing 0x13 keeps its low four bits and gives 3, 0x10
    // becomes 0 and is raised to 1, and 15 is cut to 10. Direction 6 keeps two bits and gives 2.
    // autoConnect becomes 1 for the value 2, so it is tested against zero, not masked to its
    // lowest bit. yAligned passes through as it is.
    struct Case {
        const char* name;
        uint32_t offset, value;
        uint32_t RailConstructionSettings::*field;
        uint32_t expected;
    } cases[] = {
        {"spacing 0x13", 12, 0x13, &RailConstructionSettings::signalSpacing, 3},
        {"spacing 0", 12, 0, &RailConstructionSettings::signalSpacing, 1},
        {"spacing 0x10", 12, 0x10, &RailConstructionSettings::signalSpacing, 1},
        {"spacing 15", 12, 15, &RailConstructionSettings::signalSpacing, 10},
        {"direction 6", 16, 6, &RailConstructionSettings::turntableDir, 2},
        {"length 0", 28, 0, &RailConstructionSettings::length, 1},
        {"length 0x1FF", 28, 0x1FF, &RailConstructionSettings::length, 0xFF},
        {"autoconnect 2", 20, 2, &RailConstructionSettings::autoConnect, 1},
        {"aligned 0x100", 24, 0x100, &RailConstructionSettings::yAligned, 0x100},
        {"mode", 4, RCM_MULTI, &RailConstructionSettings::mode, 0},
    };
    RailConstructionSettings base;
    rcsInit(&base);
    for (const Case& c : cases) {
        // Each row patches a newly saved default block, so only the one field is out of range.
        std::vector<uint8_t> bytes = saved(base);
        memcpy(&bytes[c.offset], &c.value, 4);
        const RailConstructionSettings r = loaded(bytes);
        EXPECT_EQ(r.*(c.field), c.expected) << c.name;
    }
    std::vector<uint8_t> bytes = saved(base);
    // The flags are single bytes at offsets 8 to 11. Both values must load as 1; a mask of the
    // lowest bit would turn the 2 into 0.
    bytes[8] = 2;  // removeMode
    bytes[11] = 0xFF;  // signal2
    const RailConstructionSettings r = loaded(bytes);
    EXPECT_EQ(r.removeMode, 1);
    EXPECT_EQ(r.signal2, 1);
}

TEST(RailSettings, AnotherVersionOrAShortBlockIsRefused) {
    RailConstructionSettings base;
    rcsInit(&base);
    std::vector<uint8_t> bytes = saved(base);
    // The version's lowest byte comes first, so this makes it 1.
    bytes[0] = 1;
    uint32_t code = 0;
    std::string text;
    TRY {
        loaded(bytes);
    } CATCH(EXC_ANY) {
        code = exceptionCurrent()->code;
        // The text is copied while the exception is being handled, because the check runs after
        // the block has ended.
        text = exceptionCurrent()->message;
    } END_TRY
    EXPECT_EQ(code, (uint32_t)EXC_FORMAT);
    EXPECT_EQ(text, "Unsupported version 1");
    bytes = saved(base);
    // Twenty of the 32 bytes hold the version and the fields up to turntableDir, so the load runs
    // out of data partway through the record.
    bytes.resize(20);
    // Cleared so that the code from the version failure cannot satisfy the check below.
    code = 0;
    TRY {
        loaded(bytes);
    } CATCH(EXC_ANY) {
        code = exceptionCurrent()->code;
    } END_TRY
    EXPECT_NE(code, 0u);
}

}  // namespace
