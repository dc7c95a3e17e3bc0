// World benchmarks, run by hand on one core:
//     build/kelvarin/test/kvr_world_bench
// The height bitmap with its sea shelf at the ready-made game's size and at
// 1024 x 1024.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdio.h>

#include <vector>

#include "MapGen.h"
#include "../world/WorldConfs.h"

namespace {

void BM_HeightBitmap(benchmark::State& state) {
    uint16_t side = (uint16_t)state.range(0);
    KVRGameConf conf = worldSized(worldStartGameConf(0x5EED), side, side);
    std::vector<uint8_t> bitmap((size_t)side * side);
    for (auto _ : state) {
        mapGenBitmap(bitmap.data(), &conf);
        mapGenSeaShelf(bitmap.data(), side, side);
        benchmark::DoNotOptimize(bitmap.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)side * side);
}
BENCHMARK(BM_HeightBitmap)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // One core: the figures compare with a single simulation thread.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) perror("sched_setaffinity");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
