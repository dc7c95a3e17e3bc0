// Placement benchmark, run by hand on one core:
//     build/kelvarin/test/kvr_placement_bench
// structureBuildScan of a 6 x 6 footprint without drawing on a flat 256 x 256
// map at the game's buffer-zone distance (8): a free Normal site (every tile
// searches its whole 17 x 17 zone), the wind farm's type, a site beside an
// industry (the first tile's search finds it; the rest are refused at once)
// and a site whose first tile holds a building. The time per scan is the
// figure.
#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

#include "Map.h"
#include "Scene.h"
#include "structures/Industry.h"
#include "structures/Structure.h"
#include "tool/StructureBuild.h"

namespace {

constexpr uint32_t SIZE = 256;
constexpr int32_t SITE = 100;

// The scene's map without a running scene (the scan reads the scene's map).
struct Ground {
    KVRStructure industryBuilding{};
    KVRStructure building{};
    KVRIndustry industry{};
    Ground() {
        scene.disposable.state = DISPOSABLE_DISPOSED;  // the map joins none of the scene's lists
        std::vector<uint8_t> corners((SIZE + 1) * (SIZE + 1), 20);
        kvrMapInitHeightsOnly(&scene.map, nullptr, SIZE + 1, SIZE + 1, corners.data(), 1);
        for (uint32_t y = 0; y < SIZE; y++) memset(scene.map.tiles[y], 0, sizeof(KVRTileWord) * SIZE);
        scene.ss.industryDistance = 8;
        industry.primary = &industryBuilding;
        industryBuilding.industry = &industry;
        // An industry three tiles west of the third site, a building on the fourth's first tile.
        put(&industryBuilding, SITE - 3, 2 * SITE);
        put(&building, 2 * SITE, 2 * SITE);
    }
    static void put(KVRStructure* s, int32_t x, int32_t y) {
        scene.map.structureGrid[y][x] = s;
        scene.map.tiles[y][x] = (KVRTileWord)TILE_STRUCTURE << 16;
    }
    ~Ground() {
        scene.map.structureGrid[2 * SITE][SITE - 3] = nullptr;
        scene.map.structureGrid[2 * SITE][2 * SITE] = nullptr;
        dispose(&scene.map.disposable);
        memset(&scene.map, 0, sizeof scene.map);
    }
};

void scan(benchmark::State& state, KVRRect r, StructureBuildType type, int expected) {
    Ground ground;
    if (structureBuildScan(&r, 0, type, nullptr, false) != expected) {
        state.SkipWithError("the site does not give the expected code");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(structureBuildScan(&r, 0, type, nullptr, false));
    state.SetItemsProcessed(state.iterations());
}

void BM_FreeNormalSite(benchmark::State& state) { scan(state, KVRRect{SITE, SITE, 6, 6}, SBT_NORMAL, SBR_OK); }
BENCHMARK(BM_FreeNormalSite)->Unit(benchmark::kMicrosecond);

void BM_FreeMountaintopSite(benchmark::State& state) {
    scan(state, KVRRect{SITE, SITE, 6, 6}, SBT_MOUNTAINTOP, SBR_OK);
}
BENCHMARK(BM_FreeMountaintopSite)->Unit(benchmark::kMicrosecond);

void BM_SiteBesideAnIndustry(benchmark::State& state) {
    scan(state, KVRRect{SITE, 2 * SITE, 6, 6}, SBT_NORMAL, SBR_INDUSTRY);
}
BENCHMARK(BM_SiteBesideAnIndustry)->Unit(benchmark::kMicrosecond);

void BM_SiteWithABuilding(benchmark::State& state) {
    scan(state, KVRRect{2 * SITE, 2 * SITE, 6, 6}, SBT_NORMAL, SBR_BUILDING);
}
BENCHMARK(BM_SiteWithABuilding)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
