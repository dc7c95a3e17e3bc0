// Routing state of one map and the routes of trains over it.
//
// Tile sides are numbered by the neighbour across them: 0 (col + 1, row),
// 1 (col, row - 1), 2 (col - 1, row), 3 (col, row + 1); the opposite of side s
// is (s + 2) & 3. A route enters each tile through one side, its `fromEdge`;
// a node stands for the middle of that side. Lengths are 2^20 units a tile:
// a straight step 0x100000, a curve 741455.
//
// `KVRPaths` lives in the map: one reservation cell per tile (which train
// holds each entry side, and how many of its nodes do), a generation byte per
// tile that tells which tiles the last search touched, the eight search nodes
// of each touched tile, and the open set of the route search. A `KVRPath` is
// one train's route: 8-byte nodes, stored byte for byte in saves, and the
// range [reservedFrom, reservedTo) of them that the train holds. The last node
// is never reserved.
//
// Every inconsistency between a path and the grid or a portal throws
// EXC_GAME_STATE (0x20000).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Disposable.h"
#include "ds/PList.h"

struct KVRMap;
struct KVRPortal;
struct KVRStructure;
struct Train;

// ---- [SECTION] geometry ----

inline constexpr int32_t KVR_SIDE_DX[4] = {1, 0, -1, 0};
inline constexpr int32_t KVR_SIDE_DY[4] = {0, -1, 0, 1};

enum : uint32_t {
    // The most tiles a map's route search takes: a node's place and index
    // share one word of an open-set entry.
    PATH_MAX_TILES = 1u << 29,
    PATH_TILE_LENGTH = 0x100000,
    PATH_STEP_STRAIGHT = 0x100000,
    PATH_STEP_CURVE = 741455,  // 2^20 / sqrt(2), rounded down
};

// The rail piece (low six bits of a tile word) joining two sides, 0 for none.
uint32_t kvrPathPiece(uint32_t sideA, uint32_t sideB);

// ---- [SECTION] records ----

enum : uint8_t {
    PATH_NODE_PLAIN = 0,
    PATH_NODE_TUNNEL = 1,
    PATH_NODE_BRIDGE = 2,
};

struct KVRPathNode {
    int16_t col, row;
    uint8_t height;    // the larger corner of side fromEdge; a turntable's highest corner; a portal's level
    uint8_t reserved;  // always 0
    uint8_t fromEdge;  // 0..3
    uint8_t portalKind;  // PATH_NODE_*
};
static_assert(sizeof(KVRPathNode) == 8, "saved byte for byte");

// One tile of the reservation grid, by entry side.
struct KVRReservation {
    Train* trains[4];
    uint8_t booking[4];  // nodes of that train's path reserving the side
};

// One node of the route search; all bytes 0xFF when fresh.
struct KVRSearchNode {
    int16_t col, row;
    uint8_t fromEdge;
    uint8_t parent;       // slot of the previous node, or the depot gate entered
    uint8_t portalLevel;  // with SN_PORTAL_ENTRY, else 0xFF
    uint8_t flags;        // SN_*
    uint64_t cost;
    uint64_t estimate;
    uint32_t steps;
    uint32_t openMark;  // 0 while in the open set, all ones outside it
};
static_assert(sizeof(KVRSearchNode) == 32, "the open mark fills the padding");

enum : uint8_t {
    SN_OPEN = 0x01,
    SN_BLOCKED = 0x02,
    SN_PAST_SIGNAL = 0x04,
    SN_VIA_DEPOT = 0x08,
    SN_PORTAL_ENTRY = 0x10,
    SN_PORTAL_EXIT = 0x20,
    SN_DEPOT_EXIT = 0x40,
    SN_TRANSIENT = 0x80,
};

typedef enum : uint32_t {
    PATH_FOUND = 0,
    PATH_ALREADY = 1,
    PATH_BLOCKED = 2,
    PATH_NONE = 3,
} KVRPathCode;

struct KVRPathResult {
    int32_t col, row;
    uint32_t code;  // KVRPathCode
    uint16_t slot;  // fromEdge, + 4 past a signal
    uint8_t viaDepot;
    uint64_t cost;
};

typedef enum : uint32_t {
    PATH_MODE_NORMAL = 0,  // a conflict in the first block marks the route blocked
    PATH_MODE_AVOID = 1,   // movements that conflict in the first block are discarded
    PATH_MODE_CHECK = 2,   // as NORMAL, but a route through a depot is not cut back
    PATH_MODE_FOLLOW = 3,  // no depots; one-way signals passed backwards at a penalty
} KVRPathMode;

// Whether the tile (col, row) is an arrival for the goal structure.
typedef bool (*KVRPathGoal)(int32_t col, int32_t row, const KVRStructure* goal);

// The open set of the search: a four-ary heap of entries ordered by estimate,
// then by place in the node grid ((row * width + col) * 8 + slot). A node
// taken out or improved leaves its old entry behind, which no longer counts
// when popped.
struct KVRPathOpenEntry {
    uint64_t estimate;
    // place << 32 | the node's index in the node blocks (block * 8 + slot):
    // ordered by place, and the node found without the tile's index.
    uint64_t at;
};
struct KVRPathOpenSet {
    KVRPathOpenEntry* entries;
    uint32_t count, capacity;
    bool deadTop;  // the top entry is the node popped last, no longer counting
};

// What a search reads of a touched tile, read once when it is touched.
struct KVRSearchTile {
    KVRStructure* structure;
    uint32_t tile;  // row * width + col
    uint32_t word;  // the tile word
};

struct KVRPaths;

struct KVRPath {
    Disposable disposable;  // kvrPathDispose
    Train* owner;           // null for a tool's own path
    KVRPaths* paths;
    uint32_t reservedFrom, reservedTo;
    PList nodes;  // KVRPathNode
    // Each node's distance from the first, known for the first startsCount
    // nodes and filled on demand: a train asks where it stands on its path
    // several times a tick. Not saved; cut back with the nodes.
    uint64_t* starts;
    uint32_t startsCount, startsCapacity;
};

struct KVRPaths {
    Disposable disposable;  // kvrPathsDispose
    uint16_t width, height;
    KVRMap* map;
    KVRReservation** reservations;  // [row][col]
    uint8_t** generations;          // [row][col]
    uint8_t generation;
    // The search's nodes in blocks of eight (fromEdge + 4 * level), one block
    // per touched tile in the order the search touched them: a search keeps
    // to the first blocks, which stay in the cache from one search to the
    // next, and a tile costs only its own block. Room for every tile, so a
    // node never moves during a search.
    KVRSearchNode* blocks;      // aligned to a cache line in blockStore: no node straddles two lines
    void* blockStore;
    uint32_t* tileBlocks;       // [row * width + col]: the tile's block while its generation is current
    KVRSearchTile* blockTiles;  // per block, what the search reads of its tile
    uint32_t blockCount;
    KVRSearchNode untouched;  // all 0xFF: what a tile the last search did not touch holds
    KVRPathOpenSet open;      // search nodes by estimate, then grid position
    uint64_t expanded;        // nodes expanded by all searches so far
    uint64_t trackChanges;    // kvrPathsTrackChanged calls so far
};

// ---- [SECTION] the map's routing state ----

// Called by the map's constructor; 0x80000000 "Out of memory", also for a map
// of more than PATH_MAX_TILES tiles.
void kvrPathsInit(KVRPaths* paths, KVRMap* map);
void kvrPathsDispose(Disposable* d);
// pathOpenCompare: estimate ascending, then position in the node grid.
// One wide comparison, without a branch the heap's sifting would mispredict.
inline bool kvrPathOpenBefore(const KVRPathOpenEntry& a, const KVRPathOpenEntry& b) {
    using Key = unsigned __int128;
    const Key ka = (Key)a.estimate << 64 | a.at, kb = (Key)b.estimate << 64 | b.at;
    return ka < kb;
}
inline KVRReservation* kvrPathsCell(KVRPaths* paths, int32_t col, int32_t row) { return &paths->reservations[row][col]; }

// ---- [SECTION] paths ----

KVRPath* kvrPathNewL(Location loc, KVRPaths* paths, Train* train, const KVRPathNode* prefix, uint32_t prefixCount,
                     const KVRPathResult* result);
void kvrPathInit(KVRPath* path, KVRPaths* paths, Train* train, const KVRPathNode* prefix, uint32_t prefixCount,
                 const KVRPathResult* result);
KVRPath* kvrPathNewL0(Location loc, KVRPaths* paths, Train* train, uint32_t capacity);
void kvrPathInit0(KVRPath* path, KVRPaths* paths, Train* train, uint32_t capacity);
void kvrPathDispose(Disposable* d);

inline uint32_t kvrPathCount(const KVRPath* path) { return (uint32_t)path->nodes.count; }
inline KVRPathNode* kvrPathNode(const KVRPath* path, uint32_t i) { return pListAt<KVRPathNode>(&path->nodes, i); }
void kvrPathAppend(KVRPath* path, const KVRPathNode* node);
// Appends the straight continuation of the last node (kind 0).
void kvrPathExtend(KVRPath* path);
uint32_t kvrPathStepLength(const KVRPath* path, uint32_t i);
uint64_t kvrPathLength(const KVRPath* path);
uint32_t kvrPathIndexAt(const KVRPath* path, uint64_t distance, uint8_t bias);
void kvrPathLocate(const KVRPath* path, uint32_t* index, uint32_t* stepLength, uint64_t* offset, uint64_t distance);
// Shorter: releases from node n - 1 on; longer: EXC_ARGUMENT "Cannot truncate path of length %zu to length %u".
void kvrPathTruncate(KVRPath* path, uint32_t n);
// The ordinary node height at (col, row) entered through side: the larger
// corner of that side, or the highest corner on a turntable tile.
uint8_t kvrPathNodeHeight(const KVRMap* map, int32_t col, int32_t row, uint32_t side);

// ---- [SECTION] reservation ----

void kvrPathReserveAhead(KVRPath* path);
void kvrPathReserve(KVRPath* path, uint32_t from, uint32_t to);
void kvrPathUnreserveBackward(KVRPath* path, uint32_t i);
void kvrPathUnreserveForward(KVRPath* path, uint32_t i);
void kvrPathUnreserveAll(KVRPath* path);
bool kvrPathsConflict(KVRPaths* paths, Train* train, int32_t col, int32_t row, uint32_t entrySide,
                      uint32_t nextFromEdge);
// 0 usable, 2 blocked by another train, 3 broken.
uint32_t kvrPathTrackBroken(KVRPath* path);
void kvrPathsTrackChanged(KVRPaths* paths, int32_t col, int32_t row);
// Calls visitor(train, user) for each train whose body covers the tile until
// one returns true; true when any train covers it.
bool kvrPathsForTrainsAt(KVRPaths* paths, int32_t col, int32_t row, bool (*visitor)(void* train, void* user),
                         void* user);
Train* kvrPathsTrainAt(KVRPaths* paths, int32_t col, int32_t row);
KVRPortal* kvrPathsPortalAt(KVRPaths* paths, const KVRPathNode* node);

// ---- [SECTION] route search ----

// Best-first search from the start nodes to a tile that the goal predicate
// accepts (only tiles whose structure has every bit of mask, unless mask is
// -1). checkStarts: the starts are a train's own, standing on its path.
// Nodes dearer than costLimit are not used (all ones: no limit). Writes the
// line "P" to standard output. Throws only on inconsistent map data.
void kvrPathSearch(KVRPathResult* result, KVRPaths* paths, Train* train, uint8_t startCount,
                   const KVRPathNode* starts, bool checkStarts, int32_t mask, KVRPathGoal goal,
                   const KVRStructure* goalStructure, uint64_t costLimit, KVRPathMode mode);
// The node of the last search at (col, row) and slot (fromEdge + 4 * level),
// or paths->untouched (flags 0xFF) where that search did not reach.
KVRSearchNode* kvrPathsSearchNode(KVRPaths* paths, int32_t col, int32_t row, uint32_t slot);
// The eight nodes of (col, row) for the last search, all bytes 0xFF when it
// had not touched the tile; the tile counts as touched from then on.
KVRSearchNode* kvrPathsTouchTile(KVRPaths* paths, int32_t col, int32_t row);
// After PATH_BLOCKED: the last node of the route before its blocked part, or the start.
KVRSearchNode* kvrPathsFindBlockage(KVRPaths* paths, const KVRPathResult* result);
// The tile's structure is the goal.
bool pathGoalStructure(int32_t col, int32_t row, const KVRStructure* goal);
// The tile's structure belongs to the goal's industry.
bool pathGoalSameOwner(int32_t col, int32_t row, const KVRStructure* goal);
