// Train tick at scale, run by hand on one core:
//     build/kelvarin/test/kvr_train_scale_bench [trains ...] [-w warm-up] [-t ticks]
// (default 1000 2500 5000 10000 trains, 6000 warm-up ticks, 2000 timed).
// A flat 1000 x 1000 map of up to 2,500 one-way loops (38 x 8 tiles, 25
// across and 100 down), each with four trains of a Mamut and nine Hoppers
// that load Ore at a station on the top row and unload it at a station of
// two platforms on the bottom row, between two junction tiles (a straight
// with a curve); seven one-way signals split each loop into blocks. Trains
// start one after another during the warm-up. Then the trains' tick (every
// train's update, as the scene's tick list runs it) is timed tick by tick in
// thread processor time, first with no view (as a server runs), then with
// the camera view a running game has (1280 x 720 over the map's middle),
// where every train also works out its sound. The figures are the median,
// the mean and the slowest tick, the cost per train beside that of the
// smallest count, and the counts that show the trains work.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "../trains/RouteScene.h"
#include "ds/InstanceList.h"
#include "structures/Industry.h"
#include "structures/TrainStation.h"

namespace {

constexpr int32_t SIZE = 1000, CELL_W = 40, CELL_H = 10, ACROSS = SIZE / CELL_W, LOOP_W = 38, LOOP_H = 8;
constexpr int32_t TRAINS_PER_LOOP = 4, HOPPERS = 9, PLATFORM = 7;
constexpr uint32_t STATION_TILE = 0x05600001u;
constexpr uint32_t CORNER_SE = 0x20, CORNER_SW = 0x10, CORNER_NE = 0x08, CORNER_NW = 0x04;
const uint32_t ORE = rvtOrd(RES_ORE);

std::vector<KVRPathNode> westward(int32_t row, int32_t a, int32_t b) {
    std::vector<KVRPathNode> out;
    for (int32_t c = a; c >= b; c--) out.push_back(routescene::node(c, row, 0));
    return out;
}

struct Stop {
    KVRTrainStation station{};
    KVRIndustry industry{};
    KVRStructure mill{};
};

struct ScaleScene : routescene::RouteScene {
    std::deque<Stop> stops;
    std::vector<Train*> trains;

    ScaleScene() : RouteScene(SIZE) { scene.ss.trainLoadingSpeed = 2500; }
    ~ScaleScene() {
        for (Stop& s : stops) {
            dispose(&s.station.base.disposable);
            dispose(&s.mill.disposable);
        }
    }
    KVRStructure* stop(KVRRect rect, bool loads) {
        Stop& s = stops.emplace_back();
        disposableInitL(LOC, &s.station.base.disposable, nullptr);
        disposableInitL(LOC, &s.mill.disposable, nullptr);
        s.station.base.flags = KVR_FLAGS_TRAIN_STATION;
        s.station.base.industry = &s.industry;
        s.station.base.rect = rect;
        s.station.length = (uint16_t)rect.w;
        s.industry.primary = &s.mill;
        for (int32_t& c : s.industry.capacity.amount) c = 2000000000;
        if (loads) {
            s.industry.provide = 0xFFFF;
            s.industry.stock.amount[ORE] = 2000000000;
        } else {
            s.industry.accept = 0xFFFF;
        }
        for (int32_t y = rect.y; y < rect.y + rect.h; y++)
            for (int32_t x = rect.x; x < rect.x + rect.w; x++) {
                scene.map.structureGrid[y][x] = &s.station.base;
                scene.map.tiles[y][x] = STATION_TILE;
            }
        return &s.station.base;
    }
    static void order(Train* t, KVRStructure* target, uint16_t mode) {
        TrainOrder o{};
        o.target = target;
        o.loadingMode = mode;
        o.resourceMask = RES_ORE;
        o.loadAmount = 255;
        o.waiting = 3;
        trainOrderInsertFull(t, (uint32_t)t->orders.count, &o);
    }
    // Clockwise: east along the top row y0, west along the bottom row y1.
    void loop(int32_t x0, int32_t y0) {
        const int32_t x1 = x0 + LOOP_W - 1, y1 = y0 + LOOP_H - 1;
        trackRow(y0, x0 + 1, x1 - 1);
        trackRow(y1, x0 + 1, x1 - 1);
        for (int32_t y = y0 + 1; y < y1; y++) {
            track(x0, y, RAIL_Y);
            track(x1, y, RAIL_Y);
        }
        track(x0, y0, CORNER_SE);
        track(x1, y0, CORNER_SW);
        track(x0, y1, CORNER_NE);
        track(x1, y1, CORNER_NW);
        // The unloading platforms: the bottom row and the one above it,
        // between junctions at xa (where the curve leaves) and xb.
        const int32_t xa = x0 + 26, xb = x0 + 14;
        track(xa, y1, RAIL_X | CORNER_NE);
        track(xa, y1 - 1, CORNER_SW);
        trackRow(y1 - 1, xb + 1, xa - 1);
        track(xb, y1 - 1, CORNER_SE);
        track(xb, y1, RAIL_X | CORNER_NW);
        KVRStructure* load = stop(KVRRect{x0 + 12, y0, PLATFORM, 1}, true);
        KVRStructure* unload = stop(KVRRect{x0 + 17, y1 - 1, PLATFORM, 2}, false);
        for (int32_t x : {x0 + 10, x0 + 20, x0 + 30}) signal(x, y0);
        for (int32_t x : {x0 + 30, x0 + 10}) signal(x, y1, true);
        signal(xb + 2, y1, true);
        signal(xb + 2, y1 - 1, true);
        // One train in each of four blocks, each standing on eight nodes.
        const std::vector<KVRPathNode> places[TRAINS_PER_LOOP] = {
            routescene::eastward(y0, x0 + 1, x0 + 8), routescene::eastward(y0, x0 + 12, x0 + 19),
            routescene::eastward(y0, x0 + 21, x0 + 28), westward(y1, x0 + 9, x0 + 2)};
        for (const std::vector<KVRPathNode>& nodes : places) {
            Train* t = train({RVT_MAMUT}, nodes, 7 * TRAIN_ONE_TILE);
            for (int32_t k = 0; k < HOPPERS; k++) trainAddVehicle(t, RVT_HOPPER);
            trainUpdateStats(t);
            kvrPathReserve(t->path, 0, (uint32_t)nodes.size() - 1);
            order(t, load, 1);
            order(t, unload, 2);
            t->go = 0;
            trains.push_back(t);
        }
    }
};

double threadMs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

struct Figures {
    double median, mean, slowest;
};

// Times the ticks; moved marks the trains that ran in any of them.
Figures time(int ticks, const std::vector<Train*>& trains, std::vector<bool>& moved) {
    std::vector<double> ms;
    ms.reserve((size_t)ticks);
    for (int i = 0; i < ticks; i++) {
        const double a = threadMs();
        instanceListWalk(&scene.tickList);
        ms.push_back(threadMs() - a);
        scene.cycle.ticks++;
        for (size_t k = 0; k < trains.size(); k++)
            if (trains[k]->speed) moved[k] = true;
    }
    double sum = 0;
    for (double v : ms) sum += v;
    std::sort(ms.begin(), ms.end());
    return Figures{ms[ms.size() / 2], sum / (double)ms.size(), ms.back()};
}

uint64_t delivered(const ScaleScene& s) {
    uint64_t d = 0;
    for (const Train* t : s.trains) d += t->delivered;
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    int warmUp = 6000, ticks = 2000;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-w") && i + 1 < argc)
            warmUp = atoi(argv[++i]);
        else if (!strcmp(argv[i], "-t") && i + 1 < argc)
            ticks = atoi(argv[++i]);
        else if (atoi(argv[i]) > 0)
            counts.push_back(atoi(argv[i]));
        else {
            fprintf(stderr, "usage: %s [trains ...] [-w warm-up ticks] [-t timed ticks]\n", argv[0]);
            return 2;
        }
    }
    if (counts.empty()) counts = {1000, 2500, 5000, 10000};
    if (ticks < 1) ticks = 1;
    // Every route search writes a line to standard output: keep the figures apart.
    const int out = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    FILE* report = fdopen(out, "w");
    setvbuf(report, nullptr, _IOLBF, 0);

    double perTrainFirst[2] = {0, 0};
    for (int count : counts) {
        const int loops = std::min((count + TRAINS_PER_LOOP - 1) / TRAINS_PER_LOOP, ACROSS * (SIZE / CELL_H));
        ScaleScene s;
        for (int k = 0; k < loops; k++) s.loop(1 + (k % ACROSS) * CELL_W, 1 + (k / ACROSS) * CELL_H);
        // Staggered starts: a train a tick (wrapping) over the first half of the warm-up.
        const int spread = std::max(1, warmUp / 2);
        for (int i = 0; i < warmUp; i++) {
            for (size_t k = (size_t)(i % spread); k < s.trains.size(); k += (size_t)spread)
                if (i < spread) s.trains[k]->go = 1;
            instanceListWalk(&scene.tickList);
            scene.cycle.ticks++;
        }
        for (Train* t : s.trains) t->go = 1;
        std::vector<bool> ran(s.trains.size());
        const uint64_t expanded0 = scene.map.paths.expanded, delivered0 = delivered(s);
        const Figures bare = time(ticks, s.trains, ran);

        // The camera a running game has: 1280 x 720 over the middle of the map.
        kvrCamInit(&scene.camera, SIZE / 2.0f, SIZE / 2.0f);
        scene.camera.view.zoom.value = 12;
        scene.camera.view.component.w = 1280;
        scene.camera.view.component.h = 720;
        kvrViewUpdateMatrices(&scene.camera.view);
        const Figures camera = time(ticks, s.trains, ran);
        scene.camera.view.component.w = scene.camera.view.component.h = 0;
        dispose(&scene.camera.view.component.disposable);

        size_t moved = 0, loading = 0, running = 0;
        for (size_t k = 0; k < s.trains.size(); k++) {
            const Train* t = s.trains[k];
            moved += ran[k];
            loading += t->state == TRAIN_STATE_LOADING;
            running += t->state == TRAIN_STATE_MOVING || t->state == TRAIN_STATE_BRAKING;
        }
        const double n = (double)s.trains.size();
        const double perTrain[2] = {bare.median * 1e3 / n, camera.median * 1e3 / n};
        if (perTrainFirst[0] == 0) memcpy(perTrainFirst, perTrain, sizeof perTrain);
        fprintf(report,
                "%zu trains, %d + %d ticks\n"
                "  no view: median %.3f ms, mean %.3f, slowest %.3f; %.3f us a train (%.2fx the first count's)\n"
                "  camera:  median %.3f ms, mean %.3f, slowest %.3f; %.3f us a train (%.2fx the first count's); "
                "%.2fx the tick with no view\n"
                "  %zu moved in the timed ticks, %zu running and %zu loading at the end, %llu Ore delivered, "
                "%llu search nodes expanded\n",
                s.trains.size(), warmUp, 2 * ticks, bare.median, bare.mean, bare.slowest, perTrain[0],
                perTrain[0] / perTrainFirst[0], camera.median, camera.mean, camera.slowest, perTrain[1],
                perTrain[1] / perTrainFirst[1], camera.median / bare.median, moved, running, loading,
                (unsigned long long)(delivered(s) - delivered0),
                (unsigned long long)(scene.map.paths.expanded - expanded0));
    }
    fclose(report);
    return 0;
}
