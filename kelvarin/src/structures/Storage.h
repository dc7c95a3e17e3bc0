// Storage: extra stock capacity for an industry. Two one-tile kinds, both
// placed by the storage tool rather than from cards:
// - the storage building (KVRStorage), the primary structure of an industry
//   of its own with no card, no production and no capacity of its own;
// - the storage unit (KVRStorageUnit), a silo for one resource leaning on a
//   neighbouring industry building: it adds twice the resource's shipment
//   to that industry's capacity and makes the industry accept it. The unit
//   count is the industry counter "storageCount".
// Nothing of storage ticks; its whole state is its industry's stash.
//
// Kind records: storage building u32 1, i32 x, i32 y (version 0: the corner
// of the old 3 x 3 footprint, then the resource bits of up to four inline
// units on the sides x + 1, y - 1, x - 1, y + 1 of its centre, 0 for none);
// storage unit u32 0, i32 x, i32 y, u32 orientation, u32 resource.
#pragma once

#include <stdint.h>

#include "Stream.h"
#include "Zef.h"
#include "structures/Structure.h"

struct KVRIndustry;

typedef KVRStructure KVRStorage;

struct KVRStorageUnit {
    KVRStructure base;
    uint32_t resource;     // KVRResource bit
    uint32_t orientation;  // side of the host: 0 at x - 1, 1 at y + 1, 2 at x + 1, 3 at y - 1
};

enum : uint32_t {
    KVR_STORAGE_VERSION = 1,
    KVR_STORAGE_UNIT_VERSION = 0,
    KVR_STORAGE_WORD = 0x45D00000,
    KVR_STORAGE_UNIT_WORD = 0x45500000,
    // What the demolish slots return for a refused removal.
    KVR_STORAGE_REFUSED = 6,
    // Metal (thousandths) given back per unit removed.
    KVR_STORAGE_UNIT_REFUND = 15000,
};

// The industry counter of the units.
extern const char* const KVR_STORAGE_COUNT;

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* kvrStorageRead(InputStream* stream, KVRIndustry* industry);
ZEF_FUNC ZEF_ATTR(structure) KVRStructure* kvrStorageUnitRead(InputStream* stream, KVRIndustry* industry);

// ---- [SECTION] life cycle ----

KVRStructure* kvrStorageNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry);
// resource: one KVRResource bit; orientation 0..3. Anything else throws
// 0xF00 (a save names them).
KVRStructure* kvrStorageUnitNewL(Location loc, int32_t x, int32_t y, uint32_t orientation, uint32_t resource,
                                 KVRIndustry* industry);
void kvrStorageInit(KVRStorage* storage, int32_t x, int32_t y, KVRIndustry* industry);
void kvrStorageUnitInit(KVRStorageUnit* unit, int32_t x, int32_t y, uint32_t orientation, uint32_t resource,
                        KVRIndustry* industry);
// The storage tool's build: a new industry and a storage building on it;
// the industry goes again when the building cannot be made.
KVRStructure* kvrStorageBuild(int32_t x, int32_t y);

// Capacity one unit of a resource adds (thousandths): twice its shipment.
int32_t kvrStorageUnitCapacity(uint32_t resource);
// The industry's unit count.
uint32_t kvrStorageCount(const KVRIndustry* industry);

// ---- [SECTION] slots ----

void kvrStorageWrite(KVRStructure* storage, OutputStream* out);
void kvrStorageUnitWrite(KVRStructure* unit, OutputStream* out);
// With a cost stash: price the removal (Metal back) and return 0, or refuse
// with KVR_STORAGE_REFUSED; without: carry it out. A unit is refused when
// the capacity left would not hold the stock; a storage building while its
// industry holds anything.
uint32_t kvrStorageDemolish(KVRStructure* storage, Stash* cost);
uint32_t kvrStorageUnitDemolish(KVRStructure* unit, Stash* cost);

// ---- [SECTION] drawing ----

// The fill mesh a unit model of meshCount meshes shows for amount of
// capacity: 1 (empty) .. meshCount - 1 (full); 0 when the model has no fill
// meshes.
uint32_t kvrStorageUnitFillMesh(uint32_t meshCount, int32_t capacity, int32_t amount);
void kvrStorageRender(void* storage);
void kvrStorageUnitRender(void* unit);
