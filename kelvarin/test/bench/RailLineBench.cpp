// Laying and removing a 256-tile line of track through the command road on
// a 1024 x 1024 map; the figure is the time per tile (one iteration lays and
// removes all 256). And the Rail Builder's live preview of a 64-tile drag in
// each mode on the same map: one iteration is one frame's step and preview
// (the mode's name is the label). Run by hand under xvfb-run (the game
// scene needs the assets a window loads):
//   xvfb-run -a -s "-screen 0 1280x720x24" build/kelvarin/test/kvr_rail_line_bench
#include <benchmark/benchmark.h>

#include <vector>

#include "Options.h"
#include "SceneFixture.h"
#include "Views.h"
#include "structures/TrainCore.h"
#include "tool/RailConstruction.h"

namespace {

constexpr uint32_t TILES = 1024, LINE = 256, DRAG = 64;

// A flat 1024 x 1024 map with the Train Core in its corner and a full stash.
void flatWorld() {
    sceneInit0("bench");
    scene.coreIndustry = kvrIndustryNewL(LOC);
    std::vector<uint8_t> corners((size_t)(TILES + 1) * (TILES + 1), 20);
    kvrMapInitHeights(&scene.map, &scene.disposable, TILES + 1, TILES + 1, corners.data(), 11);
    for (uint32_t y = 0; y < TILES; y++) memset(scene.map.tiles[y], 0, sizeof(KVRTileWord) * TILES);
    kvrTrainCoreNewL(LOC, 0, 0, 0, scene.coreIndustry);
    KVRIndustry* core = scene.coreIndustry;
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) core->capacity.amount[i] = core->stock.amount[i] = 100000000;
}

void BM_PreviewDrag64(benchmark::State& state) {
    const uint32_t mode = (uint32_t)state.range(0);
    flatWorld();
    // Track under the drag for the modes that work on track.
    const int32_t x0 = 384, y0 = 512;
    if (mode == RCM_SIGNAL || mode == RCM_CONVERT || mode == RCM_DESTROY)
        for (int32_t x = x0; x < x0 + (int32_t)DRAG; x++) kvrMapSetTile(&scene.map, x, y0, 0x00200001u, true);
    kvrOptions.signalPathfinding = 1;
    scene.railSettings.length = 8;
    scene.railSettings.electrified = 1;
    rbModeSelect(mode);
    KVRView view{};
    auto frame = [&](uint32_t mouse, KVRCursor c) {
        if (scene.tool && scene.toolStep) scene.toolStep(scene.tool);
        view.leftState = mouse;
        view.cursor = c;
        scene.currentView = &view;
        instanceListWalk(&scene.viewInputList);
        scene.currentView = nullptr;
    };
    const KVRCursor start{x0, y0, 0x8000, 0x8000}, cur{x0 + (int32_t)DRAG - 1, y0, 0x8000, 0x8000};
    frame(MOUSE_PRESS, start);
    for (auto _ : state) {
        frame(MOUSE_HELD, cur);
        benchmark::ClobberMemory();
    }
    state.SetLabel(zefStr_RailConstructionMode((int32_t)mode));
    rbCancel();
    dispose(&scene.disposable);
}
BENCHMARK(BM_PreviewDrag64)->DenseRange(RCM_MULTI, RCM_DESTROY)->Unit(benchmark::kMicrosecond);

void BM_LayAndRemoveLine256(benchmark::State& state) {
    flatWorld();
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
