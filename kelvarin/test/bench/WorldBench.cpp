// World benchmarks, run by hand on one core:
//     build/kelvarin/test/kvr_world_bench
// The height bitmap with its sea shelf at the ready-made game's size and at
// 1024 x 1024; one chunk's terrain mesh in either drawing mode (no display:
// the mesh is computed on the CPU in both, its upload waits for the first
// draw) and a whole rebuild of the default 127 x 127 map.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdio.h>

#include <vector>

#include "GL/ARB_vertex_buffer_object.h"
#include "Map.h"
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

// The default game's map: 128 x 128 corners, 127 x 127 tiles.
struct DefaultMap {
    KVRMap map;
    DefaultMap() {
        KVRGameConf conf = worldSized(worldStartGameConf(0x5EED), 128, 128);
        std::vector<uint8_t> bitmap((size_t)128 * 128);
        mapGenBitmap(bitmap.data(), &conf);
        mapGenSeaShelf(bitmap.data(), 128, 128);
        kvrMapInitHeights(&map, nullptr, 128, 128, bitmap.data(), 0x5EED + 5);
        kvrMapSetColors(&map, 1);
    }
    ~DefaultMap() { dispose(&map.disposable); }
};

// Arg: the drawing mode (1 buffers, 0 display lists).
void BM_MapBuildMesh(benchmark::State& state) {
    glVBOEnabled = (uint8_t)state.range(0);
    DefaultMap m;
    uint32_t i = 0;
    for (auto _ : state) {
        kvrMapBuildMesh(&m.map, i % m.map.chunkCols, (i / m.map.chunkCols) % m.map.chunkRows);
        i++;
        benchmark::ClobberMemory();
    }
    glVBOEnabled = 0;
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("per chunk");
}
BENCHMARK(BM_MapBuildMesh)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_MapRebuild(benchmark::State& state) {
    DefaultMap m;
    for (auto _ : state) {
        kvrMapRebuild(&m.map);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * m.map.chunkCount);
}
BENCHMARK(BM_MapRebuild)->Unit(benchmark::kMicrosecond);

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
