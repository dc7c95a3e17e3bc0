/*
 * Checks a hash map that also links its entries from oldest to newest. The key and value kinds
 * given at creation decide how keys are hashed and compared and whether the map holds its own
 * copies. The tests look straight into buckets, chains and links, and expectConsistent checks that
 * these agree after growth and removal. Where ownership matters, an AllocSpy counts the live
 * allocations, so that a leak shows up as a wrong number.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "ds/LHMap.h"

namespace {

// Makes a key from a plain number. It points to nothing, so it suits only key kinds that never
// follow the pointer.
const void* word(uintptr_t v) { return reinterpret_cast<const void*>(v); }
ASlot slotI(int64_t i) {
    ASlot s;
    s.i = i;
    return s;
}
ASlot slotV(const void* v) {
    ASlot s;
    s.v = const_cast<void*>(v);
    return s;
}

std::vector<uintptr_t> walkOldest(const LHMap* m) {
    std::vector<uintptr_t> keys;
    for (LHMapEntry* e = m->oldest; e; e = e->newer) keys.push_back((uintptr_t)e->key);
    return keys;
}

// Every entry sits in the bucket its hash names, and the lists agree with the count.
void expectConsistent(const LHMap* m) {
    // Both the bucket stored in an entry and the chain it hangs in must match its hash, so growth
    // has to update the two together. In the age list each entry's newer neighbour must point back
    // to it, and the last one must be newest. The ASSERT macros leave only this helper; the
    // calling test goes on.
    size_t chained = 0;
    for (size_t b = 0; b < m->bucketCount; b++)
        for (LHMapEntry* e = m->buckets[b]; e; e = e->next, chained++) {
            ASSERT_EQ(e->bucket, b);
            ASSERT_EQ(m->keyKind.hash(e->key) % m->bucketCount, b);
        }
    size_t listed = 0;
    for (LHMapEntry* e = m->oldest; e; e = e->newer, listed++) ASSERT_EQ(e->newer ? e->newer->older : m->newest, e);
    EXPECT_EQ(chained, m->count);
    EXPECT_EQ(listed, m->count);
}

TEST(LHMap, GrowsFromOneToEightBucketsAndKeepsInsertionOrder) {
    LHMap m;
    lhMapInit(&m, 1, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    EXPECT_EQ(m.bucketCount, 1u);
    // The first put already grows the table, by the same rule as later ones: 1 * 3 / 2 + 7 = 8,
    // then 19, 35, 59.
    EXPECT_TRUE(lhMapPut(&m, word(1000), slotI(-1)));
    EXPECT_EQ(m.bucketCount, 8u);

    std::vector<uintptr_t> order = {1000};
    size_t growths = 0, last = m.bucketCount;
    for (uintptr_t i = 0; i < 3000; i++) {
        // 7919 and 3001 have no common factor, so the 3000 steps give 3000 different keys between
        // 1 and 3001. Only 1000 is already present and must be skipped, since putting it again
        // would return false.
        uintptr_t k = (i * 7919) % 3001 + 1;  // a scrambled order
        if (k == 1000) continue;
        ASSERT_TRUE(lhMapPut(&m, word(k), slotI((int64_t)k * 2)));
        order.push_back(k);
        if (m.bucketCount != last) {
            EXPECT_EQ(m.bucketCount, last * 3 / 2 + 7);
            last = m.bucketCount;
            growths++;
        }
    }
    EXPECT_GT(growths, 5u);
    EXPECT_EQ(walkOldest(&m), order);
    std::vector<uintptr_t> backwards;
    for (LHMapEntry* e = m.newest; e; e = e->older) backwards.push_back((uintptr_t)e->key);
    EXPECT_EQ(std::vector<uintptr_t>(backwards.rbegin(), backwards.rend()), order);
    for (uintptr_t k : order) ASSERT_EQ(lhMapGet(&m, word(k)).i, k == 1000 ? -1 : (int64_t)k * 2);
    expectConsistent(&m);
    lhMapUninit(&m);
}

TEST(LHMap, MissesGiveTheDefaultValue) {
    LHMap m;
    lhMapInit(&m, 4, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    EXPECT_EQ(lhMapGet(&m, word(5)).i, 0);
    m.defaultValue = slotI(0x1234);
    EXPECT_EQ(lhMapGet(&m, word(5)).i, 0x1234);
    EXPECT_FALSE(lhMapContains(&m, word(5)));
    EXPECT_EQ(lhMapGetEntry(&m, word(5)), nullptr);
    // Starts as neither 0 nor 1, so that the checks prove the flag was written both times. Passing
    // no flag at all is allowed too.
    uint8_t isNew = 9;
    LHMapEntry* e = lhMapValidateEntry(&m, &isNew, word(5));
    EXPECT_EQ(isNew, 1);
    EXPECT_EQ(e->value.i, 0x1234);  // new entries start with the default
    EXPECT_EQ(lhMapValidateEntry(&m, &isNew, word(5)), e);
    EXPECT_EQ(isNew, 0);
    EXPECT_EQ(lhMapValidateEntry(&m, nullptr, word(6))->key, word(6));
    lhMapUninit(&m);
}

TEST(LHMap, UniqueStringKeysAndStringValuesAreOwnedCopies) {
    AllocSpy spy;
    LHMap* m = lhMapNew(1, &LH_MAP_KEY_UNIQUE_STR, &LH_MAP_VAL_STR);
    long base = spy.live;
    char key[8] = "alpha", value[8] = "one";
    EXPECT_TRUE(lhMapPut(m, key, slotV(value)));
    // The count rises by exactly three although this put also grows the table, so the old bucket
    // array must have been released.
    EXPECT_EQ(spy.live, base + 3);  // entry, key copy, value copy
    // Changing the caller's buffers shows that the map kept copies of key and value.
    strcpy(key, "beta");
    strcpy(value, "two");
    EXPECT_TRUE(lhMapContains(m, "alpha"));
    EXPECT_FALSE(lhMapContains(m, "beta"));
    EXPECT_STREQ(static_cast<const char*>(lhMapGet(m, "alpha").v), "one");

    lhMapPut(m, "beta", slotV("x"));
    lhMapPut(m, "gamma", slotV("y"));
    // An existing key: false, the old value released, the place kept.
    EXPECT_FALSE(lhMapPut(m, "alpha", slotV("uno")));
    // Three entries of three allocations each. Replacing the value of alpha frees one copy and
    // makes another, so the total does not change.
    EXPECT_EQ(spy.live, base + 9);
    EXPECT_STREQ(static_cast<const char*>(m->oldest->key), "alpha");
    EXPECT_STREQ(static_cast<const char*>(m->oldest->value.v), "uno");
    lhMapSetValue(m, m->newest, slotV("why"));
    EXPECT_STREQ(static_cast<const char*>(lhMapGet(m, "gamma").v), "why");
    lhMapSetValue(m, m->newest, slotV(nullptr));  // NULL values are neither copied nor freed
    EXPECT_EQ(spy.live, base + 8);

    EXPECT_TRUE(lhMapRemove(m, "alpha"));
    EXPECT_FALSE(lhMapRemove(m, "alpha"));
    // Beta still has three allocations, gamma only two since its value became NULL.
    EXPECT_EQ(spy.live, base + 5);
    lhMapClear(m);
    EXPECT_EQ(m->count, 0u);
    EXPECT_EQ(m->oldest, nullptr);
    // Clearing returns to the count right after creation; the map stays usable, as the next put
    // shows.
    EXPECT_EQ(spy.live, base);
    lhMapPut(m, "again", slotV("v"));
    EXPECT_EQ(m->count, 1u);
    lhMapDel(m);
    EXPECT_EQ(spy.live, 0);
}

TEST(LHMap, SixtyFourBitKeysAreBoxedAndSharedStringsCompareByText) {
    AllocSpy spy;
    LHMap m;
    lhMapInit(&m, 3, &LH_MAP_KEY_64, &LH_MAP_VAL_REF);
    uint64_t k = 0x1122334455667788ull;
    lhMapPut(&m, &k, slotI(1));
    EXPECT_NE(m.oldest->key, (const void*)&k);
    // The caller's variable now holds 5, yet the lookup by another variable with the old number
    // succeeds: keys compare by content, not address.
    k = 5;
    uint64_t probe = 0x1122334455667788ull;
    EXPECT_EQ(lhMapGet(&m, &probe).i, 1);
    EXPECT_FALSE(lhMapContains(&m, &k));
    lhMapUninit(&m);
    EXPECT_EQ(spy.live, 0);

    LHMap s;
    lhMapInit(&s, 2, &LH_MAP_KEY_SHARED_STR, &LH_MAP_VAL_REF);
    char a[] = "name", b[] = "name";
    lhMapPut(&s, a, slotI(7));
    // The map holds the caller's pointer, so a shared string must outlive its entry. The array b
    // has the same text at another address and therefore replaces the value instead of adding an
    // entry.
    EXPECT_EQ(s.oldest->key, (const void*)a);  // not copied
    EXPECT_FALSE(lhMapPut(&s, b, slotI(8)));
    EXPECT_EQ(s.count, 1u);
    EXPECT_EQ(lhMapGet(&s, "name").i, 8);
    lhMapPut(&s, nullptr, slotI(9));  // NULL is a key of its own
    EXPECT_EQ(lhMapGet(&s, nullptr).i, 9);
    EXPECT_EQ(s.count, 2u);
    lhMapUninit(&s);
}

TEST(LHMap, DJB2Hashes) {
    EXPECT_EQ(lhMapHashDJB2(""), 5381u);
    EXPECT_EQ(lhMapHashDJB2(nullptr), 0u);
    // Each byte multiplies the hash by 33 and is then XORed in: 5381 * 33 = 177573, and XOR with
    // 0x61 gives 177604. An empty string keeps the start value 5381, while NULL gives 0.
    EXPECT_EQ(lhMapHashDJB2("a"), (5381u * 33) ^ 0x61);
    EXPECT_EQ(lhMapHashDJB2("\xFF"), (5381u * 33) ^ 0xFF);  // bytes are unsigned
    EXPECT_EQ(lhMapHashDJB2Len("abcdef", 3), lhMapHashDJB2("abc"));
    EXPECT_EQ(lhMapHashDJB2Len("abc", 0), 5381u);
    EXPECT_EQ(lhMapHashDJB2Len(nullptr, 3), 0u);
    uint64_t h = 5381;
    for (int i = 0; i < 100; i++) h = h * 33 ^ 'z';
    EXPECT_EQ(lhMapHashDJB2(std::string(100, 'z').c_str()), h);  // wraps in 64 bits
}

TEST(LHMap, RemovalWhileWalkingAndOfForeignEntries) {
    LHMap m;
    lhMapInit(&m, 1, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    for (uintptr_t k = 1; k <= 100; k++) lhMapPut(&m, word(k), slotI((int64_t)k));
    for (LHMapEntry *e = m.oldest, *next; e; e = next) {
        // The successor must be read first, since removing an entry invalidates it.
        next = e->newer;
        if ((uintptr_t)e->key % 3 == 0) lhMapRemoveEntry(&m, e);
    }
    // 33 of the 100 keys are multiples of 3.
    EXPECT_EQ(m.count, 67u);
    std::vector<uintptr_t> expected;
    for (uintptr_t k = 1; k <= 100; k++)
        if (k % 3) expected.push_back(k);
    EXPECT_EQ(walkOldest(&m), expected);
    expectConsistent(&m);

    LHMap other;
    // Equal bucket counts put key 4 in the same bucket in both maps. The removal must therefore
    // recognise the entry itself, not its key; the message shows the foreign pair, value 44 or
    // 0x2c, and then the map's own pair.
    lhMapInit(&other, m.bucketCount, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    lhMapPut(&other, word(4), slotI(44));
    Thrown t = captureThrow([&] { lhMapRemoveEntry(&m, other.oldest); });
    EXPECT_EQ(t.code, 0x1u);
    EXPECT_EQ(t.message.rfind("Node not in map: <0x4, 0x2c>/<0x4, 0x4>", 0), 0u) << t.message;
    EXPECT_TRUE(lhMapContains(&m, word(4)));
    EXPECT_EQ(m.count, 67u);
    expectConsistent(&m);
    lhMapPut(&other, word(3), slotI(33));  // no equal key in m
    t = captureThrow([&] { lhMapRemoveEntry(&m, other.newest); });
    EXPECT_EQ(t.code, 0x1u);
    EXPECT_EQ(other.count, 2u);
    lhMapUninit(&other);
    lhMapUninit(&m);

    EXPECT_EQ(captureThrow([&] { lhMapInit(&m, 0, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF); }).code, 0x1u);
}

TEST(LHMap, OutOfMemoryLeavesTheMapWholeAndLeaksNothing) {
    AllocSpy spy;
    LHMap m;
    lhMapInit(&m, 16, &LH_MAP_KEY_UNIQUE_STR, &LH_MAP_VAL_STR);
    lhMapPut(&m, "keep", slotV("v"));
    long base = spy.live;
    // Allocations of a new put: value copy, entry, key copy.
    for (long fail = 1; fail <= 3; fail++) {
        spy.failAfter(fail);
        Thrown t = captureThrow([&] { lhMapPut(&m, "new", slotV("value")); });
        EXPECT_EQ(t.code, 0x80000000u) << fail;
        EXPECT_EQ(spy.live, base) << fail;
        EXPECT_EQ(m.count, 1u);
        EXPECT_FALSE(lhMapContains(&m, "new"));
    }
    spy.failAfter(0);
    lhMapUninit(&m);
    EXPECT_EQ(spy.live, 0);
}

}  // namespace
