// Route search benchmark, run by hand on one core:
//     build/kelvarin/test/kvr_path_search_bench
// Searches between random places of a generated 256 x 256 rail network: a
// grid of lines every eight tiles whose crossings carry both straights and
// all four curves, a signal on every segment (back-traversable on even
// lines, alternating in direction; one-way on odd lines, all facing one
// way), a three-tile
// station on every fourth segment and a turntable at both ends of every
// line. Each iteration is one search to a station; the figures are the time
// per search and the nodes expanded per second.
//
// Beside them, first, the peer: a textbook A* (a std::priority_queue with
// lazy deletion) over a compact graph taken from the same tile map by the
// same move rules for a search without a train, on the same trips: the
// time of both over all the trips (thread processor time, median of five
// rounds), their ratio, and whether both found the same cost, expanded the
// same nodes and took the same route, node by node, on every trip.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <queue>
#include <random>
#include <vector>

#include "Map.h"
#include "Paths.h"
#include "TestTrain.h"
#include "ds/AList.h"
#include "structures/Signal.h"
#include "structures/Structure.h"
#include "structures/TrainCore.h"
#include "structures/Turntable.h"

namespace {

constexpr int32_t SIZE = 256, SPACING = 8, FIRST = 4;

struct Network {
    KVRMap map;
    std::deque<KVRStructure> stations;
    std::deque<KVRTurntable> turntables;
    struct Trip {
        KVRPathNode start;
        const KVRStructure* goal;
    };
    std::vector<Trip> trips;

    void put(KVRStructure* s) {
        for (int32_t y = s->rect.y; y < s->rect.y + s->rect.h; y++)
            for (int32_t x = s->rect.x; x < s->rect.x + s->rect.w; x++) map.structureGrid[y][x] = s;
    }
    void turntable(int32_t col, int32_t row, uint32_t direction) {
        KVRTurntable& t = turntables.emplace_back();
        t.depot.base.disposable.name = "Turntable";
        t.depot.base.flags = KVR_FLAGS_TURNTABLE;
        t.depot.base.rect = KVRRect{col, row, 1, 1};
        t.depot.gates = ttGate;
        t.direction = direction;
        aListInit(&t.depot.rows, 1);
        put(&t.depot.base);
        map.tiles[row][col] = kvrTurntableTileWord(direction);
    }
    static bool onLine(int32_t v) { return v >= FIRST && (v - FIRST) % SPACING == 0; }

    Network() {
        kvrMapInit0(&map, nullptr, SIZE, SIZE);
        for (int32_t y = 0; y < SIZE; y++)
            for (int32_t x = 0; x < SIZE; x++) {
                const bool h = onLine(y), v = onLine(x);
                map.tiles[y][x] = h && v ? 0x0020003Fu : h ? 0x00200001u : v ? 0x00200002u : 0;
            }
        for (int32_t line = FIRST, index = 0; line < SIZE; line += SPACING, index++) {
            turntable(0, line, 0);
            turntable(SIZE - 1, line, 2);
            for (int32_t seg = FIRST, k = 0; seg + SPACING < SIZE; seg += SPACING, k++) {
                // Odd lines are one-way: every signal on them faces the same way.
                const bool back = (index & 1) == 0;
                const uint32_t selector = back ? (uint32_t)(k & 1) : (uint32_t)((index >> 1) & 1);
                // Along the row line and down the column line of the same index.
                map.tiles[line][seg + 2] =
                    0x00610000u | (uint32_t)kvrSignalBits(true, back, selector) << 8 | RAIL_X;
                map.tiles[seg + 6][line] =
                    0x00610000u | (uint32_t)kvrSignalBits(true, back, selector ^ 1) << 8 | RAIL_Y;
                if ((k + index) % 4 != 0) continue;
                KVRStructure& s = stations.emplace_back();
                s.disposable.name = "Station";
                s.flags = KVR_FLAGS_TRAIN_STATION;
                s.rect = KVRRect{seg + 3, line, 3, 1};
                put(&s);
                for (int32_t c = seg + 3; c < seg + 6; c++) map.tiles[line][c] = 0x05600001u;
            }
        }
        // Fixed trips: from a plain tile of an even row line, heading either way, to a station.
        std::mt19937 rng(33);
        for (uint32_t i = 0; i < 256; i++) {
            const int32_t row = FIRST + 2 * SPACING * (int32_t)(rng() % (SIZE / SPACING / 2));
            int32_t col = 1 + (int32_t)(rng() % (SIZE - 2));
            while (map.tiles[row][col] != 0x00200001u) col = 1 + (int32_t)(rng() % (SIZE - 2));
            const uint8_t edge = (rng() & 1) ? 0 : 2;
            const KVRStructure* goal = &stations[rng() % stations.size()];
            trips.push_back(Trip{KVRPathNode{(int16_t)col, (int16_t)row, 0, 0, edge, 0}, goal});
        }
    }
    ~Network() {
        for (KVRTurntable& t : turntables) aListUninit(&t.depot.rows);
        dispose(&map.disposable);
    }
};

Network& network() {
    static Network net;
    return net;
}

// The search's log line goes to /dev/null while the benchmark runs.
struct QuietStdout {
    int saved;
    QuietStdout() {
        fflush(stdout);
        saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
};

// ---- the textbook peer ----

// The moves a search makes, as the route search knows them: per entry side,
// the straight piece first, then the two curves; the costs it charges.
struct Move {
    uint32_t piece;
    int32_t dx, dy;
    uint32_t edge;
    uint64_t cost;
};
constexpr Move MOVES[4][3] = {
    {{0x01, -1, 0, 0, PATH_STEP_STRAIGHT}, {0x08, 0, -1, 3, PATH_STEP_CURVE}, {0x20, 0, 1, 1, PATH_STEP_CURVE}},
    {{0x02, 0, 1, 1, PATH_STEP_STRAIGHT}, {0x04, -1, 0, 0, PATH_STEP_CURVE}, {0x08, 1, 0, 2, PATH_STEP_CURVE}},
    {{0x01, 1, 0, 2, PATH_STEP_STRAIGHT}, {0x04, 0, -1, 3, PATH_STEP_CURVE}, {0x10, 0, 1, 1, PATH_STEP_CURVE}},
    {{0x02, 0, -1, 3, PATH_STEP_STRAIGHT}, {0x10, -1, 0, 0, PATH_STEP_CURVE}, {0x20, 1, 0, 2, PATH_STEP_CURVE}},
};
constexpr uint32_t ENTRY_PIECES[4] = {0x01 | 0x08 | 0x20, 0x02 | 0x04 | 0x08, 0x01 | 0x04 | 0x10, 0x02 | 0x10 | 0x20};
constexpr uint64_t SIGNAL_PENALTY = 0xA00000, STATION_STEP = 0x100000, DEPOT_PASSAGE = 0xB00000;

// States are (tile, entry side, past a signal), numbered as the route
// search's node grid is, so that equal estimates pop in the same order.
struct Graph {
    const KVRMap* map;
    uint32_t width, height;
    struct Edge {
        uint32_t to;
        uint32_t cost;
    };
    std::vector<uint32_t> first;  // per state, its edges from first[s] to first[s + 1]
    std::vector<Edge> edges;
    std::vector<uint64_t> best;
    std::vector<uint32_t> parent;        // the state each state was last reached from
    std::vector<uint32_t> seen, closed;  // the search that touched the state, that closed it
    uint32_t search = 0;
    uint64_t expanded = 0;

    static uint32_t id(uint32_t w, int32_t col, int32_t row, uint32_t e, uint32_t level) {
        return ((uint32_t)row * w + (uint32_t)col) * 8 + e + 4 * level;
    }
    bool contains(int32_t col, int32_t row) const {
        return col >= 0 && row >= 0 && (uint32_t)col < width && (uint32_t)row < height;
    }
    // The moves out of (col, row) entered through e at this level.
    void movesFrom(int32_t col, int32_t row, uint32_t e, uint32_t level) {
        const KVRTileWord w = map->tiles[row][col];
        if (!(w & 0x200000)) return;
        const bool gate = (kvrTileContent(w) & 0x08) && ((w & 0x100) != 0) == (e == 1 || e == 2);
        for (uint32_t i = 0; i < 3; i++) {
            const Move& m = MOVES[e][i];
            if (!(w & m.piece)) continue;
            if (i == 0 && gate) {
                KVRStructure* depot = map->structureGrid[row][col];
                KVRDepotGates fn = reinterpret_cast<KVRDepot*>(depot)->gates;
                KVRPathNode gates[16];
                const uint32_t n = fn(depot, nullptr);
                if (n > 16) abort();
                fn(depot, gates);
                for (uint32_t g = 0; g < n; g++)
                    if (contains(gates[g].col, gates[g].row) && gates[g].fromEdge < 4)
                        edges.push_back(
                            Edge{id(width, gates[g].col, gates[g].row, gates[g].fromEdge, level), (uint32_t)DEPOT_PASSAGE});
                continue;
            }
            const int32_t c = col + m.dx, r = row + m.dy;
            if (!contains(c, r)) continue;
            const uint32_t toLevel = level == 0 && kvrSignalAspect(w, (m.edge + 2) & 3) ? 1 : level;
            const KVRTileWord to = map->tiles[r][c];
            const uint32_t content = kvrTileContent(to);
            if (!(to & 0x200000)) continue;
            if (content == 0x62) abort();  // no bridges or tunnels in this network
            const bool turned = to & 0x100;
            if (content == 0x68 && (m.edge == 0 || m.edge == 3) == turned) continue;
            if (!(to & ENTRY_PIECES[m.edge])) continue;
            uint64_t cost = m.cost;
            const uint32_t aspect = kvrSignalAspect(to, m.edge);
            if (aspect == 1) continue;
            if (aspect == 2) cost += SIGNAL_PENALTY;
            const KVRStructure* here = map->structureGrid[r][c];
            if (here && here->flags == KVR_FLAGS_TRAIN_STATION) cost += STATION_STEP;
            edges.push_back(Edge{id(width, c, r, m.edge, toLevel), (uint32_t)cost});
        }
    }
    explicit Graph(const KVRMap* m) : map(m), width(m->width), height(m->height) {
        const size_t states = (size_t)width * height * 8;
        first.reserve(states + 1);
        for (uint32_t row = 0; row < height; row++)
            for (uint32_t col = 0; col < width; col++)
                for (uint32_t slot = 0; slot < 8; slot++) {
                    first.push_back((uint32_t)edges.size());
                    movesFrom((int32_t)col, (int32_t)row, slot & 3, slot >> 2);
                }
        first.push_back((uint32_t)edges.size());
        best.assign(states, 0);
        parent.assign(states, 0);
        seen.assign(states, 0);
        closed.assign(states, 0);
    }

    uint64_t estimate(int32_t tx2, int32_t ty2, uint32_t state) const {
        const int32_t col = (int32_t)(state / 8 % width), row = (int32_t)(state / 8 / width);
        const int64_t ex = (int64_t)tx2 - 2 * (int64_t)col, ey = (int64_t)ty2 - 2 * (int64_t)row;
        const uint64_t dx = (uint64_t)(ex < 0 ? -ex : ex) << 19, dy = (uint64_t)(ey < 0 ? -ey : ey) << 19;
        const uint64_t big = dx > dy ? dx : dy, small = dx > dy ? dy : dx;
        uint64_t e = big * 1007 + small * 441;
        if (big < 16 * small) e -= big * 40;
        return (e + 512) >> 10;
    }

    // The cost of the route to the goal station driven through to its far
    // end, as the route search counts it; ~0 when there is none. With way,
    // the route's states from the start to that far end.
    uint64_t route(const KVRPathNode& start, const KVRStructure* goal, std::vector<uint32_t>* way = nullptr) {
        search++;
        const int32_t tx2 = 2 * goal->rect.x + goal->rect.w, ty2 = 2 * goal->rect.y + goal->rect.h;
        struct Entry {
            uint64_t estimate;
            uint32_t state;
            bool operator>(const Entry& o) const {
                return estimate != o.estimate ? estimate > o.estimate : state > o.state;
            }
        };
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
        const uint32_t s0 = id(width, start.col, start.row, start.fromEdge, 0);
        seen[s0] = search;
        best[s0] = 0;
        closed[s0 + 4] = search;
        open.push(Entry{estimate(tx2, ty2, s0), s0});
        while (!open.empty()) {
            const Entry top = open.top();
            open.pop();
            const uint32_t s = top.state;
            if (closed[s] == search || top.estimate != best[s] + estimate(tx2, ty2, s)) continue;  // stale
            const int32_t col = (int32_t)(s / 8 % width), row = (int32_t)(s / 8 / width);
            const KVRStructure* there = map->structureGrid[row][col];
            if (there == goal && (there->flags & KVR_STRUCT_CORE_OR_STATION)) {
                // Driven through to the goal's far end; a tile already closed drops this arrival.
                const uint32_t e = s & 3, slot = s & 7;
                uint64_t cost = best[s];
                int32_t c = col, r = row;
                bool dropped = false;
                std::vector<uint32_t> through;
                for (;;) {
                    c -= KVR_SIDE_DX[e];
                    r -= KVR_SIDE_DY[e];
                    if (!contains(c, r) || map->structureGrid[r][c] != goal) break;
                    cost += PATH_TILE_LENGTH;
                    const uint32_t m = ((uint32_t)r * width + (uint32_t)c) * 8 + slot;
                    if (closed[m] == search) {
                        dropped = true;
                        break;
                    }
                    closed[m] = search;
                    if (way) through.push_back(m);
                }
                if (dropped) continue;
                if (way) {
                    way->clear();
                    for (uint32_t at = s;; at = parent[at]) {
                        way->push_back(at);
                        if (at == s0) break;
                    }
                    std::reverse(way->begin(), way->end());
                    way->insert(way->end(), through.begin(), through.end());
                }
                return cost;
            }
            expanded++;
            closed[s] = search;
            const uint64_t g = best[s];
            for (uint32_t k = first[s]; k < first[s + 1]; k++) {
                const Edge& edge = edges[k];
                if (closed[edge.to] == search) continue;
                const uint64_t cost = g + edge.cost;
                if (seen[edge.to] == search && cost >= best[edge.to]) continue;
                seen[edge.to] = search;
                best[edge.to] = cost;
                parent[edge.to] = s;
                open.push(Entry{cost + estimate(tx2, ty2, edge.to), edge.to});
            }
        }
        return ~0ull;
    }
};

double threadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// The route search and the textbook peer over all the trips, side by side.
void compareWithPeer() {
    Network& net = network();
    KVRPaths* paths = &net.map.paths;
    Graph graph(&net.map);
    std::vector<uint64_t> costs(net.trips.size()), expanded(net.trips.size());
    size_t sameCost = 0, sameNodes = 0, sameRoute = 0, cutBack = 0, found = 0;
    std::vector<double> ours, peer;
    uint64_t ourNodes = 0, peerNodes = 0;
    {
        QuietStdout quiet;
        for (int round = 0; round < 5; round++) {
            const uint64_t before = paths->expanded;
            double a = threadSeconds();
            for (size_t i = 0; i < net.trips.size(); i++) {
                KVRPathResult r;
                const uint64_t e0 = paths->expanded;
                kvrPathSearch(&r, paths, nullptr, 1, &net.trips[i].start, false, KVR_STRUCT_CORE_OR_STATION,
                              pathGoalStructure, net.trips[i].goal, ~0ull, PATH_MODE_NORMAL);
                costs[i] = r.code == PATH_FOUND ? r.cost : ~0ull;
                expanded[i] = paths->expanded - e0;
            }
            ours.push_back(threadSeconds() - a);
            ourNodes = paths->expanded - before;
            const uint64_t peerBefore = graph.expanded;
            a = threadSeconds();
            sameCost = sameNodes = found = 0;
            for (size_t i = 0; i < net.trips.size(); i++) {
                const uint64_t e0 = graph.expanded;
                const uint64_t cost = graph.route(net.trips[i].start, net.trips[i].goal);
                sameCost += cost == costs[i];
                sameNodes += graph.expanded - e0 == expanded[i];
                found += cost != ~0ull;
            }
            peer.push_back(threadSeconds() - a);
            peerNodes = graph.expanded - peerBefore;
        }
        // Untimed: the route each trip takes, node by node, from both.
        std::vector<uint32_t> way;
        for (size_t i = 0; i < net.trips.size(); i++) {
            KVRPathResult r;
            kvrPathSearch(&r, paths, nullptr, 1, &net.trips[i].start, false, KVR_STRUCT_CORE_OR_STATION,
                          pathGoalStructure, net.trips[i].goal, ~0ull, PATH_MODE_NORMAL);
            if (graph.route(net.trips[i].start, net.trips[i].goal, &way) == ~0ull || r.code != PATH_FOUND) continue;
            KVRPath* path = kvrPathNewL(LOC, paths, nullptr, nullptr, 0, &r);
            // A route through a depot is cut back to where it enters the depot: that part must agree.
            bool same = r.viaDepot ? kvrPathCount(path) <= way.size() : kvrPathCount(path) == way.size();
            cutBack += r.viaDepot;
            for (uint32_t k = 0; same && k < kvrPathCount(path); k++) {
                const KVRPathNode* n = kvrPathNode(path, k);
                const uint32_t tile = way[k] / 8;
                same = n->col == (int32_t)(tile % graph.width) && n->row == (int32_t)(tile / graph.width) &&
                       n->fromEdge == (way[k] & 3);
            }
            sameRoute += same;
            dispose(&path->disposable);
        }
    }
    std::sort(ours.begin(), ours.end());
    std::sort(peer.begin(), peer.end());
    const double o = ours[ours.size() / 2], p = peer[peer.size() / 2];
    printf("route search %.3f ms, textbook A* %.3f ms over %zu trips: %.2fx the textbook A*\n", o * 1e3, p * 1e3,
           net.trips.size(), o / p);
    printf("  %.1f M nodes a second (textbook %.1f M); same cost on %zu of %zu trips (%zu found), the same nodes "
           "expanded on %zu, the same route on %zu (%zu cut back at a depot)\n",
           (double)ourNodes / o * 1e-6, (double)peerNodes / p * 1e-6, sameCost, net.trips.size(), found, sameNodes,
           sameRoute, cutBack);
    fflush(stdout);
}

void searchTrips(benchmark::State& state, bool withTrain, KVRPathMode mode) {
    Network& net = network();
    KVRPaths* paths = &net.map.paths;
    Train* train = nullptr;
    if (withTrain) {
        train = testtrain::testTrainNewL(paths, {}, 0, PATH_TILE_LENGTH);
        train->topSpeed = 30;
    }
    uint64_t found = 0, searches = 0;
    const uint64_t expandedBefore = paths->expanded;
    {
        QuietStdout quiet;
        size_t i = 0;
        for (auto _ : state) {
            const Network::Trip& trip = net.trips[i++ % net.trips.size()];
            KVRPathResult r;
            kvrPathSearch(&r, paths, train, 1, &trip.start, false, KVR_STRUCT_CORE_OR_STATION, pathGoalStructure,
                          trip.goal, ~0ull, mode);
            found += r.code == PATH_FOUND;
            searches++;
            benchmark::DoNotOptimize(r);
        }
    }
    const double expanded = (double)(paths->expanded - expandedBefore);
    state.counters["nodes/s"] = benchmark::Counter(expanded, benchmark::Counter::kIsRate);
    state.counters["nodes/search"] = benchmark::Counter(searches ? expanded / (double)searches : 0);
    state.counters["found"] = benchmark::Counter(searches ? (double)found / (double)searches : 0);
    if (train) dispose(&train->disposable);
}

void BM_SearchTool(benchmark::State& state) { searchTrips(state, false, PATH_MODE_NORMAL); }
BENCHMARK(BM_SearchTool)->Unit(benchmark::kMicrosecond);

void BM_SearchTrain(benchmark::State& state) { searchTrips(state, true, PATH_MODE_NORMAL); }
BENCHMARK(BM_SearchTrain)->Unit(benchmark::kMicrosecond);

void BM_SearchTrainAvoid(benchmark::State& state) { searchTrips(state, true, PATH_MODE_AVOID); }
BENCHMARK(BM_SearchTrainAvoid)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    compareWithPeer();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
