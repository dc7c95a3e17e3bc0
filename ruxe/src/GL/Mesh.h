// One drawable batch of client-side vertex arrays: which arrays, where they
// live and in which format, and how to draw them (primitive type, vertex
// range or index list).
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "GL/Texture.h"

// One entry of a vertex layout.
struct MeshAttribute {
    VertexAttribute attribute;
    uint32_t componentCount;
    DataType type;
    uint32_t stride;      // bytes from one vertex's value to the next one's
    const void* pointer;  // the first vertex's value
};

// With an index list, `first` carries the DataType of the indices and
// `count` the number of indices.
struct MeshDraw {
    PrimitiveType mode;
    uint32_t first;
    uint32_t count;
    const void* indices;  // not owned
};

struct Mesh {
    Disposable disposable;
    PrimitiveType mode;
    uint32_t first;
    uint32_t count;
    const void* indices;
    uint32_t attributeCount;
    MeshAttribute* attributes;  // owned
};

struct ModelBuilder;

// Copies the attribute array; the vertex data stays the caller's.
RUXE_API void meshInitN(Mesh* mesh, MeshDraw draw, uint32_t attributeCount, const MeshAttribute* attributes);
RUXE_API Mesh* meshNewLN(Location loc, MeshDraw draw, uint32_t attributeCount, const MeshAttribute* attributes);
// A frozen copy of the builder's current vertices, owned by the mesh.
RUXE_API void meshInitMB(Mesh* mesh, const ModelBuilder* builder);
RUXE_API Mesh* meshNewLMB(Location loc, const ModelBuilder* builder);
RUXE_API void meshDispose(Disposable* d);
// Draws the mesh with one draw call; texture, colour and matrices are the caller's.
RUXE_API void render(const Mesh* mesh);
