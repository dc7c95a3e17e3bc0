/*
 * Builds, saves, loads, removes and draws storage buildings and the one-resource units beside
 * them. All amounts live in the industry: a unit adds its share to the industry's capacity, accept
 * bits and unit count when set up, and a disposal listener takes the share back. Demolishing
 * therefore only checks, prices or disposes. Both init functions run inside a kvrStructureNewL
 * callback, whether the call comes from building or from loading, and the reader also splits the
 * old 3 x 3 record into a building and separate units.
 */
#include "structures/Storage.h"

#include <string.h>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "GL/Mtllib.h"
#include "KVRIO.h"
#include "Memory.h"
#include "NameGen.h"
#include "Scene.h"
#include "StrAllocPrint.h"
#include "structures/Factory.h"
#include "structures/Industry.h"

const char* const KVR_STORAGE_COUNT = "storageCount";

namespace {

// A single resource bit, else 16.
uint32_t ordinalOf(uint32_t resource) {
    // resource & (resource - 1) clears the lowest set bit, so it is 0 only for a single bit: 0x8
    // gives ordinal 3, while 0xC leaves 0x8 and gives 16. Zero is ruled out first because
    // __builtin_ctz(0) is undefined.
    return resource != 0 && (resource & (resource - 1)) == 0 && resource <= RES_PLASTICS
               ? (uint32_t)__builtin_ctz(resource)
               : KVR_RESOURCE_COUNT;
}

// A counter not yet in the map counts as 0, so an industry's first unit creates it with the value
// 1.
void countAdd(KVRIndustry* ind, int64_t delta) {
    const LHMapEntry* e = lhMapGetEntry(&ind->counters, KVR_STORAGE_COUNT);
    lhMapPut(&ind->counters, KVR_STORAGE_COUNT, ASlot{.i = (e ? e->value.i : 0) + delta});
}

// The one-tile footprint must lie on the map before its corners are read.
void tileCheck(int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= (int32_t)scene.map.width || y >= (int32_t)scene.map.height)
        THROW(EXC_ARGUMENT, "Storage tile %i %i is off the map", x, y);
}

// Called by the readers before they place anything and again by the inits before they first use
// the industry pointer.
void requireIndustry(const KVRIndustry* ind, const char* what) {
    if (!ind) THROW(EXC_FORMAT, "%s requires an industry", what);
}

// The words go out as they lie in memory, so the byte order is the host's.
void writeWords(OutputStream* out, const uint32_t* words, size_t count) {
    out->write(out, count * 4, words);
}

}  // namespace

// Gives 0 for anything but a single known resource bit. Init adds this value and release subtracts
// it, so it must not change during a unit's life.
int32_t kvrStorageUnitCapacity(uint32_t resource) {
    const uint32_t i = ordinalOf(resource);
    return i < KVR_RESOURCE_COUNT ? 2 * (int32_t)kvrResourceByIndex(i)->shipment : 0;
}

uint32_t kvrStorageCount(const KVRIndustry* ind) {
    const LHMapEntry* e = lhMapGetEntry(&ind->counters, KVR_STORAGE_COUNT);
    return e ? (uint32_t)e->value.i : 0;
}

// ---- [SECTION] the storage building ----

void kvrStorageInit(KVRStorage* s, int32_t x, int32_t y, KVRIndustry* ind) {
    // Cleared before the checks, so that a throw from them leaves a record of zeros.
    memset(s, 0, sizeof *s);
    requireIndustry(ind, "A storage");
    tileCheck(x, y);
    static const char* const WORDS[] = {"Storage", "Storehouse", "Terminal", "Warehouse", "Depository"};
    const KVRRect rect{x, y, 1, 1};
    kvrStructureInit(s, rect, kvrStructureTileTop(x, y), kvrStructureReaderDecl("kvrStorageRead"), kvrStorageWrite);
    kvrStructureNameGenN(s, &nameGenStorage, sizeof WORDS / sizeof WORDS[0], WORDS);
    s->industry = ind;
    s->select = kvrIndustryWindowOpen;
    s->tileLayers = kvrFactoryTileLayers;
    s->demolish = kvrStorageDemolish;
    ind->primary = s;
    // Ties the building to its industry: disposing the industry disposes the building too, which
    // kvrStorageDemolish relies on.
    bindDisposal(&ind->disposable, &s->disposable);
    s->flags = KVR_FLAGS_STORAGE;
    kvrMapSetArea(&scene.map, rect, KVR_STORAGE_WORD, s);
    instanceListAdd(&scene.renderList, &s->disposable, kvrStorageRender, -60.0, INSTANCE_SEQUENCE_AUTO);
}

KVRStructure* kvrStorageNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry) {
    return kvrStructureNewL<KVRStorage>(loc, [&](KVRStorage* s) { kvrStorageInit(s, x, y, industry); });
}

KVRStructure* kvrStorageBuild(int32_t x, int32_t y) { return kvrFactoryBuild(x, y, kvrStorageNewL); }

void kvrStorageWrite(KVRStructure* s, OutputStream* out) {
    const uint32_t words[] = {KVR_STORAGE_VERSION, (uint32_t)s->rect.x, (uint32_t)s->rect.y};
    writeWords(out, words, 3);
}

// The stock test comes first in both modes, so a removal that was priced is tested again when it
// is carried out.
uint32_t kvrStorageDemolish(KVRStructure* s, Stash* cost) {
    KVRIndustry* ind = s->industry;
    for (int32_t amount : ind->stock.amount)
        if (amount > 0) return KVR_STORAGE_REFUSED;
    if (cost) {
        // A refund is a negative cost. Three units give 3 * 15000 = 45000 thousandths, or 45
        // Metal; the building itself adds nothing.
        cost->amount[__builtin_ctz(RES_METAL)] -= (int32_t)(KVR_STORAGE_UNIT_REFUND * kvrStorageCount(ind));
        return 0;
    }
    // Takes the building and every unit leaning on it.
    dispose(&ind->disposable);
    return 0;
}

namespace {

// What each version of the record brought.
enum : uint32_t {
    STORAGE_3X3 = 0,       // the 3 x 3 building with its four sides
    STORAGE_ONE_TILE = 1,  // the one-tile building, its units records of their own
};
// Stops the build when the version written by kvrStorageWrite moves on without a matching entry
// here.
static_assert((uint32_t)KVR_STORAGE_VERSION == (uint32_t)STORAGE_ONE_TILE);

}  // namespace

KVRStructure* kvrStorageRead(InputStream* in, KVRIndustry* ind) {
    const uint32_t version = kvrIOReadU(in);
    // Only newer versions are refused, since version 0 is still converted below.
    if (version > KVR_STORAGE_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    int32_t xy[2];
    inputStreamReadFullyL(in, LOC, sizeof xy, xy);
    requireIndustry(ind, "A storage");
    int32_t x = xy[0], y = xy[1];
    if (version != STORAGE_3X3) {
        kvrStructureBoundsCheck(x, y, 1, 1);
        return kvrStorageNewL(LOC, x, y, ind);
    }
    // The old 3 x 3 building: its centre stays as the building, the units
    // on its sides become units of their own.
    int32_t sides[4];
    inputStreamReadFullyL(in, LOC, sizeof sides, sides);
    // Tested before the additions below, where INT32_MAX + 1 would be signed overflow.
    if (x == INT32_MAX || y == INT32_MAX) THROW(EXC_FORMAT, "Bad storage position %i %i", x, y);
    // The record holds the footprint's corner: a corner at 10, 20 puts the centre at 11, 21.
    x += 1;
    y += 1;
    kvrStructureBoundsCheck(x, y, 1, 1);
    // The building first: it keeps the identifier the file gave it.
    KVRStructure* storage = kvrStorageNewL(LOC, x, y, ind);
    // The index doubles as the unit's orientation, so the order of the sides is fixed. With the
    // centre at 11, 21, side 1 is the tile 11, 20, whose host lies at y + 1, as orientation 1
    // says.
    const int32_t dx[] = {1, 0, -1, 0}, dy[] = {0, -1, 0, 1};
    for (uint32_t i = 0; i < 4; i++) {
        const int32_t tx = (int32_t)((int64_t)x + dx[i]), ty = (int32_t)((int64_t)y + dy[i]);
        if (sides[i] != 0) {
            kvrStructureBoundsCheck(tx, ty, 1, 1);
            // The side word is passed on unchecked here; kvrStorageUnitInit throws unless it is a
            // single resource bit.
            kvrStorageUnitNewL(LOC, tx, ty, i, (uint32_t)sides[i], ind);
        } else {
            // The old footprint's empty side (off the map: nothing to clear).
            kvrMapSetTile(&scene.map, tx, ty, 0, true);
        }
    }
    return storage;
}

// ---- [SECTION] the storage unit ----

namespace {

// Whatever disposes the unit takes its capacity away; stock above what is
// left is lost.
void kvrStorageUnitRelease(Listener* key, void* source, int) {
    // The industry comes from the listener's data and not from the unit, whose own link may
    // already be cleared.
    KVRStorageUnit* u = static_cast<KVRStorageUnit*>(source);
    KVRIndustry* ind = static_cast<KVRIndustry*>(key->data);
    const uint32_t i = ordinalOf(u->resource);
    // resource is set once the unit's share was added; the industry's own
    // disposal drops its counters only after its structures are gone.
    if (i >= KVR_RESOURCE_COUNT || ind->disposable.state > DISPOSABLE_FIRING) return;
    // With a capacity of 80000, a stock of 50000 and a unit worth 40000, both capacity and stock
    // end at 40000. The accept bit goes only when no capacity for the resource is left, so a
    // second unit of the same resource keeps it.
    int32_t& capacity = ind->capacity.amount[i];
    capacity -= kvrStorageUnitCapacity(u->resource);
    if (ind->stock.amount[i] > capacity) ind->stock.amount[i] = capacity;
    if (capacity == 0) ind->accept &= ~u->resource;
    countAdd(ind, -1);
}

}  // namespace

void kvrStorageUnitInit(KVRStorageUnit* u, int32_t x, int32_t y, uint32_t orientation, uint32_t resource,
                        KVRIndustry* ind) {
    memset(u, 0, sizeof *u);
    requireIndustry(ind, "A storage unit");
    const uint32_t i = ordinalOf(resource);
    // The ordinal indexes the amount arrays below, so 16 must not get past this point.
    if (i >= KVR_RESOURCE_COUNT) THROW(EXC_FORMAT, "Bad storage unit resource 0x%x", resource);
    if (orientation > 3) THROW(EXC_FORMAT, "Bad storage unit orientation %u", orientation);
    tileCheck(x, y);
    KVRStructure* s = &u->base;
    const KVRRect rect{x, y, 1, 1};
    kvrStructureInit(s, rect, kvrStructureTileTop(x, y), kvrStructureReaderDecl("kvrStorageUnitRead"),
                     kvrStorageUnitWrite);
    // The host in the listener: a half-built unit loses its industry link
    // before it is disposed, and must still give back what it added.
    listenerAdd(&s->disposable.listeners, nullptr, kvrStorageUnitRelease, ind, nullptr, 0, 0);
    // The name is allocated for this unit alone, and nameOwned marks it as the unit's to free.
    s->disposable.name = strAllocPrint("%s Storage Unit", kvrResourceByIndex(i)->displayName);
    s->disposable.nameOwned = 1;
    s->tileLayers = kvrFactoryTileLayers;
    s->demolish = kvrStorageUnitDemolish;
    u->orientation = orientation;
    bindDisposal(&ind->disposable, &s->disposable);
    // The count goes first: if it throws, resource is still 0 and kvrStorageUnitRelease takes
    // nothing back. Only plain assignments follow until resource marks the share as added, so a
    // later throw returns all of it.
    countAdd(ind, 1);
    ind->capacity.amount[i] += kvrStorageUnitCapacity(resource);
    ind->accept |= resource;
    u->resource = resource;
    s->industry = ind;
    s->flags = KVR_FLAGS_STORAGE_UNIT;
    kvrMapSetArea(&scene.map, rect, KVR_STORAGE_UNIT_WORD, s);
    // The ordinal shifts the priority so that units of one resource share a value and differ from
    // the others: ordinal 3 gives -61.01171875. The largest shift is 15 / 256, under 0.06.
    instanceListAdd(&scene.renderList, &s->disposable, kvrStorageUnitRender, -61.0 - i / 256.0,
                    INSTANCE_SEQUENCE_AUTO);
}

KVRStructure* kvrStorageUnitNewL(Location loc, int32_t x, int32_t y, uint32_t orientation, uint32_t resource,
                                 KVRIndustry* industry) {
    KVRStorageUnit* u = kvrStructureNewL<KVRStorageUnit>(
        loc, [&](KVRStorageUnit* b) { kvrStorageUnitInit(b, x, y, orientation, resource, industry); });
    return &u->base;
}

void kvrStorageUnitWrite(KVRStructure* s, OutputStream* out) {
    // The cast holds because base is the first member of KVRStorageUnit.
    const KVRStorageUnit* u = reinterpret_cast<const KVRStorageUnit*>(s);
    const uint32_t words[] = {KVR_STORAGE_UNIT_VERSION, (uint32_t)s->rect.x, (uint32_t)s->rect.y, u->orientation,
                              u->resource};
    writeWords(out, words, 5);
}

// With a capacity of 100000 and a unit worth 40000, a stock of 60000 may go and 60001 is refused.
// The sum is made in 64 bits so that it cannot overflow. Disposal by any other path skips this
// test and cuts the stock instead.
uint32_t kvrStorageUnitDemolish(KVRStructure* s, Stash* cost) {
    const KVRStorageUnit* u = reinterpret_cast<const KVRStorageUnit*>(s);
    const KVRIndustry* ind = s->industry;
    // Init refuses any other resource; the index stays inside the stash.
    const uint32_t i = ordinalOf(u->resource) % KVR_RESOURCE_COUNT;
    // The capacity left after the removal must still hold the stock.
    if ((int64_t)ind->stock.amount[i] + kvrStorageUnitCapacity(u->resource) > ind->capacity.amount[i])
        return KVR_STORAGE_REFUSED;
    if (cost) {
        cost->amount[__builtin_ctz(RES_METAL)] -= KVR_STORAGE_UNIT_REFUND;
        return 0;
    }
    // The disposal listener takes back the capacity and the count, so neither is touched here.
    dispose(&s->disposable);
    return 0;
}

KVRStructure* kvrStorageUnitRead(InputStream* in, KVRIndustry* ind) {
    const uint32_t version = kvrIOReadU(in);
    if (version != KVR_STORAGE_UNIT_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    int32_t xy[2];
    inputStreamReadFullyL(in, LOC, sizeof xy, xy);
    // Declarators are evaluated left to right, so orientation is read before resource, the order
    // in which kvrStorageUnitWrite puts them.
    const uint32_t orientation = kvrIOReadU(in), resource = kvrIOReadU(in);
    requireIndustry(ind, "A storage unit");
    kvrStructureBoundsCheck(xy[0], xy[1], 1, 1);
    return kvrStorageUnitNewL(LOC, xy[0], xy[1], orientation, resource, ind);
}

// ---- [SECTION] drawing ----

uint32_t kvrStorageUnitFillMesh(uint32_t n, int32_t capacity, int32_t amount) {
    if (n < 2) return 0;
    if (capacity <= 0 || amount <= 0) return 1;
    // Rounds (n - 1) * amount / capacity up, so with three or more meshes even the smallest stock
    // shows more than the empty mesh. For n = 5 and a capacity of 100, an amount of 25 gives level
    // 1 and mesh 2, 26 gives mesh 3, and 51 or more gives mesh 4. The cap at n - 2 keeps the
    // result a valid list index even when amount exceeds capacity.
    const int64_t level = ((int64_t)capacity + (int64_t)(n - 1) * amount - 1) / capacity;
    return (uint32_t)(level < (int64_t)n - 2 ? level : (int64_t)n - 2) + 1;
}

namespace {

// The unit models by resource ordinal.
const Model* unitModel(uint32_t ordinal) {
    auto& st = models.structures.storage;
    // The order must follow the bit positions of the resources, since ordinalOf picks the entry.
    const Model* const BY_ORDINAL[KVR_RESOURCE_COUNT] = {
        &st.ore,  &st.metal,          &st.minerals, &st.glass,      &st.logs,  &st.lumber, &st.produce, &st.food,
        &st.oil,  &st.fuel,           &st.semiconductors, &st.cement, &st.explosives, &st.goods, &st.waste,
        &st.plastics};
    return BY_ORDINAL[ordinal];
}

void drawList(const Model* model, uint32_t list, MtlState* state) {
    // A list without a material of its own is drawn with whatever state the previous list left.
    if (model->materials && model->materials[list]) mtlApply(model->materials[list], state);
    modelVBODraw(model, list);
}

}  // namespace

void kvrStorageRender(void* self) {
    const KVRStructure* s = static_cast<const KVRStructure*>(self);
    const Model* model = &models.structures.storage.core;
    if (!model->mesh || !kvrRectIsVisible(s->rect, s->z, 2.5f)) return;
    glColor4f(1, 1, 1, 1);
    glPushMatrix();
    glTranslatef(s->rect.x + 0.5f, s->rect.y + 0.5f, s->z * 0.25f);
    modelVBODrawAll(model);
    glPopMatrix();
}

void kvrStorageUnitRender(void* self) {
    const KVRStorageUnit* u = static_cast<const KVRStorageUnit*>(self);
    const KVRStructure* s = &u->base;
    // The remainder keeps the index inside the model table and the amount arrays even if ordinalOf
    // returns 16.
    const uint32_t i = ordinalOf(u->resource) % KVR_RESOURCE_COUNT;
    const Model* model = unitModel(i);
    // An empty mesh is skipped because list 0 is drawn below without a further test.
    if (!model->mesh || model->mesh->primitiveListCount == 0 || !kvrRectIsVisible(s->rect, s->z, 0.6f)) return;
    const uint32_t n = model->mesh->primitiveListCount;
    glColor4f(1, 1, 1, 1);
    glPushMatrix();
    glTranslatef(s->rect.x + 0.5f, s->rect.y + 0.5f, s->z * 0.25f);
    // Turning about -z takes the host side from x - 1 at orientation 0 to y + 1 at 1, x + 1 at 2
    // and y - 1 at 3.
    glRotatef(90.0f * (float)u->orientation, 0, 0, -1);
    modelVBOBegin(model);
    MtlState state = {};
    drawList(model, 0, &state);
    const KVRIndustry* ind = s->industry;
    // The level is that of the industry's whole stock of the resource, not a share per unit, so
    // its units of one resource all show the same fill.
    const uint32_t fill = kvrStorageUnitFillMesh(n, ind->capacity.amount[i], ind->stock.amount[i]);
    if (fill && model->mesh->primitiveLists[fill].indexCount) drawList(model, fill, &state);
    mtlReset(&state);
    modelVBOEnd(model);
    glPopMatrix();
}
