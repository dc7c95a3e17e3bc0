// The geometry of the tools' placement and cost drawings, without a
// display: connection quads, cost-tag layouts against a fixed-advance font,
// deposit blockage icons and range boundaries.
#include <gtest/gtest.h>
#include <math.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../gui/GuiSupport.h"
#include "KVRPaint.h"
#include "MapGen.h"
#include "MapSupport.h"
#include "Resources.h"
#include "res/ResourceLoader.h"

namespace {

// One tile is height / (2 * zoom) pixels on screen, so the strip's half width is height / (64 *
// zoom), at least 0.5. Zoom 4 at height 600 gives 600 / 256 = 2.34, while zoom 32 gives 0.29 and
// is raised.
TEST(PlacementPaint, ConnectionStripsAndDots) {
    TestMap t(64, 48, 20);
    struct Case {
        double zoom;
        int32_t height;
        float halfWidth;
    } cases[] = {
        {32, 600, 0.5f},           // 600 / 2048 is raised to half a unit
        {4, 600, 600.0f / 256},    // a sixteenth of a tile
        {8, 480, 480.0f / 512},
        {1, 100, 100.0f / 64},
    };
    for (const Case& c : cases) {
        TestCamera cam(32, 24, 800, c.height);
        cam.cam.view.zoom.value = c.zoom;
        kvrViewUpdateMatrices(cam.view());
        KVRConnectionQuads q;
        const V4 a{32, 24, 5, 1}, b{33, 25, 5, 1};  // level: straight across the screen
        ASSERT_TRUE(kvrPaintConnectionQuads4(cam.view(), a, b, &q));
        const V4 sa = kvrViewToScreen(cam.view(), a);
        // Corners 8 and 9 lie on either side of the strip's start. Its centre is rounded to a
        // whole pixel before the half width is added, so the expected value uses roundf(sa.y) as
        // well.
        EXPECT_NEAR(q.corners[8].y - roundf(sa.y), c.halfWidth, 1e-4) << c.zoom << " " << c.height;
        EXPECT_NEAR(q.corners[9].y - roundf(sa.y), -c.halfWidth, 1e-4) << c.zoom << " " << c.height;
        // The dots: a quarter tile across.
        EXPECT_NEAR(q.corners[2].x - q.corners[0].x, c.height / (8 * c.zoom), 1e-3);
        // Both ends on one point: only the dots.
        KVRConnectionQuads one;
        // The false return means there is no strip, yet the dot corners are still filled in. Both
        // dots then start at the same corner.
        EXPECT_FALSE(kvrPaintConnectionQuads4(cam.view(), a, a, &one));
        EXPECT_FALSE(one.strip);
        EXPECT_EQ(one.corners[0].x, one.corners[4].x);
        EXPECT_EQ(one.corners[0].y, one.corners[4].y);
    }
}

// ---- cost tags ----

class CostTags : public ::testing::Test {
protected:
    guitest::FixedFont fixed;
    static constexpr int32_t MX = 400, MY = 300;
    // One layout object serves several calls within a test, so the count, zero and unavailable
    // checks also show that a call replaces the state left by the previous one.
    KVRCostTagLayout tag;
    // Spreads (resource, amount) pairs over a full cost array, so the order of the pairs is lost
    // and an index must be below 16. With core left null, the amounts count as not affordable.
    void layout(std::vector<std::pair<int, int32_t>> amounts, const Sprite* extra = nullptr, bool unavailable = false,
                const Stash* core = nullptr) {
        int32_t cost[16] = {};
        for (auto [i, v] : amounts) cost[i] = v;
        kvrCostTagLayout(&tag, &fixed.font, cost, extra, unavailable, MX, MY, core);
    }
    std::vector<int32_t> rect() const { return {tag.rect[0], tag.rect[1], tag.rect[2], tag.rect[3]}; }
};

TEST_F(CostTags, WidthsAndPlacesOfTheParts) {
    constexpr int G = guitest::GLYPH_ADVANCE;
    // One resource: text + 12 for the icon + 16 for the tag's ends, no gap.
    layout({{3, 2500}});
    ASSERT_EQ(tag.count, 1u);
    EXPECT_STREQ(tag.entries[0].text, "2.500");
    EXPECT_EQ(tag.entries[0].resource, 3u);
    const int32_t w1 = 5 * G + 12;
    // The right end stays 8 left of the mouse and the tag grows leftwards: the left end is MX - 8
    // - (w1 + 16), which is MX - w1 - 24.
    EXPECT_EQ(rect(), (std::vector<int32_t>{MX - w1 - 24, MY, 5 * G + 12 + 16, 16}));
    EXPECT_EQ(tag.bgX, MX - w1 - 24);
    EXPECT_EQ(tag.bgWidth, w1 + 16);
    EXPECT_EQ(tag.entries[0].x, MX - w1 - 17);  // 7 inside the tag's left end
    EXPECT_EQ(tag.rect[0] + tag.rect[2], MX - 8);
    EXPECT_FALSE(tag.zero);

    // Two resources in resource order with 7 between them; decimals by size.
    layout({{5, 20000}, {0, 150000}});
    ASSERT_EQ(tag.count, 2u);
    // Amounts are in thousandths and shown with four digits: 2500 is "2.500", 20000 is "20.00" and
    // 150000 is "150.0". Resource 0 comes first although it was passed second.
    EXPECT_STREQ(tag.entries[0].text, "150.0");
    EXPECT_STREQ(tag.entries[1].text, "20.00");
    const int32_t w2 = 5 * G + 12 + 7 + 5 * G + 12;
    EXPECT_EQ(tag.rect[2], w2 + 16);
    EXPECT_EQ(tag.entries[1].x, tag.entries[0].x + 5 * G + 12 + 7);
    EXPECT_EQ(tag.rect[0] + tag.rect[2], MX - 8);

    // An empty cost shows "0".
    layout({});
    EXPECT_EQ(tag.count, 0u);
    EXPECT_TRUE(tag.zero);
    // The "0" has no icon beside it, so the 12 for an icon is missing from the width.
    EXPECT_EQ(rect(), (std::vector<int32_t>{MX - G - 24, MY, G + 16, 16}));
    EXPECT_EQ(tag.zeroX, MX - G - 17);

    // The extra sprite after the amounts, centred on the tag's middle line.
    Sprite anger{nullptr, 20, 10, 0, 0, 1, 1};
    layout({{3, 2500}}, &anger);
    const int32_t w3 = 5 * G + 12 + 7 + 20;
    EXPECT_EQ(tag.rect[2], w3 + 16);
    // Starts 7 inside the left end, then skips the amount's text and icon and the gap of 7. The
    // sprite is 10 high in a tag of 16, hence the 3 above it.
    EXPECT_EQ(tag.extraX, MX - w3 - 17 + 5 * G + 12 + 7);
    EXPECT_EQ(tag.extraY, MY + 3);
    EXPECT_FALSE(tag.zero);
    // An extra sprite alone counts as content: no "0" is shown, and there is no leading gap before
    // the sprite.
    layout({}, &anger);
    EXPECT_EQ(tag.rect[2], 20 + 16);
    EXPECT_EQ(tag.extraX, MX - 20 - 17);
    EXPECT_FALSE(tag.zero);

    // Unavailable: only the small icon's rectangle.
    layout({{3, 2500}}, &anger, true);
    // Unavailable wins over both the amounts and the extra sprite. The right end is here 2 from
    // the mouse instead of 8.
    EXPECT_TRUE(tag.unavailable);
    EXPECT_EQ(tag.count, 0u);
    EXPECT_EQ(rect(), (std::vector<int32_t>{MX - 18, MY, 16, 16}));
}

TEST_F(CostTags, RedWithoutTheMeansAndCutTexts) {
    Stash core = {};
    core.amount[3] = 2500;
    core.amount[4] = 2499;
    // A negative stock is compared as a number: -400 covers a cost of -500 but not one of -300.
    // Negative costs still get an entry.
    core.amount[6] = -400;
    struct Case {
        const char* name;
        int resource;
        int32_t amount;
        const Stash* core;
        bool red;
    } cases[] = {
        {"no train core", 3, 2500, nullptr, true},
        {"exactly enough", 3, 2500, &core, false},
        {"one short", 4, 2500, &core, true},
        {"signed comparison", 6, -500, &core, false},
        {"signed comparison, short", 6, -300, &core, true},
    };
    for (const Case& c : cases) {
        layout({{c.resource, c.amount}}, nullptr, false, c.core);
        ASSERT_EQ(tag.count, 1u) << c.name;
        EXPECT_EQ(tag.entries[0].red, c.red) << c.name;
    }
    // The longest amount text is cut at 11 characters.
    layout({{2, INT32_MIN}});
    // The full text would be "-2147483.648", 12 characters. The width is that of the cut text, so
    // the layout matches what is shown.
    EXPECT_EQ(std::string(tag.entries[0].text), "-2147483.64");
    EXPECT_EQ(tag.entries[0].textWidth, 11 * guitest::GLYPH_ADVANCE);
}

// ---- deposit blockages ----

TEST(PlacementPaint, DepositBlockagesAroundARectangle) {
    TestMap t(64, 48, 20);
    TestCamera cam(32, 24, 640, 480);
    cam.cam.view.zoom.value = 16;
    kvrViewUpdateMatrices(cam.view());
    // Covers tiles x 30 to 33 and y 22 to 25. With the margin of 2 the marked area is x 28 to 35
    // and y 20 to 27. The exemption for the placed type ends at the rectangle itself, not at the
    // margin.
    const KVRRect rect{30, 22, 4, 4};
    const int32_t d = 2;
    struct Case {
        const char* name;
        KVRDeposit deposit;
        bool marked;
    } cases[] = {
        {"the placed kind's type inside: used", {31, 23, DEPOSIT_TYPE_ORE, 0}, false},
        {"the placed type at the far inside corner", {33, 25, DEPOSIT_TYPE_ORE, 0}, false},
        {"another type inside", {31, 23, DEPOSIT_TYPE_OIL, 0}, true},
        {"the placed type just outside", {34, 23, DEPOSIT_TYPE_ORE, 0}, true},
        {"margin d on the left", {30 - d, 23, DEPOSIT_TYPE_OIL, 0}, true},
        {"d + 1 on the left", {30 - d - 1, 23, DEPOSIT_TYPE_OIL, 0}, false},
        {"margin d below", {31, 22 + 4 + d - 1, DEPOSIT_TYPE_OIL, 0}, true},
        {"d + 1 below", {31, 22 + 4 + d, DEPOSIT_TYPE_OIL, 0}, false},
        {"d + 1 above", {31, 22 - d - 1, DEPOSIT_TYPE_OIL, 0}, false},
    };
    for (const Case& c : cases) {
        pListClear(&t.map.depositList);
        pListAddV(&t.map.depositList, 1, &c.deposit);
        V2 p[2];
        uint32_t n = kvrDepositBlockagePoints(cam.view(), true, &t.map, &rect, DEPOSIT_TYPE_ORE, d, p, 2);
        EXPECT_EQ(n, c.marked ? 1u : 0u) << c.name;
        // The point is read only when one was returned, since p is otherwise uninitialised.
        if (n == 1) {
            const float x = c.deposit.x + 0.5f, y = c.deposit.y + 0.5f;
            V4 s = kvrViewToScreen(cam.view(), V4{x, y, kvrMapHeightAt(&t.map, V2{x, y}), 1});
            EXPECT_EQ(p[0].x, roundf(s.x)) << c.name;
            // The icon's point is 30 pixels above the projected ground at the tile's centre.
            EXPECT_EQ(p[0].y, roundf(s.y - 30)) << c.name;
        }
    }
    // Several in list order; a type of 0xFFFFFFFF skips none.
    pListClear(&t.map.depositList);
    const KVRDeposit two[2] = {{31, 23, DEPOSIT_TYPE_ORE, 0}, {32, 24, DEPOSIT_TYPE_MINERAL, 0}};
    pListAddV(&t.map.depositList, 2, two);
    V2 p[2];
    EXPECT_EQ(kvrDepositBlockagePoints(cam.view(), true, &t.map, &rect, 0xFFFFFFFFu, d, p, 2), 2u);
    // A step of (1, 1) on the map goes right on the screen, so the smaller x belongs to the first
    // deposit in the list.
    EXPECT_LT(p[0].x, p[1].x);
}

TEST(PlacementPaint, DepositsOffScreenStayAtTheCameraEdge) {
    TestMap t(64, 48, 20);
    TestCamera cam(50, 10, 640, 480);
    cam.cam.view.zoom.value = 4;
    kvrViewUpdateMatrices(cam.view());
    struct Case {
        KVRDeposit deposit;
    } cases[] = {{{2, 40, DEPOSIT_TYPE_ORE, 0}}, {{62, 1, DEPOSIT_TYPE_ORE, 0}}, {{3, 3, DEPOSIT_TYPE_ORE, 0}}};
    for (const Case& c : cases) {
        pListClear(&t.map.depositList);
        pListAddV(&t.map.depositList, 1, &c.deposit);
        // The deposit's own tile with no margin. It is still reported because the type 0xFFFFFFFF
        // exempts none.
        const KVRRect rect{c.deposit.x, c.deposit.y, 1, 1};
        const float x = c.deposit.x + 0.5f, y = c.deposit.y + 0.5f;
        V4 s = kvrViewToScreen(cam.view(), V4{x, y, kvrMapHeightAt(&t.map, V2{x, y}), 1});
        // The lift of 30 comes before the clamp, so a clamped point stays exactly 16 from the
        // edge: x within 16 to 624, y within 16 to 464.
        s.y -= 30;
        ASSERT_TRUE(s.x < -16 || s.x > 656 || s.y < -16 || s.y > 496) << "the case must lie off screen";
        V2 p[1];
        ASSERT_EQ(kvrDepositBlockagePoints(cam.view(), true, &t.map, &rect, 0xFFFFFFFFu, 0, p, 1), 1u);
        EXPECT_EQ(p[0].x, roundf(fminf(fmaxf(s.x, 16), 624)));
        EXPECT_EQ(p[0].y, roundf(fminf(fmaxf(s.y, 16), 464)));
        EXPECT_TRUE(p[0].x == 16 || p[0].x == 624 || p[0].y == 16 || p[0].y == 464);
        // Any other view leaves it out.
        EXPECT_EQ(kvrDepositBlockagePoints(cam.view(), false, &t.map, &rect, 0xFFFFFFFFu, 0, p, 1), 0u);
    }
}

// ---- range boundaries ----

TEST(PlacementPaint, LineBoundariesFollowTheMapEdge) {
    // Heights run from 10 to 16 and differ between neighbouring corners, so a z taken from the
    // wrong neighbour would be noticed.
    TestMap t(64, 48, [](uint32_t x, uint32_t y) { return (uint8_t)(10 + (x * 3 + y) % 7); });
    struct Case {
        KVRRect rect;
        int32_t margin;
        int32_t x0, y0, x1, y1;  // the grown rectangle, cut at the map
    } cases[] = {
        {{10, 10, 3, 2}, 2, 8, 8, 15, 14},
        {{1, 1, 3, 3}, 3, 0, 0, 7, 7},         // at the corner (0, 0)
        {{60, 44, 3, 3}, 5, 55, 39, 64, 48},   // at the far corner
        {{0, 0, 64, 48}, 1, 0, 0, 64, 48},     // the whole map
    };
    for (const Case& c : cases) {
        std::vector<V3> pts(1000);
        const uint32_t n = kvrLineBoundaryPoints(&t.map, &c.rect, c.margin, pts.data(), 1000);
        // The perimeter in corners, with the closing point not repeated. The first case spans 8 to
        // 15 by 8 to 14, so 2 * 7 + 2 * 6 = 26.
        const uint32_t expected = 2 * (uint32_t)(c.x1 - c.x0) + 2 * (uint32_t)(c.y1 - c.y0);
        ASSERT_EQ(n, expected) << c.rect.x << "," << c.rect.y;
        // The loop starts at the corner with the largest x and smallest y.
        EXPECT_EQ(pts[0].x, (float)c.x1);
        EXPECT_EQ(pts[0].y, (float)c.y0);
        std::set<std::pair<int, int>> seen;
        for (uint32_t i = 0; i < n; i++) {
            const int x = (int)pts[i].x, y = (int)pts[i].y;
            EXPECT_TRUE(x == c.x0 || x == c.x1 || y == c.y0 || y == c.y1) << x << "," << y;
            // A height level is a quarter unit, and the line lies 1/64 above the ground. Corner
            // (15, 8) has height 10 + 53 % 7 = 14, so z is 3.515625.
            EXPECT_FLOAT_EQ(pts[i].z, kvrMapGetHeight(&t.map, x, y) * 0.25f + 0.015625f);
            // Each step of the loop, the closing one included, moves one corner.
            const V3& next = pts[(i + 1) % n];
            EXPECT_EQ(fabsf(next.x - pts[i].x) + fabsf(next.y - pts[i].y), 1.0f) << i;
            seen.insert({x, y});
        }
        // Together with the count and the unit steps, this rules out a loop that doubles back or
        // visits a corner twice.
        EXPECT_EQ(seen.size(), (size_t)n) << "every boundary corner once";
        EXPECT_TRUE(seen.count({c.x0, c.y0}) && seen.count({c.x1, c.y1}));
    }
}

}  // namespace
