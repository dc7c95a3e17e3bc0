// The Farm: where it claims its fields, how they grow and are harvested by
// the fertility of their land, the passes with and without Fuel, the fields
// given up after the Fuel runs out, the Waste visits, the clean-up at
// disposal and the window's field count.
#include <string>

#include "IndustryFixture.h"
#include "gui/Label.h"
#include "structures/Farm.h"

using namespace industrytest;
using worldfixture::buildFromCard;

namespace {

constexpr int PRODUCE = 6, FUEL = 9, WASTE = 14;
constexpr int32_t FARM_X = 15, FARM_Y = 16;  // its rings clear of the mill's station

class Farms : public IndustryGame {
protected:
    KVRFarm* farm = nullptr;
    void SetUp() override {
        IndustryGame::SetUp();
        startWorld();
    }
    // Every land corner (the docks' shaped land too) at the height, then the farm.
    void landAt(uint8_t height) {
        KVRMap* m = &scene.map;
        for (uint32_t y = 0; y <= m->height; y++)
            for (uint32_t x = 0; x <= m->width; x++)
                if (m->heights[y][x] >= MAP_GEN_SEA_LEVEL) m->heights[y][x] = height;
        farm = reinterpret_cast<KVRFarm*>(buildFromCard(&farmCard, FARM_X, FARM_Y));
    }
    KVRIndustry* ind() { return farm->base.industry; }
    KVRFarmField field(size_t slot) { return *pListAt<KVRFarmField>(&farm->fields, slot); }
    KVRTileWord word(const KVRFarmField& f) { return scene.map.tiles[f.row][f.col]; }
    void passes(int n) {
        for (int i = 0; i < n; i++) fPass(farm);
    }
};

constexpr uint8_t BAND1 = 15, BAND0 = 5;  // fertility 128 and 0 with sea level 10

TEST_F(Farms, TheFirstFieldsLieRightOfTheFootprintGoingUp) {
    landAt(BAND1);
    fFieldVisit(farm, 0, 112, 5);
    fFieldVisit(farm, 1, 112, 5);
    ASSERT_EQ(farm->fields.count, 2u);
    EXPECT_EQ(field(0).col, FARM_X + 3);
    EXPECT_EQ(field(0).row, FARM_Y + 2);
    EXPECT_EQ(field(1).col, FARM_X + 3);
    EXPECT_EQ(field(1).row, FARM_Y + 1);
    EXPECT_EQ(word(field(0)), 0xC0810000u);
    // A visit beyond the list claims the next tile; one at maxFields claims nothing.
    fFieldVisit(farm, 7, 112, 5);
    EXPECT_EQ(farm->fields.count, 3u);
    fFieldVisit(farm, 112, 112, 5);
    EXPECT_EQ(farm->fields.count, 3u);
}

TEST_F(Farms, RingsAreWalkedUpTheRightThenLeftAlongTheTopThenDownTheLeftThenAlongTheBottom) {
    landAt(BAND1);
    for (uint32_t i = 0; i < 16 + 24; i++) fFieldVisit(farm, i, 1080, 2);
    const struct {
        size_t slot;
        int32_t dx, dy;
        uint32_t variant;
    } rows[] = {{0, 3, 2, 0},   {3, 3, -1, 0},  {4, 2, -1, 0},  {7, -1, -1, 0}, {8, -1, 0, 0},  {11, -1, 3, 0},
                {12, 0, 3, 0},  {15, 3, 3, 0},  {16, 4, 3, 1},  {21, 4, -2, 1}, {22, 3, -2, 1}, {39, 4, 4, 1}};
    for (const auto& r : rows) {
        EXPECT_EQ(field(r.slot).col, FARM_X + r.dx) << r.slot;
        EXPECT_EQ(field(r.slot).row, FARM_Y + r.dy) << r.slot;
        EXPECT_EQ((word(field(r.slot)) >> 8) & 0xFF, r.variant) << r.slot;
    }
}

TEST_F(Farms, OnFertileLandAFieldIsHarvestedOnItsThirdVisit) {
    landAt(BAND1);
    fFieldVisit(farm, 0, 112, 5);
    const uint32_t growth[] = {128, 255};
    for (uint32_t g : growth) {
        fFieldVisit(farm, 0, 112, 5);
        EXPECT_EQ(word(field(0)) & 0xFF, g);
        EXPECT_EQ(ind()->stock.amount[PRODUCE], 0);
    }
    fFieldVisit(farm, 0, 112, 5);
    EXPECT_EQ(ind()->stock.amount[PRODUCE], 100);
    EXPECT_EQ(word(field(0)), 0xC0810100u);  // growth 0, the next crop
    // A full store loses the harvest; the field goes on.
    ind()->stock.amount[PRODUCE] = ind()->capacity.amount[PRODUCE] - 30;
    for (int i = 0; i < 3; i++) fFieldVisit(farm, 0, 112, 5);
    EXPECT_EQ(ind()->stock.amount[PRODUCE], ind()->capacity.amount[PRODUCE]);
    EXPECT_EQ(word(field(0)), 0xC0810200u);
}

TEST_F(Farms, BarrenLandIsNeverClaimed) {
    landAt(BAND0);
    passes(600);
    EXPECT_EQ(farm->fields.count, 0u);
}

TEST_F(Farms, UnfuelledTheSlotsFillOneEveryFivePassesFuelledOneEveryPass) {
    landAt(BAND1);
    passes(555);
    EXPECT_EQ(farm->fields.count, 111u);
    passes(1);
    EXPECT_EQ(farm->fields.count, 112u);
    passes(4);
    EXPECT_EQ(farm->fieldPhase, 0u);  // the period is 560 passes
    EXPECT_EQ(farm->fields.count, 112u);
    EXPECT_EQ(kvrFarmMaxFields(farm), 112u);
    // With Fuel the next slots fill one a pass; a thousandth lasts three passes.
    ind()->stock.amount[FUEL] = 4;
    EXPECT_EQ(kvrFarmMaxFields(farm), 1080u);
    farm->fieldCursor = 112;
    farm->fieldPhase = 112;
    passes(12);
    EXPECT_EQ(farm->fields.count, 124u);
    EXPECT_EQ(ind()->stock.amount[FUEL], 0);
    EXPECT_EQ(ind()->carry, 0u);
}

TEST_F(Farms, AfterTheFuelRunsOutAFieldIsGivenUpEveryEightPasses) {
    landAt(BAND1);
    ind()->stock.amount[FUEL] = 50;  // 150 fuelled passes
    passes(150);
    ASSERT_EQ(farm->fields.count, 150u);
    const KVRFarmField last = field(149);
    EXPECT_EQ(ind()->stock.amount[FUEL], 0);
    // The phase goes on from 150: the first multiple of 8 is 152.
    passes(2);
    EXPECT_EQ(farm->fields.count, 150u);
    passes(1);
    EXPECT_EQ(farm->fields.count, 149u);
    EXPECT_EQ(word(last), 0u);
    passes(8);
    EXPECT_EQ(farm->fields.count, 148u);
    passes(8 * 36);
    EXPECT_EQ(farm->fields.count, 112u);
    passes(80);
    EXPECT_EQ(farm->fields.count, 112u);
}

TEST_F(Farms, WasteAddsOneVisitAPassUnfuelledAndTwoFuelled) {
    landAt(BAND1);
    ind()->stock.amount[WASTE] = 100;
    farm->fieldPhase = 1;  // no regular visit this pass
    farm->fieldCursor = 1;
    passes(1);
    EXPECT_EQ(ind()->stock.amount[WASTE], 99);
    EXPECT_EQ(farm->wasteCursor, 1u);
    EXPECT_EQ(farm->fields.count, 1u);
    ind()->stock.amount[FUEL] = 1;
    passes(1);
    EXPECT_EQ(ind()->stock.amount[WASTE], 97);
    EXPECT_EQ(farm->wasteCursor, 3u);
    // The visits grow what stands: slot 1, claimed by this pass's regular
    // visit, grew by the first Waste visit; the second claimed slot 2.
    EXPECT_EQ(farm->fields.count, 3u);
    EXPECT_EQ(word(field(0)) & 0xFF, 0u);
    EXPECT_EQ(word(field(1)) & 0xFF, 128u);
    ind()->stock.amount[WASTE] = 1;
    passes(1);
    EXPECT_EQ(ind()->stock.amount[WASTE], 0);
}

TEST_F(Farms, AFieldTakenOverIsDroppedAtItsNextVisit) {
    landAt(BAND1);
    for (uint32_t i = 0; i < 3; i++) fFieldVisit(farm, i, 112, 5);
    const KVRFarmField second = field(1), third = field(2);
    kvrMapSetTile(&scene.map, second.col, second.row, 0x00200001, true);  // track laid over it
    fFieldVisit(farm, 1, 112, 5);
    ASSERT_EQ(farm->fields.count, 2u);
    EXPECT_EQ(field(1).col, third.col);
    EXPECT_EQ(field(1).row, third.row);
    EXPECT_EQ(scene.map.tiles[second.row][second.col], 0x00200001u);
}

TEST_F(Farms, DisposingTheFarmClearsItsFieldTiles) {
    landAt(BAND1);
    passes(100);
    ASSERT_EQ(farm->fields.count, 20u);
    std::vector<KVRFarmField> fields;
    for (size_t i = 0; i < farm->fields.count; i++) fields.push_back(field(i));
    // One of them was built over: it stays.
    kvrMapSetTile(&scene.map, fields[3].col, fields[3].row, 0x00200002, true);
    dispose(&ind()->disposable);
    for (size_t i = 0; i < fields.size(); i++)
        EXPECT_EQ(scene.map.tiles[fields[i].row][fields[i].col], i == 3 ? 0x00200002u : 0u) << i;
    EXPECT_EQ(scene.map.structureGrid[FARM_Y][FARM_X], nullptr);
}

TEST_F(Farms, TheStepRunsFourPassesEveryFourthTick) {
    landAt(BAND1);
    for (uint64_t t = 0; t < 8; t++) {
        scene.cycle.ticks = t;
        stepOf(&farm->base);
    }
    EXPECT_EQ(farm->fieldPhase, 8u);
    EXPECT_EQ(farm->fields.count, 2u);
}

TEST_F(Farms, TheWindowCountsTheFieldsAgainstTheMaximum) {
    landAt(BAND1);
    passes(285);
    ASSERT_EQ(farm->fields.count, 57u);
    farm->base.select(&farm->base, 0, 0);
    Component* w = ind()->window;
    ASSERT_NE(w, nullptr);
    IntLabel* count = reinterpret_cast<IntLabel*>(childNamed(w, "FieldCount"));
    IntLabel* max = reinterpret_cast<IntLabel*>(childNamed(w, "FieldMax"));
    ASSERT_TRUE(count && max);
    const std::string row = std::string("Field Tiles: ") + propReadPtr<const char>(&count->label.text, count) +
                            propReadPtr<const char>(&max->label.text, max);
    EXPECT_EQ(row, "Field Tiles: 57/112");
    ind()->stock.amount[FUEL] = 1;
    EXPECT_STREQ(propReadPtr<const char>(&max->label.text, max), "1080");
}

}  // namespace
