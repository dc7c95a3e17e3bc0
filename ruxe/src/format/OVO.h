// OVO, the engine's text format for 3D models: metadata, named vertex and
// primitive groups, one interleaved float vertex array with optional group
// weights, and indexed primitive lists, each drawn by one Mesh over the
// parsed arrays (nothing is copied).
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "GL/Mesh.h"
#include "ds/LHMap.h"

struct OVOAttribute {
    uint32_t attribute;       // VertexAttribute
    uint32_t offset;          // in floats within a vertex
    uint32_t componentCount;
};

struct OVOMembership {
    uint32_t group;  // vertex group index
    float weight;
};

struct OVOVertexMemberships {
    uint32_t count;
    OVOMembership* pairs;  // NULL when count is 0
};

struct OVOPrimitiveList {
    uint32_t type;             // PrimitiveType
    uint32_t membershipCount;
    uint32_t* memberships;     // primitive group indices
    uint32_t indexCount;
    uint32_t* indices;         // vertex indices, each below the vertex count
};

struct OVO {
    Disposable disposable;
    LHMap metadata;  // unique string keys, string values (NULL for a key alone)
    uint32_t vertexGroupCount;
    char** vertexGroups;
    uint32_t attributeCount;
    OVOAttribute* attributes;
    uint32_t vertexSize;   // floats per vertex
    uint32_t vertexCount;
    float* vertices;
    OVOVertexMemberships* memberships;  // one per vertex
    uint32_t primitiveGroupCount;
    char** primitiveGroups;
    uint32_t primitiveListCount;
    OVOPrimitiveList* primitiveLists;
    Mesh* meshes;  // one per primitive list
};

// Parses a zero-terminated OVO text into caller storage; the text stays the
// caller's and is not modified. Format and number errors throw EXC_FORMAT (0xF00) "OVO
// parsing failed on line %u" with the cause attached, the object already disposed.
RUXE_API void ovoInit(OVO* ovo, char* text);
RUXE_API void ovoDispose(Disposable* d);
// Frees an array of count owned strings and the array.
RUXE_API void ovoDelArray(char** names, uint32_t count);
