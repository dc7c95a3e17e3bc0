/*
 * Wraps OpenGL texture objects: creation, uploads, sampling parameters and binding, with errors
 * reported to stderr. Operations that change a texture first bind it through bindDirect, which
 * records the name in bound; texBind consults that record to skip redundant binds. A texture may
 * carry pending work, which texBind and texReady run before the texture is used and disposeTex
 * drops. Everything here needs a current OpenGL context, apart from the tag and level helpers at
 * the end.
 */
#include "GL/Texture.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "Memory.h"

const TexVec TV_0 = {0, 0};
const TexVec TV_1 = {1, 1};

const TexSamplerAttributes TSA_LINEAR_CLAMP = {TWR_CLAMP, TWR_CLAMP, MIF_LINEAR, MAF_LINEAR};
const TexSamplerAttributes TSA_LINEAR_REPEAT = {TWR_REPEAT, TWR_REPEAT, MIF_LINEAR, MAF_LINEAR};
const TexSamplerAttributes TSA_NEAREST_CLAMP = {TWR_CLAMP, TWR_CLAMP, MIF_NEAREST, MAF_NEAREST};
const TexSamplerAttributes TSA_NEAREST_REPEAT = {TWR_REPEAT, TWR_REPEAT, MIF_NEAREST, MAF_NEAREST};
// These two mix the filters: linear when the texture is shrunk, nearest when it is enlarged, so
// magnified texels keep hard edges.
const TexSamplerAttributes TSA_CLAMP = {TWR_CLAMP, TWR_CLAMP, MIF_LINEAR, MAF_NEAREST};
const TexSamplerAttributes TSA_REPEAT = {TWR_REPEAT, TWR_REPEAT, MIF_LINEAR, MAF_NEAREST};

// At 0, glCheckError returns before calling glGetError, so errors stay queued in OpenGL.
int DEBUG_GL_RUNTIME_FLAG = 1;

// ---- [SECTION] error check ----

namespace {

const char* glErrorName(GLenum e) {
    switch (e) {
    case 0x500: return "GL_INVALID_ENUM";
    case 0x501: return "GL_INVALID_VALUE";
    case 0x502: return "GL_INVALID_OPERATION";
    case 0x503: return "GL_STACK_OVERFLOW";
    case 0x504: return "GL_STACK_UNDERFLOW";
    case 0x505: return "GL_OUT_OF_MEMORY";
    default: return "Unknown error code";
    }
}

// What texBind last bound on TT_TEXTURE_1D and TT_TEXTURE_2D. The record must
// match OpenGL: the other operations here bind directly and deletion unbinds,
// so both update it too (else texBind would skip a bind that is needed).
uint32_t bound[2];

// Targets other than 1D and 2D have no slot, and callers take null to mean that the binding is not
// tracked.
uint32_t* boundSlot(uint32_t target) {
    if (target == TT_TEXTURE_1D) return &bound[0];
    if (target == TT_TEXTURE_2D) return &bound[1];
    return nullptr;
}

// A direct bind by one of the operations below, recorded for texBind.
void bindDirect(Location loc, Tex* tex) {
    // Binds without looking at the record first, and without running pending work as texBind does.
    glBindTexture(tex->target, tex->glName);
    glCheckError(loc, "glBindTexture(%d, %u)", (int)tex->target, tex->glName);
    if (uint32_t* slot = boundSlot(tex->target)) *slot = tex->glName;
}

}  // namespace

// Reports and returns, so the caller carries on after an OpenGL error. One error is fetched per
// call, and one left over from an earlier unchecked call is printed against the call named here.
void glCheckError(Location loc, const char* call, ...) {
    if (!DEBUG_GL_RUNTIME_FLAG) return;
    GLenum e = glGetError();
    if (e == GL_NO_ERROR) return;
    // Longer call descriptions are cut to 255 characters by vsnprintf.
    char text[256];
    va_list args;
    va_start(args, call);
    vsnprintf(text, sizeof text, call, args);
    va_end(args);
    fprintf(stderr, "%s (0x%x) after call to %s in %s(%s:%i)\n", glErrorName(e), e, text, loc.function, loc.file,
            loc.line);
}

// ---- [SECTION] lifecycle ----

void texInit(Tex* tex, TexTarget target, TexSamplerAttributes sampler) {
    // Zeroing leaves pending and tags null, which disposeTex, texBind and texHasTag test or free.
    memset(tex, 0, sizeof *tex);
    disposableInitL(LOC, &tex->disposable, disposeTex);
    tex->disposable.name = zefStr_TexTarget((int32_t)target);
    tex->target = target;
    // The name must exist before texSamplerSet, which binds it. That bind also makes this texture
    // the current one for its target.
    glGenTextures(1, &tex->glName);
    glCheckError(LOC, "glGenTextures(%d, %p)", 1, (void*)&tex->glName);
    texSamplerSet(tex, sampler);
    // Recorded without an OpenGL call because 1 is already the default priority of a new texture
    // object.
    tex->priority = 1.0f;
}

Tex* texNewL(Location loc, TexTarget target, TexSamplerAttributes sampler) {
    return zefNewL(loc, texInit, target, sampler);
}

void disposeTex(Disposable* d) {
    Tex* tex = reinterpret_cast<Tex*>(d);
    // Pending work is dropped, not run, and this happens while the texture's OpenGL name still
    // exists.
    if (tex->pending) tex->pending->drop(tex);
    glDeleteTextures(1, &tex->glName);
    glCheckError(LOC, "glDeleteTextures(%d, %p)", 1, (void*)&tex->glName);
    // OpenGL unbinds a deleted texture, and may hand its name out again.
    if (uint32_t* slot = boundSlot(tex->target))
        if (*slot == tex->glName) *slot = 0;
    ofree(LOC, tex->tags);
    tex->tags = nullptr;
}

// ---- [SECTION] uploads ----

void texImage(Tex* tex, int level, int internalFormat, TexVec size, uint8_t border, int alignment, int format,
              int type, const void* data) {
    // Alignment is context state that outlives the call, so each upload sets its own. It pads
    // source rows: 3 RGB pixels of one byte per channel take 9 bytes, but with alignment 4 OpenGL
    // steps 12 bytes to the next row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glCheckError(LOC, "glPixelStorei(%d, %d)", GL_UNPACK_ALIGNMENT, alignment);
    if (tex->target == TT_TEXTURE_1D) {
        bindDirect(LOC, tex);
        // size.y is not sent for a 1D texture, though it is still recorded in tex->size below.
        glTexImage1D(tex->target, level, internalFormat, size.x, border, format, type, data);
        glCheckError(LOC, "glTexImage1D(%d, %d, %d, %d, %d, %d, %d, %p)", (int)tex->target, level, internalFormat,
                   (int)size.x, (int)border, format, type, data);
    } else if (tex->target == TT_TEXTURE_2D) {
        bindDirect(LOC, tex);
        glTexImage2D(tex->target, level, internalFormat, size.x, size.y, border, format, type, data);
        glCheckError(LOC, "glTexImage2D(%d, %d, %d, %d, %d, %d, %d, %d, %p)", (int)tex->target, level,
                   internalFormat, (int)size.x, (int)size.y, (int)border, format, type, data);
    } else {
        THROW(EXC_ARGUMENT, "Unable to allocate texture for texture target: %#x (%s)", (unsigned)tex->target,
              zefStr_TexTarget((int32_t)tex->target));
    }
    tex->size = size;
}

// Overwrites a region of a level that must already have been allocated, for example by texImage.
// The recorded size stays as it is.
void texSubImage(Tex* tex, TexVec offset, int level, TexVec size, int alignment, int format, int type,
                 const void* data) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glCheckError(LOC, "glPixelStorei(%d, %d)", GL_UNPACK_ALIGNMENT, alignment);
    if (tex->target == TT_TEXTURE_1D) {
        bindDirect(LOC, tex);
        glTexSubImage1D(tex->target, level, offset.x, size.x, format, type, data);
        glCheckError(LOC, "glTexSubImage1D(%d, %d, %d, %d, %d, %d, %p)", (int)tex->target, level, (int)offset.x,
                   (int)size.x, format, type, data);
    } else if (tex->target == TT_TEXTURE_2D) {
        bindDirect(LOC, tex);
        glTexSubImage2D(tex->target, level, offset.x, offset.y, size.x, size.y, format, type, data);
        glCheckError(LOC, "glTexSubImage2D(%d, %d, %d, %d, %d, %d, %d, %d, %p)", (int)tex->target, level,
                   (int)offset.x, (int)offset.y, (int)size.x, (int)size.y, format, type, data);
    } else {
        THROW(EXC_ARGUMENT, "Unable to update texture for texture target: %#x (%s)", (unsigned)tex->target,
              zefStr_TexTarget((int32_t)tex->target));
    }
}

void texMipmap(Tex* tex, int internalFormat, TexVec size, int alignment, int format, int type, const void* data) {
    // Checked before any OpenGL state changes; past this point the target is either 1D or 2D, so
    // the plain else below can assume 2D.
    if (tex->target != TT_TEXTURE_1D && tex->target != TT_TEXTURE_2D)
        THROW(EXC_ARGUMENT, "Unable to build mipmaps for texture target: %#x (%s)", (unsigned)tex->target,
              zefStr_TexTarget((int32_t)tex->target));
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glCheckError(LOC, "glPixelStorei(%d, %d)", GL_UNPACK_ALIGNMENT, alignment);
    bindDirect(LOC, tex);
    // GLU scales sides that are not powers of two itself; its result is not used.
    if (tex->target == TT_TEXTURE_1D)
        gluBuild1DMipmaps(tex->target, internalFormat, size.x, format, type, data);
    else
        gluBuild2DMipmaps(tex->target, internalFormat, size.x, size.y, format, type, data);
    // Level 0 is read back because GLU may have resized the image: a 100 by 60 source can end up
    // as 128 by 64. The recorded size is thus what OpenGL holds, not the size argument. The zeros
    // remain if a query fails.
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(tex->target, 0, GL_TEXTURE_WIDTH, &w);
    glCheckError(LOC, "glGetTexLevelParameteriv(%d, %d, %d, %p)", (int)tex->target, 0, GL_TEXTURE_WIDTH, (void*)&w);
    glGetTexLevelParameteriv(tex->target, 0, GL_TEXTURE_HEIGHT, &h);
    glCheckError(LOC, "glGetTexLevelParameteriv(%d, %d, %d, %p)", (int)tex->target, 0, GL_TEXTURE_HEIGHT, (void*)&h);
    tex->size = {(uint16_t)w, (uint16_t)h};
}

// ---- [SECTION] sampling state ----

void texSamplerSet(Tex* tex, TexSamplerAttributes sampler) {
    tex->sampler = sampler;
    // Parameters belong to the texture object bound at the time, so the bind must come before the
    // glTexParameteri calls. Using bindDirect keeps a sampler change from starting pending work.
    bindDirect(LOC, tex);
    glTexParameteri(tex->target, GL_TEXTURE_MIN_FILTER, (GLint)sampler.minFilter);
    glCheckError(LOC, "glTexParameteri(%d, %d, %d)", (int)tex->target, GL_TEXTURE_MIN_FILTER, (int)sampler.minFilter);
    glTexParameteri(tex->target, GL_TEXTURE_MAG_FILTER, (GLint)sampler.magFilter);
    glCheckError(LOC, "glTexParameteri(%d, %d, %d)", (int)tex->target, GL_TEXTURE_MAG_FILTER, (int)sampler.magFilter);
    glTexParameteri(tex->target, GL_TEXTURE_WRAP_S, (GLint)sampler.wrapS);
    glCheckError(LOC, "glTexParameteri(%d, %d, %d)", (int)tex->target, GL_TEXTURE_WRAP_S, (int)sampler.wrapS);
    glTexParameteri(tex->target, GL_TEXTURE_WRAP_T, (GLint)sampler.wrapT);
    glCheckError(LOC, "glTexParameteri(%d, %d, %d)", (int)tex->target, GL_TEXTURE_WRAP_T, (int)sampler.wrapT);
}

void texBorderColorSet(Tex* tex, const float* color) {
    // color must supply as many floats as the borderColor field holds; both this copy and OpenGL
    // read from it.
    memcpy(tex->borderColor, color, sizeof tex->borderColor);
    bindDirect(LOC, tex);
    glTexParameterfv(tex->target, GL_TEXTURE_BORDER_COLOR, color);
    glCheckError(LOC, "glTexParameterfv(%d, %d, %p)", (int)tex->target, GL_TEXTURE_BORDER_COLOR, (const void*)color);
}

void texPrioritySet(Tex* tex, float priority) {
    tex->priority = priority;
    bindDirect(LOC, tex);
    glTexParameterf(tex->target, GL_TEXTURE_PRIORITY, priority);
    glCheckError(LOC, "glTexParameterf(%d, %d, %f)", (int)tex->target, GL_TEXTURE_PRIORITY, (double)priority);
}

// ---- [SECTION] binding ----

uint32_t texReady(Tex* tex) {
    // Finishes pending work but does not bind. A caller that binds the returned name itself
    // bypasses the record in bound.
    if (tex->pending) tex->pending->run(tex);
    return tex->glName;
}

void texBind(Tex* tex) {
    // Runs before the record is compared, because uploads made by the work go through bindDirect
    // and can change it.
    if (tex->pending) tex->pending->run(tex);
    if (uint32_t* slot = boundSlot(tex->target)) {
        // Binding the same 2D texture twice in a row costs one OpenGL call. Untracked targets skip
        // this test and are bound each time.
        if (*slot == tex->glName) return;
        *slot = tex->glName;
    }
    glBindTexture(tex->target, tex->glName);
    glCheckError(LOC, "glBindTexture(%d, %u)", (int)tex->target, tex->glName);
}

// ---- [SECTION] tags and sizes ----

bool texHasTag(const Tex* tex, const char* tag) {
    // No texture (a sprite whose catalogue is not loaded, as without a display) has no tags.
    if (!tex || !tex->tags || !tag) return false;
    const char* at = strstr(tex->tags, tag);
    if (!at) return false;
    // The index stays within the string: after a match at the very end it lands on the terminator.
    char after = at[strlen(tag)];
    // In "idle.loop", "idle" is followed by a dot and "loop" by the end, so both match, while
    // "walk" does not match in "walking".
    return after == '.' || after == '\0';
}

uint32_t texVecMaxLevels(TexVec size) {
    // The level count is the bit length of the longer side, since each level halves it down to 1.
    // For 256 by 64, clz(256) is 23 and the result is 9; for 100 it is 7 (100, 50, 25, 12, 6, 3,
    // 1).
    uint32_t m = size.x > size.y ? size.x : size.y;
    // An empty size is handled apart because __builtin_clz(0) is undefined.
    return m ? 32u - (uint32_t)__builtin_clz(m) : 0u;
}
