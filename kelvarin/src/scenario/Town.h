// The town tutorial ("Growing the town"): building materials make houses, the
// town window, a train that supplies the town and takes its Waste away, and
// a second one that carries Metal and Lumber through a Goods Factory and the
// Goods to the town. It ends with 7 houses and 20 Goods in the town.
#pragma once

#include <stdint.h>

struct KVRIndustry;
struct Sound;
struct Train;

// Order `index` of the train: false when it is missing, not at the
// industry, or of another loading mode. Otherwise, with a its vehicle count
// (trainOrderLoadAmount): an order of exactly the wanted mask passes when
// min <= a <= max; any other (or an exact one out of range) fails when
// strict, and when loose passes if its mask holds every wanted bit and
// a >= min.
bool townOrderCheck(const Train* train, uint32_t index, const KVRIndustry* industry, uint32_t loadingMode,
                    uint32_t wanted, uint32_t min, uint32_t max, bool strict);

// Plays the fanfare of the house goal (soundPlay; tests count the plays).
extern void (*townFanfarePlay)(Sound* sound);
