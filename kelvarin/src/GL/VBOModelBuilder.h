// A ModelBuilder with a vertex buffer of its own, for geometry rebuilt while
// the game runs: appends stay in memory and mark the builder dirty; the next
// draw uploads them, growing the buffer by doubling. With buffers off it is
// the plain engine builder drawn from client arrays.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include "GL/ModelBuilder.h"

struct VBOModelBuilder {
    ModelBuilder builder;
    uint64_t bufferCapacity;  // bytes reserved in buffer
    uint32_t buffer;
    uint8_t dirty;
};

VBOModelBuilder* vboModelBuilderNewLN(Location loc, PrimitiveType mode, uint32_t capacity, uint32_t attributeCount,
                                      MeshAttribute* attributes);
void vboModelBuilderInitN(VBOModelBuilder* builder, PrimitiveType mode, uint32_t capacity, uint32_t attributeCount,
                          MeshAttribute* attributes);
// The disposal listener: deletes the buffer.
void vboModelBuilderDispose(Listener* listener, void* builder, int argument);

void vboMBVertexA(VBOModelBuilder* builder, const void* vertex);
void vboMBVertexV(VBOModelBuilder* builder, va_list args);
void vboMBVertex(VBOModelBuilder* builder, ...);
void vboMBClear(VBOModelBuilder* builder);
// Uploads pending vertices now.
void vboMBValidate(VBOModelBuilder* builder);
// The upload itself, with the buffer bound to GL_ARRAY_BUFFER.
void vboMBValidateInternal(VBOModelBuilder* builder);
void vboMBRender(VBOModelBuilder* builder);
