/*
 * Stores bits in a heap array of 32-bit words that grows when a bit past its end is written.
 * Reads, counts and searches clamp to the words present, while bitSetSet goes through bitSetResize
 * first. Counting and searching work a word at a time, masking off the bits outside the range.
 */
#include "BitSet.h"

#include <string.h>

#include "Exception.h"
#include "Memory.h"

namespace {

constexpr size_t WORD_BITS = 32;

// Refuses counts whose byte size would wrap around and yield a block too small for the words.
size_t wordBytes(size_t wordCount) {
    if (wordCount > SIZE_MAX / sizeof(uint32_t)) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    return wordCount * sizeof(uint32_t);
}

}  // namespace

void bitSetInit(BitSet* set, size_t wordCount) {
    set->words = static_cast<uint32_t*>(ocallocL(LOC, wordBytes(wordCount)));
    set->wordCount = wordCount;
}

BitSet* bitSetNew(size_t wordCount) {
    auto* set = static_cast<BitSet*>(omallocL(LOC, sizeof(BitSet)));
    TRY {
        FINALLY(EXC_ANY, deferredDel, set);
        bitSetInit(set, wordCount);
    } END_TRY
    return set;
}

void bitSetUninit(BitSet* set) {
    ofree(LOC, set->words);
    set->words = nullptr;
    set->wordCount = 0;
}

void bitSetDel(BitSet* set) {
    if (!set) return;
    bitSetUninit(set);
    ofree(LOC, set);
}

bool bitSetGet(const BitSet* set, size_t bit) {
    size_t w = bit / WORD_BITS;
    if (w >= set->wordCount) return false;
    return (set->words[w] >> (bit % WORD_BITS)) & 1;
}

void bitSetSet(BitSet* set, size_t bit, bool value) {
    size_t w = bit / WORD_BITS;
    // Bit 70 lies in word 2, so a shorter set grows to 3 words.
    if (w >= set->wordCount) bitSetResize(set, w + 1);
    uint32_t mask = 1u << (bit % WORD_BITS);
    if (value) set->words[w] |= mask;
    else set->words[w] &= ~mask;
}

void bitSetClear(BitSet* set) {
    if (set->wordCount) memset(set->words, 0, set->wordCount * sizeof(uint32_t));
}

void bitSetResize(BitSet* set, size_t wordCount) {
    size_t bytes = wordBytes(wordCount);
    auto* words = static_cast<uint32_t*>(orealloc(LOC, set->words, bytes));
    // A null result is accepted for a count of 0, where there is nothing to store. The set's
    // fields change only after this check.
    if (!words && wordCount) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    if (wordCount > set->wordCount) memset(words + set->wordCount, 0, (wordCount - set->wordCount) * sizeof(uint32_t));
    set->words = words;
    set->wordCount = wordCount;
}

size_t bitSetPopCount(const BitSet* set, size_t from, size_t to) {
    size_t end = set->wordCount * WORD_BITS;
    if (to > end) to = end;
    if (from >= to) return 0;
    size_t first = from / WORD_BITS, last = (to - 1) / WORD_BITS;
    size_t total = 0;
    for (size_t w = first; w <= last; w++) {
        uint32_t bits = set->words[w];
        if (w == first) bits &= ~0u << (from % WORD_BITS);
        // For [5, 40) word 0 loses its low 5 bits and word 1 keeps its low 8, at most 27 + 8 = 35.
        // When to is a multiple of 32 the last word counts whole; the mask would then be empty,
        // hence the test.
        if (w == last && to % WORD_BITS) bits &= ~(~0u << (to % WORD_BITS));
        total += (size_t)__builtin_popcount(bits);
    }
    return total;
}

ptrdiff_t bitSetFind(const BitSet* set, size_t from, bool value) {
    size_t w = from / WORD_BITS;
    if (w >= set->wordCount) return value ? -1 : (ptrdiff_t)from;
    // Flipping the words turns the search for a clear bit into one for a set bit. With bits 33 and
    // 34 set and 35 clear, a search for false from 33 returns 32 + 3 = 35.
    uint32_t flip = value ? 0u : ~0u;
    uint32_t bits = (set->words[w] ^ flip) & (~0u << (from % WORD_BITS));
    for (;;) {
        if (bits) return (ptrdiff_t)(w * WORD_BITS + (size_t)__builtin_ctz(bits));
        if (++w >= set->wordCount) break;
        bits = set->words[w] ^ flip;
    }
    return value ? -1 : (ptrdiff_t)(set->wordCount * WORD_BITS);
}
