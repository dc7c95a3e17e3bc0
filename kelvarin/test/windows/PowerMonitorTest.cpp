// The power monitor: its verdict and difference, the chart categories, the
// fan steps of a slice, the slice a pointed angle falls in, the performance
// bar, and the window as the player opens it and sees it.
#include <math.h>

#include "Power.h"
#include "WindowsFixture.h"
#include "tool/PowerTools.h"

using namespace windowstest;

namespace {

// A consumer and producer in the tick list that adds the same figures every
// tick, as the plants and industries do, so that the shown values hold.
struct Feed {
    Disposable d;
    uint64_t demand, supply, capacity;
    uint64_t kindDemand[KVR_POWER_DEMAND_KINDS];
    uint64_t kindSupply[KVR_POWER_PLANT_KINDS];
};
void feedTick(void* o) {
    const Feed* f = static_cast<const Feed*>(o);
    KVRPower* p = &scene.power;
    p->demand += f->demand;
    p->supply += f->supply;
    p->capacity += f->capacity;
    for (uint32_t i = 0; i < KVR_POWER_DEMAND_KINDS; i++) p->kindDemand[i] += f->kindDemand[i];
    for (uint32_t i = 0; i < KVR_POWER_PLANT_KINDS; i++) {
        p->kindSupply[i] += f->kindSupply[i];
        p->kindCapacity[i] += f->kindSupply[i];
    }
}

class PowerMonitor : public WindowsGame {
protected:
    Feed feed{};
    void TearDown() override {
        if (feed.d.listeners.entries && disposableIsLive(&feed.d)) dispose(&feed.d);
        WindowsGame::TearDown();
    }
    // The shown figures of a last complete tick.
    void shown(uint64_t demand, uint64_t supply, uint64_t capacity) {
        KVRPower* p = &scene.power;
        p->lastDemand = demand;
        p->lastSupply = supply;
        p->lastCapacity = capacity;
        p->level = kvrPowerLevel(demand, supply, capacity);
    }
};

TEST_F(PowerMonitor, VerdictDifferenceAndPerformance) {
    startSmall();
    struct Case {
        uint64_t demand, supply, capacity;
        const char* verdict;
        const char* difference;
        int32_t percent;
    } cases[] = {
        {5000, 5000, 8000, "Balanced", "-", 100},
        {2000, 0, 0, "Shortage", "2.00kW", 0},
        {1000, 1500, 1500, "Excess", "500W", 100},
        {4000000, 2000000, 2000000, "Shortage", "2.00MW", 50},
        {0, 0, 0, "Balanced", "-", 0},
        {0, 0, 10, "Balanced", "-", 100},
        {999, 1000, 1000, "Excess", "1W", 100},
    };
    char buffer[64];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verdict + std::string(" ") + std::to_string(c.demand));
        shown(c.demand, c.supply, c.capacity);
        EXPECT_STREQ(pwrBalanceText(&scene.power), c.verdict);
        EXPECT_STREQ(pwrDifferenceText(buffer, sizeof buffer, &scene.power), c.difference);
        EXPECT_EQ(pwrPerformancePercent(&scene.power), c.percent);
    }
    // In the window: red and the difference's icon only while it is short.
    powerToolsToggleAction();
    Label* verdict = reinterpret_cast<Label*>(named("PowerVerdict"));
    Label* difference = reinterpret_cast<Label*>(named("PowerDifference"));
    ASSERT_TRUE(verdict && difference);
    shown(2000, 0, 0);
    EXPECT_EQ(textOf(&verdict->component), "Shortage");
    EXPECT_EQ(propReadColour(&verdict->textColour, verdict), 0xFFFF0000u);
    EXPECT_EQ(propReadColour(&difference->textColour, difference), 0xFFFF0000u);
    EXPECT_NE(propReadPtr<const Sprite>(&difference->leftIcon, difference), nullptr);
    shown(3000, 3000, 3000);
    EXPECT_EQ(textOf(&verdict->component), "Balanced");
    EXPECT_EQ(textOf(&difference->component), "-");
    EXPECT_EQ(propReadColour(&verdict->textColour, verdict), guiStyleYellow.colors[GUI_STYLE_LABEL_TEXT]);
    EXPECT_EQ(propReadPtr<const Sprite>(&difference->leftIcon, difference), nullptr);
    // The bar reads the level as a percentage of 100.
    ProgressLabel* bar = reinterpret_cast<ProgressLabel*>(named("PowerPerformance"));
    ASSERT_NE(bar, nullptr);
    for (uint8_t level : {0, 1, 128, 254, 255}) {
        scene.power.level = level;
        EXPECT_EQ(propReadInt32(&bar->intLabel.value, bar), level * 100 / 255);
        EXPECT_EQ(propReadInt32(&bar->max, bar), 100);
    }
    EXPECT_EQ(textOf(&bar->intLabel.label.component), "Performance: 100%");
}

TEST_F(PowerMonitor, ChartCategoryTables) {
    startSmall();
    struct Case {
        uint32_t chart, index;
        const char* label;
        uint32_t colour;
        const Sprite* icon;
    } cases[] = {
        {PWR_CHART_DEMAND, 0, "Dam Pumps", 0xFF000080, &spr.icons.water[0]},
        {PWR_CHART_DEMAND, 1, "Electric Locomotives", 0xFF80FF80, &spr.icons.miniHermes[0]},
        {PWR_CHART_DEMAND, 2, "Town Houses", 0xFFFFFF80, &spr.icons.housing[0]},
        {PWR_CHART_DEMAND, 3, "Railway Signals", 0xFFFF8080, &spr.icons.miniSignal[0]},
        {PWR_CHART_DEMAND, 4, "Nuclear Power", 0xFF8080FF, &spr.icons.nuclear[0]},
        {PWR_CHART_DEMAND, 5, "Unknown", 0xFFFF00FF, &spr.icons.unavailable[0]},
        {PWR_CHART_DEMAND, 7, "Unknown", 0xFFFF00FF, &spr.icons.unavailable[0]},
        {PWR_CHART_GENERATION, 0, "Hydroelectric Power", 0xFF000080, &spr.icons.water[0]},
        {PWR_CHART_GENERATION, 1, "Solar Power", 0xFFFFFF00, &spr.icons.weather[2]},
        {PWR_CHART_GENERATION, 2, "Wind Power", 0xFF80FF80, &spr.icons.weather[1]},
        {PWR_CHART_CAPACITY, 3, "Geothermal Power", 0xFF800000, &spr.icons.thermal[0]},
        {PWR_CHART_CAPACITY, 4, "Combustion Power", 0xFF008000, &spr.icons.resources[9]},
        {PWR_CHART_CAPACITY, 5, "Nuclear Power", 0xFF808000, &spr.icons.nuclear[0]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chart) + "/" + std::to_string(c.index));
        const PwrCategory k = pwrCategory(c.chart, c.index);
        ASSERT_NE(k.label, nullptr);
        EXPECT_STREQ(k.label, c.label);
        EXPECT_EQ(k.colour, c.colour);
        EXPECT_EQ(k.icon, c.icon);
    }
    EXPECT_EQ(pwrCategoryCount(PWR_CHART_DEMAND), 24u);
    EXPECT_EQ(pwrCategoryCount(PWR_CHART_GENERATION), 6u);
    EXPECT_EQ(pwrCategoryCount(PWR_CHART_CAPACITY), 6u);
    // The production categories are the resources', one colour each.
    for (uint32_t i = 8; i < 24; i++) {
        const PwrCategory k = pwrCategory(PWR_CHART_DEMAND, i);
        EXPECT_EQ(k.label, nullptr);
        EXPECT_EQ(k.icon, &spr.icons.resources[i - 8]);
        for (uint32_t j = 8; j < i; j++) EXPECT_NE(pwrCategory(PWR_CHART_DEMAND, j).colour, k.colour);
    }
    // The totals the charts divide by.
    scene.power.lastDemand = 1;
    scene.power.lastSupply = 2;
    scene.power.lastCapacity = 3;
    EXPECT_EQ(pwrChartTotal(&scene.power, PWR_CHART_DEMAND), 1u);
    EXPECT_EQ(pwrChartTotal(&scene.power, PWR_CHART_GENERATION), 2u);
    EXPECT_EQ(pwrChartTotal(&scene.power, PWR_CHART_CAPACITY), 3u);
    EXPECT_EQ(pwrChartValues(&scene.power, PWR_CHART_CAPACITY), scene.power.kindCapacity);
}

TEST_F(PowerMonitor, SegmentStepsOnePer10Degrees) {
    startSmall();
    struct Case {
        double fraction;
        uint32_t steps;
    } cases[] = {{0.0, 1}, {0.025, 1}, {1.0 / 36 - 1e-9, 1}, {1.0 / 36 + 1e-9, 2}, {0.25, 10}, {0.5, 19}, {1.0, 37}};
    for (const Case& c : cases) EXPECT_EQ(pwrSegmentSteps(c.fraction), c.steps) << c.fraction;
}

TEST_F(PowerMonitor, PointedAngleGivesItsCategory) {
    startSmall();
    KVRPower* p = &scene.power;
    p->lastDemand = 4000;
    memset(p->kindDemand, 0, sizeof p->kindDemand);
    p->kindDemand[0] = 1000;   // 0 .. 90
    p->kindDemand[2] = 1000;   // 90 .. 180
    p->kindDemand[8] = 2000;   // 180 .. 360, ore
    struct Case {
        int32_t x, y;
        int32_t category;
        const char* tooltip;
    } cases[] = {
        {128, 10, 0, "1.00kW: Dam Pumps"},           // straight above: the first non-empty slice
        {200, 60, 0, "1.00kW: Dam Pumps"},
        {250, 128, 2, "1.00kW: Town Houses"},        // 90 degrees starts the second slice
        {200, 200, 2, "1.00kW: Town Houses"},
        {128, 250, 8, "2.00kW: Production of Ore"},  // 180
        {10, 128, 8, "2.00kW: Production of Ore"},   // -90 taken as 270
        {60, 60, 8, "2.00kW: Production of Ore"},
    };
    char buffer[128];
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        const double angle = atan2(c.x - 128.0, 128.0 - c.y) * 180.0 / M_PI;
        EXPECT_EQ(pwrPieCategoryAt(p, PWR_CHART_DEMAND, angle), c.category);
        EXPECT_STREQ(pwrPieTooltipText(buffer, sizeof buffer, p, PWR_CHART_DEMAND, c.x, c.y), c.tooltip);
    }
    // The first slice empty: straight above is the next one; empty slices are never chosen.
    p->kindDemand[0] = 0;
    p->lastDemand = 3000;
    EXPECT_EQ(pwrPieCategoryAt(p, PWR_CHART_DEMAND, 0.0), 2);
    for (double a = -180; a < 180; a += 7.5) {
        const int32_t k = pwrPieCategoryAt(p, PWR_CHART_DEMAND, a);
        EXPECT_TRUE(k == 2 || k == 8) << a;
    }
    // A chart whose total is 0 has nothing to point at.
    p->lastSupply = 0;
    p->kindSupply[1] = 500;
    EXPECT_EQ(pwrPieCategoryAt(p, PWR_CHART_GENERATION, 45.0), -1);
    EXPECT_STREQ(pwrPieTooltipText(buffer, sizeof buffer, p, PWR_CHART_GENERATION, 200, 60), "");
}

TEST_F(PowerMonitor, ToolbarOpensTheWindowTheChartsSwitchAndThePieIsDrawn) {
    startSmall();
    trigger("PowerMonitorToggle");
    Window* w = kvrPowerMonitorWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(named("PowerMonitorWindow"), &w->component);
    EXPECT_EQ(textOf(&w->title.component), "Power Monitor");
    Component* pie = kvrPowerMonitorPie();
    ASSERT_NE(pie, nullptr);
    EXPECT_EQ((uintptr_t)pie->userData, PWR_CHART_DEMAND);
    trigger("PowerChartGeneration");
    EXPECT_EQ((uintptr_t)pie->userData, PWR_CHART_GENERATION);
    trigger("PowerChartCapacity");
    EXPECT_EQ((uintptr_t)pie->userData, PWR_CHART_CAPACITY);
    trigger("PowerChartDemand");
    EXPECT_EQ((uintptr_t)pie->userData, PWR_CHART_DEMAND);

    // Every tick a quarter of the demand in town houses and three quarters
    // in ore, and too little wind and sun: a shortage.
    disposableInitL(LOC, &feed.d, nullptr);
    feed.demand = 8000;
    feed.supply = feed.capacity = 6000;
    feed.kindDemand[2] = 2000;
    feed.kindDemand[8] = 6000;
    feed.kindSupply[1] = 2000;
    feed.kindSupply[2] = 4000;
    instanceListAdd(&scene.tickList, &feed.d, feedTick, 2.0, INSTANCE_SEQUENCE_AUTO);
    KVRPower* p = &scene.power;
    p->installedMin = 1000;
    p->installedMax = 12000;
    frame();
    EXPECT_EQ(p->lastDemand, 8000u);
    EXPECT_EQ(p->kindDemand[8], 6000u);
    EXPECT_EQ(pwrPerformancePercent(p), 75);
    windowtest::Shot shot = scenetest::paintedFrame();
    windowtest::saveShot(shot, "power-monitor.png");
    const Rect r = rectOf(pie);
    ASSERT_GE(r.w, 256);
    ASSERT_EQ(r.h, 256);
    // Right of the centre lies the houses' slice (0 to 90), left the ore's; the corner is the background.
    EXPECT_TRUE(windowtest::near(shot.at(r.x + 128 + 40, r.y + 128 - 40), 0xFFFF80)) << "houses' slice";
    const windowtest::Pixel ore = shot.at(r.x + 128 - 50, r.y + 128);
    EXPECT_FALSE(windowtest::near(ore, 0xCCCCBB));
    EXPECT_FALSE(windowtest::near(ore, 0xFFFF80));
    EXPECT_TRUE(windowtest::near(shot.at(r.x + 3, r.y + 3), 0xCCCCBB)) << "pie background";
    // The verdict is drawn in red.
    const Rect v = rectOf(named("PowerVerdict"));
    int red = 0;
    for (int y = v.y; y < v.y + v.h; y++)
        for (int x = v.x; x < v.x + v.w; x++) red += windowtest::near(shot.at(x, y), 0xFF0000, 40);
    EXPECT_GT(red, 10);
    // The generation chart: the sun's third from 0 to 120 degrees, the wind's after it.
    trigger("PowerChartGeneration");
    shot = scenetest::paintedFrame();
    windowtest::saveShot(shot, "power-monitor-generation.png");
    EXPECT_TRUE(windowtest::near(shot.at(r.x + 128 - 50, r.y + 128), 0x80FF80)) << "wind's slice";
    EXPECT_TRUE(windowtest::near(shot.at(r.x + 128 + 30, r.y + 128 - 60), 0xFFFF00)) << "sun's slice";

    trigger("PowerMonitorToggle");
    EXPECT_EQ(kvrPowerMonitorWindow(), nullptr);
    EXPECT_EQ(kvrPowerMonitorPie(), nullptr);
    // Opened again, it starts at the demand chart.
    trigger("PowerMonitorToggle");
    ASSERT_NE(kvrPowerMonitorPie(), nullptr);
    EXPECT_EQ((uintptr_t)kvrPowerMonitorPie()->userData, PWR_CHART_DEMAND);
}

}  // namespace
