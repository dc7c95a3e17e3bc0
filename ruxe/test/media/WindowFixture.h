// A GLFW 2 window with a current compatibility context for the media tests
// (run them under xvfb-run with Mesa).
#pragma once

#include <gtest/gtest.h>

#include "glfw2.h"

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(glfwInit(), 1) << "no display: run under xvfb-run -a";
        ASSERT_EQ(glfwOpenWindow(64, 64, 8, 8, 8, 8, 16, 0, GLFW_WINDOW), 1);
    }
    void TearDown() override { glfwTerminate(); }
};
