#include "Paths.h"

void kvrPathsInit(KVRPaths* paths, KVRMap* map) { *paths = KVRPaths{map, 0}; }
void kvrPathsUninit(KVRPaths*) {}
void kvrPathsTrackChanged(KVRPaths* paths, int32_t, int32_t) { paths->trackChanges++; }
uint32_t kvrPathsForTrainsAt(KVRPaths*, int32_t, int32_t, bool (*)(void*, void*), void*) { return 0; }
