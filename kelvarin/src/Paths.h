// The trains' path grid over the map. Until trains run it only counts the
// track changes it hears of and finds no train anywhere.
#pragma once

#include <stdint.h>

struct KVRMap;

struct KVRPaths {
    KVRMap* map;
    uint64_t trackChanges;  // kvrPathsTrackChanged calls so far
};

void kvrPathsInit(KVRPaths* paths, KVRMap* map);
void kvrPathsUninit(KVRPaths* paths);
// The track at (x, y) changed: trains whose route crosses it re-plan.
void kvrPathsTrackChanged(KVRPaths* paths, int32_t x, int32_t y);
// Calls found(train, user) for every train whose body covers (x, y), in
// order; returns the number of trains.
uint32_t kvrPathsForTrainsAt(KVRPaths* paths, int32_t x, int32_t y, bool (*found)(void* train, void* user),
                             void* user);
