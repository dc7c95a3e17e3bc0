// Trains out on a small hand-built track: the bare train scene (a flat
// 16 x 16 map with its routing state, the Train Core's rows, a turntable)
// with track laid tile by tile, one-tile targets and stations placed in the
// structure grid by hand, and real trains (vehicles, gears, traction) put on
// a path, with the Train Core's stock full of their fuel.
#pragma once

#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "EventLog.h"
#include "Map.h"
#include "Paths.h"
#include "structures/Signal.h"
#include "vehicles/Train.h"
#include "TrainScene.h"

namespace routescene {

inline KVRPathNode node(int32_t col, int32_t row, uint8_t fromEdge, uint8_t portal = 0) {
    return KVRPathNode{(int16_t)col, (int16_t)row, 20, 0, fromEdge, portal};
}
// Nodes along a row from col a to b inclusive, moving +x (entering through side 2).
inline std::vector<KVRPathNode> eastward(int32_t row, int32_t a, int32_t b) {
    std::vector<KVRPathNode> out;
    for (int32_t c = a; c <= b; c++) out.push_back(node(c, row, 2));
    return out;
}

struct RouteScene : trainscene::TrainScene {
    std::deque<KVRStructure> markers;
    std::deque<KVRIndustry> industries;

    explicit RouteScene(uint32_t tiles = 16) : TrainScene(tiles) {
        coreIndustry.stock.amount[rvtOrd(RES_FUEL)] = 1000000000;
        coreIndustry.stock.amount[rvtOrd(RES_EXPLOSIVES)] = 1000000000;
    }
    ~RouteScene() {
        for (KVRStructure& s : markers)
            if (s.disposable.state == DISPOSABLE_LIVE) dispose(&s.disposable);
        for (uint32_t y = 0; y < scene.map.height; y++)
            for (uint32_t x = 0; x < scene.map.width; x++) scene.map.structureGrid[y][x] = nullptr;
    }
    static void track(int32_t col, int32_t row, uint32_t pieces) { scene.map.tiles[row][col] = 0x00200000u | pieces; }
    static void trackRow(int32_t row, int32_t a, int32_t b, uint32_t extra = 0) {
        for (int32_t c = a; c <= b; c++) track(c, row, RAIL_X | extra);
    }
    // A one-way signal on plain east-west track: eastbound (else westbound) trains stop at it.
    static void signal(int32_t col, int32_t row, bool westbound = false) {
        scene.map.tiles[row][col] =
            0x00610000u | (uint32_t)kvrSignalBits(true, false, westbound ? 1 : 0) << 8 | RAIL_X;
    }
    KVRStructure* place(const char* name, uint32_t flags, int32_t col, int32_t row, int32_t w = 1) {
        KVRStructure& s = markers.emplace_back();
        disposableInitL(LOC, &s.disposable, nullptr);
        s.disposable.name = name;
        s.flags = flags;
        s.rect = KVRRect{col, row, w, 1};
        for (int32_t x = col; x < col + w; x++) scene.map.structureGrid[row][x] = &s;
        return &s;
    }
    // A one-tile target on the track.
    KVRStructure* marker(int32_t col, int32_t row) { return place("Marker", KVR_STRUCT_TARGET, col, row); }
    KVRIndustry* industry() { return &industries.emplace_back(); }

    // A train of these vehicles on the nodes (none: off the map without a
    // path), its head at position, go set.
    static Train* train(std::initializer_list<RailVehicleType> types, const std::vector<KVRPathNode>& nodes,
                        uint64_t position) {
        Train* t = trainNewL(LOC, nullptr, 0);
        for (RailVehicleType v : types) trainAddVehicle(t, v);
        trainUpdateStats(t);
        if (!nodes.empty()) {
            t->path = kvrPathNewL0(LOC, &scene.map.paths, t, (uint32_t)nodes.size() + 1);
            for (const KVRPathNode& n : nodes) kvrPathAppend(t->path, &n);
        }
        t->position = position;
        t->go = 1;
        return t;
    }
    static void order(Train* t, KVRStructure* target, uint16_t loadingMode = 0, uint8_t autoStop = 0) {
        trainOrderInsert(t, (uint32_t)t->orders.count, target, loadingMode);
        pListAt<TrainOrder>(&t->orders, t->orders.count - 1)->autoStop = autoStop;
    }
    // Event log entries with exactly this text.
    static size_t events(const std::string& text) {
        size_t n = 0;
        for (size_t i = 0; i < scene.eventLog.entries.count; i++)
            n += text == static_cast<const KVREventLogEntry*>(scene.eventLog.entries.slots[i].v)->text;
        return n;
    }
    // Ticks the train until pred holds (true) or limit ticks passed (false).
    template <class Pred>
    static bool runUntil(Train* t, uint32_t limit, Pred pred) {
        for (uint32_t i = 0; i < limit; i++) {
            if (pred()) return true;
            trainUpdate(t);
        }
        return pred();
    }
};

}  // namespace routescene
