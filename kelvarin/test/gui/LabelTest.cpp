// Labels laid out against the fixed-advance font: text and icon placement,
// size hints, the integer texts, the progress fill and its split, and the
// text state's caching.
#include <gtest/gtest.h>
#include <stdint.h>

#include "GuiSupport.h"
#include "gui/Label.h"

using namespace guitest;

namespace {

// The sprite has no texture: these tests measure and place the icon, and painting is not part of
// them.
Sprite icon16 = {nullptr, 16, 16, 0, 0, 1, 1};

// Sets the size by hand because no container lays the label out here. The caller disposes the
// label through its component.
Label* labelOf(const char* text, int32_t w, int32_t h) {
    Label* l = labelNewL(LOC);
    l->text = ptrProp(text);
    l->component.w = w;
    l->component.h = h;
    return l;
}

}  // namespace

TEST_F(GuiTest, LabelTextBlockFollowsTheAlignment) {
    // The alignment is the share of the spare room put before the text, on each axis. For 12 × 10
    // text in 100 × 20, a half gives (100 - 12) / 2 = 44 and (20 - 10) / 2 = 5, and 1 gives the
    // full 88 and 10.
    const struct {
        float ax, ay;
        GuiPoint block;
    } cases[] = {{0.5f, 0.5f, {44, 5}}, {0, 0, {0, 0}}, {1, 1, {88, 10}}};
    for (const auto& k : cases) {
        Label* l = labelOf("ab", 100, 20);  // 12 × 10
        l->alignX = k.ax, l->alignY = k.ay;
        LabelPlacement at;
        labelPlace(l, &at);
        EXPECT_EQ(at.textBlock.x, k.block.x) << k.ax;
        EXPECT_EQ(at.textBlock.y, k.block.y) << k.ax;
        EXPECT_EQ(l->textState.width, 12);
        dispose(&l->component.disposable);
    }
}

TEST_F(GuiTest, LabelIconGaps) {
    // A negative gap g stands for a distance of -1 - g, so -1 means 0 and -5 means 4. The sign
    // also picks what is aligned: at 0 or above, icon and text move as one block; below 0 the icon
    // stays at the inset and the text alone is aligned in the room left over. With alignX 0 the
    // two modes look the same, so the centred rows tell them apart: (81 - 12) / 2 and (97 - 32) /
    // 2 are 34 and 32 after dropping the half.
    const struct {
        float ax;
        int32_t gap;
        int32_t iconX, textX;
    } cases[] = {
        {0, 4, 3, 3 + 20},
        {0, -1, 3, 3 + 16},
        {0, -5, 3, 3 + 20},
        // Centred: gap -1 centres the 12 of text in the 81 right of the icon;
        // gap 4 centres icon, gap and text together (32 in 97).
        {0.5f, -1, 3, 19 + 34},
        {0.5f, 4, 3 + 32, 3 + 32 + 20},
    };
    for (const auto& k : cases) {
        Label* l = labelOf("ab", 100, 20);
        l->insetLeft = 3;
        l->alignX = k.ax;
        l->leftIcon = ptrProp(&icon16);
        l->leftIconGap = k.gap;
        LabelPlacement at;
        labelPlace(l, &at);
        EXPECT_EQ(at.leftIcon, &icon16);
        EXPECT_EQ(at.leftIconAt.x, k.iconX) << k.ax << " " << k.gap;
        // The icon is centred vertically whatever the gap: (20 - 16) / 2 = 2.
        EXPECT_EQ(at.leftIconAt.y, 2) << k.gap;
        EXPECT_EQ(at.textBlock.x, k.textX) << k.ax << " " << k.gap;
        dispose(&l->component.disposable);
    }
}

TEST_F(GuiTest, LabelRightIconAndOverhang) {
    Label* l = labelOf("abcdefghij", 40, 20);  // 60 wide: overhangs both sides by 10
    LabelPlacement at;
    labelPlace(l, &at);
    EXPECT_EQ(at.textBlock.x, -10);
    l->rightIcon = ptrProp(&icon16);
    l->rightIconGap = -1;
    l->alignX = 0;
    labelPlace(l, &at);
    // The right icon ends at the label's edge, 40 - 16 = 24, even though the 60 wide text runs
    // beneath it.
    EXPECT_EQ(at.rightIconAt.x, 24);
    EXPECT_EQ(at.textBlock.x, 0);
    dispose(&l->component.disposable);
}

TEST_F(GuiTest, LabelSizeHints) {
    Label* l = labelOf("abcde", 0, 0);  // 30 × 10
    l->insetLeft = l->insetTop = l->insetRight = l->insetBottom = 4;
    l->leftIcon = ptrProp(&icon16);
    l->leftIconGap = 2;
    GuiPoint s = componentSizeHint(&l->component);
    // Across: insets 4 + 4, icon 16, gap 2 and text 30 make 56. Down, the taller of icon and text
    // counts: 4 + 16 + 4 = 24.
    EXPECT_EQ(s.x, 56);
    EXPECT_EQ(s.y, 24);
    // A 0 in the packed size leaves that axis to the measured content, so the width becomes 80
    // while the height stays 24.
    l->component.sizeHint.value = propPackSize(80, 0);
    s = componentSizeHint(&l->component);
    EXPECT_EQ(s.x, 80);
    EXPECT_EQ(s.y, 24);
    l->text = ptrProp("ab\ncd");
    // A null icon takes its gap with it: the width below holds no trace of leftIconGap, which is
    // still 2.
    l->leftIcon = ptrProp(nullptr);
    l->component.sizeHint.value = 0;
    s = componentSizeHint(&l->component);
    EXPECT_EQ(s.x, 8 + 12);
    EXPECT_EQ(s.y, 8 + 20);
    dispose(&l->component.disposable);
}

TEST_F(GuiTest, IntegerLabelTexts) {
    auto text = [](Label* l) { return std::string(propReadPtr<const char>(&l->text, l)); };
    IntLabel* x = intLabelNewL(LOC, "x");
    x->value = intProp(1234);
    EXPECT_EQ(text(&x->label), "1234x");
    x->value = intProp(-5);
    EXPECT_EQ(text(&x->label), "-5x");
    x->value = intProp(0);
    EXPECT_EQ(text(&x->label), "0x");
    // zeroText replaces the whole text, suffix included, and applies to the value 0 alone: the 7
    // below gets its "x" back.
    x->zeroText = "none";
    EXPECT_EQ(text(&x->label), "none");
    int32_t live = 7;
    x->value = intPtrProp(&live);
    EXPECT_EQ(text(&x->label), "7x");
    // The text is built from the variable at each read, so changing it is enough. INT32_MIN has no
    // positive counterpart in 32 bits, which a plain negation before printing would trip over.
    live = INT32_MIN;
    EXPECT_EQ(text(&x->label), "-2147483648x");
    IntLabel* ext = intLabelNewLExt(LOC, "Cost: ", " coins");
    ext->value = intProp(42);
    EXPECT_EQ(text(&ext->label), "Cost: 42 coins");
    uint32_t big = UINT32_MAX;
    ext->value = uintPtrProp(&big);
    // Signedness lies in the text's getter, not in the value: the signed getter would take these
    // 32 bits for -1.
    ext->label.text.getter = intLabelTextU;
    EXPECT_EQ(text(&ext->label), "Cost: 4294967295 coins");
    // The 4 counts the terminating zero, so three digits fit and the rest is cut off.
    IntLabel* cut = intLabelNewL0(LOC, 4);
    cut->value = intProp(123456);
    EXPECT_EQ(text(&cut->label), "123");
    IntLabel64* wide = intLabel64NewL(LOC, "");
    int64_t v = INT64_MAX;
    wide->value = i64PtrProp(&v);
    EXPECT_EQ(text(&wide->label), "9223372036854775807");
    v = INT64_MIN;
    EXPECT_EQ(text(&wide->label), "-922337203685477580");  // 20 characters cut to 19
    IntLabel64* ext64 = intLabel64NewLExt(LOC, "$", "k");
    ext64->value = valueProp(UINT64_MAX);
    ext64->label.text.getter = intLabel64TextU;
    // The 20 digits use up the room that the suffix would have had, so the "k" is dropped.
    EXPECT_EQ(text(&ext64->label), "$18446744073709551615");
    for (Label* l : {&x->label, &ext->label, &cut->label, &wide->label, &ext64->label})
        dispose(&l->component.disposable);
}

TEST_F(GuiTest, ProgressFillAndSplit) {
    ProgressLabel* p = progressLabelNewL(LOC, "%");
    Component* c = &p->intLabel.label.component;
    c->w = 200, c->h = 20;
    p->intLabel.value = intProp(25);
    // 25 of the default max 100 over a width of 200 gives 50. The result is not clamped, as 150
    // giving 300 shows, so users of the fill must limit it themselves.
    EXPECT_EQ(progressLabelFill(p), 50);
    p->intLabel.value = intProp(150);
    EXPECT_EQ(progressLabelFill(p), 300);
    // A max of 0 cannot be divided by and counts as a full bar, whatever the value.
    p->max = intProp(0);
    EXPECT_EQ(progressLabelFill(p), 200);
    EXPECT_EQ(propReadColour(&p->fillColour), guiDefaultStyle.colors[GUI_STYLE_BUTTON]);
    EXPECT_EQ(propReadColour(&p->emptyColour), guiDefaultStyle.colors[GUI_STYLE_LABEL_BG]);
    p->intLabel.label.leftIconColour = valueProp(0xFF123456);
    EXPECT_EQ(propReadColour(&p->emptyLeftIconColour), 0xFF123456u);  // follows until replaced
    EXPECT_EQ(std::string(propReadPtr<const char>(&p->intLabel.label.text, p)), "150%");
    // The label at x 100 in a 400 × 100 GUI of 800 × 200 pixels, clipped at
    // x 150 by its container: fill 50 of 200 puts the edge at 150, the clip's
    // right end, so everything visible is filled but the last unit.
    guiResize(nullptr, 800, 200);
    // The scale has to be set before the resize, which derives the GUI's size in units from the
    // pixels and uiScale.
    guiRoot.uiScale = 2;
    guiResize(nullptr, 800, 200);
    p->max = intProp(100);
    p->intLabel.value = intProp(25);
    // The fields are the offset, then the clip's corner and size, all in GUI units. The scissors
    // come out in pixels counted from the bottom: y = 200 - (10 + 20) × 2 = 140.
    guiRoot.paint = PaintState{100, 10, 100, 10, 50, 20};
    int32_t filled[4], empty[4];
    progressLabelScissors(p, filled, empty);
    EXPECT_EQ(std::vector<int32_t>(filled, filled + 4), (std::vector<int32_t>{200, 140, 98, 40}));
    EXPECT_EQ(std::vector<int32_t>(empty, empty + 4), (std::vector<int32_t>{298, 140, 2, 40}));
    // Clipped inside the fill: the split lands at the clip's edge.
    guiRoot.paint = PaintState{100, 10, 120, 10, 20, 20};
    // The clip spans 120 to 140 and the fill's edge is at 150, beyond it. One unit is still kept
    // for the empty side: 19 units make 38 pixels, and the empty part starts at 240 + 38 = 278.
    progressLabelScissors(p, filled, empty);
    EXPECT_EQ(std::vector<int32_t>(filled, filled + 4), (std::vector<int32_t>{240, 140, 38, 40}));
    EXPECT_EQ(empty[0], 278);
    EXPECT_EQ(empty[2], 2);
    // A zero fill is all empty colours; an empty clip draws nothing at all.
    p->intLabel.value = intProp(0);
    guiRoot.paint = PaintState{100, 10, 100, 10, 200, 20};
    progressLabelScissors(p, filled, empty);
    EXPECT_EQ(filled[2], 0);
    EXPECT_EQ(std::vector<int32_t>(empty, empty + 4), (std::vector<int32_t>{200, 140, 400, 40}));
    guiRoot.paint = PaintState{100, 10, 0, 0, 0, 0};
    progressLabelScissors(p, filled, empty);
    EXPECT_EQ(filled[2], 0);
    EXPECT_EQ(empty[2], 0);
    dispose(&c->disposable);
}

TEST_F(GuiTest, TextStateLaysOutOnlyOnChange) {
    TextState ts;
    // An all-zero state is the valid starting point: no text, no capacity, nothing laid out.
    memset(&ts, 0, sizeof ts);
    // The layout counter is shared by all text states, so the test compares differences from here.
    const uint64_t before = textStateLayouts;
    EXPECT_TRUE(textStateValidate(&ts, &fixed.font, "hello", 0, 0, 0, 0));
    EXPECT_FALSE(textStateValidate(&ts, &fixed.font, "hello", 0, 0, 0, 0));
    EXPECT_EQ(textStateLayouts - before, 1u);
    EXPECT_EQ(ts.width, 30);
    EXPECT_EQ(ts.height, 10);
    // A new alignment lays the text out again yet returns false: the result does not say whether a
    // layout ran. The counter on the next line does.
    EXPECT_FALSE(textStateValidate(&ts, &fixed.font, "hello", 0, 0, 0.5f, 0));
    EXPECT_EQ(textStateLayouts - before, 2u);
    // A copy of 6 bytes grows once to 51 and is reused going back.
    EXPECT_EQ(ts.capacity, 6u);
    const std::string fifty(50, 'x');
    EXPECT_TRUE(textStateValidate(&ts, &fixed.font, fifty.c_str(), 0, 0, 0.5f, 0));
    EXPECT_EQ(ts.capacity, 51u);
    const char* grown = ts.text;
    EXPECT_TRUE(textStateValidate(&ts, &fixed.font, "hello", 0, 0, 0.5f, 0));
    EXPECT_EQ(ts.text, grown);
    EXPECT_EQ(ts.capacity, 51u);
    // Null text is laid out as an empty string, so the text pointer stays readable.
    EXPECT_TRUE(textStateValidate(&ts, &fixed.font, nullptr, 0, 0, 0.5f, 0));
    EXPECT_EQ(ts.width, 0);
    EXPECT_EQ(ts.height, 0);
    EXPECT_STREQ(ts.text, "");
    textStateDestroy(&ts);
    EXPECT_EQ(ts.text, nullptr);
}

TEST(PropBinders, ReadTheirVariables) {
    Sprite pair[2] = {};
    bool flag = false;
    // The flag picks the array element, 0 for false and 1 for true, and the "not" form swaps them.
    // It is read at each propRead, so the same props follow the change below.
    Prop select = boolSelectProp(&flag, pair), notSelect = notBoolSelectProp(&flag, pair);
    EXPECT_EQ(propReadPtr<Sprite>(&select), &pair[0]);
    EXPECT_EQ(propReadPtr<Sprite>(&notSelect), &pair[1]);
    flag = true;
    EXPECT_EQ(propReadPtr<Sprite>(&select), &pair[1]);
    EXPECT_EQ(propReadPtr<Sprite>(&notSelect), &pair[0]);
    // Both 200 and 60000 have the top bit of their type set, so widening them as signed numbers
    // would show.
    uint8_t b = 200;
    uint16_t w = 60000;
    int64_t big = -3;
    void* ptr = nullptr;
    Prop pb = boolPtrProp(&flag), nb = notBoolPtrProp(&flag), p8 = u8PtrProp(&b), p16 = u16PtrProp(&w),
         p64 = i64PtrProp(&big), nn = nonNullPtrProp(&ptr);
    EXPECT_EQ(propRead(&pb), 1u);
    EXPECT_EQ(propRead(&nb), 0u);
    EXPECT_EQ(propRead(&p8), 200u);
    EXPECT_EQ(propRead(&p16), 60000u);
    EXPECT_EQ((int64_t)propRead(&p64), -3);
    EXPECT_EQ(propRead(&nn), 0u);
    // This prop tests the pointer variable itself and does not look at what it points to.
    ptr = &b;
    EXPECT_EQ(propRead(&nn), 1u);
    Prop stored = valueProp(0x1122334455667788ull), ref = refProp(&stored);
    EXPECT_EQ(propRead(&ref), 0x55667788u);  // a stored value is followed as 32 bits
    // Following a prop that is bound to a variable runs that binding, so the reference yields the
    // variable's value.
    Prop ref2 = refProp(&p16);
    EXPECT_EQ(propRead(&ref2), 60000u);
}
