// The network window: its status texts in their order, the quality square
// that turns worse at once and better only after a while, the text colour on
// a player colour, the latency slider of host and guest, the passcode that
// starts from the saved option, and the player list that follows the slots
// with its roles and kick buttons.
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
#include "tk/Input.h"
#include "tool/NetworkTools.h"
#include "tool/SystemTools.h"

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

class NetWindow : public railtest::RailGame {
protected:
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

}  // namespace
