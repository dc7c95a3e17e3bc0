// Stand-ins for what the cross-built test cannot take from the engine: the
// allocator (its recorder needs the GLFW 2 threads, which have no Windows
// build here) becomes the C library's, and the engine's declaration table
// (written by the reflection generator over the whole engine) is empty.
#include <stdlib.h>

#include "Memory.h"
#include "Zef.h"

namespace {
void* plainMalloc(Location, size_t size) { return malloc(size ? size : 1); }
void* plainCalloc(Location, size_t size) { return calloc(1, size ? size : 1); }
void* plainRealloc(Location, void* block, size_t size) {
    if (size == 0) {
        free(block);
        return nullptr;
    }
    return realloc(block, size);
}
void plainFree(Location, void* block) { free(block); }
}  // namespace

void* (*omalloc)(Location, size_t) = plainMalloc;
void* (*ocalloc)(Location, size_t) = plainCalloc;
void* (*orealloc)(Location, void*, size_t) = plainRealloc;
void (*ofree)(Location, void*) = plainFree;

void deferredDel(void* block) { free(block); }

const ZefType* const* ruxeDeclarations = nullptr;
size_t ruxeDeclarationsSize = 0;
