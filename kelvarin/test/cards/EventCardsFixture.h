// The small game with its Train Core, the card and import tables, and the
// helpers the event card tests share: a command run with its standard-error
// text, the newest event-log lines, and a jump to a cycle boundary.
#pragma once

#include <string>
#include <vector>

#include "CardsFixture.h"
#include "EventLog.h"
#include "KVRNet.h"
#include "SceneFixture.h"
#include "SmallGame.h"
#include "cards/CardKinds.h"
#include "contracts/ImportContracts.h"

namespace eventcards {

class EventCardGame : public scenetest::SceneGame {
protected:
    static void SetUpTestSuite() {
        cardstest::tables();
        kvrContractRegistry();
        importTablesInit(&mainDisp);
    }
    void SetUp() override {
        SceneGame::SetUp();
        start();
    }
    void start(bool withCore = true) {
        if (disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
        sceneInit0("eventcards");
        smallgame::build(withCore);
        sceneStart();
        scene.errors.message[0] = 0;
        scene.ss.cardSlots = 3;
        kvrNetLocalIssuer = true;
    }
    template <class R>
    std::string run(const ZefRecord* declaration, const R& record) {
        testing::internal::CaptureStderr();
        kvrNetAction(declaration, record);
        return testing::internal::GetCapturedStderr();
    }
    size_t logCount() { return scene.eventLog.entries.count; }
    std::vector<std::string> logSince(size_t from) {
        std::vector<std::string> out;
        for (size_t i = from; i < scene.eventLog.entries.count; i++)
            out.push_back(static_cast<KVREventLogEntry*>(scene.eventLog.entries.slots[i].v)->text);
        return out;
    }
    std::string lastLog() {
        const AList& e = scene.eventLog.entries;
        return e.count ? static_cast<KVREventLogEntry*>(e.slots[e.count - 1].v)->text : "";
    }
    // Registries key by 64-bit identifiers, passed by address.
    static bool registered(const KVRIDRegistry& r, uint32_t id) {
        const uint64_t key = id;
        return lhMapContains(&r.objects, &key);
    }
    bool exists(uint32_t cardID) { return registered(scene.cardIDs, cardID); }
    // Runs the tick that ends cycle n - 1, so that cycle n begins.
    void toCycle(uint32_t n) {
        scene.cycle.cycleNumber = n - 1;
        scene.cycle.cycleTicks = scene.cycle.cycleLength - 1;
        sceneTick();
        ASSERT_EQ(scene.cycle.cycleNumber, n);
    }
    KVRIndustry* dock() { return scene.importDock->industry; }
};

}  // namespace eventcards
