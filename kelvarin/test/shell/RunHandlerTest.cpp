// The run handler, the window-close handler and the main loop, in process on
// the test display.
#include <GL/gl.h>
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <string>
#include <vector>

#include "AssetCatalogues.h"
#include "GL/Texture.h"
#include "Main.h"
#include "gui/GUI.h"
#include "gui/PaintUtil.h"
#include "RunHandler.h"
#include "glfw2.h"
#include "glfw2_bridge.h"

namespace {

int refuse(void*) { return 0; }
void noFrame(void*) {}

TEST(RunHandler, CloseFunctionDecidesElseTheRootGoes) {
    disposableInitL(LOC, &mainDisp, nullptr);
    Disposable screen;
    disposableInitL(LOC, &screen, nullptr);
    testing::internal::CaptureStdout();
    setRunHandler(&screen, noFrame, refuse, nullptr);
    EXPECT_EQ(windowClosing(), 0) << "a screen that keeps the window open";
    EXPECT_TRUE(disposableIsLive(&mainDisp));
    setRunHandler(&screen, noFrame, nullptr, nullptr);
    EXPECT_EQ(windowClosing(), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(disposableIsLive(&mainDisp));
    EXPECT_FALSE(disposableIsLive(&screen)) << "the screen was bound to the root";
    EXPECT_NE(out.find("Window Close Requested"), std::string::npos);
}

int frames;
void countAndStop(void*) {
    frames++;
    if (frames == 1) glEnd();  // an invalid operation, left for the loop to report
    if (frames == 3) dispose(&mainDisp);
}

TEST(MainLoop, RunsFramesReportsGlErrorsAndStopsWithTheRoot) {
    ASSERT_EQ(glfwInit(), 1);
    ASSERT_EQ(glfwOpenWindow(64, 64, 8, 8, 8, 0, 16, 0, GLFW_WINDOW), 1);
    disposableInitL(LOC, &mainDisp, nullptr);
    Disposable screen;
    disposableInitL(LOC, &screen, nullptr);
    setRunHandler(&screen, countAndStop, nullptr, nullptr);
    frames = 0;
    testing::internal::CaptureStdout();
    kvrMainLoop();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(frames, 3);
    EXPECT_NE(out.find("OpenGL Error 0x502: invalid operation"), std::string::npos) << out;
    EXPECT_EQ(out.find("OpenGL Error", out.find("OpenGL Error") + 1), std::string::npos) << "reported once";
    glfwTerminate();
}

void closeFromOutside(void*) {
    frames++;
    if (frames == 2) glfw2FeedClose();  // as the window manager's close request
}

TEST(MainLoop, ClosingTheWindowEndsTheLoop) {
    ASSERT_EQ(glfwInit(), 1);
    ASSERT_EQ(glfwOpenWindow(64, 64, 8, 8, 8, 0, 16, 0, GLFW_WINDOW), 1);
    glfwSetWindowCloseCallback(windowClosing);
    disposableInitL(LOC, &mainDisp, nullptr);
    Disposable screen;
    disposableInitL(LOC, &screen, nullptr);
    setRunHandler(&screen, closeFromOutside, nullptr, nullptr);
    frames = 0;
    testing::internal::CaptureStdout();
    kvrMainLoop();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(frames, 2);
    EXPECT_FALSE(disposableIsLive(&mainDisp));
    EXPECT_EQ(glfwGetWindowParam(GLFW_OPENED), 0);
    glfwTerminate();
}

// The software cursor keeps the mouse inside a fullscreen window; a
// windowed one leaves it alone.
TEST(SwapBuffers, FullscreenCursorClampsTheMouse) {
    ASSERT_EQ(glfwInit(), 1);
    ASSERT_EQ(glfwOpenWindow(64, 48, 8, 8, 8, 0, 16, 0, GLFW_WINDOW), 1);
    guiInit(1.0, nullptr, nullptr);
    guiResize(nullptr, 64, 48);
    struct Case {
        bool fullscreen;
        int x, y, wantX, wantY;
    } cases[] = {
        {true, -5, 10, 0, 10}, {true, 70, 50, 63, 47}, {true, 20, 30, 20, 30}, {false, -5, 60, -5, 60},
    };
    for (const Case& c : cases) {
        kvrFullscreenCursor = c.fullscreen;
        glfw2FeedCursor(c.x, c.y);
        glfwPollEvents();
        kvrSwapBuffers();
        int x, y;
        glfwGetMousePos(&x, &y);
        EXPECT_EQ(x, c.wantX) << c.fullscreen << " " << c.x << "," << c.y;
        EXPECT_EQ(y, c.wantY) << c.fullscreen << " " << c.x << "," << c.y;
    }
    kvrFullscreenCursor = 0;
    glfwTerminate();
}

// A sprite's cell at its own size, tinted, and nothing for a sprite without
// a texture.
TEST(PaintIcon, DrawsTheCellTinted) {
    ASSERT_EQ(glfwInit(), 1);
    ASSERT_EQ(glfwOpenWindow(32, 32, 8, 8, 8, 0, 16, 0, GLFW_WINDOW), 1);
    Tex tex;
    texInit(&tex, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
    std::vector<uint8_t> pixels(4 * 4 * 4, 255);
    texImage(&tex, 0, SF_RGBA8, TexVec{4, 4}, 0, 1, TF_RGBA, DT_UNSIGNED_BYTE, pixels.data());
    const Sprite sprite = {&tex, 4, 4, 0, 0, 1, 1};
    const Sprite blank = {nullptr, 4, 4, 0, 0, 1, 1};
    glViewport(0, 0, 32, 32);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 32, 32, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<uint8_t> px(32 * 32 * 4);
    {
#if defined(__SANITIZE_ADDRESS__)
        // The software renderer's code for textured drawing keeps two small
        // blocks it never frees; they are the driver's, not the engine's.
        __lsan::ScopedDisabler driverBlocks;
#endif
        paintIcon(&sprite, 0xFF00FF00, 10, 12);
        paintIcon(&blank, 0xFFFF0000, 20, 20);
        glReadPixels(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    }
    glDisable(GL_TEXTURE_2D);
    auto at = [&](int x, int y) {  // y from the top
        const uint8_t* p = &px[((size_t)(31 - y) * 32 + x) * 4];
        return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
    };
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            const bool inside = x >= 10 && x < 14 && y >= 12 && y < 16;
            EXPECT_EQ(at(x, y), inside ? 0x00FF00u : 0u) << x << "," << y;
        }
    dispose(&tex.disposable);
    glfwTerminate();
}

}  // namespace
