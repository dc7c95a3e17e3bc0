/*
 * Checks a bit set stored in 32-bit words that behaves as if endless zeros followed its last word.
 * Reads, searches and counts may therefore go past the end, while writes there enlarge the
 * storage. Several tests fill the words directly to get exact patterns, and the last one compares
 * searches and counts with a plain bit-by-bit scan.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "CaptureSupport.h"
#include "ds/BitSet.h"

namespace {

TEST(BitSet, ReadingPastTheWordsGivesZeroAndWritingGrows) {
    BitSet s;
    bitSetInit(&s, 1);
    EXPECT_FALSE(bitSetGet(&s, 1000));
    // Gives word 0 a recognisable pattern, so a growth that loses or shifts old bits is noticed.
    for (size_t b = 0; b < 32; b += 3) bitSetSet(&s, b, true);
    uint32_t before = s.words[0];
    bitSetSet(&s, 40, true);
    EXPECT_EQ(s.wordCount, 2u);
    EXPECT_EQ(s.words[0], before);
    // Bit 40 is bit 8 of word 1 (40 = 32 + 8); likewise bit 200 lies in word 6, hence seven words
    // below.
    EXPECT_EQ(s.words[1], 1u << 8);
    EXPECT_TRUE(bitSetGet(&s, 40));
    bitSetSet(&s, 200, false);  // clearing grows too, to exactly the word needed
    EXPECT_EQ(s.wordCount, 7u);
    EXPECT_FALSE(bitSetGet(&s, 200));
    bitSetSet(&s, 40, false);
    EXPECT_FALSE(bitSetGet(&s, 40));
    bitSetClear(&s);
    // Clearing zeroes the bits but keeps the storage.
    EXPECT_EQ(s.wordCount, 7u);
    EXPECT_FALSE(bitSetGet(&s, 0));
    EXPECT_EQ(bitSetPopCount(&s, 0, 1000), 0u);
    bitSetUninit(&s);
}

TEST(BitSet, ResizeDropsHigherBitsAndGrowsWithZeros) {
    BitSet* s = bitSetNew(3);
    for (size_t b = 0; b < 96; b++) bitSetSet(s, b, true);
    bitSetResize(s, 1);
    EXPECT_EQ(s->wordCount, 1u);
    EXPECT_FALSE(bitSetGet(s, 40));
    // The words regained must read as zero, although they held ones before the set was shrunk.
    bitSetResize(s, 3);
    EXPECT_EQ(s->words[0], 0xFFFFFFFFu);
    EXPECT_EQ(s->words[1], 0u);
    EXPECT_EQ(s->words[2], 0u);
    bitSetResize(s, 0);
    EXPECT_EQ(s->wordCount, 0u);
    // With no words at all, no set bit can be found, while the starting position itself already
    // counts as clear.
    EXPECT_EQ(bitSetFind(s, 0, true), -1);
    EXPECT_EQ(bitSetFind(s, 5, false), 5);
    bitSetSet(s, 3, true);
    EXPECT_EQ(s->wordCount, 1u);
    bitSetDel(s);

    AllocSpy spy;
    BitSet t;
    bitSetInit(&t, 1);
    spy.failAfter(1);
    // The growth to four words fails, and the set must keep its single word so that it can still
    // be released.
    Thrown e = captureThrow([&] { bitSetSet(&t, 100, true); });
    EXPECT_EQ(e.code, 0x80000000u);
    EXPECT_EQ(e.message, "Out of memory");
    EXPECT_EQ(t.wordCount, 1u);
    spy.failAfter(0);
    bitSetUninit(&t);
    EXPECT_EQ(spy.live, 0);
}

TEST(BitSet, FindAcrossWordBoundaries) {
    BitSet s;
    bitSetInit(&s, 4);
    EXPECT_EQ(bitSetFind(&s, 0, true), -1);
    bitSetSet(&s, 100, true);
    EXPECT_EQ(bitSetFind(&s, 0, true), 100);
    EXPECT_EQ(bitSetFind(&s, 100, true), 100);
    EXPECT_EQ(bitSetFind(&s, 101, true), -1);
    EXPECT_EQ(bitSetFind(&s, 500, true), -1);
    bitSetSet(&s, 31, true);
    bitSetSet(&s, 32, true);
    EXPECT_EQ(bitSetFind(&s, 31, true), 31);
    EXPECT_EQ(bitSetFind(&s, 32, true), 32);
    EXPECT_EQ(bitSetFind(&s, 33, true), 100);
    // Bits 31 and 32 are set, so the search crosses into word 1 and stops at 33.
    EXPECT_EQ(bitSetFind(&s, 31, false), 33);
    EXPECT_EQ(bitSetFind(&s, 0, false), 0);
    bitSetUninit(&s);

    BitSet full;
    bitSetInit(&full, 2);
    full.words[0] = full.words[1] = 0xFFFFFFFFu;
    // Both words are full, so the first clear bit is the imaginary one just past them.
    EXPECT_EQ(bitSetFind(&full, 0, false), 64);
    EXPECT_EQ(bitSetFind(&full, 63, false), 64);
    EXPECT_EQ(bitSetFind(&full, 200, false), 200);
    EXPECT_EQ(bitSetFind(&full, 64, false), 64);
    full.words[1] = 0x7FFFFFFFu;
    EXPECT_EQ(bitSetFind(&full, 5, false), 63);
    bitSetUninit(&full);
}

TEST(BitSet, PopCountOfRanges) {
    BitSet s;
    bitSetInit(&s, 1);
    s.words[0] = 0xFFFFFFFFu;
    // The end is exclusive and may exceed the storage: bits 32 to 35 add nothing.
    EXPECT_EQ(bitSetPopCount(&s, 0, 36), 32u);
    EXPECT_EQ(bitSetPopCount(&s, 4, 8), 4u);
    EXPECT_EQ(bitSetPopCount(&s, 0, 32), 32u);
    EXPECT_EQ(bitSetPopCount(&s, 31, 32), 1u);
    EXPECT_EQ(bitSetPopCount(&s, 40, 50), 0u);
    // A range whose end lies before its start counts as empty.
    EXPECT_EQ(bitSetPopCount(&s, 8, 4), 0u);
    bitSetResize(&s, 3);
    s.words[1] = s.words[2] = 0xFFFFFFFFu;
    // Spans three words: 2 bits of word 0, 32 of word 1 and 6 of word 2.
    EXPECT_EQ(bitSetPopCount(&s, 30, 70), 40u);
    EXPECT_EQ(bitSetPopCount(&s, 32, 64), 32u);
    bitSetUninit(&s);
}

TEST(BitSet, FindAndPopCountAgreeWithBitByBitCounting) {
    std::mt19937 rng(7);
    BitSet s;
    bitSetInit(&s, 4);
    for (int round = 0; round < 20; round++) {
        for (size_t w = 0; w < 4; w++) {
            uint32_t r = rng();
            // ANDing three random words leaves about one bit in eight set; the full rounds force
            // searches for a clear bit off the end.
            s.words[w] = round % 4 == 0 ? ~0u : round % 4 == 1 ? r & rng() & rng() : r;  // dense and sparse
        }
        std::vector<bool> bits(128);
        for (size_t b = 0; b < 128; b++) bits[b] = (s.words[b / 32] >> (b % 32)) & 1;
        for (size_t from = 0; from < 140; from += 3) {
            // Results when the scans below find nothing: a clear bit exists at 128, or at the
            // start itself if that is already beyond the words.
            ptrdiff_t one = -1, zero = from >= 128 ? (ptrdiff_t)from : 128;
            for (size_t b = from; b < 128; b++)
                if (bits[b]) {
                    one = (ptrdiff_t)b;
                    break;
                }
            for (size_t b = from; b < 128; b++)
                if (!bits[b]) {
                    zero = (ptrdiff_t)b;
                    break;
                }
            ASSERT_EQ(bitSetFind(&s, from, true), one) << from;
            ASSERT_EQ(bitSetFind(&s, from, false), zero) << from;
            for (size_t to = from; to < 140; to += 5) {
                size_t n = 0;
                for (size_t b = from; b < to && b < 128; b++) n += bits[b];
                ASSERT_EQ(bitSetPopCount(&s, from, to), n) << from << ".." << to;
            }
        }
    }
    bitSetUninit(&s);
}

}  // namespace
