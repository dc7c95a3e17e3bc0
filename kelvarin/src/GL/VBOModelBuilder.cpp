// The buffered model builder.
#include "GL/VBOModelBuilder.h"

#include <string.h>

#include "GL/ARB_vertex_buffer_object.h"
#include "Memory.h"

// ---- [SECTION] life ----

void vboModelBuilderDispose(Listener*, void* source, int) {
    // The builder has to stay the first member of VBOModelBuilder for this cast to hold.
    VBOModelBuilder* b = static_cast<VBOModelBuilder*>(source);
    if (!glVBOEnabled || !b->buffer) return;
    glVBOExt.glDeleteBuffersARB(1, &b->buffer);
    glCheckError(LOC, "glDeleteBuffersARB(1, %u)", b->buffer);
    // Cleared after the error check, which prints the name; a second call then returns early.
    b->buffer = 0;
}

void vboModelBuilderInitN(VBOModelBuilder* b, PrimitiveType mode, uint32_t capacity, uint32_t attributeCount,
                          MeshAttribute* attributes) {
    // These are set before anything can throw, and with buffers off they keep these values.
    b->bufferCapacity = 0;
    b->buffer = 0;
    b->dirty = 0;
    modelBuilderInitN(&b->builder, mode, capacity, attributeCount, attributes);
    if (!glVBOEnabled) return;
    // The null data only reserves storage: 1000 vertices of 32 bytes take 32000 bytes. A failure
    // in here disposes the engine builder. The listener ties the buffer's deletion to the
    // builder's disposal.
    TRY {
        FINALLY(EXC_ANY, disposeV, &b->builder.disposable);
        b->bufferCapacity = (uint64_t)capacity * b->builder.vertices.elementSize;
        glVBOExt.glGenBuffersARB(1, &b->buffer);
        glVBOExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, b->buffer);
        glVBOExt.glBufferDataARB(GL_ARRAY_BUFFER_ARB, (GLsizeiptrARB)b->bufferCapacity, nullptr,
                                 GL_DYNAMIC_DRAW_ARB);
        glVBOExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        glCheckError(LOC, "vboModelBuilderInitN");
        b->dirty = 1;
        listenerAdd(&b->builder.disposable.listeners, nullptr, vboModelBuilderDispose, nullptr, nullptr, 0, 0);
    } END_TRY
}

VBOModelBuilder* vboModelBuilderNewLN(Location loc, PrimitiveType mode, uint32_t capacity, uint32_t attributeCount,
                                      MeshAttribute* attributes) {
    return zefNewL(loc, vboModelBuilderInitN, mode, capacity, attributeCount, attributes);
}

// ---- [SECTION] vertices ----

void vboMBVertexA(VBOModelBuilder* b, const void* vertex) {
    mbVertexA(&b->builder, vertex);
    // With buffers off the flag stays 0, as there is nothing to upload to.
    b->dirty = glVBOEnabled;
}

void vboMBVertexV(VBOModelBuilder* b, va_list args) {
    mbVertexV(&b->builder, args);
    b->dirty = glVBOEnabled;
}

// The FINALLY runs va_end even when the append throws.
void vboMBVertex(VBOModelBuilder* b, ...) {
    va_list args;
    va_start(args, b);
    TRY {
        FINALLY(0, [](void* a) { va_end(*static_cast<va_list*>(a)); }, &args);
        mbVertexV(&b->builder, args);
    } END_TRY
    b->dirty = glVBOEnabled;
}

// The OpenGL buffer keeps its storage for the next vertices.
void vboMBClear(VBOModelBuilder* b) {
    mbClear(&b->builder);
    b->dirty = glVBOEnabled;
}

// ---- [SECTION] drawing ----

void vboMBValidateInternal(VBOModelBuilder* b) {
    // The whole vertex array is sent from offset 0, not just the vertices added since the last
    // upload.
    uint64_t size = (uint64_t)b->builder.vertices.count * b->builder.vertices.elementSize;
    if (size > 0) {
        if (b->bufferCapacity < size) {
            // At least doubles: from 1000 bytes, a need of 1200 reserves 2000 and a need of 5000
            // reserves 5000. Reallocating discards the old contents, which is harmless because all
            // vertices are sent next.
            b->bufferCapacity = size > 2 * b->bufferCapacity ? size : 2 * b->bufferCapacity;
            glVBOExt.glBufferDataARB(GL_ARRAY_BUFFER_ARB, (GLsizeiptrARB)b->bufferCapacity, nullptr,
                                     GL_DYNAMIC_DRAW_ARB);
        }
        glVBOExt.glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, (GLsizeiptrARB)size, b->builder.vertices.data);
    }
    b->dirty = 0;
}

// Uploads ahead of drawing, so that the next vboMBRender finds nothing pending. It leaves no array
// buffer bound.
void vboMBValidate(VBOModelBuilder* b) {
    if (!b->dirty || !glVBOEnabled) return;
    glVBOExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, b->buffer);
    vboMBValidateInternal(b);
    glVBOExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glCheckError(LOC, "vboMBValidate");
}

void vboMBRender(VBOModelBuilder* b) {
    if (!glVBOEnabled) {
        render(&b->builder.mesh);
        return;
    }
    const Mesh* mesh = &b->builder.mesh;
    // An empty builder draws nothing and stays dirty if it was.
    if (b->builder.vertices.count == 0) return;
    glVBOExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, b->buffer);
    // Has to follow the bind, because the upload goes to whichever buffer is bound.
    if (b->dirty) vboMBValidateInternal(b);
    // With the vertex data as base, an attribute 12 bytes into it is passed as offset 12 of the
    // bound buffer.
    glVBOMeshBegin(mesh, b->builder.vertices.data);
    glDrawArrays((GLenum)mesh->mode, (GLint)mesh->first, (GLsizei)b->builder.vertices.count);
    glVBOMeshEnd(mesh);
    // While a buffer stays bound, OpenGL would take later client-array pointers as offsets into
    // it.
    glVBOExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glCheckError(LOC, "vboMBRender");
}
