// The resource loader: maps a folder of the application directory onto a
// reflected catalogue record whose member names spell the files' relative
// paths, hands each file to a per-kind callback and checks that every slot was
// filled. Also the texture pipeline steered by tags in the file name, and
// resource paths written as text.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Exception.h"
#include "GL/Texture.h"
#include "Zef.h"
#include "format/PNG.h"

// ---- [SECTION] folder loads ----

struct ResourceLoadRequest;

// (request, slot, identifier path of the slot (0-terminated), relative name, file path)
typedef void (*ResourceLoadFn)(ResourceLoadRequest* request, void* slot, const int32_t* path,
                               const char* relativeName, const char* filePath);
typedef bool (*ResourceIsLoadedFn)(ResourceLoadRequest* request, void* slot);

struct ResourceLoadRequest {
    const char* typeName;         // slot type; each trailing '*' is one pointer level
    const char* extensions;       // "a|b", compared without case; NULL accepts every file
    const ZefType* catalogueType; // a reflected record
    void* catalogue;
    const char* folder;           // relative to the working directory
    ResourceLoadFn load;
    ResourceIsLoadedFn isLoaded;
};

// Zeroes the catalogue, walks the folder and checks completeness: EXC_MISSING (0x400000)
// "Missing %s: %s" (type name, member name) for a slot left empty.
RUXE_API void resourceLoad(ResourceLoadRequest* request);

// The field node at a 0-terminated identifier path of a record type, or NULL.
RUXE_API const ZefNode* resourceFieldNode(const ZefType* type, const int32_t* path);
// The element count of the array at the path, 1 for a member that is no array, 0 when absent.
RUXE_API uint32_t resourceArrayLength(const ZefType* type, const int32_t* path);

// ---- [SECTION] texture pipeline ----

struct TextureLoadSettings {
    uint8_t premultiply;
    uint8_t singleChannel;
    uint8_t linearMin;
    uint8_t linearMag;
    uint8_t mipmap;
    uint8_t exactUV;
    uint8_t border;
    uint8_t lowPrecision;
    uint32_t borderColor;  // ARGB
    TexWrap wrapS;
    TexWrap wrapT;
    uint32_t columns;
    uint32_t rows;
    // The caller's, no tag: the upload of a texture without mipmaps waits
    // for its first use (texReady, texBind) or textureUploadPending.
    uint8_t uploadWhenUsed;
};

struct TexFormatChoice {
    TexelFormat pixelFormat;
    DataType pixelType;
    SizedFormat sizedFormat;
    uint32_t componentCount;
};

// One cell of a texture. Row 0 is the image's first row of pixel data.
struct Sprite {
    Tex* tex;
    uint16_t width;   // image pixels
    uint16_t height;
    float u;
    float v;
    float du;
    float dv;
};

// Applies the tags of the path's file name; returns the offset of the file
// name's first '.' (where the tag text starts), or the path's length.
RUXE_API int textureTagsParse(TextureLoadSettings* settings, const char* path);
RUXE_API void textureLoadProcess(LodePNGImage* image, const TextureLoadSettings* settings);
RUXE_API TexFormatChoice textureLoadFormat(const LodePNGImage* image, const TextureLoadSettings* settings);
RUXE_API TexSamplerAttributes textureLoadSampler(const TextureLoadSettings* settings);
// Level 0 (and a mipmap chain) from the image; a put-off upload of the
// texture is dropped. Throws EXC_FORMAT for a size OpenGL cannot take.
RUXE_API void textureLoadUpload(Tex* tex, const LodePNGImage* image, const TextureLoadSettings* settings,
                                TexFormatChoice format);
// What textureLoadUpload would do, put off until the texture's first use:
// its size is set now, the image must live until then. With mipmaps it
// uploads at once (GL picks their size).
RUXE_API void textureLoadUploadWhenUsed(Tex* tex, const LodePNGImage* image, const TextureLoadSettings* settings,
                                        TexFormatChoice format);
// Runs every put-off upload, in the order they were put off.
RUXE_API void textureUploadPending(void);
// The number of put-off uploads not yet run.
RUXE_API size_t textureCountPending(void);
RUXE_API void textureLoadMapSprites(Sprite* sprites, const LodePNGImage* image, Tex* tex,
                                    const TextureLoadSettings* settings, bool setSize);
// The whole pipeline for one file. The image and the texture are disposed
// again when a later step fails.
RUXE_API void textureLoadPNG(TextureLoadSettings* settings, LodePNGImage* image, Tex* tex, Sprite* sprites,
                             const char* relativeName, const char* path);
// textureLoadPNG for a sprite array of cellCount entries: a grid of more cells
// is refused with EXC_FORMAT (0xF00) before anything is loaded, one of fewer is reported.
RUXE_API void textureLoadPNGCells(TextureLoadSettings* settings, LodePNGImage* image, Tex* tex, Sprite* sprites,
                                  uint32_t cellCount, const char* relativeName, const char* path);
// The same with an image that is already decoded (decoded true): the live
// image holds the file's pixels, processed by textureLoadProcess with the
// settings the path's tags give; it is the texture's, as a read one is.
RUXE_API void textureLoadPNGCellsFrom(TextureLoadSettings* settings, LodePNGImage* image, bool decoded, Tex* tex,
                                      Sprite* sprites, uint32_t cellCount, const char* relativeName,
                                      const char* path);
RUXE_API bool textureIsLoaded(ResourceLoadRequest* request, void* tex);

// ---- [SECTION] resource paths ----

typedef int32_t (*ResourceIdLookup)(const char* name);

// 1 + the number of path separators: the identifiers resourcePath writes.
RUXE_API int resourcePathSz(const char* text, size_t length);
// Each component up to its first '.' becomes an identifier; one without
// throws EXC_LINK (0x400) "No such identifier: %s". Returns the count written.
RUXE_API int resourcePath(int32_t* ids, const char* text, size_t length, ResourceIdLookup lookup);
// A sibling of (or a path below the folder of) the referrer first, then from
// the root; EXC_LINK (0x400) "No match for linked resource" when neither exists.
RUXE_API void* resourceLinkLookup(const ZefType* type, void* catalogue, const int32_t* referrer, size_t n,
                                  const int32_t* link, size_t m);
