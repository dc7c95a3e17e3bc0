// The options page: every row's value mapping and what it does at once,
// the server input and its buttons, "Back" (and Escape) storing the server
// name and writing options.txt and keys.txt, a write that fails; the
// hotkey list of the 58 actions with their two keys, the key names, the
// conflict marks, the capture dialog's states, reset and clear.
#include <gtest/gtest.h>
#include <math.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SceneFixture.h"
#include "Options.h"
#include "glfw2_bridge.h"
#include "gui/Desktop.h"
#include "gui/Window.h"
#include "menus/MainMenu.h"
#include "menus/OptionsMenu.h"
#include "menus/TextInput.h"

namespace scenetest {
namespace {

constexpr int G3_RELEASE = 0, G3_PRESS = 1;
// Key numbers as GLFW 3 has them, which is what glfw2FeedKey is given; the VK_ names are what the
// game's tables hold. Letters have their ASCII codes (A is 65), so a test can also feed 'E'
// directly.
constexpr int G3_KEY_A = 65, G3_KEY_B = 66, G3_KEY_ESCAPE = 256;

// A file that is missing or cannot be opened reads as an empty string, so the caller's search for
// its content fails rather than this function.
std::string readText(const std::string& path) {
    std::stringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
}

// Opens the options page on a fresh menu for each test and puts back the globals that the page
// changes: the options record, the scale, the style, the sound hook and the key callback. Tests
// may therefore write to kvrOptions freely, but the server name must stay a string that ofree can
// release.
class Options : public SceneGame {
protected:
    TrainMenu* menu = nullptr;
    KVROptions savedOptions;
    char* savedServer = nullptr;
    double savedScale = 1;
    void (*savedPlay)(Sound*) = nullptr;
    void SetUp() override {
        SceneGame::SetUp();
        // A plain copy of the record: it copies the pointer to the server name, not the text. The
        // name is then replaced by a clone of the fixture's own, so that freeing it later leaves
        // the saved one alone.
        savedOptions = kvrOptions;
        savedServer = kvrOptions.internetServer;
        kvrOptions.internetServer = strClnL(LOC, "lobby.example");
        savedScale = guiRoot.uiScale;
        savedPlay = trainMenuPlay;
        // Clicks play sounds through this hook; an empty function keeps the tests silent.
        trainMenuPlay = [](Sound*) {};
        glfwSetKeyCallback(inputVKCallback);
        menu = trainMenuInit(0);
        optionsMenuInit(menu);
        // One frame lays the page out, so components have their sizes when the test body begins.
        run();
    }
    void TearDown() override {
        mbState[0] = 0;
        glfwSetMousePos(0, 0);
        trainMenuPlay = savedPlay;
        // Only a menu that is still the running screen is disposed.
        if (runHandler.run == trainMenuRun) dispose(&menu->disposable);
        runHandler = KVRRunHandler{};
        glfwSetKeyCallback(nullptr);
        // Frees whatever name is current, the fixture's clone or one stored by the page. This has
        // to come before the record is restored, or the pointer would be lost.
        if (kvrOptions.internetServer) ofree(LOC, kvrOptions.internetServer);
        kvrOptions = savedOptions;
        kvrOptions.internetServer = savedServer;
        guiRoot.uiScale = savedScale;
        guiRoot.style = &guiDefaultStyle;
        SceneGame::TearDown();
    }
    void run() {
        // Overwrites the time the last frame left in the limiter, so each frame starts from the
        // same state. Ordinary comparisons with NAN are false.
        rateLimiter.next = NAN;
        trainMenuRun(menu);
    }
    Component* named(const char* name) {
        Component* root = &menu->stack.component;
        // The result is null when no component has the name; button() passes that null on.
        return root->find(root, componentNameIs, name);
    }
    Button* button(const char* name) { return reinterpret_cast<Button*>(named(name)); }
    std::string text(const char* name) {
        Label* l = reinterpret_cast<Label*>(named(name));
        // A missing label gives a text that names it, so a failed comparison says which one was
        // not found instead of crashing.
        if (!l) return "(no " + std::string(name) + ")";
        // The property is read at the moment of the call, so a label bound to a setting shows a
        // change without a frame in between. The tests of the rows and the hotkey cells rely on
        // this.
        const char* t = propReadPtr<const char>(&l->text, l);
        return t ? t : "";
    }
    // The pointer to the middle of c, pressed there and released there, a
    // frame each; the first frame lays the page out.
    void pointAt(Component* c) {
        const GuiPoint at = componentToGUI(c, GuiPoint{c->w / 2, c->h / 2});
        glfwSetMousePos((int)(at.x * guiRoot.uiScale), (int)(at.y * guiRoot.uiScale));
    }
    // Needs three frames: one with the button up for the layout, one for the press, one for the
    // release that lets the button act. The component is not used after the press, as the action
    // may replace the page it belongs to. The fatal check leaves only this helper, and the calling
    // test goes on.
    void click(const char* name) {
        mbState[0] = 0;
        run();
        Component* c = named(name);
        ASSERT_NE(c, nullptr) << name;
        pointAt(c);
        mbState[0] = INPUT_PRESSED | INPUT_HELD;
        run();
        mbState[0] = INPUT_RELEASED;
        run();
        mbState[0] = 0;
    }
    // The page's record is reached through the Back button, so this works only while the options
    // page is open.
    OptionsPage* page() { return reinterpret_cast<OptionsPage*>(button("omBack")->data2); }
    LinearGrid* grid() { return reinterpret_cast<LinearGrid*>(named("hkGrid")); }
    // Builds the name of a hotkey cell: action Quick_Save with slot 0 gives hkQuick_Save0.
    std::string hk(const char* action, int slot) { return "hk" + std::string(action) + std::to_string(slot); }
};

// ---- settings ----

TEST_F(Options, EachRowShowsItsValueAndTheSlidersStoreTheirs) {
    EXPECT_EQ(guiRoot.style, &guiStyleOrange);
    struct Shown {
        const char* label;
        void (*set)();
        // The scale is shown in steps of 25: 1.3 is 130 and shows as 125%, 1.1 is 110 and shows as
        // 100%. Antialiasing shows one more than it stores, so 3 is "4x". Autosave counts 3600 to
        // the minute and drops the rest, so 3600 * 45 + 59 is still "45 min".
        const char* text;
    } shown[] = {
        {"omUiScaleValue", [] { kvrOptions.uiScale = 1.0; }, "100%"},
        {"omUiScaleValue", [] { kvrOptions.uiScale = 1.3; }, "125%"},
        {"omUiScaleValue", [] { kvrOptions.uiScale = 1.1; }, "100%"},
        {"omAntialiasingValue", [] { kvrOptions.antialiasing = 0; }, "Off"},
        {"omAntialiasingValue", [] { kvrOptions.antialiasing = 3; }, "4x"},
        {"omAntialiasingValue", [] { kvrOptions.antialiasing = 8; }, "9x"},
        {"omSfxValue", [] { kvrOptions.sfxVolume = 0.37f; }, "37%"},
        {"omMusicValue", [] { kvrOptions.musicVolume = 1.0f; }, "100%"},
        {"omAutosaveValue", [] { kvrOptions.autosaveInterval = 0; }, "Disabled"},
        {"omAutosaveValue", [] { kvrOptions.autosaveInterval = 3600; }, "1 min"},
        {"omAutosaveValue", [] { kvrOptions.autosaveInterval = 3600 * 45 + 59; }, "45 min"},
        {"omWindowSnapValue", [] { kvrOptions.windowSnap = 0; }, "Disabled"},
        {"omWindowSnapValue", [] { kvrOptions.windowSnap = 7; }, "7 px"},
        {"omVsync", [] { kvrOptions.vsync = true; }, "VSync On"},
        {"omVsync", [] { kvrOptions.vsync = false; }, "VSync Off"},
        {"omWindowMode", [] { kvrOptions.fullscreen = true; }, "Fullscreen"},
        {"omWindowMode", [] { kvrOptions.fullscreen = false; }, "Windowed"},
        {"omShuffle", [] { kvrOptions.musicShuffle = true; }, "Shuffle On"},
        {"omShuffle", [] { kvrOptions.musicShuffle = false; }, "Shuffle Off"},
    };
    for (const Shown& s : shown) {
        s.set();
        EXPECT_EQ(text(s.label), s.text) << s.label;
    }
    // What each slider stores for a value it is dragged to.
    struct Stored {
        const char* slider;
        // The slider's range and page size as they must be, then the position it is moved to. For
        // the scale the nearest multiple of 25 wins, with the turn between 112 and 113: 112 / 25 =
        // 4.48 goes down to 100, 113 / 25 = 4.52 up to 125, and 137 / 25 = 5.48 down to 125.
        int32_t lo, hi, thumb, value;
        double (*read)();
        // Compared exactly. The volumes are floats, so the table says 0.4f: widened to double it
        // equals the stored value, which 0.4 would not.
        double stored;
    } stored[] = {
        {"omUiScaleSlider", 100, 200, 25, 137, [] { return kvrOptions.uiScale; }, 1.25},
        {"omUiScaleSlider", 100, 200, 25, 112, [] { return kvrOptions.uiScale; }, 1.0},
        {"omUiScaleSlider", 100, 200, 25, 113, [] { return kvrOptions.uiScale; }, 1.25},
        {"omAntialiasingSlider", 0, 8, 1, 3, [] { return (double)kvrOptions.antialiasing; }, 3},
        {"omSfxSlider", 0, 100, 10, 40, [] { return (double)kvrOptions.sfxVolume; }, 0.4f},
        {"omMusicSlider", 0, 100, 10, 25, [] { return (double)kvrOptions.musicVolume; }, 0.25f},
        {"omAutosaveSlider", 0, 60, 10, 5, [] { return (double)kvrOptions.autosaveInterval; }, 18000},
        {"omAutosaveSlider", 0, 60, 10, 0, [] { return (double)kvrOptions.autosaveInterval; }, 0},
        {"omWindowSnapSlider", 0, 50, 10, 7, [] { return (double)kvrOptions.windowSnap; }, 7},
    };
    for (const Stored& s : stored) {
        Scroller* k = reinterpret_cast<Scroller*>(named(s.slider));
        ASSERT_NE(k, nullptr) << s.slider;
        EXPECT_EQ(propReadInt32(&k->min, k), s.lo) << s.slider;
        EXPECT_EQ(propReadInt32(&k->max, k), s.hi) << s.slider;
        EXPECT_EQ(propReadInt32(&k->page, k), s.thumb) << s.slider;
        // Moves the slider through its own method, so the page's setter runs as it would for a
        // drag.
        k->setPosition(k, s.value);
        EXPECT_EQ(s.read(), s.stored) << s.slider << " at " << s.value;
    }
    EXPECT_EQ(kvrOptions.uiScaleSet, 1);
    // The last row of the table stored 7, and the desktop's snapping got it at once, without
    // leaving the page.
    EXPECT_EQ(guiRoot.snapDistance, 7);
    // The sliders show what the record holds.
    kvrOptions.uiScale = 1.5;
    Scroller* scale = reinterpret_cast<Scroller*>(named("omUiScaleSlider"));
    // The position is worked out from the record: 1.5 * 100 = 150.
    EXPECT_EQ(propReadInt32(&scale->position, scale), 150);
}

TEST_F(Options, TheInterfaceRescalesOnlyWhenTheSliderIsLetGo) {
    kvrOptions.uiScale = 1.0;
    guiRoot.uiScale = 1.0;
    // A held button stands for a drag in progress. Rescaling then would move the slider away under
    // the pointer, so only the setting and its text may change.
    mbState[0] = INPUT_HELD;
    omUiScaleSet(nullptr, 137);
    EXPECT_EQ(kvrOptions.uiScale, 1.25);
    EXPECT_EQ(text("omUiScaleValue"), "125%");
    EXPECT_EQ(guiRoot.uiScale, 1.0) << "while dragged";
    mbState[0] = INPUT_RELEASED;
    // The same value comes again with the button released, and this time it reaches guiRoot. The
    // setter is called without a scroller, so it has to work from the value and the mouse state
    // alone.
    omUiScaleSet(nullptr, 137);
    EXPECT_EQ(guiRoot.uiScale, 1.25);
    mbState[0] = 0;
    // The guess from the monitor: not set by the player, whatever it is.
    omUiScaleAuto(nullptr);
    EXPECT_EQ(kvrOptions.uiScaleSet, 0);
    EXPECT_EQ(guiRoot.uiScale, kvrOptions.uiScale);
}

// Outside the test because the hook is a plain function pointer, and a lambda that captures cannot
// become one. The -1 is neither of the two values expected, so a hook that was not called shows
// up.
int swapInterval = -1;

TEST_F(Options, TogglesFlipTheirSettingsAndShuffleOnTheFrontEndTouchesNoPlaylist) {
    void (*savedSwap)(int) = omSwapInterval;
    omSwapInterval = [](int interval) { swapInterval = interval; };
    kvrOptions.vsync = false;
    click("omVsync");
    EXPECT_TRUE(kvrOptions.vsync);
    EXPECT_EQ(swapInterval, 1) << "at once";
    click("omVsync");
    EXPECT_FALSE(kvrOptions.vsync);
    EXPECT_EQ(swapInterval, 0);
    // The fixture does not save this hook, so the test puts it back itself.
    omSwapInterval = savedSwap;
    kvrOptions.fullscreen = false;
    click("omWindowMode");
    EXPECT_TRUE(kvrOptions.fullscreen);
    kvrOptions.fullscreen = false;
    kvrOptions.musicShuffle = false;
    click("omShuffle");
    EXPECT_TRUE(kvrOptions.musicShuffle);
    EXPECT_EQ(menu->inGame, 0);
}

TEST_F(Options, TheServerInputTakesTheFocusByClickAndItsButtonsFillIt) {
    OptionsPage* p = page();
    EXPECT_STREQ(p->server, "lobby.example");
    EXPECT_EQ(keyboardFocus, nullptr) << "the page opens without the focus";
    click("omServer");
    // The focus belongs to the component inside the input's label, not to the page or the input's
    // record.
    EXPECT_EQ(keyboardFocus, &p->serverInput->label.component);
    click("omServerClear");
    EXPECT_STREQ(p->server, "");
    // The click elsewhere gave the focus up.
    EXPECT_EQ(keyboardFocus, nullptr);
    click("omServerDefault");
    EXPECT_STREQ(p->server, KVR_DEFAULT_LOBBY_HOST);
    // Filling in the default also moves the cursor to the end of the text; one left behind from an
    // earlier text could lie beyond or inside the new one.
    EXPECT_EQ(p->serverInput->cursor, strlen(KVR_DEFAULT_LOBBY_HOST));
}

TEST_F(Options, BackStoresTheServerNameAndWritesBothFiles) {
    // A long name is cut to the input's 255 characters.
    dispose(&menu->disposable);
    ofree(LOC, kvrOptions.internetServer);
    kvrOptions.internetServer = strClnL(LOC, std::string(300, 'h').c_str());
    // The page takes its copy of the server name when it opens, so the menu is built anew to see
    // the long one. Assigning the fixture's member leaves the new menu to TearDown.
    menu = trainMenuInit(0);
    optionsMenuInit(menu);
    run();
    kvrOptions.sfxVolume = 0.25f;
    kvrKeys.Quick_Save[0] = VK_F6;
    // With both files gone, what is read below can only come from this click.
    remove("options.txt");
    remove("keys.txt");
    click("omBack");
    // 300 characters went in and 255 come back: the cut made by the input is what Back stores.
    EXPECT_EQ(std::string(kvrOptions.internetServer), std::string(255, 'h'));
    ASSERT_NE(menu->page, nullptr);
    EXPECT_STREQ(menu->page->disposable.name, "mainMenu");
    // The page's global link to its menu is cleared on leaving.
    EXPECT_EQ(omMenu, nullptr);
    const std::string options = readText("options.txt"), keys = readText("keys.txt");
    EXPECT_EQ(options.rfind("#Kelvarin Options", 0), 0u);
    EXPECT_NE(options.find("internetServer = \"" + std::string(255, 'h') + "\"\n"), std::string::npos) << options;
    EXPECT_NE(options.find("sfxVolume = 0.25"), std::string::npos) << options;
    // Both slots are written, with an unbound one as 0.
    EXPECT_NE(keys.find("Quick_Save = VK_F6, 0\n"), std::string::npos) << keys;
    // An emptied name is stored empty; Escape leaves as Back does.
    optionsMenuInit(menu);
    run();
    click("omServerClear");
    press(VK_ESC);
    run();
    EXPECT_STREQ(kvrOptions.internetServer, "");
    EXPECT_STREQ(menu->page->disposable.name, "mainMenu");
}

// A file that cannot be replaced: the error box on the page, which stays,
// the old file as it was, the other file written.
TEST_F(Options, AWriteThatFailsShowsTheErrorBoxAndLosesNoFile) {
    remove("options.txt");
    // A directory with a file in it takes the place of options.txt. It can be neither opened for
    // writing nor replaced by a plain file, so the write fails whichever way it is done.
    ASSERT_EQ(mkdir("options.txt", 0755), 0);
    { std::ofstream("options.txt/kept") << "mine"; }
    { std::ofstream("keys.txt") << "#Kelvarin Hotkeys\n"; }
    // A key that is not in the prepared keys.txt, so finding it later proves that the second file
    // was written although the first one failed.
    kvrKeys.Quick_Save[0] = VK_F7;
    testing::internal::CaptureStderr();
    click("omBack");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to write options"), std::string::npos) << err;
    ASSERT_NE(menu->page, nullptr);
    EXPECT_STREQ(menu->page->disposable.name, "optionsMenu");
    ASSERT_NE(menu->dialog, nullptr);
    Window* box = reinterpret_cast<Window*>(menu->dialog);
    EXPECT_STREQ((const char*)box->title.text.value, "Error");
    EXPECT_EQ(readText("options.txt/kept"), "mine");
    EXPECT_NE(readText("keys.txt").find("Quick_Save = VK_F7, 0"), std::string::npos);
    // The file goes first, since rmdir removes only empty directories.
    remove("options.txt/kept");
    rmdir("options.txt");
}

// ---- hotkeys ----

TEST_F(Options, TheListHoldsEveryActionWithItsTwoKeysInDeclarationOrder) {
    // The type description of the key table, whose entries give the names and order that the list
    // must follow. A new action changes the count here and adds a row to the grid.
    const ZefNode* body = ZEF_TYPE_KVRKeys.body;
    ASSERT_EQ(body->count, 58u);
    LinearGrid* g = grid();
    // Three headers and three cells for each action: 3 + 58 * 3 = 177. Action i has its label at 3
    // + 3 * i and its two buttons right after it, so action 1 takes the cells 6, 7 and 8.
    ASSERT_EQ(g->children.count, 3u + 58 * 3);
    auto child = [&](size_t i) { return static_cast<Component*>(g->children.slots[i].v); };
    const char* headers[] = {"Function", "Hotkey", "Alternate"};
    for (size_t i = 0; i < 3; i++)
        EXPECT_STREQ(propReadPtr<const char>(&reinterpret_cast<Label*>(child(i))->text), headers[i]);
    for (uintptr_t i = 0; i < body->count; i++) {
        const ZefNode* m = &body->list[i];
        std::string shown = m->name;
        for (char& c : shown)
            if (c == '_') c = ' ';
        Label* l = reinterpret_cast<Label*>(child(3 + 3 * i));
        EXPECT_EQ(propReadPtr<const char>(&l->text), shown);
        // The address of the action's field inside kvrKeys, seen as its pair of keys.
        VK* pair = (VK*)zefGetPtr(&ZEF_TYPE_KVRKeys.head, &kvrKeys, (int32_t)m->identifier, (int32_t)-1);
        for (int slot = 0; slot < 2; slot++) {
            Button* b = reinterpret_cast<Button*>(child(4 + 3 * i + slot));
            EXPECT_EQ(&b->label.component, named(hk(m->name, slot).c_str()));
            // Each button holds a pointer straight into the table, so a binding is written in
            // place and the text can follow it without a rebuild of the list.
            EXPECT_EQ(reinterpret_cast<VK*>(b->data), pair + slot) << m->name;
            EXPECT_EQ(propReadPtr<const char>(&b->label.text), std::string(hkKeyName(pair[slot]))) << m->name;
        }
    }
    EXPECT_EQ(text("hkQuick_Save0"), "F5");
    EXPECT_EQ(text("hkQuick_Save1"), "None");
    EXPECT_EQ(text("hkCamera_Up1"), "UP");
    // The text follows the table at once.
    kvrKeys.Quick_Save[1] = VK(200);
    EXPECT_EQ(text("hkQuick_Save1"), "Key 200");
    struct Name {
        int32_t key;
        const char* text;
    } names[] = {{0, "None"}, {VK_SPACE, "SPACE"}, {VK_F5, "F5"}, {VK_KP_9, "KP_9"}, {200, "Key 200"}, {1, "Key 1"}};
    for (const Name& n : names) EXPECT_STREQ(hkKeyName(n.key), n.text) << n.key;
}

TEST_F(Options, KeysBoundTwiceAreMarkedRedAndTheDialogListsThem) {
    const uint32_t face = guiStyleOrange.colors[GUI_STYLE_BUTTON];
    // The face is a colour kept in each button, which hkMarkConflicts sets; it is not looked up in
    // the current style.
    auto faceOf = [&](const std::string& n) { return reinterpret_cast<ActionButton*>(named(n.c_str()))->faceNormal; };
    auto textOf = [&](const std::string& n) {
        return reinterpret_cast<Button*>(named(n.c_str()))->label.textColour.value;
    };
    // The defaults bind no key twice.
    for (size_t i = 0; i < grid()->children.count; i++) {
        Component* c = static_cast<Component*>(grid()->children.slots[i].v);
        // The grid mixes labels with buttons, and the flag tells them apart before the cast.
        if (c->flags & COMPONENT_BUTTON) {
            EXPECT_EQ(reinterpret_cast<ActionButton*>(c)->faceNormal, face);
        }
    }
    // Both slots of one action.
    kvrKeys.Quick_Load[0] = kvrKeys.Quick_Load[1] = VK_F8;
    // Writing to the table directly marks nothing, so the test asks for the marks itself.
    hkMarkConflicts(grid());
    EXPECT_EQ(faceOf(hk("Quick_Load", 0)), 0xFFFF0000u);
    EXPECT_EQ(faceOf(hk("Quick_Load", 1)), 0xFFFF0000u);
    EXPECT_EQ(textOf(hk("Quick_Load", 1)), 0xFFFFFFFFu);
    EXPECT_EQ(faceOf(hk("Quick_Save", 0)), face);
    // Five other buttons on one key: the dialog names three and "...".
    const VK space = VK_SPACE;
    // Leaves Pause_Toggle with its first key only. That key is not set here: the test counts on
    // its default being space, which the five slots below then share.
    kvrKeys.Pause_Toggle[1] = VK(0);
    for (VK* slot : {&kvrKeys.Camera_Up[0], &kvrKeys.Camera_Left[0], &kvrKeys.Camera_Down[0],
                     &kvrKeys.Camera_Right[0], &kvrKeys.Tool_Cancel[0]})
        *slot = space;
    hkMarkConflicts(grid());
    EXPECT_EQ(faceOf(hk("Camera_Right", 0)), 0xFFFF0000u);
    // (The row lies below the pane's first view.)
    Button* pause = button(hk("Pause_Toggle", 0).c_str());
    // The action is called directly, because a click needs the button to be in view.
    pause->action(pause);
    run();
    Window* w = hkDialogWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(&w->component, menu->dialog);
    EXPECT_STREQ((const char*)w->title.text.value, "Hotkey Input");
    Bar* content = reinterpret_cast<Bar*>(static_cast<const BarChild*>(w->frame.children.data)[1].child);
    std::vector<std::string> lines;
    // The labels, then the row of Reset and Clear.
    for (size_t i = 0; i + 1 < barCount(content); i++) {
        Label* l = reinterpret_cast<Label*>(barGet(content, i));
        // A label whose text reads as null adds no line, so the list holds only what is shown.
        if (const char* t = propReadPtr<const char>(&l->text, l)) lines.push_back(t);
        // The first five labels are the heading, three names and the dots, and these are red; the
        // lines about assigning a key come after them.
        if (i < 5) {
            EXPECT_EQ(propReadColour(&l->textColour, l), 0xFFFF0000u) << i;
        }
    }
    // Of the five other buttons the first three in the list's order are named; Camera Right and
    // Tool Cancel are covered by the dots.
    const std::vector<std::string> expected = {"Conflicts with:", "Camera Up", "Camera Left", "Camera Down", "...",
                                               "Press a key to assign to:", "Pause Toggle", "Press Escape to cancel"};
    EXPECT_EQ(lines, expected);
    // Clear all: nothing bound, nothing red; reset all: the defaults again.
    // In the game's window the game's grey is current by then: the cells
    // keep the page's orange.
    GuiStyleScope game(&guiStyleGrey);
    click("hkClear");
    // (The two table buttons lie below the pane's first view.)
    auto act = [&](const char* name) { button(name)->action(button(name)); };
    act("hkClearAll");
    EXPECT_EQ(text(hk("Camera_Up", 0).c_str()), "None");
    EXPECT_EQ(faceOf(hk("Camera_Right", 0)), face);
    // The table is read as one flat run of keys, which works because it holds nothing but pairs of
    // VK.
    for (size_t i = 0; i < sizeof kvrKeys / sizeof(VK); i++) EXPECT_EQ(((VK*)&kvrKeys)[i], 0);
    act("hkResetAll");
    EXPECT_EQ(memcmp(&kvrKeys, &kvrKeysDefault, sizeof kvrKeys), 0);
    EXPECT_EQ(faceOf(hk("Camera_Up", 0)), face);
    // The conflict had also changed the text's colour, so the reset has to bring back both
    // colours.
    EXPECT_EQ(textOf(hk("Camera_Up", 0)), guiStyleOrange.colors[GUI_STYLE_BUTTON_TEXT]);
}

// The capture dialog: a press binds at once, the release of that key (or
// of Escape) closes; Escape alone changes nothing; keys beyond the table
// are ignored; the normal key state comes back whichever way it closes.
TEST_F(Options, TheDialogBindsThePressedKeyAndClosesOnItsRelease) {
    auto open = [&](const char* action, int slot) {
        click(hk(action, slot).c_str());
        ASSERT_NE(hkDialogWindow(), nullptr) << action;
    };
    // Sends one raw key event through the bridge and then swaps the input state, so vkState can be
    // checked after each event.
    auto feed = [&](int g3key, int action) {
        glfw2FeedKey(g3key, 0, action, 0);
        inputSwap();
    };
    const VK before = kvrKeys.Quick_Save[0];
    open("Quick_Save", 0);
    EXPECT_EQ(hkDialogSlot(), &kvrKeys.Quick_Save[0]);
    feed(G3_KEY_ESCAPE, G3_PRESS);
    // The press of Escape neither binds nor closes; the dialog waits for the release. Closing on
    // the press would let the rest of that keystroke reach the page behind.
    EXPECT_EQ(kvrKeys.Quick_Save[0], before);
    EXPECT_EQ(vkState[VK_ESC], 0) << "no key reaches the state table";
    EXPECT_NE(hkDialogWindow(), nullptr);
    feed(G3_KEY_ESCAPE, G3_RELEASE);
    EXPECT_EQ(hkDialogWindow(), nullptr);
    EXPECT_EQ(menu->dialog, nullptr);
    EXPECT_EQ(kvrKeys.Quick_Save[0], before);
    // Back to the input layer: keys fill the table again.
    feed(G3_KEY_A, G3_PRESS);
    EXPECT_NE(vkState[VK_A], 0);
    feed(G3_KEY_A, G3_RELEASE);

    open("Quick_Save", 0);
    feed(G3_KEY_A, G3_PRESS);
    EXPECT_EQ(kvrKeys.Quick_Save[0], VK_A);
    EXPECT_EQ(text("hkQuick_Save0"), "A");
    // B goes down while A is still held. The last key pressed is the one bound and the one whose
    // release is waited for, so letting go of A changes nothing.
    feed(G3_KEY_B, G3_PRESS);
    feed(G3_KEY_A, G3_RELEASE);
    EXPECT_NE(hkDialogWindow(), nullptr) << "A is no longer the key";
    EXPECT_EQ(kvrKeys.Quick_Save[0], VK_B);
    // One number below the key table and one above it, given to the callback directly. Neither
    // replaces B as the key waited for, as B's release still closes the dialog.
    hkKeyCallback(-1, GLFW_PRESS);
    hkKeyCallback(326, GLFW_PRESS);
    EXPECT_EQ(kvrKeys.Quick_Save[0], VK_B);
    feed(G3_KEY_B, G3_RELEASE);
    EXPECT_EQ(hkDialogWindow(), nullptr);
    // Binding Rail_Build's key to Quick_Save too marks both once it closes.
    open("Quick_Save", 1);
    feed('E', G3_PRESS);
    feed('E', G3_RELEASE);
    EXPECT_EQ(reinterpret_cast<ActionButton*>(named("hkQuick_Save1"))->faceNormal, 0xFFFF0000u);
    // The cell that was not edited turns red too, so closing has to mark the whole list and not
    // just the changed slot.
    EXPECT_EQ(reinterpret_cast<ActionButton*>(named("hkRail_Build0"))->faceNormal, 0xFFFF0000u);

    // Reset restores that slot's default only; Clear empties it.
    kvrKeys.Quick_Save[1] = VK_X;
    open("Quick_Save", 0);
    click("hkReset");
    EXPECT_EQ(kvrKeys.Quick_Save[0], VK_F5);
    EXPECT_EQ(kvrKeys.Quick_Save[1], VK_X);
    EXPECT_EQ(hkDialogWindow(), nullptr);
    open("Quick_Save", 1);
    click("hkClear");
    EXPECT_EQ(text("hkQuick_Save1"), "None");
    // Closed by its window's button, or replaced by another dialog, the
    // normal key state comes back too.
    open("Quick_Save", 0);
    // Opened while the first dialog is still up. The old one's closing must not undo the capture
    // or the slot of the new one.
    open("Quick_Load", 0);
    EXPECT_EQ(hkDialogSlot(), &kvrKeys.Quick_Load[0]);
    dispose(&hkDialogWindow()->component.disposable);
    feed(G3_KEY_A, G3_PRESS);
    EXPECT_NE(vkState[VK_A], 0);
    // With the dialog gone, A went to the state table and not into the slot, which is still empty.
    EXPECT_EQ(kvrKeys.Quick_Load[0], 0);
}

}  // namespace
}  // namespace scenetest
