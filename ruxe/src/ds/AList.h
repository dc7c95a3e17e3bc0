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

RUXE_API void aListInit(AList* list, size_t capacity);
RUXE_API void aListUninit(AList* list);
RUXE_API AList* aListNew(size_t capacity);
RUXE_API void aListDel(AList* list);
RUXE_API void aListClear(AList* list);
RUXE_API void aListSetCapacity(AList* list, size_t capacity);
RUXE_API void aListEnsureCapacity(AList* list, size_t n);
RUXE_API size_t aListAdd(AList* list, ASlot value);
RUXE_API void aListInsert(AList* list, size_t index, ASlot value);
RUXE_API ASlot aListRemove(AList* list, size_t index);
RUXE_API ptrdiff_t aListIndexOfV(const AList* list, const void* value);
RUXE_API ptrdiff_t aListIndexOfI(const AList* list, int64_t value);
RUXE_API ptrdiff_t aListIndexOfF(const AList* list, double value);
