// The demo desktop under a real window (run under xvfb-run): the scripted
// session's effects, then the picture, saved as demo-desktop.png beside the
// test program and checked by its pixels.
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "DemoDesktop.h"
#include "gui/GUI.h"

using namespace demo;

namespace {

struct Picture {
    std::vector<uint8_t> rgba;
    uint32_t at(int x, int y) const {
        const uint8_t* p = &rgba[((size_t)y * WIDTH + x) * 4];
        return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
    static bool near(uint32_t a, uint32_t b, int tolerance = 3) {
        for (int s = 0; s < 24; s += 8) {
            const int d = (int)((a >> s) & 0xFF) - (int)((b >> s) & 0xFF);
            if (d > tolerance || d < -tolerance) return false;
        }
        return true;
    }
    // Share of a component's pixels near rgb.
    double share(Component* c, uint32_t rgb) const {
        const GuiPoint o = componentToGUI(c, GuiPoint{0, 0});
        int n = 0, all = 0;
        for (int y = o.y; y < o.y + c->h; y++)
            for (int x = o.x; x < o.x + c->w; x++, all++) n += near(at(x, y), rgb);
        return all ? (double)n / all : 0;
    }
};

}  // namespace

class DemoDesktop_ : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(demoOpen(&error)) << error;
    }
    static void TearDownTestSuite() { demoClose(); }
};

TEST_F(DemoDesktop_, ScriptedSessionPaintsWhereTheStateSays) {
    testing::internal::CaptureStderr();
    DemoDesktop d;
    demoBuild(&d);
    EXPECT_EQ(desktopGet(d.desktop, desktopCount(d.desktop) - 1), d.box.window);
    demoDrive(&d);
    // The raise, the snap, the scroll and the radio choice.
    // Raised over the message box, then the dragged options window over it.
    ASSERT_EQ(desktopCount(d.desktop), 3u);
    EXPECT_EQ(desktopGet(d.desktop, 0), d.box.window);
    EXPECT_EQ(desktopGet(d.desktop, 1), d.list);
    EXPECT_EQ(desktopGet(d.desktop, 2), d.options);
    EXPECT_EQ(d.options->component.x, WIDTH - d.options->component.w);
    EXPECT_EQ(-d.pane->view.content->y, 60);
    EXPECT_EQ(d.choice, 2);
    Picture pic;
    {
#if defined(__SANITIZE_ADDRESS__)
        // The software renderer keeps small blocks of its own for textured
        // drawing; they are the driver's, not the GUI's.
        __lsan::ScopedDisabler driverBlocks;
#endif
        demoPaint(&d);
        pic.rgba = demoReadPixels();
    }
    const std::string path = demoSelfDir() + "/demo-desktop.png";
    EXPECT_TRUE(demoSavePng(path, pic.rgba)) << path;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the OpenGL check printed nothing

    const uint32_t titleColour = guiDefaultStyle.colors[GUI_STYLE_WINDOW] & 0xFFFFFF;
    Window* windows[] = {d.list, d.options, d.box.window};
    for (Window* w : windows) {
        SCOPED_TRACE(propReadPtr<const char>(&w->title.text));
        // The title bar in style slot 0 across the window's rectangle.
        Component* t = &w->title.component;
        const GuiPoint o = componentToGUI(t, GuiPoint{0, 0});
        EXPECT_EQ(o.x, w->component.x);
        EXPECT_EQ(o.y, w->component.y);
        EXPECT_GT(pic.share(t, titleColour), 0.5);
        EXPECT_TRUE(Picture::near(pic.at(o.x + 2, o.y + t->h / 2), titleColour));
    }
    // The message box centred.
    Component& box = d.box.window->component;
    EXPECT_EQ(box.x, (WIDTH - box.w) / 2);
    EXPECT_EQ(box.y, (HEIGHT - box.h) / 2);
    // The scroll thumb where the offset puts it: face grey inside, the
    // track's white above and below.
    Scroller* s = &d.pane->verticalBar.scroller;
    int32_t a, b;
    scrollerThumb(s, &a, &b);
    EXPECT_EQ(a, (int32_t)((int64_t)s->component.h * 60 * 2 / (d.pane->view.content->h) + 1) / 2);
    const GuiPoint so = componentToGUI(&s->component, GuiPoint{0, 0});
    const int sx = so.x + s->component.w / 2;
    EXPECT_TRUE(Picture::near(pic.at(sx, so.y + (a + b) / 2), guiDefaultStyle.colors[GUI_STYLE_BUTTON] & 0xFFFFFF));
    if (a > 1) {
        EXPECT_TRUE(Picture::near(pic.at(sx, so.y + a - 1), 0xFFFFFF));
    }
    EXPECT_TRUE(Picture::near(pic.at(sx, so.y + b + 1), 0xFFFFFF));
    // The chosen button in its faceOn colour, the others not.
    for (int i = 0; i < 3; i++) {
        Component* c = &d.radio[i]->button.label.component;
        const GuiPoint p = componentToGUI(c, GuiPoint{2, c->h / 2});
        EXPECT_EQ(Picture::near(pic.at(p.x, p.y), d.radio[i]->faceOn & 0xFFFFFF), i == 1) << i;
    }
    EXPECT_GE(demoCountComponents(&d), 60);
    demoDispose(&d);
}

// The benchmark's desktop: its components all reach the paint, none
// scrolled out or off the screen, so the figure measures what it says.
TEST_F(DemoDesktop_, TheBenchmarksComponentsAreAllOnScreen) {
    DemoDesktop d;
    demoBuildBench(&d, 200);
    demoDrive(&d);
    const int all = demoCountComponents(&d);
    EXPECT_GE(all, 200);
    EXPECT_EQ(demoCountShown(&d), all);
    demoDispose(&d);
}
