// GUI benchmark, run by hand under xvfb-run -a: the demo desktop grown to
// at least 200 components, every one of them on screen (its list spread
// over columns, none scrolled out), painted 500 times; prints the median
// and the spread of guiPaint (and of the whole frame with glFinish) and
// fails when guiPaint's median reaches 1 ms.
#include <GL/gl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../demo/DemoDesktop.h"
#include "GL/Texture.h"
#include "gui/GUI.h"

namespace {

double clockMs(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
double nowMs() { return clockMs(CLOCK_MONOTONIC); }
// The main thread's own processor time: what a loaded machine's scheduling
// and the renderer's worker threads do not enter.
double threadMs() { return clockMs(CLOCK_THREAD_CPUTIME_ID); }

}  // namespace

int main(int argc, char** argv) {
    // --no-gl-check: without the engine's error check after each call;
    // --frames N: N frames instead of 500 (a profiler's run); --picture
    // FILE: the last frame saved as a PNG, to compare two builds' drawing.
    int frames = 500;
    std::string picture;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--no-gl-check") DEBUG_GL_RUNTIME_FLAG = 0;
        if (a == "--frames" && i + 1 < argc) frames = std::max(1, atoi(argv[++i]));
        if (a == "--picture" && i + 1 < argc) picture = argv[++i];
    }
    std::string error;
    if (!demo::demoOpen(&error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    demo::DemoDesktop d;
    demo::demoBuildBench(&d, 200);
    demo::demoDrive(&d);
    // guiPaint alone (the driver's rasterising runs after it, outside the
    // figure), then with glFinish for the whole frame on this renderer.
    std::vector<double> ms, finished, cpu;
    for (int i = 0; i < frames; i++) {
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        const double c0 = threadMs(), t0 = nowMs();
        guiPaint(&d.desktop->component);
        const double t1 = nowMs();
        cpu.push_back(threadMs() - c0);
        glFinish();
        ms.push_back(t1 - t0);
        finished.push_back(nowMs() - t0);
    }
    if (!picture.empty() && !demo::demoSavePng(picture, demo::demoReadPixels())) {
        fprintf(stderr, "cannot write %s\n", picture.c_str());
        return 1;
    }
    std::sort(ms.begin(), ms.end());
    std::sort(finished.begin(), finished.end());
    std::sort(cpu.begin(), cpu.end());
    const double median = ms[ms.size() / 2];
    printf("guiPaint of %d components (%d on screen): median %.3f ms, 10%% %.3f ms, 90%% %.3f ms (%zu frames)\n",
           demo::demoCountComponents(&d), demo::demoCountShown(&d), median, ms[ms.size() / 10],
           ms[ms.size() * 9 / 10], ms.size());
    printf("main-thread processor time of guiPaint: median %.3f ms\n", cpu[cpu.size() / 2]);
    printf("with glFinish: median %.3f ms\n", finished[finished.size() / 2]);
    demo::demoDispose(&d);
    demo::demoClose();
    return median < 1.0 ? 0 : 1;
}
