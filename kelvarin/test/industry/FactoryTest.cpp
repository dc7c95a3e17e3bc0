// The eight factory kinds: one tick of each recipe, fed and unfed, the
// figures of their edge cases, their set-up, the Sawmill's piles and the
// Steel Mill's furnace.
#include <string>

#include "CaptureSupport.h"
#include "DeclarationLookup.h"
#include "IndustryFixture.h"
#include "structures/CementPlant.h"
#include "structures/ExplosivesFactory.h"
#include "structures/Factory.h"
#include "structures/FoodFactory.h"
#include "structures/FuelRefinery.h"
#include "structures/Glassworks.h"
#include "structures/GoodsFactory.h"
#include "structures/PlasticsPlant.h"
#include "structures/Sawmill.h"
#include "structures/SemiconductorFactory.h"
#include "structures/SteelMill.h"

using namespace industrytest;
using worldfixture::buildFromCard;

namespace {

// Builds each factory from its card in a small world, fills its stock, runs single ticks and
// compares the product, power and timers with worked figures. The resource constants index the
// stock amounts, and the same number is the bit position in the accept and provide masks. Power
// satisfaction is a scene-wide level that lasts from one tick to the next, so a test sets it
// before the step that depends on it.
constexpr int FOOD = 7, PLASTICS = 15, WASTE = 14, ORE = 0, MINERALS = 2, LOGS = 4, LUMBER = 5;

// Every accepted input at capacity, no product, fed or not.
void stock(KVRIndustry* ind, bool fed) {
    // Whatever the industry does not accept, its own product included, is set to 0, so the amount
    // after one tick is exactly what that tick made.
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
        ind->stock.amount[i] = (ind->accept & (1u << i)) ? ind->capacity.amount[i] : 0;
    // Food is overridden after the loop, since a full store of it would feed the unfed case too.
    ind->stock.amount[FOOD] = fed && (ind->accept & RES_FOOD) ? 100 : 0;
    ind->foodTimer = 0;
}

struct Row {
    const char* what;
    const Card* card;
    int product;
    int32_t fed, unfed;  // product made in one tick
    uint32_t fedDrawn;   // watts requested in the fed tick
    bool noPlastics;
};

// The unfed figure has to be worked out per recipe and is not always a tenth: 160 gives 16, but
// 600 gives 99 at the Sawmill and 40 gives 2 at the Glassworks. The Food Factory accepts no Food,
// so both its figures are 300.
const Row ROWS[] = {
    {"Cement Plant", &cementPlantCard, 11, 160, 16, 0, false},
    {"Explosives Factory, Plastics", &explosivesFactoryCard, 12, 150, 15, 10000000, false},
    {"Explosives Factory, Logs", &explosivesFactoryCard, 12, 50, 5, 500000, true},
    {"Food Factory", &foodFactoryCard, FOOD, 300, 300, 1000000, false},
    {"Goods Factory", &goodsFactoryCard, 13, 300, 30, 450000, false},
    {"Plastics Plant", &plasticsPlantCard, PLASTICS, 50, 5, 500000, false},
    {"Sawmill", &sawmillCard, LUMBER, 600, 99, 85000, false},
    {"Semiconductor Factory", &semiconductorFactoryCard, 10, 15, 1, 2400000, false},
    {"Steel Mill", &steelMillCard, 1, 600, 60, 45000000, false},
    // Every input full: Waste wins the ties, one Fuel a unit.
    {"Fuel Refinery", &fuelRefineryCard, 9, 200, 20, 0, false},
    {"Glassworks", &glassworksCard, 3, 40, 2, 5000000, false},
};

TEST_F(IndustryGame, OneTickOfEveryRecipeFedAndUnfed) {
    startWorld();
    for (const Row& r : ROWS) {
        KVRStructure* s = buildFromCard(r.card, 20, 0);
        KVRIndustry* ind = s->industry;
        for (bool fed : {true, false}) {
            // Stocked afresh for each pass, so the unfed tick does not start with what the fed one
            // left.
            stock(ind, fed);
            // Takes away the input that selects the Plastics recipe, leaving the one that uses
            // Logs.
            if (r.noPlastics) ind->stock.amount[PLASTICS] = 0;
            scene.power.level = 255;
            stepOf(s);
            // The bool counts as 1 or 0 and picks one figure: fed gives 160 * 1 + 16 * 0.
            EXPECT_EQ(ind->stock.amount[r.product], r.fed * fed + r.unfed * !fed) << r.what << (fed ? " fed" : " unfed");
            if (fed) {
                EXPECT_EQ(ind->drawn, r.fedDrawn) << r.what;
            }
            // The Food Factory is left out because it accepts no Food and so never eats.
            if (fed && r.product != FOOD) {
                EXPECT_EQ(ind->foodTimer, 5u) << r.what;
            }
        }
        // A full Waste stops the kinds that make it.
        if (ind->provide & RES_WASTE) {
            stock(ind, true);
            ind->stock.amount[WASTE] = ind->capacity.amount[WASTE];
            stepOf(s);
            EXPECT_EQ(ind->stock.amount[r.product], 0) << r.what << " with Waste full";
        }
        // Each factory is built on the same tiles, so this one has to go before the next is
        // placed.
        dispose(&s->disposable);
    }
}

TEST_F(IndustryGame, FactoryEdgeCases) {
    startWorld();
    scene.power.level = 255;
    // The Cement Plant needs every input: no Ore, no Cement.
    KVRStructure* cement = buildFromCard(&cementPlantCard, 16, 0);
    stock(cement->industry, true);
    cement->industry->stock.amount[ORE] = 0;
    stepOf(cement);
    EXPECT_EQ(cement->industry->stock.amount[11], 0);
    // One thousandth of Plastics chooses that recipe: without Minerals nothing, Logs or not.
    KVRStructure* ex = buildFromCard(&explosivesFactoryCard, 20, 0);
    stock(ex->industry, true);
    ex->industry->stock.amount[PLASTICS] = 1;
    ex->industry->stock.amount[MINERALS] = 0;
    stepOf(ex);
    EXPECT_EQ(ex->industry->stock.amount[12], 0);
    // Logs still at capacity show that the other recipe did not run in its place.
    EXPECT_EQ(ex->industry->stock.amount[LOGS], ex->industry->capacity.amount[LOGS]);
    // The Goods Factory unfed and unpowered: one unit, 3 Goods and 1 Waste.
    KVRStructure* goods = buildFromCard(&goodsFactoryCard, 24, 0);
    stock(goods->industry, false);
    scene.power.level = 0;
    stepOf(goods);
    // Against 300 Goods for a fed and powered tick, 3 is a hundredth: output does not fall to
    // nothing.
    EXPECT_EQ(goods->industry->stock.amount[13], 3);
    EXPECT_EQ(goods->industry->stock.amount[WASTE], 1);
    // A fed Steel Mill at power limit 127: 298 units.
    KVRIndustry* mill = world.steelMill->industry;
    stock(mill, true);
    // 600 * 127 / 255 is 298.8, cut to 298 whole units.
    mill->powerLimit = 127;
    // The carry keeps the remainder between ticks, and an old one could lift the result by a unit.
    mill->carry = 0;
    // The Goods Factory case left the level at 0.
    scene.power.level = 255;
    stepOf(world.steelMill);
    EXPECT_EQ(mill->stock.amount[1], 298);
    // Fully fed at full satisfaction it makes the 600 units it paid for,
    // nothing left over (the request is 45 MW: 255 x 45000000 needs 64 bits).
    stock(mill, true);
    // 255 x 45000000 is 11475000000, above the 32-bit limit of 4294967295; a product that wrapped
    // would give far fewer than 600 units.
    mill->powerLimit = 255;
    stepOf(world.steelMill);
    EXPECT_EQ(mill->stock.amount[1], 600);
    EXPECT_EQ(mill->carry, 0u);
    EXPECT_EQ(mill->drawn, 45000000u);
}

TEST_F(IndustryGame, FactorySetUpAddsToItsIndustry) {
    startWorld();
    struct Case {
        const Card* card;
        uint32_t accept, provide, maxDemand;
        int32_t foodCapacity;
    } cases[] = {
        {&cementPlantCard, 0x285, 0x800, 0, 16000},
        {&explosivesFactoryCard, RES_MINERALS | RES_LOGS | RES_FOOD | RES_FUEL | RES_PLASTICS, RES_EXPLOSIVES,
         10000000, 16000},
        {&foodFactoryCard, RES_PRODUCE, RES_FOOD | RES_WASTE, 1000000, 600000},
        {&goodsFactoryCard, RES_METAL | RES_LUMBER | RES_FOOD, RES_GOODS | RES_WASTE, 450000, 16000},
        {&plasticsPlantCard, RES_LOGS | RES_PRODUCE | RES_FOOD | RES_FUEL, RES_WASTE | RES_PLASTICS, 500000, 16000},
        {&sawmillCard, RES_LOGS | RES_FOOD, RES_LUMBER | RES_WASTE, 85000, 16000},
        {&semiconductorFactoryCard, RES_ORE | RES_MINERALS | RES_LOGS | RES_FOOD, RES_SEMICONDUCTORS | RES_WASTE,
         2400000, 16000},
        {&steelMillCard, RES_ORE | RES_FOOD, RES_METAL, 45000000, 16000},
        {&fuelRefineryCard, 0x41D0, 0x200, 0, 16000},
        {&glassworksCard, 0x284, 0x8, 5000000, 16000},
    };
    for (const Case& c : cases) {
        KVRStructure* s = buildFromCard(c.card, 20, 0);
        KVRIndustry* ind = s->industry;
        EXPECT_EQ(ind->accept, c.accept) << c.card->title;
        EXPECT_EQ(ind->provide, c.provide) << c.card->title;
        EXPECT_EQ(ind->maxDemand, c.maxDemand) << c.card->title;
        // Both flags follow from the demand: the Cement Plant and the Fuel Refinery have none and
        // so offer no power limit.
        EXPECT_EQ(ind->powered, c.maxDemand != 0) << c.card->title;
        EXPECT_EQ(ind->limitable, c.maxDemand != 0) << c.card->title;
        EXPECT_EQ(ind->capacity.amount[FOOD], c.foodCapacity) << c.card->title;
        EXPECT_EQ(ind->primary, s);
        EXPECT_EQ(ind->card, c.card);
        EXPECT_EQ(ind->powerLimit, 255);
        EXPECT_STREQ(reinterpret_cast<const char*>(ind->hint.value), cardStructureKind(c.card)->hint);
        EXPECT_EQ(ind->recipes.count, cardStructureKind(c.card)->recipeCount);
        EXPECT_EQ(s->flags, (uint32_t)KVR_FLAGS_INDUSTRY);
        EXPECT_EQ(s->z, worldfixture::LAND);
        EXPECT_EQ(s->rect.w, 4);
        const std::string card = c.card->declaration->name;
        // Ties the two declaration names together: the last four letters, "Card", give way to
        // "Read", so steelMillCard needs steelMillRead.
        EXPECT_EQ(s->reader->head.name, card.substr(0, card.size() - 4) + "Read");
        for (int32_t y = 0; y < 4; y++)
            for (int32_t x = 20; x < 24; x++) {
                // Both grids are indexed by row first. The 4 by 4 footprint starts at the tile
                // given to buildFromCard, here 20, 0.
                EXPECT_EQ(scene.map.structureGrid[y][x], s);
                EXPECT_EQ(scene.map.tiles[y][x], (KVRTileWord)KVR_FACTORY_TILE_WORD);
            }
        dispose(&s->disposable);
    }
    EXPECT_EQ(explosivesFactoryCard.cost, 10u);
    EXPECT_EQ(steelMillCard.flags, (uint32_t)CARD_STRUCTURE);
    EXPECT_EQ(steelMillCard.code, 0x10u);
    EXPECT_STREQ(steelMillCard.declaration->name, "steelMillCard");
    EXPECT_EQ(kvrDeclarationLookup("steelMillCard"), steelMillCard.declaration);
}

TEST(Sawmill, OnePilePerStarted250000UpToFour) {
    // The division rounds up and the result is held between 0 and 4: 250001 starts a second pile,
    // and 5000000 still shows four.
    struct Case {
        int32_t amount;
        uint32_t piles;
    } cases[] = {{0, 0}, {-5, 0}, {1, 1}, {250000, 1}, {250001, 2}, {999999, 4}, {1000000, 4}, {5000000, 4}};
    for (const Case& c : cases) EXPECT_EQ(sawmillPileCount(c.amount), c.piles) << c.amount;
}

TEST(SteelMill, TheFurnaceFlickersWhileItsSoundPlays) {
    // The odd times 31 and 223 give mesh 3 and the even 32 gives mesh 2, which makes the flicker.
    // 225 is odd too but gives 2, so the flicker is over by then.
    struct Case {
        uint16_t soundTime;
        uint32_t mesh;
    } cases[] = {{0, 2}, {30, 2}, {31, 3}, {32, 2}, {223, 3}, {224, 2}, {225, 2}, {300, 2}};
    for (const Case& c : cases) EXPECT_EQ(steelMillFurnaceMesh(c.soundTime), c.mesh) << c.soundTime;
}

TEST_F(IndustryGame, AmbientSoundStartsOnlyOnAProducingTick) {
    startWorld();
    // The cast relies on the structure being the base part of the sound factory, the same part
    // that is stepped below.
    KVRSoundFactory* saw = reinterpret_cast<KVRSoundFactory*>(buildFromCard(&sawmillCard, 20, 0));
    // The timer starts below 300, so the 400 steps below are enough to run it out; it then rests
    // at 0.
    EXPECT_LT(saw->soundTimer, 300);
    // Nothing to saw: never a sound, the timer runs out.
    for (int i = 0; i < 400; i++) stepOf(&saw->base);
    EXPECT_EQ(saw->soundTimer, 0);
    EXPECT_EQ(saw->soundTime, 0);
    // The mill produces: the sound starts, then at the earliest 600 to 900 ticks later.
    KVRSoundFactory* mill = reinterpret_cast<KVRSoundFactory*>(world.steelMill);
    // Makes the sound due at once, so the next producing tick has to start it.
    mill->soundTimer = 0;
    scene.power.level = 255;
    stepOf(world.steelMill);
    EXPECT_EQ(mill->soundTime, 300);
    // The new wait of 600 to 900 is already one lower when the tick ends, hence 599 to 899.
    EXPECT_GE(mill->soundTimer, 599);
    EXPECT_LE(mill->soundTimer, 899);
    stepOf(world.steelMill);
    EXPECT_EQ(mill->soundTime, 299);
}

}  // namespace
