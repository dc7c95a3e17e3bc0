// Screenshots in the fixture's user folder (a temporary one): the file
// numbering, the refusal after 9999, the picture read back the right way
// up, and the tilt-shift blur against its definition.
#include <lodepng.h>
#include <stdio.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "SceneFixture.h"
#include "Screenshot.h"
#include "Stream.h"
#include "format/PNG.h"
#include "glfw2_bridge.h"
#include "tk/Input.h"

using namespace scenetest;

namespace {

std::string shotName(unsigned n) {
    char b[32];
    snprintf(b, sizeof b, "screenshots/%04u.png", n);
    return b;
}

void touch(const std::string& path) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f) << path;
    fclose(f);
}

void clearShots() {
    if (system("rm -rf screenshots") != 0) ADD_FAILURE() << "rm screenshots";
    mkdir("screenshots", 0700);
}

class Screenshots : public SceneGame {
protected:
    void SetUp() override {
        SceneGame::SetUp();
        clearShots();
    }
    void TearDown() override {
        if (system("rm -rf screenshots") != 0) ADD_FAILURE() << "rm screenshots";
        SceneGame::TearDown();
    }
};

TEST_F(Screenshots, TheFirstFreeNumberIsTaken) {
    struct Case {
        std::vector<unsigned> present;
        unsigned next;
    } cases[] = {
        {{}, 0},
        {{0, 1}, 2},
        {{1}, 0},
        {{0, 2}, 1},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 11},
    };
    for (const Case& c : cases) {
        clearShots();
        for (unsigned n : c.present) touch(shotName(n));
        char name[32];
        kvrScreenshotName(name);
        EXPECT_EQ(std::string(name), shotName(c.next));
    }
}

TEST_F(Screenshots, AfterTenThousandTheShotIsRefusedAndTheGameGoesOn) {
    for (unsigned n = 0; n < SCREENSHOT_LIMIT; n++) touch(shotName(n));
    char name[32];
    Thrown e = captureThrow([&] { kvrScreenshotName(name); });
    EXPECT_EQ(e.code, EXC_IO);
    EXPECT_EQ(e.message, "Too many screenshots");
    // The key in a running game: printed, no file, the frames go on.
    startGame(true);
    kvrKeys.Tilt_Shift_Screenshot[0] = VK_F9;
    frame();
    press(VK_F9);
    const uint64_t frames = scene.frames;
    testing::internal::CaptureStderr();
    rateLimiter.next = NAN;
    frame();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Too many screenshots"), std::string::npos) << err;
    releaseAll();
    EXPECT_TRUE(disposableIsLive(&scene.disposable));
    EXPECT_GT(scene.frames, frames);
    EXPECT_FALSE(fileExists("screenshots/10000.png"));
    frame();
    EXPECT_GT(scene.frames, frames + 1);
}

namespace {

// GLFW 3's numbers, which the window layer's feed takes.
constexpr int G3_RELEASE = 0, G3_PRESS = 1, G3_KEY_F9 = 298;

int drawnFrames = 0;

}  // namespace

// The key as a player presses it (window events, the input state of the
// frame), in frames that run behind their schedule so that most skip their
// drawing: every press is a picture.
TEST_F(Screenshots, EveryPressIsAPictureWhileFramesSkipTheirDrawing) {
    startGame(true);
    kvrKeys.Tilt_Shift_Screenshot[0] = VK_F9;
    inputRegister();
    inputSwap();  // drop whatever the window sent before
    drawnFrames = 0;
    sceneFramePainted = [] { drawnFrames++; };
    constexpr int PRESSES = 12;
    int frames = 0;
    auto behindFrame = [&] {
        inputSwap();
        rateLimiter.next = glfwGetTime() - 0.25;  // a quarter second late: no drawing but every 8th frame
        frame();
        frames++;
    };
    for (int i = 0; i < PRESSES; i++) {
        glfw2FeedKey(G3_KEY_F9, 0, G3_PRESS, 0);
        behindFrame();
        glfw2FeedKey(G3_KEY_F9, 0, G3_RELEASE, 0);
        behindFrame();
        for (int idle = 0; idle < i % 3; idle++) behindFrame();
    }
    sceneFramePainted = nullptr;
    glfwSetKeyCallback(nullptr);
    glfwSetMouseButtonCallback(nullptr);
    glfwSetMouseWheelCallback(nullptr);
    glfwEnable(GLFW_AUTO_POLL_EVENTS);
    releaseAll();
    EXPECT_LT(drawnFrames, frames - PRESSES) << "the frames skipped their drawing";
    int pictures = 0;
    while (fileExists(shotName(pictures).c_str())) pictures++;
    EXPECT_EQ(pictures, PRESSES);
}

TEST_F(Screenshots, TheBackBufferIsWrittenTopRowFirstAsRgb) {
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 50, W, H - 50);  // from window row 50 up: red
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glReadBuffer(GL_BACK);
    const int32_t rect[4] = {10, 20, 64, 60};  // window rows 20..79, bottom origin
    kvrScreenshot("screenshots/flip.png", rect, false);
    unsigned char* rgb = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng_decode24_file(&rgb, &w, &h, "screenshots/flip.png"), 0u);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 60u);
    // Rows 0..29 of the picture are window rows 79..50: red; then blue.
    for (unsigned y : {0u, 29u, 30u, 59u}) {
        const unsigned char* p = rgb + (size_t)y * w * 3 + 5 * 3;
        if (y < 30) EXPECT_TRUE(p[0] == 255 && p[1] == 0 && p[2] == 0) << "row " << y;
        else EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 255) << "row " << y;
    }
    free(rgb);
    // The file's own format: 8-bit RGB.
    std::vector<unsigned char> file;
    ASSERT_EQ(lodepng::load_file(file, "screenshots/flip.png"), 0u);
    LodePNGState state;
    lodepng_state_init(&state);
    unsigned iw, ih;
    ASSERT_EQ(lodepng_inspect(&iw, &ih, &state, file.data(), file.size()), 0u);
    EXPECT_EQ(state.info_png.color.colortype, LCT_RGB);
    EXPECT_EQ(state.info_png.color.bitdepth, 8u);
    lodepng_state_cleanup(&state);
    // An empty rectangle writes nothing.
    const int32_t none[4] = {0, 0, 0, 10};
    kvrScreenshot("screenshots/none.png", none, true);
    EXPECT_FALSE(fileExists("screenshots/none.png"));
    // A folder in the way of the file: an input/output failure, no file.
    mkdir("screenshots/taken.png", 0700);
    Thrown e = captureThrow([&] { kvrScreenshot("screenshots/taken.png", rect, false); });
    EXPECT_EQ(e.code & EXC_IO, e.code) << e.message;
    EXPECT_NE(e.code, 0u);
}

// The blur by its definition: each pass reads the clamped neighbours of a
// pixel afresh, across the row (radius of the row) and then down the column
// (radius of the output row).
void referencePass(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, uint32_t W, uint32_t H, bool across) {
    auto cl = [](int64_t i, int64_t last) { return i < 0 ? 0 : (i > last ? last : i); };
    for (uint32_t y = 0; y < H; y++) {
        const double r = fabs(0.6 * H - y) * 0.01;
        const int n = (int)r;
        const double f = r - n;
        for (uint32_t x = 0; x < W; x++)
            for (int c = 0; c < 3; c++) {
                auto at = [&](int64_t k) {
                    const size_t i = across ? (size_t)y * W + cl((int64_t)x + k, W - 1)
                                            : (size_t)cl((int64_t)y + k, H - 1) * W + x;
                    return (double)in[i * 3 + c];
                };
                double s = 0;
                for (int k = -n; k <= n; k++) s += at(k);
                s += f * (at(-n - 1) + at(n + 1));
                out[((size_t)y * W + x) * 3 + c] = (uint8_t)(s / (2 * r + 1));
            }
    }
}

std::vector<uint8_t> reference(const std::vector<uint8_t>& p, uint32_t W, uint32_t H) {
    std::vector<uint8_t> t(p.size()), out(p.size());
    referencePass(p, t, W, H, true);
    referencePass(t, out, W, H, false);
    return out;
}

TEST(TiltShift, TheSharpBandTheRadiiAndTheEdges) {
    struct Case {
        uint32_t w, h;
    } cases[] = {{40, 1000}, {3, 1000}, {1, 50}, {17, 333}, {9, 1}};
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        LodePNGImage image;
        pngInitRaw(&image, c.w, c.h, LCT_RGB, 8);
        const size_t bytes = (size_t)c.w * c.h * 3;
        std::vector<uint8_t> before(bytes);
        for (auto& b : before) b = (uint8_t)rng();
        memcpy(image.data, before.data(), bytes);
        kvrTiltShift(&image);
        const std::vector<uint8_t> after(image.data, image.data + bytes), expected = reference(before, c.w, c.h);
        EXPECT_EQ(after, expected) << c.w << "x" << c.h;
        if (c.h == 1000) {
            // Row 600 has radius 0 in both passes: exactly as captured.
            EXPECT_EQ(0, memcmp(&after[(size_t)600 * c.w * 3], &before[(size_t)600 * c.w * 3], (size_t)c.w * 3));
            // Row 0 is blurred.
            EXPECT_NE(0, memcmp(&after[0], &before[0], (size_t)c.w * 3));
        }
        dispose(&image.disposable);
    }
    // Row 0 of a 1000-row picture: radius 6 exactly, so a column pattern of
    // period 13 averages to its mean across.
    LodePNGImage image;
    pngInitRaw(&image, 13 * 8, 1000, LCT_RGB, 8);
    for (uint32_t y = 0; y < 1000; y++)
        for (uint32_t x = 0; x < 13 * 8; x++)
            for (int c = 0; c < 3; c++) image.data[((size_t)y * 13 * 8 + x) * 3 + c] = (uint8_t)(x % 13 == 0 ? 130 : 0);
    kvrTiltShift(&image);
    EXPECT_EQ(image.data[(size_t)(13 * 3 + 5) * 3], 10);  // 130 / 13, in the middle of the row
    dispose(&image.disposable);
}

}  // namespace
