// Wavefront material libraries: parsing and applying materials.
#include "GL/Mtllib.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "Format.h"
#include "KVR_ID.h"
#include "Memory.h"
#include "Struts.h"
#include "format/TextFile.h"
#include "res/ResourceLoader.h"

// ---- [SECTION] parsing ----

namespace {

// The map owns its materials: a replaced or cleared value is freed.
const LHMapValueKind MATERIAL_VALUES = {nullptr, lhMapUnrefDel};

// The cast needs disposable to stay the first member of Mtllib. The buckets are still null when
// mtllibInit fails before lhMapInit, so the map is uninitialised only if it was set up. Zeroing it
// afterwards makes mtllibIsLoaded answer false.
void mtllibDispose(Disposable* d) {
    Mtllib* library = reinterpret_cast<Mtllib*>(d);
    if (library->materials.buckets) lhMapUninit(&library->materials);
    memset(&library->materials, 0, sizeof library->materials);
}

// The counted text has no terminator at end, so the length is tested before memcmp reads. Keywords
// passed with a trailing space match only the whole word.
bool startsWith(const char* line, const char* end, const char* keyword) {
    size_t n = strlen(keyword);
    return (size_t)(end - line) >= n && memcmp(line, keyword, n) == 0;
}

// Colours are stored as their square root times the alpha, the form the
// lighting code expects.
void materialFinish(Material* m) {
    // Null at the first newmtl, which has no material before it, and at the end of a file that
    // defines none.
    if (!m) return;
    for (int i = 0; i < 3; i++) {
        // Run this once per material, after its last line: "d" may follow "Kd", and a second run
        // would take the root again. A diffuse red of 0.25 with alpha 0.5 becomes 0.5 * 0.5 =
        // 0.25. Specular alpha stays 1, so specular is the plain root.
        m->diffuse[i] = (float)(sqrt((double)m->diffuse[i]) * (double)m->diffuse[3]);
        m->specular[i] = (float)(sqrt((double)m->specular[i]) * (double)m->specular[3]);
    }
}

// Numbers read before a fault are kept: "0.5 0.2 x" sets red and green, leaves blue as it was, and
// is reported.
void parseRgb(float* rgb, const char* text, const char* end, const char* filePath) {
    const char* start = strSkipSpaces2(text, end);
    // sscanf needs a terminated copy of the counted text.
    std::vector<char> copy(start, end);
    copy.push_back(0);
    float value[3];
    int used = 0;
    // The %n is not counted in n and is stored only after all three numbers were read, so used is
    // meaningful only when n is 3.
    int n = sscanf(copy.data(), "%f %f %f%n", &value[0], &value[1], &value[2], &used);
    for (int i = 0; i < n && i < 3; i++) rgb[i] = value[i];
    // Anything but spaces after the third number is reported too, though the three values have
    // already been taken.
    if (n < 3 || strSkipSpaces2(copy.data() + used, copy.data() + copy.size() - 1) != copy.data() + copy.size() - 1)
        fprintf(stderr, "Expected RGB in %s: %.*s\n", filePath, (int)(end - start), start);
}

// On a malformed number the fault is printed, false is returned and *value keeps what it held, so
// a bad "d" line leaves the alpha unchanged.
bool parseNumber(float* value, const char* text, const char* end, const char* filePath) {
    const char* start = strSkipSpaces2(text, end);
    const char* stop = strRewindSpaces(start, end);
    bool ok = false;
    TRY {
        *value = parseFloat(start, (size_t)(stop - start));
        ok = true;
    } CATCH(EXC_NUMBER) {
        fprintf(stderr, "Failed to parse float in %s: %.*s\n", filePath, (int)(stop - start), start);
    } END_TRY
    return ok;
}

// The text becomes an identifier path, which is looked up together with the library's own path,
// counted up to its 0. A failed link costs only the texture; other exceptions leave the function
// and end the load.
void lookupTexture(Material* m, const int32_t* libraryPath, const char* text, const char* end,
                   const char* filePath) {
    const char* start = strSkipSpaces2(text, end);
    const char* stop = strRewindSpaces(start, end);
    size_t length = (size_t)(stop - start);
    TRY {
        std::vector<int32_t> link((size_t)resourcePathSz(start, length));
        int m2 = resourcePath(link.data(), start, length, kvrGetIdentifier);
        size_t n = 0;
        while (libraryPath[n]) n++;
        m->texture = static_cast<Tex*>(
            resourceLinkLookup(&ZEF_TYPE_Textures.head, &tex, libraryPath, n, link.data(), (size_t)m2));
    } CATCH(EXC_LINK) {
        fprintf(stderr, "Failed to look up texture for mtllib %s: %.*s\n", filePath, (int)length, start);
        exceptionPrint();
        // This also drops a texture that an earlier map_Kd line gave the same material.
        m->texture = nullptr;
    } END_TRY
}

// Between calls *current holds the open material: newmtl finishes it and opens the next, and the
// other keywords fill it in.
void parseLine(Mtllib* library, Material** current, const int32_t* path, const char* line, const char* end,
               const char* filePath) {
    if (startsWith(line, end, "newmtl ")) {
        // Must come before lhMapPut: with a repeated name the put frees the earlier material,
        // which may be this very one.
        materialFinish(*current);
        const char* name = line + 7;
        size_t length = (size_t)(end - name);
        Material* m = static_cast<Material*>(ocallocL(LOC, sizeof(Material)));
        // Without Kd, Ks or d lines a material is opaque white, which materialFinish leaves at 1.
        for (int i = 0; i < 4; i++) m->diffuse[i] = m->specular[i] = 1.0f;
        // The suffix stays part of the key, so "glass.ds" has to be looked up under that full
        // name.
        if (length >= 3 && memcmp(name + length - 3, ".ds", 3) == 0) m->doubleSided = 1;
        char* key = nullptr;
        TRY {
            FINALLY(EXC_ANY, deferredDel, m);
            key = strClnLenL(LOC, name, length);
        } END_TRY
        bool isNew = true;
        // From here the map owns the material, and *current merely borrows it.
        TRY {
            FINALLY(0, deferredDel, key);  // the map keeps its own copy
            isNew = lhMapPut(&library->materials, key, ASlot{.v = m});
        } END_TRY
        if (!isNew) fprintf(stderr, "Duplicate material in %s: %.*s\n", filePath, (int)length, name);
        *current = m;
        return;
    }
    // Tested before the missing-material check, so blank and comment-only lines ahead of the first
    // newmtl are not reported.
    if (strSkipSpaces2(line, end) == end) return;
    Material* m = *current;
    if (!m) {
        fprintf(stderr, "Parameter before newmtl in %s: %.*s\n", filePath, (int)(end - line), line);
        return;
    }
    // A keyword that matches none of these tests is ignored silently.
    if (startsWith(line, end, "map_Kd ")) {
        lookupTexture(m, path, line + 7, end, filePath);
    } else if (startsWith(line, end, "Kd ")) {
        parseRgb(m->diffuse, line + 3, end, filePath);
    } else if (startsWith(line, end, "Ks ")) {
        parseRgb(m->specular, line + 3, end, filePath);
    } else if (startsWith(line, end, "d ")) {
        parseNumber(&m->diffuse[3], line + 2, end, filePath);
    } else if (startsWith(line, end, "Ns ")) {
        float ns;
        // Scales 0..1000 to OpenGL's shininess range of 0..128: Ns 250 gives 32. ns is set only
        // when parseNumber succeeds.
        if (parseNumber(&ns, line + 3, end, filePath)) m->shininess = (float)((double)ns * 128.0 / 1000.0);
    } else if (startsWith(line, end, "map_d ")) {
        // Only the presence of the line counts; the file it names is not read.
        m->alphaTest = 1;
    } else if (startsWith(line, end, "map_Ks")) {
        m->specularMap = 1;
    }
}

}  // namespace

// The library must hold nothing yet, since its memory is zeroed without being disposed. The text
// is freed on success and failure alike, and a failure after the disposable is set up disposes the
// library.
void mtllibInit(Mtllib* library, const int32_t* path, const char* name, const char* filePath) {
    char* text = txtRead(filePath);
    TRY {
        FINALLY(0, deferredDel, text);
        memset(library, 0, sizeof *library);
        disposableInitL(LOC, &library->disposable, mtllibDispose);
        FINALLY(EXC_ANY, disposeV, library);
        library->disposable.name = strClnL(LOC, name);
        library->disposable.nameOwned = 1;
        lhMapInit(&library->materials, 16, &LH_MAP_KEY_UNIQUE_STR, &MATERIAL_VALUES);
        Material* current = nullptr;
        for (const char* line = text; line; line = strNextLine(line)) {
            const char* end = strEndOfLine(line);
            // A '#' ends the line wherever it stands: "Kd 1 0 0 # red" is parsed as "Kd 1 0 0 ",
            // and a material name is cut there too.
            const char* hash = strFindFirstPtr(line, end, '#');
            parseLine(library, &current, path, line, hash ? hash : end, filePath);
        }
        materialFinish(current);
    } END_TRY
}

// The map keeps ownership, so the pointer is good only as long as the library.
Material* mtllibGet(const Mtllib* library, const char* name) {
    return static_cast<Material*>(lhMapGet(&library->materials, name).v);
}

// ---- [SECTION] applying ----

void mtlApply(const Material* m, MtlState* state) {
    if (m->texture) {
        // In a zeroed state a null texture does not yet mean that texturing is off. While valid is
        // 0, GL_TEXTURE_2D is therefore switched explicitly one way or the other.
        if (!state->valid || !state->texture) {
            glEnable(GL_TEXTURE_2D);
            glCheckError(LOC, "glEnable(GL_TEXTURE_2D)");
        }
        // Binding another texture between two calls without updating the state would make this
        // skip a bind that is needed.
        if (state->texture != m->texture) {
            texBind(m->texture);
            state->texture = m->texture;
        }
    } else if (!state->valid || state->texture) {
        glDisable(GL_TEXTURE_2D);
        glCheckError(LOC, "glDisable(GL_TEXTURE_2D)");
        state->texture = nullptr;
    }
    // Alpha test and culling do not consult valid: a zeroed state presumes that OpenGL starts with
    // alpha test off and culling on.
    if (m->alphaTest != state->alphaTest) {
        if (m->alphaTest) glEnable(GL_ALPHA_TEST);
        else glDisable(GL_ALPHA_TEST);
        glCheckError(LOC, "glEnable/glDisable(GL_ALPHA_TEST)");
        state->alphaTest = m->alphaTest;
    }
    if (m->doubleSided != state->noCull) {
        if (m->doubleSided) glDisable(GL_CULL_FACE);
        else glEnable(GL_CULL_FACE);
        glCheckError(LOC, "glEnable/glDisable(GL_CULL_FACE)");
        state->noCull = m->doubleSided;
    }
    state->valid = 1;
}

// Texture and valid are left alone and still match OpenGL, so the same state can go on being used.
void mtlReset(MtlState* state) {
    if (state->alphaTest) {
        glDisable(GL_ALPHA_TEST);
        glCheckError(LOC, "glDisable(GL_ALPHA_TEST)");
        state->alphaTest = 0;
    }
    if (state->noCull) {
        glEnable(GL_CULL_FACE);
        glCheckError(LOC, "glEnable(GL_CULL_FACE)");
        state->noCull = 0;
    }
}

// Keeps no state and only switches alpha test on and culling off. Call mtlUnset with the same
// material before the next mtlSet, or those two settings carry over.
void mtlSet(const Material* m) {
    if (m->texture) {
        glEnable(GL_TEXTURE_2D);
        texBind(m->texture);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    if (m->alphaTest) glEnable(GL_ALPHA_TEST);
    if (m->doubleSided) glDisable(GL_CULL_FACE);
    glCheckError(LOC, "mtlSet");
}

// GL_TEXTURE_2D and the bound texture stay as mtlSet left them.
void mtlUnset(const Material* m) {
    if (m->alphaTest) glDisable(GL_ALPHA_TEST);
    if (m->doubleSided) glEnable(GL_CULL_FACE);
    glCheckError(LOC, "mtlUnset");
}

// Sets each switch both ways, so calls can follow one another without mtlUnset; the last
// material's settings remain in force.
void mtlSet2(const Material* m) {
    if (m->texture) {
        glEnable(GL_TEXTURE_2D);
        texBind(m->texture);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    if (m->alphaTest) glEnable(GL_ALPHA_TEST);
    else glDisable(GL_ALPHA_TEST);
    if (m->doubleSided) glDisable(GL_CULL_FACE);
    else glEnable(GL_CULL_FACE);
    // The diffuse colour is set as the current colour, which lighting uses only while
    // GL_COLOR_MATERIAL is enabled.
    glColor4fv(m->diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m->specular);
    glCheckError(LOC, "glMaterialfv(%d, %d, %p)", GL_FRONT_AND_BACK, GL_SPECULAR, (const void*)m->specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, m->shininess);
    glCheckError(LOC, "glMaterialf(%d, %d, %f)", GL_FRONT_AND_BACK, GL_SHININESS, (double)m->shininess);
}
