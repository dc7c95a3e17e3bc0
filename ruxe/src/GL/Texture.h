// Textures and the reflected OpenGL enums: every enumerator is the OpenGL
// constant itself, so values go to OpenGL as they are and print by name.
#pragma once

#include <stdint.h>

#include "Zef.h"

// ---- [SECTION] reflected GL enums (values are the GL constants; tools/zefgen reads them) ----

ZEF_ENUM typedef enum : uint32_t {
    DT_UNSIGNED_BYTE = 0x1401 ZEF_VALUES(1, true),
    DT_BYTE = 0x1400 ZEF_VALUES(1, true),
    DT_UNSIGNED_SHORT = 0x1403 ZEF_VALUES(2, true),
    DT_SHORT = 0x1402 ZEF_VALUES(2, true),
    DT_INT = 0x1404 ZEF_VALUES(4, true),
    DT_UNSIGNED_INT = 0x1405 ZEF_VALUES(4, true),
    DT_FLOAT = 0x1406 ZEF_VALUES(4, true),
    DT_2_BYTES = 0x1407 ZEF_VALUES(2, false),
    DT_3_BYTES = 0x1408 ZEF_VALUES(3, false),
    DT_4_BYTES = 0x1409 ZEF_VALUES(4, false),
    DT_DOUBLE = 0x140A ZEF_VALUES(8, true),
    DT_BITMAP = 0x1A00 ZEF_VALUES(1, false),
} DataType;
// byteSize: one component in client memory; vertexData: accepted in a vertex layout.
ZEF_ENUM_INFO(DataType, uint32_t byteSize; bool vertexData;);

ZEF_ENUM typedef enum : uint32_t {
    PT_POINTS = 0,
    PT_LINES = 1,
    PT_LINE_STRIP = 3,
    PT_LINE_LOOP = 2,
    PT_TRIANGLES = 4,
    PT_TRIANGLE_STRIP = 5,
    PT_TRIANGLE_FAN = 6,
    PT_QUADS = 7,
    PT_QUAD_STRIP = 8,
    PT_POLYGON = 9,
} PrimitiveType;
ZEF_ENUM_INFO(PrimitiveType);

ZEF_ENUM typedef enum : uint32_t {
    TT_TEXTURE_1D = 0x0DE0,
    TT_TEXTURE_2D = 0x0DE1,
} TexTarget;
ZEF_ENUM_INFO(TexTarget);

// The format of client pixel data.
ZEF_ENUM typedef enum : uint32_t {
    TF_COLOR_INDEX = 0x1900 ZEF_VALUES(1),
    TF_ALPHA = 0x1906 ZEF_VALUES(1),
    TF_LUMINANCE = 0x1909 ZEF_VALUES(1),
    TF_INTENSITY = 0x8049 ZEF_VALUES(1),
    TF_LUMINANCE_ALPHA = 0x190A ZEF_VALUES(2),
    TF_RGB = 0x1907 ZEF_VALUES(3),
    TF_RGBA = 0x1908 ZEF_VALUES(4),
} TexelFormat;
ZEF_ENUM_INFO(TexelFormat, uint32_t componentCount;);

// Sized internal formats, with the client format and type that upload into
// them (pixelType 0: no matching type). Intensity formats take luminance data.
ZEF_ENUM typedef enum : uint32_t {
    SF_ALPHA4 = 0x803B ZEF_VALUES(TF_ALPHA, 0),
    SF_ALPHA8 = 0x803C ZEF_VALUES(TF_ALPHA, DT_UNSIGNED_BYTE),
    SF_ALPHA12 = 0x803D ZEF_VALUES(TF_ALPHA, 0),
    SF_ALPHA16 = 0x803E ZEF_VALUES(TF_ALPHA, DT_UNSIGNED_SHORT),
    SF_LUMINANCE4 = 0x803F ZEF_VALUES(TF_LUMINANCE, 0),
    SF_LUMINANCE8 = 0x8040 ZEF_VALUES(TF_LUMINANCE, DT_UNSIGNED_BYTE),
    SF_LUMINANCE12 = 0x8041 ZEF_VALUES(TF_LUMINANCE, 0),
    SF_LUMINANCE16 = 0x8042 ZEF_VALUES(TF_LUMINANCE, DT_UNSIGNED_SHORT),
    SF_LUMINANCE4_ALPHA4 = 0x8043 ZEF_VALUES(TF_LUMINANCE_ALPHA, 0),
    SF_LUMINANCE6_ALPHA2 = 0x8044 ZEF_VALUES(TF_LUMINANCE_ALPHA, 0),
    SF_LUMINANCE8_ALPHA8 = 0x8045 ZEF_VALUES(TF_LUMINANCE_ALPHA, DT_UNSIGNED_BYTE),
    SF_LUMINANCE12_ALPHA4 = 0x8046 ZEF_VALUES(TF_LUMINANCE_ALPHA, 0),
    SF_LUMINANCE12_ALPHA12 = 0x8047 ZEF_VALUES(TF_LUMINANCE_ALPHA, 0),
    SF_LUMINANCE16_ALPHA16 = 0x8048 ZEF_VALUES(TF_LUMINANCE_ALPHA, DT_UNSIGNED_SHORT),
    SF_INTENSITY4 = 0x804A ZEF_VALUES(TF_LUMINANCE, 0),
    SF_INTENSITY8 = 0x804B ZEF_VALUES(TF_LUMINANCE, DT_UNSIGNED_BYTE),
    SF_INTENSITY12 = 0x804C ZEF_VALUES(TF_LUMINANCE, 0),
    SF_INTENSITY16 = 0x804D ZEF_VALUES(TF_LUMINANCE, DT_UNSIGNED_SHORT),
    SF_R3_G3_B2 = 0x2A10 ZEF_VALUES(TF_RGB, 0),
    SF_RGB4 = 0x804F ZEF_VALUES(TF_RGB, 0),
    SF_RGB5 = 0x8050 ZEF_VALUES(TF_RGB, 0),
    SF_RGB8 = 0x8051 ZEF_VALUES(TF_RGB, DT_UNSIGNED_BYTE),
    SF_RGB10 = 0x8052 ZEF_VALUES(TF_RGB, 0),
    SF_RGB12 = 0x8053 ZEF_VALUES(TF_RGB, 0),
    SF_RGB16 = 0x8054 ZEF_VALUES(TF_RGB, DT_UNSIGNED_SHORT),
    SF_RGBA2 = 0x8055 ZEF_VALUES(TF_RGBA, 0),
    SF_RGBA4 = 0x8056 ZEF_VALUES(TF_RGBA, 0),
    SF_RGB5_A1 = 0x8057 ZEF_VALUES(TF_RGBA, 0),
    SF_RGBA8 = 0x8058 ZEF_VALUES(TF_RGBA, DT_UNSIGNED_BYTE),
    SF_RGB10_A2 = 0x8059 ZEF_VALUES(TF_RGBA, 0),
    SF_RGBA12 = 0x805A ZEF_VALUES(TF_RGBA, 0),
    SF_RGBA16 = 0x805B ZEF_VALUES(TF_RGBA, DT_UNSIGNED_SHORT),
} SizedFormat;
ZEF_ENUM_INFO(SizedFormat, TexelFormat pixelFormat; DataType pixelType;);

ZEF_ENUM typedef enum : uint32_t {
    TWR_CLAMP = 0x2900,
    TWR_REPEAT = 0x2901,
} TexWrap;
ZEF_ENUM_INFO(TexWrap);

ZEF_ENUM typedef enum : uint32_t {
    MIF_NEAREST = 0x2600,
    MIF_LINEAR = 0x2601,
    MIF_NEAREST_MIPMAP_NEAREST = 0x2700,
    MIF_LINEAR_MIPMAP_NEAREST = 0x2701,
    MIF_NEAREST_MIPMAP_LINEAR = 0x2702,
    MIF_LINEAR_MIPMAP_LINEAR = 0x2703,
} MinFilter;
ZEF_ENUM_INFO(MinFilter);

ZEF_ENUM typedef enum : uint32_t {
    MAF_NEAREST = 0x2600,
    MAF_LINEAR = 0x2601,
} MagFilter;
ZEF_ENUM_INFO(MagFilter);

// The client-side vertex arrays.
ZEF_ENUM typedef enum : uint32_t {
    VA_POSITION = 0x8074,
    VA_NORMAL = 0x8075,
    VA_COLOR = 0x8076,
    VA_TEXTURE_COORDINATE = 0x8078,
    VA_EDGE_FLAG = 0x8079,
} VertexAttribute;
ZEF_ENUM_INFO(VertexAttribute);

// ---- [SECTION] textures ----

#include "Disposable.h"
#include "Exception.h"

// Two unsigned 16-bit values in one 32-bit word: x (or width) low, y (or height) high.
struct TexVec {
    uint16_t x;
    uint16_t y;
};
static_assert(sizeof(TexVec) == 4, "TexVec is one 32-bit word");

RUXE_API const TexVec TV_0;
RUXE_API const TexVec TV_1;

struct TexSamplerAttributes {
    TexWrap wrapS;
    TexWrap wrapT;
    MinFilter minFilter;
    MagFilter magFilter;
};

RUXE_API const TexSamplerAttributes TSA_LINEAR_CLAMP;
RUXE_API const TexSamplerAttributes TSA_LINEAR_REPEAT;
RUXE_API const TexSamplerAttributes TSA_NEAREST_CLAMP;
RUXE_API const TexSamplerAttributes TSA_NEAREST_REPEAT;
RUXE_API const TexSamplerAttributes TSA_CLAMP;
RUXE_API const TexSamplerAttributes TSA_REPEAT;

struct TexPending;

// One OpenGL texture name and the state last given to it.
struct Tex {
    Disposable disposable;  // named after the target until the loader names it after its file
    TexTarget target;
    uint32_t glName;
    TexVec size;            // level 0 as last uploaded; 0 until then
    TexSamplerAttributes sampler;
    float borderColor[4];
    float priority;
    char* tags;             // owned (ofree), the tag part of the file name, or NULL
    TexPending* pending;    // level 0's upload, put off by its loader until first use; or NULL
};

// An upload put off: the loader's record, which these two end. run uploads
// and frees it; drop frees it unrun (the texture goes, or is given other
// pixels). Either clears tex->pending first.
struct TexPending {
    void (*run)(Tex* tex);
    void (*drop)(Tex* tex);
};

// Non-zero: every OpenGL call of the texture, mesh and image modules is
// followed by an error check that prints one line to standard error.
RUXE_API int DEBUG_GL_RUNTIME_FLAG;

RUXE_API void texInit(Tex* tex, TexTarget target, TexSamplerAttributes sampler);
RUXE_API Tex* texNewL(Location loc, TexTarget target, TexSamplerAttributes sampler);
RUXE_API void disposeTex(Disposable* d);
// Defines one level from client memory (NULL data reserves storage only).
// Throws EXC_ARGUMENT (0x1) for a target other than 1D and 2D.
RUXE_API void texImage(Tex* tex, int level, int internalFormat, TexVec size, uint8_t border, int alignment, int format,
                       int type, const void* data);
// Replaces a rectangle of one level; size is left alone. Throws EXC_ARGUMENT (0x1) as texImage.
RUXE_API void texSubImage(Tex* tex, TexVec offset, int level, TexVec size, int alignment, int format, int type,
                          const void* data);
// Defines the texture with its whole mipmap chain built by GLU; size becomes
// what OpenGL reports for level 0. Throws EXC_ARGUMENT (0x1) as texImage.
RUXE_API void texMipmap(Tex* tex, int internalFormat, TexVec size, int alignment, int format, int type,
                        const void* data);
RUXE_API void texSamplerSet(Tex* tex, TexSamplerAttributes sampler);
RUXE_API void texBorderColorSet(Tex* tex, const float* color);
RUXE_API void texPrioritySet(Tex* tex, float priority);
// Makes the texture current on its target; no OpenGL call when it already is.
// A put-off upload is run first.
RUXE_API void texBind(Tex* tex);
// Runs the texture's put-off upload, if any (binding it), and returns its
// name: for drawing that binds the name itself. Never within a display
// list's compilation: the upload would be compiled, not run.
RUXE_API uint32_t texReady(Tex* tex);
// True when the first occurrence of tag in the tags is followed by '.' or the end.
RUXE_API bool texHasTag(const Tex* tex, const char* tag);
// Mipmap levels of a texture of that size: floor(log2(max side)) + 1, 0 for an empty one.
RUXE_API uint32_t texVecMaxLevels(TexVec size);

// The engine's OpenGL error check after a call: when DEBUG_GL_RUNTIME_FLAG is
// set and an error is pending, prints "NAME (0xCODE) after call to CALL in
// function(file:line)" to standard error. call is a printf format of the call
// with its arguments, e.g. "glBindTexture(%d, %u)". Never throws.
RUXE_API void glCheckError(Location loc, const char* call, ...) RUXE_PRINTF(2, 3);
