// Micro-benchmarks of the foundation's hot paths; run by hand.
#include <benchmark/benchmark.h>

#include "Exception.h"
#include "ds/AList.h"
#include "ds/InstanceList.h"

namespace {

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
        AList l;
        aListInit(&l, 8);
        for (int64_t i = 0; i < state.range(0); i++) aListAdd(&l, ASlot{.i = i});
        benchmark::DoNotOptimize(l.slots);
        aListUninit(&l);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AListAppend)->Arg(1024);

int gCalls;
void count(void*) { gCalls++; }

void BM_InstanceListWalk(benchmark::State& state) {
    InstanceList list;
    instanceListInit(&list, 16);
    Disposable owner;
    disposableInitL(LOC, &owner, nullptr);
    for (int64_t i = 0; i < state.range(0); i++)
        instanceListAdd(&list, &owner, count, (double)(i % 7), INSTANCE_SEQUENCE_AUTO);
    for (auto _ : state) instanceListWalk(&list);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    dispose(&list.disposable);
    dispose(&owner);
}
BENCHMARK(BM_InstanceListWalk)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
