// The station fixture: the shared world (Steel Mill at (10, 10), 4 x 4; the
// town hall at (20, 24)) in a started game, by default without the world's
// own two stations, with the station range fixed at
// 2 tiles and helpers that read the tiles, the render entry and the plug
// sounds a station leaves behind.
#pragma once

#include <string>
#include <vector>

#include "ErrorMessage.h"
#include "KVRNetMessage.h"
#include "Main.h"
#include "RailFixture.h"
#include "TestTrain.h"
#include "structures/TrainStation.h"

namespace stationtest {

using namespace railtest;
using worldfixture::buildFromCard;

constexpr uint32_t ord(uint32_t bit) { return (uint32_t)__builtin_ctz(bit); }

inline KVRPathNode node(int32_t col, int32_t row, uint8_t fromEdge, uint8_t height = GROUND) {
    return KVRPathNode{(int16_t)col, (int16_t)row, height, 0, fromEdge, 0};
}

// The plug sounds played since the fixture started, by name.
inline std::vector<std::string>& plugSounds() {
    static std::vector<std::string> played;
    return played;
}
inline void recordPlug(Sound* s) { plugSounds().push_back(s == &sounds.pop ? "pop" : s == &sounds.pick ? "pick" : "?"); }

class StationGame : public RailGame {
protected:
    KVRIndustry* mill = nullptr;
    void (*savedPlug)(Sound*) = nullptr;

    // The world without its own stations, unless asked to keep them.
    void start(bool worldStations = false) {
        // The message tables that start-up's autoload pass fills, once per program.
        static bool tables = false;
        if (!tables) kvrNetMessageTablesInit(&mainDisp);
        tables = true;
        startEmpty();
        scene.ss.trainStationRange = 2;
        mill = world.steelMill->industry;
        if (!worldStations) {
            dispose(&world.mineStation->base.disposable);
            dispose(&world.millStation->base.disposable);
            dispose(&world.townStation->base.disposable);
            world.mineStation = world.millStation = world.townStation = nullptr;
        }
        savedPlug = tsPlugPlay;
        tsPlugPlay = recordPlug;
        plugSounds().clear();
    }
    void TearDown() override {
        if (savedPlug) tsPlugPlay = savedPlug;
        RailGame::TearDown();
    }
    KVRTrainStation* station(int32_t x, int32_t y, uint16_t length, uint16_t flags = 0, KVRIndustry* ind = nullptr,
                             const char* name = nullptr) {
        return kvrTrainStationNewL(LOC, x, y, length, flags, ind, name);
    }
    // The priority of the station's render entry, NAN when it has none.
    double renderPriorityOf(const KVRTrainStation* t) {
        const PList& e = scene.renderList.entries;
        for (size_t i = 0; i < e.count; i++) {
            const InstanceEntry* x = static_cast<const InstanceEntry*>(e.data) + i;
            if (x->object == &t->base.disposable && x->action == stationRender) return x->time;
        }
        return NAN;
    }
    int renderEntriesOf(const Disposable* d) {
        const PList& e = scene.renderList.entries;
        int n = 0;
        for (size_t i = 0; i < e.count; i++)
            if ((static_cast<const InstanceEntry*>(e.data) + i)->object == d) n++;
        return n;
    }
    size_t structureCount() { return scene.structureIDs.objects.count; }
    // A test train whose body covers (col, row) and the tile before it, on a
    // horizontal track running east.
    Train* trainOn(int32_t col, int32_t row) {
        Train* t = testtrain::testTrainNewL(
            &scene.map.paths, {node(col - 2, row, 2), node(col - 1, row, 2), node(col, row, 2), node(col + 1, row, 2)},
            2 * 0x100000 + 3, 0x100000);
        kvrPathReserve(t->path, 0, 3);
        return t;
    }
};

}  // namespace stationtest
