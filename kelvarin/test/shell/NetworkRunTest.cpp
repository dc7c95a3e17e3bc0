// A player hosts from the network window: the real executable on a display
// of its own starts a game, opens the window from the system toolbar (shot
// and looked at), presses Host Game and then Disconnect: the session ends
// in order and the game goes on alone.
#include <gtest/gtest.h>

#include "PlayedGame.h"

namespace {

using namespace gameprocess;
TEST(NewGame, APlayerHostsFromTheNetworkWindowAndDisconnects) {
    PlayedGame run;
    // Port 0: the game binds whichever port is free and says which, so two
    // runs (or another program on the machine) never meet on one port.
    if (!openAGame(run, "network", false, "hostPort = 0\n")) return;
    ASSERT_TRUE(run.press("NetworkButton", "NetHostButton")) << run.output();
    int r[4];
    ASSERT_TRUE(stableRect(run.d, run.w, run.game, run.names, "NetHostButton", r, 30)) << run.output();
    run.shot("window");
    // One press: a second would end the session again. The log reaches its
    // file in blocks of frames, so the line is waited for generously.
    ASSERT_TRUE(run.click("NetHostButton")) << run.output();
    ASSERT_TRUE(waitUntil([&] { return hostedPort(run) != 0 || run.game.reap(0); }, 90s, 100ms) &&
                !run.game.exited)
        << "no hosting line\n" << run.output();
    ASSERT_TRUE(run.waitFrames(STABLE_FRAMES)) << run.output();
    run.shot("hosting");
    EXPECT_TRUE(run.clickUntil("NetHostButton", [&] {
        return run.output().find("Network shutdown complete: Shutdown") != std::string::npos;
    })) << run.output();
    run.shot("alone");
    run.stop();
    const std::string all = run.output();
    EXPECT_NE(all.find("Network shutting down: KVR_NET_DROP_REASON_LEAVING"), std::string::npos) << all;
    EXPECT_EQ(run.game.exitStatus(), 0) << all;
    EXPECT_EQ(all.find("Scene processing failure"), std::string::npos) << all;
    EXPECT_EQ(all.find("Failed to host game"), std::string::npos) << all;
    removeTree(run.userDir);
}

}  // namespace
