// The Nuclear Power Plant: its ramp to full output and its conversion, the
// integrity it loses and recovers, the warnings, the idle new plant, the
// blast on a small map (structures, trains, debris, a second plant going off
// in the same tick) and the integrity the window shows.
#include <string>

#include "CaptureSupport.h"
#include "Paths.h"
#include "TestTrain.h"
#include "ThermalFixture.h"
#include "gui/Label.h"
#include "gui/Window.h"
#include "math/Math.h"
#include "structures/Nuclear.h"
#include "structures/SteelMill.h"
#include "structures/TownHall.h"
#include "structures/TrainCore.h"

using namespace thermaltest;

namespace {

constexpr uint32_t ORE = 0, METAL = 1, MINERALS = 2, FOOD = 7;

void stepOf(KVRStructure* s) {
    for (uint32_t i = 0; i < scene.tickList.entries.count; i++) {
        const InstanceEntry* e = pListAt<InstanceEntry>(&scene.tickList.entries, i);
        if (e->object == &s->disposable) return e->action(e->object);
    }
    ADD_FAILURE() << "no tick entry";
}

// Inputs full, Food in store, no Metal.
void feed(KVRIndustry* ind) {
    ind->stock.amount[ORE] = ind->capacity.amount[ORE];
    ind->stock.amount[MINERALS] = ind->capacity.amount[MINERALS];
    ind->stock.amount[FOOD] = 1000;
    ind->stock.amount[METAL] = 0;
}

class Nuclear : public ThermalGame {
protected:
    KVRNuclearPlant* plant = nullptr;
    KVRIndustry* ind = nullptr;
    // A plant at (x, y) aiming at full output, fed.
    KVRNuclearPlant* place(int32_t x = 20, int32_t y = 20, uint8_t limit = 255) {
        KVRNuclearPlant* p = reinterpret_cast<KVRNuclearPlant*>(nuclearPlantBuild(x, y));
        p->base.industry->powerLimit = limit;
        feed(p->base.industry);
        return p;
    }
    void startWithPlant() {
        startPlain();
        plant = place();
        ind = plant->base.industry;
    }
    // The plant's own step at a satisfaction level, its inputs topped up.
    void step(uint8_t level, bool refill = true) {
        if (refill) feed(ind);
        scene.power.level = level;
        stepOf(&plant->base);
    }
};

TEST_F(Nuclear, RampsToFullOutputInFortyMinutesThenMakesSixtyMetalATick) {
    startWithPlant();
    for (int t = 0; t < 144000; t++) step(255);
    // Each tick's truncation keeps 2222 of the 2222.22 W ramp: shown as 320MW.
    EXPECT_EQ(plant->output, 144000u * 2222u);
    char text[16];
    EXPECT_STREQ(kvrPowerText(text, sizeof text, "", plant->output, ""), "320MW");
    for (int t = 0; t < 15; t++) step(255);
    EXPECT_EQ(plant->output, (uint32_t)NP_FULL_OUTPUT);
    for (int t = 0; t < 3; t++) {
        feed(ind);
        const uint32_t carry = ind->carry;
        step(255, false);
        EXPECT_EQ(ind->stock.amount[ORE], ind->capacity.amount[ORE] - 180);
        EXPECT_EQ(ind->stock.amount[MINERALS], ind->capacity.amount[MINERALS] - 180);
        EXPECT_EQ(ind->stock.amount[METAL], 60);
        EXPECT_EQ(ind->carry, carry) << "full output is exactly 60 units";
    }
    EXPECT_EQ(plant->integrity, (uint32_t)NP_FULL_INTEGRITY);
    EXPECT_EQ(eventCount(std::string("Integrity is dropping at ") + plant->base.disposable.name + "!"), 0u);
}

// One producing tick at full output and steady inputs, by the level of the
// last balance: the integrity it leaves, and whether it warns.
TEST_F(Nuclear, IntegrityByThePowerLevel) {
    struct Case {
        uint8_t level;
        uint32_t before, after;
        bool warns;
    } cases[] = {
        {255, 1000, 1055, false},
        // A negative damage only restores: the plant never fails or warns
        // on a well-supplied tick, however low its integrity.
        {255, 10, 65, false},
        {255, 1, 56, false},
        {255, NP_FULL_INTEGRITY - 20, NP_FULL_INTEGRITY, false},
        {230, 100, 130, false},
        {200, 5000, 5000, true},
        {150, 5000, 4950, true},
        {0, 201, 1, true},
    };
    for (const Case& c : cases) {
        startWithPlant();
        plant->output = NP_FULL_OUTPUT;
        plant->integrity = c.before;
        ind->carry = 0;
        step(c.level);
        ASSERT_TRUE(disposableIsLive(&plant->base.disposable)) << (int)c.level << " " << c.before;
        EXPECT_EQ(plant->integrity, c.after) << (int)c.level << " " << c.before;
        EXPECT_EQ(plant->warningTimer, c.warns ? (uint16_t)NP_WARNING_PERIOD : 0) << (int)c.level;
        EXPECT_EQ(eventCount(std::string("Integrity is dropping at ") + plant->base.disposable.name + "!"),
                  c.warns ? 1u : 0u)
            << (int)c.level;
        EXPECT_EQ(scene.power.kindDemand[4], (uint64_t)NP_GRID_DRAW);
        EXPECT_EQ(scene.power.kindSupply[5], (uint64_t)NP_FULL_OUTPUT);
        dispose(&scene.disposable);
    }
}

TEST_F(Nuclear, AtLevel200IntegrityHoldsAndTheWarningComesEvery900Ticks) {
    startWithPlant();
    plant->output = NP_FULL_OUTPUT;
    const std::string warning = std::string("Integrity is dropping at ") + plant->base.disposable.name + "!";
    for (int t = 0; t < 1800; t++) step(200);
    EXPECT_EQ(plant->integrity, (uint32_t)NP_FULL_INTEGRITY);
    EXPECT_EQ(eventCount(warning), 2u);
    step(200);
    EXPECT_EQ(eventCount(warning), 3u) << "tick 1800 warns again";
    // Idle ticks count the timer down too.
    ind->powerLimit = 0;
    plant->output = 1000;
    step(200);
    EXPECT_EQ(plant->output, 0u);
    EXPECT_EQ(plant->warningTimer, NP_WARNING_PERIOD - 1);
}

TEST_F(Nuclear, FullMetalRampsDownAndEachMissingUnitCosts100) {
    startWithPlant();
    plant->output = NP_FULL_OUTPUT;
    ind->carry = 0;
    feed(ind);
    ind->stock.amount[METAL] = ind->capacity.amount[METAL];
    scene.power.level = 255;
    stepOf(&plant->base);
    // 319997777 W make 59 units of energy and none of Metal: 59 x 100 - 55.
    EXPECT_EQ(plant->output, 319997777u);
    EXPECT_EQ(plant->integrity, (uint32_t)NP_FULL_INTEGRITY - 5845);
    EXPECT_EQ(ind->stock.amount[ORE], ind->capacity.amount[ORE]);
    EXPECT_EQ(ind->stock.amount[METAL], ind->capacity.amount[METAL]);
    EXPECT_EQ(eventCount(std::string("Integrity is dropping at ") + plant->base.disposable.name + "!"), 1u);
    stepOf(&plant->base);
    EXPECT_EQ(plant->output, 319995554u);
    // Without Food or target it ramps down as well, and stops below one step.
    struct Case {
        uint32_t output, next;
    } cases[] = {{2222, 0}, {2223, 0}, {1, 0}, {4445, 2222}, {1000000, 997777}};
    for (const Case& c : cases) {
        feed(ind);
        ind->stock.amount[FOOD] = 0;
        ind->foodTimer = 0;
        plant->output = c.output;
        stepOf(&plant->base);
        EXPECT_EQ(plant->output, c.next) << c.output;
    }
}

TEST_F(Nuclear, ANewPlantStaysIdleAtTargetZero) {
    startPlain();
    KVRNuclearPlant* p = reinterpret_cast<KVRNuclearPlant*>(nuclearPlantBuild(20, 20));
    KVRIndustry* i = p->base.industry;
    EXPECT_EQ(i->powerLimit, 0);
    feed(i);
    for (int t = 0; t < 600; t++) tick();
    EXPECT_EQ(p->output, 0u);
    EXPECT_EQ(p->integrity, (uint32_t)NP_FULL_INTEGRITY);
    EXPECT_EQ(i->stock.amount[FOOD], 1000) << "an idle plant eats nothing";
    EXPECT_EQ(i->stock.amount[ORE], i->capacity.amount[ORE]);
    EXPECT_EQ(scene.power.lastDemand, 0u);
    EXPECT_EQ(scene.power.lastSupply, 0u);
    // Set-up.
    EXPECT_EQ(i->accept, (uint32_t)(RES_ORE | RES_MINERALS | RES_FOOD));
    EXPECT_EQ(i->provide, (uint32_t)RES_METAL);
    EXPECT_EQ(i->capacity.amount[METAL], 100000);
    EXPECT_EQ(i->capacity.amount[FOOD], 16000);
    EXPECT_EQ(i->card, nullptr) << "the card is attached without being stored";
    EXPECT_EQ(p->base.z, MAP_GEN_SEA_LEVEL);
    EXPECT_EQ(p->base.demolish, nullptr);
    EXPECT_EQ(scene.map.tiles[22][22], 0x45D00100u);
    EXPECT_EQ(scene.map.tiles[21][22], 0x45D00000u);
    // Raised, it ramps up through the whole scene's tick.
    i->powerLimit = 255;
    known.supply = 20000000;
    for (int t = 0; t < 10; t++) tick();
    EXPECT_EQ(p->output, 10u * 2222u);
    EXPECT_EQ(scene.power.lastDemand, (uint64_t)NP_GRID_DRAW);
    EXPECT_EQ(scene.power.lastSupply, 20000000u + 10u * 2222u);
}

// ---- [SECTION] the blast ----

KVRPathNode eastNode(int32_t col, int32_t row) { return KVRPathNode{(int16_t)col, (int16_t)row, LAND, 0, 2, 0}; }

// A train on track along row `row` from column a to b, reserving all of it,
// its body the last two tiles.
Train* trainOnRow(int32_t row, int32_t a, int32_t b) {
    std::vector<KVRPathNode> nodes;
    for (int32_t c = a; c <= b; c++) {
        kvrMapSetTile(&scene.map, c, row, 0x00200000u | RAIL_X, true);
        nodes.push_back(eastNode(c, row));
    }
    Train* t = testtrain::testTrainNewL(&scene.map.paths, nodes, (uint64_t)(b - a - 1) * PATH_TILE_LENGTH,
                                        2 * PATH_TILE_LENGTH);
    kvrPathReserve(t->path, 0, (uint32_t)nodes.size() - 1);
    return t;
}

uint32_t debrisAt(int32_t col, int32_t row) {
    return NP_DEBRIS + (((uint32_t)iNoiseI(col + row * (int32_t)scene.map.width) >> 16) & 3u);
}

TEST_F(Nuclear, TheBlastDestroysWhatItReachesAndSetsOffASecondPlant) {
    startPlain(64);
    const uint64_t installed = scene.power.installedMax;
    scene.ss.deathStigma = 90;
    KVRStructure* core = &kvrTrainCoreNewL(LOC, 14, 24, 0, scene.coreIndustry)->depot.base;
    scene.townHall = townHallSpawnFixed(28, 34, 7);
    KVRNuclearPlant* a = place(24, 24);
    KVRNuclearPlant* b = place(32, 24, 0);
    KVRStructure* near = worldfixture::buildFromCard(&steelMillCard, 24, 32);
    KVRStructure* onlyB = worldfixture::buildFromCard(&steelMillCard, 46, 24);  // beyond a's radius, inside b's
    KVRStructure* far = worldfixture::buildFromCard(&steelMillCard, 2, 50);
    Train* inSquare = trainOnRow(20, 10, 18);
    Train* outside = trainOnRow(50, 20, 30);
    const std::string aName = a->base.disposable.name, bName = b->base.disposable.name;
    const std::string nearName = near->disposable.name, onlyBName = onlyB->disposable.name;
    const size_t industries = scene.industryIDs.objects.count;
    a->output = 100000000;
    a->integrity = 1;
    (void)inSquare;
    tick(0);
    // Both plants went in this tick, with their industries and installed output.
    for (KVRRect r : {KVRRect{24, 24, 4, 4}, KVRRect{32, 24, 4, 4}, KVRRect{24, 32, 4, 4}})
        for (int32_t y = r.y; y < r.y + r.h; y++)
            for (int32_t x = r.x; x < r.x + r.w; x++) {
                EXPECT_EQ(scene.map.structureGrid[y][x], nullptr) << x << "," << y;
                EXPECT_EQ(scene.map.tiles[y][x], debrisAt(x, y)) << x << "," << y;
            }
    EXPECT_EQ(scene.map.structureGrid[24][46], nullptr) << "the second plant's blast reached it";
    EXPECT_EQ(scene.map.structureGrid[50][2], far);
    EXPECT_EQ(scene.map.structureGrid[24][14], core);
    EXPECT_EQ(scene.map.structureGrid[34][28], scene.townHall);
    EXPECT_EQ(scene.industryIDs.objects.count, industries - 4);
    EXPECT_EQ(scene.power.installedMax, installed);
    // Debris inside the radius only; the core's and the hall's tiles keep their words.
    EXPECT_EQ(scene.map.tiles[40][26], debrisAt(26, 40));
    EXPECT_EQ(scene.map.tiles[8][8], 0u);
    EXPECT_NE(scene.map.tiles[25][15] & (1u << 22), 0u);
    // The trains: the one on track in the square is gone, the other stays.
    EXPECT_EQ(kvrPathsTrainAt(&scene.map.paths, 16, 20), nullptr);
    EXPECT_EQ(kvrPathsTrainAt(&scene.map.paths, 28, 50), outside);
    // The events, the stigma and the end of the game it brings.
    EXPECT_EQ(eventCount(aName + " has suffered a catastrophic failure"), 1u);
    EXPECT_EQ(eventCount(bName + " has suffered a catastrophic failure"), 0u);
    EXPECT_EQ(eventCount(bName + " was destroyed in the blast"), 1u);
    EXPECT_EQ(eventCount(nearName + " was destroyed in the blast"), 1u);
    EXPECT_EQ(eventCount(onlyBName + " was destroyed in the blast"), 1u);
    EXPECT_EQ(eventCount("A train was destroyed in the blast"), 1u);
    EXPECT_EQ(eventCount("Train Core was destroyed in the blast"), 0u);
    EXPECT_EQ(scene.ss.stigma, (uint32_t)NP_STIGMA);
    EXPECT_EQ(scene.ss.gainedStigma, (uint32_t)NP_STIGMA);
    EXPECT_EQ(scene.ss.gameOver, 3);
    // The scene goes on.
    tick();
    dispose(&outside->disposable);
}

TEST_F(Nuclear, ABlastAtTheMapCornerStaysOnTheMap) {
    startPlain(16);
    KVRNuclearPlant* p = place(0, 0);
    p->base.destroy(&p->base);
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 16; x++) {
            const bool in = (2 * y - 4) * (2 * y - 4) + (2 * x - 4) * (2 * x - 4) <= 1089;
            EXPECT_EQ(scene.map.tiles[y][x], in ? debrisAt(x, y) : 0u) << x << "," << y;
        }
    EXPECT_EQ(scene.ss.stigma, 0u) << "a plain detonation adds no stigma";
    tick();
}

// ---- [SECTION] the window ----

TEST(NuclearWindow, IntegrityPercentages) {
    struct Case {
        uint32_t integrity, percent;
    } cases[] = {{0, 0}, {1, 0}, {0x1FFFFFF, 50}, {0x2000000, 50}, {0x3FFFFFF, 100}, {NP_FULL_INTEGRITY, 100}};
    for (const Case& c : cases) EXPECT_EQ(npIntegrityPercent(c.integrity), c.percent) << c.integrity;
    char text[32];
    EXPECT_STREQ(npIntegrityText(text, sizeof text, NP_FULL_INTEGRITY), "Integrity: 100%");
}

bool named(Component* c, const void* name) { return strcmp(c->disposable.name, (const char*)name) == 0; }

TEST_F(Nuclear, TheWindowShowsFullIntegrityAndTheOutput) {
    startWithPlant();
    plant->base.select(&plant->base, 0, 0);
    ASSERT_NE(ind->window, nullptr);
    Component* bar = ind->window->find(ind->window, named, "Integrity");
    ASSERT_NE(bar, nullptr);
    const char* text = reinterpret_cast<const char*>(propRead(&reinterpret_cast<Label*>(bar)->text, bar));
    EXPECT_STREQ(text, "Integrity: 100%");
    plant->output = 123456789;
    Component* out = ind->window->find(ind->window, named, "CurrentOutput");
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(propRead(&reinterpret_cast<Label*>(out)->text, out)), "123MW");
    // A second select raises the same window.
    Component* first = ind->window;
    plant->base.select(&plant->base, 0, 0);
    EXPECT_EQ(ind->window, first);
    frame();
}

}  // namespace
