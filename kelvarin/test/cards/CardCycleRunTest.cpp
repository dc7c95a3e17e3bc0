// One whole cycle of the small game, headless, with every event, choice,
// reputation, meta, import and Move Industry card played by its command at
// its own tick; the digest of the saved game at the end is committed, so
// the normal and the sanitizer build must reach the same bits.
#include <stdint.h>

#include <functional>
#include <vector>

#include "EventCardsFixture.h"
#include "cards/ChoiceCards.h"
#include "cards/EventCards.h"
#include "cards/MetaCards.h"
#include "cards/MoveIndustry.h"
#include "cards/ReputationCards.h"
#include "cards/ResourceCards.h"
#include "contracts/ResourceContracts.h"
#include "structures/Industry.h"
#include "structures/Sawmill.h"

namespace {

using eventcards::EventCardGame;

// The expected hash of the saved game after the run. Whatever changes the saved bytes, be it a
// game rule, the order of the plays or the save format, moves this value.
constexpr uint64_t CARD_CYCLE_DIGEST = 0x50c78c15c02884a5ull;

// FNV-1a in 64 bits: each byte is XORed in before the multiplication, which wraps modulo 2^64. The
// order of the bytes counts, and an empty vector gives the starting value.
uint64_t fnv(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

class CardCycleRun : public EventCardGame {};

TEST_F(CardCycleRun, EveryKindPlayedInOneCycleReachesTheCommittedDigest) {
    scene.map.seed = 0xC0FFEE;
    scene.ss.cardSlots = 8;
    scene.ss.reputation = 200;
    scene.ss.industryDistance = 3;
    scene.ss.stigma = 4;
    scene.ss.trainLoadingSpeed = 1000;
    scene.cycle.nextCycleLength = SCENE_CYCLE_LENGTH;
    scene.coreIndustry->capacity.amount[0] = 2000000;
    KVRIndustry* saw = kvrIndustryNewL(LOC);
    sawmillNewL(LOC, 24, 18, saw);
    // The number is kept instead of the pointer because the industry is expected to leave the
    // registry when it is moved. The check after the run can then ask for it without touching the
    // object.
    const uint32_t sawID = saw->id;
    // Returns a closure, so the card is added to the hand only at its tick and not while the list
    // is being built. The captures are copies, since the closure outlives the parameters of this
    // call.
    auto play = [](const Card* kind, bool bonus, std::function<void(uint32_t)> issue) {
        return [=] { issue(kvrCardAdd(kind, bonus)->id); };
    };
    // The order matters: the renewal takes the last active contract, so it has to come after the
    // imports.
    const std::vector<std::function<void()>> plays = {
        play(&addCardSlot, false, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetAddCardSlot, NetAddCardSlot{id}); }),
        play(&increaseTrainLoadingSpeed, false,
             [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetIncreaseTrainLoadingSpeed, NetIncreaseTrainLoadingSpeed{id}); }),
        play(&increaseTrainStationRange, false,
             [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetIncreaseTrainStationRange, NetIncreaseTrainStationRange{id}); }),
        play(&reduceIndustryDistance, false,
             [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetReduceIndustryDistance, NetReduceIndustryDistance{id}); }),
        play(&removeStigma, false, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetRemoveStigma, NetRemoveStigma{id, 1}); }),
        play(&reputationMultiplier, false,
             [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetReputationMultiplier, NetReputationMultiplier{id, 1}); }),
        play(&reputationUp, false, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetReputationUp, NetReputationUp{id, 1}); }),
        play(&removeStigma, false, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetRemoveStigma, NetRemoveStigma{id, -1}); }),
        play(&findDeposits, false, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetFindDeposits, NetFindDeposits{id, 2}); }),
        [] {
            // The second of the two offered choices is played. If there are no choices, the entry
            // returns without a command but still counts as played.
            uint32_t choices[2];
            if (!industrialAidChoices(choices)) return;
            kvrNetAction(&ZEF_TYPE_NetIndustrialAid, NetIndustrialAid{kvrCardAdd(&industrialAid)->id, (uint8_t)choices[1]});
        },
        play(&resourceAid, true, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetResourceAid, NetResourceAid{id, {1, 5}}); }),
        play(&industryMetaAny, false, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetMetaAny, NetMetaAny{id, CT_INDUSTRY_BUILD, 3}); }),
        play(&powerMetaAny, false, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetMetaAny, NetMetaAny{id, CT_POWER_BUILD, 1}); }),
        play(&resourceMetaAny, true, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetMetaAny, NetMetaAny{id, CT_RESOURCE, 7}); }),
        play(&importOre, false, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetImport, NetImport{id, false}); }),
        play(&importMetal, false, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetImport, NetImport{id, true}); }),
        [] {
            // Reads the slot at count - 1, so at least one contract must be active by this tick.
            ContractInstance* last = static_cast<ContractInstance*>(scene.contracts.active.slots[scene.contracts.active.count - 1].v);
            kvrNetAction(&ZEF_TYPE_NetImportRenew, NetImportRenew{last->id, true});
        },
        play(&moveIndustry, false, [sawID](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetMoveIndustry, NetMoveIndustry{id, sawID}); }),
        [] {
            // Any Export needs the next list to hold a contract here, so an empty list first gets
            // an ore export for the following cycle.
            if (!scene.contracts.next.count) contractToNext(kvrContractNew(&exportOre, scene.cycle.cycleNumber + 1, 0));
            kvrNetAction(&ZEF_TYPE_NetAnyExport, NetAnyExport{kvrCardAdd(&anyExport)->id, 3});
        },
    };
    // The extra 1 leaves time after the last card. With 19 plays the step is a twentieth of the
    // cycle: the first card comes at one step, the last at 19 steps, and about one more step runs
    // before the save.
    const uint32_t step = SCENE_CYCLE_LENGTH / (uint32_t)(plays.size() + 1);
    size_t next = 0;
    testing::internal::CaptureStderr();
    for (uint32_t t = 0; t < SCENE_CYCLE_LENGTH; t++) {
        // The command goes out before the tick it is due at, so that tick already runs with its
        // effect. At most one entry is played per tick.
        if (next < plays.size() && t == step * (next + 1)) plays[next++]();
        sceneTick();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(next, plays.size());
    EXPECT_EQ(err, "");
    EXPECT_FALSE(registered(scene.industryIDs, sawID));
    const uint64_t digest = fnv(smallgame::savedBytes());
    // Printed before the comparison, so the reached value can be read from the output whether or
    // not it matches.
    printf("card cycle digest 0x%016llx\n", (unsigned long long)digest);
    EXPECT_EQ(digest, CARD_CYCLE_DIGEST);
}

}  // namespace
