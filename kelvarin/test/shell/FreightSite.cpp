#include "FreightSite.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <algorithm>
#include <vector>

#include "Exception.h"
#include "Main.h"
#include "Map.h"
#include "MapGen.h"
#include "Scene.h"
#include "SceneSave.h"
#include "cards/Cards.h"
#include "menus/MainMenu.h"
#include "structures/GoodsFactory.h"
#include "structures/IronOreMine.h"
#include "structures/SteelMill.h"
#include "tool/StructureBuild.h"

namespace {

constexpr uint32_t TREE = 0x80;
constexpr int32_t SIZE = 4;     // the core's, the mine's and the mill's side
constexpr int32_t ZONE = 9;     // the buffer zone between industries, and a tile
constexpr int32_t REACH = 40;   // the farthest any of it may lie from the middle

// A straight's frame: u outwards along it from its first tile, v across.
struct Frame {
    int32_t ox, oy, sx, sy;  // the first tile and the step outwards
    void at(int32_t u, int32_t v, int32_t* x, int32_t* y) const {
        *x = ox + sx * u + (sx ? 0 : v);
        *y = oy + sy * u + (sy ? 0 : v);
    }
    // The map rectangle of u0..u1 x v0..v1 (inclusive).
    KVRRect rect(int32_t u0, int32_t u1, int32_t v0, int32_t v1) const {
        int32_t x0, y0, x1, y1;
        at(u0, v0, &x0, &y0);
        at(u1, v1, &x1, &y1);
        return KVRRect{std::min(x0, x1), std::min(y0, y1), abs(x1 - x0) + 1, abs(y1 - y0) + 1};
    }
};

bool inMap(const KVRRect& r) {
    const KVRMap* m = &scene.map;
    return r.x >= 0 && r.y >= 0 && r.x + r.w <= (int32_t)m->width && r.y + r.h <= (int32_t)m->height;
}

// Every corner of the tile at height h, nothing built on it, no content
// but a tree (none where a platform stands).
bool flatTile(int32_t x, int32_t y, int h, bool platform) {
    const KVRMap* m = &scene.map;
    if (!kvrMapContains(m, x, y) || h < (int)m->seaLevel) return false;
    for (int k = 0; k < 4; k++)
        if (kvrMapGetHeight(m, x + (k & 1), y + (k >> 1)) != h) return false;
    if (m->structureGrid[y][x]) return false;
    const uint32_t content = (kvrMapTile(m, x, y) >> 16) & 0xFF;
    return content == 0 || (!platform && content == TREE);
}

bool flatRect(const KVRRect& r, int h) {
    for (int32_t y = r.y; y < r.y + r.h; y++)
        for (int32_t x = r.x; x < r.x + r.w; x++)
            if (!flatTile(x, y, h, true)) return false;
    return true;
}

// A platform's tile: open dry ground whose lowest and highest corners are
// those of the platform's first tile (a platform may slope across the track
// by a step, all its tiles alike).
void corners(int32_t x, int32_t y, int* low, int* high) {
    *low = 255, *high = 0;
    for (int k = 0; k < 4; k++) {
        const int h = kvrMapGetHeight(&scene.map, x + (k & 1), y + (k >> 1));
        *low = std::min(*low, h), *high = std::max(*high, h);
    }
}
bool platformTile(int32_t x, int32_t y, int32_t fx, int32_t fy) {
    const KVRMap* m = &scene.map;
    if (!kvrMapContains(m, x, y) || !kvrMapContains(m, fx, fy) || m->structureGrid[y][x]) return false;
    // A tree goes with the track the platform is built over.
    const uint32_t content = (kvrMapTile(m, x, y) >> 16) & 0xFF;
    if (content != 0 && content != TREE) return false;
    int low, high, firstLow, firstHigh;
    corners(x, y, &low, &high);
    corners(fx, fy, &firstLow, &firstHigh);
    return low == firstLow && high == firstHigh && high <= low + 1 && low >= (int)m->seaLevel;
}

// Ground a straight may take on its way: open dry ground (a tree goes with
// the track), flat or sloped by a step along the straight, whose corners
// across it stand alike.
bool rampTile(const Frame& f, int32_t u) {
    int32_t x, y;
    f.at(u, 0, &x, &y);
    const KVRMap* m = &scene.map;
    if (!kvrMapContains(m, x, y) || m->structureGrid[y][x]) return false;
    const uint32_t content = (kvrMapTile(m, x, y) >> 16) & 0xFF;
    if (content != 0 && content != TREE) return false;
    int h[4];
    for (int k = 0; k < 4; k++) h[k] = kvrMapGetHeight(m, x + (k & 1), y + (k >> 1));
    // Corners 0 1 / 2 3: along x the edges are x and x + 1, along y y and y + 1.
    const bool alongX = f.sx != 0;
    const int a0 = h[0], a1 = alongX ? h[2] : h[1], b0 = alongX ? h[1] : h[2], b1 = h[3];
    return a0 == a1 && b0 == b1 && abs(a0 - b0) <= 1 && std::min(a0, b0) >= (int)m->seaLevel;
}

// The shortest straight out of the core's other gate (u = -SIZE - 1 and on,
// the core standing at u = -SIZE..-1), on ramp ground, whose first and last
// four tiles are flat platforms and whose last four are in station range of
// the dock; -1 without one.
int32_t toTheDock(const Frame& f, const KVRRect& dock) {
    constexpr int32_t SHORTEST = 2 * SIZE + 2, LONGEST = 64;
    const auto flatAt = [&](int32_t u) {
        int32_t x, y;
        f.at(u, 0, &x, &y);
        int low, high;
        corners(x, y, &low, &high);
        return low == high;
    };
    for (int32_t n = 1; n <= LONGEST; n++) {
        if (!rampTile(f, -SIZE - n)) return -1;
        if (n <= SIZE && !flatAt(-SIZE - n)) return -1;
        if (n < SHORTEST) continue;
        const KVRRect platform = f.rect(-SIZE - n, -SIZE - n + SIZE - 1, 0, 0);
        if (!kvrRectInRange(platform, dock, (uint32_t)scene.ss.trainStationRange)) continue;
        bool flat = true;
        for (int32_t k = 0; k < SIZE && flat; k++) flat = flatAt(-SIZE - n + k);
        if (flat) return n;
    }
    return -1;
}

int32_t reach(const KVRRect& r) {
    const int32_t cx = (int32_t)scene.map.width / 2, cy = (int32_t)scene.map.height / 2;
    return std::max({abs(r.x - cx), abs(r.y - cy), abs(r.x + r.w - cx), abs(r.y + r.h - cy)});
}

// The site nearest the middle of the map within reach tiles of it, the mine's
// footprint passing the ground test of mineTest (the mill's where the mine's
// deposit is yet to come), with a dock a straight out of the core's other
// gate to a platform in station range of it; the reach found, or reach + 1
// without a site.
int32_t findSite(const KVRStructureKind* mineTest, const KVRStructureKind* mill, int32_t limit, const KVRRect* dock,
                 FreightSite* out) {
    const Frame dirs[4] = {{0, 0, 1, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}, {0, 0, 0, -1}};
    int32_t best = limit + 1;
    StructureBuildResult result;
    const int32_t W = (int32_t)scene.map.width, H = (int32_t)scene.map.height;
    for (int32_t y0 = 0; y0 < H; y0++)
        for (int32_t x0 = 0; x0 < W; x0++)
            for (const Frame& dir : dirs) {
                Frame f = dir;
                f.ox = x0, f.oy = y0;
                // Each platform within the station's reach of its industry: up to
                // three tiles before or after it along the straight.
                const auto platformAt = [&](int32_t from, int32_t* at) {
                    for (int32_t k : {0, -1, 1, -2, 2, -3, 3}) {
                        const int32_t p = from + k;
                        if (p < 0) continue;
                        int32_t fx, fy;
                        f.at(p, 0, &fx, &fy);
                        bool ok = true;
                        for (int32_t u = p; u < p + SIZE && ok; u++) {
                            int32_t x, y;
                            f.at(u, 0, &x, &y);
                            ok = platformTile(x, y, fx, fy);
                        }
                        if (ok) return *at = p, true;
                    }
                    return false;
                };
                for (int32_t m = ZONE; m <= ZONE + 2; m++) {
                    int32_t ms = 0;
                    if (!platformAt(m, &ms)) continue;
                    for (int32_t mineSide : {1, -1}) {
                        const KVRRect mineRect =
                            mineSide > 0 ? f.rect(m, m + SIZE - 1, 1, SIZE) : f.rect(m, m + SIZE - 1, -SIZE, -1);
                        if (!inMap(mineRect) || reach(mineRect) >= best ||
                            structureBuildRefusal(mineTest, mineRect, &result))
                            continue;
                        for (int32_t g = m + SIZE + ZONE; g <= m + SIZE + ZONE + 2; g++) {
                            int32_t gs = 0;
                            if (!platformAt(g, &gs) || ms + SIZE > gs) continue;
                            for (int32_t millSide : {mineSide, -mineSide}) {
                                const KVRRect millRect = millSide > 0 ? f.rect(g, g + SIZE - 1, 1, SIZE)
                                                                      : f.rect(g, g + SIZE - 1, -SIZE, -1);
                                if (!inMap(millRect) || reach(millRect) >= best ||
                                    structureBuildRefusal(mill, millRect, &result))
                                    continue;
                                const int32_t length = gs + SIZE;
                                int32_t x1, y1;
                                f.at(length - 1, 0, &x1, &y1);
                                if (!kvrMapContains(&scene.map, x1, y1)) continue;
                                // The straight flat at one height (the rail tool's own test
                                // wants a placed core), trees allowed: they go with the track.
                                bool open = true;
                                const int h = kvrMapGetHeight(&scene.map, x0, y0);
                                for (int32_t u = 0; u < length && open; u++) {
                                    int32_t x, y;
                                    f.at(u, 0, &x, &y);
                                    open = flatTile(x, y, h, false);
                                }
                                if (!open) continue;
                                for (int32_t lane : {1, 2}) {
                                    // Gate rows 1 and 2 of the core face the straight.
                                    const KVRRect core = f.rect(-SIZE, -1, -lane, SIZE - 1 - lane);
                                    if (!inMap(core) || !flatRect(core, kvrMapGetHeight(&scene.map, core.x, core.y)) ||
                                        structureBuildScan(&core, 0, SBT_TRAIN_CORE, nullptr, false) != SBR_OK)
                                        continue;
                                    const int32_t far = std::max({reach(core), reach(mineRect), reach(millRect)});
                                    if (far >= best) continue;
                                    const int32_t exportLength = dock ? toTheDock(f, *dock) : 0;
                                    if (exportLength < 0) continue;
                                    best = far;
                                    *out = FreightSite{{core.x, core.y}, {mineRect.x, mineRect.y},
                                                       {millRect.x, millRect.y}, {x0, y0},
                                                       {f.sx, f.sy}, length, ms, gs, exportLength};
                                }
                            }
                        }
                    }
                }
            }
    return best;
}

// The start-up's table loads and the world of the setup, as a new game
// makes it (the setup's size counts corners); false without a world.
bool makeWorld(const char* userDir, const KVRGameConf& conf) {
    if (chdir(userDir) != 0) return false;
    exceptionInit();
    disposableInitL(LOC, &mainDisp, nullptr);
    kvrAutoloadInit();
    kvrAutoloadAll();
    std::vector<uint8_t> heights((size_t)conf.width * conf.height);
    mapGenBitmap(heights.data(), &conf);
    mapGenSeaShelf(heights.data(), conf.width, conf.height);
    sceneInitExt0(&conf, heights.data());
    return scene.map.heights != nullptr;
}

}  // namespace

int freightSiteMake(const char* userDir, uint64_t seed, const char* name, FreightSite* out) {
    if (!makeWorld(userDir, mmStartGameConf(seed))) return 2;
    const KVRStructureKind* mine = cardStructureKind(&ironOreMineCard);
    const KVRStructureKind* mill = cardStructureKind(&steelMillCard);
    if (!mine || !mill) return 2;
    // The mill's ground test stands in for the mine's until its deposit is there.
    const int32_t best = findSite(mill, mill, REACH, nullptr, out);
    StructureBuildResult result;
    if (best > REACH) return 3;
    // The ore the mine is placed on: a deposit where the new world has none.
    const KVRDeposit ore{(int16_t)out->mine[0], (int16_t)out->mine[1], 0, 0};
    pListAddV(&scene.map.depositList, 1, &ore);
    if (structureBuildRefusal(mine, KVRRect{out->mine[0], out->mine[1], SIZE, SIZE}, &result)) return 4;
    // The camera over the middle of it all, as the new game's is over the map's.
    const float cx = (float)(out->core[0] + out->mill[0] + SIZE) * 0.5f,
                cy = (float)(out->core[1] + out->mill[1] + SIZE) * 0.5f;
    scene.camera.view.target.value = V3{cx, cy, kvrMapHeightAt(&scene.map, V2{cx, cy})};
    sceneSaveFileL(name);
    return 0;
}

int freightSiteFind(const char* userDir, const KVRGameConf& conf, FreightSite* out, int32_t factories[][2],
                    int count) {
    if (!makeWorld(userDir, conf)) return 2;
    const KVRStructureKind* mine = cardStructureKind(&ironOreMineCard);
    const KVRStructureKind* mill = cardStructureKind(&steelMillCard);
    const KVRStructureKind* factory = cardStructureKind(&goodsFactoryCard);
    if (!mine || !mill || !factory) return 2;
    const int32_t limit = (int32_t)std::max(scene.map.width, scene.map.height);
    const KVRStructure* dock = scene.exportDock;
    if (!dock || findSite(mine, mill, limit, &dock->rect, out) > limit) return 3;
    // Footprints for a factory clear of the zones the site's structures will
    // keep free and of the straight, the nearest to the site's middle first.
    const FreightSite& s = *out;
    const int32_t ex = s.start[0] + s.step[0] * (s.length - 1), ey = s.start[1] + s.step[1] * (s.length - 1);
    const KVRRect kept[4] = {{s.core[0], s.core[1], SIZE, SIZE},
                             {s.mine[0], s.mine[1], SIZE, SIZE},
                             {s.mill[0], s.mill[1], SIZE, SIZE},
                             {std::min(s.start[0], ex), std::min(s.start[1], ey), abs(ex - s.start[0]) + 1,
                              abs(ey - s.start[1]) + 1}};
    const int32_t mx = (s.core[0] + s.mill[0] + SIZE) / 2, my = (s.core[1] + s.mill[1] + SIZE) / 2;
    struct Found {
        int32_t d, x, y;
    };
    std::vector<Found> found;
    StructureBuildResult result;
    const KVRRect w = {0, 0, (int32_t)factory->width, (int32_t)factory->height};
    for (int32_t y = my - 24; y <= my + 24; y++)
        for (int32_t x = mx - 24; x <= mx + 24; x++) {
            const KVRRect r{x, y, w.w, w.h};
            bool apart = inMap(r);
            for (const KVRRect& k : kept) apart = apart && kvrRectGapSquared(r, k) > (ZONE + 1) * (ZONE + 1);
            if (!apart || structureBuildRefusal(factory, r, &result)) continue;
            found.push_back({std::max(abs(x + 2 - mx), abs(y + 2 - my)), x, y});
        }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.d < b.d; });
    for (int i = 0; i < count; i++) {
        factories[i][0] = i < (int)found.size() ? found[i].x : -1;
        factories[i][1] = i < (int)found.size() ? found[i].y : -1;
    }
    return found.empty() ? 3 : 0;
}

uint64_t freightSiteWorldDigest() { return sceneWorldDigest(); }

void freightSiteWrite(const FreightSite& s, const char* path) {
    FILE* f = fopen(path, "w");
    if (!f) return;
    fprintf(f, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d\n", s.core[0], s.core[1], s.mine[0], s.mine[1], s.mill[0],
            s.mill[1], s.start[0], s.start[1], s.step[0], s.step[1], s.length, s.mineStation, s.millStation, s.exportLength);
    fclose(f);
}

bool freightSiteRead(FreightSite* s, const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) return false;
    const int n = fscanf(f, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d", &s->core[0], &s->core[1], &s->mine[0],
                         &s->mine[1], &s->mill[0], &s->mill[1], &s->start[0], &s->start[1], &s->step[0], &s->step[1],
                         &s->length, &s->mineStation, &s->millStation, &s->exportLength);
    fclose(f);
    return n == 14;
}
