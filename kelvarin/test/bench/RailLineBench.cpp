// Laying and removing a 256-tile line of track through the command road on
// a 1024 x 1024 map; the figure is the time per tile (one iteration lays and
// removes all 256). Run by hand under xvfb-run (the game scene needs the
// assets a window loads):
//   xvfb-run -a -s "-screen 0 1280x720x24" build/kelvarin/test/kvr_rail_line_bench
#include <benchmark/benchmark.h>

#include <vector>

#include "SceneFixture.h"
#include "structures/TrainCore.h"
#include "tool/RailConstruction.h"

namespace {

constexpr uint32_t TILES = 1024, LINE = 256;

void BM_LayAndRemoveLine256(benchmark::State& state) {
    sceneInit0("bench");
    scene.coreIndustry = kvrIndustryNewL(LOC);
    std::vector<uint8_t> corners((size_t)(TILES + 1) * (TILES + 1), 20);
    kvrMapInitHeights(&scene.map, &scene.disposable, TILES + 1, TILES + 1, corners.data(), 11);
    for (uint32_t y = 0; y < TILES; y++) memset(scene.map.tiles[y], 0, sizeof(KVRTileWord) * TILES);
    kvrTrainCoreNewL(LOC, 0, 0, 0, scene.coreIndustry);
    KVRIndustry* core = scene.coreIndustry;
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) core->capacity.amount[i] = core->stock.amount[i] = 100000000;
    NetRBDrawLine r{};
    r.start = KVRCursor{384, 512, 0x8000, 0x8000};
    r.cur = KVRCursor{384 + LINE - 1, 512, 0x8000, 0x8000};
    r.mode = RCM_MULTI;
    r.signalSpacing = 4;
    for (auto _ : state) {
        r.removeMode = false;
        kvrNetAction(&ZEF_TYPE_NetRBDrawLine, r);
        r.removeMode = true;
        kvrNetAction(&ZEF_TYPE_NetRBDrawLine, r);
        benchmark::ClobberMemory();
    }
    if (kvrMapTile(&scene.map, 384, 512) != 0) state.SkipWithError("the line was not removed");
    state.SetItemsProcessed(state.iterations() * LINE);
    dispose(&scene.disposable);
}
BENCHMARK(BM_LayAndRemoveLine256)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    scenetest::SceneEnvironment env;
    env.SetUp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    env.TearDown();
    return 0;
}
