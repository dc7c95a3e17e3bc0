// The rail world's goods train fulfils an export contract: its unloading
// stop is a station by the Export Dock, a Goods export offer is accepted at
// the first cycle boundary, and over 10,000 ticks (also through a save at
// tick 5,000) the dock's Goods are booked against it. What the contracts
// and the world decide comes to a committed digest, the same in every build.
#include "ContractFixture.h"
#include "RailFixture.h"

using namespace contracttest;

namespace {

// The station by the Export Dock, on the town branch west of the town's.
constexpr int32_t EXPORT_STATION_X = 9, EXPORT_STATION_Y = worldfixture::TOWN_STATION_Y;

class ExportRun : public railtest::RailGame {
protected:
    void startRun() {
        const worldfixture::WorldTrains trains = startTrains();
        goods = trains.shunter;
        KVRTrainStation* dockStation =
            kvrTrainStationNewL(LOC, EXPORT_STATION_X, EXPORT_STATION_Y, 3, 0, kvrExportDock()->base.industry, nullptr);
        kvrNetAction(&ZEF_TYPE_NetRetarget, NetRetarget{goods->id, 1, dockStation->base.id, false});
        const KVRGameConf c = conf(worldfixture::SEED);
        contractsBegin(&scene.contracts, &c);
        ASSERT_EQ(scene.contracts.next.count, 3u);
        // The Goods export in place of the drawn offers, and chosen.
        while (scene.contracts.next.count) dispose(&nth(scene.contracts.next, 0)->base);
        contract = kvrContractNew(&exportGoods, 1, 0);
        contractToNext(contract);
        scene.contracts.nextSelection = 1;
    }
    Train* goods = nullptr;
    ContractInstance* contract = nullptr;
};

// The world's digest with what the contracts decided.
uint64_t runDigest() {
    worldfixture::Digest d;
    d.value(worldfixture::worldDigest(false));
    const Contracts& k = scene.contracts;
    d.value(k.rand.state);
    d.value(k.stats);
    d.value(k.nextSelection);
    d.value(scene.ss.reputation);
    d.value(scene.ss.stigma);
    for (const AList* list : {&k.next, &k.active})
        for (size_t i = 0; i < list->count; i++) {
            const ContractInstance* c = nth(*list, i);
            d.text(c->kind->declaration->name);
            d.value(c->id);
            d.value(c->startCycle);
            d.value(c->endCycle);
            d.value(c->status);
            d.value(c->timesSatisfied);
        }
    return d.h;
}

constexpr uint64_t EXPORT_RUN_DIGEST = 0x8897ba7c5d0009dcull;

TEST_F(ExportRun, TheGoodsTrainFulfilsAnExportContract) {
    startRun();
    const uint32_t id = contract->id;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 5000; i++) sceneTick();
    ASSERT_EQ(scene.cycle.cycleNumber, 1u);
    ASSERT_EQ(scene.contracts.active.count, 1u);
    EXPECT_EQ(nth(scene.contracts.active, 0), contract);
    const std::vector<uint8_t> halfway = railtest::saveToMemory();
    for (int i = 0; i < 5000; i++) sceneTick();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Incorrect reservation"), std::string::npos) << err;
    EXPECT_GT(goods->delivered, 0u);
    EXPECT_EQ(contract->status, CONTRACT_STATUS_COMPLETED);
    EXPECT_GE(contract->timesSatisfied, 1u);
    const uint32_t goodsOrd = __builtin_ctz(RES_GOODS);
    EXPECT_EQ(scene.contracts.stats.exports[goodsOrd].accepted, 1u);
    EXPECT_EQ(scene.contracts.stats.exports[goodsOrd].completions, 1u);
    EXPECT_EQ(scene.contracts.stats.exports[goodsOrd].units, contract->timesSatisfied);
    EXPECT_GE(kvrExportDock()->exportTotals[goodsOrd], 20000u * contract->timesSatisfied);
    EXPECT_GE(scene.ss.reputation, contract->timesSatisfied);
    EXPECT_EQ(scene.contracts.next.count, 3u);  // offered at the first boundary
    const uint64_t d = runDigest();
    EXPECT_EQ(d, EXPORT_RUN_DIGEST) << std::hex << "0x" << d;
    // Through the save: the same contracts, the same digest.
    InputStream in = memoryInputStream(halfway.size(), halfway.data());
    sceneReplaceL(&in);
    EXPECT_EQ(kvrContractByID(id)->kind, &exportGoods);
    for (int i = 0; i < 5000; i++) sceneTick();
    EXPECT_EQ(runDigest(), d);
    frame();
}

}  // namespace
