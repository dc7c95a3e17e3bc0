// The engine's allocator: four replaceable function pointers that take the
// caller's Location, handing out 16-byte aligned blocks; and the optional
// allocation recorder that keeps one record per live block for leak reports.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include "Exception.h"
#include "glfw2.h"

RUXE_API void* (*omalloc)(Location loc, size_t size);
RUXE_API void* (*ocalloc)(Location loc, size_t size);
RUXE_API void* (*orealloc)(Location loc, void* block, size_t size);
RUXE_API void (*ofree)(Location loc, void* block);

struct MemoryAllocationRecord {
    Location location;
    void* block;
    MemoryAllocationRecord* previous;
    MemoryAllocationRecord* next;
};



RUXE_API MemoryAllocationRecord** memoryAllocationTable;
RUXE_API size_t memoryAllocationTableSize;
RUXE_API GLFWmutex memoryAllocationMutex;

RUXE_API void initMemoryAllocationRecorder(size_t bucketCount);
RUXE_API void printMemoryAllocationRecords(FILE* file);
RUXE_API void deferredDel(void* block);

// Allocations that throw 0x80000000 "Out of memory" at the caller's Location
// instead of returning NULL: the convention of every engine caller.
inline void* omallocL(Location loc, size_t size) {
    void* p = omalloc(loc, size);
    if (!p) exceptionThrow(loc, 0, EXC_OUT_OF_MEMORY, 0, "Out of memory");
    return p;
}

inline void* ocallocL(Location loc, size_t size) {
    void* p = ocalloc(loc, size);
    if (!p) exceptionThrow(loc, 0, EXC_OUT_OF_MEMORY, 0, "Out of memory");
    return p;
}

inline void* oreallocL(Location loc, void* block, size_t size) {
    void* p = orealloc(loc, block, size);
    if (!p && size) exceptionThrow(loc, 0, EXC_OUT_OF_MEMORY, 0, "Out of memory");
    return p;
}
