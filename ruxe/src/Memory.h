// The engine's allocator: four replaceable function pointers that take the
// caller's Location, handing out 16-byte aligned blocks; and the optional
// allocation recorder that keeps one record per live block for leak reports.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include "Exception.h"
#include "glfw2.h"

// NULL means memory ran out; the plain functions never throw. With the
// recorder installed an allocation whose record cannot be had throws
// EXC_RECORDER (0xF0000000), and freeing a block it does not know throws
// EXC_MISUSE (0x10000) "Freeing invalid object %p in %s(%s:%i)".
// A block of size bytes (uninitialised) or NULL.
RUXE_API void* (*omalloc)(Location loc, size_t size);
// A zeroed block of size bytes or NULL.
RUXE_API void* (*ocalloc)(Location loc, size_t size);
// The block resized, contents kept up to the smaller size; a NULL block
// allocates, size 0 frees and returns NULL; on failure NULL, the old block untouched.
RUXE_API void* (*orealloc)(Location loc, void* block, size_t size);
// Frees a block of these functions; NULL does nothing.
RUXE_API void (*ofree)(Location loc, void* block);

struct MemoryAllocationRecord {
    Location location;
    void* block;
    MemoryAllocationRecord* previous;
    MemoryAllocationRecord* next;
};



// The recorder's buckets of live-block records, their count and lock; NULL,
// 0 and NULL until it is installed.
RUXE_API MemoryAllocationRecord** memoryAllocationTable;
RUXE_API size_t memoryAllocationTableSize;
RUXE_API GLFWmutex memoryAllocationMutex;

// Installs the recorder (once per process, before the first block): throws
// EXC_SYSTEM (0xF000) "Failed to initialize mutex!" or EXC_OUT_OF_MEMORY (0x80000000).
RUXE_API void initMemoryAllocationRecorder(size_t bucketCount);
// Prints one line per live block with its Location; nothing without the recorder.
RUXE_API void printMemoryAllocationRecords(FILE* file);
// ofree for finalizers and one-argument tables; NULL does nothing.
RUXE_API void deferredDel(void* block);

// Allocations that throw EXC_OUT_OF_MEMORY (0x80000000) "Out of memory" at the
// caller's Location instead of returning NULL: the convention of every engine caller.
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

// A size of 0 may return NULL without throwing.
inline void* oreallocL(Location loc, void* block, size_t size) {
    void* p = orealloc(loc, block, size);
    if (!p && size) exceptionThrow(loc, 0, EXC_OUT_OF_MEMORY, 0, "Out of memory");
    return p;
}
