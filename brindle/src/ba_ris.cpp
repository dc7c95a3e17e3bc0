// The ris machine's instruction set and its checks.
#include "ba_ris.h"

#include "brindle_audio.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace {

// ---- [SECTION] memory access ----

uint32_t ld32(const RisVM* vm, uint32_t a) {
    uint32_t v;
    // Copying bytes allows an address that is not a multiple of 4. The range is not checked here,
    // so callers must have done it.
    memcpy(&v, vm->memory + a, 4);
    return v;
}
void st32(RisVM* vm, uint32_t a, uint32_t v) { memcpy(vm->memory + a, &v, 4); }
uint32_t ld16(const RisVM* vm, uint32_t a) { return uint32_t(vm->memory[a]) | uint32_t(vm->memory[a + 1]) << 8; }
void st16(RisVM* vm, uint32_t a, uint32_t v) {
    vm->memory[a] = uint8_t(v);
    vm->memory[a + 1] = uint8_t(v >> 8);
}

float asFloat(uint32_t v) {
    float f;
    memcpy(&f, &v, 4);
    return f;
}
uint32_t asBits(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}

// True when n bytes from a lie inside memory.
bool fits(const RisVM* vm, uint32_t a, uint32_t n) { return uint64_t(a) + n <= vm->memorySize; }

int32_t ftoi(float f) {
    // The limits are 2^31 and the nearest float below -2^31, both excluded, so -2^31 itself still
    // converts. The negated test also catches NaN, for which the cast would be undefined like any
    // value out of range.
    if (!(f > -2147483904.0f && f < 2147483648.0f))
        return INT32_MIN;
    return int32_t(f);
}

// NaN compares false both ways, so opcode 81 yields 0 for it, the same as for equal values.
int cmp3(bool gt, bool lt) { return gt ? 1 : lt ? -1 : 0; }

// Instruction lengths by opcode.
constexpr uint8_t LENGTHS[RIS_OPCODES] = {
    1, 1, 2, 6, 4, 3, 3, 2, 2, 3,  // 0-9
    1, 3, 1, 4, 3, 4, 3, 4, 3, 4,  // 10-19
    3, 4, 3, 4, 3, 7, 4, 2, 2, 2,  // 20-29
    2, 4, 4, 4, 4, 4, 4, 4, 4, 4,  // 30-39
    4, 4, 4, 4, 4, 4, 4, 4, 4, 3,  // 40-49
    2, 2, 3, 3, 3, 2, 4, 4, 5, 5,  // 50-59
    5, 5, 5, 5, 5, 5, 5, 5, 3, 3,  // 60-69
    3, 2, 3, 1, 2, 2, 2, 2, 5, 4,  // 70-79
    4, 4,                          // 80-81
};

// Bit mask of the operand bytes (bit k: byte k after the opcode) that name registers.
constexpr uint8_t regMask(uint8_t op) {
    // risRun checks the marked bytes against RIS_REGISTERS; unmarked ones are immediates,
    // addresses or flags. Opcodes 13, 15 and 17 place a 16-bit address first, so their register is
    // byte 2 (0x4), while 19, 21 and 23 place the register first (0x1). A new opcode needs entries
    // both here and in LENGTHS.
    switch (op) {
    case 3: case 4: case 5: case 7: case 8: case 27: case 28: case 29: case 30: case 50: case 51:
    case 55: case 56: case 57: case 68: case 69: case 70: case 71: case 74: case 75: case 76: case 77:
        return 0x1;
    case 6: case 9: case 14: case 16: case 18: case 20: case 22: case 24: case 49: case 52: case 53:
    case 58: case 59: case 60: case 61: case 62: case 63: case 64: case 65: case 66: case 67:
        return 0x3;
    case 13: case 15: case 17:
        return 0x4;
    case 19: case 21: case 23:
        return 0x1;
    case 26:
    case 31: case 32: case 33: case 34: case 35: case 36: case 37: case 38: case 39: case 40:
    case 41: case 42: case 43: case 44: case 45: case 46: case 47: case 48: case 79: case 80: case 81:
        return 0x7;
    default:
        return 0;
    }
}

} // namespace

// ---- [SECTION] life cycle ----

RisVM* risNewVM(const void* program, uint16_t programSize, uint16_t dataSize, uint16_t stackSize) {
    // The sum is taken in full: a 16-bit wrap would give a memory smaller
    // than the program copied into it.
    uint32_t total = uint32_t(programSize) + dataSize + stackSize;
    // memorySize is a 16-bit field, so 65535 is the largest total it can hold.
    if (total > 0xFFFF)
        return nullptr;
    RisVM* vm = static_cast<RisVM*>(baMalloc(sizeof(RisVM)));
    if (!vm)
        return nullptr;
    // At least one byte is requested, so a machine with three zero sizes does not depend on what a
    // zero-byte allocation returns.
    vm->memory = static_cast<uint8_t*>(baMalloc(total ? total : 1));
    if (!vm->memory) {
        baFree(vm);
        return nullptr;
    }
    if (programSize && program)
        memcpy(vm->memory, program, programSize);
    else if (programSize)
        memset(vm->memory, 0, programSize);
    // The data area starts cleared so a program reads no stale heap bytes.
    memset(vm->memory + programSize, 0, dataSize);
    vm->memorySize = uint16_t(total);
    vm->stackSize = stackSize;
    // Memory runs program, data, stack. stackBase is the lowest stack address, and the stack grows
    // down towards it from memorySize.
    vm->stackBase = uint16_t(programSize + dataSize);
    vm->onInterrupt = nullptr;
    vm->user = nullptr;
    // Has to follow the size fields above, because the reset reads memorySize, stackBase and
    // stackSize.
    risReset(vm);
    return vm;
}

void risDeleteVM(RisVM* vm) {
    if (!vm)
        return;
    baFree(vm->memory);
    baFree(vm);
}

void risReset(RisVM* vm) {
    // Program and data keep whatever earlier runs wrote to them. With the registers cleared, the
    // next run starts at address 0.
    memset(vm->memory + vm->stackBase, 0, vm->stackSize);
    memset(vm->reg, 0, sizeof vm->reg);
    vm->reg[RIS_SP] = vm->memorySize;
}

void risOnInterrupt(RisVM* vm, RisInterrupt callback) { vm->onInterrupt = callback; }

// The stack pointer starts at memorySize and falls, so one push gives 4. The result is a byte
// count only while r18 is not above memorySize, as the subtraction is unsigned.
uint32_t risStackCount(const RisVM* vm) { return vm->memorySize - vm->reg[RIS_SP]; }

void risStackPush(RisVM* vm, uint32_t value) {
    vm->reg[RIS_SP] -= 4;
    st32(vm, vm->reg[RIS_SP], value);
}

uint32_t risStackPop(RisVM* vm) {
    uint32_t v = ld32(vm, vm->reg[RIS_SP]);
    vm->reg[RIS_SP] += 4;
    return v;
}

// The mask limits the address to 16 bits, not to memorySize; the caller has to keep the access
// inside memory.
uint8_t* risMemory(RisVM* vm, uint32_t address) { return vm->memory + (address & 0xFFFF); }

uint32_t risGetRegister(const RisVM* vm, int index) { return vm->reg[index]; }

void risSetRegister(RisVM* vm, int index, uint32_t value) { vm->reg[index] = value; }

// ---- [SECTION] the run loop ----

uint32_t risRun(RisVM* vm, uint32_t budget) {
    uint32_t* r = vm->reg;
    uint8_t* m = vm->memory;
    const uint32_t size = vm->memorySize;
    uint32_t left = budget ? budget : 0xFFFFFFFFu;
    for (;;) {
        uint32_t pc = r[RIS_PC];
        if (pc >= size)
            return RIS_BAD_ADDRESS;
        uint8_t op = m[pc];
        if (op >= RIS_OPCODES)
            return RIS_UNKNOWN_OPCODE;
        // Halting comes before the budget count and leaves r16 on the halt, so another run without
        // a reset halts again at once.
        if (op == 1)
            return RIS_HALTED;
        uint32_t len = LENGTHS[op];
        // Makes sure that all operand bytes exist before any of them is read.
        if (pc + len > size)
            return RIS_BAD_ADDRESS;
        const uint8_t* o = m + pc + 1; // operand bytes
        uint8_t mask = regMask(op);
        // Each mask stays within its opcode's length, so no byte beyond the instruction is read.
        // After this loop R can index the register file without a further check.
        for (int k = 0; k < 3; k++)
            if ((mask >> k & 1) && o[k] >= RIS_REGISTERS)
                return RIS_BAD_REGISTER;
        uint32_t next = pc + len;
        // a16 joins two operand bytes, low byte first. R returns a reference, so it serves as
        // source and as destination. addr uses the low half of a register: 0x12345 means address
        // 0x2345.
        auto a16 = [&](int at) { return uint32_t(o[at]) | uint32_t(o[at + 1]) << 8; };
        auto R = [&](int at) -> uint32_t& { return r[o[at]]; };
        auto addr = [&](int at) { return R(at) & 0xFFFF; };
        auto jumpIf = [&](bool c, uint32_t target) { next = c ? target : next; };
        switch (op) {
        case 0: break;
        case 2:
            // A missing callback counts as a failed interrupt. The callback may change registers
            // and memory, but on success r16 is overwritten at the end of the round.
            if (!vm->onInterrupt || !vm->onInterrupt(vm, o[0]))
                return RIS_INTERRUPT_FAILED;
            break;
        case 3: R(0) = ld32(vm, pc + 2); break;
        case 4: R(0) = a16(1); break;
        case 5: R(0) = o[1]; break;
        case 6: R(0) = R(1); break;
        case 7: { // push
            uint32_t sp = r[RIS_SP];
            // r18 is an ordinary register that a program can set to anything, so both ends are
            // checked. With stackBase 100, an sp of 104 may still push to 100, while 103 reports
            // an overflow.
            if (sp > size)
                return RIS_BAD_ADDRESS;
            if (uint64_t(sp) < uint64_t(vm->stackBase) + 4)
                return RIS_STACK_OVERFLOW;
            // r18 is lowered before the operand is read, so pushing r18 itself stores the lowered
            // value.
            r[RIS_SP] = sp - 4;
            st32(vm, sp - 4, R(0));
            break;
        }
        case 8: // pop
        case 9: { // pop2
            uint32_t n = op == 8 ? 4 : 8, sp = r[RIS_SP];
            if (uint64_t(sp) + n > size)
                return RIS_STACK_UNDERFLOW;
            if (sp < vm->stackBase)
                return RIS_STACK_OVERFLOW;
            uint32_t first = ld32(vm, sp);
            if (op == 9) {
                uint32_t second = ld32(vm, sp + 4);
                R(0) = first;
                R(1) = second;
            } else
                R(0) = first;
            // Written after the targets, so a pop into r18 ends with the advanced stack pointer
            // and not with the popped value.
            r[RIS_SP] = sp + n;
            break;
        }
        case 10: { // dup
            uint32_t sp = r[RIS_SP];
            // The 64-bit sum keeps an sp near 2^32 from wrapping round to a small number that
            // would pass.
            if (uint64_t(sp) + 4 > size)
                return RIS_STACK_UNDERFLOW;
            if (uint64_t(sp) < uint64_t(vm->stackBase) + 4)
                return RIS_STACK_OVERFLOW;
            st32(vm, sp - 4, ld32(vm, sp));
            r[RIS_SP] = sp - 4;
            break;
        }
        // r19 holds a single return address, so a routine that calls another has to save it first,
        // for instance with a push.
        case 11: r[RIS_LR] = next; next = a16(0); break;
        case 12: next = r[RIS_LR]; break;
        // Stores and loads up to opcode 24 come in pairs, with the address in the instruction or
        // in a register. Narrow stores drop the upper bits and narrow loads clear them. Address
        // plus width must fit, so a 4-byte access at size - 3 fails.
        case 13: if (!fits(vm, a16(0), 4)) return RIS_BAD_ADDRESS; st32(vm, a16(0), R(2)); break;
        case 14: if (!fits(vm, addr(0), 4)) return RIS_BAD_ADDRESS; st32(vm, addr(0), R(1)); break;
        case 15: if (!fits(vm, a16(0), 2)) return RIS_BAD_ADDRESS; st16(vm, a16(0), R(2)); break;
        case 16: if (!fits(vm, addr(0), 2)) return RIS_BAD_ADDRESS; st16(vm, addr(0), R(1)); break;
        case 17: if (!fits(vm, a16(0), 1)) return RIS_BAD_ADDRESS; m[a16(0)] = uint8_t(R(2)); break;
        case 18: if (!fits(vm, addr(0), 1)) return RIS_BAD_ADDRESS; m[addr(0)] = uint8_t(R(1)); break;
        case 19: if (!fits(vm, a16(1), 4)) return RIS_BAD_ADDRESS; R(0) = ld32(vm, a16(1)); break;
        // The register form checks its address like every other load.
        case 20: if (!fits(vm, addr(1), 4)) return RIS_BAD_ADDRESS; R(0) = ld32(vm, addr(1)); break;
        case 21: if (!fits(vm, a16(1), 2)) return RIS_BAD_ADDRESS; R(0) = ld16(vm, a16(1)); break;
        case 22: if (!fits(vm, addr(1), 2)) return RIS_BAD_ADDRESS; R(0) = ld16(vm, addr(1)); break;
        case 23: if (!fits(vm, a16(1), 1)) return RIS_BAD_ADDRESS; R(0) = m[a16(1)]; break;
        case 24: if (!fits(vm, addr(1), 1)) return RIS_BAD_ADDRESS; R(0) = m[addr(1)]; break;
        case 25:
        case 26: {
            uint32_t dst = op == 25 ? a16(0) : addr(0), src = op == 25 ? a16(2) : addr(1);
            uint32_t n = op == 25 ? a16(4) : addr(2);
            // Both ranges are checked before a byte moves, so a refused copy changes nothing. The
            // ranges may overlap.
            if (!fits(vm, src, n) || !fits(vm, dst, n))
                return RIS_BAD_ADDRESS;
            memmove(m + dst, m + src, n);
            break;
        }
        case 27: R(0) += 1; break;
        case 28: R(0) = asBits(asFloat(R(0)) + 1.0f); break;
        case 29: R(0) -= 1; break;
        case 30: R(0) = asBits(asFloat(R(0)) - 1.0f); break;
        case 31: R(0) = R(1) + R(2); break;
        case 32: R(0) = asBits(asFloat(R(1)) + asFloat(R(2))); break;
        case 33: R(0) = R(1) - R(2); break;
        case 34: R(0) = asBits(asFloat(R(1)) - asFloat(R(2))); break;
        case 35:
        // The low 32 bits of a product are the same for signed and unsigned operands, so both
        // opcodes share one multiplication.
        case 36: R(0) = R(1) * R(2); break;
        case 37: R(0) = asBits(asFloat(R(1)) * asFloat(R(2))); break;
        case 38: if (!R(2)) return RIS_DIVIDE_BY_ZERO; R(0) = R(1) / R(2); break;
        case 39: {
            if (!R(2))
                return RIS_DIVIDE_BY_ZERO;
            int32_t a = int32_t(R(1)), b = int32_t(R(2));
            // -2^31 / -1 wraps to -2^31.
            R(0) = b == -1 ? 0u - uint32_t(a) : uint32_t(a / b);
            break;
        }
        case 40: R(0) = asBits(asFloat(R(1)) / asFloat(R(2))); break;
        // The count is taken modulo 32, because C++ leaves a 32-bit shift by 32 or more undefined:
        // a count of 33 shifts by 1.
        case 41: R(0) = R(1) << (R(2) & 31); break;
        case 42: R(0) = R(1) >> (R(2) & 31); break;
        case 43: R(0) = uint32_t(int32_t(R(1)) >> (R(2) & 31)); break;
        case 44: if (!R(2)) return RIS_DIVIDE_BY_ZERO; R(0) = R(1) % R(2); break;
        case 45: {
            if (!R(2))
                return RIS_DIVIDE_BY_ZERO;
            int32_t a = int32_t(R(1)), b = int32_t(R(2));
            // Dividing by -1 leaves no remainder; it is handled apart because -2^31 % -1 overflows
            // in C++.
            R(0) = b == -1 ? 0u : uint32_t(a % b);
            break;
        }
        case 46: R(0) = R(1) & R(2); break;
        case 47: R(0) = R(1) | R(2); break;
        case 48: R(0) = R(1) ^ R(2); break;
        case 49: R(0) = ~R(1); break;
        case 50:
        case 51: break;
        case 52: R(0) = asBits(float(int32_t(R(1)))); break;
        case 53: R(0) = uint32_t(ftoi(asFloat(R(1)))); break;
        // Jump targets are not checked here: the test at the top of the loop rejects one at or
        // past the end of memory on the next round.
        case 54: next = a16(0); break;
        case 55: next = R(0); break;
        case 56: jumpIf(R(0) == 0, a16(1)); break;
        case 57: jumpIf(R(0) != 0, a16(1)); break;
        case 58: jumpIf(R(0) == R(1), a16(2)); break;
        case 59: jumpIf(R(0) != R(1), a16(2)); break;
        case 60: jumpIf(R(0) > R(1), a16(2)); break;
        case 61: jumpIf(int32_t(R(0)) > int32_t(R(1)), a16(2)); break;
        case 62: jumpIf(R(0) >= R(1), a16(2)); break;
        case 63: jumpIf(int32_t(R(0)) >= int32_t(R(1)), a16(2)); break;
        case 64: jumpIf(R(0) < R(1), a16(2)); break;
        case 65: jumpIf(int32_t(R(0)) < int32_t(R(1)), a16(2)); break;
        case 66: jumpIf(R(0) <= R(1), a16(2)); break;
        case 67: jumpIf(int32_t(R(0)) <= int32_t(R(1)), a16(2)); break;
        // Console output is for debugging programs.
        case 68:
        case 69:
        case 70:
            if (op == 68)
                printf("%u", R(0));
            else if (op == 69)
                printf("%d", int32_t(R(0)));
            else
                printf("%f", double(asFloat(R(0))));
            if (o[1]) {
                putchar('\n');
                fflush(stdout);
            }
            break;
        case 71:
            putchar(R(0) & 0xFF);
            if ((R(0) & 0xFF) == '\n')
                fflush(stdout);
            break;
        case 72: {
            uint32_t at = a16(0);
            if (at >= size)
                return RIS_BAD_ADDRESS;
            // The search for the terminating zero stays inside memory, and an unterminated text
            // fails before any of it is printed.
            const void* end = memchr(m + at, 0, size - at);
            if (!end)
                return RIS_BAD_ADDRESS;
            for (const uint8_t* c = m + at; c != end; c++) {
                putchar(*c);
                if (*c == '\n')
                    fflush(stdout);
            }
            break;
        }
        case 73: putchar('\n'); fflush(stdout); break;
        // Console input would block the audio thread: the machine reads
        // nothing and reports no input.
        case 74:
        case 75:
        case 76: break;                       // nothing matched: r unchanged
        case 77: R(0) = 0xFFFFFFFFu; break;   // end of input
        case 78: {
            uint32_t at = a16(0), n = a16(2);
            // Room is required for n characters and a closing zero, though just the zero is
            // written, leaving an empty text. With size 100 and at 90, n = 9 passes and 10 fails.
            if (uint64_t(at) + n >= size)
                return RIS_BAD_ADDRESS;
            m[at] = 0;
            break;
        }
        case 79: R(0) = uint32_t(cmp3(int32_t(R(1)) > int32_t(R(2)), int32_t(R(1)) < int32_t(R(2)))); break;
        case 80: R(0) = uint32_t(cmp3(R(1) > R(2), R(1) < R(2))); break;
        case 81: R(0) = uint32_t(cmp3(asFloat(R(1)) > asFloat(R(2)), asFloat(R(1)) < asFloat(R(2)))); break;
        }
        // This store replaces anything the instruction itself wrote to r16, so only jumps, calls
        // and returns steer the program.
        r[RIS_PC] = next;
        // The budget counts completed instructions, and r16 already names the next one, so another
        // risRun continues where this one stopped.
        if (--left == 0)
            return RIS_BUDGET;
    }
}
