// Victory contracts: the twelve win conditions of a game. One of them is
// chosen among the candidates and activated (Contracts.h); from then on its
// goal, scaled by the game's victory difficulty, is tested every tick and at
// every cycle boundary, and the first time it holds the game is won with
// the contract's achievement (sceneVictoryContract).
#pragma once

#include <stdint.h>

#include "Zef.h"
#include "contracts/Contracts.h"

struct ResourceVictoryParams {
    uint32_t achievement;  // KVRAchievement won with it
    uint32_t resource;     // one KVRResource bit
    uint32_t baseTarget;   // whole units at victory difficulty 100
};

struct VictoryContractInstance {
    ContractInstance base;
    char* description;  // owned
    char* suffix;       // "/%u" with the goal, owned; Fame & Fortune and Residential Region only
    uint32_t goal;
};

// The goal of a victory kind at difficulty d (percent).
uint32_t victoryGoal(const Contract* kind, uint32_t difficulty);
// The Residential Region goal: min(d, 100) + 5 + max(0, round(145 log10(d / 10))).
uint32_t victoryTownReputationGoal(uint32_t difficulty);
// The achievement a victory kind wins, or 0 for another kind.
uint32_t victoryAchievement(const Contract* kind);
// Its check (tick and cycle lists, 6.0): wins and disposes the contract
// when the goal holds.
void victoryCheck(void* contract);

ContractInstance* vicExportInit(const Contract* kind, uint32_t startCycle, uint32_t argument);
ContractInstance* vicPowerInit(const Contract* kind, uint32_t startCycle, uint32_t argument);
ContractInstance* vicReputationInit(const Contract* kind, uint32_t startCycle, uint32_t argument);
ContractInstance* vicTownReputationInit(const Contract* kind, uint32_t startCycle, uint32_t argument);
ContractInstance* vicResourceInit(const Contract* kind, uint32_t startCycle, uint32_t argument);

ZEF_VAR extern const Contract vicPower;
ZEF_VAR extern const Contract vicTownReputation;
ZEF_VAR extern const Contract vicReputation;
ZEF_VAR extern const Contract vicExportMass;
ZEF_VAR extern const Contract vicMetal;
ZEF_VAR extern const Contract vicLumber;
ZEF_VAR extern const Contract vicGlass;
ZEF_VAR extern const Contract vicFood;
ZEF_VAR extern const Contract vicSemiconductors;
ZEF_VAR extern const Contract vicCement;
ZEF_VAR extern const Contract vicExplosives;
ZEF_VAR extern const Contract vicPlastics;
