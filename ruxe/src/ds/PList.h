// PList: a growable array of fixed-size elements stored inline, reporting
// every change to an optional callback.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Export.h"

struct PList;

// After an insertion: (index, 0, NULL, n); after a removal: (index, n, copy of
// the removed elements, 0); after a clear: (0, old count, old storage, 0).
typedef void (*PListCallback)(PList* list, size_t index, size_t removedCount, const void* removed,
                              size_t addedCount);

struct PList {
    void* data;
    size_t capacity;
    size_t count;
    size_t elementSize;
    PListCallback callback;
    uintptr_t userData;
};

// Growth throws EXC_OUT_OF_MEMORY (0x80000000) and leaves the list as it was;
// so does a capacity whose byte size overflows, and a removal whose copy for
// the callback (past 1024 bytes) cannot be had.

// Empty list in caller storage, no callback; capacity 0 throws EXC_ARGUMENT (0x1).
RUXE_API void pListInit(PList* list, size_t capacity, size_t elementSize);
// Frees the elements; no callback. The record may be initialised again.
RUXE_API void pListUninit(PList* list);
// pListInit on a fresh block; NULL for capacity 0; otherwise throws as pListInit.
RUXE_API PList* pListNew(size_t capacity, size_t elementSize);
// pListUninit and frees the record; NULL does nothing.
RUXE_API void pListDel(PList* list);
// Hands the element block (free with ofree) to the caller; the record keeps no storage.
RUXE_API void* pListUninitAndGet(PList* list);
// The same, and frees the record.
RUXE_API void* pListDelAndGet(PList* list);
// Count to 0, capacity kept; the callback gets the old elements, still in place.
RUXE_API void pListClear(PList* list);
// Exactly capacity elements; 0 or less than the count throws EXC_ARGUMENT (0x1). No callback.
RUXE_API void pListSetCapacity(PList* list, size_t capacity);
// Room for n elements, at least doubling when it grows. No callback.
RUXE_API void pListEnsureCapacity(PList* list, size_t n);
// Room for n more; returns where they go. The count is unchanged until pListAdded; no callback.
RUXE_API void* pListTail(PList* list, size_t n);
// Counts n elements written at the tail (no capacity check). The callback runs after.
RUXE_API void pListAdded(PList* list, size_t n);
// Copies n elements in at index (up to the count, else EXC_ARGUMENT (0x1)). The callback runs after.
RUXE_API void pListInsertV(PList* list, size_t index, size_t n, const void* source);
// Appends n elements copied from source. The callback runs after.
RUXE_API void pListAddV(PList* list, size_t n, const void* source);
// Inserts at `to` copies of the n elements from `from` (indices not checked). The callback runs after.
RUXE_API void pListDuplicate(PList* list, size_t to, size_t from, size_t n);
// Removes the element at index (below the count, else EXC_ARGUMENT (0x1)).
// The callback runs after with a copy of it.
RUXE_API void pListRemove(PList* list, size_t index);
// Removes n elements from index (all inside the list, else EXC_ARGUMENT (0x1)).
// The callback runs after with a copy of them.
RUXE_API void pListRemoveN(PList* list, size_t index, size_t n);
// Zeroes the element at index (no bounds check); the count is unchanged and no callback runs.
RUXE_API void pListNullify(PList* list, size_t index);
// First index whose bytes equal the element's; -1 when none.
RUXE_API ptrdiff_t pListIndexOf(const PList* list, const void* element);

// The element at an index, typed (no bounds check).
template <class T>
inline T* pListAt(const PList* list, size_t index) {
    return static_cast<T*>(list->data) + index;
}
