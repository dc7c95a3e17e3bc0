// The achievement badge over a real (Mesa) window with the generated textures
// and fonts: its size, phases and hit test, its colour and tooltip by mode and
// by the stores, and three badges (gold, silver, grey) painted through
// guiPaint, saved as achievement-badges.png beside the test program and
// checked by their pixels.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>

#include "Achievements.h"
#include "CaptureSupport.h"
#include "SteamAPI.h"
#include "UserFolder.h"
#include "gui/Bar.h"
#include "gui/GUI.h"
#include "math/Color.h"
#include "math/Math.h"
#include "res/Fonts.h"
#include "tk/Input.h"

#include "WindowTest.h"

namespace {

using namespace windowtest;

constexpr int W = 240, H = 192;

// Each test in its own user folder, with the stores read from it; one window
// for the suite.
class Badge : public UserFolder {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(openWithAssets(W, H), ""); }
    static void TearDownTestSuite() { closeWithAssets(); }
    void SetUp() override {
        UserFolder::SetUp();
        steamActive = false;
        guiInit(1.0, &fonts.ubuntu12, &fonts.ubuntu12S);
        memset(mbState, 0, sizeof mbState);
        kvrAchievementsInit();
        // Held in challenge mode, held outside it only, and not held.
        ASSERT_TRUE(kvrAchievementEarn(true, KVR_ACHIEVEMENT_VIC_EXPORT_METAL, false));
        ASSERT_TRUE(kvrAchievementEarn(false, KVR_ACHIEVEMENT_MINED_OUT, false));
    }
    void TearDown() override {
        kvrAchievementsUninit();
        dispose(&guiRoot.disposable);
        UserFolder::TearDown();
    }
};

std::string tooltipOf(AchievementBadge* b) {
    TooltipQuery q;
    b->component.tooltipQuery(&q, &b->component);
    return q.text ? q.text : "(none)";
}

// Brightness of a pixel, 0..765.
int sum(Pixel p) { return p.r + p.g + p.b; }

}  // namespace

TEST_F(Badge, SizePhasesAndHits) {
    AchievementBadge* b = achievementBadgeNewL(LOC, KVR_ACHIEVEMENT_SHOPPER, 0);
    EXPECT_STREQ(b->component.disposable.name, "AchievementBadge");
    const GuiPoint size = componentSizeHint(&b->component);
    EXPECT_EQ(size.x, 176);
    EXPECT_EQ(size.y, 48);
    b->component.w = 176;
    b->component.h = 48;
    // It takes the mouse itself, for its tooltip.
    EXPECT_EQ(b->component.childAt(&b->component, GuiPoint{3, 40}), &b->component);

    // Each badge starts at a phase of its own, from its value.
    EXPECT_DOUBLE_EQ(b->p1, dNoiseI(34 + 7777) * 0.5 + 0.5);
    EXPECT_DOUBLE_EQ(b->p2, dNoiseI(34 + 9999) * 1.5 + 1.5);
    AchievementBadge* other = achievementBadgeNewL(LOC, KVR_ACHIEVEMENT_UTOPIA, 0);
    EXPECT_NE(other->p1, b->p1);
    dispose(&other->component.disposable);

    // The update runs both phases on and wraps them: the frame's at 1, the shine's at 3.
    struct Case {
        double p1, p2, p1After, p2After;
    } cases[] = {
        {0.0, 0.0, 0.006802721, 0.003690037},
        {0.995, 2.999, 0.995 + 0.006802721 - 1, 2.999 + 0.003690037 - 3},
        {0.5, 1.0, 0.506802721, 1.003690037},
    };
    for (const Case& c : cases) {
        b->p1 = c.p1;
        b->p2 = c.p2;
        b->component.update(&b->component, GuiPoint{0, 0});
        EXPECT_NEAR(b->p1, c.p1After, 1e-12) << c.p1;
        EXPECT_NEAR(b->p2, c.p2After, 1e-12) << c.p2;
    }
    for (int i = 0; i < 1000; i++) b->component.update(&b->component, GuiPoint{0, 0});
    EXPECT_GE(b->p1, 0.0);
    EXPECT_LT(b->p1, 1.0);
    EXPECT_GE(b->p2, 0.0);
    EXPECT_LT(b->p2, 3.0);
    dispose(&b->component.disposable);
}

// Out of memory for the badge's block, or for the first block of its title's
// layout (the badge is then half made): thrown on, nothing left behind.
TEST_F(Badge, OutOfMemoryLeavesNothingBehind) {
    for (long n : {1, 2}) {
        SCOPED_TRACE(n);
        AllocSpy spy;
        spy.failAfter(n);
        const Thrown t = captureThrow([&] { achievementBadgeNewL(LOC, KVR_ACHIEVEMENT_SNOW_TOWN, 0); });
        EXPECT_TRUE(t.thrown);
        EXPECT_EQ(t.code, (uint32_t)EXC_OUT_OF_MEMORY) << t.message;
        EXPECT_EQ(AllocSpy::live, 0);
    }
}

TEST_F(Badge, ColourAndTooltipByModeAndStores) {
    const std::string forge = "Win a game with \"The Forge\"", excavator = "Completely mine out a deposit",
                      utopia = "Get the town up to 600 houses without ever going above 0% anger";
    struct Case {
        uint32_t value;
        int32_t mode;
        uint32_t colour;
        std::string tooltip;
    } cases[] = {
        // A mode says how it was earned in this game, whatever the stores hold.
        {KVR_ACHIEVEMENT_UTOPIA, 1, KVR_BADGE_GOLD, utopia},
        {KVR_ACHIEVEMENT_VIC_EXPORT_METAL, 2, KVR_BADGE_SILVER, forge},
        // Mode 0: as the stores hold it.
        {KVR_ACHIEVEMENT_VIC_EXPORT_METAL, 0, KVR_BADGE_GOLD, "Earned in Challenge Mode:\n" + forge},
        {KVR_ACHIEVEMENT_MINED_OUT, 0, KVR_BADGE_SILVER, "Earned outside of Challenge Mode:\n" + excavator},
        {KVR_ACHIEVEMENT_UTOPIA, 0, KVR_BADGE_GREY, "Not earned yet:\n" + utopia},
        // A value of no achievement (a damaged save's) is an empty grey badge.
        {0, 0, KVR_BADGE_GREY, "Not earned yet:\n"},
        {200, 2, KVR_BADGE_SILVER, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " mode " + std::to_string(c.mode));
        AchievementBadge* b = achievementBadgeNewL(LOC, c.value, c.mode);
        EXPECT_EQ(achievementBadgeColour(b), c.colour);
        EXPECT_EQ(tooltipOf(b), c.tooltip);
        dispose(&b->component.disposable);
    }
    // The menu's badges follow the stores as they change.
    AchievementBadge* b = achievementBadgeNewL(LOC, KVR_ACHIEVEMENT_UTOPIA, 0);
    ASSERT_TRUE(kvrAchievementEarn(false, KVR_ACHIEVEMENT_UTOPIA, false));
    EXPECT_EQ(achievementBadgeColour(b), KVR_BADGE_SILVER);
    EXPECT_EQ(tooltipOf(b), "Earned outside of Challenge Mode:\n" + utopia);
    ASSERT_TRUE(kvrAchievementEarn(true, KVR_ACHIEVEMENT_UTOPIA, false));
    EXPECT_EQ(achievementBadgeColour(b), KVR_BADGE_GOLD);
    EXPECT_EQ(tooltipOf(b), "Earned in Challenge Mode:\n" + utopia);
    dispose(&b->component.disposable);
}

// Gold (as the score screen shows one earned in challenge mode), then silver
// and grey as the achievements menu shows them from the stores.
TEST_F(Badge, DrawnGoldSilverAndGrey) {
    Bar* column = barNewLV(LOC);
    column->insets = GuiInsets{8, 8, 8, 8};
    column->spacing = 8;
    column->alignX = 0.5f;
    column->fill = 0;
    AchievementBadge* badges[3] = {achievementBadgeNewL(LOC, KVR_ACHIEVEMENT_VIC_EXPORT_METAL, 1),
                                   achievementBadgeNewL(LOC, KVR_ACHIEVEMENT_MINED_OUT, 0),
                                   achievementBadgeNewL(LOC, KVR_ACHIEVEMENT_UTOPIA, 0)};
    for (AchievementBadge* b : badges) barAdd(column, &b->component, 0);
    guiResize(&column->component, W, H);
    guiMouseUpdate(&column->component, -100, -100);
    startFrame(W, H, 0.30f, 0.34f, 0.40f);
    const Shot shot = paintShot(&column->component, W, H);
    saveShot(shot, "achievement-badges.png");

    const uint32_t colours[3] = {KVR_BADGE_GOLD, KVR_BADGE_SILVER, KVR_BADGE_GREY};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const Component* c = &badges[i]->component;
        ASSERT_EQ(c->w, 176);
        ASSERT_EQ(c->h, 48);
        const GuiPoint o = componentToGUI(const_cast<Component*>(c), GuiPoint{0, 0});
        const uint32_t rgb = colours[i] & 0xFFFFFF;
        const uint32_t title = argbMix(colours[i], 0xFFFFFFFF, 0.5f) & 0xFFFFFF;
        // The frame's stripes reach the badge's colour itself; no other badge's.
        const int frame = shot.count(o.x, o.y, o.x + c->w, o.y + 8, rgb, 8) +
                          shot.count(o.x, o.y + c->h - 8, o.x + c->w, o.y + c->h, rgb, 8);
        EXPECT_GT(frame, 20);
        for (int j = 0; j < 3; j++)
            if (j != i) {
                EXPECT_EQ(shot.count(o.x, o.y, o.x + c->w, o.y + 8, colours[j] & 0xFFFFFF, 8), 0) << j;
            }
        // The title in the middle, in the colour mixed half with white.
        EXPECT_GT(shot.count(o.x + 40, o.y + 12, o.x + c->w - 12, o.y + c->h - 12, title, 6), 15);
        // The plate between the title and the frame stays dark.
        for (int y = o.y + 12; y < o.y + c->h - 12; y++)
            for (int x = o.x + c->w - 20; x < o.x + c->w - 10; x++) EXPECT_LT(sum(shot.at(x, y)), 330) << x << " " << y;
        // The icons stand out of the plate around x = 20.
        int bright = 0;
        for (int y = o.y + 12; y < o.y + c->h - 12; y++)
            for (int x = o.x + 10; x < o.x + 30; x++) bright += sum(shot.at(x, y)) > 360;
        EXPECT_GT(bright, 10);
    }
    // Nothing is drawn above or beside them.
    const GuiPoint first = componentToGUI(&badges[0]->component, GuiPoint{0, 0});
    EXPECT_EQ(shot.count(0, 0, W, first.y, 0x4D5766, 2), W * first.y);
    EXPECT_EQ(shot.count(0, 0, first.x, H, 0x4D5766, 2), first.x * H);

    // The frame's pattern and the shine move with the updates; the title stays.
    for (int k = 0; k < 30; k++) guiMouseUpdate(&column->component, -100, -100);
    startFrame(W, H, 0.30f, 0.34f, 0.40f);
    const Shot later = paintShot(&column->component, W, H);
    const GuiPoint o = componentToGUI(&badges[0]->component, GuiPoint{0, 0});
    int moved = 0;
    for (int x = o.x; x < o.x + 176; x++) moved += sum(shot.at(x, o.y + 3)) != sum(later.at(x, o.y + 3));
    EXPECT_GT(moved, 40);
    dispose(&column->component.disposable);
}
