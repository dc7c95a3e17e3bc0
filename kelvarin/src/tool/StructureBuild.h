// Structure placement: the rules that say where a structure kind may stand.
// For now the deposit queries of the kinds bound to a deposit; the scan, the
// build tool and its restriction window come with the rest of the tools.
#pragma once

#include <stdint.h>

#include "Map.h"

struct KVRStructureKind;

// The index in the map's deposit list of the first deposit of that type
// whose tile lies in the rectangle (x <= dx < x + w, y <= dy < y + h), or -1.
int64_t kvrDepositFindInRect(KVRRect rect, uint32_t depositType);
// The placement test of mine kinds: null when a deposit of the kind's
// deposit type lies in the rectangle, else the kind's requirement text.
const char* structureBuildDepositTest(const KVRStructureKind* kind, KVRRect rect);
