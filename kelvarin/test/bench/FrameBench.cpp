// Frame benchmark, run by hand under the software renderer:
//     xvfb-run -a -s "-screen 0 1280x720x24" build/kelvarin/test/kvr_frame_bench [cpu] [menu|load|passes] [frames]
// The game's whole start-up in process (as a player "bench" in the build's
// application folder), then the menu's Start Game in a 1280 x 720 window,
// then frames of the running game without the rate limiter's sleep. Prints
// the median, the 90th percentile and the mean of the time from the start of
// a frame to its buffer swap, the drawing finished (and to the frame's end,
// the swap included). With "menu" the frames are the menu screen's own
// (backdrop, logo and main menu), each timed to its end with the drawing
// finished. With "load" the game is a 1024 x 1024 Start Game, saved to
// memory and loaded back as a quick load does: it prints the load's time,
// the first drawn frame after it (which builds the chunks it shows) and the
// frames after that. With "passes", at the window's own size (run it on a
// 1280 x 720 and on a 640 x 360 screen), the Start Game frame of one fixed
// map (the one the frame picture tests draw) beside a frame that only clears
// and swaps (the driver's floor at that size), the frame with and without
// the drawing cuts, with the terrain's two textured passes drawn as one
// and apart, and with and without each of the drawing's other savings
// (matched terrain filters, unblended trees, nearer chunks first); what
// each pass of the scene's render list costs: a frame less the next one
// drawn without that pass, the median over pairs of frames; at the camera's first zoom and at its farthest; then the frame,
// the switches and the passes again with the game's windows closed.
#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BenchApp.h"
#include "Main.h"
#include "ds/InstanceList.h"
#include "Memory.h"
#include "SceneSave.h"
#include "SmallGame.h"
#include "menus/MainMenu.h"
#include "RunHandler.h"
#include "Map.h"
#include "tiles/TileLayers.h"
#include "Scene.h"
#include "Sea.h"
#include "Views.h"
#include "glfw2.h"
#include "gui/Button.h"
#include "menus/MainMenu.h"
#include "menus/TrainMenu.h"
#include "tk/RateLimiter.h"
#include "tool/SystemTools.h"

namespace {

int frameCount = 600;
// With "cpu" the processor time of the whole process (the driver's
// rasteriser threads included) stands for the wall clock: on a loaded
// machine it moves far less, and it still counts what the driver does.
bool cpuClock = false;
double benchClock(void) {
    if (!cpuClock) return glfwGetTime();
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}
double frameStart, painted;
std::vector<double> toSwap, toEnd;
const char* renderer = "?";

// The software renderer draws when it must: glFinish makes the time to
// the swap include the drawing itself.
void framePainted(void) {
    glFinish();
    painted = benchClock();
}

void report(const char* what, std::vector<double> v) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    double median = v[v.size() / 2], p90 = v[v.size() * 9 / 10];
    printf("%-28s median %7.2f ms (%6.1f fps)   p90 %7.2f ms   mean %7.2f ms\n", what, median * 1e3, 1 / median,
           p90 * 1e3, sum / v.size() * 1e3);
}

bool menuOnly = false, afterLoad = false, byPass = false;

// One frame without the rate limiter's sleep; the time to its swap, or 0
// when it drew nothing.
double timedFrame(double* whole) {
    painted = 0;
    rateLimiter.next = NAN;
    frameStart = benchClock();
    runHandler.run(runHandler.context);
    double end = benchClock();
    if (whole) *whole = end - frameStart;
    return painted ? painted - frameStart : 0;
}

// The game saved with the camera at this zoom and loaded back as a quick
// load does, then its first frames: the first drawn frame builds the chunks
// it shows.
bool loadRound(double zoom) {
    scene.camera.view.zoom.value = zoom;
    const std::vector<uint8_t> bytes = smallgame::savedBytes();
    double t0 = benchClock();
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    const bool loaded = sceneLoadStream(&in, "bench");
    double loadTime = benchClock() - t0;
    if (!loaded) {
        fprintf(stderr, "the game did not load\n");
        return false;
    }
    double first = 0, firstWhole = 0;
    for (int i = 0; i < 10 && first == 0; i++) first = timedFrame(&firstWhole);
    std::vector<double> later;
    for (int i = 0; i < frameCount && disposableIsLive(&mainDisp); i++) {
        double whole;
        double swap = timedFrame(&whole);
        if (swap > 0) later.push_back(swap);
    }
    std::sort(later.begin(), later.end());
    double median = later.empty() ? 0 : later[later.size() / 2];
    printf("zoom %2.0f: load of %u x %u tiles from memory (%zu bytes) %7.2f ms; to the swap: first frame %7.2f ms, "
           "later frames' median %7.2f ms (%zu), ratio %.2f\n",
           zoom, scene.map.width, scene.map.height, bytes.size(), loadTime * 1e3, first * 1e3, median * 1e3,
           later.size(), median > 0 ? first / median : 0);
    toSwap.insert(toSwap.end(), later.begin(), later.end());
    return true;
}

// A 1024 x 1024 Start Game, loaded at the camera's first zoom and at its
// farthest.
void loadLoop(TrainMenu* menu) {
    KVRGameConf conf = mmStartGameConf(0x5A7E);
    conf.width = conf.height = 1024;
    if (!menu || !trainMenuStartGame(menu, &conf) || runHandler.run != sceneRun) {
        fprintf(stderr, "the game did not start\n");
        return;
    }
    renderer = (const char*)glGetString(GL_RENDERER);
    rateLimiter.rate = 1e7;
    sceneFramePainted = framePainted;
    for (int i = 0; i < 10; i++) timedFrame(nullptr);
    int w = 0, h = 0;
    glfwGetWindowSize(&w, &h);
    printf("renderer %s, window %d x %d\n", renderer, w, h);
    const double zoom = scene.camera.view.zoom.value;
    if (loadRound(zoom)) loadRound(32);
    sceneFramePainted = nullptr;
    dispose(&mainDisp);
}

void menuLoop(void) {
    glfwSetWindowSize(1280, 720);
    renderer = (const char*)glGetString(GL_RENDERER);
    rateLimiter.rate = 1e7;
    for (int i = 0; i < frameCount + 30 && runHandler.run == trainMenuRun; i++) {
        rateLimiter.next = NAN;
        frameStart = benchClock();
        runHandler.run(runHandler.context);
        glFinish();
        if (i >= 30) toEnd.push_back(benchClock() - frameStart);
    }
    int w = 0, h = 0;
    glfwGetWindowSize(&w, &h);
    printf("renderer %s, window %d x %d, %zu menu frames\n", renderer, w, h, toEnd.size());
    dispose(&mainDisp);
}

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The median time to the swap of frames of the running game.
double medianFrame(int frames) {
    std::vector<double> v;
    for (int i = 0; i < frames && disposableIsLive(&mainDisp); i++) {
        double swap = timedFrame(nullptr);
        if (swap > 0) v.push_back(swap);
    }
    return medianOf(v);
}

// The median of frames that only clear and swap, the drawing finished.
double medianFloor(int frames) {
    std::vector<double> v;
    for (int i = 0; i < frames; i++) {
        double t0 = benchClock();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFinish();
        glfwSwapBuffers();
        v.push_back(benchClock() - t0);
    }
    return medianOf(v);
}

// The render list's entries by object name and time (the map has three
// passes, each particle its own entry of one time).
struct Pass {
    std::string name;
    double time;
    std::vector<InstanceEntry> entries;
};

std::vector<Pass> renderPasses(void) {
    std::vector<Pass> passes;
    for (size_t i = 0; i < scene.renderList.entries.count; i++) {
        const InstanceEntry* e = pListAt<InstanceEntry>(&scene.renderList.entries, i);
        std::string name = e->object && e->object->name ? e->object->name : "?";
        auto it = std::find_if(passes.begin(), passes.end(),
                               [&](const Pass& p) { return p.name == name && p.time == e->time; });
        if (it == passes.end()) passes.push_back(Pass{name, e->time, {}}), it = passes.end() - 1;
        it->entries.push_back(*e);
    }
    return passes;
}

void passCosts(void);

// The frame against the floor at the camera's zoom, then the drawing cuts
// and the one-pass terrain each against the same frames without them, in
// pairs so that the machine's load moves both alike.
void frameAgainstFloor(const char* what, bool pairs) {
    int w = 0, h = 0;
    glfwGetWindowSize(&w, &h);
    const int n = frameCount;
    const double whole = medianFrame(n), floor = medianFloor(n);
    printf("%s, zoom %2.0f, window %d x %d: frame %7.2f ms, clear and swap %7.2f ms (the frame %.1f times the floor)\n",
           what, scene.camera.view.zoom.value, w, h, whole * 1e3, floor * 1e3, floor > 0 ? whole / floor : 0);
    if (!pairs) return;
    struct Switch {
        bool* on;
        const char* name;
    } switches[] = {{&kvrViewDrawCuts, "the cuts"},
                    {&kvrMapOnePass, "the one-pass terrain"},
                    {&kvrMapMatchFilters, "the matched terrain filters"},
                    {&kvrTileLayersOpaqueTrees, "the unblended trees"},
                    {&kvrViewNearFirst, "the nearer chunks first"}};
    for (const Switch& s : switches) {
        std::vector<double> on, off;
        for (int i = 0; i < n && disposableIsLive(&mainDisp); i++) {
            *s.on = false;
            const double a = timedFrame(nullptr);
            *s.on = true;
            const double b = timedFrame(nullptr);
            if (a > 0 && b > 0) off.push_back(a), on.push_back(b);
        }
        const double a = medianOf(off), b = medianOf(on);
        printf("  without %s %7.2f ms (%.1f times the floor), with it %7.2f ms (%.1f times)\n", s.name, a * 1e3,
               floor > 0 ? a / floor : 0, b * 1e3, floor > 0 ? b / floor : 0);
    }
    printf("  (%u sea patches and %u rows of others left out, %u chunks under windows)\n", kvrSeaPatchesHidden,
           kvrSeaRowsHidden, kvrChunksMasked);
}

// At the window's size (the screen's, for a fullscreen window: run it on
// a screen of the size to measure), at the camera's first zoom and at its
// farthest: the frame against its floor and each pass's cost (the median of
// the differences between a frame and the next one drawn without that
// pass); then the same with the game's windows closed.
void passes(void) {
    const double first = scene.camera.view.zoom.value;
    for (int i = 0; i < 20; i++) timedFrame(nullptr);
    for (int closed = 0; closed < 2; closed++) {
        // The map alone, as a player mostly sees it.
        if (closed) closeAllWindowsAction(nullptr);
        for (double zoom : {first, 32.0}) {
            scene.camera.view.zoom.value = zoom;
            for (int i = 0; i < 5; i++) timedFrame(nullptr);
            frameAgainstFloor(closed ? "the game's windows closed" : "the Start Game", true);
            passCosts();
        }
    }
}

// Each pass's cost: a frame less the next one drawn without that pass.
void passCosts(void) {
    const int n = frameCount;
    for (const Pass& p : renderPasses()) {
        std::vector<double> differences;
        for (int i = 0; i < n && disposableIsLive(&mainDisp); i++) {
            const double with = timedFrame(nullptr);
            for (const InstanceEntry& e : p.entries)
                instanceListRemove(&scene.renderList, e.object, e.action, e.time, e.sequence);
            const double without = timedFrame(nullptr);
            for (const InstanceEntry& e : p.entries)
                instanceListAdd(&scene.renderList, e.object, e.action, e.time, e.sequence);
            if (with > 0 && without > 0) differences.push_back(with - without);
        }
        printf("  %-24s at %7.1f (%3zu entries) %7.2f ms\n", p.name.c_str(), p.time, p.entries.size(),
               medianOf(differences) * 1e3);
    }
}

// The window keeps the size it opened with (the screen's, when fullscreen).
void passesLoop(void) {
    if (runHandler.run != sceneRun) {
        fprintf(stderr, "the game did not start\n");
        return;
    }
    renderer = (const char*)glGetString(GL_RENDERER);
    rateLimiter.rate = 1e7;
    sceneFramePainted = framePainted;
    printf("renderer %s, %d frames a median\n", renderer, frameCount);
    passes();
    sceneFramePainted = nullptr;
    dispose(&mainDisp);
}

void benchLoop(void) {
    if (menuOnly) return menuLoop();
    auto* menu = static_cast<TrainMenu*>(runHandler.context);
    if (!byPass) glfwSetWindowSize(1280, 720);
    if (afterLoad) return loadLoop(menu);
    if (byPass) {
        // The scene of the pictures the drawing tests compare: the same map
        // every run, so that runs before and after a change compare.
        KVRGameConf conf = mmStartGameConf(0x5A7E);
        if (menu) trainMenuStartGame(menu, &conf);
        return passesLoop();
    }
    Component* root = menu ? &menu->stack.component : nullptr;
    auto* start = root ? reinterpret_cast<Button*>(root->find(root, componentNameIs, "mmStartGame")) : nullptr;
    if (start) start->action(start);
    if (runHandler.run != sceneRun) {
        fprintf(stderr, "the game did not start\n");
        return;
    }
    renderer = (const char*)glGetString(GL_RENDERER);
    rateLimiter.rate = 1e7;  // no sleep between frames
    sceneFramePainted = framePainted;
    // The first frames build the chunk meshes and layers: left out.
    for (int i = 0; i < frameCount + 30 && disposableIsLive(&mainDisp); i++) {
        painted = 0;
        rateLimiter.next = NAN;  // every frame draws, none waits
        frameStart = benchClock();
        runHandler.run(runHandler.context);
        double end = benchClock();
        if (i < 30 || painted == 0) continue;
        toSwap.push_back(painted - frameStart);
        toEnd.push_back(end - frameStart);
    }
    sceneFramePainted = nullptr;
    int w = 0, h = 0;
    glfwGetWindowSize(&w, &h);
    printf("renderer %s, window %d x %d, %zu frames drawn\n", renderer, w, h, toSwap.size());
    dispose(&mainDisp);
}

}  // namespace

int main(int argc, char** argv) {
    int a = 1;
    if (a < argc && !strcmp(argv[a], "cpu")) cpuClock = true, a++;
    if (a < argc && !strcmp(argv[a], "menu")) menuOnly = true, a++;
    if (a < argc && !strcmp(argv[a], "load")) afterLoad = true, a++;
    if (a < argc && !strcmp(argv[a], "passes")) byPass = true, a++;
    if (a < argc) frameCount = atoi(argv[a]) > 0 ? atoi(argv[a]) : frameCount;
    if (!benchEnterAppDir()) return 1;
    int code = benchRunGame(benchLoop);
    report("frame start to buffer swap", toSwap);
    report("whole frame with the swap", toEnd);
    return code == 0 && (byPass || !(menuOnly ? toEnd : toSwap).empty()) ? 0 : 1;
}
