// What the eight factory kinds share: a 4 x 4 building that founds its own
// industry, adds its capacities and masks to it, names itself from the
// British chain, draws its model and puts concrete under itself. Each kind's
// module holds its constants (a KVRFactoryKind), its step, its reflected
// reader and its card; the record, the reader, the writer and the drawing
// are the same for all of them.
//
// Kind record (12 bytes): u32 version 0, i32 x, i32 y.
#pragma once

#include <stdint.h>

#include "Audio.h"
#include "cards/Cards.h"
#include "ds/InstanceList.h"
#include "structures/Structure.h"

struct Model;

enum : uint32_t {
    KVR_FACTORY_SIZE = 4,
    KVR_FACTORY_VERSION = 0,
    KVR_FACTORY_TILE_WORD = 0x45D00000,
    KVR_FACTORY_NAME_WORDS = 5,
};

// The Sawmill's and the Steel Mill's record: the base and their ambient sound.
struct KVRSoundFactory {
    KVRStructure base;
    Sound sound;          // a second sampler on the kind's catalogue sound; no clip without audio
    uint16_t soundTimer;  // ticks until a new sound may start
    uint16_t soundTime;   // ticks left of the sound that plays
};

typedef KVRStructure* (*KVRFactoryNewL)(Location loc, int32_t x, int32_t y, KVRIndustry* industry);

struct KVRFactoryKind {
    const char* title = {};                   // "Cement Plant": the reader's messages
    const char* words[KVR_FACTORY_NAME_WORDS] = {};
    const char* readerName = {};
    const Card* card = {};
    int32_t capacity[KVR_RESOURCE_COUNT] = {};  // added to the industry, by ordinal
    uint32_t accept = {}, provide = {};
    uint32_t maxDemand = {};                  // 0: draws no power
    size_t recordSize = {};
    InstanceAction step = {};
    InstanceAction render = {};
    double renderPriority = {};
    Sound* sound = {};                        // the catalogue sound, or null
};

// The init every factory kind runs.
void kvrFactoryInit(KVRStructure* s, const KVRFactoryKind* kind, int32_t x, int32_t y, KVRIndustry* industry);
// The kind's build slot: a new industry and the factory on it; when the
// factory cannot be made, the new industry is disposed again.
KVRStructure* kvrFactoryBuild(int32_t x, int32_t y, KVRFactoryNewL newL);
// The kind's reader: version 0, the position, bounds, then newL.
KVRStructure* kvrFactoryRead(InputStream* in, KVRIndustry* industry, const KVRFactoryKind* kind,
                             KVRFactoryNewL newL);
void kvrFactoryWrite(KVRStructure* s, OutputStream* out);
void kvrFactoryTileLayers(KVRTileLayers* layers, const KVRTileInfo* tile, const KVRTileInfo* level, uint32_t flag,
                          KVRTileWord word);

// ---- [SECTION] drawing ----

// The model's primitive lists for which shown(i, context) holds, each with
// its material; all of them without a predicate.
void kvrModelDrawLists(const Model* model, bool (*shown)(uint32_t list, const void* context), const void* context);
// Every primitive list of the model with its material, the first one from
// fitted (a terrain-fitted copy in client memory, kvrStructureAdjustMeshToGround)
// instead of the model's own; a fitted mesh never initialised draws nothing.
void kvrModelDrawFitted(const Model* model, const Mesh* fitted);

// The whole model at the footprint's centre when the footprint is visible.
void kvrFactoryRender(const KVRStructure* s, const Model* model, float height);
// Draws the model's primitive lists for which shown(i, context) holds.
void kvrFactoryRenderLists(const KVRStructure* s, const Model* model, float height,
                           bool (*shown)(uint32_t list, const void* context), const void* context);
// The card picture of a factory: the model on its ground plate.
void kvrFactoryCardPaint(const Model* model, Component* picture, const float* tilt, float modelHeight,
                         bool (*shown)(uint32_t list, const void* context));

// ---- [SECTION] sound ----

// The ambient sound step after a tick that produced `produced` units.
void kvrFactorySoundStep(KVRSoundFactory* f, int produced, float frequencyBase, float frequencySpread, float gain);
