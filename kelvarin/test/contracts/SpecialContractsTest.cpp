// The four commitments of the game setup: Housing Target's yearly rise and
// its penalties, Net Zero Pledge's warnings and penalties (also after a
// jump, a tiny limit and a save), Limited Term ending the game with its
// achievement, and Accountability's panel and text; all made by the new-game
// set-up's own step from a setup record.
#include "Achievements.h"
#include "ContractFixture.h"
#include "LoadPath.h"
#include "contracts/Contract.h"
#include "structures/House.h"
#include "structures/TownHall.h"

using namespace contracttest;

namespace {

// Valid only for an instance of houseBuildingContract: the cast relies on the shared part coming
// first and checks nothing.
HousingContract* housingOf(ContractInstance* c) { return reinterpret_cast<HousingContract*>(c); }
// The same unchecked view for petroleumLimitContract, whose limit, step and warning lie behind the
// shared part.
PetroleumLimitContract* pledgeOf(ContractInstance* c) { return reinterpret_cast<PetroleumLimitContract*>(c); }

// Finds the first active contract of a kind, or null if there is none, which is also how a test
// sees that a contract has ended. The pointer belongs to the scene, so it must be looked up again
// after a load replaces the scene.
ContractInstance* activeKind(const Contract* kind) {
    for (size_t i = 0; i < scene.contracts.active.count; i++)
        if (nth(scene.contracts.active, i)->kind == kind) return nth(scene.contracts.active, i);
    return nullptr;
}

// Writes the town's counter directly, so a test can place the count just below or on a target
// without building houses. It needs a scene with a town hall.
void setHouses(uint32_t n) { kvrTownCounterSet(scene.townHall->industry, KVR_HOUSE_COUNT, n); }

// Relies on the label being the last element of the component's bar, so the bar must not be empty.
// The text is to be read before the component is disposed of.
const char* panelText(ContractComponent* cc) {
    Label* l = reinterpret_cast<Label*>(barGet(&cc->bar, barCount(&cc->bar) - 1));
    return propReadPtr<const char>(&l->text, l);
}

// Starts a game with a chosen set of commitments. The order matters: the record is filled first,
// the small game is started from it, the stigma maximum is then written to that scene, and the
// commitments are added last to its active list.
class Commitments : public ContractGame {
protected:
    // The small game with the setup's commitments made as a new game makes them.
    void startWith(void (*choose)(KVRGameConf&)) {
        KVRGameConf c = conf(0x5EED);
        // All four are switched off before the test chooses, so the active list holds just what
        // the test asked for.
        c.housingTarget = c.netZeroPledge = c.limitedTerm = c.gameOverOnMaxStigma = 0;
        choose(c);
        startSmallGame(&c);
        // The maximum as the new-game set-up sets it.
        scene.ss.deathStigma = c.gameOverOnMaxStigma == 1 ? c.maxStigma : 0;
        sceneInitCommitments(&c);
    }
};

// Follows one target through its first boundaries. The notice comes on entering cycle 2, the
// boundary into 3 judges 4 houses against 5 and adds a stigma, and the boundary into 4 accepts 7
// against 7. The target rises by 2 whether it was met or missed: 5, 7, 9.
TEST_F(Commitments, HousingTargetFromCycleThreeRisesEveryBoundary) {
    startWith([](KVRGameConf& c) {
        c.housingTarget = 1;
        c.housingFromCycle = 3;
        c.housingFirstTarget = 5;
        c.housingIncrement = 2;
    });
    ContractInstance* h = activeKind(&houseBuildingContract);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->startCycle, 3u);
    EXPECT_EQ(h->status, CONTRACT_STATUS_PERMANENT);
    EXPECT_STREQ(h->describe(h), "Grow the Town to at least 5 houses before Cycle 3, then increasing by 2 every cycle.");
    const uint32_t stigma = scene.ss.stigma;
    size_t from = scene.eventLog.entries.count;
    // With no houses at all, crossing into 1 and 2 must still cost nothing, because the first
    // target is not judged before the boundary into 3.
    setHouses(0);
    toCycle(1);
    EXPECT_EQ(logged("Housing Target is now active", from), 0u);
    from = scene.eventLog.entries.count;
    toCycle(2);
    EXPECT_EQ(logged("Housing Target is now active", from), 1u);
    EXPECT_EQ(scene.ss.stigma, stigma);
    EXPECT_EQ(housingOf(h)->target, 5u);
    EXPECT_TRUE(h->danger(h));
    EXPECT_STREQ(h->describe(h), "Grow the Town to at least 5 houses this cycle. The target will increase by 2 every cycle.");
    // One short of the target of 5, the closest count that still misses it.
    setHouses(4);
    from = scene.eventLog.entries.count;
    toCycle(3);
    EXPECT_EQ(scene.ss.stigma, stigma + 1);
    EXPECT_EQ(logged("Stigma increased by 1 due to missing your Housing Target", from), 1u);
    EXPECT_EQ(housingOf(h)->target, 7u);
    // Exactly on the target counts as met, so the danger is gone.
    setHouses(7);
    EXPECT_FALSE(h->danger(h));
    ContractComponent* cc = contractComponentNewL(LOC, h, true, CONTRACT_LAYOUT_FULL);
    EXPECT_STREQ(panelText(cc), "7/7");
    dispose(&cc->bar.component.disposable);
    // The colour follows the house count and not the status, which stays permanent for this
    // contract.
    EXPECT_EQ(h->color(h), contractStatusColor(CONTRACT_STATUS_COMPLETED, false));
    from = scene.eventLog.entries.count;
    toCycle(4);
    EXPECT_EQ(scene.ss.stigma, stigma + 1);
    EXPECT_EQ(housingOf(h)->target, 9u);
    // One house is "house".
    housingOf(h)->target = 1;
    EXPECT_STREQ(h->describe(h), "Grow the Town to at least 1 house this cycle. The target will increase by 2 every cycle.");
}

TEST_F(Commitments, NetZeroPledgeWarnsOnceBeforeEachPenalty) {
    startWith([](KVRGameConf& c) {
        c.netZeroPledge = 1;
        c.netZeroLimit = 5000000;
    });
    // A maximum of 0 is what startWith sets without Accountability, so the penalties add up
    // without a stigma limit to end the game.
    scene.ss.deathStigma = 0;
    ContractInstance* p = activeKind(&petroleumLimitContract);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->describe(p), "Extract and import no more than a sum total of 5000 petroleum.");
    // The rows build on each other and must stay in order. The warning stands 500000 below the
    // limit and fires on being reached, at 4500000; the limit itself may be used up, so 5000000 is
    // free and 5000001 costs a stigma. Whichever is passed moves up by the step of 5000000.
    const struct {
        uint64_t produced;
        size_t warnings, penalties;
        uint64_t warning, limit;
    } steps[] = {
        {4499999, 0, 0, 4500000, 5000000},
        {4500000, 1, 0, 9500000, 5000000},
        {5000000, 0, 0, 9500000, 5000000},
        {5000001, 0, 1, 9500000, 10000000},
    };
    const uint32_t stigma = scene.ss.stigma;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.produced);
        // This is the running total and not an amount to add; the pledge is checked against it
        // during the tick.
        scene.ss.petroleumProduced = s.produced;
        const size_t from = scene.eventLog.entries.count;
        sceneTick();
        EXPECT_EQ(logged("You are about to break your Net Zero Pledge", from), s.warnings);
        EXPECT_EQ(logged("Stigma increased by 1 due to breaking your Net Zero Pledge", from), s.penalties);
        EXPECT_EQ(pledgeOf(p)->warning, s.warning);
        EXPECT_EQ(pledgeOf(p)->limit, s.limit);
    }
    EXPECT_EQ(scene.ss.stigma, stigma + 1);
    ContractComponent* cc = contractComponentNewL(LOC, p, true, CONTRACT_LAYOUT_FULL);
    // The panel drops the thousandths: 5000001 produced shows as 5000, against the limit already
    // raised to 10000.
    EXPECT_STREQ(panelText(cc), "5000/10000");
    dispose(&cc->bar.component.disposable);
}

TEST_F(Commitments, NetZeroPledgeJumpAndASmallLimit) {
    startWith([](KVRGameConf& c) {
        c.netZeroPledge = 1;
        c.netZeroLimit = 5000000;
    });
    scene.ss.deathStigma = 0;
    ContractInstance* p = activeKind(&petroleumLimitContract);
    scene.ss.petroleumProduced = 4000000;
    sceneTick();
    const uint32_t stigma = scene.ss.stigma;
    size_t from = scene.eventLog.entries.count;
    // From 4000000 the jump passes the warnings at 4.5, 9.5 and 14.5 million and the limits at 5,
    // 10 and 15 million, so one tick has to deliver three of each.
    scene.ss.petroleumProduced = 16000000;
    sceneTick();
    EXPECT_EQ(logged("You are about to break your Net Zero Pledge", from), 3u);
    EXPECT_EQ(logged("Stigma increased by 1 due to breaking your Net Zero Pledge", from), 3u);
    EXPECT_EQ(scene.ss.stigma, stigma + 3);
    // For a pledge this counter holds the penalties, not a success.
    EXPECT_EQ(p->timesSatisfied, 3u);
    // A limit below the gap: the warning stands at 0, not near 2^32, so
    // every penalty is still announced.
    EXPECT_EQ(petroleumWarningOf(300000), 0u);
    EXPECT_EQ(petroleumWarningOf(500000), 0u);
    // The gap is 500000, so this is the smallest limit whose warning lies above 0.
    EXPECT_EQ(petroleumWarningOf(500001), 1u);
    // The second argument, a start cycle for other kinds, carries the limit for this one, and the
    // step is taken from it as well.
    ContractInstance* small = kvrContractNew(&petroleumLimitContract, 300000, 0);
    EXPECT_EQ(pledgeOf(small)->limit, 300000u);
    EXPECT_EQ(pledgeOf(small)->step, 300000u);
    EXPECT_EQ(pledgeOf(small)->warning, 0u);
    dispose(&small->base);
}

// The setup's limit of 8000 units survives a save: the loaded pledge steps
// by 8 M from 8 M, past what was produced, without penalties or warnings.
TEST_F(Commitments, ASavedGameKeepsTheSetupLimit) {
    startWith([](KVRGameConf& c) {
        c.netZeroPledge = 1;
        c.netZeroLimit = 8000000;
    });
    scene.ss.deathStigma = 0;
    ContractInstance* p = activeKind(&petroleumLimitContract);
    EXPECT_EQ(pledgeOf(p)->warning, 7500000u);
    scene.ss.petroleumProduced = 20000000;
    sceneTick();
    // 20 million lies past the limits 8 and 16 million, so the next is 24 million. The warnings at
    // 7.5 and 15.5 million have gone by too, leaving 23.5 million.
    EXPECT_EQ(pledgeOf(p)->limit, 24000000u);
    EXPECT_EQ(pledgeOf(p)->warning, 23500000u);
    const uint32_t stigma = scene.ss.stigma;
    const std::vector<uint8_t> saved = smallgame::savedBytes();
    InputStream in = memoryInputStream(saved.size(), saved.data());
    // Replaces the whole scene, so the old pledge pointer is dead from here and the loaded one is
    // looked up below. The stigma was noted before the load, which therefore may not add any
    // either.
    sceneReplaceL(&in);
    const size_t from = scene.eventLog.entries.count;
    ContractInstance* loaded = activeKind(&petroleumLimitContract);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(pledgeOf(loaded)->step, 8000000u);
    EXPECT_EQ(pledgeOf(loaded)->limit, 24000000u);
    EXPECT_EQ(pledgeOf(loaded)->warning, 23500000u);
    sceneTick();
    EXPECT_EQ(scene.ss.stigma, stigma);
    EXPECT_EQ(logged("You are about to break your Net Zero Pledge", from), 0u);
    // A save of the default pledge (start word 0) still loads as 5 M.
    ContractInstance* old = kvrContractNew(&petroleumLimitContract, 0, 0);
    EXPECT_EQ(pledgeOf(old)->limit, 5000000u);
    EXPECT_EQ(pledgeOf(old)->warning, 4500000u);
    dispose(&old->base);
}

// What was produced comes from the save as it stands: the loaded pledge and
// each check step past it at once, however far it is, and a count beyond
// any game is refused.
TEST_F(Commitments, APledgeStepsPastAnyProducedAmountAtOnce) {
    // A limit of 1 makes the step 1, the smallest possible, so the number of steps is about the
    // produced amount. Taking them one by one would never finish for the large values below.
    startWith([](KVRGameConf& c) {
        c.netZeroPledge = 1;
        c.netZeroLimit = 1;
    });
    scene.ss.deathStigma = 0;
    // With a step of 1 the limit lands on the produced amount itself, which is still allowed, and
    // the warning one above it, because a warning fires on being reached. The greatest total that
    // loads is 2 to the power of 56; one more is refused.
    const struct {
        uint64_t produced;
        bool loads;
        uint64_t limit, warning;
    } cases[] = {
        {1ull << 50, true, 1ull << 50, (1ull << 50) + 1},
        {1ull << 56, true, 1ull << 56, (1ull << 56) + 1},
        {(1ull << 56) + 1, false, 0, 0},
        {1ull << 63, false, 0, 0},
        {UINT64_MAX, false, 0, 0},
    };
    // The untouched game, loaded again after each case so that no case starts from the limits of
    // the one before.
    const std::vector<uint8_t> running = smallgame::savedBytes();
    for (const auto& t : cases) {
        SCOPED_TRACE(t.produced);
        scene.ss.petroleumProduced = t.produced;
        const std::vector<uint8_t> saved = smallgame::savedBytes();
        // Reset once the bytes are taken, so a large total seen after the load can have come from
        // the save alone.
        scene.ss.petroleumProduced = 0;
        const loadpath::Outcome o = loadpath::loadOver(saved, 0);
        // A refused save must be turned down in order: the refusal is reported separately and is
        // not a fault.
        EXPECT_EQ(o.fault, "");
        EXPECT_EQ(o.loaded, t.loads) << o.refusal;
        if (o.loaded) {
            loadpath::replaceWith(saved);
            ContractInstance* p = activeKind(&petroleumLimitContract);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(pledgeOf(p)->limit, t.limit);
            EXPECT_EQ(pledgeOf(p)->warning, t.warning);
            const uint32_t stigma = scene.ss.stigma;
            // The load has already moved the pledge past the total, so the first tick finds
            // nothing left to punish.
            sceneTick();
            EXPECT_EQ(scene.ss.stigma, stigma);
        } else {
            EXPECT_NE(o.refusal.find("Bad petroleum produced"), std::string::npos) << o.refusal;
        }
        loadpath::replaceWith(running);
    }
    // A jump of a million steps in the running game: a few entries, each
    // penalty counted.
    ContractInstance* p = activeKind(&petroleumLimitContract);
    const uint32_t stigma = scene.ss.stigma, satisfied = p->timesSatisfied;
    const size_t from = scene.eventLog.entries.count;
    scene.ss.petroleumProduced = 1000000;
    sceneTick();
    EXPECT_EQ(pledgeOf(p)->limit, 1000000u);
    EXPECT_EQ(pledgeOf(p)->warning, 1000001u);
    // The limits 1 to 999999 lie below the total of 1000000, which makes 999999 penalties; the
    // limit of 1000000 is met but not passed.
    EXPECT_EQ(p->timesSatisfied, satisfied + 999999u);
    EXPECT_EQ(scene.ss.stigma, stigma + 999999u);
    // Only the first steps get entries of their own. One penalty entry fewer than
    // NET_ZERO_NAMED_STEPS is written singly, and the next one sums up the remainder, so the
    // amounts in the log still add up to 999999.
    EXPECT_EQ(logged("You are about to break your Net Zero Pledge", from), (size_t)NET_ZERO_NAMED_STEPS);
    EXPECT_EQ(logged("Stigma increased by 1 due to breaking your Net Zero Pledge", from),
              (size_t)NET_ZERO_NAMED_STEPS - 1);
    EXPECT_EQ(logged("Stigma increased by " + std::to_string(999999 - (NET_ZERO_NAMED_STEPS - 1)) +
                         " due to breaking your Net Zero Pledge",
                     from),
              1u);
}

TEST_F(Commitments, LimitedTermEndsTheGameWithItsAchievement) {
    startWith([](KVRGameConf& c) {
        c.limitedTerm = 1;
        c.endCycle = 10;
    });
    ContractInstance* t = activeKind(&timeLimitContract);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->endCycle, 10u);
    EXPECT_EQ(t->flags, (uint32_t)(CONTRACT_FLAG_DEADLY | CONTRACT_FLAG_SHOW_END));
    EXPECT_EQ(scene.limitedTermEndCycle, 10u);
    EXPECT_STREQ(t->describe(t), "The game ends at the start of cycle 10. Achieve a victory condition before this.");
    // Cycle 8 still gets its three offers, as a contract chosen there would start in 9. Those
    // offered in 9 would start in 10, when the game is already over.
    toCycle(8);
    EXPECT_EQ(k().next.count, 3u);
    toCycle(9);
    EXPECT_EQ(k().next.count, 0u);  // no offers for a cycle that is not played
    EXPECT_EQ(scene.ss.gameOver, 0);
    toCycle(10);
    // The code 4 tells this ending from the 3 that reaching the maximum stigma gives.
    EXPECT_EQ(scene.ss.gameOver, 4);
    EXPECT_TRUE(bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_TIME_LIMIT));
    EXPECT_EQ(activeKind(&timeLimitContract), nullptr);
}

TEST_F(Commitments, AccountabilityShowsTheStigmaAgainstTheMaximum) {
    startWith([](KVRGameConf& c) {
        c.gameOverOnMaxStigma = 1;
        c.maxStigma = 7;
    });
    EXPECT_EQ(scene.ss.deathStigma, 7);
    ContractInstance* a = activeKind(&deathStigmaContract);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->flags, (uint32_t)CONTRACT_FLAG_DEADLY);
    EXPECT_STREQ(a->describe(a), "Stay below 7 stigma");
    // A plain write changes the number without applying the rule that ends the game.
    scene.ss.stigma = 3;
    ContractComponent* cc = contractComponentNewL(LOC, a, true, CONTRACT_LAYOUT_FULL);
    EXPECT_STREQ(panelText(cc), "3 / 7");
    dispose(&cc->bar.component.disposable);
    // The game ends at the maximum through the shared rule.
    kvrContractsAddStigma(4);
    EXPECT_EQ(scene.ss.gameOver, 3);
}

// Each commitment is made only when chosen, in the setup's order.
TEST_F(Commitments, OnlyTheChosenOnesAreMade) {
    startWith([](KVRGameConf& c) {
        c.limitedTerm = c.housingTarget = c.netZeroPledge = 1;
        c.gameOverOnMaxStigma = 1;
    });
    // The order of this list is that of the setup step and not of the assignments above.
    EXPECT_EQ(namesOf(k().active), (std::vector<std::string>{"timeLimitContract", "houseBuildingContract",
                                                             "petroleumLimitContract", "deathStigmaContract"}));
    // The first game is taken down completely before the second starts, so none of its four
    // commitments can turn up in the new active list.
    dispose(&scene.disposable);
    startWith([](KVRGameConf& c) { c.netZeroPledge = 1; });
    EXPECT_EQ(namesOf(k().active), (std::vector<std::string>{"petroleumLimitContract"}));
}

}  // namespace
