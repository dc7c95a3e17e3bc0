// The sections of this file:
// [SECTION] geometry
// [SECTION] the map's routing state
// [SECTION] paths
// [SECTION] reservation
// [SECTION] route search

#include "Paths.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include <vector>

#include "Exception.h"
#include "Map.h"
#include "Memory.h"
#include "Scene.h"
#include "Struts.h"
#include "structures/Portal.h"
#include "structures/Signal.h"
#include "structures/TrainCore.h"
#include "structures/Turntable.h"
#include "vehicles/Train.h"

// ---- [SECTION] geometry ----

uint32_t kvrPathPiece(uint32_t a, uint32_t b) {
    // Indexed by the two sides; a piece joins them in either order.
    static constexpr uint8_t PIECES[4][4] = {
        {0, 0x08, 0x01, 0x20},
        {0x08, 0, 0x04, 0x02},
        {0x01, 0x04, 0, 0x10},
        {0x20, 0x02, 0x10, 0},
    };
    // Side numbers run 0 to 3, and a side paired with itself or a number above 3 gives 0, so a
    // test of a tile word against the result simply fails. Opposite sides give the straight
    // pieces: (0, 2) gives 0x01 and (1, 3) gives 0x02. The other four values are curves, for
    // instance (0, 1) gives 0x08. PIECE_MOVES and SIDE_PIECES use the same bits and have to agree
    // with this table.
    return (a > 3 || b > 3) ? 0 : PIECES[a][b];
}

// A node's height is that of the higher end of the edge it enters by. Side 0 is the edge at col +
// 1, side 1 the edge at row, side 2 the edge at col and side 3 the edge at row + 1, so corner
// heights of 2 and 3 give 3. Paths store this value and kvrPathTrackBroken compares it with the
// map again later, so both have to use the same rule.
uint8_t kvrPathNodeHeight(const KVRMap* map, int32_t col, int32_t row, uint32_t side) {
    static constexpr int32_t CORNERS[4][2][2] = {
        {{1, 1}, {1, 0}}, {{1, 0}, {0, 0}}, {{0, 0}, {0, 1}}, {{0, 1}, {1, 1}}};
    // On a tile with content 0x68 the height is the highest of the four corners, whichever side
    // the node enters by, so its four entry sides share one height.
    if (kvrMapContains(map, col, row) && kvrTileContent(map->tiles[row][col]) == 0x68) {
        uint8_t h = 0;
        for (int32_t dy = 0; dy < 2; dy++)
            for (int32_t dx = 0; dx < 2; dx++) {
                uint8_t c = kvrMapGetHeight(map, col + dx, row + dy);
                if (c > h) h = c;
            }
        return h;
    }
    const auto& c = CORNERS[side & 3];
    uint8_t a = kvrMapGetHeight(map, col + c[0][0], row + c[0][1]);
    uint8_t b = kvrMapGetHeight(map, col + c[1][0], row + c[1][1]);
    return a > b ? a : b;
}

// ---- [SECTION] the map's routing state ----

namespace {

// A cache line: the allocator aligns to 16 bytes only.
constexpr uintptr_t SEARCH_LINE = 64;

// One block: row pointers, then the rows.
template <class T>
T** gridNewL(Location loc, uint32_t width, uint32_t height, uint32_t perTile) {
    // A height of 0 still gets one row, so index[0] exists. The row pointers and the cells share
    // one block, which is why the caller frees the grid with a single ofree of the returned
    // pointer. With a width of 10 and perTile 1, index[2] points at cell 20.
    const size_t rows = height ? height : 1;
    const size_t rowBytes = sizeof(T) * (size_t)width * perTile;
    uint8_t* block = static_cast<uint8_t*>(ocallocL(loc, sizeof(T*) * rows + rowBytes * rows));
    T** index = reinterpret_cast<T**>(block);
    T* first = reinterpret_cast<T*>(block + sizeof(T*) * rows);
    for (size_t y = 0; y < rows; y++) index[y] = first + y * (size_t)width * perTile;
    return index;
}

}  // namespace

void kvrPathsInit(KVRPaths* paths, KVRMap* map) {
    // Before anything is held: an open-set entry could not name its node.
    if ((size_t)map->width * map->height > PATH_MAX_TILES) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    // After this, each pointer the dispose routine frees is either null or a block allocated
    // below, so a half-built record holds no stray values.
    memset(paths, 0, sizeof *paths);
    disposableInitL(LOC, &paths->disposable, kvrPathsDispose);
    paths->disposable.name = "KVRPaths";
    paths->map = map;
    paths->width = (uint16_t)map->width;
    paths->height = (uint16_t)map->height;
    paths->reservations = gridNewL<KVRReservation>(LOC, paths->width, paths->height, 1);
    paths->generations = gridNewL<uint8_t>(LOC, paths->width, paths->height, 1);
    const size_t tiles = (size_t)paths->width * paths->height;
    // Untouched pages cost nothing: a search fills the first blocks only.
    paths->blockStore = ocallocL(LOC, sizeof(KVRSearchNode) * 8 * (tiles ? tiles : 1) + SEARCH_LINE);
    // The start is rounded up to the next multiple of 64: a block at 0x1010 gives nodes from
    // 0x1040. The extra SEARCH_LINE bytes in the allocation make room for that shift. blockStore
    // keeps the unrounded address, because that is the one to hand to ofree.
    paths->blocks = reinterpret_cast<KVRSearchNode*>(((uintptr_t)paths->blockStore + SEARCH_LINE - 1) &
                                                     ~(uintptr_t)(SEARCH_LINE - 1));
    // tileBlocks leads from a tile to its block and blockTiles from a block back to its tile. Both
    // have room for the whole map, since a tile takes at most one block in a search, so blockNew
    // needs no growth and node pointers stay put while a search runs.
    paths->tileBlocks = static_cast<uint32_t*>(ocallocL(LOC, sizeof(uint32_t) * (tiles ? tiles : 1)));
    paths->blockTiles = static_cast<KVRSearchTile*>(ocallocL(LOC, sizeof(KVRSearchTile) * (tiles ? tiles : 1)));
    paths->blockCount = 0;
    // All bits set is the state of a fresh node: flags 0xFF, no place in the open set, portalLevel
    // 0xFF.
    memset(static_cast<void*>(&paths->untouched), 0xFF, sizeof paths->untouched);
    paths->open = KVRPathOpenSet{nullptr, 0, 0, false};
}

void kvrPathsDispose(Disposable* d) {
    KVRPaths* paths = reinterpret_cast<KVRPaths*>(d);
    ofree(LOC, paths->open.entries);
    paths->open = KVRPathOpenSet{nullptr, 0, 0, false};
    ofree(LOC, paths->reservations);
    ofree(LOC, paths->generations);
    ofree(LOC, paths->blockStore);
    ofree(LOC, paths->tileBlocks);
    ofree(LOC, paths->blockTiles);
    // kvrPathsTrackChanged and kvrPathsForTrainsAt test this pointer before they read a cell, so
    // clearing it makes both return early once the routing state is gone.
    paths->reservations = nullptr;
    paths->generations = nullptr;
    paths->blocks = nullptr;
    paths->blockStore = nullptr;
    paths->tileBlocks = nullptr;
    paths->blockTiles = nullptr;
    paths->blockCount = 0;
}

// ---- [SECTION] paths ----

namespace {

void pathBase(KVRPath* path, KVRPaths* paths, Train* train, uint32_t capacity) {
    disposableInitL(LOC, &path->disposable, kvrPathDispose);
    path->disposable.name = "KVRPath";
    path->owner = train;
    path->paths = paths;
    path->reservedFrom = path->reservedTo = 0;
    // A capacity of 0 is raised to 1, so the list starts with room for a node even for an empty
    // path.
    pListInit(&path->nodes, capacity ? capacity : 1, sizeof(KVRPathNode));
}

KVRSearchNode* searchNode(KVRPaths* paths, int32_t col, int32_t row, uint32_t slot) {
    return kvrPathsSearchNode(paths, col, row, slot);
}

// Coordinates off the map give null, so callers may ask about a neighbour without checking the
// bounds first.
KVRStructure* structureAt(const KVRMap* map, int32_t col, int32_t row) {
    return kvrMapContains(map, col, row) ? map->structureGrid[row][col] : nullptr;
}

// The structure is treated as a portal when either bit of 0x0C is set in its flags; the cast
// depends on that test. This looks at the structure grid for one tile, whereas kvrPathsPortalAt
// finds a portal from any tile its span covers.
KVRPortal* portalAt(const KVRMap* map, int32_t col, int32_t row) {
    KVRStructure* s = structureAt(map, col, row);
    return (s && (s->flags & 0x0C)) ? reinterpret_cast<KVRPortal*>(s) : nullptr;
}

}  // namespace

void kvrPathInit0(KVRPath* path, KVRPaths* paths, Train* train, uint32_t capacity) {
    memset(path, 0, sizeof *path);
    pathBase(path, paths, train, capacity);
}

KVRPath* kvrPathNewL0(Location loc, KVRPaths* paths, Train* train, uint32_t capacity) {
    return zefNewL<KVRPath>(loc, kvrPathInit0, paths, train, capacity);
}

namespace {

// Writes the route from the end search node back to the start, then the prefix.
void fillFromSearch(KVRPath* path, const KVRPathNode* prefix, uint32_t prefixCount, const KVRSearchNode* n,
                    uint32_t total) {
    // A search node's steps is its distance in nodes from the start, so its place in the path is
    // prefixCount + steps. With a prefix of 3 and an end node at 4 steps, total is 8: the end goes
    // to index 7 and the start to index 3. Writing from the back needs no reversal afterwards.
    KVRPaths* paths = path->paths;
    KVRMap* map = paths->map;
    KVRPathNode* out = static_cast<KVRPathNode*>(pListTail(&path->nodes, total));
    memset(out, 0, sizeof(KVRPathNode) * total);
    if (prefixCount) memcpy(out, prefix, sizeof(KVRPathNode) * prefixCount);
    for (;;) {
        int64_t at = (int64_t)prefixCount + n->steps;
        if (at >= (int64_t)total) THROW(EXC_GAME_STATE, "Path node %i %i out of its route", n->col, n->row);
        if (n->fromEdge > 3) THROW(EXC_MISUSE, "Invalid fromEdge %i at %i %i", n->fromEdge, n->col, n->row);
        if (!(n->flags & SN_PORTAL_EXIT)) {
            out[at] = KVRPathNode{n->col, n->row, kvrPathNodeHeight(map, n->col, n->row, n->fromEdge), 0,
                                  n->fromEdge, PATH_NODE_PLAIN};
            // A node with 0 steps is a start and has no parent to follow. For the others, parent
            // is the slot (fromEdge plus 4 for level 1) of the node on the tile beyond the side
            // this one was entered by.
            if (n->steps == 0) break;
            const int32_t c = n->col + KVR_SIDE_DX[n->fromEdge], r = n->row + KVR_SIDE_DY[n->fromEdge];
            if (!kvrMapContains(map, c, r) || n->parent > 7)
                THROW(EXC_GAME_STATE, "Path backtrace leaves the map at %i %i", n->col, n->row);
            n = searchNode(paths, c, r, n->parent);
            continue;
        }
        KVRPortal* portal = portalAt(map, n->col, n->row);
        if (!portal) THROW(EXC_GAME_STATE, "Portal tile at %i %i does not contain a portal", n->col, n->row);
        const uint8_t level = portal->height;
        // The search keeps one node for a whole portal crossing, but a path needs one per tile.
        // The loop below therefore steps back from the exit tile, giving each tile the portal's
        // height and kind, until it meets the other end of equal height. That end is a ground node
        // of its own, reached through parent.
        const uint8_t kind = kvrPortalIsTunnel(portal) ? PATH_NODE_TUNNEL : PATH_NODE_BRIDGE;
        const uint8_t edge = n->fromEdge, parent = n->parent;
        int32_t c = n->col, r = n->row;
        out[at] = KVRPathNode{(int16_t)c, (int16_t)r, level, 0, edge, kind};
        for (;;) {
            // Index 0 reached between the portal's ends means the path begins inside the portal,
            // so there is no entry node to go back to.
            if (at == 0) goto done;
            c += KVR_SIDE_DX[edge];
            r += KVR_SIDE_DY[edge];
            if (!kvrMapContains(map, c, r)) THROW(EXC_GAME_STATE, "Path goes out of bounds inside portal at %i %i", c, r);
            KVRPortal* end = portalAt(map, c, r);
            // Another portal's end may lie on a tile that is passed over or under, so an end
            // counts when its height equals this portal's level.
            if (end && end->height == level) break;
            out[--at] = KVRPathNode{(int16_t)c, (int16_t)r, level, 0, edge, kind};
        }
        if (parent > 7) THROW(EXC_GAME_STATE, "Path backtrace leaves the map at %i %i", c, r);
        n = searchNode(paths, c, r, parent);
    }
done:
    pListAdded(&path->nodes, total);
}

}  // namespace

void kvrPathInit(KVRPath* path, KVRPaths* paths, Train* train, const KVRPathNode* prefix, uint32_t prefixCount,
                 const KVRPathResult* result) {
    memset(path, 0, sizeof *path);
    // With PATH_ALREADY there is no route, and the result's position is not that of a search node.
    // The path is then just the prefix, which may be empty.
    if (result->code == PATH_ALREADY) {
        pathBase(path, paths, train, prefixCount + 1);
        if (prefixCount) pListAddV(&path->nodes, prefixCount, prefix);
        return;
    }
    if (!kvrMapContains(paths->map, result->col, result->row) || result->slot > 7)
        THROW(EXC_GAME_STATE, "Path result outside the map at %i %i", result->col, result->row);
    // The result has to come from the latest search on these paths: the next one reuses the node
    // blocks. For a tile that search did not touch, kvrPathsSearchNode hands back a fresh node,
    // whose steps and fromEdge are out of range and make fillFromSearch throw.
    const KVRSearchNode* end = searchNode(paths, result->col, result->row, result->slot);
    const uint32_t total = prefixCount + end->steps + 1;
    pathBase(path, paths, train, total + 1);
    TRY {
        FINALLY(EXC_ANY, disposeV, &path->disposable);
        fillFromSearch(path, prefix, prefixCount, end, total);
    } END_TRY
}

KVRPath* kvrPathNewL(Location loc, KVRPaths* paths, Train* train, const KVRPathNode* prefix, uint32_t prefixCount,
                     const KVRPathResult* result) {
    return zefNewL<KVRPath>(loc, kvrPathInit, paths, train, prefix, prefixCount, result);
}

void kvrPathDispose(Disposable* d) {
    KVRPath* path = reinterpret_cast<KVRPath*>(d);
    // Releasing reads the nodes to find the cells and portals held, so it has to come before the
    // node list is freed.
    kvrPathUnreserveAll(path);
    pListUninit(&path->nodes);
    ofree(LOC, path->starts);
    path->starts = nullptr;
    path->startsCount = path->startsCapacity = 0;
}

void kvrPathAppend(KVRPath* path, const KVRPathNode* node) { pListAddV(&path->nodes, 1, node); }

// Appends one more tile straight ahead, with the entry side and height of the last node: after a
// node at col 5 entered by side 0 comes one at col 4. The height is copied rather than read from
// the map, and the map's bounds are not consulted. An empty path stays empty.
void kvrPathExtend(KVRPath* path) {
    if (!path->nodes.count) return;
    KVRPathNode last = *kvrPathNode(path, kvrPathCount(path) - 1);
    KVRPathNode next{(int16_t)(last.col - KVR_SIDE_DX[last.fromEdge & 3]),
                     (int16_t)(last.row - KVR_SIDE_DY[last.fromEdge & 3]), last.height, 0, last.fromEdge,
                     PATH_NODE_PLAIN};
    kvrPathAppend(path, &next);
}

// Step i leads from node i to node i + 1, so the last node has no step and gives 0. Sides 0 and 2
// are even, 1 and 3 odd: two entry sides of different parity mean that the direction turned. Entry
// sides 0 then 3 give a curve, 0 then 0 a straight.
uint32_t kvrPathStepLength(const KVRPath* path, uint32_t i) {
    const uint32_t count = kvrPathCount(path);
    if (count == 0 || i >= count - 1) return 0;
    const uint32_t a = kvrPathNode(path, i)->fromEdge, b = kvrPathNode(path, i + 1)->fromEdge;
    return ((a ^ b) & 1) ? PATH_STEP_CURVE : PATH_STEP_STRAIGHT;
}

namespace {

// The start distances of all the nodes, extending what is known; the nodes
// before startsCount have not changed since they were summed.
const uint64_t* pathStarts(const KVRPath* constPath) {
    // The sums are a cache, filled on demand even for a const path. Appending nodes leaves the
    // known sums valid and just the new ones are added; whoever shortens the list or changes a
    // node has to lower startsCount, as kvrPathTruncate does.
    KVRPath* path = const_cast<KVRPath*>(constPath);
    const uint32_t count = kvrPathCount(path);
    if (path->startsCount >= count) return path->starts;
    if (count > path->startsCapacity) {
        // Capacity doubles from 16, so 40 nodes get room for 64. It is stored after the
        // reallocation has succeeded, so it does not claim more room than there is.
        uint32_t capacity = path->startsCapacity ? path->startsCapacity : 16;
        while (capacity < count) capacity *= 2;
        path->starts = static_cast<uint64_t*>(oreallocL(LOC, path->starts, (size_t)capacity * sizeof(uint64_t)));
        path->startsCapacity = capacity;
    }
    uint64_t* starts = path->starts;
    const KVRPathNode* n = static_cast<const KVRPathNode*>(path->nodes.data);
    uint32_t i = path->startsCount;
    if (i == 0) starts[i++] = 0;
    for (; i < count; i++)
        starts[i] = starts[i - 1] + (((n[i - 1].fromEdge ^ n[i].fromEdge) & 1) ? PATH_STEP_CURVE : PATH_STEP_STRAIGHT);
    path->startsCount = count;
    return starts;
}

// The first step i (of count - 1) whose end lies beyond distance, else
// count - 1: the number of nodes after the first that start at or before
// distance. A train asks about its body, which lies on its reserved nodes:
// when those bracket the distance only their starts are searched.
uint32_t stepBefore(const KVRPath* path, const uint64_t* starts, uint32_t count, uint64_t distance) {
    // With starts of 0, 10, 20 and 30, a distance of 10 gives 1, because the first start above it
    // is at index 2 and step 1 ends there. A distance of 35 has no start above it and gives 3, the
    // last node. Equal distances belong to the step that begins there.
    uint32_t lo = 0, hi = count;
    const uint32_t from = path->reservedFrom, to = path->reservedTo + 1;
    // reservedTo is itself a node, the one after the last reserved, hence the + 1. When starts[to]
    // lies beyond the distance and nothing in the narrowed range does, upper_bound ends at hi and
    // the answer is to - 1, the same as from the full search.
    if (from < to && to <= count && starts[from] <= distance && (to == count || starts[to] > distance)) {
        lo = from;
        hi = to;
    }
    return (uint32_t)(std::upper_bound(starts + lo + 1, starts + hi, distance) - (starts + 1));
}

}  // namespace

uint64_t kvrPathLength(const KVRPath* path) {
    const uint32_t count = kvrPathCount(path);
    return count < 2 ? 0 : pathStarts(path)[count - 1];
}

uint32_t kvrPathIndexAt(const KVRPath* path, uint64_t distance, uint8_t bias) {
    const uint32_t count = kvrPathCount(path);
    if (count < 2) return 0;
    // Step i holds the distance while it is below the step's end plus bias.
    if (distance < bias) return 0;
    // The bias decides who owns a boundary. With starts of 0, 10 and 20, distance 10 is in step 1
    // for a bias of 0 but still in step 0 for a bias of 1. The test above also keeps this unsigned
    // subtraction from wrapping.
    return stepBefore(path, pathStarts(path), count, distance - bias);
}

void kvrPathLocate(const KVRPath* path, uint32_t* index, uint32_t* stepLength, uint64_t* offset, uint64_t distance) {
    const uint32_t count = kvrPathCount(path);
    if (count < 2) {
        *index = 0;
        *stepLength = 0;
        *offset = distance;
        return;
    }
    // Beyond the end, index is the last node, stepLength 0 and offset the distance past that node.
    // With starts of 0, 10 and 20, distance 14 gives index 1, length 10 and offset 4, and distance
    // 25 gives index 2, length 0 and offset 5.
    const uint64_t* starts = pathStarts(path);
    const uint32_t i = stepBefore(path, starts, count, distance);
    *index = i;
    *stepLength = i + 1 < count ? (uint32_t)(starts[i + 1] - starts[i]) : 0;
    *offset = distance - starts[i];
}

void kvrPathTruncate(KVRPath* path, uint32_t n) {
    const size_t count = path->nodes.count;
    if (n > count) THROW(EXC_ARGUMENT, "Cannot truncate path of length %zu to length %u", count, n);
    if (n == count) return;
    // Reservations are released while the nodes still exist, and from n - 1 rather than n, since
    // the last node of a path stays unreserved. With nodes 2 to 7 reserved, truncating to 5
    // releases 4 to 7 and keeps 2 and 3.
    kvrPathUnreserveForward(path, n ? n - 1 : 0);
    path->nodes.count = n;
    if (path->startsCount > n) path->startsCount = n;
}

// ---- [SECTION] reservation ----

namespace {

// Walks nodes one by one, looking a portal up once per run of portal nodes.
struct NodeWalk {
    KVRPath* path;
    KVRPortal* portal = nullptr;
    // -2 cannot be mistaken for the index before node 0, which is -1, so the first portal node
    // looks its portal up. The walk has to go through the nodes in ascending order: consecutive
    // indexes are taken as one run in one portal.
    int64_t lastPortalNode = -2;

    KVRPortal* portalFor(uint32_t i, const KVRPathNode* node) {
        if (lastPortalNode != (int64_t)i - 1 || !portal) portal = kvrPathsPortalAt(path->paths, node);
        lastPortalNode = i;
        if (!portal)
            THROW(EXC_GAME_STATE, "No portal at %i %i %u for a portal node", node->col, node->row, node->height);
        return portal;
    }
    bool firstOfRun(uint32_t i) const { return lastPortalNode != (int64_t)i - 1; }
};

// The casts turn a negative coordinate into a large one, -1 into 65535, so one comparison covers
// both bounds. fromEdge is checked too because it indexes the four entries of a cell.
void checkCell(const KVRPaths* paths, const KVRPathNode* node) {
    if ((uint16_t)node->col >= paths->width || (uint16_t)node->row >= paths->height || node->fromEdge > 3)
        THROW(EXC_GAME_STATE, "Incorrect reservation at %i %i %u", node->col, node->row, node->fromEdge);
}

void reserveNormal(KVRPath* path, const KVRPathNode* node) {
    checkCell(path->paths, node);
    KVRReservation* cell = kvrPathsCell(path->paths, node->col, node->row);
    Train* t = path->owner;
    const uint32_t e = node->fromEdge;
    // A cell side belongs to one train at a time, and booking counts how many nodes of its path
    // hold it. A path that enters the same tile by the same side twice brings it to 2, and the
    // side is freed with the second release. A count of 0 goes with a null train; a mismatch
    // throws.
    if (cell->booking[e] == 0) {
        if (cell->trains[e]) THROW(EXC_GAME_STATE, "Incorrect reservation at %i %i %u", node->col, node->row, e);
        cell->trains[e] = t;
        cell->booking[e] = 1;
        return;
    }
    if (cell->trains[e] != t)
        THROW(EXC_GAME_STATE, "Incorrect reservation %p (should be %p) at %i %i %u, booking %u", (void*)cell->trains[e],
              (void*)t, node->col, node->row, e, cell->booking[e]);
    // One more would wrap the byte to 0 and make a held side look free, so the count stops here
    // with an error.
    if (cell->booking[e] == 0xFF)
        THROW(EXC_GAME_STATE, "Incorrect reservation %p (should be %p) at %i %i %u, booking %u", (void*)cell->trains[e],
              (void*)t, node->col, node->row, e, cell->booking[e]);
    cell->booking[e]++;
}

// A portal is reserved as a whole: the first node inside it takes it for the train, and further
// nodes add to the count. A train with nodes on three of its tiles holds a count of 3, and the
// portal is free again after the third release.
void reservePortal(KVRPath* path, KVRPortal* portal, const KVRPathNode* node) {
    Train* t = path->owner;
    if (portal->reservationCount == 0) {
        if (portal->reservingTrain)
            THROW(EXC_GAME_STATE, "Incorrect reservation for portal at %i %i %u %u", node->col, node->row, node->height,
                  node->fromEdge);
        portal->reservingTrain = t;
        portal->reservationCount = 1;
        return;
    }
    if (portal->reservingTrain != t)
        THROW(EXC_GAME_STATE, "Incorrect reservation %p (should be %p) for portal at %i %i %u %u",
              (void*)portal->reservingTrain, (void*)t, node->col, node->row, node->height, node->fromEdge);
    portal->reservationCount++;
}

// A portal node books the portal and leaves the cell of the tile it passes over or under alone, so
// a train on the ground there does not collide with one in the portal.
void reserveAt(NodeWalk& walk, uint32_t i) {
    const KVRPathNode* node = kvrPathNode(walk.path, i);
    if (node->portalKind)
        reservePortal(walk.path, walk.portalFor(i, node), node);
    else
        reserveNormal(walk.path, node);
}

void releaseAt(NodeWalk& walk, uint32_t i) {
    const KVRPathNode* node = kvrPathNode(walk.path, i);
    Train* t = walk.path->owner;
    if (node->portalKind) {
        KVRPortal* portal = walk.portalFor(i, node);
        if (portal->reservingTrain != t || portal->reservationCount == 0)
            THROW(EXC_GAME_STATE, "Incorrect reservation for portal at %i %i %u %u", node->col, node->row, node->height,
                  node->fromEdge);
        if (--portal->reservationCount == 0) portal->reservingTrain = nullptr;
        return;
    }
    checkCell(walk.path->paths, node);
    KVRReservation* cell = kvrPathsCell(walk.path->paths, node->col, node->row);
    const uint32_t e = node->fromEdge;
    if (cell->trains[e] != t || cell->booking[e] == 0)
        THROW(EXC_GAME_STATE, "Incorrect reservation at %i %i %u", node->col, node->row, e);
    // The owner goes with the last booking. A train left in a side with a count of 0 would make
    // the next reserveNormal throw, and kvrPathsConflict, which looks at the train alone, would
    // still see the side as taken.
    if (--cell->booking[e] == 0) cell->trains[e] = nullptr;
}

void releaseRange(KVRPath* path, uint32_t from, uint32_t to) {
    NodeWalk walk{path};
    for (uint32_t i = from; i < to; i++) releaseAt(walk, i);
}

}  // namespace

// Extends the reservation from reservedTo up to the next signal on the way, or to the node before
// the last. Example: with 8 nodes, reservedTo at 2 and a signal on the exit side of node 3's tile,
// nodes 2 and 3 are taken, the look back from node 4 finds the signal, and reservedTo ends at 4.
void kvrPathReserveAhead(KVRPath* path) {
    const uint32_t count = kvrPathCount(path);
    uint32_t i = path->reservedTo;
    if (count == 0 || i >= count - 1) return;
    const KVRMap* map = path->paths->map;
    NodeWalk walk{path};
    for (bool first = true;; first = false, i++) {
        const KVRPathNode* node = kvrPathNode(path, i);
        // The first node is taken without looking back, otherwise the signal that ended the
        // previous stretch would stop this one before it began. A portal node is not tested
        // either, so a signal on the tile before a portal does not end the stretch there.
        if (!first && node->portalKind == 0) {
            const KVRPathNode* prev = kvrPathNode(path, i - 1);
            if (kvrMapContains(map, prev->col, prev->row) &&
                kvrSignalAspect(map->tiles[prev->row][prev->col], (node->fromEdge + 2) & 3))
                return;
        }
        reserveAt(walk, i);
        // The range grows right after each node is booked. If a later node throws, it still names
        // exactly what is held, and releasing it leaves nothing behind.
        path->reservedTo = i + 1;
        if (path->reservedTo >= count - 1) return;
    }
}

void kvrPathReserve(KVRPath* path, uint32_t from, uint32_t to) {
    // The old range is dropped first, since the record can describe just one contiguous range and
    // overwriting it would lose track of the cells held.
    if (path->reservedFrom < path->reservedTo) kvrPathUnreserveAll(path);
    const uint32_t count = kvrPathCount(path);
    // A stored range is outside data: it must lie in the path, and never on
    // its last node.
    if (from > to || (to > 0 && (count == 0 || to > count - 1)))
        THROW(EXC_GAME_STATE, "Bad reservation range %u %u of %u nodes", from, to, count);
    path->reservedFrom = path->reservedTo = from;
    NodeWalk walk{path};
    for (uint32_t i = from; i < to; i++) {
        reserveAt(walk, i);
        path->reservedTo = i + 1;
    }
    // An empty range is stored as 0, 0 wherever it was asked for, the same form
    // kvrPathUnreserveAll leaves.
    if (from == to) path->reservedFrom = path->reservedTo = 0;
}

void kvrPathUnreserveBackward(KVRPath* path, uint32_t i) {
    // An index at or past the end releases everything and resets the range to 0, 0, not to i, i,
    // so a kvrPathReserveAhead after that begins at node 0. Otherwise nodes before i are released:
    // with 2 to 7 held, an i of 5 frees 2, 3 and 4 and keeps 5 to 7.
    if (i >= path->reservedTo) {
        kvrPathUnreserveAll(path);
        return;
    }
    if (path->reservedFrom >= i) return;
    releaseRange(path, path->reservedFrom, i);
    path->reservedFrom = i;
}

void kvrPathUnreserveForward(KVRPath* path, uint32_t i) {
    // The mirror of the backward release: with nodes 2 to 7 held, an i of 5 frees 5, 6 and 7 and
    // leaves 2 to 4. An i at or before the first held node leaves nothing.
    if (path->reservedFrom >= i) {
        kvrPathUnreserveAll(path);
        return;
    }
    if (i >= path->reservedTo) return;
    releaseRange(path, i, path->reservedTo);
    path->reservedTo = i;
}

void kvrPathUnreserveAll(KVRPath* path) {
    const uint32_t from = path->reservedFrom, to = path->reservedTo;
    // The range is emptied before the work, so a second call, such as the one from dispose, finds
    // nothing to release, even after a throw below.
    path->reservedFrom = path->reservedTo = 0;
    Train* t = path->owner;
    KVRPortal* runPortal = nullptr;
    bool inRun = false;
    for (uint32_t i = from; i < to && i < kvrPathCount(path); i++) {
        const KVRPathNode* node = kvrPathNode(path, i);
        if (node->portalKind) {
            // Counts are set to zero outright here instead of being counted down, so a portal is
            // handled once, at the first node of its run. A portal that can no longer be found is
            // passed over without an error.
            if (!inRun) {
                runPortal = kvrPathsPortalAt(path->paths, node);
                inRun = true;
                if (!runPortal) continue;
                if (runPortal->reservingTrain && runPortal->reservingTrain != t)
                    THROW(EXC_GAME_STATE, "Incorrect reservation for portal at %i %i %u %u", node->col, node->row,
                          node->height, node->fromEdge);
                runPortal->reservingTrain = nullptr;
                runPortal->reservationCount = 0;
            }
            continue;
        }
        inRun = false;
        checkCell(path->paths, node);
        KVRReservation* cell = kvrPathsCell(path->paths, node->col, node->row);
        const uint32_t e = node->fromEdge;
        // A count of 0 is accepted because the path may enter this side twice: the first visit has
        // already cleared it.
        if (cell->booking[e] > 0 && cell->trains[e] != t)
            THROW(EXC_GAME_STATE, "Incorrect reservation at %i %i %u", node->col, node->row, e);
        cell->trains[e] = nullptr;
        cell->booking[e] = 0;
    }
}

namespace {

// The sides a movement from side a out through side x occupies.
uint32_t occupiedSides(uint32_t a, uint32_t x) {
    if (x == a) return 1u << a;
    if (x == ((a + 2) & 3)) return 0xF;
    return (1u << a) | (1u << x);
}

// The first movement of the train's path through the tile entering by side s.
bool movementOf(const Train* u, int32_t col, int32_t row, uint32_t s, uint32_t* exit) {
    const KVRPath* p = u->path;
    if (!p) return false;
    const uint32_t count = kvrPathCount(p);
    for (uint32_t i = 0; i + 1 < count; i++) {
        const KVRPathNode* n = kvrPathNode(p, i);
        if (n->col == col && n->row == row && n->fromEdge == s && n->portalKind == 0) {
            *exit = (kvrPathNode(p, i + 1)->fromEdge + 2) & 3;
            return true;
        }
    }
    return false;
}

}  // namespace

// Here a is the side the tile is entered by and b the entry side of the node after it, so the tile
// is left by x, opposite b. Equal a and b mean straight on. Without a train, or on a tile outside
// the map, there is no conflict.
bool kvrPathsConflict(KVRPaths* paths, Train* train, int32_t col, int32_t row, uint32_t a, uint32_t b) {
    if (!train) return false;
    if (a > 3 || b > 3) THROW(EXC_MISUSE, "Invalid side %u or %u", a, b);
    if ((uint16_t)col >= paths->width || (uint16_t)row >= paths->height) return false;
    const uint32_t x = (b + 2) & 3;
    if (x == a) return false;
    const KVRReservation* cell = kvrPathsCell(paths, col, row);
    auto other = [&](uint32_t s) { return cell->trains[s] && cell->trains[s] != train; };
    // Going straight needs the whole tile, so another train on any side is a conflict, whatever
    // its movement.
    if (b == a) return other(0) || other(1) || other(2) || other(3);
    if (other(a) || other(x)) return true;
    const uint32_t mine = (1u << a) | (1u << x);
    for (uint32_t s = 0; s < 4; s++) {
        if (s == a || s == x || !other(s)) continue;
        uint32_t exit;
        // Two curves may share a tile when they have no side in common. For a movement from 0 to
        // 1, another train going from 2 to 3 is no conflict, as 0xC and 0x3 do not overlap; one
        // going straight from 2 to 0 takes 0xF and is. A train whose movement here is not found
        // does not count.
        if (movementOf(cell->trains[s], col, row, s, &exit) && (occupiedSides(s, exit) & mine)) return true;
    }
    return false;
}

// Checks the part of the path not yet reserved, from reservedTo to the next signal. 0 means that
// stretch still matches the map and is free, 2 that another train holds some of it, and 3 that the
// track no longer fits the path. Nodes already reserved are not looked at.
uint32_t kvrPathTrackBroken(KVRPath* path) {
    const uint32_t count = kvrPathCount(path);
    if ((uint64_t)path->reservedTo + 1 >= count) return 0;
    const KVRMap* map = path->paths->map;
    const Train* t = path->owner;
    auto tileOf = [&](const KVRPathNode* n) { return map->tiles[n->row][n->col]; };
    // A turntable's exit side from its word: the axis bit and 0x100.
    auto turntableSide = [](uint32_t w) -> uint32_t {
        const bool high = w & 0x100;
        return (w & 1) ? (high ? 2 : 0) : (high ? 1 : 3);
    };
    for (uint32_t p = path->reservedTo;; p++) {
        const KVRPathNode* P = kvrPathNode(path, p);
        if (!kvrMapContains(map, P->col, P->row) || P->fromEdge > 3) return 3;
        if (P->portalKind) {
            // One look per run is enough, because the portal is held as a whole.
            if (p == path->reservedTo || kvrPathNode(path, p - 1)->portalKind == 0) {
                KVRPortal* portal = kvrPathsPortalAt(path->paths, P);
                if (portal && portal->reservingTrain && portal->reservingTrain != t) return 2;
            }
            if (p + 1 >= count) return 0;
            continue;
        }
        if (P->height != kvrPathNodeHeight(map, P->col, P->row, P->fromEdge)) return 3;
        if (p + 1 >= count) return 0;
        const KVRPathNode* Q = kvrPathNode(path, p + 1);
        const uint32_t word = tileOf(P);
        if (Q->portalKind == 0) {
            if (!kvrMapContains(map, Q->col, Q->row) || Q->fromEdge > 3) return 3;
            if (portalAt(map, P->col, P->row)) return 3;
            const bool turntableHere = kvrTileContent(word) == 0x68;
            // The height of the node after a turntable is not compared here; for other tiles a
            // difference means that the ground has changed since the path was made.
            if (!turntableHere && Q->height != kvrPathNodeHeight(map, Q->col, Q->row, Q->fromEdge)) return 3;
            if (!(word & 0x200000)) return 3;
            const uint32_t exit = (Q->fromEdge + 2) & 3;
            // The track on a turntable points one way, so the path has to leave by the side it
            // faces. The same goes for a turntable on the tile behind P: it has to face P, which
            // is the side opposite P's entry side.
            if (turntableHere && turntableSide(word) != exit) return 3;
            const int32_t bc = P->col + KVR_SIDE_DX[P->fromEdge], br = P->row + KVR_SIDE_DY[P->fromEdge];
            if (kvrMapContains(map, bc, br)) {
                const uint32_t behind = map->tiles[br][bc];
                if (kvrTileContent(behind) == 0x68 && turntableSide(behind) != ((P->fromEdge + 2u) & 3)) return 3;
            }
            if (t && t->combustionTraction == 0 && !(word & RAIL_ELECTRIFIED)) return 3;
            if (!(word & kvrPathPiece(P->fromEdge, exit))) return 3;
        } else {
            KVRPortal* entry = portalAt(map, P->col, P->row);
            if (!entry || entry->height != Q->height) return 3;
            // The portal run is checked in one go from the entry: its last node has to lie on an
            // end of the same height as the first, and the first ground node after it still has to
            // have its stored height. The outer loop then passes over the run's nodes one by one.
            uint32_t r = p + 1;
            const KVRPathNode* last = Q;
            for (; r < count && kvrPathNode(path, r)->portalKind; r++) {
                last = kvrPathNode(path, r);
                if (!kvrMapContains(map, last->col, last->row))
                    THROW(EXC_GAME_STATE, "Path goes out of bounds inside portal at %i %i", last->col, last->row);
            }
            KVRPortal* end = portalAt(map, last->col, last->row);
            if (!end || end->height != Q->height) return 3;
            const bool atP1 = last->col == end->p1.col && last->row == end->p1.row;
            // direction leads from p0 to p1, and a node is entered by the side it came from. With
            // a direction of 0, a train arriving at p1 has entered by side 2, and one arriving at
            // p0 by side 0.
            const uint32_t want = atP1 ? ((end->direction + 2u) & 3) : end->direction;
            if (last->fromEdge != want) return 3;
            if (r < count) {
                const KVRPathNode* after = kvrPathNode(path, r);
                if (!kvrMapContains(map, after->col, after->row) || after->fromEdge > 3 ||
                    after->height != kvrPathNodeHeight(map, after->col, after->row, after->fromEdge))
                    return 3;
            }
        }
        if (kvrPathsConflict(path->paths, const_cast<Train*>(t), P->col, P->row, P->fromEdge, Q->fromEdge)) return 2;
        // A signal on the exit side ends the stretch, so nothing beyond it is judged yet. The
        // conflict test comes first, because this tile belongs to the stretch. Aspect 1 on the
        // entry side means the path runs against a signal, which a search refuses too except in
        // follow mode.
        if (kvrSignalAspect(word, (Q->fromEdge + 2) & 3)) return 0;
        if (kvrSignalAspect(word, P->fromEdge) == 1) return 3;
    }
}

void kvrPathsTrackChanged(KVRPaths* paths, int32_t col, int32_t row) {
    // The count goes up for each change, even while the scene is not live and no train is told.
    paths->trackChanges++;
    if (scene.disposable.state != DISPOSABLE_LIVE) return;
    if (!paths->reservations || (uint32_t)col >= paths->width || (uint32_t)row >= paths->height) return;
    const KVRReservation* cell = kvrPathsCell(paths, col, row);
    Train* seen[4];
    for (uint32_t s = 0; s < 4; s++) {
        Train* t = cell->trains[s];
        seen[s] = t;
        if (!t) continue;
        bool earlier = false;
        // A train may hold several sides of the tile, and it is told once. For the sides A, null,
        // A, B the calls go to A and B.
        for (uint32_t k = 0; k < s; k++) earlier |= seen[k] == t;
        if (!earlier) trainTrackChanged(t, col, row);
    }
}

// Visits the trains standing on the tile, on the ground or in a portal over or under it. The
// answer is true when at least one is there, so a null visitor makes it a plain test. A visitor
// that returns true ends the walk.
bool kvrPathsForTrainsAt(KVRPaths* paths, int32_t col, int32_t row, bool (*visitor)(void* train, void* user),
                         void* user) {
    const KVRMap* map = paths->map;
    if (!paths->reservations || (uint32_t)col >= paths->width || (uint32_t)row >= paths->height ||
        !kvrMapContains(map, col, row))
        return false;
    // Gathered first, each train once, so a visitor may dispose the train it is given.
    Train* found[32];
    uint32_t n = 0;
    auto add = [&](Train* t) {
        // The array has 32 places; trains beyond that are left out.
        if (!t || n == 32) return;
        for (uint32_t k = 0; k < n; k++)
            if (found[k] == t) return;
        found[n++] = t;
    };
    const KVRReservation* cell = kvrPathsCell(paths, col, row);
    for (uint32_t s = 0; s < 4; s++) add(cell->trains[s]);
    // The portals of the column, then of the row, whose span holds the tile.
    auto spanning = [&](const AList* list, bool alongColumn) {
        const int32_t v = alongColumn ? row : col;
        for (size_t i = 0; i < list->count; i++) {
            const KVRPortal* p = static_cast<const KVRPortal*>(list->slots[i].v);
            const int32_t a = alongColumn ? p->p0.row : p->p0.col, b = alongColumn ? p->p1.row : p->p1.col;
            // The two ends may be stored in either order, so the smaller one is taken as the lower
            // bound. Both ends belong to the span: rows 7 and 3 cover rows 3 to 7.
            if (v >= (a < b ? a : b) && v <= (a < b ? b : a)) add(p->reservingTrain);
        }
    };
    spanning(&map->portalColumns[col], true);
    spanning(&map->portalRows[row], false);
    bool any = false;
    for (uint32_t k = 0; k < n; k++) {
        // A train reserves tiles ahead of itself, and a portal as a whole, so a reservation alone
        // does not put it on this tile.
        if (!trainCoversTile(found[k], col, row)) continue;
        any = true;
        if (visitor && visitor(found[k], user)) return true;
    }
    return any;
}

// The visitor stops at the first train, so with several on the tile the one from the ground cell
// comes before those in portals. Null means that there is none.
Train* kvrPathsTrainAt(KVRPaths* paths, int32_t col, int32_t row) {
    Train* hit = nullptr;
    kvrPathsForTrainsAt(
        paths, col, row,
        [](void* train, void* user) {
            *static_cast<Train**>(user) = static_cast<Train*>(train);
            return true;
        },
        &hit);
    return hit;
}

KVRPortal* kvrPathsPortalAt(KVRPaths* paths, const KVRPathNode* node) {
    const KVRMap* map = paths->map;
    // An odd entry side means moving from row to row, so the portal lies along a column and is
    // listed under it; an even one looks in the row's list. Any tile from end to end matches, not
    // just the ends, and the height tells portals apart that cross the same tile.
    const bool alongColumn = node->fromEdge & 1;
    if (alongColumn ? !kvrMapContains(map, node->col, 0) : !kvrMapContains(map, 0, node->row)) return nullptr;
    const AList* list = alongColumn ? &map->portalColumns[node->col] : &map->portalRows[node->row];
    for (size_t i = 0; i < list->count; i++) {
        KVRPortal* p = static_cast<KVRPortal*>(list->slots[i].v);
        if (p->height != node->height) continue;
        const int32_t a = alongColumn ? p->p0.row : p->p0.col, b = alongColumn ? p->p1.row : p->p1.col;
        const int32_t v = alongColumn ? node->row : node->col;
        if (v >= (a < b ? a : b) && v <= (a < b ? b : a)) return p;
    }
    return nullptr;
}

// ---- [SECTION] route search ----
//
// A best-first search over (tile, fromEdge, level) nodes. Level 1 nodes lie
// past the first signal of the route: from there on no reservation counts.
// The open set is a four-ary heap of entries with lazy deletion.

namespace {

// All bits set, so a node wiped with 0xFF is out of the open set without further work.
constexpr uint32_t NOT_OPEN = 0xFFFFFFFFu;
// In the units of estimateAt, where one tile is 2 << 19 = 0x100000, these come to ten, one and
// eleven tiles of detour. Raising one makes routes go further to avoid a signal, a station tile or
// a depot passage.
constexpr uint64_t SIGNAL_PENALTY = 0xA00000, STATION_STEP = 0x100000, DEPOT_PASSAGE = 0xB00000;
// Trains above this speed (m/s) pay double for track without the high-speed
// bit: off it they are held to this speed anyway.
constexpr uint32_t FAST_TRAIN_SPEED = 40;
constexpr uint32_t GATE_BUFFER = 16;

// The pieces that touch each side.
constexpr uint32_t SIDE_PIECES[4] = {0x01 | 0x08 | 0x20, 0x02 | 0x04 | 0x08, 0x01 | 0x04 | 0x10, 0x02 | 0x10 | 0x20};

struct PieceMove {
    // dx and dy lead to the next tile, and edge is the side that tile is entered by. From edge 0
    // the piece 0x08 joins sides 0 and 1, so the move goes to row - 1 and arrives through side 3.
    // Position 0 in each row has to stay the straight move: followPieces turns that one into a
    // depot passage.
    uint8_t piece;
    int8_t dx, dy;
    uint8_t edge;
    uint32_t cost;
};
// By fromEdge: the straight move first, then the two curves.
constexpr PieceMove PIECE_MOVES[4][3] = {
    {{0x01, -1, 0, 0, PATH_STEP_STRAIGHT}, {0x08, 0, -1, 3, PATH_STEP_CURVE}, {0x20, 0, 1, 1, PATH_STEP_CURVE}},
    {{0x02, 0, 1, 1, PATH_STEP_STRAIGHT}, {0x04, -1, 0, 0, PATH_STEP_CURVE}, {0x08, 1, 0, 2, PATH_STEP_CURVE}},
    {{0x01, 1, 0, 2, PATH_STEP_STRAIGHT}, {0x04, 0, -1, 3, PATH_STEP_CURVE}, {0x10, 0, 1, 1, PATH_STEP_CURVE}},
    {{0x02, 0, -1, 3, PATH_STEP_STRAIGHT}, {0x10, -1, 0, 0, PATH_STEP_CURVE}, {0x20, 1, 0, 2, PATH_STEP_CURVE}},
};

// ---- the open set ----
//
// Lazy deletion: taking a node out only clears its mark, and an improved
// node is pushed again. An entry counts while its node is marked open with
// the entry's estimate (an improvement always lowers it), so the entries
// that count are exactly the open nodes and they pop in the same order as
// from a heap that held only those. Sifting moves entries alone and never
// writes to the nodes.

constexpr uint32_t IN_OPEN = 0;

inline bool openEntryLive(const KVRPathOpenEntry& e, const KVRSearchNode* n) {
    return n->openMark == IN_OPEN && n->estimate == e.estimate;
}

// Four children a parent: half the levels of a binary heap, each a short
// run of neighbouring entries.
constexpr uint32_t OPEN_ARITY = 4;

// The entry is held aside while parents move down into the gap, and is written once at the end.
// The parent of index 6 is (6 - 1) / 4 = 1, whose children are 5 to 8.
void openSiftUp(KVRPathOpenEntry* entries, uint32_t i, KVRPathOpenEntry e) {
    while (i > 0) {
        const uint32_t p = (i - 1) / OPEN_ARITY;
        if (!kvrPathOpenBefore(e, entries[p])) break;
        entries[i] = entries[p];
        i = p;
    }
    entries[i] = e;
}

void openSiftDown(KVRPathOpenEntry* entries, uint32_t count, uint32_t i, KVRPathOpenEntry e) {
    for (;;) {
        const uint32_t first = OPEN_ARITY * i + 1;
        // An index without children ends the descent. A group at the end of the heap may be short:
        // with 7 entries, index 1 has just the children 5 and 6, and the plain loop below compares
        // those.
        if (first >= count) break;
        uint32_t c = first;
        if (first + OPEN_ARITY <= count) {
            // All four children: a tournament of selects, no branch on the keys.
            const uint32_t a = kvrPathOpenBefore(entries[first + 1], entries[first]) ? first + 1 : first;
            const uint32_t b = kvrPathOpenBefore(entries[first + 3], entries[first + 2]) ? first + 3 : first + 2;
            c = kvrPathOpenBefore(entries[b], entries[a]) ? b : a;
        } else {
            for (uint32_t k = first + 1; k < count; k++) c = kvrPathOpenBefore(entries[k], entries[c]) ? k : c;
        }
        if (!kvrPathOpenBefore(entries[c], e)) break;
        entries[i] = entries[c];
        i = c;
    }
    entries[i] = e;
}

void openGrow(KVRPathOpenSet* o) {
    const uint32_t capacity = o->capacity ? o->capacity * 2 : 1024;
    // The entries may move, so no pointer to them can be kept across an insertion. openPop holds
    // one safely because it does not insert.
    o->entries = static_cast<KVRPathOpenEntry*>(oreallocL(LOC, o->entries, sizeof(KVRPathOpenEntry) * capacity));
    o->capacity = capacity;
}

// The entry of the node popped last stays on top, no longer counting, until
// the first node its expansion opens takes its place: a node's successors
// cost about what it did, so that entry sinks a level or two where taking the
// top out would have sunk the last entry all the way down.
inline void openInsert(KVRPathOpenSet* o, KVRSearchNode* n, uint64_t at) {
    n->openMark = IN_OPEN;
    // The entry copies the estimate as it is now. Callers have to set it before inserting, since a
    // node whose estimate differs from the entry's makes that entry count for nothing.
    const KVRPathOpenEntry e{n->estimate, at};
    if (o->deadTop) {
        o->deadTop = false;
        openSiftDown(o->entries, o->count, 0, e);
        return;
    }
    if (o->count == o->capacity) openGrow(o);
    openSiftUp(o->entries, o->count++, e);
}

inline void openRemove(KVRPathOpenSet*, KVRSearchNode* n) { n->openMark = NOT_OPEN; }

KVRSearchNode* openPop(KVRPaths* paths) {
    KVRPathOpenSet* o = &paths->open;
    KVRPathOpenEntry* entries = o->entries;
    while (o->count) {
        const KVRPathOpenEntry top = entries[0];
        // The low 32 bits of at are the node's index from blocks; the high 32 bits serve just the
        // ordering.
        KVRSearchNode* n = paths->blocks + (uint32_t)top.at;
        // A top that no longer counts is replaced with the last entry and the loop looks again.
        // That covers the top left by the previous pop when its expansion opened nothing, as well
        // as entries of removed or improved nodes.
        if (o->deadTop || !openEntryLive(top, n)) {
            o->deadTop = false;
            const KVRPathOpenEntry last = entries[--o->count];
            if (o->count) openSiftDown(entries, o->count, 0, last);
            continue;
        }
        n->openMark = NOT_OPEN;
        o->deadTop = true;
        return n;
    }
    return nullptr;
}

// ---- nodes ----

inline bool nodeFresh(const KVRSearchNode* n) { return n->flags == 0xFF; }
// A closed node takes no further route. Start nodes carry no SN_OPEN either, so while they wait in
// the open set they already count as closed and no route can enter them.
inline bool nodeClosed(const KVRSearchNode* n) { return n->flags != 0xFF && !(n->flags & SN_OPEN); }
inline void nodeClose(KVRSearchNode* n, int32_t col, int32_t row, uint8_t edge) {
    n->col = (int16_t)col;
    n->row = (int16_t)row;
    n->fromEdge = edge;
    n->flags = 0;
    n->steps = 0;
}

struct Search {
    KVRPaths* paths;
    KVRMap* map;
    Train* train;
    // -1 accepts any goal tile; any other value names flag bits that the structure there must all
    // have.
    int32_t mask;
    KVRPathGoal goal;
    const KVRStructure* goalStructure;
    uint64_t limit;
    KVRPathMode mode;
    bool electricOnly, fast;
    KVRPathResult* result;
    KVRSearchNode* grid;  // the first node of the node grid
    uint32_t width;
    int32_t tx2, ty2;     // twice the goal rectangle's centre
    bool targeted;
};

// The next block, fresh, for the tile.
inline KVRSearchNode* blockNew(KVRPaths* paths, int32_t col, int32_t row, uint32_t tile, uint8_t* generation) {
    // Blocks are handed out in the order tiles are touched, so the nodes in use lie together at
    // the front. The structure and tile word are read from the map once here, and most of the
    // search works with these copies.
    const uint32_t b = paths->blockCount++;
    *generation = paths->generation;
    paths->tileBlocks[tile] = b;
    const KVRMap* map = paths->map;
    paths->blockTiles[b] = KVRSearchTile{map->structureGrid[row][col], tile, map->tiles[row][col]};
    KVRSearchNode* nodes = paths->blocks + (size_t)b * 8;
    memset(static_cast<void*>(nodes), 0xFF, sizeof(KVRSearchNode) * 8);
    return nodes;
}

// Whether the last search (or kvrPathsTouchTile since) touched the tile. A
// current generation alone does not tell before the first search, when every
// tile's is 0.
inline bool tileTouched(const KVRPaths* paths, uint32_t tile, uint8_t generation) {
    if (generation != paths->generation) return false;
    const uint32_t b = paths->tileBlocks[tile];
    // A block number left from an earlier search, or the initial 0, is either past the blocks in
    // use or names a block that belongs to another tile.
    return b < paths->blockCount && paths->blockTiles[b].tile == tile;
}

// The tile's eight nodes, made fresh when this search had not touched them.
// Within a search a current generation is enough: the search began a new one.
inline KVRSearchNode* touch(Search& s, int32_t col, int32_t row) {
    KVRPaths* paths = s.paths;
    const uint32_t tile = (uint32_t)row * s.width + (uint32_t)col;
    uint8_t* g = &paths->generations[row][col];
    if (*g != paths->generation) return blockNew(paths, col, row, tile, g);
    return s.grid + (size_t)paths->tileBlocks[tile] * 8;
}

// A slot is the entry side plus 4 times the level, and blocks hold eight nodes. Node 110 from the
// grid's start is block 13, slot 6: level 1, entered by side 2.
inline uint32_t slotOf(const Search& s, const KVRSearchNode* n) { return (uint32_t)((n - s.grid) & 7); }
inline uint32_t levelOf(const Search& s, const KVRSearchNode* n) { return slotOf(s, n) >> 2; }
// What the search read of the node's tile when it touched it.
inline const KVRSearchTile& tileOf(const Search& s, const KVRSearchNode* n) {
    return s.paths->blockTiles[(n - s.grid) >> 3];
}
// The node's open-set word: its place in the grid order, which breaks ties,
// then where it is.
inline uint64_t openAt(const Search& s, const KVRSearchNode* n) {
    // Ties go by the place on the map instead of the block number, which depends on the order of
    // touching. Slot 2 of tile 5 has the place 42; if the tile has block 3, its index is 26 and
    // the word is 42 << 32 | 26. PATH_MAX_TILES keeps the place within its 32 bits.
    const uint64_t place = (uint64_t)tileOf(s, n).tile * 8 + slotOf(s, n);
    return place << 32 | (uint64_t)(n - s.grid);
}

// A node of a tile this search touched, for walking a route back.
KVRSearchNode* touchedNode(Search& s, int32_t col, int32_t row, uint32_t slot) {
    // A tile this search did not reach has a block number from some earlier one, so the generation
    // is checked before that number is used.
    if (!kvrMapContains(s.map, col, row) || slot > 7 || s.paths->generations[row][col] != s.paths->generation)
        THROW(EXC_GAME_STATE, "Route leads to an unsearched node at %i %i", col, row);
    return s.grid + (size_t)s.paths->tileBlocks[(uint32_t)row * s.width + (uint32_t)col] * 8 + slot;
}

inline uint64_t estimateAt(const Search& s, int32_t col, int32_t row) {
    // Without a goal structure the estimate is 0 and nodes are taken purely by cost.
    if (!s.targeted) return 0;
    const int64_t ex = (int64_t)s.tx2 - 2 * (int64_t)col, ey = (int64_t)s.ty2 - 2 * (int64_t)row;
    const uint64_t dx = (uint64_t)(ex < 0 ? -ex : ex) << 19, dy = (uint64_t)(ey < 0 ? -ey : ey) << 19;
    const uint64_t big = dx > dy ? dx : dy, small = dx > dy ? dy : dx;
    // A straight-line distance in whole numbers, with weights in 1/1024. One tile straight ahead
    // gives 1007/1024, about 0.98 of a tile; one tile each way gives (1007 + 441 - 40) / 1024 =
    // 1.375, against a true 1.414. The 40 comes off when the larger part is less than 16 times the
    // smaller. Adding 512 before the shift rounds to nearest.
    uint64_t e = big * 1007 + small * 441;
    if (big < 16 * small) e -= big * 40;
    return (e + 512) >> 10;
}

inline bool conflicts(const Search& s, int32_t col, int32_t row, uint32_t entry, uint32_t next) {
    return s.train && kvrPathsConflict(s.paths, s.train, col, row, entry, next);
}

inline bool isDepot(const KVRStructure* st) { return st && (st->flags & KVR_STRUCT_DEPOT); }
inline bool isTurntable(const KVRStructure* st) { return st && (st->flags & KVR_STRUCT_TURNTABLE); }
inline uint32_t turntableSide(const KVRStructure* st) { return reinterpret_cast<const KVRTurntable*>(st)->direction; }

// The depot's gates into buf (grown when the depot has more than it holds).
uint32_t depotGates(KVRStructure* depot, KVRPathNode* buf, std::vector<KVRPathNode>& more, KVRPathNode** gates) {
    // The gate function is called twice, with null for the count and then with a buffer to fill,
    // so both calls have to agree on the count. The vector belongs to the caller because the
    // returned pointer may lead into it.
    KVRDepotGates fn = reinterpret_cast<KVRDepot*>(depot)->gates;
    const uint32_t count = fn ? fn(depot, nullptr) : 0;
    *gates = buf;
    if (count > GATE_BUFFER) {
        more.resize(count);
        *gates = more.data();
    }
    if (count) fn(depot, *gates);
    return count;
}

KVRPortal* portalOn(const KVRMap* map, int32_t col, int32_t row) { return portalAt(map, col, row); }

void resolveResult(Search& s, KVRSearchNode* n, uint8_t f, uint64_t cost);

// ---- moves ----

// Most tiles a search enters carry no signal: that is told without a call.
inline uint32_t signalAspect(KVRTileWord w, uint32_t side) {
    return kvrTileContent(w) == SIGNAL_TILE_CONTENT ? kvrSignalAspect(w, side) : 0;
}

// Inlined into each move: once per node, and a call's spills cost about
// what its work does.
[[gnu::always_inline]] inline void insertOrImprove(Search& s, KVRSearchNode* n, uint8_t flags, uint8_t parent,
                                                   uint64_t cost, uint32_t steps) {
    if (!nodeFresh(n) && cost >= n->cost) return;  // equal costs keep the route found first
    openRemove(&s.paths->open, n);
    n->flags = flags;
    n->parent = parent;
    n->cost = cost;
    // The position has to be in the node already, as the estimate is worked out from it; callers
    // fill it in when the node is fresh. Cost, parent and steps change together, so the way back
    // always matches the cost.
    n->estimate = cost + estimateAt(s, n->col, n->row);
    n->steps = steps;
    openInsert(&s.paths->open, n, openAt(s, n));
}

// A passage through the depot on c's tile: from its entry gate out through every gate.
void visitDepot(Search& s, const KVRSearchNode* c, uint32_t level) {
    // No passage is opened in follow mode, so such a route cannot go through a depot.
    if (s.mode == PATH_MODE_FOLLOW) return;
    KVRStructure* depot = structureAt(s.map, c->col, c->row);
    if (!isDepot(depot)) THROW(EXC_GAME_STATE, "Missing depot (%p) at %i, %i", (void*)depot, c->col, c->row);
    uint8_t flags = SN_DEPOT_EXIT | SN_VIA_DEPOT | SN_OPEN;
    // Once a route is blocked or past its first signal, conflicts are not looked at any more and
    // the marks are handed on. Otherwise another train on the entry gate's tile drops the passage
    // in avoid mode and marks it blocked in the others.
    if (c->flags & (SN_BLOCKED | SN_PAST_SIGNAL)) {
        flags |= c->flags & (SN_BLOCKED | SN_PAST_SIGNAL);
    } else if (conflicts(s, c->col, c->row, c->fromEdge, c->fromEdge)) {
        if (s.mode == PATH_MODE_AVOID) return;
        flags |= SN_BLOCKED;
    }
    KVRPathNode buf[GATE_BUFFER];
    std::vector<KVRPathNode> more;
    KVRPathNode* gates;
    const uint32_t count = depotGates(depot, buf, more, &gates);
    // The index of the entry gate goes into the new nodes' parent, where other nodes keep a slot.
    // SN_DEPOT_EXIT tells the two apart, and predecessor and kvrPathsFindBlockage turn the index
    // back into a tile.
    uint32_t entry = 0;
    while (entry < count && !(gates[entry].col == c->col && gates[entry].row == c->row)) entry++;
    if (entry == count) THROW(EXC_ARGUMENT, "Depot %s has no gate at %i, %i", depot->disposable.name, c->col, c->row);
    // The price is the same for all the gates, however far apart they lie, and the passage counts
    // as one step.
    const uint64_t cost = c->cost + DEPOT_PASSAGE;
    for (uint32_t i = 0; i < count; i++) {
        const KVRPathNode& g = gates[i];
        if (!kvrMapContains(s.map, g.col, g.row) || g.fromEdge > 3) continue;
        KVRSearchNode* n = touch(s, g.col, g.row) + g.fromEdge + 4 * level;
        if (nodeClosed(n)) continue;
        if (nodeFresh(n)) {
            n->col = g.col;
            n->row = g.row;
            n->fromEdge = g.fromEdge;
            n->portalLevel = 0xFF;
        }
        insertOrImprove(s, n, flags, (uint8_t)entry, cost, c->steps + 1);
    }
}

// A move from c into (col, row), entering through side e; k > 0 crosses a portal of k tiles.
// Inlined into the moves' loop, which knows most of its arguments.
[[gnu::always_inline]] inline void addCandidate(Search& s, KVRSearchNode* c, uint32_t cLevel, int32_t col, int32_t row, uint32_t e,
                  uint64_t stepCost, uint32_t k) {
    KVRMap* map = s.map;
    if (!kvrMapContains(map, col, row)) return;
    uint32_t level = cLevel;
    // The side through which c's tile is left is opposite e. A signal there puts the new node on
    // level 1: entered by side 2, it takes slot 6 instead of slot 2. The level is not lowered
    // again, and a portal crossing keeps the level it began with.
    if (k == 0 && level == 0 && signalAspect(tileOf(s, c).word, (e + 2) & 3)) level = 1;
    KVRSearchNode* nodes = touch(s, col, row);
    KVRSearchNode* n = nodes + e + 4 * level;
    if (nodeClosed(n)) return;
    const KVRSearchTile& there = tileOf(s, nodes);
    const KVRTileWord w = there.word;
    const uint32_t content = kvrTileContent(w);
    const uint8_t cf = c->flags;
    uint8_t flags;
    bool blocked = false;
    if (k == 0) {
        if (!(w & 0x200000)) return;
        if (s.electricOnly && !(w & RAIL_ELECTRIFIED)) return;
        const bool turned = w & 0x100;
        // A turntable is entered through the side its track faces: with bit 0x100 set that can be
        // side 1 or 2, with it clear side 0 or 3. For content 0x62 it is the other way round. A
        // set bit and an e of 0 are refused by the first line and accepted by the second.
        if (content == 0x68 && (e == 0 || e == 3) == turned) return;
        if (content == 0x62 && (e == 1 || e == 2) == turned) return;
        if (!(w & SIDE_PIECES[e])) return;
        // A tile with content 0x62 is marked as a portal entry, so when its turn comes the search
        // crosses the portal from it instead of following pieces.
        flags = content == 0x62 ? (SN_OPEN | SN_PORTAL_ENTRY) : SN_OPEN;
        if (cf & (SN_BLOCKED | SN_PAST_SIGNAL)) {
            blocked = cf & SN_BLOCKED;
        } else if (!(cf & SN_TRANSIENT) && conflicts(s, c->col, c->row, c->fromEdge, e)) {
            if (s.mode == PATH_MODE_AVOID) return;
            blocked = true;
        }
    } else {
        flags = SN_OPEN | SN_PORTAL_EXIT;
        if (cf & (SN_BLOCKED | SN_PAST_SIGNAL)) {
            blocked = cf & SN_BLOCKED;
        } else {
            const KVRPortal* far = portalOn(map, col, row);
            // A portal held by another train blocks the crossing as a whole, wherever in it that
            // train is.
            const bool taken = s.train && far && far->reservingTrain && far->reservingTrain != s.train;
            if (taken || (!(cf & SN_TRANSIENT) && conflicts(s, c->col, c->row, c->fromEdge, e))) {
                if (s.mode == PATH_MODE_AVOID) return;
                blocked = true;
            }
        }
    }
    uint64_t cost = stepCost;
    // A fast train pays double into track without the high-speed bit, so it
    // keeps to high-speed track where it may run above 40 m/s.
    if (s.fast && !(w & RAIL_HIGH_SPEED)) cost *= 2;
    const uint32_t aspect = signalAspect(w, e);
    // Aspect 1 on the entry side bars the way, except in follow mode, where it costs the penalty.
    // Aspect 2 costs the same penalty in all modes.
    if (aspect == 1) {
        if (s.mode != PATH_MODE_FOLLOW) return;
        cost += SIGNAL_PENALTY;
    } else if (aspect == 2) {
        cost += SIGNAL_PENALTY;
    }
    const KVRStructure* here = there.structure;
    if (here && here->flags == KVR_FLAGS_TRAIN_STATION) cost += STATION_STEP;
    flags |= (cf & SN_VIA_DEPOT) | (blocked ? SN_BLOCKED : 0) | (level ? SN_PAST_SIGNAL : 0);
    // The start was inside a portal, so the exit stands in for a start: it is left without SN_OPEN
    // and its twin on the other level is closed, so no later route can enter the tile this way
    // again.
    if (cf & SN_TRANSIENT) {
        flags &= (uint8_t)~SN_OPEN;
        KVRSearchNode* twin = nodes + e + 4 * (1 - level);
        openRemove(&s.paths->open, twin);
        nodeClose(twin, col, row, (uint8_t)e);
    }
    if (s.mode == PATH_MODE_FOLLOW) {
        // No route may cross c's tile the other way.
        KVRSearchNode* own = touch(s, c->col, c->row);
        const uint32_t back = (e + 2) & 3;
        for (uint32_t l = 0; l < 2; l++) {
            openRemove(&s.paths->open, own + back + 4 * l);
            // Flags of 0 mean closed, and both levels are shut. If c was entered by side 0, e is 0
            // on a straight move and the nodes entered by side 2 are closed.
            own[back + 4 * l].flags = 0;
        }
    }
    if (nodeFresh(n)) {
        n->col = (int16_t)col;
        n->row = (int16_t)row;
        n->fromEdge = (uint8_t)e;
        n->portalLevel = 0xFF;
        if (flags & SN_PORTAL_ENTRY) {
            const KVRPortal* p = portalOn(map, col, row);
            if (!p) THROW(EXC_GAME_STATE, "Portal tile at %i %i does not contain a portal", col, row);
            // crossPortal compares this height with the ends it meets, to tell this portal's far
            // end from others on the way.
            n->portalLevel = p->height;
        }
    }
    // The parent is c's slot, not its position: the way back finds the tile from the entry side. A
    // portal of k tiles adds k steps, so steps stays equal to the number of path nodes to write.
    insertOrImprove(s, n, flags, (uint8_t)(c->fromEdge + 4 * cLevel), c->cost + cost, c->steps + (k ? k : 1));
}

void followPieces(Search& s, KVRSearchNode* c, uint32_t level) {
    const uint32_t e = c->fromEdge;
    const KVRTileWord w = tileOf(s, c).word;
    // On such a tile, entered by the matching side, the straight move leads into the depot instead
    // of onto the next tile. Content 0x68 has the bit 0x08, and addCandidate lets a route in by
    // just the sides that match, so going straight on a turntable ends up in visitDepot.
    const bool gate = (kvrTileContent(w) & 0x08) && ((w & 0x100) != 0) == (e == 1 || e == 2);
    // The tiles the moves lead to are mostly not in the cache yet: ask for
    // all of them at once rather than wait for each in turn.
    const KVRMap* map = s.map;
    for (uint32_t i = 0; i < 3; i++) {
        const PieceMove& m = PIECE_MOVES[e][i];
        const int32_t col = c->col + m.dx, row = c->row + m.dy;
        if (!(w & m.piece) || !kvrMapContains(map, col, row)) continue;
        __builtin_prefetch(&s.paths->generations[row][col]);
        __builtin_prefetch(&s.paths->tileBlocks[(uint32_t)row * s.width + (uint32_t)col]);
        __builtin_prefetch(&map->tiles[row][col]);
        __builtin_prefetch(&map->structureGrid[row][col]);
    }
    for (uint32_t i = 0; i < 3; i++) {
        const PieceMove& m = PIECE_MOVES[e][i];
        if (!(w & m.piece)) continue;
        if (i == 0 && gate)
            visitDepot(s, c, level);
        else
            addCandidate(s, c, level, c->col + m.dx, c->row + m.dy, m.edge, m.cost, 0);
    }
}

// Walks straight on until it meets an end at the level the node remembers; k counts the tiles
// stepped, the far end included. From an entry at col 2 to an end at col 6, k is 4: the cost is
// four tile lengths, and the path later gets nodes for cols 3 to 6. A start between the ends works
// the same way.
void crossPortal(Search& s, KVRSearchNode* c, uint32_t level) {
    const uint32_t e = c->fromEdge;
    int32_t col = c->col, row = c->row;
    uint32_t k = 0;
    for (;;) {
        col -= KVR_SIDE_DX[e];
        row -= KVR_SIDE_DY[e];
        k++;
        if (!kvrMapContains(s.map, col, row)) THROW(EXC_GAME_STATE, "Portal goes out of bounds at %i %i", col, row);
        const KVRPortal* p = portalOn(s.map, col, row);
        if (p && p->height == c->portalLevel) break;
    }
    addCandidate(s, c, level, col, row, e, (uint64_t)k * PATH_TILE_LENGTH, k);
}

// ---- goals and results ----

enum GoalOutcome { GOAL_RESOLVED, GOAL_DROPPED, GOAL_EXPAND };

// GOAL_RESOLVED means that the result is written and the search ends. GOAL_DROPPED gives up this
// node and lets the search go on with others, and GOAL_EXPAND treats it as an ordinary tile to
// drive on from.
GoalOutcome reachGoal(Search& s, KVRSearchNode* n) {
    uint8_t f = n->flags & 0x0F;
    const uint32_t e = n->fromEdge;
    // addCandidate tested the tiles up to the one before this, so the goal tile itself is tested
    // here, as a straight movement.
    if (!(f & (SN_BLOCKED | SN_PAST_SIGNAL)) && conflicts(s, n->col, n->row, e, e)) {
        if (s.mode == PATH_MODE_AVOID) return GOAL_DROPPED;
        f |= SN_BLOCKED;
    }
    const KVRStructure* goal = s.goalStructure;
    // With no particular structure, or with the mask of -1, the first goal tile reached is the
    // arrival.
    if (s.mask == -1 || !goal) {
        resolveResult(s, n, f, n->cost);
        return GOAL_RESOLVED;
    }
    if (isDepot(goal)) {
        // Reached from inside the depot: no arrival, drive on.
        const int32_t bc = n->col + KVR_SIDE_DX[e], br = n->row + KVR_SIDE_DY[e];
        if (structureAt(s.map, bc, br) == goal) return GOAL_EXPAND;
        resolveResult(s, n, f, n->cost);
        return GOAL_RESOLVED;
    }
    // Any other goal is driven through to its far end.
    const uint32_t slot = slotOf(s, n);
    KVRSearchNode* last = n;
    uint64_t cost = n->cost;
    int32_t col, row;
    for (;;) {
        col = last->col - KVR_SIDE_DX[e];
        row = last->row - KVR_SIDE_DY[e];
        if (!kvrMapContains(s.map, col, row)) {
            resolveResult(s, last, f, cost);
            return GOAL_RESOLVED;
        }
        // The drive goes straight on while the tiles belong to the goal. A structure three tiles
        // long, entered at its first tile, gets two more nodes, and the result names the third.
        if (s.map->structureGrid[row][col] != goal) break;
        cost += PATH_TILE_LENGTH;
        if (cost > s.limit) return GOAL_DROPPED;
        KVRSearchNode* m = touch(s, col, row) + slot;
        if (nodeClosed(m)) return GOAL_DROPPED;
        if (!(f & (SN_BLOCKED | SN_PAST_SIGNAL)) && conflicts(s, col, row, e, e)) {
            if (s.mode == PATH_MODE_AVOID) return GOAL_DROPPED;
            f |= SN_BLOCKED;
        }
        // The node is overwritten whole. Its parent is its own slot, because the tile before was
        // entered by the same side on the same level, so the way back runs through these tiles as
        // through any others. The flags leave out SN_OPEN, which closes it.
        openRemove(&s.paths->open, m);
        *m = KVRSearchNode{(int16_t)col, (int16_t)row, (uint8_t)e, (uint8_t)slot, 0xFF, f, cost, 0, last->steps + 1,
                           NOT_OPEN};
        last = m;
    }
    // A turntable just beyond with a train about to leave it closes the way out.
    const KVRStructure* next = s.map->structureGrid[row][col];
    // This marks the result blocked in any mode, avoid included, and does not drop it. Past the
    // first signal it is skipped, like the other tests for trains.
    if (!(f & SN_PAST_SIGNAL) && isTurntable(next)) {
        const AList* rows = &reinterpret_cast<const KVRDepot*>(next)->rows;
        for (size_t i = 0; i < rows->count; i++) {
            const Train* t = static_cast<const Train*>(rows->slots[i].v);
            if (t && t->go && t->path) f |= SN_BLOCKED;
        }
    }
    resolveResult(s, last, f, cost);
    return GOAL_RESOLVED;
}

// The node before n on its route, or null at a start.
KVRSearchNode* predecessor(Search& s, const KVRSearchNode* n, bool* already) {
    const uint32_t level = levelOf(s, n);
    // There are three ways back. A portal exit goes to the portal's other end, a depot exit to the
    // gate numbered by parent, and an ordinary node to the tile beyond its entry side. In the
    // first and last, parent is a slot.
    if (n->flags & SN_PORTAL_EXIT) {
        const KVRPortal* own = portalOn(s.map, n->col, n->row);
        if (!own) THROW(EXC_GAME_STATE, "Portal tile at %i %i does not contain a portal", n->col, n->row);
        int32_t col = n->col, row = n->row;
        for (;;) {
            col += KVR_SIDE_DX[n->fromEdge];
            row += KVR_SIDE_DY[n->fromEdge];
            if (!kvrMapContains(s.map, col, row)) THROW(EXC_GAME_STATE, "Portal goes out of bounds at %i %i", col, row);
            const KVRPortal* p = portalOn(s.map, col, row);
            if (p && p->height == own->height) break;
        }
        return touchedNode(s, col, row, n->parent);
    }
    if (n->flags & SN_DEPOT_EXIT) {
        // A depot exit with 0 steps was opened by trainStart: the train is already in that depot,
        // so cutting the route back to it leaves nothing to drive.
        if (n->steps == 0) {
            *already = true;
            return nullptr;
        }
        KVRStructure* depot = structureAt(s.map, n->col, n->row);
        if (!isDepot(depot)) THROW(EXC_GAME_STATE, "Missing depot (%p) at %i, %i", (void*)depot, n->col, n->row);
        KVRPathNode buf[GATE_BUFFER];
        std::vector<KVRPathNode> more;
        KVRPathNode* gates;
        const uint32_t count = depotGates(depot, buf, more, &gates);
        if (n->parent >= count)
            THROW(EXC_GAME_STATE, "Edge index out of bounds for %s: %u/%u", depot->disposable.name, n->parent, count);
        const KVRPathNode& g = gates[n->parent];
        // A gate's fromEdge is for driving out, and the node that drove in was entered by the
        // opposite side: a gate with side 1 is reached by a node with side 3. The passage keeps
        // its level, so this node's level serves for that one too.
        return touchedNode(s, g.col, g.row, ((g.fromEdge + 2u) & 3) + 4 * level);
    }
    if (n->steps == 0) return nullptr;
    if (n->fromEdge > 3) THROW(EXC_MISUSE, "Invalid fromEdge %i at %i %i", n->fromEdge, n->col, n->row);
    return touchedNode(s, n->col + KVR_SIDE_DX[n->fromEdge], n->row + KVR_SIDE_DY[n->fromEdge], n->parent);
}

void resolveResult(Search& s, KVRSearchNode* n, uint8_t f, uint64_t cost) {
    KVRPathResult* r = s.result;
    // In check mode the route is reported to its real end, even when it passes through depots.
    if (s.mode != PATH_MODE_CHECK && (f & SN_VIA_DEPOT)) {
        // Cut back to where the route enters the first depot it passes through.
        KVRSearchNode* cur = n;
        uint8_t flags = f;
        bool blocked = false;
        while (flags & SN_VIA_DEPOT) {
            // blocked ends up holding the mark of the last node before the cut, the exit of the
            // first depot. A train in the way beyond that depot therefore does not make the result
            // blocked. The cost handed back is still that of the whole route.
            blocked = flags & SN_BLOCKED;
            bool already = false;
            KVRSearchNode* prev = predecessor(s, cur, &already);
            if (already) {
                *r = KVRPathResult{0, 0, PATH_ALREADY, 0, 1, 0};
                return;
            }
            // Steps have to fall with each move back, which also guarantees that this loop ends.
            if (!prev || prev->steps >= cur->steps)
                THROW(EXC_GAME_STATE, "Route through a depot is broken at %i %i", cur->col, cur->row);
            cur = prev;
            flags = cur->flags;
        }
        *r = KVRPathResult{cur->col, cur->row, blocked ? PATH_BLOCKED : PATH_FOUND, (uint16_t)slotOf(s, cur), 1, cost};
        return;
    }
    *r = KVRPathResult{n->col, n->row, (f & SN_BLOCKED) ? PATH_BLOCKED : PATH_FOUND, (uint16_t)slotOf(s, n), 0, cost};
}

// ---- starts ----

void setUpStart(Search& s, const KVRPathNode& st, uint64_t cost) {
    // A start that cannot exist is skipped without an error, so the other starts are still tried.
    if (!kvrMapContains(s.map, st.col, st.row) || st.fromEdge > 3) return;
    KVRSearchNode* nodes = touch(s, st.col, st.row);
    KVRSearchNode* n = nodes + st.fromEdge;
    KVRSearchNode* twin = n + 4;
    // The same start may be given twice; the earlier entry then stops counting before the node is
    // wiped and set up again.
    openRemove(&s.paths->open, n);
    memset(static_cast<void*>(n), 0xFF, sizeof *n);
    n->col = twin->col = st.col;
    n->row = twin->row = st.row;
    n->fromEdge = twin->fromEdge = st.fromEdge;
    const KVRPortal* portal = portalOn(s.map, st.col, st.row);
    bool closeTwin = true;
    if (st.portalKind && !(portal && st.height == portal->height)) {
        // Inside a portal between its ends, or at an end of another level.
        n->portalLevel = st.height;
        // The node stands on the slot of a ground tile the portal merely passes, or of another
        // portal's end. It is marked transient, its twin stays untouched, and the search wipes it
        // after its turn, so routes on the ground can still use the tile.
        n->flags = SN_TRANSIENT | SN_PORTAL_ENTRY;
        closeTwin = false;
    } else if (st.portalKind) {
        // At the end of its own portal the train is coming out, so it goes on by the pieces. A
        // ground start on a portal tile is the opposite case and crosses the portal next.
        n->flags = SN_PORTAL_EXIT;
    } else if (portal) {
        n->portalLevel = portal->height;
        n->flags = SN_PORTAL_ENTRY;
    } else {
        n->flags = 0;
    }
    if (closeTwin) {
        openRemove(&s.paths->open, twin);
        // The level 1 node for this side is closed as well, otherwise a route could come round
        // past a signal and run over its own start.
        nodeClose(twin, st.col, st.row, st.fromEdge);
    }
    n->cost = cost;
    n->steps = 0;
    n->estimate = cost + estimateAt(s, st.col, st.row);
    openInsert(&s.paths->open, n, openAt(s, n));
}

bool goalAt(const Search& s, int32_t col, int32_t row, const KVRStructure* there) {
    if (!kvrMapContains(s.map, col, row) || !s.goal) return false;
    // All the bits of the mask are required: with a mask of 0x0C, flags of 0x04 do not match.
    if (s.mask != -1 && !(there && (there->flags & (uint32_t)s.mask) == (uint32_t)s.mask)) return false;
    return s.goal(col, row, s.goalStructure);
}

// goalAt for a node taken from the open set. The usual predicate is told
// from the structure read when the search touched the tile, without a call.
inline bool goalHere(const Search& s, const KVRSearchNode* n) {
    const KVRStructure* there = tileOf(s, n).structure;
    // This repeats the test of pathGoalStructure, so a change to one has to be made in the other.
    if (s.goal == pathGoalStructure)
        return there && there == s.goalStructure &&
               (s.mask == -1 || (there->flags & (uint32_t)s.mask) == (uint32_t)s.mask);
    return goalAt(s, n->col, n->row, there);
}

uint8_t tileTop(const KVRMap* map, int32_t col, int32_t row) {
    uint8_t h = 0;
    for (int32_t dy = 0; dy < 2; dy++)
        for (int32_t dx = 0; dx < 2; dx++) {
            const uint8_t c = kvrMapGetHeight(map, col + dx, row + dy);
            if (c > h) h = c;
        }
    return h;
}

// A train's own start: false when the search is over (PATH_ALREADY).
bool trainStart(Search& s, const KVRPathNode& st) {
    KVRMap* map = s.map;
    if (st.fromEdge > 3) return true;
    KVRStructure* t = structureAt(map, st.col, st.row);
    // Returning true without setting anything up leaves this start out of the search and lets the
    // caller go on with the next one. This one is left out because the turntable does not face its
    // way.
    if (isTurntable(t) && st.fromEdge != turntableSide(t)) return true;
    if (st.portalKind) {
        setUpStart(s, st, 0);
        return true;
    }
    // The start is the node the train enters next, so the train itself is on the tile beyond the
    // entry side. b1 is the structure there and b2 the one a tile further back.
    const int32_t bc = st.col + KVR_SIDE_DX[st.fromEdge], br = st.row + KVR_SIDE_DY[st.fromEdge];
    KVRStructure* b1 = structureAt(map, bc, br);
    KVRStructure* b2 = structureAt(map, bc + KVR_SIDE_DX[st.fromEdge], br + KVR_SIDE_DY[st.fromEdge]);
    bool leave = false;
    auto already = [&] {
        *s.result = KVRPathResult{0, 0, PATH_ALREADY, 0, 0, 0};
        return false;
    };
    if (goalAt(s, bc, br, b1)) {
        // The tile behind is the goal: the train is there unless it still stands inside it.
        if (s.mode == PATH_MODE_FOLLOW) return already();
        // If the goal also covers the start tile, the train is still driving through it and the
        // search goes on; when the goal ends at the tile behind, the train has reached its far
        // end.
        if (!isDepot(b1)) {
            if (b1 != t) return already();
        } else if (isTurntable(b1)) {
            if (st.fromEdge == turntableSide(b1)) return already();
        } else if (b2 != b1) {
            return already();
        }
    } else if (isDepot(b1)) {
        if (isTurntable(b1))
            leave = st.fromEdge == turntableSide(b1);
        else
            leave = b1 == t && b2 != t;
    }
    if (leave) {
        KVRSearchNode pseudo;
        // All bits set makes steps wrap to 0 when visitDepot adds one, so the gates it opens count
        // as starts of the route. This node lies outside the grid: it may be read for its
        // position, side, flags and cost, but not for a slot or level.
        memset(static_cast<void*>(&pseudo), 0xFF, sizeof pseudo);
        pseudo.col = (int16_t)bc;
        pseudo.row = (int16_t)br;
        pseudo.fromEdge = pseudo.parent = st.fromEdge;
        pseudo.flags = 0;
        pseudo.cost = pseudo.estimate = 0;
        visitDepot(s, &pseudo, 0);
        return true;
    }
    if (!kvrMapContains(map, st.col, st.row)) return true;
    if (t && (t->flags & 0x0C)) {
        const KVRPortal* p = reinterpret_cast<const KVRPortal*>(t);
        const bool atFirst = st.col == p->p0.col && st.row == p->p0.row;
        // On a portal tile the start has to head into the portal. With a direction of 0 that means
        // entered by side 2 at p0 and by side 0 at p1. Its height has to match too: the portal's
        // own for a tunnel, the top of the tile otherwise.
        const uint32_t want = atFirst ? (p->direction + 2u) & 3 : p->direction;
        const uint8_t height = kvrPortalIsTunnel(p) ? p->height : tileTop(map, st.col, st.row);
        if (st.fromEdge != want || st.height != height) return true;
    }
    // The station and signal charges are those addCandidate adds on entering a tile. Starts pay
    // them here, so that several starts are compared on equal terms.
    uint64_t cost = (t && t->flags == KVR_FLAGS_TRAIN_STATION) ? STATION_STEP : 0;
    const KVRTileWord w = map->tiles[st.row][st.col];
    const uint32_t aspect = kvrSignalAspect(w, st.fromEdge);
    if (aspect == 1) {
        if (s.mode != PATH_MODE_FOLLOW) return true;
        cost += SIGNAL_PENALTY;
    } else if (aspect == 2) {
        cost += SIGNAL_PENALTY;
    }
    if (s.electricOnly && !(w & RAIL_ELECTRIFIED)) return true;
    setUpStart(s, st, cost);
    return true;
}

}  // namespace

namespace {
// The map a search runs on, for the goal predicates; the scene's otherwise.
const KVRMap* searchedMap = nullptr;
const KVRMap* goalMap() { return searchedMap ? searchedMap : &scene.map; }
}  // namespace

bool pathGoalStructure(int32_t col, int32_t row, const KVRStructure* goal) {
    const KVRMap* map = goalMap();
    return goal && kvrMapContains(map, col, row) && map->structureGrid[row][col] == goal;
}

bool pathGoalSameOwner(int32_t col, int32_t row, const KVRStructure* goal) {
    const KVRMap* map = goalMap();
    // A goal without an industry matches nothing, so two structures that both lack one do not
    // count as the same owner.
    if (!goal || !goal->industry || !kvrMapContains(map, col, row)) return false;
    const KVRStructure* there = map->structureGrid[row][col];
    return there && there->industry == goal->industry;
}

void kvrPathSearch(KVRPathResult* result, KVRPaths* paths, Train* train, uint8_t startCount,
                   const KVRPathNode* starts, bool checkStarts, int32_t mask, KVRPathGoal goal,
                   const KVRStructure* goalStructure, uint64_t costLimit, KVRPathMode mode) {
    *result = KVRPathResult{0, 0, PATH_NONE, 0, 0, 0};
    lfprintln(LOC, stdout, "P");
    // Raising the generation makes the blocks of the previous search stale without touching them.
    // The counter is a byte: after 255 it wraps to 0, and the marks are then cleared and counting
    // restarts at 1, otherwise a tile last touched 255 or more searches ago could pass as current.
    if (++paths->generation == 0) {
        for (uint32_t y = 0; y < paths->height; y++) memset(paths->generations[y], 0, paths->width);
        paths->generation = 1;
    }
    paths->blockCount = 0;
    // A train that cannot move gets PATH_NONE. The generation has moved on by now, so the nodes of
    // the search before are gone in this case as well.
    if (train && train->topSpeed == 0) return;
    paths->open.count = 0;
    paths->open.deadTop = false;
    Search s{};
    s.paths = paths;
    s.map = paths->map;
    s.train = train;
    s.mask = mask;
    s.goal = goal;
    s.goalStructure = goalStructure;
    s.limit = costLimit;
    s.mode = mode;
    s.electricOnly = train && train->combustionTraction == 0;
    s.fast = train && train->topSpeed > FAST_TRAIN_SPEED;
    s.result = result;
    s.grid = paths->blocks;
    s.width = paths->width;
    if (goalStructure) {
        const KVRRect r = goalStructure->rect;
        s.targeted = true;
        // Twice the centre keeps odd sizes in whole numbers: x = 3 and w = 3 give 9, standing for
        // 4.5, and estimateAt doubles the tile's column to match.
        s.tx2 = 2 * r.x + r.w;
        s.ty2 = 2 * r.y + r.h;
    }
    if (paths->width == 0 || paths->height == 0) return;
    // Goal predicates take no map, so they find it through searchedMap. The former value comes
    // back on each return below, so afterwards the predicates use the scene's map again.
    struct MapScope {
        const KVRMap* saved = searchedMap;
        explicit MapScope(const KVRMap* m) { searchedMap = m; }
        ~MapScope() { searchedMap = saved; }
    } scope(s.map);
    for (uint32_t i = 0; i < startCount; i++) {
        if (!checkStarts)
            setUpStart(s, starts[i], 0);
        else if (!trainStart(s, starts[i]))
            return;
    }
    for (;;) {
        KVRSearchNode* n = openPop(paths);
        if (!n) {
            *result = KVRPathResult{0, 0, PATH_NONE, 0, 0, 0};
            return;
        }
        const bool transient = n->flags & SN_TRANSIENT;
        // Nodes come out by estimate, not by cost, so one over the limit does not mean the rest
        // are: it is skipped and the search goes on.
        if (n->cost > costLimit) {
            if (transient) memset(static_cast<void*>(n), 0xFF, sizeof *n);
            continue;
        }
        if (!transient && goalHere(s, n)) {
            const GoalOutcome o = reachGoal(s, n);
            if (o == GOAL_RESOLVED) return;
            if (o == GOAL_DROPPED) continue;
        }
        paths->expanded++;
        // Clearing the mark closes the node, so its cost and parent are final and no later route
        // can replace them.
        n->flags &= (uint8_t)~SN_OPEN;
        const uint32_t level = levelOf(s, n);
        if (n->flags & SN_PORTAL_ENTRY)
            crossPortal(s, n, level);
        else
            followPieces(s, n, level);
        // The exit it led to keeps its own steps and cost, so the start's slot can go back to
        // being fresh for routes on the ground.
        if (transient) memset(static_cast<void*>(n), 0xFF, sizeof *n);
    }
}

// The answer is never null: a slot above 7, or a tile off the map or not searched, gives a shared
// fresh node, recognised by flags of 0xFF. That node is reused, so its contents hold until the
// next such call.
KVRSearchNode* kvrPathsSearchNode(KVRPaths* paths, int32_t col, int32_t row, uint32_t slot) {
    if (kvrMapContains(paths->map, col, row) && slot <= 7) {
        const uint32_t tile = (uint32_t)row * paths->width + (uint32_t)col;
        if (tileTouched(paths, tile, paths->generations[row][col]))
            return paths->blocks + (size_t)paths->tileBlocks[tile] * 8 + slot;
    }
    // A caller may have written to it: fresh again for each answer.
    memset(static_cast<void*>(&paths->untouched), 0xFF, sizeof paths->untouched);
    return &paths->untouched;
}

KVRSearchNode* kvrPathsTouchTile(KVRPaths* paths, int32_t col, int32_t row) {
    if (!kvrMapContains(paths->map, col, row)) THROW(EXC_ARGUMENT, "Search tile %i %i outside the map", col, row);
    const uint32_t tile = (uint32_t)row * paths->width + (uint32_t)col;
    uint8_t* g = &paths->generations[row][col];
    // A tile touched already keeps its nodes as they are; any other gets a fresh block in the
    // current generation, so kvrPathsSearchNode finds it from then on.
    if (tileTouched(paths, tile, *g)) return paths->blocks + (size_t)paths->tileBlocks[tile] * 8;
    return blockNew(paths, col, row, tile, g);
}

// Blocked marks are handed on from node to node, so walking back from the end to the first node
// without one finds the tile where the conflict arose: addCandidate and visitDepot test the tile
// being left and mark the node that follows. If the blockage reaches back to the start, the start
// is returned.
KVRSearchNode* kvrPathsFindBlockage(KVRPaths* paths, const KVRPathResult* result) {
    if (!kvrMapContains(paths->map, result->col, result->row) || result->slot > 7)
        THROW(EXC_GAME_STATE, "Path result outside the map at %i %i", result->col, result->row);
    KVRMap* map = paths->map;
    KVRSearchNode* n = searchNode(paths, result->col, result->row, result->slot);
    while ((n->flags & SN_BLOCKED) && n->flags != 0xFF && n->steps > 0) {
        if (n->fromEdge > 3) THROW(EXC_MISUSE, "Invalid fromEdge %i at %i %i", n->fromEdge, n->col, n->row);
        int32_t col = n->col, row = n->row;
        if (n->flags & SN_PORTAL_EXIT) {
            const KVRPortal* own = portalAt(map, col, row);
            if (!own) THROW(EXC_GAME_STATE, "Portal tile at %i %i does not contain a portal", col, row);
            bool found = false;
            // Both ends of a crossing belong to the same portal record, so the walk back looks for
            // that record again. It takes at most the node's steps, as the crossing cannot be
            // longer than the route so far.
            for (uint32_t i = 0; i < n->steps && !found; i++) {
                col += KVR_SIDE_DX[n->fromEdge];
                row += KVR_SIDE_DY[n->fromEdge];
                if (!kvrMapContains(map, col, row)) return n;
                found = portalAt(map, col, row) == own;
            }
            if (!found) return n;
        } else if (n->flags & SN_DEPOT_EXIT) {
            // Back to the node that entered the depot.
            KVRStructure* depot = structureAt(map, col, row);
            if (!isDepot(depot)) return n;
            KVRPathNode buf[GATE_BUFFER];
            std::vector<KVRPathNode> more;
            KVRPathNode* gates;
            const uint32_t count = depotGates(depot, buf, more, &gates);
            if (n->parent >= count) return n;
            const KVRPathNode& g = gates[n->parent];
            if (!kvrMapContains(map, g.col, g.row)) return n;
            // As in predecessor, the node that drove in was entered by the side opposite the
            // gate's. The level is read from SN_PAST_SIGNAL, which visitDepot hands on unchanged.
            n = searchNode(paths, g.col, g.row, ((g.fromEdge + 2u) & 3) + (n->flags & SN_PAST_SIGNAL ? 4 : 0));
            continue;
        } else {
            col += KVR_SIDE_DX[n->fromEdge];
            row += KVR_SIDE_DY[n->fromEdge];
            if ((uint32_t)col >= paths->width || (uint32_t)row >= paths->height) return n;
        }
        // A link that leads nowhere ends the walk with the last good node instead of an error,
        // here as in the returns above.
        if (n->parent > 7) return n;
        n = searchNode(paths, col, row, n->parent);
    }
    return n;
}
