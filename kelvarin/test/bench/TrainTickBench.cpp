// Train tick benchmark, run by hand on one core:
//     build/kelvarin/test/kvr_train_tick_bench [ticks]
// 1,000 trains running on a generated 256 x 256 network: 200 loops of track
// (30 x 8 tiles, eight across and 25 down), each with five one-way signals
// on its top and five on its bottom row and five trains, a Mamut with a
// Hopper, that run round it clockwise between two waypoints (plain go-to
// orders, so every lap the train takes its next order and plans again
// without stopping). After a warm-up the trains' tick (every train's update,
// as the scene's tick list runs it) is timed tick by tick; the figures are
// the median, the mean and the slowest tick, and how many trains moved.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "../trains/RouteScene.h"
#include "ds/InstanceList.h"

namespace {

constexpr int32_t SIZE = 256, LOOP_W = 30, LOOP_H = 8, ACROSS = 8, DOWN = 25;
constexpr int32_t TRAINS_PER_LOOP = 5, WARM_UP = 3000;

void layLoop(routescene::RouteScene& s, int32_t x0, int32_t y0, std::vector<Train*>& trains) {
    const int32_t x1 = x0 + LOOP_W - 1, y1 = y0 + LOOP_H - 1;
    for (int32_t x = x0 + 1; x < x1; x++) {
        s.track(x, y0, RAIL_X);
        s.track(x, y1, RAIL_X);
    }
    for (int32_t y = y0 + 1; y < y1; y++) {
        s.track(x0, y, RAIL_Y);
        s.track(x1, y, RAIL_Y);
    }
    s.track(x0, y0, 0x20);  // east and south
    s.track(x1, y0, 0x10);  // west and south
    s.track(x0, y1, 0x08);  // north and east
    s.track(x1, y1, 0x04);  // west and north
    for (int32_t k = 1; k <= 5; k++) {
        s.signal(x0 + 5 * k, y0);
        s.signal(x0 + 5 * k, y1, true);
    }
    KVRStructure* top = s.marker(x0 + 12, y0);
    KVRStructure* bottom = s.marker(x0 + 12, y1);
    for (int32_t k = 0; k < TRAINS_PER_LOOP; k++) {
        // Standing in its own block on the top row, heading east.
        const int32_t from = x0 + 1 + 5 * k;
        Train* t = s.train({RVT_MAMUT, RVT_HOPPER}, routescene::eastward(y0, from, from + 3), 2 * 0x100000);
        kvrPathReserve(t->path, 0, 3);
        s.order(t, bottom);
        s.order(t, top);
        trains.push_back(t);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int ticks = argc > 1 ? atoi(argv[1]) : 2000;
    // Every route search writes a line to standard output: keep the figures apart.
    const int out = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    FILE* report = fdopen(out, "w");

    routescene::RouteScene s(SIZE);
    std::vector<Train*> trains;
    for (int32_t j = 0; j < DOWN; j++)
        for (int32_t i = 0; i < ACROSS; i++) layLoop(s, 1 + i * (LOOP_W + 2), 2 + j * (LOOP_H + 2), trains);

    for (int i = 0; i < WARM_UP; i++) instanceListWalk(&scene.tickList);
    std::vector<bool> moved(trains.size());
    const uint64_t searches = scene.map.paths.expanded;
    std::vector<double> ms;
    ms.reserve((size_t)ticks);
    for (int i = 0; i < ticks; i++) {
        const auto a = std::chrono::steady_clock::now();
        instanceListWalk(&scene.tickList);
        const auto b = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(b - a).count());
        for (size_t k = 0; k < trains.size(); k++)
            if (trains[k]->speed) moved[k] = true;
    }
    const size_t moving = (size_t)std::count(moved.begin(), moved.end(), true);
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : ms) sum += v;
    fprintf(report, "%zu trains, %d ticks: median %.3f ms, mean %.3f ms, slowest %.3f ms per tick\n", trains.size(),
            ticks, sorted[sorted.size() / 2], sum / (double)ms.size(), sorted.back());
    size_t running = 0;
    for (Train* t : trains) running += t->state == TRAIN_STATE_MOVING || t->state == TRAIN_STATE_BRAKING;
    fprintf(report, "%zu trains moved since the warm-up, %zu running at the end, %llu search nodes expanded\n",
            moving, running, (unsigned long long)(scene.map.paths.expanded - searches));
    fclose(report);
    return 0;
}
