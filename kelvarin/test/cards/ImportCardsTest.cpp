// Import cards and import contracts: the air drop into the Train Core, the
// delivery at the Import Dock two cycles on, stacked deliveries, renewal,
// what the contract's end takes back, the petroleum count, the renew
// command and the achievement of the 75th completed delivery.
#include <string>
#include <vector>

#include "Achievements.h"
#include "EventCardsFixture.h"
#include "SceneSave.h"
#include "cards/ReputationCards.h"
#include "cards/ResourceCards.h"
#include "contracts/SpecialContracts.h"
#include "ds/BitSet.h"
#include "structures/Industry.h"

namespace {

using eventcards::EventCardGame;

// Follows import goods from the card to the Train Core or the Import Dock and checks stock,
// capacity, provide bits, statistics and contract state along the way. Amounts are in thousandths
// of the units shown in texts, so 2700000 reads as 2700. The tests play the trains themselves:
// they lower the dock's stock, and the next sceneTick() lets the contract work out from the gap
// how much was fetched. A tick is therefore needed between changing the stock and reading taken,
// the status or the totals. Cycle boundaries start, renew and end contracts, while the goods
// arrive on the tick after one.
constexpr uint32_t ORE = 0, OIL = 8;

class ImportCards : public EventCardGame {
protected:
    // The cast is valid just for an index that holds an import contract, as other kinds share the
    // same list.
    ImportContract* contractAt(size_t i) {
        return static_cast<ImportContract*>(scene.contracts.active.slots[i].v);
    }
    // An Ore contract bought with a card at the current cycle.
    ImportContract* orderOre() {
        // A new contract goes to the end of the active list, so the last entry is the one this
        // card bought.
        const uint32_t id = kvrCardAdd(&importOre)->id;
        kvrNetAction(&ZEF_TYPE_NetImport, NetImport{id, true});
        EXPECT_FALSE(exists(id));
        return contractAt(scene.contracts.active.count - 1);
    }
    // Returns a reference so that tests can fetch goods by writing to it. The dock is looked up
    // through the scene on each call, which keeps this valid after a reload.
    int32_t& stock(uint32_t o) { return dock()->stock.amount[o]; }
    uint64_t total(uint32_t o) { return importDockTotals()[o]; }
};

// Walks from ordinal to card to parameters and back, so a card entered under the wrong ordinal or
// paired with another resource's contract shows up.
TEST_F(ImportCards, TheTablesKnowEveryResource) {
    for (uint32_t o = 0; o < 16; o++) {
        ASSERT_NE(importCardByOrdinal[o], nullptr) << o;
        ASSERT_NE(importContractByOrdinal[o], nullptr) << o;
        EXPECT_EQ(importOrdinal(importParamsOfCard(importCardByOrdinal[o])), o);
        EXPECT_EQ(importParamsOfCard(importCardByOrdinal[o])->contract, importContractByOrdinal[o]);
    }
    EXPECT_EQ(IMPORT_LOGS.dockAmount, 770000u);
    EXPECT_EQ(importParamsOfCard(&addCardSlot), nullptr);
}

TEST_F(ImportCards, AnAirDropFillsTheCoreUpToItsRoomAndCountsPetroleumInFull) {
    KVRIndustry* core = scene.coreIndustry;
    // Leaves room for 1000000 - 800000 = 200000, less than the whole drop. The dock total counts
    // the 200000 that fitted, while the petroleum count takes the full 450000.
    core->capacity.amount[OIL] = 1000000;
    core->stock.amount[OIL] = 800000;
    EXPECT_STREQ(importAirDropText(&IMPORT_OIL), "200.0 delivered into the Train Core immediately");
    CardInstance* c = kvrCardAdd(&importOil);
    const size_t log = logCount();
    kvrNetAction(&ZEF_TYPE_NetImport, NetImport{c->id, false});
    EXPECT_EQ(core->stock.amount[OIL], 1000000);
    EXPECT_EQ(total(OIL), 200000u);
    EXPECT_EQ(scene.ss.petroleumProduced, 450000u);
    EXPECT_EQ(scene.contracts.stats.imports[OIL].units, 1u);
    EXPECT_EQ(logCount(), log);
    EXPECT_STREQ(importAirDropText(&IMPORT_OIL), "Cannot deliver resources immediately; Train Core storage is full");
}

TEST_F(ImportCards, AContractDeliversTwoCyclesOnAndConcludesWhenFetched) {
    scene.cycle.cycleNumber = 3;
    ImportContract* c = orderOre();
    EXPECT_EQ(c->base.startCycle, 5u);
    EXPECT_EQ(c->base.endCycle, 6u);
    EXPECT_EQ(c->base.status, CONTRACT_STATUS_DELAYED);
    EXPECT_EQ(scene.contracts.stats.imports[ORE].accepted, 1u);
    // Goods already in the dock, which the delivery must neither replace nor count as its own.
    stock(ORE) = 1000;
    toCycle(4);
    sceneTick();
    EXPECT_EQ(stock(ORE), 1000);
    EXPECT_FALSE(dock()->provide & RES_ORE);
    toCycle(5);
    EXPECT_EQ(c->base.status, CONTRACT_STATUS_IN_PROGRESS);
    EXPECT_TRUE(dock()->provide & RES_ORE);
    EXPECT_EQ(dock()->capacity.amount[ORE], 2700000);
    // The boundary sets capacity and the provide bit; this tick brings the goods: 1000 + 2700000 =
    // 2701000.
    sceneTick();
    EXPECT_EQ(stock(ORE), 2701000);
    // Trains take 2000 units, then the rest and more.
    stock(ORE) -= 2000000;
    sceneTick();
    EXPECT_EQ(c->taken, 2000000);
    EXPECT_EQ(total(ORE), 2000000u);
    stock(ORE) = 0;
    sceneTick();
    EXPECT_EQ(c->base.status, CONTRACT_STATUS_COMPLETED);
    // Emptying the dock removes 701000 more, but the contract's share stops at its own 2700000.
    // The extra 1000 goes into the dock total alone.
    EXPECT_EQ(c->taken, 2700000);
    EXPECT_EQ(total(ORE), 2701000u);  // the last fetch counts all of it
    EXPECT_EQ(scene.contracts.stats.imports[ORE].completions, 1u);
    const size_t log = logCount();
    // Completion does not remove the contract. Its capacity and provide bit stay until this
    // boundary, when it is concluded.
    toCycle(6);
    const std::vector<std::string> lines = logSince(log);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Contract concluded: Ore Import"), lines.end());
    EXPECT_EQ(dock()->capacity.amount[ORE], 0);
    EXPECT_FALSE(dock()->provide & RES_ORE);
}

TEST_F(ImportCards, StackedDeliveriesCountOnlyBeyondTheirOwnLine) {
    scene.cycle.cycleNumber = 1;
    ImportContract* a = orderOre();
    ImportContract* b = orderOre();
    toCycle(3);
    sceneTick();
    EXPECT_EQ(stock(ORE), 5400000);
    EXPECT_EQ(dock()->capacity.amount[ORE], 5400000);
    // The second delivery lies on top of the first, so its line is 2700000. Stock falls from
    // 5400000 to exactly that line, which completes b and leaves a untouched.
    stock(ORE) -= 2700000;
    sceneTick();
    EXPECT_EQ(a->taken, 0);
    EXPECT_EQ(b->base.status, CONTRACT_STATUS_COMPLETED);
    // Ending one keeps the other's capacity and the provide bit.
    dispose(&b->base.base);
    EXPECT_EQ(dock()->capacity.amount[ORE], 2700000);
    EXPECT_TRUE(dock()->provide & RES_ORE);
    // Ending the other takes back its unfetched amount and the bit.
    dispose(&a->base.base);
    EXPECT_EQ(stock(ORE), 0);
    EXPECT_EQ(dock()->capacity.amount[ORE], 0);
    EXPECT_FALSE(dock()->provide & RES_ORE);
}

TEST_F(ImportCards, RenewalCostsTenReputationAndBringsAFreshAmount) {
    scene.cycle.cycleNumber = 1;
    ImportContract* c = orderOre();
    toCycle(3);
    sceneTick();
    stock(ORE) -= 1000000;
    sceneTick();
    kvrNetAction(&ZEF_TYPE_NetImportRenew, NetImportRenew{c->base.id, true});
    EXPECT_TRUE(c->renew);
    // Enough for one renewal at 10 but not for two: 15 - 10 = 5 at the first boundary, and at the
    // second the remaining 5 fall short, so the contract ends.
    scene.ss.reputation = 15;
    toCycle(4);
    EXPECT_EQ(scene.ss.reputation, 5u);
    EXPECT_EQ(c->base.endCycle, 5u);
    EXPECT_EQ(c->base.status, CONTRACT_STATUS_IN_PROGRESS);
    EXPECT_EQ(stock(ORE), 0);  // the remainder went back
    sceneTick();
    EXPECT_EQ(stock(ORE), 2700000);
    // Copied before the boundary, because the contract is gone after it and c must not be read any
    // more.
    const uint32_t id = c->base.id;
    const size_t log = logCount();
    toCycle(5);
    const std::vector<std::string> lines = logSince(log);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Insufficient reputation to renew: Ore Import"), lines.end());
    EXPECT_FALSE(registered(scene.contractIDs, id));
    EXPECT_EQ(stock(ORE), 0);
    EXPECT_FALSE(dock()->provide & RES_ORE);
}

TEST_F(ImportCards, RenewRefusesOtherContractsAndVanishedOnes) {
    // Made active directly, without a card, since the command just needs a contract of another
    // kind to refuse.
    ContractInstance* other = kvrContractNew(&reputationUpContract, 0, 0);
    kvrContractAddActive(other, false);
    EXPECT_NE(run(&ZEF_TYPE_NetImportRenew, NetImportRenew{other->id, true}).find(
                  "Cannot toggle renew for non-import contract Public Address"),
              std::string::npos);
    EXPECT_NE(run(&ZEF_TYPE_NetImportRenew, NetImportRenew{other->id + 50, true}).find("The contract no longer exists."),
              std::string::npos);
}

TEST_F(ImportCards, OilDeliveriesCountAsPetroleumAndThe75thCompletionEarns) {
    // Two resources at 37 give 74 completions across the table, so the oil delivery below is the
    // 75th.
    for (uint32_t o = 0; o < 16; o++) scene.contracts.stats.imports[o].completions = o < 2 ? 37 : 0;
    scene.cycle.cycleNumber = 1;
    CardInstance* card = kvrCardAdd(&importOil);
    kvrNetAction(&ZEF_TYPE_NetImport, NetImport{card->id, true});
    toCycle(3);
    sceneTick();
    // The goods have arrived but have not been fetched. Delivery alone does not count as a
    // completion.
    EXPECT_FALSE(bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_IMPORT_COMPLETIONS));
    const uint64_t before = scene.ss.petroleumProduced;
    stock(OIL) = 0;
    sceneTick();
    EXPECT_EQ(scene.ss.petroleumProduced - before, 1350000u);
    EXPECT_TRUE(bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_IMPORT_COMPLETIONS));
}

TEST_F(ImportCards, TheDockChoiceClosesTwoCyclesBeforeALimitedTerm) {
    // Delivery takes place two cycles on and must come before the term's end: 2 + 2 = 4 is below
    // 5, but 3 + 2 = 5 is not.
    scene.cycle.cycleNumber = 2;
    scene.limitedTermEndCycle = 5;
    EXPECT_TRUE(importDockOpen());
    EXPECT_STREQ(importDockText(&IMPORT_ORE), "2700 delivered to the Import Dock during cycle 4");
    scene.cycle.cycleNumber = 3;
    EXPECT_FALSE(importDockOpen());
    EXPECT_STREQ(importDockText(&IMPORT_ORE), "Cannot deliver resources during cycle 5 due to Limited Term");
    // The handler does not look at it.
    ImportContract* c = orderOre();
    EXPECT_EQ(c->base.startCycle, 5u);
}

TEST_F(ImportCards, RunningDeliveriesAndReputationContractsComeBackFromASave) {
    scene.cycle.cycleNumber = 1;
    ImportContract* c = orderOre();
    toCycle(3);
    sceneTick();
    stock(ORE) -= 1000000;
    sceneTick();
    c->renew = 1;
    CardInstance* m = kvrCardAdd(&reputationMultiplier);
    kvrNetAction(&ZEF_TYPE_NetReputationMultiplier, NetReputationMultiplier{m->id, 1});
    CardInstance* u = kvrCardAdd(&reputationUp);
    kvrNetAction(&ZEF_TYPE_NetReputationUp, NetReputationUp{u->id, 1});
    // Lets the countdown run partway, so that the reload has to bring back a value in progress and
    // not the starting one.
    for (int i = 0; i < 100; i++) sceneTick();
    const uint32_t countdown =
        reinterpret_cast<ReputationUpContract*>(scene.contracts.active.slots[scene.contracts.active.count - 1].v)->countdown;
    EXPECT_GT(countdown, 0u);
    // Saved before the scene is disposed. Pointers into the old scene end with it, so the
    // contracts are found again by kind after loading.
    const std::vector<uint8_t> bytes = smallgame::savedBytes();
    dispose(&scene.disposable);
    sceneInit0("reloaded");
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    sceneLoad(&in);
    sceneStart();
    // The exponents come back from the contracts' activation alone.
    EXPECT_EQ(scene.reputationExponent, 1);
    EXPECT_EQ(scene.stigmaExponent, 1);
    const ImportContract* ore = nullptr;
    const ReputationUpContract* up = nullptr;
    for (size_t i = 0; i < scene.contracts.active.count; i++) {
        ContractInstance* a = static_cast<ContractInstance*>(scene.contracts.active.slots[i].v);
        if (a->kind == &portImportOre) ore = reinterpret_cast<const ImportContract*>(a);
        if (a->kind == &reputationUpContract) up = reinterpret_cast<const ReputationUpContract*>(a);
    }
    ASSERT_NE(ore, nullptr);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(ore->taken, 1000000);
    EXPECT_EQ(ore->baseStock, 0);
    EXPECT_TRUE(ore->renew);
    // What was left in the dock, 2700000 - 1000000. Starting the loaded contract must not deliver
    // its amount a second time.
    EXPECT_EQ(stock(ORE), 1700000);
    EXPECT_EQ(dock()->capacity.amount[ORE], 2700000);
    EXPECT_TRUE(dock()->provide & RES_ORE);
    EXPECT_EQ(up->countdown, countdown);
    // No tick runs between loading and this second save, as one would move the countdown and
    // change the bytes.
    EXPECT_EQ(smallgame::savedBytes(), bytes);
}

}  // namespace
