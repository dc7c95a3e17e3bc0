// The ris machine: the byte-code processor that runs DSP programs on the
// audio thread. Twenty 32-bit registers, one little-endian memory of at most
// 65535 bytes (program, data, downward stack), an instruction budget per run
// and numbered software interrupts. Every instruction checks its operands,
// so a faulty program stops with a code and never touches anything outside
// its own memory.
#pragma once

#include <stdint.h>

constexpr int RIS_REGISTERS = 20;
constexpr int RIS_PC = 16;  // program counter
constexpr int RIS_FP = 17;  // frame pointer
constexpr int RIS_SP = 18;  // stack pointer
constexpr int RIS_LR = 19;  // return address
constexpr int RIS_OPCODES = 82;

// Results of risRun.
enum : uint32_t {
    RIS_HALTED = 0,
    RIS_BUDGET = 1,
    RIS_UNKNOWN_OPCODE = 2,
    RIS_UNSUPPORTED_OPCODE = 3,
    RIS_BAD_REGISTER = 4,
    RIS_INTERRUPT_FAILED = 5,
    RIS_STACK_OVERFLOW = 6,
    RIS_STACK_UNDERFLOW = 7,
    RIS_BAD_ADDRESS = 8,
    RIS_BAD_RESULT = 9,
    RIS_DIVIDE_BY_ZERO = 10,
};

struct RisVM;
// Called for opcode 2 with the interrupt number; false fails the instruction.
typedef bool (*RisInterrupt)(RisVM* vm, uint8_t number);

struct RisVM {
    uint8_t* memory;
    uint32_t reg[RIS_REGISTERS];
    uint16_t memorySize;
    uint16_t stackSize;
    uint16_t stackBase;
    RisInterrupt onInterrupt;
    void* user;
};

// A new machine with the program at address 0, or NULL when memory runs out or
// the three sizes together exceed 65535 bytes. Host side (allocates).
RisVM* risNewVM(const void* program, uint16_t programSize, uint16_t dataSize, uint16_t stackSize);
void risDeleteVM(RisVM* vm);
// Clears the stack and every register; r18 = end of memory.
void risReset(RisVM* vm);
void risOnInterrupt(RisVM* vm, RisInterrupt callback);
// Bytes on the stack.
uint32_t risStackCount(const RisVM* vm);
// The caller checks the room first.
void risStackPush(RisVM* vm, uint32_t value);
uint32_t risStackPop(RisVM* vm);
uint8_t* risMemory(RisVM* vm, uint32_t address);
uint32_t risGetRegister(const RisVM* vm, int index);
void risSetRegister(RisVM* vm, int index, uint32_t value);
// Runs from r16 until halt (0), failure (its code) or the budget (1); a
// budget of 0 stands for 2^32 - 1 instructions. Allocates nothing.
uint32_t risRun(RisVM* vm, uint32_t budget);
