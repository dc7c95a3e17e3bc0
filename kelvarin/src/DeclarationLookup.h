// The game's declarations looked up by name, and the reflected constants of
// one record type gathered into tables (the card and contract kinds are
// every constant of their type in the declaration table).
#pragma once

#include <stdint.h>

#include "Memory.h"
#include "Zef.h"

// The first entry of the game's declaration table whose name is exactly
// name, or NULL; never throws.
const ZefType* kvrDeclarationLookup(const char* name);

// The address of d's value when d is a variable whose type is the record
// named typeName, or NULL.
const void* kvrDeclaredConstant(const ZefType* d, const char* typeName);

// Every constant of the record named typeName, in declaration-table order,
// as a new block (at least one entry; free with ofree); *count is their
// number. Throws 0x80000000 when out of memory.
const void** kvrDeclaredConstantsL(Location loc, const char* typeName, uint64_t* count);

// Sorts items into `buckets` lists by key(item), each list in item order;
// items whose key is `buckets` or more are left out. counts and lists are
// stored as soon as they are allocated (one entry a bucket, each list at
// least one entry), so a failure leaves them for the owner's disposal to
// free. Throws 0x80000000 when out of memory.
template <class T, class Key>
void kvrBucketsL(Location loc, const T* const* items, uint64_t n, uint64_t buckets, Key key, uint64_t** counts,
                 const T**** lists) {
    const uint64_t slots = buckets ? buckets : 1;
    *counts = static_cast<uint64_t*>(ocallocL(loc, slots * sizeof **counts));
    *lists = static_cast<const T***>(ocallocL(loc, slots * sizeof **lists));
    for (uint64_t i = 0; i < n; i++) {
        const uint64_t k = key(items[i]);
        if (k < buckets) (*counts)[k]++;
    }
    for (uint64_t b = 0; b < buckets; b++) {
        (*lists)[b] = static_cast<const T**>(ocallocL(loc, ((*counts)[b] ? (*counts)[b] : 1) * sizeof(T*)));
        (*counts)[b] = 0;
    }
    for (uint64_t i = 0; i < n; i++) {
        const uint64_t k = key(items[i]);
        if (k < buckets) (*lists)[k][(*counts)[k]++] = items[i];
    }
}
