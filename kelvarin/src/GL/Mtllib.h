// Wavefront material libraries: the subset of MTL the game's models use, read
// into named Material records, and the OpenGL state a material switches when
// a primitive list is drawn.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "GL/Texture.h"
#include "ds/LHMap.h"

struct Material {
    Tex* texture;         // "map_Kd", or NULL
    uint8_t alphaTest;    // a "map_d" line
    uint8_t doubleSided;  // the name ends in ".ds": drawn without culling
    uint8_t specularMap;  // a line starting "map_Ks"
    float diffuse[4];     // "Kd" red, green, blue, "d" alpha
    float specular[4];    // "Ks" red, green, blue, alpha 1
    float shininess;      // "Ns" * 128 / 1000
};

struct Mtllib {
    Disposable disposable;  // named after the library's relative name
    LHMap materials;        // material name -> Material*; buckets non-NULL once set up
};

// What a sequence of mtlApply calls has switched; zero it before the first.
struct MtlState {
    Tex* texture;       // bound; NULL: GL_TEXTURE_2D off
    uint8_t alphaTest;  // GL_ALPHA_TEST on
    uint8_t noCull;     // GL_CULL_FACE off
    uint8_t valid;      // applied once
};

// True once the library's material map has been set up.
inline bool mtllibIsLoaded(const Mtllib* library) { return library->materials.buckets != nullptr; }

// Reads the MTL file at filePath into the library. path is the library's
// 0-terminated identifier path in the catalogue, against which texture names
// are resolved first. Faults in the text are printed and skipped; a missing
// file throws from txtRead.
void mtllibInit(Mtllib* library, const int32_t* path, const char* name, const char* filePath);
// The material of that name, or NULL.
Material* mtllibGet(const Mtllib* library, const char* name);

// Switches only what differs from the state.
void mtlApply(const Material* material, MtlState* state);
// Alpha test off and culling on again where the state changed them.
void mtlReset(MtlState* state);
void mtlSet(const Material* material);
void mtlUnset(const Material* material);
// mtlSet with the colour, specular colour and shininess.
void mtlSet2(const Material* material);
