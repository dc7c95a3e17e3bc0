// The network window: its status texts in their order, the quality square
// that turns worse at once and better only after a while, the text colour on
// a player colour, the latency slider of host and guest, the passcode that
// starts from the saved option, and the player list that follows the slots
// with its roles and kick buttons; the colour grid, the initials and the
// passcode's four extra keys clicked as a player does.
#include <lodepng.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "NetMachines.h"
#include "Options.h"
#include "RailFixture.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Label.h"
#include "gui/Window.h"
#include "menus/TextInput.h"
#include "menus/Uint64Input.h"
#include "gui/LinearGrid.h"
#include "tk/Clipboard.h"
#include "tk/Input.h"
#include "tool/NetworkTools.h"
#include "tool/SystemTools.h"
#include "WindowShot.h"

namespace {

Component* named(const char* name) {
    Component* root = &scene.gui->component;
    return root->find(root, componentNameIs, name);
}

std::string labelText(Component* c) {
    Label* l = reinterpret_cast<Label*>(c);
    const char* t = propReadPtr<const char>(&l->text, l);
    return t ? t : "";
}

// A click as the window's frame sees it: a press over c in one update of
// the component that runs it, the release in the next.
void click(Component* runs, Component* c) {
    guiRoot.hovered = c;
    mbState[MB_LEFT] = INPUT_PRESSED | INPUT_HELD;
    runs->update(runs, GuiPoint{0, 0});
    mbState[MB_LEFT] = 0;
    runs->update(runs, GuiPoint{0, 0});
    guiRoot.hovered = nullptr;
}

std::vector<ToggleButton*> toggles(const LinearGrid* grid) {
    std::vector<ToggleButton*> out;
    for (size_t i = 0; i < grid->children.count; i++) out.push_back(static_cast<ToggleButton*>(grid->children.slots[i].v));
    return out;
}

class NetWindow : public railtest::RailGame {
protected:
    Window* window = nullptr;  // cleared when the window is disposed
    // The window opened in the session as the current one.
    void openIn(KVRNet* net) {
        kvrNetSetCurrent(net);
        netWindowOpen(&window);
    }
    void SetUp() override {
        RailGame::SetUp();
        netmachines::netTables();
        startEmpty();
    }
    void TearDown() override {
        kvrNetSetCurrent(nullptr);
        RailGame::TearDown();
    }
};

TEST_F(NetWindow, TheStatusTextsGoInTheirOrder) {
    struct Case {
        uint32_t mode, dropReason, result, gameID;
        bool server, waiting;
        const char* text;
    };
    const Case cases[] = {
        {2, KVR_NET_DROP_REASON_KICK, KVR_NET_RESULT_OK, 7, true, true, "You were kicked from the network game"},
        {2, 9, 0, 0, false, false, "You were dropped for an unknown reason"},
        {1, 0, KVR_NET_RESULT_OK, 7, true, true, "ID:"},
        {2, 0, KVR_NET_RESULT_OK, 0, false, true, "Connected"},
        {2, 0, KVR_NET_RESULT_WRONG_PASSCODE, 0, true, true, "The passcode you provided is incorrect"},
        {1, 0, 0, 0, true, true, "Waiting for server"},
        {2, 0, 0, 0, true, true, "Waiting for sync"},
        {0, 0, 0, 0, false, false, "Local"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        KVRNet net;
        kvrNetInit(&net);
        net.mode = (uint8_t)k.mode;
        net.dropReason = k.dropReason;
        net.result = k.result;
        net.gameID = k.gameID;
        KVRNetConnection fake{};
        net.serverConnection = k.server ? &fake : nullptr;
        net.guestReceivingState = k.waiting;
        EXPECT_STREQ(netStatusText(&net), k.text);
        net.serverConnection = nullptr;
        kvrNetDispose(&net);
    }
    EXPECT_STREQ(netModeText(1), "Host Mode");
    EXPECT_STREQ(netModeText(7), "Unknown");
}

// Worse (or the same) at once; better only when more than 90 frames passed since the last change.
TEST_F(NetWindow, TheQualityTurnsWorseAtOnceAndBetterAfterNinetyFrames) {
    struct Step {
        uint64_t frame;
        uint8_t measured, shown;
    };
    const std::vector<Step> steps = {
        {100, NET_QUALITY_OK, NET_QUALITY_OK},   {110, NET_QUALITY_BAD, NET_QUALITY_BAD},
        {150, NET_QUALITY_OK, NET_QUALITY_BAD},  {200, NET_QUALITY_SLOW, NET_QUALITY_BAD},
        {201, NET_QUALITY_SLOW, NET_QUALITY_SLOW}, {202, NET_QUALITY_BAD, NET_QUALITY_BAD},
        {293, NET_QUALITY_OK, NET_QUALITY_OK},
    };
    uint8_t quality = NET_QUALITY_UNKNOWN;
    uint64_t changed = 0;
    for (const Step& s : steps) {
        netQualityApply(&quality, &changed, s.measured, s.frame);
        EXPECT_EQ(quality, s.shown) << "frame " << s.frame;
    }
}

TEST_F(NetWindow, TextOnAPlayerColourIsBlackOnLightAndWhiteOnDark) {
    EXPECT_EQ(netTextColourOn(0xFFFFFFFF), 0xFF000000u);
    EXPECT_EQ(netTextColourOn(0xFF000000), 0xFFFFFFFFu);
    EXPECT_EQ(netTextColourOn(0xFF00FF00), 0xFF000000u);  // 0.48
    EXPECT_EQ(netTextColourOn(0xFFFF0000), 0xFFFFFFFFu);  // 0.35
    EXPECT_EQ(netTextColourOn(0xFF0000FF), 0xFFFFFFFFu);  // blue does not count
}

// The host's slider sets the option and, when the drag is over, the
// session's latency with resend delay latency / 15; a guest's only shows.
TEST_F(NetWindow, TheLatencySliderIsTheHostsAndShowsTheGuestTheSessions) {
    netmachines::Machines m({0, 1}, 4, 0, 0);
    kvrOptions.hostLatency = 15;
    kvrNetSetCurrent(m.net(1));
    EXPECT_EQ(netLatencyGet(), 4);
    netLatencySet(44, false);
    EXPECT_EQ(kvrOptions.hostLatency, 15u);
    kvrNetSetCurrent(m.net(0));
    EXPECT_EQ(netLatencyGet(), 15);
    netLatencySet(30, true);
    EXPECT_EQ(kvrOptions.hostLatency, 30u);
    EXPECT_EQ(m.net(0)->queue.count, 0u) << "nothing issued while dragging";
    for (auto [value, resend] : {std::pair{44, 2}, std::pair{5, 0}}) {
        netLatencySet(value, false);
        ASSERT_GT(m.net(0)->queue.count, 0u);
        const KVRNetMessage* last = static_cast<const KVRNetMessage*>(m.net(0)->queue.slots[m.net(0)->queue.count - 1].v);
        ASSERT_EQ(last->declaration, &ZEF_TYPE_NetLatencyChange);
        EXPECT_EQ(static_cast<const NetLatencyChange*>(kvrNetPayload(last))->resendDelay, resend);
    }
    kvrNetSetCurrent(nullptr);
    for (int i = 0; i < 40; i++) m.frameAll();
    EXPECT_EQ(m.net(1)->latency, 5u);
}

// The window in a session of three: a row per player with its role, the
// rows following the slots as a player leaves, the kick of a guest.
TEST_F(NetWindow, ThePlayerListFollowsTheSlotsAndKicks) {
    netmachines::Machines m({0, 1, 2}, 4, 0, 0);
    kvrNetSetCurrent(m.net(0));
    kvrOptions.hostPasscode = 0xC0FFEE;
    m.net(0)->passcode = 0xC0FFEE;
    Window* w = nullptr;
    testing::internal::CaptureStdout();
    netWindowOpen(&w);
    ASSERT_NE(w, nullptr);
    Component* list = named("NetPlayerList");
    ASSERT_NE(list, nullptr);
    list->update(list, GuiPoint{0, 0});
    Bar* bar = reinterpret_cast<Bar*>(list);
    auto roles = [&] {
        std::vector<std::string> out;
        for (size_t i = 0; i < barCount(bar); i++) {
            Component* row = barGet(bar, i);
            out.push_back(labelText(row->find(row, componentNameIs, "NetPlayerRole")));
        }
        return out;
    };
    EXPECT_EQ(roles(), (std::vector<std::string>{"You (Host)", "Local Guest", "Local Guest"}));
    Component* slot2Row = barGet(bar, 2);
    // The host's own row cannot kick; a guest's can.
    ActionButton* ownKick = reinterpret_cast<ActionButton*>(barGet(bar, 0)->find(barGet(bar, 0), componentNameIs, "NetPlayerKick"));
    EXPECT_FALSE(propRead(&ownKick->enabled));
    ActionButton* kick = reinterpret_cast<ActionButton*>(barGet(bar, 1)->find(barGet(bar, 1), componentNameIs, "NetPlayerKick"));
    EXPECT_TRUE(propRead(&kick->enabled));
    kick->callback(&kick->button);
    EXPECT_EQ(roles()[1], "Disconnecting") << "dropped, its drop not yet run";
    for (int i = 0; i < 30; i++) m.frameAll();
    kvrNetSetCurrent(m.net(0));
    list->update(list, GuiPoint{0, 0});
    EXPECT_EQ(roles(), (std::vector<std::string>{"You (Host)", "Local Guest"}));
    EXPECT_EQ(barGet(bar, 1), slot2Row) << "the row of slot 2 stays itself";
    // The passcode input started from the option: the session keeps its passcode.
    Component* pass = named("NetPasscodeInput");
    pass->update(pass, GuiPoint{-1, -1});
    EXPECT_EQ(m.net(0)->passcode, 0xC0FFEEu);
    dispose(&w->component.disposable);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Net Tool Window disposed"), std::string::npos);
    EXPECT_EQ(w, nullptr);
}

// The passcode input takes the keyboard focus by a press on it and gives it
// up by a press elsewhere; its value becomes the game's passcode (and the
// option) only while it has the focus, so its editing keys, which act
// whenever it shows, never change the passcode behind the player.
TEST_F(NetWindow, ThePasscodeChangesOnlyWhileItsInputHasTheFocus) {
    netmachines::Machines m({0, 1}, 4, 0, 0);
    kvrNetSetCurrent(m.net(0));
    Window* w = nullptr;
    netWindowOpen(&w);
    ASSERT_NE(w, nullptr);
    Component* pass = named("NetPasscodeInput");
    ASSERT_NE(pass, nullptr);
    Uint64Input* in = reinterpret_cast<Uint64Input*>(pass);
    Component* display = pass->find(pass, componentNameIs, "Uint64InputDisplay");
    Component* elsewhere = named("NetPlayerList");
    ASSERT_NE(display, nullptr);
    ASSERT_NE(elsewhere, nullptr);
    const auto pressOn = [&](Component* c) {
        guiRoot.hovered = c;
        mbState[MB_LEFT] = INPUT_PRESSED | INPUT_HELD;
        pass->update(pass, GuiPoint{0, 0});
        mbState[MB_LEFT] = 0;
        guiRoot.hovered = nullptr;
    };
    const uint32_t before = m.net(0)->passcode;
    const uint32_t option = kvrOptions.hostPasscode;
    // An edit without the focus: the game keeps its passcode.
    in->cursor = 7;
    uint64InputPut(in, ((*in->value & 0xF) + 1) & 0xF);
    pass->update(pass, GuiPoint{0, 0});
    EXPECT_FALSE(textInputHasFocus(pass));
    EXPECT_EQ(m.net(0)->passcode, before);
    EXPECT_EQ(kvrOptions.hostPasscode, option);
    // A press on the digits: the value shown is the game's now.
    pressOn(display);
    EXPECT_TRUE(textInputHasFocus(pass));
    EXPECT_EQ(m.net(0)->passcode, (uint32_t)*in->value);
    EXPECT_EQ(kvrOptions.hostPasscode, (uint32_t)*in->value);
    EXPECT_NE(m.net(0)->passcode, before);
    // Typed while focused, it follows.
    in->cursor = 0;
    uint64InputChar('A', GLFW_PRESS);
    pass->update(pass, GuiPoint{0, 0});
    EXPECT_EQ(m.net(0)->passcode >> 28, 0xAu);
    // A press elsewhere takes the focus away: later edits stay the input's.
    const uint32_t typed = m.net(0)->passcode;
    pressOn(elsewhere);
    EXPECT_FALSE(textInputHasFocus(pass));
    in->cursor = 0;
    uint64InputPut(in, 0x3);
    pass->update(pass, GuiPoint{0, 0});
    EXPECT_EQ(m.net(0)->passcode, typed);
    dispose(&w->component.disposable);
    EXPECT_EQ(w, nullptr);
}

// The 127 colours in rows of 22: the player's own shows the ring, tinted to
// read on it, and is the only one on; a click makes another the player's.
// The two grids of initials each set their own letter.
TEST_F(NetWindow, TheColourGridAndTheInitialsSetThePlayersChoicesByClicks) {
    netmachines::Machines m({0, 1}, 4, 0, 0);
    kvrOptions.preferredColor = 3;
    kvrOptions.serverInitial0 = 'K';
    kvrOptions.serverInitial1 = 'V';
    openIn(m.net(0));
    ASSERT_NE(window, nullptr);
    LinearGrid* grid = reinterpret_cast<LinearGrid*>(named("NetColourGrid"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->count, 22);
    const std::vector<ToggleButton*> colours = toggles(grid);
    ASSERT_EQ(colours.size(), 127u);
    auto marked = [&] {
        std::vector<uint32_t> ringed, on;
        for (uint32_t i = 0; i < colours.size(); i++) {
            ToggleButton* b = colours[i];
            EXPECT_EQ(propReadColour(&b->button.faceColour, b), kvrNetColorTable[i]);
            if (propReadPtr<const Sprite>(&b->button.label.leftIcon, b) == &spr.icons.o[0]) ringed.push_back(i);
            if (propRead(&b->on, b)) on.push_back(i);
        }
        EXPECT_EQ(ringed, on);
        return ringed;
    };
    EXPECT_EQ(marked(), std::vector<uint32_t>{3});
    // Black on the white of 126, white on the black of 120.
    EXPECT_EQ(propReadColour(&colours[126]->button.label.leftIconColour, colours[126]), 0xFF000000u);
    EXPECT_EQ(propReadColour(&colours[120]->button.label.leftIconColour, colours[120]), 0xFFFFFFFFu);
    click(&grid->component, &colours[100]->button.label.component);
    EXPECT_EQ(kvrOptions.preferredColor, 100u);
    EXPECT_EQ(m.net(0)->localPlayer.colour, 100);
    EXPECT_EQ(marked(), std::vector<uint32_t>{100});

    std::vector<LinearGrid*> letters;
    for (const char* name : {"NetInitial0", "NetInitial1"}) {
        Component* first = named(name);
        ASSERT_NE(first, nullptr) << name;
        letters.push_back(reinterpret_cast<LinearGrid*>(first->parent));
    }
    auto onLetters = [&](LinearGrid* g) {
        std::string out;
        for (ToggleButton* b : toggles(g))
            if (propRead(&b->on, b)) out += labelText(&b->button.label.component);
        return out;
    };
    for (LinearGrid* g : letters) {
        EXPECT_EQ(g->count, 9);
        std::string faces;
        for (ToggleButton* b : toggles(g)) faces += labelText(&b->button.label.component);
        EXPECT_EQ(faces, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    }
    EXPECT_EQ(onLetters(letters[0]), "K");
    EXPECT_EQ(onLetters(letters[1]), "V");
    click(&letters[0]->component, &toggles(letters[0])['Q' - 'A']->button.label.component);
    click(&letters[1]->component, &toggles(letters[1])['A' - 'A']->button.label.component);
    EXPECT_EQ(kvrOptions.serverInitial0, 'Q');
    EXPECT_EQ(kvrOptions.serverInitial1, 'A');
    EXPECT_EQ(onLetters(letters[0]), "Q");
    EXPECT_EQ(onLetters(letters[1]), "A");
    dispose(&window->component.disposable);
}

// The four keys after the passcode's digits: the cursor left and right
// (wrapping), a new random passcode, and a paste of hexadecimal digits. A
// click on one lies in the input and gives it the focus, so what the key
// did is the game's passcode at once.
TEST_F(NetWindow, ThePasscodeKeysMoveTheCursorRollANewOneAndPaste) {
    netmachines::Machines m({0, 1}, 4, 0, 0);
    openIn(m.net(0));
    ASSERT_NE(window, nullptr);
    Component* pass = named("NetPasscodeInput");
    ASSERT_NE(pass, nullptr);
    Uint64Input* in = reinterpret_cast<Uint64Input*>(pass);
    ASSERT_EQ(in->keypad.children.count, 20u) << "16 digits and 4 keys";
    std::vector<ActionButton*> keys;
    for (size_t i = 16; i < 20; i++) keys.push_back(static_cast<ActionButton*>(in->keypad.children.slots[i].v));
    const Sprite* faces[4] = {&spr.icons.scrollArrows[0], &spr.icons.scrollArrows[1], &spr.icons.die[0], &spr.icons.copypaste[1]};
    for (size_t k = 0; k < 4; k++)
        EXPECT_EQ(propReadPtr<const Sprite>(&keys[k]->button.label.leftIcon, keys[k]), faces[k]) << k;
    auto press = [&](size_t k) { click(pass, &keys[k]->button.label.component); };

    in->cursor = 0;
    press(0);
    EXPECT_EQ(in->cursor, 7u) << "left of the first digit is the last";
    EXPECT_TRUE(textInputHasFocus(pass));
    press(1);
    EXPECT_EQ(in->cursor, 0u) << "right of the last is the first";
    press(1);
    EXPECT_EQ(in->cursor, 1u);

    // The die is not the start time's generator: the same seed twice rolls two codes.
    uint32_t seeded[2];
    for (uint32_t& code : seeded) {
        srand(1234);
        press(2);
        code = m.net(0)->passcode;
    }
    EXPECT_NE(seeded[0], seeded[1]);

    std::vector<uint32_t> rolled;
    for (int i = 0; i < 3; i++) {
        press(2);
        rolled.push_back(m.net(0)->passcode);
        EXPECT_EQ(kvrOptions.hostPasscode, m.net(0)->passcode);
    }
    EXPECT_TRUE(rolled[0] != rolled[1] || rolled[1] != rolled[2]) << "a new number each time";

    int (*savedClipboard)(char**, unsigned) = textInputClipboardGet;
    textInputClipboardGet = [](char** text, unsigned) {
        *text = strClnL(LOC, "0xC0DE");
        return (int)CLIPBOARD_OK;
    };
    press(3);
    textInputClipboardGet = savedClipboard;
    EXPECT_EQ(*in->value, 0xC0DEu);
    EXPECT_EQ(m.net(0)->passcode, 0xC0DEu);
    EXPECT_EQ(kvrOptions.hostPasscode, 0xC0DEu);
    EXPECT_EQ(in->cursor, 1u) << "a paste leaves the cursor";
    dispose(&window->component.disposable);
}

// The colour grid as drawn: each button filled with its colour, the ring
// only on the player's own, black on a light colour and white on a dark one.
TEST_F(NetWindow, TheColourGridIsDrawnInThePlayerColoursWithTheRingOnTheOwn) {
    netmachines::Machines m({0, 1}, 4, 0, 0);
    openIn(m.net(0));
    ASSERT_NE(window, nullptr);
    LinearGrid* grid = reinterpret_cast<LinearGrid*>(named("NetColourGrid"));
    ASSERT_NE(grid, nullptr);
    const std::vector<ToggleButton*> colours = toggles(grid);
    auto shoot = [&](const char* name) {
        Component* root = &scene.gui->component;
        glViewport(0, 0, scenetest::W, scenetest::H);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        for (int i = 0; i < 2; i++) {
            guiResize(root, scenetest::W, scenetest::H);
            guiMouseUpdate(root, -5, -5);
        }
        guiPaint(root);
        const windowtest::Shot shot = windowtest::readWindow(scenetest::W, scenetest::H);
        const std::string path = testdir::selfDir() + "/" + name;
        EXPECT_EQ(lodepng_encode32_file(path.c_str(), reinterpret_cast<const uint8_t*>(shot.px.data()), scenetest::W,
                                        scenetest::H),
                  0u);
        return shot;
    };
    // Pixels of the button's inside (its border aside) near the colour.
    auto inside = [](const windowtest::Shot& shot, ToggleButton* b, uint32_t rgb) {
        const Component* c = &b->button.label.component;
        const GuiPoint o = componentToGUI(const_cast<Component*>(c), GuiPoint{0, 0});
        return shot.count(o.x + 1, o.y + 1, o.x + c->w - 1, o.y + c->h - 1, rgb, 8);
    };
    // Pixels of the button's inside in the ring's tint: the icons are light
    // pictograms, so a white tint leaves them light, a black one dark.
    auto ringPixels = [](const windowtest::Shot& shot, ToggleButton* b, bool white) {
        const Component* c = &b->button.label.component;
        const GuiPoint o = componentToGUI(const_cast<Component*>(c), GuiPoint{0, 0});
        int n = 0;
        for (int y = o.y + 1; y < o.y + c->h - 1; y++)
            for (int x = o.x + 1; x < o.x + c->w - 1; x++) {
                const windowtest::Pixel p = shot.at(x, y);
                n += white ? std::min({p.r, p.g, p.b}) >= 0xA0 : std::max({p.r, p.g, p.b}) <= 0x10;
            }
        return n;
    };
    for (uint32_t own : {126u, 120u}) {
        SCOPED_TRACE(own);
        kvrOptions.preferredColor = own;
        const windowtest::Shot shot = shoot(own == 126 ? "net-colours-white.png" : "net-colours-black.png");
        EXPECT_GT(ringPixels(shot, colours[own], own == 120), 20) << "the ring";
        EXPECT_GT(inside(shot, colours[own], kvrNetColorTable[own] & 0xFFFFFF), 20) << "its colour round it";
        for (uint32_t other : {0u, 40u, 80u, own == 126 ? 120u : 126u}) {
            const Component* c = &colours[other]->button.label.component;
            EXPECT_EQ(inside(shot, colours[other], kvrNetColorTable[other] & 0xFFFFFF), (c->w - 2) * (c->h - 2)) << other;
        }
    }
    dispose(&window->component.disposable);
}

}  // namespace
