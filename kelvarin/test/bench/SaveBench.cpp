// Save benchmarks, run by hand without a display:
//     build/kelvarin/test/kvr_save_bench
// sceneSave and sceneLoad of a new game from the ready-made setup at its own
// size (128 x 128) and at 1024 x 1024, to and from memory and to and from
// "saves/bench.sav" (written whole through a temporary file, flushed and
// renamed). The save includes the window memory file it writes first; the
// load times the read into a scene made by sceneInit0 outside the clock.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "Exception.h"
#include "MapGen.h"
#include "Main.h"
#include "Memory.h"
#include "Scene.h"
#include "SceneSave.h"
#include "SmallGame.h"
#include "../world/WorldConfs.h"

namespace {

// A new game of side x side tiles, made once per size (the world generator
// takes seconds at 1024).
void newGame(uint16_t side) {
    const KVRGameConf conf = worldSized(worldStartGameConf(0x5A7E), side, side);
    std::vector<uint8_t> heights((size_t)side * side);
    mapGenBitmap(heights.data(), &conf);
    mapGenSeaShelf(heights.data(), side, side);
    sceneInitExt0(&conf, heights.data());
}

std::vector<uint8_t> saveToMemory() { return smallgame::savedBytes(); }

// The saved bytes of each size's game.
const std::vector<uint8_t>& savedGame(uint16_t side) {
    static std::map<uint16_t, std::vector<uint8_t>> saved;
    auto it = saved.find(side);
    if (it != saved.end()) return it->second;
    newGame(side);
    std::vector<uint8_t> bytes = saveToMemory();
    dispose(&scene.disposable);
    return saved[side] = std::move(bytes);
}

// Makes the game of this size the running one for the save benchmarks.
void runGame(const std::vector<uint8_t>& bytes) {
    sceneInit0("bench");
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    sceneLoad(&in);
}

void BM_SaveToMemory(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = savedGame((uint16_t)state.range(0));
    runGame(bytes);
    for (auto _ : state) benchmark::DoNotOptimize(saveToMemory().size());
    dispose(&scene.disposable);
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
}

void BM_SaveToFile(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = savedGame((uint16_t)state.range(0));
    runGame(bytes);
    for (auto _ : state) sceneSaveFileL("bench");
    dispose(&scene.disposable);
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
}

void BM_LoadFromMemory(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = savedGame((uint16_t)state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        sceneInit0("bench");
        state.ResumeTiming();
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        sceneLoad(&in);
        state.PauseTiming();
        dispose(&scene.disposable);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
}

void BM_LoadFromFile(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = savedGame((uint16_t)state.range(0));
    runGame(bytes);
    sceneSaveFileL("bench");
    dispose(&scene.disposable);
    for (auto _ : state) {
        state.PauseTiming();
        sceneInit0("bench");
        state.ResumeTiming();
        InputStream in = fileInputStream("saves/bench.sav");
        sceneLoad(&in);
        in.close(&in);
        state.PauseTiming();
        dispose(&scene.disposable);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
}

BENCHMARK(BM_SaveToMemory)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveToFile)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFromMemory)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFromFile)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The saves and the window memory go to a scratch folder.
    char scratch[] = "/tmp/kvr-save-bench-XXXXXX";
    if (!mkdtemp(scratch) || chdir(scratch) != 0) {
        perror(scratch);
        return 1;
    }
    exceptionInit();
    // The tables the start-up loads (window memory, cards, contracts, ...),
    // bound to the program's root as in the game.
    disposableInitL(LOC, &mainDisp, nullptr);
    kvrAutoloadInit();
    kvrAutoloadAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    lhMapUninit(&autoloadSet);
    dispose(&mainDisp);
    const std::string cleanUp = std::string("rm -rf '") + scratch + "'";
    return system(cleanUp.c_str()) == 0 ? 0 : 1;
}
