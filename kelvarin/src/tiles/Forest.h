// Trees planted on a new map and grown tick by tick. Empty for now: the map
// calls both at their places, and the forest itself comes with the new-game
// set-up.
#pragma once

struct KVRMap;

void kvrForestPlant(KVRMap* map);
void kvrForestStep(KVRMap* map);
