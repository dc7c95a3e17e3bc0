// Route search benchmark, run by hand on one core:
//     build/kelvarin/test/kvr_path_search_bench
// Searches between random places of a generated 256 x 256 rail network: a
// grid of lines every eight tiles whose crossings carry both straights and
// all four curves, a signal on every segment (back-traversable on even
// lines, alternating in direction; one-way on odd lines, all facing one
// way), a three-tile
// station on every fourth segment and a turntable at both ends of every
// line. Each iteration is one search to a station; the figures are the time
// per search and the nodes expanded per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <deque>
#include <random>
#include <vector>

#include "Map.h"
#include "Paths.h"
#include "TestTrain.h"
#include "ds/AList.h"
#include "structures/Signal.h"
#include "structures/Structure.h"
#include "structures/Turntable.h"

namespace {

constexpr int32_t SIZE = 256, SPACING = 8, FIRST = 4;

struct Network {
    KVRMap map;
    std::deque<KVRStructure> stations;
    std::deque<KVRTurntable> turntables;
    struct Trip {
        KVRPathNode start;
        const KVRStructure* goal;
    };
    std::vector<Trip> trips;

    void put(KVRStructure* s) {
        for (int32_t y = s->rect.y; y < s->rect.y + s->rect.h; y++)
            for (int32_t x = s->rect.x; x < s->rect.x + s->rect.w; x++) map.structureGrid[y][x] = s;
    }
    void turntable(int32_t col, int32_t row, uint32_t direction) {
        KVRTurntable& t = turntables.emplace_back();
        t.depot.base.disposable.name = "Turntable";
        t.depot.base.flags = KVR_FLAGS_TURNTABLE;
        t.depot.base.rect = KVRRect{col, row, 1, 1};
        t.depot.gates = ttGate;
        t.direction = direction;
        aListInit(&t.depot.rows, 1);
        put(&t.depot.base);
        map.tiles[row][col] = kvrTurntableTileWord(direction);
    }
    static bool onLine(int32_t v) { return v >= FIRST && (v - FIRST) % SPACING == 0; }

    Network() {
        kvrMapInit0(&map, nullptr, SIZE, SIZE);
        for (int32_t y = 0; y < SIZE; y++)
            for (int32_t x = 0; x < SIZE; x++) {
                const bool h = onLine(y), v = onLine(x);
                map.tiles[y][x] = h && v ? 0x0020003Fu : h ? 0x00200001u : v ? 0x00200002u : 0;
            }
        for (int32_t line = FIRST, index = 0; line < SIZE; line += SPACING, index++) {
            turntable(0, line, 0);
            turntable(SIZE - 1, line, 2);
            for (int32_t seg = FIRST, k = 0; seg + SPACING < SIZE; seg += SPACING, k++) {
                // Odd lines are one-way: every signal on them faces the same way.
                const bool back = (index & 1) == 0;
                const uint32_t selector = back ? (uint32_t)(k & 1) : (uint32_t)((index >> 1) & 1);
                // Along the row line and down the column line of the same index.
                map.tiles[line][seg + 2] =
                    0x00610000u | (uint32_t)kvrSignalBits(true, back, selector) << 8 | RAIL_X;
                map.tiles[seg + 6][line] =
                    0x00610000u | (uint32_t)kvrSignalBits(true, back, selector ^ 1) << 8 | RAIL_Y;
                if ((k + index) % 4 != 0) continue;
                KVRStructure& s = stations.emplace_back();
                s.disposable.name = "Station";
                s.flags = KVR_FLAGS_TRAIN_STATION;
                s.rect = KVRRect{seg + 3, line, 3, 1};
                put(&s);
                for (int32_t c = seg + 3; c < seg + 6; c++) map.tiles[line][c] = 0x05600001u;
            }
        }
        // Fixed trips: from a plain tile of an even row line, heading either way, to a station.
        std::mt19937 rng(33);
        for (uint32_t i = 0; i < 256; i++) {
            const int32_t row = FIRST + 2 * SPACING * (int32_t)(rng() % (SIZE / SPACING / 2));
            int32_t col = 1 + (int32_t)(rng() % (SIZE - 2));
            while (map.tiles[row][col] != 0x00200001u) col = 1 + (int32_t)(rng() % (SIZE - 2));
            const uint8_t edge = (rng() & 1) ? 0 : 2;
            const KVRStructure* goal = &stations[rng() % stations.size()];
            trips.push_back(Trip{KVRPathNode{(int16_t)col, (int16_t)row, 0, 0, edge, 0}, goal});
        }
    }
    ~Network() {
        for (KVRTurntable& t : turntables) aListUninit(&t.depot.rows);
        dispose(&map.disposable);
    }
};

Network& network() {
    static Network net;
    return net;
}

// The search's log line goes to /dev/null while the benchmark runs.
struct QuietStdout {
    int saved;
    QuietStdout() {
        fflush(stdout);
        saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
};

void searchTrips(benchmark::State& state, bool withTrain, KVRPathMode mode) {
    Network& net = network();
    KVRPaths* paths = &net.map.paths;
    Train* train = nullptr;
    if (withTrain) {
        train = testtrain::testTrainNewL(paths, {}, 0, PATH_TILE_LENGTH);
        train->topSpeed = 30;
    }
    uint64_t found = 0, searches = 0;
    const uint64_t expandedBefore = paths->expanded;
    {
        QuietStdout quiet;
        size_t i = 0;
        for (auto _ : state) {
            const Network::Trip& trip = net.trips[i++ % net.trips.size()];
            KVRPathResult r;
            kvrPathSearch(&r, paths, train, 1, &trip.start, false, KVR_STRUCT_CORE_OR_STATION, pathGoalStructure,
                          trip.goal, ~0ull, mode);
            found += r.code == PATH_FOUND;
            searches++;
            benchmark::DoNotOptimize(r);
        }
    }
    const double expanded = (double)(paths->expanded - expandedBefore);
    state.counters["nodes/s"] = benchmark::Counter(expanded, benchmark::Counter::kIsRate);
    state.counters["nodes/search"] = benchmark::Counter(searches ? expanded / (double)searches : 0);
    state.counters["found"] = benchmark::Counter(searches ? (double)found / (double)searches : 0);
    if (train) dispose(&train->disposable);
}

void BM_SearchTool(benchmark::State& state) { searchTrips(state, false, PATH_MODE_NORMAL); }
BENCHMARK(BM_SearchTool)->Unit(benchmark::kMicrosecond);

void BM_SearchTrain(benchmark::State& state) { searchTrips(state, true, PATH_MODE_NORMAL); }
BENCHMARK(BM_SearchTrain)->Unit(benchmark::kMicrosecond);

void BM_SearchTrainAvoid(benchmark::State& state) { searchTrips(state, true, PATH_MODE_AVOID); }
BENCHMARK(BM_SearchTrainAvoid)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
