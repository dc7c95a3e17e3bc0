// Rail benchmark, run by hand on one core:
//     build/kelvarin/test/kvr_rail_bench
// Block reservation on one map: 1,000 trains, each reserving its whole
// 200-node path and releasing it again (the time per train is the figure).
#include <benchmark/benchmark.h>

#include <vector>

#include "Map.h"
#include "Paths.h"
#include "TestTrain.h"

namespace {

constexpr uint32_t TRAINS = 1000, NODES = 200;

// One map with a train on every row, each on a straight path of NODES nodes.
struct Network {
    KVRMap map;
    std::vector<Train*> trains;
    Network() {
        kvrMapInit0(&map, nullptr, NODES + 2, TRAINS);
        for (uint32_t t = 0; t < TRAINS; t++) {
            std::vector<KVRPathNode> nodes;
            for (uint32_t c = 0; c < NODES; c++) nodes.push_back(KVRPathNode{(int16_t)c, (int16_t)t, 0, 0, 2, 0});
            trains.push_back(testtrain::testTrainNewL(&map.paths, nodes, 0, 0x100000));
        }
    }
    ~Network() {
        for (Train* t : trains) dispose(&t->disposable);
        dispose(&map.disposable);
    }
};

void BM_ReserveRelease(benchmark::State& state) {
    Network net;
    std::vector<Train*>& trains = net.trains;
    for (auto _ : state) {
        for (Train* t : trains) kvrPathReserve(t->path, 0, NODES - 1);
        for (Train* t : trains) kvrPathUnreserveAll(t->path);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * TRAINS);
}
BENCHMARK(BM_ReserveRelease)->Unit(benchmark::kMillisecond);

// The same path reserved node by node as a train advances: ahead one node,
// released behind one node.
void BM_ReserveAheadStepwise(benchmark::State& state) {
    Network net;
    std::vector<Train*>& trains = net.trains;
    for (auto _ : state) {
        for (Train* t : trains) {
            kvrPathReserveAhead(t->path);
            for (uint32_t i = 1; i < NODES - 1; i++) kvrPathUnreserveBackward(t->path, i);
            kvrPathUnreserveAll(t->path);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * TRAINS);
}
BENCHMARK(BM_ReserveAheadStepwise)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
