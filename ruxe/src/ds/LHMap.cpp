/*
 * Maps keys to values through a table of bucket chains, while a second, doubly linked list joins
 * the same entries from oldest to newest. Hashing, equality, copying and releasing come from the
 * key and value kinds stored in the map. Inserting goes through lhMapValidateEntry, which finds or
 * makes the entry and enlarges the table when it gets crowded; rehash then rebuilds the chains
 * from the insertion list. Entries stay at their addresses when the table grows, since only the
 * bucket array is reallocated.
 */
#include "LHMap.h"

#include <string.h>

#include "Exception.h"
#include "Memory.h"
#include "Struts.h"

// ---- [SECTION] kinds ----

uint64_t lhMapHashRef(const void* key) { return (uint64_t)(uintptr_t)key; }

bool lhMapEqualsRef(const void* stored, const void* probe) { return stored == probe; }

// The key points to eight bytes, which are themselves the hash; memcpy reads them without asking
// for alignment.
uint64_t lhMapHash64(const void* key) {
    if (!key) return 0;
    uint64_t v;
    memcpy(&v, key, sizeof v);
    return v;
}

// A null key equals only another null key, in step with lhMapHash64, which gives null the hash 0.
bool lhMapEquals64(const void* stored, const void* probe) {
    if (!stored || !probe) return stored == probe;
    return memcmp(stored, probe, sizeof(uint64_t)) == 0;
}

// Replaces the pointer by one to a private copy, so the caller's variable may go away after the
// insertion. The word must not be null; lhMapValidateEntry skips ref for null keys.
void lhMapRef64(void* keyWord) {
    auto* key = static_cast<const void**>(keyWord);
    void* box = omallocL(LOC, sizeof(uint64_t));
    memcpy(box, *key, sizeof(uint64_t));
    *key = box;
}

void lhMapUnrefDel(const void* word) { ofree(LOC, const_cast<void*>(word)); }

uint64_t lhMapHashDJB2(const void* string) {
    if (!string) return 0;
    uint64_t h = 5381;
    // Bytes are read as unsigned so that values above 127 hash alike whether or not char is
    // signed. For "a": 5381 * 33 = 177573, xor 97 gives 177604.
    for (auto* p = static_cast<const unsigned char*>(string); *p; p++) h = (h * 33) ^ *p;
    return h;
}

// Gives the same hash as lhMapHashDJB2 for a text without NUL bytes, so a piece of a longer string
// can be hashed without terminating it first.
uint64_t lhMapHashDJB2Len(const char* text, size_t length) {
    if (!text) return 0;
    uint64_t h = 5381;
    auto* p = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length; i++) h = (h * 33) ^ p[i];
    return h;
}

bool lhMapEqualsStr(const void* stored, const void* probe) {
    if (!stored || !probe) return stored == probe;
    return strcmp(static_cast<const char*>(stored), static_cast<const char*>(probe)) == 0;
}

void lhMapRefStr(void* word) {
    auto* s = static_cast<const char**>(word);
    *s = strClnL(LOC, *s);
}

const LHMapKeyKind LH_MAP_KEY_REF = {lhMapHashRef, lhMapEqualsRef, nullptr, nullptr};
const LHMapKeyKind LH_MAP_KEY_64 = {lhMapHash64, lhMapEquals64, lhMapRef64, lhMapUnrefDel};
const LHMapKeyKind LH_MAP_KEY_SHARED_STR = {lhMapHashDJB2, lhMapEqualsStr, nullptr, nullptr};
const LHMapKeyKind LH_MAP_KEY_UNIQUE_STR = {lhMapHashDJB2, lhMapEqualsStr, lhMapRefStr, lhMapUnrefDel};
const LHMapValueKind LH_MAP_VAL_REF = {nullptr, nullptr};
const LHMapValueKind LH_MAP_VAL_STR = {lhMapRefStr, lhMapUnrefDel};

// ---- [SECTION] entries ----

namespace {

// The result holds only for the current bucketCount, which must not be 0; lhMapInit refuses that.
size_t bucketOf(const LHMap* map, const void* key) { return map->keyKind.hash(key) % map->bucketCount; }

void refValue(const LHMap* map, ASlot* value) {
    if (value->v && map->valueKind.ref) map->valueKind.ref(value);
}

void unrefValue(const LHMap* map, ASlot value) {
    if (value.v && map->valueKind.unref) map->valueKind.unref(value.v);
}

void releaseEntry(LHMap* map, LHMapEntry* e) {
    if (e->key && map->keyKind.unref) map->keyKind.unref(e->key);
    unrefValue(map, e->value);
    ofree(LOC, e);
}

// Follows the insertion list, reading each link before its entry is freed. The buckets still point
// to the freed entries afterwards, so the caller has to clear or free the table.
void releaseAll(LHMap* map) {
    for (LHMapEntry* e = map->oldest; e;) {
        LHMapEntry* newer = e->newer;
        releaseEntry(map, e);
        e = newer;
    }
    map->oldest = map->newest = nullptr;
    map->count = 0;
}

// A value already ref-ed for storing, released again when storing fails.
struct PendingValue {
    void (*unref)(const void*);
    const void* word;
};

void pendingValueRelease(void* p) {
    auto* v = static_cast<PendingValue*>(p);
    v->unref(v->word);
}

LHMapEntry* validateGuarded(LHMap* map, uint8_t* isNew, const void* key, ASlot value) {
    // A zero value, or a kind without unref, leaves nothing to give back on a throw, so the guard
    // is skipped.
    if (!value.v || !map->valueKind.unref) return lhMapValidateEntry(map, isNew, key);
    PendingValue pending{map->valueKind.unref, value.v};
    LHMapEntry* e = nullptr;
    TRY {
        FINALLY(EXC_ANY, pendingValueRelease, &pending);
        e = lhMapValidateEntry(map, isNew, key);
    } END_TRY
    return e;
}

void rehash(LHMap* map, size_t bucketCount) {
    if (bucketCount > SIZE_MAX / sizeof(LHMapEntry*)) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    auto* grown = static_cast<LHMapEntry**>(orealloc(LOC, map->buckets, bucketCount * sizeof(LHMapEntry*)));
    if (!grown) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    // The old chain heads can be wiped because the insertion list still reaches every entry.
    memset(grown, 0, bucketCount * sizeof(LHMapEntry*));
    map->buckets = grown;
    map->bucketCount = bucketCount;
    for (LHMapEntry* e = map->oldest; e; e = e->newer) {
        size_t b = bucketOf(map, e->key);
        // Going from oldest to newest and prepending leaves the newest entry at the head of its
        // chain, as insertion does. The stored bucket must be renewed too, since lhMapRemoveEntry
        // starts from it.
        e->next = grown[b];
        grown[b] = e;
        e->bucket = b;
    }
}

}  // namespace

// ---- [SECTION] map ----

void lhMapInit(LHMap* map, size_t bucketCount, const LHMapKeyKind* keyKind, const LHMapValueKind* valueKind) {
    // Both checks come before the first write, so a refused count leaves the record untouched.
    if (bucketCount == 0) THROW(EXC_ARGUMENT, "Invalid bucket count %zu", bucketCount);
    if (bucketCount > SIZE_MAX / sizeof(LHMapEntry*)) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    map->keyKind = *keyKind;
    map->valueKind = *valueKind;
    map->oldest = map->newest = nullptr;
    map->buckets = static_cast<LHMapEntry**>(ocallocL(LOC, bucketCount * sizeof(LHMapEntry*)));
    map->bucketCount = bucketCount;
    map->count = 0;
    map->defaultValue.i = 0;
}

LHMap* lhMapNew(size_t bucketCount, const LHMapKeyKind* keyKind, const LHMapValueKind* valueKind) {
    auto* map = static_cast<LHMap*>(omallocL(LOC, sizeof(LHMap)));
    TRY {
        FINALLY(EXC_ANY, deferredDel, map);
        lhMapInit(map, bucketCount, keyKind, valueKind);
    } END_TRY
    return map;
}

void lhMapUninit(LHMap* map) {
    releaseAll(map);
    ofree(LOC, map->buckets);
    // The map needs lhMapInit before further use: the table is gone, though bucketCount keeps its
    // value.
    map->buckets = nullptr;
}

void lhMapDel(LHMap* map) {
    if (!map) return;
    lhMapUninit(map);
    ofree(LOC, map);
}

// The table keeps its size, so refilling the map to a similar count need not grow it again.
void lhMapClear(LHMap* map) {
    releaseAll(map);
    memset(map->buckets, 0, map->bucketCount * sizeof(LHMapEntry*));
}

LHMapEntry* lhMapGetEntry(const LHMap* map, const void* key) {
    for (LHMapEntry* e = map->buckets[bucketOf(map, key)]; e; e = e->next)
        if (map->keyKind.equals(e->key, key)) return e;
    return nullptr;
}

bool lhMapContains(const LHMap* map, const void* key) { return lhMapGetEntry(map, key) != nullptr; }

ASlot lhMapGet(const LHMap* map, const void* key) {
    LHMapEntry* e = lhMapGetEntry(map, key);
    return e ? e->value : map->defaultValue;
}

LHMapEntry* lhMapValidateEntry(LHMap* map, uint8_t* isNew, const void* key) {
    size_t b = bucketOf(map, key);
    // Counts the entries passed on the way to a miss, which is the chain's length and feeds the
    // growth test below.
    size_t probes = 0;
    for (LHMapEntry* e = map->buckets[b]; e; e = e->next, probes++) {
        if (map->keyKind.equals(e->key, key)) {
            if (isNew) *isNew = 0;
            return e;
        }
    }
    auto* e = static_cast<LHMapEntry*>(omallocL(LOC, sizeof(LHMapEntry)));
    e->key = key;
    // The key is copied before the entry is linked anywhere, so a throwing ref costs only the
    // unlinked block.
    if (key && map->keyKind.ref) {
        TRY {
            FINALLY(EXC_ANY, deferredDel, e);
            map->keyKind.ref(&e->key);
        } END_TRY
    }
    e->next = map->buckets[b];
    e->older = map->newest;
    e->newer = nullptr;
    e->value = map->defaultValue;
    e->bucket = b;
    map->buckets[b] = e;
    if (map->newest) map->newest->newer = e;
    else map->oldest = e;
    map->newest = e;
    map->count++;

    // About three free buckets per probe keep the chains short.
    size_t freeBuckets = map->count < map->bucketCount ? map->bucketCount - map->count : 0;
    // With 10 buckets, an eighth entry landing in an empty one leaves 2 free: 2 / 3 = 0 is below
    // 1, so the table grows to 10 * 3 / 2 + 7 = 22. Longer chains trigger this earlier. The added
    // 7 makes even a single bucket grow, to 8.
    if (freeBuckets / 3 < probes + 1) rehash(map, map->bucketCount * 3 / 2 + 7);
    if (isNew) *isNew = 1;
    return e;
}

bool lhMapPut(LHMap* map, const void* key, ASlot value) {
    // The value is ref-ed before anything is released, so a string already stored under this key
    // can be passed in again.
    refValue(map, &value);
    uint8_t isNew = 0;
    LHMapEntry* e = validateGuarded(map, &isNew, key, value);
    unrefValue(map, e->value);
    e->value = value;
    return isNew != 0;
}

void lhMapSetValue(LHMap* map, LHMapEntry* entry, ASlot value) {
    // As in lhMapPut, ref comes first, because value may be the very one the entry holds.
    refValue(map, &value);
    unrefValue(map, entry->value);
    entry->value = value;
}

bool lhMapRemove(LHMap* map, const void* key) {
    LHMapEntry* e = lhMapGetEntry(map, key);
    if (!e) return false;
    lhMapRemoveEntry(map, e);
    return true;
}

void lhMapRemoveEntry(LHMap* map, LHMapEntry* entry) {
    // An entry of another map may carry a bucket number beyond this table, so it is checked before
    // indexing.
    size_t b = entry->bucket;
    if (b >= map->bucketCount)
        THROW(EXC_ARGUMENT, "Node not in map: <%p, %p>", entry->key, entry->value.v);
    // link addresses the pointer that leads to the entry, so the head of a chain is unlinked in
    // the same way as an inner entry.
    LHMapEntry** link = &map->buckets[b];
    while (*link && !map->keyKind.equals((*link)->key, entry->key)) link = &(*link)->next;
    LHMapEntry* found = *link;
    if (!found) THROW(EXC_ARGUMENT, "Node not in map: <%p, %p>", entry->key, entry->value.v);
    *link = found->next;
    if (found != entry) {
        // Another map's entry, or a stale one, with an equal key: keep ours.
        found->next = map->buckets[b];
        map->buckets[b] = found;
        THROW(EXC_ARGUMENT, "Node not in map: <%p, %p>/<%p, %p>", entry->key, entry->value.v, found->key,
              found->value.v);
    }
    // The neighbours in insertion order are joined; a missing neighbour means the entry was at an
    // end, so the map's own oldest or newest moves instead.
    if (entry->older) entry->older->newer = entry->newer;
    else map->oldest = entry->newer;
    if (entry->newer) entry->newer->older = entry->older;
    else map->newest = entry->older;
    map->count--;
    // Released last, since the unlinking above still reads the entry's links.
    releaseEntry(map, entry);
}
