// GoogleTest over a real window: a suite sharing one window with the assets
// loaded, a tree painted and read back, and shots saved as PNG beside the
// test program for a look by eye.
#pragma once

#include <gtest/gtest.h>
#include <lodepng.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <stdlib.h>
#include <string.h>

#include <string>

#include "WindowShot.h"

namespace windowtest {

// A suite that shares one window of W x H with the assets loaded.
template <int W, int H>
class AssetWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(openWithAssets(W, H), ""); }
    static void TearDownTestSuite() { closeWithAssets(); }
};

// The tree painted through guiPaint, and the window read back.
inline Shot paintShot(Component* root, int w, int h) {
#if defined(__SANITIZE_ADDRESS__)
    // The software renderer's code for textured, blended drawing keeps two
    // small blocks it never frees; they are the driver's, not the game's.
    __lsan::ScopedDisabler driverBlocks;
#endif
    guiPaint(root);
    return readWindow(w, h);
}

// The picture's file name in this run's drawing mode: a program run in
// both modes side by side (KVR_TEST_VBO, its "vbo0." and "vbo1." entries)
// would otherwise write one file from two processes. A name that already
// says its mode is kept.
inline std::string modeShotName(const std::string& name) {
    const char* mode = getenv("KVR_TEST_VBO");
    const auto endsWith = [&](const char* tail) {
        const size_t n = strlen(tail);
        return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
    };
    if (!mode || !*mode || endsWith("-vbo.png") || endsWith("-dl.png") || !endsWith(".png")) return name;
    return name.substr(0, name.size() - 4) + "-vbo" + mode + ".png";
}

// Saves the shot as the named PNG beside the test program.
inline void saveShot(const Shot& s, const char* name) {
    const std::string path = selfDir() + "/" + modeShotName(name);
    EXPECT_EQ(lodepng_encode32_file(path.c_str(), reinterpret_cast<const unsigned char*>(s.px.data()), s.width,
                                    s.height),
              0u)
        << path;
}

}  // namespace windowtest
