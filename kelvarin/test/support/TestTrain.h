// Disposable train records for routing tests, until trains are built for
// real: vehicles, a path over the map's routing state, a head position and
// a body length. Disposing one releases its path's reservations.
#pragma once

#include <string.h>

#include <initializer_list>
#include <vector>

#include "Memory.h"
#include "Paths.h"
#include "vehicles/Train.h"

namespace testtrain {

inline void testTrainDispose(Disposable* d) {
    Train* t = reinterpret_cast<Train*>(d);
    if (t->path) dispose(&t->path->disposable);
    t->path = nullptr;
    pListUninit(&t->vehicles);
    pListUninit(&t->orders);
    pListUninit(&t->gears);
}

// A train on the given nodes (none: standing in a depot), its head at
// position, its body bodyLength long; combustion says whether it has a
// combustion engine (else it needs electrified track).
inline Train* testTrainNewL(KVRPaths* paths, const std::vector<KVRPathNode>& nodes, uint64_t position,
                            uint32_t bodyLength, bool combustion = true) {
    Train* t = zefNewL<Train>(LOC, [&](Train* x) {
        memset(x, 0, sizeof *x);
        disposableInitL(LOC, &x->disposable, testTrainDispose);
        x->disposable.name = "Train";
        pListInit(&x->vehicles, 32, sizeof(TrainVehicle));
        pListInit(&x->orders, 8, sizeof(TrainOrder));
        pListInit(&x->gears, 4, sizeof(TrainGear));
        TrainVehicle engine{RVT_MAMUT, 0, 0, 0};
        pListAddV(&x->vehicles, 1, &engine);
        x->position = position;
        x->bodyLength = x->fullLength = bodyLength;
        x->combustionTraction = combustion ? 100 : 0;
        x->electricTraction = combustion ? 0 : 100;
        if (!nodes.empty()) {
            x->path = kvrPathNewL0(LOC, paths, x, (uint32_t)nodes.size());
            for (const KVRPathNode& n : nodes) kvrPathAppend(x->path, &n);
        }
    });
    return t;
}

}  // namespace testtrain
