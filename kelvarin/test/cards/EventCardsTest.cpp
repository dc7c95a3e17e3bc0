// Event cards: the handler of every kind with its effect and log line, the
// refusals every card command shares (vanished, wrong kind, shop card),
// out-of-range choices that keep the card, the availability thresholds, the
// values that stop at 0 instead of wrapping, the reputation contracts, the
// choice cards and the meta cards.
#include <functional>
#include <string>
#include <vector>

#include "EventCardsFixture.h"
#include "cards/CardShop.h"
#include "cards/CardViews.h"
#include "cards/ChoiceCards.h"
#include "cards/EventCards.h"
#include "cards/MetaCards.h"
#include "cards/MoveIndustry.h"
#include "cards/ReputationCards.h"
#include "cards/ResourceCards.h"
#include "contracts/ResourceContracts.h"
#include "contracts/SpecialContracts.h"
#include "structures/Farm.h"
#include "structures/Industry.h"
#include "structures/IronOreMine.h"
#include "structures/Sawmill.h"

namespace {

using eventcards::EventCardGame;

// Plays event cards by sending their network records through kvrNetAction, then reads the outcome
// back from the global scene: the changed variable, the card's identifier in the registry, the
// newest log line and the text on standard error. The fixture builds a new small game before each
// test, and table-driven tests call start() again where rows must not see each other's state. A
// card that was used disappears from scene.cardIDs, while a refused one stays registered, so
// exists() tells the two outcomes apart. State has to be set after start() and before the command,
// because the handlers work from the scene as it is when the record arrives.
class EventCards : public EventCardGame {};

// Kinds with several choices take more than one row. For removeStigma the second field selects the
// effect: -1 gains reputation, 0 takes one stigma, 1 takes two and costs 50 reputation. With a
// reputation exponent of 2 the gain is 25 * 2 * 2 = 100, so reputation goes from 40 to 140 and the
// gained counter from 5 to 105.
TEST_F(EventCards, EachSimpleKindChangesItsVariableAndLogsIt) {
    struct Case {
        const Card* kind;
        std::function<void(uint32_t)> issue;
        std::function<void()> before;
        std::function<void()> check;
        const char* log;
    } cases[] = {
        {&addCardSlot, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetAddCardSlot, NetAddCardSlot{id}); },
         [] { scene.ss.cardSlots = 3; }, [] { EXPECT_EQ(scene.ss.cardSlots, 4); },
         "Powerful Official increased number of card slots to 4"},
        {&increaseTrainLoadingSpeed,
         [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetIncreaseTrainLoadingSpeed, NetIncreaseTrainLoadingSpeed{id}); },
         [] { scene.ss.trainLoadingSpeed = 1000; }, [] { EXPECT_EQ(scene.ss.trainLoadingSpeed, 1500); },
         "Freight Loading Optimisation increased peak train loading speed to 150%"},
        {&increaseTrainStationRange,
         [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetIncreaseTrainStationRange, NetIncreaseTrainStationRange{id}); },
         [] { scene.ss.trainStationRange = 2; }, [] { EXPECT_EQ(scene.ss.trainStationRange, 3); },
         "Short-Range Logistics increased train station range to 3"},
        {&reduceIndustryDistance,
         [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetReduceIndustryDistance, NetReduceIndustryDistance{id}); },
         [] { scene.ss.industryDistance = 7; }, [] { EXPECT_EQ(scene.ss.industryDistance, 6); },
         "Relaxed Zoning reduced minimum industry distance to 6"},
        {&removeStigma, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetRemoveStigma, NetRemoveStigma{id, -1}); },
         [] { scene.reputationExponent = 2; scene.ss.reputation = 40; scene.ss.gainedReputation = 5; },
         [] { EXPECT_EQ(scene.ss.reputation, 140u); EXPECT_EQ(scene.ss.gainedReputation, 105u); },
         "Gained 100 reputation from PR Campaign"},
        {&removeStigma, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetRemoveStigma, NetRemoveStigma{id, 0}); },
         [] { scene.ss.stigma = 3; }, [] { EXPECT_EQ(scene.ss.stigma, 2u); }, "PR Campaign reduced stigma by 1"},
        {&removeStigma, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetRemoveStigma, NetRemoveStigma{id, 1}); },
         [] { scene.ss.stigma = 3; scene.ss.reputation = 70; },
         [] { EXPECT_EQ(scene.ss.stigma, 1u); EXPECT_EQ(scene.ss.reputation, 20u); },
         "PR Campaign reduced stigma by 2 at the cost of 50 reputation"},
        {&reputationUp, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetReputationUp, NetReputationUp{id, 0}); },
         [] { scene.reputationExponent = 2; scene.ss.reputation = 0; },
         [] { EXPECT_EQ(scene.ss.reputation, 30u); EXPECT_EQ(scene.ss.gainedReputation, 30u); },
         "Gained 30 reputation from Public Address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        // The order matters: start() replaces the scene and would wipe both the values set by
        // before() and a card added earlier.
        start();
        c.before();
        CardInstance* card = kvrCardAdd(c.kind);
        // The identifier is copied out because the card is gone after the command, so the pointer
        // must not be read from there on.
        const uint32_t id = card->id;
        c.issue(id);
        EXPECT_FALSE(exists(id));
        c.check();
        // Looks at the newest entry alone, so a handler that logged something else after its own
        // line would fail here.
        EXPECT_EQ(lastLog(), c.log);
    }
}

// Sends every row's command with four unsuitable card identifiers and compares the scene with
// values noted beforehand. A refusal must leave cards, log, contracts and variables as they were,
// besides printing its reason.
TEST_F(EventCards, EveryHandlerRefusesAVanishedCardAnotherKindAndAShopCard) {
    cardShopBegin(&scene.cardShop, 3, true);
    const uint32_t project = cardShopProjectAt(&scene.cardShop, 0)->id;
    // Move Industry would dismantle this one, built of its card.
    KVRIndustry* saw = kvrIndustryNewL(LOC);
    sawmillNewL(LOC, 24, 18, saw);
    // The Move Industry row sends this industry as its target. It must exist and carry a card, so
    // that the target gives no cause of its own for a refusal.
    ASSERT_NE(saw->card, nullptr);
    const uint32_t sawmill = saw->id;
    struct Kind {
        const Card* kind;
        std::function<void(uint32_t)> issue;
    } kinds[] = {
        {&addCardSlot, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetAddCardSlot, NetAddCardSlot{id}); }},
        {&increaseTrainLoadingSpeed,
         [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetIncreaseTrainLoadingSpeed, NetIncreaseTrainLoadingSpeed{id}); }},
        {&increaseTrainStationRange,
         [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetIncreaseTrainStationRange, NetIncreaseTrainStationRange{id}); }},
        {&reduceIndustryDistance,
         [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetReduceIndustryDistance, NetReduceIndustryDistance{id}); }},
        {&removeStigma, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetRemoveStigma, NetRemoveStigma{id, -1}); }},
        {&reputationUp, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetReputationUp, NetReputationUp{id, 0}); }},
        {&reputationMultiplier,
         [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetReputationMultiplier, NetReputationMultiplier{id, 0}); }},
        {&anyExport, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetAnyExport, NetAnyExport{id, 0}); }},
        {&findDeposits, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetFindDeposits, NetFindDeposits{id, 0}); }},
        {&resourceAid, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetResourceAid, NetResourceAid{id, {0, 1}}); }},
        {&importOre, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetImport, NetImport{id, false}); }},
        {&industryMetaAny, [](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetMetaAny, NetMetaAny{id, 0, 0}); }},
        // A kind the window offers, so that only the card stands in the way.
        {&industrialAid,
         [](uint32_t id) {
             uint32_t offered[2];
             // ASSERT_GE leaves just this lambda. With nothing on offer no command is sent,
             // standard error stays empty and the text checks in the loop fail as well.
             ASSERT_GE(industrialAidChoices(offered), 1u);
             kvrNetAction(&ZEF_TYPE_NetIndustrialAid, NetIndustrialAid{id, (uint8_t)offered[0]});
         }},
        {&moveIndustry, [sawmill](uint32_t id) { kvrNetAction(&ZEF_TYPE_NetMoveIndustry, NetMoveIndustry{id, sawmill}); }},
    };
    // A card of a kind no handler here takes: the Sawmill's build card.
    const uint32_t other = kvrCardAdd(allCards.listPerType[CT_INDUSTRY_BUILD][4])->id;
    // Noted after the Sawmill card was added, so the hand and bonus counts compared in the loop
    // already include it.
    const uint32_t reputation = scene.ss.reputation, slots = scene.ss.cardSlots;
    const size_t hand = scene.cards.hand.count, bonus = scene.cards.bonus.count;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.kind->title);
        const size_t log = logCount();
        // The shop's own card is mostly of another kind: one of the
        // handler's kind shows that the place is checked, not only the kind.
        const uint32_t dealt = shopCardCreate(&scene.cardShop, SHOP_LIST_DEALS, SIZE_MAX, k.kind)->id;
        // Four ways to be wrong: a held card of another kind, the shop's project, a shop card of
        // exactly the right kind, and an identifier that no card has.
        const uint32_t ids[] = {other, project, dealt, other + 1000};
        for (const uint32_t id : ids) {
            // The fixture's run() needs the declaration and the record, which are hidden inside
            // the lambdas here, so the standard-error text is captured by hand.
            testing::internal::CaptureStderr();
            k.issue(id);
            const std::string err = testing::internal::GetCapturedStderr();
            // The dealt card has the right kind, so its refusal must name the place. A looser
            // match would also accept a complaint about the kind and prove nothing about the place
            // check.
            if (id == dealt) {
                EXPECT_NE(err.find("is not in your cards."), std::string::npos) << err;
            } else {
                // Either refusal will do for the other three: "is not" covers a wrong kind or a
                // wrong place, and the second text belongs to the identifier without a card.
                EXPECT_TRUE(err.find("is not") != std::string::npos ||
                            err.find("The card no longer exists.") != std::string::npos)
                    << err;
            }
        }
        EXPECT_TRUE(exists(other));
        EXPECT_TRUE(exists(project));
        EXPECT_TRUE(exists(dealt));
        EXPECT_EQ(logCount(), log);
        EXPECT_EQ(scene.cards.hand.count, hand);
        EXPECT_EQ(scene.cards.bonus.count, bonus);
        EXPECT_TRUE(registered(scene.industryIDs, sawmill));
        // Removes this kind's shop card before the next row deals its own. The test on exists() is
        // needed because a failed EXPECT_TRUE above does not stop the loop, and the card might
        // then be gone.
        if (exists(dealt)) dispose(&kvrCardInstanceByID(dealt)->disposable);
    }
    // Compared once after the whole loop. Nothing in between resets these values, so a change made
    // by one of the kinds would still show here.
    EXPECT_EQ(scene.ss.reputation, reputation);
    EXPECT_EQ(scene.ss.cardSlots, slots);
    EXPECT_EQ(scene.contracts.active.count, 0u);
    // An import command naming a card that is not an import card reads no
    // parameter of that card: it is refused by name.
    CardInstance* slot = kvrCardAdd(&addCardSlot);
    // Both delivery choices are tried, true for the dock contract and false for the air drop,
    // since each needs the import parameters that this card lacks.
    EXPECT_NE(run(&ZEF_TYPE_NetImport, NetImport{slot->id, true}).find("is not an import card"), std::string::npos);
    EXPECT_NE(run(&ZEF_TYPE_NetImport, NetImport{slot->id, false}).find("is not an import card"), std::string::npos);
    EXPECT_TRUE(exists(slot->id));
}

// Each command names a card that is held and of the right kind, so the choice is the sole reason
// to refuse. The indices sit at or past the end: 16 is the first one beyond 16 entries, and the
// pair 3, 20 shows that one bad index spoils both. The last meta row uses an accepted type, 2, to
// get as far as the index check.
TEST_F(EventCards, OutOfRangeChoicesArePrintedAndKeepTheCard) {
    CardInstance* ax = kvrCardAdd(&anyExport);
    CardInstance* fd = kvrCardAdd(&findDeposits);
    CardInstance* ia = kvrCardAdd(&industrialAid);
    // The second argument places this card among the bonus cards, which is why the final check
    // expects 4 cards in the hand although five are held.
    CardInstance* ra = kvrCardAdd(&resourceAid, true);
    CardInstance* meta = kvrCardAdd(&resourceMetaAny);
    // The map may already have deposits, so the test compares with this count instead of with 0.
    const size_t deposits = scene.map.depositList.count;
    struct Case {
        std::function<std::string()> issue;
        const char* text;
    } cases[] = {
        {[&] { return run(&ZEF_TYPE_NetAnyExport, NetAnyExport{ax->id, 16}); },
         "Cannot create contract for invalid resource index 16 / 16"},
        {[&] { return run(&ZEF_TYPE_NetFindDeposits, NetFindDeposits{fd->id, 4}); }, "Cannot find deposits for invalid type 4"},
        {[&] { return run(&ZEF_TYPE_NetIndustrialAid, NetIndustrialAid{ia->id, 200}); },
         "Cannot create invalid industry build card index 200 / 16"},
        {[&] { return run(&ZEF_TYPE_NetResourceAid, NetResourceAid{ra->id, {3, 20}}); },
         "Canno get resource aid for bad resource indices 3, 20"},
        {[&] { return run(&ZEF_TYPE_NetMetaAny, NetMetaAny{meta->id, 1, 0}); }, "Meta card cannot produce card of type 1"},
        {[&] { return run(&ZEF_TYPE_NetMetaAny, NetMetaAny{meta->id, 6, 0}); }, "Meta card cannot produce card of type 6"},
        {[&] { return run(&ZEF_TYPE_NetMetaAny, NetMetaAny{meta->id, 2, 16}); },
         "Meta card index out of bounds 16 / 16 for type 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_NE(c.issue().find(c.text), std::string::npos);
    }
    for (CardInstance* c : {ax, fd, ia, ra, meta}) EXPECT_TRUE(exists(c->id)) << c->card->title;
    EXPECT_EQ(scene.map.depositList.count, deposits);
    EXPECT_EQ(scene.contracts.active.count, 0u);
    EXPECT_EQ(scene.cards.hand.count, 4u);
}

// The handler does not refuse a choice that the window would show as closed. With stigma 1 and
// reputation 30 it is asked to take 2 and 50, and both end at 0; an unsigned subtraction without a
// limit would leave huge values instead.
TEST_F(EventCards, TakingBelowZeroStopsAtZero) {
    // Two commands raced: the state no longer allows what the window offered.
    CardInstance* a = kvrCardAdd(&removeStigma);
    scene.ss.stigma = 1;
    scene.ss.reputation = 30;
    kvrNetAction(&ZEF_TYPE_NetRemoveStigma, NetRemoveStigma{a->id, 1});
    EXPECT_EQ(scene.ss.stigma, 0u);
    EXPECT_EQ(scene.ss.reputation, 0u);
    CardInstance* b = kvrCardAdd(&removeStigma);
    kvrNetAction(&ZEF_TYPE_NetRemoveStigma, NetRemoveStigma{b->id, 0});
    EXPECT_EQ(scene.ss.stigma, 0u);
    scene.ss.industryDistance = 0;
    CardInstance* c = kvrCardAdd(&reduceIndustryDistance);
    kvrNetAction(&ZEF_TYPE_NetReduceIndustryDistance, NetReduceIndustryDistance{c->id});
    EXPECT_EQ(scene.ss.industryDistance, 0);
    // At distance 0 there is nothing left to reduce, yet the command still goes through and logs
    // the unchanged value.
    EXPECT_EQ(lastLog(), "Relaxed Zoning reduced minimum industry distance to 0");
}

// Copies already held count as if they had been played. For loading speed, 4499 with one copy
// gives 4499 + 500 = 4999 and is still available, while 4000 with two gives 5000 and is not. Range
// works the same way (3 + 1 = 4 passes, 3 + 2 = 5 does not), and distance counts down (7 - 1 = 6
// passes, 7 - 2 = 5 does not). Resource Aid needs the Limited Term to end more than one cycle
// ahead: 6 at cycle 4 passes, 5 does not.
TEST_F(EventCards, AvailabilityFollowsTheCopiesHeld) {
    struct Case {
        const char* what;
        const Card* kind;
        std::function<void(int)> set;  // the variable at the threshold's edge, given the copies to hold
        int held;
        bool available;
    } cases[] = {
        {"8 slots, none held", &addCardSlot, [](int) { scene.ss.cardSlots = 8; }, 0, true},
        {"8 slots, one held", &addCardSlot, [](int) { scene.ss.cardSlots = 8; }, 1, false},
        {"4999 loading, none held", &increaseTrainLoadingSpeed, [](int) { scene.ss.trainLoadingSpeed = 4499; }, 1, true},
        {"5000 projected", &increaseTrainLoadingSpeed, [](int) { scene.ss.trainLoadingSpeed = 4000; }, 2, false},
        {"range 4", &increaseTrainStationRange, [](int) { scene.ss.trainStationRange = 3; }, 1, true},
        {"range 5", &increaseTrainStationRange, [](int) { scene.ss.trainStationRange = 3; }, 2, false},
        {"distance 6", &reduceIndustryDistance, [](int) { scene.ss.industryDistance = 7; }, 1, true},
        {"distance 5", &reduceIndustryDistance, [](int) { scene.ss.industryDistance = 7; }, 2, false},
        // More copies than the distance: no wrap round to a huge distance.
        {"more copies than distance", &reduceIndustryDistance, [](int) { scene.ss.industryDistance = 1; }, 3, false},
        {"Limited Term far", &resourceAid, [](int) { scene.limitedTermEndCycle = 6; scene.cycle.cycleNumber = 4; }, 0, true},
        {"Limited Term next", &resourceAid, [](int) { scene.limitedTermEndCycle = 5; scene.cycle.cycleNumber = 4; }, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new game for each row, since copies left over from the row before would be counted
        // too.
        start();
        c.set(c.held);
        // Odd copies go to the bonus cards, the others to the hand. A rule that counted just the
        // hand would see one copy in the two-copy rows, for example 4000 + 500 = 4500, and wrongly
        // report the card as available.
        for (int i = 0; i < c.held; i++) kvrCardAdd(c.kind, i % 2 == 1);
        EXPECT_EQ(c.kind->available(c.kind), c.available);
    }
    // Export Negotiation: offers and exports both needed.
    start();
    // Exports are on but no offer is waiting yet, so the first check isolates the missing offer.
    // The last one keeps the offer and turns exports off.
    scene.contracts.exportsEnabled = true;
    EXPECT_FALSE(anyExport.available(&anyExport));
    contractToNext(kvrContractNew(&exportOre, 1, 0));
    EXPECT_TRUE(anyExport.available(&anyExport));
    scene.contracts.exportsEnabled = false;
    EXPECT_FALSE(anyExport.available(&anyExport));
}

// The texts are worked out from the scene at the time of the call, so each variable is set right
// before its text is read. Loading speed is kept in thousandths: 1000 reads as 100%, and the step
// of 500 as 50%.
TEST_F(EventCards, UseWindowTextsAndEnableRules) {
    scene.ss.cardSlots = 3;
    EXPECT_STREQ(addCardSlotText(), "Increase Card Slots and Bonus Card draws from 3 to 4");
    scene.ss.trainLoadingSpeed = 1000;
    EXPECT_STREQ(itlsText(), "Increase peak train loading speed from 100% to 150%");
    scene.ss.industryDistance = 0;
    EXPECT_STREQ(ridText(), "Minimum industry distance already at 0");
    scene.ss.industryDistance = 4;
    EXPECT_STREQ(ridText(), "Reduce minimum industry distance from 4 to 3");
    // Taking two stigma needs at least 2 stigma and 50 reputation. It is closed at 1 and 40 and
    // opens at exactly 2 and 50; the other two choices are already open at the lower values.
    scene.ss.stigma = 1;
    scene.ss.reputation = 40;
    EXPECT_TRUE(removeStigmaChoiceOpen(-1));
    EXPECT_TRUE(removeStigmaChoiceOpen(0));
    EXPECT_FALSE(removeStigmaChoiceOpen(1));
    scene.ss.stigma = 2;
    scene.ss.reputation = 50;
    EXPECT_TRUE(removeStigmaChoiceOpen(1));
    // The window: three choices, the third closed with one stigma.
    scene.ss.stigma = 1;
    CardInstance* card = kvrCardAdd(&removeStigma);
    removeStigma.activate(card, nullptr);
    Component* w = kvrCardUseWindow();
    ASSERT_NE(w, nullptr);
    // Looks a button up by name below the window and reads its enabled property. A name that is
    // not found gives false, the same as a disabled button.
    auto enabled = [&](const char* name) {
        ActionButton* b = reinterpret_cast<ActionButton*>(w->find(w, componentNameIs, name));
        return b && propRead(&b->enabled, b) != 0;
    };
    EXPECT_TRUE(enabled("GainReputationButton"));
    EXPECT_TRUE(enabled("RemoveStigmaButton"));
    // Reputation is still 50 from the check above, so the single stigma alone closes this choice.
    EXPECT_FALSE(enabled("RemoveTwoStigmaButton"));
}

// ---- reputation cards ----

TEST_F(EventCards, CampaignPromisesStackAndEndWithTheirCycles) {
    // Each running contract adds one to the reputation exponent and takes it back when it ends, so
    // two cards give 2, a factor of 4. A mode-0 contract bought in cycle 5 ends with the boundary
    // into 6.
    scene.cycle.cycleNumber = 5;
    for (int i = 0; i < 2; i++) {
        CardInstance* c = kvrCardAdd(&reputationMultiplier);
        kvrNetAction(&ZEF_TYPE_NetReputationMultiplier, NetReputationMultiplier{c->id, 0});
        EXPECT_EQ(lastLog(), "Campaign Goals are now active");
    }
    EXPECT_EQ(scene.reputationExponent, 2);
    EXPECT_EQ(scene.stigmaExponent, 0);
    ASSERT_EQ(scene.contracts.active.count, 2u);
    EXPECT_EQ(static_cast<ContractInstance*>(scene.contracts.active.slots[0].v)->endCycle, 6u);
    // Two doublings: PR Campaign's 25 becomes 100.
    CardInstance* pr = kvrCardAdd(&removeStigma);
    // Reputation is cleared so that the value read afterwards is the gain alone.
    scene.ss.reputation = 0;
    kvrNetAction(&ZEF_TYPE_NetRemoveStigma, NetRemoveStigma{pr->id, -1});
    EXPECT_EQ(scene.ss.reputation, 100u);
    // Mode 1 raises the stigma exponent too; at the boundary into 6 the two
    // mode-0 contracts end, mode 1 goes on to 7.
    CardInstance* m1 = kvrCardAdd(&reputationMultiplier);
    kvrNetAction(&ZEF_TYPE_NetReputationMultiplier, NetReputationMultiplier{m1->id, 1});
    EXPECT_EQ(scene.reputationExponent, 3);
    EXPECT_EQ(scene.stigmaExponent, 1);
    // toCycle() runs the boundary tick, which ends the contracts that are due. The exponent falls
    // from 3 to 1 here and to 0 at the next boundary.
    toCycle(6);
    EXPECT_EQ(scene.reputationExponent, 1);
    EXPECT_EQ(scene.stigmaExponent, 1);
    toCycle(7);
    EXPECT_EQ(scene.reputationExponent, 0);
    EXPECT_EQ(scene.stigmaExponent, 0);
}

// Mode 2 adds one stigma, doubled once for each step of the stigma exponent. With exponent 1 that
// is 2, so from 8 it would reach the maximum of 10 and the choice is closed, while from 7 it stops
// at 9 and the choice is open.
TEST_F(EventCards, CampaignPromisesMode2AddsStigmaAndCanEndTheGame) {
    scene.ss.deathStigma = 10;
    scene.stigmaExponent = 1;
    scene.ss.stigma = 8;
    EXPECT_FALSE(reputationMultiplierOpen(2));
    EXPECT_TRUE(reputationMultiplierOpen(0));
    scene.ss.stigma = 7;
    EXPECT_TRUE(reputationMultiplierOpen(2));
    scene.cycle.cycleNumber = 4;
    // The end cycle is the current one plus one plus the mode: from cycle 4, modes 0, 1 and 2 run
    // until 5, 6 and 7.
    EXPECT_STREQ(reputationMultiplierText(2), "Increase stigma by 1, gain 2x reputation and 2x stigma until cycle 7");
    EXPECT_STREQ(reputationMultiplierText(1), "Gain 2x reputation and 2x stigma until cycle 6");
    EXPECT_STREQ(reputationMultiplierText(0), "Gain 2x reputation until cycle 5");
    CardInstance* c = kvrCardAdd(&reputationMultiplier);
    kvrNetAction(&ZEF_TYPE_NetReputationMultiplier, NetReputationMultiplier{c->id, 9});  // any other value: mode 2
    // The stigma is worked out before the new contract raises the exponent: 7 + 2 = 9. Raising it
    // first would give 7 + 4 = 11 and end the game at once.
    EXPECT_EQ(scene.ss.stigma, 9u);
    EXPECT_EQ(scene.ss.gainedStigma, 2u);
    EXPECT_EQ(logSince(logCount() - 1)[0], "Gained 2 stigma from excessive Campaign Goals");
    EXPECT_EQ(scene.stigmaExponent, 2);
    EXPECT_EQ(scene.ss.gameOver, 0);
    // A second one, sent against an older state, reaches the maximum.
    CardInstance* d = kvrCardAdd(&reputationMultiplier);
    kvrNetAction(&ZEF_TYPE_NetReputationMultiplier, NetReputationMultiplier{d->id, 2});
    // The exponent is 2 by now, so the second card adds 4: 9 + 4 = 13, past the maximum of 10. The
    // handler applies it without asking whether the choice is open.
    EXPECT_EQ(scene.ss.stigma, 13u);
    EXPECT_EQ(scene.ss.gameOver, 3);
}

TEST_F(EventCards, PublicAddressPaysOnTheRunAfterItsCountdown) {
    // Has to be set before the command, as the contract's countdown is taken from the next cycle's
    // length. At 60 ticks a second, 36000 ticks are 600 seconds, the 10:00 shown by the clock.
    scene.cycle.nextCycleLength = 36000;
    scene.reputationExponent = 2;  // does not change the 60
    CardInstance* c = kvrCardAdd(&reputationUp);
    kvrNetAction(&ZEF_TYPE_NetReputationUp, NetReputationUp{c->id, 1});
    EXPECT_EQ(lastLog(), "Preparing for Public Address in 1 cycle");
    ASSERT_EQ(scene.contracts.active.count, 1u);
    ReputationUpContract* r = static_cast<ReputationUpContract*>(scene.contracts.active.slots[0].v);
    EXPECT_STREQ(reputationUpClock(r->countdown), "10:00");
    // Searches the whole log, because thousands of ticks pass and other entries may follow the
    // payment.
    auto paid = [&] {
        for (const std::string& l : logSince(0))
            if (l == "Gained 60 reputation from Public Address") return true;
        return false;
    };
    // Its tick runs from the next pass on: L passes count down, the next pays.
    for (uint32_t i = 0; i < 36000; i++) sceneTick();
    // Looks for the contract by kind instead of by position, since the list of active contracts
    // may change during the long run.
    auto active = [&] {
        for (size_t i = 0; i < scene.contracts.active.count; i++)
            if (static_cast<ContractInstance*>(scene.contracts.active.slots[i].v)->kind == &reputationUpContract) return true;
        return false;
    };
    EXPECT_FALSE(paid());
    EXPECT_TRUE(active());
    // Read right before the paying tick. The comparison allows more than 60 because other income
    // may arrive in the same tick; the exact amount is fixed by the log line.
    const uint32_t reputation = scene.ss.reputation;
    sceneTick();
    EXPECT_TRUE(paid());
    EXPECT_GE(scene.ss.reputation, reputation + 60);
    EXPECT_FALSE(active());
}

}  // namespace
