// Frame benchmark, run by hand under the software renderer:
//     xvfb-run -a -s "-screen 0 1280x720x24" build/kelvarin/test/kvr_frame_bench [menu|load] [frames]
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
// frames after that.
#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Main.h"
#include "Memory.h"
#include "SceneSave.h"
#include "SmallGame.h"
#include "menus/MainMenu.h"
#include "RunHandler.h"
#include "Scene.h"
#include "glfw2.h"
#include "gui/Button.h"
#include "menus/MainMenu.h"
#include "menus/TrainMenu.h"
#include "tk/RateLimiter.h"

namespace {

int frameCount = 600;
double frameStart, painted;
std::vector<double> toSwap, toEnd;
const char* renderer = "?";

// The software renderer draws when it must: glFinish makes the time to
// the swap include the drawing itself.
void framePainted(void) {
    glFinish();
    painted = glfwGetTime();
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

bool menuOnly = false, afterLoad = false;

// One frame without the rate limiter's sleep; the time to its swap, or 0
// when it drew nothing.
double timedFrame(double* whole) {
    painted = 0;
    rateLimiter.next = NAN;
    frameStart = glfwGetTime();
    runHandler.run(runHandler.context);
    double end = glfwGetTime();
    if (whole) *whole = end - frameStart;
    return painted ? painted - frameStart : 0;
}

// The game saved with the camera at this zoom and loaded back as a quick
// load does, then its first frames: the first drawn frame builds the chunks
// it shows.
bool loadRound(double zoom) {
    scene.camera.view.zoom.value = zoom;
    const std::vector<uint8_t> bytes = smallgame::savedBytes();
    double t0 = glfwGetTime();
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    const bool loaded = sceneLoadStream(&in, "bench");
    double loadTime = glfwGetTime() - t0;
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
        frameStart = glfwGetTime();
        runHandler.run(runHandler.context);
        glFinish();
        if (i >= 30) toEnd.push_back(glfwGetTime() - frameStart);
    }
    int w = 0, h = 0;
    glfwGetWindowSize(&w, &h);
    printf("renderer %s, window %d x %d, %zu menu frames\n", renderer, w, h, toEnd.size());
    dispose(&mainDisp);
}

void benchLoop(void) {
    if (menuOnly) return menuLoop();
    auto* menu = static_cast<TrainMenu*>(runHandler.context);
    glfwSetWindowSize(1280, 720);
    if (afterLoad) return loadLoop(menu);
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
        frameStart = glfwGetTime();
        runHandler.run(runHandler.context);
        double end = glfwGetTime();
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
    if (a < argc && !strcmp(argv[a], "menu")) menuOnly = true, a++;
    if (a < argc && !strcmp(argv[a], "load")) afterLoad = true, a++;
    if (a < argc) frameCount = atoi(argv[a]) > 0 ? atoi(argv[a]) : frameCount;
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = 0;
    std::string dir = exe;
    dir = dir.substr(0, dir.rfind('/')) + "/../../app";
    if (chdir(dir.c_str()) != 0) {
        perror(dir.c_str());
        return 1;
    }
    const char* words[] = {"kelvarin", "nosteam", "nolog", "user", "bench"};
    int code = kvrRun(5, const_cast<char**>(words), benchLoop);
    report("frame start to buffer swap", toSwap);
    report("whole frame with the swap", toEnd);
    return code == 0 && !(menuOnly ? toEnd : toSwap).empty() ? 0 : 1;
}
