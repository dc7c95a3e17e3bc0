// The rail world's two trains through the map file: saved, loaded and saved
// again to the same bytes with the same reservations; a record the game
// cannot read leaves the running game as it was; cut and flipped train
// records are read or refused, never more.
#include <algorithm>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "KVRIO.h"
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
    const std::vector<uint32_t> grid = reservationGrid();
    EXPECT_EQ(held(grid), 4u);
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
    // Cargo and marks, the orders and the shunt order with its send set.
    EXPECT_EQ(trainVehicleAt(loop, 2)->mark, 20000);
    EXPECT_EQ(pListAt<TrainOrder>(&loop->orders, 0)->target, scene.map.structureGrid[10][10]);
    EXPECT_EQ(shunter->shuntPartner, loop);
    EXPECT_EQ(shunter->shuntOrder.target, scene.trainCore);
    EXPECT_EQ(shunter->shuntVehicles.words[0], 6u);
    EXPECT_EQ(shunter->temperament, (uint32_t)TEMPERAMENT_RIGID);
    // The loop train is out on the map; the shunter stands in the core's second row.
    EXPECT_EQ(loop->depot, nullptr);
    const KVRDepot* core = reinterpret_cast<const KVRDepot*>(scene.trainCore);
    ASSERT_EQ(core->rows.count, 2u);
    EXPECT_EQ(core->rows.slots[0].v, nullptr);
    EXPECT_EQ(core->rows.slots[1].v, shunter);
    const std::vector<uint8_t> second = saveToMemory();
    ASSERT_EQ(first.size(), second.size());
    const size_t differs = std::mismatch(first.begin(), first.end(), second.begin()).first - first.begin();
    EXPECT_EQ(differs, first.size()) << "first difference at byte " << differs;
    // The Steel Mill goes: the orders naming it lose their target.
    dispose(&scene.map.structureGrid[10][10]->disposable);
    EXPECT_EQ(pListAt<TrainOrder>(&loop->orders, 0)->target, nullptr);
    EXPECT_EQ(pListAt<TrainOrder>(&loop->orders, 1)->target, scene.trainCore);
    EXPECT_EQ(pListAt<TrainOrder>(&shunter->orders, 0)->target, nullptr);
    frame();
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

// Every cut of the train records and a flipped bit in each of their bytes:
// each load either succeeds or is refused as a fault of the file.
TEST_F(RailGame, CutAndFlippedTrainRecordsAreReadOrRefused) {
    startTrains();
    const std::vector<uint8_t> good = mapBytes();
    const size_t from = find(good, "LOCO"), to = find(good, "UNLK", from);
    ASSERT_LT(from, to);
    size_t refused = 0, loaded = 0;
    for (size_t at = from; at < to; at++)
        for (int flip = 0; flip < 2; flip++) {
            std::vector<uint8_t> bad = good;
            if (flip)
                bad[at] ^= (uint8_t)(1u << (at % 8));
            else
                bad.resize(at);
            dispose(&scene.disposable);
            sceneInit0("rail");
            InputStream in = memoryInputStream(bad.size(), bad.data());
            const Thrown t = captureThrow([&] { kvrMapLoad(&scene.map, &in); });
            if (t.thrown) {
                refused++;
                EXPECT_NE(t.code & (EXC_FORMAT | EXC_END_OF_STREAM), 0u) << at << ": " << t.message << " / " << t.cause;
            } else {
                loaded++;
                EXPECT_TRUE(flip) << "a cut at " << at << " loaded";
            }
        }
    EXPECT_GT(refused, to - from);
    EXPECT_GT(loaded, 0u);
}
