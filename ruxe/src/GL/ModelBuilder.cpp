/*
 * Packs vertices of a layout chosen at run time into one contiguous list and keeps an embedded
 * mesh in step with it. Initialisation checks the layout and derives the stride; each append then
 * writes at the tail of the list, commits the vertex, and refreshes the mesh's count and, if the
 * storage moved, its pointers. The attribute order fixes both the byte offsets and the order of
 * the variadic arguments, and there is no padding between attributes.
 */
#include "GL/ModelBuilder.h"

#include <math.h>
#include <string.h>

#include "Memory.h"
#include "math/Vector.h"

namespace {

// Offset of each attribute within a vertex, for the pointers of the embedded mesh.
void pointAttributes(ModelBuilder* b) {
    // Read afresh on each call because growth can move the list. For 3 floats followed by 2 floats
    // the pointers become base and base + 12.
    char* base = static_cast<char*>(b->vertices.data);
    uint32_t offset = 0;
    for (uint32_t i = 0; i < b->mesh.attributeCount; i++) {
        MeshAttribute* a = &b->mesh.attributes[i];
        a->pointer = base + offset;
        offset += a->componentCount * mbVertexByteSize(a->type);
    }
}

// A float truncated toward zero into 64 bits; out-of-range and NaN give 0
// instead of an undefined conversion.
int64_t truncated(float f) {
    // The test is negated so that NaN, which fails every comparison, also returns 0. The constant
    // is 2^63 as a float, the first value too large for int64_t.
    if (!(fabsf(f) < 9.2233720368547758e18f)) return 0;
    return (int64_t)f;
}

// Converts one component into the attribute's type at out; false for a type
// the conversion does not support.
bool store(DataType type, float v, char* out) {
    switch (type) {
    case DT_FLOAT: memcpy(out, &v, 4); return true;
    case DT_BYTE:
    // Keeps the low 8 bits without scaling or clamping: 255.0 stores 255, 300.0 stores 44, and 0.5
    // stores 0. Colours for byte attributes are therefore given as 0 to 255.
    case DT_UNSIGNED_BYTE: *out = (char)(uint8_t)(int16_t)truncated(v); return true;
    case DT_SHORT: {
        int16_t s = (int16_t)truncated(v);
        // memcpy is used because tightly packed attributes can leave out at an address not aligned
        // for the type.
        memcpy(out, &s, 2);
        return true;
    }
    case DT_UNSIGNED_SHORT: {
        uint16_t s = (uint16_t)(int32_t)truncated(v);
        memcpy(out, &s, 2);
        return true;
    }
    case DT_UNSIGNED_INT: {
        // Going through 64 bits keeps values above the int32_t range, such as 3000000000.0,
        // intact.
        uint32_t u = (uint32_t)truncated(v);
        memcpy(out, &u, 4);
        return true;
    }
    default: return false;
    }
}

// After an append: the pointers follow moved storage, the count the vertices.
void afterAppend(ModelBuilder* b, size_t oldCapacity, const void* oldData) {
    if (b->vertices.capacity != oldCapacity || b->vertices.data != oldData) pointAttributes(b);
    b->mesh.count = (uint32_t)b->vertices.count;
}

}  // namespace

uint32_t mbVertexByteSize(DataType type) {
    // Callers treat the 0 returned for an unknown or non-vertex type as a refusal.
    const ZefEnumValue_DataType* a = zefAttr_DataType(type);
    return a && a->vertexData ? a->byteSize : 0;
}

const char* mbAttributeName(VertexAttribute attribute) { return zefStr_VertexAttribute(attribute); }

// ---- [SECTION] life cycle ----

void modelBuilderInitN(ModelBuilder* builder, PrimitiveType mode, uint32_t capacity, uint32_t attributeCount,
                       MeshAttribute* attributes) {
    // modelBuilderDispose depends on this zeroing when a layout is refused: the list is then still
    // all zero and the mesh's disposeCallback is null.
    memset(builder, 0, sizeof *builder);
    disposableInitL(LOC, &builder->disposable, modelBuilderDispose);
    builder->disposable.name = "ModelBuilder";
    TRY {
        FINALLY(EXC_LOW, disposeV, builder);
        uint32_t stride = 0;
        for (uint32_t i = 0; i < attributeCount; i++) {
            MeshAttribute* a = &attributes[i];
            // The upper limit matches the four-element array that mbVertexV unpacks into. This
            // first pass also completes before the caller's array is written, so a refused layout
            // leaves that array unchanged.
            if (a->componentCount < 1 || a->componentCount > 4)
                THROW(EXC_ARGUMENT, "Unsupported component count %i for attribute %s", (int)a->componentCount,
                      mbAttributeName(a->attribute));
            uint32_t size = mbVertexByteSize(a->type);
            if (!size)
                THROW(EXC_ARGUMENT, "Unsupported data type %#x for attribute %s", (unsigned)a->type,
                      mbAttributeName(a->attribute));
            // For 3 floats and 4 unsigned bytes the sum is 12 + 4 = 16 bytes per vertex.
            stride += a->componentCount * size;
        }
        pListInit(&builder->vertices, capacity, stride);
        uint32_t offset = 0;
        for (uint32_t i = 0; i < attributeCount; i++) {
            // These values go into the caller's array first, and meshInitN then copies them. Later
            // pointer updates reach the builder's copy, not the caller's.
            attributes[i].stride = stride;
            attributes[i].pointer = static_cast<char*>(builder->vertices.data) + offset;
            offset += attributes[i].componentCount * mbVertexByteSize(attributes[i].type);
        }
        meshInitN(&builder->mesh, MeshDraw{mode, 0, 0, nullptr}, attributeCount, attributes);
    } END_TRY
}

ModelBuilder* modelBuilderNewLN(Location loc, PrimitiveType mode, uint32_t capacity, uint32_t attributeCount,
                                MeshAttribute* attributes) {
    return zefNewL(loc, modelBuilderInitN, mode, capacity, attributeCount, attributes);
}

void modelBuilderDispose(Disposable* d) {
    auto* builder = reinterpret_cast<ModelBuilder*>(d);
    pListUninit(&builder->vertices);
    // A builder whose layout was refused never initialised its mesh.
    if (builder->mesh.disposable.disposeCallback) dispose(&builder->mesh.disposable);
}

// ---- [SECTION] vertices ----

void mbVertexV(ModelBuilder* builder, va_list args) {
    size_t oldCapacity = builder->vertices.capacity;
    const void* oldData = builder->vertices.data;
    // The tail slot is reserved but not yet counted. A THROW below therefore leaves a half-written
    // vertex outside the list, and the next append overwrites it.
    char* out = static_cast<char*>(pListTail(&builder->vertices, 1));
    // Pointers follow a reservation that moved the storage even if a value below is refused.
    if (builder->vertices.capacity != oldCapacity || builder->vertices.data != oldData) {
        pointAttributes(builder);
        oldCapacity = builder->vertices.capacity;
        oldData = builder->vertices.data;
    }
    for (uint32_t i = 0; i < builder->mesh.attributeCount; i++) {
        const MeshAttribute* a = &builder->mesh.attributes[i];
        float c[4];
        switch (a->componentCount) {
        // A float passed through an ellipsis is promoted to double, so double is the type to read.
        // An integer argument here would be undefined behaviour; pass 1.0, not 1.
        case 1: c[0] = (float)va_arg(args, double); break;
        case 2: {
            V2 v = va_arg(args, V2);
            c[0] = v.x, c[1] = v.y;
            break;
        }
        case 3: {
            V3 v = va_arg(args, V3);
            c[0] = v.x, c[1] = v.y, c[2] = v.z;
            break;
        }
        case 4: {
            V4 v = va_arg(args, V4);
            c[0] = v.x, c[1] = v.y, c[2] = v.z, c[3] = v.w;
            break;
        }
        default:
            THROW(EXC_MISUSE, "Unsupported component count %i for attribute %s", (int)a->componentCount,
                  mbAttributeName(a->attribute));
        }
        uint32_t size = mbVertexByteSize(a->type);
        // out runs on across attributes, which puts each component at the offsets computed by
        // pointAttributes.
        for (uint32_t k = 0; k < a->componentCount; k++, out += size)
            if (!store(a->type, c[k], out))
                THROW(EXC_MISUSE, "Unsupported data type %#x for attribute %s", (unsigned)a->type,
                      mbAttributeName(a->attribute));
    }
    // Commits the vertex once all its components are stored.
    pListAdded(&builder->vertices, 1);
    afterAppend(builder, oldCapacity, oldData);
}

void mbVertex(ModelBuilder* builder, ...) {
    va_list args;
    va_start(args, builder);
    TRY {
        mbVertexV(builder, args);
    } CATCH(EXC_ANY) {
        // va_end has to run on the failure path too, before the exception travels on.
        va_end(args);
        RETHROW();
    } END_TRY
    va_end(args);
}

// The bytes are appended without conversion, so layouts with component types that store refuses
// can be filled this way.
void mbVertexA(ModelBuilder* builder, const void* vertex) {
    size_t oldCapacity = builder->vertices.capacity;
    const void* oldData = builder->vertices.data;
    pListAddV(&builder->vertices, 1, vertex);
    afterAppend(builder, oldCapacity, oldData);
}

void mbClear(ModelBuilder* builder) {
    // Both counts drop together so that the embedded mesh draws nothing. The storage does not
    // move, so the attribute pointers remain valid for the next append.
    builder->vertices.count = 0;
    builder->mesh.count = 0;
}
