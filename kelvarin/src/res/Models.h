// Drawable models made from the OVO meshes of the model catalogue. For now
// only the record the catalogue holds; modelLoad and its buffers, display
// lists and materials come with the model loading module proper.
#pragma once

#include <stdint.h>

#include "GL/Mtllib.h"
#include "format/OVO.h"

struct Model {
    OVO* mesh;               // the slot of meshes at the same identifier path
    Material** materials;    // one per primitive list, NULL entries draw without a material
    uint32_t vertexBuffer;   // 0 without vertex buffer objects
    uint32_t indexBuffer;
    uintptr_t* indexOffsets; // byte offset of each primitive list in the index buffer
    uint32_t listBase;       // display list of primitive list i is listBase + i
};
