// AList: a growable array of 8-byte slots (a pointer, a 64-bit integer or a
// double each), reporting every change to an optional callback.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Export.h"

union ASlot {
    void* v;
    int64_t i;
    double f;
};

struct AList;

// After an insertion: (index, 0, NULL, n); after a removal: (index, n, copy of
// the removed slots, 0); after a clear: (0, old count, old storage, 0).
typedef void (*AListCallback)(AList* list, size_t index, size_t removedCount, const ASlot* removed,
                              size_t addedCount);

struct AList {
    ASlot* slots;
    size_t capacity;  // never 0
    size_t count;
    AListCallback callback;
    uintptr_t userData;
};

// Growth throws EXC_OUT_OF_MEMORY (0x80000000) and leaves the list as it was.
// Slot reads and writes go through `slots` directly, with no bounds check.

// Empty list in caller storage, no callback; capacity 0 throws EXC_ARGUMENT (0x1).
RUXE_API void aListInit(AList* list, size_t capacity);
// Frees the slots; no callback. The record may be initialised again.
RUXE_API void aListUninit(AList* list);
// aListInit on a fresh block; throws as aListInit (nothing is left allocated).
RUXE_API AList* aListNew(size_t capacity);
// aListUninit and frees the record; NULL does nothing.
RUXE_API void aListDel(AList* list);
// Count to 0, capacity kept; the callback gets the old slots, still in place.
RUXE_API void aListClear(AList* list);
// Exactly capacity slots; 0 or less than the count throws EXC_ARGUMENT (0x1). No callback.
RUXE_API void aListSetCapacity(AList* list, size_t capacity);
// Room for n slots, at least doubling when it grows. No callback.
RUXE_API void aListEnsureCapacity(AList* list, size_t n);
// Appends; returns the new slot's index. The callback runs after.
RUXE_API size_t aListAdd(AList* list, ASlot value);
// Inserts at index (up to the count, else EXC_ARGUMENT (0x1)). The callback runs after.
RUXE_API void aListInsert(AList* list, size_t index, ASlot value);
// Removes and returns the slot at index (below the count, else EXC_ARGUMENT
// (0x1)). The callback runs after with a copy of it.
RUXE_API ASlot aListRemove(AList* list, size_t index);
// First index whose slot equals the value (pointer, integer or double ==); -1 when none.
RUXE_API ptrdiff_t aListIndexOfV(const AList* list, const void* value);
RUXE_API ptrdiff_t aListIndexOfI(const AList* list, int64_t value);
RUXE_API ptrdiff_t aListIndexOfF(const AList* list, double value);
