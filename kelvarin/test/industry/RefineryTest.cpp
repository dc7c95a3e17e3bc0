// The Fuel Refinery's choice of recipe and its tick, fed and unfed, with the
// burner's fade; the Glassworks' two routes by Fuel and by power.
#include "IndustryFixture.h"
#include "structures/FuelRefinery.h"
#include "structures/Glassworks.h"

using namespace industrytest;
using worldfixture::buildFromCard;

namespace {

// Drives one refinery or glassworks in a small started world and checks exact stock numbers. The
// constants index the stock and capacity arrays of the building's industry, which the tests write
// directly in place of deliveries. The recipe test asks for the choice alone, while the others
// step the building and read back what was consumed, made and drawn. Table-driven tests reuse one
// building for all their rows, so each row must first reset whatever state the previous row left.
constexpr int MINERALS = 2, GLASS = 3, LOGS = 4, PRODUCE = 6, FOOD = 7, OIL = 8, FUEL = 9, WASTE = 14;

TEST_F(IndustryGame, TheRefineryRefinesWhatItHoldsMostOf) {
    startWorld();
    KVRIndustry* ind = buildFromCard(&fuelRefineryCard, 20, 4)->industry;
    // Recipes are numbered 0 Oil, 1 Produce, 2 Logs, 3 Waste. An input too small for one batch
    // drops out before amounts are compared: with Oil 3 and Produce 3, Produce needs 4, so Oil
    // runs. Fuel space is checked only against the winner, so Oil 10 with room for 2 idles
    // although Logs would fit.
    const struct {
        const char* what;
        int32_t oil, produce, logs, waste, fuelRoom;
        uint32_t recipe;
    } cases[] = {
        {"Produce over Oil on equal stock", 10, 10, 0, 0, 1000, 1},
        {"Oil above Produce", 11, 10, 0, 0, 1000, 0},
        {"Logs win the tie against Oil", 10, 9, 10, 0, 1000, 2},
        {"Logs below Oil", 10, 0, 9, 0, 1000, 0},
        {"Waste wins the tie against Logs", 0, 0, 10, 10, 1000, 3},
        {"Waste below Produce", 0, 12, 0, 11, 1000, 1},
        {"Produce 3 idles", 0, 3, 0, 0, 1000, KVR_REFINERY_IDLE},
        {"Produce 4 works", 0, 4, 0, 0, 1000, 1},
        {"Oil 2 idles", 2, 0, 0, 0, 1000, KVR_REFINERY_IDLE},
        {"unusable Produce does not beat Oil", 3, 3, 0, 0, 1000, 0},
        {"unusable Oil does not beat Logs", 2, 0, 3, 0, 1000, 2},
        {"nothing at all", 0, 0, 0, 0, 1000, KVR_REFINERY_IDLE},
        {"Fuel space 2 with Oil idles though Logs could run", 10, 0, 5, 0, 2, KVR_REFINERY_IDLE},
        {"Fuel space 3 with Oil", 10, 0, 5, 0, 3, 0},
        {"Fuel space 1 with Waste", 0, 0, 0, 5, 1, 3},
        {"no Fuel space", 0, 0, 0, 5, 0, KVR_REFINERY_IDLE},
    };
    for (const auto& c : cases) {
        ind->stock = Stash{};
        ind->stock.amount[OIL] = c.oil;
        ind->stock.amount[PRODUCE] = c.produce;
        ind->stock.amount[LOGS] = c.logs;
        ind->stock.amount[WASTE] = c.waste;
        // Filling Fuel up to capacity less the row's room leaves exactly that much space, whatever
        // the capacity is.
        ind->stock.amount[FUEL] = ind->capacity.amount[FUEL] - c.fuelRoom;
        EXPECT_EQ(fuelRefineryRecipe(ind), c.recipe) << c.what;
    }
}

TEST_F(IndustryGame, TheRefineryTickFedAndUnfed) {
    startWorld();
    KVRStructure* s = buildFromCard(&fuelRefineryCard, 20, 4);
    KVRIndustry* ind = s->industry;
    // Batches turn 3 Oil into 3 Fuel, 4 Produce into 3, 3 Logs into 2 and 3 Waste into 1. A tick
    // runs up to 20 batches unfed and 200 fed, so 1000 Produce fed loses 800 and gives 600 Fuel.
    // With 301 Oil the stock is the limit: 100 batches leave 1.
    const struct {
        int input;
        int32_t stock;
        bool fed;
        int32_t left, fuel;
    } cases[] = {
        {OIL, 1000, true, 400, 600},     {OIL, 1000, false, 940, 60},  {OIL, 301, true, 1, 300},
        {PRODUCE, 1000, true, 200, 600}, {LOGS, 1000, false, 940, 40}, {WASTE, 1000, true, 400, 200},
    };
    for (const auto& c : cases) {
        ind->stock = Stash{};
        // Cleared along with the stock, so that a fed row cannot carry its meal into an unfed one.
        ind->foodTimer = 0;
        ind->stock.amount[c.input] = c.stock;
        ind->stock.amount[FOOD] = c.fed ? 1 : 0;
        stepOf(s);
        EXPECT_EQ(ind->stock.amount[c.input], c.left) << c.input << (c.fed ? " fed" : " unfed");
        EXPECT_EQ(ind->stock.amount[FUEL], c.fuel) << c.input << (c.fed ? " fed" : " unfed");
        // The refinery runs without drawing power, fed or not.
        EXPECT_EQ(ind->drawn, 0u);
    }
    // A full Fuel store stops it without touching the input.
    ind->stock = Stash{};
    ind->stock.amount[OIL] = 1000;
    ind->stock.amount[FUEL] = ind->capacity.amount[FUEL];
    stepOf(s);
    EXPECT_EQ(ind->stock.amount[OIL], 1000);
}

// The burner fades in over 12 working ticks and out over about 12 idle ones.
TEST_F(IndustryGame, TheRefineryActivityFadesInAndOut) {
    startWorld();
    KVRStructure* s = buildFromCard(&fuelRefineryCard, 20, 4);
    KVRFuelRefinery* r = reinterpret_cast<KVRFuelRefinery*>(s);
    KVRIndustry* ind = s->industry;
    EXPECT_EQ(r->activity, 0.0f);
    // Far more than the 21 working ticks below can use, so the fade never stops for want of Oil.
    ind->stock.amount[OIL] = 1000000;
    stepOf(s);
    EXPECT_NEAR(r->activity, 1.0f / 12, 1e-6);
    // With the step above this makes 21 working ticks, well past the 12 needed, so the exact
    // comparison also shows that activity stops at 1.
    for (int i = 0; i < 20; i++) stepOf(s);
    EXPECT_EQ(r->activity, 1.0f);
    ind->stock.amount[OIL] = 0;
    // Twelve idle ticks still leave a trace above zero; the thirteenth must land on exactly zero,
    // not below it.
    for (int i = 0; i < 12; i++) stepOf(s);
    EXPECT_GT(r->activity, 0.0f);
    stepOf(s);
    EXPECT_EQ(r->activity, 0.0f);
    EXPECT_EQ(r->soundPlaying, 0);
}

// Fuel first, then power, each at most one unit unfed and twenty fed.
TEST_F(IndustryGame, TheGlassworksRunsByFuelAndByPower) {
    startWorld();
    KVRStructure* s = buildFromCard(&glassworksCard, 20, 4);
    KVRIndustry* ind = s->industry;
    // A unit takes 5 Minerals for 1 Glass, plus either 1 Fuel or 250000 of power. In the 150
    // Minerals row the Fuel route makes 20 Glass from 100, and the remaining 50 make 10 by power,
    // drawing 2500000. At power level 0 the draw is still recorded though no Glass comes of it,
    // whereas a limit of 0 draws nothing.
    const struct {
        const char* what;
        int32_t minerals, fuel;
        bool fed;
        uint8_t limit, level;
        bool glassFull;
        int32_t glass, mineralsLeft, fuelLeft;
        uint32_t drawn;
    } cases[] = {
        {"one unit each", 200, 100, false, 255, 255, false, 2, 190, 99, 250000},
        {"fed, Minerals for both", 200, 100, true, 255, 255, false, 40, 0, 80, 5000000},
        {"fed, the Fuel route takes its share first", 150, 100, true, 255, 255, false, 30, 0, 80, 2500000},
        {"fed, Minerals for Fuel only", 100, 100, true, 255, 255, false, 20, 0, 80, 0},
        {"power limit 0", 200, 100, false, 0, 255, false, 1, 195, 99, 0},
        {"no Fuel", 200, 0, false, 255, 255, false, 1, 195, 0, 250000},
        {"no Fuel and no power", 200, 0, false, 255, 0, false, 0, 200, 0, 250000},
        {"Glass full", 200, 100, true, 255, 255, true, 100000, 200, 100, 0},
    };
    for (const auto& c : cases) {
        ind->stock = Stash{};
        ind->foodTimer = 0;
        ind->carry = 0;
        ind->stock.amount[MINERALS] = c.minerals;
        ind->stock.amount[FUEL] = c.fuel;
        ind->stock.amount[FOOD] = c.fed ? 1 : 0;
        ind->stock.amount[GLASS] = c.glassFull ? ind->capacity.amount[GLASS] : 0;
        ind->powerLimit = c.limit;
        // The level belongs to the shared scene, not the building, so every row sets it again.
        scene.power.level = c.level;
        stepOf(s);
        EXPECT_EQ(ind->stock.amount[GLASS], c.glass) << c.what;
        EXPECT_EQ(ind->stock.amount[MINERALS], c.mineralsLeft) << c.what;
        EXPECT_EQ(ind->stock.amount[FUEL], c.fuelLeft) << c.what;
        EXPECT_EQ(ind->drawn, c.drawn) << c.what;
    }
}

}  // namespace
