// A growable interleaved vertex buffer with an embedded Mesh that always
// points at the current vertices: append vertices one by one, draw the
// builder's mesh at any time, or freeze a copy with meshInitMB.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include "GL/Mesh.h"
#include "ds/PList.h"

struct ModelBuilder {
    Disposable disposable;
    Mesh mesh;        // count = vertex count, first 0, no indices
    PList vertices;   // element size = the vertex stride
};

// The caller fills attribute, componentCount and type of each entry; the
// builder writes stride and pointer back into them. Component counts 1 to 4
// and vertex data types only (0x1 otherwise).
RUXE_API void modelBuilderInitN(ModelBuilder* builder, PrimitiveType mode, uint32_t capacity,
                                uint32_t attributeCount, MeshAttribute* attributes);
RUXE_API ModelBuilder* modelBuilderNewLN(Location loc, PrimitiveType mode, uint32_t capacity,
                                         uint32_t attributeCount, MeshAttribute* attributes);
RUXE_API void modelBuilderDispose(Disposable* d);

// One value per attribute in layout order: a double for 1 component, a V2,
// V3 or V4 (by value) for 2, 3 or 4. DT_INT and DT_DOUBLE are refused here
// with EXC_MISUSE (0x10000), the vertex count unchanged.
RUXE_API void mbVertex(ModelBuilder* builder, ...);
RUXE_API void mbVertexV(ModelBuilder* builder, va_list args);
// One vertex given as stride bytes in the layout's format.
RUXE_API void mbVertexA(ModelBuilder* builder, const void* vertex);
// Forgets the vertices; the storage stays for reuse.
RUXE_API void mbClear(ModelBuilder* builder);

// Byte size of one component, or 0 for a type that cannot be vertex data.
uint32_t mbVertexByteSize(DataType type);
// The name of a vertex attribute for messages.
const char* mbAttributeName(VertexAttribute attribute);
