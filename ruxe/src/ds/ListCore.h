// Shared steps of AList and PList (not part of the engine's interface).
#pragma once

#include <string.h>

#include "Exception.h"
#include "Memory.h"

namespace listcore {

constexpr size_t STACK_COPY = 1024;

// Removes n elements of size es at index from the byte array of count
// elements; when notify is set it gets a copy of the removed elements, which
// lives on the stack up to 1024 bytes and on the heap beyond (freed also when
// notify throws).
template <class Notify>
void removeRange(char* data, size_t* count, size_t es, size_t index, size_t n, bool hasNotify, Notify notify) {
    size_t bytes = n * es;
    char* at = data + index * es;
    size_t tail = (*count - index - n) * es;
    if (!hasNotify) {
        memmove(at, at + bytes, tail);
        *count -= n;
        return;
    }
    if (bytes <= STACK_COPY) {
        alignas(16) char copy[STACK_COPY];
        memcpy(copy, at, bytes);
        memmove(at, at + bytes, tail);
        *count -= n;
        notify(copy);
        return;
    }
    char* copy = static_cast<char*>(omallocL(LOC, bytes));
    TRY {
        FINALLY(0, deferredDel, copy);
        memcpy(copy, at, bytes);
        memmove(at, at + bytes, tail);
        *count -= n;
        notify(copy);
    } END_TRY
}

// Resizes the storage to capacity elements; the list is unchanged on failure.
inline void* resize(void* data, size_t capacity, size_t es) {
    if (es && capacity > SIZE_MAX / es) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    void* grown = orealloc(LOC, data, capacity * es);
    if (!grown) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    return grown;
}

}  // namespace listcore
