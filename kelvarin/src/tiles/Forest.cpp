#include "tiles/Forest.h"

void kvrForestPlant(KVRMap*) {}
void kvrForestStep(KVRMap*) {}
