// Micro-benchmarks of the foundation's hot paths; run by hand.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <charconv>
#include <string>
#include <vector>

#include "Exception.h"
#include "Format.h"
#include "ds/AList.h"
#include "ds/InstanceList.h"

namespace {

// Measures entering and leaving a TRY block when nothing is thrown; the counter keeps the body
// from being empty.
void BM_TryEntry(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) {
        TRY {
            n++;
            benchmark::DoNotOptimize(n);
        } END_TRY
    }
}
BENCHMARK(BM_TryEntry);

void BM_ThrowAndCatch(benchmark::State& state) {
    int caught = 0;
    for (auto _ : state) {
        // The throw and its handler sit in the same function, so no deeper call frames add to the
        // cost.
        TRY {
            THROW(0x40, "missing %d", caught);
        } CATCH(0xF0) {
            caught++;
        } END_TRY
    }
    benchmark::DoNotOptimize(caught);
}
BENCHMARK(BM_ThrowAndCatch);

void BM_AListAppend(benchmark::State& state) {
    for (auto _ : state) {
        // Built and released in every iteration, so the figure covers the list's whole life, not
        // the appends alone.
        AList l;
        aListInit(&l, 8);
        for (int64_t i = 0; i < state.range(0); i++) aListAdd(&l, ASlot{.i = i});
        benchmark::DoNotOptimize(l.slots);
        aListUninit(&l);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AListAppend)->Arg(1024);

// A visible side effect, so the callback is not empty work.
int gCalls;
void count(void*) { gCalls++; }

void BM_InstanceListWalk(benchmark::State& state) {
    InstanceList list;
    instanceListInit(&list, 16);
    Disposable owner;
    disposableInitL(LOC, &owner, nullptr);
    // The remainder cycles through 0 to 6, so the 256 entries share seven values, 36 or 37 entries
    // each.
    for (int64_t i = 0; i < state.range(0); i++)
        instanceListAdd(&list, &owner, count, (double)(i % 7), INSTANCE_SEQUENCE_AUTO);
    for (auto _ : state) instanceListWalk(&list);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // The list goes first, while the owner its entries were added with still exists.
    dispose(&list.disposable);
    dispose(&owner);
}
BENCHMARK(BM_InstanceListWalk)->Arg(256);

// Numbers as the model files write them ("-0.2629", "0.1255", "12"): the
// engine's parse beside the standard library's conversion of the same texts.
std::vector<std::string> modelNumbers(void) {
    std::vector<std::string> texts;
    // Xorshift needs a non-zero start, since zero would stay zero. The fixed value gives both
    // parsers identical texts.
    uint64_t s = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 4096; i++) {
        s ^= s << 13, s ^= s >> 7, s ^= s << 17;
        char buffer[32];
        // Zero to four decimals, negative when s is odd. The top 24 bits over 65536 stay below
        // 256: 98304 with two decimals and an odd s gives "-1.50". The longest text has nine
        // characters, well within the buffer.
        snprintf(buffer, sizeof buffer, "%.*f", (int)(s % 5), (s & 1 ? -1.0 : 1.0) * (double)(s >> 40) / 65536.0);
        texts.push_back(buffer);
    }
    return texts;
}

void BM_ParseFloatModelNumbers(benchmark::State& state) {
    // Built before the loop, so formatting the texts is not timed.
    const std::vector<std::string> texts = modelNumbers();
    for (auto _ : state)
        for (const std::string& t : texts) benchmark::DoNotOptimize(parseFloat(t.data(), t.size()));
    state.SetItemsProcessed(state.iterations() * (int64_t)texts.size());
}
BENCHMARK(BM_ParseFloatModelNumbers);

void BM_FromCharsModelNumbers(benchmark::State& state) {
    const std::vector<std::string> texts = modelNumbers();
    for (auto _ : state)
        for (const std::string& t : texts) {
            float v;
            // from_chars accepts no leading plus sign, and modelNumbers writes none. On a failed
            // parse v would stay unset.
            std::from_chars(t.data(), t.data() + t.size(), v);
            benchmark::DoNotOptimize(v);
        }
    state.SetItemsProcessed(state.iterations() * (int64_t)texts.size());
}
BENCHMARK(BM_FromCharsModelNumbers);

}  // namespace

BENCHMARK_MAIN();
