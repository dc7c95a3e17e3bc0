// Maps from hand-made corner grids, for the map and camera tests.
#pragma once

#include <stdint.h>
#include <string.h>

#include <functional>
#include <vector>

#include "Map.h"
#include "Scene.h"
#include "Views.h"

// A map of w x h tiles whose corner (x, y) has height(x, y), in its own
// record or in the one given (the scene's, for what reads the scene's map),
// which it leaves zeroed again.
struct TestMap {
    KVRMap own;
    KVRMap& map;
    TestMap(uint32_t w, uint32_t h, const std::function<uint8_t(uint32_t, uint32_t)>& height, KVRMap* into = nullptr)
        : map(into ? *into : own) {
        std::vector<uint8_t> corners((size_t)(w + 1) * (h + 1));
        for (uint32_t y = 0; y <= h; y++)
            for (uint32_t x = 0; x <= w; x++) corners[(size_t)y * (w + 1) + x] = height(x, y);
        kvrMapInitHeights(&map, nullptr, w + 1, h + 1, corners.data(), 77);
        kvrViewWorld.map = &map;
    }
    TestMap(uint32_t w, uint32_t h, uint8_t flat) : TestMap(w, h, [flat](uint32_t, uint32_t) { return flat; }) {}
    ~TestMap() {
        dispose(&map.disposable);
        if (&map != &own) memset(&map, 0, sizeof map);
        kvrViewWorld.map = nullptr;
    }
    void clearFlags() { memset(map.chunkFlags, 0, map.chunkCount); }
    // Takes the first forest away (trees shade the ground and fill layers).
    void clearTiles() {
        for (uint32_t y = 0; y < map.height; y++) memset(map.tiles[y], 0, sizeof(KVRTileWord) * map.width);
    }
};

// A TestMap in the scene's record, for what reads the scene's map (the
// placement scan), while no scene runs: the scene reads as disposed
// meanwhile, so that the map joins none of its lists.
struct SceneMapAlone {
    uint8_t state = scene.disposable.state;
    SceneMapAlone() { scene.disposable.state = DISPOSABLE_DISPOSED; }
    ~SceneMapAlone() { scene.disposable.state = state; }
};
struct SceneTestMap : SceneMapAlone, TestMap {
    SceneTestMap(uint32_t w, uint32_t h, const std::function<uint8_t(uint32_t, uint32_t)>& height)
        : TestMap(w, h, height, &scene.map) {}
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
