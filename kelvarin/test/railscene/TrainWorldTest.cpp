// The rail world's two trains through the map file: saved, loaded and saved
// again to the same bytes with the same reservations and the core's rows in
// the player's order; a record the game cannot read leaves the running game
// as it was; cut and flipped train records are read or refused, never more.
#include <algorithm>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "KVRIO.h"
#include "LoadPath.h"
#include "MapFile.h"
#include "RailFixture.h"

using namespace railtest;

namespace {

// Who holds each side of each tile, by train identifier, and how often.
std::vector<uint32_t> reservationGrid() {
    std::vector<uint32_t> out;
    const KVRPaths& p = scene.map.paths;
    for (uint32_t y = 0; y < p.height; y++)
        for (uint32_t x = 0; x < p.width; x++)
            for (int e = 0; e < 4; e++) {
                const KVRReservation& r = p.reservations[y][x];
                out.push_back(r.trains[e] ? r.trains[e]->id : 0u);
                out.push_back(r.booking[e]);
            }
    return out;
}

size_t held(const std::vector<uint32_t>& grid) {
    size_t n = 0;
    for (size_t i = 1; i < grid.size(); i += 2) n += grid[i];
    return n;
}

std::vector<uint8_t> mapBytes() {
    return smallgame::writtenBytes([](OutputStream* out) { kvrMapSave(&scene.map, out); });
}

size_t find(const std::vector<uint8_t>& b, const std::string& text, size_t from = 0) {
    auto at = std::search(b.begin() + (ptrdiff_t)from, b.end(), text.begin(), text.end());
    return at == b.end() ? std::string::npos : (size_t)(at - b.begin());
}

Train* trainAt(size_t i) { return static_cast<Train*>(scene.map.trains.slots[i].v); }

}  // namespace

TEST_F(RailGame, TheTwoTrainsSaveLoadAndSaveToTheSameBytes) {
    const worldfixture::WorldTrains trains = startTrains();
    const uint32_t loopID = trains.loop->id, shunterID = trains.shunter->id;
    // The goods train is to hand its boxcars to the ore train in the core.
    NetShunt shunt{};
    shunt.depot = scene.trainCore->id;
    shunt.trainA = shunterID;
    shunt.trainB = loopID;
    shunt.sendA[0] = 6;
    shunt.retA = true;
    shunt.planA = SHUNT_PLAN_AFTER_OTHER;
    kvrNetAction(&ZEF_TYPE_NetShunt, shunt);
    const std::vector<uint32_t> grid = reservationGrid();
    EXPECT_EQ(held(grid), 0u);  // both stand in the core
    const uint64_t digest = worldfixture::worldDigest(false);
    const std::vector<uint8_t> first = saveToMemory();
    ASSERT_NE(find(first, "LOCO"), std::string::npos);
    EXPECT_NE(find(first, "LOCO", find(first, "LOCO") + 4), std::string::npos);
    InputStream in = memoryInputStream(first.size(), first.data());
    sceneReplaceL(&in);
    EXPECT_EQ(reservationGrid(), grid);
    EXPECT_EQ(worldfixture::worldDigest(false), digest);
    ASSERT_EQ(scene.map.trains.count, 2u);
    Train* loop = trainAt(0);
    Train* shunter = trainAt(1);
    EXPECT_EQ(loop->id, loopID);
    EXPECT_EQ(shunter->id, shunterID);
    // The consists, the orders and the shunt orders with their send sets.
    EXPECT_EQ(trainVehicleAt(loop, 2)->type, (uint32_t)RVT_HOPPER);
    EXPECT_EQ(trainVehicleAt(shunter, 0)->type, (uint32_t)RVT_MAMUT);
    ASSERT_EQ(loop->orders.count, 2u);
    KVRStructure* mineStation = scene.map.structureGrid[worldfixture::MINE_STATION_Y][worldfixture::MINE_STATION_X];
    EXPECT_EQ(pListAt<TrainOrder>(&loop->orders, 0)->target, mineStation);
    EXPECT_EQ(pListAt<TrainOrder>(&loop->orders, 1)->resourceMask, (int32_t)RES_ORE);
    EXPECT_EQ(pListAt<TrainOrder>(&shunter->orders, 0)->target, scene.trainCore);
    EXPECT_EQ(shunter->shuntPartner, loop);
    EXPECT_EQ(loop->shuntPartner, shunter);
    EXPECT_EQ(shunter->shuntOrder.target, scene.trainCore);
    EXPECT_EQ(shunter->shuntOrder.autoStop, 1);
    EXPECT_EQ(shunter->shuntVehicles.words[0], 6u);
    EXPECT_EQ(shunter->shuntPlan, (uint32_t)SHUNT_PLAN_AFTER_OTHER);
    EXPECT_EQ(loop->go, 1);
    // Both stand in the core behind its empty build row.
    const KVRDepot* core = reinterpret_cast<const KVRDepot*>(scene.trainCore);
    ASSERT_EQ(core->rows.count, 3u);
    EXPECT_EQ(core->rows.slots[0].v, nullptr);
    EXPECT_EQ(core->rows.slots[1].v, loop);
    EXPECT_EQ(core->rows.slots[2].v, shunter);
    const std::vector<uint8_t> second = saveToMemory();
    ASSERT_EQ(first.size(), second.size());
    const size_t differs = std::mismatch(first.begin(), first.end(), second.begin()).first - first.begin();
    EXPECT_EQ(differs, first.size()) << "first difference at byte " << differs;
    // The Steel Mill's station goes: the order naming it loses its target.
    dispose(&scene.map.structureGrid[15][10]->disposable);
    EXPECT_EQ(pListAt<TrainOrder>(&loop->orders, 0)->target, mineStation);
    EXPECT_EQ(pListAt<TrainOrder>(&loop->orders, 1)->target, nullptr);
    EXPECT_EQ(pListAt<TrainOrder>(&shunter->orders, 0)->target, scene.trainCore);
    frame();
}

// The core's rows as the player arranged them, by train identifier (0 the empty build row).
std::vector<uint32_t> coreRows() {
    std::vector<uint32_t> out;
    const AList& rows = reinterpret_cast<const KVRDepot*>(scene.trainCore)->rows;
    for (size_t i = 0; i < rows.count; i++)
        out.push_back(rows.slots[i].v ? static_cast<const Train*>(rows.slots[i].v)->id : 0u);
    return out;
}

// Shifted rows come back in their order, the build row with its train or
// empty, so that the next build adds to the train the player sees there.
TEST_F(RailGame, TheCoresRowsAndBuildRowSurviveASave) {
    struct Case {
        const char* what;
        bool shunter, down;  // which train moves, and which way
    };
    for (const Case& c : {Case{"the second train up into the build row", true, false},
                          Case{"the first train down to the last row", false, true}}) {
        SCOPED_TRACE(c.what);
        if (disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
        const worldfixture::WorldTrains trains = startTrains();
        const uint32_t moved = (c.shunter ? trains.shunter : trains.loop)->id;
        kvrNetAction(&ZEF_TYPE_NetTrainDepotShift, NetTrainDepotShift{scene.trainCore->id, moved, c.down});
        const std::vector<uint32_t> rows = coreRows();
        ASSERT_NE(rows, (std::vector<uint32_t>{0, trains.loop->id, trains.shunter->id}));
        const std::vector<uint8_t> first = saveToMemory();
        InputStream in = memoryInputStream(first.size(), first.data());
        sceneReplaceL(&in);
        EXPECT_EQ(coreRows(), rows);
        EXPECT_EQ(saveToMemory(), first);
        // A build into row 0 adds to the train standing there, or fills the empty row.
        Train* build = static_cast<Train*>(reinterpret_cast<const KVRDepot*>(scene.trainCore)->rows.slots[0].v);
        const uint32_t before = build ? trainVehicleCount(build) : 0;
        kvrNetAction(&ZEF_TYPE_NetTrainBuild, NetTrainBuild{RVT_HOPPER, 0});
        Train* now = static_cast<Train*>(reinterpret_cast<const KVRDepot*>(scene.trainCore)->rows.slots[0].v);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(trainVehicleCount(now), before + 1);
        if (build) {
            EXPECT_EQ(now->id, rows[0]);
        }
    }
}

TEST_F(RailGame, ATrainRecordTheGameCannotReadLeavesTheRunningGame) {
    startTrains();
    const std::vector<uint8_t> good = saveToMemory();
    const uint64_t digest = worldfixture::worldDigest();
    const std::vector<uint32_t> grid = reservationGrid();
    const Train* loop = trainAt(0);
    struct Case {
        const char* what;
        size_t offset;  // from the second train's record
        uint8_t value;
        const char* cause;
    };
    const size_t second = find(good, "LOCO", find(good, "LOCO") + 4);
    ASSERT_NE(second, std::string::npos);
    for (const Case& c : {Case{"version 15", 4, 15, "Unsupported train version 15"},
                          Case{"partner of trains + 1", 0, 3, "Shunt order other train index out of bounds (3 / 3)"}}) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        size_t at = second + c.offset;
        if (c.offset == 0) at = find(bad, "SHNT", second) + 4;
        bad[at] = c.value;
        InputStream in = memoryInputStream(bad.size(), bad.data());
        const Thrown e = captureThrow([&] { sceneReplaceL(&in); });
        EXPECT_EQ(e.code, (uint32_t)EXC_FORMAT);
        EXPECT_EQ(e.message, "At train 2");
        EXPECT_EQ(e.cause, c.cause);
        EXPECT_EQ(worldfixture::worldDigest(), digest);
        EXPECT_EQ(reservationGrid(), grid);
        EXPECT_EQ(trainAt(0), loop);
    }
    frame();
}

// Every cut of the train records and a flipped bit in each of their bytes,
// each loaded in the running game's save in place of its map section, over
// the running game as the game loads a save (LoadPath.h): no cut loads; a
// flip is refused, leaving the running game as it was, or loads and runs
// (half of them a few hundred ticks and a drawn frame), saves and loads its
// own save again; nothing fails in a way that
// would end the game.
TEST_F(RailGame, CutAndFlippedTrainRecordsAreReadOrRefused) {
    startTrains();
    // No cycle begins on the way: each would start a piece of music, whose
    // synthesiser every loaded game would build again.
    scene.ss.cyclesDisabled = 1;
    // The long run for the variants of every other 8-byte block (each bit of
    // the flip still meets it), a few ticks for the rest: the whole pass at
    // the long run takes the sanitizer build past the entry's time-out.
    constexpr size_t LONG_BLOCK = 8;
    const std::vector<uint8_t> good = mapBytes();
    const size_t from = find(good, "LOCO"), to = find(good, "UNLK", from);
    ASSERT_LT(from, to);
    loadpath::MapFrame mapFrame;
    mapFrame.take();
    const std::vector<uint8_t> whole = mapFrame.around(good);
    std::vector<uint8_t> running = saveToMemory();
    size_t refused = 0, loaded = 0;
    for (size_t at = from; at < to; at++)
        for (int flip = 0; flip < 2; flip++) {
            std::vector<uint8_t> bad = good;
            if (flip)
                bad[at] ^= (uint8_t)(1u << (at % 8));
            else
                bad.resize(at);
            const int ticks = ((at - from) / LONG_BLOCK) % 2 == 0 ? loadpath::ACCEPTED_TICKS : loadpath::SHORT_TICKS;
            const loadpath::Outcome o = loadpath::loadOver(mapFrame.around(bad), ticks, &running);
            EXPECT_EQ(o.fault, "") << (flip ? "flipped at " : "cut at ") << at;
            if (o.loaded) {
                loaded++;
                EXPECT_TRUE(flip) << "a cut at " << at << " loaded";
                loadpath::replaceWith(whole);
                running = saveToMemory();
            } else {
                refused++;
            }
        }
    EXPECT_GT(refused, to - from);
    EXPECT_GT(loaded, 0u);
    frame();
}

// The rail world with its two trains over 10,000 ticks from the fixed seed,
// and the same run saved at tick 5,000 and loaded again: the digest the
// trains reach is committed, and no reservation goes wrong on the way.
constexpr uint64_t TRAIN_DIGEST_10000 = 0x92ab780282e3a25bull;

TEST_F(RailGame, TheTrainsReachTheCommittedDigestAlsoThroughASave) {
    startTrains();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 5000; i++) sceneTick();
    const std::vector<uint8_t> halfway = saveToMemory();
    for (int i = 0; i < 5000; i++) sceneTick();
    const uint64_t d = worldfixture::worldDigest(false);
    EXPECT_EQ(d, TRAIN_DIGEST_10000) << std::hex << "0x" << d;
    InputStream in = memoryInputStream(halfway.size(), halfway.data());
    sceneReplaceL(&in);
    for (int i = 0; i < 5000; i++) sceneTick();
    EXPECT_EQ(worldfixture::worldDigest(false), d);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Incorrect reservation"), std::string::npos) << err;
    frame();
}
