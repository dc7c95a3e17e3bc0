#include "structures/Structure.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "DeclarationLookup.h"
#include "Exception.h"
#include "KVRIO.h"
#include "Map.h"
#include "Markov.h"
#include "Memory.h"
#include "Scene.h"
#include "Views.h"
#include "GL/Mesh.h"
#include "format/OVO.h"
#include "ds/PList.h"
#include "gui/PaintUtil.h"
#include "gui/TextState.h"
#include "math/Math.h"

// ---- [SECTION] placement names ----

const char* kvrPlacementName(uint32_t placement) { return structureBuildTypeName(placement); }

// ---- [SECTION] life cycle ----

void kvrStructureDispose(Disposable* d) {
    KVRStructure* s = reinterpret_cast<KVRStructure*>(d);
    KVRMap* map = &scene.map;
    // Only the cells that still hold this structure: a refused or half-built
    // structure must never clear a neighbour's tiles.
    if (!(s->flags & KVR_STRUCT_OFF_GRID) && map->structureGrid) {
        // Clamped to the map, since a refused structure may lie partly outside it: x = -2 with w =
        // 6 visits columns 0 to 3. The far edges are 64-bit so that a huge position cannot
        // overflow.
        const int32_t x0 = s->rect.x > 0 ? s->rect.x : 0, y0 = s->rect.y > 0 ? s->rect.y : 0;
        const int64_t x1 = (int64_t)s->rect.x + s->rect.w, y1 = (int64_t)s->rect.y + s->rect.h;
        for (int32_t y = y0; y < y1 && y < (int32_t)map->height; y++)
            for (int32_t x = x0; x < x1 && x < (int32_t)map->width; x++)
                if (map->structureGrid[y][x] == s) kvrMapSetArea(map, KVRRect{x, y, 1, 1}, 0, nullptr);
    }
    KVRIndustry* ind = s->industry;
    // The industry may be the one being disposed (it disposes its
    // structures): dispose it only while it is live, so never twice.
    if (ind && ind->primary == s) {
        // Cleared before the industry is disposed, so its own disposal no longer finds this
        // structure as primary.
        ind->primary = nullptr;
        if (disposableIsLive(&ind->disposable)) dispose(&ind->disposable);
    }
}

// Must come before the kind fills its own slots: destroy gets a default here that a kind may then
// replace. Industry and flags are not touched and stay zero until the kind sets them.
void kvrStructureInit(KVRStructure* s, KVRRect rect, uint8_t z, const ZefFunction* reader, KVRStructureWrite write) {
    disposableInitL(LOC, &s->disposable, kvrStructureDispose);
    bindDisposal(&scene.disposable, &s->disposable);
    s->id = sceneRegisterID(&scene.structureIDs, &s->disposable);
    s->rect = rect;
    s->z = z;
    s->reader = reader;
    s->write = write;
    s->destroy = kvrStructureExplode;
}

void kvrStructureExplode(KVRStructure* s) {
    if (s->rect.w > 0 && s->rect.h > 0)
        for (int32_t y = s->rect.y; y < s->rect.y + s->rect.h; y++)
            for (int32_t x = s->rect.x; x < s->rect.x + s->rect.w; x++) kvrMapExplodeTile(&scene.map, x, y);
    // Comes last because the loops above still read the footprint from the structure.
    dispose(&s->disposable);
}

namespace {

struct NewState {
    KVRStructure* block;
};

void newFinalizer(void* p) {
    KVRStructure* s = static_cast<NewState*>(p)->block;
    // A structure that reached kvrStructureInit is known to the scene root,
    // the registry and whatever lists it joined: its disposal removes it from
    // all of them. The industry is its creator's to keep or dispose.
    if (s->disposable.disposeCallback == kvrStructureDispose && disposableIsLive(&s->disposable)) {
        // Both links are cut before dispose. With industry null, kvrStructureDispose skips its
        // industry branch, so a failed init does not take the creator's industry down, and the
        // industry keeps no primary pointer to the freed block.
        if (s->industry && s->industry->primary == s) s->industry->primary = nullptr;
        s->industry = nullptr;
        dispose(&s->disposable);
    }
    ofree(LOC, s);
}

}  // namespace

KVRStructure* kvrStructureNewImplL(Location loc, size_t size, void (*init)(void*, void*), void* context) {
    // The finalizer is registered before init runs and acts only on a throw; on success the block
    // passes to the caller.
    NewState st{static_cast<KVRStructure*>(ocallocL(loc, size))};
    TRY {
        FINALLY(EXC_ANY, newFinalizer, &st);
        init(st.block, context);
    } END_TRY
    zefNewAdopt(st.block);
    return st.block;
}

const ZefFunction* kvrStructureReaderDecl(const char* name) {
    const ZefType* d = kvrDeclarationLookup(name);
    // A missing name, a non-function and a function without the attribute all give null rather
    // than a throw; standInInit turns that null into an exception.
    if (!d || d->kind != ZEF_KIND_FUNCTION || !zefGetAttribute(d, "structure")) return nullptr;
    return reinterpret_cast<const ZefFunction*>(d);
}

// ---- [SECTION] names ----

const char* kvrStructureNameGenN(KVRStructure* s, MarkovChain* chain, uint32_t count, const char* const* words) {
    // Packs the position into one integer before hashing it: x = 5, y = 3 gives 3 * 65536 + 5 =
    // 196613. The hash is added to the map seed, so the same place on the same map starts from the
    // same state.
    const int32_t h = iNoiseI((int32_t)(((uint32_t)s->rect.y << 16) + (uint32_t)s->rect.x));
    constexpr uint64_t MASK = (1ull << 48) - 1, MUL = 0x5DEECE66Dull;
    // A 48-bit linear congruential generator with the constants of java.util.Random, including its
    // scrambling of the seed. One step is made by hand to pick the word, so count must not be 0;
    // the chain then continues from the same state.
    MarkovRandom g{((scene.map.seed + (uint64_t)(int64_t)h) ^ MUL) & MASK, MUL, 11};
    g.state = (g.state * MUL + 11) & MASK;
    const char* word = words[(g.state >> 16) % count];
    const size_t wordLength = strlen(word);
    PList text;
    pListInit(&text, 128, 1);
    // An empty chain leaves this false without its first syllable being touched, and so ends in
    // the exception. The depth limit shrinks with the kind word: "Mineral Mine" has 12 characters
    // and leaves 60, while a word of 72 or more leaves 0 instead of wrapping round.
    bool made = false;
    TRY {
        FINALLY(EXC_ANY, [](void* p) { pListUninit(static_cast<PList*>(p)); }, &text);
        const uint32_t depth = wordLength < 72 ? (uint32_t)(72 - wordLength) : 0;
        made = chain->syllableCount > 0 && markovChainGenerate(chain, &g, &text, 0, &chain->syllables[0], depth);
        if (!made) THROW(EXC_FORMAT, "Markov chain failed to generate anything");
        pListAddV(&text, 1, " ");
        pListAddV(&text, wordLength, word);
        pListAddV(&text, 1, "");
    } END_TRY
    char* name = static_cast<char*>(pListUninitAndGet(&text));
    if (s->disposable.nameOwned) ofree(LOC, const_cast<char*>(s->disposable.name));
    s->disposable.name = name;
    s->disposable.nameOwned = 1;
    return name;
}

// ---- [SECTION] rectangles ----

void kvrStructureBoundsCheck(int32_t x, int32_t y, int32_t w, int32_t h) {
    const KVRMap* map = &scene.map;
    const int64_t mw = map->width, mh = map->height;
    // Runs before the grid is indexed. The 64-bit sums keep x + w from wrapping. On a map 64 wide,
    // x = 58 with w = 6 just fits and x = 59 is refused; an empty rectangle inside the map passes.
    if (x < 0 || y < 0 || (int64_t)x + w > mw || (int64_t)y + h > mh || w < 0 || h < 0)
        THROW(EXC_FORMAT, "Bad structure bounds %i %i %i %i / %i %i", x, y, w, h, (int)mw, (int)mh);
    for (int32_t ty = y; ty < y + h; ty++)
        for (int32_t tx = x; tx < x + w; tx++)
            if (const KVRStructure* s = map->structureGrid[ty][tx])
                THROW(EXC_FORMAT, "Position %i %i already occupied: %s", tx, ty, s->disposable.name);
}

namespace {

// Distance between two spans on one axis, 0 when they touch or overlap. p is a's start clamped
// into b, and q is p clamped into a. For a = 0..6 and b = 10..14, p = 10 and q = 6, so the gap is
// 4.
uint32_t axisGap(int32_t a, int32_t aw, int32_t b, int32_t bw) {
    const int64_t ae = (int64_t)a + aw, be = (int64_t)b + bw;
    int64_t p = a > b ? a : b;
    p = p < be ? p : be;
    int64_t q = p > a ? p : a;
    q = q < ae ? q : ae;
    return (uint32_t)(p > q ? p - q : q - p);
}

}  // namespace

uint32_t kvrRectGapSquared(KVRRect a, KVRRect b) {
    const uint32_t gx = axisGap(a.x, a.w, b.x, b.w), gy = axisGap(a.y, a.h, b.y, b.h);
    return gx * gx + gy * gy;
}

// Strict comparison: a gap of 4 is outside range 4 but inside range 5, and range 0 rejects even
// overlapping rectangles.
bool kvrRectInRange(KVRRect a, KVRRect b, uint32_t range) { return kvrRectGapSquared(a, b) < range * range; }

// ---- [SECTION] drawing services ----

bool kvrRectIsVisibleInView(const KVRView* view, KVRRect rect, uint8_t z, float height) {
    if (!view) return false;
    const double s = f64PropRead(&view->zoom);
    const double vw = view->component.w, vh = view->component.h;
    // Written as a negation so that a NaN zoom is rejected along with zero and negative ones.
    if (!(s > 0)) return false;
    // Margin in pixels around the projected centre, taken from the longer side. A 6 x 6 footprint
    // with vh = 800 and s = 40 gets r of about 42.4; with height 1, r2 below is about 25.5.
    const double r = (rect.w > rect.h ? rect.w : rect.h) * 0.3536 * vh / s;
    const V4 p = kvrViewToScreen(view, V4{rect.x + rect.w * 0.5f, rect.y + rect.h * 0.5f, z * 0.25f + height * 0.5f, 1});
    const double r2 = height * 0.21650635094610965 * vh / s + r * 0.5;
    return -r < p.x && p.x < vw + r && -r2 < p.y && p.y < vh + r2;
}

bool kvrRectIsVisible(KVRRect rect, uint8_t z, float height) {
    // Outside the drawing of a particular view, the scene's camera decides.
    const KVRView* view = kvrViewWorld.currentView ? kvrViewWorld.currentView : &scene.camera.view;
    return kvrRectIsVisibleInView(view, rect, z, height);
}

void kvrStructurePaintName(KVRStructure* s, TextState* text, uint32_t colour) {
    const KVRView* view = kvrViewWorld.currentView ? kvrViewWorld.currentView : &scene.camera.view;
    const V4 p = kvrViewToScreen(view, V4{(float)(s->rect.x + s->rect.w), (float)s->rect.y, s->z * 0.25f + 0.5f, 1});
    // Has to precede the box, which is sized from the text's width and height.
    textStateValidate(text, &fonts.ubuntu12, s->disposable.name, 0, 0, 0.5f, 1.0f);
    glPushMatrix();
    // Truncated to whole pixels so the bitmap glyphs are not blurred between them.
    glTranslatef((float)(int32_t)p.x, (float)(int32_t)p.y, 0);
    glPushMatrix();
    // The box extends 2 pixels beyond the text at the sides and 1 above and below: a 50 x 14 text
    // gets a box from (-27, -15) to (27, 1). The inner matrix pair keeps this offset away from the
    // text.
    glTranslatef((float)(-text->width / 2 - 2), (float)(-text->height - 1), 0);
    paintSolid(text->width + 4, text->height + 2, colour);
    glPopMatrix();
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    bmfTextRender(&text->layout);
    glPopMatrix();
}

uint8_t kvrStructureTileTop(int32_t x, int32_t y) {
    // No bounds are checked: (x, y) must be a tile of the map, and the corner row and column after
    // it are read too. Corners 4, 5, 4 and 6 give 6.
    uint8_t** h = scene.map.heights;
    uint8_t m = h[y][x];
    for (uint8_t v : {h[y][x + 1], h[y + 1][x], h[y + 1][x + 1]}) m = v > m ? v : m;
    return m;
}

// ---- [SECTION] stand-in kinds ----

namespace {

// A plain kind's record: its position.
void standInWrite(KVRStructure* s, OutputStream* out) {
    kvrIOWriteI(out, s->rect.x);
    kvrIOWriteI(out, s->rect.y);
}

void standInInit(KVRStructure* s, const KVRStandInKind* kind, int32_t x, int32_t y) {
    char name[64];
    const char* readerName = kind->readerName;
    if (!readerName) {
        // A kind named "House" looks for "HouseRead". A result over 63 characters is cut short.
        snprintf(name, sizeof name, "%sRead", kind->name);
        readerName = name;
    }
    // Looked up before kvrStructureInit, so a missing reader fails while nothing is registered
    // yet.
    const ZefFunction* reader = kvrStructureReaderDecl(readerName);
    if (!reader) THROW(EXC_ARGUMENT, "No structure reader %s", readerName);
    kvrStructureInit(s, KVRRect{x, y, (int32_t)kind->width, (int32_t)kind->height}, 0, reader, standInWrite);
    // Set after the base init, which gives a name of its own. The string is borrowed, with
    // nameOwned still 0, so it must outlive the structure.
    s->disposable.name = kind->name;
}

}  // namespace

KVRStructure* kvrStructureNewL(Location loc, const KVRStandInKind* kind, int32_t x, int32_t y) {
    // The explicit template argument selects the template, so this overload does not call itself.
    return kvrStructureNewL<KVRStructure>(loc, [&](KVRStructure* s) { standInInit(s, kind, x, y); });
}

// ---- [SECTION] terrain-fitted meshes ----

namespace {

// The byte offset of an attribute inside the vertex block, or SIZE_MAX when
// its values do not all lie in it.
size_t attributeOffset(const MeshAttribute* a, std::span<const float> data, size_t vertexCount) {
    const uintptr_t base = (uintptr_t)data.data(), p = (uintptr_t)a->pointer;
    const size_t bytes = data.size_bytes();
    // The first test must precede the subtraction, which would wrap for a pointer below the block.
    if (p < base || p - base >= bytes) return SIZE_MAX;
    const size_t offset = p - base;
    // End of the last vertex's value, at four bytes a component. Offset 12, stride 32, 3
    // components and 100 vertices give 12 + 99 * 32 + 12 = 3192, inside a block of 3200 bytes.
    // Offset and stride must be multiples of 4 because the caller indexes floats.
    const size_t last = offset + (vertexCount ? vertexCount - 1 : 0) * a->stride + a->componentCount * 4;
    return last <= bytes && offset % 4 == 0 && a->stride % 4 == 0 ? offset : SIZE_MAX;
}

}  // namespace

void kvrStructureAdjustMeshToGround(Mesh* mesh, const Mesh* source, std::span<const float> data, KVRRect rect,
                                    uint8_t baseZ, int32_t orientation, bool setNormals) {
    const MeshAttribute* position = nullptr;
    const MeshAttribute* normal = nullptr;
    for (uint32_t i = 0; i < source->attributeCount; i++) {
        const MeshAttribute* a = &source->attributes[i];
        if (a->attribute == VA_POSITION) position = a;
        if (a->attribute == VA_NORMAL) normal = a;
    }
    // A zero stride is refused because the vertex count is found by dividing by it.
    if (!position || position->componentCount < 3 || position->type != DT_FLOAT || !position->stride)
        THROW(EXC_MISUSE, "Mesh to fit has no three-float positions");
    const size_t stride = position->stride / 4;
    const size_t vertexCount = data.size() / stride;
    // Every attribute is moved onto the copy: all must lie in the block.
    for (uint32_t i = 0; i < source->attributeCount; i++)
        if (attributeOffset(&source->attributes[i], data, vertexCount) == SIZE_MAX)
            THROW(EXC_MISUSE, "Mesh attribute %u is not in the vertex data", i);
    float* copy = static_cast<float*>(omallocL(LOC, data.size_bytes() ? data.size_bytes() : 1));
    TRY {
        FINALLY(EXC_ANY, deferredDel, copy);
        memcpy(copy, data.data(), data.size_bytes());
        const size_t pos = attributeOffset(position, data, vertexCount) / 4;
        const size_t nor = normal && normal->componentCount == 3 && normal->type == DT_FLOAT
                               ? attributeOffset(normal, data, vertexCount) / 4
                               : SIZE_MAX;
        const float W = (float)rect.w, H = (float)rect.h;
        for (size_t v = 0; v < vertexCount; v++) {
            float* p = copy + v * stride + pos;
            if (fabsf(p[2]) > 0.01f) continue;
            const float vx = p[0], vy = p[1];
            float X, Y;
            // Turns the centred model position into footprint coordinates from 0 to W and 0 to H.
            // On a 6 x 6 footprint with orientation 1, vertex (3, -1) lands at (2, 0), on the edge
            // where Y is 0. Only the height lookup uses the result; the vertex keeps its x and y,
            // so drawing must still apply the rotation.
            switch (orientation & 3) {
            case 0: X = vx + W / 2, Y = vy + H / 2; break;
            case 1: X = vy + W / 2, Y = H / 2 - vx; break;
            case 2: X = W / 2 - vx, Y = H / 2 - vy; break;
            default: X = W / 2 - vy, Y = vx + H / 2; break;
            }
            float nx = X < 0.01f ? -0.25f : X > W - 0.01f ? 0.25f : 0.0f;
            float ny = Y < 0.01f ? -0.25f : Y > H - 0.01f ? 0.25f : 0.0f;
            if (nx == 0 && ny == 0) continue;
            const int32_t cx = rect.x + (int32_t)lroundf(X), cy = rect.y + (int32_t)lroundf(Y);
            // Relative to the base, as drawing lifts the whole mesh by baseZ: corner 9 over base 8
            // gives 0.25.
            const float z = ((float)kvrMapGetHeight(&scene.map, cx, cy) - (float)baseZ) * 0.25f;
            p[2] = z;
            // A border vertex one height unit above the base gets an upright normal; at other
            // heights it keeps its outward tilt.
            if (z > 0.2f && z <= 0.3f) nx = ny = 0;
            if (setNormals && nor != SIZE_MAX) {
                float* n = copy + v * stride + nor;
                n[0] = nx, n[1] = ny, n[2] = 1;
            }
        }
        std::vector<MeshAttribute> attributes(source->attributes, source->attributes + source->attributeCount);
        for (MeshAttribute& a : attributes)
            a.pointer = reinterpret_cast<const char*>(copy) + attributeOffset(&a, data, vertexCount);
        meshInitN(mesh, MeshDraw{source->mode, source->first, source->count, source->indices},
                  source->attributeCount, attributes.data());
        FINALLY(EXC_ANY, disposeV, mesh);
        delOnDispose(&mesh->disposable, copy);
    } END_TRY
}

// Needs rect and z already set. Without a model, fitted is left untouched, so drawing code must
// test for the model before using it.
void kvrStructureFitModel(KVRStructure* s, Mesh* fitted, const OVO* model, int32_t orientation) {
    if (!model || !model->primitiveListCount || !model->vertices) return;
    kvrStructureAdjustMeshToGround(fitted, &model->meshes[0],
                                   {model->vertices, (size_t)model->vertexCount * model->vertexSize}, s->rect, s->z,
                                   orientation, true);
    // Until the binding succeeds the mesh has no owner, so a throw here disposes it together with
    // its vertex copy.
    TRY {
        FINALLY(EXC_ANY, disposeV, fitted);
        bindDisposal(&s->disposable, &fitted->disposable);
    } END_TRY
}
