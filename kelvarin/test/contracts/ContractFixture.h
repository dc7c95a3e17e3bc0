// The contracts' fixture: the small game (docks, town hall, train core) in a
// started scene, its contracts begun from a setup record of the test's
// choosing, and helpers that step to a cycle boundary, look for event-log
// lines and make contracts of a kind as the game does.
#pragma once

#include <string.h>

#include <string>
#include <vector>

#include "../scene/SceneFixture.h"
#include "../world/WorldConfs.h"
#include "MapGen.h"
#include "contracts/Contracts.h"
#include "contracts/ImportContracts.h"
#include "contracts/ResourceContracts.h"
#include "contracts/SpecialContracts.h"
#include "contracts/VictoryContracts.h"
#include "structures/Industry.h"
#include "structures/Port.h"

namespace contracttest {

using namespace scenetest;

// The ready-made setup with the choices the contract tests vary.
inline KVRGameConf conf(uint64_t seed, bool mandatory = false, bool victory = false, uint32_t difficulty = 100) {
    KVRGameConf c = worldStartGameConf(seed);
    c.mandatoryContracts = mandatory;
    c.victoryConditions = victory;
    c.victoryPickCycle = 9;
    c.victoryDifficulty = (uint16_t)difficulty;
    return c;
}

inline ContractInstance* nth(const AList& list, size_t i) { return static_cast<ContractInstance*>(list.slots[i].v); }

inline std::vector<const Contract*> kindsOf(const AList& list) {
    std::vector<const Contract*> out;
    for (size_t i = 0; i < list.count; i++) out.push_back(nth(list, i)->kind);
    return out;
}

inline std::vector<std::string> namesOf(const AList& list) {
    std::vector<std::string> out;
    for (size_t i = 0; i < list.count; i++) out.push_back(nth(list, i)->kind->declaration->name);
    return out;
}

// The event-log lines from index `from` on.
inline std::vector<std::string> logSince(size_t from) {
    std::vector<std::string> out;
    for (size_t i = from; i < scene.eventLog.entries.count; i++)
        out.push_back(static_cast<KVREventLogEntry*>(scene.eventLog.entries.slots[i].v)->text);
    return out;
}

inline size_t logged(const std::string& line, size_t from = 0) {
    size_t n = 0;
    for (const std::string& s : logSince(from)) n += s == line;
    return n;
}

inline int32_t& dockStock(uint32_t resource) {
    return kvrExportDock()->base.industry->stock.amount[__builtin_ctz(resource)];
}

class ContractGame : public SceneGame {
protected:
    // The small game with its train core; contracts begun from the setup
    // when one is given.
    void startSmallGame(const KVRGameConf* setup = nullptr) {
        sceneInit0("contracts");
        smallgame::build(true);
        if (setup) contractsBegin(&scene.contracts, setup);
        sceneStart();
    }
    Contracts& k() { return scene.contracts; }
    // Runs the tick that ends cycle n - 1, so that cycle n begins.
    void toCycle(uint32_t n) {
        scene.cycle.cycleNumber = n - 1;
        scene.cycle.cycleTicks = scene.cycle.cycleLength - 1;
        sceneTick();
        ASSERT_EQ(scene.cycle.cycleNumber, n);
    }
    // An active contract of kind from start (as the cycle boundary makes one).
    ContractInstance* activeOf(const Contract* kind, uint32_t start) {
        ContractInstance* c = kvrContractNew(kind, start, 0);
        kvrContractAddActive(c, false);
        return c;
    }
    // An offer of kind for the next cycle.
    ContractInstance* offerOf(const Contract* kind) {
        ContractInstance* c = kvrContractNew(kind, scene.cycle.cycleNumber + 1, 0);
        contractToNext(c);
        return c;
    }
    void clearOffers() {
        while (k().next.count) dispose(&nth(k().next, 0)->base);
    }
};

}  // namespace contracttest
