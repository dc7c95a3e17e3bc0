// World benchmarks, run by hand on one core:
//     build/kelvarin/test/kvr_world_bench
// The height bitmap with its sea shelf at the ready-made game's size and at
// 1024 x 1024; one chunk's terrain mesh in either drawing mode (no display:
// the mesh is computed on the CPU in both, its upload waits for the first
// draw) and a whole rebuild of the default 127 x 127 map. With a display
// (xvfb-run -a, KVR_BENCH_VBO=1 or 0) also the tile-layer rebuild of a chunk
// full of rail and of one full of trees with their models. The screenshot's
// tilt-shift blur of a 1920 x 1080 picture.
// A whole new world of the ready-made game's setup at 128 x 128 and at
// 1024 x 1024, step by step as the new game makes it (heights; the map from
// the heights with its forest, chunk meshes and layers; the docks and the
// town hall; the deposits), with the chunk mesh and layer rebuild that
// follows the map timed apart.
#include <benchmark/benchmark.h>
#include <string.h>

#include <time.h>
#include <sched.h>
#include <stdio.h>

#include <vector>

#include "BenchApp.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "Map.h"
#include "glfw2.h"
#include "res/ModelLoad.h"
#include "res/Textures.h"
#include <limits.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include "MapGen.h"
#include "Scene.h"
#include "Screenshot.h"
#include "format/PNG.h"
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

void BM_TiltShift(benchmark::State& state) {
    LodePNGImage image;
    pngInitRaw(&image, 1920, 1080, LCT_RGB, 8);
    for (size_t i = 0; i < (size_t)1920 * 1080 * 3; i++) image.data[i] = (uint8_t)(i * 2654435761u >> 24);
    for (auto _ : state) {
        kvrTiltShift(&image);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
    dispose(&image.disposable);
}
BENCHMARK(BM_TiltShift)->Unit(benchmark::kMillisecond);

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

// Tile layers need the tile textures and, with buffers, a context: these
// run only with a display, in the mode KVR_BENCH_VBO names (default 1).
// Arg: 0 a chunk full of electrified rail crossings, 1 one full of trees.
uint8_t layerMode;

void BM_LayerRebuild(benchmark::State& state) {
    glVBOEnabled = layerMode;
    {
    DefaultMap m;
    for (uint32_t y = 0; y < 16; y++)
        for (uint32_t x = 0; x < 16; x++)
            m.map.tiles[y][x] = state.range(0) ? (TILE_TREE << 16) | 40 : (0x20u << 16) | 63 | RAIL_ELECTRIFIED;
    for (auto _ : state) {
        kvrTileLayersClear(&m.map.layers, 0, 0);
        kvrMapBuildLayers(&m.map, 0, 0);
        benchmark::ClobberMemory();
    }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(glVBOEnabled ? "per chunk, buffers" : "per chunk, display lists");
    glVBOEnabled = 0;
}

// Only what the starting buildings need of a scene: its root, the structure
// registry and the lists the map and the buildings join. No game screen, no
// OpenGL.
void headlessSceneInit() {
    memset(&scene, 0, sizeof scene);
    disposableInitL(LOC, &scene.disposable, nullptr);
    scene.disposable.name = "Scene";
    lhMapInit(&scene.structureIDs.objects, 127, &LH_MAP_KEY_64, &LH_MAP_VAL_REF);
    scene.structureIDs.nextID = 1;
    for (InstanceList* l : {&scene.tickList, &scene.renderList, &scene.paintList}) {
        instanceListInit(l, 16);
        bindDisposal(&scene.disposable, &l->disposable);
    }
}

void headlessSceneUninit() {
    dispose(&scene.disposable);
    lhMapUninit(&scene.structureIDs.objects);
}

// This thread's processor time in milliseconds: the figures stay those of
// one core when other programs share the machine.
double cpuMs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double since(double& t) {
    double now = cpuMs(), ms = now - t;
    t = now;
    return ms;
}

// Arg: the side in corners. The counters are milliseconds of processor time
// per world.
void BM_NewWorld(benchmark::State& state) {
    uint16_t side = (uint16_t)state.range(0);
    KVRGameConf conf = worldSized(worldStartGameConf(0x5EED), side, side);
    std::vector<uint8_t> heights((size_t)side * side);
    double steps[5] = {};
    for (auto _ : state) {
        double t = cpuMs();
        mapGenBitmap(heights.data(), &conf);
        mapGenSeaShelf(heights.data(), side, side);
        int32_t portBonus, depositBonus;
        sceneStartBonuses(&conf, heights.data(), &portBonus, &depositBonus);
        steps[0] += since(t);
        state.PauseTiming();
        headlessSceneInit();
        state.ResumeTiming();
        t = cpuMs();
        // kvrMapInitHeights in its two parts.
        kvrMapInitHeightsOnly(&scene.map, &scene.disposable, side, side, heights.data(), conf.seed + 5);
        steps[1] += since(t);
        kvrMapRebuild(&scene.map);
        steps[4] += since(t);
        sceneInitStartingBuildings(&conf, portBonus);
        steps[2] += since(t);
        sceneDepositsPlace(&scene.map, &conf, depositBonus);
        steps[3] += since(t);
        state.PauseTiming();
        headlessSceneUninit();
        state.ResumeTiming();
    }
    double n = (double)state.iterations();
    state.counters["heights_ms"] = steps[0] / n;
    state.counters["map_ms"] = steps[1] / n;
    state.counters["rebuild_ms"] = steps[4] / n;
    state.counters["buildings_ms"] = steps[2] / n;
    state.counters["deposits_ms"] = steps[3] / n;
    state.counters["ready_ms"] = (steps[0] + steps[1] + steps[2] + steps[3]) / n;  // without the rebuild
}
BENCHMARK(BM_NewWorld)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond);

bool openContext() {
    if (!getenv("DISPLAY") || glfwInit() != 1 || glfwOpenWindow(64, 64, 8, 8, 8, 8, 24, 0, GLFW_WINDOW) != 1)
        return false;
    const char* v = getenv("KVR_BENCH_VBO");
    if (!v || strcmp(v, "0") != 0) glVBOExtInit();
    if (!benchEnterAppDir()) return false;
    textureLoad();
    modelLoad();  // with buffers, a tree lays down its model's normals and indices
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // One core: the figures compare with a single simulation thread.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) perror("sched_setaffinity");
    if (openContext()) {
        layerMode = glVBOEnabled;
        benchmark::RegisterBenchmark("BM_LayerRebuild/rail", BM_LayerRebuild)->Arg(0)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_LayerRebuild/trees", BM_LayerRebuild)->Arg(1)->Unit(benchmark::kMicrosecond);
    }
    glVBOEnabled = 0;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
