// Cards in a running game: the kinds and their lists, the hand and the bonus
// cards, the bonus draw, the sale command, the card windows and their views,
// and the "CARD" section of the save.
#include <lodepng.h>

#include <set>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "CardsFixture.h"
#include "KVRIO.h"
#include "KVRNetMessage.h"
#include "LoadPath.h"
#include "MapGen.h"
#include "SceneFixture.h"
#include "SmallGame.h"
#include "cards/CardKinds.h"
#include "cards/CardShop.h"
#include "cards/CardViews.h"
#include "gui/Window.h"
#include "menus/MainMenu.h"
#include "res/ModelLoad.h"
#include "DrawModes.h"
#include "structures/CementPlant.h"
#include "structures/Dam.h"
#include "structures/ElectrofuelPlant.h"
#include "structures/ExplosivesFactory.h"
#include "structures/Farm.h"
#include "structures/FoodFactory.h"
#include "structures/FuelRefinery.h"
#include "structures/Geothermal.h"
#include "structures/Glassworks.h"
#include "structures/GoodsFactory.h"
#include "structures/IronOreMine.h"
#include "structures/LoggingCamp.h"
#include "structures/Nuclear.h"
#include "structures/OilDerricks.h"
#include "structures/PlasticsPlant.h"
#include "structures/PowerPlant.h"
#include "structures/SemiconductorFactory.h"
#include "structures/SolarFarm.h"
#include "structures/SteelMill.h"
#include "structures/StripMine.h"
#include "structures/WindFarm.h"
#include "structures/Sawmill.h"

namespace {

using scenetest::SceneGame;

// A null parent gives a null result, so lookups can be chained on a window that may not be there.
// The result is a plain Component pointer, and callers check it for null before using it as a
// button or list.
Component* childNamed(Component* w, const char* name) { return w ? w->find(w, componentNameIs, name) : nullptr; }

// Runs a command as this machine's player; what went to standard error.
template <class T>
std::string run(const ZefRecord* d, const T& record) {
    // The capture opens right before the command and closes right after it, so the returned text
    // belongs to this one command. An empty string is how the tests recognise a command that ran
    // without complaint.
    testing::internal::CaptureStderr();
    kvrNetAction(d, record);
    return testing::internal::GetCapturedStderr();
}

// The tests work on the one global scene. A test builds its game through startSmall or by a scene
// init of its own, adds cards, and then looks at the lists, windows and messages that result.
class Cards : public SceneGame {
protected:
    // Runs once before the first test of the suite. The card table and the message tables have to
    // exist before a card is added or a command is run, since both go through them.
    static void SetUpTestSuite() {
        cardstest::tables();
    }
    // The order matters: the empty scene first, then the small game's contents, then the start.
    // Cards are added by the tests after this returns, so the hand and bonus lists hold what the
    // test put there.
    void startSmall(bool withCore = true) {
        sceneInit0("cards");
        smallgame::build(withCore);
        sceneStart();
    }
    // Reads the kinds out in list order, so comparing the result with a vector checks the order
    // and the number of cards as well as which ones they are.
    std::vector<const Card*> kinds(const AList& list) {
        std::vector<const Card*> out;
        for (size_t i = 0; i < list.count; i++) out.push_back(static_cast<CardInstance*>(list.slots[i].v)->card);
        return out;
    }
    // Copies the identifiers out of the instances. The copies stay usable after the cards are
    // disposed or the scene is replaced by a load, when the instance pointers are not.
    std::vector<uint32_t> ids(const AList& list) {
        std::vector<uint32_t> out;
        for (size_t i = 0; i < list.count; i++) out.push_back(static_cast<CardInstance*>(list.slots[i].v)->id);
        return out;
    }
};

// ---- [SECTION] kinds ----

struct KindRow {
    // Compared by address with the entry at the same place in allCards.all, so a row stands for
    // one particular card object and not for one that merely looks alike.
    const Card* card;
    const char* declaration;
    const char* title;
    uint32_t type, cost, code;
    // The first two say whether the card has a callback of that sort at all, not what it answers.
    // The third says whether CARD_STRUCTURE is the card's flag value.
    bool available, info, structure;
};

// Row i is checked against allCards.all[i], so a new kind needs its row at the matching place, and
// the two counts of 58 and the sizes per type change with it. Codes are not unique: an import card
// shares its code with an industry card, as importMetal and steelMillCard do with 0x10.
const KindRow KINDS[] = {
    {&addCardSlot, "addCardSlot", "Powerful Official", CT_EXCLUSIVE_EVENT, 25, 0x00, true, false, false},
    {&resourceAid, "resourceAid", "Resource Aid", CT_EXCLUSIVE_EVENT, 25, 0x00, true, false, false},
    {&reputationUp, "reputationUp", "Public Address", CT_EXCLUSIVE_EVENT, 50, 0x00, false, false, false},
    {&reputationMultiplier, "reputationMultiplier", "Campaign Promises", CT_EXCLUSIVE_EVENT, 25, 0x00, false, false, false},
    {&removeStigma, "removeStigma", "PR Campaign", CT_EVENT, 25, 0x00, false, false, false},
    {&findDeposits, "findDeposits", "Mining Survey", CT_EVENT, 10, 0x00, false, false, false},
    {&industrialAid, "industrialAid", "Industrial Aid", CT_EVENT, 10, 0x00, false, true, false},
    {&reduceIndustryDistance, "reduceIndustryDistance", "Relaxed Zoning", CT_EXCLUSIVE_EVENT, 15, 0x00, true, false, false},
    {&increaseTrainStationRange, "increaseTrainStationRange", "Short-Range Logistics", CT_EXCLUSIVE_EVENT, 20, 0x00, true, false, false},
    {&increaseTrainLoadingSpeed, "increaseTrainLoadingSpeed", "Freight Loading Optimisation", CT_EXCLUSIVE_EVENT, 25, 0x00, true, false, false},
    {&moveIndustry, "moveIndustry", "Move Industry", CT_EVENT, 10, 0x00, false, false, false},
    {&anyExport, "anyExport", "Export Negotiation", CT_EVENT, 10, 0x00, true, true, false},
    {&industryMetaAny, "industryMetaAny", "Any Industry", CT_INDUSTRY_META, 20, 0x00, false, true, false},
    {&powerMetaAny, "powerMetaAny", "Any Power Plant", CT_POWER_META, 25, 0x00, false, true, false},
    {&resourceMetaAny, "resourceMetaAny", "Any Resource", CT_RESOURCE_META, 10, 0x00, false, false, false},
    {&importOre, "importOre", "Import Ore", CT_RESOURCE, 5, 0x00, false, false, false},
    {&importMetal, "importMetal", "Import Metal", CT_RESOURCE, 5, 0x10, false, false, false},
    {&importMinerals, "importMinerals", "Import Minerals", CT_RESOURCE, 5, 0x02, false, false, false},
    {&importGlass, "importGlass", "Import Glass", CT_RESOURCE, 5, 0x12, false, false, false},
    {&importLogs, "importLogs", "Import Logs", CT_RESOURCE, 5, 0x01, false, false, false},
    {&importLumber, "importLumber", "Import Lumber", CT_RESOURCE, 5, 0x11, false, false, false},
    {&importProduce, "importProduce", "Import Produce", CT_RESOURCE, 5, 0x03, false, false, false},
    {&importFood, "importFood", "Import Food", CT_RESOURCE, 5, 0x13, false, false, false},
    {&importOil, "importOil", "Import Oil", CT_RESOURCE, 5, 0x20, false, false, false},
    {&importFuel, "importFuel", "Import Fuel", CT_RESOURCE, 5, 0x30, false, false, false},
    {&importSemiconductors, "importSemiconductors", "Import Semiconductors", CT_RESOURCE, 5, 0x21, false, false, false},
    {&importCement, "importCement", "Import Cement", CT_RESOURCE, 5, 0x31, false, false, false},
    {&importExplosives, "importExplosives", "Import Explosives", CT_RESOURCE, 5, 0x22, false, false, false},
    {&importGoods, "importGoods", "Import Goods", CT_RESOURCE, 5, 0x32, false, false, false},
    {&importWaste, "importWaste", "Import Waste", CT_RESOURCE, 5, 0x33, false, false, false},
    {&importPlastics, "importPlastics", "Import Plastics", CT_RESOURCE, 5, 0x23, false, false, false},
    {&combustionVehicleCard, "combustionVehicleCard", "Combustion Engine Shipment", CT_VEHICLE, 10, 0x00, false, true, false},
    {&electricVehicleCard, "electricVehicleCard", "Electric Engine Shipment", CT_VEHICLE, 10, 0x00, false, true, false},
    {&carriageVehicleCard, "carriageVehicleCard", "Composite Carriage Shipment", CT_VEHICLE, 10, 0x00, false, true, false},
    {&woodenCarriageCard, "woodenCarriageCard", "Wooden Carriage Shipment", CT_VEHICLE, 10, 0x00, false, true, false},
    {&experimentalVehicleCard, "experimentalVehicleCard", "Experimental Vehicle Shipment", CT_RARE, 10, 0x00, false, true, false},
    {&cementPlantCard, "cementPlantCard", "Cement Plant", CT_INDUSTRY_BUILD, 10, 0x31, false, true, true},
    {&damCard, "damCard", "Dam", CT_POWER_BUILD, 15, 0x00, false, true, true},
    {&electrofuelPlantCard, "electrofuelPlantCard", "Electrofuel Plant", CT_INDUSTRY_BUILD, 10, 0x33, false, true, true},
    {&explosivesFactoryCard, "explosivesFactoryCard", "Explosives Factory", CT_INDUSTRY_BUILD, 10, 0x22, false, true, true},
    {&farmCard, "farmCard", "Farm", CT_INDUSTRY_BUILD, 10, 0x03, false, true, true},
    {&foodFactoryCard, "foodFactoryCard", "Food Factory", CT_INDUSTRY_BUILD, 10, 0x13, false, true, true},
    {&fuelRefineryCard, "fuelRefineryCard", "Fuel Refinery", CT_INDUSTRY_BUILD, 10, 0x30, false, true, true},
    {&geothermalCard, "geothermalCard", "Geothermal Plant", CT_POWER_BUILD, 15, 0x01, false, true, true},
    {&glassworksCard, "glassworksCard", "Glassworks", CT_INDUSTRY_BUILD, 10, 0x12, false, true, true},
    {&goodsFactoryCard, "goodsFactoryCard", "Goods Factory", CT_INDUSTRY_BUILD, 10, 0x32, false, true, true},
    {&ironOreMineCard, "ironOreMineCard", "Ore Mine", CT_INDUSTRY_BUILD, 10, 0x00, false, true, true},
    {&loggingCampCard, "loggingCampCard", "Logging Camp", CT_INDUSTRY_BUILD, 10, 0x01, false, true, true},
    {&nuclearPlantCard, "nuclearPlantCard", "Nuclear Power Plant", CT_RARE, 40, 0x00, false, true, true},
    {&oilDerricksCard, "oilDerricksCard", "Oil Derricks", CT_INDUSTRY_BUILD, 10, 0x20, false, true, true},
    {&plasticsPlantCard, "plasticsPlantCard", "Plastics Plant", CT_INDUSTRY_BUILD, 10, 0x23, false, true, true},
    {&powerPlantCard, "powerPlantCard", "Steam Power Plant", CT_POWER_BUILD, 15, 0x00, false, true, true},
    {&sawmillCard, "sawmillCard", "Sawmill", CT_INDUSTRY_BUILD, 10, 0x11, false, true, true},
    {&semiconductorFactoryCard, "semiconductorFactoryCard", "Semiconductor Factory", CT_INDUSTRY_BUILD, 10, 0x21, false, true, true},
    {&solarFarmCard, "solarFarmCard", "Solar Farm", CT_POWER_BUILD, 15, 0x01, false, true, true},
    {&steelMillCard, "steelMillCard", "Steel Mill", CT_INDUSTRY_BUILD, 10, 0x10, false, true, true},
    {&stripMineCard, "stripMineCard", "Mineral Mine", CT_INDUSTRY_BUILD, 10, 0x02, false, true, true},
    {&windFarmCard, "windFarmCard", "Wind Farm", CT_POWER_BUILD, 15, 0x01, false, true, true},
};

TEST_F(Cards, TheKindsAreTheTableInDeclarationOrder) {
    // Both counts are asserted and not merely expected, because the loop below indexes both arrays
    // up to 58 and must not start if either is shorter.
    ASSERT_EQ(allCards.cardCount, 58u);
    ASSERT_EQ(sizeof KINDS / sizeof KINDS[0], 58u);
    for (size_t i = 0; i < 58; i++) {
        const KindRow& r = KINDS[i];
        SCOPED_TRACE(r.declaration);
        EXPECT_EQ(allCards.all[i], r.card);
        EXPECT_STREQ(r.card->declaration->name, r.declaration);
        EXPECT_STREQ(r.card->title, r.title);
        EXPECT_EQ(r.card->type, r.type);
        EXPECT_EQ(r.card->cost, r.cost);
        EXPECT_EQ(r.card->code, r.code);
        // Checks only that the callback is there. Its answer depends on the running game and shows
        // in the test that draws more cards than there are kinds.
        EXPECT_EQ(r.card->available != nullptr, r.available);
        EXPECT_EQ(r.card->extraInfo != nullptr, r.info);
        // The whole flags word is compared, so a further flag on a card would fail here too.
        EXPECT_EQ(r.card->flags, r.structure ? (uint32_t)CARD_STRUCTURE : 0u);
        EXPECT_NE(r.card->paint, nullptr);
        EXPECT_NE(r.card->activate, nullptr);
        EXPECT_TRUE(r.card->description && r.card->description[0]);
    }
    // Indexed by the card type's number. The sizes add up to 58 (16+1+16+1+5+1+5+7+4+2), so
    // together with the type and order checks below they show that each kind sits in exactly one
    // list.
    const uint64_t sizes[CARD_TYPE_COUNT] = {16, 1, 16, 1, 5, 1, 5, 7, 4, 2};
    for (uint32_t t = 0; t < CARD_TYPE_COUNT; t++) {
        ASSERT_EQ(allCards.countPerType[t], sizes[t]) << zefStr_CardType((int32_t)t);
        // Each list keeps declaration order.
        size_t last = 0;
        for (uint64_t j = 0; j < sizes[t]; j++) {
            size_t at = 0;
            while (allCards.all[at] != allCards.listPerType[t][j]) at++;
            // Strict growth also rules out a kind listed twice. The first entry is exempt because
            // last starts at 0, and position 0 is a proper place: addCardSlot, the first kind of
            // its type, is there.
            EXPECT_TRUE(j == 0 || at > last);
            last = at;
            EXPECT_EQ(allCards.listPerType[t][j]->type, t);
        }
    }
    EXPECT_STREQ(zefStr_CardType(CT_RARE), "CT_RARE");
    EXPECT_STREQ(zefStr_CardType(10), "Invalid CardType");
    EXPECT_EQ(zefOrd_CardType("CT_VEHICLE"), (int32_t)CT_VEHICLE);
    // An unknown name gives 0, which is also the number of a real type, while the index function
    // answers -1 for a number out of range. The two results need different checks.
    EXPECT_EQ(zefOrd_CardType("CT_NOTHING"), 0);
    EXPECT_EQ(zefIndex_CardType(9), 9);
    EXPECT_EQ(zefIndex_CardType(10), -1);
    EXPECT_EQ(cardTypeStyle(CT_EXCLUSIVE_EVENT)->colors[0], 0xFFAA99BBu);
    EXPECT_EQ(cardTypeStyle(CT_RARE)->colors[2], 0xFFBB88BBu);
    EXPECT_EQ(cardTypeStyle(CT_INDUSTRY_META)->colors[6], cardTypeStyle(CT_INDUSTRY_BUILD)->colors[6]);
}

TEST_F(Cards, UsabilityFollowsTheCoreAndTheLocks) {
    // Built without a core, because the loop below decides for each row whether the scene has one.
    startSmall(false);
    CardInstance* hand = kvrCardAdd(&sawmillCard);
    CardInstance* bonus = kvrCardAdd(&addCardSlot, true);
    // Bonus cards need no core and ignore the hand lock, just as hand cards ignore the bonus lock.
    // In the last row both reasons apply to the hand card, and the missing core is the one the
    // player reads.
    struct Case {
        bool core;
        uint32_t locks;
        bool handUsable, bonusUsable;
        const char *handText, *bonusText;
    } cases[] = {
        {false, 0, false, true, "You must place the Train Core first", nullptr},
        {true, 0, true, true, nullptr, nullptr},
        {true, CARD_LOCK_HAND, false, true, "Using cards is currently disabled", nullptr},
        {true, CARD_LOCK_BONUS, true, false, nullptr, "Using bonus cards is currently disabled"},
        {false, CARD_LOCK_HAND | CARD_LOCK_BONUS, false, false, "You must place the Train Core first",
         "Using bonus cards is currently disabled"},
    };
    // One structure serves all rows. The loop only points scene.trainCore at it or away from it,
    // which is what the usability check responds to.
    KVRStructure* core = kvrStructureNewL(LOC, &scenetest::CORE_KIND, 20, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locks);
        scene.trainCore = c.core ? core : nullptr;
        scene.ss.controlLocks = c.locks;
        EXPECT_EQ(kvrCardUsable(hand), c.handUsable);
        EXPECT_EQ(kvrCardUsable(bonus), c.bonusUsable);
        EXPECT_STREQ(kvrCardRefusalText(hand), c.handText);
        EXPECT_STREQ(kvrCardRefusalText(bonus), c.bonusText);
    }
    scene.trainCore = nullptr;
    // A shop card is a preview.
    CardInstance shop{};
    // This instance lives on the stack and never joins a list, so it has no place in the hand or
    // bonus cards and must not be disposed like a card that was added.
    shop.card = &sawmillCard;
    shop.location = CARD_LOC_DEAL;
    EXPECT_FALSE(kvrCardUsable(&shop));
    // Both locks from the last row are still set and the core is absent, yet the text is
    // "Preview". The card's location is therefore judged before the core and the locks.
    EXPECT_STREQ(kvrCardRefusalText(&shop), "Preview");
}

// ---- [SECTION] the new game and the bonus draw ----

TEST_F(Cards, ANewGameDealsItsStartingCards) {
    KVRGameConf conf = mmStartGameConf(31);
    // The flags act separately: startingCards gives three hand cards, startingBonus one bonus
    // card, and cardDraws is carried over into bonusDraws. The third row shows that a quiet start
    // still deals the bonus card but leaves its window closed.
    struct Case {
        uint8_t startingCards, startingBonus, quietStart, cardDraws;
        size_t hand, bonus;
        bool window;
    } cases[] = {{1, 1, 0, 1, 3, 1, true}, {1, 0, 0, 0, 3, 0, false}, {0, 1, 1, 1, 0, 1, false}};
    for (const Case& c : cases) {
        conf.startingCards = c.startingCards;
        conf.startingBonus = c.startingBonus;
        conf.quietStart = c.quietStart;
        conf.cardDraws = c.cardDraws;
        // The map is made afresh for each row, one byte per tile, and must be complete before the
        // scene init reads it together with the same configuration.
        std::vector<uint8_t> heights((size_t)conf.width * conf.height);
        mapGenBitmap(heights.data(), &conf);
        mapGenSeaShelf(heights.data(), conf.width, conf.height);
        sceneInitExt0(&conf, heights.data());
        // This constructor repeats one value: a count of 3 expects three Any Industry cards, and a
        // count of 0 expects an empty hand.
        EXPECT_EQ(kinds(scene.cards.hand), std::vector<const Card*>(c.hand, &industryMetaAny));
        EXPECT_EQ(kinds(scene.cards.bonus), std::vector<const Card*>(c.bonus, &resourceAid));
        EXPECT_EQ(kvrCardsBonusWindow() != nullptr, c.window);
        EXPECT_EQ(scene.cards.bonusDraws, c.cardDraws);
        // The card generator starts from the map seed plus 4. Its state still equals a freshly
        // seeded one after the deal, so the starting cards use up no random numbers and later
        // draws do not depend on them.
        KVRRand48 want;
        kvrRand48Seed(&want, conf.seed + 4);
        EXPECT_EQ(scene.cards.rand.state, want.state);
        // Ends this row's game before the next one is set up, and has to take the bonus window
        // with it.
        dispose(&scene.disposable);
        EXPECT_EQ(kvrCardsBonusWindow(), nullptr);
    }
}

TEST_F(Cards, TheBonusDrawRunsAtMidCycleAfterTheFirst) {
    startSmall();
    scene.cards.bonusDraws = 1;
    kvrRand48Seed(&scene.cards.rand, 99);
    // Half of 36000 is 18000, the tick at which the draw is due.
    scene.cycle.cycleLength = 36000;
    // The rows vary one condition at a time: the first cycle never draws, tick 17999 is one too
    // early, and bonusDraws 0 switches the draw off. Only a later cycle at tick 18000 with draws
    // switched on gives cards.
    struct Case {
        uint32_t cycle, ticks;
        uint8_t draws;
        bool drawn;
    } cases[] = {{0, 18000, 1, false}, {1, 17999, 1, false}, {1, 18000, 0, false}, {1, 18000, 1, true}, {5, 18000, 1, true}};
    for (const Case& c : cases) {
        // Puts both numbers in one trace value: cycle 1 at tick 17999 reads as 117999.
        SCOPED_TRACE(c.cycle * 100000 + c.ticks);
        // Disposing one bonus card discards the rest as well, so this empties the list for the
        // next row. The count is checked first because there is no card 0 in an empty list.
        if (scene.cards.bonus.count) dispose(&kvrCardBonusAt(0)->disposable);
        scene.cards.bonusDraws = c.draws;
        scene.cycle.cycleNumber = c.cycle;
        scene.cycle.cycleTicks = c.ticks;
        cardsTick(&scene.cards);
        EXPECT_EQ(scene.cards.bonus.count, c.drawn ? 3u : 0u);
    }
}

TEST_F(Cards, ADrawHoldsNoKindTwiceAndFallsBackToPublicAddress) {
    startSmall();
    for (uint64_t seed : {1ull, 2ull, 77ull, 123456789ull}) {
        kvrRand48Seed(&scene.cards.rand, seed);
        scene.ss.cardSlots = 3;
        cardsDrawBonus(&scene.cards);
        const std::vector<const Card*> k = kinds(scene.cards.bonus);
        ASSERT_EQ(k.size(), 3u);
        // A set drops duplicates, so a size of 3 means that the three cards are of three different
        // kinds.
        EXPECT_EQ(std::set<const Card*>(k.begin(), k.end()).size(), 3u) << seed;
        for (const Card* c : k) {
            // Resource, industry and power cards, with their "any" forms, belong to the hand and
            // must not turn up in a draw.
            EXPECT_TRUE(c->type == CT_EVENT || c->type == CT_EXCLUSIVE_EVENT || c->type == CT_VEHICLE ||
                        c->type == CT_RARE)
                << c->title;
        }
        // The same seed draws the same cards.
        kvrRand48Seed(&scene.cards.rand, seed);
        // The second draw replaces the first three cards. If it added to them the list would hold
        // six and the comparison would fail.
        cardsDrawBonus(&scene.cards);
        EXPECT_EQ(kinds(scene.cards.bonus), k);
    }
    // More slots than kinds to draw: once every kind is in, each further
    // slot rejects all its attempts and holds Public Address.
    scene.ss.cardSlots = 20;
    // The generator carries on from the last fixed seed, so this large draw also comes out the
    // same on each run.
    cardsDrawBonus(&scene.cards);
    const std::vector<const Card*> k = kinds(scene.cards.bonus);
    ASSERT_EQ(k.size(), 20u);
    std::set<const Card*> others;
    size_t addresses = 0;
    for (const Card* c : k) {
        // Public Address is counted apart because it is the fallback and may repeat. For another
        // kind, insert reports false the second time, which makes a repeat fail.
        if (c == &reputationUp) addresses++;
        else EXPECT_TRUE(others.insert(c).second) << c->title;
    }
    EXPECT_GE(addresses, 3u);
    // Every other drawable kind once (5 + 7 + 4 + 2), but for two whose
    // availability says no: Powerful Official beyond 8 slots and Export
    // Negotiation without offers.
    EXPECT_EQ(others.count(&addCardSlot), 0u);
    EXPECT_EQ(others.count(&anyExport), 0u);
    // Of 18 drawable kinds, 16 remain once the two unavailable ones are taken off. The set leaves
    // out Public Address and so holds 15, hence the added 1. That leaves 5 of the 20 slots with
    // Public Address, above the bound of 3.
    EXPECT_EQ(others.size() + 1, 16u);
}

TEST_F(Cards, NoSlotsDrawNothingAndTheWindowSaysSo) {
    startSmall();
    scene.ss.cardSlots = 3;
    cardsDrawBonus(&scene.cards);
    ASSERT_EQ(scene.cards.bonus.count, 3u);
    scene.ss.cardSlots = 0;
    // A draw without slots still discards the three cards of the draw before. It leaves a window
    // in place, whose title tells the player why there is nothing to choose.
    cardsDrawBonus(&scene.cards);
    EXPECT_EQ(scene.cards.bonus.count, 0u);
    Window* w = reinterpret_cast<Window*>(kvrCardsBonusWindow());
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(propReadPtr<const char>(&w->title.text), "Bonus Card (not available)");
    EXPECT_STREQ(w->component.disposable.name, "EventCardsWindow");
}

TEST_F(Cards, UsingOneBonusCardDiscardsThemAllAndClosesTheWindow) {
    startSmall();
    scene.ss.cardSlots = 3;
    cardsDrawBonus(&scene.cards);
    ASSERT_EQ(scene.cards.bonus.count, 3u);
    Window* w = reinterpret_cast<Window*>(kvrCardsBonusWindow());
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(propReadPtr<const char>(&w->title.text), "Use 1 Bonus Card");
    // The identifiers are taken while the cards still exist, since the disposal below removes the
    // instances they would be read from.
    const std::vector<uint32_t> drawn = ids(scene.cards.bonus);
    // A card's handler disposes the card it used.
    dispose(&kvrCardBonusAt(1)->disposable);
    // Only the middle card was disposed, and the other two went with it. After a bonus card is
    // used, pointers to the other bonus cards must not be kept.
    EXPECT_EQ(scene.cards.bonus.count, 0u);
    EXPECT_EQ(kvrCardsBonusWindow(), nullptr);
    for (uint32_t id : drawn) {
        // Looking up a missing card throws and does not return null, so code holding an old
        // identifier has to expect an exception.
        Thrown t = captureThrow([id] { kvrCardByID(id); });
        EXPECT_EQ(t.message, "The card no longer exists.");
    }
}

// ---- [SECTION] selling ----

TEST_F(Cards, SellingAHandCardPaysHalfItsCostRoundedUp) {
    startSmall();
    // The half is rounded up first and then shifted by the exponent. A cost of 25 gives (25+1)/2 =
    // 13, and exponent 1 doubles that to 26; shifting before rounding would give 25. Costs of 10
    // and 50 halve exactly to 5 and 25.
    struct Case {
        const Card* kind;
        uint8_t exponent;
        uint32_t paid;
    } cases[] = {{&addCardSlot, 0, 13}, {&addCardSlot, 1, 26}, {&sawmillCard, 0, 5}, {&reputationUp, 0, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind->title);
        scene.reputationExponent = c.exponent;
        CardInstance* card = kvrCardAdd(c.kind);
        // The identifier is saved because the sale removes the card. The two reputation figures
        // are saved because the rows share one game and their payments add up.
        const uint32_t id = card->id, before = scene.ss.reputation, gained = scene.ss.gainedReputation;
        EXPECT_EQ(run(&ZEF_TYPE_NetSellCard, NetSellCard{id}), "");
        EXPECT_EQ(scene.ss.reputation, before + c.paid);
        // The sale has to count as gained reputation too, not only raise the current balance.
        EXPECT_EQ(scene.ss.gainedReputation, gained + c.paid);
        EXPECT_EQ(kvrCardCountHand(c.kind), 0u);
        // The newest entry is the last one. Without the check for an empty log, count - 1 would
        // wrap round to a huge index.
        const KVREventLogEntry* e = scene.eventLog.entries.count
                                        ? static_cast<const KVREventLogEntry*>(scene.eventLog.entries.slots[scene.eventLog.entries.count - 1].v)
                                        : nullptr;
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(std::string(e->text), std::string(c.kind->title) + " was sold for " + std::to_string(c.paid) +
                                            " reputation");
        // The second sale of the card finds it gone.
        scene.errors.message[0] = 0;
        // The refusal goes two ways: standard error names the object identifier, for whoever reads
        // the log, and the scene's error message tells the player in plain words. The message was
        // cleared above so that an old text cannot pass for a new one.
        const std::string err = run(&ZEF_TYPE_NetSellCard, NetSellCard{id});
        EXPECT_NE(err.find("Nonexistent object ID " + std::to_string(id)), std::string::npos) << err;
        EXPECT_STREQ(scene.errors.message, "The card no longer exists.");
        // Compared with the balance from before the first sale, so a second payment for the same
        // card would show.
        EXPECT_EQ(scene.ss.reputation, before + c.paid);
    }
    scene.reputationExponent = 0;
}

TEST_F(Cards, ABonusCardIsNotSoldAndTheIssuerReadsWhy) {
    startSmall();
    CardInstance* bonus = kvrCardAdd(&addCardSlot, true);
    const uint32_t before = scene.ss.reputation;
    scene.errors.message[0] = 0;
    const std::string err = run(&ZEF_TYPE_NetSellCard, NetSellCard{bonus->id});
    EXPECT_NE(err.find("Cannot sell card not in hand: Powerful Official"), std::string::npos) << err;
    // Not a vanished card: the refusal says what it is.
    EXPECT_EQ(err.find("Nonexistent object ID"), std::string::npos) << err;
    EXPECT_STREQ(scene.errors.message, "Cannot sell card not in hand: Powerful Official");
    EXPECT_EQ(scene.ss.reputation, before);
    EXPECT_EQ(scene.cards.bonus.count, 1u);
    // Another player's refused command shows nothing here.
    scene.net.mode = 1;
    // This machine is slot 0, while the message below is made with 3. The refusal must then leave
    // the local error text empty.
    scene.net.localSlot = 0;
    scene.errors.message[0] = 0;
    KVRNetMessage* m = kvrNetMessageNew(&ZEF_TYPE_NetSellCard, 0, 3, false, 0);
    // The command is built by hand, because the usual path issues it as this machine's player. The
    // payload is filled in place inside the message.
    static_cast<NetSellCard*>(kvrNetPayload(m))->card = bonus->id;
    // The captured text is thrown away. The capture only keeps the expected refusal out of the
    // test's output.
    testing::internal::CaptureStderr();
    kvrNetActionRun(m);
    testing::internal::GetCapturedStderr();
    // Running the message does not free it; the one who made it does.
    kvrNetMessageFree(m);
    EXPECT_STREQ(scene.errors.message, "");
    // The network state is part of the global scene, so it goes back to the single-player values
    // before the test ends.
    scene.net.mode = 0;
    scene.net.localSlot = KVR_NET_NO_SLOT;
}

TEST_F(Cards, CardCommandsCheckKindAndPlace) {
    startSmall();
    CardInstance* a = kvrCardAdd(&addCardSlot);
    CardInstance* b = kvrCardAdd(&sawmillCard, true);
    // The check accepts cards in the hand and among the bonus cards alike. A null kind means that
    // any kind will do.
    EXPECT_EQ(kvrCardForCommand(a->id, &addCardSlot), a);
    EXPECT_EQ(kvrCardForCommand(b->id, nullptr), b);
    Thrown t = captureThrow([&] { kvrCardForCommand(a->id, &sawmillCard); });
    // The code tells two cases apart: EXC_FORMAT for a card that exists but has the wrong kind or
    // place, EXC_LINK for an identifier with no card behind it.
    EXPECT_EQ(t.code, (uint32_t)EXC_FORMAT);
    EXPECT_EQ(t.message, "The card Powerful Official is not a Sawmill card.");
    // The right kind, but still in the shop.
    CardInstance* dealt = shopCardCreate(&scene.cardShop, SHOP_LIST_DEALS, 0, &addCardSlot);
    // The place is checked even when no kind is asked for. The cast gives both entries the type
    // const Card*, without which the braced list has no single element type.
    for (const Card* kind : {&addCardSlot, static_cast<const Card*>(nullptr)}) {
        t = captureThrow([&] { kvrCardForCommand(dealt->id, kind); });
        EXPECT_EQ(t.code, (uint32_t)EXC_FORMAT);
        EXPECT_EQ(t.message, "The card Powerful Official is not in your cards.");
    }
    t = captureThrow([&] { kvrCardForCommand(0xFFFFFFFFu, nullptr); });
    EXPECT_EQ(t.code, (uint32_t)EXC_LINK);
    EXPECT_EQ(t.message, "The card no longer exists.");
}

// ---- [SECTION] the fan ----

TEST(CardFan, RightEdgesAndSlides) {
    int32_t xs[8], rights[8];
    // A card is 192 wide, so three fill 576 exactly and lie side by side with no overlap.
    cardFanSpans(576, 3, 576, xs, rights);
    EXPECT_EQ(std::vector<int32_t>(xs, xs + 3), (std::vector<int32_t>{0, 192, 384}));
    // The first right edge is at 192 and the rest share the remaining 384 evenly in seven steps,
    // rounded down. Card 1 ends at 192 + 384/7 = 246, card 2 at 192 + 768/7 = 301, and the last at
    // the full 576.
    cardFanSpans(576, 8, 0, xs, rights);
    EXPECT_EQ(std::vector<int32_t>(rights, rights + 8), (std::vector<int32_t>{192, 246, 301, 356, 411, 466, 521, 576}));
    // With the focus at the start nothing slides.
    EXPECT_EQ(std::vector<int32_t>(xs, xs + 8), (std::vector<int32_t>{0, 192, 246, 301, 356, 411, 466, 521}));
    // With the focus at the end every card left of it slides over the one before.
    cardFanSpans(576, 8, 576, xs, rights);
    // A slid card shows its full width up to its own right edge: card 1 starts at 246 - 192 = 54,
    // over most of card 0. The right edges do not depend on the focus, only the left ones do.
    for (int i = 1; i < 8; i++) EXPECT_EQ(xs[i], rights[i] - 192) << i;
    EXPECT_EQ(xs[0], 0);
}

TEST(CardFan, ANarrowContainerLaysOutFourOrMoreCards) {
    // These widths leave no room or less than none beside the first card, so the space to share
    // out is zero or negative. No right edge may then lie beyond the first card's 192.
    for (int32_t width : {192, 100, 0})
        for (size_t n : {4, 8}) {
            int32_t xs[8], rights[8];
            cardFanSpans(width, n, 576, xs, rights);
            for (size_t i = 0; i < n; i++) EXPECT_LE(rights[i], 192) << width << " " << n;
        }
}

TEST(CardFan, TheFocusMovesAnEighthOfTheWayAtLeastOne) {
    // The step is an eighth of the distance, rounded down, plus one. From 576 to 0 that is 72 + 1
    // = 73, giving 503. From 10 to 13 the eighth is 0 and the added one still moves the focus to
    // 11, so it arrives instead of stalling. At the target it stays.
    struct Case {
        int32_t focus, target, next;
    } cases[] = {{576, 576, 576}, {576, 0, 503}, {0, 576, 73}, {100, 101, 101}, {101, 100, 100}, {10, 13, 11}};
    for (const Case& c : cases) EXPECT_EQ(cardFanStep(c.focus, c.target), c.next) << c.focus << "->" << c.target;
}

TEST(CardTilt, FollowsTheMouseAndDecays) {
    float tilt[2] = {0, 0};
    // Two hundred steps are enough for the tilt to settle within the tolerance. A position of 1 on
    // the first axis leads to the full -10, and 0.5, the middle, leads to no tilt.
    for (int i = 0; i < 200; i++) cardTiltStep(tilt, true, 1.0f, 0.5f);
    EXPECT_NEAR(tilt[0], -10.0f, 0.01f);
    EXPECT_NEAR(tilt[1], 0.0f, 0.01f);
    cardTiltStep(tilt, false, 0, 0);
    // Off the card, one step keeps seven eighths of the tilt, so -10 becomes -8.75. The position
    // passed as 0, 0 does not pull the tilt anywhere.
    EXPECT_NEAR(tilt[0], -10.0f * 0.875f, 0.01f);
}

// ---- [SECTION] windows ----

TEST_F(Cards, TheHandWindowShowsTheCardsAndFollowsTheHand) {
    startSmall();
    kvrCardAdd(&sawmillCard);
    kvrCardAdd(&addCardSlot);
    Component* toolbar = &scene.toolbar->component;
    ToggleButton* hand = reinterpret_cast<ToggleButton*>(childNamed(toolbar, "CardsToggleButton"));
    ASSERT_NE(hand, nullptr);
    ASSERT_NE(childNamed(toolbar, "BonusCardToggleButton"), nullptr);
    // The button's state is read through its property, and it has to follow the window: off before
    // the window opens, on once it is there.
    EXPECT_FALSE(propRead(&hand->on, hand));
    // Calls the button's own handler, as a click would, so the path from the toolbar to the window
    // is covered as well.
    hand->toggle(&hand->button);
    Window* w = reinterpret_cast<Window*>(kvrCardsHandWindow());
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(propRead(&hand->on, hand));
    EXPECT_STREQ(propReadPtr<const char>(&w->title.text), "Cards (2/3)");
    ListContainer* fan = reinterpret_cast<ListContainer*>(childNamed(&w->component, "CardsFan"));
    ASSERT_NE(fan, nullptr);
    EXPECT_EQ(listContainerCount(fan), 2u);
    // A card joins at its place, and goes with its view.
    CardInstance* c = cardInsertImpl(&damCard, 1, false);
    // The open window follows the list by itself. Place 1 puts the Dam between the Sawmill and
    // Powerful Official, and its view has to appear at the same index in the fan.
    ASSERT_EQ(listContainerCount(fan), 3u);
    EXPECT_EQ(reinterpret_cast<CardComponent*>(listContainerGet(fan, 1))->card, c);
    EXPECT_STREQ(propReadPtr<const char>(&w->title.text), "Cards (3/3)");
    dispose(&c->disposable);
    EXPECT_EQ(listContainerCount(fan), 2u);
    // The compact view: one button a card; the choice is remembered.
    cardsCompactToggle(false);
    // Switching the view replaces the fan inside the same window. The fan pointer from above is
    // out of date from here on and is not used again.
    EXPECT_EQ(childNamed(&w->component, "CardsFan"), nullptr);
    ASSERT_NE(childNamed(&w->component, "CardsCompact"), nullptr);
    EXPECT_NE(childNamed(&w->component, "CardButton"), nullptr);
    // The remembered choice is 1 for the compact view and 0 for the fan. It is read through the
    // function that validates the window memory, so the value checked is one that passed
    // validation.
    EXPECT_EQ(*validateWindowMem(w), 1);
    cardsCompactToggle(false);
    EXPECT_EQ(*validateWindowMem(w), 0);
    hand->toggle(&hand->button);
    EXPECT_EQ(kvrCardsHandWindow(), nullptr);
}

TEST_F(Cards, TheUseWindowTogglesAndGoesWithTheCard) {
    startSmall();
    KVRStructure* core = kvrStructureNewL(LOC, &scenetest::CORE_KIND, 20, 20);
    // Hand cards are refused while the scene has no core, so one is set before the cards are
    // activated.
    scene.trainCore = core;
    CardInstance* a = kvrCardAdd(&addCardSlot);
    CardInstance* b = kvrCardAdd(&findDeposits);
    a->card->activate(a, nullptr);
    Component* wa = kvrCardUseWindow();
    ASSERT_NE(wa, nullptr);
    // There is one use window at a time, and a card counts as in use while that window is its own.
    // This is why opening b's window below ends a's use.
    EXPECT_TRUE(kvrCardInUse(a));
    EXPECT_STREQ(wa->disposable.name, "Powerful Official");
    // Another card's window replaces it.
    b->card->activate(b, nullptr);
    EXPECT_TRUE(kvrCardInUse(b));
    EXPECT_FALSE(kvrCardInUse(a));
    // The card going takes its window.
    dispose(&b->disposable);
    EXPECT_EQ(kvrCardUseWindow(), nullptr);
    EXPECT_FALSE(kvrCardInUse(b));
    // The sale confirmation is a use window too, with the unshifted value.
    scene.reputationExponent = 1;
    CardComponent* view = cardComponentNewL(LOC, a);
    desktopAdd(scene.desktop, windowNewL(LOC));
    cardSaleOpen(view);
    Component* confirm = kvrCardUseWindow();
    ASSERT_NE(confirm, nullptr);
    EXPECT_STREQ(confirm->disposable.name, "Confirm sale of card");
    ActionButton* sell = reinterpret_cast<ActionButton*>(childNamed(confirm, "SellCardButton"));
    ASSERT_NE(sell, nullptr);
    EXPECT_STREQ(propReadPtr<const char>(&sell->button.label.text), "+13 Sell card: Powerful Official");
    const uint32_t before = scene.ss.reputation;
    sell->callback(&sell->button);
    // The payment is the labelled 13 shifted by exponent 1, which makes 26.
    EXPECT_EQ(scene.ss.reputation, before + 26);
    // The sale removes the card, and the confirmation closes because it is tied to that card like
    // any other use window.
    EXPECT_EQ(scene.cards.hand.count, 0u);
    EXPECT_EQ(kvrCardUseWindow(), nullptr);
    scene.reputationExponent = 0;
}

// The hand window in both views on the screen, and a card face with its
// sale confirmation: the picture is kept beside the program.
TEST_F(Cards, TheCardFacesOnTheScreen) {
    startSmall();
    scene.trainCore = kvrStructureNewL(LOC, &scenetest::CORE_KIND, 20, 20);
    testdir::DriverBlocks blocks;
    // The models are loaded between the two directory changes, and the user directory is current
    // again before the game goes on.
    kvrUseApplicationDir();
    modelLoad();
    kvrUseUserDir();
    kvrCardAdd(&sawmillCard);
    kvrCardAdd(&addCardSlot);
    kvrCardAdd(&industryMetaAny);
    cardsToggle();
    Window* w = reinterpret_cast<Window*>(kvrCardsHandWindow());
    ASSERT_NE(w, nullptr);
    // The first view in the fan belongs to the Sawmill card, which was added first. It is kept for
    // the sale confirmation and for finding the pixel to test, both before the fan is replaced.
    CardComponent* face = reinterpret_cast<CardComponent*>(
        listContainerGet(reinterpret_cast<ListContainer*>(childNamed(&w->component, "CardsFan")), 0));
    for (int i = 0; i < 3; i++) sceneRun(&scene);
    cardSaleOpen(face);
    std::vector<uint8_t> shot;
    sceneFramePainted = [] {};
    // The frame hook is a lambda without captures, so the destination is handed over through a
    // static pointer, which a lambda can use without capturing it.
    static std::vector<uint8_t>* out;
    out = &shot;
    sceneFramePainted = [] { scenetest::readBackFrame(*out); };
    for (int i = 0; i < 3; i++) {
        rateLimiter.next = NAN;
        sceneRun(&scene);
    }
    // The hook writes through a pointer to the local vector, so it is taken off as soon as the
    // frames are done and before that vector can go out of scope.
    sceneFramePainted = nullptr;
    // Four bytes a pixel. This is asserted because the encoder and the pixel lookup below both
    // read the buffer on the strength of this size.
    ASSERT_EQ(shot.size(), (size_t)scenetest::W * scenetest::H * 4);
    const std::string path = testdir::selfDir() + "/cards-hand.png";
    EXPECT_EQ(lodepng_encode32_file(path.c_str(), shot.data(), scenetest::W, scenetest::H), 0u);
    // The faces are drawn where the window is: the sawmill card's face
    // colour fills its middle band.
    const GuiPoint at = componentToGUI(&face->bar.component, GuiPoint{96, 8});
    // Rows follow one another from the top, so the offset is (y * W + x) * 4. The three colour
    // bytes can add up to 765, and a sum over 300 rules out a black or very dark spot where the
    // card's face should be.
    const uint8_t* p = &shot[((size_t)at.y * scenetest::W + (size_t)at.x) * 4];
    EXPECT_GT(p[0] + p[1] + p[2], 300) << (int)p[0] << " " << (int)p[1] << " " << (int)p[2];
    cardsCompactToggle(false);
    out = &shot;
    // The hook is set again for the compact view, and the buffer is reused because the first
    // picture is already on disk.
    sceneFramePainted = [] { scenetest::readBackFrame(*out); };
    for (int i = 0; i < 3; i++) {
        rateLimiter.next = NAN;
        sceneRun(&scene);
    }
    sceneFramePainted = nullptr;
    const std::string compact = testdir::selfDir() + "/cards-compact.png";
    EXPECT_EQ(lodepng_encode32_file(compact.c_str(), shot.data(), scenetest::W, scenetest::H), 0u);
    // The scene goes first and the models after it, so nothing in the scene outlives the models it
    // was drawn with.
    dispose(&scene.disposable);
    dispose(&modelOwner);
}

// ---- [SECTION] saves ----

TEST_F(Cards, TheCardSectionRoundTripsWithIdentifiers) {
    startSmall();
    scene.cards.bonusDraws = 1;
    kvrRand48Seed(&scene.cards.rand, 5);
    // One number is drawn so that the saved state differs from a freshly seeded one. A load that
    // merely seeded the generator again would not pass.
    kvrRand48Next(&scene.cards.rand);
    kvrCardAdd(&sawmillCard);
    kvrCardAdd(&industryMetaAny);
    kvrCardAdd(&addCardSlot, true);
    kvrCardAdd(&importOre, true);
    // Taken before the load, which replaces the scene and with it the instances these came from.
    const std::vector<uint32_t> hand = ids(scene.cards.hand), bonus = ids(scene.cards.bonus);
    const KVRRand48 rand = scene.cards.rand;
    const std::vector<uint8_t> good = smallgame::savedBytes();
    loadpath::replaceWith(good);
    EXPECT_EQ(kinds(scene.cards.hand), (std::vector<const Card*>{&sawmillCard, &industryMetaAny}));
    EXPECT_EQ(kinds(scene.cards.bonus), (std::vector<const Card*>{&addCardSlot, &importOre}));
    EXPECT_EQ(ids(scene.cards.hand), hand);
    EXPECT_EQ(ids(scene.cards.bonus), bonus);
    EXPECT_EQ(scene.cards.rand.state, rand.state);
    EXPECT_EQ(scene.cards.bonusDraws, 1u);
    // The identifier must also find its card after the load, so the lookup table has to be rebuilt
    // along with the lists.
    EXPECT_EQ(kvrCardInstanceByID(hand[1])->card, &industryMetaAny);
    // Saving the loaded game again must give the same bytes, which would show a field that was
    // written but not read back, even one not compared above.
    EXPECT_EQ(smallgame::savedBytes(), good);
}

// A fresh scene reads one CARD section; "" or the refusal.
std::string loadSection(const std::vector<uint8_t>& bytes) {
    // A test may call this first with no scene or again after an earlier load, so the old scene is
    // disposed only if it is live.
    if (disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
    sceneInit0("cards");
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    // The scene is left standing after a refusal as well, so that the caller can check what the
    // failed load made of it.
    Thrown t = captureThrow([&] { cardsLoad(&scene.cards, &in); });
    return t.thrown ? t.message : "";
}

// Builds a card section byte by byte. The calls return the writer itself, so a section reads as
// one chain in the order of the format.
struct SectionWriter {
    std::vector<uint8_t> b;
    SectionWriter& u(uint32_t v) {
        // Writes the lowest byte first: 3 becomes 03 00 00 00.
        for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
        return *this;
    }
    SectionWriter& s(const std::string& t) {
        // The length comes first and there is no closing zero: "farmCard" is the number 8 followed
        // by eight bytes.
        u((uint32_t)t.size());
        b.insert(b.end(), t.begin(), t.end());
        return *this;
    }
    SectionWriter& rand() {
        // The generator takes up 24 bytes as three 64-bit words. They are copied as they lie in
        // memory, unlike the numbers from u, whose byte order is spelled out.
        const uint64_t r[3] = {12345, 0x5DEECE66Dull, 11};
        const uint8_t* p = reinterpret_cast<const uint8_t*>(r);
        b.insert(b.end(), p, p + 24);
        return *this;
    }
};

TEST_F(Cards, OlderCardSectionsLoadAndBadOnesAreRefused) {
    // Version 2: no identifiers, fresh ones are given.
    SectionWriter v2;
    // The order in version 2 is tag, version, generator, draw flag, hand count and names, then the
    // BNUS tag with its own count and names.
    v2.u(KVR_TAG('C', 'A', 'R', 'D')).u(2).rand().u(1).u(2).s("sawmillCard").s("damCard").u(KVR_TAG('B', 'N', 'U', 'S'));
    v2.u(1).s("reputationUp");
    EXPECT_EQ(loadSection(v2.b), "");
    EXPECT_EQ(kinds(scene.cards.hand), (std::vector<const Card*>{&sawmillCard, &damCard}));
    EXPECT_EQ(kinds(scene.cards.bonus), (std::vector<const Card*>{&reputationUp}));
    EXPECT_EQ(scene.cards.bonusDraws, 1u);
    for (uint32_t id : ids(scene.cards.hand)) EXPECT_NE(id, 0u);
    // Versions 0 and 1: no draw flag.
    for (uint32_t version : {0u, 1u}) {
        SectionWriter old;
        // Here the hand count follows the generator directly. Reading a draw flag from such a
        // section would shift every later field by four bytes.
        old.u(KVR_TAG('C', 'A', 'R', 'D')).u(version).rand().u(1).s("farmCard").u(KVR_TAG('B', 'N', 'U', 'S')).u(0);
        EXPECT_EQ(loadSection(old.b), "") << version;
        EXPECT_EQ(scene.cards.bonusDraws, 0u);
        EXPECT_EQ(kinds(scene.cards.hand), (std::vector<const Card*>{&farmCard}));
    }
    // Version 3 puts an identifier before each name. The version can be set on its own, so that
    // the row with 4 differs from a good section in nothing but that number.
    auto v3 = [](std::vector<std::pair<uint32_t, std::string>> hand, uint32_t version = 3) {
        SectionWriter w;
        w.u(KVR_TAG('C', 'A', 'R', 'D')).u(version).rand().u(0).u((uint32_t)hand.size());
        for (auto& [id, name] : hand) w.u(id).s(name);
        w.u(KVR_TAG('B', 'N', 'U', 'S')).u(0);
        return w.b;
    };
    struct Case {
        std::vector<uint8_t> bytes;
        // Null means that the section must be refused, without fixing the wording. That suits the
        // row whose count is far larger than the data behind it and the row with a wrong tag.
        const char* refusal;
    } cases[] = {
        {v3({{7, "sawmillCard"}}, 4), "Unsupported cards format 4"},
        {v3({{7, "noSuchCard"}}), "Card declaration noSuchCard does not exist"},
        {v3({{7, "allCardsInit"}}), "Card declaration allCardsInit is not a variable"},
        {v3({{7, "kvrKeys"}}), "kvrKeys is not a card variable"},
        {v3({{0, "sawmillCard"}}), "Bad card identifier 0"},
        {v3({{0xFFFFFFFFu, "sawmillCard"}}), "Bad card identifier 0xffffffff"},
        {v3({{9, "sawmillCard"}, {9, "damCard"}}), "Card identifier 0x9 saved twice"},
        {SectionWriter().u(KVR_TAG('C', 'A', 'R', 'D')).u(3).rand().u(0).u(0xFFFFFFFFu).b, nullptr},
        {SectionWriter().u(KVR_TAG('C', 'A', 'R', 'X')).b, nullptr},
    };
    for (const Case& c : cases) {
        const std::string got = loadSection(c.bytes);
        if (c.refusal) EXPECT_EQ(got, c.refusal);
        else EXPECT_NE(got, "");
        // Nothing of a refused section was made.
        EXPECT_EQ(scene.cards.hand.count, 0u) << got;
        // The row with identifier 9 twice starts with a sound entry, and still no card exists
        // afterwards. The section has to be read and checked whole before the first card is made.
        EXPECT_EQ(scene.cardIDs.objects.count, 0u) << got;
    }
    // Identifiers of a good section come back.
    EXPECT_EQ(loadSection(v3({{40, "sawmillCard"}, {2, "damCard"}})), "");
    // The saved order is kept, 40 before 2, so cards are not sorted by identifier on loading.
    EXPECT_EQ(ids(scene.cards.hand), (std::vector<uint32_t>{40, 2}));
}

TEST_F(Cards, CutAndFlippedCardSectionsAreReadOrRefused) {
    startSmall();
    kvrCardAdd(&sawmillCard);
    kvrCardAdd(&industryMetaAny);
    kvrCardAdd(&addCardSlot, true);
    const std::vector<uint8_t> good = smallgame::savedBytes();
    const char tag[] = "CARD";
    // The array also holds a closing zero, so the search takes just its first four bytes. The
    // section is taken to run from the first CARD in the file to the next SHOP.
    const auto at = std::search(good.begin(), good.end(), tag, tag + 4);
    ASSERT_NE(at, good.end());
    const size_t from = (size_t)(at - good.begin());
    const char shop[] = "SHOP";
    const size_t to = (size_t)(std::search(good.begin() + (long)from, good.end(), shop, shop + 4) - good.begin());
    // Every byte of the section cut and flipped (and the rest of the file
    // after it less densely).
    std::vector<std::pair<size_t, uint8_t>> flips;
    // Flips one bit in each byte and moves on by one bit from byte to byte, so different bits get
    // their turn: offset 13 flips bit 5, since 13 % 8 = 5.
    for (size_t i = from; i < to; i++) flips.push_back({i, (uint8_t)(1u << (i % 8))});
    scenetest::loadCutAndFlipped(good, from, 1, (to - from) * 4, flips);
}

}  // namespace
