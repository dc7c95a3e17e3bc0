// The run handler, the window-close handler and the main loop, in process on
// the test display.
#include <GL/gl.h>
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <fstream>
#include <string>
#include <vector>

#include "AssetCatalogues.h"
#include "GL/Texture.h"
#include "Main.h"
#include "gui/GUI.h"
#include "gui/PaintUtil.h"
#include "Directories.h"
#include "Observation.h"
#include "RunHandler.h"
#include "UserFolder.h"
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

// Each frame writes one byte to standard output, never a line: only a flush
// moves it to the file. logSizes[n] is the file's size as frame n begins.
std::vector<off_t> logSizes;
void writeAFrame(void*) {
    struct stat st;
    logSizes.push_back(stat("out.txt", &st) == 0 ? st.st_size : -1);
    fputc('f', stdout);
    if (logSizes.size() == 600) dispose(&mainDisp);
}

// The frames after which the file had grown, counted from 0.
std::vector<size_t> flushedFrames() {
    std::vector<size_t> out;
    for (size_t n = 1; n < logSizes.size(); n++)
        if (logSizes[n] != logSizes[n - 1]) out.push_back(n - 1);
    return out;
}

class LogFlush : public UserFolder {};

// The redirected log reaches its file on frames 0, 256, 512 ...; a console
// log (nolog) is left to the stream's own buffering.
TEST_F(LogFlush, RedirectedLogIsFlushedEvery256Frames) {
    ASSERT_EQ(glfwInit(), 1);
    ASSERT_EQ(glfwOpenWindow(64, 64, 8, 8, 8, 0, 16, 0, GLFW_WINDOW), 1);
    Disposable screen;
    fflush(stdout);
    fflush(stderr);
    const int savedOut = dup(1), savedErr = dup(2);
    struct Case {
        bool redirected;
        std::vector<size_t> flushed;
    } cases[] = {
        // First: the redirection cannot be undone within the process.
        {false, {}},
        {true, {0, 256, 512}},
    };
    for (const Case& c : cases) {
        remove("out.txt");
        if (c.redirected) {
            kvrLogRedirect();
        } else {
            // The console stands in a file the loop knows nothing of.
            int fd = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            dup2(fd, 1);
            close(fd);
        }
        disposableInitL(LOC, &mainDisp, nullptr);
        disposableInitL(LOC, &screen, nullptr);
        setRunHandler(&screen, writeAFrame, nullptr, nullptr);
        logSizes.clear();
        kvrMainLoop();
        fflush(stdout);
        dup2(savedOut, 1);
        dup2(savedErr, 2);
        ASSERT_EQ(logSizes.size(), 600u);
        EXPECT_EQ(flushedFrames(), c.flushed) << (c.redirected ? "redirected" : "console");
        EXPECT_EQ(readText("out.txt"), std::string(600, 'f'));
    }
    close(savedOut);
    close(savedErr);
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

// A run by input draws one frame in KVR_TEST_DRAW and each frame it asks for
// by the request file; a value that is no count draws every frame.
TEST(TestDraw, OneFrameInTheCountAndEachOneAskedFor) {
    struct Case {
        const char* every;
        std::vector<uint64_t> drawn;  // of frames 1..6
    };
    const Case cases[] = {
        {nullptr, {1, 2, 3, 4, 5, 6}}, {"1", {1, 2, 3, 4, 5, 6}}, {"3", {3, 6}},  {"4", {4}},
        {"0", {1, 2, 3, 4, 5, 6}},     {"3x", {1, 2, 3, 4, 5, 6}}, {"601", {1, 2, 3, 4, 5, 6}},
    };
    const uint64_t saved = kvrFramesRun;
    unsetenv("KVR_GUI_NAMES");
    for (const Case& c : cases) {
        if (c.every) setenv("KVR_TEST_DRAW", c.every, 1);
        else unsetenv("KVR_TEST_DRAW");
        std::vector<uint64_t> drawn;
        for (kvrFramesRun = 1; kvrFramesRun <= 6; kvrFramesRun++)
            if (kvrFrameDraws()) drawn.push_back(kvrFramesRun);
        EXPECT_EQ(drawn, c.drawn) << (c.every ? c.every : "unset");
    }
    // The request is taken by the frame that draws for it.
    const std::string names = testing::TempDir() + "/testdraw-names.txt", request = names + ".draw";
    setenv("KVR_GUI_NAMES", names.c_str(), 1);
    setenv("KVR_TEST_DRAW", "60", 1);
    kvrFramesRun = 7;
    EXPECT_FALSE(kvrFrameDraws());
    close(open(request.c_str(), O_WRONLY | O_CREAT, 0644));
    EXPECT_TRUE(kvrFrameDraws());
    EXPECT_NE(access(request.c_str(), F_OK), 0) << "the request stays";
    EXPECT_FALSE(kvrFrameDraws());
    unsetenv("KVR_GUI_NAMES");
    unsetenv("KVR_TEST_DRAW");
    kvrFramesRun = saved;
}

// A run may pace the game to another rate, or none (0); what is not a
// plain count in range leaves the game's own.
TEST(TestRate, ACountInRangeElseTheGamesRate) {
    struct Case {
        const char* rate;
        double paced;
    };
    const Case cases[] = {
        {nullptr, 60}, {"", 60},  {"240", 240}, {"0", 0},     {"6000", 6000}, {"6001", 60},
        {"-1", 60},    {"+5", 60}, {" 5", 60},  {"240x", 60}, {"1e3", 60},   {"99999999999999999999", 60},
    };
    for (const Case& c : cases) {
        if (c.rate) setenv("KVR_TEST_RATE", c.rate, 1);
        else unsetenv("KVR_TEST_RATE");
        EXPECT_EQ(kvrTestRate(60), c.paced) << (c.rate ? c.rate : "unset");
    }
    unsetenv("KVR_TEST_RATE");
}

int drawnFrames;
void drawSecond(void*) {
    if (kvrFrameDraws() && ++drawnFrames == 1) kvrSwapBuffers();
    if (kvrFramesRun == 4) dispose(&mainDisp);
}

// Every frame writes the frames run and the last drawn beside the names list.
TEST(TestDraw, TheFrameFileTellsTheFramesRunAndTheLastDrawn) {
    ASSERT_EQ(glfwInit(), 1);
    ASSERT_EQ(glfwOpenWindow(64, 64, 8, 8, 8, 0, 16, 0, GLFW_WINDOW), 1);
    const std::string names = testing::TempDir() + "/testdraw-frame-names.txt";
    setenv("KVR_GUI_NAMES", names.c_str(), 1);
    setenv("KVR_TEST_DRAW", "2", 1);
    kvrFramesRun = 0;
    drawnFrames = 0;
    disposableInitL(LOC, &mainDisp, nullptr);
    Disposable screen;
    disposableInitL(LOC, &screen, nullptr);
    setRunHandler(&screen, drawSecond, nullptr, nullptr);
    testing::internal::CaptureStdout();
    // Frames 1 and 3 do not draw, 2 draws; frame 4 ends the loop before its
    // line, so the file holds frame 3's.
    kvrMainLoop();
    testing::internal::GetCapturedStdout();
    std::ifstream in(names + ".frame");
    unsigned long long run = 0, drawn = 0;
    in >> run >> drawn;
    EXPECT_EQ(run, 3u) << "the root went in frame 4, before its line";
    EXPECT_EQ(drawn, 2u);
    unsetenv("KVR_GUI_NAMES");
    unsetenv("KVR_TEST_DRAW");
    glfwTerminate();
}

}  // namespace
