// Victory contracts: their goals by victory difficulty, what each measures,
// and the win through sceneVictoryContract once the goal holds.
#include "ContractFixture.h"

using namespace contracttest;

namespace {

TEST(VictoryGoals, ScaleWithTheDifficulty) {
    // Except for the town row, each goal is its value at 100 scaled by d / 100, so power gives 500
    // * 150 / 100 = 750 and 500 * 10 / 100 = 50. The town row follows the formula below: at 150 it
    // is 100 + 5 + round(170.5) = 276, at 50 it is 50 + 5 + 101 = 156.
    const struct {
        const Contract* kind;
        uint32_t at100, at150, at50, at10;
    } goals[] = {
        {&vicPower, 500, 750, 250, 50},
        {&vicTownReputation, 250, 276, 156, 15},
        {&vicReputation, 2500, 3750, 1250, 250},
        {&vicExportMass, 125000, 187500, 62500, 12500},
        {&vicMetal, 50000, 75000, 25000, 5000},
        {&vicLumber, 45000, 67500, 22500, 4500},
        {&vicGlass, 15000, 22500, 7500, 1500},
        {&vicFood, 30000, 45000, 15000, 3000},
        {&vicSemiconductors, 3000, 4500, 1500, 300},
        {&vicCement, 24000, 36000, 12000, 2400},
        {&vicExplosives, 5000, 7500, 2500, 500},
        {&vicPlastics, 5000, 7500, 2500, 500},
    };
    for (const auto& g : goals) {
        SCOPED_TRACE(g.kind->title);
        EXPECT_EQ(victoryGoal(g.kind, 100), g.at100);
        EXPECT_EQ(victoryGoal(g.kind, 150), g.at150);
        EXPECT_EQ(victoryGoal(g.kind, 50), g.at50);
        EXPECT_EQ(victoryGoal(g.kind, 10), g.at10);
        EXPECT_EQ(g.kind->category, CONTRACT_CATEGORY_VICTORY);
    }
    // Residential Region: min(d, 100) + 5 + max(0, round(145 log10(d / 10))).
    const uint32_t town[][2] = {{5, 10}, {9, 14}, {11, 22}, {20, 69}, {200, 294}, {1000, 395}};
    // Below 10 the logarithm is negative and the max drops it, so 5 gives 5 + 5 = 10. At 11 it
    // adds 6 to 16, and from 100 on only the logarithm still grows: 1000 gives 105 + 290 = 395.
    for (const auto& t : town) EXPECT_EQ(victoryTownReputationGoal(t[0]), t[1]) << t[0];
}

TEST(VictoryGoals, TheAchievementOfEachKind) {
    const std::pair<const Contract*, uint32_t> kinds[] = {
        {&vicPower, 1}, {&vicTownReputation, 2}, {&vicReputation, 3}, {&vicExportMass, 4},
        {&vicMetal, 5}, {&vicLumber, 6}, {&vicGlass, 7}, {&vicFood, 8},
        {&vicSemiconductors, 9}, {&vicCement, 10}, {&vicExplosives, 11}, {&vicPlastics, 12},
    };
    for (const auto& [kind, achievement] : kinds) EXPECT_EQ(victoryAchievement(kind), achievement) << kind->title;
    // A contract that is not a victory kind maps to 0, which none of the twelve uses.
    EXPECT_EQ(victoryAchievement(&exportOre), 0u);
}

// Starts a game at a given victory difficulty and activates one candidate in it. startVictory has
// to run before choose, which searches the candidates of the running game.
class Victory : public ContractGame {
protected:
    // The candidate of kind activated as the chosen one.
    ContractInstance* choose(const Contract* kind) {
        // The candidate is found by its kind, so the tests do not depend on the order of the list.
        for (uint32_t i = 0; i < k().victoryCount; i++)
            if (k().victory[i]->kind == kind) k().chosenVictory = i;
        ContractInstance* v = k().victory[k().chosenVictory];
        EXPECT_EQ(v->kind, kind);
        // Activation takes no argument, so chosenVictory must already be set here.
        contractsActivateVic();
        return v;
    }
    void startVictory(uint32_t difficulty) {
        const KVRGameConf c = conf(3, false, true, difficulty);
        startSmallGame(&c);
    }
};

TEST_F(Victory, TheCandidatesDescribeTheirGoals) {
    startVictory(150);
    // An assertion that stops the test, because the loop below indexes twelve candidates without
    // checking the count again.
    ASSERT_EQ(k().victoryCount, 12u);
    const struct {
        const Contract* kind;
        const char* text;
    } texts[] = {
        {&vicExportMass, "Reach a total exported mass of 187500 resources"},
        {&vicPower, "Reach a power production capacity of 750MW"},
        {&vicReputation, "Reach 3750 reputation"},
        {&vicTownReputation, "Get the Town's end-of-cycle reputation gain up to at least 276"},
        {&vicMetal, "Reach a total exported mass of 75000 Metal"},
    };
    for (const auto& t : texts)
        for (uint32_t i = 0; i < 12; i++)
            if (k().victory[i]->kind == t.kind) {
                EXPECT_STREQ(k().victory[i]->describe(k().victory[i]), t.text);
                EXPECT_EQ(k().victory[i]->status, CONTRACT_STATUS_VICTORY);
                EXPECT_EQ(k().victory[i]->endCycle, 0u);
            }
}

// Each kind reaches its goal exactly (the goal met counts) at difficulty 100.
TEST_F(Victory, AGoalMetEndsTheGameWithItsAchievement) {
    const struct {
        const Contract* kind;
        // Called with false it leaves the measure one unit short of the goal, with true it sets it
        // exactly. The lambdas capture nothing and act on the global scene.
        void (*reach)(bool exactly);
    } kinds[] = {
        {&vicReputation, [](bool e) { scene.ss.reputation = e ? 2500 : 2499; }},
        {&vicPower, [](bool e) { scene.power.lastCapacity = e ? 500000000ull : 499999999ull; }},
        {&vicExportMass, [](bool e) {
             // The totals count thousandths of the goal's unit, and the goal is met by their sum:
             // 100000000 + 25000000 = 125000 * 1000, with neither slot enough alone.
             kvrExportDock()->exportTotals[0] = 100000000ull;
             kvrExportDock()->exportTotals[3] = e ? 25000000ull : 24999999ull;
         }},
        {&vicGlass, [](bool e) { kvrExportDock()->exportTotals[3] = e ? 15000000ull : 14999999ull; }},
    };
    for (const auto& c : kinds) {
        SCOPED_TRACE(c.kind->title);
        startVictory(100);
        ContractInstance* v = choose(c.kind);
        // Copied now because the winning tick disposes the contract, after which v must not be
        // read.
        const uint32_t id = v->id;
        c.reach(false);
        sceneTick();
        EXPECT_EQ(scene.ss.gameOver, 0);
        c.reach(true);
        // Taken after the tick that fell short, so the count below covers only what the winning
        // tick logs.
        const size_t from = scene.eventLog.entries.count;
        sceneTick();
        EXPECT_EQ(scene.ss.gameOver, 1);
        EXPECT_EQ(scene.ss.victoryOrScenario, victoryAchievement(c.kind));
        const ZefEnumValue_KVRAchievement* a = zefAttr_KVRAchievement(victoryAchievement(c.kind));
        EXPECT_EQ(logged(std::string("Victory contract completed: ") + a->title, from), 1u);
        const uint64_t key = id;
        EXPECT_FALSE(lhMapContains(&scene.contractIDs.objects, &key));  // disposed
        EXPECT_EQ(k().active.count, 0u);
        // Ends this game before the next kind starts its own, since the win has left gameOver set.
        dispose(&scene.disposable);
    }
}

TEST_F(Victory, AGameAlreadyOverOnlyDisposesTheWonContract) {
    startVictory(100);
    choose(&vicReputation);
    // A value other than the 1 of a victory, so an overwrite by the met goal would show.
    sceneSetGameOver(3);
    scene.ss.reputation = 99999;
    const size_t from = scene.eventLog.entries.count;
    sceneTick();
    EXPECT_EQ(scene.ss.gameOver, 3);
    EXPECT_EQ(scene.ss.victoryOrScenario, 0);
    EXPECT_EQ(k().active.count, 0u);
    EXPECT_EQ(logSince(from).size(), 0u);
}

// The check also runs in the cycle list at 6.0, after the town's 2.0 and
// before the contracts' 7.0.
TEST_F(Victory, TheCheckRunsAtTheCycleBoundary) {
    startVictory(100);
    ContractInstance* v = choose(&vicReputation);
    bool found = false;
    for (uint32_t i = 0; i < scene.cycleList.entries.count; i++) {
        const InstanceEntry* e = pListAt<InstanceEntry>(&scene.cycleList.entries, i);
        // Entries are matched by object address, which picks out this contract's own check.
        if (e->object == &v->base) {
            EXPECT_EQ(e->time, 6.0);
            found = true;
        }
    }
    EXPECT_TRUE(found);
    scene.ss.reputation = 2500;
    // Walking the list directly, without sceneTick, shows that the cycle entry alone can end the
    // game.
    instanceListWalk(&scene.cycleList);
    EXPECT_EQ(scene.ss.gameOver, 1);
}

}  // namespace
