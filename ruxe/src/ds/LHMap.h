// LHMap: a chained hash map whose entries are also linked in insertion order,
// so it can be walked oldest to newest. Keys are single words and values 8
// bytes (ASlot); what a key or value means (hashing, equality, copying on
// insert, releasing on removal) is set by two small kinds chosen at init.
//
// Walking: for (LHMapEntry* e = map->oldest; e; e = next) { next = e->newer; ... }
// (reading newer first allows removing the visited entry).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Export.h"
#include "ds/AList.h"

struct LHMapKeyKind {
    uint64_t (*hash)(const void* key);
    bool (*equals)(const void* stored, const void* probe);
    void (*ref)(void* keyWord);     // may replace *(const void**)keyWord by a copy; or NULL
    void (*unref)(const void* key);  // releases a stored key; or NULL
};

// ref and unref are called only for values whose pointer word is not 0.
struct LHMapValueKind {
    void (*ref)(void* value);          // may replace the ASlot's pointer by a copy; or NULL
    void (*unref)(const void* value);  // releases the pointer word of an old value; or NULL
};

struct LHMapEntry {
    LHMapEntry* next;   // same bucket
    LHMapEntry* older;  // insertion order
    LHMapEntry* newer;
    const void* key;
    ASlot value;
    size_t bucket;
};

struct LHMap {
    LHMapKeyKind keyKind;
    LHMapValueKind valueKind;
    LHMapEntry* oldest;
    LHMapEntry* newest;
    LHMapEntry** buckets;  // newest entry of each chain
    size_t bucketCount;    // at least 1
    size_t count;
    // Returned by lookups that miss and given to new entries. Must stay 0 with
    // a value kind that has an unref.
    ASlot defaultValue;
};

// ---- [SECTION] kinds ----

RUXE_API uint64_t lhMapHashRef(const void* key);
RUXE_API bool lhMapEqualsRef(const void* stored, const void* probe);
RUXE_API uint64_t lhMapHash64(const void* key);
RUXE_API bool lhMapEquals64(const void* stored, const void* probe);
RUXE_API void lhMapRef64(void* keyWord);
RUXE_API void lhMapUnrefDel(const void* word);
RUXE_API uint64_t lhMapHashDJB2(const void* string);
RUXE_API uint64_t lhMapHashDJB2Len(const char* text, size_t length);
RUXE_API bool lhMapEqualsStr(const void* stored, const void* probe);
RUXE_API void lhMapRefStr(void* word);

RUXE_API const LHMapKeyKind LH_MAP_KEY_REF;          // the key word itself
RUXE_API const LHMapKeyKind LH_MAP_KEY_64;           // points to a 64-bit value, boxed on insert
RUXE_API const LHMapKeyKind LH_MAP_KEY_SHARED_STR;   // the caller keeps the string alive
RUXE_API const LHMapKeyKind LH_MAP_KEY_UNIQUE_STR;   // copied on insert, freed on removal
RUXE_API const LHMapValueKind LH_MAP_VAL_REF;
RUXE_API const LHMapValueKind LH_MAP_VAL_STR;        // copied when stored, freed when replaced

// ---- [SECTION] map ----

// bucketCount 0 throws EXC_ARGUMENT (0x1) "Invalid bucket count %zu".
RUXE_API void lhMapInit(LHMap* map, size_t bucketCount, const LHMapKeyKind* keyKind,
                        const LHMapValueKind* valueKind);
RUXE_API LHMap* lhMapNew(size_t bucketCount, const LHMapKeyKind* keyKind, const LHMapValueKind* valueKind);
RUXE_API void lhMapUninit(LHMap* map);
RUXE_API void lhMapDel(LHMap* map);
RUXE_API void lhMapClear(LHMap* map);
RUXE_API LHMapEntry* lhMapGetEntry(const LHMap* map, const void* key);
RUXE_API bool lhMapContains(const LHMap* map, const void* key);
RUXE_API ASlot lhMapGet(const LHMap* map, const void* key);
// The key's entry, created (with the default value) when missing; isNew may be NULL.
RUXE_API LHMapEntry* lhMapValidateEntry(LHMap* map, uint8_t* isNew, const void* key);
// True when the key was new.
RUXE_API bool lhMapPut(LHMap* map, const void* key, ASlot value);
RUXE_API void lhMapSetValue(LHMap* map, LHMapEntry* entry, ASlot value);
RUXE_API bool lhMapRemove(LHMap* map, const void* key);
// An entry of another map, or one removed already, throws EXC_ARGUMENT (0x1)
// "Node not in map: <%p, %p>/<%p, %p>" when its bucket meets an equal key.
RUXE_API void lhMapRemoveEntry(LHMap* map, LHMapEntry* entry);
