// The Train Core list's layout for the whole-game run, whose X headers
// cannot meet the game's (both declare Window).
#include "CoreListLayout.h"

#include <bit>

#include "Resources.h"
#include "vehicles/Train.h"
#include "vehicles/TrainList.h"

// The core's list has a depot and a selection: go/stop, shift and the
// marker come before the icon glyphs.
int coreListVehiclesX() { return 3 * TL_BUTTON_WIDTH + TL_ICONS_WIDTH; }
int coreListRowHeight() { return TL_ROW_HEIGHT; }
int coreListVehicleWidth(int type) { return trainListVehicleWidth((uint32_t)type); }
int coreListEngineType() { return RVT_MAMUT; }
int coreListWagonType() { return RVT_FLATCAR; }

int coreListTypeNamed(const char* identifier) { return zefOrd_RailVehicleType(identifier); }

int orderStripSlot(const std::vector<int>& types, const std::string& resource, int* count) {
    uint32_t mask = 0;
    for (int type : types)
        if (const RailVehicleTypeInfo* t = zefAttr_RailVehicleType(type)) mask |= t->cargoMask;
    *count = std::popcount(mask & KVR_RESOURCE_MASK_ALL);
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
        if (resource == kvrResourceByIndex(i)->displayName)
            return mask & (1u << i) ? std::popcount(mask & ((1u << i) - 1)) : -1;
    return -1;
}
