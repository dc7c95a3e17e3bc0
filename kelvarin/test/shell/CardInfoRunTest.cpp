// The "?" of a choice played by mouse in the real executable: with the
// core placed, an Any Industry card of the starting hand opens its "Select
// a card" window, the "?" beside Farm opens and shuts that card's
// information, the choice window shut while the information is open takes
// it along, and Farm is then chosen. The game runs on to a clean exit; the pictures stay beside this
// program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CardsPlaySteps.h"

namespace {

using namespace gameprocess;
using cardsplay::Rect;

// The "?" of the titled choice in the open selection window.
bool infoButtonOf(const PlayedGame& run, const char* title, Rect& out) {
    int cell[4];
    if (!componentRect(run.names, title, cell)) return false;
    const std::vector<Rect> in = cardsplay::rectsIn(run, "CardInfoButton", {cell[0], cell[1], cell[2], cell[3]});
    if (in.size() != 1) return false;
    out = in[0];
    return true;
}

// Clicks at the middle of r until the information window (for a building
// card, its placement rules) is listed as shown.
bool clickUntil(PlayedGame& run, const Rect& r, bool shown) {
    for (int attempt = 0; attempt < 4 && run.listed("StructureRestrictions") != shown && !run.game.exited; attempt++) {
        run.clickAt(r[0] + r[2] / 2, r[1] + r[3] / 2);
        run.waitListed("StructureRestrictions", shown, 10);
    }
    return run.listed("StructureRestrictions") == shown && !run.game.exited;
}

TEST(NewGame, TheAnyIndustryChoiceShowsItsInformationByMouse) {
    PlayedGame run;
    // The hand's cards are played once the core stands.
    if (!openAGame(run, "cardinfo", true)) return;
    sendKey(run.d, run.w, XK_F1);
    EXPECT_TRUE(run.waitListed("TrainCoreWindow", false)) << run.output();
    ASSERT_TRUE(run.press("CardsToggleButton", "CardsFan")) << run.output();
    ASSERT_TRUE(waitUntil([&] { return !cardsplay::hand(run).empty(); }, 30s, 200ms)) << "no cards in hand";
    const Rect card = cardsplay::hand(run).back();
    const auto openChoice = [&] {
        for (int attempt = 0; attempt < 3 && !run.listed("Farm"); attempt++) {
            run.clickAt(card[0] + card[2] * 3 / 4, card[1] + card[3] / 2);
            run.waitListed("Farm", true, 10);
        }
        ASSERT_TRUE(run.listed("Farm")) << "no selection window\n" << run.output();
        run.waitFrames(6);
    };

    // The "?" opens the information window and shuts it again.
    openChoice();
    if (testing::Test::HasFatalFailure()) return;
    Rect info;
    ASSERT_TRUE(infoButtonOf(run, "Farm", info)) << readFile(run.names);
    ASSERT_TRUE(clickUntil(run, info, true)) << "no information window\n" << run.output();
    run.waitFrames(6);
    run.shot("farm-information");
    EXPECT_TRUE(run.listed("Farm")) << "the selection window went with its \"?\"";
    ASSERT_TRUE(clickUntil(run, info, false)) << "the information stayed\n" << run.output();
    EXPECT_TRUE(run.listed("Farm"));

    // Open again, then the card clicked once more shuts the selection
    // window, and the information window with it.
    ASSERT_TRUE(clickUntil(run, info, true)) << run.output();
    for (int attempt = 0; attempt < 3 && run.listed("Farm"); attempt++) {
        run.clickAt(card[0] + card[2] * 3 / 4, card[1] + card[3] / 2);
        run.waitListed("Farm", false, 10);
    }
    EXPECT_FALSE(run.listed("Farm")) << run.output();
    EXPECT_TRUE(run.waitListed("StructureRestrictions", false, 10)) << run.output();
    run.shot("choice-closed");

    // Farm chosen: the hand keeps its count.
    cardsplay::chooseInLast(run, "Farm");
    EXPECT_FALSE(testing::Test::HasFatalFailure());
    run.stop();
    const std::string all = run.output();
    EXPECT_EQ(run.game.exitStatus(), 0) << all;
    for (const char* fault : {"Scene processing failure", "Likely double dispose", "Uninitialized listener list"})
        EXPECT_EQ(all.find(fault), std::string::npos) << fault << "\n" << all;
    removeTree(run.userDir);
}

}  // namespace
