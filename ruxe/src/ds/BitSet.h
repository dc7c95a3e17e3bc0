// BitSet: a growable array of bits in unsigned 32-bit words; bit i lives in
// word i / 32 at position i mod 32. Bits past the words read as 0; setting or
// clearing one grows the set. Files store the word count and the words as they are.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Export.h"

struct BitSet {
    size_t wordCount;
    uint32_t* words;
};

RUXE_API void bitSetInit(BitSet* set, size_t wordCount);
RUXE_API BitSet* bitSetNew(size_t wordCount);
RUXE_API void bitSetUninit(BitSet* set);
RUXE_API void bitSetDel(BitSet* set);
RUXE_API bool bitSetGet(const BitSet* set, size_t bit);
// Grows to exactly bit / 32 + 1 words first when the bit lies past the words.
RUXE_API void bitSetSet(BitSet* set, size_t bit, bool value);
RUXE_API void bitSetClear(BitSet* set);
// New words are zero; words past a smaller count are dropped.
RUXE_API void bitSetResize(BitSet* set, size_t wordCount);
// Set bits at positions in [from, to).
RUXE_API size_t bitSetPopCount(const BitSet* set, size_t from, size_t to);
// The first position at or after from holding value. For true: -1 when none.
// For false: 32 * wordCount when every bit up to the end is set, from itself
// when from lies past the words.
RUXE_API ptrdiff_t bitSetFind(const BitSet* set, size_t from, bool value);
