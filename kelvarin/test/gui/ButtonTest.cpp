// Buttons: the click (drag off, back on), the IntButton rules as a table with
// the overflow and min = max cases, radio groups, the variants' faces and
// the dimmed colours of a disabled button.
#include <gtest/gtest.h>
#include <stdint.h>

#include "GuiSupport.h"
#include "gui/Bar.h"
#include "gui/Button.h"

using namespace guitest;

namespace {

constexpr uint8_t PRESS = INPUT_HELD | INPUT_PRESSED, DOWN = INPUT_HELD, UP = 0;

// A row of width 200 holding buttons side by side, 20 high.
struct Row {
    Bar* row;
    Row() {
        row = barNewLH(LOC);
        row->alignX = 0;
    }
    ~Row() { dispose(&row->component.disposable); }
    void add(Button* b) {
        b->label.component.sizeHint.value = propPackSize(50, 20);
        barAdd(row, &b->label.component, 0);
        guiResize(&row->component, 200, 20);
    }
    void frame(uint8_t bits, int32_t x) {
        mbState[0] = bits;
        guiMouseUpdate(&row->component, x, 10);
    }
    void click(int32_t x) {
        frame(PRESS, x);
        frame(UP, x);
    }
};

int clicks = 0;
void countClick(Button*) { clicks++; }

}  // namespace

class Buttons : public GuiTest {};

TEST_F(Buttons, ActsOnlyOnReleaseOverTheButton) {
    Row r;
    Button* b = buttonNewL(LOC);
    b->action = countClick;
    r.add(b);
    clicks = 0;
    // Press, drag off, release: nothing; the face stays pressed while held.
    r.frame(PRESS, 10);
    r.frame(DOWN, 150);
    EXPECT_TRUE(b->pressed(b));
    r.frame(UP, 150);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(b->pressed(b));
    // Off and back on: once.
    r.frame(PRESS, 10);
    r.frame(DOWN, 150);
    r.frame(DOWN, 20);
    r.frame(UP, 20);
    EXPECT_EQ(clicks, 1);
    // A press that began elsewhere never clicks.
    r.frame(PRESS, 150);
    r.frame(DOWN, 10);
    r.frame(UP, 10);
    EXPECT_EQ(clicks, 1);
}

TEST_F(Buttons, IntButtonRules) {
    const struct Case {
        int32_t mode, value, lo, hi;
        std::vector<int32_t> sequence;  // the target before the first click, then after each
    } cases[] = {
        {INT_BUTTON_SET, 4, 0, 0, {1, 4, 4}},
        {INT_BUTTON_TOGGLE, 3, 0, 0, {3, 0, 3}},
        {INT_BUTTON_TOGGLE, 3, 0, 0, {2, 3}},
        {INT_BUTTON_ADD, 5, INT32_MIN, 12, {10, 12, 12}},
        {INT_BUTTON_SUBTRACT, 5, 0, INT32_MAX, {3, 0}},
        {INT_BUTTON_CYCLE_UP, 1, 0, 3, {0, 1, 2, 0}},
        {INT_BUTTON_CYCLE_DOWN, 1, 0, 3, {0, 2, 1, 0}},
        {INT_BUTTON_CYCLE_UP, 1, 0, 3, {7, 2}},
        // The default limits: no 32-bit overflow.
        {INT_BUTTON_ADD, 10, INT32_MIN, INT32_MAX, {INT32_MAX - 3, INT32_MAX}},
        {INT_BUTTON_SUBTRACT, 10, INT32_MIN, INT32_MAX, {INT32_MIN + 3, INT32_MIN}},
        {INT_BUTTON_CYCLE_UP, 1, INT32_MIN, INT32_MAX, {INT32_MAX - 2, INT32_MAX - 1, INT32_MIN}},
        {INT_BUTTON_CYCLE_DOWN, 1, INT32_MIN, INT32_MAX, {INT32_MIN, INT32_MAX - 1}},
        // A negative step in a clamping mode stops at the 32-bit ends.
        {INT_BUTTON_ADD, -10, INT32_MIN, INT32_MAX, {INT32_MIN + 3, INT32_MIN, INT32_MIN}},
        {INT_BUTTON_ADD, INT32_MIN, INT32_MIN, 0, {-1, INT32_MIN}},
        {INT_BUTTON_SUBTRACT, -10, INT32_MIN, INT32_MAX, {INT32_MAX - 3, INT32_MAX, INT32_MAX}},
        {INT_BUTTON_SUBTRACT, INT32_MIN, 0, INT32_MAX, {1, INT32_MAX}},
        // min = max (or below) in a cycle mode changes nothing.
        {INT_BUTTON_CYCLE_UP, 1, 5, 5, {5, 5}},
        {INT_BUTTON_CYCLE_DOWN, 1, 7, 2, {4, 4}},
        // Unknown and negative modes act as a set.
        {9, 6, 0, 0, {1, 6}},
        {-1, 6, 0, 0, {1, 6}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " from " << k.sequence[0]);
        Row r;
        int32_t target = k.sequence[0];
        IntButton* b = intButtonNewL(LOC, &target, k.mode, k.value);
        b->min = intProp(k.lo);
        b->max = intProp(k.hi);
        r.add(&b->button);
        for (size_t i = 1; i < k.sequence.size(); i++) {
            r.click(10);
            EXPECT_EQ(target, k.sequence[i]) << "click " << i;
        }
    }
}

TEST_F(Buttons, RadioGroupFaces) {
    Row r;
    int32_t choice = 1;
    IntButton* one = intButtonNewL(LOC, &choice, INT_BUTTON_SET, 1);
    IntButton* two = intButtonNewL(LOC, &choice, INT_BUTTON_SET, 2);
    r.add(&one->button);
    r.add(&two->button);
    auto face = [](IntButton* b) { return propReadColour(&b->button.faceColour, b); };
    EXPECT_EQ(face(one), one->faceOn);
    r.click(60);
    EXPECT_EQ(choice, 2);
    EXPECT_EQ(face(two), guiDefaultStyle.colors[GUI_STYLE_BUTTON_ON]);
    EXPECT_TRUE(two->button.pressed(&two->button));
    EXPECT_EQ(face(one), guiDefaultStyle.colors[GUI_STYLE_BUTTON]);
    EXPECT_FALSE(one->button.pressed(&one->button));
    // Held, the selected one rises and the other sinks.
    r.frame(PRESS, 60);
    EXPECT_FALSE(two->button.pressed(&two->button));
    r.frame(UP, 200);
    r.frame(PRESS, 10);
    EXPECT_TRUE(one->button.pressed(&one->button));
    r.frame(UP, 10);
    EXPECT_EQ(choice, 1);
}

TEST_F(Buttons, VariantsAndDisabledColours) {
    Row r;
    bool flag = false;
    BoolButton* toggle = boolButtonNewL(LOC, &flag, 1, true);
    ToggleButton* onOff = toggleButtonNewL(LOC);
    ActionButton* action = actionButtonNewL(LOC, countClick);
    IntButton* counter = intButtonNewL(LOC, nullptr, INT_BUTTON_ADD, 1);
    int32_t count = 0;
    counter->target = &count;
    r.add(&toggle->button);
    r.add(&onOff->button);
    r.add(&action->button);
    r.add(&counter->button);
    clicks = 0;
    r.click(10);
    EXPECT_TRUE(flag);
    EXPECT_EQ(propReadColour(&toggle->button.faceColour), toggle->faceOn);
    r.click(10);
    EXPECT_FALSE(flag);
    r.click(60);
    EXPECT_EQ(onOff->on.value, 1u);
    EXPECT_TRUE(onOff->button.pressed(&onOff->button));
    r.click(110);
    EXPECT_EQ(clicks, 1);
    r.click(160);
    EXPECT_EQ(count, 1);

    // Disabled: clicks change nothing, faceOff, colours at half.
    toggle->enabled = valueProp(0);
    onOff->enabled = valueProp(0);
    action->enabled = valueProp(0);
    counter->enabled = valueProp(0);
    r.click(10);
    r.click(60);
    r.click(110);
    r.click(160);
    EXPECT_FALSE(flag);
    EXPECT_EQ(onOff->on.value, 1u);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(count, 1);
    const Button* all[] = {&toggle->button, &onOff->button, &action->button, &counter->button};
    for (const Button* b : all) {
        EXPECT_EQ(propReadColour(&b->faceColour), guiDefaultStyle.colors[GUI_STYLE_BUTTON_OFF]);
        Prop text = b->label.textColour;
        text.value = 0xFF000000;
        EXPECT_EQ(propReadColour(&text), 0x80000000u);
        EXPECT_EQ(propReadColour(&b->label.leftIconColour), 0x80808080u);
    }
    // A disabled toggle that is on looks raised unless told otherwise.
    EXPECT_FALSE(onOff->button.pressed(&onOff->button));
    onOff->showOnWhenDisabled = 1;
    EXPECT_TRUE(onOff->button.pressed(&onOff->button));
}
