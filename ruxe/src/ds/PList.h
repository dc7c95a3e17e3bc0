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

RUXE_API void pListInit(PList* list, size_t capacity, size_t elementSize);
RUXE_API void pListUninit(PList* list);
RUXE_API PList* pListNew(size_t capacity, size_t elementSize);
RUXE_API void pListDel(PList* list);
RUXE_API void* pListUninitAndGet(PList* list);
RUXE_API void* pListDelAndGet(PList* list);
RUXE_API void pListClear(PList* list);
RUXE_API void pListSetCapacity(PList* list, size_t capacity);
RUXE_API void pListEnsureCapacity(PList* list, size_t n);
RUXE_API void* pListTail(PList* list, size_t n);
RUXE_API void pListAdded(PList* list, size_t n);
RUXE_API void pListInsertV(PList* list, size_t index, size_t n, const void* source);
RUXE_API void pListAddV(PList* list, size_t n, const void* source);
RUXE_API void pListDuplicate(PList* list, size_t to, size_t from, size_t n);
RUXE_API void pListRemove(PList* list, size_t index);
RUXE_API void pListRemoveN(PList* list, size_t index, size_t n);
RUXE_API void pListNullify(PList* list, size_t index);
RUXE_API ptrdiff_t pListIndexOf(const PList* list, const void* element);

// The element at an index, typed (no bounds check).
template <class T>
inline T* pListAt(const PList* list, size_t index) {
    return static_cast<T*>(list->data) + index;
}
