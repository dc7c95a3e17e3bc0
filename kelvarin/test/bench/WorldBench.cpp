// World benchmarks, run by hand on one core:
//     build/kelvarin/test/kvr_world_bench
// The height bitmap with its sea shelf at the ready-made game's size and at
// 1024 x 1024; one chunk's terrain mesh in either drawing mode (no display:
// the mesh is computed on the CPU in both, its upload waits for the first
// draw) and a whole rebuild of the default 127 x 127 map. With a display
// (xvfb-run -a, KVR_BENCH_VBO=1 or 0) also the tile-layer rebuild of a chunk
// full of rail and of one full of trees with their models.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdio.h>

#include <vector>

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

bool openContext() {
    if (!getenv("DISPLAY") || glfwInit() != 1 || glfwOpenWindow(64, 64, 8, 8, 8, 8, 24, 0, GLFW_WINDOW) != 1)
        return false;
    const char* v = getenv("KVR_BENCH_VBO");
    if (!v || strcmp(v, "0") != 0) glVBOExtInit();
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = 0;
    std::string dir = exe;
    dir = dir.substr(0, dir.rfind('/')) + "/../../app";
    if (chdir(dir.c_str()) != 0) return false;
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
