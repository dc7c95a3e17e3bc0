// The picture of a frame that the scene draws itself: read from the back
// buffer in sceneRun just before its swap.
#pragma once

#include <math.h>

#include <algorithm>
#include <string>

#include "SceneFixture.h"
#include "WindowTest.h"

namespace scenetest {

struct FrameShot {
    windowtest::Shot shot;
    bool painted = false;
};
inline FrameShot& frameShot() {
    static FrameShot s;
    return s;
}

// Runs one frame that draws (a software-rendered frame takes longer than
// its slot, and a late frame skips its drawing: a new schedule keeps it on
// time) and returns its picture; a frame that drew nothing fails the test.
inline windowtest::Shot paintedFrame() {
    rateLimiter.next = NAN;
    frameShot().painted = false;
    sceneFramePainted = [] {
        frameShot().shot = windowtest::readWindow(W, H);
        frameShot().painted = true;
    };
    sceneRun(&scene);
    sceneFramePainted = nullptr;
    EXPECT_TRUE(frameShot().painted) << "the frame drew nothing";
    return frameShot().shot;
}

// The picture with the component's rectangle (GUI units at scale 1) blanked:
// for parts that move by frames, such as the event ticker.
inline windowtest::Shot shotWithout(windowtest::Shot s, const Component* c) {
    const GuiPoint o = componentToGUI(const_cast<Component*>(c), GuiPoint{0, 0});
    for (int y = std::max(o.y, 0); y < std::min(o.y + c->h, s.height); y++)
        for (int x = std::max(o.x, 0); x < std::min(o.x + c->w, s.width); x++) s.px[(size_t)y * s.width + x] = {};
    return s;
}

// How two pictures of the window differ: the count of differing pixels and
// the rectangle around them, for a failure message.
inline std::string shotDifference(const windowtest::Shot& a, const windowtest::Shot& b) {
    if (a.width != b.width || a.height != b.height) return "the sizes differ";
    int n = 0, x0 = a.width, y0 = a.height, x1 = -1, y1 = -1;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            const windowtest::Pixel p = a.at(x, y), q = b.at(x, y);
            if (p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a) continue;
            n++;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (n == 0) return "no difference";
    return std::to_string(n) + " pixels differ in " + std::to_string(x0) + "," + std::to_string(y0) + " .. " +
           std::to_string(x1) + "," + std::to_string(y1);
}

}  // namespace scenetest
