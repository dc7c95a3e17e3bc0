// A player hosts from the network window: the real executable on a display
// of its own starts a game, opens the window from the system toolbar (shot
// and looked at), presses Host Game and then Disconnect: the session ends
// in order and the game goes on alone.
#include <gtest/gtest.h>

#include "PlayedGame.h"

namespace {

using namespace gameprocess;
TEST(NewGame, APlayerHostsFromTheNetworkWindowAndDisconnects) {
    const PrivateDisplay display;
    PlayedGame run;
    if (!openAGame(display, run, "network", false)) return;
    ASSERT_TRUE(run.press("NetworkButton", "NetHostButton")) << run.output();
    waitUntil([] { return false; }, 2s, 500ms);
    run.shot("window");
    ASSERT_TRUE(clickComponent(run.d, run.w, run.game, run.names, "NetHostButton", 30, [] { return true; }))
        << run.output();
    waitUntil([] { return false; }, 2s, 500ms);
    run.shot("hosting");
    EXPECT_TRUE(clickComponent(run.d, run.w, run.game, run.names, "NetHostButton", 30, [&] {
        return run.output().find("Network shutdown complete: Shutdown") != std::string::npos;
    })) << run.output();
    run.shot("alone");
    sendClose(run.d, run.w);
    run.game.finish(60);
    const std::string all = run.output();
    EXPECT_NE(all.find("Network shutting down: KVR_NET_DROP_REASON_LEAVING"), std::string::npos) << all;
    EXPECT_EQ(run.game.exitStatus(), 0) << all;
    EXPECT_EQ(all.find("Scene processing failure"), std::string::npos) << all;
    EXPECT_EQ(all.find("Failed to host game"), std::string::npos) << all;
    removeTree(run.userDir);
}

}  // namespace
