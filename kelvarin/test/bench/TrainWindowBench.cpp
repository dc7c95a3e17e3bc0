// Train window benchmark, run by hand under the software renderer:
//     xvfb-run -a -s "-screen 0 1280x720x24" build/kelvarin/test/kvr_train_window_bench [frames]
// The game's whole start-up in process (as a player "bench"), the menu's
// Start Game in a 1280 x 720 window, then a flat field of 100 small loops of
// track laid into the map, one train running round each (a Mamut with a
// Hopper, plain go-to orders between two markers on the loop). Frames of the
// running game without the rate limiter's sleep are timed from their start
// to the buffer swap, the drawing finished: first without a train window,
// then with one train's window open, then with its orders and information
// panels open as well. Prints the median, the 90th percentile and the mean.
#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "BenchApp.h"
#include "Main.h"
#include "Map.h"
#include "Paths.h"
#include "RunHandler.h"
#include "Scene.h"
#include "glfw2.h"
#include "gui/Button.h"
#include "gui/Window.h"
#include "menus/TrainMenu.h"
#include "tk/Input.h"
#include "tk/RateLimiter.h"
#include "vehicles/Train.h"
#include "vehicles/TrainUI.h"

namespace {

int frameCount = 300;
FILE* out = stdout;
double painted;
std::deque<KVRStructure> markers;
std::vector<Train*> trains;

constexpr int32_t LOOP_W = 10, LOOP_H = 4, ACROSS = 10, DOWN = 10, GAP = 1;

void framePainted(void) {
    glFinish();
    painted = glfwGetTime();
}

double timedFrame(void) {
    painted = 0;
    rateLimiter.next = NAN;
    const double start = glfwGetTime();
    runHandler.run(runHandler.context);
    return painted ? painted - start : 0;
}

void report(const char* what, std::vector<double> v) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    const double median = v[v.size() / 2], p90 = v[v.size() * 9 / 10];
    fprintf(out, "%-40s median %7.2f ms (%6.1f fps)   p90 %7.2f ms   mean %7.2f ms\n", what, median * 1e3, 1 / median,
           p90 * 1e3, sum / (double)v.size() * 1e3);
}

void measure(const char* what) {
    for (int i = 0; i < 20; i++) timedFrame();
    std::vector<double> v;
    for (int i = 0; i < frameCount && disposableIsLive(&mainDisp); i++) {
        const double t = timedFrame();
        if (t > 0) v.push_back(t);
    }
    report(what, v);
}

KVRStructure* marker(int32_t x, int32_t y) {
    KVRStructure& s = markers.emplace_back();
    memset(&s, 0, sizeof s);
    disposableInitL(LOC, &s.disposable, nullptr);
    s.disposable.name = "Waypoint";
    s.flags = KVR_STRUCT_TARGET;
    s.rect = KVRRect{x, y, 1, 1};
    s.z = scene.map.heights[y][x];
    scene.map.structureGrid[y][x] = &s;
    return &s;
}

void lay(int32_t x, int32_t y, uint32_t pieces) { kvrMapSetTile(&scene.map, x, y, 0x00200000u | pieces, true); }

// A loop with its train heading east along the top row.
void loop(int32_t x0, int32_t y0) {
    const int32_t x1 = x0 + LOOP_W - 1, y1 = y0 + LOOP_H - 1;
    for (int32_t x = x0 + 1; x < x1; x++) lay(x, y0, RAIL_X), lay(x, y1, RAIL_X);
    for (int32_t y = y0 + 1; y < y1; y++) lay(x0, y, RAIL_Y), lay(x1, y, RAIL_Y);
    lay(x0, y0, 0x20);
    lay(x1, y0, 0x10);
    lay(x0, y1, 0x08);
    lay(x1, y1, 0x04);
    KVRStructure* top = marker(x0 + 6, y0);
    KVRStructure* bottom = marker(x0 + 4, y1);
    Train* t = trainNewL(LOC, nullptr, 0);
    for (RailVehicleType v : {RVT_MAMUT, RVT_HOPPER}) trainAddVehicle(t, v);
    trainUpdateStats(t);
    t->path = kvrPathNewL0(LOC, &scene.map.paths, t, 5);
    for (int32_t x = x0 + 1; x <= x0 + 4; x++) {
        const KVRPathNode n{(int16_t)x, (int16_t)y0, kvrPathNodeHeight(&scene.map, x, y0, 2), 0, 2, 0};
        kvrPathAppend(t->path, &n);
    }
    kvrPathReserve(t->path, 0, 3);
    t->position = 2 * 0x100000;
    trainOrderInsert(t, 0, bottom, 0);
    trainOrderInsert(t, 1, top, 0);
    t->go = 1;
    trains.push_back(t);
}

// The field: flat corners at the middle's height, then the loops.
void buildField(void) {
    KVRMap* m = &scene.map;
    const int32_t fw = ACROSS * (LOOP_W + GAP), fh = DOWN * (LOOP_H + GAP);
    // The first place, in steps of 8 tiles, that holds no structure.
    int32_t fx = -1, fy = -1;
    for (int32_t y = 1; fx < 0 && y + fh + 1 < (int32_t)m->height; y += 4)
        for (int32_t x = 1; fx < 0 && x + fw + 1 < (int32_t)m->width; x += 4) {
            bool free = true;
            for (int32_t yy = y; free && yy < y + fh; yy++)
                for (int32_t xx = x; free && xx < x + fw; xx++) free = m->structureGrid[yy][xx] == nullptr;
            if (free) fx = x, fy = y;
        }
    if (fx < 0) {
        fprintf(stderr, "no room for the field\n");
        return;
    }
    const uint8_t h = std::max<uint8_t>(m->heights[fy + fh / 2][fx + fw / 2], 24);
    for (int32_t y = fy; y <= fy + fh; y++)
        for (int32_t x = fx; x <= fx + fw; x++) m->heights[y][x] = h;
    for (int32_t y = fy; y < fy + fh; y++)
        for (int32_t x = fx; x < fx + fw; x++) {
            kvrMapSetTile(m, x, y, 0x00200000u, true);
        }
    kvrMapMarkAllDirty(m);
    for (int32_t j = 0; j < DOWN; j++)
        for (int32_t i = 0; i < ACROSS; i++) loop(fx + 1 + i * (LOOP_W + GAP), fy + 1 + j * (LOOP_H + GAP));
    scene.camera.view.target.value = V3{(float)(fx + fw / 2), (float)(fy + fh / 2), h * 0.25f};
    scene.camera.view.zoom.value = 16;
}

Button* buttonIn(Window* w, const char* name) {
    return reinterpret_cast<Button*>(w->component.find(&w->component, componentNameIs, name));
}

void benchLoop(void) {
    auto* menu = static_cast<TrainMenu*>(runHandler.context);
    glfwSetWindowSize(1280, 720);
    Component* root = menu ? &menu->stack.component : nullptr;
    auto* start = root ? reinterpret_cast<Button*>(root->find(root, componentNameIs, "mmStartGame")) : nullptr;
    if (start) start->action(start);
    if (runHandler.run != sceneRun) {
        fprintf(stderr, "the game did not start\n");
        return;
    }
    rateLimiter.rate = 1e7;
    sceneFramePainted = framePainted;
    for (int i = 0; i < 5; i++) timedFrame();
    buildField();
    if (trains.empty()) return;
    int w = 0, h = 0;
    glfwGetWindowSize(&w, &h);
    fprintf(out, "renderer %s, window %d x %d, %zu trains\n", (const char*)glGetString(GL_RENDERER), w, h, trains.size());
    measure("no train window");
    glfwSetMousePos(w / 3, h / 3);
    kvrTrainUIShow(trains[0]);
    Window* tw = reinterpret_cast<Window*>(trains[0]->window);
    glfwSetMousePos(w - 4, h - 40);
    measure("train window open");
    vkState[VK_LCTRL] = INPUT_HELD;
    buttonIn(tw, "OrdersButton")->action(buttonIn(tw, "OrdersButton"));
    buttonIn(tw, "InformationButton")->action(buttonIn(tw, "InformationButton"));
    vkState[VK_LCTRL] = 0;
    measure("with its orders and information panels");
    size_t moving = 0;
    for (Train* t : trains) moving += t->state == TRAIN_STATE_MOVING || t->state == TRAIN_STATE_BRAKING;
    fprintf(out, "%zu of %zu trains under way at the end\n", moving, trains.size());
    sceneFramePainted = nullptr;
    dispose(&mainDisp);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && atoi(argv[1]) > 0) frameCount = atoi(argv[1]);
    if (!benchEnterAppDir()) return 1;
    // Every route search writes a line to standard output: keep the figures apart.
    const int keep = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    out = fdopen(keep, "w");
    setvbuf(out, nullptr, _IOLBF, 0);
    const int code = benchRunGame(benchLoop);
    fclose(out);
    return code;
}
