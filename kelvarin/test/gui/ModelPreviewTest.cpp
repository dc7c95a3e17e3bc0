// The model preview's fit to its component and its turning by the right
// mouse button (the preview is the root here, so its update gets the mouse).
#include <gtest/gtest.h>

#include "GuiSupport.h"
#include "gui/ModelPreview.h"
#include "tk/Input.h"

using namespace guitest;

namespace {

constexpr uint8_t PRESS = INPUT_HELD | INPUT_PRESSED, DOWN = INPUT_HELD, UP = INPUT_RELEASED;

class ModelPreviewTest : public GuiTest {
protected:
    ModelPreview* preview = nullptr;
    void SetUp() override {
        GuiTest::SetUp();
        preview = modelPreviewNewL(LOC, nullptr);
        preview->component.w = 300;
        preview->component.h = 200;
    }
    void TearDown() override {
        dispose(&preview->component.disposable);
        GuiTest::TearDown();
    }
    void mouse(uint8_t right, int32_t x, int32_t y) {
        mbState[1] = right;
        guiMouseUpdate(&preview->component, x, y);
    }
    // A right-button drag from (x0, y0) to (x1, y1) in one held step.
    void drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        mouse(PRESS, x0, y0);
        mouse(DOWN, x1, y1);
        mouse(UP, x1, y1);
        mouse(0, x1, y1);
    }
};

TEST_F(ModelPreviewTest, DefaultsAndTheFitToTheComponent) {
    EXPECT_EQ(f64PropRead(&preview->scale), 1.0);
    EXPECT_EQ(preview->aspect, 1.0f);
    EXPECT_EQ(preview->rotatable, 0);
    EXPECT_STREQ(preview->component.disposable.name, "ModelPreview");
    struct Case {
        int32_t w, h;
        float aspect;
        double scale, fit;
    } cases[] = {
        {200, 100, 1, 1, 50},   // fills the height
        {100, 200, 1, 1, 50},   // relatively wider than the component: fills the width
        {200, 100, 4, 1, 25},   // a long model in a wide component: the width
        {200, 100, 2, 1, 50},   // exactly as wide: still the height
        {200, 100, 1, 2, 100},  // scale multiplies
    };
    for (const Case& c : cases) {
        preview->component.w = c.w;
        preview->component.h = c.h;
        preview->aspect = c.aspect;
        preview->scale.value = c.scale;
        EXPECT_DOUBLE_EQ(modelPreviewFit(preview), c.fit) << c.w << "x" << c.h << " aspect " << c.aspect;
    }
}

TEST_F(ModelPreviewTest, TheRightButtonTurnsYawAndHoldsPitch) {
    preview->rotatable = 1;
    struct Case {
        float yaw, pitch;
        int32_t dx, dy;
        float yawAfter, pitchAfter;
    } cases[] = {
        {0, 30, 400, 0, 40, 30},    // wraps past a full turn
        {10, 30, -30, 0, 340, 30},  // left through zero
        {0, 30, 0, 100, 0, 90},     // pitch stops at 90
        {0, 30, 0, -100, 0, 0},     // and at 0
        {350, 45, 5, -5, 355, 40},
    };
    for (const Case& c : cases) {
        preview->yaw = c.yaw;
        preview->pitch = c.pitch;
        drag(150, 100, 150 + c.dx, 100 + c.dy);
        EXPECT_FLOAT_EQ(preview->yaw, c.yawAfter) << c.yaw << " by " << c.dx;
        EXPECT_FLOAT_EQ(preview->pitch, c.pitchAfter) << c.pitch << " by " << c.dy;
    }
}

TEST_F(ModelPreviewTest, APreviewThatDoesNotTurnNeverKeepsTheRightButton) {
    // Not rotatable: a press takes nothing and turns nothing.
    preview->yaw = 20;
    mouse(PRESS, 150, 100);
    EXPECT_FALSE(guiHasCapture(&preview->component, 1));
    mouse(DOWN, 250, 150);
    EXPECT_FALSE(guiHasCapture(&preview->component, 1));
    EXPECT_FLOAT_EQ(preview->yaw, 20);
    mouse(UP, 250, 150);
    // Rotatable: the capture lasts while the button is down...
    preview->rotatable = 1;
    mouse(PRESS, 150, 100);
    EXPECT_TRUE(guiHasCapture(&preview->component, 1));
    mouse(DOWN, 250, 150);
    EXPECT_TRUE(guiHasCapture(&preview->component, 1));
    EXPECT_FLOAT_EQ(preview->yaw, 120);
    // ...until turning is switched off under it: the next update lets go.
    preview->rotatable = 0;
    mouse(DOWN, 300, 150);
    EXPECT_FALSE(guiHasCapture(&preview->component, 1));
    EXPECT_EQ(guiRoot.captured, nullptr);
    EXPECT_FLOAT_EQ(preview->yaw, 120);
    mouse(UP, 300, 150);
}

}  // namespace
