// Drawing over a real (Mesa) window, for the tests and the demo programs:
// opening it with the generated textures and fonts, a cleared frame to
// paint into, and its pixels read back top row first and compared by
// colour.
#pragma once

#include <GL/gl.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "SelfDir.h"
#include "glfw2.h"
#include "gui/GUI.h"
#include "res/Fonts.h"
#include "res/Textures.h"

namespace windowtest {

using testdir::appFolder;
using testdir::selfDir;

// Opens a window of w x h and loads the textures and fonts from the
// application folder; the empty string, or what failed.
inline std::string openWithAssets(int w, int h) {
    if (glfwInit() != 1 || glfwOpenWindow(w, h, 8, 8, 8, 8, 16, 0, GLFW_WINDOW) != 1)
        return "no display: run under xvfb-run -a";
    char old[PATH_MAX];
    const std::string app = appFolder();
    if (!getcwd(old, sizeof old) || chdir(app.c_str()) != 0) return "no application folder at " + app;
    textureLoad();
    fontLoad();
    if (chdir(old) != 0) return "cannot return to the working folder";
    return "";
}

inline void closeWithAssets() {
    dispose(&fontOwner);
    dispose(&textureOwner);
    glfwTerminate();
}

// The whole window as the target, blending premultiplied colour, no
// scissor, cleared to the colour given.
inline void startFrame(int w, int h, float r, float g, float b) {
    glViewport(0, 0, w, h);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

// The window's RGBA bytes, top row first (OpenGL reads bottom row first).
inline std::vector<uint8_t> readRgba(int w, int h) {
    std::vector<uint8_t> up((size_t)w * h * 4), out(up.size());
    glFinish();
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, up.data());
    const size_t row = (size_t)w * 4;
    for (int y = 0; y < h; y++) memcpy(&out[(size_t)y * row], &up[(size_t)(h - 1 - y) * row], row);
    return out;
}

struct Pixel {
    uint8_t r, g, b, a;
};

inline bool near(Pixel p, uint32_t rgb, int tolerance = 3) {
    auto close = [&](int a, int b) { return a - b <= tolerance && b - a <= tolerance; };
    return close(p.r, (rgb >> 16) & 0xFF) && close(p.g, (rgb >> 8) & 0xFF) && close(p.b, rgb & 0xFF);
}

struct Shot {
    int width = 0, height = 0;
    std::vector<Pixel> px;
    Pixel at(int x, int y) const { return px[(size_t)y * width + x]; }
    // Pixels near the colour in the columns [x0, x1) of the rows [y0, y1).
    int count(int x0, int y0, int x1, int y1, uint32_t rgb, int tolerance = 3) const {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += near(at(x, y), rgb, tolerance);
        return n;
    }
    // Pixels near the colour over the component (GUI units at scale 1).
    int count(const Component* c, uint32_t rgb, int tolerance) const {
        const GuiPoint o = componentToGUI(const_cast<Component*>(c), GuiPoint{0, 0});
        return count(o.x, o.y, o.x + c->w, o.y + c->h, rgb, tolerance);
    }
    bool operator==(const Shot& o) const { return memcmp(px.data(), o.px.data(), px.size() * sizeof(Pixel)) == 0; }
};

inline Shot readWindow(int w, int h) {
    const std::vector<uint8_t> rgba = readRgba(w, h);
    Shot s;
    s.width = w;
    s.height = h;
    s.px.resize((size_t)w * h);
    memcpy(s.px.data(), rgba.data(), rgba.size());
    return s;
}

}  // namespace windowtest
