// The records of the kinds that work the land: each saves, loads and saves
// to the same bytes with its state (a mine's deposit, the farm's fields, the
// camp's progress word and preserve size); the older versions still load and
// are written back in the current one; a newer version, a field count longer
// than the record and every cut or flipped byte are refused without harm to
// the running game.
#include <algorithm>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "IndustryFixture.h"
#include "SceneSave.h"
#include "structures/Farm.h"
#include "structures/LoggingCamp.h"
#include "structures/Mine.h"
#include "structures/OilDerricks.h"
#include "structures/StripMine.h"

using namespace industrytest;
using worldfixture::buildFromCard;

namespace {

constexpr int FUEL = 9;

void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }

const char* const READERS[] = {"ironOreMineRead", "stripMineRead", "oilDerricksRead", "loggingCampRead", "farmRead"};

class LandSave : public IndustryGame {
protected:
    KVRFarm* farm = nullptr;
    KVRLoggingCamp* camp = nullptr;
    // The world with one of each kind, each in a state of its own.
    void startLand() {
        startWorld();
        for (const KVRDeposit d : {KVRDeposit{15, 17, DEPOSIT_TYPE_MINERAL, 70000000}, KVRDeposit{27, 3, DEPOSIT_TYPE_OIL, 0}})
            pListAddV(&scene.map.depositList, 1, &d);
        buildFromCard(&stripMineCard, 14, 16);
        buildFromCard(&oilDerricksCard, 27, 3);
        camp = reinterpret_cast<KVRLoggingCamp*>(buildFromCard(&loggingCampCard, 6, 22));
        farm = reinterpret_cast<KVRFarm*>(buildFromCard(&farmCard, 24, 20));
        kvrMapSetTile(&scene.map, 11, 24, 0x00800000u | 200, true);
        camp->preserveSize = 150;
        farm->base.industry->stock.amount[FUEL] = 3;
        world.oreMine->industry->stock.amount[FUEL] = 5000;
        // The farm's passes follow the tick counter, which runs with a core.
        for (int t = 0; t < 700; t++) {
            scene.cycle.ticks = (uint64_t)t;
            sceneTick();
        }
        ASSERT_GT(farm->fields.count, 10u);
        ASSERT_GT(kvrMineDeposit(reinterpret_cast<KVRMine*>(world.oreMine))->mined, 0u);
    }
    void reinit() {
        dispose(&scene.disposable);
        sceneInit0("industry");
    }
};

TEST_F(LandSave, EveryKindSavesLoadsAndSavesToTheSameBytes) {
    startLand();
    const uint64_t before = worldfixture::worldDigest(false);
    const uint32_t progress = (uint32_t)camp->cutProgress | (uint32_t)camp->cutWait << 16;
    const size_t fields = farm->fields.count;
    const std::vector<uint8_t> first = mapBytes();
    reinit();
    Thrown t = loadMap(first);
    ASSERT_FALSE(t.thrown) << t.message << " / " << t.cause;
    EXPECT_EQ(mapBytes(), first);
    EXPECT_EQ(worldfixture::worldDigest(false), before);
    const KVRLoggingCamp* c = reinterpret_cast<const KVRLoggingCamp*>(scene.map.structureGrid[22][6]);
    const KVRFarm* f = reinterpret_cast<const KVRFarm*>(scene.map.structureGrid[20][24]);
    const KVRMine* strip = reinterpret_cast<const KVRMine*>(scene.map.structureGrid[16][14]);
    ASSERT_TRUE(c && f && strip);
    EXPECT_EQ((uint32_t)c->cutProgress | (uint32_t)c->cutWait << 16, progress);
    EXPECT_EQ(c->preserveSize, 150);
    EXPECT_EQ(f->fields.count, fields);
    // The replay put the Mineral Mine back in its second layer.
    EXPECT_EQ(strip->layer, 2);
}

TEST_F(LandSave, OlderVersionsLoadAndAreWrittenBackInTheCurrentOne) {
    startLand();
    const std::vector<uint8_t> good = mapBytes();
    // Derricks version 0: two more words after the position.
    std::vector<uint8_t> old = good;
    size_t at = kindRecordOf(old, "oilDerricksRead");
    putU32(old, at, 0);
    const uint8_t extra[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    old.insert(old.begin() + (long)(at + 12), extra, extra + 8);
    // Camp version 0: no preserve size; it comes back at 100.
    at = kindRecordOf(old, "loggingCampRead");
    putU32(old, at, 0);
    old.erase(old.begin() + (long)(at + 16), old.begin() + (long)(at + 20));
    // Farm version 0: no waste cursor.
    at = kindRecordOf(old, "farmRead");
    putU32(old, at, 0);
    uint32_t wasteCursor;
    memcpy(&wasteCursor, &old[at + 20], 4);
    old.erase(old.begin() + (long)(at + 20), old.begin() + (long)(at + 24));
    reinit();
    Thrown t = loadMap(old);
    ASSERT_FALSE(t.thrown) << t.message << " / " << t.cause;
    const KVRLoggingCamp* c = reinterpret_cast<const KVRLoggingCamp*>(scene.map.structureGrid[22][6]);
    EXPECT_EQ(c->preserveSize, 100);
    const KVRFarm* f = reinterpret_cast<const KVRFarm*>(scene.map.structureGrid[20][24]);
    EXPECT_EQ(f->wasteCursor, 0u);
    // Written back: the current versions, the derricks as they were.
    const std::vector<uint8_t> again = mapBytes();
    size_t d = kindRecordOf(again, "oilDerricksRead");
    EXPECT_EQ(again[d], 1);
    EXPECT_TRUE(std::equal(again.begin() + (long)d, again.begin() + (long)d + 12,
                           good.begin() + (long)kindRecordOf(good, "oilDerricksRead")));
    EXPECT_EQ(again[kindRecordOf(again, "loggingCampRead")], 1);
    EXPECT_EQ(again[kindRecordOf(again, "farmRead")], 1);
    EXPECT_EQ(again.size(), good.size());
}

TEST_F(LandSave, ANewerVersionIsRefusedAndTheRunningGameStaysAsItWas) {
    startLand();
    MemoryBuffer buffer = {0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    sceneSave(&out);
    const std::vector<uint8_t> save((uint8_t*)buffer.data, (uint8_t*)buffer.data + out.written);
    ofree(LOC, buffer.data);
    const uint64_t running = worldfixture::worldDigest();
    const struct {
        const char* reader;
        uint32_t version;
    } rows[] = {{"ironOreMineRead", 1}, {"stripMineRead", 1}, {"oilDerricksRead", 2}, {"loggingCampRead", 2},
                {"farmRead", 2}};
    for (const auto& r : rows) {
        std::vector<uint8_t> bad = save;
        putU32(bad, kindRecordOf(bad, r.reader), r.version);
        InputStream in = memoryInputStream(bad.size(), bad.data());
        Thrown t = captureThrow([&] { sceneReplaceL(&in); });
        EXPECT_TRUE(t.thrown) << r.reader;
        EXPECT_EQ(worldfixture::worldDigest(), running) << r.reader;
        EXPECT_EQ(scene.map.structureGrid[20][24], &farm->base);
    }
    // The loader says which reader refused.
    const std::vector<uint8_t> map = mapBytes();
    for (const auto& r : rows) {
        std::vector<uint8_t> bad = map;
        putU32(bad, kindRecordOf(bad, r.reader), r.version);
        reinit();
        Thrown t = loadMap(bad);
        EXPECT_EQ(t.code, (uint32_t)EXC_FORMAT) << r.reader;
        EXPECT_EQ(t.cause, "In " + std::string(r.reader)) << r.reader;
    }
}

TEST_F(LandSave, AFieldCountLongerThanTheRecordIsRefused) {
    startLand();
    std::vector<uint8_t> bad = mapBytes();
    const size_t at = kindRecordOf(bad, "farmRead");
    for (uint32_t n : {0x40000000u, 0xFFFFFFFFu, (uint32_t)(bad.size() - at)}) {
        std::vector<uint8_t> b = bad;
        putU32(b, at + 24, n);
        reinit();
        AllocSpy spy;
        Thrown t = loadMap(b);
        EXPECT_EQ(t.code, (uint32_t)EXC_FORMAT) << n;
        EXPECT_EQ(t.cause, "In farmRead") << n;
        dispose(&scene.disposable);
        sceneInit0("industry");
    }
}

TEST_F(LandSave, AFieldOffTheMapIsRefused) {
    startLand();
    const std::vector<uint8_t> good = mapBytes();
    const size_t at = kindRecordOf(good, "farmRead") + 28;  // the first field
    const int16_t cases[][2] = {{-1, 3}, {3, 32}};
    for (const auto& xy : cases) {
        std::vector<uint8_t> bad = good;
        memcpy(&bad[at], xy, 4);
        reinit();
        Thrown t = loadMap(bad);
        EXPECT_EQ(t.code, (uint32_t)EXC_FORMAT);
        EXPECT_EQ(t.cause, "In farmRead");
    }
}

// Cuts of the structure records of these kinds, and a flipped bit in each
// of their bytes (the fixture's cutPoints, every byte of each record's head
// and of each kind record's version and position): each load either
// succeeds or refuses, never more.
TEST_F(LandSave, CutAndFlippedRecordsAreReadOrRefused) {
    startLand();
    const std::vector<uint8_t> good = mapBytes();
    size_t from = good.size(), to = 0;
    std::vector<std::pair<size_t, size_t>> heads;
    for (const char* r : READERS) {
        const size_t at = kindRecordOf(good, r);
        from = std::min(from, at - 24);
        to = std::max(to, at + 40);
        heads.push_back({at - 4, 16});
    }
    to = std::min(to, good.size());
    for (const auto& h : structureHeads(good, from, to)) heads.push_back(h);
    cutAndFlipAt(good, cutPoints(from, to, heads), 2);
}

}  // namespace
