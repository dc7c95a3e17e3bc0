// The command world: the shared world with its rail part and its two trains
// (WorldFixture.h), and beside them a Logging Camp west of the loop, a
// Nuclear Power Plant inside it (its power limit 0, as built) and a
// turntable holding a third train, so that a command of every kind finds an
// object of each kind it names. Commands reach it as this machine's
// player's or as another player's in a session, the way the command road
// runs them. The peer-command tests and the "command" fuzz target share it.
#pragma once

#include <string.h>

#include <algorithm>
#include <vector>

#include "KVR_ID.h"
#include "KVRNet.h"
#include "KVRNetMessage.h"
#include "Scene.h"
#include "WorldFixture.h"
#include "cards/CardKinds.h"
#include "cards/CardShop.h"
#include "cards/Cards.h"
#include "contracts/Contracts.h"
#include "contracts/ImportContracts.h"
#include "menus/MainMenu.h"
#include "structures/LoggingCamp.h"
#include "structures/Nuclear.h"
#include "structures/Turntable.h"
#include "vehicles/Train.h"

namespace commandworld {

constexpr int32_t CAMP_X = 3, CAMP_Y = 16, NUCLEAR_X = 8, NUCLEAR_Y = 16, TABLE_X = 4, TABLE_Y = 13;

struct CommandWorld {
    worldfixture::World world;
    worldfixture::WorldTrains trains;
    KVRStructure* camp;
    KVRStructure* nuclear;
    KVRTurntable* table;
    Train* tableTrain;  // a Kobold with a flatcar in the turntable
};

// Builds it into a scene made by sceneInit0 with the player's industry set
// (the caller starts the scene).
inline void commandWorldBuild(CommandWorld* w) {
    memset(w, 0, sizeof *w);
    worldfixture::worldBuild(&w->world);
    worldfixture::worldBuildRail();
    w->trains = worldfixture::worldBuildTrains(&w->world);
    w->camp = worldfixture::buildFromCard(&loggingCampCard, CAMP_X, CAMP_Y);
    w->nuclear = nuclearPlantBuild(NUCLEAR_X, NUCLEAR_Y);
    w->table = kvrTurntableNewL(LOC, TABLE_X, TABLE_Y, 2);
    w->tableTrain = trainNewL(LOC, &w->table->depot.base, 0);
    trainAddVehicle(w->tableTrain, RVT_KOBOLD);
    trainAddVehicle(w->tableTrain, RVT_FLATCAR);
}

// What a started game keeps beside its map, for the card, shop and contract
// commands to find: three cards in the hand and one bonus card, the shop
// stocked, contracts offered and one active, and the pledge, a term and the
// housing target among the commitments. After commandWorldBuild, before
// sceneStart.
inline void commandWorldDeal(void) {
    KVRGameConf conf = mmStartGameConf(0x5EED);
    conf.netZeroPledge = 1;
    conf.netZeroLimit = 40;
    conf.limitedTerm = 1;
    conf.endCycle = 30;
    conf.contractOffers = 1;
    conf.cardShop = 1;
    contractsBegin(&scene.contracts, &conf);
    sceneInitCommitments(&conf);
    cardsBegin(&scene.cards, conf.seed + 4);
    scene.cards.bonusDraws = 1;
    cardShopBegin(&scene.cardShop, conf.seed + 2, true);
    for (int i = 0; i < 3; i++) kvrCardAdd(&industryMetaAny);
    kvrCardAdd(&resourceAid, true);
    kvrContractAddActive(kvrContractNew(&portImportOre, 0, 0), false);
}

// Every player command: the records of the declaration table with the
// "netAction" attribute, as the message codec's table collects them, by
// short name in name order. The command fuzz target picks from this list
// and its seed writer labels its seeds by it.
inline const std::vector<const char*>& commandKinds(void) {
    static const std::vector<const char*> kinds = [] {
        std::vector<const char*> k;
        for (size_t i = 0; i < kvrDeclarationsSize; i++) {
            const ZefType* d = kvrDeclarations[i];
            if (d->kind != ZEF_KIND_RECORD || strncmp(d->name, "struct Net", KVR_NET_PREFIX_LENGTH) != 0) continue;
            if (zefGetAttribute(d, "netAction")) k.push_back(d->name + KVR_NET_PREFIX_LENGTH);
        }
        std::sort(k.begin(), k.end(), [](const char* a, const char* b) { return strcmp(a, b) < 0; });
        return k;
    }();
    return kinds;
}

// The command fuzz target's selector word (two bytes, little-endian) ahead
// of each record: the kind's place in commandKinds (modulo its size), and
// two flags. Fourteen bits reach every kind the table can grow to.
enum : uint16_t {
    COMMAND_SELECTOR_KIND = 0x3FFF,
    COMMAND_SELECTOR_OTHER = 0x4000,  // another player's command
    COMMAND_SELECTOR_LONG = 0x8000,   // twenty ticks after it instead of one
};
constexpr size_t COMMAND_SELECTOR_SIZE = 2;

// Runs a command record of the declaration: as this machine's player's
// through kvrNetActionImpl (issuer), or as the player in slot 3's while this
// machine is slot 0 of a session. What escapes the road passes on.
inline void commandRun(const ZefRecord* declaration, const void* record, bool issuer) {
    if (issuer) {
        kvrNetActionImpl(declaration, record);
        return;
    }
    KVRNet* net = &scene.net;
    const uint8_t mode = net->mode, slot = net->localSlot;
    net->mode = 1;
    net->localSlot = 0;
    KVRNetMessage* m = kvrNetMessageNew(declaration, 0, 3, false, 0);
    memcpy(kvrNetPayload(m), record, declaration->size);
    TRY {
        FINALLY(0, [](void* p) { kvrNetMessageFree(static_cast<KVRNetMessage*>(p)); }, m);
        kvrNetActionRun(m);
    } END_TRY
    net->mode = mode;
    net->localSlot = slot;
}

}  // namespace commandworld
