// Armature and model loading into the catalogues.
#include "res/ModelLoad.h"

#include <GL/gl.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "GL/ARB_vertex_buffer_object.h"
#include "KVR_ID.h"
#include "Memory.h"
#include "Struts.h"
#include "format/TextFile.h"
#include "res/ParseAhead.h"

Disposable armatureOwner;
// Material libraries and meshes are bound to this owner as disposables. A Model has no Disposable
// of its own, so it is attached through a modelDispose listener instead.
Disposable modelOwner;

const Material modelDefaultMaterial = {nullptr, 0, 0, 1, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, 96.0f};

namespace {

// Models loaded while the builds are put off, whose display lists and
// buffers wait for modelBuildPending or modelBuild; in load order.
std::vector<Model*> pendingBuilds;
// True only while modelLoadDeferringBuilds runs; ovoLoad reads it to choose between building a
// model at once and queueing it.
bool deferBuilds;

}  // namespace

namespace {

void setOwnedName(Disposable* d, const char* name) {
    // The copy is made before the old name is freed, so the name passed in may be the one the
    // object already holds. A name that is not owned, such as a literal, is left alone.
    char* copy = strClnL(LOC, name);
    if (d->nameOwned) ofree(LOC, const_cast<char*>(d->name));
    d->name = copy;
    d->nameOwned = 1;
}

bool armatureIsLoaded(ResourceLoadRequest*, void* slot) {
    // Either field is enough to mark the slot as occupied; it is free only when both are null.
    return static_cast<RestArmature*>(slot)->boneNames != nullptr ||
           static_cast<RestArmature*>(slot)->boneMap.buckets != nullptr;
}
bool mtllibSlotIsLoaded(ResourceLoadRequest*, void* slot) { return mtllibIsLoaded(static_cast<Mtllib*>(slot)); }
bool ovoIsLoaded(ResourceLoadRequest*, void* slot) { return static_cast<OVO*>(slot)->metadata.buckets != nullptr; }

// A second file mapping onto a loaded slot replaces the first.
void replaceLoaded(Disposable* d, size_t size, const char* relativeName) {
    // Printed before the disposal, because the old name may be released with the object.
    lfprintln(LOC, stderr, "%s replaces %s", relativeName, d->name);
    dispose(d);
    // Clears the whole record starting at its Disposable, so that must be the record's first
    // member and size must be that of the full record. The zeroed slot then passes as empty in the
    // IsLoaded tests.
    memset(static_cast<void*>(d), 0, size);
}

}  // namespace

// ---- [SECTION] armatures ----

void bvhsLoad(ResourceLoadRequest* request, void* slot, const int32_t*, const char* relativeName,
              const char* filePath) {
    RestArmature* armature = static_cast<RestArmature*>(slot);
    if (armatureIsLoaded(request, slot)) replaceLoaded(&armature->disposable, sizeof *armature, relativeName);
    // The old armature is already gone at this point, so a read that throws leaves the slot empty
    // rather than keeping the earlier one.
    char* text = txtRead(filePath);
    TRY {
        FINALLY(0, deferredDel, text);
        restArmatureInit(armature, text);
        FINALLY(EXC_ANY, disposeV, armature);
        setOwnedName(&armature->disposable, relativeName);
        bindDisposal(&armatureOwner, &armature->disposable);
    } END_TRY
}

void armatureLoad(void) {
    disposableInitL(LOC, &armatureOwner, nullptr);
    armatureOwner.name = "armatureOwner";
    ResourceLoadRequest request = {"RestArmature", nullptr, &ZEF_TYPE_Armatures.head, &bvhs, KVR_FOLDER_Armatures,
                                   bvhsLoad, armatureIsLoaded};
    resourceLoad(&request);
}

// ---- [SECTION] materials ----

void mtllibLoad(ResourceLoadRequest* request, void* slot, const int32_t* path, const char* relativeName,
                const char* filePath) {
    Mtllib* library = static_cast<Mtllib*>(slot);
    if (mtllibSlotIsLoaded(request, slot)) replaceLoaded(&library->disposable, sizeof *library, relativeName);
    mtllibInit(library, path, relativeName, filePath);
    bindDisposal(&modelOwner, &library->disposable);
}

void modelMaterialsMatch(Material** materials, OVO* mesh, Mtllib* library) {
    for (uint32_t i = 0; i < mesh->primitiveListCount; i++) {
        const OVOPrimitiveList* list = &mesh->primitiveLists[i];
        // A list that belongs to no group keeps the entry it had, which is null when
        // modelMaterialsResolve made the call.
        if (!list->membershipCount) continue;
        // Only the first membership decides: a list with memberships 3 and 5 takes the material
        // named by primitiveGroups[3].
        const char* group = mesh->primitiveGroups[list->memberships[0]];
        Material* m = mtllibGet(library, group);
        if (!m) {
            // The cast only fits the array's type. Many entries may share this one constant, so
            // nothing may write to or free a material through the array.
            m = const_cast<Material*>(&modelDefaultMaterial);
            fprintf(stderr, "Missing material %u for mesh %s: %s\n", i, mesh->disposable.name, group);
        }
        materials[i] = m;
    }
}

namespace {

// Identifiers of a relative name, each component cut at its first '.'.
std::vector<int32_t> identifierPath(const char* text) {
    size_t length = strlen(text);
    std::vector<int32_t> ids((size_t)resourcePathSz(text, length));
    // resourcePath writes through a raw pointer, so the vector is first given the size from
    // resourcePathSz and then cut to the count actually returned.
    ids.resize((size_t)resourcePath(ids.data(), text, length, kvrGetIdentifier));
    return ids;
}

}  // namespace

void modelMaterialsResolve(Material** materials, OVO* mesh) {
    // Done before any early return, so a mesh without a library still ends with a fully defined
    // array.
    for (uint32_t i = 0; i < mesh->primitiveListCount; i++) materials[i] = nullptr;
    const char* libraryName = static_cast<const char*>(lhMapGet(&mesh->metadata, "mtllib").v);
    if (!lhMapContains(&mesh->metadata, "mtllib") || !libraryName) return;
    TRY {
        std::vector<int32_t> meshPath = identifierPath(mesh->disposable.name);
        std::vector<int32_t> link = identifierPath(libraryName);
        Mtllib* library = static_cast<Mtllib*>(resourceLinkLookup(&ZEF_TYPE_Mtllibs.head, &mtllibs, meshPath.data(),
                                                                  meshPath.size(), link.data(), link.size()));
        modelMaterialsMatch(materials, mesh, library);
    } CATCH(EXC_LINK) {
        fprintf(stderr, "Error looking up materials for mesh %s: %s\n", mesh->disposable.name, libraryName);
        exceptionPrint();
        // Cleared again so that a failed link never leaves a partly filled array. The exception
        // stops here and the mesh goes on loading without materials; other kinds of exception pass
        // through.
        for (uint32_t i = 0; i < mesh->primitiveListCount; i++) materials[i] = nullptr;
    } END_TRY
}

// ---- [SECTION] parsing ahead ----

namespace {

// Runs on the worker threads, where no exception may leave the callback, so each failure is turned
// into null. The file is then absent from the parsed results, and ovoLoad reads it again and
// raises the error itself.
void* modelParse(const char* absolute, const char*) {
    OVO* ovo = static_cast<OVO*>(ocalloc(LOC, sizeof(OVO)));
    if (!ovo) return nullptr;
    bool parsed = false;
    TRY {
        char* text = txtRead(absolute);
        FINALLY(0, deferredDel, text);
        ovoInit(ovo, text);
        parsed = true;
    } CATCH(EXC_ANY) {
        parsed = false;
    } END_TRY
    if (parsed) return ovo;
    // Only the block is released here, since a model whose parse failed is never handed on.
    ofree(LOC, ovo);
    return nullptr;
}

// Releases a parsed model that no load took: first what it holds, then the heap block from
// modelParse, which dispose is not given to free.
void modelDrop(void* parsed) {
    OVO* ovo = static_cast<OVO*>(parsed);
    dispose(&ovo->disposable);
    ofree(LOC, ovo);
}

ParseAhead modelsAhead = {.parse = modelParse, .drop = modelDrop, .extension = "ovo", .begun = false};

// Moves a file's parsed model into the slot.
bool modelTakeParsed(const char* filePath, OVO* slot) {
    OVO* ovo = static_cast<OVO*>(parseAheadTake(&modelsAhead, filePath));
    if (!ovo) return false;
    // Nothing listens to the parsed model yet: its listener list only
    // needs to know its new owner.
    memcpy(static_cast<void*>(slot), ovo, sizeof *slot);
    // The copied list still names the heap block as its owner, and that block is freed on the next
    // line.
    slot->disposable.listeners.owner = &slot->disposable;
    // Only the outer block goes. The arrays it pointed to now belong to the slot, so disposing the
    // block here would free them under the new owner.
    ofree(LOC, ovo);
    return true;
}

}  // namespace

void modelParseAheadBegin(void) { parseAheadBegin(&modelsAhead, KVR_FOLDER_Meshes); }

void modelParseAheadEnd(void) { parseAheadEnd(&modelsAhead); }

// ---- [SECTION] models ----

void modelDispose(Listener* listener, void*, int) {
    // Only the listener's data is used, which lets ovoLoad call this directly with a listener
    // built on the stack.
    Model* model = static_cast<Model*>(listener->data);
    // A model still waiting for its build must leave the queue, or modelBuildPending would later
    // work on a cleared record.
    pendingBuilds.erase(std::remove(pendingBuilds.begin(), pendingBuilds.end(), model), pendingBuilds.end());
    // The number of display lists is not stored in the model but read from the mesh, so the model
    // has to be released while its mesh is still intact.
    uint32_t n = model->mesh ? model->mesh->primitiveListCount : 0;
    if (model->listBase) {
        glDeleteLists(model->listBase, (GLsizei)n);
        glCheckError(Location{"modelDispose", __FILE__, __LINE__}, "glDeleteLists(%u, %u)", model->listBase, n);
    }
    if (glVBOEnabled) {
        if (model->vertexBuffer) glVBOExt.glDeleteBuffersARB(1, &model->vertexBuffer);
        if (model->indexBuffer) glVBOExt.glDeleteBuffersARB(1, &model->indexBuffer);
        glCheckError(Location{"modelDispose", __FILE__, __LINE__}, "glDeleteBuffersARB");
    }
    ofree(LOC, model->indexOffsets);
    ofree(LOC, model->materials);
    // With the names and pointers back at zero, a second call finds no lists or buffers to delete.
    memset(model, 0, sizeof *model);
}

namespace {

// A macro, so that __LINE__ is the line of the checked call. The reported function is ovoLoad for
// each builder below, even when the build was started by modelBuild or modelBuildPending.
#define OVO_CHECK(...) glCheckError(Location{"ovoLoad", __FILE__, __LINE__}, __VA_ARGS__)

// Uploads the vertices as one block and packs the indices of all primitive lists behind each other
// into a single index buffer, noting where each list starts.
void modelBuildBuffers(Model* model) {
    OVO* mesh = model->mesh;
    uint32_t n = mesh->primitiveListCount;
    glVBOExt.glGenBuffersARB(1, &model->vertexBuffer);
    OVO_CHECK("glGenBuffersARB(1, %p)", (void*)&model->vertexBuffer);
    glVBOExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, model->vertexBuffer);
    OVO_CHECK("glBindBufferARB(GL_ARRAY_BUFFER, %u)", model->vertexBuffer);
    // vertexSize counts four-byte values, not bytes: 100 vertices of size 8 take 3200 bytes. The
    // cast comes first so that the product is computed in size_t.
    size_t vertexBytes = (size_t)mesh->vertexCount * mesh->vertexSize * 4;
    glVBOExt.glBufferDataARB(GL_ARRAY_BUFFER_ARB, (GLsizeiptrARB)vertexBytes, mesh->vertices, GL_STATIC_DRAW_ARB);
    OVO_CHECK("glBufferDataARB(GL_ARRAY_BUFFER, %zu, %p, GL_STATIC_DRAW)", vertexBytes, (void*)mesh->vertices);
    glVBOExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    OVO_CHECK("glBindBufferARB(GL_ARRAY_BUFFER, 0)");

    // At least one element is requested, so a mesh without primitive lists does not ask for an
    // allocation of zero bytes.
    model->indexOffsets = static_cast<uintptr_t*>(ocallocL(LOC, (n ? n : 1) * sizeof(uintptr_t)));
    uintptr_t total = 0;
    for (uint32_t i = 0; i < n; i++) {
        // Offsets are in bytes, four per index: lists of 6, 0 and 3 indices start at 0, 24 and 24,
        // and the total is 36.
        model->indexOffsets[i] = total;
        total += (uintptr_t)mesh->primitiveLists[i].indexCount * 4;
    }
    glVBOExt.glGenBuffersARB(1, &model->indexBuffer);
    OVO_CHECK("glGenBuffersARB(1, %p)", (void*)&model->indexBuffer);
    glVBOExt.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, model->indexBuffer);
    OVO_CHECK("glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER, %u)", model->indexBuffer);
    // The null pointer only reserves the storage; the loop below fills it list by list.
    glVBOExt.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, (GLsizeiptrARB)total, nullptr, GL_STATIC_DRAW_ARB);
    OVO_CHECK("glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER, %zu, NULL, GL_STATIC_DRAW)", (size_t)total);
    for (uint32_t i = 0; i < n; i++) {
        const OVOPrimitiveList* list = &mesh->primitiveLists[i];
        // An empty list has an offset, equal to that of its successor, but nothing to upload.
        if (!list->indexCount) continue;
        glVBOExt.glBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, (GLintptrARB)model->indexOffsets[i],
                                    (GLsizeiptrARB)list->indexCount * 4, list->indices);
        OVO_CHECK("glBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER, %zu, %u, %p)", (size_t)model->indexOffsets[i],
                  list->indexCount * 4, (void*)list->indices);
    }
    // While an element buffer stays bound, GL reads index pointers as offsets into it, which would
    // break any later draw from client memory.
    glVBOExt.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    OVO_CHECK("glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER, 0)");
}

void modelBuildLists(Model* model) {
    OVO* mesh = model->mesh;
    uint32_t n = mesh->primitiveListCount;
    if (!n) return;
    // Reserves n consecutive names, so list i is listBase + i and modelDispose can delete them as
    // one range.
    model->listBase = glGenLists((GLsizei)n);
    OVO_CHECK("glGenLists(%u)", n);
    for (uint32_t i = 0; i < n; i++) {
        glNewList(model->listBase + i, GL_COMPILE);
        OVO_CHECK("glNewList(%u, GL_COMPILE)", model->listBase + i);
        // The list is recorded from the buffers when they are in use, so they must be filled by
        // now; modelBuildGL sees to that order.
        if (glVBOEnabled) {
            modelVBOBegin(model);
            modelVBODraw(model, i);
            modelVBOEnd(model);
        } else {
            render(&mesh->meshes[i]);
        }
        glEndList();
        OVO_CHECK("glEndList()");
    }
    OVO_CHECK("after the display lists of %s", mesh->disposable.name);
}

void modelBuildGL(Model* model) {
    // The buffers may already exist because modelBuild made them for an early draw; then only the
    // display lists remain to be made.
    if (glVBOEnabled && !model->vertexBuffer) modelBuildBuffers(model);
    modelBuildLists(model);
}

}  // namespace

void ovoLoad(ResourceLoadRequest* request, void* slot, const int32_t* path, const char* relativeName,
             const char* filePath) {
    OVO* mesh = static_cast<OVO*>(slot);
    // The model is found under the mesh's own identifier path, so the two catalogues must have
    // matching members.
    Model* model = static_cast<Model*>(zefGetPtrA(&ZEF_TYPE_Models.head, &models, path));
    // Checked before anything is replaced or read, so a missing counterpart leaves the mesh slot
    // untouched.
    if (!model) THROW(EXC_MISSING, "Missing %s: %s", "Model", relativeName);
    if (ovoIsLoaded(request, slot)) {
        // Two files map to this member: the earlier model goes first, then its mesh.
        listenerRemove(&modelOwner.listeners, nullptr, modelDispose, model, nullptr, 0, 0);
        Listener key = {nullptr, modelDispose, model, nullptr, 0, 0};
        // The listener was removed just before, so the owner will not run it a second time for
        // this slot. The mesh is replaced only afterwards because modelDispose reads its list
        // count.
        modelDispose(&key, &modelOwner, 0);
        replaceLoaded(&mesh->disposable, sizeof *mesh, relativeName);
    }
    // A model parsed ahead is moved into the slot and leaves text null, which skips ovoInit below.
    // Otherwise the file is read and parsed here.
    char* text = modelTakeParsed(filePath, mesh) ? nullptr : txtRead(filePath);
    TRY {
        FINALLY(0, deferredDel, text);
        if (text) ovoInit(mesh, text);
        TRY {
            FINALLY(EXC_ANY, disposeV, mesh);
            setOwnedName(&mesh->disposable, relativeName);
        } END_TRY
        bindDisposal(&modelOwner, &mesh->disposable);
        memset(model, 0, sizeof *model);
        model->mesh = mesh;
        uint32_t n = mesh->primitiveListCount;
        model->materials = static_cast<Material**>(ocallocL(LOC, (n ? n : 1) * sizeof(Material*)));
        // From here on the listener releases whatever part of the model exists.
        listenerAdd(&modelOwner.listeners, nullptr, modelDispose, model, nullptr, 0, 0);
        modelMaterialsResolve(model->materials, mesh);
        if (deferBuilds) pendingBuilds.push_back(model);
        else modelBuildGL(model);
    } END_TRY
}

// ---- [SECTION] load ----

void modelLoad(void) {
    // Whatever an earlier load left queued must not be built along with the models of this one.
    pendingBuilds.clear();
    disposableInitL(LOC, &modelOwner, nullptr);
    modelOwner.name = "modelOwner";
    ResourceLoadRequest libraries = {"Mtllib", "mtl", &ZEF_TYPE_Mtllibs.head, &mtllibs, KVR_FOLDER_Mtllibs,
                                     mtllibLoad, mtllibSlotIsLoaded};
    // Libraries go first: ovoLoad resolves each mesh's materials while it loads, and a library not
    // yet there would count as missing.
    resourceLoad(&libraries);
    ResourceLoadRequest meshes_ = {"OVO", "ovo", &ZEF_TYPE_Meshes.head, &meshes, KVR_FOLDER_Meshes, ovoLoad,
                                   ovoIsLoaded};
    // The parsing threads are ended on each way out, so a load that throws still waits for them
    // and drops the models nobody took.
    TRY {
        FINALLY(0, [](void*) { modelParseAheadEnd(); }, nullptr);
        resourceLoad(&meshes_);
    } END_TRY
}

void modelLoadDeferringBuilds(void) {
    deferBuilds = true;
    // The flag is reset even if the load throws; otherwise later calls of modelLoad would queue
    // their builds too.
    TRY {
        FINALLY(0, [](void*) { deferBuilds = false; }, nullptr);
        modelLoad();
    } END_TRY
}

void modelBuild(Model* model) {
    auto it = std::find(pendingBuilds.begin(), pendingBuilds.end(), model);
    if (it == pendingBuilds.end()) return;
    // Drawing from buffers needs no display lists: those wait with the rest.
    if (glVBOEnabled) {
        // The model stays in the queue here. modelBuildPending makes its lists later and, seeing
        // the vertex buffer, does not make the buffers again.
        if (!model->vertexBuffer) modelBuildBuffers(model);
        return;
    }
    // Out of the list first: a failed build is not tried again, and the
    // model's listener releases what it made.
    pendingBuilds.erase(it);
    modelBuildGL(model);
}

void modelBuildPending(void) {
    while (!pendingBuilds.empty()) {
        Model* model = pendingBuilds.front();
        // Removed before it is built, so if a build throws, the next call carries on with the
        // model after it.
        pendingBuilds.erase(pendingBuilds.begin());
        modelBuildGL(model);
    }
}

size_t modelPendingBuilds(void) { return pendingBuilds.size(); }
