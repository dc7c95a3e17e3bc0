/*
 * Reads a rectangle of the frame buffer, turns it top row first, optionally blurs it row by row
 * and writes it out as a PNG. kvrScreenshotTake ties the steps together: directory, free name,
 * rectangle of the view, choice of read buffer, then the capture. It catches input and output
 * errors only. The capture hands its image and the encoded block to FINALLY, so both are released
 * even when a later step throws.
 */
#include "Screenshot.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Exception.h"
#include "Memory.h"
#include "Stream.h"
#include "UserFile.h"
#include "Views.h"
#include "format/PNG.h"
#include "gui/GUI.h"

// ---- [SECTION] the blur ----

namespace {

struct RowRadius {
    int32_t n;  // whole pixels each side
    double f;   // weight of the next pixel out
    double d;   // the divisor, 2r + 1
};

// The divisor is the sum of the weights: 2n + 1 whole pixels plus f on each side. For height 600
// and row 0, r = 3.6, so n = 3, f = 0.6 and d = 7 + 1.2 = 8.2.
RowRadius rowRadius(uint32_t height, uint32_t y) {
    const double r = fabs(0.6 * height - y) * 0.01;
    const int32_t n = (int32_t)r;
    return RowRadius{n, r - n, 2 * r + 1};
}

inline int32_t clampIndex(int64_t i, int32_t last) { return i < 0 ? 0 : (i > last ? last : (int32_t)i); }

}  // namespace

void kvrTiltShift(LodePNGImage* image) {
    const uint32_t W = image->width, H = image->height;
    if (H == 0 || W == 0) return;
    const size_t row = (size_t)W * 3;
    uint8_t* P = image->data;
    // Both passes need unblurred neighbours in their own direction, so neither works in place: the
    // first reads P and writes T, the second reads T and writes P.
    uint8_t* T = (uint8_t*)omallocL(LOC, row * H);
    const int32_t lastX = (int32_t)W - 1, lastY = (int32_t)H - 1;
    // Across: a running sum along each row.
    for (uint32_t y = 0; y < H; y++) {
        const RowRadius rr = rowRadius(H, y);
        const uint8_t* src = P + row * y;
        uint8_t* dst = T + row * y;
        for (int c = 0; c < 3; c++) {
            auto px = [&](int64_t x) -> int64_t { return src[(size_t)clampIndex(x, lastX) * 3 + c]; };
            // The window at x = 0: the n places beyond the left edge repeat pixel 0, and the loop
            // adds pixels 0 to n.
            int64_t sum = (int64_t)rr.n * px(0);
            for (int32_t k = 0; k <= rr.n; k++) sum += px(k);
            for (int32_t x = 0; x < (int32_t)W; x++) {
                const double v = (sum + rr.f * (double)(px((int64_t)x - rr.n - 1) + px((int64_t)x + rr.n + 1))) / rr.d;
                dst[(size_t)x * 3 + c] = (uint8_t)v;
                // Slides the window to x + 1. The sum is an integer, so no rounding error builds
                // up along the row.
                sum += px((int64_t)x + rr.n + 1) - px((int64_t)x - rr.n);
            }
        }
    }
    // Down: each output row has its own radius, so every sum is made afresh.
    for (uint32_t j = 0; j < H; j++) {
        const RowRadius rr = rowRadius(H, j);
        uint8_t* dst = P + row * j;
        for (size_t i = 0; i < row; i++) {
            auto px = [&](int64_t y) -> int64_t { return T[row * (size_t)clampIndex(y, lastY) + i]; };
            int64_t sum = 0;
            for (int32_t k = -rr.n; k <= rr.n; k++) sum += px((int64_t)j + k);
            const double v = (sum + rr.f * (double)(px((int64_t)j - rr.n - 1) + px((int64_t)j + rr.n + 1))) / rr.d;
            dst[i] = (uint8_t)v;
        }
    }
    ofree(LOC, T);
}

// ---- [SECTION] files ----

void kvrScreenshotName(char out[32]) {
    for (uint32_t n = 0; n < SCREENSHOT_LIMIT; n++) {
        snprintf(out, 32, "screenshots/%04u.png", n);
        if (!fileExists(out)) return;
    }
    THROW(EXC_IO, "Too many screenshots");
}

namespace {

void freeEncoded(void* block) { free(block); }

}  // namespace

void kvrScreenshot(const char* path, const int32_t rect[4], bool tiltShift) {
    const int32_t w = rect[2], h = rect[3];
    if (w < 1 || h < 1) return;
    LodePNGImage image;
    pngInitRaw(&image, (uint32_t)w, (uint32_t)h, LCT_RGB, 8);
    TRY {
        FINALLY(0, disposeV, &image);
        const size_t row = (size_t)w * 3;
        memset(image.data, 0, row * (size_t)h);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(rect[0], rect[1], w, h, GL_RGB, GL_UNSIGNED_BYTE, image.data);
        // OpenGL reads the bottom row first.
        uint8_t* swap = (uint8_t*)omallocL(LOC, row);
        for (int32_t i = 0; i < h / 2; i++) {
            // Swaps rows from both ends inwards: with h = 5, rows 0 and 4, then 1 and 3, while row
            // 2 stays. This must come before the blur, whose radius counts rows from the top.
            uint8_t* a = image.data + row * (size_t)i;
            uint8_t* b = image.data + row * (size_t)(h - 1 - i);
            memcpy(swap, a, row);
            memcpy(a, b, row);
            memcpy(b, swap, row);
        }
        ofree(LOC, swap);
        if (tiltShift) kvrTiltShift(&image);
        unsigned char* png;
        size_t size;
        pngEncodeL(&image, &png, &size);
        FINALLY(0, freeEncoded, png);
        userFileReplace(path, png, size, 0644);
    } END_TRY
}

void kvrScreenshotRect(KVRView* view, int32_t out[4]) {
    const GuiPoint g = componentToGUI(&view->component, GuiPoint{0, 0});
    const double s = guiRoot.uiScale;
    // Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    auto rnd = [](double v) { return (int32_t)(v < 0 ? v - 0.5 : v + 0.5); };
    out[0] = rnd(g.x * s);
    // Flips to the bottom origin by measuring up to the view's lower edge: root height 600, y 20,
    // view height 400 and scale 1.5 give (600 - 20 - 400) * 1.5 = 270.
    out[1] = rnd((double)(guiRoot.height - g.y - view->component.h) * s);
    out[2] = rnd(view->component.w * s);
    out[3] = rnd(view->component.h * s);
}

uint8_t kvrScreenshotPending;

void kvrScreenshotTake(KVRView* camera) {
    TRY {
        dirCreate("screenshots");
        char name[32];
        kvrScreenshotName(name);
        int32_t rect[4];
        kvrScreenshotRect(camera, rect);
        glReadBuffer(GL_BACK);
        kvrScreenshot(name, rect, true);
    } CATCH(EXC_IO) {
        exceptionPrint();
    } END_TRY
}
