// The GLFW 2 window layer over GLFW 3 on the test display: modes, window
// parameters, the context, callbacks and time.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>

#include "WindowFixture.h"
#include "glfw2_bridge.h"

namespace {

TEST(WindowLayer, TimeAndSleepWithoutAWindow) {
    glfwSetTime(5.0);
    double t = glfwGetTime();
    EXPECT_GE(t, 5.0);
    EXPECT_LT(t, 5.1);
    glfwSleep(0.02);
    EXPECT_GE(glfwGetTime() - t, 0.02);
    glfwSleep(-1);  // only yields
    EXPECT_EQ(glfwGetWindowParam(GLFW_OPENED), 0);
}

int sizeW, sizeH;
void onSize(int w, int h) {
    sizeW = w;
    sizeH = h;
}

int posX, posY;
void onPos(int x, int y) {
    posX = x;
    posY = y;
}

using WindowLayerTest = WindowTest;

TEST_F(WindowLayerTest, ParametersContextAndModes) {
    EXPECT_EQ(glfwGetWindowParam(GLFW_OPENED), 1);
    EXPECT_EQ(glfwGetWindowParam(GLFW_RED_BITS), 8);
    EXPECT_GE(glfwGetWindowParam(GLFW_DEPTH_BITS), 16);
    EXPECT_EQ(glfwOpenWindow(32, 32, 8, 8, 8, 0, 0, 0, GLFW_WINDOW), 0) << "one window at a time";

    // A compatibility context: the fixed-function state exists.
    int major = 0, minor = 0, rev = 0;
    glfwGetGLVersion(&major, &minor, &rev);
    EXPECT_GE(major, 1);
    if (major > 3 || (major == 3 && minor >= 2)) {
        GLint mask = 0;
        glGetIntegerv(0x9126 /* GL_CONTEXT_PROFILE_MASK */, &mask);
        EXPECT_TRUE(mask & 0x2 /* compatibility bit */) << mask;
    }
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, 64, 64, 0, -1, 1);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(glfwExtensionSupported("GL_ARB_vertex_buffer_object"), 1);
    EXPECT_EQ(glfwExtensionSupported("GL_NO_SUCH_extension"), 0);
    EXPECT_NE(glfwGetProcAddress("glBindBufferARB"), nullptr);

    GLFWvidmode desktop;
    glfwGetDesktopMode(&desktop);
    EXPECT_GT(desktop.Width, 0);
    EXPECT_GT(desktop.Height, 0);
    EXPECT_EQ(desktop.RedBits, 8);
    GLFWvidmode modes[64];
    int n = glfwGetVideoModes(modes, 64);
    ASSERT_GE(n, 1);
    bool hasDesktop = false;
    for (int i = 0; i < n; i++)
        hasDesktop = hasDesktop || (modes[i].Width == desktop.Width && modes[i].Height == desktop.Height);
    EXPECT_TRUE(hasDesktop);

    EXPECT_NE(glfw2X11Display(), nullptr);
    EXPECT_NE(glfw2X11Window(), 0ul);
}

TEST_F(WindowLayerTest, SizeCallbackAtOnceAndCursorEvents) {
    sizeW = sizeH = 0;
    glfwSetWindowSizeCallback(onSize);
    EXPECT_EQ(sizeW, 64);
    EXPECT_EQ(sizeH, 64);
    glfwSetMousePosCallback(onPos);
    // The test programs share one X display: another program's window coming
    // or going over this one sends real enter and motion events that may land
    // in the same poll. Drain them first, and feed again if one still slips in.
    for (int attempt = 0; attempt < 5; attempt++) {
        glfwPollEvents();
        posX = posY = -1;
        glfw2FeedCursor(10.7, 20.2);
        glfwPollEvents();
        if (posX == 10 && posY == 20) break;
    }
    EXPECT_EQ(posX, 10);
    EXPECT_EQ(posY, 20);
    int x, y;
    glfwGetMousePos(&x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    glfwSetWindowSizeCallback(nullptr);
    glfwSetMousePosCallback(nullptr);
}

TEST(WindowLayerFullscreen, HugeRequestTakesTheDesktopMode) {
    ASSERT_EQ(glfwInit(), 1);
    GLFWvidmode desktop;
    glfwGetDesktopMode(&desktop);
    ASSERT_EQ(glfwOpenWindow(2147483647, 2147483647, desktop.RedBits, desktop.GreenBits, desktop.BlueBits, 0, 16, 0,
                             GLFW_FULLSCREEN),
              1);
    int w, h;
    glfwGetWindowSize(&w, &h);
    EXPECT_EQ(w, desktop.Width);
    EXPECT_EQ(h, desktop.Height);
    glfwCloseWindow();
    EXPECT_EQ(glfwGetWindowParam(GLFW_OPENED), 0);
    glfwTerminate();
}

}  // namespace
