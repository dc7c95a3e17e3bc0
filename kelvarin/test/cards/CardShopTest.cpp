// The card shop in a running game: the projects and the drawn deals, the
// kept deal, restocks at the cycle boundary, rerolls and their price, the
// purchase with its refusals and the Shopper achievement, the window, and
// the "SHOP" section of the save.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <lodepng.h>
#include <math.h>

#include "Achievements.h"
#include "CaptureSupport.h"
#include "CardsFixture.h"
#include "EventLog.h"
#include "KVRIO.h"
#include "LoadPath.h"
#include "SceneFixture.h"
#include "SmallGame.h"
#include "cards/CardKinds.h"
#include "cards/CardShop.h"
#include "cards/CardViews.h"
#include "cards/VehicleCards.h"
#include "res/ModelLoad.h"
#include "DrawModes.h"
#include "gui/Window.h"
#include "structures/Dam.h"
#include "structures/Sawmill.h"

namespace {

using scenetest::SceneGame;

// A null window gives null, so a test can assert on the result even when the window did not open.
Component* childNamed(Component* w, const char* name) { return w ? w->find(w, componentNameIs, name) : nullptr; }

// Each test starts from the small game with an open shop, six card slots, 1000 reputation and
// cycle 3. The shop member refers to the global scene's shop, so it stays usable when a test calls
// start again for another setup.
class Shop : public SceneGame {
protected:
    static void SetUpTestSuite() { cardstest::tables(); }
    KVRCardShop& shop = scene.cardShop;
    void SetUp() override {
        SceneGame::SetUp();
        start();
    }
    // Disposes of a live scene first, so a test can call this repeatedly, for instance once per
    // case. The figures are set after cardShopBegin. Cycle 3 is chosen with the rules in mind: a
    // reroll is refused in cycle 0, and the boundary replaces deals only from cycle 2 on.
    void start(bool withCore = true, bool enabled = true) {
        if (disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
        sceneInit0("shop");
        smallgame::build(withCore);
        sceneStart();
        cardShopBegin(&scene.cardShop, 77 + 2, enabled);
        scene.ss.cardSlots = 6;
        scene.ss.reputation = 1000;
        scene.cycle.cycleNumber = 3;
        // An empty message means that whatever popup() returns later was caused by the test
        // itself.
        scene.errors.message[0] = 0;
        // Refusals appear in the popup only for the local issuer. Tests that play a peer's command
        // clear this flag and must set it again.
        kvrNetLocalIssuer = true;
    }
    // Identifiers in slot order, so comparing two results checks both which deals are there and
    // where they stand.
    std::vector<uint32_t> dealIDs() {
        std::vector<uint32_t> out;
        for (size_t i = 0; i < shop.deals.count; i++) out.push_back(cardShopDealAt(&shop, i)->id);
        return out;
    }
    std::vector<const Card*> dealKinds() {
        std::vector<const Card*> out;
        for (size_t i = 0; i < shop.deals.count; i++) out.push_back(cardShopDealAt(&shop, i)->card);
        return out;
    }
    std::string popup() { return scene.errors.message; }
    // Issues one command as the game does and returns what it wrote to stderr. Refusals are
    // printed there, so callers that ignore the result still keep them out of the test output.
    template <class T>
    std::string run(const ZefRecord* d, const T& record) {
        testing::internal::CaptureStderr();
        kvrNetAction(d, record);
        return testing::internal::GetCapturedStderr();
    }
    // An empty log gives an empty string, because count - 1 would have no valid slot.
    std::string lastLog() {
        const AList& e = scene.eventLog.entries;
        return e.count ? static_cast<KVREventLogEntry*>(e.slots[e.count - 1].v)->text : "";
    }
};

// ---- [SECTION] stock ----

TEST_F(Shop, ANewGameHasThreeProjectsAndFiveDistinctDeals) {
    ASSERT_EQ(shop.projects.count, 3u);
    const Card* kinds[] = {&industryMetaAny, &powerMetaAny, &resourceMetaAny};
    const uint32_t prices[] = {40, 50, 30};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(cardShopProjectAt(&shop, i)->card, kinds[i]);
        EXPECT_EQ(cardShopProjectAt(&shop, i)->price, prices[i]);
        EXPECT_EQ(cardShopProjectAt(&shop, i)->location, CARD_LOC_PROJECT);
    }
    EXPECT_EQ(shop.deals.count, 5u);
    EXPECT_EQ(shop.kept, SHOP_KEPT_NONE);
    EXPECT_EQ(shop.rerollCost, 10u);
    // Many restocks: never two deals of a kind, never an exclusive event,
    // every deal priced at its kind's cost; rare kinds come seldom.
    std::map<uint32_t, size_t> byType;
    size_t deals = 0;
    // 300 rounds of five deals give 1500 samples, enough for the rare kinds to turn up and for
    // their share to be bounded.
    for (int round = 0; round < 300; round++) {
        cardShopRestock(&shop);
        ASSERT_EQ(shop.deals.count, 5u);
        const std::vector<const Card*> k = dealKinds();
        EXPECT_EQ(std::set<const Card*>(k.begin(), k.end()).size(), 5u);
        for (size_t i = 0; i < 5; i++) {
            const CardInstance* c = cardShopDealAt(&shop, i);
            EXPECT_NE(c->card->type, (uint32_t)CT_EXCLUSIVE_EVENT) << c->card->title;
            EXPECT_EQ(c->price, c->card->cost);
            EXPECT_EQ(c->location, CARD_LOC_DEAL);
            byType[c->card->type]++;
            deals++;
        }
    }
    // 51 ordinary kinds at 5 against 2 rare ones at 1: about 0.8 % rare.
    EXPECT_GT(byType[CT_RARE], 0u);
    // With 1500 deals this allows at most 37 rare ones (37 * 40 = 1480), while 0.8 % would be
    // about 12. The wide margin tests the weighting without depending on an exact count.
    EXPECT_LT(byType[CT_RARE] * 40, deals);
    EXPECT_GT(byType[CT_INDUSTRY_BUILD], byType[CT_RARE]);
    // The shop's deals count with the hand's cards.
    const Card* first = cardShopDealAt(&shop, 0)->card;
    EXPECT_EQ(kvrCardCountAll(first), 1u);
}

TEST_F(Shop, ADisabledShopHasNothingAndRefusesEverything) {
    start(true, false);
    EXPECT_EQ(shop.projects.count + shop.deals.count, 0u);
    EXPECT_EQ(shop.enabled, 0u);
    // In cycle 3 an enabled shop would restock at this call, so the empty list shows that the
    // disabled flag holds it back and not the cycle number.
    shopCycle(&shop);
    EXPECT_EQ(shop.deals.count, 0u);
    run(&ZEF_TYPE_NetShopReroll, NetShopReroll{});
    EXPECT_EQ(popup(), "The shop is disabled.");
    EXPECT_EQ(scene.ss.reputation, 1000u);
    // A save keeps it so: a player who joins through one stocks nothing.
    loadpath::replaceWith(smallgame::savedBytes());
    EXPECT_EQ(shop.enabled, 0u);
    scene.cycle.cycleNumber = 3;
    shopCycle(&shop);
    EXPECT_EQ(shop.deals.count, 0u);
    scene.errors.message[0] = 0;
    run(&ZEF_TYPE_NetShopReroll, NetShopReroll{});
    EXPECT_EQ(popup(), "The shop is disabled.");
}

TEST_F(Shop, TheCycleReplacesAllButTheKeptDealAfterTheFirstCycle) {
    // Identifiers are compared rather than kinds, since a restock may draw the same kind again but
    // makes a new card for it.
    const std::vector<uint32_t> first = dealIDs();
    // Boundaries at cycle numbers 0 and 1 leave the first deals; only the price resets.
    for (uint32_t cycle : {0u, 1u}) {
        scene.cycle.cycleNumber = cycle;
        // Any price other than 10 will do; it makes the reset visible even when the deals stay.
        shop.rerollCost = 40;
        shopCycle(&shop);
        EXPECT_EQ(dealIDs(), first) << cycle;
        EXPECT_EQ(shop.rerollCost, 10u);
    }
    run(&ZEF_TYPE_NetKeepCard, NetKeepCard{first[2], true});
    // The mark is a position in the deals, not a card identifier, so it has to be adjusted
    // whenever a deal before it leaves.
    EXPECT_EQ(shop.kept, 2u);
    // Cycle 2 is the first boundary that replaces deals.
    scene.cycle.cycleNumber = 2;
    shopCycle(&shop);
    const std::vector<uint32_t> second = dealIDs();
    ASSERT_EQ(second.size(), 5u);
    EXPECT_EQ(second[2], first[2]);
    EXPECT_EQ(shop.kept, 2u);
    for (size_t i : {0u, 1u, 3u, 4u}) EXPECT_EQ(std::count(first.begin(), first.end(), second[i]), 0) << i;
    // Keeping another deal moves the mark; clearing a deal that is not kept changes nothing.
    run(&ZEF_TYPE_NetKeepCard, NetKeepCard{second[4], true});
    EXPECT_EQ(shop.kept, 4u);
    run(&ZEF_TYPE_NetKeepCard, NetKeepCard{second[1], false});
    EXPECT_EQ(shop.kept, 4u);
    // A deal before the kept one leaves: the mark follows its deal.
    run(&ZEF_TYPE_NetBuyCard, NetBuyCard{second[0]});
    // With the deals 0 1 2 3 4 and the mark on 4, buying deal 0 leaves 1 2 3 4, and the same card
    // now stands at position 3.
    EXPECT_EQ(shop.kept, 3u);
    EXPECT_EQ(cardShopDealAt(&shop, 3)->id, second[4]);
    // Buying the kept deal clears the mark.
    run(&ZEF_TYPE_NetBuyCard, NetBuyCard{second[4]});
    EXPECT_EQ(shop.kept, SHOP_KEPT_NONE);
    EXPECT_EQ(shop.deals.count, 3u);
    // The next restock fills the shop again.
    shopCycle(&shop);
    EXPECT_EQ(shop.deals.count, 5u);
}

TEST_F(Shop, RerollsCostTenThenTwentyAndTenAgainAfterTheCycle) {
    // The price doubles with each reroll: 100 - 10 = 90, then 90 - 20 = 70 with the next at 40.
    // The boundary brings the price back to 10, so the third leaves 60. The count of rerolls is
    // not reset and reaches 3.
    scene.ss.reputation = 100;
    const std::vector<uint32_t> before = dealIDs();
    run(&ZEF_TYPE_NetShopReroll, NetShopReroll{});
    EXPECT_EQ(scene.ss.reputation, 90u);
    EXPECT_EQ(shop.rerollCost, 20u);
    EXPECT_EQ(shop.rerolls, 1u);
    EXPECT_NE(dealIDs(), before);
    run(&ZEF_TYPE_NetShopReroll, NetShopReroll{});
    EXPECT_EQ(scene.ss.reputation, 70u);
    EXPECT_EQ(shop.rerollCost, 40u);
    shopCycle(&shop);
    EXPECT_EQ(shop.rerollCost, 10u);
    run(&ZEF_TYPE_NetShopReroll, NetShopReroll{});
    EXPECT_EQ(scene.ss.reputation, 60u);
    EXPECT_EQ(shop.rerolls, 3u);
    // The doubled price saturates instead of wrapping to a free reroll.
    shop.rerollCost = 0x80000000u;
    scene.ss.reputation = 0xFFFFFFFFu;
    run(&ZEF_TYPE_NetShopReroll, NetShopReroll{});
    // Twice 0x80000000 does not fit in 32 bits and would wrap to 0, so the price stops at the
    // largest value. The reroll itself still costs the old price: 0xFFFFFFFF - 0x80000000 =
    // 0x7FFFFFFF.
    EXPECT_EQ(shop.rerollCost, 0xFFFFFFFFu);
    EXPECT_EQ(scene.ss.reputation, 0x7FFFFFFFu);
}

TEST_F(Shop, ARefusedRerollChangesNothingAndTellsOnlyTheIssuer) {
    // The text is expected twice: as the button's tooltip before the command and as the popup
    // after it. The last case breaks two rules at once and shows that the demand for the core
    // comes before the one about the cycle.
    struct Case {
        const char* what;
        uint32_t cycle, reputation;
        bool core;
        const char* text;
    } cases[] = {
        {"too poor", 3, 9, true, "You do not have the reputation required to clear and restock the deals."},
        {"cycle 0", 0, 100, true, "Spend reputation to clear and restock the deals immediately."},
        {"no core, cycle 0", 0, 100, false, "You must place the train core first."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.core);
        scene.cycle.cycleNumber = c.cycle;
        scene.ss.reputation = c.reputation;
        const std::vector<uint32_t> before = dealIDs();
        EXPECT_EQ(cardShopRerollTooltip(), std::string(c.text));
        EXPECT_FALSE(cardShopRerollEnabled());
        run(&ZEF_TYPE_NetShopReroll, NetShopReroll{});
        EXPECT_EQ(popup(), c.text);
        // The handler is called directly, as for a command from another player. The message is
        // cleared first, so an empty popup proves that this refusal stays silent, and the checks
        // below then cover both attempts.
        kvrNetLocalIssuer = false;
        scene.errors.message[0] = 0;
        netShopReroll(nullptr);
        kvrNetLocalIssuer = true;
        EXPECT_EQ(popup(), "");
        EXPECT_EQ(dealIDs(), before);
        EXPECT_EQ(scene.ss.reputation, c.reputation);
        EXPECT_EQ(shop.rerolls, 0u);
    }
}

// ---- [SECTION] buying ----

TEST_F(Shop, AProjectStaysAndADealLeavesWhenBought) {
    // The pointer can be used for both purchases because buying a project leaves it in the shop.
    CardInstance* project = cardShopProjectAt(&shop, 0);
    for (int i = 0; i < 2; i++) run(&ZEF_TYPE_NetBuyCard, NetBuyCard{project->id});
    EXPECT_EQ(scene.ss.reputation, 1000u - 80u);
    EXPECT_EQ(shop.projects.count, 3u);
    EXPECT_EQ(kvrCardCountHand(&industryMetaAny), 2u);
    EXPECT_EQ(lastLog(), "Bought Any Industry for 40 reputation");
    CardInstance* deal = cardShopDealAt(&shop, 1);
    const Card* kind = deal->card;
    // Copied before the purchase, since the deal leaves the shop with it and must not be read
    // through the old pointer afterwards.
    const uint32_t id = deal->id, price = deal->price;
    run(&ZEF_TYPE_NetBuyCard, NetBuyCard{id});
    EXPECT_EQ(scene.ss.reputation, 1000u - 80u - price);
    EXPECT_EQ(shop.deals.count, 4u);
    // Position 2 is the third card in the hand, after the two bought projects.
    EXPECT_EQ(kvrCardHandAt(2)->card, kind);
    EXPECT_NE(kvrCardHandAt(2)->id, id);  // a new card in the hand
    EXPECT_EQ(shop.purchases, 3u);
    // The bought deal is gone: a second command for it is a vanished card.
    EXPECT_NE(run(&ZEF_TYPE_NetBuyCard, NetBuyCard{id}).find("The card no longer exists."), std::string::npos);
    EXPECT_EQ(shop.purchases, 3u);
}

TEST_F(Shop, RefusedPurchasesChangeNothingAndTellOnlyTheIssuer) {
    // Each row breaks just the rules it names. The first project costs 40, so 39 is one short, and
    // six cards fill the six slots. The disabled row has both reputation and room, which leaves
    // the flag as the only reason.
    struct Case {
        const char* what;
        uint32_t reputation;
        size_t handCards;
        bool enabled;
        const char* text;
    } cases[] = {
        {"too poor", 39, 0, true, "You do not have enough reputation points to buy this card."},
        {"full hand", 1000, 6, true, "You have too many cards already."},
        {"poor and full", 39, 6, true,
         "You do not have enough reputation points to buy this card, and you also have too many cards already."},
        {"disabled", 1000, 0, false, "The shop is disabled."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        scene.ss.reputation = c.reputation;
        for (size_t i = 0; i < c.handCards; i++) kvrCardAdd(&sawmillCard);
        // Only the flag is changed and the stock stays, so there is still a project to try to buy.
        shop.enabled = c.enabled;
        CardInstance* project = cardShopProjectAt(&shop, 0);
        EXPECT_EQ(cardShopBuyTooltip(project), std::string(c.text));
        run(&ZEF_TYPE_NetBuyCard, NetBuyCard{project->id});
        EXPECT_EQ(popup(), c.text);
        // The same command arriving from a peer: nothing shown here either.
        kvrNetLocalIssuer = false;
        scene.errors.message[0] = 0;
        NetBuyCard peer{project->id};
        netBuyCard(&peer);
        kvrNetLocalIssuer = true;
        EXPECT_EQ(popup(), "");
        EXPECT_EQ(scene.ss.reputation, c.reputation);
        EXPECT_EQ(scene.cards.hand.count, c.handCards);
        EXPECT_EQ(shop.purchases, 0u);
    }
    start();
    EXPECT_EQ(cardShopBuyTooltip(cardShopProjectAt(&shop, 0)), std::string("Buy this card."));
    // Cards that are not in the shop and a game without its core.
    CardInstance* held = kvrCardAdd(&sawmillCard);
    // The card exists in the hand, so its identifier is found. The refusal is therefore about the
    // shop and differs from the one for a vanished card.
    EXPECT_NE(run(&ZEF_TYPE_NetBuyCard, NetBuyCard{held->id}).find("Cannot buy card not in shop: Sawmill"),
              std::string::npos);
    EXPECT_EQ(popup(), "Cannot buy card not in shop: Sawmill");
    // Only deals can be kept; projects stay in the shop anyway.
    EXPECT_NE(run(&ZEF_TYPE_NetKeepCard, NetKeepCard{cardShopProjectAt(&shop, 0)->id, true})
                  .find("Cannot toggle keep for card not in shop: Any Industry"),
              std::string::npos);
    NetKeepCard badFlag{cardShopDealAt(&shop, 0)->id, true};
    // The byte is written directly because assigning 7 to a bool would store 1. A flag that is
    // neither 0 nor 1 must not set the mark, even though the deal's identifier is valid.
    reinterpret_cast<uint8_t*>(&badFlag.keep)[0] = 7;
    run(&ZEF_TYPE_NetKeepCard, badFlag);
    EXPECT_EQ(shop.kept, SHOP_KEPT_NONE);
    start(false);
    EXPECT_NE(run(&ZEF_TYPE_NetBuyCard, NetBuyCard{cardShopProjectAt(&shop, 0)->id}).find("The core has not been placed."),
              std::string::npos);
    EXPECT_EQ(scene.cards.hand.count, 0u);
    EXPECT_EQ(scene.ss.reputation, 1000u);
}

TEST_F(Shop, TheSixtiethPurchaseEarnsShopperOnce) {
    // The first purchase makes 59 and must not earn anything, the second makes 60 and does, and
    // the third makes 61 and must not log it again. At 30 each, the three fit the 1000 reputation
    // and the six slots.
    shop.purchases = 58;
    const uint32_t id = cardShopProjectAt(&shop, 2)->id;
    // Counts the log lines instead of looking for one, so that an achievement earned twice shows
    // up as 2.
    auto earnedLines = [] {
        size_t n = 0;
        for (size_t i = 0; i < scene.eventLog.entries.count; i++)
            n += std::string(static_cast<KVREventLogEntry*>(scene.eventLog.entries.slots[i].v)->text) ==
                 "Earned achievement: Shopper";
        return n;
    };
    // The stores belong to the process: this test starts and leaves them empty.
    auto freshStores = [] {
        kvrAchievementsUninit();
        // Removed between closing and opening the stores, so the next init does not read back what
        // was earned earlier.
        remove("achievements.dat");
        kvrAchievementsInit();
    };
    freshStores();
    run(&ZEF_TYPE_NetBuyCard, NetBuyCard{id});
    EXPECT_FALSE(bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_SHOPPER));
    run(&ZEF_TYPE_NetBuyCard, NetBuyCard{id});
    EXPECT_EQ(shop.purchases, 60u);
    EXPECT_TRUE(bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_SHOPPER));
    EXPECT_EQ(earnedLines(), 1u);
    run(&ZEF_TYPE_NetBuyCard, NetBuyCard{id});
    EXPECT_EQ(earnedLines(), 1u);
    EXPECT_TRUE(kvrAchievementHas(0, KVR_ACHIEVEMENT_SHOPPER));
    freshStores();
}

// ---- [SECTION] window ----

TEST_F(Shop, TheWindowListsTheGoodsAndPreviewsOne) {
    shopToggleAction();
    Component* w = kvrCardShopWindow();
    ASSERT_NE(w, nullptr);
    Component* projects = childNamed(w, "ShopProjects");
    Component* deals = childNamed(w, "ShopDeals");
    ASSERT_TRUE(projects && deals);
    EXPECT_EQ(barCount(reinterpret_cast<Bar*>(projects)), 3u);
    EXPECT_EQ(barCount(reinterpret_cast<Bar*>(deals)), 5u);
    // A bought deal's row goes with it; a restock's deals get rows.
    run(&ZEF_TYPE_NetBuyCard, NetBuyCard{cardShopDealAt(&shop, 0)->id});
    // The same bar is asked again after the purchase and after the restock, so the test relies on
    // the open window changing its rows in place.
    EXPECT_EQ(barCount(reinterpret_cast<Bar*>(deals)), 4u);
    cardShopRestock(&shop);
    EXPECT_EQ(barCount(reinterpret_cast<Bar*>(deals)), 5u);
    CardInstance* deal = cardShopDealAt(&shop, 3);
    // Toggling a deal that is already previewed clears the preview, so each pair of calls ends
    // with none.
    kvrCardShopPreviewToggle(deal);
    EXPECT_EQ(kvrCardShopPreviewed(), deal);
    kvrCardShopPreviewToggle(deal);
    EXPECT_EQ(kvrCardShopPreviewed(), nullptr);
    kvrCardShopPreviewToggle(deal);
    // Buying the previewed deal empties the preview.
    run(&ZEF_TYPE_NetBuyCard, NetBuyCard{deal->id});
    // The deal is gone after the purchase, so a preview that still pointed to it would be left
    // with a card outside the shop.
    EXPECT_EQ(kvrCardShopPreviewed(), nullptr);
    shopCompactToggle();
    // The window is fetched anew after the toggle, so this does not depend on the compact form
    // reusing the old window object.
    EXPECT_NE(childNamed(kvrCardShopWindow(), "ShopDeals"), nullptr);
    shopCompactToggle();
    shopToggleAction();
    EXPECT_EQ(kvrCardShopWindow(), nullptr);
}

// The shop window with a previewed deal and a vehicle card's window on the
// screen: the pictures are kept beside the program.
TEST_F(Shop, TheShopAndAVehicleCardWindowOnTheScreen) {
    testdir::DriverBlocks blocks;
    kvrUseApplicationDir();
    modelLoad();
    kvrUseUserDir();
    scene.ss.reputation = 45;  // enough for some goods, not for all
    shopToggleAction();
    Window* w = reinterpret_cast<Window*>(kvrCardShopWindow());
    ASSERT_NE(w, nullptr);
    run(&ZEF_TYPE_NetKeepCard, NetKeepCard{cardShopDealAt(&shop, 1)->id, true});
    kvrCardShopPreviewToggle(cardShopDealAt(&shop, 1));
    CardInstance* vehicles = kvrCardAdd(&combustionVehicleCard);
    vehicleCardActivate(vehicles, nullptr);
    Window* vw = reinterpret_cast<Window*>(kvrCardUseWindow());
    ASSERT_NE(vw, nullptr);
    vw->component.x = 8;
    vw->component.y = 40;
    // Runs a few frames, takes the last one through the paint hook and writes it as a PNG. The
    // buffer is static so that the hook can reach it without a capture. The result is returned as
    // a copy, because the next call overwrites the buffer.
    auto shoot = [](const std::string& name) {
        static std::vector<uint8_t> shot;
        sceneFramePainted = [] { scenetest::readBackFrame(shot); };
        for (int i = 0; i < 3; i++) {
            rateLimiter.next = NAN;
            sceneRun(&scene);
        }
        // Unhooked here so that frames run later no longer write into the buffer.
        sceneFramePainted = nullptr;
        EXPECT_EQ(shot.size(), (size_t)scenetest::W * scenetest::H * 4);
        const std::string path = testdir::selfDir() + "/" + name;
        EXPECT_EQ(lodepng_encode32_file(path.c_str(), shot.data(), scenetest::W, scenetest::H), 0u);
        return shot;
    };
    const std::vector<uint8_t> shot = shoot("cards-shop.png");
    // The projects' heading is drawn in the shop's green where the window put it.
    Component* heading = childNamed(&w->component, "ShopProjectsHeading");
    ASSERT_NE(heading, nullptr);
    // The point is halfway across the heading and two pixels above its lower edge, converted from
    // the component's own coordinates to the screen's. The range check has to come before it is
    // used as an index.
    const GuiPoint at = componentToGUI(heading, GuiPoint{heading->w / 2, heading->h - 2});
    ASSERT_TRUE(at.x >= 0 && at.y >= 0 && at.x < scenetest::W && at.y < scenetest::H);
    // Four bytes per pixel, row after row: the point x 10, y 2 starts at byte (2 * W + 10) * 4.
    const uint8_t* p = &shot[((size_t)at.y * scenetest::W + (size_t)at.x) * 4];
    // Green must exceed red by more than 40. The sum is computed as int, so a red of 230 gives 270
    // and does not wrap.
    EXPECT_GT(p[1], p[0] + 40) << (int)p[0] << " " << (int)p[1] << " " << (int)p[2];
    shopCompactToggle();
    shoot("cards-shop-compact.png");
    shopToggleAction();
    // The scene goes before the models, so nothing in it outlives them.
    dispose(&scene.disposable);
    dispose(&modelOwner);
}

// ---- [SECTION] saves ----

TEST_F(Shop, TheShopSectionRoundTripsWithIdentifiers) {
    // The three commands give the saved fields values other than those of a new shop. The kept
    // deal survives the reroll at position 3 and moves to 2 when the deal at position 0 is bought,
    // which is the mark expected after loading.
    run(&ZEF_TYPE_NetKeepCard, NetKeepCard{cardShopDealAt(&shop, 3)->id, true});
    run(&ZEF_TYPE_NetShopReroll, NetShopReroll{});
    run(&ZEF_TYPE_NetBuyCard, NetBuyCard{cardShopDealAt(&shop, 0)->id});
    // The kind's own price is 50, so finding 77 after the load shows that the price comes from the
    // save and not from the card kind.
    cardShopProjectAt(&shop, 1)->price = 77;
    const std::vector<uint32_t> deals = dealIDs();
    const uint32_t project = cardShopProjectAt(&shop, 1)->id;
    const KVRRand48 rand = shop.rand;
    const std::vector<uint8_t> good = smallgame::savedBytes();
    loadpath::replaceWith(good);
    EXPECT_EQ(dealIDs(), deals);
    EXPECT_EQ(shop.kept, 2u);
    EXPECT_EQ(shop.rerollCost, 20u);
    EXPECT_EQ(shop.rerolls, 1u);
    EXPECT_EQ(shop.purchases, 1u);
    // With the same random state, the restocks after a load continue the sequence the saved game
    // would have followed.
    EXPECT_EQ(shop.rand.state, rand.state);
    EXPECT_EQ(shop.enabled, 1u);
    EXPECT_EQ(cardShopProjectAt(&shop, 1)->id, project);
    EXPECT_EQ(cardShopProjectAt(&shop, 1)->price, 77u);
    // The lookup by identifier shows that a loaded card is also registered, which later commands
    // need to find it.
    EXPECT_EQ(kvrCardInstanceByID(project)->card, &powerMetaAny);
    // Saved again, the shop section and all after it are the same bytes
    // (the music track before it is chosen anew by a load).
    const std::vector<uint8_t> again = smallgame::savedBytes();
    const char tag[] = "SHOP";
    const auto a = std::search(again.begin(), again.end(), tag, tag + 4);
    const auto g = std::search(good.begin(), good.end(), tag, tag + 4);
    EXPECT_EQ(std::vector<uint8_t>(a, again.end()), std::vector<uint8_t>(g, good.end()));
}

// Builds a section by hand, field by field; each call returns the writer so that calls can be
// chained. Numbers take four bytes with the lowest first, so 0x0102 becomes 02 01 00 00. A string
// is its length followed by its characters without a terminator.
struct SectionWriter {
    std::vector<uint8_t> b;
    SectionWriter& u(uint32_t v) {
        for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
        return *this;
    }
    SectionWriter& s(const std::string& t) {
        u((uint32_t)t.size());
        b.insert(b.end(), t.begin(), t.end());
        return *this;
    }
    // The random generator's 24 bytes: its state, then the usual multiplier and increment of the
    // rand48 family, copied as they lie in memory.
    SectionWriter& rand() {
        const uint64_t r[3] = {12345, 0x5DEECE66Dull, 11};
        const uint8_t* p = reinterpret_cast<const uint8_t*>(r);
        b.insert(b.end(), p, p + 24);
        return *this;
    }
};

// A fresh scene with one hand card (identifier 5) reads one SHOP section;
// "" or the refusal.
std::string loadShop(const std::vector<uint8_t>& bytes) {
    if (disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
    // The shop is not begun here, so what it holds afterwards comes from the load alone.
    sceneInit0("shop");
    // Gives the hand card identifier 5, which the tests below use as one that is already taken.
    scene.cardIDs.nextID = 5;
    kvrCardAdd(&sawmillCard);
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    uint8_t back[24];
    Thrown t = captureThrow([&] { cardShopLoad(&scene.cardShop, &in, back); });
    return t.thrown ? t.message : "";
}

TEST_F(Shop, OlderShopSectionsLoadAndBadOnesAreRefused) {
    // Version 3: no identifiers, fresh ones are given; the counters stand.
    SectionWriter v3;
    // In order: tag, version, random state, kept position 0, reroll cost 40, 7 rerolls and 9
    // purchases. Then come the projects and the deals, each list led by its count, with a name and
    // a price per card.
    v3.u(KVR_TAG('S', 'H', 'O', 'P')).u(3).rand().u(0).u(40).u(7).u(9);
    v3.u(1).s("industryMetaAny").u(40).u(2).s("sawmillCard").u(10).s("damCard").u(15);
    ASSERT_EQ(loadShop(v3.b), "");
    EXPECT_EQ(shop.kept, 0u);
    EXPECT_EQ(shop.rerollCost, 40u);
    EXPECT_EQ(shop.rerolls, 7u);
    EXPECT_EQ(shop.purchases, 9u);
    ASSERT_EQ(shop.deals.count, 2u);
    EXPECT_EQ(cardShopDealAt(&shop, 1)->card, &damCard);
    EXPECT_EQ(cardShopDealAt(&shop, 1)->price, 15u);
    // Starts with the hand card's 5. Two deals and one project bring the set to four only if each
    // got a new identifier of its own.
    std::set<uint32_t> ids{5};
    for (size_t i = 0; i < 2; i++) ids.insert(cardShopDealAt(&shop, i)->id);
    ids.insert(cardShopProjectAt(&shop, 0)->id);
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids.count(0), 0u);
    // Version 1: the reroll cost is 10 and the counters 0.
    SectionWriter v1;
    // Here the kept mark is followed directly by the two lists, zero projects and one deal, with
    // no cost or counters between them.
    v1.u(KVR_TAG('S', 'H', 'O', 'P')).u(1).rand().u(SHOP_KEPT_NONE).u(0).u(1).s("farmCard").u(10);
    ASSERT_EQ(loadShop(v1.b), "");
    EXPECT_EQ(shop.rerollCost, 10u);
    EXPECT_EQ(shop.rerolls + shop.purchases, 0u);
    EXPECT_EQ(shop.kept, SHOP_KEPT_NONE);
    // Writes a section without projects, with reroll cost 10 and zero counters. From this version
    // on, each card's identifier stands before its name.
    auto v4 = [](std::vector<std::pair<uint32_t, std::string>> deals, uint32_t kept = SHOP_KEPT_NONE,
                 uint32_t version = 4) {
        SectionWriter w;
        w.u(KVR_TAG('S', 'H', 'O', 'P')).u(version).rand().u(kept).u(10).u(0).u(0).u(0).u((uint32_t)deals.size());
        for (auto& [id, name] : deals) w.u(id).s(name).u(10);
        return w.b;
    };
    // A null refusal accepts any message, as long as the load is refused. Among the rows, kept
    // deal 1 is out of range because the single deal is at position 0, and the count 0xFFFFFFFF
    // promises far more projects than the bytes hold.
    struct Case {
        std::vector<uint8_t> bytes;
        const char* refusal;
    } cases[] = {
        {v4({{7, "sawmillCard"}}, SHOP_KEPT_NONE, 5), "Unsupported shop version 5"},
        {v4({{7, "noSuchCard"}}), "Card declaration noSuchCard does not exist"},
        {v4({{7, "allCardsInit"}}), "Card declaration allCardsInit is not a variable"},
        {v4({{7, "kvrKeys"}}), "kvrKeys is not a card variable"},
        {v4({{0, "sawmillCard"}}), "Bad card identifier 0"},
        {v4({{0xFFFFFFFFu, "sawmillCard"}}), "Bad card identifier 0xffffffff"},
        {v4({{9, "sawmillCard"}, {9, "damCard"}}), "Card identifier 0x9 saved twice"},
        {v4({{5, "sawmillCard"}}), "Card identifier 0x5 is taken"},
        {v4({{7, "sawmillCard"}}, 1), "Bad kept deal 1"},
        {SectionWriter().u(KVR_TAG('S', 'H', 'O', 'P')).u(4).rand().u(0).u(0).u(0).u(0).u(0xFFFFFFFFu).b, nullptr},
        {SectionWriter().u(KVR_TAG('S', 'H', 'O', 'X')).b, nullptr},
        {SectionWriter().u(KVR_TAG('S', 'H', 'O', 'P')).u(4).u(1).b, nullptr},
    };
    for (const Case& c : cases) {
        const std::string got = loadShop(c.bytes);
        if (c.refusal) EXPECT_EQ(got, c.refusal);
        else EXPECT_NE(got, "");
        // Nothing of a refused section was made: only the hand card is registered.
        EXPECT_EQ(shop.projects.count + shop.deals.count, 0u) << got;
        // This also covers cards that precede the bad one: where identifier 9 comes twice, the
        // first card is valid and still must not remain registered.
        EXPECT_EQ(scene.cardIDs.objects.count, 1u) << got;
    }
    // The good form of the same keeps its identifiers.
    ASSERT_EQ(loadShop(v4({{40, "sawmillCard"}, {2, "damCard"}}, 1)), "");
    // The identifiers come back in saved order, neither sorted nor renumbered. With two deals,
    // position 1 is a valid mark.
    EXPECT_EQ(dealIDs(), (std::vector<uint32_t>{40, 2}));
    EXPECT_EQ(shop.kept, 1u);
}

// The first builds of this game wrote the section as its tag and a version
// word 0 alone; such a save still loads, with an empty shop that the next
// restock fills.
TEST_F(Shop, ASaveWithTheFirstBuildsShopSectionLoads) {
    std::vector<uint8_t> bytes = smallgame::savedBytes();
    const char tag[] = "SHOP";
    const size_t at = (size_t)(std::search(bytes.begin(), bytes.end(), tag, tag + 4) - bytes.begin());
    ASSERT_LT(at, bytes.size());
    // From the version word to the end of the section.
    const size_t version = at + 4;
    // Skips the version word, the 24 bytes of random state and four words: kept mark, reroll cost,
    // rerolls and purchases. That leads to the count of the first list.
    size_t end = version + 4 + 24 + 16;
    for (int list = 0; list < 2; list++) {
        uint32_t n;
        memcpy(&n, &bytes[end], 4);
        end += 4;
        for (uint32_t i = 0; i < n; i++) {
            uint32_t len;
            // The name's length follows the four bytes of the identifier. A card takes 4 + 4 +
            // length + 4 bytes, so one named sawmillCard, with 11 characters, takes 23.
            memcpy(&len, &bytes[end + 4], 4);
            end += 4 + 4 + len + 4;
        }
    }
    // Joins everything up to and including the tag, a version word of 0, and all that followed the
    // section, so the rest of the save has to be read from the right place.
    std::vector<uint8_t> old(bytes.begin(), bytes.begin() + (long)version);
    for (int i = 0; i < 4; i++) old.push_back(0);
    old.insert(old.end(), bytes.begin() + (long)end, bytes.end());
    loadpath::replaceWith(old);
    EXPECT_EQ(shop.projects.count + shop.deals.count, 0u);
    EXPECT_EQ(shop.enabled, 1u);
    EXPECT_EQ(shop.rerollCost, 10u);
    scene.cycle.cycleNumber = 2;
    shopCycle(&shop);
    EXPECT_EQ(shop.deals.count, 5u);
}

TEST_F(Shop, CutAndFlippedShopSectionsAreReadOrRefused) {
    // Puts a real position in the kept field, so the cuts and flips also meet a section with a
    // marked deal.
    run(&ZEF_TYPE_NetKeepCard, NetKeepCard{cardShopDealAt(&shop, 1)->id, true});
    const std::vector<uint8_t> good = smallgame::savedBytes();
    const char tag[] = "SHOP";
    const size_t from = (size_t)(std::search(good.begin(), good.end(), tag, tag + 4) - good.begin());
    ASSERT_LT(from, good.size());
    // The section ends before the scenario state; every byte of it flipped.
    const size_t to = std::min(good.size(), from + 4 + 4 + 24 + 16 + 8 * (4 + 4 + 24 + 4));
    std::vector<std::pair<size_t, uint8_t>> flips;
    // One bit per byte, a different one each time: offset 10 flips bit 2, with the mask 4. Eight
    // bytes in a row thus cover all eight bit positions.
    for (size_t i = from; i < to; i++) flips.push_back({i, (uint8_t)(1u << (i % 8))});
    scenetest::loadCutAndFlipped(good, from, 1, (to - from) * 4, flips);
}

}  // namespace
