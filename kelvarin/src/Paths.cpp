#include "Paths.h"

#include <string.h>

#include "Exception.h"
#include "Map.h"
#include "Memory.h"
#include "Scene.h"
#include "structures/Portal.h"
#include "structures/Signal.h"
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
    return (a > 3 || b > 3) ? 0 : PIECES[a][b];
}

uint8_t kvrPathNodeHeight(const KVRMap* map, int32_t col, int32_t row, uint32_t side) {
    static constexpr int32_t CORNERS[4][2][2] = {
        {{1, 1}, {1, 0}}, {{1, 0}, {0, 0}}, {{0, 0}, {0, 1}}, {{0, 1}, {1, 1}}};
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

// One block: row pointers, then the rows.
template <class T>
T** gridNewL(Location loc, uint32_t width, uint32_t height, uint32_t perTile) {
    const size_t rows = height ? height : 1;
    const size_t rowBytes = sizeof(T) * (size_t)width * perTile;
    uint8_t* block = static_cast<uint8_t*>(ocallocL(loc, sizeof(T*) * rows + rowBytes * rows));
    T** index = reinterpret_cast<T**>(block);
    T* first = reinterpret_cast<T*>(block + sizeof(T*) * rows);
    for (size_t y = 0; y < rows; y++) index[y] = first + y * (size_t)width * perTile;
    return index;
}

}  // namespace

int kvrPathOpenCompare(const void* stored, const void* probe) {
    const KVRSearchNode* a = static_cast<const KVRSearchNode*>(stored);
    const KVRSearchNode* b = static_cast<const KVRSearchNode*>(probe);
    if (a->estimate != b->estimate) return a->estimate < b->estimate ? -1 : 1;
    if (a == b) return 0;
    return (uintptr_t)a < (uintptr_t)b ? -1 : 1;
}

void kvrPathsInit(KVRPaths* paths, KVRMap* map) {
    memset(paths, 0, sizeof *paths);
    disposableInitL(LOC, &paths->disposable, kvrPathsDispose);
    paths->disposable.name = "KVRPaths";
    paths->map = map;
    paths->width = (uint16_t)map->width;
    paths->height = (uint16_t)map->height;
    paths->reservations = gridNewL<KVRReservation>(LOC, paths->width, paths->height, 1);
    paths->nodes = gridNewL<KVRSearchNode>(LOC, paths->width, paths->height, 8);
    paths->generations = gridNewL<uint8_t>(LOC, paths->width, paths->height, 1);
    static const BinTreeKeyKind OPEN_KEYS = {kvrPathOpenCompare, nullptr, nullptr};
    binTreeInit(&paths->open, &OPEN_KEYS, &BIN_TREE_VAL_REF);
}

void kvrPathsDispose(Disposable* d) {
    KVRPaths* paths = reinterpret_cast<KVRPaths*>(d);
    binTreeUninit(&paths->open);
    ofree(LOC, paths->reservations);
    ofree(LOC, paths->nodes);
    ofree(LOC, paths->generations);
    paths->reservations = nullptr;
    paths->nodes = nullptr;
    paths->generations = nullptr;
}

// ---- [SECTION] paths ----

namespace {

void pathBase(KVRPath* path, KVRPaths* paths, Train* train, uint32_t capacity) {
    disposableInitL(LOC, &path->disposable, kvrPathDispose);
    path->disposable.name = "KVRPath";
    path->owner = train;
    path->paths = paths;
    path->reservedFrom = path->reservedTo = 0;
    pListInit(&path->nodes, capacity ? capacity : 1, sizeof(KVRPathNode));
}

KVRSearchNode* searchNode(KVRPaths* paths, int32_t col, int32_t row, uint32_t slot) {
    return &paths->nodes[row][(size_t)col * 8 + slot];
}

KVRStructure* structureAt(const KVRMap* map, int32_t col, int32_t row) {
    return kvrMapContains(map, col, row) ? map->structureGrid[row][col] : nullptr;
}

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
    KVRPaths* paths = path->paths;
    KVRMap* map = paths->map;
    KVRPathNode* out = static_cast<KVRPathNode*>(pListTail(&path->nodes, total));
    memset(out, 0, sizeof(KVRPathNode) * total);
    if (prefixCount) memcpy(out, prefix, sizeof(KVRPathNode) * prefixCount);
    for (;;) {
        int64_t at = (int64_t)prefixCount + n->steps;
        if (at >= (int64_t)total) THROW(EXC_AUDIO, "Path node %i %i out of its route", n->col, n->row);
        if (n->fromEdge > 3) THROW(EXC_MISUSE, "Invalid fromEdge %i at %i %i", n->fromEdge, n->col, n->row);
        if (!(n->flags & SN_PORTAL_EXIT)) {
            out[at] = KVRPathNode{n->col, n->row, kvrPathNodeHeight(map, n->col, n->row, n->fromEdge), 0,
                                  n->fromEdge, PATH_NODE_PLAIN};
            if (n->steps == 0) break;
            const int32_t c = n->col + KVR_SIDE_DX[n->fromEdge], r = n->row + KVR_SIDE_DY[n->fromEdge];
            if (!kvrMapContains(map, c, r) || n->parent > 7)
                THROW(EXC_AUDIO, "Path backtrace leaves the map at %i %i", n->col, n->row);
            n = searchNode(paths, c, r, n->parent);
            continue;
        }
        KVRPortal* portal = portalAt(map, n->col, n->row);
        if (!portal) THROW(EXC_AUDIO, "Portal tile at %i %i does not contain a portal", n->col, n->row);
        const uint8_t level = portal->height;
        const uint8_t kind = kvrPortalIsTunnel(portal) ? PATH_NODE_TUNNEL : PATH_NODE_BRIDGE;
        const uint8_t edge = n->fromEdge, parent = n->parent;
        int32_t c = n->col, r = n->row;
        out[at] = KVRPathNode{(int16_t)c, (int16_t)r, level, 0, edge, kind};
        for (;;) {
            if (at == 0) goto done;
            c += KVR_SIDE_DX[edge];
            r += KVR_SIDE_DY[edge];
            if (!kvrMapContains(map, c, r)) THROW(EXC_AUDIO, "Path goes out of bounds inside portal at %i %i", c, r);
            KVRPortal* end = portalAt(map, c, r);
            if (end && end->height == level) break;
            out[--at] = KVRPathNode{(int16_t)c, (int16_t)r, level, 0, edge, kind};
        }
        if (parent > 7) THROW(EXC_AUDIO, "Path backtrace leaves the map at %i %i", c, r);
        n = searchNode(paths, c, r, parent);
    }
done:
    pListAdded(&path->nodes, total);
}

}  // namespace

void kvrPathInit(KVRPath* path, KVRPaths* paths, Train* train, const KVRPathNode* prefix, uint32_t prefixCount,
                 const KVRPathResult* result) {
    memset(path, 0, sizeof *path);
    if (result->code == PATH_ALREADY) {
        pathBase(path, paths, train, prefixCount + 1);
        if (prefixCount) pListAddV(&path->nodes, prefixCount, prefix);
        return;
    }
    if (!kvrMapContains(paths->map, result->col, result->row) || result->slot > 7)
        THROW(EXC_AUDIO, "Path result outside the map at %i %i", result->col, result->row);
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
    kvrPathUnreserveAll(path);
    pListUninit(&path->nodes);
}

void kvrPathAppend(KVRPath* path, const KVRPathNode* node) { pListAddV(&path->nodes, 1, node); }

void kvrPathExtend(KVRPath* path) {
    if (!path->nodes.count) return;
    KVRPathNode last = *kvrPathNode(path, kvrPathCount(path) - 1);
    KVRPathNode next{(int16_t)(last.col - KVR_SIDE_DX[last.fromEdge & 3]),
                     (int16_t)(last.row - KVR_SIDE_DY[last.fromEdge & 3]), last.height, 0, last.fromEdge,
                     PATH_NODE_PLAIN};
    kvrPathAppend(path, &next);
}

uint32_t kvrPathStepLength(const KVRPath* path, uint32_t i) {
    const uint32_t count = kvrPathCount(path);
    if (count == 0 || i >= count - 1) return 0;
    const uint32_t a = kvrPathNode(path, i)->fromEdge, b = kvrPathNode(path, i + 1)->fromEdge;
    return ((a ^ b) & 1) ? PATH_STEP_CURVE : PATH_STEP_STRAIGHT;
}

uint64_t kvrPathLength(const KVRPath* path) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i + 1 < kvrPathCount(path); i++) sum += kvrPathStepLength(path, i);
    return sum;
}

uint32_t kvrPathIndexAt(const KVRPath* path, uint64_t distance, uint8_t bias) {
    const uint32_t count = kvrPathCount(path);
    for (uint32_t i = 0; i + 1 < count; i++) {
        const uint32_t step = kvrPathStepLength(path, i);
        if (distance < (uint64_t)bias + step) return i;
        distance -= step;
    }
    return count ? count - 1 : 0;
}

void kvrPathLocate(const KVRPath* path, uint32_t* index, uint32_t* stepLength, uint64_t* offset, uint64_t distance) {
    const uint32_t count = kvrPathCount(path);
    for (uint32_t i = 0; i + 1 < count; i++) {
        const uint32_t step = kvrPathStepLength(path, i);
        if (distance < step) {
            *index = i;
            *stepLength = step;
            *offset = distance;
            return;
        }
        distance -= step;
    }
    *index = count ? count - 1 : 0;
    *stepLength = 0;
    *offset = distance;
}

void kvrPathTruncate(KVRPath* path, uint32_t n) {
    const size_t count = path->nodes.count;
    if (n > count) THROW(EXC_ARGUMENT, "Cannot truncate path of length %zu to length %u", count, n);
    if (n == count) return;
    kvrPathUnreserveForward(path, n ? n - 1 : 0);
    path->nodes.count = n;
}

// ---- [SECTION] reservation ----

namespace {

// Walks nodes one by one, looking a portal up once per run of portal nodes.
struct NodeWalk {
    KVRPath* path;
    KVRPortal* portal = nullptr;
    int64_t lastPortalNode = -2;

    KVRPortal* portalFor(uint32_t i, const KVRPathNode* node) {
        if (lastPortalNode != (int64_t)i - 1 || !portal) portal = kvrPathsPortalAt(path->paths, node);
        lastPortalNode = i;
        if (!portal)
            THROW(EXC_AUDIO, "No portal at %i %i %u for a portal node", node->col, node->row, node->height);
        return portal;
    }
    bool firstOfRun(uint32_t i) const { return lastPortalNode != (int64_t)i - 1; }
};

void checkCell(const KVRPaths* paths, const KVRPathNode* node) {
    if ((uint16_t)node->col >= paths->width || (uint16_t)node->row >= paths->height || node->fromEdge > 3)
        THROW(EXC_AUDIO, "Incorrect reservation at %i %i %u", node->col, node->row, node->fromEdge);
}

void reserveNormal(KVRPath* path, const KVRPathNode* node) {
    checkCell(path->paths, node);
    KVRReservation* cell = kvrPathsCell(path->paths, node->col, node->row);
    Train* t = path->owner;
    const uint32_t e = node->fromEdge;
    if (cell->booking[e] == 0) {
        if (cell->trains[e]) THROW(EXC_AUDIO, "Incorrect reservation at %i %i %u", node->col, node->row, e);
        cell->trains[e] = t;
        cell->booking[e] = 1;
        return;
    }
    if (cell->trains[e] != t)
        THROW(EXC_AUDIO, "Incorrect reservation %p (should be %p) at %i %i %u, booking %u", (void*)cell->trains[e],
              (void*)t, node->col, node->row, e, cell->booking[e]);
    if (cell->booking[e] == 0xFF)
        THROW(EXC_AUDIO, "Incorrect reservation %p (should be %p) at %i %i %u, booking %u", (void*)cell->trains[e],
              (void*)t, node->col, node->row, e, cell->booking[e]);
    cell->booking[e]++;
}

void reservePortal(KVRPath* path, KVRPortal* portal, const KVRPathNode* node) {
    Train* t = path->owner;
    if (portal->reservationCount == 0) {
        if (portal->reservingTrain)
            THROW(EXC_AUDIO, "Incorrect reservation for portal at %i %i %u %u", node->col, node->row, node->height,
                  node->fromEdge);
        portal->reservingTrain = t;
        portal->reservationCount = 1;
        return;
    }
    if (portal->reservingTrain != t)
        THROW(EXC_AUDIO, "Incorrect reservation %p (should be %p) for portal at %i %i %u %u",
              (void*)portal->reservingTrain, (void*)t, node->col, node->row, node->height, node->fromEdge);
    portal->reservationCount++;
}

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
            THROW(EXC_AUDIO, "Incorrect reservation for portal at %i %i %u %u", node->col, node->row, node->height,
                  node->fromEdge);
        if (--portal->reservationCount == 0) portal->reservingTrain = nullptr;
        return;
    }
    checkCell(walk.path->paths, node);
    KVRReservation* cell = kvrPathsCell(walk.path->paths, node->col, node->row);
    const uint32_t e = node->fromEdge;
    if (cell->trains[e] != t || cell->booking[e] == 0)
        THROW(EXC_AUDIO, "Incorrect reservation at %i %i %u", node->col, node->row, e);
    if (--cell->booking[e] == 0) cell->trains[e] = nullptr;
}

void releaseRange(KVRPath* path, uint32_t from, uint32_t to) {
    NodeWalk walk{path};
    for (uint32_t i = from; i < to; i++) releaseAt(walk, i);
}

}  // namespace

void kvrPathReserveAhead(KVRPath* path) {
    const uint32_t count = kvrPathCount(path);
    uint32_t i = path->reservedTo;
    if (count == 0 || i >= count - 1) return;
    const KVRMap* map = path->paths->map;
    NodeWalk walk{path};
    for (bool first = true;; first = false, i++) {
        const KVRPathNode* node = kvrPathNode(path, i);
        if (!first && node->portalKind == 0) {
            const KVRPathNode* prev = kvrPathNode(path, i - 1);
            if (kvrMapContains(map, prev->col, prev->row) &&
                kvrSignalAspect(map->tiles[prev->row][prev->col], (node->fromEdge + 2) & 3))
                return;
        }
        reserveAt(walk, i);
        path->reservedTo = i + 1;
        if (path->reservedTo >= count - 1) return;
    }
}

void kvrPathReserve(KVRPath* path, uint32_t from, uint32_t to) {
    if (path->reservedFrom < path->reservedTo) kvrPathUnreserveAll(path);
    const uint32_t count = kvrPathCount(path);
    // A stored range is outside data: it must lie in the path, and never on
    // its last node.
    if (from > to || (to > 0 && (count == 0 || to > count - 1)))
        THROW(EXC_AUDIO, "Bad reservation range %u %u of %u nodes", from, to, count);
    path->reservedFrom = path->reservedTo = from;
    NodeWalk walk{path};
    for (uint32_t i = from; i < to; i++) {
        reserveAt(walk, i);
        path->reservedTo = i + 1;
    }
    if (from == to) path->reservedFrom = path->reservedTo = 0;
}

void kvrPathUnreserveBackward(KVRPath* path, uint32_t i) {
    if (i >= path->reservedTo) {
        kvrPathUnreserveAll(path);
        return;
    }
    if (path->reservedFrom >= i) return;
    releaseRange(path, path->reservedFrom, i);
    path->reservedFrom = i;
}

void kvrPathUnreserveForward(KVRPath* path, uint32_t i) {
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
    path->reservedFrom = path->reservedTo = 0;
    Train* t = path->owner;
    KVRPortal* runPortal = nullptr;
    bool inRun = false;
    for (uint32_t i = from; i < to && i < kvrPathCount(path); i++) {
        const KVRPathNode* node = kvrPathNode(path, i);
        if (node->portalKind) {
            if (!inRun) {
                runPortal = kvrPathsPortalAt(path->paths, node);
                inRun = true;
                if (!runPortal) continue;
                if (runPortal->reservingTrain && runPortal->reservingTrain != t)
                    THROW(EXC_AUDIO, "Incorrect reservation for portal at %i %i %u %u", node->col, node->row,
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
        if (cell->booking[e] > 0 && cell->trains[e] != t)
            THROW(EXC_AUDIO, "Incorrect reservation at %i %i %u", node->col, node->row, e);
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

bool kvrPathsConflict(KVRPaths* paths, Train* train, int32_t col, int32_t row, uint32_t a, uint32_t b) {
    if (!train) return false;
    if (a > 3 || b > 3) THROW(EXC_MISUSE, "Invalid side %u or %u", a, b);
    if ((uint16_t)col >= paths->width || (uint16_t)row >= paths->height) return false;
    const uint32_t x = (b + 2) & 3;
    if (x == a) return false;
    const KVRReservation* cell = kvrPathsCell(paths, col, row);
    auto other = [&](uint32_t s) { return cell->trains[s] && cell->trains[s] != train; };
    if (b == a) return other(0) || other(1) || other(2) || other(3);
    if (other(a) || other(x)) return true;
    const uint32_t mine = (1u << a) | (1u << x);
    for (uint32_t s = 0; s < 4; s++) {
        if (s == a || s == x || !other(s)) continue;
        uint32_t exit;
        if (movementOf(cell->trains[s], col, row, s, &exit) && (occupiedSides(s, exit) & mine)) return true;
    }
    return false;
}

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
            if (!turntableHere && Q->height != kvrPathNodeHeight(map, Q->col, Q->row, Q->fromEdge)) return 3;
            if (!(word & 0x200000)) return 3;
            const uint32_t exit = (Q->fromEdge + 2) & 3;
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
            uint32_t r = p + 1;
            const KVRPathNode* last = Q;
            for (; r < count && kvrPathNode(path, r)->portalKind; r++) {
                last = kvrPathNode(path, r);
                if (!kvrMapContains(map, last->col, last->row))
                    THROW(EXC_AUDIO, "Path goes out of bounds inside portal at %i %i", last->col, last->row);
            }
            KVRPortal* end = portalAt(map, last->col, last->row);
            if (!end || end->height != Q->height) return 3;
            const bool atP1 = last->col == end->p1.col && last->row == end->p1.row;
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
        if (kvrSignalAspect(word, (Q->fromEdge + 2) & 3)) return 0;
        if (kvrSignalAspect(word, P->fromEdge) == 1) return 3;
    }
}

void kvrPathsTrackChanged(KVRPaths* paths, int32_t col, int32_t row) {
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
        for (uint32_t k = 0; k < s; k++) earlier |= seen[k] == t;
        if (!earlier) trainTrackChanged(t, col, row);
    }
}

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
            if (v >= (a < b ? a : b) && v <= (a < b ? b : a)) add(p->reservingTrain);
        }
    };
    spanning(&map->portalColumns[col], true);
    spanning(&map->portalRows[row], false);
    bool any = false;
    for (uint32_t k = 0; k < n; k++) {
        if (!trainCoversTile(found[k], col, row)) continue;
        any = true;
        if (visitor && visitor(found[k], user)) return true;
    }
    return any;
}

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
