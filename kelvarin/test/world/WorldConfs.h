// Setup records the world tests and benchmarks build worlds from.
#pragma once

#include <string.h>

#include "MapGen.h"

// The ready-made "Start Game" of the main menu, with a fixed seed.
inline KVRGameConf worldStartGameConf(uint64_t seed) {
    KVRGameConf c;
    memset(&c, 0, sizeof c);
    c.seed = seed;
    c.width = c.height = 128;
    c.biomeSize = 256;
    c.mountainAmount = 100;
    c.archipelagoAmount = 10;
    c.plainsAmount = 100;
    c.noiseWidth = 32;
    c.mountainHeight = 48;
    c.roughness = 3;
    const KVRGameConfDeposit deposits[4] = {{1, 2}, {1, 2}, {0, 2}, {0, 2}};
    memcpy(c.deposits, deposits, sizeof deposits);
    c.maxStigma = 8;
    c.victoryConditions = 1;
    c.housingTarget = 1;
    c.victoryPickCycle = 9;
    c.housingFromCycle = 6;
    c.housingFirstTarget = 3;
    c.housingIncrement = 6;
    c.netZeroLimit = 5000000;
    c.endCycle = 15;
    c.reputation = 100;
    c.startingBonus = 1;
    c.gameMode = KVR_GAME_MODE_NORMAL;
    c.gameOverOnMaxStigma = 1;
    c.cardDraws = 1;
    c.contractlessExports = 1;
    c.startingCards = 1;
    c.contractOffers = 1;
    c.cardShop = 1;
    c.pauseMode = KVR_PAUSE_MODE_ALLOW_ACTIONS;
    c.victoryDifficulty = 100;
    c.biasValue = 200;
    c.placementBias = 1;
    c.startingStash.amount[1] = 5000000;   // metal
    c.startingStash.amount[3] = 100000;    // glass
    c.startingStash.amount[5] = 5000000;   // lumber
    c.startingStash.amount[7] = 200000;    // food
    c.startingStash.amount[9] = 5000000;   // fuel
    c.startingStash.amount[12] = 100000;   // explosives
    return c;
}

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
