// The ris machine: opcodes and result codes as a table of small programs,
// memory and stack bounds, and console input that never waits.
#include "ba_ris.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The length counts as much as the bytes: a load takes 6, with the value low byte first, and the
// addresses and program counters expected below add up these sixes.
Bytes ldi32(uint8_t r, uint32_t v) { return {3, r, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
// The bits are copied, not converted, so NaN and the sign survive: 1.0f is loaded as 0x3F800000.
Bytes ldf(uint8_t r, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return ldi32(r, v);
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Owns one VM and deletes it at the end of the scope, so an instance must not be copied.
struct Machine {
    RisVM* vm;
    // Memory holds the program, then the data, then the stack, and its size is the sum of the
    // three.
    Machine(const Bytes& prog, uint16_t data = 16, uint16_t stack = 16)
        : vm(risNewVM(prog.data(), uint16_t(prog.size()), data, stack)) {}
    ~Machine() { risDeleteVM(vm); }
};

// Each row runs on a fresh machine. Register 16 is the program counter, 18 the stack pointer and
// 19 the return address of a call. A failing instruction leaves register 16 at its own first byte:
// in the full stack row the first push fills the 4 bytes, and the second, at 2, fails with 6.
TEST(Ris, ProgramTable) {
    // Some rows fold several results into one sum. After pushing 1 and 2, pop2 gives r3 = 2 and r4
    // = 1, so r3 + r3 + r4 is 5, where the other order would give 4. The shift row takes 33 as 1
    // and adds 0xC0000000 (signed right), 0x40000000 (unsigned right) and 2 (left).
    const struct {
        const char* name;
        Bytes prog;
        uint32_t code;
        int reg;          // register to check, -1 for none
        uint32_t value;
        // Jumps count too: with 5, the row that loops over an increment and a jump increments
        // three times and jumps twice. The later tests pass 0, which sets no limit.
        uint32_t budget = 1000;
        // These sizes put the end of memory next to the address under test. For ld32 at 62, 9
        // program bytes plus 40 and 16 make 65, but the read would need 66. An end computed in 16
        // bits would wrap to 2 for ld32 at 0xFFFE and slip through.
        uint16_t data = 16, stack = 16;
    } cases[] = {
        {"halt", {1}, 0, 16, 0},
        {"nop then halt", {0, 0, 1}, 0, 16, 2},
        {"budget counts every instruction", {27, 0, 54, 0, 0}, 1, 0, 3, 5},
        {"unknown opcode", {82}, 2, 16, 0},
        {"bad register", {27, 20}, 4, 16, 0},
        {"bad register in the third operand", {31, 0, 1, 20, 1}, 4, 16, 0},
        {"ldi8 ldi16 zero-extend", cat({{5, 1, 0xFF, 4, 2, 0xFE, 0xFF}, {31, 0, 1, 2, 1}}), 0, 0, 0xFFFE + 0xFF},
        {"mov", cat({ldi32(3, 77), {6, 0, 3, 1}}), 0, 0, 77},
        {"add wraps", cat({ldi32(1, 0xFFFFFFFF), ldi32(2, 2), {31, 0, 1, 2, 1}}), 0, 0, 1},
        {"sub", cat({ldi32(1, 5), ldi32(2, 7), {33, 0, 1, 2, 1}}), 0, 0, uint32_t(-2)},
        {"mul low bits", cat({ldi32(1, 0x10000), ldi32(2, 0x10001), {36, 0, 1, 2, 1}}), 0, 0, 0x10000},
        {"divu", cat({ldi32(1, 100), ldi32(2, 7), {38, 0, 1, 2, 1}}), 0, 0, 14},
        {"divs truncates", cat({ldi32(1, uint32_t(-7)), ldi32(2, 2), {39, 0, 1, 2, 1}}), 0, 0, uint32_t(-3)},
        {"divs min by -1", cat({ldi32(1, 0x80000000), ldi32(2, uint32_t(-1)), {39, 0, 1, 2, 1}}), 0, 0, 0x80000000},
        {"mods sign of a", cat({ldi32(1, uint32_t(-7)), ldi32(2, 2), {45, 0, 1, 2, 1}}), 0, 0, uint32_t(-1)},
        {"divu by zero", cat({ldi32(1, 1), {38, 0, 1, 2, 1}}), 10, -1, 0},
        {"divs by zero", cat({ldi32(1, 1), {39, 0, 1, 2, 1}}), 10, -1, 0},
        {"modu by zero", cat({ldi32(1, 1), {44, 0, 1, 2, 1}}), 10, -1, 0},
        {"mods by zero", cat({ldi32(1, 1), {45, 0, 1, 2, 1}}), 10, -1, 0},
        {"shifts take b mod 32", cat({ldi32(1, 0x80000001), ldi32(2, 33), {43, 0, 1, 2, 42, 3, 1, 2, 41, 4, 1, 2, 31, 0, 0, 3, 31, 0, 0, 4, 1}}),
         0, 0, 0xC0000000u + 0x40000000u + 2},
        {"and or xor not", cat({ldi32(1, 0xF0F0), ldi32(2, 0xFF00), {46, 3, 1, 2, 47, 4, 1, 2, 48, 5, 1, 2, 49, 6, 5, 31, 0, 3, 4, 31, 0, 0, 6, 1}}),
         0, 0, 0xF000u + 0xFFF0u + ~0x0FF0u},
        {"cmps", cat({ldi32(1, uint32_t(-1)), ldi32(2, 1), {79, 0, 1, 2, 1}}), 0, 0, uint32_t(-1)},
        {"cmpu", cat({ldi32(1, uint32_t(-1)), ldi32(2, 1), {80, 0, 1, 2, 1}}), 0, 0, 1},
        {"fcmp with NaN", cat({ldf(1, NAN), ldf(2, 1.0f), ldi32(0, 5), {81, 0, 1, 2, 1}}), 0, 0, 0},
        {"fcmp", cat({ldf(1, -2.0f), ldf(2, 1.0f), {81, 0, 1, 2, 1}}), 0, 0, uint32_t(-1)},
        {"ftoi 3.9", cat({ldf(1, 3.9f), {53, 0, 1, 1}}), 0, 0, 3},
        {"ftoi -3.9", cat({ldf(1, -3.9f), {53, 0, 1, 1}}), 0, 0, uint32_t(-3)},
        {"ftoi NaN", cat({ldf(1, NAN), {53, 0, 1, 1}}), 0, 0, 0x80000000},
        {"ftoi out of range", cat({ldf(1, 3e9f), {53, 0, 1, 1}}), 0, 0, 0x80000000},
        {"itof", cat({ldi32(1, uint32_t(-3)), {52, 0, 1, 1}}), 0, 0, 0xC0400000},
        {"finc fdec", cat({ldf(0, 2.5f), {28, 0, 28, 0, 30, 0, 1}}), 0, 0, 0x40600000},
        {"fadd fsub fmul", cat({ldf(1, 1.5f), ldf(2, 4.0f), {32, 3, 1, 2, 34, 4, 3, 1, 37, 0, 3, 4, 1}}), 0, 0, 0x41B00000},
        {"fdiv by zero is infinite", cat({ldf(1, 1.0f), {40, 0, 1, 2, 1}}), 0, 0, 0x7F800000},
        {"jz taken", cat({{56, 0, 11, 0}, ldi32(1, 1), {1}, ldi32(1, 2), {1}}), 0, 1, 2},
        {"jnz not taken falls through", cat({{57, 0, 11, 0}, ldi32(1, 1), {1}}), 0, 1, 1},
        {"jlts signed", cat({ldi32(1, uint32_t(-1)), {65, 1, 0, 12, 0, 1, 5, 2, 9, 1}}), 0, 2, 9},
        {"jltu unsigned", cat({ldi32(1, uint32_t(-1)), {64, 1, 0, 12, 0, 1, 5, 2, 9, 1}}), 0, 2, 0},
        {"jmpr to a bad target fails at the fetch", cat({ldi32(1, 0xFFFF), {55, 1}}), 8, 16, 0xFFFF},
        {"call and ret", cat({{11, 5, 0, 1, 1}, {5, 0, 42, 12}}), 0, 0, 42},
        {"call leaves the return address in r19", cat({{11, 4, 0, 1}, {1}}), 0, 19, 3},
        {"push pop2 order", cat({ldi32(1, 1), ldi32(2, 2), {7, 1, 7, 2, 9, 3, 4, 31, 0, 3, 3, 31, 0, 0, 4, 1}}), 0, 0, 5},
        {"pop on an empty stack", {8, 0}, 7, 18, 32 + 2},
        {"dup on an empty stack", {10}, 7, 16, 0},
        {"dup copies the top", cat({ldi32(1, 6), {7, 1, 10, 8, 2, 8, 3, 31, 0, 2, 3, 1}}), 0, 0, 12},
        {"push onto a full stack", cat({{7, 0, 7, 0}}), 6, 16, 2, 1000, 16, 4},
        {"push with the stack pointer beyond memory", cat({ldi32(18, 0xFFFFFFF0), {7, 0}}), 8, 16, 6},
        {"pop2 needs two words", cat({{7, 0, 9, 1, 2}}), 7, 16, 2},
        {"st32 A16 ld32 A16", cat({ldi32(1, 0x11223344), {13, 24, 0, 1, 19, 0, 24, 0, 1}}), 0, 0, 0x11223344, 1000, 16},
        {"st16 ld16 st8 ld8", cat({ldi32(1, 0xAABBCCDD), {15, 40, 0, 1, 17, 43, 0, 1, 21, 2, 40, 0, 23, 3, 43, 0, 31, 0, 2, 3, 1}}),
         0, 0, 0xCCDD + 0xDD, 1000, 32},
        {"st32 past the end", cat({{13, 34, 0, 1}}), 8, 16, 0, 1000, 16, 16},
        {"ld32 A16 past the end", {19, 0, 0xFE, 0xFF}, 8, 16, 0},
        {"ld32 [a] past the end", cat({ldi32(1, 62), {20, 0, 1}}), 8, 16, 6, 1000, 40, 16},
        {"ld32 [a] uses the low 16 bits", cat({ldi32(1, 0x10000 + 9), {20, 0, 1, 1}}), 0, 0, 1},
        {"ld16 [a] past the end", cat({ldi32(1, 64), {22, 0, 1}}), 8, 16, 6, 1000, 40, 16},
        {"ld8 [a] at the last byte", cat({ldi32(1, 66), {24, 0, 1, 1}}), 0, 0, 0, 1000, 41, 16},
        {"st16 [a] past the end", cat({ldi32(1, 65), {16, 1, 1}}), 8, 16, 6, 1000, 41, 16},
        {"copy of 4 bytes 2 before the end", cat({{25, 0, 0, 62, 0, 4, 0}}), 8, 16, 0, 1000, 41, 16},
        {"copy", cat({ldi32(1, 0x01020304), {13, 40, 0, 1, 25, 44, 0, 40, 0, 4, 0, 19, 0, 44, 0, 1}}), 0, 0, 0x01020304, 1000, 16},
        {"copy [d] [s] [n] bounds", cat({ldi32(1, 76), ldi32(2, 0), ldi32(3, 8), {26, 1, 2, 3}}), 8, 16, 18, 1000, 44, 16},
        {"interrupt without callback", {2, 7}, 5, 16, 0},
        {"reserved opcodes check their register", {50, 3, 51, 19, 51, 20}, 4, 16, 4},
        {"puts past the end", {72, 0xF0, 0}, 8, 16, 0},
        {"puts of a string running to the end", cat({ldi32(1, 0x41414141), ldi32(2, 62), {14, 2, 1, 72, 62, 0}}), 8, 16, 15, 1000, 48, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m(c.prog, c.data, c.stack);
        ASSERT_NE(m.vm, nullptr);
        EXPECT_EQ(risRun(m.vm, c.budget), c.code);
        // The division by zero rows use -1 and check the result code alone.
        if (c.reg >= 0) {
            EXPECT_EQ(risGetRegister(m.vm, c.reg), c.value);
        }
    }
}

// Memory is the single halt byte. If halt moved the counter on to 1, the second run would fetch
// beyond memory and return 8 instead of 0.
TEST(Ris, HaltStaysPut) {
    Bytes prog = {1};
    Machine m(prog, 0, 0);
    EXPECT_EQ(risRun(m.vm, 0), 0u);
    EXPECT_EQ(risGetRegister(m.vm, 16), 0u);
    EXPECT_EQ(risRun(m.vm, 0), 0u);
}

TEST(Ris, LastByteOfMemory) {
    // ldi32 filling memory exactly runs; the next fetch is beyond memory.
    Bytes full = ldi32(0, 0x04030201);
    // Without data or stack, the 6 program bytes are all of memory.
    Machine a(full, 0, 0);
    EXPECT_EQ(risRun(a.vm, 0), 8u);
    EXPECT_EQ(risGetRegister(a.vm, 0), 0x04030201u);
    EXPECT_EQ(risGetRegister(a.vm, 16), 6u);
    // One byte short: the instruction itself does not fit and changes nothing.
    Bytes shortProg(full.begin(), full.end() - 1);
    Machine b(shortProg, 0, 0);
    EXPECT_EQ(risRun(b.vm, 0), 8u);
    // The value bytes that are present must not be loaded, so the length has to be checked before
    // the register is written.
    EXPECT_EQ(risGetRegister(b.vm, 0), 0u);
    EXPECT_EQ(risGetRegister(b.vm, 16), 0u);
}

// Address 30 is the last of 31 bytes. A store that went byte by byte would write one 0xFF there
// before it met the end, and the comparison with the earlier copy would show it.
TEST(Ris, FailingInstructionChangesNothing) {
    // st32 [r1], r2 with r1 two bytes before the end.
    Bytes prog = cat({ldi32(1, 30), ldi32(2, 0xFFFFFFFF), {14, 1, 2}});
    Machine m(prog, 0, 16);
    // 6 + 6 + 3 program bytes and 16 of stack. The array and both byte counts below rely on this
    // number.
    ASSERT_EQ(m.vm->memorySize, 31);
    uint8_t before[31];
    memcpy(before, risMemory(m.vm, 0), 31);
    EXPECT_EQ(risRun(m.vm, 0), 8u);
    EXPECT_EQ(risGetRegister(m.vm, 16), 12u);
    EXPECT_EQ(memcmp(before, risMemory(m.vm, 0), 31), 0);
}

// The three sizes together may reach 0xFFFF at most. 1 + 0x8000 + 0x7FFF is 0x10000, one too many,
// and would look like 0 if the sum were kept in 16 bits.
TEST(Ris, SizesAreCheckedInFull) {
    Bytes one = {1};
    // 0x8000 + 0x8000 would wrap to a memory of 16 bytes in 16 bits.
    EXPECT_EQ(risNewVM(one.data(), 1, 0x8000, 0x7FFF), nullptr);
    EXPECT_EQ(risNewVM(one.data(), 1, 0xFFFF, 0), nullptr);
    RisVM* vm = risNewVM(one.data(), 1, 0xFFFE, 0);
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(vm->memorySize, 0xFFFF);
    EXPECT_EQ(risRun(vm, 0), 0u);
    risDeleteVM(vm);
}

// The stack lies from 5, after 1 program and 4 data bytes, up to 17, and grows down from there.
// risStackCount counts bytes, so two pushed words make 8.
TEST(Ris, ResetAndStackCalls) {
    Bytes prog = {1};
    Machine m(prog, 4, 12);
    EXPECT_EQ(m.vm->stackBase, 5);
    EXPECT_EQ(risStackCount(m.vm), 0u);
    risStackPush(m.vm, 11);
    risStackPush(m.vm, 22);
    EXPECT_EQ(risStackCount(m.vm), 8u);
    EXPECT_EQ(risStackPop(m.vm), 22u);
    risSetRegister(m.vm, 3, 9);
    // Reset clears the registers and the stack's memory and puts the stack pointer back at 1 + 4 +
    // 12 = 17, while the program byte stays.
    risReset(m.vm);
    EXPECT_EQ(risGetRegister(m.vm, 3), 0u);
    EXPECT_EQ(risGetRegister(m.vm, 18), 17u);
    EXPECT_EQ(*risMemory(m.vm, 0x10000), 1); // the low 16 bits of the address
    for (int i = 5; i < 17; i++)
        EXPECT_EQ(*risMemory(m.vm, uint32_t(i)), 0) << i;
}

// The callback's result decides whether the run goes on: for 9 it returns true and the next
// instruction follows, for 200 it returns false and risRun ends with 5. Register 16 then stays at
// 2, on the interrupt that ended the run.
TEST(Ris, InterruptCallback) {
    Bytes prog = {2, 9, 2, 200, 1};
    Machine m(prog);
    risOnInterrupt(m.vm, [](RisVM* vm, uint8_t n) {
        // What the callback writes to a register is kept even when it ends the run, as register 2
        // shows.
        vm->reg[n == 9 ? 1 : 2] = n;
        return n == 9;
    });
    EXPECT_EQ(risRun(m.vm, 0), 5u);
    EXPECT_EQ(risGetRegister(m.vm, 1), 9u);
    EXPECT_EQ(risGetRegister(m.vm, 2), 200u);
    EXPECT_EQ(risGetRegister(m.vm, 16), 2u);
}

// Console input would stall the audio thread: the machine reads nothing.
TEST(Ris, ConsoleInputReportsNoInput) {
    // Registers 1 to 3 get known values first, so that opcodes 74 to 76 can be seen to leave them
    // alone, while 77 puts 0xFFFFFFFF in its register. The 0x41 bytes stored at 50 serve the same
    // purpose for the buffer of 78.
    Bytes prog = cat({ldi32(1, 5), ldi32(2, 6), ldi32(3, 7), {74, 1, 75, 2, 76, 3, 77, 4},
                      ldi32(5, 0x41414141), {13, 50, 0, 5, 78, 50, 0, 4, 0, 1}});
    Machine m(prog, 16, 16);
    EXPECT_EQ(risRun(m.vm, 0), 0u);
    EXPECT_EQ(risGetRegister(m.vm, 1), 5u);
    EXPECT_EQ(risGetRegister(m.vm, 2), 6u);
    EXPECT_EQ(risGetRegister(m.vm, 3), 7u);
    EXPECT_EQ(risGetRegister(m.vm, 4), 0xFFFFFFFFu);
    // The result is an empty string: a zero in the first byte and nothing written after it.
    EXPECT_EQ(*risMemory(m.vm, 50), 0);
    EXPECT_EQ(*risMemory(m.vm, 51), 0x41);
    // gets whose buffer reaches the end of memory fails before touching it.
    Bytes bad = {78, 10, 0, 6, 0};
    Machine b(bad, 11, 0);
    EXPECT_EQ(risRun(b.vm, 0), 8u);
}

} // namespace
