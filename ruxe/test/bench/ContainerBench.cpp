// LHMap and BinTree beside std::unordered_map and std::map on the same keys.
// Run by hand: build/ruxe/test/ruxe_container_bench; the ratios are what count.
#include <benchmark/benchmark.h>

#include <stdint.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "ds/BinTree.h"
#include "ds/LHMap.h"

namespace {

// The same scrambled 64-bit keys for every container (never 0).
const std::vector<uintptr_t>& keys(size_t n) {
    // Each size is generated once. References into a std::map survive later insertions, so a
    // returned vector stays valid when another size is added.
    static std::map<size_t, std::vector<uintptr_t>> cache;
    auto& k = cache[n];
    if (k.empty()) {
        // A fixed start and the SplitMix64 mixing steps give the same well-spread keys on every
        // run, so the containers meet equal work and no sorted input.
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (size_t i = 0; i < n; i++) {
            x += 0x9E3779B97F4A7C15ull;
            uint64_t z = x;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            // Setting the lowest bit rules out 0, and makes every key odd. Two outputs that differ
            // only in that bit would become one key.
            k.push_back((uintptr_t)((z ^ (z >> 31)) | 1));
        }
    }
    return k;
}

// Derived from the same keys: 1000005 becomes "item.2.name". The remainder can repeat, so a large
// set may hold duplicate names, and a container may then end up with fewer entries than there are
// names.
const std::vector<std::string>& names(size_t n) {
    static std::map<size_t, std::vector<std::string>> cache;
    auto& s = cache[n];
    if (s.empty())
        for (uintptr_t k : keys(n)) s.push_back("item." + std::to_string(k % 1000003) + ".name");
    return s;
}

// The integer itself travels as the pointer. No object lies behind it, so these keys must not be
// dereferenced.
const void* word(uintptr_t k) { return reinterpret_cast<const void*>(k); }
// Wraps the number as the integer member, which the lookups read back through .i.
ASlot slot(uintptr_t k) {
    ASlot s;
    s.i = (int64_t)k;
    return s;
}

// ---- [SECTION] insert ----

void LHMapInsert(benchmark::State& state) {
    // Fetched ahead of the loop, so generating the keys is not timed.
    const auto& k = keys((size_t)state.range(0));
    for (auto _ : state) {
        // A new map in each iteration: set-up, growth and release are all part of the measured
        // time.
        LHMap m;
        lhMapInit(&m, 1, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
        for (uintptr_t key : k) lhMapPut(&m, word(key), slot(key));
        // Makes the result count as used, so that the compiler cannot drop the work behind it.
        benchmark::DoNotOptimize(m.count);
        lhMapUninit(&m);
    }
    // Turns the time into keys per second: 50 iterations over 1000 keys count as 50000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void UnorderedMapInsert(benchmark::State& state) {
    const auto& k = keys((size_t)state.range(0));
    for (auto _ : state) {
        // Nothing is reserved, so rehashing during growth is timed. The destructor runs at the end
        // of each iteration, matching the explicit uninit of LHMapInsert.
        std::unordered_map<uintptr_t, int64_t> m;
        for (uintptr_t key : k) m[key] = (int64_t)key;
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BinTreeInsert(benchmark::State& state) {
    const auto& k = keys((size_t)state.range(0));
    for (auto _ : state) {
        BinTree t;
        binTreeInit(&t, &BIN_TREE_KEY_REF, &BIN_TREE_VAL_REF);
        for (uintptr_t key : k) binTreePut(&t, word(key), slot(key));
        benchmark::DoNotOptimize(t.count);
        // Inside the loop, as the std::map counterpart also frees its nodes within each iteration.
        binTreeUninit(&t);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StdMapInsert(benchmark::State& state) {
    const auto& k = keys((size_t)state.range(0));
    for (auto _ : state) {
        std::map<uintptr_t, int64_t> m;
        for (uintptr_t key : k) m[key] = (int64_t)key;
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- [SECTION] lookup ----

void LHMapLookup(benchmark::State& state) {
    const auto& k = keys((size_t)state.range(0));
    LHMap m;
    lhMapInit(&m, 1, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    // Filled once before the loop, so only the lookups are timed.
    for (uintptr_t key : k) lhMapPut(&m, word(key), slot(key));
    for (auto _ : state) {
        int64_t sum = 0;
        for (uintptr_t key : k) sum += lhMapGet(&m, word(key)).i;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    lhMapUninit(&m);
}

void UnorderedMapLookup(benchmark::State& state) {
    const auto& k = keys((size_t)state.range(0));
    std::unordered_map<uintptr_t, int64_t> m;
    for (uintptr_t key : k) m[key] = (int64_t)key;
    for (auto _ : state) {
        int64_t sum = 0;
        // The iterator is used without a test against end(), which holds because every probed key
        // was inserted above. Probing other keys would need that test.
        for (uintptr_t key : k) sum += m.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BinTreeLookup(benchmark::State& state) {
    const auto& k = keys((size_t)state.range(0));
    BinTree t;
    binTreeInit(&t, &BIN_TREE_KEY_REF, &BIN_TREE_VAL_REF);
    for (uintptr_t key : k) binTreePut(&t, word(key), slot(key));
    for (auto _ : state) {
        int64_t sum = 0;
        // Probes run in insertion order, the same order as in the other lookup benchmarks.
        for (uintptr_t key : k) sum += binTreeGet(&t, word(key)).i;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    binTreeUninit(&t);
}

void StdMapLookup(benchmark::State& state) {
    const auto& k = keys((size_t)state.range(0));
    std::map<uintptr_t, int64_t> m;
    for (uintptr_t key : k) m[key] = (int64_t)key;
    for (auto _ : state) {
        int64_t sum = 0;
        for (uintptr_t key : k) sum += m.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- [SECTION] string keys (lookup by a separate copy of the text) ----

void LHMapStrLookup(benchmark::State& state) {
    const auto& s = names((size_t)state.range(0));
    // The copies have their own buffers, so a key cannot match by address alone and the text has
    // to be compared.
    std::vector<std::string> probes(s);
    LHMap m;
    lhMapInit(&m, 1, &LH_MAP_KEY_UNIQUE_STR, &LH_MAP_VAL_REF);
    // The key texts belong to the static cache in names, so these pointers outlive the map whether
    // or not it copies them.
    for (size_t i = 0; i < s.size(); i++) lhMapPut(&m, s[i].c_str(), slot(i));
    for (auto _ : state) {
        int64_t sum = 0;
        for (const auto& p : probes) sum += lhMapGet(&m, p.c_str()).i;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    lhMapUninit(&m);
}

void UnorderedMapStrLookup(benchmark::State& state) {
    const auto& s = names((size_t)state.range(0));
    std::vector<std::string> probes(s);
    std::unordered_map<std::string, int64_t> m;
    // For a repeated name the later index replaces the earlier one.
    for (size_t i = 0; i < s.size(); i++) m[s[i]] = (int64_t)i;
    for (auto _ : state) {
        int64_t sum = 0;
        // Probes are ready std::string objects, so no temporary string is built inside the timed
        // loop.
        for (const auto& p : probes) sum += m.find(p)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BinTreeStrLookup(benchmark::State& state) {
    const auto& s = names((size_t)state.range(0));
    std::vector<std::string> probes(s);
    BinTree t;
    binTreeInit(&t, &BIN_TREE_KEY_UNIQUE_STR, &BIN_TREE_VAL_REF);
    for (size_t i = 0; i < s.size(); i++) binTreePut(&t, s[i].c_str(), slot(i));
    for (auto _ : state) {
        int64_t sum = 0;
        for (const auto& p : probes) sum += binTreeGet(&t, p.c_str()).i;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    binTreeUninit(&t);
}

void StdMapStrLookup(benchmark::State& state) {
    const auto& s = names((size_t)state.range(0));
    std::vector<std::string> probes(s);
    std::map<std::string, int64_t> m;
    for (size_t i = 0; i < s.size(); i++) m[s[i]] = (int64_t)i;
    for (auto _ : state) {
        int64_t sum = 0;
        // All names begin with "item.", so each comparison on the way down passes at least five
        // equal characters before it can decide.
        for (const auto& p : probes) sum += m.find(p)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// Runs each benchmark with 100, 1000, 10000 and 100000 keys. The macro is the tail of a call chain
// and works only after an arrow.
#define SIZES RangeMultiplier(10)->Range(100, 100000)
BENCHMARK(LHMapInsert)->SIZES;
BENCHMARK(UnorderedMapInsert)->SIZES;
BENCHMARK(BinTreeInsert)->SIZES;
BENCHMARK(StdMapInsert)->SIZES;
BENCHMARK(LHMapLookup)->SIZES;
BENCHMARK(UnorderedMapLookup)->SIZES;
BENCHMARK(BinTreeLookup)->SIZES;
BENCHMARK(StdMapLookup)->SIZES;
BENCHMARK(LHMapStrLookup)->SIZES;
BENCHMARK(UnorderedMapStrLookup)->SIZES;
BENCHMARK(BinTreeStrLookup)->SIZES;
BENCHMARK(StdMapStrLookup)->SIZES;

BENCHMARK_MAIN();
