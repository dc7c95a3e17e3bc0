#include "vehicles/Train.h"

#include "KVRIO.h"
#include "Paths.h"
#include "structures/Portal.h"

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

// ---- [SECTION] body queries ----

namespace {

// Calls test(node index) for every node the body covers, head first, until it
// returns true.
template <class Test>
bool walkBody(const Train* train, Test test) {
    const KVRPath* path = train->path;
    if (!path || kvrPathCount(path) == 0) return false;
    uint32_t index, step;
    uint64_t offset;
    kvrPathLocate(path, &index, &step, &offset, train->position);
    int64_t left;
    if (offset == 0 && index > 0) {
        index--;
        left = train->bodyLength;
    } else {
        left = (int64_t)train->bodyLength + (int64_t)step - (int64_t)offset;
    }
    for (;;) {
        if (test(index)) return true;
        const uint32_t length = kvrPathStepLength(path, index);
        if (index == 0 || (int64_t)length >= left) return false;
        left -= length;
        index--;
    }
}

}  // namespace

bool trainCoversTileAt(const Train* train, int32_t col, int32_t row, uint8_t height) {
    return walkBody(train, [&](uint32_t i) {
        const KVRPathNode* n = kvrPathNode(train->path, i);
        return n->col == col && n->row == row && n->height == height;
    });
}

bool trainCoversTile(const Train* train, int32_t col, int32_t row) {
    const KVRPath* path = train->path;
    return walkBody(train, [&](uint32_t i) {
        const KVRPathNode* n = kvrPathNode(path, i);
        if (n->col != col || n->row != row) return false;
        if (n->portalKind == PATH_NODE_TUNNEL && i + 1 < kvrPathCount(path) &&
            kvrPathNode(path, i + 1)->portalKind == PATH_NODE_TUNNEL)
            return false;
        return true;
    });
}

bool trainInPortal(const Train* train, const KVRPortal* portal) {
    if (portal->reservingTrain != train) return false;
    return walkBody(train, [&](uint32_t i) {
        const KVRPathNode* n = kvrPathNode(train->path, i);
        if (n->portalKind) return portal->intersects && portal->intersects(portal, n->col, n->row, n->height) != 0;
        return (n->col == portal->p0.col && n->row == portal->p0.row) ||
               (n->col == portal->p1.col && n->row == portal->p1.row);
    });
}

// ---- [SECTION] track changes ----

TrainTrackChange trainTrackChanges[64];
uint32_t trainTrackChangeCount;

void trainTrackChanged(Train* train, int32_t col, int32_t row) {
    if (trainTrackChangeCount < 64) trainTrackChanges[trainTrackChangeCount] = TrainTrackChange{train, col, row};
    trainTrackChangeCount++;
}
