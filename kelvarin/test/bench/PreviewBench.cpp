// Custom game preview benchmark, run by hand under xvfb-run -a:
//     build/kelvarin/test/kvr_preview_bench [runs]
// One regeneration of the custom game page's terrain preview (the height
// bitmap of the whole map, its sea shelf, its colours into the texture and
// the quad into the display list) from the Normal setup at 128 x 128, 256 x 256 and
// 512 x 512, the largest map the page's sliders make; then one paint of the
// list. Prints the median and the slowest of the runs for each size, and
// how much of the regeneration the map generator takes.
#include <GL/gl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "Exception.h"
#include "GL/Texture.h"
#include "Memory.h"
#include "glfw2.h"
#include "menus/CustomGameMenu.h"

namespace {

double nowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Figures {
    double median, slowest;
};

Figures of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return Figures{v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    if (glfwInit() != 1 || glfwOpenWindow(640, 640, 8, 8, 8, 8, 16, 0, GLFW_WINDOW) != 1) {
        fprintf(stderr, "no display: run under xvfb-run -a\n");
        return 1;
    }
    exceptionInit();
    CustomGameMenuState state{};
    state.previewList = glGenLists(1);
    state.previewTexture = texNewL(LOC, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 640, 640, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    printf("preview regeneration, %d runs a size (median, slowest):\n", runs);
    for (uint16_t side : {128, 256, 512}) {
        std::vector<double> whole, generator, paint;
        for (int i = 0; i < runs; i++) {
            KVRGameConf conf = cgmBuiltIn(CGM_PRESET_NORMAL, 0x5EED0000ull + (uint64_t)i);
            conf.width = conf.height = side;
            *cgmSetup() = conf;
            double t0 = nowMs();
            std::vector<uint8_t> heights((size_t)side * side);
            mapGenBitmap(heights.data(), &conf);
            mapGenSeaShelf(heights.data(), side, side);
            generator.push_back(nowMs() - t0);
            glFinish();
            t0 = nowMs();
            genPreview(&state);
            glFinish();
            whole.push_back(nowMs() - t0);
            t0 = nowMs();
            glClear(GL_COLOR_BUFFER_BIT);
            glEnable(GL_TEXTURE_2D);
            texBind(state.previewTexture);
            glCallList(state.previewList);
            glDisable(GL_TEXTURE_2D);
            glFinish();
            paint.push_back(nowMs() - t0);
            glfwSwapBuffers();
        }
        const Figures w = of(whole), g = of(generator), p = of(paint);
        printf("  %3u x %3u: regeneration %8.2f ms (slowest %8.2f), of which the map generator %8.2f ms; "
               "drawing the list %6.2f ms\n",
               side, side, w.median, w.slowest, g.median, p.median);
    }
    glDeleteLists(state.previewList, 1);
    dispose(&state.previewTexture->disposable);
    glfwTerminate();
    return 0;
}
