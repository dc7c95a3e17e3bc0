// Cargo resources: the reflected enum, stash arithmetic, the stored stash
// form, and the amount, power and energy texts.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "Memory.h"
#include "Resources.h"
#include "UserFolder.h"

namespace {

// Ordinals not listed stay 0, so a stash used as a capacity holds nothing of them. An ordinal
// indexes amount directly and must be below 16; when one is listed twice, the last amount wins.
Stash stashOf(std::initializer_list<std::pair<uint32_t, int32_t>> amounts) {
    Stash s = {};
    for (auto [ordinal, amount] : amounts) s.amount[ordinal] = amount;
    return s;
}

// The buffer starts empty and gets its memory from the writing. The bytes are copied out,
// out.written of them, before ofree releases that memory.
std::vector<uint8_t> encode(const Stash& s) {
    MemoryBuffer buffer = {0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    kvrStashWrite(&s, &out);
    std::vector<uint8_t> bytes((uint8_t*)buffer.data, (uint8_t*)buffer.data + out.written);
    ofree(LOC, buffer.data);
    return bytes;
}

Stash decode(const std::vector<uint8_t>& bytes) {
    Stash s;
    // Filling with 0x5A first makes an amount the reader fails to set show up as garbage. On a
    // zeroed stash the tests that expect 0 would pass by luck.
    memset(&s, 0x5A, sizeof s);
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    kvrStashRead(&s, &in);
    return s;
}

// ---- reflection ----

TEST(Resources, ReflectionTable) {
    struct Row {
        int32_t value;
        int32_t index;
        const char* identifier;
        uint32_t shipment;
        const char* name;
    };
    // A value is a single bit and its index is that bit's position: 0x8 is bit 3, 0x400 is bit 10.
    // RES_NONE has no bit, so its index 16 comes after the sixteen real resources.
    const Row rows[] = {
        {0x1, 0, "RES_ORE", 300000, "Ore"},
        {0x8, 3, "RES_GLASS", 20000, "Glass"},
        {0x100, 8, "RES_OIL", 150000, "Crude Oil"},
        {0x400, 10, "RES_SEMICONDUCTORS", 3000, "Semiconductors"},
        {0x8000, 15, "RES_PLASTICS", 10000, "Plastics"},
        {0x0, 16, "RES_NONE", 0, "None"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.identifier);
        EXPECT_EQ(zefIndex_KVRResource(r.value), r.index);
        EXPECT_STREQ(zefStr_KVRResource(r.value), r.identifier);
        EXPECT_EQ(zefOrd_KVRResource(r.identifier), r.value);
        const KVRResourceInfo* info = zefAttr_KVRResource(r.value);
        // An assertion that ends the test, since the lines below read through info.
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->value, r.value);
        EXPECT_STREQ(info->name, r.identifier);
        EXPECT_EQ(info->shipment, r.shipment);
        EXPECT_STREQ(info->displayName, r.name);
        // Compares pointers, not contents: lookup by value and lookup by index must lead to the
        // same record.
        EXPECT_EQ(kvrResourceByIndex((uint32_t)r.index), info);
    }
    // Every ordinal is its bit, in declaration order.
    ASSERT_EQ(ZEF_TYPE_KVRResource.valueCount, 17u);
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(kvrResourceByIndex(i)->value, (int32_t)(1u << i));
}

TEST(Resources, ValuesOutsideTheEnum) {
    // 3 and 0x6 each combine two valid bits, 0x10000 is the bit just past the last resource, and
    // -1 has every bit set. A lookup that only found the lowest or highest set bit would accept
    // some of these.
    for (int32_t v : {3, 0x10000, -1, 0x6}) {
        EXPECT_EQ(zefIndex_KVRResource(v), -1) << v;
        EXPECT_STREQ(zefStr_KVRResource(v), "Invalid KVRResource") << v;
        EXPECT_EQ(zefAttr_KVRResource(v), nullptr) << v;
    }
    // Exact, case-sensitive names; anything else is RES_NONE.
    for (const char* name : {"res_ore", "RES_ORE ", "", "Ore", "Invalid KVRResource"})
        EXPECT_EQ(zefOrd_KVRResource(name), (int32_t)RES_NONE) << name;
}

// ---- stash arithmetic ----

TEST(Resources, StashHas) {
    Stash a = stashOf({{0, 5}, {4, -3}, {15, 100}});
    // Equal amounts are enough, negative ones included.
    EXPECT_TRUE(kvrStashHas(&a, &a));
    Stash cheaper = stashOf({{0, 5}, {4, -3}, {15, 99}});
    EXPECT_TRUE(kvrStashHas(&a, &cheaper));
    // One amount above a's decides, whatever the other fifteen.
    for (uint32_t i = 0; i < 16; i++) {
        Stash b = stashOf({{0, -1000}, {4, -1000}, {15, -1000}});
        // Replaces one amount with the smallest that a cannot cover. At ordinal 4, for example, -2
        // is asked for and a has -3.
        b.amount[i] = a.amount[i] + 1;
        EXPECT_FALSE(kvrStashHas(&a, &b)) << i;
    }
}

TEST(Resources, StashSubAndClamp) {
    Stash a = stashOf({{0, 10}, {1, 3}, {2, 50}, {3, 7}});
    kvrStashSub(&a, &a);
    for (int32_t v : a.amount) EXPECT_EQ(v, 0);

    struct Case {
        int32_t a, cap, b, want;
    };
    // The result is a - b, held between 0 and the capacity. In the last row the difference is
    // -4294967295, which in 32 bits would wrap to 1 and pass as a valid amount under the capacity
    // of 1000.
    const Case cases[] = {
        {10, 100, 4, 6},           // plain
        {10, 100, 20, 0},          // below zero
        {10, 5, 0, 5},             // over capacity
        {10, 0, 0, 0},             // capacity 0
        {-50, 0, -100, 0},         // capacity 0 whatever the amounts
        {INT32_MAX, 0, INT32_MIN, 0},
        {INT32_MIN, 1000, INT32_MAX, 0},  // a difference beyond i32
    };
    for (const Case& c : cases) {
        Stash x = stashOf({{7, c.a}}), cap = stashOf({{7, c.cap}}), b = stashOf({{7, c.b}});
        kvrStashSubClamp(&x, &cap, &b);
        EXPECT_EQ(x.amount[7], c.want) << c.a << " " << c.cap << " " << c.b;
    }
    // Aliased: a is the capacity, and a is the cost.
    Stash x = stashOf({{0, 40}, {1, 10}}), b = stashOf({{0, 15}, {1, 20}});
    // Here the capacities are x's own amounts before the call: 40 - 15 = 25 fits under 40, and 10
    // - 20 is raised to 0.
    kvrStashSubClamp(&x, &x, &b);
    EXPECT_EQ(x.amount[0], 25);
    EXPECT_EQ(x.amount[1], 0);
    Stash y = stashOf({{0, 40}}), cap = stashOf({{0, 100}});
    kvrStashSubClamp(&y, &cap, &y);
    EXPECT_EQ(y.amount[0], 0);
}

// The check returns 0 when the cost can be paid, 1 when an amount is short and 2 when one is over
// capacity. Resources are taken in ordinal order and the first failure decides, so the same two
// faults give 1 or 2 depending on which ordinal comes first.
TEST(Resources, StashCheckReportsTheFirstFailingResource) {
    Stash cap = stashOf({{0, 100}, {1, 100}, {2, 100}});
    struct Case {
        Stash a, b;
        int want;
    };
    // Ordinals 0 to 2 have a capacity of 100 and the rest 0. In the last row INT32_MIN - INT32_MAX
    // would wrap to 1 in 32 bits, which fits the capacity and would wrongly return 0.
    const Case cases[] = {
        {stashOf({{0, 50}}), stashOf({{0, 50}}), 0},
        {stashOf({{0, 50}}), stashOf({{0, 51}}), 1},                      // short
        {stashOf({{1, 150}}), stashOf({{1, 10}}), 2},                     // over capacity
        {stashOf({{0, 150}, {1, 0}}), stashOf({{1, 1}}), 2},              // ore over first, metal short later
        {stashOf({{0, 0}, {1, 150}}), stashOf({{0, 1}}), 1},              // ore short first
        {stashOf({{3, 1}}), stashOf({}), 2},                              // capacity 0 holds nothing
        {stashOf({{2, INT32_MIN}}), stashOf({{2, INT32_MAX}}), 1},        // no wrap to positive
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        EXPECT_EQ(kvrStashCheck(&cases[i].a, &cap, &cases[i].b), cases[i].want) << i;
}

// ---- stored form ----

TEST(Resources, StashEncoding) {
    Stash nothing = stashOf({{0, 0}, {3, -7}, {15, INT32_MIN}});
    // Zero and negative amounts are not stored, so their mask bits stay clear and only the four
    // mask bytes remain.
    EXPECT_EQ(encode(nothing), (std::vector<uint8_t>{0, 0, 0, 0}));
    Stash back = decode({0, 0, 0, 0});
    for (int32_t v : back.amount) EXPECT_EQ(v, 0);

    Stash two = stashOf({{0, 5}, {15, 7}});
    // Mask 0x8001 has bits 0 and 15 set; the amounts follow in ordinal order, 12 bytes in all.
    EXPECT_EQ(encode(two), Bytes().u32(0x8001).i32(5).i32(7).b);

    // Bits 16..31 of a stored mask are ignored.
    Stash high = decode(Bytes().u32(0xFFFF0002).i32(9).b);
    // Only one amount follows the mask, so a reader that expected amounts for the high bits would
    // run off the end of the stream.
    EXPECT_EQ(high.amount[1], 9);
    for (uint32_t i = 0; i < 16; i++)
        if (i != 1) {
            EXPECT_EQ(high.amount[i], 0) << i;
        }
}

TEST(Resources, RandomStashesRoundTrip) {
    srand(21);
    for (int round = 0; round < 200; round++) {
        Stash s;
        // About a third of the amounts are forced to 0. The product is taken in uint32_t, where
        // overflow is defined, and the cast back yields negative amounts as well as positive ones.
        for (int32_t& v : s.amount) v = (rand() % 3 == 0) ? 0 : (int32_t)((uint32_t)rand() * 2654435761u);
        std::vector<uint8_t> bytes = encode(s);
        int positive = 0;
        for (int32_t v : s.amount) positive += v > 0;
        // Four bytes of mask plus four for each positive amount: five positive amounts take 24
        // bytes.
        ASSERT_EQ(bytes.size(), 4u + 4u * positive);
        Stash back = decode(bytes);
        // The form loses negative amounts, which come back as 0; only positive ones survive
        // unchanged.
        for (uint32_t i = 0; i < 16; i++) ASSERT_EQ(back.amount[i], s.amount[i] > 0 ? s.amount[i] : 0) << round;
    }
}

TEST(Resources, CutStashThrowsEndOfStream) {
    std::vector<uint8_t> bytes = Bytes().u32(0x3).i32(1).b;  // the second amount is missing
    uint32_t code = 0;
    std::string m = messageOf([&] { decode(bytes); }, &code);
    EXPECT_EQ(code, EXC_END_OF_STREAM) << m;
}

// ---- texts ----

TEST(Resources, AmountTexts) {
    struct Case {
        int32_t amount;
        int decimals;
        const char* shown;
    };
    // Amounts are shown in thousands, with fewer decimals as they grow: three below 10000, two
    // below 100000, one below 1000000, then none. Surplus digits are cut, not rounded, so 12345
    // gives 12.34 and 99999 does not become 100.00. The limits apply to the signed amount, so
    // negative ones keep three decimals at any size.
    const Case cases[] = {
        {0, 3, "0.000"},       {999, 3, "0.999"},      {1234, 3, "1.234"},   {9999, 3, "9.999"},
        {10000, 2, "10.00"},   {12345, 2, "12.34"},    {99999, 2, "99.99"},  {100000, 1, "100.0"},
        {123456, 1, "123.4"},  {999999, 1, "999.9"},   {1000000, 0, "1000"}, {1234567, 0, "1234"},
        {-1500, 3, "-1.500"},  {-999999, 3, "-999.999"}, {INT32_MAX, 0, "2147483"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kvrAmountDecimals(c.amount), c.decimals) << c.amount;
        char buffer[32];
        EXPECT_STREQ(kvrAmountText(buffer, sizeof buffer, nullptr, c.amount, nullptr), c.shown) << c.amount;
    }
    KVRAmountScale s;
    // 54321 / 10 is 5432 in integers, and 5432 / 100.0 is 54.32.
    kvrAmountScale(&s, 54321);
    EXPECT_EQ(s.decimals, 2);
    EXPECT_EQ(s.step, 10);
    EXPECT_EQ(s.divisor, 100.0);

    // Room for seven characters and the terminator; the full text "x300.0 t" has eight, so the t
    // is lost.
    char buffer[8];
    EXPECT_STREQ(kvrAmountText(buffer, sizeof buffer, "x", 300000, " t"), "x300.0 ");  // cut to its buffer
    char units[32];
    // This variant takes a 64-bit amount and shows whole thousands only; the trailing 999 is
    // dropped.
    EXPECT_STREQ(kvrAmountUnitsText(units, sizeof units, "", UINT64_C(12345678901999), " units"),
                 "12345678901 units");
}

TEST(Resources, PowerTexts) {
    struct Case {
        uint64_t watts;
        const char* unit;
        int decimals;
        const char* text;
    };
    // Unlike amounts, power is rounded. Unit and decimals are chosen from the watts before
    // rounding, so 9999 shows as 10.00kW and 999999 as 1000kW instead of moving on to the next
    // form. Above plain watts there are two decimals below 10 units, one below 100, then none.
    const Case cases[] = {
        {0, "W", 0, "0W"},
        {999, "W", 0, "999W"},
        {1000, "kW", 2, "1.00kW"},
        {9999, "kW", 2, "10.00kW"},
        {10000, "kW", 1, "10.0kW"},
        {100000, "kW", 0, "100kW"},
        {999999, "kW", 0, "1000kW"},
        {1000000, "MW", 2, "1.00MW"},
        {25000000, "MW", 1, "25.0MW"},
        {2500000000u, "GW", 2, "2.50GW"},
        {UINT32_MAX, "GW", 2, "4.29GW"},
        {UINT64_C(999999999999), "GW", 0, "1000GW"},
        {UINT64_C(1000000000000), "TW", 2, "1.00TW"},
        {UINT64_C(123000000000000), "TW", 0, "123TW"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(kvrPowerUnitName(c.watts), c.unit) << c.watts;
        EXPECT_EQ(kvrPowerUnitDecimals(c.watts), c.decimals) << c.watts;
        char buffer[32];
        EXPECT_STREQ(kvrPowerText64(buffer, sizeof buffer, "", c.watts, ""), c.text) << c.watts;
        // The 32-bit variant must give the same text wherever the value fits, UINT32_MAX included.
        // A larger value would lose its high bits in the cast.
        if (c.watts <= UINT32_MAX) {
            EXPECT_STREQ(kvrPowerText(buffer, sizeof buffer, "", (uint32_t)c.watts, ""), c.text) << c.watts;
        }
    }
    EXPECT_EQ(kvrPowerUnitDivisor(999), 1.0);
    EXPECT_EQ(kvrPowerUnitDivisor(5000000), 1e6);
    char buffer[32];
    EXPECT_STREQ(kvrPowerText(buffer, sizeof buffer, "Supply: ", 2500000000u, " max"), "Supply: 2.50GW max");
}

TEST(Resources, EnergyFromTicks) {
    EXPECT_EQ(kvrEnergyFromTicks(0), 0u);
    // The factor is 4383 / 216000, so 216000 is the smallest round input that gives an exact 4383.
    EXPECT_EQ(kvrEnergyFromTicks(216000), 4383u);
    EXPECT_EQ(kvrEnergyFromTicks(1000), 20u);  // 4383000 / 216000, truncated
    // A 1 GW plant after 20 game hours: 1e9 W * 216000 ticks * 20, past the
    // point where x * 4383 leaves 64 bits.
    uint64_t x = UINT64_C(1000000000) * 216000 * 20;
    // Proves that x really is in the range where a plain 64-bit product overflows, so the next
    // check cannot pass without testing it.
    ASSERT_GT(x, UINT64_MAX / 4383);
    EXPECT_EQ(kvrEnergyFromTicks(x), UINT64_C(1000000000) * 4383 * 20);
    // The product needs 128 bits, but the result fits 64 again because 4383 is less than 216000.
    EXPECT_EQ(kvrEnergyFromTicks(UINT64_MAX), (uint64_t)((unsigned __int128)UINT64_MAX * 4383 / 216000));
    // Just below the old wrap the value is what it always was.
    uint64_t below = UINT64_MAX / 4383;
    // below is the largest input whose product with 4383 still fits 64 bits, so the plain
    // expression is exact here.
    EXPECT_EQ(kvrEnergyFromTicks(below), below * 4383 / 216000);
}

}  // namespace
