// The production step of 500 factories (the ten kinds, fed and powered),
// one tick per iteration. Run by hand under xvfb-run (the game scene needs
// the assets a window loads):
//   xvfb-run -a -s "-screen 0 1280x720x24" build/kelvarin/test/kvr_industry_bench
#include <benchmark/benchmark.h>

#include <vector>

#include "SceneFixture.h"
#include "structures/CementPlant.h"
#include "structures/ExplosivesFactory.h"
#include "structures/FoodFactory.h"
#include "structures/FuelRefinery.h"
#include "structures/Glassworks.h"
#include "structures/GoodsFactory.h"
#include "structures/PlasticsPlant.h"
#include "structures/Sawmill.h"
#include "structures/SemiconductorFactory.h"
#include "structures/SteelMill.h"

namespace {

constexpr uint32_t TILES = 96;
constexpr int COUNT = 500;

struct Step {
    InstanceAction action;
    void* object;
    KVRIndustry* industry;
};

// Fills each accepted resource to its capacity and sets the others to 0, so whatever else a
// factory gathered since the last refill is cleared as well.
void refill(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        KVRIndustry* ind = s.industry;
        for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
            ind->stock.amount[i] = (ind->accept & (1u << i)) ? ind->capacity.amount[i] : 0;
    }
}

// The library may call this several times while it settles the iteration count, so each call
// builds its own scene and disposes of it at the end; only the loop over state is timed.
void BM_ProductionStep500(benchmark::State& state) {
    sceneInit0("bench");
    scene.coreIndustry = kvrIndustryNewL(LOC);
    // A row of 96 tiles has 97 corners, hence the + 1 on both sides; equal heights make the ground
    // flat.
    std::vector<uint8_t> corners((TILES + 1) * (TILES + 1), 20);
    kvrMapInitHeights(&scene.map, &scene.disposable, TILES + 1, TILES + 1, corners.data(), 11);
    const Card* cards[] = {&cementPlantCard,   &explosivesFactoryCard,    &foodFactoryCard, &goodsFactoryCard,
                           &plasticsPlantCard, &sawmillCard, &semiconductorFactoryCard, &steelMillCard,
                           &fuelRefineryCard,  &glassworksCard};
    constexpr int KINDS = sizeof cards / sizeof cards[0];
    std::vector<KVRStructure*> placed;
    for (int i = 0; i < COUNT; i++) {
        // 24 columns 4 tiles apart span the 96-tile width: index 499 lands at x = 76, y = 80,
        // still on the map.
        const int32_t x = (i % 24) * 4, y = (i / 24) * 4;
        placed.push_back(cardStructureKind(cards[i % KINDS])->build(x, y));
    }
    std::vector<Step> steps;
    for (uint32_t i = 0; i < scene.tickList.entries.count; i++) {
        const InstanceEntry* e = pListAt<InstanceEntry>(&scene.tickList.entries, i);
        // Keeps only tick entries whose object is a placed factory, so the timed loop runs no
        // other action of the scene.
        for (KVRStructure* s : placed)
            if (e->object == &s->disposable) steps.push_back(Step{e->action, e->object, s->industry});
    }
    refill(steps);
    scene.power.level = 255;
    uint64_t ticks = 0;
    for (auto _ : state) {
        // The refill after every 200th tick falls inside the timed loop, so its cost is spread
        // over those iterations.
        for (const Step& s : steps) s.action(s.object);
        // Every input lasts at least 200 ticks at full speed.
        if (++ticks % 200 == 0) refill(steps);
        benchmark::ClobberMemory();
    }
    state.counters["industries"] = (double)steps.size();
    dispose(&scene.disposable);
}
BENCHMARK(BM_ProductionStep500)->Unit(benchmark::kMicrosecond);

}  // namespace

// The environment must be up before a benchmark touches the scene, and outlive the last one.
int main(int argc, char** argv) {
    scenetest::SceneEnvironment env;
    env.SetUp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    env.TearDown();
    return 0;
}
