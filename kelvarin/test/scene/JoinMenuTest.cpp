// The join pages' state machine in process, with the session's step played
// by the test: the request out (state 1), a drop reason that ends in the
// error box, a cancel while waiting and while the state arrives (state 2),
// and the hand-over when the game's screen takes the run handler; the
// status texts of the lobby and the list's entry colours.
#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "KVRNet.h"
#include "SceneFixture.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/Window.h"
#include "menus/JoinMenu.h"
#include "menus/MainMenu.h"

namespace scenetest {
namespace {

void silent(Sound*) {}

class JoinPage : public SceneGame {
protected:
    void (*savedPlay)(Sound*) = nullptr;
    TrainMenu* menu = nullptr;

    void SetUp() override {
        SceneGame::SetUp();
        // The join request is a net message: the tables the start-up's autoload pass makes.
        static bool tables = false;
        if (!tables) kvrNetMessageTablesInit(&mainDisp);
        tables = true;
        savedPlay = trainMenuPlay;
        trainMenuPlay = silent;
        menu = trainMenuInit(0);
        mainMenuInit(menu);
    }
    void TearDown() override {
        trainMenuPlay = savedPlay;
        mbState[0] = 0;
        glfwSetMousePos(0, 0);
        if (disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
        if (runHandler.context == menu) dispose(&menu->disposable);
        runHandler = KVRRunHandler{};
        SceneGame::TearDown();
    }
    Component* named(const char* name) {
        Component* root = &menu->stack.component;
        return root->find(root, componentNameIs, name);
    }
    void run() {
        rateLimiter.next = NAN;
        trainMenuRun(menu);
    }
    void click(const char* name) {
        mbState[0] = 0;
        run();
        Component* c = named(name);
        ASSERT_NE(c, nullptr) << name;
        const GuiPoint at = componentToGUI(c, GuiPoint{c->w / 2, c->h / 2});
        glfwSetMousePos((int)(at.x * guiRoot.uiScale), (int)(at.y * guiRoot.uiScale));
        mbState[0] = INPUT_PRESSED | INPUT_HELD;
        run();
        mbState[0] = INPUT_RELEASED;
        run();
        mbState[0] = 0;
    }
    JoinMenu* join() { return static_cast<JoinMenu*>(menu->page->userData); }
    // The direct-IP page with the request sent and the session's step the test's.
    void requestSent(KVRNetStep step) {
        click("mmJoin");
        click("jsDirect");
        ASSERT_STREQ(menu->page->disposable.name, "joinIPMenu");
        click("jmJoin");
        ASSERT_NE(named("jmPasscodeWindow"), nullptr);
        testing::internal::CaptureStdout();
        click("jmPasscodeOK");
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(join()->state, (uint32_t)JOIN_WAITING);
        ASSERT_EQ(named("jmPasscodeWindow"), nullptr) << "OK closes the prompt";
        EXPECT_STREQ(joinButtonText(join()), "Cancel (Waiting for reply)");
        scene.net.step = step;
    }
};

TEST_F(JoinPage, ADropReasonEndsInTheErrorBoxAndThePageIsIdleAgain) {
    requestSent([](KVRNet* net) {
        net->dropReason = KVR_NET_DROP_REASON_KICK;
        return false;
    });
    run();
    EXPECT_EQ(join()->state, (uint32_t)JOIN_IDLE);
    EXPECT_FALSE(disposableIsLive(&scene.disposable)) << "the half-built session went";
    ASSERT_NE(named("jmError"), nullptr);
    const Label* text = reinterpret_cast<const Label*>(named("jmErrorText"));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ((const char*)text->text.value, "Failed to join: You were kicked from the network game.");
    EXPECT_EQ(runHandler.context, menu);
    EXPECT_STREQ(joinButtonText(join()), "Join");
    // Join works again: it opens the prompt.
    click("jmErrorOK");
    click("jmJoin");
    EXPECT_NE(named("jmPasscodeWindow"), nullptr);
}

TEST_F(JoinPage, ARefusalOfTheSessionIsShownWithItsText) {
    requestSent([](KVRNet* net) {
        net->result = KVR_NET_RESULT_GAME_DOES_NOT_EXIST;
        return false;
    });
    run();
    EXPECT_EQ(join()->state, (uint32_t)JOIN_IDLE);
    const Label* text = reinterpret_cast<const Label*>(named("jmErrorText"));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ((const char*)text->text.value, "Sync failed: A game with that name does not exist");
}

TEST_F(JoinPage, CancelAbandonsTheSession) {
    requestSent([](KVRNet*) { return false; });
    run();
    EXPECT_EQ(join()->state, (uint32_t)JOIN_WAITING);
    click("jmJoin");
    EXPECT_EQ(join()->state, (uint32_t)JOIN_IDLE);
    EXPECT_FALSE(disposableIsLive(&scene.disposable));
    EXPECT_EQ(named("jmError"), nullptr);
}

TEST_F(JoinPage, CancelWhileTheStateArrivesAbandonsTheSession) {
    // The first of three pieces is in: the page follows the transfer.
    requestSent([](KVRNet* net) {
        net->syncCount = 3;
        return false;
    });
    run();
    ASSERT_EQ(join()->state, (uint32_t)JOIN_SYNCHRONISING);
    EXPECT_STREQ(joinButtonText(join()), "Cancel (Synchronising 0/3)");
    click("jmJoin");
    EXPECT_EQ(join()->state, (uint32_t)JOIN_IDLE);
    EXPECT_FALSE(disposableIsLive(&scene.disposable)) << "the half-received game went";
    EXPECT_EQ(named("jmError"), nullptr);
    EXPECT_EQ(runHandler.context, menu);
    EXPECT_STREQ(joinButtonText(join()), "Join");
    // Later frames leave the idle page alone; Join opens the prompt again.
    run();
    EXPECT_EQ(join()->state, (uint32_t)JOIN_IDLE);
    click("jmJoin");
    EXPECT_NE(named("jmPasscodeWindow"), nullptr);
}

TEST_F(JoinPage, TheGameTakingTheScreenEndsTheMenu) {
    requestSent([](KVRNet*) {
        setRunHandler(&scene.disposable, sceneRun, sceneClose, &scene);
        return false;
    });
    run();
    EXPECT_EQ(runHandler.context, &scene);
    EXPECT_TRUE(disposableIsLive(&scene.disposable));
    menu = nullptr;  // disposed with its page
}

TEST(JoinTexts, LobbyStatusAndEntryColours) {
    KVRNetLobby l{};
    l.framesLeft = 10;
    EXPECT_STREQ(lobbyStatusText(&l), "Waiting for response from server");
    l.framesLeft = 0;
    l.status = KVR_NET_LOBBY_ERR_TIMED_OUT;
    EXPECT_STREQ(lobbyStatusText(&l), "The server did not respond.");
    l.status = 99;
    EXPECT_STREQ(lobbyStatusText(&l), "Unknown");
    struct Case {
        bool pressed, hovered, selected;
        uint32_t colour;
    } cases[] = {{true, true, false, 0xFF444444}, {true, false, true, 0xFF111111}, {false, true, true, 0xFF333333},
                 {false, false, true, 0xFF222222}, {false, false, false, 0xFF000000}};
    for (const Case& c : cases) EXPECT_EQ(gameButtonColour(c.pressed, c.hovered, c.selected), c.colour);
}

}  // namespace
}  // namespace scenetest
