// Memory benchmark, run by hand under the software renderer:
//     xvfb-run -a -s "-screen 0 1280x720x24" build/kelvarin/test/kvr_memory_bench [size] [view]
// The game's whole start-up in process (as a player "bench" in the build's
// application folder), then the menu's Start Game on a size x size map
// (1024 by default) in a 1280 x 720 window. At each step it prints what the
// process holds beside the menu's figures (the base: the same libraries,
// window, context and assets, no world), as bytes a tile:
// - the game's own blocks: everything handed out by the engine's allocator
//   (omalloc and its kin, counted here by wrapping them), both as asked for
//   and as held, that is the pages of each block the system has really given
//   (a zeroed grid that is only written where it is used holds little);
// - operator new's live bytes (the game's few C++ containers, and the GL
//   driver's shader compiler);
// - the C library's heap in use (the game and the driver) and the resident
//   and anonymous resident set of the process.
// The steps: the new game before its first frame; its first frames (the
// chunks in view built and uploaded); every chunk drawn once, the camera at
// its farthest zoom walked over the map until no chunk was left undrawn
// (skipped with "view"); the game saved to memory and loaded back as a quick
// load does, then its first frames and again every chunk. After the last
// step the main holders of the world, counted from its records, and the
// engine allocator's call sites holding the most.
#include <GL/gl.h>
#include <malloc.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchApp.h"
#include "Main.h"
#include "Memory.h"
#include "RunHandler.h"
#include "Scene.h"
#include "SceneSave.h"
#include "SmallGame.h"
#include "Views.h"
#include "glfw2.h"
#include "menus/MainMenu.h"
#include "menus/TrainMenu.h"
#include "tk/RateLimiter.h"

// ---- [SECTION] operator new, counted ----

// These operators are the malloc pair themselves: free is their match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<int64_t> newLive{0};
}

void* operator new(size_t size) {
    void* p = malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    newLive += (int64_t)malloc_usable_size(p);
    return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    void* p = malloc(size ? size : 1);
    if (p) newLive += (int64_t)malloc_usable_size(p);
    return p;
}
void* operator new[](size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void operator delete(void* p) noexcept {
    if (!p) return;
    newLive -= (int64_t)malloc_usable_size(p);
    free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace {

// ---- [SECTION] the engine's allocator, counted by call site ----

struct Block {
    size_t size;
    uint32_t site;
};

struct Site {
    const char* function;
    const char* file;
};

std::mutex lock;
std::unordered_map<void*, Block>* live;
std::vector<Site>* sites;
std::unordered_map<const char*, uint32_t>* siteIndex;  // by function name literal
size_t liveBytes;

void* (*baseMalloc)(Location, size_t);
void* (*baseCalloc)(Location, size_t);
void* (*baseRealloc)(Location, void*, size_t);
void (*baseFree)(Location, void*);

uint32_t siteOf(Location loc) {
    auto it = siteIndex->find(loc.function);
    if (it != siteIndex->end()) return it->second;
    sites->push_back(Site{loc.function, loc.file});
    return (*siteIndex)[loc.function] = (uint32_t)(sites->size() - 1);
}

void added(Location loc, void* p, size_t size) {
    if (!p) return;
    std::lock_guard<std::mutex> hold(lock);
    (*live)[p] = Block{size, siteOf(loc)};
    liveBytes += size;
}

// Blocks handed out before the counting began are not known: left alone.
void removed(void* p) {
    if (!p) return;
    std::lock_guard<std::mutex> hold(lock);
    auto it = live->find(p);
    if (it == live->end()) return;
    liveBytes -= it->second.size;
    live->erase(it);
}

void* countMalloc(Location loc, size_t size) {
    void* p = baseMalloc(loc, size);
    added(loc, p, size);
    return p;
}

void* countCalloc(Location loc, size_t size) {
    void* p = baseCalloc(loc, size);
    added(loc, p, size);
    return p;
}

void* countRealloc(Location loc, void* block, size_t size) {
    void* p = baseRealloc(loc, block, size);
    if (p || !size) removed(block);
    added(loc, p, size);
    return p;
}

void countFree(Location loc, void* block) {
    removed(block);
    baseFree(loc, block);
}

void countingBegin(void) {
    live = new std::unordered_map<void*, Block>();
    sites = new std::vector<Site>();
    siteIndex = new std::unordered_map<const char*, uint32_t>();
    baseMalloc = omalloc, baseCalloc = ocalloc, baseRealloc = orealloc, baseFree = ofree;
    omalloc = countMalloc, ocalloc = countCalloc, orealloc = countRealloc, ofree = countFree;
}

// The bytes of [p, p + size) on pages the system has given the process.
size_t residentBytes(const void* p, size_t size) {
    static const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    if (!p || !size) return 0;
    uintptr_t a = (uintptr_t)p, e = a + size, first = a & ~(page - 1);
    size_t pages = (e - first + page - 1) / page;
    std::vector<unsigned char> in(pages);
    if (mincore((void*)first, e - first, in.data()) != 0) return size;
    size_t held = 0;
    for (size_t i = 0; i < pages; i++) {
        if (!(in[i] & 1)) continue;
        uintptr_t lo = first + i * page, hi = lo + page;
        held += (size_t)(std::min(hi, e) - std::max(lo, a));
    }
    return held;
}

// ---- [SECTION] figures ----

struct Figures {
    double asked, held, cxx, heap, rss, anon;  // bytes
};

double statusField(const char* name) {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kib = 0;
    const size_t n = strlen(name);
    while (fgets(line, sizeof line, f))
        if (!strncmp(line, name, n) && line[n] == ':') kib = atof(line + n + 1);
    fclose(f);
    return kib * 1024;
}

Figures figures(void) {
    Figures f{};
    {
        std::lock_guard<std::mutex> hold(lock);
        f.asked = (double)liveBytes;
        for (const auto& [p, b] : *live) f.held += (double)residentBytes(p, b.size);
    }
    f.cxx = (double)newLive.load();
    const struct mallinfo2 m = mallinfo2();
    f.heap = (double)(m.uordblks + m.hblkhd);
    f.rss = statusField("VmRSS");
    f.anon = statusField("RssAnon");
    return f;
}

Figures base;
double tiles = 1;

void print(const char* step, const Figures& f) {
    auto per = [](double now, double was) { return (now - was) / tiles; };
    printf("%-34s %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f\n", step, per(f.held, base.held), per(f.asked, base.asked),
           per(f.cxx, base.cxx), per(f.heap, base.heap), per(f.rss, base.rss), per(f.anon, base.anon));
}

void printBase(void) {
    const double mib = 1.0 / (1024 * 1024);
    printf("base (the menu): game's blocks %.1f MiB held (%.1f asked), operator new %.1f MiB, heap %.1f MiB, "
           "RSS %.1f MiB (anonymous %.1f MiB)\n",
           base.held * mib, base.asked * mib, base.cxx * mib, base.heap * mib, base.rss * mib, base.anon * mib);
    printf("bytes a tile over the base:         %8s %8s %8s %8s %8s %8s\n", "held", "asked", "new", "heap", "RSS",
           "anon");
}

// ---- [SECTION] the world's holders ----

size_t listBytes(const PList& l) { return l.data ? l.capacity * l.elementSize : 0; }

size_t blockHeld(const void* p) {
    std::lock_guard<std::mutex> hold(lock);
    auto it = live->find(const_cast<void*>(p));
    return it == live->end() ? 0 : residentBytes(p, it->second.size);
}

void holders(const Figures& f) {
    const KVRMap& m = scene.map;
    const size_t w = m.width, h = m.height, n = m.chunkCount;
    struct Row {
        const char* what;
        double bytes;
    };
    std::vector<Row> rows;
    size_t vertices = 0, skirts = 0;
    for (size_t i = 0; i < n; i++) vertices += listBytes(m.chunkMeshes[i].vertices);
    for (size_t i = 0; i < m.chunkRows; i++) skirts += listBytes(m.skirtRows[i].vertices);
    for (size_t i = 0; i < m.chunkCols; i++) skirts += listBytes(m.skirtCols[i].vertices);
    rows.push_back({"terrain vertices kept (chunks)", (double)vertices});
    rows.push_back({"terrain vertices kept (skirts)", (double)skirts});
    rows.push_back({"chunk mesh records and flags", (double)(n + m.chunkRows + m.chunkCols) * sizeof(KVRMapMesh) + n});
    rows.push_back({"tile words", (double)(w * h * sizeof(KVRTileWord))});
    rows.push_back({"structure grid", (double)(w * h * sizeof(KVRStructure*))});
    rows.push_back({"corner heights", (double)((w + 1) * (h + 1))});
    size_t portals = 0;
    for (size_t y = 0; y < h; y++) portals += sizeof(AList) + m.portalRows[y].capacity * sizeof(ASlot);
    for (size_t x = 0; x < w; x++) portals += sizeof(AList) + m.portalColumns[x].capacity * sizeof(ASlot);
    rows.push_back({"portal lists by row and column", (double)portals});
    size_t layerRecords = 0, layerVertices = 0, grids = 0;
    for (const LHMap& g : m.layers.groups)
        for (LHMapEntry* e = g.oldest; e; e = e->newer) {
            const KVRLayerGrid* grid = (const KVRLayerGrid*)e->value.v;
            grids++;
            layerRecords += n * sizeof(VBOModelBuilder);
            for (size_t i = 0; i < n; i++) layerVertices += listBytes(grid->builders[i].builder.vertices);
        }
    rows.push_back({"tile layer builders (records)", (double)layerRecords});
    rows.push_back({"tile layer vertices", (double)layerVertices});
    size_t trees = 0, treeGeometry = 0;
    for (size_t i = 0; i < n; i++) {
        const KVRTreeList& t = m.layers.treeLists[i];
        trees += sizeof t + listBytes(t.trees);
        treeGeometry += listBytes(t.positions) + listBytes(t.normals) + listBytes(t.indices);
    }
    rows.push_back({"tree lists (records, trees)", (double)trees});
    rows.push_back({"tree geometry (positions...)", (double)treeGeometry});
    rows.push_back({"route reservations (held)", (double)blockHeld(m.paths.reservations)});
    rows.push_back({"route search nodes (held)", (double)blockHeld(m.paths.blockStore)});
    rows.push_back({"route search tile index (held)",
                    (double)(blockHeld(m.paths.tileBlocks) + blockHeld(m.paths.blockTiles))});
    rows.push_back({"route search generations (held)", (double)blockHeld(m.paths.generations)});
    double named = 0;
    for (const Row& r : rows) named += r.bytes;
    printf("\nthe world's holders, from its records (%zu layer grids of %zu chunks):\n", grids, n);
    for (const Row& r : rows) printf("  %-34s %8.1f B a tile  %8.2f MiB\n", r.what, r.bytes / tiles, r.bytes / 1048576);
    printf("  %-34s %8.1f B a tile  %8.2f MiB\n", "the rest over the base", (f.held - base.held - named) / tiles,
           (f.held - base.held - named) / 1048576);
}

void topSites(void) {
    std::vector<double> bySite;
    {
        std::lock_guard<std::mutex> hold(lock);
        bySite.assign(sites->size(), 0);
        for (const auto& [p, b] : *live) bySite[b.site] += (double)residentBytes(p, b.size);
    }
    std::vector<uint32_t> order(bySite.size());
    for (uint32_t i = 0; i < order.size(); i++) order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return bySite[a] > bySite[b]; });
    printf("\nthe engine allocator's call sites holding the most (all of the process, base included):\n");
    for (size_t i = 0; i < order.size() && i < 12; i++) {
        const Site& s = (*sites)[order[i]];
        printf("  %-40s %-36s %8.1f B a tile  %8.2f MiB\n", s.function, s.file, bySite[order[i]] / tiles,
               bySite[order[i]] / 1048576);
    }
}

// ---- [SECTION] the game ----

uint32_t mapSize = 1024;
bool viewOnly = false;

void frame(void) {
    rateLimiter.next = NAN;
    runHandler.run(runHandler.context);
}

uint32_t chunksUploaded(void) {
    uint32_t k = 0;
    for (uint32_t i = 0; i < scene.map.chunkCount; i++) k += scene.map.chunkMeshes[i].glName != 0;
    return k;
}

// The camera at its farthest zoom over each chunk not yet drawn, a frame
// each, until every chunk has been (or the camera's walk is done).
void everyChunk(void) {
    const double zoom = scene.camera.view.zoom.value;
    const V3 target = scene.camera.view.target.value;
    scene.camera.view.zoom.value = 32;
    uint32_t frames = 0;
    for (uint32_t cy = 0; cy < scene.map.chunkRows && disposableIsLive(&mainDisp); cy++)
        for (uint32_t cx = 0; cx < scene.map.chunkCols && disposableIsLive(&mainDisp); cx++) {
            if (scene.map.chunkMeshes[cy * scene.map.chunkCols + cx].glName) continue;
            const float x = cx * 16.0f + 8, y = cy * 16.0f + 8;
            scene.camera.view.target.value = V3{x, y, kvrMapHeightAt(&scene.map, V2{x, y})};
            frame();
            frames++;
        }
    scene.camera.view.zoom.value = zoom;
    scene.camera.view.target.value = target;
    for (int i = 0; i < 3; i++) frame();
    printf("  (%u frames to draw every chunk: %u of %u uploaded)\n", frames, chunksUploaded(), scene.map.chunkCount);
}

void step(const char* what) { print(what, figures()); }

void benchLoop(void) {
    auto* menu = static_cast<TrainMenu*>(runHandler.context);
    glfwSetWindowSize(1280, 720);
    rateLimiter.rate = 1e7;
    for (int i = 0; i < 5; i++) frame();
    base = figures();
    printf("renderer %s\n", (const char*)glGetString(GL_RENDERER));
    printBase();
    KVRGameConf conf = mmStartGameConf(0x5A7E);
    conf.width = conf.height = mapSize;
    if (!menu || !trainMenuStartGame(menu, &conf) || runHandler.run != sceneRun) {
        fprintf(stderr, "the game did not start\n");
        return;
    }
    tiles = (double)scene.map.width * scene.map.height;
    printf("map %u x %u (%u chunks)\n", scene.map.width, scene.map.height, scene.map.chunkCount);
    step("new game, before its first frame");
    for (int i = 0; i < 10; i++) frame();
    step("its first frames");
    if (!viewOnly) {
        everyChunk();
        step("every chunk drawn once");
    }
    const std::vector<uint8_t> bytes = smallgame::savedBytes();
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    if (!sceneLoadStream(&in, "bench")) {
        fprintf(stderr, "the game did not load\n");
        return;
    }
    step("loaded, before its first frame");
    for (int i = 0; i < 10; i++) frame();
    step("loaded, its first frames");
    if (!viewOnly) {
        everyChunk();
        step("loaded, every chunk drawn once");
    }
    const Figures last = figures();
    holders(last);
    topSites();
    dispose(&mainDisp);
}

}  // namespace

int main(int argc, char** argv) {
    countingBegin();
    for (int a = 1; a < argc; a++) {
        if (!strcmp(argv[a], "view")) viewOnly = true;
        else if (atoi(argv[a]) >= 16) mapSize = (uint32_t)atoi(argv[a]);
    }
    if (!benchEnterAppDir()) return 1;
    return benchRunGame(benchLoop);
}
