/*
 * Gives the factory kinds one shared life cycle, save record, drawing and ambient sound.
 * Construction goes from kvrFactoryBuild or kvrFactoryRead through the kind's own maker into
 * kvrFactoryInit, which takes everything that differs from a KVRFactoryKind and ties structure,
 * industry, map and instance lists together. Drawing narrows down to kvrModelDrawLists, with an
 * optional predicate that chooses which parts of a model appear. The sound step keeps two
 * countdowns in the larger KVRSoundFactory record and expects to be called once per tick.
 */
#include "structures/Factory.h"

#include <stdlib.h>
#include <string.h>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "DeclarationLookup.h"
#include "Exception.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "KVRIO.h"
#include "NameGen.h"
#include "Scene.h"
#include "Views.h"
#include "cards/CardViews.h"
#include "gui/Component.h"
#include "GL/Mesh.h"
#include "GL/Mtllib.h"
#include "math/Math.h"
#include "tiles/TileLayers.h"

// ---- [SECTION] life cycle ----

void kvrFactoryInit(KVRStructure* s, const KVRFactoryKind* kind, int32_t x, int32_t y, KVRIndustry* ind) {
    // recordSize clears the whole record, including what a larger kind keeps after its base, such
    // as the sound timers. It must match the type the kind's maker allocates.
    memset(s, 0, kind->recordSize);
    if (!ind) THROW(EXC_ARGUMENT, "%s requires an industry", kind->title);
    const KVRRect rect{x, y, KVR_FACTORY_SIZE, KVR_FACTORY_SIZE};
    const uint8_t z = kvrStructureTileTop(x, y);
    kvrStructureInit(s, rect, z, kvrStructureReaderDecl(kind->readerName), kvrFactoryWrite);
    kvrStructureNameGenN(s, &nameGenBritish, KVR_FACTORY_NAME_WORDS, kind->words);
    kvrIndustryCardAttach(ind, kind->card, true);
    s->industry = ind;
    s->select = kvrIndustryWindowOpen;
    s->tileLayers = kvrFactoryTileLayers;
    ind->primary = s;
    // Capacities are added and the masks below are OR-ed in, so whatever the industry already
    // holds stays in place.
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) ind->capacity.amount[i] += kind->capacity[i];
    ind->accept |= kind->accept;
    ind->provide |= kind->provide;
    // A kind with a maxDemand of 0 draws no power and leaves the industry's power fields
    // untouched.
    if (kind->maxDemand) {
        ind->powered = 1;
        ind->limitable = 1;
        ind->maxDemand = kind->maxDemand;
    }
    bindDisposal(&ind->disposable, &s->disposable);
    s->flags = KVR_FLAGS_INDUSTRY;
    kvrMapSetArea(&scene.map, rect, KVR_FACTORY_TILE_WORD, s);
    instanceListAdd(&scene.tickList, &s->disposable, kind->step, 2.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.renderList, &s->disposable, kind->render, kind->renderPriority, INSTANCE_SEQUENCE_AUTO);
    // Only a kind whose record is a KVRSoundFactory may set sound, because the cast below writes
    // past the base.
    if (kind->sound) {
        // The first wait is a random 0 to 299 ticks, so that factories made together do not all
        // sound at once.
        KVRSoundFactory* f = reinterpret_cast<KVRSoundFactory*>(s);
        // Cosmetic: the process-wide source, not the game's generator.
        f->soundTimer = (uint16_t)(ruxeRand() % 300);
        // Without clip data the sampler stays zeroed, and kvrFactorySoundStep takes its null data
        // as the sign to stay silent.
        if (kind->sound->data) {
            soundInit2(&f->sound, kind->sound);
            bindDisposal(&s->disposable, &f->sound.disp);
        }
    }
}

KVRStructure* kvrFactoryBuild(int32_t x, int32_t y, KVRFactoryNewL newL) {
    // Founded before the TRY: if this call itself throws, there is no industry yet to dispose.
    KVRIndustry* ind = kvrIndustryNewL(LOC);
    KVRStructure* s = nullptr;
    TRY {
        // A failed factory must not leave an industry without structures in
        // every later save.
        FINALLY(EXC_ANY, disposeV, &ind->disposable);
        s = newL(LOC, x, y, ind);
    } END_TRY
    return s;
}

KVRStructure* kvrFactoryRead(InputStream* in, KVRIndustry* ind, const KVRFactoryKind* kind, KVRFactoryNewL newL) {
    const uint32_t version = kvrIOReadU(in);
    if (version != KVR_FACTORY_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    int32_t xy[2];
    inputStreamReadFullyL(in, LOC, sizeof xy, xy);
    // A file names an industry for every factory it wrote; one without is
    // refused as a fault of the file, not of the program.
    if (!ind) THROW(EXC_FORMAT, "%s requires an industry", kind->title);
    // The position comes from the file and kvrFactoryInit has no bounds test of its own, so it is
    // checked before newL can use it.
    kvrStructureBoundsCheck(xy[0], xy[1], KVR_FACTORY_SIZE, KVR_FACTORY_SIZE);
    return newL(LOC, xy[0], xy[1], ind);
}

// Packs version, x and y at offsets 0, 4 and 8 and writes them at once. The reader takes them in
// the same order, and the Electrofuel Plant saves through this function too.
void kvrFactoryWrite(KVRStructure* s, OutputStream* out) {
    uint8_t head[12];
    const uint32_t version = KVR_FACTORY_VERSION;
    memcpy(head, &version, 4);
    memcpy(head + 4, &s->rect.x, 4);
    memcpy(head + 8, &s->rect.y, 4);
    out->write(out, sizeof head, head);
}

void kvrFactoryTileLayers(KVRTileLayers* layers, const KVRTileInfo* tile, const KVRTileInfo*, uint32_t flag,
                          KVRTileWord) {
    // The concrete goes down for flag 0 only; a call with another flag adds nothing.
    if (flag == 0) kvrTileLayersPutQuad(layers, TLG_GROUND, tile, &spr.tiles.concrete[0], 0);
}

// ---- [SECTION] drawing ----

void kvrModelDrawLists(const Model* model, bool (*shown)(uint32_t, const void*), const void* context) {
    // Without a predicate the whole model is drawn at once. Otherwise the lists are walked by
    // index, and one that has no material of its own is drawn with whatever was applied before it.
    if (!shown) return modelVBODrawAll(model);
    modelVBOBegin(model);
    MtlState state = {};
    const uint32_t n = model->mesh->primitiveListCount;
    for (uint32_t i = 0; i < n; i++) {
        if (!shown(i, context)) continue;
        if (model->materials && model->materials[i]) mtlApply(model->materials[i], &state);
        modelVBODraw(model, i);
    }
    if (n) mtlReset(&state);
    modelVBOEnd(model);
}

void kvrModelDrawFitted(const Model* model, const Mesh* fitted) {
    const uint32_t n = model->mesh->primitiveListCount;
    if (!n) return;
    MtlState state = {};
    if (model->materials && model->materials[0]) mtlApply(model->materials[0], &state);
    // Drawn from client arrays: no vertex or index buffer may be bound here.
    if (fitted->attributes) render(fitted);
    // List 0 has already been drawn from fitted, so the model's own buffers supply the lists from
    // 1 on.
    modelVBOBegin(model);
    for (uint32_t i = 1; i < n; i++) {
        if (model->materials && model->materials[i]) mtlApply(model->materials[i], &state);
        modelVBODraw(model, i);
    }
    mtlReset(&state);
    modelVBOEnd(model);
}

void kvrFactoryRenderLists(const KVRStructure* s, const Model* model, float height,
                           bool (*shown)(uint32_t, const void*), const void* context) {
    // Missing meshes and footprints out of view are dropped before any GL state or matrix is
    // touched.
    if (!model->mesh || !kvrRectIsVisible(s->rect, s->z, height)) return;
    glColor4f(1, 1, 1, 1);
    glPushMatrix();
    glTranslatef(s->rect.x + 2.0f, s->rect.y + 2.0f, s->z * 0.25f);
    kvrModelDrawLists(model, shown, context);
    glPopMatrix();
}

void kvrFactoryRender(const KVRStructure* s, const Model* model, float height) {
    kvrFactoryRenderLists(s, model, height, nullptr, nullptr);
}

// The predicate gets a null context here, because a card has no structure behind it; one that
// reads its context cannot be passed.
void kvrFactoryCardPaint(const Model* model, Component* picture, const float* tilt, float modelHeight,
                         bool (*shown)(uint32_t, const void*)) {
    if (!model->mesh) return;
    cardModelBegin(picture->w, picture->h, 4.0f, modelHeight, tilt);
    glColor4f(1, 1, 1, 1);
    kvrModelDrawLists(model, shown, nullptr);
    cardGroundRender(0xFF808080, 4.0f);
    cardModelEnd();
}

// ---- [SECTION] sound ----

void kvrFactorySoundStep(KVRSoundFactory* f, int produced, float base, float spread, float gain) {
    const KVRStructure* s = &f->base;
    const bool windowOpen = s->industry && s->industry->window;
    const KVRView* view = windowOpen ? nullptr : &scene.camera.view;
    // The map's heights are required as well as a clip, since at() samples the ground height to
    // place the sound.
    const bool audible = f->sound.data != nullptr && scene.map.heights;
    auto at = [&] {
        const float x = s->rect.x + 2.0f, y = s->rect.y + 2.0f;
        return V4{x, y, kvrMapHeightAt(&scene.map, V2{x, y}), 1};
    };
    // A new sound needs production on this very tick and an expired soundTimer. The sound is
    // followed for 300 ticks, while the timer starts at 600 to 900 and already counts the current
    // tick: set to 600, it reaches 0 after 599 further steps, so the next start is possible 600
    // ticks after this one. The countdowns run even when nothing is audible.
    if (produced > 0 && f->soundTimer == 0) {
        const float r = (float)ruxeRand() / (float)RUXE_RAND_MAX;
        if (audible) kvrViewPlaySound(view, &f->sound, at(), gain, base + spread * r);
        f->soundTime = 300;
        f->soundTimer = (uint16_t)(600 + ruxeRand() % 301);
        f->soundTimer--;
    } else if (f->soundTime != 0) {
        if (audible) kvrViewPlaceSound(view, &f->sound, at(), 0.33f);
        f->soundTime--;
        if (f->soundTimer) f->soundTimer--;
    } else if (f->soundTimer) {
        f->soundTimer--;
    }
}
