/*
 * Checks two growable arrays: AList, whose elements are ASlot unions, and PList, whose element
 * size is chosen at creation. Both report changes to an optional callback with the index, the
 * removed elements and the number added. The recorders recordP and recordA copy each report into
 * gChanges, which a test clears before it counts. Errors are collected by errorOf or by a TRY
 * block, after which the tests check what state the list was left in.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "Memory.h"
#include "ds/AList.h"
#include "ds/PList.h"

namespace {

// One reported change. The removed elements are copied, because the pointer given to the callback
// need not stay valid after it returns.
struct Change {
    size_t index, removedCount, addedCount;
    std::string removed;  // removed elements as bytes
};

// Global, since the callbacks are plain functions without a context argument.
std::vector<Change> gChanges;

void recordP(PList* list, size_t index, size_t removedCount, const void* removed, size_t addedCount) {
    std::string bytes;
    // A report without removed elements, as for an addition, leaves the bytes empty.
    if (removed && removedCount) bytes.assign(static_cast<const char*>(removed), removedCount * list->elementSize);
    gChanges.push_back({index, removedCount, addedCount, bytes});
}

void recordA(AList* list, size_t index, size_t removedCount, const ASlot* removed, size_t addedCount) {
    std::string bytes;
    if (removed && removedCount) bytes.assign(reinterpret_cast<const char*>(removed), removedCount * sizeof(ASlot));
    gChanges.push_back({index, removedCount, addedCount, bytes});
    (void)list;
}

// Uses the element count as a byte count, so it is right only for lists of one-byte elements.
std::string contents(const PList* l) { return std::string(static_cast<const char*>(l->data), l->count); }

// Runs fn and returns the message of what it throws, with the code in *code. If nothing is thrown,
// the message is empty and *code keeps the caller's value.
std::string errorOf(void (*fn)(void*), void* arg, uint32_t* code) {
    std::string message;
    TRY {
        fn(arg);
    } CATCH(0xFFFFFFFF) {
        *code = exceptionCurrent()->code;
        message = exceptionCurrent()->message;
    } END_TRY
    return message;
}

TEST(AList, GrowsByDoublingAndReportsChanges) {
    AList l;
    aListInit(&l, 8);
    l.callback = recordA;
    gChanges.clear();
    // The ninth element no longer fits in 8 slots, so the capacity doubles to 16.
    for (int i = 0; i < 9; i++) aListAdd(&l, ASlot{.i = i});
    EXPECT_EQ(l.capacity, 16u);
    aListInsert(&l, l.count, ASlot{.i = 100});  // at count: appends
    EXPECT_EQ(l.slots[9].i, 100);
    ASlot removed = aListRemove(&l, 2);
    EXPECT_EQ(removed.i, 2);
    EXPECT_EQ(l.slots[2].i, 3);
    // Nine adds, one insert and one removal make eleven reports; the removal is the last, at 10.
    ASSERT_EQ(gChanges.size(), 11u);
    EXPECT_EQ(gChanges[10].index, 2u);
    EXPECT_EQ(gChanges[10].removedCount, 1u);
    int64_t r;
    // The bytes lie in a string with no promise of alignment, so the number is copied out.
    memcpy(&r, gChanges[10].removed.data(), 8);
    EXPECT_EQ(r, 2);
    aListClear(&l);
    // Clearing is one report for all nine remaining elements, not nine reports.
    EXPECT_EQ(gChanges.back().removedCount, 9u);
    EXPECT_EQ(l.count, 0u);
    aListUninit(&l);
}

TEST(AList, IndexOfComparesByKind) {
    AList* l = aListNew(4);
    int x;
    aListAdd(l, ASlot{.v = &x});
    aListAdd(l, ASlot{.i = -5});
    aListAdd(l, ASlot{.f = -0.0});
    aListAdd(l, ASlot{.f = __builtin_nan("")});
    EXPECT_EQ(aListIndexOfV(l, &x), 0);
    EXPECT_EQ(aListIndexOfI(l, -5), 1);
    EXPECT_EQ(aListIndexOfF(l, 0.0), 2);  // 0.0 matches -0.0
    // Floats compare as numbers, not as bits, so a NaN is not found even though one is stored.
    EXPECT_EQ(aListIndexOfF(l, __builtin_nan("")), -1);
    EXPECT_EQ(aListIndexOfI(l, 6), -1);
    aListDel(l);
}

TEST(Lists, ArgumentErrorsLeaveTheListUnchanged) {
    // Static, so that the lambdas in the table can use the lists without capturing them; only
    // lambdas without captures convert to plain function pointers.
    static AList a;
    static PList p;
    aListInit(&a, 2);
    aListAdd(&a, ASlot{.i = 1});
    aListAdd(&a, ASlot{.i = 2});
    pListInit(&p, 4, 1);
    pListAddV(&p, 3, "abc");
    struct Case {
        const char* what;
        void (*fn)(void*);
        const char* message;
    };
    // Inserting at the count is allowed and removing there is not, so the smallest bad index is 3
    // for an insert into the two-element list and 2 for a removal. In the overflowing case 1 +
    // SIZE_MAX wraps to 0, which a check of the plain sum against 3 would let through.
    const Case cases[] = {
        {"AList capacity 0", [](void*) { AList x; aListInit(&x, 0); }, "Invalid capacity 0"},
        {"PList capacity 0", [](void*) { PList x; pListInit(&x, 0, 4); }, "Invalid capacity 0"},
        {"AList capacity below count", [](void*) { aListSetCapacity(&a, 1); }, "Capacity less than size: 1/2"},
        {"PList capacity below count", [](void*) { pListSetCapacity(&p, 2); }, "Capacity less than size: 2/3"},
        {"AList insert past end", [](void*) { aListInsert(&a, 3, ASlot{.i = 0}); },
         "Index 3 is past the end of the list"},
        {"PList insert past end", [](void*) { pListInsertV(&p, 4, 1, "x"); }, "Index 4 is past the end of the list"},
        {"AList remove", [](void*) { aListRemove(&a, 2); }, "Index out of bounds: 2/2"},
        {"PList remove", [](void*) { pListRemove(&p, 3); }, "Index out of bounds: 3/3"},
        {"PList remove n", [](void*) { pListRemoveN(&p, 2, 2); }, "Index out of bounds: 2+2/3"},
        {"PList remove n overflowing", [](void*) { pListRemoveN(&p, 1, SIZE_MAX); },
         "Index out of bounds: 1+18446744073709551615/3"},
    };
    for (const Case& c : cases) {
        uint32_t code = 0;
        EXPECT_EQ(errorOf(c.fn, nullptr, &code), c.message) << c.what;
        EXPECT_EQ(code, 1u) << c.what;
    }
    EXPECT_EQ(a.count, 2u);
    EXPECT_EQ(a.capacity, 2u);
    EXPECT_EQ(contents(&p), "abc");
    // pListNew reports a bad capacity by returning null, whereas pListInit throws.
    EXPECT_EQ(pListNew(0, 4), nullptr);
    aListUninit(&a);
    pListUninit(&p);
}

TEST(PList, EnsureCapacityTakesTheLargerOfNeedAndDouble) {
    PList p;
    pListInit(&p, 4, 1);
    // Twice 4 is only 8, less than the 20 needed, so the capacity becomes exactly 20. From 16 the
    // double, 32, is larger and wins.
    pListEnsureCapacity(&p, 20);
    EXPECT_EQ(p.capacity, 20u);
    pListSetCapacity(&p, 16);
    pListEnsureCapacity(&p, 20);
    EXPECT_EQ(p.capacity, 32u);
    pListUninit(&p);
}

TEST(PList, DuplicateCopiesRangesBeforeAfterAndAcrossTheInsertionPoint) {
    struct Case {
        const char* start;
        size_t to, from, n;
        const char* expected;
    };
    // Positions refer to the list before the insertion. In the third case the source QR spans the
    // insertion point: opening a gap of two at 2 leaves Q at 1 but moves R from 2 to 4, so the
    // copy has to come from two pieces.
    const Case cases[] = {
        {"PQRS", 1, 2, 2, "PRSQRS"},  // source after the gap
        {"PQRS", 3, 0, 2, "PQRPQS"},  // source before
        {"PQRS", 2, 1, 2, "PQQRRS"},  // source across
        {"PQRS", 4, 0, 4, "PQRSPQRS"},
    };
    for (const Case& c : cases) {
        PList p;
        pListInit(&p, 1, 1);
        pListAddV(&p, strlen(c.start), c.start);
        pListDuplicate(&p, c.to, c.from, c.n);
        EXPECT_EQ(contents(&p), c.expected) << c.to << " " << c.from << " " << c.n;
        pListUninit(&p);
    }
}

// Records the change before throwing, so the removal is reported and then fails.
void throwingCallback(PList* list, size_t index, size_t removedCount, const void* removed, size_t addedCount) {
    recordP(list, index, removedCount, removed, addedCount);
    THROW(0x200, "callback refused");
}

TEST(PList, LargeRemovalsHandTheCallbackACopyAndFreeItAlsoWhenItThrows) {
    PList p;
    pListInit(&p, 256, 8);
    for (uint64_t i = 0; i < 256; i++) pListAddV(&p, 1, &i);
    // Set only after filling, so that the 256 adds are not recorded.
    p.callback = recordP;
    gChanges.clear();
    pListRemoveN(&p, 10, 200);  // 1600 bytes: a heap copy
    ASSERT_EQ(gChanges.size(), 1u);
    EXPECT_EQ(gChanges[0].removedCount, 200u);
    uint64_t first, last;
    memcpy(&first, gChanges[0].removed.data(), 8);
    memcpy(&last, gChanges[0].removed.data() + 199 * 8, 8);
    // Each element holds its own index, so the removed block runs from 10 to 209, and 210 moves
    // down to index 10.
    EXPECT_EQ(first, 10u);
    EXPECT_EQ(last, 209u);
    EXPECT_EQ(p.count, 56u);
    EXPECT_EQ(*pListAt<uint64_t>(&p, 10), 210u);

    p.callback = throwingCallback;
    uint32_t code = 0;
    TRY {
        pListRemoveN(&p, 0, 50);  // the sanitizer build sees the copy freed
    } CATCH(0x200) {
        code = exceptionCurrent()->code;
    } END_TRY
    EXPECT_EQ(code, 0x200u);
    // The removal stands although the callback threw: 56 - 50 = 6.
    EXPECT_EQ(p.count, 6u);
    pListUninit(&p);
}

TEST(PList, TailAddedNullifyIndexOfAndHandOver) {
    PList* p = pListNew(2, 4);
    p->callback = recordP;
    gChanges.clear();
    // pListTail makes room for three elements, more than the initial two, and returns where to
    // write them. The elements count, and are reported, only once pListAdded is called; the single
    // report below confirms it.
    char* tail = static_cast<char*>(pListTail(p, 3));
    memcpy(tail, "aaaabbbbcccc", 12);
    pListAdded(p, 3);
    ASSERT_EQ(gChanges.size(), 1u);
    EXPECT_EQ(gChanges[0].index, 0u);
    EXPECT_EQ(gChanges[0].addedCount, 3u);
    EXPECT_EQ(pListIndexOf(p, "bbbb"), 1);
    // Zeroes the four bytes of the element and keeps its place, so a search for four zero bytes
    // now finds index 1.
    pListNullify(p, 1);
    EXPECT_EQ(pListIndexOf(p, "bbbb"), -1);
    EXPECT_EQ(pListIndexOf(p, "\0\0\0\0"), 1);
    // The element storage passes to the caller, who must free it with ofree.
    void* data = pListDelAndGet(p);
    EXPECT_EQ(memcmp(data, "aaaa", 4), 0);
    ofree(LOC, data);
}

}  // namespace
