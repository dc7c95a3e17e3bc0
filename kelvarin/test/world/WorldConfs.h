// Setup records the world tests and benchmarks build worlds from.
#pragma once

#include <string.h>

#include "MapGen.h"
#include "menus/MainMenu.h"

// The ready-made "Start Game" of the main menu, with a fixed seed.
inline KVRGameConf worldStartGameConf(uint64_t seed) { return mmStartGameConf(seed); }

// Mostly sea with a few islands.
inline KVRGameConf worldOceanConf(uint64_t seed) {
    KVRGameConf c = worldStartGameConf(seed);
    c.width = 160;
    c.height = 96;
    c.biomeSize = 200;
    c.mountainAmount = 5;
    c.oceanAmount = 200;
    c.archipelagoAmount = 30;
    c.plainsAmount = 10;
    c.noiseWidth = 24;
    c.roughness = 8;
    return c;
}

// Mountains, on a map whose sides are no multiple of the noise cell.
inline KVRGameConf worldMountainConf(uint64_t seed) {
    KVRGameConf c = worldStartGameConf(seed);
    c.width = 200;
    c.height = 150;
    c.biomeSize = 40;
    c.mountainAmount = 200;
    c.oceanAmount = 10;
    c.archipelagoAmount = 10;
    c.plainsAmount = 20;
    c.noiseWidth = 17;
    c.mountainHeight = 90;
    c.roughness = 6;
    return c;
}

// A world of another size from any of them.
inline KVRGameConf worldSized(KVRGameConf c, uint16_t width, uint16_t height) {
    c.width = width;
    c.height = height;
    return c;
}
