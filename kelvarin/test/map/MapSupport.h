// Maps from hand-made corner grids, for the map and camera tests.
#pragma once

#include <stdint.h>
#include <string.h>

#include <functional>
#include <vector>

#include "Map.h"
#include "Views.h"

// A map of w x h tiles whose corner (x, y) has height(x, y).
struct TestMap {
    KVRMap map;
    TestMap(uint32_t w, uint32_t h, const std::function<uint8_t(uint32_t, uint32_t)>& height) {
        std::vector<uint8_t> corners((size_t)(w + 1) * (h + 1));
        for (uint32_t y = 0; y <= h; y++)
            for (uint32_t x = 0; x <= w; x++) corners[(size_t)y * (w + 1) + x] = height(x, y);
        kvrMapInitHeights(&map, nullptr, w + 1, h + 1, corners.data(), 77);
        kvrViewWorld.map = &map;
    }
    TestMap(uint32_t w, uint32_t h, uint8_t flat) : TestMap(w, h, [flat](uint32_t, uint32_t) { return flat; }) {}
    ~TestMap() {
        dispose(&map.disposable);
        kvrViewWorld.map = nullptr;
    }
    void clearFlags() { memset(map.chunkFlags, 0, map.chunkCount); }
    // Takes the first forest away (trees shade the ground and fill layers).
    void clearTiles() {
        for (uint32_t y = 0; y < map.height; y++) memset(map.tiles[y], 0, sizeof(KVRTileWord) * map.width);
    }
};

// The camera at (x, y) in a view of w x h GUI units with no desktop.
struct TestCamera {
    KVRCamera cam;
    TestCamera(float x, float y, int32_t w = 640, int32_t h = 480) {
        kvrCamInit(&cam, x, y);
        cam.view.component.w = w;
        cam.view.component.h = h;
        kvrViewUpdateMatrices(&cam.view);
    }
    ~TestCamera() { dispose(&cam.view.component.disposable); }
    KVRView* view() { return &cam.view; }
};
