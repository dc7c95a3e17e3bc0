// The industry record: the production step, the food rule, the resource
// choice, the nearest industry and the industry's save record.
#include <vector>

#include "CaptureSupport.h"
#include "IndustryFixture.h"
#include "KVRIO.h"
#include "structures/CementPlant.h"
#include "structures/GoodsFactory.h"

using namespace industrytest;
using worldfixture::buildFromCard;

namespace {

// Checks the rules of a single industry by setting its fields directly, calling one function and
// comparing the result with worked figures. Most tests start the shared world and then use a bare
// industry of their own, since the functions also read and write scene state such as the power
// level and demand. The record tests go through two helpers that save to and load from memory. The
// constants here are indexes into the stock and capacity arrays, whereas the RES_ names are bit
// masks: index 1 and RES_METAL mean the same resource.
constexpr int ORE = 0, METAL = 1, LOGS = 4, FOOD = 7, WASTE = 14;

// ---- [SECTION] production step ----

struct ProcessCase {
    const char* what;
    // watts is the price of one unit and maxDemand the most a step may request, so 45000000 /
    // 75000 pays for 600 units.
    uint32_t watts, maxDemand;
    // Both are fractions of 255: powerLimit scales what is requested, satisfaction what is
    // delivered of it.
    uint8_t powerLimit, satisfaction;
    uint32_t carry;
    // metalSpace may be negative, which stands for stock above capacity.
    int32_t ore, metalSpace;  // Ore in stock, free space for Metal
    int32_t maxUnits;
    // Can be negative too, when the stock is already over its capacity.
    int units;             // returned
    // drawn is the power requested, not the power received; carryAfter is received power that did
    // not add up to a whole unit.
    uint32_t drawn, carryAfter;
};

// Metal +1, Ore -2: the Steel Mill's recipe on a bare industry.
TEST_F(IndustryGame, ProductionStepTable) {
    startWorld();
    // Half power as an example: 45000000 is requested and 128 / 255 of it, 22588236 in the table,
    // arrives. That pays for 301 units at 75000 and leaves 13236 in carry. With 70000 already
    // carried the sum is 22658236, enough for 302 units with 8236 left. Where the input is the
    // limit, 21 Ore at 2 a unit gives 10 units, and only those 10 are requested: 750000.
    const ProcessCase cases[] = {
        {"fully fed and powered: 600 paid-for units", 75000, 45000000, 255, 255, 0, 1000000, 500000, 600, 600,
         45000000, 0},
        {"power limit 127: 600 x 127 / 255", 75000, 45000000, 127, 255, 0, 1000000, 500000, 600, 298,
         298 * 75000, 0},
        {"half the power: the rest waits in carry", 75000, 45000000, 255, 128, 0, 1000000, 500000, 600, 301,
         45000000, 22588236 - 301 * 75000},
        {"carry pays for one more unit", 75000, 45000000, 255, 128, 70000, 1000000, 500000, 600, 302, 45000000,
         22588236 + 70000 - 302 * 75000},
        {"power limit 0: nothing requested", 75000, 45000000, 0, 255, 0, 1000000, 500000, 600, 0, 0, 0},
        {"max demand below one unit", 75000, 70000, 255, 255, 5, 1000000, 500000, 600, 0, 0, 5},
        {"no power needed: limit 0 does not matter", 0, 0, 0, 0, 0, 1000000, 500000, 60, 60, 0, 0},
        {"the input limits", 75000, 45000000, 255, 255, 0, 21, 500000, 600, 10, 750000, 0},
        {"one unit's space missing blocks all", 75000, 45000000, 255, 255, 0, 1000000, 0, 600, 0, 0, 0},
        {"stock above capacity: negative", 75000, 45000000, 255, 255, 0, 1000000, -3, 600, -3, 0, 0},
    };
    for (const ProcessCase& c : cases) {
        // A new industry for each case, so no carry or stock leaks from one row to the next.
        KVRIndustry* ind = kvrIndustryNewL(LOC);
        ind->maxDemand = c.maxDemand;
        ind->powerLimit = c.powerLimit;
        ind->carry = c.carry;
        ind->stock.amount[ORE] = c.ore;
        ind->capacity.amount[ORE] = 2000000;
        ind->capacity.amount[METAL] = 500000;
        // Sets the stock so that exactly metalSpace is free; -3 gives 500003 in a store of 500000.
        ind->stock.amount[METAL] = 500000 - c.metalSpace;
        scene.power.level = c.satisfaction;
        // Requests add up in the scene, so both totals go back to zero before each case. Slot 9 is
        // the Metal category, 8 + METAL.
        scene.power.demand = 0;
        scene.power.kindDemand[9] = 0;
        const Stash before = ind->stock;
        // After maxUnits come as many pairs of resource and amount per unit as the first argument
        // says; a positive amount is made and a negative one used up.
        const int units = kvrIndustryProcess(2, ind, c.watts, c.maxUnits, RES_METAL, 1, RES_ORE, -2);
        EXPECT_EQ(units, c.units) << c.what;
        EXPECT_EQ(ind->drawn, c.drawn) << c.what;
        EXPECT_EQ(ind->carry, c.carryAfter) << c.what;
        // A negative result moves no goods, so it counts as zero in the stock checks.
        const int made = units > 0 ? units : 0;
        EXPECT_EQ(ind->stock.amount[METAL], before.amount[METAL] + made) << c.what;
        EXPECT_EQ(ind->stock.amount[ORE], before.amount[ORE] - 2 * made) << c.what;
        // The request goes into the tick's demand and the Metal category.
        EXPECT_EQ(scene.power.demand, (uint64_t)c.drawn) << c.what;
        EXPECT_EQ(scene.power.kindDemand[8 + METAL], (uint64_t)c.drawn) << c.what;
        dispose(&ind->disposable);
    }
}

TEST_F(IndustryGame, ProductionStepWithoutPairsAndWithAZeroDelta) {
    startWorld();
    KVRIndustry* ind = kvrIndustryNewL(LOC);
    ind->maxDemand = 1000;
    scene.power.level = 255;
    EXPECT_EQ(kvrIndustryProcess(0, ind, 0, 7), 7);  // no power, no pairs: the ceiling
    EXPECT_EQ(kvrIndustryProcess(0, ind, 10, 0), 0);
    // With no pairs there is no product to book the request under, and it lands in slot 7.
    scene.power.kindDemand[7] = 0;
    EXPECT_EQ(kvrIndustryProcess(0, ind, 100, 50), 10);  // maxDemand allows 10
    EXPECT_EQ(ind->drawn, 1000u);
    EXPECT_EQ(scene.power.kindDemand[7], 1000u);
    ind->stock.amount[ORE] = 100;
    ind->capacity.amount[METAL] = 100;
    // Metal has room and Ore is in stock, so the zero amount is the only reason to refuse. The
    // stocks checked afterwards show that the throw comes before any goods are moved.
    Thrown t = captureThrow([ind] { kvrIndustryProcess(2, ind, 0, 10, RES_METAL, 0, RES_ORE, -2); });
    EXPECT_EQ(t.code, (uint32_t)EXC_ARGUMENT);
    EXPECT_EQ(t.message, "Production cannot be zero");
    EXPECT_EQ(ind->stock.amount[ORE], 100);
    EXPECT_EQ(ind->stock.amount[METAL], 0);
}

TEST_F(IndustryGame, OneThousandthOfFoodFeedsSixSteps) {
    startWorld();
    KVRIndustry* ind = kvrIndustryNewL(LOC);
    ind->stock.amount[FOOD] = 1;
    std::vector<bool> answers;
    // The single thousandth in stock answers six calls; the seventh and eighth find neither stock
    // nor credit left.
    for (int i = 0; i < 8; i++) answers.push_back(kvrIndustryFood(ind));
    EXPECT_EQ(answers, (std::vector<bool>{true, true, true, true, true, true, false, false}));
    EXPECT_EQ(ind->stock.amount[FOOD], 0);
}

TEST_F(IndustryGame, ResourceChoiceRules) {
    startWorld();
    KVRIndustry* ind = kvrIndustryNewL(LOC);
    // Ore and Metal tie on stock at 500, while the free room differs: 100 for Ore, 400 for Metal
    // and 700 for Logs.
    ind->stock.amount[ORE] = 500;
    ind->stock.amount[METAL] = 500;
    ind->stock.amount[LOGS] = 200;
    ind->capacity.amount[ORE] = 600;
    ind->capacity.amount[METAL] = 900;
    ind->capacity.amount[LOGS] = 900;
    // Accepted and provided share no resource, so rules 2 and 3 cannot give the same answer by
    // chance.
    ind->accept = RES_LOGS | RES_METAL;
    ind->provide = RES_WASTE | RES_FOOD;
    struct Case {
        // mask narrows the candidates before the rule picks one; a want of 0 means that nothing
        // qualified.
        uint32_t mask, rule, want;
    } cases[] = {
        {0xFFFFFFFF, 0, RES_ORE},    // equal stocks: the lower bit
        {RES_METAL | RES_LOGS, 0, RES_METAL},
        {RES_GLASS, 0, 0},           // nothing in stock
        {0xFFFFFFFF, 1, RES_LOGS},   // most room: Logs 700
        {RES_ORE, 1, RES_ORE},
        {RES_GLASS, 1, 0},           // no room
        {0xFFFFFFFF, 2, RES_FOOD},   // lowest provided
        {RES_WASTE, 2, RES_WASTE},
        {RES_ORE, 2, 0},
        {0xFFFFFFFF, 3, RES_METAL},  // lowest accepted
        {RES_ORE, 3, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(kvrIndustryPickResource(ind, c.mask, c.rule), c.want) << c.mask << "/" << c.rule;
}

TEST_F(IndustryGame, NearestConnectableIndustry) {
    startWorld();
    scene.ss.trainStationRange = 4;
    KVRStructure* a = buildFromCard(&cementPlantCard, 16, 10);  // beside the mill at 10..13
    KVRStructure* b = buildFromCard(&goodsFactoryCard, 10, 18);
    // The station's rectangle decides which industries are in range, and the second rectangle
    // decides which of those is nearest.
    const KVRRect station{14, 15, 2, 1};
    uint32_t d = 0;
    // Both in range of the station; the one-tile target decides.
    EXPECT_EQ(kvrIndustryNearest(station, KVRRect{17, 11, 1, 1}, &d), a->industry);
    EXPECT_EQ(d, 0u);
    EXPECT_EQ(kvrIndustryNearest(station, KVRRect{11, 20, 1, 1}, &d), b->industry);
    // Equally far from the target (the gap between the two): the first found,
    // rows top to bottom, columns left to right.
    EXPECT_EQ(kvrIndustryNearest(station, KVRRect{15, 12, 0, 1}, &d), world.steelMill->industry);
    EXPECT_EQ(d, 1u);
    // Out of range: nothing, and the distance says so.
    EXPECT_EQ(kvrIndustryNearest(KVRRect{28, 28, 2, 1}, KVRRect{28, 28, 1, 1}, &d), nullptr);
    EXPECT_EQ(d, 0xFFFFFFFFu);
    // The export dock is connectable too; without an out pointer.
    const KVRStructure* dock = scene.exportDock;
    // The tile just left of the dock serves as both station and target.
    const KVRRect corner{dock->rect.x - 1, dock->rect.y, 1, 1};
    EXPECT_EQ(kvrIndustryNearest(corner, corner, nullptr), dock->industry);
    // Range 0: nothing is in range.
    scene.ss.trainStationRange = 0;
    EXPECT_EQ(kvrIndustryNearest(station, station, &d), nullptr);
}

// ---- [SECTION] the industry's record ----

std::vector<uint8_t> saveIndustry(const KVRIndustry* ind) {
    MemoryBuffer buffer = {0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    kvrIndustrySave(ind, &out);
    std::vector<uint8_t> bytes((uint8_t*)buffer.data, (uint8_t*)buffer.data + out.written);
    // The bytes have been copied out by now; the buffer belongs to the caller of the save and must
    // be freed here.
    ofree(LOC, buffer.data);
    return bytes;
}

// Hands back the exception as a value, so a test can check its code and message and still look at
// what the load left in ind.
Thrown loadIndustry(KVRIndustry* ind, const std::vector<uint8_t>& bytes) {
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    return captureThrow([&] { kvrIndustryLoad(ind, &in); });
}

TEST_F(IndustryGame, IndustryRecordRoundTripsAndRefusesWhatItCannotRead) {
    startWorld();
    KVRIndustry* ind = kvrIndustryNewL(LOC);
    ind->stock.amount[ORE] = 1234;
    ind->stock.amount[WASTE] = -7;  // not above zero: not stored
    ind->carry = 99;
    ind->foodTimer = 3;
    ind->powerLimit = 17;
    lhMapPut(&ind->savedCounters, "b", ASlot{.i = 5});
    lhMapPut(&ind->savedCounters, "a", ASlot{.i = 0xFFFFFFFF});
    const std::vector<uint8_t> bytes = saveIndustry(ind);
    // Seven 4-byte words (version, resource mask, the one stored amount, carry, food timer, power
    // limit, counter count), then two counters of name length, one letter and value: 28 + 18 = 46
    // bytes. The negative Waste adds nothing.
    EXPECT_EQ(bytes.size(), 4u + 4 + 4 + 4 + 4 + 4 + 4 + (4 + 1 + 4) * 2);

    KVRIndustry* back = kvrIndustryNewL(LOC);
    EXPECT_FALSE(loadIndustry(back, bytes).thrown);
    EXPECT_EQ(back->stock.amount[ORE], 1234);
    EXPECT_EQ(back->stock.amount[WASTE], 0);
    EXPECT_EQ(back->carry, 99u);
    EXPECT_EQ(back->foodTimer, 3u);
    EXPECT_EQ(back->powerLimit, 17);
    // Comparing saved bytes also covers the two counters, which are not checked one by one.
    EXPECT_EQ(saveIndustry(back), saveIndustry([&] {
                  ind->stock.amount[WASTE] = 0;
                  return ind;
              }()));

    // Version 0: no food credit, the full power limit.
    std::vector<uint8_t> v0 = {0, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
    // The bytes above are five little-endian words: version 0, resource mask 1 (Ore), amount 5,
    // carry 8 and no counters.
    KVRIndustry* old = kvrIndustryNewL(LOC);
    EXPECT_FALSE(loadIndustry(old, v0).thrown);
    EXPECT_EQ(old->stock.amount[ORE], 5);
    EXPECT_EQ(old->carry, 8u);
    EXPECT_EQ(old->foodTimer, 0u);
    EXPECT_EQ(old->powerLimit, 255);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t code;
        // Null where only the exception code is checked.
        const char* message;
    } cases[] = {
        {"version 2", {2, 0, 0, 0}, EXC_FORMAT, "Unsupported industry version 2"},
        {"power limit 256", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
         EXC_FORMAT, "Bad power limit 256"},
        {"more counters than bytes",
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F, 1, 0, 0, 0, 'k'},
         EXC_FORMAT, nullptr},
        {"cut inside a counter's value", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 'k', 'k', 'k', 'k', 7, 0},
         EXC_END_OF_STREAM, "Unexpected end of stream"},
    };
    for (const Case& c : cases) {
        KVRIndustry* x = kvrIndustryNewL(LOC);
        Thrown t = loadIndustry(x, c.bytes);
        EXPECT_EQ(t.code, c.code) << c.what << ": " << t.message;
        if (c.message) {
            EXPECT_EQ(t.message, c.message) << c.what;
        }
        // No counter may remain after a refusal, not even the one whose value was cut after two of
        // its four bytes.
        EXPECT_EQ(x->savedCounters.count, 0u) << c.what;
    }
}

// ---- [SECTION] the power-limit command ----

TEST_F(IndustryGame, PowerLimitCommandSetsTheLimitOrReportsTheVanishedIndustry) {
    startWorld();
    KVRIndustry* ind = world.steelMill->industry;
    // The command takes the industry's own identifier, not that of the structure it belongs to.
    NetPowerLimit cmd{ind->id, 127};
    // The command has taken effect when this returns, as the next check reads the new limit
    // straight away.
    kvrNetAction(&ZEF_TYPE_NetPowerLimit, cmd);
    EXPECT_EQ(ind->powerLimit, 127);
    EXPECT_TRUE(kvrNetLocalIssuer);

    // Emptied first so that an older message cannot satisfy the check below.
    scene.errors.message[0] = 0;
    testing::internal::CaptureStderr();
    kvrNetAction(&ZEF_TYPE_NetPowerLimit, NetPowerLimit{0xABCDu, 3});
    const std::string err = testing::internal::GetCapturedStderr();
    // 43981 is 0xABCD in decimal. The log gets the technical line, the player the plain sentence.
    EXPECT_NE(err.find("Nonexistent object ID 43981\n"), std::string::npos) << err;
    EXPECT_STREQ(scene.errors.message, "The industry no longer exists.");
    EXPECT_EQ(ind->powerLimit, 127);
}

}  // namespace
