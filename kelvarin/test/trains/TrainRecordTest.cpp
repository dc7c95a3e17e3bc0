// The train's record in the map file: hand-made records of older versions
// read field by field as their layout has it, the current record written
// and read back to the same bytes, and every fault a record can carry
// refused with the train gone and nothing of it left in the depots, lists
// or reservation grid.
#include <gtest/gtest.h>

#include <string.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "KVRIO.h"
#include "Memory.h"
#include "Paths.h"
#include "Scene.h"
#include "structures/TrainCore.h"
#include "vehicles/Train.h"
#include "TrainScene.h"

using trainscene::TrainScene;

namespace {

constexpr uint32_t tagOf(const char* s) { return KVR_TAG(s[0], s[1], s[2], s[3]); }

template <class T>
void putAt(uint8_t* p, size_t offset, T value) {
    memcpy(p + offset, &value, sizeof value);
}

struct Bytes {
    std::vector<uint8_t> b;
    void raw(const void* p, size_t n) {
        const uint8_t* q = static_cast<const uint8_t*>(p);
        b.insert(b.end(), q, q + n);
    }
    template <class T>
    void put(T value) {
        raw(&value, sizeof value);
    }
};

constexpr size_t BLOCK_BYTES[] = {0, 4, 8, 8, 8, 8, 16, 16, 32, 48, 48, 48, 168, 168, 168, 168};
constexpr uint32_t FUEL = 9;  // the resource entry of fuel
constexpr uint8_t GROUND = 20;

// A record as a file of some version holds it; what a version lacks is not
// written. The header's counts follow the lists unless set.
struct Record {
    uint32_t version = TRAIN_RECORD_VERSION;
    uint8_t header[TRAIN_RECORD_HEADER] = {};
    uint8_t block[TRAIN_RECORD_BLOCK] = {};
    std::vector<TrainVehicle> vehicles;  // types as stored values
    std::vector<std::array<uint8_t, 16>> orders;
    uint32_t partner = 0, returnFlag = 0, shuntDepot = 0;
    std::vector<uint32_t> sendSet;
    uint32_t sendSetWords = 0xFFFFFFFFu;  // else written in place of the word count
    uint8_t plan = 0;
    std::vector<KVRPathNode> path;
    uint32_t orderTag = tagOf("ORDR");

    std::vector<uint8_t> bytes() const {
        Bytes o;
        o.put(version);
        uint8_t h[TRAIN_RECORD_HEADER];
        memcpy(h, header, sizeof h);
        if (!header[0] && !header[1] && !header[2] && !header[3]) putAt<uint32_t>(h, 0, (uint32_t)vehicles.size());
        if (!header[4] && !header[5] && !header[6] && !header[7]) putAt<uint32_t>(h, 4, (uint32_t)orders.size());
        if (!header[12] && !header[13] && !header[14] && !header[15]) putAt<uint32_t>(h, 12, (uint32_t)path.size());
        o.raw(h, sizeof h);
        o.raw(block, BLOCK_BYTES[version < 15 ? version : 15]);
        o.put(tagOf("VHCL"));
        o.raw(vehicles.data(), vehicles.size() * sizeof(TrainVehicle));
        o.put(orderTag);
        for (const auto& e : orders) o.raw(e.data(), e.size());
        if (version >= 4) {
            o.put(tagOf("SHNT"));
            o.put(partner);
            if (version >= 7) o.put(returnFlag);
            o.put(shuntDepot);
            o.put(sendSetWords != 0xFFFFFFFFu ? sendSetWords : (uint32_t)sendSet.size());
            for (uint32_t w : sendSet) o.put(w);
            if (version >= 14) o.put(plan);
        }
        o.put(tagOf("PATH"));
        o.raw(path.data(), path.size() * sizeof(KVRPathNode));
        return o.b;
    }
};

std::array<uint8_t, 16> orderEntry(uint32_t target, uint16_t mode, uint8_t anyAmount, int32_t mask, uint8_t waiting,
                                   uint8_t autoStop, uint8_t amount, uint8_t selfDestruct) {
    std::array<uint8_t, 16> e{};
    putAt<uint32_t>(e.data(), 0, target);
    putAt<uint16_t>(e.data(), 4, mode);
    e[6] = anyAmount;
    putAt<int32_t>(e.data(), 8, mask);
    e[12] = waiting;
    e[13] = autoStop;
    e[14] = amount;
    e[15] = selfDestruct;
    return e;
}

KVRPathNode east(int16_t col) { return KVRPathNode{col, 3, GROUND, 0, 2, PATH_NODE_PLAIN}; }

// Structure numbers of the fixture: 1 the core, 2 the turntable, 3 the mill.
enum : uint32_t { CORE = 1, TABLE = 2, MILL = 3 };

// Every field of the current record set to a value of its own.
Record fullRecord(uint32_t version) {
    Record r;
    r.version = version;
    uint8_t* h = r.header;
    putAt<uint32_t>(h, 8, 1);                 // order index
    putAt<uint32_t>(h, 16, 1);                // reserved from node 1
    putAt<uint32_t>(h, 20, 3);                // up to node 3
    putAt<uint64_t>(h, 24, 0x123456ull);      // position, within the path
    h[32] = 1;                                // go
    h[33] = 7;                                // turn request, stored as any non-zero
    h[34] = TRAIN_MODE_SHUNT;
    h[35] = TRAIN_STATE_BRAKING;
    putAt<uint32_t>(h, 36, CORE);
    const auto active = orderEntry(MILL, 2, 1, 0x20, 9, 1, 3, 1);
    memcpy(h + 40, active.data(), 16);
    putAt<uint32_t>(h, 56, MILL);             // served at
    putAt<uint16_t>(h, 60, 5);
    putAt<uint16_t>(h, 62, 6);
    putAt<uint16_t>(h, 64, 0xFFFF);
    putAt<uint16_t>(h, 66, 8);
    putAt<uint32_t>(h, 68, 11);
    putAt<uint32_t>(h, 72, 12);
    putAt<uint32_t>(h, 76, 13);
    putAt<uint32_t>(h, 80, 0x777);            // length along the track
    putAt<uint32_t>(h, 84, 0x4242);           // identifier
    uint8_t* b = r.block;
    putAt<uint16_t>(b, 0, TRAIN_STATUS_NO_ENERGY);
    b[2] = 1;
    b[3] = 1;
    b[4] = 1;
    b[5] = TEMPERAMENT_RIGID;
    putAt<uint16_t>(b, 6, 4);
    putAt<uint64_t>(b, 8, 0x1111);
    putAt<uint64_t>(b, 16, 0x2222);
    putAt<uint32_t>(b, 24, MILL);
    b[28] = 'A';
    b[29] = 'B';
    b[30] = 'C';
    putAt<uint64_t>(b, 32, 0x3333);
    for (uint32_t i = 0; i < 16; i++) putAt<uint64_t>(b, 40 + 8 * i, 1000 + i);
    r.vehicles = {{1, RES_FUEL, 500, 400}, {4097, RES_METAL, 40000, 35000}};  // Mamut and Flatcar in the built-in map
    r.orders = {orderEntry(CORE, 0, 0, -1, 255, 0, 0, 0), orderEntry(MILL, 1, 5, 0x2, 3, 2, 7, 9)};
    r.partner = 2;
    r.returnFlag = 1;
    r.shuntDepot = TABLE;
    r.sendSet = {0x5};
    r.plan = SHUNT_PLAN_END_OF_ORDERS;
    r.path = {east(2), east(3), east(4), east(5)};
    return r;
}

class TrainRecord : public ::testing::Test {
protected:
    TrainScene s;
    KVRStructure mill{};
    AList structures{}, trains{};
    LHMap types{};
    std::vector<bool> adopted;

    void SetUp() override {
        disposableInitL(LOC, &mill.disposable, nullptr);
        mill.disposable.name = "Steel Mill";
        aListInit(&structures, 4);
        for (KVRStructure* x : {(KVRStructure*)nullptr, &s.core.base, &s.table.base, &mill})
            aListAdd(&structures, ASlot{.v = x});
        lhMapInit(&types, 16, &LH_MAP_KEY_64, &LH_MAP_VAL_STR);
        vehicleTypeMapBuiltIn(&types);
        const uint64_t gone = 77;
        lhMapPut(&types, &gone, ASlot{.v = const_cast<char*>("RVT_GONE")});
        aListInit(&trains, 4);
        aListAdd(&trains, ASlot{.v = nullptr});
        for (int i = 0; i < 2; i++) aListAdd(&trains, ASlot{.v = ocallocL(LOC, sizeof(Train))});
        adopted.assign(3, false);
    }
    void TearDown() override {
        // Trains read whole free themselves; the others are the test's blocks.
        for (size_t i = 1; i < trains.count; i++) {
            Train* t = block(i);
            if (!adopted[i])
                ofree(LOC, t);
            else if (aListIndexOfV(&scene.map.trains, t) >= 0)
                dispose(&t->disposable);
        }
        aListUninit(&trains);
        aListUninit(&structures);
        lhMapUninit(&types);
        dispose(&mill.disposable);
    }
    Train* block(size_t i) { return static_cast<Train*>(trains.slots[i].v); }
    // Reads into block i; a train read whole frees itself from then on.
    Thrown read(const std::vector<uint8_t>& bytes, size_t i = 1) {
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        Thrown t = captureThrow([&] { trainRead(block(i), &types, &structures, &trains, &in); });
        if (!t.thrown) {
            zefNewAdopt(block(i));
            adopted[i] = true;
            EXPECT_EQ(in.remaining, 0u);
        }
        return t;
    }
    static bool gridEmpty() {
        const KVRPaths& p = scene.map.paths;
        for (uint32_t y = 0; y < p.height; y++)
            for (uint32_t x = 0; x < p.width; x++)
                for (int e = 0; e < 4; e++)
                    if (p.reservations[y][x].trains[e] || p.reservations[y][x].booking[e]) return false;
        return true;
    }
    // (col, row) -> booking of side 2 held by train.
    static std::vector<int> heldAlongRow3(const Train* t) {
        std::vector<int> out;
        for (int32_t c = 2; c <= 5; c++) {
            const KVRReservation* r = kvrPathsCell(&scene.map.paths, c, 3);
            out.push_back(r->trains[2] == t ? r->booking[2] : (r->trains[2] ? -1 : 0));
        }
        return out;
    }
};

// ---- versions ----

TEST_F(TrainRecord, EveryFieldOfTheCurrentVersion) {
    scene.ss.defaultTemperament = TEMPERAMENT_VOLATILE;
    const Thrown e = read(fullRecord(14).bytes());
    ASSERT_FALSE(e.thrown) << e.message << " / " << e.cause;
    const Train* t = block(1);
    EXPECT_EQ(t->id, 0x4242u);
    EXPECT_EQ(t->orderIndex, 1u);
    EXPECT_EQ(t->position, 0x123456ull);
    EXPECT_EQ(t->go, 1);
    EXPECT_EQ(t->turnRequested, 1);
    EXPECT_EQ(t->mode, (uint32_t)TRAIN_MODE_SHUNT);
    EXPECT_EQ(t->state, (uint32_t)TRAIN_STATE_BRAKING);
    EXPECT_EQ(t->depot, &s.core.base);
    EXPECT_EQ(TrainScene::rows(s.core), (std::vector<Train*>{nullptr, block(1)}));
    EXPECT_EQ(t->routedOrder.target, &mill);
    EXPECT_EQ(t->routedOrder.loadingMode, 2);
    EXPECT_EQ(t->routedOrder.resourceMask, 0x20);
    EXPECT_EQ(t->routedOrder.waiting, 9);
    EXPECT_EQ(t->routedOrder.autoStop, 1);
    EXPECT_EQ(t->routedOrder.loadAmount, 3);
    EXPECT_EQ(t->loadingKey, &mill);
    EXPECT_EQ(t->lastLoadingKey, &mill);
    EXPECT_EQ(t->retryTicks, 5);
    EXPECT_EQ(t->attempts, 6);
    EXPECT_EQ(t->vehicleCursor, 0xFFFF);
    EXPECT_EQ(t->transferPhase, 8);
    EXPECT_EQ(t->brakeStep, 11u);
    EXPECT_EQ(t->stopDistance, 12u);
    EXPECT_EQ(t->speed, 13u);
    EXPECT_EQ(t->bodyLength, 0x777u);  // the stored length wins over the consist's
    EXPECT_NE(t->fullLength, 0x777u);
    EXPECT_EQ(t->status, (uint32_t)TRAIN_STATUS_NO_ENERGY);
    EXPECT_EQ(t->repathFailed, 1);
    EXPECT_EQ(t->cargoMoved, 1);
    EXPECT_EQ(t->pathPartial, 1);
    EXPECT_EQ(t->temperament, (uint32_t)TEMPERAMENT_RIGID);
    EXPECT_EQ(t->vehiclesDone, 4u);
    EXPECT_EQ(t->pathAllowance, 0x1111u);
    EXPECT_EQ(t->delivered, 0x2222u);
    EXPECT_EQ(std::string((const char*)t->icons, 3), "ABC");
    EXPECT_EQ(t->electricityUsed, 0x3333u);
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(t->fuelUsed[i], 1000u + i) << i;
    // The vehicles by their current values, with cargo, amount and mark.
    ASSERT_EQ(trainVehicleCount(t), 2u);
    EXPECT_EQ(trainVehicleAt(t, 0)->type, (uint32_t)RVT_MAMUT);
    EXPECT_EQ(trainVehicleAt(t, 1)->type, (uint32_t)RVT_FLATCAR);
    EXPECT_EQ(trainVehicleAt(t, 1)->cargo, (uint32_t)RES_METAL);
    EXPECT_EQ(trainVehicleAt(t, 1)->amount, 40000);
    EXPECT_EQ(trainVehicleAt(t, 1)->mark, 35000);
    EXPECT_EQ(t->tareMass, 150000u);
    EXPECT_EQ(t->mass, 150000u + 500 + 40000);
    ASSERT_EQ(t->orders.count, 2u);
    const TrainOrder* o = pListAt<TrainOrder>(&t->orders, 1);
    EXPECT_EQ(o->target, &mill);
    EXPECT_EQ(o->loadingMode, 1);
    EXPECT_EQ(o->waitForAnyAmount, 1);
    EXPECT_EQ(o->resourceMask, 0x2);
    EXPECT_EQ(o->autoStop, 2);
    EXPECT_EQ(o->loadAmount, 7);
    EXPECT_EQ(o->selfDestruct, 1);
    EXPECT_EQ(pListAt<TrainOrder>(&t->orders, 0)->target, &s.core.base);
    EXPECT_EQ(t->shuntPartner, block(2));
    EXPECT_EQ(t->shuntOrder.target, &s.table.base);
    EXPECT_EQ(t->shuntOrder.autoStop, 1);
    ASSERT_EQ(t->shuntVehicles.wordCount, 1u);
    EXPECT_EQ(t->shuntVehicles.words[0], 5u);
    EXPECT_EQ(t->shuntPlan, (uint32_t)SHUNT_PLAN_END_OF_ORDERS);
    // Nodes 1 and 2 held, the last node never.
    ASSERT_NE(t->path, nullptr);
    EXPECT_EQ(kvrPathCount(t->path), 4u);
    EXPECT_EQ(t->path->reservedFrom, 1u);
    EXPECT_EQ(t->path->reservedTo, 3u);
    EXPECT_EQ(heldAlongRow3(t), (std::vector<int>{0, 1, 1, 0}));
}

// What each older layout lacks reads as the layout says.
TEST_F(TrainRecord, OlderVersionsReadWhatTheyHold) {
    struct Case {
        uint32_t version;
        bool block, detour, energyFirst, ownId, shunt, returnFlag, autoStop;
        uint64_t fuel, energy;  // resource entry 9 and the energy
    };
    const Case cases[] = {
        // v0: the header alone; no autoStop, no shunt order, a new identifier.
        {0, false, false, false, false, false, false, false, 0, 0},
        // v5: autoStop read; the shunt order without return flag or plan; no detour state.
        {5, true, false, false, false, true, false, true, 0, 0},
        // v9: fuel from offset 32, energy from 40.
        {9, true, true, false, false, true, true, true, 0x3333, 1000},
        // v10: the identifier kept.
        {10, true, true, false, true, true, true, true, 0x3333, 1000},
        {14, true, true, true, true, true, true, true, 1009, 0x3333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        TearDown();
        SetUp();
        scene.map.nextTrainNumber = 5;
        scene.trainIDs.nextID = 50;
        scene.ss.defaultTemperament = TEMPERAMENT_BALANCED;
        const Thrown e = read(fullRecord(c.version).bytes());
        ASSERT_FALSE(e.thrown) << e.message << " / " << e.cause;
        const Train* t = block(1);
        EXPECT_EQ(t->position, 0x123456ull);
        EXPECT_EQ(t->bodyLength, 0x777u);
        EXPECT_EQ(trainVehicleAt(t, 1)->mark, 35000);
        EXPECT_EQ(t->status, c.block ? (uint32_t)TRAIN_STATUS_NO_ENERGY : 0u);
        EXPECT_EQ(t->vehiclesDone, c.block ? 4u : 0u);
        // Below version 6 the detour state is zero, not the -1 of a new train.
        EXPECT_EQ(t->pathAllowance, c.detour ? 0x1111u : 0u);
        EXPECT_EQ(t->delivered, c.detour ? 0x2222u : 0u);
        EXPECT_EQ(t->lastLoadingKey, c.detour ? &mill : nullptr);
        EXPECT_EQ(t->fuelUsed[FUEL], c.fuel);
        EXPECT_EQ(t->electricityUsed, c.energy);
        for (uint32_t i = 0; i < 16; i++)
            if (i != FUEL) {
                EXPECT_EQ(t->fuelUsed[i], c.energyFirst ? 1000u + i : 0u) << i;
            }
        // The icon glyphs and repath flag from version 11, the temperament from 14.
        EXPECT_EQ(std::string((const char*)t->icons, 3), c.energyFirst ? "ABC" : "@@E");
        EXPECT_EQ(t->pathPartial, c.energyFirst ? 1 : 0);
        EXPECT_EQ(t->temperament, c.energyFirst ? (uint32_t)TEMPERAMENT_RIGID : (uint32_t)TEMPERAMENT_BALANCED);
        EXPECT_EQ(t->id, c.ownId ? 0x4242u : 50u);
        EXPECT_EQ(pListAt<TrainOrder>(&t->orders, 1)->autoStop, c.autoStop ? 2 : 0);
        EXPECT_EQ(t->routedOrder.autoStop, c.autoStop ? 1 : 0);
        EXPECT_EQ(t->shuntPartner, c.shunt ? block(2) : nullptr);
        EXPECT_EQ(t->shuntOrder.target, c.shunt ? &s.table.base : nullptr);
        EXPECT_EQ(t->shuntVehicles.wordCount, c.shunt ? 1u : 0u);
        EXPECT_EQ(t->shuntOrder.autoStop, c.returnFlag ? 1 : 0);
        EXPECT_EQ(t->shuntPlan, c.energyFirst ? (uint32_t)SHUNT_PLAN_END_OF_ORDERS : (uint32_t)SHUNT_PLAN_NONE);
        EXPECT_EQ(heldAlongRow3(t), (std::vector<int>{0, 1, 1, 0}));
    }
}

// The temperament byte of a current record counts only when it names one.
TEST_F(TrainRecord, TheTemperamentOfTheCurrentRecord) {
    struct Case {
        uint32_t version;
        uint8_t stored;
        uint32_t read;
    };
    for (const Case& c : {Case{14, TEMPERAMENT_UNYIELDING, TEMPERAMENT_UNYIELDING}, Case{14, 0, TEMPERAMENT_VOLATILE},
                          Case{14, 5, TEMPERAMENT_IMPATIENT}, Case{13, TEMPERAMENT_RIGID, TEMPERAMENT_IMPATIENT}}) {
        SCOPED_TRACE(testing::Message() << c.version << " " << (int)c.stored);
        TearDown();
        SetUp();
        scene.ss.defaultTemperament = TEMPERAMENT_IMPATIENT;
        Record r = fullRecord(c.version);
        r.block[5] = c.stored;
        ASSERT_FALSE(read(r.bytes()).thrown);
        EXPECT_EQ(block(1)->temperament, c.read);
    }
}

// A stored end of 0 reaches to the last node; first == end holds nothing.
TEST_F(TrainRecord, TheStoredReservedRange) {
    struct Case {
        uint32_t first, end;
        std::vector<int> held;
    };
    for (const Case& c : {Case{0, 0, {1, 1, 1, 0}}, Case{2, 0, {0, 0, 1, 0}}, Case{3, 3, {0, 0, 0, 0}},
                          Case{1, 1, {0, 0, 0, 0}}, Case{0, 3, {1, 1, 1, 0}}}) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.end);
        TearDown();
        SetUp();
        Record r = fullRecord(14);
        putAt<uint32_t>(r.header, 16, c.first);
        putAt<uint32_t>(r.header, 20, c.end);
        ASSERT_FALSE(read(r.bytes()).thrown);
        const Train* t = block(1);
        EXPECT_EQ(heldAlongRow3(t), c.held);
        if (c.first == c.end && c.end != 0) {
            EXPECT_EQ(t->path->reservedFrom, 0u);
            EXPECT_EQ(t->path->reservedTo, 0u);
        }
    }
}

// ---- writing ----

// A train with every kind of state, written, gone, read and written again.
TEST_F(TrainRecord, TheCurrentRecordReadsBackToTheSameBytes) {
    scene.map.nextTrainNumber = 41;
    Train* t = trainNewL(LOC, &s.core.base, 1);
    Train* partner = trainNewL(LOC, &s.table.base, 0);
    ASSERT_EQ(trainAddVehicle(t, RVT_HERMES), 1);
    ASSERT_EQ(trainAddVehicle(t, RVT_TANKER), 1);
    ASSERT_EQ(trainAddVehicle(t, RVT_BOXCAR_WOODEN), 1);
    *trainVehicleAt(t, 1) = TrainVehicle{RVT_TANKER, RES_FUEL, 42000, 30000};
    *trainVehicleAt(t, 2) = TrainVehicle{RVT_BOXCAR_WOODEN, RES_GOODS, 7, 0xFFFF};
    const TrainOrder orders[] = {{&mill, 1, 0x8, 3, 0, 1, 2, 1}, {&s.core.base, 2, -1, 255, 4, 0, 0, 0}};
    for (const TrainOrder& o : orders) pListAddV(&t->orders, 1, &o);
    t->orderIndex = 1;
    t->routedOrder = orders[0];
    t->go = 1;
    t->mode = TRAIN_MODE_RETURN;
    t->state = TRAIN_STATE_LOADING;
    t->status = TRAIN_STATUS_WAITING_CARGO;
    t->temperament = TEMPERAMENT_UNYIELDING;
    t->loadingKey = &mill;
    t->lastLoadingKey = &s.table.base;
    t->retryTicks = 1;
    t->attempts = 2;
    t->vehicleCursor = 3;
    t->transferPhase = 1;
    t->brakeStep = 100;
    t->stopDistance = 200;
    t->speed = 300;
    t->vehiclesDone = 2;
    t->pathAllowance = 0x123456789abcull;
    t->delivered = 987654321;
    t->electricityUsed = 5555;
    t->fuelUsed[FUEL] = 66;
    t->fuelUsed[3] = 77;
    t->shuntPartner = partner;
    t->shuntOrder.target = &s.table.base;
    t->shuntOrder.autoStop = 1;
    bitSetSet(&t->shuntVehicles, 33, true);
    t->shuntPlan = SHUNT_PLAN_AFTER_OTHER;
    t->path = kvrPathNewL0(LOC, &scene.map.paths, t, 4);
    for (int16_t c = 2; c <= 5; c++) {
        const KVRPathNode n = east(c);
        kvrPathAppend(t->path, &n);
    }
    kvrPathReserve(t->path, 0, 2);
    t->position = 0x180000;
    t->bodyLength = 0x90000;

    LHMap structureNumbers, trainNumbers;
    lhMapInit(&structureNumbers, 8, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    lhMapInit(&trainNumbers, 8, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    for (size_t i = 1; i < structures.count; i++) lhMapPut(&structureNumbers, structures.slots[i].v, ASlot{.i = (int64_t)i});
    lhMapPut(&trainNumbers, t, ASlot{.i = 1});
    lhMapPut(&trainNumbers, partner, ASlot{.i = 2});
    auto bytesOf = [&](const Train* x) {
        MemoryBuffer buffer = {0, nullptr};
        OutputStream out = memoryOutputStream(&buffer);
        trainWrite(x, &structureNumbers, &trainNumbers, &out);
        std::vector<uint8_t> b((uint8_t*)buffer.data, (uint8_t*)buffer.data + out.written);
        ofree(LOC, buffer.data);
        return b;
    };
    const std::vector<uint8_t> first = bytesOf(t);
    EXPECT_EQ(first.size(), 4u + 88 + 168 + 4 + 36 + 4 + 32 + 4 + 16 + 8 + 1 + 4 + 32);
    const uint32_t id = t->id;
    const std::vector<int> held = heldAlongRow3(t);
    EXPECT_EQ(held, (std::vector<int>{1, 1, 0, 0}));

    // Read again in place of the first, through the map of the current
    // values that a file written now carries; the partner is train 2 of the list.
    {
        MemoryBuffer buffer = {0, nullptr};
        OutputStream out = memoryOutputStream(&buffer);
        vehicleTypeMapWrite(&out);
        InputStream in = memoryInputStream(out.written, buffer.data);
        lhMapClear(&types);
        vehicleTypeMapRead(&types, &in);
        ofree(LOC, buffer.data);
    }
    dispose(&t->disposable);
    EXPECT_TRUE(gridEmpty());
    ofree(LOC, trains.slots[2].v);
    trains.slots[2].v = partner;
    adopted[2] = true;  // the partner frees itself
    // The core's record says its build row holds a train: its rows begin empty.
    aListClear(&s.core.rows);
    const Thrown e = read(first);
    ASSERT_FALSE(e.thrown) << e.message << " / " << e.cause;
    Train* back = block(1);
    EXPECT_EQ(back->id, id);
    EXPECT_EQ(heldAlongRow3(back), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(trainVehicleAt(back, 1)->mark, 30000);
    EXPECT_EQ(trainVehicleAt(back, 2)->mark, 0xFFFF);
    EXPECT_EQ(back->temperament, (uint32_t)TEMPERAMENT_UNYIELDING);
    lhMapRemove(&trainNumbers, t);
    lhMapPut(&trainNumbers, back, ASlot{.i = 1});
    EXPECT_EQ(bytesOf(back), first);
    lhMapUninit(&structureNumbers);
    lhMapUninit(&trainNumbers);
}

// A path that holds nothing is written as an empty range at its last node,
// so that it does not read back holding the whole path; no path writes zeros.
TEST_F(TrainRecord, APathHoldingNothingAndNoPath) {
    Train* t = trainNewL(LOC, &s.core.base, 1);
    ASSERT_EQ(trainAddVehicle(t, RVT_MAMUT), 1);
    LHMap none;
    lhMapInit(&none, 4, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    auto header = [&](uint32_t at) {
        MemoryBuffer buffer = {0, nullptr};
        OutputStream out = memoryOutputStream(&buffer);
        trainWrite(t, &none, &none, &out);
        uint32_t v;
        memcpy(&v, (uint8_t*)buffer.data + 4 + at, 4);
        std::vector<uint8_t> b((uint8_t*)buffer.data, (uint8_t*)buffer.data + out.written);
        ofree(LOC, buffer.data);
        return std::make_pair(v, b);
    };
    EXPECT_EQ(header(12).first, 0u);
    EXPECT_EQ(header(16).first, 0u);
    EXPECT_EQ(header(20).first, 0u);
    t->path = kvrPathNewL0(LOC, &scene.map.paths, t, 4);
    for (int16_t c = 2; c <= 5; c++) {
        const KVRPathNode n = east(c);
        kvrPathAppend(t->path, &n);
    }
    kvrPathReserve(t->path, 0, 3);
    kvrPathUnreserveAll(t->path);
    EXPECT_EQ(header(12).first, 4u);
    EXPECT_EQ(header(16).first, 3u);
    EXPECT_EQ(header(20).first, 3u);
    const std::vector<uint8_t> bytes = header(0).second;
    lhMapUninit(&none);
    dispose(&t->disposable);
    ASSERT_FALSE(read(bytes).thrown);
    EXPECT_TRUE(gridEmpty());
    EXPECT_EQ(kvrPathCount(block(1)->path), 4u);
}

// ---- refusals ----

TEST_F(TrainRecord, FaultsAreRefusedAndTheTrainIsGone) {
    struct Case {
        const char* what;
        std::function<void(Record&)> change;
        uint32_t code;
        std::string message;  // a prefix
    };
    const Case cases[] = {
        {"newer version", [](Record& r) { r.version = 15; }, EXC_FORMAT, "Unsupported train version 15"},
        {"plan 4", [](Record& r) { r.plan = 4; }, EXC_FORMAT, "Shunt plan out of bounds (4 / 4)"},
        {"partner beyond", [](Record& r) { r.partner = 3; }, EXC_FORMAT,
         "Shunt order other train index out of bounds (3 / 3)"},
        {"type gone", [](Record& r) { r.vehicles[1].type = 77; }, EXC_FORMAT,
         "Rail vehicle type RVT_GONE does not exist"},
        {"type unmapped", [](Record& r) { r.vehicles[0].type = 99; }, EXC_FORMAT, "Rail vehicle type 99 not in map"},
        {"depot", [](Record& r) { putAt<uint32_t>(r.header, 36, MILL); }, EXC_FORMAT,
         "Train depot is not a depot, got Steel Mill"},
        {"depot beyond", [](Record& r) { putAt<uint32_t>(r.header, 36, 9); }, EXC_FORMAT,
         "Structure ID out of bounds: 9/4"},
        {"order target beyond", [](Record& r) { putAt<uint32_t>(r.orders[1].data(), 0, 4); }, EXC_FORMAT,
         "Structure ID out of bounds: 4/4"},
        {"shunt depot", [](Record& r) { r.shuntDepot = MILL; }, EXC_FORMAT,
         "Shunt order depot is not a depot: Steel Mill"},
        {"range backwards", [](Record& r) { putAt<uint32_t>(r.header, 16, 3), putAt<uint32_t>(r.header, 20, 2); },
         EXC_FORMAT, "Bad train path range 3 to 2 of 4 nodes"},
        {"range past the path", [](Record& r) { putAt<uint32_t>(r.header, 20, 4); }, EXC_FORMAT,
         "Bad train path range 1 to 4 of 4 nodes"},
        {"range start past the path", [](Record& r) { putAt<uint32_t>(r.header, 16, 9); }, EXC_FORMAT,
         "Bad train path range 9 to 3 of 4 nodes"},
        {"vehicle count", [](Record& r) { putAt<uint32_t>(r.header, 0, 0x10000000); }, EXC_FORMAT,
         "Count 268435456 at train vehicles exceeds the"},
        {"order count", [](Record& r) { putAt<uint32_t>(r.header, 4, 0xFFFFFFFF); }, EXC_FORMAT,
         "Count 4294967295 at train orders exceeds the"},
        {"send set words", [](Record& r) { r.sendSetWords = 0x40000000; }, EXC_FORMAT,
         "Count 1073741824 at shunt order exceeds the"},
        {"node count", [](Record& r) { putAt<uint32_t>(r.header, 12, 5); }, EXC_FORMAT,
         "Count 5 at train path exceeds the"},
        {"missing tag", [](Record& r) { r.orderTag = tagOf("ORDX"); }, EXC_FORMAT,
         "Expected 0x5244524f at train orders, got 0x5844524f"},
        {"mode", [](Record& r) { r.header[34] = 3; }, EXC_FORMAT, "Bad train mode 3"},
        {"state", [](Record& r) { r.header[35] = 6; }, EXC_FORMAT, "Bad train state 6"},
        {"identifier", [](Record& r) { putAt<uint32_t>(r.header, 84, 0); }, EXC_FORMAT, "Bad train identifier 0"},
        {"node off the map", [](Record& r) { r.path[2].col = 99; }, EXC_FORMAT,
         "Train path reservation 1 to 3 refused"},
        {"cut in the block", [](Record&) {}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Record r = fullRecord(14);
        c.change(r);
        std::vector<uint8_t> bytes = r.bytes();
        uint32_t code = c.code;
        if (code == 0) {  // the stream ends inside the record
            bytes.resize(4 + 88 + 100);
            code = EXC_END_OF_STREAM;
        }
        const Thrown e = read(bytes);
        ASSERT_TRUE(e.thrown);
        EXPECT_EQ(e.code, code);
        EXPECT_EQ(e.message.rfind(c.message, 0), 0u) << e.message;
        EXPECT_EQ(TrainScene::trainCount(), 0u);
        EXPECT_EQ(TrainScene::rows(s.core), (std::vector<Train*>{nullptr}));
        EXPECT_TRUE(gridEmpty());
        EXPECT_EQ(scene.trainIDs.objects.count, 0u);
    }
    // Plan 3 and the last train of the list are accepted.
    Record r = fullRecord(14);
    r.partner = 2;
    r.plan = SHUNT_PLAN_END_OF_ORDERS;
    EXPECT_FALSE(read(r.bytes()).thrown);
}

// Records whose fields each lie in range but that together say what no
// running game holds: refused with the train named, the train gone; the
// limits themselves are held.
TEST_F(TrainRecord, WhatNoRunningGameHoldsIsRefusedNamingTheTrain) {
    const uint64_t pathEnd = 3 * TRAIN_ONE_TILE;  // three straight steps
    struct Case {
        const char* what;
        std::function<void(Record&)> change;
        std::string message;  // a prefix; empty: accepted
    };
    const Case cases[] = {
        {"no vehicle", [](Record& r) { r.vehicles.clear(); }, "Train 16962 has 0 vehicles"},
        {"256 vehicles", [](Record& r) { r.vehicles.assign(256, TrainVehicle{4097, 0, 0, 0}); },
         "Train 16962 has 256 vehicles"},
        {"255 vehicles", [](Record& r) { r.vehicles.assign(255, TrainVehicle{4097, 0, 0, 0}); }, ""},
        {"two resources", [](Record& r) { r.vehicles[1].cargo = RES_METAL | RES_LOGS; },
         "Train 16962: vehicle 1 (Flatcar) carries"},
        {"a resource the type cannot carry", [](Record& r) { r.vehicles[0].cargo = RES_ORE; },
         "Train 16962: vehicle 0 (Mamut) carries 0x1"},
        {"a bit past the resources", [](Record& r) { r.vehicles[1].cargo = 0x10000; },
         "Train 16962: vehicle 1 (Flatcar) carries 0x10000"},
        {"beyond the capacity", [](Record& r) { r.vehicles[1].amount = 50001; },
         "Train 16962: vehicle 1 (Flatcar) holds 50001 of 50000"},
        {"the capacity", [](Record& r) { r.vehicles[1].amount = 50000; }, ""},
        {"status past the table", [](Record& r) { putAt<uint16_t>(r.block, 0, 13); }, "Train 16962 has status 13"},
        {"the last status", [](Record& r) { putAt<uint16_t>(r.block, 0, TRAIN_STATUS_ALREADY_THERE); }, ""},
        {"its own partner", [](Record& r) { r.partner = 1; }, "Train 16962 is its own shunt partner"},
        {"braking without a path", [](Record& r) { r.path.clear(); }, "Train 16962 is under way without a path"},
        {"moving without a path",
         [](Record& r) {
             r.path.clear();
             r.header[35] = TRAIN_STATE_MOVING;
         },
         "Train 16962 is under way without a path"},
        {"braking over more than a tile", [](Record& r) { putAt<uint32_t>(r.header, 72, TRAIN_ONE_TILE + 1); },
         "Train 16962 brakes over 0x100001, beyond a tile"},
        {"braking over a tile", [](Record& r) { putAt<uint32_t>(r.header, 72, TRAIN_ONE_TILE); }, ""},
        {"a moving train's spent braking distance",
         [](Record& r) {
             r.header[35] = TRAIN_STATE_MOVING;
             putAt<uint32_t>(r.header, 72, 0xFFFFFF00u);
         },
         ""},
        {"the tail beyond the path's end",
         [&](Record& r) { putAt<uint64_t>(r.header, 24, pathEnd + 0x777 + TRAIN_ONE_TILE + 1); },
         "Train 16962 stands at 0x400778, its tail beyond its path of 0x300000"},
        {"the tail a tile past the end, into a depot",
         [&](Record& r) { putAt<uint64_t>(r.header, 24, pathEnd + 0x777 + TRAIN_ONE_TILE); }, ""},
        // What the order commands can make, in the list and in the route's copy.
        {"an order for two resources", [](Record& r) { putAt<int32_t>(r.orders[1].data(), 8, 0x3); },
         "Train 16962 has an order for resources 0x3"},
        {"an order for the top bit", [](Record& r) { putAt<int32_t>(r.orders[1].data(), 8, INT32_MIN); },
         "Train 16962 has an order for resources 0x80000000"},
        {"an order for a bit past the resources", [](Record& r) { putAt<int32_t>(r.orders[0].data(), 8, 0x10000); },
         "Train 16962 has an order for resources 0x10000"},
        {"an order for no resource", [](Record& r) { putAt<int32_t>(r.orders[0].data(), 8, 0); },
         "Train 16962 has an order for resources 0"},
        {"an order for the last resource", [](Record& r) { putAt<int32_t>(r.orders[0].data(), 8, 0x8000); }, ""},
        {"an order of loading mode 3", [](Record& r) { putAt<uint16_t>(r.orders[1].data(), 4, 3); },
         "Train 16962 has an order of loading mode 3"},
        {"an order of stop setting 3", [](Record& r) { r.orders[1][13] = 3; },
         "Train 16962 has an order of stop setting 3"},
        {"the route's copy for the top bit", [](Record& r) { putAt<int32_t>(r.header, 48, INT32_MIN); },
         "Train 16962 has an order for resources 0x80000000"},
        {"the route's copy of loading mode 7", [](Record& r) { putAt<uint16_t>(r.header, 44, 7); },
         "Train 16962 has an order of loading mode 7"},
        {"the route's copy dropped", [](Record& r) { memset(r.header + 40, 0, 16); }, ""},
        {"the order index past the list", [](Record& r) { putAt<uint32_t>(r.header, 8, 2); },
         "Train 16962 is at order 2 of 2"},
        {"an order index without orders",
         [](Record& r) {
             r.orders.clear();
             putAt<uint32_t>(r.header, 8, 0);
         },
         ""},
        {"shunting with neither a partner nor a depot",
         [](Record& r) {
             r.partner = 0;
             r.shuntDepot = 0;
         },
         "Train 16962 shunts with neither a partner nor a depot"},
        {"shunting back to its depot", [](Record& r) { r.partner = 0; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Record r = fullRecord(14);
        c.change(r);
        const Thrown e = read(r.bytes());
        if (c.message.empty()) {
            EXPECT_FALSE(e.thrown) << e.message;
            continue;
        }
        ASSERT_TRUE(e.thrown);
        EXPECT_EQ(e.code, (uint32_t)EXC_FORMAT);
        EXPECT_EQ(e.message.rfind(c.message, 0), 0u) << e.message;
        EXPECT_EQ(TrainScene::trainCount(), 0u);
        EXPECT_EQ(TrainScene::rows(s.core), (std::vector<Train*>{nullptr}));
        EXPECT_TRUE(gridEmpty());
        EXPECT_EQ(scene.trainIDs.objects.count, 0u);
    }
}

// A block another train holds refuses the path and leaves that train's hold.
TEST_F(TrainRecord, AReservationHeldByAnotherTrainIsRefused) {
    Train* other = trainNewL(LOC, &s.table.base, 0);
    other->path = kvrPathNewL0(LOC, &scene.map.paths, other, 3);
    for (int16_t c = 4; c <= 6; c++) {
        const KVRPathNode n = east(c);
        kvrPathAppend(other->path, &n);
    }
    kvrPathReserve(other->path, 0, 2);
    const Thrown e = read(fullRecord(14).bytes());
    EXPECT_EQ(e.code, (uint32_t)EXC_FORMAT);
    EXPECT_EQ(e.message, "Train path reservation 1 to 3 refused");
    EXPECT_NE(e.cause.find("Incorrect reservation"), std::string::npos) << e.cause;
    EXPECT_EQ(heldAlongRow3(other), (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(kvrPathsCell(&scene.map.paths, 3, 3)->trains[2], nullptr);
    EXPECT_EQ(TrainScene::trainCount(), 1u);
}

// ---- after the load ----

TEST_F(TrainRecord, AfterTheLoadTheTrainListensForItsTargetsAndPartner) {
    ASSERT_FALSE(read(fullRecord(14).bytes()).thrown);
    Record second = fullRecord(10);
    second.partner = 1;
    second.path.clear();
    second.header[35] = TRAIN_STATE_STOPPED;  // in its depot
    putAt<uint32_t>(second.header, 84, 0x4243);
    ASSERT_FALSE(read(second.bytes(), 2).thrown);
    Train* t = block(1);
    Train* p = block(2);
    trainLoadFinish(t);
    trainLoadFinish(p);
    EXPECT_EQ(kvrPathCount(t->path), 4u);  // a whole path stays
    // The mill goes: every order naming it loses its target.
    dispose(&mill.disposable);
    EXPECT_EQ(pListAt<TrainOrder>(&t->orders, 1)->target, nullptr);
    EXPECT_EQ(pListAt<TrainOrder>(&t->orders, 0)->target, &s.core.base);
    // The partner goes: the shunt order is dropped and the train follows its orders.
    EXPECT_EQ(t->mode, (uint32_t)TRAIN_MODE_SHUNT);
    dispose(&p->disposable);
    EXPECT_EQ(t->shuntPartner, nullptr);
    EXPECT_EQ(t->shuntOrder.target, nullptr);
    EXPECT_EQ(t->mode, (uint32_t)TRAIN_MODE_ORDERS);
    EXPECT_EQ(bitSetPopCount(&t->shuntVehicles, 0, 64), 0u);
    // The turntable going later touches nothing any more.
    dispose(&s.table.base.disposable);
    EXPECT_EQ(t->mode, (uint32_t)TRAIN_MODE_ORDERS);
    disposableInitL(LOC, &s.table.base.disposable, nullptr);
    disposableInitL(LOC, &mill.disposable, nullptr);
}

}  // namespace
