// Armature and model loading: the folder "armatures" into bvhs, and the
// folder "models" into mtllibs (material libraries) and meshes, each mesh
// turned into a drawable Model in models with display lists, vertex and index
// buffers when buffers are in use, and one material per primitive list.
#pragma once

#include "AssetCatalogues.h"
#include "Disposable.h"
#include "res/ResourceLoader.h"

extern Disposable armatureOwner;
extern Disposable modelOwner;
// Stands in for a material name that its library lacks.
extern const Material modelDefaultMaterial;

// Initialise the owner and load the folder of the working directory; the
// caller binds the owner to the application root.
void armatureLoad(void);
void modelLoad(void);
// Starts parsing the model folder's files on a thread of their own (while the
// window opens); modelLoad takes what it parsed and reads the rest itself,
// so every failure is still the load's. modelParseAheadEnd waits for the
// thread and drops what was not taken; modelLoad ends it too.
void modelParseAheadBegin(void);
void modelParseAheadEnd(void);
// modelLoad for the start-up: the models' display lists and buffers (GL
// work the first menu frame needs for a few models only) are left for
// modelBuild, when a model is first drawn before them, and modelBuildPending,
// after the first frame. Every file is still read and checked here.
void modelLoadDeferringBuilds(void);
// What a draw of the model needs now: its buffers when buffers are in use
// (its display lists stay pending), else its lists. Nothing when built.
void modelBuild(Model* model);
void modelBuildPending(void);
size_t modelPendingBuilds(void);

void bvhsLoad(ResourceLoadRequest* request, void* slot, const int32_t* path, const char* relativeName,
              const char* filePath);
void mtllibLoad(ResourceLoadRequest* request, void* slot, const int32_t* path, const char* relativeName,
                const char* filePath);
void ovoLoad(ResourceLoadRequest* request, void* slot, const int32_t* path, const char* relativeName,
             const char* filePath);
// The listener on modelOwner that releases a Model's lists, buffers and arrays.
void modelDispose(Listener* listener, void* owner, int argument);
// Fills the material array from the library the mesh names in its metadata
// "mtllib"; a library that cannot be found leaves it all NULL and prints.
void modelMaterialsResolve(Material** materials, OVO* mesh);
void modelMaterialsMatch(Material** materials, OVO* mesh, Mtllib* library);
