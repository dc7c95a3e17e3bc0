// Export contracts: whole target masses booked out of the Export Dock's
// stock, the reputation and statistics they give, the Waste capacity of the
// dock, what can be offered, and how they end.
#include "ContractFixture.h"

using namespace contracttest;

namespace {

// Base for the export tests: a small game standing in cycle 1 with no offers open and the
// mandatory flag off. The offers are cleared after the move to cycle 1 because crossing a boundary
// draws new ones, and a drawn Ore offer would upset the tests that ask what can still be offered.
class Exports : public ContractGame {
protected:
    void SetUp() override {
        ContractGame::SetUp();
        startSmallGame();
        toCycle(1);
        clearOffers();
        k().mandatory = false;
    }
};

// Holds the kinds to a table of their fixed values, then makes an instance of each. Masses are in
// thousandths of the shown unit, so a target of 300000 goes with the suffix "/300" and 3000 with
// "/3".
TEST_F(Exports, TheKindsTable) {
    const struct {
        const Contract* kind;
        const char* title;
        uint32_t resource, level, target;
        const char* suffix;
    } kinds[] = {
        {&exportOre, "Ore Export", RES_ORE, 0, 300000, "/300"},
        {&exportMetal, "Metal Export", RES_METAL, 2, 50000, "/50"},
        {&exportMinerals, "Mineral Export", RES_MINERALS, 0, 300000, "/300"},
        {&exportGlass, "Glass Export", RES_GLASS, 4, 20000, "/20"},
        {&exportLogs, "Log Export", RES_LOGS, 1, 90000, "/90"},
        {&exportLumber, "Lumber Export", RES_LUMBER, 2, 60000, "/60"},
        {&exportProduce, "Produce Export", RES_PRODUCE, 0, 55000, "/55"},
        {&exportFood, "Food Export", RES_FOOD, 3, 40000, "/40"},
        {&exportOil, "Crude Oil Export", RES_OIL, 1, 150000, "/150"},
        {&exportFuel, "Fuel Export", RES_FUEL, 3, 60000, "/60"},
        {&exportSemiconductors, "Semiconductor Export", RES_SEMICONDUCTORS, 6, 3000, "/3"},
        {&exportCement, "Cement Export", RES_CEMENT, 4, 30000, "/30"},
        {&exportExplosives, "Explosives Export", RES_EXPLOSIVES, 5, 10000, "/10"},
        {&exportGoods, "Goods Export", RES_GOODS, 5, 20000, "/20"},
        {&exportWaste, "Waste Export", RES_WASTE, 5, 90000, "/90"},
        {&exportPlastics, "Plastics Export", RES_PLASTICS, 6, 10000, "/10"},
    };
    for (const auto& e : kinds) {
        SCOPED_TRACE(e.title);
        EXPECT_STREQ(e.kind->title, e.title);
        EXPECT_EQ(e.kind->level, e.level);
        EXPECT_EQ(e.kind->category, CONTRACT_CATEGORY_NORMAL);
        // The cast is unchecked, so a kind may join this table only if its parameter is a
        // ResourceContractParams.
        const auto* p = static_cast<const ResourceContractParams*>(e.kind->parameter);
        EXPECT_EQ(p->resource, e.resource);
        EXPECT_EQ(p->target, e.target);
        EXPECT_EQ(p->duration, 2u);
        EXPECT_STREQ(p->suffix, e.suffix);
        // Starting at 4 instead of 0 shows that the end is derived from the start: 4 plus the
        // duration of 2 gives 6.
        ContractInstance* c = kvrContractNew(e.kind, 4, 0);
        EXPECT_EQ(c->reputation, 1);
        EXPECT_EQ(c->stigma, 2);
        EXPECT_EQ(c->startCycle, 4u);
        EXPECT_EQ(c->endCycle, 6u);
        EXPECT_EQ(c->flags, 5u);
        EXPECT_EQ(c->status, 0u);
        dispose(&c->base);
    }
    ContractInstance* ore = kvrContractNew(&exportOre, 1, 0);
    // The text keeps four digits whatever the mass: 300000 reads 300.0, while 3000 below reads
    // 3.000. Cycle 3 is the start 1 plus the duration 2.
    EXPECT_STREQ(ore->describe(ore), "Deliver at least 300.0 Ore to the Export Dock before Cycle 3");
    dispose(&ore->base);
    ContractInstance* semi = kvrContractNew(&exportSemiconductors, 1, 0);
    EXPECT_STREQ(semi->describe(semi), "Deliver at least 3.000 Semiconductors to the Export Dock before Cycle 3");
    dispose(&semi->base);
}

// One tick of the booking step with the dock holding stock.
TEST_F(Exports, WholeTargetMassesAreBookedAndPaid) {
    // Whole targets are taken and the rest stays in the dock: 750000 holds two times 300000, so 2
    // are booked and 150000 is left, while 299999 books nothing. With exponent 1 the single
    // booking pays 2 reputation instead of 1.
    const struct {
        const char* name;
        int32_t stock;
        uint8_t exponent;
        uint32_t booked, reputation;
        int32_t left;
    } cases[] = {
        {"exactly one target", 300000, 0, 1, 1, 0},
        {"one thousandth short", 299999, 0, 0, 0, 299999},
        {"two and a half", 750000, 0, 2, 2, 150000},
        {"doubled reputation", 300000, 1, 1, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scene.reputationExponent = c.exponent;
        ContractInstance* ore = activeOf(&exportOre, 1);
        // The cases share one scene whose counters run on, so they are compared as differences.
        // The copy is taken after the activation, which has already raised the accepted count.
        const ContractStats before = k().stats;
        const uint32_t rep = scene.ss.reputation, gained = scene.ss.gainedReputation;
        const uint64_t exported = kvrExportDock()->exportTotals[0];
        dockStock(RES_ORE) = c.stock;
        // Called directly, without a tick around it, so nothing else can move the stock between
        // filling and checking.
        resourceContractStep(ore);
        EXPECT_EQ(dockStock(RES_ORE), c.left);
        EXPECT_EQ(ore->timesSatisfied, c.booked);
        // The instance is the leading part of a ResourceContractInstance, which makes this cast
        // valid for resource kinds alone. The credited mass is what was booked, 600000 for the
        // 750000 case, not what was in stock.
        EXPECT_EQ(reinterpret_cast<ResourceContractInstance*>(ore)->credited, c.booked * 300000);
        EXPECT_EQ(kvrExportDock()->exportTotals[0], exported + c.booked * 300000ull);
        EXPECT_EQ(scene.ss.reputation, rep + c.reputation);
        EXPECT_EQ(scene.ss.gainedReputation, gained + c.reputation);
        EXPECT_EQ(ore->status, c.booked ? CONTRACT_STATUS_COMPLETED : CONTRACT_STATUS_IN_PROGRESS);
        EXPECT_EQ(k().stats.exports[0].units, before.exports[0].units + c.booked);
        // Units count booked targets but completions count contracts that became satisfied: two
        // targets in one step give 2 units and 1 completion.
        EXPECT_EQ(k().stats.exports[0].completions, before.exports[0].completions + (c.booked ? 1 : 0));
        EXPECT_EQ(k().stats.exports[0].accepted, before.exports[0].accepted);  // counted on activation
        dispose(&ore->base);
    }
}

TEST_F(Exports, TheFirstSatisfactionLogsAndLaterOnesPayAndCount) {
    const uint32_t accepted = k().stats.exports[0].accepted;
    ContractInstance* ore = activeOf(&exportOre, 1);
    EXPECT_EQ(k().stats.exports[0].accepted, accepted + 1);
    // Marks the end of the log, so that the search below sees just the entries written from here
    // on.
    const size_t from = scene.eventLog.entries.count;
    for (int i = 0; i < 3; i++) {
        // Refilled before each tick because the step takes the whole target out of the dock; a
        // single filling would satisfy the contract once.
        dockStock(RES_ORE) = 300000;
        sceneTick();  // the step runs from the tick list at 5.0
    }
    EXPECT_EQ(logged("Completed contract: Ore Export", from), 1u);
    EXPECT_EQ(ore->timesSatisfied, 3u);
    EXPECT_EQ(k().stats.exports[0].completions, 1u);
    EXPECT_EQ(k().stats.exports[0].units, 3u);
    EXPECT_EQ(k().stats.completedExports & RES_ORE, (uint32_t)RES_ORE);
    // It ends satisfied three times.
    toCycle(2);
    const size_t end = scene.eventLog.entries.count;
    // Active from cycle 1 for 2 cycles, the contract ends on the boundary into 3. It leaves the
    // active list there, so its pointer is not used afterwards.
    toCycle(3);
    EXPECT_EQ(logged("Contract was satisfied 3 times: Ore Export", end), 1u);
    EXPECT_EQ(k().active.count, 0u);
    // Gone from the tick list: the dock's stock stays.
    dockStock(RES_ORE) = 300000;
    sceneTick();
    EXPECT_EQ(dockStock(RES_ORE), 300000);
}

TEST_F(Exports, ARestoredContractIsNotCountedAgain) {
    ContractInstance* c = kvrContractNew(&exportGoods, 1, 0);
    // The true marks the contract as restored, which keeps the accepted count at 0 where an
    // ordinary activation adds 1.
    kvrContractAddActive(c, true);
    // A resource is a single bit; counting its trailing zeros gives its index in the statistics, 0
    // for Ore.
    EXPECT_EQ(k().stats.exports[__builtin_ctz(RES_GOODS)].accepted, 0u);
}

// Satisfies the normal kinds one after another, level by level. The set of completed exports lives
// in the statistics, so it keeps growing although each contract is disposed of before the next.
TEST_F(Exports, TheSixteenthFirstSatisfactionEarnsGeneralist) {
    const ContractCategoryKinds& normal = kvrContractRegistry()->categories[CONTRACT_CATEGORY_NORMAL];
    size_t done = 0;
    for (uint64_t l = 0; l < normal.levelCount; l++)
        for (uint64_t i = 0; i < normal.counts[l]; i++) {
            const Contract* kind = normal.levels[l][i];
            ContractInstance* c = activeOf(kind, 1);
            const auto* p = static_cast<const ResourceContractParams*>(kind->parameter);
            dockStock(p->resource) = (int32_t)p->target;
            resourceContractStep(c);
            done++;
            // Checks both directions: the achievement is absent after the first fifteen and
            // present at the sixteenth. A seventeenth kind in this category would fail here, as
            // the bit stays set while the count moves past 16.
            EXPECT_EQ(bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_ALL_EXPORTS), done == 16) << kind->title;
            dispose(&c->base);
        }
    EXPECT_EQ(k().stats.completedExports, 0xFFFFu);
}

TEST_F(Exports, FiveHundredRepeatsEarnOverdelivery) {
    ContractInstance* c = activeOf(&exportSemiconductors, 1);
    // One step books all 499 targets, leaving the count one short of the threshold; the next
    // single target reaches 500.
    dockStock(RES_SEMICONDUCTORS) = 3000 * 499;
    resourceContractStep(c);
    EXPECT_FALSE(bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_EXPORT_REPEAT));
    dockStock(RES_SEMICONDUCTORS) = 3000;
    resourceContractStep(c);
    EXPECT_EQ(c->timesSatisfied, 500u);
    EXPECT_TRUE(bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_EXPORT_REPEAT));
}

TEST_F(Exports, TheDockTakesWasteOnlyWhileAWasteContractIsActive) {
    KVRIndustry* dock = kvrExportDock()->base.industry;
    const uint32_t W = __builtin_ctz(RES_WASTE);
    // The capacities below are absolute, so the dock must start without any room for Waste.
    ASSERT_EQ(dock->capacity.amount[W], 0);
    ASSERT_EQ(dock->accept & RES_WASTE, 0u);
    ContractInstance* a = activeOf(&exportWaste, 1);
    // Each active Waste contract adds 180000, twice its target of 90000, and takes the same amount
    // away when it is disposed of.
    EXPECT_EQ(dock->capacity.amount[W], 180000);
    EXPECT_EQ(dock->accept & RES_WASTE, (uint32_t)RES_WASTE);
    ContractInstance* b = activeOf(&exportWaste, 1);
    EXPECT_EQ(dock->capacity.amount[W], 360000);
    dispose(&a->base);
    EXPECT_EQ(dock->capacity.amount[W], 180000);
    // The accept bit is shared by the Waste contracts, so ending the first must not clear it while
    // the second still runs.
    EXPECT_EQ(dock->accept & RES_WASTE, (uint32_t)RES_WASTE);
    dispose(&b->base);
    EXPECT_EQ(dock->capacity.amount[W], 0);
    EXPECT_EQ(dock->accept & RES_WASTE, 0u);
    // An offer changes nothing until it is active.
    offerOf(&exportWaste);
    EXPECT_EQ(dock->capacity.amount[W], 0);
}

TEST_F(Exports, NoSecondOfferOfAResourceThatIsOfferedOrRunsOn) {
    EXPECT_TRUE(resourceContractCanOffer(&exportOre));
    ContractInstance* offered = offerOf(&exportOre);
    EXPECT_FALSE(resourceContractCanOffer(&exportOre));
    EXPECT_TRUE(resourceContractCanOffer(&exportMinerals));
    // The offer has to go first, or it would be the reason for the refusal checked next instead of
    // the active contract.
    dispose(&offered->base);
    // Active from cycle 1 it ends at 3: it blocks in cycle 1, not in cycle 2.
    activeOf(&exportOre, 1);
    EXPECT_FALSE(resourceContractCanOffer(&exportOre));
    // Written directly instead of crossing the boundary, which could draw an Ore offer and block
    // the kind again. A contract offered in cycle 2 starts in 3, just as the running one ends.
    scene.cycle.cycleNumber = 2;
    EXPECT_TRUE(resourceContractCanOffer(&exportOre));
}

TEST_F(Exports, AnUnsatisfiedContractFailsWithStigmaAndExpiringCounts) {
    ContractInstance* c = activeOf(&exportFood, 1);
    EXPECT_FALSE(c->expiring(c));
    toCycle(2);
    // Cycle 2 is the last one before the end at 3, so an unsatisfied contract now counts as
    // expiring; a completed one does not.
    EXPECT_TRUE(c->expiring(c));
    c->status = CONTRACT_STATUS_COMPLETED;
    EXPECT_FALSE(c->expiring(c));
    // Put back so that the boundary into 3 finds the contract unsatisfied and applies its stigma
    // of 2.
    c->status = CONTRACT_STATUS_IN_PROGRESS;
    const size_t from = scene.eventLog.entries.count;
    toCycle(3);
    EXPECT_EQ(logged("Stigma increased by 2 due to failed contract: Food Export", from), 1u);
    EXPECT_EQ(scene.ss.stigma, 2u);
}

}  // namespace
