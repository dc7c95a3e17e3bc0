/*
 * Keeps slots in one contiguous block and doubles it when an append or insertion finds it full, so
 * the cost of copying is spread over many appends. The capacity must stay above zero, since
 * doubling zero would make no room. Adding, inserting and clearing update the list before calling
 * the callback, which therefore sees the new count.
 */
#include "AList.h"

#include <string.h>

#include "ListCore.h"

void aListInit(AList* list, size_t capacity) {
    if (capacity == 0) THROW(EXC_ARGUMENT, "Invalid capacity %zu", capacity);
    list->slots = static_cast<ASlot*>(listcore::resize(nullptr, capacity, sizeof(ASlot)));
    list->capacity = capacity;
    list->count = 0;
    list->callback = nullptr;
    list->userData = 0;
}

void aListUninit(AList* list) {
    ofree(LOC, list->slots);
    // Count and capacity keep their old values, so aListInit must run before the list is used
    // again.
    list->slots = nullptr;
}

AList* aListNew(size_t capacity) {
    auto* list = static_cast<AList*>(omallocL(LOC, sizeof(AList)));
    TRY {
        FINALLY(EXC_ANY, deferredDel, list);
        aListInit(list, capacity);
    } END_TRY
    return list;
}

void aListDel(AList* list) {
    if (!list) return;
    aListUninit(list);
    ofree(LOC, list);
}

void aListClear(AList* list) {
    size_t old = list->count;
    list->count = 0;
    if (list->callback) list->callback(list, 0, old, list->slots, 0);
}

void aListSetCapacity(AList* list, size_t capacity) {
    if (capacity == 0) THROW(EXC_ARGUMENT, "Invalid capacity %zu", capacity);
    if (capacity < list->count) THROW(EXC_ARGUMENT, "Capacity less than size: %zu/%zu", capacity, list->count);
    // Capacity is updated only after resize returns, so a throw leaves both fields matching the
    // old block.
    list->slots = static_cast<ASlot*>(listcore::resize(list->slots, capacity, sizeof(ASlot)));
    list->capacity = capacity;
}

void aListEnsureCapacity(AList* list, size_t n) {
    // From capacity 8, asking for 9 gives 16 and asking for 40 gives 40.
    if (list->capacity < n) aListSetCapacity(list, n > 2 * list->capacity ? n : 2 * list->capacity);
}

size_t aListAdd(AList* list, ASlot value) {
    if (list->count == list->capacity) aListSetCapacity(list, 2 * list->capacity);
    size_t index = list->count++;
    list->slots[index] = value;
    if (list->callback) list->callback(list, index, 0, nullptr, 1);
    return index;
}

void aListInsert(AList* list, size_t index, ASlot value) {
    if (index > list->count) THROW(EXC_ARGUMENT, "Index %zu is past the end of the list", index);
    if (list->count == list->capacity) aListSetCapacity(list, 2 * list->capacity);
    // Opens a gap by moving the tail up one slot; the ranges overlap, hence memmove. With count 5
    // and index 2 it moves 3 slots, and at index 5 none.
    memmove(&list->slots[index + 1], &list->slots[index], (list->count - index) * sizeof(ASlot));
    list->slots[index] = value;
    list->count++;
    if (list->callback) list->callback(list, index, 0, nullptr, 1);
}

ASlot aListRemove(AList* list, size_t index) {
    if (index >= list->count) THROW(EXC_ARGUMENT, "Index out of bounds: %zu/%zu", index, list->count);
    // Read before the removal closes the gap over this slot.
    ASlot removed = list->slots[index];
    listcore::removeRange(reinterpret_cast<char*>(list->slots), &list->count, sizeof(ASlot), index, 1,
                          list->callback != nullptr, [&](const char* copy) {
                              list->callback(list, index, 1, reinterpret_cast<const ASlot*>(copy), 0);
                          });
    return removed;
}

ptrdiff_t aListIndexOfV(const AList* list, const void* value) {
    for (size_t i = 0; i < list->count; i++)
        if (list->slots[i].v == value) return (ptrdiff_t)i;
    return -1;
}

ptrdiff_t aListIndexOfI(const AList* list, int64_t value) {
    for (size_t i = 0; i < list->count; i++)
        if (list->slots[i].i == value) return (ptrdiff_t)i;
    return -1;
}

// Compares with ==, so a NaN is never found and 0.0 also matches -0.0.
ptrdiff_t aListIndexOfF(const AList* list, double value) {
    for (size_t i = 0; i < list->count; i++)
        if (list->slots[i].f == value) return (ptrdiff_t)i;
    return -1;
}
