/*
 * Elements are handled as raw bytes whose size is known only at run time, so an index becomes an
 * address by multiplying with elementSize, and elements must tolerate being moved with memmove.
 * Insertions make room first, then shift the tail, copy and count; removals go through
 * listcore::removeRange, which closes the gap. In both cases the callback comes last and sees the
 * finished list. Growth may move the block, so element pointers do not outlive a call that adds
 * room.
 */
#include "PList.h"

#include <string.h>

#include "ListCore.h"

namespace {
char* bytes(const PList* list) { return static_cast<char*>(list->data); }
}  // namespace

void pListInit(PList* list, size_t capacity, size_t elementSize) {
    if (capacity == 0) THROW(EXC_ARGUMENT, "Invalid capacity %zu", capacity);
    list->data = listcore::resize(nullptr, capacity, elementSize);
    list->capacity = capacity;
    list->count = 0;
    list->elementSize = elementSize;
    list->callback = nullptr;
    list->userData = 0;
}

void pListUninit(PList* list) {
    ofree(LOC, list->data);
    list->data = nullptr;
}

PList* pListNew(size_t capacity, size_t elementSize) {
    if (capacity == 0) return nullptr;
    auto* list = static_cast<PList*>(omallocL(LOC, sizeof(PList)));
    // The EXC_ANY finalizer frees the record only when pListInit throws; on success the caller
    // owns it.
    TRY {
        FINALLY(EXC_ANY, deferredDel, list);
        pListInit(list, capacity, elementSize);
    } END_TRY
    return list;
}

void pListDel(PList* list) {
    if (!list) return;
    pListUninit(list);
    ofree(LOC, list);
}

void* pListUninitAndGet(PList* list) {
    void* data = list->data;
    list->data = nullptr;
    return data;
}

void* pListDelAndGet(PList* list) {
    void* data = pListUninitAndGet(list);
    ofree(LOC, list);
    return data;
}

void pListClear(PList* list) {
    // The old count is saved because the callback runs with the count already 0, while the old
    // elements still sit in data.
    size_t old = list->count;
    list->count = 0;
    if (list->callback) list->callback(list, 0, old, list->data, 0);
}

void pListSetCapacity(PList* list, size_t capacity) {
    if (capacity == 0) THROW(EXC_ARGUMENT, "Invalid capacity %zu", capacity);
    if (capacity < list->count) THROW(EXC_ARGUMENT, "Capacity less than size: %zu/%zu", capacity, list->count);
    list->data = listcore::resize(list->data, capacity, list->elementSize);
    list->capacity = capacity;
}

void pListEnsureCapacity(PList* list, size_t n) {
    // Doubling keeps repeated appends cheap, and a larger request wins: from capacity 10, asking
    // for 11 gives 20 and asking for 25 gives 25.
    if (list->capacity < n) pListSetCapacity(list, n > 2 * list->capacity ? n : 2 * list->capacity);
}

// First half of an append without a copy: write through the returned pointer, then call pListAdded
// with the number written. Another growth in between may invalidate the pointer.
void* pListTail(PList* list, size_t n) {
    pListEnsureCapacity(list, list->count + n);
    return bytes(list) + list->count * list->elementSize;
}

void pListAdded(PList* list, size_t n) {
    size_t at = list->count;
    list->count += n;
    if (list->callback) list->callback(list, at, 0, nullptr, n);
}

void pListInsertV(PList* list, size_t index, size_t n, const void* source) {
    if (index > list->count) THROW(EXC_ARGUMENT, "Index %zu is past the end of the list", index);
    pListEnsureCapacity(list, list->count + n);
    size_t es = list->elementSize;
    char* at = bytes(list) + index * es;
    // The tail must move before the copy, which would otherwise overwrite it; memmove is needed
    // because both ranges can overlap.
    memmove(at + n * es, at, (list->count - index) * es);
    if (n) memcpy(at, source, n * es);
    list->count += n;
    if (list->callback) list->callback(list, index, 0, nullptr, n);
}

void pListAddV(PList* list, size_t n, const void* source) { pListInsertV(list, list->count, n, source); }

void pListDuplicate(PList* list, size_t to, size_t from, size_t n) {
    pListEnsureCapacity(list, list->count + n);
    size_t es = list->elementSize;
    char* d = bytes(list);
    memmove(d + (to + n) * es, d + to * es, (list->count - to) * es);
    // Sources at or after the gap have moved up by n; none lies inside it.
    for (size_t i = 0; i < n; i++) {
        // With a b c d, to 2, from 1 and n 2, b is read from 1, while c has moved from 2 to 4. The
        // result is a b b c c d.
        size_t s = from + i;
        if (s >= to) s += n;
        memcpy(d + (to + i) * es, d + s * es, es);
    }
    list->count += n;
    if (list->callback) list->callback(list, to, 0, nullptr, n);
}

void pListRemove(PList* list, size_t index) {
    if (index >= list->count) THROW(EXC_ARGUMENT, "Index out of bounds: %zu/%zu", index, list->count);
    listcore::removeRange(bytes(list), &list->count, list->elementSize, index, 1, list->callback != nullptr,
                          [&](const char* copy) { list->callback(list, index, 1, copy, 0); });
}

void pListRemoveN(PList* list, size_t index, size_t n) {
    // Subtracting instead of adding index and n keeps a huge n from wrapping around and passing
    // the test.
    if (index > list->count || n > list->count - index)
        THROW(EXC_ARGUMENT, "Index out of bounds: %zu+%zu/%zu", index, n, list->count);
    listcore::removeRange(bytes(list), &list->count, list->elementSize, index, n, list->callback != nullptr,
                          [&](const char* copy) { list->callback(list, index, n, copy, 0); });
}

void pListNullify(PList* list, size_t index) {
    memset(bytes(list) + index * list->elementSize, 0, list->elementSize);
}

ptrdiff_t pListIndexOf(const PList* list, const void* element) {
    // Whole elements are compared bytewise, so padding inside a struct counts too.
    size_t es = list->elementSize;
    for (size_t i = 0; i < list->count; i++)
        if (memcmp(bytes(list) + i * es, element, es) == 0) return (ptrdiff_t)i;
    return -1;
}
