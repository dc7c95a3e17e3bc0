// The run handler, the window-close handler and the main loop, in process on
// the test display.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>

#include "Main.h"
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

}  // namespace
