// The resource widgets (icon strip, price tag, mini label) and the label
// text getters, over a real (Mesa) window with the generated textures and
// fonts: layouts and clicks as tables, then the three widgets painted
// through guiPaint, saved as resource-widgets.png beside the test program
// and checked by their pixels.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "AssetCatalogues.h"
#include "CaptureSupport.h"
#include "Resources.h"
#include "gui/Bar.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "res/Fonts.h"
#include "res/Textures.h"
#include "tk/Input.h"

#include "WindowTest.h"

namespace {

using namespace windowtest;

// The window size is also the size given to guiResize and paintShot, so window units and shot
// pixels match one to one. The painting test needs room for its widest row: 4 + 20 + 8 + 56 + 8 +
// 56 = 152 of the 200 columns.
constexpr int W = 200, H = 120;

class Widgets : public AssetWindowTest<W, H> {
protected:
    // The click test writes straight into the global mbState, so the button flags are cleared here
    // and again in TearDown, or a press could reach the next test.
    void SetUp() override {
        guiInit(1.0, &fonts.ubuntu12, &fonts.ubuntu12S);
        memset(mbState, 0, sizeof mbState);
    }
    void TearDown() override {
        // Tests dispose the widgets they made themselves; this releases the root that guiInit set
        // up, so the next SetUp starts from a new one.
        dispose(&guiRoot.disposable);
        memset(mbState, 0, sizeof mbState);
    }
};

// Sets the size directly, without a layout pass, so riPlace and riIconAt can be called at once.
// selectable and shown are masks of resources. The caller disposes the strip.
KVRResourceIcons* stripOf(int32_t w, int32_t selectable, int32_t shown) {
    KVRResourceIcons* s = resourceIconsNewL(LOC);
    s->component.w = w;
    s->component.h = 12;
    s->selectable = intProp(selectable);
    s->shown = intProp(shown);
    return s;
}

// The keys are ordinals (0 is ore, 3 glass, 9 fuel), not the masks the strips take. Amounts not
// named are zero, and if an ordinal is given twice the last one wins.
Stash stashOf(std::initializer_list<std::pair<uint32_t, int32_t>> amounts) {
    Stash s;
    memset(&s, 0, sizeof s);
    for (auto [ordinal, amount] : amounts) s.amount[ordinal] = amount;
    return s;
}

// The stash a price tag shows, through its userData.
const Stash* userStash(KVRPriceTag* tag) { return static_cast<const Stash*>(tag->component.userData); }

// The tag keeps the pointer, not a copy, so the stash must outlive the tag. The const_cast only
// gets it into userData; userStash hands it back as const. Null is allowed and stands for a tag
// with no stash.
KVRPriceTag* tagOf(const Stash* stash, int32_t w = 128) {
    KVRPriceTag* t = priceTagNewL(LOC, userStash);
    t->component.userData = const_cast<Stash*>(stash);
    t->component.w = w;
    t->component.h = 16;
    return t;
}

// These are masks that the tables combine with |, while stashes, mini labels and sprites are
// indexed by ordinals from 0 to 15.
constexpr int32_t ORE = RES_ORE, GLASS = RES_GLASS, FUEL = RES_FUEL, PLASTICS = RES_PLASTICS;

}  // namespace

// ---- [SECTION] icon strip ----

TEST_F(Widgets, StripPlacesItsIcons) {
    // DIM halves alpha as well as colour; the painting test checks the outcome as half the texel
    // over half the background.
    constexpr uint32_t WHITE = 0xFFFFFFFF, DIM = 0x80808080;
    struct Icon {
        int32_t resource, x;
        uint32_t tint;
    };
    // The icons are the union of selectable and shown, in bit order. Three icons 12 wide overlap
    // in a width of 30: they sit (30 - 12) / 2 = 9 apart, so the last ends at 18 + 12 = 30. With
    // 64 units to spare the step stops at 12. An icon is bright when it is selectable and the
    // strip is enabled. An empty mask still gives one icon, of resource 0, and an underlineX of -1
    // means no underline.
    const struct Case {
        const char* what;
        int32_t w, selectable, shown, highlighted;
        bool enabled;
        std::vector<Icon> icons;
        int32_t underlineX;
    } cases[] = {
        {"three in 30", 30, 0, ORE | GLASS | FUEL, -1, true, {{ORE, 0, DIM}, {GLASS, 9, DIM}, {FUEL, 18, DIM}}, -1},
        {"one", 30, 0, GLASS, -1, true, {{GLASS, 0, DIM}}, -1},
        {"three in 64 keep 12 apart", 64, 0, ORE | GLASS | FUEL, -1, true,
         {{ORE, 0, DIM}, {GLASS, 12, DIM}, {FUEL, 24, DIM}}, -1},
        {"selectable bright, underlined", 30, GLASS, ORE | GLASS, GLASS, true, {{ORE, 0, DIM}, {GLASS, 12, WHITE}}, 12},
        {"disabled dims all", 30, ORE | GLASS, 0, ORE, false, {{ORE, 0, DIM}, {GLASS, 12, DIM}}, 0},
        {"highlight not shown", 30, ORE, 0, GLASS, true, {{ORE, 0, WHITE}}, -1},
        {"empty, highlighted 0", 30, 0, 0, 0, true, {{0, 0, WHITE}}, 0},
        {"empty, highlighted -1", 30, 0, 0, -1, true, {{0, 0, WHITE}}, -1},
        {"empty, disabled", 30, 0, 0, -1, false, {{0, 0, DIM}}, -1},
        {"mask -1 draws nothing", 30, -1, 0, ORE, true, {}, -1},
        {"bits past the resources have no icon", 30, 0x10000 | PLASTICS, 0, -1, true, {{PLASTICS, 0, WHITE}}, -1},
    };
    for (const Case& k : cases) {
        KVRResourceIcons* s = stripOf(k.w, k.selectable, k.shown);
        s->highlighted = intProp(k.highlighted);
        s->enabled = valueProp(k.enabled);
        // Expected back unchanged in each row, also in those without an underline.
        s->underlineColour = valueProp(0xFF123456);
        KVRResourceIconsPlacement at;
        riPlace(s, &at);
        // This has to stop the test on a mismatch: the loop below indexes the placed icons by the
        // expected count and would read entries that riPlace did not place.
        ASSERT_EQ(at.count, k.icons.size()) << k.what;
        for (size_t j = 0; j < k.icons.size(); j++) {
            EXPECT_EQ(at.icons[j].resource, k.icons[j].resource) << k.what << " " << j;
            EXPECT_EQ(at.icons[j].x, k.icons[j].x) << k.what << " " << j;
            EXPECT_EQ(at.icons[j].tint, k.icons[j].tint) << k.what << " " << j;
        }
        EXPECT_EQ(at.y, 0) << k.what;
        EXPECT_EQ(at.underlineX, k.underlineX) << k.what;
        EXPECT_EQ(at.underlineColour, 0xFF123456u) << k.what;
        dispose(&s->component.disposable);
    }
}

// The strip divides the span its icons use, the smaller of its width and 12 per icon, into equal
// slots. With three icons in 30, x = 9 gives 9 * 3 / 30 = 0, still ore, although the glass icon is
// already drawn there; x = 10 gives 1. The tooltip is anchored at the middle of the slot: 5, 15 or
// 25. In 64 the span is 36, so the third slot has its middle at 30.
TEST_F(Widgets, StripHitsAndTooltips) {
    // A hit of 0 is the single "None" slot of an empty mask, 12 wide or less, so a miss must be -1
    // and not 0.
    const struct Case {
        int32_t w, mask, mouseX;
        int32_t hit;
        const char* tooltip;  // null: none
        int32_t anchorX;
    } cases[] = {
        {30, ORE | GLASS | FUEL, 0, ORE, "Ore", 5},
        {30, ORE | GLASS | FUEL, 9, ORE, "Ore", 5},  // slots by tenths of the span, not by icon
        {30, ORE | GLASS | FUEL, 10, GLASS, "Glass", 15},
        {30, ORE | GLASS | FUEL, 29, FUEL, "Fuel", 25},
        {30, ORE | GLASS | FUEL, 30, -1, nullptr, 0},
        {30, ORE | GLASS | FUEL, -4, ORE, "Ore", 5},  // left of the strip: the first slot
        {64, ORE | GLASS | FUEL, 35, FUEL, "Fuel", 30},
        {64, ORE | GLASS | FUEL, 36, -1, nullptr, 0},  // past the 36 units the icons use
        {30, 0, 11, 0, "None", 6},
        {30, 0, 12, -1, nullptr, 0},
        {8, 0, 8, -1, nullptr, 0},
        {30, -1, 0, -1, nullptr, 0},
        {0, ORE, -1, -1, nullptr, 0},  // no width: no slot, no division by it
    };
    for (const Case& k : cases) {
        // The whole mask goes into shown with nothing selectable, so these rows also prove that
        // dimmed icons answer to the mouse.
        KVRResourceIcons* s = stripOf(k.w, 0, k.mask);
        s->mouseX = k.mouseX;
        EXPECT_EQ(riIconAt(s), k.hit) << k.w << " " << k.mask << " " << k.mouseX;
        TooltipQuery q;
        riTooltipQuery(&q, &s->component);
        // A null text means no tooltip, and then the anchor and the alignment carry no meaning and
        // are not compared.
        if (k.tooltip) {
            EXPECT_STREQ(q.text, k.tooltip) << k.mouseX;
            EXPECT_EQ(q.anchor.x, k.anchorX) << k.mouseX;
            EXPECT_EQ(q.anchor.y, 0);
            EXPECT_EQ(q.alignX, 0.5f);
            EXPECT_EQ(q.alignY, 1.0f);  // above the icon
        } else {
            EXPECT_EQ(q.text, nullptr) << k.mouseX;
        }
        dispose(&s->component.disposable);
    }
}

namespace {

struct Click {
    KVRResourceIcons* strip;
    int32_t button, resource;
};
// The select callback takes no context argument, so what it receives is gathered in this global,
// which the test clears before each case.
std::vector<Click> clicks;

void recordClick(KVRResourceIcons* strip, int32_t button, int32_t resource) {
    clicks.push_back(Click{strip, button, resource});
}

}  // namespace

// A click needs the pressed flag, not just the held one, and one update reports at most one click
// even with both buttons down. The slots are 10 wide here, so x = 2, 12 and 25 fall on ore, glass
// and fuel.
TEST_F(Widgets, StripClicksReachTheCallback) {
    const struct Case {
        const char* what;
        uint8_t left, right;
        bool enabled, callback;
        int32_t x, y;
        int clicks;
        int32_t button, resource;
    } cases[] = {
        {"right on the second", 0, INPUT_HELD | INPUT_PRESSED, true, true, 12, 6, 1, 1, GLASS},
        {"left on the third", INPUT_HELD | INPUT_PRESSED, 0, true, true, 25, 6, 1, 0, FUEL},
        {"both: left wins", INPUT_HELD | INPUT_PRESSED, INPUT_HELD | INPUT_PRESSED, true, true, 2, 6, 1, 0, ORE},
        {"held from before", INPUT_HELD, 0, true, true, 12, 6, 0, 0, 0},
        {"released", INPUT_RELEASED, INPUT_RELEASED, true, true, 12, 6, 0, 0, 0},
        {"disabled", 0, INPUT_HELD | INPUT_PRESSED, false, true, 12, 6, 0, 0, 0},
        {"passive strip", 0, INPUT_HELD | INPUT_PRESSED, true, false, 12, 6, 0, 0, 0},
        {"below the strip", 0, INPUT_HELD | INPUT_PRESSED, true, true, 12, 12, 0, 0, 0},
        {"past the icons", 0, INPUT_HELD | INPUT_PRESSED, true, true, 30, 6, 0, 0, 0},
    };
    for (const Case& k : cases) {
        // The width starts at 0 because guiResize below sets the real one. The size hint of 40 is
        // wider than the 30 granted, so x = 30 is outside the strip although it lies within the
        // hint.
        KVRResourceIcons* s = stripOf(0, ORE | GLASS | FUEL, 0);
        s->component.sizeHint = valueProp(propPackSize(40, 12));
        s->enabled = valueProp(k.enabled);
        // Otherwise select stays as the constructor left it, and a press on an enabled strip must
        // pass without a callback.
        if (k.callback) s->select = recordClick;
        guiResize(&s->component, 30, 12);  // the strip is the whole GUI: 30 x 12
        clicks.clear();
        mbState[MB_LEFT] = k.left;
        mbState[MB_RIGHT] = k.right;
        // Runs the real mouse pass, which picks the hovered component and then updates it, instead
        // of calling riUpdate directly as the last part of this test does.
        guiMouseUpdate(&s->component, k.x, k.y);
        // The mouse x is stored in the rows without a click too: when disabled, below the strip or
        // past the icons.
        EXPECT_EQ(s->mouseX, k.x) << k.what;
        // clicks[0] is read below, so a wrong count must end the test here.
        ASSERT_EQ((int)clicks.size(), k.clicks) << k.what;
        if (k.clicks) {
            EXPECT_EQ(clicks[0].strip, s);
            EXPECT_EQ(clicks[0].button, k.button) << k.what;
            EXPECT_EQ(clicks[0].resource, k.resource) << k.what;
        }
        dispose(&s->component.disposable);
    }
    // Not the hovered component (another one is on top): no click.
    KVRResourceIcons* s = stripOf(30, ORE | GLASS, 0);
    s->select = recordClick;
    clicks.clear();
    mbState[MB_RIGHT] = INPUT_HELD | INPUT_PRESSED;
    // The strip is enabled, the button is freshly pressed and (12, 6) lies on the glass slot, so
    // the missing hover is the one thing left to stop the click.
    guiRoot.hovered = nullptr;
    riUpdate(&s->component, GuiPoint{12, 6});
    EXPECT_TRUE(clicks.empty());
    dispose(&s->component.disposable);
}

// ---- [SECTION] price tag ----

TEST_F(Widgets, PriceTagLaysOutTheNonZeroAmounts) {
    // Amounts count thousandths: 1234567 is 1234.567 and rounds to 1235. A negative amount gets a
    // slot like a positive one, a zero gets none, and the slots follow the order of the ordinals.
    const struct Case {
        Stash stash;
        std::vector<uint32_t> ordinals;
        std::vector<const char*> texts;
    } cases[] = {
        {stashOf({{0, 1500}}), {0}, {"1.500"}},
        {stashOf({{3, 99999}}), {3}, {"100.00"}},  // rounded, unlike the labels
        {stashOf({{0, 1234567}, {9, -2500}, {15, 300000}}), {0, 9, 15}, {"1235", "-2.500", "300.0"}},
        {stashOf({}), {}, {}},
    };
    for (const Case& k : cases) {
        KVRPriceTag* t = tagOf(&k.stash);
        const uint32_t n = ptLayout(t, &k.stash);
        ASSERT_EQ(n, k.ordinals.size());
        int32_t total = 3;
        std::vector<int32_t> widths;
        for (const char* text : k.texts) {
            // Measured with the loaded font, so the expected layout follows the generated glyphs
            // instead of fixed numbers. The 15 is a gap of 3 plus the 12 of the icon.
            widths.push_back(bmfWidth(&fonts.ubuntu12M, text, 0) + 15);
            total += widths.back();
        }
        // The tag is centred in its 128 units. For a single text 30 wide the total is 3 + 45 = 48,
        // so it starts at 40, its slot runs from 43 to 85, and 3 units of margin end it at 88.
        int32_t end = (128 - total) / 2;
        for (uint32_t j = 0; j < n; j++) {
            EXPECT_EQ(t->slots[j].ordinal, k.ordinals[j]);
            EXPECT_STREQ(ptAmountText(t, k.stash.amount[k.ordinals[j]]), k.texts[j]);
            EXPECT_EQ(t->slots[j].x0, end + 3) << j;
            EXPECT_EQ(t->slots[j].x1, end + widths[j]) << j;
            end = t->slots[j].x1;
        }
        // The tooltip names the resource of the slot under the mouse.
        for (uint32_t j = 0; j < n; j++) {
            const KVRPriceTagSlot s = t->slots[j];
            TooltipQuery q;
            // A slot is half open: x0 belongs to it, x1 no longer does.
            t->mouseX = s.x0;
            ptTooltipQuery(&q, &t->component);
            EXPECT_STREQ(q.text, kvrResourceByIndex(s.ordinal)->displayName);
            EXPECT_EQ(q.anchor.x, (s.x0 + s.x1) / 2);
            EXPECT_EQ(q.anchor.y, 0);
            EXPECT_EQ(q.alignY, 1.0f);
            t->mouseX = s.x1;
            ptTooltipQuery(&q, &t->component);
            // q still holds the name found at x0, so the query must overwrite it with null. This
            // is asked only behind the last slot; the answer in the gap of 3 before a following
            // slot is left open.
            if (j + 1 == n) {
                EXPECT_EQ(q.text, nullptr);
            }
        }
        if (n == 0) {
            TooltipQuery q;
            for (int32_t x : {-1, 0, 64, 127}) {
                t->mouseX = x;
                ptTooltipQuery(&q, &t->component);
                EXPECT_EQ(q.text, nullptr) << x;
            }
        }
        dispose(&t->component.disposable);
    }
    // No stash at all: no tooltip either; the update pass keeps the mouse x.
    KVRPriceTag* t = tagOf(nullptr);
    // A new tag starts with the mouse at -1, left of any slot, so it has no tooltip before the
    // first update.
    EXPECT_EQ(t->mouseX, -1);
    ptUpdate(&t->component, GuiPoint{40, 3});
    EXPECT_EQ(t->mouseX, 40);
    TooltipQuery q;
    ptTooltipQuery(&q, &t->component);
    EXPECT_EQ(q.text, nullptr);
    dispose(&t->component.disposable);
}

TEST_F(Widgets, AMiniLabelOfNoResourceIsRefused) {
    // 16 is the first ordinal past the last resource, 15; the largest value would pass a check
    // that compared it as signed.
    for (uint32_t ordinal : {16u, 17u, 0xFFFFFFFFu}) {
        AllocSpy spy;
        // The returned label is dropped because the call must throw; if it did not, the live count
        // below would also show the leaked block.
        const Thrown bad = captureThrow([&] { miniResourceLabelNewL(LOC, ordinal, intProp(0)); });
        EXPECT_TRUE(bad.thrown) << ordinal;
        EXPECT_EQ(bad.code, (uint32_t)EXC_ARGUMENT);
        EXPECT_EQ(bad.message, "Invalid resource");
        EXPECT_EQ(AllocSpy::live, 0) << ordinal;  // the block went back
    }
}

// ---- [SECTION] mini label ----

TEST_F(Widgets, MiniLabelBarsByDecade) {
    // Band 0 covers 0 to 999, and each later band covers one decade up to 99999999 in band 5. The
    // fill is linear within the band and truncated: 5000 fills (5000 - 1000) * 18 / 9000 = 8 of 18
    // rows, and 999 fills 999 * 18 / 1000 = 17. Narrow bars leave the last row free; wide ones
    // take rows h - 6 to h - 2. Box ends are exclusive.
    const struct Case {
        const char* what;
        int32_t w, h, amount;
        int32_t band;
        GuiBox empty, filled;
    } cases[] = {
        // Narrow: fills upward over h - 1 = 18 rows; 5000 is 4/9 into 1000..10000.
        {"narrow 5000", 20, 19, 5000, 1, {1, 0, 19, 10}, {1, 10, 19, 18}},
        {"narrow 999", 20, 19, 999, 0, {1, 0, 19, 1}, {1, 1, 19, 18}},
        {"narrow 0", 20, 19, 0, 0, {1, 0, 19, 18}, {1, 18, 19, 18}},
        {"narrow 1000 starts band 1 empty", 20, 19, 1000, 1, {1, 0, 19, 18}, {1, 18, 19, 18}},
        {"narrow negative stays empty", 20, 19, -4000, 0, {1, 0, 19, 18}, {1, 18, 19, 18}},
        // 39 x 89999999 is past the i32 range.
        {"narrow, tall, nearly full", 20, 40, 99999999, 5, {1, 0, 19, 1}, {1, 1, 19, 39}},
        // Wide: fills rightward over w - 2 = 54 columns under the text.
        {"wide 5000", 56, 30, 5000, 1, {25, 24, 55, 29}, {1, 24, 25, 29}},
        {"wide 0", 56, 30, 0, 0, {1, 24, 55, 29}, {1, 24, 1, 29}},
        {"wide 99999999", 56, 30, 99999999, 5, {54, 24, 55, 29}, {1, 24, 54, 29}},
        {"wide negative", 56, 30, -1, 0, {1, 24, 55, 29}, {1, 24, 1, 29}},
        {"no bar from 100000000", 56, 30, 100000000, -1, {}, {}},
        {"no bar, narrow", 20, 19, INT32_MAX, -1, {}, {}},
    };
    for (const Case& k : cases) {
        KVRMiniResourceLabel* l = miniResourceLabelNewL(LOC, 0, intProp(k.amount));
        l->component.w = k.w;
        l->component.h = k.h;
        KVRMiniLabelPlacement at;
        ASSERT_TRUE(mrlPlace(l, &at)) << k.what;
        EXPECT_EQ(at.band, k.band) << k.what;
        // 52 is the first width at which the wide icon, placed at w / 2 - 26, does not start left
        // of the label.
        EXPECT_EQ(at.wide, k.w >= 52) << k.what;
        // Band -1 means no bar, and the two boxes are then not looked at.
        if (k.band >= 0) {
            // Turned into vectors so that a mismatch prints all four coordinates.
            auto box = [](GuiBox b) { return std::vector<int32_t>{b.x0, b.y0, b.x1, b.y1}; };
            EXPECT_EQ(box(at.empty), box(k.empty)) << k.what;
            EXPECT_EQ(box(at.filled), box(k.filled)) << k.what;
        }
        if (at.wide) {
            EXPECT_EQ(at.icon.x, k.w / 2 - 26);
            EXPECT_EQ(at.icon.y, 6);
            EXPECT_EQ(at.text.x, k.w / 2 - 14);
            EXPECT_EQ(at.text.y, 12);
        } else {
            EXPECT_EQ(at.icon.x, (k.w - 12) / 2);
            EXPECT_EQ(at.icon.y, (k.h - 12) / 2);
        }
        dispose(&l->component.disposable);
    }
    // An entry is indexed by band. The painting test finds band 1 with its empty part in colour 1
    // and its filled part in colour 2, so a band that fills up runs into the next one starting
    // empty. These two values are the red and orange it counts.
    EXPECT_EQ(KVR_LEVEL_COLOURS[1], 0xFFFF4040u);
    EXPECT_EQ(KVR_LEVEL_COLOURS[2], 0xFFE0A040u);
    KVRMiniResourceLabel* thin = miniResourceLabelNewL(LOC, 0, intProp(5000));
    // A width of 2 leaves w - 2 = 0 columns between the two bevel columns.
    thin->component.w = 2;
    thin->component.h = 19;
    KVRMiniLabelPlacement at;
    EXPECT_FALSE(mrlPlace(thin, &at));  // only the bevel
    dispose(&thin->component.disposable);
}

// The text truncates where a price tag rounds: 1234567 gives 1234 here and 1235 there.
TEST_F(Widgets, MiniLabelTooltips) {
    const struct {
        uint32_t resource;
        int32_t amount;
        const char* want;
    } cases[] = {
        {0, 5000, "Ore: 5.000"},
        {8, 1234567, "Crude Oil: 1234"},
        {10, 99999, "Semiconductors: 99.99"},  // truncated
        {15, -20, "Plastics: -0.020"},
        {10, INT32_MIN, "Semiconductors: -2147483.648"},  // the longest fits the buffer
    };
    for (const auto& k : cases) {
        // A changeable copy, read by the label through the pointer Prop, so it must stay alive
        // until the label is disposed.
        int32_t amount = k.amount;
        KVRMiniResourceLabel* l = miniResourceLabelNewL(LOC, k.resource, intPtrProp(&amount));
        TooltipQuery q;
        // Called through the component's own pointer, which also proves that the constructor
        // installed the query.
        l->component.tooltipQuery(&q, &l->component);
        EXPECT_STREQ(q.text, k.want);
        amount = 0;  // the Prop is read again
        l->component.tooltipQuery(&q, &l->component);
        EXPECT_EQ(std::string(q.text), std::string(kvrResourceByIndex(k.resource)->displayName) + ": 0.000");
        dispose(&l->component.disposable);
    }
}

// ---- [SECTION] label texts ----

TEST_F(Widgets, NumberLabelTexts) {
    struct Case {
        const char* what;
        PropGetter getter;
        bool wide;  // IntLabel64
        uint64_t value;
        const char* prefix;
        const char* suffix;
        const char* zeroText;
        uint64_t bufferSize;
        const char* want;
    };
    // A zero text replaces the prefix and suffix as well, and applies to a value of exactly 0: 999
    // in whole units prints 0, not the dash. The buffer size includes the terminator, so 4 keeps
    // three characters of "1234 t". The same 32 bits are signed for amounts, where 4294966062
    // reads as -1.234, and unsigned for power, where 2500000000 stays positive.
    const Case cases[] = {
        {"amount", kvrAmountLabelText, false, 1500, "x", " t", nullptr, 16, "x1.500 t"},
        {"amount truncated", kvrAmountLabelText, false, 99999, "", "", nullptr, 16, "99.99"},
        {"negative amount", kvrAmountLabelText, false, (uint32_t)-1234, "", "", nullptr, 16, "-1.234"},
        {"zero text", kvrAmountLabelText, false, 0, "x", "", "none", 16, "none"},
        {"zero without one", kvrAmountLabelText, false, 0, "", "", nullptr, 16, "0.000"},
        {"cut to the buffer", kvrAmountLabelText, false, 1234567, "", " t", nullptr, 4, "123"},
        {"empty buffer", kvrAmountLabelText, false, 5, "", "", nullptr, 0, ""},
        {"units", kvrAmountUnitsLabelText, true, 12345678901ull, "", " t", nullptr, 24, "12345678 t"},
        {"units zero text", kvrAmountUnitsLabelText, true, 0, "", "", "-", 24, "-"},
        {"units below one", kvrAmountUnitsLabelText, true, 999, "", "", "-", 24, "0"},
        {"watts", kvrPowerLabelText, false, 999, "", "", nullptr, 16, "999W"},
        {"kilowatts", kvrPowerLabelText, false, 1000, "+", "!", nullptr, 16, "+1.00kW!"},
        {"u32 gigawatts", kvrPowerLabelText, false, 2500000000u, "", "", nullptr, 16, "2.50GW"},
        {"power zero text", kvrPowerLabelText, false, 0, "", "", "off", 16, "off"},
        {"terawatts", kvrPowerLabelText64, true, 12345000000000ull, "", "", nullptr, 16, "12.3TW"},
        {"u64 zero", kvrPowerLabelText64, true, 0, "", "", nullptr, 16, "0W"},
    };
    for (const Case& k : cases) {
        // The same fields on either label record.
        auto check = [&](auto* l) {
            l->value = valueProp(k.value);
            l->prefix = k.prefix;
            l->suffix = k.suffix;
            l->zeroText = k.zeroText;
            l->label.text.getter = k.getter;
            // The label itself is passed as the getter's context; that is how the getter reaches
            // the value, prefix, suffix and zero text set above.
            EXPECT_STREQ(propReadPtr<const char>(&l->label.text, l), k.want) << k.what;
            dispose(&l->label.component.disposable);
        };
        // The two records have their own constructors, and the buffer size is fixed there, so it
        // cannot be set with the other fields.
        if (k.wide)
            check(intLabel64NewL0(LOC, k.bufferSize));
        else
            check(intLabelNewL0(LOC, k.bufferSize));
    }
}

// ---- [SECTION] painting ----

namespace {

// The mean colour, over the opaque texels of cell k (of a 4 x 4 grid of
// 12-pixel cells) in the columns [x0, x1), of the picture as drawn at
// (sx, sy) and as it must look: bright the texel itself, dimmed half the
// texel over half the background. Sampling between texels blurs single
// pixels, not the mean.
struct Means {
    // Sums while iconMeans runs, means once it returns. texels tells how many pixels they rest on.
    double shown[3], want[3];
    int texels;
};
Means iconMeans(const Shot& shot, const LodePNGImage* img, uint32_t k, int sx, int sy, int x0, int x1, bool bright,
                uint32_t bg) {
    Means m = {{0, 0, 0}, {0, 0, 0}, 0};
    // Cell 9, the fuel icon, starts at column 9 % 4 * 12 = 12 and row 9 / 4 * 12 = 24 of the
    // picture.
    const uint32_t cx = (k % 4) * 12, cy = (k / 4) * 12;
    for (int y = 0; y < 10; y++)  // the rows above an underline
        for (int x = x0; x < x1; x++) {
            const uint8_t* t = img->data + ((size_t)(cy + y) * img->width + cx + x) * 4;
            // A half transparent texel would mix with the background in another ratio than the two
            // formulas below assume.
            if (t[3] != 255) continue;
            const Pixel q = shot.at(sx + x, sy + y);
            const uint8_t shown[3] = {q.r, q.g, q.b};
            for (int c = 0; c < 3; c++) {
                // Picks red, green and blue from 0xRRGGBB by shifts of 16, 8 and 0. A dimmed red
                // of 200 over 0x20 must then look like (200 + 32) / 2 = 116.
                const uint32_t b = (bg >> (16 - 8 * c)) & 0xFF;
                m.shown[c] += shown[c];
                m.want[c] += bright ? t[c] : (t[c] + b) / 2.0;
            }
            m.texels++;
        }
    // Without a single opaque texel both means come out as 0 and would agree, so the caller has to
    // check texels too.
    for (int c = 0; c < 3; c++) m.shown[c] /= m.texels ? m.texels : 1, m.want[c] /= m.texels ? m.texels : 1;
    return m;
}

}  // namespace

TEST_F(Widgets, PaintedThroughGuiPaint) {
    // The capture starts before any drawing, so that a message from the OpenGL check during the
    // frame is not missed.
    testing::internal::CaptureStderr();
    DEBUG_GL_RUNTIME_FLAG = 1;
    startFrame(W, H, 0, 0, 0);

    constexpr uint32_t BG = 0x2040A0;
    Bar* root = barNewLV(LOC);
    root->background = solidBackground(0xFF000000 | BG);
    root->insets = GuiInsets{4, 4, 4, 4};
    root->spacing = 4;
    // With no fill and alignment 0 the children are meant to keep their hinted sizes at the left
    // edge; the pixel positions below rely on it.
    root->fill = 0;
    root->alignX = 0;
    KVRResourceIcons* strip = resourceIconsNewL(LOC);
    strip->component.sizeHint = valueProp(propPackSize(30, 12));
    strip->selectable = intProp(ORE | FUEL);
    strip->shown = intProp(GLASS);
    strip->highlighted = intProp(FUEL);
    strip->underlineColour = valueProp(0xFFFF00FF);
    barAdd(root, &strip->component, 0);
    // This stash and the empty one below are read through the tags' pointers while painting, so
    // both must live until the end of the test.
    const Stash ore = stashOf({{0, 1500}});
    KVRPriceTag* tag = tagOf(&ore);
    tag->component.sizeHint = valueProp(propPackSize(128, 16));
    barAdd(root, &tag->component, 0);
    const Stash nothing = stashOf({});
    KVRPriceTag* empty = tagOf(&nothing);
    empty->component.sizeHint = valueProp(propPackSize(128, 16));
    barAdd(root, &empty->component, 0);
    Bar* row = barNewLH(LOC);
    row->fill = 0;
    row->spacing = 8;
    KVRMiniResourceLabel* narrow = miniResourceLabelNewL(LOC, 0, intProp(5000));
    narrow->component.sizeHint = valueProp(propPackSize(20, 19));
    barAdd(row, &narrow->component, 0);
    KVRMiniResourceLabel* wide = miniResourceLabelNewL(LOC, 9, intProp(5000));
    wide->component.sizeHint = valueProp(propPackSize(56, 30));
    barAdd(row, &wide->component, 0);
    // 100000000 is the first amount past band 5, so this label has no bar.
    KVRMiniResourceLabel* full = miniResourceLabelNewL(LOC, 9, intProp(100000000));
    full->component.sizeHint = valueProp(propPackSize(56, 30));
    barAdd(row, &full->component, 0);
    barAdd(root, &row->component, 0);

    guiResize(&root->component, W, H);
    // The root goes first, because it gives the row the box that the second call divides among the
    // mini labels.
    barLayout(root);
    barLayout(row);
    const Shot shot = paintShot(&root->component, W, H);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // Saved before the pixel checks, so the picture is there to look at when one of them fails.
    saveShot(shot, "resource-widgets.png");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the OpenGL check printed nothing

    // The strip: each icon in its slot at 0, 9 and 18 shows its own picture
    // (bright when selectable, dimmed to half when only shown), and the
    // underline sits under the highlighted third.
    const Component* s = &strip->component;
    ASSERT_EQ(s->w, 30);
    const LodePNGImage* icons = &images.icons.resources;
    ASSERT_NE(icons->data, nullptr);
    // iconMeans assumes four cells of 12 pixels across.
    ASSERT_EQ(icons->width, 48u);
    const int32_t at[3] = {0, 9, 18};
    const uint32_t ordinals[3] = {0, 3, 9};
    const bool bright[3] = {true, false, true};
    for (int j = 0; j < 3; j++) {
        const Sprite* sp = &spr.icons.resources[ordinals[j]];
        ASSERT_EQ(sp->width, 12);
        ASSERT_EQ(sp->height, 12);
        // The columns no later icon covers.
        const Means m = iconMeans(shot, icons, ordinals[j], s->x + at[j], s->y, 0, j == 2 ? 12 : 9, bright[j], BG);
        EXPECT_GT(m.texels, 10) << "icon " << j;  // fully opaque texels to compare
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(m.shown[c], m.want[c], 12) << "icon " << j << " channel " << c;
    }
    EXPECT_EQ(shot.count(s->x + 18, s->y + 10, s->x + 30, s->y + 12, 0xFF00FF), 24);  // underline 12 x 2
    EXPECT_EQ(shot.count(s->x, s->y + 10, s->x + 18, s->y + 12, 0xFF00FF), 0);
    // Nothing right of the icons.
    EXPECT_EQ(shot.count(s->x + 30, s->y, s->x + 40, s->y + 12, BG), 10 * 12);

    // The tag: its background in the tag colour around the amount, the ore
    // icon in the slot, the text in black over the background.
    const Component* t = &tag->component;
    // Laid out again with the same stash and width as in the painting, so the slot tells where the
    // pixels must be.
    ASSERT_EQ(ptLayout(tag, &ore), 1u);
    const KVRPriceTagSlot slot = tag->slots[0];
    // The icon is centred on the middle row cy, so it covers the rows cy - 6 to cy + 5.
    const int tx = t->x, ty = t->y, cy = ty + t->h / 2;
    constexpr uint32_t TAG = 0xE0C060;
    EXPECT_GT(shot.count(tx + slot.x0 + 12, ty + 2, tx + slot.x1, ty + 14, TAG, 8), 40);
    EXPECT_GT(shot.count(tx + slot.x0 + 12, ty + 2, tx + slot.x1, ty + 14, 0x000000, 60), 10);  // the digits
    EXPECT_EQ(shot.count(tx + slot.x0 - 3, ty, tx + slot.x1 + 3, ty + 16, BG, 6), 0);  // the tag covers its box
    EXPECT_EQ(shot.count(tx, ty, tx + slot.x0 - 3, ty + 16, BG, 6), (slot.x0 - 3) * 16);  // and nothing more
    EXPECT_EQ(shot.count(tx + slot.x1 + 3, ty, tx + 128, ty + 16, BG, 6), (128 - slot.x1 - 3) * 16);
    int iconPixels = 0;
    for (int y = cy - 6; y < cy + 6; y++)
        for (int x = tx + slot.x0; x < tx + slot.x0 + 12; x++)
            iconPixels += !near(shot.at(x, y), TAG, 8) && !near(shot.at(x, y), 0xA08030, 8);
    EXPECT_GT(iconPixels, 20);
    // The all-zero tag draws nothing.
    const Component* e = &empty->component;
    EXPECT_EQ(shot.count(e->x, e->y, e->x + e->w, e->y + e->h, BG), e->w * e->h);

    // The narrow mini label at 5000: bevel columns, then 10 rows of band 1's
    // red over 8 rows of band 2's orange (4/9 of 18), the icon in the middle.
    const GuiPoint no = componentToGUI(&narrow->component, GuiPoint{0, 0});
    const int nx = no.x, ny = no.y;
    EXPECT_EQ(shot.count(nx, ny, nx + 1, ny + 19, 0xE0E0E0), 19);
    EXPECT_EQ(shot.count(nx + 19, ny, nx + 20, ny + 19, 0x909090), 19);
    // Columns 1 to 3 lie between the bevel and the icon, which starts at (20 - 12) / 2 = 4, so the
    // bar shows there undisturbed: 3 * 10 = 30 pixels here and 3 * 8 = 24 below.
    EXPECT_EQ(shot.count(nx + 1, ny, nx + 4, ny + 10, 0xFF4040), 30);
    EXPECT_EQ(shot.count(nx + 1, ny + 10, nx + 4, ny + 18, 0xE0A040), 24);
    EXPECT_EQ(shot.count(nx + 1, ny + 18, nx + 19, ny + 19, BG), 18);  // the bar stops a row short
    // Looks at the 12 x 12 box of the icon at (4, 3) and counts what is neither of the two bar
    // colours.
    int narrowIcon = 0;
    for (int y = ny + 3; y < ny + 15; y++)
        for (int x = nx + 4; x < nx + 16; x++)
            narrowIcon += !near(shot.at(x, y), 0xFF4040, 8) && !near(shot.at(x, y), 0xE0A040, 8);
    EXPECT_GT(narrowIcon, 20);
    // The wide one: 24 columns of orange, then red, under the text row; the amount in black.
    const GuiPoint wo = componentToGUI(&wide->component, GuiPoint{0, 0});
    const int wx = wo.x, wy = wo.y;
    EXPECT_EQ(shot.count(wx + 1, wy + 24, wx + 25, wy + 29, 0xE0A040), 24 * 5);
    EXPECT_EQ(shot.count(wx + 25, wy + 24, wx + 55, wy + 29, 0xFF4040), 30 * 5);
    // The text starts at 56 / 2 - 14 = 14, just right of the icon, so dark icon pixels are not
    // counted as digits.
    EXPECT_GT(shot.count(wx + 14, wy + 4, wx + 55, wy + 20, 0x000000, 60), 10);
    // 100000000: no bar at all, only the bevel, the icon and the text.
    const GuiPoint fo = componentToGUI(&full->component, GuiPoint{0, 0});
    // The table's colours carry an alpha byte, which is masked off because the shot is compared by
    // red, green and blue.
    for (uint32_t colour : KVR_LEVEL_COLOURS)
        EXPECT_EQ(shot.count(fo.x + 1, fo.y + 24, fo.x + 55, fo.y + 29, colour & 0xFFFFFF), 0) << std::hex << colour;
    EXPECT_EQ(shot.count(fo.x + 1, fo.y + 24, fo.x + 55, fo.y + 29, BG), 54 * 5);
    EXPECT_GT(shot.count(fo.x + 14, fo.y + 4, fo.x + 55, fo.y + 20, 0x000000, 60), 10);
    // The bars took in the widgets through barAdd, so the root alone is disposed.
    dispose(&root->component.disposable);
}
