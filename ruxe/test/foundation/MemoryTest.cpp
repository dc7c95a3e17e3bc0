/*
 * Exercises the allocator's plain calls, which return null on failure, and its checked call, which
 * throws instead. Blocks are obtained, inspected and freed through the same family of functions,
 * since a block starts some bytes inside the system's own allocation and keeps that distance in
 * front of itself.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include "Memory.h"

namespace {

int32_t distanceOf(const void* block) {
    int32_t d;
    // The distance back to the start of the system block sits in the four bytes just before the
    // block. memcpy reads it without any alignment or aliasing assumption.
    memcpy(&d, static_cast<const char*>(block) - 4, sizeof d);
    return d;
}

TEST(Memory, BlocksAreSixteenByteAlignedAndStartOneToSixteenBytesIn) {
    for (size_t size : {1, 7, 16, 33, 100, 4096, 100000}) {
        void* p = omalloc(LOC, size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
        int32_t d = distanceOf(p);
        EXPECT_GE(d, 1);
        EXPECT_LE(d, 16);
        // The system block is itself 16-byte aligned here, so the block starts 16 bytes in.
        EXPECT_EQ((reinterpret_cast<uintptr_t>(p) - (uintptr_t)d) % 16, 0u);
        ofree(LOC, p);
    }
}

TEST(Memory, CallocZeroFillsAndReallocKeepsContents) {
    auto* z = static_cast<unsigned char*>(ocalloc(LOC, 256));
    for (int i = 0; i < 256; i++) ASSERT_EQ(z[i], 0);
    for (int i = 0; i < 256; i++) z[i] = (unsigned char)(i * 7);
    auto* g = static_cast<unsigned char*>(orealloc(LOC, z, 1 << 20));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g) % 16, 0u);
    // The pattern wraps at 256, so i = 37 gives 259, stored as 3.
    for (int i = 0; i < 256; i++) ASSERT_EQ(g[i], (unsigned char)(i * 7));
    auto* s = static_cast<unsigned char*>(orealloc(LOC, g, 10));
    for (int i = 0; i < 10; i++) ASSERT_EQ(s[i], (unsigned char)(i * 7));
    ofree(LOC, s);
}

TEST(Memory, ReallocEdgeCases) {
    void* p = orealloc(LOC, nullptr, 32);  // NULL behaves as omalloc
    ASSERT_NE(p, nullptr);
    // The call has freed p, so p must not be used or freed again after this.
    EXPECT_EQ(orealloc(LOC, p, 0), nullptr);  // size 0 frees
    ofree(LOC, nullptr);                      // ignored
    // Adding 16 bytes to SIZE_MAX - 4 would wrap to 11, and a tiny block would pass for a huge
    // one.
    EXPECT_EQ(omalloc(LOC, SIZE_MAX - 4), nullptr);  // no wrap-around of the header
    EXPECT_EQ(ocalloc(LOC, SIZE_MAX), nullptr);
}

TEST(Memory, FailedReallocLeavesTheOldBlockUsable) {
    auto* p = static_cast<char*>(omalloc(LOC, 8));
    // The eight letters fill the block with no room for a terminator, hence memcmp below.
    memcpy(p, "kelvarin", 8);
    EXPECT_EQ(orealloc(LOC, p, SIZE_MAX - 8), nullptr);
    EXPECT_EQ(memcmp(p, "kelvarin", 8), 0);
    ofree(LOC, p);
}

TEST(Memory, CheckedAllocationThrowsOutOfMemoryAtTheCaller) {
    // Starts at 0, so a call that throws nothing fails the comparison after END_TRY.
    uint32_t code = 0;
    std::string message;
    TRY {
        omallocL(Location{"hungry", "src/Hungry.cpp", 3}, SIZE_MAX);
    } CATCH(0x80000000u) {
        code = exceptionCurrent()->code;
        message = exceptionCurrent()->message;
        EXPECT_STREQ(exceptionCurrent()->location.function, "hungry");
    } END_TRY
    EXPECT_EQ(code, 0x80000000u);
    EXPECT_EQ(message, "Out of memory");
}

}  // namespace
