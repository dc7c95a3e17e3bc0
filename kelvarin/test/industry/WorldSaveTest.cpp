// The shared world over time and through the map file: its digest after
// 10,000 ticks, every factory and its industry's state saved, loaded and
// saved again to the same bytes, and the records the loader refuses.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "IndustryFixture.h"
#include "KVRIO.h"
#include "MapFile.h"
#include "SceneSave.h"
#include "structures/CementPlant.h"
#include "structures/ExplosivesFactory.h"
#include "structures/FoodFactory.h"
#include "structures/GoodsFactory.h"
#include "structures/PlasticsPlant.h"
#include "structures/Sawmill.h"
#include "structures/SemiconductorFactory.h"
#include "structures/SteelMill.h"

using namespace industrytest;
using worldfixture::buildFromCard;

namespace {

// The world's digest after 10,000 ticks from the fixed seed. Only a change
// that extends the digest or changes behaviour on purpose changes it (the
// tile words, signal hold timers and reservation grid joined it, then the
// town hall's generator state, house timer, ring radius and anger, then the
// Ore Mine on its deposit with the deposits, mines, farms and camps, then
// stations at the mine, the mill and the town with their lengths, flags and
// links, then the docks, their shaped land and export totals).
constexpr uint64_t DIGEST_10000 = 0xe54abb98ed320a76ull;

TEST_F(IndustryGame, TenThousandTicksReachTheCommittedDigest) {
    startWorld();
    for (int i = 0; i < 10000; i++) sceneTick();
    const uint64_t d = worldfixture::worldDigest();
    const KVRIndustry* mill = world.steelMill->industry;
    // The supply meets two thirds of the full demand; the Ore runs out.
    EXPECT_EQ(mill->stock.amount[0], 0);
    EXPECT_GT(mill->stock.amount[1], 0);
    EXPECT_EQ(d, DIGEST_10000) << std::hex << "0x" << d;
    // The same run again gives the same digest.
    dispose(&scene.disposable);
    startWorld();
    for (int i = 0; i < 10000; i++) sceneTick();
    EXPECT_EQ(worldfixture::worldDigest(), d);
}

const Card* const FACTORIES[] = {&cementPlantCard,   &explosivesFactoryCard,    &foodFactoryCard,
                                 &goodsFactoryCard,  &plasticsPlantCard,        &sawmillCard,
                                 &semiconductorFactoryCard, &steelMillCard};

class WorldSave : public IndustryGame {
protected:
    // The world with every factory, each industry in a state of its own.
    void startFull() {
        startWorld();
        int32_t i = 0;
        for (const Card* c : FACTORIES) {
            KVRStructure* s = buildFromCard(c, 4 + (i % 4) * 6, i < 4 ? 16 : 0);
            KVRIndustry* ind = s->industry;
            ind->stock.amount[(uint32_t)i] = 1000 + i;
            ind->carry = 17 * (uint32_t)i;
            ind->foodTimer = (uint32_t)i % 6;
            ind->powerLimit = (uint8_t)(200 + i);
            lhMapPut(&ind->savedCounters, "storageCount", ASlot{.i = i});
            if (i % 2) lhMapPut(&ind->savedCounters, "x", ASlot{.i = 0xFFFFFFFF});
            i++;
        }
        for (int t = 0; t < 30; t++) sceneTick();
    }
};

TEST_F(WorldSave, EveryFactoryAndItsIndustrySaveLoadAndSaveToTheSameBytes) {
    startFull();
    const uint64_t before = worldfixture::worldDigest(false);
    const std::vector<uint8_t> first = mapBytes();
    reinit();
    Thrown t = loadMap(first);
    ASSERT_FALSE(t.thrown) << t.message << " / " << t.cause;
    EXPECT_EQ(mapBytes(), first);
    // The loaded world is the saved one: identifiers, names, stocks, carries, counters.
    EXPECT_EQ(worldfixture::worldDigest(false), before);
    EXPECT_EQ(structures(), 3u + 1 + 1 + 8 + 3);      // and the world's three stations
    EXPECT_EQ(industries(), 1u + 2 + 1 + 1 + 1 + 8);  // the core, the docks, the town, the mill, the ore mine, the factories
}

TEST_F(WorldSave, RefusedRecordsNameTheirReaderAndLeaveTheRunningGame) {
    startFull();
    const std::vector<uint8_t> good = mapBytes();
    for (const Card* c : FACTORIES) {
        const std::string card = c->declaration->name;
        const std::string reader = card.substr(0, card.size() - 4) + "Read";
        std::vector<uint8_t> bad = good;
        bad[kindRecordOf(bad, reader)] = 1;  // kind record version 1
        reinit();
        Thrown t = loadMap(bad);
        EXPECT_EQ(t.code, (uint32_t)EXC_FORMAT) << reader;
        EXPECT_EQ(t.message.rfind("At structure ", 0), 0u) << t.message;
        EXPECT_EQ(t.cause, "In " + reader) << reader;
    }
    // An industry record of version 2.
    std::vector<uint8_t> bad = good;
    const std::string indu = "INDU";
    auto at = std::search(bad.begin(), bad.end(), indu.begin(), indu.end());
    ASSERT_NE(at, bad.end());
    bad[(size_t)(at - bad.begin()) + 8] = 2;  // after the tag and the first industry's identifier
    reinit();
    Thrown t = loadMap(bad);
    EXPECT_EQ(t.code, (uint32_t)EXC_FORMAT);
    EXPECT_EQ(t.message, "Unsupported industry version 2");
    // A factory record that names no industry.
    bad = good;
    const size_t kind = kindRecordOf(bad, "steelMillRead");
    memset(&bad[kind - 4], 0, 4);
    reinit();
    t = loadMap(bad);
    EXPECT_EQ(t.cause, "In steelMillRead");
}

// The writer keeps only amounts above zero, so a stored negative amount
// would not come back from the next save: it is refused, naming it.
TEST_F(WorldSave, ANegativeStockAmountIsRefused) {
    startWorld();
    scene.coreIndustry->stock.amount[0] = 1234;  // Ore, the first amount of the first industry
    const std::vector<uint8_t> good = mapBytes();
    const std::string indu = "INDU";
    const size_t at = (size_t)(std::search(good.begin(), good.end(), indu.begin(), indu.end()) - good.begin());
    // The tag, the identifier, the version, the stash mask, then the Ore.
    ASSERT_EQ(good[at + 12] & 1, 1);
    const struct {
        int32_t amount;
        const char* message;  // null: loads
    } cases[] = {{-1, "Negative stock -1 of Ore"},
                 {INT32_MIN, "Negative stock -2147483648 of Ore"},
                 {1, nullptr},
                 {INT32_MAX, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        std::vector<uint8_t> bad = good;
        memcpy(&bad[at + 16], &c.amount, 4);
        reinit();
        const Thrown t = loadMap(bad);
        if (!c.message) {
            ASSERT_FALSE(t.thrown) << t.message;
            EXPECT_EQ(mapBytes(), bad);
            continue;
        }
        EXPECT_EQ(t.code, (uint32_t)EXC_FORMAT);
        EXPECT_EQ(t.message, c.message);
    }
}

// Every cut of the industry and structure records, and a flipped bit in
// each of their bytes: each load either succeeds or refuses, never more.
TEST_F(WorldSave, CutAndFlippedRecordsAreReadOrRefused) {
    startFull();
    const std::vector<uint8_t> good = mapBytes();
    const std::string indu = "INDU", rvtm = "RVTM";
    const size_t from = (size_t)(std::search(good.begin(), good.end(), indu.begin(), indu.end()) - good.begin());
    const size_t to = (size_t)(std::search(good.begin(), good.end(), rvtm.begin(), rvtm.end()) - good.begin());
    ASSERT_LT(from, to);
    cutAndFlip(good, from, to);
}

TEST_F(WorldSave, ARunningGameAskedToLoadABadFileStaysAsItWas) {
    startFull();
    MemoryBuffer buffer = {0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    sceneSave(&out);
    std::vector<uint8_t> save((uint8_t*)buffer.data, (uint8_t*)buffer.data + out.written);
    ofree(LOC, buffer.data);
    const uint64_t running = worldfixture::worldDigest(), saved = worldfixture::worldDigest(false);
    const KVRStructure* mill = world.steelMill;
    std::vector<uint8_t> bad = save;
    bad[kindRecordOf(bad, "sawmillRead")] = 1;
    InputStream in = memoryInputStream(bad.size(), bad.data());
    Thrown t = captureThrow([&] { sceneReplaceL(&in); });
    EXPECT_TRUE(t.thrown);
    EXPECT_EQ(worldfixture::worldDigest(), running);
    EXPECT_EQ(scene.map.structureGrid[10][10], mill);
    // The good file replaces it.
    InputStream again = memoryInputStream(save.size(), save.data());
    Thrown ok = captureThrow([&] { sceneReplaceL(&again); });
    EXPECT_FALSE(ok.thrown) << ok.message << " / " << ok.cause;
    EXPECT_EQ(worldfixture::worldDigest(false), saved);
}

}  // namespace
