#include "vehicles/Train.h"

#include "KVRIO.h"

// ---- [SECTION] vehicle type map ----

void vehicleTypeMapWrite(OutputStream* out) {
    const ZefEnum& e = ZEF_TYPE_RailVehicleType;
    kvrIOWriteU(out, e.valueCount);
    for (uint32_t i = 0; i < e.valueCount; i++) {
        kvrIOWriteI(out, e.values[i]->value);
        kvrIOWriteStr(out, e.values[i]->name);
    }
}

void vehicleTypeMapRead(LHMap* map, InputStream* in) {
    // Entries are read one by one: a count beyond the stream ends in a short
    // read, keeping the entries before it.
    uint32_t count = kvrIOReadU(in);
    for (uint32_t i = 0; i < count; i++) {
        int32_t value = kvrIOReadI(in);
        uint32_t length = kvrIOReadU(in);
        if (length > VEHICLE_TYPE_NAME_MAX) THROW(EXC_FORMAT, "Bad rail vehicle name length %u", length);
        char name[VEHICLE_TYPE_NAME_MAX + 1];
        kvrIOReadStrN(in, length, name);
        uint64_t key = (uint64_t)(int64_t)value;
        ASlot slot;
        slot.v = name;
        lhMapPut(map, &key, slot);
    }
}
