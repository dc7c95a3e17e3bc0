// Structures: everything placed on the map apart from plain track. Every
// kind's record begins with a KVRStructure; the kind's init zeroes its
// record, calls kvrStructureInit, then fills its name, slots, industry,
// flags, map area and list entries. What a kind does differently lives in
// the function slots of the record and in its KVRStructureKind.
//
// Life cycle. kvrStructureInit binds the structure to the scene root and
// registers its identifier; the kind binds it to its industry. Disposal
// clears the grid cells that still hold this structure (unless the
// structure is off grid) and, for an industry's primary structure, disposes
// the industry while that is still live. A kind's NewL goes through
// kvrStructureNewL, which disposes a half-built structure whose init threw,
// so that no registry, list, grid cell or industry keeps a reference to the
// freed block.
//
// Saves. The map file frames one structure as a StructureRecord: "BLDG",
// the identifier, the name of the kind's reflected reader, the industry
// index, then the kind record written by the `write` slot. Every reader has
// the one signature KVRStructureReader (stream, industry) and carries the
// reflection attribute "structure"; the map loader finds it by its name.
#pragma once

#include <stdint.h>

#include <span>
#include <type_traits>

#include "Disposable.h"
#include "Map.h"
#include "Resources.h"
#include "Stream.h"
#include "Zef.h"
#include "tool/StructureBuild.h"

struct Card;
struct KVRIndustry;
struct KVRRecipe;
struct KVRTileInfo;
struct KVRTileLayers;
struct KVRView;
struct MarkovChain;
struct Mesh;
struct OVO;
struct Sprite;
struct TextState;

// ---- [SECTION] records ----

typedef KVRStructure* (*KVRStructureReader)(InputStream* stream, KVRIndustry* industry);
typedef void (*KVRStructureWrite)(KVRStructure* structure, OutputStream* out);
// With a cost stash: only price the removal (0 allowed); without: carry it out.
typedef uint32_t (*KVRStructureDemolish)(KVRStructure* structure, Stash* cost);
typedef void (*KVRStructureDestroy)(KVRStructure* structure);
// A click on the map passes the clicked tile's column and row as a and b.
typedef void (*KVRStructureSelect)(KVRStructure* structure, uintptr_t a, uintptr_t b);
typedef void (*KVRStructureRailHook)(KVRStructure* structure, int32_t column, int32_t row, uint8_t highSpeed,
                                     uint8_t electrified, Stash* cost);
// tile: the terrain tile; level: the levelled tile the builder draws on;
// flag: non-zero when the builder already laid a foundation there.
typedef void (*KVRStructureTileLayers)(KVRTileLayers* layers, const KVRTileInfo* tile, const KVRTileInfo* level,
                                       uint32_t flag, KVRTileWord word);

// Flag bits of KVRStructure.flags (a kind sets its whole word in its init).
enum : uint32_t {
    KVR_STRUCT_DEPOT = 0x1,
    KVR_STRUCT_CORE_OR_STATION = 0x2,
    KVR_STRUCT_PORTAL_A = 0x4,
    KVR_STRUCT_PORTAL_B = 0x8,
    KVR_STRUCT_SIGNAL = 0x10,
    KVR_STRUCT_HOUSE = 0x20,
    KVR_STRUCT_TARGET = 0x40,
    KVR_STRUCT_RAIL = 0x80,
    KVR_STRUCT_CONNECTABLE = 0x100,
    KVR_STRUCT_HOUSE_OR_UNIT = 0x200,
    KVR_STRUCT_TURNTABLE = 0x400,
    KVR_STRUCT_OFF_GRID = 0x800,
    KVR_STRUCT_MINE_OR_DOCK = 0x1000,
    KVR_STRUCT_NAME_LABEL = 0x2000,
    KVR_STRUCT_INDESTRUCTIBLE = 0x4000,
    KVR_STRUCT_STORAGE_TARGET = 0x8000,
    KVR_STRUCT_STORAGE = 0x10000,
    KVR_STRUCT_STORAGE_UNIT = 0x20000,
    // The words the kinds set.
    KVR_FLAGS_INDUSTRY = 0xA140,
    KVR_FLAGS_MINE = 0xB140,
    KVR_FLAGS_DOCK = 0x7140,
    KVR_FLAGS_TOWN_HALL = 0x6140,
    KVR_FLAGS_STORAGE = 0x1A140,
    KVR_FLAGS_STORAGE_UNIT = 0x22200,
    KVR_FLAGS_HOUSE = 0x360,
    KVR_FLAGS_TRAIN_CORE = 0x61C3,
    KVR_FLAGS_TRAIN_STATION = 0x20C2,
    KVR_FLAGS_TURNTABLE = 0x24C1,
    KVR_FLAGS_SIGNAL = 0x890,
    KVR_FLAGS_PORTAL_A = 0x884,
    KVR_FLAGS_PORTAL_B = 0x888,
};

struct KVRStructure {
    Disposable disposable;  // its name is the display name
    uint32_t id;            // from the scene's structure registry
    uint32_t flags;
    KVRIndustry* industry;  // owner, or null
    KVRRect rect;           // footprint in tiles
    uint8_t z;              // base height in corner units (0.25 world units)
    const ZefFunction* reader;
    KVRStructureWrite write;
    KVRStructureDemolish demolish;
    KVRStructureDestroy destroy;
    KVRStructureSelect select;
    KVRStructureRailHook railHook;
    KVRStructureTileLayers tileLayers;
};

struct KVRStructureKind;
typedef const char* (*KVRTerrainCheck)(const KVRStructureKind* kind, KVRRect rect);

// One constant record per kind, the parameter of the kind's card.
struct KVRStructureKind {
    uint32_t width = {}, height = {};  // footprint in tiles
    StructureBuildType placement = {};  // SBT_*
    const Sprite* icon = {};
    const char* requirement = {};
    const Sprite* depositIcon = {};
    KVRTerrainCheck terrainCheck = {};
    uint32_t depositType = {};
    KVRStructure* (*build)(int32_t x, int32_t y) = {};
    KVRStructureReader read = {};
    const char* hint = {};
    uint32_t recipeCount = {};
    const KVRRecipe* recipes = {};
    // Drawn in the world while the kind is being placed (its range
    // outlines); gets the build tool.
    void (*placingRender)(void* tool) = {};
};

// The word the restriction window shows for a placement kind
// (structureBuildTypeName).
const char* kvrPlacementName(uint32_t placement);

// ---- [SECTION] life cycle ----

// Base initialisation, after the kind zeroed the record: Disposable (named
// "anonymous"), bound to the scene root, an identifier from the scene's
// structure registry; stores rect, z, reader and write; destroy =
// kvrStructureExplode.
void kvrStructureInit(KVRStructure* structure, KVRRect rect, uint8_t z, const ZefFunction* reader,
                      KVRStructureWrite write);
// The dispose callback kvrStructureInit installs (for kinds that chain it).
void kvrStructureDispose(Disposable* d);
// The default destroy slot: blast particles on every footprint tile (rows top
// to bottom), then dispose.
void kvrStructureExplode(KVRStructure* structure);

// The NewL of every kind: a zeroed block of size bytes, init(block) run;
// when the init throws, a structure that got as far as kvrStructureInit is
// disposed (leaving no registry entry, list entry, grid cell or industry
// binding behind) and the block freed; the exception goes on. The industry
// the init was given is left to its creator.
KVRStructure* kvrStructureNewImplL(Location loc, size_t size, void (*init)(void* block, void* context),
                                   void* context);
template <class T, class Init>
T* kvrStructureNewL(Location loc, Init&& init) {
    using F = std::remove_reference_t<Init>;
    auto run = [](void* block, void* f) { (*static_cast<F*>(f))(static_cast<T*>(block)); };
    return reinterpret_cast<T*>(kvrStructureNewImplL(loc, sizeof(T), run, &init));
}

// The reflected reader of a kind by its declared name, or null when the
// name is no function with the attribute "structure".
const ZefFunction* kvrStructureReaderDecl(const char* name);

// ---- [SECTION] services of the kinds ----

// A random name from chain and one of count kind words; stored as the
// structure's (owned) name and returned. Deterministic for a map seed,
// position and chain history. 0xF00 "Markov chain failed to generate
// anything" when the chain produces nothing.
const char* kvrStructureNameGenN(KVRStructure* structure, MarkovChain* chain, uint32_t count,
                                 const char* const* words);
// 0xF00 unless the rectangle lies on the map and no structure occupies it.
void kvrStructureBoundsCheck(int32_t x, int32_t y, int32_t w, int32_t h);
uint32_t kvrRectGapSquared(KVRRect a, KVRRect b);
bool kvrRectInRange(KVRRect a, KVRRect b, uint32_t range);
// Quick frustum test of a footprint box (height in world units) against the
// current view of the scene, or an explicit one.
bool kvrRectIsVisible(KVRRect rect, uint8_t z, float height);
bool kvrRectIsVisibleInView(const KVRView* view, KVRRect rect, uint8_t z, float height);
// The hover label over the footprint's top-right corner.
void kvrStructurePaintName(KVRStructure* structure, TextState* text, uint32_t colour);
// The highest corner of tile (x, y): a kind's base height.
uint8_t kvrStructureTileTop(int32_t x, int32_t y);
// Initialises mesh as a copy of sourceMesh drawn from a copy of vertexData
// (the client-memory block its attribute pointers point into), with the
// ground-level vertices (z within 0.01 of 0) on the footprint's border moved
// to the map's corner heights under rect, relative to baseZ. The model is
// centred on the footprint and turned by orientation x 90 degrees as the
// kinds draw it. setNormals writes a border vertex's normal as (nx, ny, 1),
// tilted outwards. The copy is freed with mesh. 0x80000000 "Out of memory";
// 0x10000 when an attribute lies outside vertexData (a buffer offset).
void kvrStructureAdjustMeshToGround(Mesh* mesh, const Mesh* sourceMesh, std::span<const float> vertexData,
                                    KVRRect rect, uint8_t baseZ, int32_t orientation, bool setNormals);
// The first mesh of a loaded model fitted to the structure's footprint at its
// base height (normals set) into fitted, which goes with the structure;
// nothing when the model is not loaded.
void kvrStructureFitModel(KVRStructure* structure, Mesh* fitted, const OVO* model, int32_t orientation);

// ---- [SECTION] stand-in kinds ----
// A plain structure of a footprint, a name and the reader its saves name,
// for tests and tools that need something on the map without a kind's
// behaviour. Its record is the position; it takes no part in the ticks.

struct KVRStandInKind {
    uint32_t width, height;
    uint32_t placement;
    const char* name;        // the display name
    const char* readerName = nullptr;  // null: name + "Read"
};

// A stand-in structure of a kind at (x, y); the caller places it on the map.
KVRStructure* kvrStructureNewL(Location loc, const KVRStandInKind* kind, int32_t x, int32_t y);

#include "structures/Industry.h"
