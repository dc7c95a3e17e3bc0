/*
 * Engine code allocates through four function pointers, which start out on plain functions that
 * wrap the C heap and keep a small hidden header before each block. Installing the recorder swaps
 * all four for versions that call the same plain helpers and also keep a record per live block in
 * a hash table keyed by address. One mutex guards that table. A block must be released through the
 * same family that made it: the plain functions rely on the hidden header, and the recorder
 * rejects addresses it has no record of.
 */
#include "Memory.h"

#include <malloc.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "Struts.h"

// Block layout: the system block is size + 16 bytes; the handed-out block starts
// at the first 16-byte boundary strictly after its start (1 to 16 bytes in), and
// that distance is kept as an i32 in the four bytes before the handed-out block.

namespace {

// Serves as both the alignment and the extra bytes requested, so the largest shift, 16, still
// leaves the full size behind it.
constexpr size_t HEADER = 16;

// Valid only for blocks that went through memAlign; for other pointers the four bytes before them
// mean nothing.
int32_t& memDistance(void* block) { return *reinterpret_cast<int32_t*>(static_cast<char*>(block) - 4); }

void* memAlign(void* sys) {
    uintptr_t a = reinterpret_cast<uintptr_t>(sys);
    // An address ending in 8 gives 16 - 8 = 8, and one already aligned gives 16 rather than 0.
    // That leaves room for the four-byte distance, since malloc aligns to at least 8.
    int32_t distance = (int32_t)(HEADER - (a % HEADER));
    void* block = static_cast<char*>(sys) + distance;
    memDistance(block) = distance;
    return block;
}

void* memSystem(void* block) { return static_cast<char*>(block) - memDistance(block); }

void* plainMalloc(Location, size_t size) {
    // Without this test a huge size would wrap in the addition and yield a tiny block reported as
    // a success.
    if (size > SIZE_MAX - HEADER) return nullptr;
    void* sys = malloc(size + HEADER);
    return sys ? memAlign(sys) : nullptr;
}

void* plainCalloc(Location, size_t size) {
    if (size > SIZE_MAX - HEADER) return nullptr;
    void* sys = calloc(1, size + HEADER);
    return sys ? memAlign(sys) : nullptr;
}

void plainFree(Location, void* block) {
    // The test cannot be left to free, because memSystem reads memory just before the block.
    if (block) free(memSystem(block));
}

// Resizes a live block (size > 0); NULL leaves the old block valid and unchanged.
void* memResize(void* block, size_t size) {
    if (size > SIZE_MAX - HEADER) return nullptr;
    void* oldSys = memSystem(block);
    int32_t oldDistance = memDistance(block);
    // Must be measured before realloc, which may release the old system block.
    size_t oldUsable = malloc_usable_size(oldSys) - (size_t)oldDistance;
    void* sys = realloc(oldSys, size + HEADER);
    if (!sys) return nullptr;
    // Resized in place: the address and the stored distance both still hold.
    if (sys == oldSys) return block;
    uintptr_t a = reinterpret_cast<uintptr_t>(sys);
    int32_t distance = (int32_t)(HEADER - (a % HEADER));
    // realloc copies bytes by offset from the system start, so the contents lie at the old
    // distance. If that was 8 and the new address needs 16, they must move up by 8.
    char* moved = static_cast<char*>(sys) + oldDistance;
    char* fresh = static_cast<char*>(sys) + distance;
    if (distance != oldDistance) memmove(fresh, moved, oldUsable < size ? oldUsable : size);
    // Written after the move, because with a larger new distance these four bytes overlap contents
    // not yet moved.
    memDistance(fresh) = distance;
    return fresh;
}

void* plainRealloc(Location loc, void* block, size_t size) {
    if (!block) return plainMalloc(loc, size);
    if (size == 0) {
        plainFree(loc, block);
        return nullptr;
    }
    return memResize(block, size);
}

// ---- [SECTION] allocation recorder ---------------------------------------------

size_t recBucket(const void* block) { return reinterpret_cast<uintptr_t>(block) % memoryAllocationTableSize; }

// Puts the record at the head of its bucket. The caller holds the mutex, as for recUnlink and
// recFind.
void recLink(MemoryAllocationRecord* r) {
    MemoryAllocationRecord** head = &memoryAllocationTable[recBucket(r->block)];
    r->previous = nullptr;
    r->next = *head;
    if (*head) (*head)->previous = r;
    *head = r;
}

// A record without a predecessor is its bucket's head, found again by hashing r->block, so that
// field must still hold the address it was linked under.
void recUnlink(MemoryAllocationRecord* r) {
    if (r->previous) r->previous->next = r->next;
    else memoryAllocationTable[recBucket(r->block)] = r->next;
    if (r->next) r->next->previous = r->previous;
}

MemoryAllocationRecord* recFind(const void* block) {
    for (MemoryAllocationRecord* r = memoryAllocationTable[recBucket(block)]; r; r = r->next)
        if (r->block == block) return r;
    return nullptr;
}

void* recAllocate(Location loc, size_t size, bool zero) {
    // Taken straight from malloc so the record is not itself recorded, and before the block so
    // that a failure here leaves no block to give back.
    auto* r = static_cast<MemoryAllocationRecord*>(malloc(sizeof(MemoryAllocationRecord)));
    if (!r)
        exceptionThrow(loc, 0, EXC_RECORDER, 0, "Failed to create memory allocation record in %s(%s:%i)",
                       loc.function, loc.file, loc.line);
    void* block = zero ? plainCalloc(loc, size) : plainMalloc(loc, size);
    if (!block) {
        free(r);
        return nullptr;
    }
    r->location = loc;
    r->block = block;
    glfwLockMutex(memoryAllocationMutex);
    recLink(r);
    glfwUnlockMutex(memoryAllocationMutex);
    return block;
}

void* recMalloc(Location loc, size_t size) { return recAllocate(loc, size, false); }

void* recCalloc(Location loc, size_t size) { return recAllocate(loc, size, true); }

void recFree(Location loc, void* block) {
    if (!block) return;
    glfwLockMutex(memoryAllocationMutex);
    MemoryAllocationRecord* r = recFind(block);
    if (!r) {
        glfwUnlockMutex(memoryAllocationMutex);
        // The mutex is released first, since the throw leaves this function.
        exceptionThrow(loc, 0, EXC_MISUSE, 0, "Freeing invalid object %p in %s(%s:%i)", block, loc.function,
                       loc.file, loc.line);
    }
    recUnlink(r);
    // Freed only after unlinking and still under the lock, so a thread that is handed the same
    // address cannot meet the old record.
    plainFree(loc, block);
    glfwUnlockMutex(memoryAllocationMutex);
    free(r);
}

void* recRealloc(Location loc, void* block, size_t size) {
    glfwLockMutex(memoryAllocationMutex);
    MemoryAllocationRecord* r = block ? recFind(block) : nullptr;
    if (!r) {
        // Nothing is copied from a block the recorder does not know.
        glfwUnlockMutex(memoryAllocationMutex);
        // recMalloc takes the mutex itself, hence the unlock before it.
        return recMalloc(loc, size);
    }
    if (size == 0) {
        recUnlink(r);
        plainFree(loc, block);
        glfwUnlockMutex(memoryAllocationMutex);
        free(r);
        return nullptr;
    }
    // Done under the lock: if the block moves, another thread may get the old address at once, and
    // must not link it until this record has left that bucket.
    void* fresh = memResize(block, size);
    if (fresh && fresh != block) {
        // Unlink, change, link: the new address usually hashes to another bucket. The record keeps
        // the Location of the first allocation.
        recUnlink(r);
        r->block = fresh;
        recLink(r);
    }
    glfwUnlockMutex(memoryAllocationMutex);
    return fresh;
}

}  // namespace

void* (*omalloc)(Location, size_t) = plainMalloc;
void* (*ocalloc)(Location, size_t) = plainCalloc;
void* (*orealloc)(Location, void*, size_t) = plainRealloc;
void (*ofree)(Location, void*) = plainFree;

MemoryAllocationRecord** memoryAllocationTable = nullptr;
size_t memoryAllocationTableSize = 0;
GLFWmutex memoryAllocationMutex = nullptr;

void initMemoryAllocationRecorder(size_t bucketCount) {
    static const Location here{"initMemoryAllocationRecorder", __FILE__, __LINE__};
    GLFWmutex m = glfwCreateMutex();
    if (!m) exceptionThrow(here, 0, EXC_SYSTEM, 0, "Failed to initialize mutex!");
    // At least one bucket, because recBucket divides by the count.
    auto** table = static_cast<MemoryAllocationRecord**>(calloc(bucketCount ? bucketCount : 1, sizeof(MemoryAllocationRecord*)));
    if (!table) {
        glfwDestroyMutex(m);
        exceptionThrow(here, 0, EXC_OUT_OF_MEMORY, 0, "Out of memory");
    }
    memoryAllocationMutex = m;
    memoryAllocationTable = table;
    memoryAllocationTableSize = bucketCount ? bucketCount : 1;
    // The pointers are switched last, once the mutex, table and size that the recorder functions
    // use are in place.
    omalloc = recMalloc;
    ocalloc = recCalloc;
    orealloc = recRealloc;
    ofree = recFree;
}

// Goes bucket by bucket, newest link first within each, so the lines are not in allocation order.
void printMemoryAllocationRecords(FILE* file) {
    glfwLockMutex(memoryAllocationMutex);
    for (size_t i = 0; i < memoryAllocationTableSize; i++)
        for (MemoryAllocationRecord* r = memoryAllocationTable[i]; r; r = r->next)
            lfprintln(r->location, file, "%p", r->block);
    glfwUnlockMutex(memoryAllocationMutex);
}

void deferredDel(void* block) {
    // A finalizer has no caller's Location to pass, so errors from ofree name this function
    // instead.
    static const Location here{"deferredDel", __FILE__, __LINE__};
    ofree(here, block);
}
