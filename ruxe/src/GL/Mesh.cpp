/*
 * Keeps a private copy of a vertex layout and replays it to OpenGL's fixed-function arrays when
 * drawn. A mesh either borrows its vertex data, when meshInitN copies just the attribute table, or
 * owns it, when meshInitMB also copies a builder's bytes and moves the copied pointers onto them.
 * Either way render reads the same table, so it needs no knowledge of who owns the data. Borrowed
 * vertices and index lists must stay alive for as long as the mesh is drawn.
 */
#include "GL/Mesh.h"

#include <GL/gl.h>
#include <string.h>

#include "GL/ModelBuilder.h"
#include "Memory.h"

// ---- [SECTION] life cycle ----

void meshInitN(Mesh* mesh, MeshDraw draw, uint32_t attributeCount, const MeshAttribute* attributes) {
    disposableInitL(LOC, &mesh->disposable, meshDispose);
    mesh->disposable.name = "Mesh";
    // Cleared before TRY registers the disposal, so that meshDispose finds null instead of an
    // uninitialised pointer if the allocation below fails.
    mesh->attributes = nullptr;
    TRY {
        FINALLY(EXC_LOW, disposeV, mesh);
        mesh->mode = draw.mode;
        mesh->first = draw.first;
        mesh->count = draw.count;
        mesh->indices = draw.indices;
        mesh->attributeCount = attributeCount;
        size_t bytes = (size_t)attributeCount * sizeof(MeshAttribute);
        mesh->attributes = static_cast<MeshAttribute*>(omallocL(LOC, bytes ? bytes : 1));
        if (bytes) memcpy(mesh->attributes, attributes, bytes);
    } END_TRY
}

Mesh* meshNewLN(Location loc, MeshDraw draw, uint32_t attributeCount, const MeshAttribute* attributes) {
    return zefNewL(loc, meshInitN, draw, attributeCount, attributes);
}

// Frees the attribute table alone. Index lists are borrowed, and a vertex block from meshInitMB is
// registered separately through delOnDispose.
void meshDispose(Disposable* d) {
    auto* mesh = reinterpret_cast<Mesh*>(d);
    ofree(LOC, mesh->attributes);
    mesh->attributes = nullptr;
}

void meshInitMB(Mesh* mesh, const ModelBuilder* builder) {
    const Mesh* src = &builder->mesh;
    // Covers the vertices appended so far, not the reserved capacity: 3 vertices of 24 bytes give
    // a block of 72.
    size_t bytes = builder->vertices.count * builder->vertices.elementSize;
    void* block = nullptr;
    TRY {
        block = omallocL(LOC, bytes ? bytes : 1);
        FINALLY(EXC_ANY, deferredDel, block);
        if (bytes) memcpy(block, builder->vertices.data, bytes);
        meshInitN(mesh, MeshDraw{src->mode, src->first, src->count, src->indices}, src->attributeCount,
                  src->attributes);
        FINALLY(EXC_LOW, disposeV, mesh);
        uint32_t offset = 0;
        for (uint32_t i = 0; i < src->attributeCount; i++) {
            // meshInitN has just copied pointers into the builder's storage, which moves when it
            // grows, so each one is redirected into the block. With 3 floats followed by 4
            // unsigned bytes the offsets are 0 and 12. The stride stays valid because the block
            // keeps the interleaving.
            mesh->attributes[i].pointer = static_cast<char*>(block) + offset;
            offset += src->attributes[i].componentCount * mbVertexByteSize(src->attributes[i].type);
        }
    } END_TRY
    delOnDispose(&mesh->disposable, block);
}

Mesh* meshNewLMB(Location loc, const ModelBuilder* builder) {
    return zefNewL(loc, meshInitMB, builder);
}

// ---- [SECTION] drawing ----

void render(const Mesh* mesh) {
    for (uint32_t i = 0; i < mesh->attributeCount; i++) {
        const MeshAttribute* a = &mesh->attributes[i];
        glEnableClientState(a->attribute);
        glCheckError(LOC, "glEnableClientState(%d)", (int)a->attribute);
        // The argument lists differ because OpenGL fixes normals at three components and edge
        // flags at one flag each.
        switch (a->attribute) {
        case VA_POSITION:
            glVertexPointer(a->componentCount, a->type, a->stride, a->pointer);
            glCheckError(LOC, "glVertexPointer(%d, %d, %d, %p)", (int)a->componentCount, (int)a->type, (int)a->stride,
                    a->pointer);
            break;
        case VA_NORMAL:
            glNormalPointer(a->type, a->stride, a->pointer);
            glCheckError(LOC, "glNormalPointer(%d, %d, %p)", (int)a->type, (int)a->stride, a->pointer);
            break;
        case VA_COLOR:
            glColorPointer(a->componentCount, a->type, a->stride, a->pointer);
            glCheckError(LOC, "glColorPointer(%d, %d, %d, %p)", (int)a->componentCount, (int)a->type, (int)a->stride,
                    a->pointer);
            break;
        case VA_TEXTURE_COORDINATE:
            glTexCoordPointer(a->componentCount, a->type, a->stride, a->pointer);
            glCheckError(LOC, "glTexCoordPointer(%d, %d, %d, %p)", (int)a->componentCount, (int)a->type,
                    (int)a->stride, a->pointer);
            break;
        case VA_EDGE_FLAG:
            glEdgeFlagPointer(a->stride, a->pointer);
            glCheckError(LOC, "glEdgeFlagPointer(%d, %p)", (int)a->stride, a->pointer);
            break;
        default: break;
        }
    }
    // glDrawElements takes the index type where glDrawArrays takes a starting vertex, hence the
    // different place of first in the two calls.
    if (mesh->indices) {
        glDrawElements(mesh->mode, mesh->count, mesh->first, mesh->indices);
        glCheckError(LOC, "glDrawElements(%d, %d, %d, %p)", (int)mesh->mode, (int)mesh->count, (int)mesh->first,
                mesh->indices);
    } else {
        glDrawArrays(mesh->mode, mesh->first, mesh->count);
        glCheckError(LOC, "glDrawArrays(%d, %d, %d)", (int)mesh->mode, (int)mesh->first, (int)mesh->count);
    }
    // Enabled arrays are context state, so one left on would still be read by a later draw with
    // another layout.
    for (uint32_t i = 0; i < mesh->attributeCount; i++) {
        glDisableClientState(mesh->attributes[i].attribute);
        glCheckError(LOC, "glDisableClientState(%d)", (int)mesh->attributes[i].attribute);
    }
}
