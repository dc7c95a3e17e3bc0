// The score screen at the end of a game: each outcome's header, line and
// sounds; the victory achievements by their conditions and their badges
// before the game's own; the tables with their live rows and fixed sums; the
// slide-open column and the suspend; its two exits by mouse; a save made
// while it shows reopening it, and a save naming no cause refused; and the
// picture of a game that ended by a command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrameShot.h"
#include "LoadPath.h"
#include "SceneFixture.h"
#include "SmallGame.h"
#include "gui/CardStack.h"
#include "gui/LinearGrid.h"
#include "menus/MainMenu.h"
#include "menus/ScoreScreen.h"
#include "scenario/Scenario.h"
#include "structures/Port.h"
#include "structures/TownHall.h"
#include "tool/SystemTools.h"
#include "cards/CardKinds.h"
#include "cards/Cards.h"
#include "contracts/VictoryContracts.h"

namespace scenetest {
namespace {

// Drives the score screen inside a real scene and reads the results back from the component tree,
// the achievement and scenario stores, the saved bytes and painted pixels. A test writes an ending
// into the scene state, then either runs a frame, whose end opens the screen, or calls
// scoreScreenInit directly. Sounds are caught by swapping the play function, and clicks are
// simulated through the mouse globals. Because those hooks, the stores and the scene outlive a
// single test, the fixture must put them back afterwards.
std::vector<Sound*> played;
// Stands in for the play function while a test runs: nothing is heard, and the pointers are kept
// in order so that a test can compare the whole sequence.
void recordPlay(Sound* s) { played.push_back(s); }

// Fixture with a small running game, empty stores and recorded sounds. Its helpers find components
// by name, so the names given to the screen's parts are what these tests depend on.
class Score : public SceneGame {
protected:
    // Holds the real play function between SetUp and TearDown. Without it the recorder would stay
    // installed for later tests in the same process.
    void (*savedPlay)(Sound*) = nullptr;
    void SetUp() override {
        SceneGame::SetUp();
        savedPlay = trainMenuPlay;
        trainMenuPlay = recordPlay;
        played.clear();
        // The stores are emptied before the scene is set up, so nothing an earlier test earned can
        // satisfy an expectation here.
        freshStores();
        sceneInit0("score");
        smallgame::build(true);
        sceneStart();
    }
    void TearDown() override {
        trainMenuPlay = savedPlay;
        // The button state and pointer position are process globals. They are reset so that a test
        // that stopped in the middle of a click does not leave a pressed button to the next one.
        mbState[0] = 0;
        glfwSetMousePos(0, 0);
        SceneGame::TearDown();
        // Runs after the scene is torn down, so the next test finds neither files nor entries left
        // by this one.
        freshStores();
    }
    // The per-user stores belong to the process: each test starts empty.
    static void freshStores() {
        // Order matters: the stores are closed first, then their files are deleted, then they are
        // opened again. Opening before the deletion would read the old entries back in.
        kvrAchievementsUninit();
        kvrScenariosUninit();
        remove("achievements.dat");
        remove("scenarios.dat");
        kvrAchievementsInit();
        kvrScenariosInit();
    }
    // Writes only the state and opens nothing. The screen appears at the end of the next frame, or
    // at once if the test calls scoreScreenInit itself.
    void end(uint8_t gameOver, uint8_t cause) {
        scene.ss.gameOver = gameOver;
        scene.ss.victoryOrScenario = cause;
    }
    // Searches from the GUI root, so a page that has left the tree is no longer found. Callers
    // treat null as not present.
    Component* named(const char* name) {
        Component* root = &scene.gui->component;
        return root->find(root, componentNameIs, name);
    }
    // The name must belong to a Label, since the cast is unchecked. The text is read through
    // propReadPtr, so a bound label gives its present value. A missing label records a failure and
    // yields an empty string, which keeps the calling comparison from reading through null.
    const char* text(const char* name) {
        auto* l = reinterpret_cast<Label*>(named(name));
        EXPECT_NE(l, nullptr) << name;
        return l ? propReadPtr<const char>(&l->text, l) : "";
    }
    void run() {
        // Clears the limiter's due time before the frame. NaN compares false with any clock value,
        // so a due time left by the previous frame cannot carry over into this one.
        rateLimiter.next = NAN;
        frame();
    }
    // The badges in the body, in order.
    std::vector<uint32_t> badges() {
        std::vector<uint32_t> out;
        Bar* body = scoreScreenCurrent()->body;
        for (size_t i = 0; i < barCount(body); i++) {
            Component* c = barGet(body, i);
            // The body also holds rows that are not badges, and those are skipped by name. In a
            // badge row the badge is expected as the first child, and its name is checked before
            // its value is used.
            if (strcmp(c->disposable.name, "ssBadgeRow") != 0) continue;
            auto* badge = reinterpret_cast<AchievementBadge*>(barGet(reinterpret_cast<Bar*>(c), 0));
            EXPECT_STREQ(badge->component.disposable.name, "AchievementBadge");
            out.push_back(badge->value);
        }
        return out;
    }
    // Clicks the middle of a component over three frames: pointer there, button pressed, button
    // released. A failed ASSERT leaves only this helper, so the calling test goes on without the
    // click.
    void clickOn(const char* name) {
        Component* c = named(name);
        ASSERT_NE(c, nullptr) << name;
        // A component without width has no middle to hit. Both callers first run the 180 frames in
        // which the column opens.
        ASSERT_GT(c->w, 0) << name;
        const GuiPoint at = componentToGUI(c, GuiPoint{c->w / 2, c->h / 2});
        // componentToGUI gives GUI units, while the pointer is set in window pixels, hence the
        // factor uiScale.
        glfwSetMousePos((int)(at.x * guiRoot.uiScale), (int)(at.y * guiRoot.uiScale));
        run();
        mbState[0] = INPUT_PRESSED | INPUT_HELD;
        run();
        mbState[0] = INPUT_RELEASED;
        run();
        // Touches nothing but the button state after the release frame, because that frame may
        // already have disposed of the scene.
        mbState[0] = 0;
    }
};

// Goes through the four endings in one running game, so each round has to close its screen and
// clear the flags before the next.
TEST_F(Score, EachOutcomeStatesItselfItsCauseAndItsSounds) {
    const struct {
        uint8_t gameOver, cause, gameMode;
        const char *mode, *outcome, *causeText, *line;
        Sound *first, *second;
    } cases[] = {
        {1, KVR_ACHIEVEMENT_VIC_EXPORT_GLASS, 0, "Challenge Mode", "Victory", "The Glassworks",
         "You have achieved your victory condition.", &sounds.ev_victory, &sounds.victory1},
        {2, KVR_SCENARIO_STATIONS, 3, "Scenario", "Completed", "Train Stations", "You have completed this scenario.",
         &sounds.ev_victory, &sounds.success},
        {3, 0, 1, "Normal Mode", "Game Over", "Too much stigma", "You were voted out of office for gross misconduct.",
         &sounds.ev_gameover, &sounds.gameover1},
        {4, 0, 2, "Custom Game", "Game Over", "Out of time", "Your time in office has run out.", &sounds.ev_gameover,
         &sounds.gameover1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.outcome + std::string(" ") + k.causeText);
        played.clear();
        scene.ss.gameMode = k.gameMode;
        end(k.gameOver, k.cause);
        // Counted before the frame, so that the test can see exactly one page added on opening and
        // the same number left after the disposal.
        const size_t pages = cardStackCount(scene.gui);
        run();  // the end of the frame opens it
        ASSERT_NE(scoreScreenCurrent(), nullptr);
        EXPECT_EQ(scene.ss.scoreScreenShowing, 1);
        EXPECT_EQ(cardStackCount(scene.gui), pages + 1);
        EXPECT_EQ(guiRoot.style, &guiStyleRose);
        EXPECT_STREQ(text("ssMode"), k.mode);
        EXPECT_STREQ(text("ssOutcome"), k.outcome);
        EXPECT_STREQ(text("ssCause"), k.causeText);
        EXPECT_STREQ(text("ssOutcomeLine"), k.line);
        EXPECT_EQ(played, std::vector<Sound*>{k.first});
        // The ticks stand still; the second sound comes with the suspend, 60 frames on.
        const uint64_t ticks = scene.cycle.ticks;
        // The opening frame has already played the first sound. Sixty more must add nothing, and
        // the frame after them brings the second.
        for (int i = 0; i < 60; i++) run();
        EXPECT_EQ(played.size(), 1u);
        run();
        EXPECT_EQ(played, (std::vector<Sound*>{k.first, k.second}));
        EXPECT_EQ(scene.cycle.ticks, ticks);
        // The store is not emptied between rounds. The victory leaves the scenario unrecorded, the
        // second round records it, and the two losses still find it there, so the expectation
        // depends on the order of the cases.
        EXPECT_EQ(kvrScenarioCompleted(KVR_SCENARIO_STATIONS), k.gameOver >= 2);
        dispose(&scoreScreenCurrent()->disposable);
        // Disposing of the page does not stand for the game state here. With gameOver left set,
        // the next frame could open the screen again for the old ending.
        scene.ss.scoreScreenShowing = 0;
        scene.ss.gameOver = 0;
        EXPECT_EQ(cardStackCount(scene.gui), pages);
    }
}

TEST_F(Score, ACompletedTutorialIsRecordedAndAwardsNothing) {
    end(2, KVR_SCENARIO_SHUNTING);
    scoreScreenInit();
    EXPECT_TRUE(kvrScenarioCompleted(KVR_SCENARIO_SHUNTING));
    EXPECT_TRUE(badges().empty());
    for (uint32_t a = 1; a <= KVR_ACHIEVEMENT_COUNT; a++) EXPECT_FALSE(kvrAchievementHas(0, a)) << a;
}

TEST_F(Score, AGameThatHasNotEndedHasNoCauseAndNoScreen) {
    // 0 and 5 lie just outside the endings 1 to 4. The cause is 1, which would be valid for a
    // victory, so the refusal comes from gameOver alone.
    for (uint8_t over : {0, 5}) {
        end(over, 1);
        const size_t pages = cardStackCount(scene.gui);
        bool threw = false;
        TRY {
            scoreScreenInit();
        } CATCH(EXC_ANY) {
            threw = true;
            EXPECT_EQ(exceptionCurrent()->code, 1u);
            EXPECT_STREQ(exceptionCurrent()->message, "No game over cause");
        } END_TRY
        EXPECT_TRUE(threw) << (int)over;
        // The exception must leave no trace: no current screen, no flag in the state and no extra
        // page on the stack.
        EXPECT_EQ(scoreScreenCurrent(), nullptr);
        EXPECT_EQ(scene.ss.scoreScreenShowing, 0);
        EXPECT_EQ(cardStackCount(scene.gui), pages);
    }
}

// A victory that meets none of the challenge conditions but the one set up.
void plainVictory() {
    // Each value blocks one achievement. Both engine kinds are used, petroleum was made, land was
    // shaped, trees were cut and a contract was rerolled. Stigma 2 lies between the 0 that earns
    // one badge and the 8 that earns another, and cycle 13 is past the limit for a fast victory.
    // The 1000 at index 2 counts as an import but is not wood, which the cases place at 4 and 5.
    KVRSceneState& ss = scene.ss;
    ss.gameOver = 1;
    ss.victoryOrScenario = KVR_ACHIEVEMENT_VIC_POWER;
    ss.electricUsed = ss.combustionUsed = 1;
    ss.petroleumProduced = 5000;
    ss.landscapingCount = 3;
    ss.treesCut = 4;
    ss.gainedStigma = 2;
    scene.contracts.victoryActivatedCycle = 4;
    scene.contracts.victoryDifficulty = 100;
    scene.contracts.stats.rerolls = 1;
    kvrImportDock()->exportTotals[2] = 1000;
    scene.cycle.cycleNumber = 13;
}

TEST_F(Score, TheVictoryAchievementsFollowTheirConditionsInOrder) {
    using V = std::vector<uint32_t>;
    // The victory's own achievement heads each expected list, since it is awarded whatever the
    // other conditions say.
    const uint32_t VIC = KVR_ACHIEVEMENT_VIC_POWER;
    // Each case changes the plain victory by the least that decides a condition, and several pairs
    // sit on both sides of a limit: cycle 12 at tick 0 is still fast and at tick 1 is not,
    // difficulty 100 counts and 99 does not, stigma 7 earns nothing and 8 does.
    const struct {
        const char* what;
        void (*set)();
        V earned;
    } cases[] = {
        {"none but the victory", [] {}, V{VIC}},
        {"activated on cycle 0", [] { scene.contracts.victoryActivatedCycle = 0; },
         V{VIC, KVR_ACHIEVEMENT_PREDETERMINED_VICTORY}},
        {"nothing imported", [] { kvrImportDock()->exportTotals[2] = 0; }, V{VIC, KVR_ACHIEVEMENT_NO_IMPORTS}},
        {"cycle 11 at 100 %", [] { scene.cycle.cycleNumber = 11; }, V{VIC, KVR_ACHIEVEMENT_FAST_VICTORY}},
        {"cycle 12 on its first tick", [] { scene.cycle.cycleNumber = 12; scene.cycle.cycleTicks = 0; },
         V{VIC, KVR_ACHIEVEMENT_FAST_VICTORY}},
        {"cycle 12 a tick in", [] { scene.cycle.cycleNumber = 12; scene.cycle.cycleTicks = 1; }, V{VIC}},
        {"cycle 11 at 99 %", [] { scene.cycle.cycleNumber = 11; scene.contracts.victoryDifficulty = 99; }, V{VIC}},
        {"no electric engines, no petroleum", [] { scene.ss.electricUsed = 0; scene.ss.petroleumProduced = 0; },
         V{VIC, KVR_ACHIEVEMENT_COMBUSTION_ONLY, KVR_ACHIEVEMENT_NO_PETROLEUM, KVR_ACHIEVEMENT_BIOFUEL}},
        {"no combustion engines", [] { scene.ss.combustionUsed = 0; }, V{VIC, KVR_ACHIEVEMENT_ELECTRIC_ONLY}},
        {"no landscaping", [] { scene.ss.landscapingCount = 0; }, V{VIC, KVR_ACHIEVEMENT_NO_LANDSCAPING}},
        {"no trees cut, logs imported",
         [] { scene.ss.treesCut = 0; kvrImportDock()->exportTotals[4] = 1; }, V{VIC}},
        {"no trees cut, lumber imported",
         [] { scene.ss.treesCut = 0; kvrImportDock()->exportTotals[5] = 1; }, V{VIC}},
        {"no trees cut, no wood imported", [] { scene.ss.treesCut = 0; }, V{VIC, KVR_ACHIEVEMENT_NO_WOOD}},
        {"stigma 0", [] { scene.ss.gainedStigma = 0; }, V{VIC, KVR_ACHIEVEMENT_NO_STIGMA}},
        {"stigma 1", [] { scene.ss.gainedStigma = 1; }, V{VIC}},
        {"stigma 7", [] { scene.ss.gainedStigma = 7; }, V{VIC}},
        {"stigma 8", [] { scene.ss.gainedStigma = 8; }, V{VIC, KVR_ACHIEVEMENT_CONTROVERSIAL}},
        {"no contract rerolls, a shop reroll", [] { scene.contracts.stats.rerolls = 0; scene.cardShop.rerolls = 1; },
         V{VIC}},
        {"no rerolls", [] { scene.contracts.stats.rerolls = 0; }, V{VIC, KVR_ACHIEVEMENT_NO_REROLLS}},
    };
    for (const auto& k : cases) {
        plainVictory();
        // plainVictory does not touch the shop rerolls, the other import totals or the cycle's
        // ticks, so they are reset by hand. Otherwise the logs and lumber of two earlier cases
        // would still be there in the one that expects no wood. The clearing also wipes index 2,
        // which is why it is set again.
        scene.cardShop.rerolls = 0;
        memset(kvrImportDock()->exportTotals, 0, sizeof kvrImportDock()->exportTotals);
        kvrImportDock()->exportTotals[2] = 1000;
        scene.cycle.cycleTicks = 500;
        k.set();
        uint32_t out[12];
        // The function fills the array and returns how many it wrote. Comparing vectors checks the
        // order as well as the set.
        const uint32_t n = ssVictoryAchievements(out);
        EXPECT_EQ(V(out, out + n), k.earned) << k.what;
    }
}

TEST_F(Score, AVictoryEarnsItsBadgesFirstThenTheGamesOwnAndSavesTheStores) {
    plainVictory();
    scene.ss.gainedStigma = 0;
    scene.ss.gameMode = 0;  // challenge: gold badges, the challenge store too
    // Set in the opposite order to the one expected below, so the badges cannot simply follow the
    // order in which they were earned.
    bitSetSet(&scene.achievements, KVR_ACHIEVEMENT_UTOPIA, true);
    bitSetSet(&scene.achievements, KVR_ACHIEVEMENT_MINED_OUT, true);
    // Deleted just before the screen opens, so the file found afterwards must have been written by
    // the opening.
    remove("achievements.dat");
    scoreScreenInit();
    EXPECT_EQ(badges(), (std::vector<uint32_t>{KVR_ACHIEVEMENT_VIC_POWER, KVR_ACHIEVEMENT_NO_STIGMA,
                                                KVR_ACHIEVEMENT_MINED_OUT, KVR_ACHIEVEMENT_UTOPIA}));
    for (uint32_t a : {KVR_ACHIEVEMENT_VIC_POWER, KVR_ACHIEVEMENT_NO_STIGMA}) {
        EXPECT_TRUE(kvrAchievementHas(0, a)) << a;
        EXPECT_TRUE(kvrAchievementHas(1, a)) << a;
    }
    EXPECT_EQ(access("achievements.dat", F_OK), 0);
    Bar* body = scoreScreenCurrent()->body;
    for (size_t i = 0; i < barCount(body); i++) {
        auto* row = reinterpret_cast<Bar*>(barGet(body, i));
        if (strcmp(row->component.disposable.name, "ssBadgeRow") == 0) {
            EXPECT_EQ(reinterpret_cast<AchievementBadge*>(barGet(row, 0))->mode, 1);
        }
    }
}

TEST_F(Score, AnAchievementOfThePlayShowsOnALossToo) {
    // The mark is set in the game's own achievements, which are shown whatever the ending. The
    // loss has no stigma in its favour either: the victory conditions are not applied to it.
    bitSetSet(&scene.achievements, KVR_ACHIEVEMENT_UTOPIA, true);
    end(3, 0);
    scoreScreenInit();
    EXPECT_EQ(badges(), std::vector<uint32_t>{KVR_ACHIEVEMENT_UTOPIA});
    EXPECT_FALSE(kvrAchievementHas(0, KVR_ACHIEVEMENT_NO_STIGMA));
}

TEST_F(Score, TheColumnOpensAfterSixtyFramesAndIsWholeFromTheHundredAndEightieth) {
    end(4, 0);
    scoreScreenInit();
    ScoreScreen* s = scoreScreenCurrent();
    // Indexed by update from 1, so slot 0 stays unset and is not read. The comparison with the
    // previous width starts at 62 for update 61, whose own width is left open.
    int32_t widths[181];
    for (int i = 1; i <= 180; i++) {
        run();
        widths[i] = s->column->component.w;
    }
    for (int i = 1; i <= 60; i++) EXPECT_EQ(widths[i], 0) << "update " << i;
    EXPECT_GT(widths[62], 0);
    for (int i = 62; i <= 180; i++) EXPECT_GE(widths[i], widths[i - 1]) << "update " << i;
    EXPECT_LT(widths[179], SCORE_SCREEN_WIDTH);
    EXPECT_EQ(widths[180], SCORE_SCREEN_WIDTH);
    run();
    EXPECT_EQ(s->column->component.w, SCORE_SCREEN_WIDTH);
    // The argument counts from the start of the opening, so the wait is negative. The two widths
    // fit a straight line over 120 steps to 640: 640 * 1 / 120 is 5.3, cut to 5, and 640 * 119 /
    // 120 is 634.7, cut to 634.
    EXPECT_EQ(ssColumnWidthAt(-60), 0);
    EXPECT_EQ(ssColumnWidthAt(1), 5);
    EXPECT_EQ(ssColumnWidthAt(119), 634);
}

TEST_F(Score, ResourceRowsStayLiveAndTheirSumsStayAsBuilt) {
    end(3, 0);
    // Amounts are stored in thousandths of what the table shows: 7000 exported appears as 7. Index
    // 1 is used for the live checks and lands in row 2, since row 0 is the header.
    scene.coreIndustry->stock.amount[0] = 5000;
    scene.coreIndustry->stock.amount[1] = 2000;
    scene.contracts.stats.exports[1].accepted = 3;
    kvrExportDock()->exportTotals[1] = 7000;
    scoreScreenInit();
    auto* grid = reinterpret_cast<LinearGrid*>(named("ssResources"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->count, 10u);
    ASSERT_EQ(grid->children.count, 10u * 18u);  // the header, sixteen resources, the sums
    // The grid keeps its cells in one list, row after row, ten to a row. Row 2, column 5 is slot
    // 25.
    auto cell = [&](size_t row, size_t column) {
        auto* l = static_cast<Label*>(grid->children.slots[row * 10 + column].v);
        return std::string(propReadPtr<const char>(&l->text, l));
    };
    auto tooltip = [&](size_t row, size_t column) {
        auto* l = static_cast<Label*>(grid->children.slots[row * 10 + column].v);
        return std::string(propReadPtr<const char>(&l->component.tooltip, l));
    };
    EXPECT_EQ(tooltip(0, 1), "Final amount in Train Core");
    EXPECT_EQ(tooltip(0, 9), "Imported amount");
    EXPECT_EQ(tooltip(1, 0), "Ore");
    EXPECT_EQ(tooltip(17, 0), "Sum of all resources");
    // Copied into strings before the state changes, because the labels are read again later and
    // must be compared with what they said at first.
    const std::string metal = cell(2, 1), sum = cell(17, 1);
    EXPECT_EQ(cell(2, 2), "3");
    EXPECT_EQ(cell(2, 5), "7");
    EXPECT_EQ(cell(17, 2), "3");
    EXPECT_EQ(cell(17, 5), "7");
    // The rows read the state when asked and follow these changes. The sum row was computed when
    // the screen was built and must keep the old figures.
    scene.coreIndustry->stock.amount[1] = 9000;
    scene.contracts.stats.exports[1].accepted = 4;
    kvrExportDock()->exportTotals[1] = 12000;
    EXPECT_NE(cell(2, 1), metal);
    EXPECT_EQ(cell(2, 2), "4");
    EXPECT_EQ(cell(2, 5), "12");
    EXPECT_EQ(cell(17, 1), sum);
    EXPECT_EQ(cell(17, 2), "3");
    EXPECT_EQ(cell(17, 5), "7");
}

TEST_F(Score, TheStatisticsGridNamesEachFigure) {
    end(3, 0);
    scene.ss.reputation = 42;
    // 1255 is in tenths of a percent and is cut, not rounded: 125.5 shows as 125%.
    scene.ss.trainLoadingSpeed = 1255;
    scene.ss.industryDistance = 6;
    scene.ss.combustionUsed = 1;
    scoreScreenInit();
    auto* grid = reinterpret_cast<LinearGrid*>(named("ssStatistics"));
    ASSERT_NE(grid, nullptr);
    // Thirteen rows of two name and value pairs, so names stand at even slots. Slot 50 is the name
    // of the last pair.
    ASSERT_EQ(grid->children.count, 4u * 13u);
    auto at = [&](size_t i) {
        auto* l = static_cast<Label*>(grid->children.slots[i].v);
        return std::string(propReadPtr<const char>(&l->text, l));
    };
    auto valueOf = [&](const char* name) {
        for (size_t i = 0; i + 1 < grid->children.count; i += 2)
            if (at(i) == name) return at(i + 1);
        ADD_FAILURE() << "no row " << name;
        return std::string();
    };
    EXPECT_EQ(at(0), "Final reputation");
    EXPECT_EQ(at(50), "Train station range");
    EXPECT_EQ(valueOf("Final reputation"), "42");
    EXPECT_EQ(valueOf("House variation"), "0%");  // no houses
    EXPECT_EQ(valueOf("Town size"), "0");
    EXPECT_EQ(valueOf("Train loading speed multiplier"), "125%");
    EXPECT_EQ(valueOf("Minimum industry distance"), "6 tiles");
    EXPECT_EQ(valueOf("Combustion engines"), "used");
    EXPECT_EQ(valueOf("Electric engines"), "not used");
    scene.ss.reputation = 43;  // live
    EXPECT_EQ(valueOf("Final reputation"), "43");
    // No houses must give 0 and not divide by zero. The other figures fit 100 * a / (14 * b): 1400
    // / 14 is 100, and 2000 / 42 is 47.6.
    EXPECT_EQ(ssHouseVariation(0, 0), 0u);
    EXPECT_EQ(ssHouseVariation(14, 1), 100u);
    EXPECT_EQ(ssHouseVariation(20, 3), 48u);  // 47.6 rounds up
}

TEST_F(Score, ContinuingByMousePlaysOnInPostgame) {
    end(3, 0);
    // Set to something other than zero so that the reset made by continuing can be seen.
    scene.ss.deathStigma = 5;
    run();
    for (int i = 0; i < 180; i++) run();
    const uint64_t ticks = scene.cycle.ticks;
    // Drops the sounds of the ending, so that the list below holds just the one the click made.
    played.clear();
    clickOn("ssContinue");
    EXPECT_EQ(scoreScreenCurrent(), nullptr);
    EXPECT_EQ(named("ScoreScreen"), nullptr);
    EXPECT_EQ(scene.ss.scoreScreenShowing, 0);
    EXPECT_EQ(scene.ss.gameMode, 4);
    EXPECT_EQ(scene.ss.deathStigma, 0);
    EXPECT_EQ(played, std::vector<Sound*>{&sounds.enterMenu});
    // The game runs on and the screen does not come back.
    run();
    run();
    // The ticks had stood still while the screen was up, so any growth shows that the suspend was
    // lifted.
    EXPECT_GT(scene.cycle.ticks, ticks);
    EXPECT_EQ(scoreScreenCurrent(), nullptr);
    // A second keep-playing (another player's) finds nothing to do.
    kvrNetAction(&ZEF_TYPE_NetSandboxify, NetSandboxify{});
    EXPECT_EQ(scene.ss.gameMode, 4);
}

TEST_F(Score, ReturningByMouseEndsTheGameForTheMainMenu) {
    end(1, KVR_ACHIEVEMENT_VIC_TOWN_REPUTATION);
    run();
    for (int i = 0; i < 180; i++) run();
    // Keeps whatever leaving the game prints out of the test's own output; the text is thrown
    // away.
    testing::internal::CaptureStdout();
    clickOn("ssReturn");
    testing::internal::GetCapturedStdout();
    // From here on the scene is disposed of, so the test looks at the run handler, which must now
    // belong to the main menu.
    EXPECT_FALSE(disposableIsLive(&scene.disposable));
    EXPECT_EQ(scoreScreenCurrent(), nullptr);
    ASSERT_EQ(runHandler.run, trainMenuRun);
    auto* menu = static_cast<TrainMenu*>(runHandler.context);
    ASSERT_NE(menu->page, nullptr);
    EXPECT_STREQ(menu->page->disposable.name, "mainMenu");
}

TEST_F(Score, ASaveMadeWhileItShowsReopensIt) {
    end(1, KVR_ACHIEVEMENT_VIC_EXPORT_CEMENT);
    run();
    ASSERT_NE(scoreScreenCurrent(), nullptr);
    // The bytes are taken while the screen shows, so they carry the ending, its cause and the
    // showing flag together.
    const std::vector<uint8_t> save = smallgame::savedBytes();
    loadpath::replaceWith(save);
    // Checked before another frame runs: the loading itself must reopen the screen, not the end of
    // a later frame.
    ASSERT_NE(scoreScreenCurrent(), nullptr);
    EXPECT_EQ(scene.ss.scoreScreenShowing, 1);
    EXPECT_STREQ(text("ssCause"), "Cementmonger");
    const uint64_t ticks = scene.cycle.ticks;
    run();
    EXPECT_EQ(scene.cycle.ticks, ticks);
    // One screen: the end of the frame does not open another.
    size_t screens = 0;
    for (size_t i = 0; i < cardStackCount(scene.gui); i++)
        screens += cardStackGet(scene.gui, i) == &scoreScreenCurrent()->page.component;
    // The loop counts the pages that are the current screen. The search by name then makes sure
    // that no other page of that name comes before it.
    EXPECT_EQ(screens, 1u);
    EXPECT_EQ(named("ScoreScreen"), &scoreScreenCurrent()->page.component);
}

TEST_F(Score, ASaveWhoseEndNamesNoCauseIsRefused) {
    // The save's state bytes: after the tag, the version and the cycle counters.
    constexpr size_t STATE = 8 + sizeof(KVRCycleCounters);
    // The offsets hold because the state is saved in its memory layout, so a field's place in the
    // struct is its place in the bytes. The ASSERT on the good save is a first check of that.
    constexpr size_t OVER = STATE + offsetof(KVRSceneState, gameOver),
                     CAUSE = STATE + offsetof(KVRSceneState, victoryOrScenario),
                     SHOWING = STATE + offsetof(KVRSceneState, scoreScreenShowing);
    const std::vector<uint8_t> good = smallgame::savedBytes();
    ASSERT_EQ(good[OVER], 0);
    // The cases pin the valid causes: 1 to 12 for a victory and 1 to 9 for a scenario. A loss
    // ignores the cause, so 200 loads. A bad cause is refused even when the screen was not
    // showing, and a showing screen without an ending is refused too.
    const struct {
        uint8_t over, cause, showing;
        bool loads;
    } cases[] = {
        {1, 0, 1, false}, {1, 13, 1, false}, {1, 12, 1, true},   {2, 10, 1, false},
        {2, 0, 0, false}, {2, 9, 1, true},   {0, 0, 1, false}, {3, 200, 1, true},
    };
    for (const auto& k : cases) {
        std::vector<uint8_t> bad = good;
        bad[OVER] = k.over;
        bad[CAUSE] = k.cause;
        bad[SHOWING] = k.showing;
        const loadpath::Outcome o = loadpath::loadOver(bad, 2, &good);
        EXPECT_EQ(o.fault, "");
        EXPECT_EQ(o.loaded, k.loads) << (int)k.over << " " << (int)k.cause << " " << o.refusal;
        // A refusal must come with a code that has no bits outside 0xF00.
        if (!k.loads) {
            EXPECT_EQ(o.code & 0xF00, o.code) << o.refusal;
        }
        // A save that loads has replaced the running game, so the good one is put back before the
        // next case.
        if (o.loaded) loadpath::replaceWith(good);
    }
}

TEST_F(Score, AGameWonByACommandShowsItsScoreScreen) {
    scene.ss.gameMode = 1;
    scene.cycle.cycleNumber = 9;
    // 240 is below the 250 that wins, so the three frames after the contract is added must not end
    // the game. The card's 25 then takes it to 265.
    scene.ss.reputation = 240;
    scene.ss.gainedReputation = 260;
    scene.ss.gainedStigma = 3;
    scene.coreIndustry->stock.amount[1] = 42000;
    kvrExportDock()->exportTotals[1] = 900000;
    bitSetSet(&scene.achievements, KVR_ACHIEVEMENT_MINED_OUT, true);
    // Fame & Fortune at 10 %: 250 reputation wins.
    scene.contracts.victoryDifficulty = 10;
    kvrContractAddActive(kvrContractNew(&vicReputation, scene.cycle.cycleNumber, 0), false);
    for (int i = 0; i < 3; i++) run();
    ASSERT_EQ(scene.ss.gameOver, 0);
    // The player sells a card for 25 reputation: the next tick wins the game.
    const uint32_t card = kvrCardAdd(&reputationUp)->id;
    kvrNetAction(&ZEF_TYPE_NetSellCard, NetSellCard{card});
    // Read before the next frame: the action takes effect at once, while the victory waits for the
    // tick.
    EXPECT_EQ(scene.ss.reputation, 265u);
    run();
    EXPECT_EQ(scene.ss.gameOver, 1);
    EXPECT_EQ(scene.ss.victoryOrScenario, KVR_ACHIEVEMENT_VIC_REPUTATION);
    ASSERT_NE(scoreScreenCurrent(), nullptr);
    // More than the 180 frames the column needs, so the picture shows it fully open.
    for (int i = 0; i < 200; i++) run();
    EXPECT_STREQ(text("ssCause"), "Fame & Fortune");
    const windowtest::Shot shot = paintedFrame();
    windowtest::saveShot(shot, "score-screen-victory.png");
    // Badges keep their own size at the left of the body.
    auto* badge = reinterpret_cast<AchievementBadge*>(
        barGet(reinterpret_cast<Bar*>(named("ssBadgeRow")), 0));
    EXPECT_EQ(badge->component.w, 176);
    EXPECT_EQ(badge->component.x, 0);
    windowtest::saveShot(shot, "score-screen-victory.png");
    // The column stands in the middle, its header in the style's button face.
    // Scrolled to its end, the body shows the two tables.
    Component* body = &scoreScreenCurrent()->body->component;
    // Moves the body up by its full height for the second picture. The check after it asks only
    // that the body is still scrolled, not how far.
    body->y = -body->h;
    windowtest::saveShot(paintedFrame(), "score-screen-tables.png");
    EXPECT_LT(body->y, 0);
    const Component* header = named("ssHeader");
    ASSERT_NE(header, nullptr);
    const GuiPoint h = componentToGUI(const_cast<Component*>(header), GuiPoint{header->w / 4, 2});
    // Reads the first picture, taken before the scroll. The GUI point serves directly as a pixel
    // position, which needs a GUI scale of 1. The pixel must be light, with red and green close
    // together.
    const windowtest::Pixel px = shot.px[(size_t)h.y * shot.width + h.x];
    EXPECT_GT(px.r, 0x90);
    EXPECT_LT(abs((int)px.r - (int)px.g), 0x30);
}

}  // namespace
}  // namespace scenetest
