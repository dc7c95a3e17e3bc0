// The contracts object: its generator, the kind registry, the offers drawn
// each cycle, what the cycle boundary does with offers and running
// contracts, rerolls, the reminders and stigma.
#include <algorithm>
#include <set>

#include "ContractFixture.h"

using namespace contracttest;

namespace {

// The generator against the first draws of the same 48-bit generator as
// published elsewhere (seed 0 and seed 42: the familiar nextInt sequences).
TEST(Rand48, MatchesFixedVectors) {
    struct Case {
        uint64_t seed;
        std::vector<int32_t> draws;
    } cases[] = {
        {0, {-1155484576, -723955400, 1033096058, -1690734402, -1557280266}},
        {42, {-1170105035, 234785527, -1360544799, 205897768, 1325939940}},
    };
    for (const Case& c : cases) {
        KVRRand48 r;
        kvrRand48Seed(&r, c.seed);
        // Seeding XORs the seed with the multiplier and keeps the low 48 bits. Seed 0 therefore
        // leaves the multiplier itself, 0x5DEECE66D, and seed 42 (0x2A) gives 0x5DEECE647.
        EXPECT_EQ(r.state, (c.seed ^ 0x5DEECE66Dull) & 0xFFFFFFFFFFFFull);
        EXPECT_EQ(r.multiplier, 0x5DEECE66Du);
        EXPECT_EQ(r.addend, 11u);
        // Each call advances the state, so the draws are compared in order from a fresh seed and a
        // wrong step spoils all that follow it. The cast to signed lets the top bit show as the
        // negative numbers in the table.
        for (size_t i = 0; i < c.draws.size(); i++) EXPECT_EQ((int32_t)kvrRand48Next(&r), c.draws[i]) << c.seed << " " << i;
    }
}

TEST(ContractRegistry, HoldsTheKindsByCategoryAndLevel) {
    const ContractRegistry* r = kvrContractRegistry();
    ASSERT_NE(r, nullptr);
    // 53 is the sum of the categories checked below: 16 exports over seven levels, 16 imports, 9
    // special and 12 victory kinds. A newly registered kind must change this total as well as its
    // own category's count.
    EXPECT_EQ(r->count, 53u);
    const ContractCategoryKinds& normal = r->categories[CONTRACT_CATEGORY_NORMAL];
    ASSERT_EQ(normal.levelCount, 7u);
    const std::vector<std::vector<std::string>> levels = {
        {"exportOre", "exportMinerals", "exportProduce"},
        {"exportLogs", "exportOil"},
        {"exportMetal", "exportLumber"},
        {"exportFood", "exportFuel"},
        {"exportGlass", "exportCement"},
        {"exportExplosives", "exportGoods", "exportWaste"},
        {"exportSemiconductors", "exportPlastics"},
    };
    for (size_t l = 0; l < levels.size(); l++) {
        // Asserted, not expected, because the inner loop indexes the registry by the expected size
        // and would read past a shorter level.
        ASSERT_EQ(normal.counts[l], levels[l].size()) << l;
        for (size_t i = 0; i < levels[l].size(); i++)
            EXPECT_STREQ(normal.levels[l][i]->declaration->name, levels[l][i].c_str());
    }
    const struct {
        uint32_t category;
        uint64_t levels, kinds;
    } sizes[] = {{CONTRACT_CATEGORY_IMPORT, 1, 16}, {CONTRACT_CATEGORY_SPECIAL, 1, 9}, {CONTRACT_CATEGORY_VICTORY, 1, 12}};
    for (const auto& s : sizes) {
        const ContractCategoryKinds& c = r->categories[s.category];
        ASSERT_EQ(c.levelCount, s.levels) << s.category;
        EXPECT_EQ(c.counts[0], s.kinds) << s.category;
    }
    const ContractCategoryKinds& vic = r->categories[CONTRACT_CATEGORY_VICTORY];
    EXPECT_EQ(vic.levels[0][0], &vicPower);
    EXPECT_EQ(vic.levels[0][11], &vicPlastics);
    EXPECT_STREQ(zefStr_ContractCategory(CONTRACT_CATEGORY_VICTORY), "CONTRACT_CATEGORY_VICTORY");
    // 4 names no category here. The name function has to answer such a value with a text that can
    // be printed.
    EXPECT_STREQ(zefStr_ContractCategory(4), "Invalid ContractCategory");
}

class Offers : public ContractGame {};

// Cycle 0 draws levels 0 and 1 only; a level beyond is reached only when the
// drawn level's kinds are all taken and the walk goes on to the next level.
TEST_F(Offers, ANewGameOffersThreeDifferentKindsOfTheFirstTwoLevels) {
    std::set<std::string> seen;
    size_t walkedOn = 0;
    for (uint64_t seed = 1; seed <= 40; seed++) {
        // Only the seed differs between the 40 games, so the offers vary with it and a failure can
        // be repeated from the seed in its message.
        const KVRGameConf c = conf(seed);
        startSmallGame(&c);
        ASSERT_EQ(k().next.count, 3u) << seed;
        std::set<const Contract*> kinds;
        for (size_t i = 0; i < 3; i++) {
            const ContractInstance* o = nth(k().next, i);
            EXPECT_EQ(o->kind->category, CONTRACT_CATEGORY_NORMAL);
            if (o->kind->level > 1) {
                // Both kinds of level 1 are among the earlier offers.
                EXPECT_EQ(o->kind->level, 2u) << o->kind->title;
                size_t levelOne = 0;
                // Counts the level 1 kinds among the offers drawn before this one. As both must
                // already be taken, a level 2 offer can only be the third: i is 2 and the two
                // earlier offers are the logs and the oil.
                for (size_t j = 0; j < i; j++) levelOne += nth(k().next, j)->kind->level == 1;
                EXPECT_EQ(levelOne, 2u) << o->kind->title;
                walkedOn++;
            }
            // Offers are drawn one cycle ahead: made in cycle 0, they start at 1, and the
            // two-cycle term of these exports ends them at 3.
            EXPECT_EQ(o->startCycle, 1u);
            EXPECT_EQ(o->endCycle, 3u);
            EXPECT_NE(o->id, 0u);
            EXPECT_EQ(kvrContractByID(o->id), o);
            kinds.insert(o->kind);
            seen.insert(o->kind->declaration->name);
        }
        // A set of kind pointers drops duplicates, so a size of 3 proves that no kind was offered
        // twice in the same game.
        EXPECT_EQ(kinds.size(), 3u) << seed;
        dispose(&scene.disposable);
    }
    // Every kind of the two levels turns up over the seeds, and mostly they alone.
    for (const char* name : {"exportOre", "exportMinerals", "exportProduce", "exportLogs", "exportOil"})
        EXPECT_EQ(seen.count(name), 1u) << name;
    // At most one offer in a game can have walked on, so a count below 40 means that at least one
    // seed stayed within the first two levels.
    EXPECT_LT(walkedOn, 40u);
}

TEST_F(Offers, TheSameSeedDrawsTheSameOffersAndLaterCyclesReachEveryLevel) {
    const KVRGameConf c = conf(77);
    startSmallGame(&c);
    const std::vector<std::string> first = namesOf(k().next);
    dispose(&scene.disposable);
    startSmallGame(&c);
    // Names are compared because the second game makes new instances, whose pointers say nothing
    // about whether the draws were equal.
    EXPECT_EQ(namesOf(k().next), first);
    // From cycle 5 on all seven levels can be drawn.
    uint32_t highest = 0;
    for (int i = 0; i < 60; i++) {
        // The cycle is set by hand so that no boundary runs. Only the offers are cleared between
        // rounds; the generator is not seeded again, which lets the 60 draws differ.
        scene.cycle.cycleNumber = 5;
        clearOffers();
        contractsDrawNext(&k(), 0, nullptr);
        for (size_t j = 0; j < k().next.count; j++) highest = std::max(highest, nth(k().next, j)->kind->level);
    }
    // Levels count from zero, so 6 is the last of the seven. The equality also fails if a draw
    // goes beyond it.
    EXPECT_EQ(highest, 6u);
}

TEST_F(Offers, EveryKindRefusedGivesRecessThatConcludesWithoutEffect) {
    startSmallGame();
    clearOffers();
    const ContractCategoryKinds& normal = kvrContractRegistry()->categories[CONTRACT_CATEGORY_NORMAL];
    std::vector<const Contract*> all;
    for (uint64_t l = 0; l < normal.levelCount; l++)
        for (uint64_t i = 0; i < normal.counts[l]; i++) all.push_back(normal.levels[l][i]);
    scene.cycle.cycleNumber = 6;
    // The list passed here holds the kinds the draw must not offer. With all 16 export kinds in it
    // nothing is left to draw, yet three offers are still made, all of the same filler kind.
    contractsDrawNext(&k(), all.size(), all.data());
    ASSERT_EQ(k().next.count, 3u);
    for (size_t i = 0; i < 3; i++) {
        const ContractInstance* o = nth(k().next, i);
        EXPECT_EQ(o->kind, &dummyContract);
        EXPECT_STREQ(o->kind->title, "Recess");
        EXPECT_EQ(o->startCycle, 7u);
        EXPECT_EQ(o->endCycle, 8u);
        // The filler is born completed. That is why its end is logged as concluded further down
        // and adds no stigma, though nothing was ever delivered for it.
        EXPECT_EQ(o->status, CONTRACT_STATUS_COMPLETED);
        EXPECT_STREQ(o->describe(const_cast<ContractInstance*>(o)), "This contract does nothing.");
    }
    // Accepted, it ends one cycle later as concluded, with no stigma.
    k().mandatory = false;
    // Selection is a bit mask over the offers, so 1 takes only the first. Mandatory is switched
    // off beforehand, leaving this bit as the sole reason for an activation.
    k().nextSelection = 1;
    toCycle(7);
    ASSERT_EQ(k().active.count, 1u);
    const size_t from = scene.eventLog.entries.count;
    const uint32_t stigma = scene.ss.stigma;
    toCycle(8);
    EXPECT_EQ(logged("Contract concluded: Recess", from), 1u);
    EXPECT_EQ(k().active.count, 0u);
    EXPECT_EQ(scene.ss.stigma, stigma);
}

TEST_F(Offers, NoOffersWhenExportsAreDisabledOrTheLimitedTermEnds) {
    startSmallGame();
    clearOffers();
    k().exportsEnabled = false;
    contractsDrawNext(&k(), 0, nullptr);
    EXPECT_EQ(k().next.count, 0u);
    k().exportsEnabled = true;
    // An offer made now would start in the next cycle, which is the one where the term ends.
    // Exports are enabled again first, so the empty list can only come from the term.
    scene.limitedTermEndCycle = (uint16_t)(scene.cycle.cycleNumber + 1);
    contractsDrawNext(&k(), 0, nullptr);
    EXPECT_EQ(k().next.count, 0u);
    // Zero stands for no limited term. Drawing three offers again shows that the two refusals
    // above left nothing behind that blocks later draws.
    scene.limitedTermEndCycle = 0;
    contractsDrawNext(&k(), 0, nullptr);
    EXPECT_EQ(k().next.count, 3u);
}

class Boundary : public ContractGame {};

// Which offers become active at the boundary: the selection, else with
// mandatory contracts the only offer or the second of several, else none.
TEST_F(Boundary, MandatoryContractsTakeTheMiddleOffer) {
    const struct {
        const char* name;
        bool mandatory;
        size_t offers;
        uint32_t selection;
        std::vector<size_t> activated;
    } cases[] = {
        {"mandatory, three offers", true, 3, 0, {1}},
        {"mandatory, one offer", true, 1, 0, {0}},
        {"not mandatory", false, 3, 0, {}},
        {"selected first and last", true, 3, 5, {0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startSmallGame();
        toCycle(1);
        clearOffers();
        k().mandatory = c.mandatory;
        const Contract* kinds[3] = {&exportOre, &exportMinerals, &exportProduce};
        std::vector<ContractInstance*> made;
        for (size_t i = 0; i < c.offers; i++) made.push_back(offerOf(kinds[i]));
        // The mask 5 is binary 101 and so picks offers 0 and 2. A mask of 0 means no choice was
        // made and leaves the decision to the mandatory rule.
        k().nextSelection = c.selection;
        toCycle(2);
        // The instances themselves are compared, not their kinds: an accepted offer moves into the
        // active list as the same object. For the last case the expected order is offer 2, then
        // offer 0.
        std::vector<ContractInstance*> want;
        for (size_t i : c.activated) want.push_back(made[i]);
        // Activated from the last offer to the first.
        std::reverse(want.begin(), want.end());
        std::vector<ContractInstance*> got;
        for (size_t i = 0; i < k().active.count; i++) got.push_back(nth(k().active, i));
        EXPECT_EQ(got, want);
        EXPECT_EQ(k().nextSelection, 0u);
        EXPECT_EQ(k().next.count, 3u);  // the new offers
        dispose(&scene.disposable);
    }
}

TEST_F(Boundary, AnAcceptedOfferOfARunningKindExtendsTheRunningContract) {
    startSmallGame();
    toCycle(1);
    clearOffers();
    ContractInstance* running = activeOf(&exportOre, 1);
    ASSERT_EQ(running->endCycle, 3u);
    ContractInstance* again = offerOf(&exportOre);  // can-offer would refuse it; a card may not
    // The ID is saved now because the offer is gone after the boundary and must not be read then.
    const uint32_t againID = again->id;
    ASSERT_EQ(again->endCycle, 4u);
    k().nextSelection = 1;
    toCycle(2);
    ASSERT_EQ(k().active.count, 1u);
    EXPECT_EQ(nth(k().active, 0), running);
    // The running contract takes over the offer's end: it was due at 3, the offer started at 2
    // with an end at 4, so it now runs to 4. No second contract of the kind is added.
    EXPECT_EQ(running->endCycle, 4u);
    const uint64_t key = againID;
    EXPECT_FALSE(lhMapContains(&scene.contractIDs.objects, &key));  // the offer went
}

TEST_F(Boundary, RerollsCostFiveThenTenAndNeverOfferAReplacedKind) {
    startSmallGame();
    toCycle(6);
    EXPECT_EQ(k().rerollCost, 5u);
    // The cost is read before each reroll, which then doubles it: 5, 10, 20. The boundary to cycle
    // 7 sets it back to 5.
    for (uint32_t cost : {5u, 10u, 20u}) {
        EXPECT_EQ(k().rerollCost, cost);
        const std::vector<const Contract*> before = kindsOf(k().next);
        // Marks the first two offers. The bits are indices into the list being replaced, so if
        // they outlived the reroll they would accept offers the player never chose.
        k().nextSelection = 3;
        contractsReroll(&k());
        EXPECT_EQ(k().nextSelection, 0u);
        ASSERT_EQ(k().next.count, 3u);
        for (const Contract* kind : kindsOf(k().next))
            EXPECT_EQ(std::find(before.begin(), before.end(), kind), before.end()) << kind->title;
    }
    toCycle(7);
    EXPECT_EQ(k().rerollCost, 5u);
}

TEST_F(Boundary, RemindersAtTheirTicksAndNotInCycleZero) {
    startSmallGame();
    k().mandatory = true;
    for (uint32_t cycle : {0u, 3u}) {
        SCOPED_TRACE(cycle);
        clearOffers();
        while (k().active.count) dispose(&nth(k().active, 0)->base);
        scene.cycle.cycleNumber = cycle;
        scene.cycle.cycleLength = 36000;
        // Two ending at the next boundary and unsatisfied, one not.
        activeOf(&exportOre, cycle - 1);
        // In cycle 3 the first two start at 2 and end at 4, the next boundary, while the oil
        // starts at 3 and ends at 5. Only two may be counted as expiring.
        activeOf(&exportLogs, cycle - 1);
        activeOf(&exportOil, cycle);
        offerOf(&exportMetal);
        k().nextSelection = 0;
        const size_t from = scene.eventLog.entries.count;
        // With a cycle of 36000 ticks the reminders fall at 80 percent (28800) and 90 percent
        // (32400). The ticks on either side show that they fire on the exact tick and so appear
        // once.
        for (uint32_t t : {28799u, 28800u, 28801u, 32399u, 32400u, 32401u}) {
            scene.cycle.cycleTicks = t;
            contractsReminder(&k());
        }
        const size_t want = cycle == 0 ? 0 : 1;
        EXPECT_EQ(logged("2 contracts will expire soon", from), want);
        EXPECT_EQ(logged("It is time to select your next contract(s)", from), want);
        // Two entries in all, one of each text, so the neighbouring ticks logged nothing else.
        EXPECT_EQ(logSince(from).size(), 2 * want);
    }
    // One expiring, and a selection made: the singular text and no second reminder.
    dispose(&nth(k().active, 0)->base);
    // The loop ended in cycle 3. With the ore disposed above, the logs are the only contract
    // ending at 4, and the set bit silences the reminder to select.
    k().nextSelection = 1;
    const size_t from = scene.eventLog.entries.count;
    for (uint32_t t : {28800u, 32400u}) {
        scene.cycle.cycleTicks = t;
        contractsReminder(&k());
    }
    EXPECT_EQ(logSince(from), std::vector<std::string>{"A contract will expire soon"});
}

TEST_F(Boundary, ConclusionsByStatusAndRepeats) {
    startSmallGame();
    toCycle(1);
    clearOffers();
    k().mandatory = false;
    ContractInstance* thrice = activeOf(&exportOre, 1);
    // Status and count are set by hand, so no deliveries have to be played. Three satisfactions
    // give the text with the number, a single one the plain concluded text.
    thrice->status = CONTRACT_STATUS_COMPLETED;
    thrice->timesSatisfied = 3;
    ContractInstance* once = activeOf(&exportLogs, 1);
    once->status = CONTRACT_STATUS_COMPLETED;
    once->timesSatisfied = 1;
    ContractInstance* plain = activeOf(&portImportOre, 2);  // no stigma, ends at 3
    ContractInstance* later = activeOf(&exportOil, 2);      // ends at 4
    (void)plain;
    toCycle(2);
    // Taken after the boundary to 2, so only what the boundary to 3 logs is counted.
    const size_t from = scene.eventLog.entries.count;
    toCycle(3);
    EXPECT_EQ(logged("Contract was satisfied 3 times: Ore Export", from), 1u);
    EXPECT_EQ(logged("Contract concluded: Log Export", from), 1u);
    EXPECT_EQ(logged("Contract expired: Ore Import", from), 1u);
    ASSERT_EQ(k().active.count, 1u);
    EXPECT_EQ(nth(k().active, 0), later);
}

TEST_F(Boundary, AFailedContractsStigmaIsShiftedAndTheMaximumEndsTheGame) {
    const struct {
        uint8_t exponent;
        uint8_t maximum;
        uint32_t before;
        uint32_t added;
        uint8_t gameOver;
    } cases[] = {{0, 0, 0, 2, 0}, {1, 0, 0, 4, 0}, {1, 8, 3, 4, 0}, {1, 8, 4, 4, 3}, {0, 8, 6, 2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (int)c.exponent << " " << (int)c.maximum << " " << c.before);
        startSmallGame();
        toCycle(1);
        clearOffers();
        k().mandatory = false;
        scene.stigmaExponent = c.exponent;
        scene.ss.deathStigma = c.maximum;
        scene.ss.stigma = c.before;
        activeOf(&exportOre, 1);
        toCycle(2);
        const size_t from = scene.eventLog.entries.count;
        toCycle(3);
        EXPECT_EQ(scene.ss.stigma, c.before + c.added);
        // Holds only what was gained, without the stigma the game already had from the case's
        // starting value.
        EXPECT_EQ(scene.ss.gainedStigma, c.added);
        EXPECT_EQ(logged("Stigma increased by " + std::to_string(c.added) + " due to failed contract: Ore Export", from),
                  1u);
        EXPECT_EQ(scene.ss.gameOver, c.gameOver);
        dispose(&scene.disposable);
    }
}

TEST_F(Boundary, VictoryCandidatesAndTheirActivation) {
    // Early by command: 50 reputation; at the victory cycle: none.
    for (bool early : {true, false}) {
        SCOPED_TRACE(early);
        // The 9 here is the seed. The victory cycle checked below is also 9, but does not come
        // from it.
        const KVRGameConf c = conf(9, false, true);
        startSmallGame(&c);
        ASSERT_EQ(k().victoryCount, 12u);
        EXPECT_EQ(k().victoryCycle, 9u);
        EXPECT_LT(k().chosenVictory, 12u);
        // Kept before the activation, because the candidate array is null afterwards and the
        // chosen contract could no longer be reached through it.
        ContractInstance* chosen = k().victory[k().chosenVictory];
        const uint32_t rep = scene.ss.reputation;
        const size_t from = scene.eventLog.entries.count;
        if (early) {
            toCycle(3);
            contractsActivateVic();
            EXPECT_EQ(scene.ss.reputation, rep + 50);
            EXPECT_EQ(logged(std::string("Gained 50 reputation from activating victory condition: ") +
                                 chosen->kind->title, from), 1u);
            EXPECT_EQ(k().victoryActivatedCycle, 3u);
        } else {
            // Cycle 8 is the last before the victory cycle and brings the warning. The boundary to
            // 9 then activates the choice the game started with, without any command and without
            // the reward.
            toCycle(8);
            EXPECT_EQ(logged("You must choose your victory condition before next cycle.", from), 1u);
            toCycle(9);
            EXPECT_EQ(scene.ss.reputation, rep);
            EXPECT_EQ(logged(std::string("Victory condition is now active: ") + chosen->kind->title, from), 1u);
            EXPECT_EQ(k().victoryActivatedCycle, 9u);
        }
        EXPECT_EQ(k().victory, nullptr);
        EXPECT_EQ(k().victoryCount, 0u);
        EXPECT_NE(std::find(kindsOf(k().active).begin(), kindsOf(k().active).end(), chosen->kind),
                  kindsOf(k().active).end());
        dispose(&scene.disposable);
    }
}

TEST_F(Boundary, SandboxRemovesTheCommitmentsAndTheCandidates) {
    const KVRGameConf c = conf(9, true, true);
    startSmallGame(&c);
    // The configuration sets none of the three commitments, so they are added by hand. The export
    // goes in last, and a final count of 1 shows that just the commitments were removed.
    activeOf(&houseBuildingContract, 0);
    activeOf(&petroleumLimitContract, 0);
    activeOf(&timeLimitContract, 0);
    ContractInstance* stays = activeOf(&exportOre, 0);
    kvrContractsSandboxify();
    ASSERT_EQ(k().active.count, 1u);
    EXPECT_EQ(nth(k().active, 0), stays);
    EXPECT_FALSE(k().mandatory);
    EXPECT_EQ(k().victory, nullptr);
}

}  // namespace
