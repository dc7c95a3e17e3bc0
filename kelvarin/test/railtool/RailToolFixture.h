// The rail tool's fixture: a small flat map (20 x 16 tiles, two steps above
// the sea) in a started game with a Train Core in its top right corner and
// a well-filled stash, on which a test shapes its own heights and tiles and
// lays track through the commands the Rail Builder issues.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "SceneFixture.h"
#include "KVRNet.h"
#include "Map.h"
#include "MapGen.h"
#include "Paths.h"
#include "structures/Signal.h"
#include "structures/TrainCore.h"
#include "structures/TrainStation.h"
#include "tool/RailConstruction.h"

namespace railtool {

using namespace scenetest;

constexpr uint32_t MAP_W = 20, MAP_H = 16;
constexpr uint8_t LAND = MAP_GEN_SEA_LEVEL + 2;
constexpr int32_t CORE_X = 16, CORE_Y = 0;
constexpr int32_t STOCK = 1000000, CAPACITY = 5000000;
constexpr uint16_t MID = 0x8000;

inline constexpr KVRStandInKind HUT = {1, 1, SBT_NORMAL, "Hut", "kvrTrainCoreRead"};

inline constexpr uint32_t METAL = 1, LUMBER = 5, CEMENT = 11;  // resource ordinals

inline KVRCursor at(int32_t x, int32_t y, uint16_t fx = MID, uint16_t fy = MID) { return KVRCursor{x, y, fx, fy}; }

inline NetRBDrawLine line(uint32_t mode, KVRCursor start, KVRCursor cur, bool remove = false, uint8_t spacing = 4) {
    NetRBDrawLine r{};
    r.start = start;
    r.cur = cur;
    r.mode = (uint8_t)mode;
    r.signalSpacing = spacing;
    r.removeMode = remove;
    return r;
}

class RailTool : public SceneGame {
protected:
    KVRIndustry* core = nullptr;

    void SetUp() override {
        SceneGame::SetUp();
        sceneInit0("railtool");
        scene.coreIndustry = kvrIndustryNewL(LOC);
        std::vector<uint8_t> corners((size_t)(MAP_W + 1) * (MAP_H + 1), LAND);
        kvrMapInitHeights(&scene.map, &scene.disposable, MAP_W + 1, MAP_H + 1, corners.data(), 7);
        for (uint32_t y = 0; y < MAP_H; y++) memset(scene.map.tiles[y], 0, sizeof(KVRTileWord) * MAP_W);
        kvrTrainCoreNewL(LOC, CORE_X, CORE_Y, 0, scene.coreIndustry);
        core = scene.coreIndustry;
        fill();
        sceneStart();
    }
    void fill(int32_t amount = STOCK) {
        for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
            core->stock.amount[i] = amount;
            core->capacity.amount[i] = CAPACITY;
        }
    }
    KVRTileWord tile(int32_t x, int32_t y) { return kvrMapTile(&scene.map, x, y); }
    void setTile(int32_t x, int32_t y, KVRTileWord w) { kvrMapSetTile(&scene.map, x, y, w, true); }
    void lay(int32_t x, int32_t y, uint32_t pieces) { setTile(x, y, 0x00200000u | pieces); }
    void corner(int32_t x, int32_t y, uint8_t h) { scene.map.heights[y][x] = h; }
    // A building on one tile, as the map holds a structure.
    KVRStructure* hut(int32_t x, int32_t y) {
        KVRStructure* s = kvrStructureNewL(LOC, &HUT, x, y);
        kvrMapSetArea(&scene.map, KVRRect{x, y, 1, 1}, 0x00400000u, s);
        return s;
    }
    void draw(const NetRBDrawLine& r) { kvrNetAction(&ZEF_TYPE_NetRBDrawLine, r); }
    void signal(KVRCursor cur, bool remove = false, bool signal2 = false) {
        kvrNetAction(&ZEF_TYPE_NetRBPlaceSignal, NetRBPlaceSignal{cur, remove, signal2});
    }
    // Every tile word by position.
    std::map<std::pair<int32_t, int32_t>, uint32_t> words() {
        std::map<std::pair<int32_t, int32_t>, uint32_t> out;
        for (int32_t y = 0; y < (int32_t)MAP_H; y++)
            for (int32_t x = 0; x < (int32_t)MAP_W; x++) out[{x, y}] = tile(x, y);
        return out;
    }
    // The tiles whose words differ from before, with their new words.
    std::map<std::pair<int32_t, int32_t>, uint32_t> changed(const std::map<std::pair<int32_t, int32_t>, uint32_t>& before) {
        std::map<std::pair<int32_t, int32_t>, uint32_t> out;
        for (const auto& [k, w] : words())
            if (before.at(k) != w) out[k] = w;
        return out;
    }
    const char* popup() { return scene.errors.message; }
    void clearPopup() { scene.errors.message[0] = 0; }
};

}  // namespace railtool
